/*
 * Checks the conversions between numbers and text: Format with its specifiers, FloatToStr and its
 * variants, FormatFloat patterns, and the parsers back from text. The float conversions take
 * separators and currency from the shared FormatSettings(), so the fixture pins the German set and
 * individual tests edit it from there; Val keeps to the decimal point whatever the settings say.
 * Results in text form are collected in tables beside the expected strings. StrToFloat and
 * StrToInt throw EConvertError on bad text, and each is checked next to a counterpart that does
 * not throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

namespace {

using namespace rtl;

// German Windows settings as the forms leave them: "1 234,50".
class GermanNumbers : public ::testing::Test {
 protected:
  FormatSettingsScope pin_{TFormatSettings::German()};
};

// got is filled while the table is being built, so a conversion that throws ends the test before
// the first comparison.
struct TextCase {
  std::string got;
  const char* want;
  const char* what;
};

void ExpectAll(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(GermanNumbers, FormatIntegersAndStrings) {
  // Widths and precisions of strings count characters, so the two-byte ä takes one place. %x
  // prints an int of -1 as its 32 bits. The int64 minimum is written as a subtraction because its
  // digits alone do not fit a signed literal.
  ExpectAll({
      {Format("%d", 42), "42", "%d"},
      {Format("%d", -42), "-42", "%d negative"},
      {Format("%5d", 42), "   42", "width"},
      {Format("%-5d|", 42), "42   |", "left-justified"},
      {Format("%.4d", 42), "0042", "precision pads with zeros"},
      {Format("%.4d", -42), "-0042", "sign before the zeros"},
      {Format("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808", "int64 minimum"},
      {Format("%d", uint64_t{18446744073709551615ULL}), "18446744073709551615", "uint64 maximum"},
      {Format("%x", 255), "FF", "hex upper case"},
      {Format("%.4x", 255), "00FF", "hex precision"},
      {Format("%x", -1), "FFFFFFFF", "negative as 32 bits"},
      {Format("%u", -1), "4294967295", "unsigned of -1"},
      {Format("%s", "abc"), "abc", "%s"},
      {Format("%.2s", "abc"), "ab", "string precision cuts"},
      {Format("%5s", "ä"), "    ä", "width counts characters, not bytes"},
      {Format("%.1s", "äb"), "ä", "precision keeps whole characters"},
      {Format("%-4s|", std::string("ab")), "ab  |", "std::string, left"},
      {Format("%s", 'x'), "x", "a char is a string"},
      {Format("%S-%D-%X", "a", 1, 10), "a-1-A", "types in upper case"},
      {Format("100%%"), "100%", "percent sign"},
      {Format("kein Platzhalter"), "kein Platzhalter", "no specifier"},
  });
}

TEST_F(GermanNumbers, FormatIndexAndStar) {
  // An index moves the position from which later arguments are taken: %1:s %s prints b, then c. In
  // %1:*d the star takes argument 1 as the width and the value comes after it, so 9, 3, 5 gives 5
  // in three places. Arguments left over are no error.
  ExpectAll({
      {Format("%0:s-%1:s-%0:s", "a", "b"), "a-b-a", "index"},
      {Format("%1:s %s", "a", "b", "c"), "b c", "continues after the index"},
      {Format("%*d", 5, 42), "   42", "width from the arguments"},
      {Format("%-*d|", 4, 7), "7   |", "left with width argument"},
      {Format("%*d|", -4, 7), "7   |", "negative width argument left-justifies"},
      {Format("%.*f", 1, 2.25), "2,3", "precision from the arguments"},
      {Format("%.*n", 0, 1234.5), "1 235", "%.*n without decimals"},
      {Format("%.*n", 2, -1234.5), "-1 234,50", "%.*n negative"},
      {Format("%0:-5s|", "ab"), "ab   |", "index, then left-justified"},
      {Format("%1:*d", 9, 3, 5), "  5", "index, then the width from the next argument"},
  });
}

TEST_F(GermanNumbers, FormatFloats) {
  // Rounding works on the decimal digits, half away from zero. The double nearest to 2.675 lies
  // just below it and would round to 2,67 in binary; the digits 2.675 give 2,68. Rounding precedes
  // grouping and the sign, so 999.995 gains a group and -0.001 loses its minus. For %e the
  // precision counts all mantissa digits: %.3e shows 1,23.
  ExpectAll({
      {Format("%f", 1.5), "1,50", "%f default two decimals"},
      {Format("%.0f", 2.5), "3", "half away from zero"},
      {Format("%.2f", 2.675), "2,68", "decimal form, not the binary neighbour"},
      {Format("%.2f", 1.005), "1,01", "1.005"},
      {Format("%.2f", -0.001), "0,00", "no minus for a zero result"},
      {Format("%.3f", 1234.5), "1234,500", "%f has no grouping"},
      {Format("%f", 3), "3,00", "integer argument"},
      {Format("%n", 1234567.891), "1 234 567,89", "%n groups"},
      {Format("%.9n", 0.1), "0,100000000", "%.9n"},
      {Format("%.2n", 999.995), "1 000,00", "carry into a new group"},
      {Format("%n", 1e16), "10 000 000 000 000 000,00", "up to 18 integer digits stay fixed"},
      {Format("%e", 1.5), "1,50000000000000E+000", "%e"},
      {Format("%.3e", 12345.0), "1,23E+004", "%.3e"},
      {Format("%.3e", -0.00012345), "-1,23E-004", "%e negative exponent"},
      {Format("%g", 0.5), "0,5", "%g"},
      {Format("%g", 1234.5), "1234,5", "%g fixed"},
      {Format("%.3g", 1234.5), "1,23E003", "%g scientific"},
      {Format("%m", 1234.5), "1 234,50 DM", "%m"},
      {Format("%m", -5.0), "-5,00 DM", "%m negative"},
      {Format("%.0m", 7.0), "7 DM", "%m precision"},
      {Format("%8.2f|", 3.14159), "    3,14|", "width with floats"},
  });
}

TEST_F(GermanNumbers, FormatRejectsBadSpecifiersAndArguments) {
  // Text, integers and floats are not converted to suit a foreign specifier, although %f does take
  // an integer.
  EXPECT_THROW(Format("%d", "x"), EConvertError);
  EXPECT_THROW(Format("%d", 1.5), EConvertError);
  EXPECT_THROW(Format("%s", 5), EConvertError);
  EXPECT_THROW(Format("%f", "1"), EConvertError);
  EXPECT_THROW(Format("%d"), EConvertError);
  EXPECT_THROW(Format("%d %d", 1), EConvertError);
  EXPECT_THROW(Format("abc %"), EConvertError);
  EXPECT_THROW(Format("%5"), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  EXPECT_THROW(Format("%*d", "x", 1), EConvertError);
  EXPECT_THROW(Format("%3:s", "a"), EConvertError);
  EXPECT_THROW(Format("%p", 1), EConvertError);
  // 2 to the power 40 does not fit a 32-bit int, so the width has to be checked before it is
  // narrowed or used for padding.
  EXPECT_THROW(Format("%*d", int64_t{1} << 40, 1), EConvertError) << "absurd width";
  EXPECT_THROW(Format("%.*f", 1000000, 1.0), EConvertError) << "absurd precision";
  EXPECT_THROW(Format("%1000000d", 1), EConvertError);
  try {
    Format("%d", "x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d' ungültig oder nicht kompatibel mit Argument");
  }
  try {
    // The message quotes the whole format text, not just the specifier, and differs from the one
    // for an argument of the wrong kind.
    Format("Nr. %d");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Kein Argument für Format 'Nr. %d'");
  }
}

TEST_F(GermanNumbers, FormatPointer) {
  int x = 0;
  std::string p = Format("%p", static_cast<const void*>(&x));
  // Pointers print as 16 upper-case hex digits, the width of a 64-bit address. The address varies
  // from run to run, so the test looks at length and alphabet.
  EXPECT_EQ(p.size(), 16u);
  EXPECT_EQ(p.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(GermanNumbers, FloatToStrGeneral) {
  // Values are rounded to 15 significant digits, which turns 0.1 + 0.2, stored as
  // 0.30000000000000004, into 0,3. Apart from zero, fixed form holds from 1E-4 up to 15 integer
  // digits; outside that the exponent form takes over, as for 1e15 with its 16 digits.
  ExpectAll({
      {FloatToStr(0), "0", "zero"},
      {FloatToStr(-0.0), "0", "negative zero"},
      {FloatToStr(1), "1", "one"},
      {FloatToStr(-1.5), "-1,5", "negative"},
      {FloatToStr(1234.5), "1234,5", "no grouping"},
      {FloatToStr(0.1), "0,1", "0.1 without binary noise"},
      {FloatToStr(0.1 + 0.2), "0,3", "0.1 + 0.2"},
      {FloatToStr(1.0 / 3), "0,333333333333333", "15 significant digits"},
      {FloatToStr(2.0 / 3), "0,666666666666667", "last digit rounded"},
      {FloatToStr(123456789012345.0), "123456789012345", "15 integer digits stay fixed"},
      {FloatToStr(1e15), "1E15", "16 integer digits go scientific"},
      {FloatToStr(1e100), "1E100", "large"},
      {FloatToStr(0.0001), "0,0001", "1E-4 is still fixed"},
      {FloatToStr(0.000123), "0,000123", "above 1E-4 fixed"},
      {FloatToStr(0.00001), "1E-5", "below 1E-4 scientific"},
      {FloatToStr(0.0000442615029219009), "4,42615029219009E-5", "15 digits in scientific form"},
      {FloatToStr(1234567890123456.123), "1,23456789012346E15", "16 integer digits"},
      {FloatToStr(1234567890.123456789), "1234567890,12346", "15 digits in all"},
      {FloatToStr(1.5e-7), "1,5E-7", "scientific with decimals"},
      {FloatToStr(-2.5e-10), "-2,5E-10", "negative scientific"},
      {FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN", "NaN"},
      {FloatToStr(std::numeric_limits<double>::infinity()), "INF", "infinity"},
      {FloatToStr(-std::numeric_limits<double>::infinity()), "-INF", "minus infinity"},
  });
}

TEST_F(GermanNumbers, FloatToStrFFormats) {
  // The last two arguments are precision and digits. In the exponent form, precision counts
  // mantissa digits and digits is the least length of the exponent: 1.5 with 4 and 2 gives
  // 1,500E+00. 9.99 at two digits rounds to 10, which moves into the exponent as 1,0E+1. General
  // form leaves fixed notation when the integer digits exceed the precision, as 1234.5 does at 3.
  ExpectAll({
      {FloatToStrF(1234.567, ffFixed, 15, 2), "1234,57", "fixed"},
      {FloatToStrF(1234.567, ffNumber, 15, 2), "1 234,57", "number"},
      {FloatToStrF(-1234.567, ffNumber, 15, 1), "-1 234,6", "number negative"},
      {FloatToStrF(1e6, ffNumber, 15, 2), "1 000 000,00", "two groups"},
      {FloatToStrF(123.0, ffNumber, 15, 0), "123", "no separator without decimals"},
      {FloatToStrF(0.5, ffFixed, 15, 0), "1", "half up"},
      {FloatToStrF(0.0049, ffFixed, 15, 2), "0,00", "rounds to zero"},
      {FloatToStrF(-0.0049, ffFixed, 15, 2), "0,00", "no sign on zero"},
      {FloatToStrF(0.05, ffFixed, 15, 1), "0,1", "leading zero kept"},
      {FloatToStrF(1.5, ffExponent, 4, 2), "1,500E+00", "exponent"},
      {FloatToStrF(0, ffExponent, 3, 2), "0,00E+00", "exponent of zero"},
      {FloatToStrF(-0.00123, ffExponent, 2, 0), "-1,2E-3", "exponent digits 0"},
      {FloatToStrF(9.99, ffExponent, 2, 1), "1,0E+1", "mantissa carry"},
      {FloatToStrF(12.5, ffGeneral, 2, 0), "13", "general precision 2"},
      {FloatToStrF(1234.5, ffGeneral, 3, 0), "1,23E3", "general goes scientific"},
      {FloatToStrF(1234.5, ffCurrency, 15, 2), "1 234,50 DM", "currency"},
      {FloatToStrF(-1234.5, ffCurrency, 15, 2), "-1 234,50 DM", "currency negative"},
  });
}

TEST_F(GermanNumbers, CurrencyPlacementFollowsWindowsCodes) {
  // The position in this table and the next is the format code itself, so reordering entries
  // changes what is tested.
  const char* positive[4] = {"DM1,00", "1,00DM", "DM 1,00", "1,00 DM"};
  for (int f = 0; f < 4; ++f) {
    FormatSettings().CurrencyFormat = f;
    EXPECT_EQ(FloatToStrF(1, ffCurrency, 15, 2), positive[f]) << f;
  }
  const char* negative[16] = {"(DM1,00)", "-DM1,00",  "DM-1,00",  "DM1,00-",  "(1,00DM)",  "-1,00DM",
                              "1,00-DM",  "1,00DM-",  "-1,00 DM", "-DM 1,00", "1,00 DM-",  "DM 1,00-",
                              "DM -1,00", "1,00- DM", "(DM 1,00)", "(1,00 DM)"};
  for (int f = 0; f < 16; ++f) {
    FormatSettings().NegCurrFormat = f;
    EXPECT_EQ(FloatToStrF(-1, ffCurrency, 15, 2), negative[f]) << f;
  }
  FormatSettings().CurrencyString = "€";
  FormatSettings().CurrencyFormat = 3;
  EXPECT_EQ(Format("%m", 2.5), "2,50 €");
  // 2,50 € has six characters but eight UTF-8 bytes; counting bytes would add no padding.
  EXPECT_EQ(Format("%8m|", 2.5), "  2,50 €|") << "width counts the euro sign as one character";
}

TEST_F(GermanNumbers, FormatFloatPatterns) {
  // 0 prints a digit even where it is a leading or trailing zero, # leaves such zeros out. The
  // comma in the pattern switches grouping on, and the separators printed come from the settings.
  // Integer digits beyond the placeholders appear at the first one, so 1e6 under 0.00 is complete.
  // Text between placeholders stays in its place: 1234 under 00-00 gives 12-34. With an exponent,
  // the integer placeholders size the mantissa, so 00.0E+0 writes 1234.5 as 12,3E+2.
  ExpectAll({
      {FormatFloat("0.00", 1.005), "1,01", "decimal rounding"},
      {FormatFloat("0.00", 2.675), "2,68", "2.675"},
      {FormatFloat("#,##0.00", 1234567.891), "1 234 567,89", "grouping"},
      {FormatFloat("#,##0.00", -1234.5), "-1 234,50", "minus in front"},
      {FormatFloat("#,##0.00", 0.5), "0,50", "zero before the point"},
      {FormatFloat("#,##0", 1234), "1 234", "grouping without decimals"},
      {FormatFloat("#,##0", 123), "123", "short number"},
      {FormatFloat("0.00", 1e6), "1000000,00", "extra digits at the first placeholder"},
      {FormatFloat("000", 7), "007", "leading zeros"},
      {FormatFloat("#.##", 0.5), ",5", "no integer zero with #"},
      {FormatFloat("#", 0), "", "# shows nothing for zero"},
      {FormatFloat("0", 0.5), "1", "half up"},
      {FormatFloat("0", 2.5), "3", "half up, not to even"},
      {FormatFloat("0", -0.4), "0", "rounds to zero without a sign"},
      {FormatFloat("0.##", 1.5), "1,5", "optional decimals"},
      {FormatFloat("0.##", 2), "2", "no separator without decimals"},
      {FormatFloat("0.0#", 2), "2,0", "required and optional decimals"},
      {FormatFloat("0.000", 2.0005), "2,001", "three decimals"},
      {FormatFloat("0.00E+00", 1234.5), "1,23E+03", "scientific"},
      {FormatFloat("0.00E-00", 1234.5), "1,23E03", "E- shows no plus"},
      {FormatFloat("0.00E-00", 0.0012345), "1,23E-03", "negative exponent"},
      {FormatFloat("00.0E+0", 1234.5), "12,3E+2", "two integer digits"},
      {FormatFloat("0.00E+00", 0), "0,00E+00", "scientific zero"},
      {FormatFloat("0.00 'DM'", 12), "12,00 DM", "quoted suffix"},
      {FormatFloat("\"Preis: \"0.00", 3), "Preis: 3,00", "double-quoted prefix"},
      {FormatFloat("'#0.,;'0", 5), "#0.,;5", "placeholders inside quotes are text"},
      {FormatFloat("#,##0.00 DM", -1234.5), "-1 234,50 DM", "unquoted text"},
      {FormatFloat("00-00", 1234), "12-34", "text between digits"},
      {FormatFloat("", 1.5), "1,5", "empty pattern is FloatToStr"},
      {FormatFloat("#,##0.00", 1e20), "1E20", "beyond 18 digits FloatToStr"},
      {FormatFloat("#,##0", 123456789012345678.0), "123 456 789 012 346 000", "18 digits, 15 significant"},
  });
}

TEST_F(GermanNumbers, FormatFloatSections) {
  // Sections are positive, negative and zero, and the choice follows the rounded value: -0.001
  // under two decimals counts as zero. The negative section gets the number without its sign and
  // has to supply a mark of its own, as in -0.00 'Soll'. An empty section falls back to the first,
  // which adds the minus itself, so -5 gives -5,00.
  ExpectAll({
      {FormatFloat("0.00;(0.00)", 5), "5,00", "positive section"},
      {FormatFloat("0.00;(0.00)", -5), "(5,00)", "negative section without a sign"},
      {FormatFloat("0.00;(0.00);'Null'", 0), "Null", "zero section"},
      {FormatFloat("0.00;;Null", 0), "Null", "empty negative section, zero section"},
      {FormatFloat("0.00;;Null", -5), "-5,00", "empty negative section falls back to the first"},
      {FormatFloat("0.00;(0.00)", -0.001), "0,00", "rounding to zero uses the first section"},
      {FormatFloat("0.00;(0.00);'-'", -0.001), "-", "rounding to zero uses the zero section"},
      {FormatFloat("0.00;(0.00);'-'", 0.004), "-", "small positive rounds to zero"},
      {FormatFloat("0.00;-0.00 'Soll'", -5), "-5,00 Soll", "literal minus in the negative section"},
      {FormatFloat("#,##0.00;;", 0), "0,00", "empty zero section falls back"},
  });
}

TEST(Numbers, SeparatorsComeFromTheSettings) {
  TFormatSettings s = TFormatSettings::German();
  s.ThousandSeparator = '.';
  // The guard installs an edited copy of the German set, which is why this test does without the
  // fixture.
  FormatSettingsScope pin(s);
  EXPECT_EQ(Format("%n", 1234.5), "1.234,50");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  // Separators are read at the time of the call, so edits after the pin take effect at once, in
  // parsing as well as in printing.
  FormatSettings().DecimalSeparator = '.';
  FormatSettings().ThousandSeparator = ',';
  EXPECT_EQ(Format("%n", 1234.5), "1,234.50");
  EXPECT_EQ(FloatToStr(0.25), "0.25");
  EXPECT_DOUBLE_EQ(StrToFloat("0.25"), 0.25);
  EXPECT_THROW(StrToFloat("0,25"), EConvertError);
}

TEST_F(GermanNumbers, StrToFloatAccepts) {
  // Blanks at either end are allowed, and digits may be missing on one side of the comma. A value
  // too small for a double becomes 0, while 1e400, too large for one, is refused in the next test.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1,5", 1.5},     {" 1,5 ", 1.5}, {"-1,5", -1.5},      {"+2", 2.0},        {"1e3", 1000.0},
      {"1,5E-2", 0.015}, {",5", 0.5},    {"5,", 5.0},         {"007", 7.0},       {"-0", 0.0},
      {"1E+2", 100.0},  {"1e-400", 0.0}, {"1234567,125", 1234567.125},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_TRUE(TextToFloat(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.want) << c.text;
    EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.want) << c.text;
  }
}

TEST_F(GermanNumbers, StrToFloatRejects) {
  // The grouping blank that %n writes is not read back, so 1 234 fails. nan, inf and 0x10 are
  // refused too, although strtod would take them.
  for (const char* text : {"", " ", "1.5", "1 234", "abc", "1e", "1e+", "--1", "1,2,3", ",", "-", "1e400",
                           "1,5x", "nan", "inf", "0x10", "1,5 E3"}) {
    double v = 42;
    EXPECT_FALSE(TextToFloat(text, v)) << text;
    EXPECT_EQ(v, 42) << "unchanged on failure: " << text;
    EXPECT_THROW(StrToFloat(text), EConvertError) << text;
  }
  try {
    StrToFloat("1.5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1.5' ist kein gültiger Gleitkommawert");
  }
}

TEST_F(GermanNumbers, ValReadsDecimalPointsWhateverTheSettings) {
  // Val returns 0 or the position, counted from 1, where reading failed: the comma in 12,50 is 3,
  // and text that ends too early reports one past its length, as 1e does with 3. Unlike
  // TextToFloat, a failure sets the value to 0.
  struct Case {
    const char* text;
    int code;
    double want;
  } cases[] = {
      {"12.50", 0, 12.5}, {"  3", 0, 3},     {"-0.5", 0, -0.5}, {"1E3", 0, 1000}, {"+.25", 0, 0.25},
      {"7.", 0, 7},       {"12,50", 3, 0},   {"", 1, 0},        {"  ", 3, 0},     {"1e", 3, 0},
      {"12 ", 3, 0},      {"abc", 1, 0},     {"-", 2, 0},       {"1.2.3", 4, 0},  {"1e400", 5, 0},
  };
  for (const Case& c : cases) {
    double v = 99;
    EXPECT_EQ(Val(c.text, v), c.code) << c.text;
    EXPECT_DOUBLE_EQ(v, c.want) << c.text;
  }
  int i = 5;
  EXPECT_EQ(Val("42", i), 0);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(Val(" -7", i), 0);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(Val("4x2", i), 2);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(Val("", i), 1);
  // Leading zeros stay decimal; read as octal, 1234 would be 668.
  EXPECT_EQ(Val("00001234", i), 0) << "the thousandths of the catalogue file";
  EXPECT_EQ(i, 1234);
}

TEST(Numbers, StrToIntAndIntToStr) {
  // $ and 0x introduce hex, which may fill all 32 bits, so $ffffffff is -1, while $1FFFFFFFF needs
  // 33 bits and fails. Leading blanks are skipped, trailing ones are an error.
  struct Case {
    const char* text;
    int want;
  } good[] = {{"12", 12},        {" 12", 12},           {"-12", -12},           {"+7", 7},
              {"$FF", 255},      {"0x10", 16},          {"$ffffffff", -1},      {"2147483647", 2147483647},
              {"-2147483648", -2147483647 - 1}, {"0", 0}, {"000123", 123}};
  for (const Case& c : good) {
    EXPECT_EQ(StrToInt(c.text), c.want) << c.text;
    EXPECT_EQ(StrToIntDef(c.text, -5), c.want) << c.text;
  }
  for (const char* text : {"", " ", "2147483648", "-2147483649", "12 ", "1.0", "abc", "$", "$1FFFFFFFF", "1e3",
                           "- 1", "99999999999999999999"}) {
    EXPECT_THROW(StrToInt(text), EConvertError) << text;
    EXPECT_EQ(StrToIntDef(text, 7), 7) << text;
  }
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' ist kein gültiger Integerwert");
  }
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-12), "-12");
  // A value past the 32-bit range shows that IntToStr does not narrow its argument to int.
  EXPECT_EQ(IntToStr(int64_t{1} << 40), "1099511627776");
}

}  // namespace
