// The supplier catalogue: a DOS table in code page 850 with an NTX
// index opened explicitly; texts cross the engine as ANSI.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/charset/Charset.h"
#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::TempDir;

void Put16(std::string& s, std::size_t o, unsigned v) {
  s[o] = static_cast<char>(v & 0xFF);
  s[o + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[o + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// An NTX file whose root is a single leaf holding the sorted keys.
void WriteSingleLeafNtx(const std::string& path, std::vector<std::pair<std::string, std::uint32_t>> keys, int kl,
                        const std::string& expr) {
  std::sort(keys.begin(), keys.end());
  const int maxItems = (1024 - 4) / (kl + 10) - 1;
  ASSERT_LT(static_cast<int>(keys.size()), maxItems);
  std::string file(2048, '\0');
  const std::uint32_t leaf = 1024;
  auto item = [&](int i) { return leaf + 2 + static_cast<std::uint32_t>((maxItems + 1) * 2 + i * (kl + 8)); };
  auto setItem = [&](int i, std::uint32_t rec, const std::string& key) {
    Put16(file, leaf + 2 + static_cast<std::size_t>(i) * 2, item(i) - leaf);
    Put32(file, item(i), 0);
    Put32(file, item(i) + 4, rec);
    std::copy(key.begin(), key.end(), file.begin() + item(i) + 8);
  };
  int n = 0;
  for (const auto& [key, rec] : keys) setItem(n++, rec, key);
  setItem(n, 0, std::string(static_cast<std::size_t>(kl), ' '));
  Put16(file, leaf, static_cast<unsigned>(n));
  Put16(file, 0, 6);
  Put16(file, 2, 1);
  Put32(file, 4, leaf);
  Put16(file, 12, static_cast<unsigned>(kl + 8));
  Put16(file, 14, static_cast<unsigned>(kl));
  Put16(file, 18, static_cast<unsigned>(maxItems));
  Put16(file, 20, static_cast<unsigned>(maxItems / 2));
  std::copy(expr.begin(), expr.end(), file.begin() + 22);
  std::ofstream(path, std::ios::binary) << file;
}

// A tag created while an NTX order is current: the new tag takes its place
// among the index's tags (before the NTX orders), and the current order is
// still the NTX file.
TEST(EngineCatalogue, CreateTagKeepsAnNtxOrderCurrent) {
  TempDir dir;
  const std::string dbf = dir.File("ART.DBF");
  xb::CreateTable(dbf, {{"ARTNR", 'C', 6, 0, 0}});
  std::vector<std::pair<std::string, std::uint32_t>> keys;
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(dbf, {.exclusive = true});
  for (const char* nr : {"300", "100", "200"}) {
    wa.Append();
    wa.SetString(0, nr);
    keys.push_back({wa.GetRaw(0), wa.Post()});
  }
  wa.CreateTag({"NR", "ARTNR", "", false, true});
  WriteSingleLeafNtx(dir.File("ART1.NTX"), keys, 6, "ARTNR");
  const int ntx = wa.OpenNtx(dir.File("ART1.NTX"));
  EXPECT_EQ(ntx, 2);
  wa.SetOrder(ntx);
  wa.GoTo(3);
  EXPECT_EQ(wa.CreateTag({"NR2", "ARTNR", "", false, false}), 2);
  EXPECT_EQ(wa.OrderName(wa.Order()), "ART1");
  EXPECT_EQ(wa.OrderByName("ART1"), 3);
  EXPECT_EQ(wa.RecNo(), 3u);
  wa.Skip(1);
  EXPECT_EQ(xbtest::Trim(wa.GetString(0)), "300");  // NTX order: 100 200 300
}

TEST(EngineCatalogue, OemTableWithNtxIndex) {
  TempDir dir;
  const std::string dbf = dir.File("ARTIKEL.DBF");
  xb::CreateTable(dbf, {{"ARTNR", 'C', 17, 0, 0}, {"MATCHCODE", 'C', 15, 0, 0}, {"PREIS", 'N', 10, 2, 0}});
  const char* names[] = {"M\xFCLLER", "MEIER", "\xC4RGER", "ZANDER", "GR\xDC\xDF" "E"};  // ANSI
  std::vector<std::pair<std::string, std::uint32_t>> keys;
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(dbf);
    wa.SetOemTranslation(true);
    std::uint32_t r = 0;
    for (const char* n : names) {
      wa.Append();
      wa.SetString(0, std::string("A-") + n);
      wa.SetString(1, n);
      wa.SetNumber(2, 9.5);
      r = wa.Post();
      std::string key = wa.GetRaw(0);  // the stored OEM bytes
      keys.push_back({key, r});
    }
    wa.GoTo(1);
    EXPECT_EQ(wa.GetRaw(1).substr(0, 6), charset::AnsiToOem("M\xFCLLER"));
  }
  WriteSingleLeafNtx(dir.File("ARTIKEL1.NTX"), keys, 17, "ARTNR");

  xb::WorkArea wa(xbtest::SuiteEnv());
  xb::OpenOptions ro;
  ro.readOnly = true;
  wa.Open(dbf, ro);
  wa.SetOemTranslation(true);
  EXPECT_EQ(wa.OpenNtx(dir.File("ARTIKEL1.NTX")), 1);
  EXPECT_EQ(wa.OrderKey(1), "ARTNR");
  wa.SetOrder(1);
  wa.GetEnvironment()->SetExact(false);
  EXPECT_TRUE(wa.Seek("A-M\xFCLLER"));  // ANSI key, translated to OEM for the seek
  EXPECT_EQ(wa.RecNo(), 1u);
  EXPECT_EQ(xbtest::Trim(wa.GetString(1)), "M\xFCLLER");  // read back as ANSI
  EXPECT_TRUE(wa.Seek("A-GR\xDC"));
  EXPECT_EQ(wa.RecNo(), 5u);
  EXPECT_FALSE(wa.Seek("A-X"));
  EXPECT_TRUE(wa.Eof());
  // The whole order walks in the file's byte order.
  std::vector<std::uint32_t> walk;
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) walk.push_back(wa.RecNo());
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint32_t> expected;
  for (const auto& k : keys) expected.push_back(k.second);
  EXPECT_EQ(walk, expected);
  EXPECT_THROW(wa.OpenNtx(dir.File("FEHLT.NTX")), xb::EngineError);
}

}  // namespace
