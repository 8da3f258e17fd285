/*
 * Expands printf-like format strings against a list of typed arguments. Run copies literal text
 * and passes each specifier to Specifier, which parses index, width and precision, has Convert
 * turn the argument into text, and pads the result. The position in next_ links these steps: '*'
 * values and the argument itself are taken through Next in the order they appear, and an index
 * moves it. Errors are raised as EConvertError, so no partial text is returned.
 */
#include "platform/rtl/Format.h"

#include <cstdio>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

namespace rtl {

namespace {

// Counts the bytes that are not continuation bytes (10xxxxxx), so "März" has 5 bytes but length 4.
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `chars` UTF-8 characters of s.
std::string_view Utf8Prefix(std::string_view s, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts only in front of a byte that starts a character, so no character is split: two
      // characters of "März" are the three bytes of "Mä".
      if (seen == chars) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// Handles one Format call. It refers to the format string and the argument list without owning
// them, so both must outlive it.
class Formatter {
 public:
  Formatter(std::string_view format, std::initializer_list<FormatArg> args)
      : format_(format), args_(args.begin()), count_(args.size()) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    while (i < format_.size()) {
      size_t pct = format_.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(format_.substr(i));
        break;
      }
      out.append(format_.substr(i, pct - i));
      i = pct + 1;
      if (i < format_.size() && format_[i] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Specifier returns the position behind the type letter, where copying goes on.
      i = Specifier(i, out);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(format_) + "' ungültig oder nicht kompatibel mit Argument");
  }

  const FormatArg& Next() {
    // Also catches an index beyond the list, since Specifier sets next_ without checking it.
    // Arguments left over at the end are ignored.
    if (next_ >= count_) throw EConvertError("Kein Argument für Format '" + std::string(format_) + "'");
    return args_[next_++];
  }

  // Both markers are negative, so they cannot collide with digits read from the format string.
  static constexpr long kStar = -2;
  static constexpr long kNone = -1;

  // Digits at i, kStar for '*', kNone for neither.
  long RawNumber(size_t& i) const {
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      return kStar;
    }
    if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return kNone;
    long v = 0;
    while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
      v = v * 10 + (format_[i] - '0');
      // Checked at every digit, so v cannot overflow however long the number is.
      if (v > 100000) Invalid();
      ++i;
    }
    return v;
  }

  // A '*' takes the next argument, which must be an integer.
  long Resolve(long raw) {
    if (raw != kStar) return raw;
    const FormatArg& a = Next();
    // Beyond the digits a format string can hold, a width is a caller's bug.
    constexpr int64_t kLimit = 100000;
    // The kind is tested before the value is read, because the numeric values of FormatArg share a
    // union.
    if (a.kind() == FormatArg::Kind::Integer && a.AsInteger() >= -kLimit && a.AsInteger() <= kLimit)
      return static_cast<long>(a.AsInteger());
    if (a.kind() == FormatArg::Kind::Unsigned && a.AsUnsigned() <= static_cast<uint64_t>(kLimit))
      return static_cast<long>(a.AsUnsigned());
    Invalid();
  }

  size_t Specifier(size_t i, std::string& out) {
    bool left = false;
    long prec = -1;
    if (i < format_.size() && format_[i] == '-') {
      left = true;
      ++i;
    }
    long raw = RawNumber(i);
    // The number just read may be an index or a width; only the ':' behind it tells. For "%1:5d",
    // 1 becomes the index and RawNumber runs again to read width 5.
    if (!left && raw != kNone && i < format_.size() && format_[i] == ':') {
      long index = Resolve(raw);
      if (index < 0) Invalid();
      next_ = static_cast<size_t>(index);
      ++i;
      if (i < format_.size() && format_[i] == '-') {
        left = true;
        ++i;
      }
      raw = RawNumber(i);
    }
    long width = Resolve(raw);
    if (width < kNone) {  // a negative '*' width left-justifies, as in C
      left = true;
      width = -width;
    }
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      prec = Resolve(RawNumber(i));
      // A '.' without digits, or with a negative '*', means precision 0, not the default: "%.f"
      // shows no decimals, "%f" shows two.
      if (prec < 0) prec = 0;
    }
    if (i >= format_.size()) Invalid();
    char type = format_[i++];
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    // Comes after width and precision are resolved, so with "%*.*f" the two '*' take their
    // arguments first and the number is the third.
    std::string text = Convert(type, prec);
    size_t len = Utf8Length(text);
    if (width > 0 && len < static_cast<size_t>(width)) {
      std::string pad(static_cast<size_t>(width) - len, ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
    return i;
  }

  double FloatArg(const FormatArg& a) {
    switch (a.kind()) {
      case FormatArg::Kind::Float: return a.AsFloat();
      // Integers above 2^53 may lose their last digits in the conversion to double.
      case FormatArg::Kind::Integer: return static_cast<double>(a.AsInteger());
      case FormatArg::Kind::Unsigned: return static_cast<double>(a.AsUnsigned());
      default: Invalid();
    }
  }

  // Takes digits without a sign, so that the zeros go between sign and number: "%.5d" of -42 gives
  // "-00042".
  static std::string ZeroPad(std::string digits, long prec) {
    if (prec > 0 && digits.size() < static_cast<size_t>(prec))
      digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
    return digits;
  }

  std::string Convert(char type, long prec) {
    const TFormatSettings& fs = FormatSettings();
    switch (type) {
      case 'd': {
        const FormatArg& a = Next();
        if (a.kind() == FormatArg::Kind::Unsigned) return ZeroPad(std::to_string(a.AsUnsigned()), prec);
        if (a.kind() != FormatArg::Kind::Integer) Invalid();
        int64_t v = a.AsInteger();
        if (v < 0) {
          // Negates in unsigned arithmetic, because the smallest int64_t has no positive
          // counterpart and -v would overflow.
          uint64_t m = static_cast<uint64_t>(0) - static_cast<uint64_t>(v);
          return "-" + ZeroPad(std::to_string(m), prec);
        }
        return ZeroPad(std::to_string(v), prec);
      }
      case 'u':
      case 'x': {
        const FormatArg& a = Next();
        uint64_t u;
        if (a.kind() == FormatArg::Kind::Unsigned) {
          u = a.AsUnsigned();
        } else if (a.kind() == FormatArg::Kind::Integer) {
          int64_t v = a.AsInteger();
          // Negative values of the 32-bit range show their 32-bit pattern
          // (Format("%x", -1) gives FFFFFFFF).
          u = (v < 0 && v >= INT32_MIN) ? static_cast<uint32_t>(static_cast<int32_t>(v))
                                        : static_cast<uint64_t>(v);
        } else {
          Invalid();
        }
        if (type == 'u') return ZeroPad(std::to_string(u), prec);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(u));
        return ZeroPad(buf, prec);
      }
      case 'e': return FloatToStrF(FloatArg(Next()), ffExponent, prec < 0 ? 15 : static_cast<int>(prec), 3);
      case 'g': return FloatToStrF(FloatArg(Next()), ffGeneral, prec < 0 ? 15 : static_cast<int>(prec), 3);
      case 'f': return FloatToStrF(FloatArg(Next()), ffFixed, 18, prec < 0 ? 2 : static_cast<int>(prec));
      case 'n': return FloatToStrF(FloatArg(Next()), ffNumber, 18, prec < 0 ? 2 : static_cast<int>(prec));
      case 'm':
        return FloatToStrF(FloatArg(Next()), ffCurrency, 18,
                           prec < 0 ? fs.CurrencyDecimals : static_cast<int>(prec));
      case 'p': {
        const FormatArg& a = Next();
        if (a.kind() != FormatArg::Kind::Pointer) Invalid();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016llX",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.AsPointer())));
        return buf;
      }
      case 's': {
        const FormatArg& a = Next();
        std::string_view s;
        // Declared outside the branch because s may point at it until the string is built at the
        // end of the case.
        char c;
        if (a.kind() == FormatArg::Kind::String) {
          s = a.AsString();
        } else if (a.kind() == FormatArg::Kind::Char) {
          c = a.AsChar();
          s = std::string_view(&c, 1);
        } else {
          Invalid();
        }
        if (prec >= 0) s = Utf8Prefix(s, static_cast<size_t>(prec));
        return std::string(s);
      }
      default: Invalid();
    }
  }

  std::string_view format_;
  const FormatArg* args_;
  size_t count_;
  size_t next_ = 0;
};

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Formatter(format, args).Run();
}

}  // namespace rtl
