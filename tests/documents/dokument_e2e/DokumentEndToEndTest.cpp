// The document lists the way the suite's programs use them: a real QUELM on
// a virtual display over a large register, this test as the program that
// asks for a document and reads the block it gets.
#include "tests/support/E2e.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "core/money/DokumentMoney.h"
#include "core/numbers/Numbers.h"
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

// The block a program expects for the current row of W, read through the
// engine as another program reads the table: everything but the journal
// fields, in EUR when the document was written in EUR.
kelvo::TDokumentUebernahme BlockOf(const xb::WorkArea& w) {
  auto s = [&](const char* f) { return Trim(charset::AnsiToUtf8(w.GetRaw(w.F(f)))); };
  auto n = [&](const char* f) { return w.GetNumber(w.F(f)); };
  kelvo::TDokumentUebernahme b;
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
  const bool euro = w.GetLogical(w.F("ISEURO"));
  b.ISEURO = euro ? 1 : 0;
  if (euro) kelvo::DokumentToEuro(b);
  return b;
}

// A row of the register the test asks for.
struct Row {
  std::string key;  // ID + NAME
  kelvo::TDokumentUebernahme block;
  std::string kunde;
  std::string number;  // NAME by the mask, as the number edit shows it
};

// The rows of the register's second half that the test uses, found in one
// pass: quotes in EUR and in DM, an invoice, and invoices of the journal
// by state.
struct Targets {
  std::optional<Row> euroQuote, dmQuote, invoice;
  std::vector<Row> open, paid, overpaid, tolerated;
};

Targets FindTargets(const std::string& file) {
  Targets t;
  xb::WorkArea w(std::make_shared<xb::Environment>());
  xb::OpenOptions natural;  // record order is enough: no index
  natural.openIndex = false;
  w.Open(file, natural);
  for (uint32_t r = w.RecCount() / 2; r <= w.RecCount(); ++r) {
    w.GoTo(r);
    if (w.Deleted()) continue;
    auto s = [&](const char* f) { return Trim(charset::AnsiToUtf8(w.GetRaw(w.F(f)))); };
    const std::string id = s("ID");
    Row row;
    row.key = id + s("NAME");
    row.kunde = s("KUNDE");
    row.number = kelvo::FormatDocNumber(s("NAME"), "nnnnnb/jj");
    if (id == "1" && s("BETREFF").find("Variante") == std::string::npos) {
      std::optional<Row>& slot = w.GetLogical(w.F("ISEURO")) ? t.euroQuote : t.dmQuote;
      if (!slot) {
        row.block = BlockOf(w);
        slot = row;
      }
      continue;
    }
    if (id != "3" || w.GetLogical(w.F("FREMD")) || s("FAELLIG").empty()) continue;
    const double betrag = w.GetNumber(w.F("BETRAG")), paid = w.GetNumber(w.F("BEZAHLUNG"));
    if (betrag <= 0) continue;
    if (!t.invoice) t.invoice = row;
    std::vector<Row>* list = nullptr;
    if (paid > betrag + 0.001) list = &t.overpaid;
    else if (paid > betrag - 0.001) list = &t.paid;
    else if (w.GetLogical(w.F("RECHBEZ"))) list = &t.tolerated;
    else if (paid == 0) list = &t.open;
    if (list != nullptr && list->size() < 2) list->push_back(row);
  }
  return t;
}

// The pixels of pure red text ("color: red") in IMG: their bounding box,
// empty when there are none.
QRect RedBox(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (qRed(p) >= 200 && qGreen(p) <= 70 && qBlue(p) <= 70) box |= QRect(x, y, 1, 1);
    }
  return box;
}

bool SameIn(const QImage& a, const QImage& b, const QRect& r) {
  return a.size() == b.size() && a.copy(r) == b.copy(r);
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

// The register of a firm that has worked for years: 100,000 documents of
// every type (kelvosetup --documents), one QUELM for every request.
TEST(DokumentEndToEnd, ListsOfAHundredThousandDocuments) {
  testsupport::E2eOptions options;
  options.SetupArgs = {"--documents", "100000", "--quiet"};
  options.TimeoutMs = 60000;
  testsupport::E2e e(options);
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "DOKUMENT.DBF");
  ASSERT_FALSE(file.empty());
  {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    ASSERT_EQ(w.RecCount(), 100000u);
  }
  const Targets t = FindTargets(file);
  ASSERT_TRUE(t.euroQuote && t.dmQuote && t.invoice);
  ASSERT_EQ(t.open.size(), 2u);
  ASSERT_EQ(t.paid.size(), 2u);
  ASSERT_FALSE(t.overpaid.empty());
  ASSERT_FALSE(t.tolerated.empty());
  const std::string shots = testsupport::E2e::ScreenshotDir();
  // A tooltip under the pointer would lie over the windows' pictures.
  e.Run({"xdotool", "mousemove", "0", "0"});

  // Each view opens with its own documents: Enter hands over its first row.
  struct View {
    uint16_t request;
    const char* caption;
    const char* id;
    const char* shot;
  };
  const View views[] = {
      {3044, "^tarvo - Projekte$", "0", "e2e-dokument-projekte.png"},
      {3045, "^tarvo - Angebote$", "1", "e2e-dokument-angebote.png"},
      {3046, "^tarvo - Auftragsbestätigungen$", "2", "e2e-dokument-auftragsbestaetigungen.png"},
      {3047, "^tarvo - Rechnungen$", "3", "e2e-dokument-rechnungsauswahl.png"},
      {3048, "^tarvo - Bestellungen$", "4", "e2e-dokument-bestellungen.png"},
      {3051, "^tarvo - Nachkalkulationen$", "6", "e2e-dokument-nachkalkulationen.png"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.request);
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(v.request, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow(v.caption);
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(e.ScreenshotPainted(*win, shots + "/" + v.shot)) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(v.request);
    ASSERT_TRUE(block) << e.Error();
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.ID, v.id);
    auto zero = e.WaitReply(v.request);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
    ASSERT_TRUE(e.WaitWindowGone(v.caption)) << e.Error();
  }

  // A quote written in EUR, found by the number typed into the number edit
  // (digits overwrite the shown number): Enter hands it over byte for byte,
  // in EUR, then the hide answers with 0.
  {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(3045, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Angebote$");
    ASSERT_TRUE(win) << e.Error();
    // The digits of the serial, over the literal, the year's digits.
    const std::string& number = t.euroQuote->number;
    const std::size_t slash = number.find('/');
    ASSERT_NE(slash, std::string::npos) << number;
    ASSERT_TRUE(e.Key(*win, "Home") && e.Type(*win, number.substr(0, slash)) && e.Key(*win, "Right") &&
                e.Type(*win, number.substr(slash + 1)))
        << e.Error();
    ASSERT_TRUE(e.ScreenshotPainted(*win, shots + "/e2e-dokument-angebot.png")) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(3045);
    ASSERT_TRUE(block) << e.Error();
    const auto want = t.euroQuote->block.ToBytes();
    ASSERT_EQ(block->Block.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), block->Block.begin())) << t.euroQuote->key;
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.ID + got.NAME, t.euroQuote->key);
    EXPECT_EQ(got.ISEURO, 1);
    auto zero = e.WaitReply(3045);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
    ASSERT_TRUE(e.WaitWindowGone("^tarvo - Angebote$")) << e.Error();
  }

  // The same quote asked for by the request's key.
  {
    kelvo::TFormRequest r;
    r.SeekKey = t.euroQuote->key;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(3045, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Angebote$");
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(3045);
    ASSERT_TRUE(block) << e.Error();
    const auto want = t.euroQuote->block.ToBytes();
    ASSERT_EQ(block->Block.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), block->Block.begin())) << t.euroQuote->key;
    ASSERT_TRUE(e.WaitReply(3045));
    ASSERT_TRUE(e.WaitWindowGone("^tarvo - Angebote$")) << e.Error();
  }

  // A quote in DM found by full text: the first word of its subject and its
  // number (subject and type with number are the row's text). Enter
  // searches, Enter takes the one hit, byte for byte.
  {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(3045, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Angebote$");
    ASSERT_TRUE(win) << e.Error();
    const std::string& betreff = t.dmQuote->block.BETREFF;
    const std::string query = betreff.substr(0, betreff.find_first_of(" ,")) + " " + t.dmQuote->number;
    ASSERT_TRUE(e.Key(*win, "alt+t") && e.Type(*win, query)) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    ASSERT_TRUE(e.ScreenshotPainted(*win, shots + "/e2e-dokument-volltext.png")) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
    auto block = e.WaitReply(3045);
    ASSERT_TRUE(block) << e.Error();
    const auto want = t.dmQuote->block.ToBytes();
    ASSERT_EQ(block->Block.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), block->Block.begin())) << t.dmQuote->key << " " << query;
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.ISEURO, 0);
    ASSERT_TRUE(e.WaitReply(3045));
    ASSERT_TRUE(e.WaitWindowGone("^tarvo - Angebote$")) << e.Error();
  }

  // The journal on invoices of each state, as the window shows them: an
  // overpaid invoice shows its open amount in red, a tolerated shortfall
  // a red line below the amounts; open and paid ones nothing red, and two
  // paid invoices show the same open amount (0,00) where an open one shows
  // its amount.
  // Each invoice looks different (number, customer, amounts): a picture
  // equal to the one before would still be the last invoice's.
  QImage before;
  auto journal = [&](const Row& row, const char* shot) {
    QImage img;
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    r.SeekKey = row.key;
    r.Flags = kelvo::TFormRequest::FlagReadOnly;
    EXPECT_TRUE(e.Post(3047, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Rechnungen$");
    EXPECT_TRUE(win) << e.Error();
    if (!win) return img;
    const std::string path = shots + "/" + shot;
    EXPECT_TRUE(e.WaitUntil(
        [&] { return e.ScreenshotPainted(*win, path) && img.load(QString::fromStdString(path)) && img != before; },
        "the journal showing " + row.key))
        << e.Error();
    before = img;
    EXPECT_TRUE(e.Key(*win, "Escape")) << e.Error();
    auto zero = e.WaitReply(3047);
    EXPECT_TRUE(zero) << e.Error();
    if (zero) EXPECT_EQ(zero->WParam, 0);
    EXPECT_TRUE(e.WaitWindowGone("^tarvo - Rechnungen$")) << e.Error();
    return img;
  };
  {
    const QImage over = journal(t.overpaid[0], "e2e-rechnung-ueberzahlt.png");
    const QImage tolerated = journal(t.tolerated[0], "e2e-rechnung-geduldet.png");
    const QImage open1 = journal(t.open[0], "e2e-rechnung-offen.png");
    const QImage open2 = journal(t.open[1], "e2e-rechnung-offen2.png");
    const QImage paid1 = journal(t.paid[0], "e2e-rechnung-bezahlt.png");
    const QImage paid2 = journal(t.paid[1], "e2e-rechnung-bezahlt2.png");
    for (const QImage* img : {&over, &tolerated, &open1, &open2, &paid1, &paid2}) ASSERT_FALSE(img->isNull());
    const QRect offen = RedBox(over), line = RedBox(tolerated);
    ASSERT_FALSE(offen.isEmpty()) << "overpaid: no red amount";
    ASSERT_FALSE(line.isEmpty()) << "tolerated: no red line";
    EXPECT_GT(line.top(), offen.bottom()) << "the shortfall's line lies below the amounts";
    EXPECT_GT(line.width(), offen.width());
    for (const QImage* img : {&open1, &open2, &paid1, &paid2}) EXPECT_TRUE(RedBox(*img).isEmpty());
    // The open-amount edit: its text ends where the red amount ends.
    const QRect amount(std::max(0, offen.right() - 90), std::max(0, offen.top() - 2), std::min(91, offen.right() + 1),
                       offen.height() + 4);
    EXPECT_TRUE(SameIn(paid1, paid2, amount)) << "two paid invoices: 0,00 in both";
    EXPECT_FALSE(SameIn(open1, paid1, amount)) << "an open invoice shows its amount";
    EXPECT_FALSE(SameIn(open2, paid1, amount));
    EXPECT_FALSE(SameIn(open1, open2, amount)) << t.open[0].key << " " << t.open[1].key;
  }

  // An external filter narrows the invoice list to one customer: its first
  // and its last row belong to him.
  for (const char* keys : {"Home Return", "End Return"}) {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    r.FilterText = FilterPointer("KUNDE='" + t.invoice->kunde + "'");
    ASSERT_TRUE(e.Post(3047, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Rechnungen$");
    ASSERT_TRUE(win) << e.Error();
    if (std::string(keys) == "End Return")
      ASSERT_TRUE(e.ScreenshotPainted(*win, shots + "/e2e-dokument-filter.png")) << e.Error();
    ASSERT_TRUE(e.Key(*win, keys)) << e.Error();
    auto block = e.WaitReply(3047);
    ASSERT_TRUE(block) << e.Error();
    kelvo::TDokumentUebernahme got;
    ASSERT_TRUE(got.Read(block->Block.data(), block->Block.size()));
    EXPECT_EQ(got.KUNDE, t.invoice->kunde) << keys;
    EXPECT_EQ(got.ID, "3");
    ASSERT_TRUE(e.WaitReply(3047));
    ASSERT_TRUE(e.WaitWindowGone("^tarvo - Rechnungen$")) << e.Error();
  }

  // A broken filter: an empty list, one line on QUELM's stderr, no crash.
  {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    r.FilterText = FilterPointer("BETRAG >");
    ASSERT_TRUE(e.Post(3047, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Rechnungen$");
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(e.ScreenshotPainted(*win, shots + "/e2e-dokument-filter-kaputt.png")) << e.Error();
    ASSERT_TRUE(e.Key(*win, "Return Escape")) << e.Error();
    auto zero = e.WaitReply(3047);
    ASSERT_TRUE(zero) << e.Error();
    EXPECT_EQ(zero->WParam, 0);
    EXPECT_NE(e.QuelmStderr().find("Filterausdruck abgelehnt"), std::string::npos) << e.QuelmStderr();
    EXPECT_TRUE(e.QuelmRuns());
    ASSERT_TRUE(e.WaitWindowGone("^tarvo - Rechnungen$")) << e.Error();
  }

  // 3052 and 3057 pick a text document: (block, 3057), then (0, 3052).
  for (uint16_t request : {3052, 3057}) {
    kelvo::TFormRequest r;
    r.IniName = e.MainIni();
    ASSERT_TRUE(e.Post(request, RequestBytes(r))) << e.Error();
    auto win = e.WaitWindow("^tarvo - Textdokumente$");
    ASSERT_TRUE(win) << e.Error();
    if (request == 3052) ASSERT_TRUE(e.ScreenshotPainted(*win, shots + "/e2e-textdok.png")) << e.Error();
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
    ASSERT_TRUE(e.WaitWindowGone("^tarvo - Textdokumente$")) << e.Error();
  }
}

}  // namespace
