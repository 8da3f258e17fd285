// The rows of an address in ADR_INFO and TERMIN as the address form keeps
// them, driven headless through the shared data-form core on the sample
// firm: new rows belong to the address and stay in its view, a new address
// that is not saved leaves none behind, one that is saved keeps them, and
// an appointment without text is dropped.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/keform/Keform.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address/AdressVariant.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/support/LockedElsewhere.h"
#include "tests/support/SampleFirm.h"
#include "tests/masterdata/address/WriteFault.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace {

using kelvo::address::TAdressVariant;
using kelvo::catalogue::TDataFormCore;

class AdressRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::StartSampleFirm(tmp_.path()));
    previous_ = kelvo::ui::SetMessageBoxService(&boxes_);
    boxes_.SetDefault(kelvo::ui::MsgResult::No);  // no template, no billing line
    form_ = std::make_unique<kelvo::TKeForm>("TAdressForm");
    form_->LoadIni(tmp_.path() + "/tarvo.INI");
    core_ = std::make_unique<TDataFormCore>(*form_, variant_, nullptr, nullptr);
    core_->Table_Main.SetFileSystem(&addressFiles_);  // disarmed unless a test arms it
    kelvo::TFormRequest r;
    r.SeekKey = "10001";
    core_->PrepareRequest(0, &r);
    ASSERT_TRUE(core_->FormShow()) << boxes_.Texts();
    core_->AfterShowRequest(0, &r);
  }
  void TearDown() override {
    if (core_) core_->FormHide();
    core_.reset();
    form_.reset();
    kelvo::ui::SetMessageBoxService(previous_);
    dos::SetProgramDir("");
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }
  // Live rows of TABLE (in DIR below the data) whose FIELD is VALUE.
  std::size_t Count(const char* dir, const char* table, const char* field, const std::string& value) const {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(tmp_.path() + "/" + dir + "/" + table + ".DBF");
    std::size_t n = 0;
    for (std::uint32_t r = 1; r <= a.RecCount(); ++r) {
      a.GoTo(r);
      std::string v = a.GetRaw(a.F(field));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (!a.Deleted() && v == value) ++n;
    }
    return n;
  }
  std::size_t Info(const std::string& nr) const { return Count("QUELM", "ADR_INFO", "NR", nr); }
  std::size_t Termine(const std::string& nr) const { return Count("DATEN", "TERMIN", "KUNDE", nr); }
  static std::size_t Shown(db::TTable& t) {
    std::size_t n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
  }
  std::string Number() const {
    std::string s = core_->Table_Main.FieldByName("KU_NR").AsString();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The first record of ADR_INFO whose NR is NR (0: none).
  std::uint32_t InfoRecNo(const std::string& nr) const {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(tmp_.path() + "/QUELM/ADR_INFO.DBF");
    for (std::uint32_t r = 1; r <= a.RecCount(); ++r) {
      a.GoTo(r);
      std::string v = a.GetRaw(a.F("NR"));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (!a.Deleted() && v == nr) return r;
    }
    return 0;
  }
  // Rows of 10001: two info lines, an appointment, and its line at the
  // billing recipient 50001.
  void AddRowsOf10001() {
    db::TTable& info = variant_.Table_Info;
    for (const char* text : {"eins", "zwei"}) {
      info.Append();
      info.FieldByName("FELD1").SetAsString(text);
      info.Post();
    }
    info.Append();
    info.FieldByName("NR").SetAsString("50001");
    info.FieldByName("FELD1").SetAsString("10001");
    info.Post();
    db::TTable& termin = variant_.Table_Termin;
    termin.Append();
    termin.FieldByName("KURZTEXT").SetAsString("Besuch");
    termin.Post();
  }
  std::size_t Billing(const std::string& nr) const { return Count("QUELM", "ADR_INFO", "FELD1", nr); }
  std::size_t Addresses(const std::string& nr) const { return Count("QUELM", "ADRESSEN", "KU_NR", nr); }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  adrtest::WriteFaultAt addressFiles_;  // ADRESSEN's files
  testsupport::TempDir tmp_{"adrrows"};
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::MessageBoxService* previous_ = nullptr;
  std::unique_ptr<kelvo::TKeForm> form_;
  TAdressVariant variant_;
  std::unique_ptr<TDataFormCore> core_;
};

TEST_F(AdressRows, NewRowsBelongToTheAddressAndStayInItsView) {
  db::TTable& info = variant_.Table_Info;
  db::TTable& termin = variant_.Table_Termin;
  const std::size_t lines = Shown(info), dates = Shown(termin);
  info.Append();
  info.FieldByName("FELD1").SetAsString("neu");
  info.Post();
  termin.Append();
  termin.FieldByName("KURZTEXT").SetAsString("Besuch");
  termin.Post();
  EXPECT_EQ(Info("10001"), lines + 1);
  EXPECT_EQ(Termine("10001"), dates + 1);
  EXPECT_EQ(Shown(info), lines + 1);
  EXPECT_EQ(Shown(termin), dates + 1);
  // An appointment without text is dropped, one with text is kept.
  termin.Append();
  termin.FieldByName("ZEIT").SetAsString("   ");
  EXPECT_TRUE(variant_.FinishTerminRow());
  termin.Append();
  termin.FieldByName("ZEIT").SetAsString("7:15");
  EXPECT_TRUE(variant_.FinishTerminRow());
  EXPECT_EQ(Termine("10001"), dates + 2);
}

TEST_F(AdressRows, ANewAddressLeavesRowsOnlyWhenSaved) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "cancelled");
    core_->Button_NeuClick();
    ASSERT_TRUE(core_->EditMode());
    const std::string nr = Number();
    variant_.FollowAddress(*core_);  // as the form does once the number is there
    const std::size_t had = Info(nr), hadTermine = Termine(nr);
    db::TTable& info = variant_.Table_Info;
    info.Append();
    info.FieldByName("FELD1").SetAsString("gepostet");
    info.Post();
    info.Append();
    info.FieldByName("FELD1").SetAsString("offen");
    db::TTable& termin = variant_.Table_Termin;
    termin.Append();
    termin.FieldByName("KURZTEXT").SetAsString("Erstbesuch");
    termin.Post();
    termin.Append();
    termin.FieldByName("KURZTEXT").SetAsString("offen");
    core_->MutableViewState().SearchText[1] = "NEU";
    if (save)
      core_->Button_OkClick();
    else
      core_->Button_CancelClick();
    ASSERT_FALSE(core_->EditMode()) << boxes_.Texts();
    EXPECT_EQ(Info(nr), had + (save ? 2 : 0));
    EXPECT_EQ(Termine(nr), hadTermine + (save ? 2 : 0));
    EXPECT_EQ(Count("QUELM", "ADRESSEN", "KU_NR", nr), save ? 1u : 0u);
  }
}

TEST_F(AdressRows, AendernWithCtrlGivesTheAddressAnotherNumberAndItsRows) {
  // Without Ctrl the number stays as it is.
  core_->Button_AendernClick();
  ASSERT_TRUE(core_->EditMode());
  EXPECT_FALSE(core_->ViewState().KeyControlsEnabled);
  core_->Button_CancelClick();

  AddRowsOf10001();
  const std::size_t lines = Info("10001"), dates = Termine("10001");
  ASSERT_GE(lines, 2u);
  ASSERT_EQ(Billing("10001"), 1u);
  ASSERT_EQ(Addresses("19876"), 0u);
  core_->Button_AendernClick(true);
  ASSERT_TRUE(core_->EditMode());
  EXPECT_TRUE(core_->ViewState().KeyControlsEnabled);
  core_->MutableViewState().SearchText[0] = "19876";
  EXPECT_EQ(core_->Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  ASSERT_FALSE(core_->EditMode());
  EXPECT_EQ(Addresses("10001"), 0u);
  EXPECT_EQ(Addresses("19876"), 1u);
  EXPECT_EQ(Info("10001"), 0u);
  EXPECT_EQ(Info("19876"), lines);
  EXPECT_EQ(Termine("10001"), 0u);
  EXPECT_EQ(Termine("19876"), dates);
  EXPECT_EQ(Billing("10001"), 0u);
  EXPECT_EQ(Billing("19876"), 1u);
  EXPECT_EQ(Info("50001"), 1u);
  // The form shows the moved rows.
  EXPECT_EQ(Shown(variant_.Table_Info), lines);
}

// The address's own number typed without its leading zeros (or in small
// letters) is no other number: saved at once, without the question for a
// taken number, its rows where they were. Another number typed short is
// padded as a new record's and moves the rows.
TEST_F(AdressRows, OwnNumberTypedWithoutLeadingZerosIsNoChange) {
  AddRowsOf10001();
  const std::size_t lines = Info("10001"), dates = Termine("10001");
  core_->Button_AendernClick(true);
  core_->MutableViewState().SearchText[0] = "00042";
  ASSERT_EQ(core_->Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  struct Case {
    const char* typed;
    const char* stored;
  };
  for (const Case& c : {Case{"42", "00042"}, Case{"042", "00042"}, Case{"00042", "00042"}, Case{"7", "00007"},
                        Case{"0007", "00007"}}) {
    SCOPED_TRACE(c.typed);
    boxes_.shown.clear();
    core_->Button_AendernClick(true);
    ASSERT_TRUE(core_->EditMode());
    core_->MutableViewState().SearchText[0] = c.typed;
    EXPECT_EQ(core_->Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.Texts();
    ASSERT_FALSE(core_->EditMode());
    EXPECT_EQ(Number(), c.stored);
    EXPECT_EQ(Addresses(c.stored), 1u);
    EXPECT_EQ(Info(c.stored), lines);
    EXPECT_EQ(Termine(c.stored), dates);
    EXPECT_EQ(Billing(c.stored), 1u);
  }
  EXPECT_EQ(Addresses("00042"), 0u);
  EXPECT_EQ(Addresses("00008"), 0u) << "no next free number was taken";
}

// The address cannot be written after its rows moved to the new number (a
// failing disk): the rows go back to the number the address keeps, edit
// mode stays, and Abbruch leaves everything as before.
TEST_F(AdressRows, AddressNotPostedAfterTheMovePutsTheRowsBack) {
  AddRowsOf10001();
  const std::size_t lines = Info("10001"), dates = Termine("10001");
  core_->Button_AendernClick(true);
  ASSERT_TRUE(core_->EditMode());
  core_->MutableViewState().SearchText[0] = "19876";
  boxes_.shown.clear();
  addressFiles_.Arm(1, ".DBF");  // the address's row in ADRESSEN.DBF
  EXPECT_EQ(core_->Save(), kelvo::catalogue::TSaveResult::PostFailed);
  addressFiles_.Disarm();
  EXPECT_TRUE(addressFiles_.Reached());
  EXPECT_TRUE(core_->EditMode());
  EXPECT_NE(boxes_.Texts().find("Schreibfehler auf dem Datenträger (Test)"), std::string::npos) << boxes_.Texts();
  EXPECT_EQ(Info("19876"), 0u);
  EXPECT_EQ(Termine("19876"), 0u);
  EXPECT_EQ(Billing("19876"), 0u);
  EXPECT_EQ(Info("10001"), lines);
  EXPECT_EQ(Termine("10001"), dates);
  EXPECT_EQ(Billing("10001"), 1u);
  core_->Button_CancelClick();
  ASSERT_FALSE(core_->EditMode());
  EXPECT_EQ(Addresses("10001"), 1u);
  EXPECT_EQ(Addresses("19876"), 0u);
  EXPECT_EQ(Info("10001"), lines);
  // Saved again, it goes through with its rows.
  core_->Button_AendernClick(true);
  core_->MutableViewState().SearchText[0] = "19876";
  EXPECT_EQ(core_->Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  EXPECT_EQ(Addresses("19876"), 1u);
  EXPECT_EQ(Info("19876"), lines);
  EXPECT_EQ(Termine("19876"), dates);
}

TEST_F(AdressRows, AnotherNumberIsRefusedWhenTakenEmptyOrARowIsLocked) {
  AddRowsOf10001();
  const std::size_t lines = Info("10001"), dates = Termine("10001");
  ASSERT_EQ(Addresses("50001"), 1u);
  struct Case {
    const char* name;
    const char* number;
    bool lockRow;
  };
  for (const Case& c : {Case{"taken", "50001", false}, Case{"empty", "", false}, Case{"locked row", "19876", true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testsupport::LockedElsewhere> lock;
    if (c.lockRow) {
      lock = std::make_unique<testsupport::LockedElsewhere>(tmp_.path() + "/QUELM/ADR_INFO.DBF", InfoRecNo("10001"));
      ASSERT_TRUE(lock->Held());
    }
    boxes_.shown.clear();
    core_->Button_AendernClick(true);
    ASSERT_TRUE(core_->EditMode());
    core_->MutableViewState().SearchText[0] = c.number;
    EXPECT_NE(core_->Save(), kelvo::catalogue::TSaveResult::Saved);
    EXPECT_TRUE(core_->EditMode());
    if (c.lockRow) EXPECT_NE(boxes_.Texts().find(kelvo::address::kLockMessage), std::string::npos) << boxes_.Texts();
    else EXPECT_FALSE(boxes_.Texts().empty());
    core_->Button_CancelClick();
    ASSERT_FALSE(core_->EditMode());
    EXPECT_EQ(Addresses("10001"), 1u);
    EXPECT_EQ(Addresses("50001"), 1u);
    EXPECT_EQ(Info("10001"), lines);
    EXPECT_EQ(Termine("10001"), dates);
    EXPECT_EQ(Billing("10001"), 1u);
    EXPECT_EQ(Addresses("19876"), 0u);
  }
}

}  // namespace
