#pragma once
// Index keys: how a value becomes the bytes stored in an index tag, and the
// order in which those bytes sort.
//
// Key bytes are what the files hold (and what other xBase programs sharing
// the files hold): the engine evaluates a tag's key expression, turns the
// value into key bytes with MakeKey and hands them to the index. Every call
// here is pure and thread-safe.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xbase/base/Value.h"

namespace xb {

// Key type of a tag. The letters are the xBase type letters.
enum class KeyType : std::uint8_t { Char = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

// Longest key a tag may have (the NSX limit; NTX allows the same).
constexpr int kMaxKeyLength = 250;

// Collation of character keys in our NSX files: German, Windows-1252.
//
// Capital letters sort A Ä B C ... N O Ö P ... U Ü V ... Z: each umlaut is a
// letter of its own directly after its base letter (not equal to it), so
// "MÜLLER" sorts after every "MU..." and before "MV...". Digits, blank and
// punctuation sort before the capitals; the small letters (a ä b ... s ß t
// ... z) after them; other bytes (é, Ø, ...) last, in byte order. The exact
// table is documented with its construction in IndexKey.cpp; it is the order
// of the other NSX engine writing our customers' German index files
// (verified against its files), and it never changes, since every stored
// file is ordered by it.
//
// CollationWeights()[b] is the rank of byte b; the table is a permutation of
// 0..255, so two keys are equal only when their bytes are equal.
const std::array<std::uint8_t, 256>& CollationWeights();

// Compares two character keys of the same length n under the collation
// (<0, 0, >0).
int CompareCollated(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept;

// Numeric and date keys: 8 bytes, the IEEE-754 double in big-endian order
// with the sign bit flipped for values >= 0 and all bits inverted for
// negative values, so that plain byte comparison orders them numerically.
// Dates are the Julian day number as a double (an empty date is 0).
void EncodeNumericKey(double value, std::uint8_t out[8]) noexcept;
double DecodeNumericKey(const std::uint8_t in[8]) noexcept;

// The key bytes of value v for a tag of the given type and key length:
// - Char: the bytes of v.str truncated or blank-padded to keyLength;
// - Numeric: 8 bytes (EncodeNumericKey of v.num); Date: 8 bytes of v.date;
// - Logical: "T" or "F".
// A value of another type than the tag's (or Nil) gives the neutral key
// (blanks for Char, zero bytes otherwise), as xBase engines do, never an error.
std::string MakeKey(const Value& v, KeyType type, int keyLength);
// MakeKey into out, whose memory is reused (a key per record of a build).
void MakeKeyInto(const Value& v, KeyType type, int keyLength, std::string& out);

// The key of a seek: like MakeKey, except that a Char key shorter than the
// tag is NOT padded (a prefix search) and a longer one is cut to keyLength.
std::string MakeSeekKey(const Value& v, KeyType type, int keyLength);

// Key type and natural key length of a key expression's value, for creating
// a tag: Char -> (Char, length of the string), Numeric and Date -> 8,
// Logical -> 1. Nil gives (Char, 0): the caller must reject it.
KeyType KeyTypeOf(const Value& v) noexcept;
int KeyLengthOf(const Value& v) noexcept;

}  // namespace xb
