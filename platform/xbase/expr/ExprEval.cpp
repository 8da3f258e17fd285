// Evaluator of the xBase expression language: walks the compiled nodes and
// writes each result into a caller's Value; temporaries come from a
// per-thread stack of Values whose buffers are reused.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "platform/xbase/expr/Expr.h"
#include "platform/xbase/expr/ExprInternal.h"
#include "platform/xbase/expr/ExprTree.h"

namespace xb {

using namespace expr_detail;

namespace {

// ---------------------------------------------------------------- evaluator

// Per-thread stack of temporaries. A deque keeps references stable while it
// grows, so that a QKEYVAL callback may evaluate further expressions.
struct TempStack {
  // Slots are not removed after use, so a string buffer that has grown once serves the next
  // temporary at the same depth.
  std::deque<Value> slots;
  // Number of slots in use: those below top belong to living Temp objects, the ones from top on
  // are free.
  size_t top = 0;
};
// One stack per thread is what lets several threads evaluate the same expression at once without a
// lock.
thread_local TempStack tTemps;

// Borrows the next free slot for the length of a scope. Slots are handed out and given back
// strictly last in, first out, so a Temp has to be a local variable and must not outlive the scope
// that made it.
class Temp {
 public:
  // The slot still holds the type and contents of its previous user, so a value has to be
  // evaluated into it before anything is read.
  Temp() {
    if (tTemps.top == tTemps.slots.size()) tTemps.slots.emplace_back();
    v_ = &tTemps.slots[tTemps.top++];
  }
  // Runs during exception unwinding too, so a type error deep in a tree leaves the stack at its
  // former height.
  ~Temp() { --tTemps.top; }
  // A copy would lower top twice for a single slot.
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  Value& operator*() { return *v_; }
  Value* operator->() { return v_; }

 private:
  Value* v_;
};

// UPPER of n bytes from src to dst (which may be src): eight bytes at a
// time while they are plain ASCII (a-z become A-Z, nothing else changes),
// byte by byte where one is not (the umlauts of the engine's mapping).
void UpperInto(const char* src, std::size_t n, char* dst) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // memcpy, because a field may start at any byte of the record and a direct 64-bit load could
    // be misaligned.
    std::memcpy(&w, src + i, 8);
    if ((w & kHigh) == 0) {
      // Each byte is below 0x80, so these sums carry into no other byte:
      // the high bit of a byte says ">= 'a'" and "> 'z'".
      const std::uint64_t fromA = w + (0x80 - 'a') * kOnes;
      // For 'a' (0x61) fromA is 0x80 and pastZ 0x66, so the high bit survives the mask, becomes
      // 0x20 after the shift, and the XOR gives 0x41. For '{' (0x7B) pastZ reaches 0x80 and the
      // byte stays as it is.
      const std::uint64_t pastZ = w + (0x80 - 'z' - 1) * kOnes;
      w ^= ((fromA & ~pastZ) & kHigh) >> 2;  // 0x20 off each lower-case letter
      std::memcpy(dst + i, &w, 8);
    } else {
      for (std::size_t j = i; j < i + 8; ++j) dst[j] = static_cast<char>(Upper(static_cast<unsigned char>(src[j])));
    }
  }
  // The last zero to seven bytes, which do not fill a word.
  for (; i < n; ++i) dst[i] = static_cast<char>(Upper(static_cast<unsigned char>(src[i])));
}

// Whether needle occurs in hay. Sixteen start positions at a time: those
// where the needle's first and last bytes both match are compared in full
// (a field of 80 bytes is five steps, whatever letters repeat in it).
bool Contains(std::string_view hay, std::string_view needle) {
  const std::size_t m = needle.size();
  // Has to come before needle[0] and needle[m - 1] are read below.
  if (m == 0) return true;
  if (m > hay.size()) return false;
#ifdef __SSE2__
  const std::size_t starts = hay.size() - m + 1;  // possible start positions
  // With 16 starts left, the load at + m - 1 ends at the last byte of hay at the latest, so
  // neither load reads past it. A needle of one byte is left to find() below, because the
  // comparison in found uses m - 2 as a length.
  if (m >= 2 && starts >= 16) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    // The starts at + skip .. at + 15.
    auto found = [&](std::size_t at, unsigned skip) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + at + m - 1));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      // Drops the starts below skip, which the previous block has already tested.
      mask &= ~0u << skip;
      // Each round clears the lowest set bit, so candidates are tried from left to right.
      for (; mask != 0; mask &= mask - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        // First and last byte are known to match here, so the m - 2 bytes between them decide;
        // with m = 2 the length is 0 and the candidate is a hit.
        if (std::memcmp(hay.data() + at + bit + 1, needle.data() + 1, m - 2) == 0) return true;
      }
      return false;
    };
    // Example: 80 bytes and a needle of 5 give 76 starts. Four blocks cover 0 to 63, then
    // found(60, 4) covers 64 to 75 without reading beyond the field.
    std::size_t i = 0;
    for (; i + 16 <= starts; i += 16)
      if (found(i, 0)) return true;
    // the last starts, in one more step that overlaps the one before
    return i < starts && found(starts - 16, static_cast<unsigned>(i - (starts - 16)));
  }
#endif
  // Reached for one-byte needles, for fewer than 16 starts, and on builds without SSE2.
  return hay.find(needle) != std::string_view::npos;
}

// ---------------------------------------------------------------- comparisons on the record

// UPPER of every byte value.
constexpr auto kUpper = [] {
  std::array<unsigned char, 256> t{};
  // The counter is an int because an unsigned char could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = Upper(static_cast<unsigned char>(c));
  return t;
}();

// The cast matters where char is signed: bytes from 0x80 up, the umlauts among them, would
// otherwise become negative indexes.
inline unsigned char UpperOf(char c) { return kUpper[static_cast<unsigned char>(c)]; }

// Whether UPPER of the m bytes at p gives needle.
inline bool MatchesUpper(const char* p, const char* needle, std::size_t m) {
  // The needle is taken as it stands and not upper-cased. One that contains a lower-case letter of
  // the mapping therefore matches nothing, just as a comparison with a really upper-cased copy
  // would give.
  for (std::size_t k = 0; k < m; ++k)
    if (UpperOf(p[k]) != static_cast<unsigned char>(needle[k])) return false;
  return true;
}

// The other byte that UPPER turns into c: the lower-case form of a letter of
// the mapping; c itself for every other byte. No byte but these two gives c.
inline unsigned char OtherCase(unsigned char c) {
  const unsigned char l = Lower(c);
  // 'A' gives 'a', since UPPER leads back to 'A'. For 'a' the way back gives 'A', which is not c,
  // so 'a' itself is returned; a digit also gives itself.
  return Upper(l) == c ? l : c;
}

// Whether needle occurs in UPPER of the n bytes at hay, without making the
// upper-cased copy: sixteen start positions at a time, those whose first and
// last bytes can be the needle's (either case) are compared in full.
bool ContainsUpper(const char* hay, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m == 0) return true;
  if (m > n) return false;
  const std::size_t starts = n - m + 1;
#ifdef __SSE2__
  // A one-byte needle may take this path, unlike in Contains, because MatchesUpper compares all m
  // bytes and no length m - 2 occurs.
  if (starts >= 16) {
    const auto f = static_cast<unsigned char>(needle[0]);
    const auto l = static_cast<unsigned char>(needle[m - 1]);
    const __m128i f1 = _mm_set1_epi8(static_cast<char>(f)), f2 = _mm_set1_epi8(static_cast<char>(OtherCase(f)));
    const __m128i l1 = _mm_set1_epi8(static_cast<char>(l)), l2 = _mm_set1_epi8(static_cast<char>(OtherCase(l)));
    // The starts at + skip .. at + 15.
    auto found = [&](std::size_t at, unsigned skip) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + m - 1));
      // Accepting both cases is just a filter. It may let a wrong start through but misses none,
      // and MatchesUpper below has the final word.
      const __m128i fa = _mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2));
      const __m128i lb = _mm_or_si128(_mm_cmpeq_epi8(b, l1), _mm_cmpeq_epi8(b, l2));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(fa, lb)));
      mask &= ~0u << skip;
      for (; mask != 0; mask &= mask - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (MatchesUpper(hay + at + bit, needle.data(), m)) return true;
      }
      return false;
    };
    // Whole blocks first, then one block ending at the last start, with skip hiding the starts
    // that were already tested.
    std::size_t i = 0;
    for (; i + 16 <= starts; i += 16)
      if (found(i, 0)) return true;
    return i < starts && found(starts - 16, static_cast<unsigned>(i - (starts - 16)));
  }
#endif
  // Plain scan for fewer than 16 starts, or for all of them on builds without SSE2.
  for (std::size_t i = 0; i < starts; ++i)
    if (MatchesUpper(hay + i, needle.data(), m)) return true;
  return false;
}

// FIELD = "text" (fold: UPPER(FIELD) = "text") on the field's bytes, by the
// rules of CompareChars: with Exact off the field begins with the text, with
// Exact on and for == both are equal without their trailing blanks (UPPER
// makes no blank and takes none away).
bool EqualField(const char* f, std::size_t n, std::string_view k, bool fold, bool trimmed) {
  // For a field "Berlin    " and the text "Ber": untrimmed, the three bytes match and the result
  // is true; trimmed, the lengths 6 and 3 differ and it is false.
  if (trimmed) {
    while (n > 0 && f[n - 1] == ' ') --n;
    while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
    if (n != k.size()) return false;
  } else if (k.size() > n) {
    // A field shorter than the text cannot begin with it. CompareChars gives -1 for the same case,
    // thus also not equal.
    return false;
  }
  // An empty text compares zero bytes and is equal to any field when trimmed is off, which is the
  // result CompareChars has for an empty right side.
  if (!fold) return std::memcmp(f, k.data(), k.size()) == 0;
  return MatchesUpper(f, k.data(), k.size());
}

// A comparison that MarkFastComparisons marked, on ctx's record.
bool TestFast(const Expression::Impl& x, const Node& n, const EvalContext& ctx) {
  // Checked before the offset is added, since this path bypasses Evaluator::Record() and its
  // check.
  if (!ctx.record) throw EngineError(kErrArgument, "Ausdruck ohne Datensatz ausgewertet");
  const char* f = ctx.record + n.offset;
  const auto len = static_cast<std::size_t>(n.flen);
  // The constant is used by reference; together with reading the field in place this makes the
  // comparison free of copies and temporaries.
  const std::string& k = x.consts[static_cast<std::size_t>(n.konst)].str;
  switch (n.fast) {
    case Fast::Contains: return Contains(std::string_view(f, len), k);
    case Fast::ContainsUpper: return ContainsUpper(f, len, k);
    default: {
      // == compares trimmed whatever the Exact setting; = and <> do so when Exact is on. This
      // default branch serves Equal and EqualUpper alike, which differ in the fold argument.
      const bool eq = EqualField(f, len, k, n.fast == Fast::EqualUpper, n.op == Op::EqEq || ctx.exact);
      return n.op == Op::Ne ? !eq : eq;
    }
  }
}

// Date arithmetic is confined to the years 1 to 9999, the range that the four-digit year of
// YYYYMMDD can hold.
const std::int32_t kMinJulian = JulianFromYmd(1, 1, 1);
const std::int32_t kMaxJulian = JulianFromYmd(9999, 12, 31);

// Adds whole days: a fraction is cut toward zero, so 1.9 adds one day and -1.9 takes one away. An
// empty date, a number that is not finite and a result out of range all give the empty date 0.
std::int32_t AddDays(std::int32_t date, double days) {
  if (date == 0 || !std::isfinite(days)) return 0;
  double r = static_cast<double>(date) + std::trunc(days);
  // The range is tested while r is still a double, because converting a double that does not fit
  // into an int32 is undefined.
  if (r < kMinJulian || r > kMaxJulian) return 0;
  return static_cast<std::int32_t>(r);
}

// Three-way comparison of character values (see the header for the rules).
int CompareChars(std::string_view a, std::string_view b, bool exact) {
  if (!exact) {
    // An empty right side compares as equal to everything, so with Exact off A < "" and A > "" are
    // both false.
    if (b.empty()) return 0;
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    // The common part is equal here. "abc" against "ab" gives 0 because the right side is used up;
    // "a" against "ab" gives -1.
    return a.size() >= b.size() ? 0 : -1;
  }
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  // memcmp orders bytes as unsigned values, so umlauts sort after the ASCII letters on every
  // platform.
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  // the longer one against blanks
  if (a.size() > n) {
    for (size_t i = n; i < a.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(a[i]);
      // A byte below the blank makes the longer string the smaller one: "ab" followed by a tab is
      // less than "ab", while "abc" is greater.
      if (ch != ' ') return ch < ' ' ? -1 : 1;
    }
  } else {
    for (size_t i = n; i < b.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(b[i]);
      // The same test with the signs exchanged, since here the longer string is the right operand.
      if (ch != ' ') return ch < ' ' ? 1 : -1;
    }
  }
  return 0;
}

// Serves == on character values. It takes no Exact flag, so that setting cannot influence the
// result.
bool EqualIgnoringTrailingBlanks(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  return a == b;
}

// Removes blanks but no tabs or line ends. Shrinking keeps the string's capacity, so the buffer
// stays usable for the next record.
void TrimRight(std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  s.resize(n);
}

void TrimLeft(std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  s.erase(0, n);
}

// Splits text into runs of digits, with any other bytes as separators, and stores value and digit
// count of the first three. It returns the number of runs but stops at four, which is enough for
// the caller to see that there are too many.
int ParseDateGroups(std::string_view s, int* g, int* glen) {
  int count = 0;
  size_t i = 0;
  while (i < s.size() && count < 4) {
    while (i < s.size() && !IsDigit(s[i])) ++i;
    if (i >= s.size()) break;
    size_t b = i;
    long v = 0;
    while (i < s.size() && IsDigit(s[i])) {
      // Further digits are dropped once v has reached 100000, so v stays below 1000000 and cannot
      // overflow; the digit count still covers the whole run.
      if (v < 100000) v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (count < 3) {
      g[count] = static_cast<int>(v);
      glen[count] = static_cast<int>(i - b);
    }
    ++count;
  }
  return count;
}

std::int32_t CtodText(std::string_view s, const EvalContext& ctx) {
  int g[3] = {0, 0, 0}, gl[3] = {0, 0, 0};
  // Anything but three groups is an empty date: "20240131" is a single group and gives 0, and so
  // does a date followed by a time.
  if (ParseDateGroups(s, g, gl) != 3) return 0;
  int d, m, y, yl;
  switch (ctx.dateFormat) {
    case DateFormat::American:
    case DateFormat::USA:
      m = g[0]; d = g[1]; y = g[2]; yl = gl[2];
      break;
    case DateFormat::Ansi:
    case DateFormat::Japan:
      y = g[0]; m = g[1]; d = g[2]; yl = gl[0];
      break;
    default:
      d = g[0]; m = g[1]; y = g[2]; yl = gl[2];
      break;
  }
  // The number of digits typed decides, not the value: "0049" is the year 49, while "49" is moved
  // into the epoch. With epoch 1950, 49 first becomes 1949, which lies before the epoch, and then
  // 2049; 50 becomes 1950.
  if (yl <= 2) {
    int century = (ctx.epoch / 100) * 100;
    y += century;
    if (y < ctx.epoch) y += 100;
  }
  // Impossible dates such as day 31 of February become the empty date here.
  return JulianFromYmd(y, m, d);
}

void DtocInto(std::int32_t date, const EvalContext& ctx, std::string& out) {
  char sep = '.';
  int order = 0;  // 0 = d m y, 1 = m d y, 2 = y m d
  switch (ctx.dateFormat) {
    case DateFormat::American: sep = '/'; order = 1; break;
    case DateFormat::USA: sep = '-'; order = 1; break;
    case DateFormat::Ansi: sep = '.'; order = 2; break;
    case DateFormat::Japan: sep = '/'; order = 2; break;
    case DateFormat::British:
    case DateFormat::French: sep = '/'; break;
    case DateFormat::Italian: sep = '-'; break;
    case DateFormat::German: sep = '.'; break;
  }
  int y, m, d;
  YmdFromJulian(date, y, m, d);
  bool empty = date <= 0;
  char ys[8], ms[4], ds[4];
  if (empty) {
    // An empty date keeps its separators and the width of a real one, for example 10 bytes with a
    // century, so that columns and keys built from DTOC do not shift.
    std::snprintf(ys, sizeof ys, "%s", ctx.century ? "    " : "  ");
    std::snprintf(ms, sizeof ms, "  ");
    std::snprintf(ds, sizeof ds, "  ");
  } else {
    // The remainders bound the number of digits, so that the parts fit their small buffers and the
    // result keeps a fixed width.
    if (ctx.century) std::snprintf(ys, sizeof ys, "%04d", y % 10000);
    else std::snprintf(ys, sizeof ys, "%02d", y % 100);
    std::snprintf(ms, sizeof ms, "%02d", m % 100);
    std::snprintf(ds, sizeof ds, "%02d", d % 100);
  }
  const char* parts[3];
  if (order == 0) { parts[0] = ds; parts[1] = ms; parts[2] = ys; }
  else if (order == 1) { parts[0] = ms; parts[1] = ds; parts[2] = ys; }
  else { parts[0] = ys; parts[1] = ms; parts[2] = ds; }
  out.clear();
  out += parts[0];
  out += sep;
  out += parts[1];
  out += sep;
  out += parts[2];
}

// localtime_r fills a local struct, so threads evaluating at the same time do not share a result.
// tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
std::int32_t SystemToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Walks the node tree by index for a single evaluation. An operator usually evaluates its left
// operand into the caller's out and its right one into a Temp, then overwrites out with the
// result; that is how string buffers are reused from record to record.
class Evaluator {
 public:
  Evaluator(const Expression::Impl& x, const EvalContext& ctx) : x_(x), ctx_(ctx) {}

  // Writes the type and the member belonging to it. The other members of out may keep values from
  // an earlier use, so a reader has to look at the type first.
  void Eval(int i, Value& out) {
    const Node& n = x_.nodes[static_cast<size_t>(i)];
    switch (n.op) {
      case Op::Const: {
        const Value& k = x_.consts[static_cast<size_t>(n.konst)];
        out.type = k.type;
        switch (k.type) {
          // assign copies into the buffer that out already owns, where replacing the whole Value
          // could give that buffer up.
          case ValueType::Char: out.str.assign(k.str); break;
          case ValueType::Numeric: SetNum(out, k.num, k.width, k.decimals); break;
          case ValueType::Logical: out.log = k.log; break;
          default: break;
        }
        return;
      }
      case Op::Field: ReadField(n, out); return;
      case Op::Neg:
        Eval(n.a, out);
        CheckType(out, ValueType::Numeric, n.pos);
        out.num = -out.num;
        // -0.0 compares equal to 0, so this assignment turns it into a plain zero and no minus
        // sign can show up in later formatting.
        if (out.num == 0) out.num = 0;  // no negative zero
        return;
      case Op::Not:
        out.log = !Test(n.a);
        out.type = ValueType::Logical;
        return;
      case Op::And: {
        // When the left side is false the right one is not evaluated, so its type errors and
        // QKEYVAL calls do not happen either.
        bool r = Test(n.a) && Test(n.b);
        SetBool(out, r);
        return;
      }
      case Op::Or: {
        bool r = Test(n.a) || Test(n.b);
        SetBool(out, r);
        return;
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod: Arith(n, out); return;
      case Op::Eq:
      case Op::EqEq:
      case Op::Ne:
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge:
      case Op::Contains: Compare(n, out); return;
      case Op::Call: Call(n, out); return;
    }
  }

  // Evaluates a condition in a slot of its own, so the caller's out is untouched. IIF depends on
  // this, as it evaluates the chosen branch into out afterwards.
  bool Test(int i) {
    Temp t;
    Eval(i, *t);
    CheckType(*t, ValueType::Logical, x_.nodes[static_cast<size_t>(i)].pos);
    return t->log;
  }

 private:
  static void SetNum(Value& out, double v, int width, int dec) {
    out.type = ValueType::Numeric;
    out.num = v;
    out.width = static_cast<std::int16_t>(width);
    out.decimals = static_cast<std::int16_t>(dec);
  }
  // Takes width and decimals from the node, where they were fixed when the expression was
  // compiled.
  static void SetNum(Value& out, double v, const Node& n) { SetNum(out, v, n.len, n.dec); }
  static void SetBool(Value& out, bool b) {
    out.type = ValueType::Logical;
    out.log = b;
  }
  static void SetDate(Value& out, std::int32_t d) {
    out.type = ValueType::Date;
    out.date = d;
  }

  static void CheckType(const Value& v, ValueType want, int pos) {
    if (v.type == want) return;
    TypeError(std::string(TypeName(FromValueType(want))) + " erwartet, " + TypeName(FromValueType(v.type)) +
                  " gefunden",
              pos);
  }

  // Callers test the length before they grow a buffer, so an oversized result fails without being
  // allocated.
  void CheckLength(size_t n, int pos) const {
    if (n > static_cast<size_t>(kMaxStringLength)) TooLong(pos);
  }

  // Reads constants and numeric fields directly, without a temporary; other nodes are evaluated
  // and their type is checked.
  double Num(int i) {
    const Node& n = x_.nodes[static_cast<size_t>(i)];
    if (n.op == Op::Const) return x_.consts[static_cast<size_t>(n.konst)].num;
    if (n.op == Op::Field && n.type == T::N) {
      return DecodeNumericField(Record() + n.offset, n.flen);
    }
    Temp t;
    Eval(i, *t);
    CheckType(*t, ValueType::Numeric, n.pos);
    return t->num;
  }

  // Cuts the fraction toward zero, 2.9 to 2 and -2.9 to -2, before the number is limited to the
  // int range.
  int Int(int i) { return ClampInt(std::trunc(Num(i))); }

  // The record is demanded at the moment something reads it, so an expression made of constants
  // can be evaluated without one.
  const char* Record() const {
    if (!ctx_.record) throw EngineError(kErrArgument, "Ausdruck ohne Datensatz ausgewertet");
    return ctx_.record;
  }

  void ReadField(const Node& n, Value& out) {
    const char* p = Record() + n.offset;
    switch (n.type) {
      case T::C:
        out.type = ValueType::Char;
        // All flen bytes are taken, trailing blanks included; index keys of fixed width and LEN()
        // rely on that.
        out.str.assign(p, static_cast<size_t>(n.flen));
        return;
      case T::N:
        SetNum(out, DecodeNumericField(p, n.flen), n.flen, n.dec);
        return;
      case T::D:
        // A date field that is not 8 bytes wide cannot hold YYYYMMDD and reads as empty.
        SetDate(out, n.flen == 8 ? JulianFromDtos(std::string_view(p, 8)) : 0);
        return;
      case T::L:
        SetBool(out, n.flen > 0 && (*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y'));
        return;
      default:
        TypeError("ein Memofeld ist nur in EMPTY() lesbar", n.pos);
    }
  }

  void Arith(const Node& n, Value& out) {
    Eval(n.a, out);
    Temp r;
    Eval(n.b, *r);
    // The types are looked at again at run time because a QKEYVAL of unknown type is not settled
    // by compilation.
    ValueType tl = out.type, tr = r->type;
    if (tl == ValueType::Numeric && tr == ValueType::Numeric) {
      double a = out.num, b = r->num, v = 0;
      switch (n.op) {
        case Op::Add: v = a + b; break;
        case Op::Sub: v = a - b; break;
        case Op::Mul: v = a * b; break;
        case Op::Div: v = b == 0 ? 0 : a / b; break;
        default: v = b == 0 ? 0 : std::fmod(a, b); break;
      }
      // Binary 0.1 + 0.2 is 0.30000000000000004; with n.dec = 1 it is brought back to 0.3, so a
      // comparison with the literal holds. Division and plainArithmetic contexts must keep the raw
      // result.
      if (n.exactDec && !ctx_.plainArithmetic) v = SnapDecimals(v, n.dec);
      if (v == 0) v = 0;
      // A node of unknown static type has no usable width, so the larger number of decimals of the
      // two operands is used: 2 and 3 give 3.
      if (n.type == T::N) SetNum(out, v, n);
      else SetNum(out, v, DefaultWidth(std::max(out.decimals, r->decimals)), std::max(out.decimals, r->decimals));
      return;
    }
    if (n.op == Op::Add || n.op == Op::Sub) {
      if (tl == ValueType::Char && tr == ValueType::Char) {
        CheckLength(out.str.size() + r->str.size(), n.pos);
        if (n.op == Op::Add) {
          out.str += r->str;
        } else {
          // The trailing blanks of the left operand are counted, cut off and put back behind the
          // right one. The total length stays the sum of both, which keeps composed keys at a
          // fixed width.
          size_t keep = out.str.size();
          while (keep > 0 && out.str[keep - 1] == ' ') --keep;
          size_t blanks = out.str.size() - keep;
          out.str.resize(keep);
          out.str += r->str;
          out.str.append(blanks, ' ');
        }
        return;
      }
      if (tl == ValueType::Date && tr == ValueType::Numeric) {
        SetDate(out, AddDays(out.date, n.op == Op::Add ? r->num : -r->num));
        return;
      }
      if (n.op == Op::Add && tl == ValueType::Numeric && tr == ValueType::Date) {
        SetDate(out, AddDays(r->date, out.num));
        return;
      }
      if (n.op == Op::Sub && tl == ValueType::Date && tr == ValueType::Date) {
        // The 0 of an empty date is a marker and no day number; subtracting it would give a
        // difference of millions of days.
        double d = (out.date == 0 || r->date == 0) ? 0 : static_cast<double>(out.date) - r->date;
        SetNum(out, d, DefaultWidth(0), 0);
        return;
      }
    }
    TypeError(std::string("Operator mit ") + TypeName(FromValueType(tl)) + " und " +
                  TypeName(FromValueType(tr)) + " nicht möglich",
              n.pos);
  }

  void Compare(const Node& n, Value& out) {
    // The operands of a marked comparison are not evaluated at all: field position and constant
    // are stored in this node.
    if (n.fast != Fast::None) {
      SetBool(out, TestFast(x_, n, ctx_));
      return;
    }
    const Node& left = x_.nodes[static_cast<size_t>(n.a)];
    if (n.op == Op::Contains && left.op == Op::Const &&
        x_.consts[static_cast<size_t>(left.konst)].type == ValueType::Char) {
      // "text" $ x, the search of a filter: the constant is not copied
      Eval(n.b, out);
      if (out.type != ValueType::Char)
        TypeError(std::string(TypeName(T::C)) + " mit " + TypeName(FromValueType(out.type)) + " verglichen", n.pos);
      SetBool(out, Contains(out.str, x_.consts[static_cast<size_t>(left.konst)].str));
      return;
    }
    Eval(n.a, out);
    Temp r;
    Eval(n.b, *r);
    // Catches mixed types that could not be seen at compile time, and two operands without a
    // value.
    if (out.type != r->type || out.type == ValueType::Nil)
      TypeError(std::string(TypeName(FromValueType(out.type))) + " mit " + TypeName(FromValueType(r->type)) +
                    " verglichen",
                n.pos);
    bool res = false;
    if (n.op == Op::Contains) {
      CheckType(out, ValueType::Char, n.pos);
      // A $ B looks for the left operand in the right one, so the haystack is r.
      res = Contains(r->str, out.str);
    } else if (n.op == Op::EqEq && out.type == ValueType::Char) {
      res = EqualIgnoringTrailingBlanks(out.str, r->str);
    } else {
      int c = 0;
      switch (out.type) {
        case ValueType::Char: c = CompareChars(out.str, r->str, ctx_.exact); break;
        case ValueType::Numeric: c = out.num < r->num ? -1 : (out.num > r->num ? 1 : 0); break;
        case ValueType::Date: c = out.date < r->date ? -1 : (out.date > r->date ? 1 : 0); break;
        // False minus true is -1, which yields the order .F. < .T.
        case ValueType::Logical: c = static_cast<int>(out.log) - static_cast<int>(r->log); break;
        default: break;
      }
      switch (n.op) {
        case Op::Eq:
        case Op::EqEq: res = c == 0; break;
        case Op::Ne: res = c != 0; break;
        case Op::Lt: res = c < 0; break;
        case Op::Le: res = c <= 0; break;
        case Op::Gt: res = c > 0; break;
        default: res = c >= 0; break;
      }
    }
    SetBool(out, res);
  }

  void EvalChar(int i, Value& out) {
    Eval(i, out);
    CheckType(out, ValueType::Char, x_.nodes[static_cast<size_t>(i)].pos);
  }

  // Shared by PADR, PADL and PADC. The result has exactly w bytes, or none when w is zero or
  // negative.
  void Pad(const Node& n, Value& out) {
    EvalChar(n.a, out);
    int w = Int(n.b);
    char fill = ' ';
    if (n.argc > 2) {
      Temp f;
      EvalChar(n.c, *f);
      // Just the first byte of the fill text counts; an empty one leaves the blank in place.
      if (!f->str.empty()) fill = f->str[0];
    }
    // Must precede the casts to size_t, which would turn a negative width into a huge one.
    if (w <= 0) {
      out.str.clear();
      return;
    }
    CheckLength(static_cast<size_t>(w), n.pos);
    size_t width = static_cast<size_t>(w);
    std::string& s = out.str;
    if (s.size() >= width) {
      // A text that is too long loses its right end in all three functions: PADL("12345", 3) gives
      // "123".
      s.resize(width);
      return;
    }
    size_t missing = width - s.size();
    if (n.fn == Fn::Padr) {
      s.append(missing, fill);
    } else if (n.fn == Fn::Padl) {
      s.insert(0, missing, fill);
    } else {
      // An odd rest goes to the right: "ab" centred in 5 bytes gets one fill byte before it and
      // two after it.
      size_t left = missing / 2;
      s.insert(0, left, fill);
      s.append(missing - left, fill);
    }
  }

  void Str(const Node& n, Value& out) {
    Temp v;
    Eval(n.a, *v);
    CheckType(*v, ValueType::Numeric, n.pos);
    int width, dec;
    if (n.argc > 1) {
      width = std::clamp(Int(n.b), 1, 255);
      dec = n.argc > 2 ? std::clamp(Int(n.c), 0, 15) : 0;
    } else {
      // Without explicit arguments the width and decimals carried by the value apply, which is how
      // a field prints at its own size.
      dec = std::clamp<int>(v->decimals, 0, 15);
      width = v->width > 0 ? std::min<int>(v->width, 255) : DefaultWidth(dec);
    }
    std::string s = FormatFixed(v->num, dec);
    out.type = ValueType::Char;
    if (s.empty() || s.size() > static_cast<size_t>(width)) {
      out.str.assign(static_cast<size_t>(width), '*');
    } else {
      // Numbers are right-aligned: 3.14159 with width 6 and 2 decimals becomes two blanks and
      // "3.14".
      out.str.assign(static_cast<size_t>(width) - s.size(), ' ');
      out.str += s;
    }
  }

  void Substr(const Node& n, Value& out) {
    EvalChar(n.a, out);
    // Signed 64-bit arithmetic, so that a negative start or an extreme argument neither wraps nor
    // overflows.
    long long size = static_cast<long long>(out.str.size());
    long long start = Int(n.b);
    long long from;
    if (start > 0) from = start - 1;
    else if (start < 0) from = std::max<long long>(size + start, 0);
    else from = 0;
    long long count = n.argc > 2 ? Int(n.c) : size;
    if (from >= size || count <= 0) {
      out.str.clear();
      return;
    }
    // Bytes past the end are not invented. SUBSTR("abcde", 4, 9) has from = 3, count shrinks to 2
    // and the result is "de".
    count = std::min(count, size - from);
    out.str.erase(0, static_cast<size_t>(from));
    out.str.resize(static_cast<size_t>(count));
  }

  bool IsEmptyValue(const Node& arg, const Value& v) {
    switch (v.type) {
      case ValueType::Char:
        // Tabs and line ends count as empty here, unlike in the TRIM functions, which remove
        // blanks alone; a string of length 0 is empty too.
        return std::all_of(v.str.begin(), v.str.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
      case ValueType::Numeric: return v.num == 0;
      case ValueType::Date: return v.date == 0;
      case ValueType::Logical: return !v.log;
      default: TypeError("EMPTY() ohne Wert", arg.pos);
    }
  }

  // Works on the raw reference in the record and not on the memo text, which this evaluator cannot
  // reach without the hook.
  bool MemoEmpty(const Node& f) {
    std::string_view raw(Record() + f.offset, static_cast<size_t>(f.flen));
    if (ctx_.memoEmpty) return ctx_.memoEmpty(x_.fields[static_cast<size_t>(f.field)], raw);
    return std::all_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == '0' || c == '\0'; });
  }

  void Call(const Node& n, Value& out) {
    switch (n.fn) {
      case Fn::Upper: {
        const Node& arg = x_.nodes[static_cast<size_t>(n.a)];
        if (arg.op == Op::Field && arg.type == T::C) {
          // straight from the record: one pass instead of a copy and a pass
          out.type = ValueType::Char;
          // resize gives the buffer its final length, and the record bytes are then upper-cased
          // straight into it.
          out.str.resize(static_cast<size_t>(arg.flen));
          UpperInto(Record() + arg.offset, out.str.size(), out.str.data());
          return;
        }
        EvalChar(n.a, out);
        UpperInto(out.str.data(), out.str.size(), out.str.data());
        return;
      }
      case Fn::Lower:
        EvalChar(n.a, out);
        for (char& c : out.str) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
        return;
      case Fn::Left:
      case Fn::Right: {
        EvalChar(n.a, out);
        int k = Int(n.b);
        // Zero or less gives an empty string; a count of at least the length leaves the text
        // unchanged, without padding.
        if (k <= 0) {
          out.str.clear();
        } else if (static_cast<size_t>(k) < out.str.size()) {
          if (n.fn == Fn::Left) out.str.resize(static_cast<size_t>(k));
          else out.str.erase(0, out.str.size() - static_cast<size_t>(k));
        }
        return;
      }
      case Fn::Substr: Substr(n, out); return;
      case Fn::Trim: EvalChar(n.a, out); TrimRight(out.str); return;
      case Fn::Ltrim: EvalChar(n.a, out); TrimLeft(out.str); return;
      case Fn::Alltrim: EvalChar(n.a, out); TrimRight(out.str); TrimLeft(out.str); return;
      case Fn::Padr:
      case Fn::Padl:
      case Fn::Padc: Pad(n, out); return;
      case Fn::Str: Str(n, out); return;
      case Fn::Val: {
        EvalChar(n.a, out);
        int dec = 0;
        double v = ParseNumber(out.str, dec);
        dec = std::min(dec, 15);
        SetNum(out, v, DefaultWidth(dec), dec);
        return;
      }
      case Fn::Dtos: {
        Eval(n.a, out);
        CheckType(out, ValueType::Date, n.pos);
        std::int32_t d = out.date;
        out.type = ValueType::Char;
        int y, m, dd;
        YmdFromJulian(d, y, m, dd);
        if (d <= 0) {
          out.str.assign(8, ' ');
        } else {
          char buf[8];
          // The date is packed into one number, 31 January 2024 into 20240131, and its digits are
          // written from the right. At most eight digits occur, which fits an int and the buffer.
          int v = (y % 10000) * 10000 + (m % 100) * 100 + dd % 100;
          for (int k = 7; k >= 0; --k, v /= 10) buf[k] = static_cast<char>('0' + v % 10);
          out.str.assign(buf, 8);
        }
        return;
      }
      case Fn::Ctod: {
        EvalChar(n.a, out);
        SetDate(out, CtodText(out.str, ctx_));
        return;
      }
      case Fn::Dtoc: {
        Eval(n.a, out);
        CheckType(out, ValueType::Date, n.pos);
        std::int32_t d = out.date;
        out.type = ValueType::Char;
        DtocInto(d, ctx_, out.str);
        return;
      }
      case Fn::Date: SetDate(out, ctx_.today ? ctx_.today() : SystemToday()); return;
      case Fn::Empty: {
        const Node& arg = x_.nodes[static_cast<size_t>(n.a)];
        // Has to be decided before Eval, because ReadField rejects memo fields with a type error.
        if (arg.type == T::Memo) {
          SetBool(out, MemoEmpty(arg));
          return;
        }
        Eval(n.a, out);
        SetBool(out, IsEmptyValue(arg, out));
        return;
      }
      case Fn::Deleted: SetBool(out, Record()[0] == '*'); return;
      case Fn::Recno: SetNum(out, static_cast<double>(ctx_.recno), n); return;
      // The branch that is not chosen is not evaluated, so an error in it stays without effect.
      case Fn::Iif: Eval(Test(n.a) ? n.b : n.c, out); return;
      case Fn::Len: {
        EvalChar(n.a, out);
        SetNum(out, static_cast<double>(out.str.size()), n);
        return;
      }
      case Fn::At: {
        Eval(n.a, out);
        Temp hay;
        EvalChar(n.b, *hay);
        CheckType(out, ValueType::Char, n.pos);
        // An empty needle gives 0, although $ regards it as contained in everything. Positions
        // count from 1, so 0 is free to mean "not found".
        size_t p = out.str.empty() ? std::string::npos : hay->str.find(out.str);
        SetNum(out, p == std::string::npos ? 0.0 : static_cast<double>(p + 1), n);
        return;
      }
      case Fn::Space: {
        int k = Int(n.a);
        out.type = ValueType::Char;
        if (k <= 0) {
          out.str.clear();
          return;
        }
        CheckLength(static_cast<size_t>(k), n.pos);
        out.str.assign(static_cast<size_t>(k), ' ');
        return;
      }
      case Fn::Replicate: {
        int k = Int(n.b);
        // The source text sits in a slot of its own because out is cleared and then built up from
        // it.
        Temp s;
        EvalChar(n.a, *s);
        out.type = ValueType::Char;
        out.str.clear();
        if (k <= 0 || s->str.empty()) return;
        CheckLength(s->str.size() * static_cast<size_t>(k), n.pos);
        out.str.reserve(s->str.size() * static_cast<size_t>(k));
        for (int i = 0; i < k; ++i) out.str += s->str;
        return;
      }
      case Fn::Asc: {
        EvalChar(n.a, out);
        // Without the cast to unsigned char, an umlaut would give a negative number where char is
        // signed.
        double v = out.str.empty() ? 0 : static_cast<unsigned char>(out.str[0]);
        SetNum(out, v, n);
        return;
      }
      case Fn::Chr: {
        int k = Int(n.a);
        out.type = ValueType::Char;
        // The double remainder maps negative numbers into 0 to 255 as well: -1 gives 255, 256
        // gives 0 and 321 gives 65, an 'A'.
        out.str.assign(1, static_cast<char>(static_cast<unsigned char>(((k % 256) + 256) % 256)));
        return;
      }
      case Fn::Int: {
        double v = std::trunc(Num(n.a));
        // Truncating -0.5 gives -0.0, which is replaced by a plain zero.
        SetNum(out, v == 0 ? 0 : v, n);
        return;
      }
      case Fn::Round: {
        double v = Num(n.a);
        int d = Int(n.b);
        double r = RoundHalfAway(v, d);
        SetNum(out, r == 0 ? 0 : r, DefaultWidth(std::clamp(d, 0, 15)), std::clamp(d, 0, 15));
        return;
      }
      case Fn::Abs: {
        Eval(n.a, out);
        CheckType(out, ValueType::Numeric, n.pos);
        out.num = std::fabs(out.num);
        return;
      }
      case Fn::Year:
      case Fn::Month:
      case Fn::Day: {
        Eval(n.a, out);
        CheckType(out, ValueType::Date, n.pos);
        int y, m, d;
        YmdFromJulian(out.date, y, m, d);
        SetNum(out, n.fn == Fn::Year ? y : n.fn == Fn::Month ? m : d, n);
        return;
      }
      case Fn::QKeyVal: {
        Temp tag;
        EvalChar(n.a, *tag);
        if (!ctx_.qkeyval) throw EngineError(kErrNoTag, "QKEYVAL(): keine Indexreihenfolge verfügbar");
        // The callback may evaluate other expressions on this thread. They take slots above tag
        // and give them back, and both tag and out stay valid because growing the deque moves no
        // element.
        out = ctx_.qkeyval(tag->str);
        // A key type known at compile time has to be met exactly; for a tag of unknown type any
        // value but Nil is accepted, and the surrounding operators check it.
        if (out.type == ValueType::Nil || (n.type != T::Dyn && FromValueType(out.type) != n.type))
          TypeError("QKEYVAL() liefert einen unerwarteten Typ", n.pos);
        return;
      }
    }
  }

  // Both references belong to the caller and have to outlive the evaluation.
  const Expression::Impl& x_;
  const EvalContext& ctx_;
};

}  // namespace


namespace {

// Nesting of evaluations on one thread: a QKEYVAL callback evaluates the
// tag's key, which may itself call QKEYVAL; a tag whose key names itself
// must end in an error, not in a stack overflow.
constexpr int kMaxEvalNesting = 32;
// Counted per thread, so parallel evaluations do not use up each other's limit.
thread_local int tEvalNesting = 0;

struct NestingGuard {
  // The test comes before the increment: a constructor that throws has no destructor call to
  // follow, so counting first would leave the counter too high for good.
  NestingGuard() {
    if (tEvalNesting >= kMaxEvalNesting)
      throw ExprError(kErrArgument, "QKEYVAL(): Ausdrücke zu tief ineinander ausgewertet", 1);
    ++tEvalNesting;
  }
  ~NestingGuard() { --tEvalNesting; }
};

}  // namespace

// Finds comparisons of a character field, plain or inside UPPER(), with a character constant, and
// stores all that TestFast needs in the comparison node itself. It changes nodes, so it has to run
// before the expression is evaluated or shared between threads.
void MarkFastComparisons(Expression::Impl& x) {
  auto charField = [&x](int i) -> const Node* {
    const Node& f = x.nodes[static_cast<size_t>(i)];
    return f.op == Op::Field && f.type == T::C ? &f : nullptr;
  };
  auto upperOfField = [&](int i) -> const Node* {
    const Node& u = x.nodes[static_cast<size_t>(i)];
    return u.op == Op::Call && u.fn == Fn::Upper ? charField(u.a) : nullptr;
  };
  // Gives the index into consts, or -1 when the node is no character constant.
  auto charConst = [&x](int i) {
    const Node& k = x.nodes[static_cast<size_t>(i)];
    return k.op == Op::Const && x.consts[static_cast<size_t>(k.konst)].type == ValueType::Char ? k.konst : -1;
  };
  for (Node& n : x.nodes) {
    const Node* field = nullptr;
    int konst = -1;
    Fast fast = Fast::None;
    switch (n.op) {
      case Op::Contains:
        // For $ the constant has to be on the left, as the text to look for.
        konst = charConst(n.a);
        if ((field = charField(n.b)) != nullptr) fast = Fast::Contains;
        else if ((field = upperOfField(n.b)) != nullptr) fast = Fast::ContainsUpper;
        break;
      case Op::Eq:
      case Op::EqEq:
      case Op::Ne:
        // The constant has to be on the right. The operands cannot be exchanged, since with Exact
        // off the length of the right one decides how many bytes count.
        konst = charConst(n.b);
        if ((field = charField(n.a)) != nullptr) fast = Fast::Equal;
        else if ((field = upperOfField(n.a)) != nullptr) fast = Fast::EqualUpper;
        break;
      default: break;
    }
    // Both halves of the pattern are required; otherwise the node keeps its general evaluation.
    if (konst < 0 || field == nullptr) continue;
    n.fast = fast;
    n.konst = konst;
    n.offset = field->offset;
    n.flen = field->flen;
  }
}

Value Expression::Evaluate(const EvalContext& ctx) const {
  Value v;
  Evaluate(ctx, v);
  return v;
}

void Expression::Evaluate(const EvalContext& ctx, Value& out) const {
  // Taken before any node is evaluated and released on exceptions too. If one is thrown, out may
  // already hold a partial result.
  NestingGuard guard;
  Evaluator ev(*impl_, ctx);
  ev.Eval(impl_->root, out);
}

bool Expression::Test(const EvalContext& ctx) const {
  const Node& root = impl_->nodes[static_cast<size_t>(impl_->root)];
  // A marked root needs neither temporaries nor the nesting guard, as it reads record bytes and a
  // constant and cannot reach a callback.
  if (root.fast != Fast::None) return TestFast(*impl_, root, ctx);
  NestingGuard guard;
  Evaluator ev(*impl_, ctx);
  return ev.Test(impl_->root);
}

ValueType Expression::ResultType() const { return ToValueType(impl_->nodes[static_cast<size_t>(impl_->root)].type); }

int Expression::ResultLength() const {
  const Node& n = impl_->nodes[static_cast<size_t>(impl_->root)];
  switch (n.type) {
    case T::D: return 8;
    case T::L: return 1;
    // Character and numeric results use the width worked out for the root node at compile time, so
    // no record is needed to size a key.
    default: return n.len;
  }
}

int Expression::ResultDecimals() const {
  const Node& n = impl_->nodes[static_cast<size_t>(impl_->root)];
  return n.type == T::N ? n.dec : 0;
}

// These answers were collected when the expression was compiled; asking for them evaluates
// nothing.
bool Expression::UsesDeleted() const { return impl_->usesDeleted; }
bool Expression::UsesRecno() const { return impl_->usesRecno; }
bool Expression::UsesQKeyVal() const { return impl_->usesQKeyVal; }
bool Expression::UsesToday() const { return impl_->usesToday; }
const std::vector<int>& Expression::FieldsUsed() const { return impl_->fieldsUsed; }
const std::string& Expression::Text() const { return impl_->text; }

}  // namespace xb
