// The document lists the way the suite's programs use them: a real QUELM on
// a virtual display over the sample firm, this test as the program that asks
// for a document and reads the block it gets.
#include "tests/support/E2e.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/money/DokumentMoney.h"
#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/win16/FarPointer.h"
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

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "dd.mm.yyyy" of a stored date, "" for none.
std::string DateText(const std::string& dtos) {
  if (Trim(dtos).empty()) return {};
  return dtos.substr(6, 2) + "." + dtos.substr(4, 2) + "." + dtos.substr(0, 4);
}

// The block a program expects for a row of the quote list, read through the
// engine as another program reads the table: everything but the journal
// fields, in EUR when the document was written in EUR.
struct Row {
  std::string key;  // ID + NAME
  kelvo::TDokumentUebernahme block;
  std::string kunde;
};

std::optional<Row> FirstRow(const std::string& file, char id, bool euro) {
  xb::WorkArea w(std::make_shared<xb::Environment>());
  w.Open(file);
  for (uint32_t r = 1; r <= w.RecCount(); ++r) {
    w.GoTo(r);
    auto s = [&](const char* f) { return Trim(charset::AnsiToUtf8(w.GetRaw(w.F(f)))); };
    auto n = [&](const char* f) { return w.GetNumber(w.F(f)); };
    if (w.Deleted() || s("ID") != std::string(1, id) || w.GetLogical(w.F("ISEURO")) != euro) continue;
    if (id == '3' && (n("BETRAG") < 0 || w.GetLogical(w.F("FREMD")))) continue;
    Row row;
    row.key = s("ID") + s("NAME");
    row.kunde = s("KUNDE");
    kelvo::TDokumentUebernahme& b = row.block;
    b.ID = s("ID");
    b.NAME = s("NAME");
    b.PROJNAME = s("PROJNAME");
    b.BEZUGID = s("BEZUGID");
    b.BEZUGNAME = s("BEZUGNAME");
    b.KUNDE = s("KUNDE");
    b.TYPUNDNR = s("TYPUNDNR");
    b.BETREFF = s("BETREFF");
    b.DATUM = DateText(w.GetRaw(w.F("DATUM")));
    b.BETRAG = n("BETRAG");
    b.MWST = n("MWST");
    b.LABUCHDAT = DateText(w.GetRaw(w.F("LABUCHDAT")));
    b.BESTELLDAT = DateText(w.GetRaw(w.F("BESTELLDAT")));
    b.LOHNEK = n("LOHNEK");
    b.MATEK = n("MATEK");
    b.GEREK = n("GEREK");
    b.LOHNEKIST = n("LOHNEKIST");
    b.MATEKIST = n("MATEKIST");
    b.GEREKIST = n("GEREKIST");
    b.SONSTEKIST = n("SONSTEKIST");
    b.ISEURO = euro ? 1 : 0;
    if (euro) kelvo::DokumentToEuro(b);
    return row;
  }
  return std::nullopt;
}

std::vector<uint8_t> RequestBytes(const kelvo::TFormRequest& r) {
  auto bytes = r.ToBytes();
  return {bytes.begin(), bytes.end()};
}

// A length-prefixed filter text in a block of this program, for the
// request's FilterText pointer.
uint32_t FilterPointer(const std::string& text) {
  const std::string ansi = charset::Utf8ToAnsi(text);
  win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, 256);
  auto* p = static_cast<uint8_t*>(win16::GlobalLock(h));
  p[0] = static_cast<uint8_t>(ansi.size());
  std::memcpy(p + 1, ansi.data(), ansi.size());
  win16::GlobalUnlock(h);
  return win16::MakeFarPointer(h, 0);
}

TEST(DokumentEndToEnd, QuotesInvoicesFiltersAndTextDocuments) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "DOKUMENT.DBF");
  ASSERT_FALSE(file.empty());
  const std::string shots = testsupport::E2e::ScreenshotDir();

  // A quote written in EUR, found by its key: Enter hands it over, byte for
  // byte, then the hide answers with 0.
  {
    auto quote = FirstRow(file, '1', true);
    ASSERT_TRUE(quote);
    kelvo::TFormRequest r;
    r.SeekKey = quote->key;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(3045, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Angebote$");
    ASSERT_TRUE(win) << e.Error();
    e.Screenshot(*win, shots + "/e2e-dokument-angebot.png");
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(3045);
    ASSERT_TRUE(block) << e.Error();
    const auto want = quote->block.ToBytes();
    ASSERT_EQ(block->Block.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), block->Block.begin()));
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.NAME, quote->block.NAME);
    EXPECT_EQ(got.ISEURO, 1);
    auto zero = e.WaitReply(3045);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
  }

  // A quote found by full text: the subject's first word, searched, then
  // Enter takes the first hit.
  {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(3045, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Angebote$");
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(e.Key(*win, "alt+t") && e.Type(*win, "Solaranlage")) << e.Error();
    e.Pump();
    e.Screenshot(*win, shots + "/e2e-dokument-volltext-getippt.png");
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    e.Pump();
    e.Screenshot(*win, shots + "/e2e-dokument-volltext.png");
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(3045);
    ASSERT_TRUE(block) << e.Error();
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.ID, "1");
    EXPECT_NE(got.BETREFF.find("Solaranlage"), std::string::npos) << got.BETREFF;
    ASSERT_TRUE(e.WaitReply(3045));
  }

  // The journal: read-only, no hand-over; Escape closes.
  {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    r.Flags = kelvo::TFormRequest::FlagReadOnly;
    ASSERT_TRUE(e.Post(3047, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Rechnungen$");
    ASSERT_TRUE(win) << e.Error();
    e.Screenshot(*win, shots + "/e2e-dokument-rechnungen.png");
    ASSERT_TRUE(e.Key(*win, "Return Escape")) << e.Error();
    auto zero = e.WaitReply(3047);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
  }

  // An external filter narrows the invoice list to one customer.
  {
    auto inv = FirstRow(file, '3', false);
    ASSERT_TRUE(inv);
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    r.FilterText = FilterPointer("KUNDE='" + inv->kunde + "'");
    ASSERT_TRUE(e.Post(3047, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Rechnungen$");
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(e.Key(*win, "End Return")) << e.Error();
    auto block = e.WaitReply(3047);
    ASSERT_TRUE(block) << e.Error();
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.KUNDE, inv->kunde);
    ASSERT_TRUE(e.WaitReply(3047));
  }

  // A broken filter: an empty list, one line on QUELM's stderr, no crash.
  {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    r.FilterText = FilterPointer("BETRAG >");
    ASSERT_TRUE(e.Post(3047, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Rechnungen$");
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return Escape")) << e.Error();
    auto zero = e.WaitReply(3047);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
    EXPECT_NE(e.QuelmStderr().find("Filterausdruck abgelehnt"), std::string::npos) << e.QuelmStderr();
    EXPECT_TRUE(e.QuelmRuns());
  }

  // 3052 and 3057 pick a text document: (block, 3057), then (0, 3052).
  for (uint16_t request : {3052, 3057}) {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(request, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Textdokumente$");
    ASSERT_TRUE(win) << e.Error();
    if (request == 3052) e.Screenshot(*win, shots + "/e2e-textdok.png");
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(3057);
    ASSERT_TRUE(block) << e.Error();
    ASSERT_EQ(block->Block.size(), kelvo::TDokumentUebernahme::Size);
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.ID, "G");
    for (std::size_t i = 213; i < block->Block.size(); ++i) ASSERT_EQ(block->Block[i], 0) << i;
    auto zero = e.WaitReply(3052);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
  }
}

}  // namespace
