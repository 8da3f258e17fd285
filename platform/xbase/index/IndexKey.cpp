#include "platform/xbase/index/IndexKey.h"

#include <bit>
#include <cstring>

namespace xb {

namespace {

// Rank of each Windows-1252 byte in character keys.
//
// The order, from lowest to highest:
//   1. the bytes 0x00-0x40 that are not letters (controls, blank, digits,
//      punctuation), in byte order;
//   2. the capital letters  A Ä B C D E F G H I J K L M N O Ö P Q R S T U Ü V W X Y Z;
//   3. the bytes 0x41-0x60 that are not letters ([ \ ] ^ _ `), in byte order;
//   4. the small letters    a ä b c d e f g h i j k l m n o ö p q r s ß t u ü v w x y z;
//   5. every other byte (0x7B-0xFF, accented letters other than the umlauts
//      included, e.g. é, Ø, °), in byte order.
// This is the German Windows-1252 collation of the other NSX engine our
// customers' files come from (capitals before small letters, umlauts as
// letters of their own behind their base letter, ß behind s); keys are
// upper-cased, so in practice the capitals, ß and the digits matter.
// Never change it: the order of every stored file depends on it.
std::array<std::uint8_t, 256> BuildWeights() {
  static constexpr unsigned char kUpper[] = "A\xC4" "BCDEFGHIJKLMNO\xD6" "PQRSTU\xDC" "VWXYZ";
  static constexpr unsigned char kLower[] = "a\xE4" "bcdefghijklmno\xF6" "pqrs\xDF" "tu\xFC" "vwxyz";
  bool letter[256] = {};
  for (unsigned char c : kUpper) if (c) letter[c] = true;
  for (unsigned char c : kLower) if (c) letter[c] = true;
  std::array<std::uint8_t, 256> w{};
  int rank = 0;
  auto put = [&](int b) { w[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(rank++); };
  for (int b = 0x00; b < 0x41; ++b) if (!letter[b]) put(b);
  for (unsigned char c : kUpper) if (c) put(c);
  for (int b = 0x41; b < 0x61; ++b) if (!letter[b]) put(b);
  for (unsigned char c : kLower) if (c) put(c);
  for (int b = 0x61; b < 0x100; ++b) if (!letter[b]) put(b);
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

// Fills k (its capacity kept: a bulk build makes a key per record).
void BuildKeyInto(const Value& v, KeyType type, int keyLength, bool pad, std::string& k) {
  switch (type) {
    case KeyType::Char: {
      if (v.type == ValueType::Char) {
        k.assign(v.str, 0, std::min<std::size_t>(v.str.size(), static_cast<std::size_t>(keyLength)));
      } else {
        k.clear();
      }
      if (pad || v.type != ValueType::Char) k.resize(static_cast<std::size_t>(keyLength), ' ');
      return;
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
        return;
      }
      EncodeNumericKey(d, reinterpret_cast<std::uint8_t*>(k.data()));
      return;
    }
    case KeyType::Logical:
      k.assign(1, v.type != ValueType::Logical ? '\0' : (v.log ? 'T' : 'F'));
      return;
  }
  k.clear();
}

std::string BuildKey(const Value& v, KeyType type, int keyLength, bool pad) {
  std::string k;
  BuildKeyInto(v, type, keyLength, pad, k);
  return k;
}

}  // namespace

std::string MakeKey(const Value& v, KeyType type, int keyLength) { return BuildKey(v, type, keyLength, true); }

void MakeKeyInto(const Value& v, KeyType type, int keyLength, std::string& out) {
  BuildKeyInto(v, type, keyLength, true, out);
}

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
