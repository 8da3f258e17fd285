/*
 * Checks the built-in setting sets, the scope guard and the reading of separators from a system
 * locale. FormatSettings() hands out one shared, editable object that Format reads, so a guard has
 * to put back the values it found. The locale tests go through LocaleSeparators, which returns
 * false for a name it cannot find. For the German locale a fixture builds the data if necessary
 * and points LOCPATH at it before the test forks, so that the child inherits it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Format.h"
#include "tests/support/TempDir.h"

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
  // A copy, not a reference: the comparison at the end needs the values from before the edits.
  const TFormatSettings before = FormatSettings();
  {
    FormatSettingsScope pin(TFormatSettings::German());
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    FormatSettings().CurrencyString = "EUR";
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    {
      // Without an argument the guard changes nothing and saves what is current, including the
      // outer edits, so EUR survives its end and the apostrophe does not.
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

// Builds de_DE.UTF-8 into a private folder when the system has none
// installed (glibc's newlocale follows LOCPATH).
class GermanLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    char d = 0, t = 0;
    // With an installed locale dir_ stays empty, which tells TearDown that LOCPATH was not
    // touched.
    if (LocaleSeparators("de_DE.UTF-8", d, t)) return;
    tmp_.emplace("rtl-locale");
    dir_ = tmp_->path();
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "de_DE.UTF-8 neither installed nor buildable";
    setenv("LOCPATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    unsetenv("LOCPATH");
  }
  std::optional<testsupport::TempDir> tmp_;  // removed with the fixture
  std::string dir_;
};

TEST_F(GermanLocale, DecimalCommaAndPointForThousands) {
  // In a child process: glibc keeps a small block per newlocale() under
  // LOCPATH, which the leak checker would report at exit.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child must leave through _exit: returning would carry on with the test program a second
  // time, and a failed ASSERT there would not reach the parent. The exit code carries the result
  // instead.
  if (pid == 0) {
    char decimal = 0;
    char thousand = 0;
    if (!LocaleSeparators("de_DE.UTF-8", decimal, thousand)) _exit(1);
    _exit(decimal == ',' && thousand == '.' ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit code means something only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: locale not found, 2: wrong separators";
}

TEST(FormatSettings, FirstUseTakesTheUserLocale) {
  // ctest runs every test with LC_ALL=C.UTF-8.
  char decimal = 0;
  char thousand = 0;
  ASSERT_TRUE(LocaleSeparators("", decimal, thousand));
  // No guard is used in this test, since a pin would hide the values that first use loaded.
  EXPECT_EQ(FormatSettings().DecimalSeparator, decimal);
}

}  // namespace
