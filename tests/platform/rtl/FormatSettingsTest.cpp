#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Format.h"

namespace {

using namespace rtl;

TEST(FormatSettings, GermanDefaults) {
  TFormatSettings s = TFormatSettings::German();
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, ' ');
  EXPECT_EQ(s.DateSeparator, '.');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(s.CurrencyString, "DM");
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.LongMonthNames[0], "Januar");
  EXPECT_EQ(s.LongMonthNames[2], "März");
  EXPECT_EQ(s.LongMonthNames[11], "Dezember");
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.ShortMonthNames[9], "Okt");
  EXPECT_EQ(s.LongDayNames[0], "Sonntag");
  EXPECT_EQ(s.LongDayNames[6], "Samstag");
  EXPECT_EQ(s.ShortDayNames[0], "So");
  EXPECT_EQ(s.ShortDayNames[3], "Mi");
  TFormatSettings n = TFormatSettings::Neutral();
  EXPECT_EQ(n.DecimalSeparator, '.');
  EXPECT_EQ(n.ShortDateFormat, "dd.mm.yyyy") << "dates stay German in every locale";
}

TEST(FormatSettings, ScopeRestoresEverything) {
  const TFormatSettings before = FormatSettings();
  {
    FormatSettingsScope pin(TFormatSettings::German());
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    FormatSettings().CurrencyString = "EUR";
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    {
      FormatSettingsScope keep;
      FormatSettings().ThousandSeparator = '\'';
      EXPECT_EQ(Format("%n", 1234.0), "1'234,00");
    }
    EXPECT_EQ(FormatSettings().ThousandSeparator, ' ');
    EXPECT_EQ(FormatSettings().CurrencyString, "EUR");
  }
  EXPECT_EQ(FormatSettings().DecimalSeparator, before.DecimalSeparator);
  EXPECT_EQ(FormatSettings().ThousandSeparator, before.ThousandSeparator);
  EXPECT_EQ(FormatSettings().CurrencyString, before.CurrencyString);
  EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);
}

TEST(FormatSettings, SeparatorsOfTheCLocale) {
  char decimal = 0;
  char thousand = 0;
  ASSERT_TRUE(LocaleSeparators("C", decimal, thousand));
  EXPECT_EQ(decimal, '.');
  EXPECT_EQ(thousand, ',') << "C has none; the other of '.' and ','";
  EXPECT_FALSE(LocaleSeparators("xx_NOWHERE.UTF-8", decimal, thousand));
}

TEST(FormatSettings, SeparatorsOfAGermanLocale) {
  char decimal = 0;
  char thousand = 0;
  if (!LocaleSeparators("de_DE.UTF-8", decimal, thousand)) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(decimal, ',');
  EXPECT_EQ(thousand, '.');
}

TEST(FormatSettings, FirstUseTakesTheUserLocale) {
  // ctest runs every test with LC_ALL=C.UTF-8.
  char decimal = 0;
  char thousand = 0;
  ASSERT_TRUE(LocaleSeparators("", decimal, thousand));
  EXPECT_EQ(FormatSettings().DecimalSeparator, decimal);
}

}  // namespace
