#pragma once
// The hit set of a work area's query: one bit per record number.
//
// A bitmap rather than a list, so that navigation tests a record in O(1) and
// the full-text search can set and clear bits record by record. 1,000,000
// records cost 125 KB.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xbase/expr/Expr.h"

namespace xb {

class QueryBits {
 public:
  QueryBits() = default;
  explicit QueryBits(std::uint32_t records) { Resize(records); }

  void Resize(std::uint32_t records) {
    words_.resize((static_cast<std::size_t>(records) + 64) / 64, 0);
    size_ = records;
  }
  std::uint32_t size() const { return size_; }

  bool Test(std::uint32_t recno) const {
    if (recno == 0 || recno > size_) return false;
    return (words_[recno / 64] >> (recno % 64)) & 1U;
  }
  // Grows the set when recno lies beyond it.
  void Set(std::uint32_t recno, bool on) {
    if (recno == 0) return;
    if (recno > size_) {
      if (!on) return;
      Resize(recno);
    }
    std::uint64_t& w = words_[recno / 64];
    const std::uint64_t bit = std::uint64_t{1} << (recno % 64);
    if (on) {
      count_ += (w & bit) ? 0 : 1;
      w |= bit;
    } else {
      count_ -= (w & bit) ? 1 : 0;
      w &= ~bit;
    }
  }
  // The first record number at or after r (dir > 0), at or before r
  // (dir < 0) whose bit is set; 0 when there is none. A walk in record order
  // passes a million records without hits in a few thousand steps.
  std::uint32_t NextSet(std::uint32_t r, int dir) const {
    if (dir > 0) {
      if (r > size_) return 0;
      std::size_t w = r / 64;
      std::uint64_t word = words_[w] & (~std::uint64_t{0} << (r % 64));
      while (word == 0) {
        if (++w == words_.size()) return 0;
        word = words_[w];
      }
      return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
    }
    r = std::min(r, size_);
    if (r == 0) return 0;
    std::size_t w = r / 64;
    std::uint64_t word = words_[w] & (~std::uint64_t{0} >> (63 - r % 64));
    while (word == 0) {
      if (w == 0) return 0;
      word = words_[--w];
    }
    return static_cast<std::uint32_t>(w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(word)));
  }
  std::uint32_t Count() const { return count_; }
  void Clear() {
    words_.assign(words_.size(), 0);
    count_ = 0;
  }

 private:
  std::vector<std::uint64_t> words_;
  std::uint32_t size_ = 0;
  std::uint32_t count_ = 0;
};

// An active query: its text, its compiled form (empty for a query made of
// bits alone) and its hits.
struct ActiveQuery {
  std::string text;
  std::unique_ptr<Expression> expr;
  QueryBits bits;
};

}  // namespace xb
