#pragma once
// The query predicate and the trigram signatures that let a search skip most
// entries without reading their texts. Internal to the library.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fts::detail {

// 128 bits; bit h(t) is set for every trigram t of a text. Every trigram of a
// term occurs in a text that contains the term, so an entry whose signature
// lacks a bit of the query's signature cannot match.
struct Signature {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool Covers(const Signature& q) const { return (lo & q.lo) == q.lo && (hi & q.hi) == q.hi; }
  bool Empty() const { return lo == 0 && hi == 0; }
};

Signature TextSignature(std::string_view text);

struct ParsedQuery {
  std::vector<std::string> terms;  // blank-separated, never empty strings
  Signature sig;                   // trigrams of all terms
};

ParsedQuery ParseQuery(std::string_view query);

// Every term occurs in TEXT; false without terms.
bool Matches(std::string_view text, const ParsedQuery& query);

std::uint32_t Crc32(const void* data, std::size_t len);

}  // namespace fts::detail
