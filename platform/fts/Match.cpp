/*
 * Splits queries into terms, tests texts against them, and computes trigram signatures and CRC-32
 * checksums. Texts and queries share one trigram hash, so a signature can only rule a text out:
 * different trigrams may share a bit, and Matches must still search the text. Only the checksum
 * table outlives a call.
 */
#include "platform/fts/Match.h"

#include <array>

#include "platform/fts/Fts.h"

namespace fts::detail {

namespace {

unsigned TrigramBit(unsigned char a, unsigned char b, unsigned char c) {
  const std::uint64_t v = a | (std::uint64_t{b} << 8) | (std::uint64_t{c} << 16);
  return static_cast<unsigned>((v * 0x9E3779B97F4A7C15ull) >> 57);  // 0..127
}

void AddTrigrams(std::string_view s, Signature& sig) {
  // Adding to i, not subtracting from size(), avoids unsigned wrap-around; strings under three
  // bytes set no bits, so such terms filter nothing.
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    const unsigned bit = TrigramBit(static_cast<unsigned char>(s[i]), static_cast<unsigned char>(s[i + 1]),
                                    static_cast<unsigned char>(s[i + 2]));
    if (bit < 64)
      sig.lo |= std::uint64_t{1} << bit;
    else
      sig.hi |= std::uint64_t{1} << (bit - 64);
  }
}

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

}  // namespace

Signature TextSignature(std::string_view text) {
  Signature sig;
  AddTrigrams(text, sig);
  return sig;
}

ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery q;
  std::size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && query[i] == ' ') ++i;
    std::size_t j = i;
    while (j < query.size() && query[j] != ' ') ++j;
    if (j > i) {
      q.terms.emplace_back(query.substr(i, j - i));
      // Hashed term by term: for "abc def", a trigram spanning the blank would wrongly exclude the
      // text "def abc".
      AddTrigrams(q.terms.back(), q.sig);
    }
    i = j;
  }
  return q;
}

bool Matches(std::string_view text, const ParsedQuery& query) {
  if (query.terms.empty()) return false;
  for (const std::string& t : query.terms)
    if (text.find(t) == std::string_view::npos) return false;
  return true;
}

std::uint32_t Crc32(const void* data, std::size_t len) {
  // Built once, on the first call; C++ makes this initialisation thread-safe.
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < len; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  // Empty input gives 0, since both inversions cancel.
  return c ^ 0xFFFFFFFFu;
}

}  // namespace fts::detail

namespace fts {

bool Verify(std::string_view text, std::string_view query) {
  return detail::Matches(text, detail::ParseQuery(query));
}

}  // namespace fts
