// The address form the way a user works with it: a real QUELM on a virtual
// display with 10,000 addresses, this test as the program that asks for an
// address (3035), the keyboard typing into the real window.
#include "tests/support/E2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"
#include "platform/xbase/Lock.h"
#include "tools/kelvosetup/ManyAddresses.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "^tarvo - Adressen$";

std::string TableFile(const std::string& dataDir, const char* name) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dataDir, ec))
    if (::strcasecmp(e.path().filename().c_str(), name) == 0) return e.path().string();
  return {};
}

// Another process holds the record lock of RECNO in DBF: asked of the
// kernel without taking the lock (taking it to test it could turn the other
// program's own attempt away).
bool LockedByAnother(const std::string& dbf, uint32_t recno) {
  const int fd = ::open(dbf.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(xb::kLockBase + recno);
  fl.l_len = 1;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

// The record's bytes as stored.
std::string RecordBytes(const std::string& dbf, uint32_t recno) {
  xb::WorkArea w(std::make_shared<xb::Environment>());
  w.Open(dbf);
  w.GoTo(recno);
  std::string s;
  for (int i = 0; i < w.FieldCount(); ++i) s += w.GetRaw(i) + "|";
  return s + (w.Deleted() ? "*" : " ");
}

// A second workstation: its own display and session, QUELM on the first
// run's data directory.
testsupport::E2eOptions SecondStation(const testsupport::E2e& first) {
  testsupport::E2eOptions o;
  o.DataDir = first.DataDir();
  o.JoinSession = false;
  return o;
}

testsupport::E2eOptions TenThousand() {
  testsupport::E2eOptions o;
  o.SetupArgs = {"--addresses", "10000"};
  return o;
}

std::vector<uint8_t> Request(const testsupport::E2e& e, const std::string& seekKey = {}) {
  kelvo::TFormRequest r;
  r.SeekKey = seekKey;
  r.SelectMode = 1;
  r.IniName = e.MainIni();
  const auto b = r.ToBytes();
  return {b.begin(), b.end()};
}

kelvo::TAdressUebernahme Block(const testsupport::E2eReply& r) {
  std::array<uint8_t, kelvo::TAdressUebernahme::Size> bytes{};
  EXPECT_EQ(r.Block.size(), bytes.size());
  std::copy_n(r.Block.begin(), std::min(r.Block.size(), bytes.size()), bytes.begin());
  return kelvo::TAdressUebernahme::FromBytes(bytes);
}

// Types TEXT into a search edit as a user does: in lower case (the edit
// shows upper case; a key typed with Shift does not start a search).
bool TypeSearch(testsupport::E2e& e, const std::string& win, const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e.Type(win, lower);
}

// The hand-over block, then the zero reply of the hide.
std::optional<kelvo::TAdressUebernahme> Picked(testsupport::E2e& e) {
  auto block = e.WaitReply(3035);
  if (!block || block->Block.empty()) return std::nullopt;
  auto zero = e.WaitReply(3035);
  EXPECT_TRUE(zero && zero->WParam == 0);
  return Block(*block);
}

// One session: find by number, by search term and by full text, pick each;
// a cancel answers 3025 (0, 3035).
TEST(AdressEndToEnd, FindByNumberSearchTermAndFullTextAndPick) {
  testsupport::E2e e(TenThousand());
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();

  // By number: typed into "Kunden-Nr" (which has the focus), Enter picks.
  ASSERT_TRUE(e.Post(3035, Request(e))) << e.Error();
  auto win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  const std::string nr = kelvosetup::ManyAddressNumber(1234);
  ASSERT_TRUE(TypeSearch(e, *win, nr)) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-nummer.png"));
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  auto a = Picked(e);
  ASSERT_TRUE(a) << e.Error() << e.QuelmStderr();
  EXPECT_EQ(a->KU_NR, nr);
  EXPECT_EQ(a->FA_TITEL, kelvosetup::ManyAddressFirm(1234, 1));
  EXPECT_EQ(a->ORT, kelvosetup::ManyAddressPlace(1234, 1));
  ASSERT_TRUE(e.WaitWindowGone(kTitle)) << e.Error();

  // By search term: "Suchbegriff" (Alt+G), the whole term of 15 characters.
  ASSERT_TRUE(e.Post(3035, Request(e))) << e.Error();
  win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  const std::string such = kelvosetup::ManyAddressSearchTerm(8765, 1);
  ASSERT_TRUE(e.Key(*win, "alt+g")) << e.Error();
  ASSERT_TRUE(TypeSearch(e, *win, such)) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-suchbegriff.png"));
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  a = Picked(e);
  ASSERT_TRUE(a) << e.Error() << e.QuelmStderr();
  EXPECT_EQ(a->KU_NR, kelvosetup::ManyAddressNumber(8765));
  EXPECT_EQ(a->SUCH, such);
  ASSERT_TRUE(e.WaitWindowGone(kTitle)) << e.Error();

  // By full text: "Textsuche" (Alt+T), Enter searches, Enter picks the hit.
  const std::string firm = kelvosetup::ManyAddressFirm(4321, 1), place = kelvosetup::ManyAddressPlace(4321, 1);
  ASSERT_TRUE(e.Post(3035, Request(e))) << e.Error();
  win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+t")) << e.Error();
  ASSERT_TRUE(e.Type(*win, firm + " " + place)) << e.Error();
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  e.Pump();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-volltext.png"));
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  a = Picked(e);
  ASSERT_TRUE(a) << e.Error() << e.QuelmStderr();
  EXPECT_EQ(a->FA_TITEL, firm);
  EXPECT_EQ(a->ORT, place);
  ASSERT_TRUE(e.WaitWindowGone(kTitle)) << e.Error();

  // Cancel: Escape hides the form, the caller gets 3025 (0, 3035) only.
  ASSERT_TRUE(e.Post(3035, Request(e, "10001"))) << e.Error();
  win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  const auto zero = e.WaitReply(3035);
  ASSERT_TRUE(zero) << e.Error();
  EXPECT_EQ(zero->WParam, 0);
  EXPECT_TRUE(zero->Block.empty());
  EXPECT_TRUE(e.QuelmRuns());
}

// Another program holds the lock of an address: Ändern shows the lock
// message and the record stays as it was.
TEST(AdressEndToEnd, ALockHeldElsewhereShowsTheMessageAndChangesNothing) {
  testsupport::E2e e(TenThousand());
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "ADRESSEN.DBF");
  ASSERT_FALSE(file.empty());
  xb::WorkArea other(std::make_shared<xb::Environment>());
  other.Open(file);
  other.SetOrder(1);
  ASSERT_TRUE(other.Seek("10001"));
  const std::string before = other.GetRaw(other.F("FA_TITEL")) + other.GetRaw(other.F("NAME"));
  other.Edit();  // the other station's lock

  ASSERT_TRUE(e.Post(3035, Request(e, "10001"))) << e.Error();
  const auto win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+adiaeresis")) << e.Error();
  const auto box = e.WaitWindow("^QUELM$");  // the message box
  ASSERT_TRUE(box) << e.Error();
  e.Pump();
  ASSERT_TRUE(e.Screenshot(*box, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-sperre.png"));
  ASSERT_TRUE(e.Key(*box, "Return")) << e.Error();
  other.Cancel();
  xb::WorkArea check(std::make_shared<xb::Environment>());
  check.Open(file);
  check.SetOrder(1);
  ASSERT_TRUE(check.Seek("10001"));
  EXPECT_EQ(check.GetRaw(check.F("FA_TITEL")) + check.GetRaw(check.F("NAME")), before);
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  EXPECT_TRUE(e.WaitReply(3035)) << e.Error();
}

// A second QUELM in another session on the same data directory edits
// 10001 (its Ändern holds the record lock): Ändern in the first shows the
// lock message and changes nothing; once the second cancels, the lock is
// gone.
TEST(AdressEndToEnd, ASecondQuelmEditingTheAddressLocksItForTheFirst) {
  testsupport::E2e e(TenThousand());
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  testsupport::E2e second(SecondStation(e));
  if (!second.Available()) GTEST_SKIP() << second.Missing();
  ASSERT_TRUE(second.Start()) << second.Error();
  const std::string file = TableFile(e.DataDir(), "ADRESSEN.DBF");
  ASSERT_FALSE(file.empty());
  uint32_t recno = 0;
  {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    w.SetOrder(1);
    ASSERT_TRUE(w.Seek("10001"));
    recno = w.RecNo();
  }
  const std::string before = RecordBytes(file, recno);

  // The second station: a program of its session asks for 10001, Alt+Ä.
  ASSERT_TRUE(second.Background({second.Suitecall(), "post", "3035", "self", "--record", "TFormRequest",
                                 "SeekKey=10001", "IniName=" + second.MainIni(), "--timeout", "120000"}))
      << second.Error();
  const auto other = second.WaitWindow(kTitle);
  ASSERT_TRUE(other) << second.Error();
  ASSERT_TRUE(second.Key(*other, "alt+adiaeresis")) << second.Error();
  ASSERT_TRUE(second.WaitUntil([&] { return LockedByAnother(file, recno); }, "the second QUELM's lock of 10001"))
      << second.Error();

  // The first station: Ändern on the same address.
  ASSERT_TRUE(e.Post(3035, Request(e, "10001"))) << e.Error();
  const auto win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+adiaeresis")) << e.Error();
  const auto box = e.WaitWindow("^QUELM$");  // the lock message
  ASSERT_TRUE(box) << e.Error();
  e.Pump();
  ASSERT_TRUE(e.Screenshot(*box, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-sperre-zweites-quelm.png"));
  ASSERT_TRUE(e.Key(*box, "Return")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^QUELM$")) << e.Error();
  EXPECT_EQ(RecordBytes(file, recno), before);
  EXPECT_TRUE(LockedByAnother(file, recno));  // still the second's
  // The first form stayed in browse mode: Escape hides it and answers.
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  const auto reply = e.WaitReply(3035);
  ASSERT_TRUE(reply) << e.Error();
  EXPECT_EQ(reply->WParam, 0);

  // The second cancels its edit: the lock goes, the record is as it was.
  ASSERT_TRUE(second.Key(*other, "Escape")) << second.Error();
  ASSERT_TRUE(second.WaitUntil([&] { return !LockedByAnother(file, recno); }, "the lock of 10001 released"))
      << second.Error();
  EXPECT_EQ(RecordBytes(file, recno), before);
  EXPECT_TRUE(e.QuelmRuns());
  EXPECT_TRUE(second.QuelmRuns());
}

// An appointment typed into its grid as a user does: Ändern on the
// "Termine" page puts the focus into the grid, Down past the last row adds
// one, Tab moves between the columns, Sichern stores it under the address.
TEST(AdressEndToEnd, AnAppointmentTypedIntoItsGridIsStored) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "TERMIN.DBF");
  ASSERT_FALSE(file.empty());
  auto stored = [&]() -> std::optional<std::pair<std::string, std::string>> {
    try {
      xb::WorkArea w(std::make_shared<xb::Environment>());
      w.Open(file);
      for (uint32_t r = 1; r <= w.RecCount(); ++r) {
        w.GoTo(r);
        std::string text = w.GetRaw(w.F("KURZTEXT"));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!w.Deleted() && text == "Inventur Lager") return std::make_pair(w.GetRaw(w.F("KUNDE")), w.GetRaw(w.F("DATUM")));
      }
    } catch (...) {
    }
    return std::nullopt;
  };
  ASSERT_FALSE(stored());
  ASSERT_TRUE(e.Post(3035, Request(e, "10001"))) << e.Error();
  const auto win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+m alt+adiaeresis Down")) << e.Error();
  ASSERT_TRUE(e.Type(*win, "01.02.05")) << e.Error();
  ASSERT_TRUE(e.Key(*win, "Tab")) << e.Error();
  ASSERT_TRUE(e.Type(*win, "9:00")) << e.Error();
  ASSERT_TRUE(e.Key(*win, "Tab")) << e.Error();
  ASSERT_TRUE(e.Type(*win, "Inventur Lager")) << e.Error();
  e.Pump();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-termin.png"));
  ASSERT_TRUE(e.Key(*win, "alt+s")) << e.Error();  // Sichern
  ASSERT_TRUE(e.WaitUntil([&] { return stored().has_value(); }, "the appointment in TERMIN"))
      << e.Error() << e.QuelmStderr();
  EXPECT_EQ(stored()->first.substr(0, 5), "10001");
  EXPECT_EQ(stored()->second, "20050201");
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  EXPECT_TRUE(e.WaitReply(3035)) << e.Error();
}

// The appointments of 10001 held by another station (this test process),
// typed into in their grid: the form's lock message, as for a locked
// address (picture adressen-e2e-termin-gesperrt.png), and the rows stay as
// they are.
TEST(AdressEndToEnd, AnAppointmentHeldElsewhereGivesTheFormsLockMessage) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "TERMIN.DBF");
  ASSERT_FALSE(file.empty());
  std::vector<uint32_t> rows;
  {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    for (uint32_t r = 1; r <= w.RecCount(); ++r) {
      w.GoTo(r);
      if (!w.Deleted() && w.GetRaw(w.F("KUNDE")).substr(0, 5) == "10001") rows.push_back(r);
    }
  }
  ASSERT_FALSE(rows.empty()) << "the sample address has appointments";
  std::vector<std::string> before;
  std::vector<std::unique_ptr<xb::WorkArea>> held;  // the other station's locks, one per row
  for (uint32_t r : rows) {
    before.push_back(RecordBytes(file, r));
    auto w = std::make_unique<xb::WorkArea>(std::make_shared<xb::Environment>());
    w->Open(file);
    w->GoTo(r);
    w->Edit();
    held.push_back(std::move(w));
  }

  ASSERT_TRUE(e.Post(3035, Request(e, "10001"))) << e.Error();
  const auto win = e.WaitWindow(kTitle);
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+m alt+adiaeresis")) << e.Error();  // the focus goes into the appointments
  ASSERT_TRUE(e.Type(*win, "x")) << e.Error();
  const auto box = e.WaitWindow("^QUELM$");
  ASSERT_TRUE(box) << e.Error() << e.QuelmStderr();
  ASSERT_TRUE(e.ScreenshotPainted(*box, testsupport::E2e::ScreenshotDir() + "/adressen-e2e-termin-gesperrt.png"))
      << e.Error();
  held.clear();  // the other station is done; no further key meets its lock
  ASSERT_TRUE(e.Key(*box, "Return")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^QUELM$")) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+u")) << e.Error();  // Ungültig
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(RecordBytes(file, rows[i]), before[i]);
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  EXPECT_TRUE(e.WaitReply(3035)) << e.Error();
}

// The same for a supplier: a second QUELM's supplier form (3056) edits the
// first supplier; Ändern in the first QUELM's supplier form shows the lock
// message, no row changes, and Zurück answers 3025 (0, 3056).
TEST(AdressEndToEnd, ASecondQuelmEditingASupplierLocksItForTheFirst) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  testsupport::E2e second(SecondStation(e));
  if (!second.Available()) GTEST_SKIP() << second.Missing();
  ASSERT_TRUE(second.Start()) << second.Error();
  const std::string file = TableFile(e.DataDir(), "LIEFERER.DBF");
  ASSERT_FALSE(file.empty());
  uint32_t rows = 0;
  {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    rows = w.RecCount();
  }
  ASSERT_GT(rows, 0u);
  auto lockedRow = [&]() -> uint32_t {
    for (uint32_t r = 1; r <= rows; ++r)
      if (LockedByAnother(file, r)) return r;
    return 0;
  };
  std::vector<std::string> before;
  for (uint32_t r = 1; r <= rows; ++r) before.push_back(RecordBytes(file, r));

  ASSERT_TRUE(second.Background({second.Suitecall(), "post", "3056", "self", "--pstring", second.MainIni(),
                                 "--timeout", "120000"}))
      << second.Error();
  const auto other = second.WaitWindow("^tarvo - Lieferanten$");
  ASSERT_TRUE(other) << second.Error();
  ASSERT_TRUE(second.Key(*other, "alt+adiaeresis")) << second.Error();
  uint32_t locked = 0;
  ASSERT_TRUE(second.WaitUntil([&] { return (locked = lockedRow()) != 0; }, "the second QUELM's supplier lock"))
      << second.Error();

  // The first station's supplier form stands on the same first supplier.
  ASSERT_TRUE(e.PostPString(3056, e.MainIni())) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Lieferanten$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+adiaeresis")) << e.Error();
  const auto box = e.WaitWindow("^QUELM$");
  ASSERT_TRUE(box) << e.Error();
  e.Pump();
  ASSERT_TRUE(e.Screenshot(*box, testsupport::E2e::ScreenshotDir() + "/lieferanten-e2e-sperre-zweites-quelm.png"));
  ASSERT_TRUE(e.Key(*box, "Return")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^QUELM$")) << e.Error();
  for (uint32_t r = 1; r <= rows; ++r) EXPECT_EQ(RecordBytes(file, r), before[r - 1]) << "row " << r;
  EXPECT_EQ(lockedRow(), locked);
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();  // browse mode: Zurück
  const auto reply = e.WaitReply(3056);
  ASSERT_TRUE(reply) << e.Error();
  EXPECT_EQ(reply->WParam, 0);
  EXPECT_TRUE(second.QuelmRuns());
}

// 3056: a new supplier whose number and name come from the address form
// ("&Adressen", the address picked with Enter), saved; Zurück answers
// 3025 (0, 3056).
TEST(AdressEndToEnd, SupplierFromTheAddressForm) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "LIEFERER.DBF");
  ASSERT_FALSE(file.empty());
  auto supplierOf = [&](const char* adrNr) -> std::optional<std::pair<std::string, std::string>> {
    try {
      xb::WorkArea w(std::make_shared<xb::Environment>());
      w.Open(file);
      for (uint32_t r = 1; r <= w.RecCount(); ++r) {
        w.GoTo(r);
        if (w.Deleted()) continue;
        std::string a = w.GetString(w.F("ADRNR"));
        while (!a.empty() && a.back() == ' ') a.pop_back();
        if (a != adrNr) continue;
        std::string nr = w.GetString(w.F("NR")), name = charset::AnsiToUtf8(w.GetString(w.F("NAME")));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return std::make_pair(nr, name);
      }
    } catch (...) {
    }
    return std::nullopt;
  };
  ASSERT_FALSE(supplierOf("10005"));

  ASSERT_TRUE(e.PostPString(3056, e.MainIni())) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Lieferanten$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+n")) << e.Error();    // Neu: the next free number, the address number focused
  ASSERT_TRUE(e.Type(*win, "10005")) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+a")) << e.Error();    // "&Adressen"
  const auto adr = e.WaitWindow("^Auswahl des Lieferanten$");
  ASSERT_TRUE(adr) << e.Error();
  ASSERT_TRUE(e.Focus(*adr)) << e.Error();
  e.Pump();
  ASSERT_TRUE(e.Screenshot(*adr, testsupport::E2e::ScreenshotDir() + "/lieferanten-e2e-adressen.png"));
  ASSERT_TRUE(e.Key(*adr, "Return")) << e.Error();  // the address 10005 picked
  ASSERT_TRUE(e.WaitWindowGone("^Auswahl des Lieferanten$")) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/lieferanten-e2e-neu.png"));
  ASSERT_TRUE(e.Key(*win, "alt+s")) << e.Error();    // Sichern
  ASSERT_TRUE(e.WaitUntil([&] { return supplierOf("10005").has_value(); }, "the new supplier in LIEFERER"))
      << e.Error() << e.QuelmStderr();
  EXPECT_EQ(supplierOf("10005")->first.size(), 3u);
  EXPECT_FALSE(supplierOf("10005")->second.empty());
  EXPECT_TRUE(e.Replies().empty());
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  const auto reply = e.WaitReply(3056);
  ASSERT_TRUE(reply) << e.Error();
  EXPECT_EQ(reply->WParam, 0);
  EXPECT_TRUE(e.QuelmRuns());
}

}  // namespace
