// The expression language: operators, functions, Exact, dates, numbers and
// errors, evaluated on one fixed record.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/xbase/expr/Expr.h"
#include "platform/xbase/expr/ExprInternal.h"

namespace {

using xb::EvalContext;
using xb::Expression;
using xb::Value;
using xb::ValueType;

// A schema and one record, built from raw field texts as a DBF file holds them.
struct Fixture {
  xb::RecordSchema schema;
  // The record starts with one byte for the deletion mark, blank for a live record.
  // EmptyDeletedAndMemo overwrites it with '*', and the field bytes follow it in the order of the
  // Field calls.
  std::string record = " ";

  // Adds a field to the schema and its bytes to the record in one step, so that offsets and data
  // stay aligned. The raw text is filled with blanks on the right or cut to the field length. An
  // empty text therefore becomes a fully blank field, and numbers must come already right-aligned.
  void Field(const char* name, char type, int len, int dec, std::string raw) {
    raw.resize(static_cast<size_t>(len), ' ');
    schema.Add(name, type, len, dec);
    record += raw;
  }
};

// The record nearly all evaluation tables refer to. It holds a blank field for each of the types
// C, N, D and M beside a filled one, and the amounts 10.10 and 10.09, whose difference is not
// exact in binary.
Fixture MakeFixture() {
  Fixture f;
  f.Field("NAME", 'C', 10, 0, "M\xFCller");  // Müller
  f.Field("KU_NR", 'C', 5, 0, "00042");
  f.Field("ID", 'C', 1, 0, "3");
  f.Field("LEERC", 'C', 5, 0, "");
  f.Field("BETRAG", 'N', 11, 2, "      10.10");
  f.Field("BEZAHLUNG", 'N', 11, 2, "      10.09");
  f.Field("POSNR", 'N', 3, 0, "  7");
  f.Field("NEG", 'N', 8, 3, "  -2.500");
  f.Field("LEERN", 'N', 5, 0, "");
  f.Field("DATUM", 'D', 8, 0, "20240315");
  f.Field("LEERD", 'D', 8, 0, "");
  f.Field("FLAG", 'L', 1, 0, "T");
  f.Field("FLAGF", 'L', 1, 0, "F");
  f.Field("FLAGY", 'L', 1, 0, "y");
  f.Field("BEM", 'M', 10, 0, "");
  f.Field("TEXT", 'M', 10, 0, "        17");
  return f;
}

// The context points into f.record instead of copying it, so the fixture must outlive the context
// and its record must not grow afterwards. The fixed date makes DATE() repeatable. The epoch is
// left at its default.
EvalContext MakeContext(const Fixture& f, bool exact) {
  EvalContext ctx;
  ctx.record = f.record.data();
  ctx.recno = 42;
  ctx.exact = exact;
  ctx.dateFormat = xb::DateFormat::German;
  ctx.century = true;
  ctx.today = [] { return xb::JulianFromYmd(2026, 12, 27); };
  // Stands in for the index lookup: one tag gives text, one gives a number, and all others throw.
  // The tests use the throw to prove that a branch was not evaluated.
  ctx.qkeyval = [](std::string_view tag) {
    if (tag == "QBEZUG") return Value::Char("3R0000001");
    if (tag == "QNUM") return Value::Num(12.5, 9, 2);
    throw xb::EngineError(xb::kErrNoTag, "no tag");
  };
  return ctx;
}

// "C:text", "N:number", "D:YYYYMMDD", "L:T" or "L:F".
std::string Show(const Value& v) {
  // Ten significant digits hide binary noise: 0.1+0.2 is 0.30000000000000004 as a plain double and
  // would still print as 0.3. Tests that must tell the two apart compare v.num or use a comparison
  // inside the expression.
  char buf[64];
  switch (v.type) {
    case ValueType::Char: return "C:" + v.str;
    case ValueType::Numeric:
      std::snprintf(buf, sizeof buf, "N:%.10g", v.num);
      return buf;
    // The empty date is day number 0, for which DtosFromJulian gives eight blanks, so the tables
    // expect "D:" followed by eight blanks for it.
    case ValueType::Date: return "D:" + xb::DtosFromJulian(v.date);
    case ValueType::Logical: return v.log ? "L:T" : "L:F";
    default: return "nil";
  }
}

// Builds a new fixture and compiles anew on every call, so no case can influence the next one. The
// fixture stays alive until Show has turned the result into a string.
std::string Eval(const std::string& text, bool exact = false) {
  Fixture f = MakeFixture();
  auto e = Expression::Compile(text, f.schema);
  return Show(e->Evaluate(MakeContext(f, exact)));
}

struct Case {
  const char* text;
  const char* expected;
};

// The try block sits inside the loop, so a case that throws is reported with its text and error
// code, and the remaining cases still run.
void RunCases(const std::vector<Case>& cases, bool exact) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(Eval(c.text, exact), c.expected);
    } catch (const xb::EngineError& e) {
      ADD_FAILURE() << "error " << e.code() << ": " << e.what();
    }
  }
}

// Beside plain results the table fixes the precedence and the zero rules. ".T. .OR. .T. .AND. .F."
// is true because .AND. binds tighter; read from left to right it would be false. ".NOT. 1 = 2"
// negates the comparison, and 10-4-3 groups from the left to 3. A division or remainder by zero
// gives 0 and no error.
TEST(ExprEval, LiteralsFieldsAndOperators) {
  // String minus moves the trailing blanks of the left operand to the end, so the length is kept:
  // NAME-"X" has 11 bytes with the X right after the name. With dates, a fraction of a day is
  // dropped, an empty date plus 5 stays empty, and a difference with an empty date is 0.
  // 15.03.2024 less 15 days is 29.02.2024, as 2024 is a leap year.
  RunCases(
      {
          {"\"abc\"", "C:abc"},
          {"'a\"b'", "C:a\"b"},
          {"[it's]", "C:it's"},
          {"\"\"", "C:"},
          {"12", "N:12"},
          {"1.25", "N:1.25"},
          {".5", "N:0.5"},
          {".T.", "L:T"},
          {".f.", "L:F"},
          {".Y.", "L:T"},
          {".n.", "L:F"},
          {"name", "C:M\xFCller    "},
          {"Name", "C:M\xFCller    "},
          {"BETRAG", "N:10.1"},
          {"NEG", "N:-2.5"},
          {"LEERN", "N:0"},
          {"DATUM", "D:20240315"},
          {"LEERD", "D:        "},
          {"FLAG", "L:T"},
          {"FLAGF", "L:F"},
          {"FLAGY", "L:T"},
          // arithmetic and precedence
          {"1+2*3", "N:7"},
          {"(1+2)*3", "N:9"},
          {"-2*3", "N:-6"},
          {"- -2", "N:2"},
          {"+5", "N:5"},
          {"7/2", "N:3.5"},
          {"7%3", "N:1"},
          {"1/0", "N:0"},
          {"5%0", "N:0"},
          {"10-4-3", "N:3"},
          {"BETRAG-BEZAHLUNG", "N:0.01"},
          {"POSNR*BETRAG", "N:70.7"},
          {"0.1+0.2", "N:0.3"},
          {"0.1+0.2 = 0.3", "L:T"},
          {"10.10-10.09 = 0.01", "L:T"},
          {"BETRAG*3 = 30.3", "L:T"},
          {"1.1*1.1 = 1.21", "L:T"},
          // strings
          {"KU_NR+ID", "C:000423"},
          {"\"ab  \"-\"cd\"", "C:abcd  "},
          {"\"ab\"-\"cd \"", "C:abcd "},
          {"NAME-\"X\"", "C:M\xFCllerX    "},
          // dates
          {"DATUM+1", "D:20240316"},
          {"1+DATUM", "D:20240316"},
          {"DATUM-15", "D:20240229"},
          {"DATUM-CTOD(\"01.01.2024\")", "N:74"},
          {"LEERD+5", "D:        "},
          {"DATUM-LEERD", "N:0"},
          {"DATUM+1.9", "D:20240316"},
          // logicals
          {".T..AND..F.", "L:F"},
          {".T..OR..F.", "L:T"},
          {".NOT..F.", "L:T"},
          {"!FLAG", "L:F"},
          {".not.FLAG.or.FLAGY", "L:T"},
          {".NOT. 1 = 2", "L:T"},
          {"FLAG = !FLAGF", "L:T"},
          {".F. .AND. .T. .OR. .T.", "L:T"},
          {".T. .OR. .T. .AND. .F.", "L:T"},
          // comparisons of numbers, dates and logicals
          {"BETRAG > BEZAHLUNG", "L:T"},
          {"BETRAG-BEZAHLUNG >= 0.01", "L:T"},
          {"BETRAG = 10.1", "L:T"},
          {"POSNR # 7", "L:F"},
          {"POSNR != 8", "L:T"},
          {"POSNR <> 7", "L:F"},
          {"POSNR <= 7", "L:T"},
          {"POSNR =< 6", "L:F"},
          {"POSNR => 7", "L:T"},
          {"POSNR=-7", "L:F"},
          {"POSNR < 7", "L:F"},
          {"DATUM > LEERD", "L:T"},
          {"LEERD < CTOD(\"01.01.0100\")", "L:T"},
          {"LEERD = CTOD(\"\")", "L:T"},
          {"FLAGF < FLAG", "L:T"},
          {"FLAG == .T.", "L:T"},
          // substring
          {"\"ll\" $ NAME", "L:T"},
          {"\"LL\" $ NAME", "L:F"},
          {"\"\" $ NAME", "L:T"},
          {"NAME $ \"x\"", "L:F"},
          // record and context
          {"DELETED()", "L:F"},
          {"RECNO()", "N:42"},
          {"QKEYVAL(\"QBEZUG\")==\"3R0000001\"", "L:T"},
          {"QKEYVAL(\"QNUM\")*2", "N:25"},
          {"QKeyVal(\"QBEZUG\")", "C:3R0000001"},
          // names without case, blanks, tabs and line breaks between tokens
          {"upper(name)", "C:M\xDCLLER    "},
          {"UPPER ( Name )", "C:M\xDCLLER    "},
          {"\tPOSNR\r\n+ 1", "N:8"},
          {"  .t.  .and.  .T.  ", "L:T"},
          {"SubStr(ku_nr,4,2)", "C:42"},
      },
      false);
}

// Index keys and conditions take the plain binary result of arithmetic on
// fixed-decimal numbers (as the files of other engines hold it); queries take
// the decimal one. BETRAG 10.10, BEZAHLUNG 10.09.
TEST(ExprEval, PlainArithmeticForIndexKeys) {
  // One expression with its expected result in both arithmetic modes. As doubles, 10.10-10.09 is
  // about 0.0099999999999998, which is below 0.01, so the first two cases change from true to
  // false. Text results must not depend on the mode.
  struct ArithCase {
    const char* text;
    const char* decimal;
    const char* plain;
  };
  const ArithCase cases[] = {
      {"BETRAG-BEZAHLUNG>=0.01", "L:T", "L:F"},
      {"BETRAG-BEZAHLUNG=0.01", "L:T", "L:F"},
      {"POSNR*BETRAG=70.7", "L:T", "L:T"},
      {"\"A\"+KU_NR", "C:A00042", "C:A00042"},
  };
  Fixture f = MakeFixture();
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::Compile(c.text, f.schema);
    // The mode belongs to the context and not to the compiled expression, so the same object is
    // evaluated twice with only the flag changed.
    EvalContext ctx = MakeContext(f, false);
    EXPECT_EQ(Show(e->Evaluate(ctx)), c.decimal);
    ctx.plainArithmetic = true;
    EXPECT_EQ(Show(e->Evaluate(ctx)), c.plain);
  }
  auto diff = Expression::Compile("BETRAG-BEZAHLUNG", f.schema);
  EvalContext ctx = MakeContext(f, false);
  // Compares the double itself, because Show would print 0.01 for both modes. The decimal mode
  // must return exactly the double of the literal 0.01.
  EXPECT_EQ(diff->Evaluate(ctx).num, 0.01);
  ctx.plainArithmetic = true;
  // The plain mode must give the same bits as the C++ subtraction of the two doubles.
  EXPECT_EQ(diff->Evaluate(ctx).num, 10.10 - 10.09);
}

// With Exact off the comparison ends with the right operand: "abc" = "ab" is true, while "ab" =
// "abc" is false. The other operators follow the same rule, so "abc" > "ab" is false and "abc" >=
// "ab" is true. A blank on the right counts as a character, which makes "123" = "123 " false.
TEST(ExprEval, StringComparisonExactOff) {
  RunCases(
      {
          {"\"abc\" = \"ab\"", "L:T"},
          {"\"ab\" = \"abc\"", "L:F"},
          {"\"abc\" = \"\"", "L:T"},
          {"\"\" = \"abc\"", "L:F"},
          {"\"123\" = \"123 \"", "L:F"},
          {"\"abc\" <> \"ab\"", "L:F"},
          {"\"abc\" > \"ab\"", "L:F"},
          {"\"abc\" >= \"ab\"", "L:T"},
          {"\"ab\" < \"abc\"", "L:T"},
          {"\"abd\" > \"abc\"", "L:T"},
          {"\"B\" > \"a\"", "L:F"},  // bytes: "B" 0x42 < "a" 0x61
          {"\"\xE4\" > \"z\"", "L:T"},
          {"KU_NR = \"000\"", "L:T"},
          {"ID = \"3\"", "L:T"},
          {"ID <> \"J\"", "L:T"},
          {"UPPER(KU_NR) > \" \"", "L:T"},
          {"LEERC > \" \"", "L:F"},
          // == ignores the Exact setting and only trailing blanks
          {"\"abc\" == \"ab\"", "L:F"},
          {"\"ab\" == \"abc\"", "L:F"},
          {"\"abc\" == \"abc  \"", "L:T"},
          {"NAME == \"M\xFCller\"", "L:T"},
          {"\" abc\" == \"abc\"", "L:F"},
          {"\"abc\" == \"ABC\"", "L:F"},
      },
      false);
}

// With Exact on the shorter text is treated as filled with blanks, so trailing blanks do not
// matter but leading ones do. "ab" is then greater than "ab"+CHR(1), because the blank 0x20 is
// compared with 0x01. The cases with == must give the same results as with Exact off.
TEST(ExprEval, StringComparisonExactOn) {
  RunCases(
      {
          {"\"abc\" = \"ab\"", "L:F"},
          {"\"ab\" = \"abc\"", "L:F"},
          {"\"123\" = \"123  \"", "L:T"},
          {"\" 123\" = \"123\"", "L:F"},
          {"\"abc\" = \"\"", "L:F"},
          {"\"   \" = \"\"", "L:T"},
          {"\"abc\" > \"ab\"", "L:T"},
          {"\"ab\" < \"abc\"", "L:T"},
          {"\"ab \" >= \"ab\"", "L:T"},
          {"\"ab\" > \"ab\" + CHR(1)", "L:T"},  // blank-padded: " " > CHR(1)
          {"UPPER(KU_NR) > \" \"", "L:T"},
          {"LEERC > \" \"", "L:F"},
          {"KU_NR = \"000\"", "L:F"},
          {"KU_NR = \"00042\"", "L:T"},
          {"\"abc\" == \"abc  \"", "L:T"},
          {"\"abc\" == \"ab\"", "L:F"},
      },
      true);
}

// Out-of-range arguments are clamped and raise no error. SUBSTR treats start 0 as 1, counts a
// negative start from the end, and begins at the first byte if that goes too far: SUBSTR("abc",
// -9, 2) is "ab". CHR works modulo 256, so 321 gives 65, "A". AT finds an empty text at 0,
// although the empty text is contained in NAME for the $ operator.
TEST(ExprEval, CharacterFunctions) {
  // All three PAD functions fill up to the length, and a text that is too long keeps its left
  // part, even in PADL. PADC puts the odd blank on the right: "ab" in 5 gets one before and two
  // after. An empty fill text counts as a blank. UPPER and LOWER map the letters and the three
  // umlauts, and leave 0xDF, 0xE9 and 0xC9 as they are.
  RunCases(
      {
          {"UPPER(\"abc\xE4\xF6\xFC\xDF\xE9xyz\")", "C:ABC\xC4\xD6\xDC\xDF\xE9XYZ"},
          {"LOWER(\"ABC\xC4\xD6\xDC\xC9\")", "C:abc\xE4\xF6\xFC\xC9"},
          {"UPPER(NAME)", "C:M\xDCLLER    "},
          {"LEFT(\"abcdef\", 3)", "C:abc"},
          {"LEFT(\"abc\", 10)", "C:abc"},
          {"LEFT(\"abc\", 0)", "C:"},
          {"LEFT(\"abc\", -1)", "C:"},
          {"RIGHT(\"abcdef\", 2)", "C:ef"},
          {"RIGHT(\"abc\", 5)", "C:abc"},
          {"RIGHT(\"abc\", 0)", "C:"},
          {"SUBSTR(\"abcdef\", 2, 3)", "C:bcd"},
          {"SUBSTR(\"abcdef\", 4)", "C:def"},
          {"SUBSTR(\"abcdef\", 0, 2)", "C:ab"},
          {"SUBSTR(\"abcdef\", 7)", "C:"},
          {"SUBSTR(\"abcdef\", 6, 5)", "C:f"},
          {"SUBSTR(\"abcdef\", -2)", "C:ef"},
          {"SUBSTR(\"abcdef\", -3, 2)", "C:de"},
          {"SUBSTR(\"abc\", -9, 2)", "C:ab"},
          {"SUBSTR(\"abcdef\", 2, 0)", "C:"},
          {"SUBSTR(\"abcdef\", 2, -1)", "C:"},
          {"SUBSTR(\"\", 1, 1)", "C:"},
          {"TRIM(\"  ab  \")", "C:  ab"},
          {"RTRIM(\"ab  \")", "C:ab"},
          {"LTRIM(\"  ab  \")", "C:ab  "},
          {"ALLTRIM(\"  a b  \")", "C:a b"},
          {"ALLTRIM(\"    \")", "C:"},
          {"PADR(\"ab\", 5)", "C:ab   "},
          {"PADR(\"ab\", 5, \"*\")", "C:ab***"},
          {"PADR(\"abcdef\", 3)", "C:abc"},
          {"PADR(\"ab\", 0)", "C:"},
          {"PADL(\"ab\", 5)", "C:   ab"},
          {"PADL(\"ab\", 5, \"0\")", "C:000ab"},
          {"PADL(\"abcdef\", 3)", "C:abc"},
          {"PADC(\"ab\", 5)", "C: ab  "},
          {"PADC(\"ab\", 6, \"-\")", "C:--ab--"},
          {"PADR(\"ab\", 4, \"\")", "C:ab  "},
          {"LEN(NAME)", "N:10"},
          {"LEN(\"\")", "N:0"},
          {"LEN(TRIM(NAME))", "N:6"},
          {"AT(\"c\", \"abcabc\")", "N:3"},
          {"AT(\"x\", \"abc\")", "N:0"},
          {"AT(\"\", \"abc\")", "N:0"},
          {"SPACE(3)", "C:   "},
          {"SPACE(0)", "C:"},
          {"SPACE(-2)", "C:"},
          {"REPLICATE(\"ab\", 3)", "C:ababab"},
          {"REPLICATE(\"ab\", 0)", "C:"},
          {"ASC(\"A\")", "N:65"},
          {"ASC(\"\xFC\")", "N:252"},
          {"ASC(\"\")", "N:0"},
          {"CHR(65)", "C:A"},
          {"CHR(321)", "C:A"},
          {"LEN(CHR(0))", "N:1"},
          {"UPPER(KU_NR+ID)", "C:000423"},
          {"UPPER(ID+PADR(\"ab\", 4, \" \")+KU_NR)", "C:3AB  00042"},
      },
      false);
}

// STR without a width takes width and decimals from its argument: 11 and 2 for BETRAG, 3 and 0 for
// POSNR, and width 10 for the literal 7. VAL hands on the decimals of its text, so
// STR(VAL("12.50")) keeps both. A negative number that rounds to zero loses its sign.
TEST(ExprEval, NumberFunctions) {
  // Rounding follows the decimal text and not the double: 2.675 is stored slightly below its value
  // and still gives 2.68. The width is tested after rounding: 99.995 with 2 decimals becomes
  // 100.00, which needs 6 places, so width 5 gives five stars. ROUND with -2 works on hundreds:
  // 1250 gives 1300 and 1249 gives 1200.
  RunCases(
      {
          {"STR(7)", "C:         7"},
          {"STR(POSNR)", "C:  7"},
          {"STR(POSNR,3,0)", "C:  7"},
          {"STR(BETRAG)", "C:      10.10"},
          {"STR(NEG)", "C:  -2.500"},
          {"STR(3.14159, 6, 2)", "C:  3.14"},
          {"STR(2.675, 5, 2)", "C: 2.68"},
          {"STR(-2.675, 6, 2)", "C: -2.68"},
          {"STR(2.5, 3)", "C:  3"},
          {"STR(-2.5, 3)", "C: -3"},
          {"STR(-0.4, 3)", "C:  0"},
          {"STR(1234, 3)", "C:***"},
          {"STR(1234, 4)", "C:1234"},
          {"STR(1.5, 3, 2)", "C:***"},
          {"STR(12345.678, 9, 2)", "C: 12345.68"},
          {"STR(0.125, 4, 2)", "C:0.13"},
          {"STR(1.005, 4, 2)", "C:1.01"},
          {"STR(1/0, 4)", "C:   0"},
          {"STR(99.995, 5, 2)", "C:*****"},
          {"STR(99.995, 6, 2)", "C:100.00"},
          {"STR(0.000001, 10, 15)", "C:**********"},
          {"STR(123456789012, 12)", "C:123456789012"},
          {"STR(BETRAG-BEZAHLUNG, 6, 2)", "C:  0.01"},
          {"VAL(\"12.50\")", "N:12.5"},
          {"VAL(\"  -3\")", "N:-3"},
          {"VAL(\"abc\")", "N:0"},
          {"VAL(\"1,5\")", "N:1"},
          {"VAL(\"\")", "N:0"},
          {"VAL(\".\")", "N:0"},
          {"STR(VAL(\"12.50\"))", "C:        12.50"},
          {"INT(7.9)", "N:7"},
          {"INT(-7.9)", "N:-7"},
          {"ROUND(2.675, 2)", "N:2.68"},
          {"ROUND(-2.5, 0)", "N:-3"},
          {"ROUND(1250, -2)", "N:1300"},
          {"ROUND(1249, -2)", "N:1200"},
          {"ABS(NEG)", "N:2.5"},
          {"ABS(3)", "N:3"},
      },
      false);
}

// A text that is no valid date gives the empty date and no error, as does a step beyond
// 31.12.9999. A year with two digits is accepted even though the context shows centuries:
// "01.02.24" falls into 1924 under the default epoch.
TEST(ExprEval, DateFunctions) {
  RunCases(
      {
          {"DTOS(DATUM)", "C:20240315"},
          {"DTOS(LEERD)", "C:        "},
          {"DTOC(DATUM)", "C:15.03.2024"},
          {"DTOC(LEERD)", "C:  .  .    "},
          {"CTOD(\"29.02.2024\")", "D:20240229"},
          {"CTOD(\"29.02.2023\")", "D:        "},
          {"CTOD(\"31.04.2024\")", "D:        "},
          {"CTOD(\"\")", "D:        "},
          {"CTOD(\"  .  .    \")", "D:        "},
          {"CTOD(\"1.2.2024\")", "D:20240201"},
          {"CTOD(\"01.02.24\")", "D:19240201"},
          {"CTOD(\"01.02\")", "D:        "},
          {"DATE()", "D:20261227"},
          {"YEAR(DATUM)", "N:2024"},
          {"MONTH(DATUM)", "N:3"},
          {"DAY(DATUM)", "N:15"},
          {"YEAR(LEERD)", "N:0"},
          {"DTOS(CTOD(\"31.12.9999\")+1)", "C:        "},
          {"(DATUM>=CTOD(\"01.03.2024\")).and.(DATUM<=CTOD(\"31.03.2024\"))", "L:T"},
          {"(DATUM>=CTOD(\"16.03.2024\")).and.(DATUM<=CTOD(\"31.03.2024\"))", "L:F"},
      },
      false);
}

// The epoch is the first year of the hundred years into which a two-digit year falls. With 1950,
// "24" becomes 2024 and "50" becomes 1950; with 1900, "24" becomes 1924. Without the century a
// date may thus not survive DTOC followed by CTOD, as the second row shows with 2024 turning into
// 1924.
TEST(ExprEval, DateFormatsAndEpoch) {
  Fixture f = MakeFixture();
  struct DCase {
    xb::DateFormat fmt;
    bool century;
    int epoch;
    const char* dtoc;     // DTOC(DATUM)
    const char* ctodIn;   // parsed back with the same settings
    const char* ctodOut;  // DTOS of the result
  };
  const DCase cases[] = {
      {xb::DateFormat::German, true, 1900, "15.03.2024", "15.03.2024", "20240315"},
      {xb::DateFormat::German, false, 1900, "15.03.24", "15.03.24", "19240315"},
      {xb::DateFormat::German, false, 1950, "15.03.24", "15.03.24", "20240315"},
      {xb::DateFormat::German, false, 1950, "15.03.24", "15.03.50", "19500315"},
      {xb::DateFormat::American, true, 1900, "03/15/2024", "03/15/2024", "20240315"},
      {xb::DateFormat::USA, true, 1900, "03-15-2024", "03-15-2024", "20240315"},
      {xb::DateFormat::Ansi, true, 1900, "2024.03.15", "2024.03.15", "20240315"},
      {xb::DateFormat::Japan, false, 1900, "24/03/15", "24/03/15", "19240315"},
      {xb::DateFormat::British, true, 1900, "15/03/2024", "15/03/2024", "20240315"},
      {xb::DateFormat::French, true, 1900, "15/03/2024", "15/03/2024", "20240315"},
      {xb::DateFormat::Italian, true, 1900, "15-03-2024", "15-03-2024", "20240315"},
  };
  // Compiled once for all rows: format, century and epoch are read from the context during
  // evaluation and are not fixed by Compile.
  auto dtoc = Expression::Compile("DTOC(DATUM)", f.schema);
  for (const DCase& c : cases) {
    SCOPED_TRACE(c.dtoc);
    EvalContext ctx = MakeContext(f, false);
    ctx.dateFormat = c.fmt;
    ctx.century = c.century;
    ctx.epoch = c.epoch;
    EXPECT_EQ(dtoc->Evaluate(ctx).str, c.dtoc);
    // The input text is part of the expression, so this one is compiled for each row, but it is
    // evaluated with the same context as DTOC.
    auto ctod = Expression::Compile(std::string("DTOS(CTOD(\"") + c.ctodIn + "\"))", f.schema);
    EXPECT_EQ(ctod->Evaluate(ctx).str, c.ctodOut);
  }
}

// EMPTY is true for text made of blanks, tabs and line ends, for zero, for a blank date and for
// false. For a memo field without a hook the raw field bytes decide: BEM is blank and so empty,
// while TEXT holds "17" and is not.
TEST(ExprEval, EmptyDeletedAndMemo) {
  RunCases(
      {
          {"EMPTY(LEERC)", "L:T"},
          {"EMPTY(NAME)", "L:F"},
          {"EMPTY(\"\")", "L:T"},
          {"EMPTY(CHR(9)+CHR(13)+CHR(10)+\" \")", "L:T"},
          {"EMPTY(LEERN)", "L:T"},
          {"EMPTY(POSNR)", "L:F"},
          {"EMPTY(LEERD)", "L:T"},
          {"EMPTY(DATUM)", "L:F"},
          {"EMPTY(FLAGF)", "L:T"},
          {"EMPTY(FLAG)", "L:F"},
          {"EMPTY(BEM)", "L:T"},
          {"EMPTY(TEXT)", "L:F"},
          {".not.empty(LEERD)", "L:F"},
      },
      false);

  Fixture f = MakeFixture();
  // Overwriting the byte in place keeps the buffer of the record where it is. The star is what
  // DELETED() looks for in the first byte.
  f.record[0] = '*';
  EvalContext ctx = MakeContext(f, false);
  EXPECT_TRUE(Expression::Compile("DELETED()", f.schema)->Test(ctx));
  EXPECT_FALSE(Expression::Compile(".not.deleted()", f.schema)->Test(ctx));

  // the memo hook decides when it is set
  std::string seen;
  // The hook answers "not empty" for a field that is blank in the record. The false result below
  // can thus come only from the hook, since the table above gave true for the same field.
  ctx.memoEmpty = [&](const xb::FieldRef& field, std::string_view raw) {
    seen = field.name + "=" + std::string(raw);
    return false;
  };
  EXPECT_FALSE(Expression::Compile("EMPTY(BEM)", f.schema)->Test(ctx));
  // The hook receives the field bytes untrimmed, here all ten blanks.
  EXPECT_EQ(seen, "BEM=          ");
}

// The unknown tag "NONE" makes the callback throw, so a case passes only if that part is skipped.
// The same holds for .AND. after a false left side and for .OR. after a true one.
TEST(ExprEval, IifEvaluatesOnlyTheChosenBranch) {
  RunCases(
      {
          {"IIF(FLAG, \"a\", \"b\")", "C:a"},
          {"IF(FLAGF, \"a\", \"b\")", "C:b"},
          {"IIF(POSNR > 5, POSNR, 0)", "N:7"},
          // QKEYVAL of an unknown tag would throw: the branch is not taken
          {"IIF(.T., 1, QKEYVAL(\"NONE\"))", "N:1"},
          {".F. .AND. QKEYVAL(\"NONE\") = 1", "L:F"},
          {".T. .OR. QKEYVAL(\"NONE\") = 1", "L:T"},
          {"UPPER(KU_NR)+IF(ID<>\"J\",STR(POSNR,3,0),\"\")", "C:00042  7"},
      },
      false);
}

// Keys and conditions of the table registry on records that show the cases
// the forms depend on.
TEST(ExprEval, RegistryConditions) {
  // The record length is 1 for the deletion mark, 1 for ID, four times 11 for the amounts, 8 for
  // the date and 1 for the flag, together 55 bytes. The rows below are typed by hand to this
  // layout.
  xb::RecordSchema s;
  s.Add("ID", 'C', 1);
  s.Add("BETRAG", 'N', 11, 2);
  s.Add("BEZAHLUNG", 'N', 11, 2);
  s.Add("SKONTOIST", 'N', 11, 2);
  s.Add("MINDERUNG", 'N', 11, 2);
  s.Add("FAELLIG", 'D', 8);
  s.Add("FREMD", 'L', 1);
  // The record counts as open if at least 0.01 remains. This relies on the decimal arithmetic:
  // 10.10-10.09 must reach 0.01, and so must 100.00-50.00-49.99, while 10.10-10.10 must not.
  const char* open =
      ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)";
  auto cond = Expression::Compile(open, s);
  struct R {
    const char* record;
    bool expected;
  };
  const R rows[] = {
      {" 3      10.10      10.09       0.00       0.0020240101F", true},
      {" 3      10.10      10.10       0.00       0.0020240101F", false},
      {" 3     100.00      50.00      49.99       0.0020240101F", true},
      {" 3     100.00      50.00      49.99       0.01        F", false},  // no due date
      {"*3      10.10      10.09       0.00       0.0020240101F", false},  // deleted
      {" 4      10.10      10.09       0.00       0.0020240101F", false},
      {" 3       0.30       0.29       0.00       0.0020240101F", true},
  };
  for (const R& r : rows) {
    SCOPED_TRACE(r.record);
    // Fields are read by offset without a look at the length of the row, so a row with a missing
    // blank would shift the later fields. The fatal check stops before such a row is evaluated.
    ASSERT_EQ(std::string(r.record).size(), static_cast<size_t>(s.RecordLength()));
    EvalContext ctx;
    ctx.record = r.record;
    EXPECT_EQ(cond->Test(ctx), r.expected);
  }

  // POSNR is numeric with 3 places and the deletion mark precedes ID, so the three hand-written
  // records below have 20 bytes: 1+1+15+3.
  xb::RecordSchema j;
  j.Add("ID", 'C', 1);
  j.Add("JUMBONR", 'C', 15);
  j.Add("POSNR", 'N', 3);
  auto sposnr = Expression::Compile(".not.(deleted().or.(ID=\"J\"))", j);
  auto sexport = Expression::Compile("UPPER(JUMBONR)+IF(ID<>\"J\",STR(POSNR,3,0),\"\")", j);
  // The declared key length is 15 for JUMBONR plus 3 for the longer IF branch. A result can be
  // shorter than that, as the "J" record shows.
  EXPECT_EQ(sexport->ResultLength(), 18);
  EvalContext ctx;
  ctx.record = " Jab-1            ";
  EXPECT_FALSE(sposnr->Test(ctx));
  // For ID "J" the empty branch adds nothing, so the key has 15 bytes and is not filled up to 18.
  EXPECT_EQ(sexport->Evaluate(ctx).str, "AB-1           ");
  ctx.record = " Mab-1           12";
  EXPECT_TRUE(sposnr->Test(ctx));
  // STR(12, 3, 0) gives a blank and "12", right-aligned behind the 15 bytes of the number field.
  EXPECT_EQ(sexport->Evaluate(ctx).str, "AB-1            12");
  ctx.record = "*Mab-1           12";
  // The record is the same as before except for the deletion mark, so the mark alone turns the
  // condition false.
  EXPECT_FALSE(sposnr->Test(ctx));
}

// Query texts that the forms build, with Exact on as they run them.
TEST(ExprEval, FormQueries) {
  xb::RecordSchema s;
  s.Add("BRANCHE", 'C', 20);
  s.Add("ART", 'C', 12);
  s.Add("PLZ", 'C', 9);
  s.Add("KUNDE", 'C', 8);
  s.Add("DOKTYP", 'C', 1);
  // One record with all fields in a row: the mark, then 20, 12, 9, 8 and 1 bytes, 51 in all. The
  // length is asserted because a wrong blank count would move the later fields.
  std::string rec = " maler               Kunde       70173    00042   3";
  ASSERT_EQ(rec.size(), static_cast<size_t>(s.RecordLength()));
  EvalContext ctx;
  ctx.record = rec.data();
  ctx.exact = true;
  struct Q {
    const char* text;
    bool expected;
  };
  // The == operator ignores trailing blanks on both sides, so a constant may be padded to the
  // field width or left bare: "00042" and "00042   " both match. It does not match a prefix, so
  // "0004" fails.
  const Q queries[] = {
      {"UPPER(BRANCHE)==PADR(\"MALER\",20,\" \")", true},
      {"UPPER(BRANCHE)==PADR(\"MAL\",20,\" \")", false},
      {"UPPER(ART)==PADR(\"KUNDE\",12,\" \")", true},
      {"UPPER(PLZ)=\"70\"", false},  // Exact on: no prefix match
      {"UPPER(PLZ)=\"70173\"", true},
      {"UPPER(KUNDE)==\"00042   \"", true},
      {"UPPER(KUNDE)==\"00042\"", true},
      {"UPPER(KUNDE)==\"0004\"", false},
      {"DOKTYP==\"0\".or.DOKTYP==\"3\"", true},
      {"DOKTYP==\"0\".or.DOKTYP==\"1\"", false},
  };
  for (const Q& q : queries) {
    SCOPED_TRACE(q.text);
    EXPECT_EQ(Expression::Compile(q.text, s)->Test(ctx), q.expected);
  }
  // The same condition on the same record becomes a prefix match once Exact is off: "70173" begins
  // with "70".
  ctx.exact = false;
  EXPECT_TRUE(Expression::Compile("UPPER(PLZ)=\"70\"", s)->Test(ctx));
}

// The position counts characters from 1. When the text ends too early it is one past the end, so
// "1 +" reports 4.
struct ErrCase {
  const char* text;
  int code;
  int position;
};

// The position tells where the fault was noticed. An open string reports its opening quote, a type
// clash in arithmetic or a comparison reports the operator ("NAME + 1" gives 6), and a wrong
// argument or logical operand reports that operand. A memo field is a type error outside of EMPTY,
// even in a comparison with text.
TEST(ExprCompile, ErrorsWithPositions) {
  const ErrCase cases[] = {
      {"", xb::kErrSyntax, 1},
      {"   ", xb::kErrSyntax, 4},
      {"1 +", xb::kErrSyntax, 4},
      {"(1", xb::kErrSyntax, 3},
      {"1)", xb::kErrSyntax, 2},
      {"\"abc", xb::kErrSyntax, 1},
      {"NAME = 'x", xb::kErrSyntax, 8},
      {"[abc", xb::kErrSyntax, 1},
      {"1 2", xb::kErrSyntax, 3},
      {".X.", xb::kErrSyntax, 1},
      {"FLAG .and FLAG", xb::kErrSyntax, 6},
      {"NAME & \"x\"", xb::kErrSyntax, 6},
      {"&NAME", xb::kErrSyntax, 1},
      {"NAME->X", xb::kErrSyntax, 6},
      {"FOO(1)", xb::kErrSyntax, 1},
      {"UPPER()", xb::kErrSyntax, 7},
      {"UPPER(NAME, NAME)", xb::kErrSyntax, 13},
      {"LEFT(NAME)", xb::kErrSyntax, 10},
      {"UPPER(NAME", xb::kErrSyntax, 11},
      {"1 + , 2", xb::kErrSyntax, 5},
      {"\xFC", xb::kErrSyntax, 1},
      {"NIX", xb::kErrField, 1},
      {"UPPER(KU_NR+NIX)", xb::kErrField, 13},
      {"NAME + 1", xb::kErrType, 6},
      {"1 + NAME", xb::kErrType, 3},
      {"DATUM + DATUM", xb::kErrType, 7},
      {"NAME * 2", xb::kErrType, 6},
      {"-NAME", xb::kErrType, 2},
      {"NAME = 1", xb::kErrType, 6},
      {"DATUM = \"20240315\"", xb::kErrType, 7},
      {"FLAG .AND. 1", xb::kErrType, 12},
      {".NOT. NAME", xb::kErrType, 7},
      {"UPPER(POSNR)", xb::kErrType, 7},
      {"LEFT(NAME, \"3\")", xb::kErrType, 12},
      {"STR(NAME)", xb::kErrType, 5},
      {"DTOS(NAME)", xb::kErrType, 6},
      {"IIF(NAME, 1, 2)", xb::kErrType, 5},
      {"IIF(FLAG, 1, \"x\")", xb::kErrType, 14},
      {"1 $ NAME", xb::kErrType, 1},
      {"BEM", xb::kErrType, 1},
      {"UPPER(BEM)", xb::kErrType, 7},
      {"BEM = \"\"", xb::kErrType, 1},
      {"QKEYVAL(1)", xb::kErrType, 9},
  };
  Fixture f = MakeFixture();
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Evaluate is not called, so these errors must all come from Compile. The failure line is
    // reached only if the text was accepted.
    try {
      Expression::Compile(c.text, f.schema);
      ADD_FAILURE() << "compiled";
    } catch (const xb::ExprError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_EQ(e.position(), c.position) << e.what();
      // The message must name the position too, since it is the part a user gets to read.
      EXPECT_NE(std::string(e.what()).find("Position " + std::to_string(c.position)), std::string::npos)
          << e.what();
    }
  }
}

// These texts compile and fail during evaluation. The type of a QKEYVAL key is unknown to this
// schema, so a clash with text shows only when the value arrives.
TEST(ExprEval, RuntimeErrors) {
  Fixture f = MakeFixture();
  EvalContext ctx = MakeContext(f, false);
  struct RCase {
    const char* text;
    int code;
  };
  // The size cases check the length of the result: 30000 copies of "abc" would need 90000 bytes.
  // The nested REPLICATE asks for 60000 times 60000, or 3.6 billion bytes, which does not fit a
  // signed 32-bit integer, so the product must not wrap into the allowed range.
  const RCase cases[] = {
      {"QKEYVAL(\"QNUM\") = \"x\"", xb::kErrType},        // numeric key compared with text
      {"UPPER(QKEYVAL(\"QNUM\"))", xb::kErrType},
      {"QKEYVAL(\"NONE\")", xb::kErrNoTag},               // the engine's own error passes
      {"SPACE(70000)", xb::kErrArgument},
      {"REPLICATE(\"abc\", 30000)", xb::kErrArgument},
      {"LEN(REPLICATE(REPLICATE(\"x\", 60000), 60000))", xb::kErrArgument},
      {"PADR(\"a\", 100000)", xb::kErrArgument},
  };
  for (const RCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Compile stands outside the try block, so an expression already rejected here fails the test
    // instead of passing as a runtime error.
    auto e = Expression::Compile(c.text, f.schema);
    try {
      e->Evaluate(ctx);
      ADD_FAILURE() << "evaluated";
    } catch (const xb::EngineError& err) {
      EXPECT_EQ(err.code(), c.code) << err.what();
    }
  }
  // a condition that is not logical
  EXPECT_THROW(Expression::Compile("NAME", f.schema)->Test(ctx), xb::ExprError);
  // without QKEYVAL support
  ctx.qkeyval = nullptr;
  // An unset callback must be reported with the same code as an unknown tag, not called.
  try {
    Expression::Compile("QKEYVAL(\"QBEZUG\")", f.schema)->Evaluate(ctx);
    ADD_FAILURE();
  } catch (const xb::EngineError& err) {
    EXPECT_EQ(err.code(), xb::kErrNoTag);
  }
}

// The search and UPPER of a filter over a field, against a plain reference:
// texts of every width around the 8- and 16-byte steps, all 256 byte values
// in the field, needles found at the start, the end, across the steps and
// not at all, with repeated first and last letters.
TEST(ExprEval, SearchAndUpperOfFieldsMatchAPlainReference) {
  // The reference maps one byte at a time, which makes it independent of the step width the
  // evaluator uses for a whole field.
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
    return s;
  };
  // The fixed seed gives the same texts and needles in every run, so a reported failure can be
  // repeated.
  std::uint32_t seed = 12345;
  // Returns the upper 24 bits, because the low bits of such a generator repeat after very short
  // periods and the draws below take small remainders.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // A small alphabet with both cases makes partial matches frequent. It holds umlauts, which UPPER
  // changes, and 0xDF and 0xE9, which it does not.
  const std::string letters = "abRrOHh 1\xE4\xC4\xF6\xFC\xDF\xE9zZ";
  for (int width = 1; width <= 70; ++width) {
    xb::RecordSchema schema;
    schema.Add("F", 'C', width, 0);
    for (int round = 0; round < 60; ++round) {
      std::string text;
      // Every tenth round draws from all 256 byte values; the others use the small alphabet.
      for (int i = 0; i < width; ++i)
        text += round % 10 == 0 ? static_cast<char>(next() % 256) : letters[next() % letters.size()];
      // The leading blank is the deletion mark, so the field begins at offset 1. The string must
      // live until the last Test of this round because the context keeps a pointer to its bytes.
      const std::string record = " " + text;
      EvalContext ctx;
      ctx.record = record.data();
      ctx.recno = 1;
      ASSERT_EQ(Expression::Compile("UPPER(F)", schema)->Evaluate(ctx).str, upper(text)) << width;
      // a needle from the upper-cased text (found) or made up (mostly not)
      const std::string hay = upper(text);
      std::string needle;
      const int len = 1 + static_cast<int>(next() % 9);
      // Even rounds cut the needle from the text, so it must be found. There are width-len+1
      // possible starts: for width 10 and length 9 these are 0 and 1. The length test also keeps
      // that count above zero; a needle that is too long is made up instead.
      if (round % 2 == 0 && len <= width) {
        needle = hay.substr(next() % static_cast<std::uint32_t>(width - len + 1), static_cast<std::size_t>(len));
      } else {
        for (int i = 0; i < len; ++i) needle += upper(std::string(1, letters[next() % letters.size()]));
      }
      // The needle is pasted between double quotes without escaping, so one with a quote inside
      // would end the literal early. Such rounds stop here, after UPPER has been checked.
      if (needle.find('"') != std::string::npos || needle.find('\0') != std::string::npos) continue;
      const bool want = hay.find(needle) != std::string::npos;
      SCOPED_TRACE("width " + std::to_string(width) + " needle \"" + needle + "\" in \"" + hay + "\"");
      EXPECT_EQ(Expression::Compile("\"" + needle + "\" $ UPPER(F)", schema)->Test(ctx), want);
      // Without UPPER the search is case-sensitive, so it is checked against the raw text and may
      // fail where the search above succeeds.
      EXPECT_EQ(Expression::Compile("\"" + needle + "\" $ F", schema)->Test(ctx), text.find(needle) != std::string::npos);
      // The concatenation leaves the value of the needle unchanged but makes it a computed
      // operand, so the search is also checked on a needle that is not a plain constant.
      EXPECT_EQ(Expression::Compile("\"" + needle + "\" + \"\" $ UPPER(F)", schema)->Test(ctx), want);
    }
  }
  // a needle that is the whole text, one longer, and the empty one
  xb::RecordSchema schema;
  schema.Add("F", 'C', 20, 0);
  const std::string record = " ROHR ROHR ROHR ROHR";
  EvalContext ctx;
  ctx.record = record.data();
  EXPECT_TRUE(Expression::Compile("\"ROHR ROHR ROHR ROHR\" $ F", schema)->Test(ctx));
  EXPECT_FALSE(Expression::Compile("\"ROHR ROHR ROHR ROHR \" $ F", schema)->Test(ctx));
  EXPECT_TRUE(Expression::Compile("\"\" $ F", schema)->Test(ctx));
  // The text has eight R's and none is followed by X, so a search that settles for the first
  // letter would wrongly give true.
  EXPECT_FALSE(Expression::Compile("\"RX\" $ F", schema)->Test(ctx));
}

// A comparison of a character field with a constant ("text" $ UPPER(F),
// F = "text", UPPER(F) == "text" ...) runs on the record's bytes; the same
// comparison written so that the general evaluator must run it (the
// constant made by a concatenation) gives the same result on every record:
// umlauts and ß in either case, empty and blank fields, the text at the
// field's start and end, longer than the field, Exact on and off, deleted
// records.
TEST(ExprEval, ComparisonsOnTheRecordMatchTheGeneralEvaluator) {
  xb::RecordSchema schema;
  schema.Add("F", 'C', 12, 0);  // shorter than 16 start positions
  schema.Add("E", 'C', 1, 0);   // followed by L's bytes: nothing may read on
  schema.Add("L", 'C', 40, 0);  // long enough for the 16-position steps
  // Mixed, upper and lower case forms of the same words, so that a search with and without UPPER
  // differs. The literal with 0xDF is split in two because a hex escape takes every hex digit that
  // follows, and the "e" would become part of it.
  const std::vector<std::string> texts = {
      "M\xFCller", "M\xDCLLER", "m\xFCller", "Stra\xDF" "e", "STRASSE", "", "   ", "ROHR 1", "rohr 1",
      "Rohr 12 mm", "\xE4\xF6\xFC\xDF\xE9", "\xC4\xD6\xDC\xDF\xC9", "abc\xE4", "ABC\xC4", "a", "x rohr 1",
      "r1rr11rohr1", "\xFF\x01\x7F", "ROHR ROHR 1", "Kupferrohr 1 Wandstaerke",
  };
  // Some needles cannot fit: 41 letters are longer than the widest field of 40, and "ROHR 1 MM
  // LANG" has 14 bytes against the 12 of F. Others hold lower-case letters or umlauts that an
  // upper-cased field cannot contain.
  const std::vector<std::string> needles = {
      "M\xDCLLER", "m\xFCller", "M\xFCLLER", "\xDF", "STRA\xDF" "E", "STRASSE", "", " ", "  ", "ROHR 1",
      "rohr 1", "ROHR 1 ", "R", "1", "\xC4", "\xE4", "\xC9", "\xE9", "ABC\xC4", "ROHR 1 MM LANG",
      "A", "\xFF", "\x01", std::string(41, 'A'), "ROHR ROHR 1", "RR", "RO",
      // one start position left after the 16-position steps in L
      "HR 12 MM", "KUPFERROHR 1 WANDSTAERKE",
  };
  // Records: the text in F, its first byte in E, the text at the start and
  // at the end of L; every third one deleted.
  std::vector<std::string> records;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    // F takes the first 12 bytes of a longer text: "Kupferrohr 1 Wandstaerke" leaves "Kupferrohr
    // 1". Shorter texts are filled with blanks.
    std::string f = t.substr(0, 12);
    f.resize(12, ' ');
    // Puts the text flush with the end of L, where a search that stops one position early would
    // miss it. The texts must not exceed 40 bytes, or the blank count would wrap; the longest here
    // has 24.
    std::string start = t, end = std::string(40 - t.size(), ' ') + t;
    start.resize(40, ' ');
    // An empty text still has to supply one byte for E, otherwise all bytes of L would move one
    // place forward.
    const std::string e = t.empty() ? " " : t.substr(0, 1);
    for (const std::string& l : {start, end})
      records.push_back(std::string(records.size() % 3 == 0 ? "*" : " ") + f + e + l);
  }
  // Each pair holds the same condition twice, with the constant as such on the left and joined to
  // an empty text on the right. The last two shapes put the comparison beside DELETED(), so it is
  // also tested as a part of a larger condition.
  const char* const shapes[][2] = {
      {"%s $ UPPER(%f)", "%s + \"\" $ UPPER(%f)"},
      {"%s $ %f", "%s + \"\" $ %f"},
      {"UPPER(%f) = %s", "UPPER(%f) = %s + \"\""},
      {"UPPER(%f) == %s", "UPPER(%f) == %s + \"\""},
      {"UPPER(%f) <> %s", "UPPER(%f) <> %s + \"\""},
      {"UPPER(%f) # %s", "UPPER(%f) # %s + \"\""},
      {"UPPER(%f) != %s", "UPPER(%f) != %s + \"\""},
      {"%f = %s", "%f = %s + \"\""},
      {"%f == %s", "%f == %s + \"\""},
      {"%f <> %s", "%f <> %s + \"\""},
      {".NOT. DELETED() .AND. %s $ UPPER(%f)", ".NOT. DELETED() .AND. %s + \"\" $ UPPER(%f)"},
      {"DELETED() .OR. UPPER(%f) == %s", "DELETED() .OR. UPPER(%f) == %s + \"\""},
  };
  // Fills in the field name first and the literal second. Each loop searches again from the start,
  // so an inserted text must not contain its own placeholder, or the loop would not end. None of
  // the needles holds a percent sign.
  auto fill = [](std::string pattern, const std::string& field, const std::string& literal) {
    for (auto at = pattern.find("%f"); at != std::string::npos; at = pattern.find("%f"))
      pattern.replace(at, 2, field);
    for (auto at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s"))
      pattern.replace(at, 2, literal);
    return pattern;
  };
  int compared = 0, hits = 0;
  for (const auto& shape : shapes) {
    for (const char* field : {"F", "L", "E"}) {
      for (const std::string& needle : needles) {
        // The needles are arbitrary bytes, so QuoteString writes the literal instead of a pair of
        // plain quotes.
        const std::string literal = xb::QuoteString(needle);
        const std::string fastText = fill(shape[0], field, literal);
        const std::string generalText = fill(shape[1], field, literal);
        // Both forms are compiled once and then run on 40 records with Exact off and on, so an
        // expression must not carry anything over from one record to the next.
        const auto fast = Expression::Compile(fastText, schema);
        const auto general = Expression::Compile(generalText, schema);
        for (const std::string& record : records) {
          for (bool exact : {false, true}) {
            EvalContext ctx;
            ctx.record = record.data();
            ctx.recno = 1;
            ctx.exact = exact;
            const bool want = general->Test(ctx);
            ASSERT_EQ(fast->Test(ctx), want) << fastText << " exact " << exact << " on \"" << record << "\"";
            // Evaluate and Test are two ways into the same condition, so both must agree with the
            // general form.
            ASSERT_EQ(fast->Evaluate(ctx).log, want) << fastText;
            ++compared;
            hits += want ? 1 : 0;
          }
        }
      }
    }
  }
  EXPECT_GT(hits, compared / 10);  // the table finds something, not only misses
  // Together with the line above, this keeps the hits between a tenth and nine tenths of all
  // comparisons. Two forms that constantly answered true, or constantly false, would otherwise
  // agree and pass.
  EXPECT_LT(hits, compared - compared / 10);
  // No record: the same error as the general evaluator's.
  EXPECT_THROW(Expression::Compile("\"A\" $ UPPER(F)", schema)->Test(EvalContext{}), xb::EngineError);
}

// Deeply nested input must end in an ordinary syntax error and not exhaust the stack. Brackets,
// signs, negations, long sums and nested calls are tried separately.
TEST(ExprCompile, NestingIsBounded) {
  Fixture f = MakeFixture();
  auto expectSyntax = [&](const std::string& text) {
    try {
      Expression::Compile(text, f.schema);
      // Reports the size and not the text, which can be 200001 bytes long.
      ADD_FAILURE() << "compiled " << text.size() << " bytes";
    } catch (const xb::ExprError& e) {
      EXPECT_EQ(e.code(), xb::kErrSyntax);
    }
  };
  expectSyntax(std::string(100000, '(') + "1" + std::string(100000, ')'));
  expectSyntax(std::string(50000, '-') + "1");
  expectSyntax(std::string(50000, '!') + ".T.");
  // The sum contains no brackets, so a bound on bracket depth alone would not catch it.
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";
  expectSyntax(chain);
  std::string calls;
  for (int i = 0; i < 5000; ++i) calls += "UPPER(";
  calls += "NAME" + std::string(5000, ')');
  expectSyntax(calls);
  expectSyntax(std::string(xb::kMaxExprLength + 1, ' '));
  // within the limit it works
  std::string ok = std::string(60, '(') + "1" + std::string(60, ')');
  // Sixty levels of brackets must still compile, so the bound cannot be lowered below that without
  // failing here.
  EXPECT_EQ(Expression::Compile(ok, f.schema)->Evaluate(MakeContext(f, false)).num, 1);
}

// What Compile must know about a result before any record is read.
struct ShapeCase {
  const char* text;
  ValueType type;
  int length;
  int decimals;
};

// The length is an upper bound taken from the operands. TRIM(NAME) stays at 10 because the blanks
// are not known yet, LEFT(NAME, 40) is capped at 10, SUBSTR(NAME, 3) leaves 8, and IF takes its
// longer branch. A product adds the decimals: 2 and 3 give 5. QKEYVAL has type Nil and length 0,
// as this schema does not know the tag.
TEST(ExprCompile, ResultTypeAndLength) {
  const ShapeCase cases[] = {
      {"NAME", ValueType::Char, 10, 0},
      {"UPPER(NAME)+DTOS(DATUM)", ValueType::Char, 18, 0},
      {"UPPER(KU_NR+ID)", ValueType::Char, 6, 0},
      {"LEFT(NAME, 4)", ValueType::Char, 4, 0},
      {"LEFT(NAME, 40)", ValueType::Char, 10, 0},
      {"RIGHT(NAME, 3)", ValueType::Char, 3, 0},
      {"SUBSTR(NAME, 3)", ValueType::Char, 8, 0},
      {"SUBSTR(NAME, 3, 2)", ValueType::Char, 2, 0},
      {"SUBSTR(NAME, -3)", ValueType::Char, 3, 0},
      {"SUBSTR(NAME, 20)", ValueType::Char, 0, 0},
      {"PADR(KU_NR, 15, \" \")", ValueType::Char, 15, 0},
      {"PADL(KU_NR, 2)", ValueType::Char, 2, 0},
      {"TRIM(NAME)", ValueType::Char, 10, 0},
      {"NAME-KU_NR", ValueType::Char, 15, 0},
      {"STR(POSNR,3,0)", ValueType::Char, 3, 0},
      {"STR(BETRAG)", ValueType::Char, 11, 0},
      {"STR(7)", ValueType::Char, 10, 0},
      {"SPACE(4)", ValueType::Char, 4, 0},
      {"REPLICATE(ID, 3)", ValueType::Char, 3, 0},
      {"CHR(65)", ValueType::Char, 1, 0},
      {"DTOS(DATUM)", ValueType::Char, 8, 0},
      {"DTOC(DATUM)", ValueType::Char, 10, 0},
      {"IF(ID<>\"J\",STR(POSNR,3,0),\"\")", ValueType::Char, 3, 0},
      {"DATUM", ValueType::Date, 8, 0},
      {"DATUM+1", ValueType::Date, 8, 0},
      {"CTOD(\"01.01.2024\")", ValueType::Date, 8, 0},
      {"FLAG", ValueType::Logical, 1, 0},
      {".not.deleted()", ValueType::Logical, 1, 0},
      {"BETRAG", ValueType::Numeric, 11, 2},
      {"POSNR", ValueType::Numeric, 3, 0},
      {"BETRAG-BEZAHLUNG", ValueType::Numeric, 13, 2},
      {"BETRAG*NEG", ValueType::Numeric, 16, 5},
      {"DATUM-DATUM", ValueType::Numeric, 10, 0},
      {"ROUND(BETRAG/3, 2)", ValueType::Numeric, 13, 2},
      {"QKEYVAL(\"QBEZUG\")", ValueType::Nil, 0, 0},
  };
  Fixture f = MakeFixture();
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::Compile(c.text, f.schema);
    EXPECT_EQ(e->ResultType(), c.type);
    EXPECT_EQ(e->ResultLength(), c.length);
    EXPECT_EQ(e->ResultDecimals(), c.decimals);
  }
}

// A schema that knows its tags types QKEYVAL at compile time.
class TaggedSchema : public xb::RecordSchema {
 public:
  // Returns false for an unknown tag and leaves the output parameters untouched. For the known tag
  // it promises text of length 9, which Compile then uses like the type of a field.
  bool TagKeyType(std::string_view tag, ValueType& type, int& length) const override {
    if (tag != "QBEZUG") return false;
    type = ValueType::Char;
    length = 9;
    return true;
  }
};

TEST(ExprCompile, QKeyValWithKnownTag) {
  TaggedSchema s;
  s.Add("NAME", 'C', 8);
  auto e = Expression::Compile("QKEYVAL(\"QBEZUG\")", s);
  EXPECT_EQ(e->ResultType(), ValueType::Char);
  EXPECT_EQ(e->ResultLength(), 9);
  EXPECT_TRUE(e->UsesQKeyVal());
  try {
    // With the type known, the clash with a number is found by Compile. The call takes 17
    // characters and a blank, so the operator stands at 19. Without that knowledge the same kind
    // of clash appears only in RuntimeErrors.
    Expression::Compile("QKEYVAL(\"QBEZUG\") = 1", s);
    ADD_FAILURE();
  } catch (const xb::ExprError& err) {
    EXPECT_EQ(err.code(), xb::kErrType);
    EXPECT_EQ(err.position(), 19);
  }
  // the engine returns another type than the schema said
  std::string rec = " ABCDEFGH";
  EvalContext ctx;
  ctx.record = rec.data();
  // The schema promised text and the callback delivers a number. The evaluation must check the
  // value it gets, since the rest of the expression was compiled for text.
  ctx.qkeyval = [](std::string_view) { return Value::Num(1); };
  EXPECT_THROW(e->Evaluate(ctx), xb::ExprError);
}

TEST(ExprCompile, UsageFlags) {
  Fixture f = MakeFixture();
  // Uses each of the context functions except QKEYVAL, plus two fields, so that every flag has an
  // expected value.
  auto a = Expression::Compile(".not.deleted().and.ID=\"3\".and.RECNO()>0.and.DATE()>DATUM", f.schema);
  EXPECT_TRUE(a->UsesDeleted());
  EXPECT_TRUE(a->UsesRecno());
  EXPECT_TRUE(a->UsesToday());
  EXPECT_FALSE(a->UsesQKeyVal());
  // Fatal, because the next lines index into the list. The fields are expected in the order of
  // their first use: ID, then DATUM.
  ASSERT_EQ(a->FieldsUsed().size(), 2u);
  EXPECT_EQ(f.schema.Field(a->FieldsUsed()[0]).name, "ID");
  EXPECT_EQ(f.schema.Field(a->FieldsUsed()[1]).name, "DATUM");
  auto b = Expression::Compile("UPPER(NAME)+NAME", f.schema);
  EXPECT_FALSE(b->UsesDeleted());
  // NAME occurs twice in the expression and is listed once.
  EXPECT_EQ(b->FieldsUsed().size(), 1u);
  EXPECT_EQ(b->Text(), "UPPER(NAME)+NAME");
}

// A QKEYVAL callback may evaluate another expression (the tag's key) on the
// same thread while the outer evaluation is under way.
TEST(ExprEval, ReentrantFromQKeyVal) {
  Fixture f = MakeFixture();
  auto key = Expression::Compile("UPPER(NAME)+KU_NR+REPLICATE(\"x\", 40)", f.schema);
  // The nested key is read before and after NAME. If the inner evaluation overwrote intermediate
  // values of the outer one, the first key or the name would come out wrong.
  auto query = Expression::Compile("QKEYVAL(\"SNAME\")+NAME+QKEYVAL(\"SNAME\")", f.schema);
  EvalContext ctx = MakeContext(f, false);
  // The inner evaluation uses the same context by reference. It ends because the key expression
  // does not call QKEYVAL itself.
  ctx.qkeyval = [&](std::string_view) { return key->Evaluate(ctx); };
  std::string k = "M\xDCLLER    00042" + std::string(40, 'x');
  EXPECT_EQ(query->Evaluate(ctx).str, k + "M\xFCller    " + k);
}

// A tag whose key asks for its own key value ends in an error.
TEST(ExprEval, SelfReferringQKeyValIsStopped) {
  Fixture f = MakeFixture();
  // The key asks for a tag and the callback answers by evaluating this same key, so the calls
  // would go on without end unless the evaluator limits their depth.
  auto key = Expression::Compile("QKEYVAL(\"SELF\")+NAME", f.schema);
  EvalContext ctx = MakeContext(f, false);
  int calls = 0;
  ctx.qkeyval = [&](std::string_view) {
    ++calls;
    return key->Evaluate(ctx);
  };
  try {
    key->Evaluate(ctx);
    ADD_FAILURE() << "evaluated";
  } catch (const xb::ExprError& e) {
    EXPECT_EQ(e.code(), xb::kErrArgument);
  }
  // The limit must take effect after fewer than 64 nested callbacks, well before the stack becomes
  // a concern.
  EXPECT_LT(calls, 64);
  // afterwards the thread evaluates normally again
  EXPECT_EQ(Expression::Compile("NAME", f.schema)->Evaluate(ctx).str, "M\xFCller    ");
}

TEST(ExprEval, ThreadsShareOneCompiledExpression) {
  Fixture f = MakeFixture();
  auto e = Expression::Compile("UPPER(NAME)+STR(POSNR*2,4)+DTOS(DATUM+RECNO())", f.schema);
  std::vector<std::thread> threads;
  // Each thread counts in its own slot, so no lock is needed, and the checks run on the main
  // thread after the join.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop variable goes on changing. The fixture and the
    // expression are shared by reference and outlive the threads, while context and result value
    // belong to one thread.
    threads.emplace_back([&, t] {
      EvalContext ctx = MakeContext(f, false);
      Value v;
      for (int i = 0; i < 2000; ++i) {
        // The record number varies the result, so a value left over from an earlier round or
        // another thread would be noticed: 3 gives the date 20240318.
        ctx.recno = static_cast<std::uint32_t>(i % 10);
        e->Evaluate(ctx, v);
        // STR(7*2, 4) gives two blanks and "14", which follow the four trailing blanks of NAME;
        // hence the six blanks.
        std::string want = "M\xDCLLER      14" + xb::DtosFromJulian(xb::JulianFromYmd(2024, 3, 15) + i % 10);
        if (v.str != want) ++bad[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(ExprUtil, QuoteStringRoundTrips) {
  xb::RecordSchema s;
  // Texts with one, two or all three kinds of delimiter, which no single pair of quotes can
  // enclose in every case. The text with the zero byte needs its length given, because it would
  // otherwise end at that byte.
  const std::string texts[] = {
      "",
      "abc",
      "a\"b",
      "it's \"x\"",
      "[a]\"'",
      "\"'\"]'\"]'\"]",
      "\").or..t..or.(\"",
      std::string("nul\0byte", 8),
      "\xE4\xF6\xFC",
  };
  // No record is set: a literal reads no field, so it must evaluate without one.
  EvalContext ctx;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    std::string lit = xb::QuoteString(t);
    auto e = Expression::Compile(lit, s);
    EXPECT_EQ(e->ResultType(), ValueType::Char);
    EXPECT_EQ(e->Evaluate(ctx).str, t);
  }
  // a long text of every delimiter stays within the nesting limit
  std::string hard;
  // Any three bytes in a row contain all three closing delimiters, so no single literal can cover
  // more than two of the 9000 bytes. The thousands of pieces must be joined in a way that keeps
  // the nesting low, as the plain sum of 5000 additions in NestingIsBounded is rejected.
  for (int i = 0; i < 3000; ++i) hard += "\"']";
  auto e = Expression::Compile(xb::QuoteString(hard), s);
  EXPECT_EQ(e->Evaluate(ctx).str, hard);
  // a value typed by a user cannot change the query around it
  std::string user = "x\").or.(\"y";
  auto q = Expression::Compile("\"abc\"==" + xb::QuoteString(user), s);
  EXPECT_FALSE(q->Test(ctx));
}

// Dates are Julian day numbers, and 0 stands for both the empty and the invalid date. 1900 has no
// 29 February, because a century year is a leap year only when 400 divides it; 2000 has one.
TEST(ExprUtil, Dates) {
  EXPECT_EQ(xb::JulianFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(xb::JulianFromYmd(1970, 1, 1), 2440588);
  EXPECT_EQ(xb::JulianFromYmd(2023, 2, 29), 0);
  EXPECT_EQ(xb::JulianFromYmd(1900, 2, 29), 0);
  EXPECT_NE(xb::JulianFromYmd(2000, 2, 29), 0);
  EXPECT_EQ(xb::JulianFromYmd(0, 1, 1), 0);
  EXPECT_EQ(xb::JulianFromYmd(2024, 13, 1), 0);
  // Goes to year, month and day and back, at both ends of the range from year 1 to year 9999 and
  // at two days between.
  for (int j : {xb::JulianFromYmd(1, 1, 1), 2451545, xb::JulianFromYmd(9999, 12, 31), 2460000}) {
    int y, m, d;
    xb::YmdFromJulian(j, y, m, d);
    EXPECT_EQ(xb::JulianFromYmd(y, m, d), j);
  }
  EXPECT_EQ(xb::DtosFromJulian(0), "        ");
  EXPECT_EQ(xb::DtosFromJulian(2451545), "20000101");
  EXPECT_EQ(xb::JulianFromDtos("20000101"), 2451545);
  EXPECT_EQ(xb::JulianFromDtos("        "), 0);
  // A text of seven digits, one with a blank inside and one with month 13 all give 0, so a damaged
  // date field reads as empty.
  EXPECT_EQ(xb::JulianFromDtos("2000010"), 0);
  EXPECT_EQ(xb::JulianFromDtos("2000 101"), 0);
  EXPECT_EQ(xb::JulianFromDtos("20001301"), 0);
}

// Goes through all 256 byte values, so it also proves that nothing else changes. Lower and upper
// case are 32 apart for the letters as well as for the three umlauts; 0xDF and 0xE9 have to stay
// as they are.
TEST(ExprUtil, CaseMapping) {
  for (int c = 0; c < 256; ++c) {
    unsigned char u = xb::UpperChar(static_cast<unsigned char>(c));
    unsigned char l = xb::LowerChar(static_cast<unsigned char>(c));
    if (c >= 'a' && c <= 'z') EXPECT_EQ(u, c - 32);
    else if (c == 0xE4 || c == 0xF6 || c == 0xFC) EXPECT_EQ(u, c - 32);
    else EXPECT_EQ(u, c) << c;
    if (c >= 'A' && c <= 'Z') EXPECT_EQ(l, c + 32);
    else if (c == 0xC4 || c == 0xD6 || c == 0xDC) EXPECT_EQ(l, c + 32);
    else EXPECT_EQ(l, c) << c;
  }
}

// Add returns the index of the new field, and FindField returns -1 if there is none. The whole
// name must match: "kurz" does not find "Kurztext".
TEST(ExprUtil, SchemaLooksUpWithoutCase) {
  xb::RecordSchema s;
  EXPECT_EQ(s.Add("LineID", 'N', 5), 0);
  EXPECT_EQ(s.Add("Kurztext", 'C', 80), 1);
  EXPECT_EQ(s.FindField("LINEID"), 0);
  EXPECT_EQ(s.FindField("kurztext"), 1);
  EXPECT_EQ(s.FindField("kurz"), -1);
  // The first byte is the deletion mark and LineID takes five, so the second field starts at 6.
  // With its 80 bytes the record has 86.
  EXPECT_EQ(s.Field(1).offset, 6);
  EXPECT_EQ(s.RecordLength(), 86);
}

// The field text is read leniently and does not raise an error: reading stops at the first unfit
// character, so "12abc" is 12, while stars and letters give 0. Blanks may stand between sign and
// digits.
TEST(ExprEval, NumericFieldDecoding) {
  struct N {
    const char* raw;
    double value;
  };
  const N cases[] = {
      {"     ", 0}, {"   12", 12}, {"  -12", -12}, {"1.5  ", 1.5}, {" -.50", -0.5}, {"+3.25", 3.25},
      {"*****", 0}, {"abc  ", 0},  {"12abc", 12},  {"-    ", 0},   {"  0.1", 0.1},  {"- 1.5", -1.5},
  };
  for (const N& c : cases) {
    SCOPED_TRACE(c.raw);
    xb::RecordSchema s;
    // The declared decimals do not shift a number that has no point: "   12" in a field with 2
    // decimals is 12 and not 0.12.
    s.Add("N", 'N', 5, 2);
    std::string rec = std::string(" ") + c.raw;
    EvalContext ctx;
    ctx.record = rec.data();
    EXPECT_EQ(Expression::Compile("N", s)->Evaluate(ctx).num, c.value);
  }
}

// A caller that passes the same Value again must not pay for a new allocation each time. The
// address of the text has to stay the same over 100 further evaluations.
TEST(ExprEval, ReusedValueKeepsItsBuffer) {
  Fixture f = MakeFixture();
  auto e = Expression::Compile("UPPER(NAME)+REPLICATE(KU_NR, 10)", f.schema);
  EvalContext ctx = MakeContext(f, false);
  Value v;
  e->Evaluate(ctx, v);
  const char* data = v.str.data();
  for (int i = 0; i < 100; ++i) e->Evaluate(ctx, v);
  EXPECT_EQ(v.str.data(), data);
  // Ten bytes of NAME and ten times the five bytes of KU_NR. The text is replaced on every call
  // and not appended to.
  EXPECT_EQ(v.str.size(), 60u);
}

}  // namespace

namespace {

// Every decimal text with up to 4 decimals comes back unchanged from its
// double, and a trailing 5 rounds away from zero.
TEST(ExprUtil, FixedFormattingRoundsDecimally) {
  using xb::expr_detail::FormatFixed;
  using xb::expr_detail::RoundHalfAway;
  for (int dec = 0; dec <= 4; ++dec) {
    // Counts in units of the last decimal, so k = -6 with 2 decimals stands for -0.06.
    for (long long k = -30000; k <= 30000; k += 3) {
      long long a = k < 0 ? -k : k;
      std::string digits = std::to_string(a);
      if (dec > 0) {
        // Fills up with zeros so that a digit remains before the point: for 2 decimals "6" becomes
        // "006" and then "0.06".
        if (static_cast<int>(digits.size()) <= dec) digits.insert(0, static_cast<size_t>(dec + 1) - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(dec), ".");
      }
      std::string text = (k < 0 ? "-" : "") + digits;
      // Parsing the text gives the double nearest to it, which is the value that FormatFixed has
      // to turn back into the same text.
      double x = 0;
      std::from_chars(text.data(), text.data() + text.size(), x);
      ASSERT_EQ(FormatFixed(x, dec), text) << text;
      // one more digit 5: away from zero
      std::string half = text + (dec == 0 ? ".5" : "5");
      double h = 0;
      std::from_chars(half.data(), half.data() + half.size(), h);
      double want = 0;
      std::from_chars(text.data(), text.data() + text.size(), want);
      // The expected value is one unit of the last decimal further from zero: 0.065 must give 0.07
      // and -0.065 must give -0.07.
      double step = std::pow(10.0, -dec);
      want += k < 0 ? -step : step;
      if (k == 0) want = step;  // "0.5" and "0.05": up
      // The sum in want can itself be off by a binary fraction, so both sides go through the same
      // rounding before they are compared.
      ASSERT_EQ(FormatFixed(h, dec), FormatFixed(want, dec)) << half;
      ASSERT_EQ(RoundHalfAway(h, dec), RoundHalfAway(want, dec)) << half;
    }
  }
  // A value that rounds to zero is written without a minus sign.
  EXPECT_EQ(FormatFixed(-0.0001, 2), "0.00");
  EXPECT_EQ(FormatFixed(1e20, 0), "100000000000000000000");
  EXPECT_EQ(FormatFixed(123.456, 0), "123");
  EXPECT_EQ(FormatFixed(0.000000000000001, 15), "0.000000000000001");
  // Values that are not finite have no decimal text and give an empty string.
  EXPECT_EQ(FormatFixed(std::nan(""), 2), "");
  EXPECT_EQ(FormatFixed(HUGE_VAL, 2), "");
}

}  // namespace
