// The harness itself: a synchronous request answered by the real QUELM,
// and a wait that fails says what it waited for and leaves a screenshot.
#include "tests/support/E2e.h"

#include "core/records/Records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(E2eHarness, SentRequestAndAFailedWaitWithItsScreenshot) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  EXPECT_TRUE(e.QuelmRuns());
  EXPECT_FALSE(e.Display().empty());

  // 3075 reads the sample customer through QUELM's main INI, the data's.
  kelvo::TAdressUebernahme a;
  a.KU_NR = "10001";
  const auto bytes = a.ToBytes();
  std::vector<uint8_t> filled;
  const auto r = e.Send(3075, 0, {bytes.begin(), bytes.end()}, &filled);
  ASSERT_TRUE(r) << e.Error();
  EXPECT_EQ(*r, 1);
  ASSERT_EQ(filled.size(), kelvo::TAdressUebernahme::Size);
  kelvo::TAdressUebernahme got;
  ASSERT_TRUE(got.Read(filled.data(), filled.size()));
  EXPECT_EQ(got.NAME, "Bäckerei Häusler");

  EXPECT_FALSE(e.WaitWindow("^no such window$", 300));
  EXPECT_NE(e.Error().find("timed out waiting for a window titled"), std::string::npos) << e.Error();
  const auto at = e.Error().find("(screen: ");
  ASSERT_NE(at, std::string::npos) << e.Error();
  const std::string file = e.Error().substr(at + 9, e.Error().find(')', at) - at - 9);
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  std::filesystem::remove(file);
}

// A second workstation: a run that does not join its session, with its own
// display and QUELM on the first run's data directory. A program of its
// session reaches its QUELM, which reads the shared tables; this process
// cannot post to it.
TEST(E2eHarness, ASecondQuelmOnTheSameDataDirectory) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  testsupport::E2eOptions o;
  o.DataDir = e.DataDir();
  o.JoinSession = false;
  testsupport::E2e second(o);
  if (!second.Available()) GTEST_SKIP() << second.Missing();
  ASSERT_TRUE(second.Start()) << second.Error();
  EXPECT_NE(second.Display(), e.Display());
  EXPECT_EQ(second.MainIni(), e.MainIni());
  EXPECT_TRUE(second.QuelmRuns());
  std::string out;
  EXPECT_EQ(second.Run({second.Suitecall(), "send", "3075", "0", "--record", "TAdressUebernahme", "KU_NR=10001"}, &out),
            0)
      << out;
  EXPECT_NE(out.find("Häusler"), std::string::npos) << out;
  EXPECT_FALSE(second.PostRaw(3035, 0));
  // The first run's session is untouched by the second.
  EXPECT_TRUE(e.QuelmRuns());
  EXPECT_TRUE(e.Send(3075, 0, std::vector<uint8_t>(kelvo::TAdressUebernahme::Size)).has_value()) << e.Error();
}

}  // namespace
