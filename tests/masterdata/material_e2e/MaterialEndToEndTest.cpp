// The material and service catalogues the way the suite's programs use
// them: a real QUELM on a virtual display over a data directory with a
// large material catalogue, this test as the program that asks for a
// position, the keyboard typing into the real window, and the position
// blocks compared byte for byte with the blocks of the rows as stored.
//
// The catalogue holds MATERIAL_E2E_RECORDS materials (default 100,000, so
// that the test stays quick; 1000000 for the full size of a supplier
// catalogue).
#include "tests/support/E2e.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/money/Money.h"
#include "core/records/Records.h"
#include "masterdata/catalogue/Handover.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/Engine.h"
#include "tools/kelvosetup/ManyMaterials.h"

namespace {

namespace fs = std::filesystem;

long Records() {
  if (const char* s = std::getenv("MATERIAL_E2E_RECORDS")) return std::strtol(s, nullptr, 10);
  return 100000;
}

std::string TableFile(const std::string& dataDir, const char* name) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dataDir, ec))
    if (::strcasecmp(e.path().filename().c_str(), name) == 0) return e.path().string();
  return {};
}

// The block the form must hand over for the row KEY of FILE (order 1), built
// from the stored row with the block's own long-text handle.
std::vector<uint8_t> Expected(const std::string& file, const std::string& key, bool material, double menge,
                              const std::vector<uint8_t>& got) {
  db::TTable t;
  db::TDataSource s;
  db::TApollo a;
  db::TApolloEnv env;
  env.SetExact(true);
  s.SetDataSet(&t);
  a.SetDataSource(&s);
  a.SetApolloEnv(&env);
  t.SetDatabaseName(fs::path(file).parent_path().string());
  t.SetTableName(fs::path(file).filename().string());
  t.Open();
  a.SetOrder(1);
  if (!a.Seek(key)) return {};
  kelvo::catalogue::TTextHandle text;
  if (got.size() >= 236) {
    text.Handle = static_cast<win16::HGLOBAL>(got[233] | (got[234] << 8));
    text.IsPlain = got[235] == 0;
  }
  const kelvo::TPosUebernahme p = material ? kelvo::catalogue::MaterialPosition(t, menge, false, text)
                                           : kelvo::catalogue::LeistungPosition(t, menge, text);
  std::vector<uint8_t> bytes(kelvo::TPosUebernahme::Size, 0);
  p.Write(bytes.data(), bytes.size());
  return bytes;
}

kelvo::TFormRequest Request(const testsupport::E2e& e, const std::string& seek, uint8_t multi) {
  kelvo::TFormRequest r;
  r.SeekKey = seek;
  r.FormMode = kelvo::TFormRequest::FormPosBlocks;
  r.MultiMode = multi;
  r.IniName = e.MainIni();
  return r;
}

// The key (supplier + number + variant letter) of the material SKIP rows
// after the first one at or after KEY in ORDER (2: search term), as stored.
std::string MaterialKeyAt(const std::string& file, int order, const std::string& key, long skip = 0) {
  try {
    auto env = std::make_shared<xb::Environment>();
    env->SetSoftSeek(true);
    xb::WorkArea w(env);
    w.Open(file);
    w.SetOrder(order);
    w.Seek(key);
    if (skip != 0) w.Skip(skip);
    if (w.Eof()) return {};
    return w.GetRaw(w.F("LIEFERANT")) + w.GetRaw(w.F("MATNR")) + w.GetRaw(w.F("KZ"));
  } catch (...) {
    return {};
  }
}

class CatalogueEndToEnd : public ::testing::Test {
 protected:
  static testsupport::E2eOptions Options() {
    testsupport::E2eOptions o;
    o.SetupArgs = {"--materials", std::to_string(Records())};
    o.TimeoutMs = 60000;
    return o;
  }
  bool PostRequest(uint16_t n, const kelvo::TFormRequest& r) {
    auto b = r.ToBytes();
    return e_.Post(n, {b.begin(), b.end()});
  }
  testsupport::E2e e_{Options()};
};

TEST_F(CatalogueEndToEnd, MaterialsFoundByKeyNumberAndFullTextAreHandedOverByteForByte) {
  if (!e_.Available()) GTEST_SKIP() << e_.Missing();
  ASSERT_TRUE(e_.Start()) << e_.Error();
  const std::string file = TableFile(e_.DataDir(), "MATERIAL.DBF");
  ASSERT_FALSE(file.empty());
  const std::uint32_t last = static_cast<std::uint32_t>(Records() - 2000 - 1);  // the last generated one
  const std::string lastKey = kelvosetup::ManyMaterialSupplier(last) + kelvosetup::ManyMaterialNumber(last);

  // 1. The request's key: the form opens on it, Return hands it over.
  ASSERT_TRUE(PostRequest(3037, Request(e_, lastKey, 0))) << e_.Error();
  auto win = e_.WaitWindow("^tarvo - Materialstamm");
  ASSERT_TRUE(win) << e_.Error();
  e_.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/material-e2e-open.png");
  ASSERT_TRUE(e_.Key(*win, "Return")) << e_.Error();
  auto reply = e_.WaitReply(3037);
  ASSERT_TRUE(reply) << e_.Error();
  ASSERT_EQ(reply->Block.size(), kelvo::TPosUebernahme::Size);
  EXPECT_EQ(reply->Block, Expected(file, lastKey + " ", true, 1.0, reply->Block));
  // The single hand-over closes the form: the zero reply follows.
  auto zero = e_.WaitReply(3037);
  ASSERT_TRUE(zero) << e_.Error();
  EXPECT_EQ(zero->WParam, 0u);
  ASSERT_TRUE(e_.WaitWindowGone("^tarvo - Materialstamm")) << e_.Error();

  // 2. A number typed within the supplier of the current material.
  // The form opens on the generated material 0 of supplier SBF; 6 is SBF's too.
  const std::uint32_t k = 6;
  ASSERT_EQ(kelvosetup::ManyMaterialSupplier(k), kelvosetup::ManyMaterialSupplier(0));
  ASSERT_TRUE(PostRequest(3037, Request(e_, kelvosetup::ManyMaterialSupplier(0) + kelvosetup::ManyMaterialNumber(0), 0)))
      << e_.Error();
  win = e_.WaitWindow("^tarvo - Materialstamm");
  ASSERT_TRUE(win) << e_.Error();
  ASSERT_TRUE(e_.Type(*win, kelvosetup::ManyMaterialNumber(k))) << e_.Error();
  ASSERT_TRUE(e_.Key(*win, "Return")) << e_.Error();
  reply = e_.WaitReply(3037);
  ASSERT_TRUE(reply) << e_.Error();
  const std::string keyK = kelvosetup::ManyMaterialSupplier(k) + kelvosetup::ManyMaterialNumber(k);
  EXPECT_EQ(reply->Block, Expected(file, keyK + " ", true, 1.0, reply->Block));
  ASSERT_TRUE(e_.WaitReply(3037)) << e_.Error();
  ASSERT_TRUE(e_.WaitWindowGone("^tarvo - Materialstamm")) << e_.Error();

  // 3. The full text: the article number in the short text; after the
  // search OK is the default button again.
  const std::uint32_t f = 4242 % static_cast<std::uint32_t>(Records() - 2000);
  ASSERT_TRUE(PostRequest(3037, Request(e_, "", 0))) << e_.Error();
  win = e_.WaitWindow("^tarvo - Materialstamm");
  ASSERT_TRUE(win) << e_.Error();
  ASSERT_TRUE(e_.Key(*win, "alt+t")) << e_.Error();
  ASSERT_TRUE(e_.Type(*win, kelvosetup::ManyMaterialNumber(f))) << e_.Error();
  ASSERT_TRUE(e_.Key(*win, "alt+s")) << e_.Error();
  e_.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/material-e2e-fulltext.png");
  ASSERT_TRUE(e_.Key(*win, "Return")) << e_.Error();
  reply = e_.WaitReply(3037);
  ASSERT_TRUE(reply) << e_.Error();
  const std::string keyF = kelvosetup::ManyMaterialSupplier(f) + kelvosetup::ManyMaterialNumber(f);
  EXPECT_EQ(reply->Block, Expected(file, keyF + " ", true, 1.0, reply->Block));
  ASSERT_TRUE(e_.WaitReply(3037)) << e_.Error();
  ASSERT_TRUE(e_.WaitWindowGone("^tarvo - Materialstamm")) << e_.Error();

  // 4. The search term (Alt+G), typed in capitals with Shift held: the first
  // material of that term in the search-term order.
  const std::string keyS = MaterialKeyAt(file, 2, "SPANPLATTE");
  ASSERT_EQ(keyS.size(), 19u);
  ASSERT_TRUE(PostRequest(3037, Request(e_, "", 0))) << e_.Error();
  win = e_.WaitWindow("^tarvo - Materialstamm");
  ASSERT_TRUE(win) << e_.Error();
  ASSERT_TRUE(e_.Key(*win, "alt+g")) << e_.Error();
  ASSERT_TRUE(e_.Type(*win, "SPANPLATTE")) << e_.Error();
  e_.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/material-e2e-suchbegriff.png");
  ASSERT_TRUE(e_.Key(*win, "Return")) << e_.Error();
  reply = e_.WaitReply(3037);
  ASSERT_TRUE(reply) << e_.Error();
  EXPECT_EQ(reply->Block, Expected(file, keyS, true, 1.0, reply->Block));
  kelvo::TPosUebernahme got;
  ASSERT_TRUE(got.Read(reply->Block.data(), reply->Block.size()));
  EXPECT_EQ(got.SUCH.substr(0, 10), "SPANPLATTE");
}

// The sales price of price group 1 of material KEY as stored: DM and EUR.
std::pair<double, double> Vk1(const std::string& file, const std::string& key) {
  try {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    w.SetOrder(1);
    if (!w.Seek(key)) return {-1, -1};
    return {w.GetNumber(w.F("MATVK1")), w.GetNumber(w.F("EUMATVK1"))};
  } catch (...) {
    return {-1, -1};
  }
}

// Ändern on the price page: the sales price typed in DM (the EUR twin
// follows), then in a form that shows EUR (the DM twin follows).
TEST_F(CatalogueEndToEnd, APriceChangedOnThePricePageInDMAndInEuro) {
  if (!e_.Available()) GTEST_SKIP() << e_.Missing();
  ASSERT_TRUE(e_.Start()) << e_.Error();
  const std::string file = TableFile(e_.DataDir(), "MATERIAL.DBF");
  ASSERT_FALSE(file.empty());
  const std::string key = kelvosetup::ManyMaterialSupplier(0) + kelvosetup::ManyMaterialNumber(0);
  struct Pass {
    uint8_t flags;
    const char* typed;
    double dm, eu;
  } passes[] = {{0, "123,45", 123.45, kelvo::DMToEuro(123.45)}, {0x80, "50,00", kelvo::EuroToDM(50), 50}};
  for (const Pass& p : passes) {
    SCOPED_TRACE(p.typed);
    kelvo::TFormRequest r = Request(e_, key, 0);
    r.Flags = p.flags;
    ASSERT_TRUE(PostRequest(3037, r)) << e_.Error();
    auto win = e_.WaitWindow("^tarvo - Materialstamm");
    ASSERT_TRUE(win) << e_.Error();
    ASSERT_TRUE(e_.Key(*win, "alt+p")) << e_.Error();
    ASSERT_TRUE(e_.Key(*win, "alt+adiaeresis")) << e_.Error();
    ASSERT_TRUE(e_.Type(*win, p.typed)) << e_.Error();
    e_.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/material-e2e-price" + (p.flags ? "-eur" : "-dm") + ".png");
    ASSERT_TRUE(e_.Key(*win, "alt+s")) << e_.Error();
    ASSERT_TRUE(e_.WaitUntil(
        [&] {
          const auto v = Vk1(file, key + " ");
          return v.first == p.dm && v.second == p.eu;
        },
        "the new price and its twin in MATERIAL"))
        << e_.Error();
    ASSERT_TRUE(e_.Key(*win, "Escape")) << e_.Error();
    auto zero = e_.WaitReply(3037);
    ASSERT_TRUE(zero) << e_.Error();
    EXPECT_EQ(zero->WParam, 0u);
    ASSERT_TRUE(e_.WaitWindowGone("^tarvo - Materialstamm")) << e_.Error();
  }
}

// Multiple mode: materials, then services, each with the quantity of the
// dialog; the form stays open until Escape.
TEST_F(CatalogueEndToEnd, PositionsPickedInMultipleModeWithTheirQuantities) {
  if (!e_.Available()) GTEST_SKIP() << e_.Missing();
  ASSERT_TRUE(e_.Start()) << e_.Error();
  const std::string materials = TableFile(e_.DataDir(), "MATERIAL.DBF");
  ASSERT_FALSE(materials.empty());
  const std::string first = kelvosetup::ManyMaterialSupplier(0) + kelvosetup::ManyMaterialNumber(0) + " ";
  const std::string next = MaterialKeyAt(materials, 1, first, 1);
  ASSERT_EQ(next.size(), 19u);
  ASSERT_TRUE(PostRequest(3037, Request(e_, first.substr(0, 18), 1))) << e_.Error();
  auto mat = e_.WaitWindow("^tarvo - Materialstamm");
  ASSERT_TRUE(mat) << e_.Error();
  struct Pick {
    const char* keys;  // to the material, then Return
    const char* typed;
    double menge;
    std::string key;
  } picks[] = {{"Return", "3", 3.0, first}, {"Down Return", "0,25", 0.25, next}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.key);
    ASSERT_TRUE(e_.Key(*mat, p.keys)) << e_.Error();
    auto dlg = e_.WaitWindow("^Materialübernahme");
    ASSERT_TRUE(dlg) << e_.Error();
    ASSERT_TRUE(e_.Key(*dlg, "BackSpace")) << e_.Error();
    ASSERT_TRUE(e_.Type(*dlg, p.typed)) << e_.Error();
    ASSERT_TRUE(e_.Key(*dlg, "Return")) << e_.Error();
    auto reply = e_.WaitReply(3037);
    ASSERT_TRUE(reply) << e_.Error();
    EXPECT_EQ(reply->Block, Expected(materials, p.key, true, p.menge, reply->Block));
    ASSERT_TRUE(e_.WaitWindowGone("^Materialübernahme")) << e_.Error();
  }
  ASSERT_TRUE(e_.WaitWindow("^tarvo - Materialstamm")) << e_.Error();
  ASSERT_TRUE(e_.Key(*mat, "Escape")) << e_.Error();
  auto none = e_.WaitReply(3037);
  ASSERT_TRUE(none) << e_.Error();
  EXPECT_EQ(none->WParam, 0u);
  ASSERT_TRUE(e_.WaitWindowGone("^tarvo - Materialstamm")) << e_.Error();

  const std::string file = TableFile(e_.DataDir(), "LEISTUNG.DBF");
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(PostRequest(3038, Request(e_, "SAN00010", 1))) << e_.Error();
  auto win = e_.WaitWindow("^tarvo - Leistungsstamm");
  ASSERT_TRUE(win) << e_.Error();
  // Two services, quantities 2 and 0,5.
  ASSERT_TRUE(e_.Key(*win, "Return")) << e_.Error();
  auto dlg = e_.WaitWindow("^Leistungsübernahme");
  ASSERT_TRUE(dlg) << e_.Error();
  ASSERT_TRUE(e_.Key(*dlg, "BackSpace")) << e_.Error();
  ASSERT_TRUE(e_.Type(*dlg, "2")) << e_.Error();
  ASSERT_TRUE(e_.Key(*dlg, "Return")) << e_.Error();
  auto reply = e_.WaitReply(3038);
  ASSERT_TRUE(reply) << e_.Error();
  EXPECT_EQ(reply->Block, Expected(file, "SAN00010", false, 2.0, reply->Block));
  ASSERT_TRUE(e_.WaitWindowGone("^Leistungsübernahme")) << e_.Error();
  ASSERT_TRUE(e_.Key(*win, "Down Return")) << e_.Error();
  dlg = e_.WaitWindow("^Leistungsübernahme");
  ASSERT_TRUE(dlg) << e_.Error();
  ASSERT_TRUE(e_.Key(*dlg, "BackSpace")) << e_.Error();
  ASSERT_TRUE(e_.Type(*dlg, "0,5")) << e_.Error();
  ASSERT_TRUE(e_.Key(*dlg, "Return")) << e_.Error();
  reply = e_.WaitReply(3038);
  ASSERT_TRUE(reply) << e_.Error();
  ASSERT_EQ(reply->Block.size(), kelvo::TPosUebernahme::Size);
  double menge = 0;
  std::memcpy(&menge, reply->Block.data() + 119, 8);
  EXPECT_DOUBLE_EQ(menge, 0.5);
  EXPECT_EQ(reply->Block[0], 'L');
  EXPECT_EQ(reply->Block[221], 0);  // no VAT code from the service form
  EXPECT_EQ(reply->Block[222], 0);
  // The form stays open in multiple mode; Escape closes it: the zero reply.
  ASSERT_TRUE(e_.WaitWindow("^tarvo - Leistungsstamm")) << e_.Error();
  ASSERT_TRUE(e_.Key(*win, "Escape")) << e_.Error();
  auto zero = e_.WaitReply(3038);
  ASSERT_TRUE(zero) << e_.Error();
  EXPECT_EQ(zero->WParam, 0u);
}


// The trades of GEWERK.DBF in their list order (order 1), number and name.
std::vector<std::pair<std::string, std::string>> Trades(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  try {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    w.SetOrder(1);
    for (w.GoTop(); !w.Eof(); w.Skip(1)) {
      std::string bez = w.GetRaw(w.F("BEZ"));
      while (!bez.empty() && bez.back() == ' ') bez.pop_back();
      out.emplace_back(w.GetRaw(w.F("NR")), bez);
    }
  } catch (...) {
    out.clear();
  }
  return out;
}

// The trade button of the service form: a trade added in the trade form
// (Neu, its name and number, Return saves, Escape leaves), then chosen in the trade
// list for a new service, which is saved and handed over.
TEST(TradeEndToEnd, ATradeAddedInTheTradeFormIsChosenForANewService) {
  testsupport::E2eOptions o;
  o.TimeoutMs = 60000;
  testsupport::E2e e(o);
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string gewerk = TableFile(e.DataDir(), "GEWERK.DBF");
  const std::string leistung = TableFile(e.DataDir(), "LEISTUNG.DBF");
  ASSERT_FALSE(gewerk.empty());
  ASSERT_FALSE(leistung.empty());
  const auto before = Trades(gewerk);
  ASSERT_FALSE(before.empty());
  const kelvo::TFormRequest r = Request(e, "SAN00010", 0);
  auto b = r.ToBytes();
  ASSERT_TRUE(e.Post(3038, {b.begin(), b.end()})) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Leistungsstamm");
  ASSERT_TRUE(win) << e.Error();
  // The button follows the trade list: Shift+Tab from the number edit.
  ASSERT_TRUE(e.Key(*win, "shift+Tab space")) << e.Error();
  const auto trades = e.WaitWindow("^tarvo - Gewerke$");
  ASSERT_TRUE(trades) << e.Error();
  ASSERT_TRUE(e.Key(*trades, "alt+n")) << e.Error();
  ASSERT_TRUE(e.Type(*trades, "Dachdeckerei")) << e.Error();
  // The number before the name (the proposal of letter numbers is taken).
  ASSERT_TRUE(e.Key(*trades, "shift+Tab End BackSpace BackSpace BackSpace")) << e.Error();
  ASSERT_TRUE(e.Type(*trades, "DAC")) << e.Error();
  ASSERT_TRUE(e.Key(*trades, "Return")) << e.Error();
  std::string nr;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        for (const auto& [n, bez] : Trades(gewerk))
          if (bez == "Dachdeckerei") nr = n;
        return !nr.empty();
      },
      "the new trade in GEWERK"))
      << e.Error();
  e.Screenshot(*trades, testsupport::E2e::ScreenshotDir() + "/gewerk-e2e-neu.png");
  ASSERT_TRUE(e.Key(*trades, "Escape")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^tarvo - Gewerke$")) << e.Error();

  // Neu without template; the list (Shift+Tab from the number edit) steps
  // from the template's trade to the new one; Return saves.
  const auto after = Trades(gewerk);
  ASSERT_EQ(after.size(), before.size() + 1);
  long from = -1, to = -1;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].first == "SAN") from = static_cast<long>(i);
    if (after[i].first == nr) to = static_cast<long>(i);
  }
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  ASSERT_TRUE(e.Key(*win, "alt+n")) << e.Error();
  const auto box = e.WaitWindow("^QUELM$");  // the template question
  ASSERT_TRUE(box) << e.Error();
  ASSERT_TRUE(e.Key(*box, "Escape")) << e.Error();  // Nein
  ASSERT_TRUE(e.WaitWindowGone("^QUELM$")) << e.Error();
  std::string steps = "shift+Tab";
  for (long i = from; i != to; i += to > from ? 1 : -1) steps += to > from ? " Down" : " Up";
  ASSERT_TRUE(e.Key(*win, steps)) << e.Error();
  e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/leistung-e2e-neues-gewerk.png");
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  std::string stored;  // GEWERK + LSTNR of the new service
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        try {
          xb::WorkArea w(std::make_shared<xb::Environment>());
          w.Open(leistung);
          w.SetOrder(1);
          if (w.Seek(nr)) stored = w.GetRaw(w.F("GEWERK")) + w.GetRaw(w.F("LSTNR"));
        } catch (...) {
          stored.clear();
        }
        return !stored.empty();
      },
      "a service of the new trade in LEISTUNG"))
      << e.Error();
  // Return hands the new service over.
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  auto reply = e.WaitReply(3038);
  ASSERT_TRUE(reply) << e.Error();
  EXPECT_EQ(reply->Block, Expected(leistung, stored, false, 1.0, reply->Block));
  kelvo::TPosUebernahme got;
  ASSERT_TRUE(got.Read(reply->Block.data(), reply->Block.size()));
  EXPECT_EQ(got.GEWERK(), nr);
}

}  // namespace
