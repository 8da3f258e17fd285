#pragma once
// Format: printf-like formatting with the program-wide settings.
//
//   "%" [index ":"] ["-"] [width] ["." precision] type
//
// index, width and precision are digits or "*" (taken from the next integer
// argument). An index sets the argument the specifier uses; the following
// specifiers go on from there. "-" left-justifies within the width. "%%" is a
// percent sign. Types (case does not matter):
//   d  decimal integer; precision = minimum digits (zero-padded)
//   u  as d, of the unsigned value (negative 32-bit values as 32 bits)
//   x  upper-case hexadecimal; precision = minimum digits
//   e  FloatToStrF(ffExponent, precision (default 15), 3)
//   f  FloatToStrF(ffFixed, 18, precision (default 2))
//   g  FloatToStrF(ffGeneral, precision (default 15), 3)
//   n  FloatToStrF(ffNumber, 18, precision (default 2)): grouped by
//      ThousandSeparator, so "%.*n" is the number format of the forms
//   m  FloatToStrF(ffCurrency, 18, precision (default CurrencyDecimals))
//   p  pointer as upper-case hexadecimal, 16 digits
//   s  string (or a single char); precision = maximum characters
// Width and precision of strings count UTF-8 characters, not bytes.
// Floats accept integer arguments too. A specifier without its argument, an
// argument of the wrong kind or a malformed specifier raises EConvertError
// (German message naming the format string).
//
//   rtl::Format("%.*n", 2, 1234.5)   -> "1 234,50" with German settings
//   rtl::Format("%1:s-%0:s", "a", "b") -> "b-a"
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace rtl {

// One argument of Format. Holds a view of
// strings: valid for the call only.
class FormatArg {
 public:
  enum class Kind { Integer, Unsigned, Float, String, Char, Pointer };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T v) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Integer;
      i_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::Unsigned;
      u_ = static_cast<uint64_t>(v);
    }
  }
  template <std::floating_point T>
  FormatArg(T v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}  // NOLINT
  FormatArg(char c) : kind_(Kind::Char), c_(c) {}                       // NOLINT
  FormatArg(const char* s) : kind_(Kind::String), s_(s ? s : "") {}     // NOLINT
  FormatArg(std::string_view s) : kind_(Kind::String), s_(s) {}         // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::String), s_(s) {}       // NOLINT
  FormatArg(const void* p) : kind_(Kind::Pointer), p_(p) {}             // NOLINT

  Kind kind() const { return kind_; }
  int64_t AsInteger() const { return i_; }
  uint64_t AsUnsigned() const { return u_; }
  double AsFloat() const { return f_; }
  char AsChar() const { return c_; }
  std::string_view AsString() const { return s_; }
  const void* AsPointer() const { return p_; }

 private:
  Kind kind_;
  union {
    int64_t i_ = 0;
    uint64_t u_;
    double f_;
    char c_;
    const void* p_;
  };
  std::string_view s_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  return Format(format, {FormatArg(args)...});
}

}  // namespace rtl
