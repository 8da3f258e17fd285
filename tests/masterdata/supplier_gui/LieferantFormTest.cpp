// The supplier form offscreen on the sample firm: a new supplier takes its
// address from the address form (the in-process 3025), the list of
// alternative numbers follows the check box, a lock held elsewhere shows the
// message, the caller gets 3025 (0, 3056).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <sstream>

#include "components/controls/Mokdbctl.h"
#include "core/service/Quelmain.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/Adressen.h"
#include "masterdata/supplier_gui/LiefererForm.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/SampleFirm.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace kelvo::supplier {
namespace {

// Runs the real form against a sample firm in a temporary directory. Message boxes are recorded
// and answered instead of shown, so a test can read their texts and no box waits for a person.
class LieferantFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::StartSampleFirm(tmp_.path()));
    previous_ = ui::SetMessageBoxService(&boxes);
    // Yes is the answer to questions a test does not deal with itself.
    boxes.SetDefault(ui::MsgResult::Yes);
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so the former service must be back before the
    // fixture is destroyed.
    ui::SetMessageBoxService(previous_);
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }
  std::string Ini() const { return tmp_.path() + "/tarvo.INI"; }
  // Reads through a table object of its own, so the value comes from the stored row and not from
  // the form's edit buffer. "<fehlt>" tells a row that does not exist from an empty field.
  std::string Stored(const char* nr, const char* field) {
    adrtest::Set s(tmp_.path() + "/QUELM", "LIEFERER.DBF");
    if (!s.apollo.Seek(nr)) return "<fehlt>";
    return s.Field(field);
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"lieferform"};
  ui::RecordingMessageBox boxes;
  ui::MessageBoxService* previous_ = nullptr;
};

TEST_F(LieferantFormTest, NewSupplierFromAnAddressAndItsAlternativeNumbers) {
  THiddenMainForm service;
  TLieferantForm form;
  form.Service = &service;
  form.LoadIni(Ini());
  // Tells the test body, once the modal loop has ended, that the checks on the address form really
  // ran.
  bool checkedAddressForm = false;
  // ShowModal blocks until the form closes, so the user's steps are queued beforehand and run
  // inside its event loop. The last step has to close the form, or ShowModal would not return.
  QTimer::singleShot(0, [&] {
    form.Button_NeuClick();  // Neu: the next free number
    EXPECT_TRUE(form.Model().EditMode());
    const std::string nr = form.Model().Table_Main.FieldByName("NR").AsString();
    EXPECT_EQ(nr.size(), 3u);
    form.MOKDBEdit_AdrNr->setText("10005");
    // The same button has two roles: outside edit mode it starts a new supplier, in edit mode it
    // opens the address form on the number typed in.
    form.Button_NeuClick();  // "&Adressen": the address form on 10005
    EXPECT_TRUE(form.WaitingForAddress());
    EXPECT_FALSE(form.isEnabled());
    // The service owns the address form and keeps it between uses, so the test fetches it there
    // instead of searching the open windows.
    auto* kept = dynamic_cast<catalogue::TKeptDataForm*>(service.Form(KeptFormKind::Adress).Form.get());
    ASSERT_NE(kept, nullptr);
    auto* adr = dynamic_cast<address::TAdressForm*>(kept->Widget());
    ASSERT_NE(adr, nullptr);
    EXPECT_EQ(adr->windowTitle(), "Auswahl des Lieferanten");
    EXPECT_EQ(adr->Core().Table_Main.FieldByName("KU_NR").AsString(), "10005");
    checkedAddressForm = true;
    adr->Core().Button_OkClick();  // the pick: 3025 (block, 3035) to the supplier form
    // The pick arrives as a posted message, so the supplier form goes on waiting, disabled, until
    // the queue is worked off here.
    win16::ProcessPostedMessages();
    EXPECT_FALSE(form.WaitingForAddress());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(form.Model().Table_Main.FieldByName("ADRNR").AsString(), "10005");
    form.CheckBox_AltNr->click();
    EXPECT_TRUE(form.CheckBox_AltNr->isChecked());
    QDir().mkpath(KELVO_BINARY_DIR "/screenshots");
    form.grab().save(KELVO_BINARY_DIR "/screenshots/lieferanten-neu.png");
    // Saving must end edit mode; if it does not, the recorded box texts in the failure output show
    // what the form objected to.
    form.Button_OkClick();  // Sichern
    EXPECT_FALSE(form.Model().EditMode()) << boxes.Texts();
    EXPECT_TRUE(AltNrContains(form.Model().AltList(), nr));
    form.Button_CancelClick();  // Zurück
  });
  form.ShowModal();
  EXPECT_TRUE(checkedAddressForm);
  // The address form is still held by the service after the pick. It is released, and pending
  // events are handled, before the stored data is read back.
  service.Form(KeptFormKind::Adress).Form.reset();
  QApplication::processEvents();
  // The row and the INI, read back.
  TKeIniFile ini(Ini());
  const std::string list = ini.ReadString("Konstanten", "AltMatNrSuche", "");
  ASSERT_FALSE(list.empty());
  // An added number goes to the end of the list, so the new supplier is the text after the last
  // semicolon, or the whole list when there is none: "003;007" gives "007".
  const std::string nr = list.substr(list.rfind(';') == std::string::npos ? 0 : list.rfind(';') + 1);
  EXPECT_EQ(Stored(nr.c_str(), "ADRNR"), "10005");
}

TEST_F(LieferantFormTest, ALockHeldElsewhereShowsTheMessageAndTheCallerGetsTheReply) {
  std::vector<std::pair<win16::WPARAM, win16::LPARAM>> replies;
  // Plays the calling window: its handler collects the parameters of each message 3025, so the
  // test can check both how many replies came and what they held.
  const win16::HWND caller = win16::RegisterWindow("Bestellung", "KEBEST",
                                                   [&](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                                     if (m == 3025) replies.emplace_back(w, l);
                                                     return win16::LRESULT{0};
                                                   });
  adrtest::Set other(tmp_.path() + "/QUELM", "LIEFERER.DBF");
  // The lock is put on the first record because the form, opened without a number, is expected to
  // stand there when it tries to edit.
  other.table.First();
  const std::string first = other.Field("NR");
  other.table.Edit();
  TLieferantForm form;
  form.LoadIni(Ini());
  form.SetCallerWnd(caller);
  QTimer::singleShot(0, [&] {
    form.Button_AendernClick();
    EXPECT_FALSE(form.Model().EditMode());
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, kLockMessage);
    // The refused edit left the form in browse mode, so a single cancel closes it.
    form.Button_CancelClick();
  });
  form.ShowModal();
  other.table.Cancel();
  // The reply to the caller is posted, not sent; without this call the list of replies would still
  // be empty.
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].first, 0);
  EXPECT_EQ(replies[0].second, 3056);
  // The window's handler refers to the local list of replies, so the window has to go before that
  // list does.
  win16::DestroyWindow(caller);
}

// The material form's picker: positioned on the result's number, OK fills
// the result record.
TEST_F(LieferantFormTest, SelectLieferantFillsTheResult) {
  TLieferantResult result;
  // The number set here is an input as well: it chooses the record the picker starts on. OK
  // without moving must return this same supplier with its other fields filled.
  result.NR = "LEC";
  QTimer::singleShot(0, [] {
    // SelectLieferant creates the form itself and gives no access to it, so the queued step finds
    // it among the visible top-level windows by its type.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TLieferantForm*>(w); f && f->isVisible()) {
        EXPECT_TRUE(f->Button_Ok->isVisible());
        f->Button_OkClick();
      }
  });
  EXPECT_TRUE(SelectLieferant(nullptr, "", &result, Ini()));
  EXPECT_EQ(result.NR, "LEC");
  EXPECT_EQ(result.ADRNR, "70005");
  EXPECT_EQ(result.NAME, "Lech-Elektro Vertrieb GmbH");
  EXPECT_EQ(result.KDNR, "900-311");
}

// The cancel button's hint speaks of the hand-over only when the caller
// wants a supplier back; Hilfe outside edit mode gives the grid the focus.
TEST_F(LieferantFormTest, CancelHintFollowsTheResultRecordAndHelpFocusesTheGrid) {
  struct Case {
    bool withResult;
    const char* browseHint;
    const char* editHint;
  } cases[] = {{true, "keine Lieferant-Übernahme", "Änderungen verwerfen"}, {false, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withResult);
    TLieferantResult result;
    // Without this flag the case would pass unnoticed if no visible form was found and the checks
    // were skipped.
    bool checked = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TLieferantForm*>(w); f && f->isVisible()) {
          checked = true;
          EXPECT_EQ(f->Button_Cancel->toolTip().toStdString(), c.browseHint);
          // The focus is first moved away from the grid, so finding it there afterwards must be
          // the work of the help button.
          f->Button_Neu->setFocus();
          f->Button_Hilfe->click();
          EXPECT_EQ(f->focusWidget(), f->MOK_DBGrid);
          f->Button_AendernClick();
          ASSERT_TRUE(f->Model().EditMode());
          EXPECT_EQ(f->Button_Cancel->toolTip().toStdString(), c.editHint);
          f->MOKDBEdit_Name->setFocus();
          f->Button_Hilfe->click();  // in edit mode the focus stays
          EXPECT_EQ(f->focusWidget(), f->MOKDBEdit_Name);
          // Two cancels are needed: the first discards the edit and returns to browse mode, the
          // second closes the form.
          f->Button_CancelClick();
          f->Button_CancelClick();
        }
    });
    // A cancelled pick returns false with or without a result record.
    EXPECT_FALSE(SelectLieferant(nullptr, "", c.withResult ? &result : nullptr, Ini()));
    EXPECT_TRUE(checked);
  }
}

}  // namespace
}  // namespace kelvo::supplier
