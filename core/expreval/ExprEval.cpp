/*
 * Computes the value of an arithmetic text as typed by a user, with remarks, labels, units and a
 * decimal comma. Evaluate runs it through Narrow (one byte per character), then Prepare (a plain
 * grammar of the same character positions), then Parser, a recursive descent from Expression down
 * to Primary. The first error sticks and makes the levels above unwind. Its position refers to the
 * prepared text and is finally mapped back to the typed text through the index list that Prepare
 * fills.
 */
#include "core/expreval/ExprEval.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/rtl/Format.h"

namespace kelvo {

namespace {

// The largest argument of EXP: Int(Ln(1.7E308)).
const double kMaxExpArg = std::floor(std::log(1.7E308));

// Spelled in upper case, because FunctionAt raises just the typed text. No name is the beginning
// of another, so the order of the search does not matter. A new name also needs a branch in
// Primary, or it would evaluate to 0.
constexpr const char* kFunctions[] = {"ABS", "ARCTAN", "COS", "EXP", "LN", "SIN", "SQRT", "TAN"};

// The text as one byte per character: ASCII as it is, everything else 0x01
// (no meaning in the grammar, so it becomes a blank like any stray letter).
std::string Narrow(std::string_view utf8, int& characters) {
  std::string out;
  out.reserve(utf8.size());
  characters = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    // A multi-byte character such as an umlaut yields a single 0x01, which keeps later indexes in
    // characters as the user counts them.
    out.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
    i += len;
    ++characters;
  }
  return out;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The function name that starts at s[i] (compared without case, and only
// when at least one character follows it), or nullptr.
const char* FunctionAt(const std::string& s, std::size_t i) {
  for (const char* name : kFunctions) {
    const std::size_t n = std::char_traits<char>::length(name);
    // A name at the very end of the text has no argument and is not taken as a function.
    if (i + n >= s.size()) continue;  // a character must follow
    bool match = true;
    for (std::size_t k = 0; k < n && match; ++k) match = Upper(s[i + k]) == name[k];
    if (match) return name;
  }
  return nullptr;
}

// MAP receives, for each character of the result, its 0-based index in S.
std::string Prepare(std::string s, bool ignoreDots, std::vector<int>* map = nullptr) {
  // 1. quoted remarks
  std::string t;
  std::vector<int> from;
  t.reserve(s.size());
  char quote = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[k];
    if (quote != 0) {
      // A remark ends at the same quote that opened it, so an apostrophe inside double quotes is
      // just text. An unclosed remark runs to the end.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      t.push_back(c);
      from.push_back(static_cast<int>(k));
    }
  }
  // 2. a label before "="
  const std::size_t stop = t.find_first_of("=#;~");
  // The label goes only when "=" comes before the other stop characters: "Wand = 3*4" leaves "
  // 3*4", but in "2 # a=b" the "=" is part of the trailing remark and nothing is erased.
  if (stop != std::string::npos && t[stop] == '=') {
    t.erase(0, stop + 1);
    from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(stop + 1));
  }
  // 3. the walk (one output character per input character)
  std::string out;
  out.reserve(t.size());
  struct MapOut {
    std::vector<int>* map;
    const std::vector<int>& from;
    const std::string& out;
    ~MapOut() {
      // The walk puts out as many characters as it takes in, function names included, so the first
      // out.size() entries of from belong to the output. What follows a stop character has no
      // entry.
      if (map) map->assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(out.size()));
    }
  } mapOut{map, from, out};
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    switch (c) {
      case ' ': case '%': case '(': case ')': case '*': case '+': case '-': case '/': case '^':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        out.push_back(c);
        ++i;
        continue;
      case '#': case ';': case '=': case '~':
        return out;
      case ',': out.push_back('.'); ++i; continue;
      // With ignoreDots a dot groups thousands: "1.000,50" becomes "1 000.50", which Number reads
      // as 1000.5 because it skips blanks.
      case '.': out.push_back(ignoreDots ? ' ' : '.'); ++i; continue;
      case ':': out.push_back('/'); ++i; continue;
      // The X of a recognised EXP does not get here, since the name is copied whole further down.
      case 'x': case 'X': out.push_back('*'); ++i; continue;
      case '[': case '{': out.push_back('('); ++i; continue;
      case ']': case '}': out.push_back(')'); ++i; continue;
      case '!': out.push_back('!'); ++i; continue;
      default: break;
    }
    const char prev = out.empty() ? 0 : out.back();
    const bool mayStart = out.empty() || prev == ' ' || prev == '*' || prev == '+' || prev == '-' || prev == '/';
    if (mayStart) {
      if (const char* name = FunctionAt(t, i)) {
        out += name;
        i += std::char_traits<char>::length(name);
        continue;
      }
    }
    // A character without meaning is replaced, not dropped, so that positions stay aligned. Units
    // vanish this way: "3 m * 2" becomes "3   * 2" and gives 6.
    out.push_back(' ');
    ++i;
  }
  return out;
}

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  TExprResult Run() {
    TExprResult r;
    double v = Expression();
    // Text left over after a complete expression is an error: "3)" fails at position 2.
    if (err_ == TExprError::None && Cur() != kEnd) Fail(TExprError::Syntax);
    r.Value = v;
    if (err_ != TExprError::None) {
      r.Error = err_;
      r.ErrorPos = errPos_;
    }
    return r;
  }

 private:
  static constexpr char kEnd = '\0';
  // Matches no digit, letter, bracket or operator, so after an error the parsing loops end by
  // themselves.
  static constexpr char kStop = '?';

  // The current character, blanks skipped; '?' after an error.
  char Cur() {
    // Besides reading, this moves pos_ past blanks; a Fail directly after it therefore points at a
    // visible character or at the end.
    if (err_ != TExprError::None) return kStop;
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    return pos_ < s_.size() ? s_[pos_] : kEnd;
  }
  void Next() { ++pos_; }
  void Fail(TExprError e) {
    // Later failures are mere consequences of the first one and must not replace it.
    if (err_ != TExprError::None) return;
    err_ = e;
    errPos_ = static_cast<int>(pos_) + 1;
  }
  double Checked(double v) {
    // Catches infinity and NaN alike; the position is the point that reading has reached, behind
    // the operand.
    if (!std::isfinite(v)) Fail(TExprError::Overflow);
    return v;
  }

  double Expression() {
    double v = Term();
    for (;;) {
      const char c = Cur();
      if (c == '+') {
        Next();
        v = Checked(v + Term());
      } else if (c == '-') {
        Next();
        // The loop works from the left: "10-4-3" is (10-4)-3 = 3.
        v = Checked(v - Term());
      } else {
        return v;
      }
    }
  }

  double Term() {
    double v = Power();
    for (;;) {
      const char c = Cur();
      if (c == '*') {
        Next();
        v = Checked(v * Power());
      } else if (c == '/') {
        Next();
        const std::size_t at = pos_;
        const double d = Power();
        // A failed operand may come back as 0, so this test must precede the one for a zero
        // divisor.
        if (err_ != TExprError::None) return v;
        if (d == 0.0) {
          // Goes back to the divisor and lets Cur skip blanks, so that "8/ 0" reports position 4,
          // the zero itself.
          pos_ = at;
          Cur();
          Fail(TExprError::DivByZero);
          return v;
        }
        v = Checked(v / d);
      } else {
        return v;
      }
    }
  }

  // Chains from the left, so "2^3^2" is 8^2 = 64. The sign belongs to the operand and binds
  // tighter than the power: "-2^2" is (-2)^2 = 4, and "2^-1" is 0.5.
  double Power() {
    double b = Signed();
    while (Cur() == '^') {
      Next();
      const std::size_t at = pos_;
      const double e = Signed();
      if (err_ != TExprError::None) return b;
      double r = 0.0;
      bool ok = true;
      if (b > 0) {
        r = std::exp(e * std::log(b));
      } else if (e == 0) {
        // Tested before the base's sign, so 0^0 also gives 1.
        r = 1.0;
      } else if (b < 0) {
        if (e != std::floor(e)) {
          ok = false;
        } else {
          const double n = std::fabs(e);
          if (n <= 1024) {
            r = 1.0;
            // The logarithm does not exist for a negative base, so whole powers are multiplied or
            // divided out, which also yields the sign: (-2)^3 is -8, and (-2)^-2 is 1 / -2 / -2 =
            // 0.25.
            for (int k = 0; k < static_cast<int>(n); ++k) r = e > 0 ? r * b : r / b;
          } else {
            r = std::pow(b, e);  // beyond this the value is 0 or not finite anyway
          }
        }
      } else {  // b == 0
        if (e > 0) r = 0.0;
        else ok = false;
      }
      if (!ok) {
        // Points the error at the exponent: "0^-1" reports position 3.
        pos_ = at;
        Cur();
        Fail(TExprError::Domain);
        return b;
      }
      b = Checked(r);
    }
    return b;
  }

  double Signed() {
    if (Cur() == '-') {
      Next();
      // Takes one minus and no plus, so "--3" is a syntax error while "2--3" is 5. The factorial
      // is applied first: "-3!" is -6.
      return -Factor();
    }
    return Factor();
  }

  bool NameAt(const char* name) const {
    const std::size_t n = std::char_traits<char>::length(name);
    return s_.compare(pos_, n, name) == 0;
  }

  double Factor() {
    // Brackets and function arguments both recurse through here, so this one counter bounds the
    // stack depth. "ABS(1)" uses two levels, one for the name and one for its bracket.
    if (++depth_ > kMaxNesting) {
      Cur();
      Fail(TExprError::TooDeep);
      --depth_;
      return 0.0;
    }
    double v = Primary();
    while (Cur() == '!') {
      const std::size_t at = pos_;
      Next();
      // The fraction is cut off, so "3,7!" is 3! = 6. The loop around it lets "3!!" mean 6! = 720.
      const double n = std::trunc(v);
      // Written as a negated range so that NaN would fail it too.
      if (!(n >= 0 && n <= 33)) {
        pos_ = at;
        Fail(TExprError::Domain);
        break;
      }
      double f = 1.0;
      for (int k = 2; k <= static_cast<int>(n); ++k) f *= k;
      v = f;
    }
    --depth_;
    return v;
  }

  double Primary() {
    const char c = Cur();
    // A number has to begin with a digit; ",5" reaches the end of this method as a syntax error.
    if (c >= '0' && c <= '9') return Number();
    if (c == '(') {
      Next();
      const double v = Expression();
      if (err_ != TExprError::None) return v;
      if (Cur() != ')') {
        // Reports the place where the bracket was expected: position 5 for "(1+2".
        Fail(TExprError::MissingParen);
        return v;
      }
      Next();
      return v;
    }
    if (c >= 'A' && c <= 'Z') {
      for (const char* name : kFunctions) {
        if (!NameAt(name)) continue;
        const std::size_t at = pos_;
        pos_ += std::char_traits<char>::length(name);
        // The argument is one factor, not a whole term: "SQRT 9*2" is 3*2 = 6. A negative argument
        // needs brackets, as Factor takes no sign.
        const double a = Factor();
        if (err_ != TExprError::None) return a;
        double r = 0.0;
        bool ok = true;
        const std::string_view f(name);
        if (f == "ABS") r = std::fabs(a);
        else if (f == "SQRT") ok = a >= 0, r = ok ? std::sqrt(a) : 0.0;
        else if (f == "SIN") r = std::sin(a);
        else if (f == "COS") r = std::cos(a);
        else if (f == "TAN") ok = std::cos(a) != 0.0, r = ok ? std::sin(a) / std::cos(a) : 0.0;
        else if (f == "ARCTAN") r = std::atan(a);
        else if (f == "LN") ok = a > 0, r = ok ? std::log(a) : 0.0;
        else if (f == "EXP") ok = std::fabs(a) < kMaxExpArg, r = ok ? std::exp(a) : 0.0;
        if (!ok) {
          // Moves the error to the start of the function name, because the argument by itself was
          // valid.
          pos_ = at;
          Fail(TExprError::Domain);
          return a;
        }
        return Checked(r);
      }
    }
    Fail(TExprError::Syntax);
    return 0.0;
  }

  // Digits with at most one "." (blanks between them skipped).
  double Number() {
    // A second dot ends the number and is left for the caller: "1.2.3" fails at position 4 as
    // left-over text.
    std::string digits;
    bool dot = false;
    for (;;) {
      const char c = Cur();
      if (c >= '0' && c <= '9') {
        digits.push_back(c);
        Next();
      } else if (c == '.' && !dot) {
        dot = true;
        digits.push_back(c);
        Next();
      } else {
        break;
      }
    }
    return Checked(std::strtod(digits.c_str(), nullptr));
  }

  // Held by reference, so the prepared text must outlive the parser.
  const std::string& s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  TExprError err_ = TExprError::None;
  int errPos_ = 0;
};

}  // namespace

std::string PrepareExpression(std::string_view text, bool ignoreDots) {
  int characters = 0;
  return Prepare(Narrow(text, characters), ignoreDots);
}

TExprResult Evaluate(std::string_view text, bool ignoreDots) {
  int characters = 0;
  std::string narrow = Narrow(text, characters);
  // Counts characters, not bytes, and does so before the remarks are removed, so they count
  // towards the limit.
  if (characters > kMaxExpressionLength) {
    TExprResult r;
    r.Error = TExprError::TooLong;
    r.ErrorPos = kMaxExpressionLength + 1;
    r.TextPos = r.ErrorPos;
    return r;
  }
  std::vector<int> map;
  std::string prepared = Prepare(std::move(narrow), ignoreDots, &map);
  // Text that consists of remarks or blanks is not an error; the parser would report a syntax
  // error for it.
  if (prepared.find_first_not_of(' ') == std::string::npos) {
    TExprResult r;
    r.Prepared = std::move(prepared);
    return r;
  }
  TExprResult r = Parser(prepared).Run();
  if (r.ErrorPos > 0) {
    const auto i = static_cast<std::size_t>(r.ErrorPos - 1);
    // Example: "a=1/0" is prepared as "1/0" and fails at 3; map holds 2, 3, 4, so the typed
    // position is 5. An error at the end of the text has no entry and gets the position right
    // behind the last mapped character.
    r.TextPos = i < map.size() ? map[i] + 1 : (map.empty() ? 1 : map.back() + 2);
  }
  // Moved only now, since the parser has been reading this string.
  r.Prepared = std::move(prepared);
  return r;
}

void EvaluateExpression(std::string_view text, double& value, int16_t& errorPos, bool ignoreDots) {
  const TExprResult r = Evaluate(text, ignoreDots);
  value = r.Value;
  // This position refers to the prepared text, unlike the one in Message; a caller that marks the
  // typed text needs TextPos from Evaluate.
  errorPos = static_cast<int16_t>(r.ErrorPos);
}

std::string TExprResult::Message() const {
  const int ErrorPos = TextPos;  // the user reads positions in the text he typed
  switch (Error) {
    case TExprError::None: return {};
    case TExprError::Syntax: return rtl::Format("Der Ausdruck ist an Stelle %d nicht verständlich.", ErrorPos);
    case TExprError::MissingParen: return rtl::Format("An Stelle %d fehlt eine schließende Klammer.", ErrorPos);
    case TExprError::DivByZero: return rtl::Format("Division durch Null an Stelle %d.", ErrorPos);
    case TExprError::Domain:
      return rtl::Format("Die Rechnung an Stelle %d ist für diesen Wert nicht definiert.", ErrorPos);
    case TExprError::Overflow: return rtl::Format("Das Ergebnis wird an Stelle %d zu groß.", ErrorPos);
    case TExprError::TooLong:
      return rtl::Format("Der Ausdruck ist länger als %d Zeichen.", kMaxExpressionLength);
    case TExprError::TooDeep:
      return rtl::Format("Der Ausdruck ist an Stelle %d zu tief verschachtelt.", ErrorPos);
  }
  return {};
}

}  // namespace kelvo
