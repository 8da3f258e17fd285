// The phrase form the way the suite's programs use it: a real QUELM on a
// virtual display, this test as the program that asks for a phrase.
#include "tests/support/E2e.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/records/Records.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/xbase/Engine.h"

namespace {

namespace fs = std::filesystem;

std::string TableFile(const std::string& dataDir, const char* name) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dataDir, ec))
    if (::strcasecmp(e.path().filename().c_str(), name) == 0) return e.path().string();
  return {};
}

// One merge-field record: end, parameter, start, type.
std::string FieldRecord(int32_t start, int32_t end, const std::string& param, uint8_t type) {
  std::string r(65, '\0');
  for (int i = 0; i < 4; ++i) r[7 + i] = static_cast<char>(static_cast<uint32_t>(end) >> (8 * i));
  r[11] = static_cast<char>(param.size());
  r.replace(12, param.size(), param);
  for (int i = 0; i < 4; ++i) r[60 + i] = static_cast<char>(static_cast<uint32_t>(start) >> (8 * i));
  r[64] = static_cast<char>(type);
  return r;
}

// 3036 with phrase 001, which has two merge fields: Enter hands it over;
// the caller gets the phrase, its text and the field block, whose records
// are those of TXFIELDS byte for byte, then 3025 (0, 3036) from the hide.
TEST(FloskelEndToEnd, APhraseWithMergeFieldsReachesTheCaller) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "FLOSKEL.DBF");
  ASSERT_FALSE(file.empty());
  const std::string fields = FieldRecord(0, 7, "", 22) + FieldRecord(20, 28, "Hinweis", 74);
  {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    w.GoTo(1);
    w.Edit();
    w.SetMemo(w.F("TXFIELDS"), fields);
    w.Post();
    w.Close();
  }

  kelvo::TFormRequest r;
  r.SeekKey = "001";
  r.IniName = e.MainIni();
  auto bytes = r.ToBytes();
  ASSERT_TRUE(e.Post(3036, {bytes.begin(), bytes.end()})) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Floskeln$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/floskel-e2e.png"));
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();

  auto reply = e.WaitReply(3036);
  ASSERT_TRUE(reply) << e.Error();
  ASSERT_EQ(reply->Block.size(), 62u);
  kelvo::TFloskelUebernahme f;
  ASSERT_TRUE(f.Read(reply->Block.data(), reply->Block.size()));
  EXPECT_EQ(f.NR, "001");
  EXPECT_NE(f.hText, 0);
  EXPECT_EQ(f.FieldCount, 2);
  ASSERT_NE(f.hFields, 0);
  ASSERT_EQ(win16::GlobalSize(f.hFields), fields.size());
  std::string got(static_cast<const char*>(win16::GlobalLock(f.hFields)), fields.size());
  win16::GlobalUnlock(f.hFields);
  EXPECT_EQ(got, fields);
  win16::GlobalFree(f.hFields);
  win16::GlobalFree(f.hText);

  auto closed = e.WaitReply(3036);  // the single mode closes the form
  ASSERT_TRUE(closed) << e.Error();
  EXPECT_EQ(closed->WParam, 0);
  EXPECT_TRUE(e.WaitWindowGone("^tarvo - Floskeln$")) << e.Error();
}

}  // namespace
