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

}  // namespace
