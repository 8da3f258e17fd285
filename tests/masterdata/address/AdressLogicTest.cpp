// The address form's own rules: look-ups with quoted values, the key search,
// sort tabs, select mode with 3115, links, the delete cascade, hand-over.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "masterdata/address/AdressLogic.h"
#include "masterdata/address/PickBlocks.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/masterdata/address/WriteFault.h"

namespace kelvo::address {
namespace {

using adrtest::AdrFixture;

class AdrLookups : public AdrFixture {};

TEST_F(AdrLookups, InfoAndAppointmentQueriesTakeAnyStoredValue) {
  // Record values that would end a plain "..." literal or smuggle in a
  // condition of their own.
  const char* nrs[] = {"10001", "1\"2", "1'\"3", "\".OR.", "10002"};
  for (const char* n : nrs) {
    Insert("ADR_INFO", {{"NR", n}, {"FELD1", std::string("Zeile ") + n}});
    Insert("ADR_INFO", {{"NR", n}, {"FELD1", "zweite"}});
    Insert("TERMIN", {{"KUNDE", n}, {"DATUM", "20050101"}, {"KURZTEXT", n}});
  }
  adrtest::Set info(dir_, "ADR_INFO.DBF"), termin(dir_, "TERMIN.DBF");
  for (const char* n : nrs) {
    SCOPED_TRACE(n);
    EXPECT_EQ(info.apollo.Query(InfoQueryExpr(n)), 2u);
    for (info.table.First(); !info.table.Eof(); info.table.Next()) EXPECT_EQ(info.Field("NR"), n);
    EXPECT_EQ(termin.apollo.Query(TerminQueryExpr(n)), 1u);
    EXPECT_EQ(termin.Field("KURZTEXT"), n);
  }
  EXPECT_EQ(InfoQueryExpr("10001"), R"(UPPER(NR)=="10001")");
  EXPECT_EQ(TerminQueryExpr("10001"), R"(UPPER(KUNDE)=="10001")");
  EXPECT_EQ(DokumentQueryExpr("10001"), R"(UPPER(KUNDE)=="10001   ")");
  EXPECT_EQ(DokumentQueryExpr("ab"), R"(UPPER(KUNDE)=="AB   ")");
}

TEST_F(AdrLookups, KeySearchUsesTheWholeSearchEdit) {
  Insert("ADRESSEN", {{"KU_NR", "10001"}, {"SUCH", "SCHMIDTBAU"}});
  Insert("ADRESSEN", {{"KU_NR", "10002"}, {"SUCH", "SCHMIDTBAUER"}});
  Insert("ADRESSEN", {{"KU_NR", "10003"}, {"SUCH", "SCHMIDTBAUERIN"}});
  adrtest::Set adr(dir_, "ADRESSEN.DBF");
  adr.apollo.SetOrder(2);  // SSUCH
  EXPECT_EQ(SearchKey("SCHMIDTBAUER", 1), "SCHMIDTBAUER");
  EXPECT_EQ(SearchKey("SCHMIDTBAUERINNEN", 1), "SCHMIDTBAUERINN");
  EXPECT_EQ(SearchKey("1000123", 0), "10001");
  EXPECT_TRUE(IncrementalSeek(adr.apollo, SearchKey("SCHMIDTBAUER", 1)));
  EXPECT_EQ(adr.Field("KU_NR"), "10002");
  EXPECT_TRUE(IncrementalSeek(adr.apollo, SearchKey("SCHMIDTBAUERI", 1)));
  EXPECT_EQ(adr.Field("KU_NR"), "10003");
  // A miss stays on the next higher key and asks for the beep.
  EXPECT_FALSE(IncrementalSeek(adr.apollo, SearchKey("SCHMIDTBAUERA", 1)));
  EXPECT_EQ(adr.Field("KU_NR"), "10003");
  EXPECT_FALSE(adr.env.SoftSeek());
}

TEST(AdrSalutation, ClickTogglesHerrAndFrauOnly) {
  const struct {
    const char* now;
    const char* next;
  } cases[] = {{"", "Herr"}, {"Herr", "Frau"}, {"Frau", "Herr"}, {"Dr.", "Dr."}, {"herr", "herr"}, {" Herr", " Herr"}};
  for (const auto& c : cases) EXPECT_EQ(NextSalutation(c.now), c.next) << '"' << c.now << '"';
}

class AdrTermin : public AdrFixture {};

TEST_F(AdrTermin, YearsBefore1950MoveOneCentury) {
  const struct {
    int y, m, d;      // entered
    int ey, em, ed;  // kept
  } cases[] = {
      {1949, 6, 15, 2049, 6, 15},  {1905, 1, 1, 2005, 1, 1},   {1950, 1, 1, 1950, 1, 1},
      {1999, 12, 31, 1999, 12, 31}, {2003, 3, 4, 2003, 3, 4},  {1930, 2, 1, 2030, 2, 1},
      {1904, 2, 29, 2004, 2, 29},  {1600, 2, 29, 1700, 2, 28},  // 1700 has no 29 February
  };
  Insert("TERMIN", {{"KUNDE", "10001"}, {"DATUM", "20050101"}, {"KURZTEXT", "alt"}});
  adrtest::Set t(dir_, "TERMIN.DBF");
  InstallTerminDateRule(t.table);
  db::TField& datum = t.table.FieldByName("DATUM");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    const rtl::TDateTime want = rtl::EncodeDate(c.ey, c.em, c.ed);
    // A changed row and a new one alike.
    t.apollo.GoTo(1);
    t.table.Edit();
    datum.SetAsDateTime(rtl::EncodeDate(c.y, c.m, c.d));
    EXPECT_EQ(datum.AsDateTime(), want);
    t.table.Post();
    EXPECT_EQ(datum.AsDateTime(), want);
    t.table.Append();
    t.table.FieldByName("KUNDE").SetAsString("10001");
    datum.SetAsDateTime(rtl::EncodeDate(c.y, c.m, c.d));
    t.table.Post();
    EXPECT_EQ(datum.AsDateTime(), want);
  }
  // A date typed as text takes the same way; an emptied date stays empty.
  t.apollo.GoTo(1);
  t.table.Edit();
  datum.SetAsString("15.06.1930");
  EXPECT_EQ(datum.AsDateTime(), rtl::EncodeDate(2030, 6, 15));
  datum.Clear();
  EXPECT_TRUE(datum.IsNull());
  t.table.Post();
  EXPECT_TRUE(datum.IsNull());
  // The rows as stored: the changed one emptied, one appended per date.
  const auto rows = Scan("TERMIN");
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  EXPECT_EQ(rows[0].at("DATUM"), "");
  EXPECT_EQ(rows[1].at("DATUM"), "20490615");
  EXPECT_EQ(rows[8].at("DATUM"), "17000228");
}

TEST(AdrSortTabs, OrderFromTheStateIniIsClamped) {
  const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {6, 5}, {7, 5}, {14, 5}, {0, 0}, {-3, 0}, {99999, 5}};
  for (auto [order, tab] : cases) EXPECT_EQ(SortTabForOrder(order), tab) << order;
  EXPECT_EQ(OrderForSortTab(5), 6);
  EXPECT_STREQ(kSortTabCaptions[4], "       PLZ      ");
  EXPECT_EQ(InfoCaption("Ansprechpartner"), "Ansprechpa");
  EXPECT_EQ(InfoCaption("Öffnungsz."), "Öffnungsz.");
}

TEST(AdrSelectMode, SkipInitServesOneShowAnd3115GuardsAVisibleForm) {
  TSelectState s;
  EXPECT_TRUE(s.BeginShow());
  s.SetSelectMode(true);
  EXPECT_TRUE(s.Hide());  // tables kept
  EXPECT_TRUE(s.SkipInit());
  EXPECT_FALSE(s.BeginShow());  // the next show keeps the position
  EXPECT_FALSE(s.SkipInit());   // ... and only that one
  // 3115 while visible: select mode ends, nothing is closed.
  EXPECT_FALSE(s.EndSelectMode(/*visible=*/true));
  EXPECT_FALSE(s.SelectMode());
  EXPECT_FALSE(s.Hide());  // a normal hide now: save and close
  EXPECT_TRUE(s.BeginShow());
  // 3115 on a hidden form in select mode: the hide processing runs, and the
  // next show initialises again.
  s.SetSelectMode(true);
  EXPECT_TRUE(s.Hide());
  EXPECT_TRUE(s.TablesKept());
  EXPECT_TRUE(s.EndSelectMode(/*visible=*/false));
  EXPECT_FALSE(s.TablesKept());
  EXPECT_FALSE(s.SkipInit());
  EXPECT_TRUE(s.BeginShow());
}

TEST(AdrLinks, OnlyMailtoHttpAndHttps) {
  struct C {
    const char* in;
    bool web;
    bool ok;
    const char* address;
  };
  const C cases[] = {
      {"info@baeckerei-haeusler.de", false, true, "mailto:info@baeckerei-haeusler.de"},
      {" MAILTO:a@b.de ", false, true, "mailto:a@b.de"},
      {"", false, false, ""},
      {"a@b.de\nBcc: x", false, false, ""},
      {"www.haeusler.de", true, true, "http://www.haeusler.de"},
      {"https://www.haeusler.de/a?b=1", true, true, "https://www.haeusler.de/a?b=1"},
      {"HTTP://x.de", true, true, "HTTP://x.de"},
      {"file:///etc/passwd", true, false, ""},
      {"javascript://alert(1)", true, false, ""},
      {"smb://server/share", true, false, ""},
      {"", true, false, ""},
      {"x.de\r\n", true, true, "http://x.de"},
      {"x.de\tfoo", true, false, ""},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in);
    const TLink l = c.web ? WebLink(c.in) : MailLink(c.in);
    EXPECT_EQ(l.Ok, c.ok);
    if (c.ok) EXPECT_EQ(l.Address, c.address);
    if (!c.ok) EXPECT_FALSE(l.Message.empty());
  }
  EXPECT_EQ(WebLink("file:///etc/passwd").Message,
            "Die WWW-Adresse \"file:///etc/passwd\" wird nicht geöffnet: nur Adressen mit http:// oder https:// "
            "sind erlaubt.");
  EXPECT_EQ(OpenLink(WebLink("ftp://x")), WebLink("ftp://x").Message);
}

// The desktop opener gets the address as one argument: a fake xdg-open in
// PATH writes down its arguments, and shell syntax in the address stays text.
TEST(AdrLinks, OpenerGetsOneArgumentNoShell) {
  testsupport::TempDir dir("adrlink");
  const std::string out = dir / "args.txt", pwned = dir / "pwned";
  {
    std::ofstream f(dir / "xdg-open");
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out << ".tmp'\nmv '" << out
      << ".tmp' '" << out << "'\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir.path() + ":" + saved).c_str(), 1);
  const std::string www = "x.de/$(touch " + pwned + ");touch " + pwned;
  const std::string msg = OpenLink(WebLink(www));
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(msg, "");
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "[http://" + www + "]\n");
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

// ---- delete cascade

class AdrDelete : public AdrFixture {
 protected:
  void SetUp() override {
    AdrFixture::SetUp();
    Insert("ADRESSEN", {{"KU_NR", "10001"}, {"FA_TITEL", "Bäckerei Häusler"}, {"RECHANSCHR", "10002"}});
    Insert("ADRESSEN", {{"KU_NR", "10002"}, {"FA_TITEL", "Häusler Holding"}});
    Insert("ADRESSEN", {{"KU_NR", "10003"}, {"FA_TITEL", "Maler Moser"}});
    Insert("ADR_INFO", {{"NR", "10001"}, {"FELD1", "Filiale Nord"}});
    Insert("ADR_INFO", {{"NR", "10001"}, {"FELD1", "Filiale Süd"}});
    Insert("ADR_INFO", {{"NR", "10002"}, {"FELD1", "10001"}, {"FELD2", "Bäckerei Häusler"}});
    Insert("ADR_INFO", {{"NR", "10002"}, {"FELD1", "10003"}});
    Insert("ADR_INFO", {{"NR", "10003"}, {"FELD1", "Werkstatt"}});
    Insert("TERMIN", {{"KUNDE", "10001"}, {"DATUM", "20050201"}, {"KURZTEXT", "Lieferung"}});
    Insert("TERMIN", {{"KUNDE", "10001"}, {"DATUM", "20050301"}, {"KURZTEXT", "Abrechnung"}});
    Insert("TERMIN", {{"KUNDE", "10003"}, {"DATUM", "20050301"}, {"KURZTEXT", "Angebot"}});
  }
  struct Sets {
    adrtest::Set adr, info, termin;
    explicit Sets(const std::string& d, xb::FileSystem* fs = nullptr)
        : adr(d, "ADRESSEN.DBF", fs), info(d, "ADR_INFO.DBF", fs), termin(d, "TERMIN.DBF", fs) {
      EXPECT_TRUE(adr.apollo.Seek("10001"));
    }
    TAdressTables Tables() { return {&adr.apollo, nullptr, &info.apollo, &termin.apollo}; }
  };
  void ExpectUnchanged() {
    EXPECT_EQ(Live("ADRESSEN"), 3u);
    EXPECT_EQ(Live("ADR_INFO"), 5u);
    EXPECT_EQ(Live("TERMIN"), 3u);
  }
};

TEST_F(AdrDelete, RemovesTheAddressWithItsLinesAndAppointments) {
  Sets s(dir_);
  const TDeleteResult r = DeleteAddress(s.Tables());
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_TRUE(r.Changed);
  std::set<std::string> adr, info, termin;
  for (auto& a : Scan("ADRESSEN")) adr.insert(a["KU_NR"]);
  for (auto& a : Scan("ADR_INFO")) info.insert(a["NR"] + "/" + a["FELD1"]);
  for (auto& a : Scan("TERMIN")) termin.insert(a["KUNDE"] + "/" + a["KURZTEXT"]);
  EXPECT_EQ(adr, (std::set<std::string>{"10002", "10003"}));
  EXPECT_EQ(info, (std::set<std::string>{"10002/10003", "10003/Werkstatt"}));
  EXPECT_EQ(termin, (std::set<std::string>{"10003/Angebot"}));
  EXPECT_FALSE(s.info.apollo.QueryActive());
  EXPECT_FALSE(s.termin.apollo.QueryActive());
  EXPECT_EQ(s.adr.table.State(), db::TDataSetState::dsBrowse);
}

// Another user's lock on the address, on one of its info lines or on one of
// its appointments: the lock message, and nothing deleted.
TEST_F(AdrDelete, ALockAnywhereLeavesEverythingAsItWas) {
  struct C {
    const char* table;
    const char* seek;
  };
  const C cases[] = {{"ADRESSEN", "10001"}, {"ADR_INFO", "FILIALE SÜD"}, {"TERMIN", "10001"}, {"ADR_INFO", "10001"}};
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.seek);
    adrtest::Set other(dir_, std::string(c.table) + ".DBF");
    if (std::string(c.table) == "TERMIN") other.apollo.SetOrder(2);
    ASSERT_TRUE(other.apollo.Seek(c.seek));
    other.table.Edit();  // the other user's lock
    {
      Sets s(dir_);
      const TDeleteResult r = DeleteAddress(s.Tables());
      EXPECT_FALSE(r.Ok);
      EXPECT_FALSE(r.Changed);
      EXPECT_EQ(r.Message, kLockMessage);
      EXPECT_EQ(s.adr.table.State(), db::TDataSetState::dsBrowse);
      EXPECT_EQ(s.adr.Field("KU_NR"), "10001");
    }
    other.table.Cancel();
    ExpectUnchanged();
  }
}

// A write that fails half-way through a cascade (a full or failing disk):
// the rows changed so far are put back, the failure is reported in German
// and never as done. Each write of the cascade fails once in turn, until
// the cascade runs through without reaching the fault. A failed write of
// an index leaves that index to be rebuilt (the engine writes no more to
// the table then): the rows that could not be put back are named.
TEST_F(AdrDelete, AWriteFaultHalfWayPutsTheRowsBack) {
  const auto adr = Scan("ADRESSEN"), info = Scan("ADR_INFO"), termin = Scan("TERMIN");
  const std::filesystem::path snapshot = dir_ + "-vorher";
  std::filesystem::copy(dir_, snapshot);
  auto restore = [&] {
    for (const auto& e : std::filesystem::directory_iterator(snapshot))
      std::filesystem::copy_file(e.path(), std::filesystem::path(dir_) / e.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  };
  enum class Cascade { Delete, Renumber };
  for (const char* files : {".DBF", ".NSX"}) {
    const bool data = std::string(files) == ".DBF";
    for (Cascade cascade : {Cascade::Renumber, Cascade::Delete}) {
      const bool del = cascade == Cascade::Delete;
      SCOPED_TRACE(std::string(del ? "delete" : "renumber") + ", failing write to " + files);
      adrtest::WriteFaultAt fs;
      int k = 1;
      for (;; ++k) {
        SCOPED_TRACE("failing write " + std::to_string(k));
        restore();
        TDeleteResult r;
        {
          Sets s(dir_, &fs);
          if (!del) {
            s.adr.table.Edit();
            s.adr.table.FieldByName("KU_NR").SetAsString("19876");
          }
          fs.Arm(k, files);
          r = del ? DeleteAddress(s.Tables()) : RenumberAddress(s.Tables(), "10001");
          fs.Disarm();
          if (!del) {
            if (!fs.Reached()) {
              // Through: the moves are listed, and put back as a failed
              // post of the address puts them back.
              ASSERT_TRUE(r.Ok) << r.Message;
              EXPECT_EQ(r.Done.size(), 5u);  // two info lines, the billing line, two appointments
              EXPECT_EQ(UndoRowChanges(r.Done), 0u);
            }
            s.adr.table.Cancel();
          }
          if (!fs.Reached()) {
            ASSERT_TRUE(r.Ok) << r.Message;
            break;
          }
          EXPECT_FALSE(r.Ok);
          EXPECT_FALSE(r.Locked);
          const std::string head = del ? "Die Adresse 10001 wurde nicht gelöscht: Schreibfehler auf dem Datenträger (Test)."
                                       : "Die Adresse 10001 hat ihre Nummer behalten: Schreibfehler auf dem Datenträger (Test).";
          const std::string unchanged = del ? "\r\nIhre Info-Zeilen und Termine sind unverändert."
                                            : "\r\nIhre Info-Zeilen und Termine tragen weiter die Nummer 10001.";
          EXPECT_EQ(r.Message.rfind(head, 0), 0u) << r.Message;
          if (!r.Changed) EXPECT_EQ(r.Message, head + unchanged);
          else EXPECT_NE(r.Message.find("Achtung: "), std::string::npos) << r.Message;
          EXPECT_EQ(s.adr.table.State(), db::TDataSetState::dsBrowse);
          EXPECT_EQ(s.info.table.State(), db::TDataSetState::dsBrowse);
          EXPECT_EQ(s.termin.table.State(), db::TDataSetState::dsBrowse);
          if (data) EXPECT_FALSE(r.Changed) << r.Message;
          if (r.Changed) continue;
        }
        ASSERT_EQ(Scan("ADRESSEN"), adr);
        ASSERT_EQ(Scan("ADR_INFO"), info);
        ASSERT_EQ(Scan("TERMIN"), termin);
        if (!data) continue;
        // The indexes hold the rows as before: the address is found, its
        // rows are queried.
        Sets again(dir_);
        EXPECT_EQ(again.info.apollo.Query(InfoQueryExpr("10001")), 2u);
        EXPECT_EQ(again.termin.apollo.Query(TerminQueryExpr("10001")), 2u);
      }
      // Rows of every table were written in the cascade before it ran
      // through.
      EXPECT_GT(k, del ? 6 : 5);
      if (!del) {
        EXPECT_EQ(Scan("ADR_INFO"), info);
        EXPECT_EQ(Scan("TERMIN"), termin);
      } else {
        EXPECT_EQ(Live("ADRESSEN"), 2u);  // the delete ran through at last
      }
    }
  }
  std::filesystem::remove_all(snapshot);
}

// The lock taken first is held through the delete: the data set's delete
// in edit state keeps it instead of releasing and taking it again.
TEST_F(AdrDelete, DeleteInEditStateKeepsTheLock) {
  adrtest::Set a(dir_, "ADRESSEN.DBF"), b(dir_, "ADRESSEN.DBF");
  ASSERT_TRUE(a.apollo.Seek("10003"));
  a.table.Edit();
  ASSERT_TRUE(b.apollo.Seek("10003"));
  EXPECT_THROW(b.table.Edit(), db::ELockError);
  a.table.Delete();
  EXPECT_EQ(Live("ADRESSEN"), 2u);
}

// ---- hand-over

TEST_F(AdrLookups, HandOverPostsTheRegisteredBlock) {
  win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
  win16::SetMessageBus(win16::MakeLocalMessageBus());
  Insert("ADRESSEN", {{"KU_NR", "10001"},
                      {"FA_TITEL", "Bäckerei Häusler"},
                      {"ORT", "Bärnau"},
                      {"RABATT", "3.5"},
                      {"KM", "12"},
                      {"LASTRDATE", "20050210"},
                      {"RECHANSCHR", "10002"}});
  adrtest::Set adr(dir_, "ADRESSEN.DBF");
  std::vector<std::pair<win16::WPARAM, win16::LPARAM>> got;
  const win16::HWND caller = win16::RegisterWindow("Lieferanten", "QUELM", [&](win16::HWND, uint16_t msg,
                                                                               win16::WPARAM w, win16::LPARAM l) {
    if (msg == kReplyHandOver) got.emplace_back(w, l);
    return win16::LRESULT{0};
  });
  const THandOver h = HandOverAddress(adr.table, caller);
  ASSERT_TRUE(h.Posted) << h.Message;
  win16::ProcessPostedMessages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, h.Block);
  EXPECT_EQ(got[0].second, kRequestAdresse);
  EXPECT_EQ(win16::GlobalSize(h.Block), 608u);
  std::array<uint8_t, TAdressUebernahme::Size> bytes{};
  std::memcpy(bytes.data(), win16::GlobalLock(h.Block), bytes.size());
  win16::GlobalUnlock(h.Block);
  const TAdressUebernahme a = TAdressUebernahme::FromBytes(bytes);
  EXPECT_EQ(a.KU_NR, "10001");
  EXPECT_EQ(a.FA_TITEL, "Bäckerei Häusler");
  EXPECT_EQ(a.ORT, "Bärnau");
  EXPECT_DOUBLE_EQ(a.RABATT, 3.5);
  EXPECT_EQ(a.KM, 12);
  EXPECT_EQ(a.LASTRDATE, "10.02.2005");
  EXPECT_EQ(a.RECHANSCHR, "10002");
  EXPECT_EQ(bytes, AddressBlock(adr.table).ToBytes());
  // Registered for that window only.
  EXPECT_FALSE(TakePickBlock(h.Block, TBlockKind::Adresse, 608, caller + 1));
  EXPECT_TRUE(TakePickBlock(h.Block, TBlockKind::Adresse, 608, caller));
  EXPECT_FALSE(TakePickBlock(h.Block, TBlockKind::Adresse, 608, caller));
  win16::GlobalFree(h.Block);
  win16::DestroyWindow(caller);
  win16::SetMessageBus(nullptr);
  win16::SetGlobalHeap(nullptr);
}

}  // namespace
}  // namespace kelvo::address
