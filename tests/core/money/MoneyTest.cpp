/*
 * Checks money arithmetic on doubles: rounding to a fraction of a unit, conversion between DM and
 * euro, markup and margin, number texts, and the conversion of whole document records. The
 * rounding factor and the euro factor are shared state outside the test objects, and derived
 * amounts follow whatever is set at the time of the call, so tests that change them rely on a
 * scope to put them back. Hand-picked cases are mostly compared with a tolerance for the last
 * binary digits, while the sweeps over cent amounts demand the identical double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/money/DokumentMoney.h"
#include "core/money/Money.h"
#include "core/records/Records.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

using namespace kelvo;

// The forms' number settings with a decimal comma; R and F restored after
// every test.
class Money : public ::testing::Test {
 protected:
  // Some tests write to rtl::FormatSettings() directly. Each test gets a new fixture object, which
  // pins these settings again, so changed separators do not reach the next test.
  rtl::FormatSettingsScope pin_{rtl::TFormatSettings::German()};
  MoneyFactorsScope factors_;
};

struct Case {
  double in;
  double want;
};

TEST_F(Money, RoundMoneyWithCents) {
  // The expected values below hold for cents only, so the test stops here if another factor is in
  // force.
  ASSERT_EQ(RoundingFactor(), 100);
  // Halves go up on the number line: 1.005 gives 1.01 although its double lies just below the
  // half, and -1.235 gives -1.23, not -1.24. The case 0.0049999 limits how far the added constant
  // may lift a value.
  const Case cases[] = {
      {1.005, 1.01},   {2.675, 2.68},  {-1.235, -1.23},   {0.125, 0.13},        {0.0, 0.0},
      {1.004, 1.00},   {1.995, 2.00},  {12345.675, 12345.68}, {0.0049999, 0.0}, {-2.675, -2.67},
      {-1.005, -1.00},  // the constant moves a negative fraction toward zero
      {99.999, 100.0}, {-0.004, 0.0},  {1e9 + 0.125, 1e9 + 0.13},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(RoundMoney(c.in), c.want) << c.in;
    EXPECT_DOUBLE_EQ(RoundCents(c.in), c.want) << c.in;
  }
}

TEST_F(Money, RoundMoneyWithFiveCents) {
  // R = 20 means twentieths, so steps of 0.05: 1.03 * 20 = 20.6 rounds to 21, which is 1.05, and
  // 1.075 * 20 = 21.5 rounds to 22, which is 1.10.
  ASSERT_TRUE(SetRoundingFactor(20));
  const Case cases[] = {{1.02, 1.00}, {1.03, 1.05}, {1.07, 1.05}, {1.075, 1.10}, {1.08, 1.10}, {-1.03, -1.05},
                        {9.99, 10.00}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundMoney(c.in), c.want) << c.in;
  EXPECT_DOUBLE_EQ(RoundCents(1.02), 1.02) << "RoundCents ignores R";
  // 9.99 plus 33 % is 13.2867. That is 13.29 in cents but 13.30 in 5-cent steps.
  EXPECT_DOUBLE_EQ(PriceWithMarkup(9.99, 33), 13.30) << "derived amounts follow R";
  ASSERT_TRUE(SetRoundingFactor(1));
  EXPECT_DOUBLE_EQ(RoundMoney(2.4), 2.0);
  EXPECT_DOUBLE_EQ(RoundMoney(2.6), 3.0);
}

TEST_F(Money, RoundedAmountsStayAsTheyAre) {
  // A stored amount run through the rounding again must not move: every
  // cent value from -20 000 to 20 000 DM, and every 5-cent value with R = 20.
  for (long cents = -2000000; cents <= 2000000; ++cents) {
    double x = static_cast<double>(cents) / 100.0;
    // Exact equality, not the tolerant comparison: the rounding must return the very double that
    // the division gave. ASSERT ends the sweep at the first deviation instead of reporting each
    // one.
    ASSERT_EQ(RoundMoney(x), x) << cents;
  }
  ASSERT_TRUE(SetRoundingFactor(20));
  for (long fives = -400000; fives <= 400000; ++fives) {
    double x = static_cast<double>(fives) / 20.0;
    ASSERT_EQ(RoundMoney(x), x) << fives;
  }
}

TEST_F(Money, RoundMoneyIsIdempotent) {
  double x = 0.0;
  for (int i = 0; i < 200000; ++i) {
    // A repeatable sequence of uneven amounts: fmod keeps the remainder below 50000 in size, and
    // the 25000 taken off in every third step brings in negative values.
    x = std::fmod(x * 1.000173 + 12.3456789, 50000.0) - (i % 3 == 0 ? 25000.0 : 0.0);
    double once = RoundMoney(x);
    ASSERT_EQ(RoundMoney(once), once) << x;
    // Rounding to cents moves a value by half a cent at most; the 1e-7 leaves room for the added
    // constant and binary error.
    ASSERT_LE(std::fabs(once - x), 0.005 + 1e-7) << x;
  }
}

TEST_F(Money, RoundingFactorOnlyFrom1To100) {
  // 65536 + 20 would become a valid 20 if it were narrowed to the 16 bits of the stored factor
  // before the range check.
  for (long bad : {0L, 150L, -5L, 101L, 65536L + 20}) {
    EXPECT_FALSE(SetRoundingFactor(bad)) << bad;
    EXPECT_EQ(RoundingFactor(), 100) << bad;
  }
  EXPECT_TRUE(SetRoundingFactor(1));
  EXPECT_EQ(RoundingFactor(), 1);
  EXPECT_TRUE(SetRoundingFactor(100));
  EXPECT_EQ(RoundingFactor(), 100);
  EXPECT_THROW(RoundMoney(std::numeric_limits<double>::quiet_NaN()), rtl::EInvalidOp);
}

// Runs without the fixture, so the inner scope alone has to put both factors back. The values are
// read first rather than assumed.
TEST(MoneyFactors, ScopeRestoresRoundingAndEuroFactor) {
  const uint16_t r = RoundingFactor();
  const double f = EuroFactor();
  {
    MoneyFactorsScope keep;
    ASSERT_TRUE(SetRoundingFactor(20));
    ASSERT_TRUE(SetEuroFactor(2.5));
    EXPECT_EQ(RoundingFactor(), 20);
  }
  EXPECT_EQ(RoundingFactor(), r);
  EXPECT_EQ(EuroFactor(), f);
}

TEST_F(Money, EuroConversion) {
  ASSERT_DOUBLE_EQ(EuroFactor(), 1.95583);
  // 100 / 1.95583 = 51.1292, hence 51.13. The way back gives 51.13 * 1.95583 = 100.0016, hence
  // 100.00.
  EXPECT_DOUBLE_EQ(DMToEuro(100), 51.13);
  EXPECT_DOUBLE_EQ(DMToEuro(-100), -51.13);
  EXPECT_DOUBLE_EQ(DMToEuro(1.95583), 1.00);
  EXPECT_DOUBLE_EQ(EuroToDM(1), 1.96);
  EXPECT_DOUBLE_EQ(EuroToDM(51.13), 100.00);
  EXPECT_DOUBLE_EQ(DMToEuro(0), 0);

  // A refused factor leaves the old one in force. NaN compares false with everything, so a plain
  // test for <= 0 would let it through.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(SetEuroFactor(bad)) << bad;
    EXPECT_DOUBLE_EQ(EuroFactor(), 1.95583);
  }
  EXPECT_TRUE(SetEuroFactor(2.0));
  EXPECT_DOUBLE_EQ(DMToEuro(100), 50.0);
  // Only the result is rounded: 0.125 * 2 is 0.25, whereas rounding the input to 0.13 first would
  // give 0.26.
  EXPECT_DOUBLE_EQ(EuroToDM(0.125), 0.25);
}

TEST_F(Money, DmEuroRoundTrip) {
  // Two conversions each rounding to cents: most amounts survive, a single
  // pfennig does not (0.01 DM -> 0.01 EUR -> 0.02 DM).
  const Case cases[] = {{100, 100}, {1000, 1000}, {19.99, 19.99}, {0.01, 0.02}, {-250.5, -250.5}, {0, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(EuroToDM(DMToEuro(c.in)), c.want) << c.in;
}

TEST_F(Money, MarkupMarginAndPrices) {
  // Markup is measured against the first argument, (10 - 8) / 8 = 25 %, and margin against the
  // second, (10 - 5) / 10 = 50 %. A zero base gives 0 instead of a division error.
  EXPECT_EQ(MarkupPercent(0, 10), 0);
  EXPECT_DOUBLE_EQ(MarkupPercent(8, 10), 25);
  EXPECT_DOUBLE_EQ(MarkupPercent(10, 8), -20);
  EXPECT_DOUBLE_EQ(MarginPercent(5, 10), 50);
  EXPECT_EQ(MarginPercent(5, 0), 0);
  EXPECT_NEAR(MarkupPercent(3, 4), 33.333333333333, 1e-9) << "percentages are not rounded";
  EXPECT_EQ(SafeDivide(1, 0), 0);
  EXPECT_DOUBLE_EQ(SafeDivide(1, 4), 0.25);
  EXPECT_DOUBLE_EQ(PriceWithMarkup(100, 15), 115);
  EXPECT_DOUBLE_EQ(PriceWithMarkup(9.99, 33), 13.29);
  EXPECT_DOUBLE_EQ(PriceFromMargin(60, 40), 100);
  EXPECT_DOUBLE_EQ(PriceFromMargin(10, 0), 10);
  // A margin of 100 % leaves 1 - 100/100 = 0 as the divisor. Unlike the percentages above, this
  // raises.
  EXPECT_THROW(PriceFromMargin(10, 100), rtl::EZeroDivide);
  EXPECT_DOUBLE_EQ(PriceLessPercent(100, 15), 85);
  EXPECT_DOUBLE_EQ(PriceLessPercent(19.99, 10), 17.99);
  EXPECT_DOUBLE_EQ(WageCost(45, 30), 22.5);
  // The second argument is minutes: 50 * 7 / 60 = 5.8333. Turned back below, 5.83 * 60 / 7 gives
  // 49.97 and not 50, because the wage was already rounded.
  EXPECT_DOUBLE_EQ(WageCost(50, 7), 5.83);
  EXPECT_DOUBLE_EQ(HourlyRate(30, 22.5), 45);
  EXPECT_DOUBLE_EQ(HourlyRate(7, 5.83), 49.97);
  EXPECT_EQ(HourlyRate(0, 10), 0);
}

TEST_F(Money, ParseNumber) {
  const struct {
    const char* text;
    double want;
  } cases[] = {{"1 234,50", 1234.5}, {"", 0},          {"  12 ", 12},      {"-1 234,5", -1234.5},
               {"- 1 234,50", -1234.5} /* FormatNumber's own output */,   {"0,5", 0.5},
               {"1 000 000", 1e6},   {"1e3", 1000}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.want) << c.text;
  // An empty text counts as 0, but a text of blanks alone raises. The dot in 1.234,50 is refused
  // only as long as it is not the thousands separator.
  for (const char* bad : {"abc", " ", "1.234,50", "1,2,3", "12a"}) EXPECT_THROW(ParseNumber(bad), rtl::EConvertError) << bad;

  rtl::FormatSettings().ThousandSeparator = '.';
  EXPECT_DOUBLE_EQ(ParseNumber("1.234,50"), 1234.5) << "the settings' thousands separator is dropped too";
  EXPECT_DOUBLE_EQ(ParseNumber("1 234,50"), 1234.5) << "and blanks always";
}

TEST_F(Money, FormatNumber) {
  // A negative count is a maximum: -3 shows 1234.5 with one decimal and -2 shows 2 with none,
  // while +2 keeps both places. A value that rounds to zero loses its minus, as -0.001 does.
  const struct {
    double value;
    int decimals;
    const char* want;
  } cases[] = {
      {1234.5, -3, "1 234,5"},   {2, -2, "2"},           {-1234.5, 2, "- 1 234,50"}, {1234.5, 2, "1 234,50"},
      {0, -2, "0"},              {100, -2, "100"},       {10, -2, "10"},              {-0.5, -2, "- 0,5"},
      {1234.5, 0, "1 235"},      {0.001, 2, "0,00"},     {-0.001, 2, "0,00"},         {1234567.891, 2, "1 234 567,89"},
      {0.125, -9, "0,125"},      {-2, -2, "- 2"},        {1e20, -2, "1E20"},          {12.3456, 3, "12,346"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value, c.decimals), c.want) << c.value << " " << c.decimals;

  rtl::FormatSettings().DecimalSeparator = '.';
  rtl::FormatSettings().ThousandSeparator = ',';
  EXPECT_EQ(FormatNumber(-1234.5, -3), "- 1,234.5");
}

TEST_F(Money, FormatAndParseRoundTripForEveryCent) {
  // 7 has no common factor with 100, so the walk still meets every pair of cent digits at a
  // fraction of the steps.
  for (long cents = -300000; cents <= 300000; cents += 7) {
    double v = static_cast<double>(cents) / 100.0;
    ASSERT_EQ(ParseNumber(FormatNumber(v, 2)), v) << cents;
  }
}

TEST_F(Money, FormatAndParseRoundTrip) {
  for (double v : {0.0, 0.01, -0.01, 1.5, -1234.56, 999999.99, 1e9 + 0.25}) {
    EXPECT_DOUBLE_EQ(ParseNumber(FormatNumber(v, 2)), v) << v;
    EXPECT_DOUBLE_EQ(ParseNumber(FormatNumber(v, -2)), v) << v;
  }
}

// Any record with the 14 money fields.
struct Block {
  double BETRAG = 0, MWST = 0, BEZAHLUNG = 0, SKONTOGEW = 0, SKONTOIST = 0, MINDERUNG = 0, EINBEHALT = 0;
  double LOHNEK = 0, MATEK = 0, GEREK = 0, LOHNEKIST = 0, MATEKIST = 0, GEREKIST = 0, SONSTEKIST = 0;
  // Stands for a field that holds no convertible amount and must come through both conversions
  // unchanged.
  double OTHER = 100;
};

TEST_F(Money, DokumentConversionTouchesExactlyTheMoneyFields) {
  Block b;
  double* fields[] = {&b.BETRAG, &b.MWST,   &b.BEZAHLUNG, &b.SKONTOGEW, &b.SKONTOIST, &b.MINDERUNG, &b.EINBEHALT,
                      &b.LOHNEK, &b.MATEK,  &b.GEREK,     &b.LOHNEKIST, &b.MATEKIST,  &b.GEREKIST,  &b.SONSTEKIST};
  // With the same start value in all of them, a field the conversion forgets stays at 100 and
  // shows up against 51.13.
  for (double* f : fields) *f = 100;
  DokumentToEuro(b);
  for (double* f : fields) EXPECT_DOUBLE_EQ(*f, 51.13);
  EXPECT_EQ(b.OTHER, 100);
  DokumentToDM(b);
  for (double* f : fields) EXPECT_DOUBLE_EQ(*f, 100.0);
  EXPECT_EQ(b.OTHER, 100);
}

TEST_F(Money, DokumentConversionOfTheHandOverRecord) {
  TDokumentUebernahme d;
  d.NAME = "R0000123";
  d.BETRAG = 1000;
  d.MWST = 160;
  d.SKONTOIST = 19.99;
  d.SONSTEKIST = 0.01;
  d.MAHNST = 2;
  d.ISEURO = 0;
  DokumentToEuro(d);
  EXPECT_DOUBLE_EQ(d.BETRAG, 511.29);
  EXPECT_DOUBLE_EQ(d.MWST, 81.81);
  EXPECT_DOUBLE_EQ(d.SKONTOIST, 10.22);
  EXPECT_DOUBLE_EQ(d.SONSTEKIST, 0.01);
  EXPECT_EQ(d.NAME, "R0000123");
  EXPECT_EQ(d.MAHNST, 2);
  EXPECT_EQ(d.ISEURO, 0) << "the flag belongs to the caller";
  // Each field is converted on its own from rounded cents: 511.29 EUR are 999.996 DM and return to
  // 1000, while other fields can end a pfennig off.
  DokumentToDM(d);
  EXPECT_DOUBLE_EQ(d.BETRAG, 1000);
  EXPECT_DOUBLE_EQ(d.MWST, 160.01) << "81.81 EUR are 160.0065 DM";
  EXPECT_DOUBLE_EQ(d.SKONTOIST, 19.99);
  EXPECT_DOUBLE_EQ(d.SONSTEKIST, 0.02);
}

}  // namespace
