#include "platform/xbase/index/IndexKey.h"

#include <bit>
#include <cstring>

namespace xb {

namespace {

// Rank of each Windows-1252 byte. Built from the byte order with each
// umlaut (upper and lower case) moved directly behind its base letter.
std::array<std::uint8_t, 256> BuildWeights() {
  // order[i] = the byte with rank i
  std::array<std::uint8_t, 256> order{};
  int n = 0;
  auto emit = [&](int b) { order[n++] = static_cast<std::uint8_t>(b); };
  for (int b = 0; b < 256; ++b) {
    if (b == 0xC4 || b == 0xD6 || b == 0xDC || b == 0xE4 || b == 0xF6 || b == 0xFC) continue;
    emit(b);
    if (b == 'A') emit(0xC4);
    if (b == 'O') emit(0xD6);
    if (b == 'U') emit(0xDC);
    if (b == 'a') emit(0xE4);
    if (b == 'o') emit(0xF6);
    if (b == 'u') emit(0xFC);
  }
  std::array<std::uint8_t, 256> w{};
  for (int i = 0; i < 256; ++i) w[order[i]] = static_cast<std::uint8_t>(i);
  return w;
}

}  // namespace

const std::array<std::uint8_t, 256>& CollationWeights() {
  static const std::array<std::uint8_t, 256> weights = BuildWeights();
  return weights;
}

int CompareCollated(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept {
  const auto& w = CollationWeights();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return w[a[i]] < w[b[i]] ? -1 : 1;
  }
  return 0;
}

void EncodeNumericKey(double value, std::uint8_t out[8]) noexcept {
  if (value == 0.0) value = 0.0;  // -0 sorts as 0
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (bits & 0x8000000000000000ULL) {
    bits = ~bits;
  } else {
    bits |= 0x8000000000000000ULL;
  }
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
}

double DecodeNumericKey(const std::uint8_t in[8]) noexcept {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | in[i];
  if (bits & 0x8000000000000000ULL) {
    bits &= ~0x8000000000000000ULL;
  } else {
    bits = ~bits;
  }
  return std::bit_cast<double>(bits);
}

namespace {

std::string BuildKey(const Value& v, KeyType type, int keyLength, bool pad) {
  std::string k;
  switch (type) {
    case KeyType::Char: {
      if (v.type == ValueType::Char) {
        k.assign(v.str, 0, std::min<std::size_t>(v.str.size(), static_cast<std::size_t>(keyLength)));
      }
      if (pad || v.type != ValueType::Char) k.resize(static_cast<std::size_t>(keyLength), ' ');
      return k;
    }
    case KeyType::Numeric:
    case KeyType::Date: {
      k.resize(8);
      double d = 0.0;
      if (type == KeyType::Numeric && v.type == ValueType::Numeric) d = v.num;
      if (type == KeyType::Date && v.type == ValueType::Date) d = static_cast<double>(v.date);
      if ((type == KeyType::Numeric && v.type != ValueType::Numeric) ||
          (type == KeyType::Date && v.type != ValueType::Date)) {
        std::memset(k.data(), 0, 8);
        return k;
      }
      EncodeNumericKey(d, reinterpret_cast<std::uint8_t*>(k.data()));
      return k;
    }
    case KeyType::Logical:
      if (v.type != ValueType::Logical) return std::string(1, '\0');
      return std::string(1, v.log ? 'T' : 'F');
  }
  return k;
}

}  // namespace

std::string MakeKey(const Value& v, KeyType type, int keyLength) { return BuildKey(v, type, keyLength, true); }

std::string MakeSeekKey(const Value& v, KeyType type, int keyLength) { return BuildKey(v, type, keyLength, false); }

KeyType KeyTypeOf(const Value& v) noexcept {
  switch (v.type) {
    case ValueType::Numeric:
      return KeyType::Numeric;
    case ValueType::Date:
      return KeyType::Date;
    case ValueType::Logical:
      return KeyType::Logical;
    default:
      return KeyType::Char;
  }
}

int KeyLengthOf(const Value& v) noexcept {
  switch (v.type) {
    case ValueType::Char:
      return static_cast<int>(v.str.size());
    case ValueType::Numeric:
    case ValueType::Date:
      return 8;
    case ValueType::Logical:
      return 1;
    default:
      return 0;
  }
}

}  // namespace xb
