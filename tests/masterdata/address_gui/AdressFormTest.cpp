// The address form offscreen on the sample firm's data: browse, edit, info
// lines and appointments as the user sees them, the pick of an address, a
// lock held by another user, select mode, the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTabWidget>
#include <filesystem>
#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "components/controls/Mokdbctl.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/Adressen.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace kelvo::address {
namespace {

struct Reply {
  uint16_t msg;
  win16::WPARAM w;
  win16::LPARAM l;
};

class AdressFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    caller_ = win16::RegisterWindow("Auftrag", "KELVO97",
                                    [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
                                      replies.push_back({m, w, l});
                                      return 0;
                                    });
    kelvosetup::Options o;
    o.dir = tmp_.path();
    o.quiet = true;
    std::ostringstream out, err;
    ASSERT_EQ(kelvosetup::Run(o, out, err), kelvosetup::kOk) << err.str();
    dos::SetProgramDir(tmp_.path());
    previous_ = ui::SetMessageBoxService(&boxes);
    boxes.SetDefault(ui::MsgResult::Yes);
    request.Caption = "Adresse für den Auftrag";
    request.IniName = tmp_.path() + "/tarvo.INI";
  }
  void TearDown() override {
    slot.reset();
    QApplication::processEvents();
    ui::SetMessageBoxService(previous_);
    win16::DestroyWindow(caller_);
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }
  TAdressForm* Open(win16::HWND caller, const TFormRequest* r) {
    const bool ok = catalogue::OpenDataFormIn(slot, &idle, caller, r, [] {
      auto* w = new TAdressForm;
      w->resize(1000, 680);
      return w;
    });
    EXPECT_TRUE(ok) << boxes.Texts();
    QApplication::processEvents();
    auto* kept = dynamic_cast<catalogue::TKeptDataForm*>(slot.get());
    auto* f = kept ? dynamic_cast<TAdressForm*>(kept->Widget()) : nullptr;
    if (f) f->Adress().Select.SetSelectMode(caller != 0 && r && r->SelectMode != 0);
    return f;
  }
  void Shot(QWidget* w, const char* state) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QString dir = QString(KELVO_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/adressen-" + state + ".png"));
  }
  static std::string Field(TAdressForm* f, const char* name) {
    std::string s = f->Core().Table_Main.FieldByName(name).AsString();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"adrform"};
  ui::RecordingMessageBox boxes;
  ui::MessageBoxService* previous_ = nullptr;
  win16::HWND caller_ = 0;
  std::vector<Reply> replies;
  std::unique_ptr<KeptForm> slot;
  uint16_t idle = 0;
  TFormRequest request;
};

TEST_F(AdressFormTest, BrowseEditInfoAndAppointmentsAsTheUserSeesThem) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), "Adresse für den Auftrag");
  EXPECT_EQ(Field(f, "KU_NR"), "10001");
  EXPECT_EQ(f->MOKDBEdit_Name->text().trimmed(), "Bäckerei Häusler");
  EXPECT_EQ(f->TabbedNotebook->tabText(0), "&Anschrift");
  EXPECT_EQ(f->TabbedNotebook->count(), 5);
  EXPECT_TRUE(f->Button_Info->isVisible());
  EXPECT_FALSE(f->MOKDBEdit_FA_Titel->isEnabled());
  Shot(f, "uebersicht");

  f->Core().Button_AendernClick();
  EXPECT_TRUE(f->Core().EditMode());
  EXPECT_TRUE(f->MOKDBEdit_FA_Titel->isEnabled());
  EXPECT_EQ(f->Button_OK->text(), "&Sichern");
  EXPECT_FALSE(f->Button_Info->isVisible());
  Shot(f, "bearbeiten");
  f->Core().Button_CancelClick();
  EXPECT_FALSE(f->Core().EditMode());

  f->Button_InfoClick();
  EXPECT_TRUE(f->Adress().InfoMode());
  EXPECT_EQ(f->MOK_DBGrid->DataSource(), &f->Adress().DataSource_Info);
  EXPECT_EQ(f->Button_Info->text(), "&Übersicht");
  EXPECT_EQ(f->Button_Loeschen->toolTip(), "diese Info-Zeile löschen");  // deletes the line (AdrGridsTest)
  Shot(f, "info");
  f->Button_InfoClick();
  EXPECT_EQ(f->MOK_DBGrid->DataSource(), &f->Core().DataSource_Main);

  f->TabbedNotebook->setCurrentIndex(3);
  EXPECT_EQ(f->TabbedNotebook->tabText(3), "Ter&mine");
  Shot(f, "termine");
  // The appointments shown are the address's own.
  db::TTable& t = f->Adress().Table_Termin;
  for (t.First(); !t.Eof(); t.Next()) EXPECT_EQ(t.FieldByName("KUNDE").AsString(), "10001");
  // A new appointment dated with a year before 1950 moves a century on.
  t.Append();
  t.FieldByName("DATUM").SetAsString("15.06.1930");
  EXPECT_EQ(t.FieldByName("DATUM").AsDateTime(), rtl::EncodeDate(2030, 6, 15));
  t.Cancel();
}

TEST_F(AdressFormTest, SalutationClickTogglesInEditModeOnly) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  auto click = [f] {
    const QPointF p(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, p, f->MOKDBEdit_HerrFrau->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, f->MOKDBEdit_HerrFrau->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f->MOKDBEdit_HerrFrau, &press);
    QApplication::sendEvent(f->MOKDBEdit_HerrFrau, &release);
    QApplication::processEvents();
  };
  const std::string before = Field(f, "HERRFRAU");
  click();  // browse mode: nothing
  EXPECT_EQ(Field(f, "HERRFRAU"), before);
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  f->Core().Table_Main.FieldByName("HERRFRAU").SetAsString("");
  for (const char* want : {"Herr", "Frau", "Herr"}) {
    click();
    EXPECT_EQ(Field(f, "HERRFRAU"), want);
    EXPECT_EQ(f->MOKDBEdit_HerrFrau->text().trimmed().toStdString(), want);
  }
  f->Core().Table_Main.FieldByName("HERRFRAU").SetAsString("Dr.");
  click();
  EXPECT_EQ(Field(f, "HERRFRAU"), "Dr.");
  f->Core().Table_Main.FieldByName("HERRFRAU").SetAsString("Frau");
  f->Core().Button_OkClick();
  EXPECT_FALSE(f->Core().EditMode());
  EXPECT_EQ(Field(f, "HERRFRAU"), "Frau");
}

// The branches and types the addresses show are collected for the
// selection dialog's lists.
TEST_F(AdressFormTest, BranchesAndTypesShownAreCollectedInTheStateIni) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  const std::string branche = Field(f, "BRANCHE"), art = Field(f, "ART");
  ASSERT_FALSE(branche.empty());
  f->Core().Table_Main.Next();
  f->Core().DataSource_MainDataChange();
  const std::string second = Field(f, "BRANCHE");
  const auto branchen = f->Core().Form().StateIni->ReadSection("AdrBranchen");
  EXPECT_NE(std::find(branchen.begin(), branchen.end(), branche), branchen.end());
  if (!second.empty()) EXPECT_NE(std::find(branchen.begin(), branchen.end(), second), branchen.end());
  const auto arten = f->Core().Form().StateIni->ReadSection("AdrArten");
  EXPECT_NE(std::find(arten.begin(), arten.end(), art), arten.end());
}

TEST_F(AdressFormTest, OkHandsTheAddressOverAndTheHideAnswersToo) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  f->Core().Button_OkClick();
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies.size(), 2u) << boxes.Texts();
  EXPECT_EQ(replies[0].msg, 3025);
  EXPECT_EQ(replies[0].l, 3035);
  ASSERT_NE(replies[0].w, 0);
  EXPECT_EQ(win16::GlobalSize(replies[0].w), 608u);
  std::array<uint8_t, TAdressUebernahme::Size> bytes{};
  std::memcpy(bytes.data(), win16::GlobalLock(replies[0].w), bytes.size());
  win16::GlobalUnlock(replies[0].w);
  const TAdressUebernahme a = TAdressUebernahme::FromBytes(bytes);
  EXPECT_EQ(a.KU_NR, "10001");
  EXPECT_EQ(a.NAME, "Bäckerei Häusler");
  EXPECT_EQ(replies[1].w, 0);
  EXPECT_EQ(replies[1].l, 3035);
  EXPECT_FALSE(f->isVisible());
}

TEST_F(AdressFormTest, ALockHeldByAnotherUserShowsTheMessageAndChangesNothing) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  adrtest::Set other(tmp_.path() + "/QUELM", "ADRESSEN.DBF");
  ASSERT_TRUE(other.apollo.Seek("10001"));
  other.table.Edit();
  f->Core().Button_AendernClick();
  EXPECT_FALSE(f->Core().EditMode());
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, kLockMessage);
  boxes.shown.clear();
  f->Core().Button_LoeschenClick();
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, kLockMessage);
  other.table.Cancel();
  f->Core().Table_Main.Refresh();
  EXPECT_EQ(Field(f, "KU_NR"), "10001");
}

TEST_F(AdressFormTest, SelectModeKeepsThePositionUntil3115) {
  request.SeekKey = "10005";
  request.SelectMode = 1;
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->InSelectMode());
  f->hide();
  QApplication::processEvents();
  EXPECT_TRUE(f->Core().Table_Main.Active());  // kept
  // The next request without a key: the position is still 10005.
  TFormRequest again = request;
  again.SeekKey.clear();
  f = Open(caller_, &again);
  EXPECT_EQ(Field(f, "KU_NR"), "10005");
  // 3115 while visible: only select mode ends; the tables stay open.
  EXPECT_FALSE(f->Adress().Select.EndSelectMode(true));
  EXPECT_TRUE(f->Core().Table_Main.Active());
  EXPECT_FALSE(f->InSelectMode());
  f->hide();
  QApplication::processEvents();
  EXPECT_FALSE(f->Core().Table_Main.Active());  // a normal hide closes them
}

TEST_F(AdressFormTest, TheSelectionFiltersTheGridAndPrintsItsLines) {
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  const TAuswahlErgebnis a = BuildAuswahl({.Plz = "86"});
  ASSERT_TRUE(a.Ok);
  f->AuswahlDialog = [&] { return std::optional<TAuswahl>(a.Auswahl); };
  f->Button_FilterClick();
  ASSERT_TRUE(f->Adress().SelectionActive()) << boxes.Texts();
  EXPECT_TRUE(f->Label_Records->text().startsWith("Ausgewählte Datensätze: "));
  EXPECT_EQ(f->Button_Filter->text(), "&Auswahl zurücksetzen");
  EXPECT_FALSE(f->MOKEdit_FindIndex1->isEnabled());
  std::vector<TAdrListRow> printed;
  TAdrListHead head;
  f->ListPrint = [&](const TAdrListHead& h, const std::vector<TAdrListRow>& rows, bool) {
    head = h;
    printed = rows;
  };
  f->Button_DruckClick(false);
  ASSERT_FALSE(printed.empty());
  for (const TAdrListRow& r : printed) EXPECT_EQ(r.PLZ.substr(0, 2), "86");
  EXPECT_EQ(head.Auswahl, (std::vector<std::string>{"PLZ = 86"}));
  EXPECT_EQ(Field(f, "KU_NR"), printed.front().KU_NR);  // back on the first address
  f->Button_FilterClick();
  EXPECT_FALSE(f->Adress().SelectionActive());
  EXPECT_TRUE(f->Label_Records->text().isEmpty());
  // A selection without addresses: "Nichts gefunden." and no filter.
  f->AuswahlDialog = [] { return std::optional<TAuswahl>(BuildAuswahl({.Plz = "00000"}).Auswahl); };
  boxes.shown.clear();
  f->Button_FilterClick();
  EXPECT_FALSE(f->Adress().SelectionActive());
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "Nichts gefunden.");
  EXPECT_FALSE(f->Core().Apollo_Main.QueryActive());
}

}  // namespace
}  // namespace kelvo::address
