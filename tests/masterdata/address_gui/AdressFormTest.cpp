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
#include <set>
#include <sstream>

#include "components/controls/Mokdbctl.h"
#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address/Billing.h"
#include "masterdata/address_gui/Adressen.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/masterdata/address_gui/AdrFormFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace kelvo::address {
namespace {

class AdressFormTest : public adrtest::AdrFormFixture {
 protected:
  void SetUp() override {
    AdrFormFixture::SetUp();
    request.Caption = "Adresse für den Auftrag";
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
  static void Shot(QWidget* w, const char* state) { AdrFormFixture::Shot(w, std::string("adressen-") + state); }
  static std::string Field(TAdressForm* f, const char* name) {
    std::string s = f->Core().Table_Main.FieldByName(name).AsString();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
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

// The remark (BEMERKUNG): its own view in browse mode, a memo above the grid
// in edit mode, written with CR LF on Sichern, dropped on Ungültig.
TEST_F(AdressFormTest, RemarkViewShowsAndEditsTheMemo) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->Button_Langtext->isVisible());
  EXPECT_TRUE(f->Button_Langtext->isEnabled());
  EXPECT_EQ(f->Button_Langtext->text(), "&Bemerkung");
  EXPECT_EQ(f->Button_Langtext->toolTip(), "Bemerkungen zeigen");
  EXPECT_FALSE(f->DBMemo->isVisible());

  // The info view is left first.
  f->Button_InfoClick();
  ASSERT_TRUE(f->Adress().InfoMode());
  f->Button_Langtext->click();
  EXPECT_FALSE(f->Adress().InfoMode());
  EXPECT_EQ(f->MOK_DBGrid->DataSource(), &f->Core().DataSource_Main);
  ASSERT_TRUE(f->Core().LongTextMode());
  EXPECT_TRUE(f->DBMemo->isVisible());
  EXPECT_TRUE(f->DBMemo->isReadOnly());
  EXPECT_FALSE(f->MOK_DBGrid->isVisible());
  EXPECT_FALSE(f->TabSet_Sortierung->isVisible());
  EXPECT_FALSE(f->Panel_Auswahl->isVisible());
  EXPECT_FALSE(f->Panel_FTSQuery->isVisible());
  EXPECT_FALSE(f->MOKEdit_FindIndex1->isEnabled());
  EXPECT_EQ(f->Button_Langtext->text(), "&Übersicht");
  EXPECT_EQ(f->Button_Langtext->toolTip(), "zurück zur Übersicht");
  const QStringList lines = f->DBMemo->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "Stammkunde seit 1987. Backstube im Erdgeschoss, Ofen läuft ab 2 Uhr früh:");
  Shot(f, "bemerkung");
  // "&Info" leaves the remark view first, and back.
  f->Button_InfoClick();
  EXPECT_FALSE(f->Core().LongTextMode());
  EXPECT_TRUE(f->Adress().InfoMode());
  EXPECT_FALSE(f->DBMemo->isVisible());
  EXPECT_TRUE(f->MOK_DBGrid->isVisible());
  EXPECT_EQ(f->Button_Langtext->text(), "&Bemerkung");
  f->Button_Langtext->click();
  ASSERT_TRUE(f->Core().LongTextMode());
  EXPECT_FALSE(f->Adress().InfoMode());

  // The remark follows the record; an address without one shows nothing but
  // keeps the way back.
  for (f->Core().Table_Main.Next(); !f->Core().Table_Main.Eof() && RemarkHasText(f->Core().Table_Main);)
    f->Core().Table_Main.Next();
  ASSERT_FALSE(f->Core().Table_Main.Eof());
  QApplication::processEvents();
  EXPECT_TRUE(f->DBMemo->toPlainText().isEmpty());
  EXPECT_TRUE(f->Button_Langtext->isEnabled());
  // Esc returns to the overview; there the button waits for a remark.
  f->Core().FormKeyDown(catalogue::vk::Escape, false, false);
  f->StateChanged();
  EXPECT_FALSE(f->Core().LongTextMode());
  EXPECT_FALSE(f->DBMemo->isVisible());
  EXPECT_TRUE(f->MOK_DBGrid->isVisible());
  EXPECT_FALSE(f->Button_Langtext->isEnabled());

  // Edit mode: the memo above the grid, writable, with the focus.
  ASSERT_TRUE(f->Core().Apollo_Main.Seek("10001"));
  QApplication::processEvents();
  EXPECT_TRUE(f->Button_Langtext->isEnabled());
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  QApplication::processEvents();
  EXPECT_TRUE(f->DBMemo->isVisible());
  EXPECT_TRUE(f->MOK_DBGrid->isVisible());
  EXPECT_FALSE(f->DBMemo->isReadOnly());
  EXPECT_EQ(QApplication::focusWidget(), f->DBMemo);
  EXPECT_LT(f->DBMemo->geometry().bottom(), f->MOK_DBGrid->mapTo(f->Panel_View, QPoint(0, 0)).y());
  f->DBMemo->moveCursor(QTextCursor::End);
  f->DBMemo->insertPlainText("\nSchlüssel beim Nachbarn.");
  Shot(f, "bemerkung-bearbeiten");
  // Enter in the memo is a line, not Sichern.
  EXPECT_TRUE(f->TextOrMemoFocused());
  f->Core().Button_OkClick();
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_FALSE(f->DBMemo->isVisible());  // the overview as before
  const std::string stored = f->Core().Table_Main.FieldByName("BEMERKUNG").AsString();
  EXPECT_TRUE(stored.ends_with("September.\r\nSchlüssel beim Nachbarn.")) << stored;
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 3);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '\r'), 3);
  // The row as another program reads it.
  adrtest::Set other(tmp_.path() + "/QUELM", "ADRESSEN.DBF");
  ASSERT_TRUE(other.apollo.Seek("10001"));
  EXPECT_EQ(other.table.FieldByName("BEMERKUNG").AsString(), stored);

  // Ungültig drops what was typed; the remark view comes back as it was.
  f->Button_Langtext->click();
  ASSERT_TRUE(f->Core().LongTextMode());
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  f->DBMemo->setPlainText("verworfen");
  f->Core().Button_CancelClick();
  QApplication::processEvents();
  EXPECT_FALSE(f->Core().EditMode());
  EXPECT_TRUE(f->Core().LongTextMode());
  EXPECT_TRUE(f->DBMemo->isVisible());
  EXPECT_TRUE(f->DBMemo->isReadOnly());
  EXPECT_EQ(f->Core().Table_Main.FieldByName("BEMERKUNG").AsString(), stored);
  EXPECT_EQ(catalogue::TDBMemo::StoredText(f->DBMemo->toPlainText()), stored);

  // Neu: the new address starts without a remark, also from a template.
  boxes.SetDefault(ui::MsgResult::Yes);
  f->Core().Button_NeuClick();
  ASSERT_TRUE(f->Core().EditMode());
  EXPECT_TRUE(f->DBMemo->toPlainText().isEmpty());
  // The template's branch and type are in the new record and its combos.
  EXPECT_EQ(Field(f, "BRANCHE"), "Bäckerei");
  EXPECT_EQ(f->DBComboBox_Branche->currentText(), "Bäckerei");
  EXPECT_EQ(f->DBComboBox_Art->currentText(), "Kunde");
  f->Core().Button_CancelClick();
}

TEST(AdrMemoText, LinesAreStoredWithCrLf) {
  struct Case {
    const char* stored;
    const char* shown;
    const char* back;
  } cases[] = {
      {"", "", ""},
      {"eine Zeile", "eine Zeile", "eine Zeile"},
      {"a\r\nb", "a\nb", "a\r\nb"},
      {"a\nb", "a\nb", "a\r\nb"},          // written by a Unix tool
      {"a\rb", "a\nb", "a\r\nb"},          // a lone CR
      {"a\r\n\r\nb\r\n", "a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"Grüße\r\nÄrger", "Grüße\nÄrger", "Grüße\r\nÄrger"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue::TDBMemo::ShownText(c.stored).toStdString(), c.shown) << c.stored;
    EXPECT_EQ(catalogue::TDBMemo::StoredText(QString::fromStdString(c.shown)), c.back) << c.stored;
  }
}

// The Konditionen page: DOKUMENT is open only while the page is shown; the
// figures of each address shown agree with a plain scan of the journal.
TEST_F(AdressFormTest, KonditionenShowTheJournalFiguresOfTheAddress) {
  struct Expect {
    std::uint32_t count = 0;
    double dm[2] = {0, 0}, eur[2] = {0, 0};
    std::string lastName, lastDate;
  };
  // The journal read without the engine's orders: invoices (ID 3) with a
  // due date, not deleted, of the customer.
  std::string dokPath;
  auto scan = [&](const std::string& kunde) {
    Expect e;
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(dokPath);
    for (std::uint32_t r = 1; r <= a.RecCount(); ++r) {
      a.GoTo(r);
      std::string k = a.GetRaw(a.F("KUNDE"));
      while (!k.empty() && k.back() == ' ') k.pop_back();
      if (a.Deleted() || a.GetRaw(a.F("ID")) != "3" || a.GetRaw(a.F("FAELLIG")) == "        " || k != kunde) continue;
      ++e.count;
      const double b = a.GetNumber(a.F("BETRAG"));
      const double open = b - a.GetNumber(a.F("BEZAHLUNG")) - a.GetNumber(a.F("SKONTOIST")) - a.GetNumber(a.F("MINDERUNG"));
      double* sums = a.GetLogical(a.F("ISEURO")) ? e.eur : e.dm;
      sums[0] = RoundMoney(sums[0] + b);
      sums[1] = RoundMoney(sums[1] + open);
      std::string name = a.GetRaw(a.F("NAME"));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (name >= e.lastName) {
        e.lastName = name;
        const std::string d = a.GetRaw(a.F("DATUM"));
        e.lastDate = d.substr(6, 2) + "." + d.substr(4, 2) + "." + d.substr(0, 4);
      }
    }
    a.Close();
    return e;
  };
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->Adress().Table_Dokument.Active());
  f->TabbedNotebook->setCurrentWidget(f->Page_Konditionen);
  QApplication::processEvents();
  ASSERT_TRUE(f->Adress().Table_Dokument.Active());
  dokPath = dos::ToLinux(f->Adress().Table_Dokument.DatabaseName() + "/" + f->Adress().Table_Dokument.TableName());
  if (!std::filesystem::exists(dokPath)) dokPath += ".DBF";
  EXPECT_TRUE(f->Adress().MainIsEuro());  // no MainIsEuro in the sample INI: Euro after 2001
  Shot(f, "konditionen");
  int withInvoices = 0, without = 0;
  for (int step = 0; step < 25 && !f->Core().Table_Main.Eof(); ++step) {
    const std::string nr = Field(f, "KU_NR");
    SCOPED_TRACE(nr);
    const Expect e = scan(nr);
    EXPECT_DOUBLE_EQ(f->NumEdit_Umsatz->CurrentValue(), RoundMoney(e.eur[0] + DMToEuro(e.dm[0])));
    EXPECT_DOUBLE_EQ(f->NumEdit_Offen->CurrentValue(), RoundMoney(e.eur[1] + DMToEuro(e.dm[1])));
    EXPECT_EQ(f->MOKEdit_LastRech->text().toStdString(),
              e.count ? FormatDocNumber(e.lastName, f->Adress().InvoiceMask()) : "");
    EXPECT_EQ(f->MOKEdit_LastDate->text().toStdString(), e.lastDate);
    EXPECT_FALSE(f->NumEdit_Umsatz->isEnabled());
    EXPECT_EQ(f->CurrencyLabel_Umsatz->text(), "EUR");
    (e.count ? withInvoices : without)++;
    f->Core().FormKeyDown(catalogue::vk::Down, false, false);
    QApplication::processEvents();
  }
  EXPECT_GT(withInvoices, 0);
  EXPECT_GT(without, 0);
  // Another page closes the journal.
  f->TabbedNotebook->setCurrentWidget(f->Page_Weiteres);
  QApplication::processEvents();
  EXPECT_FALSE(f->Adress().Table_Dokument.Active());
}

// Saving an address with a billing recipient writes its line there after
// the question; the next save updates it without one.
TEST_F(AdressFormTest, SavingWithABillingRecipientWritesItsInfoLine) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  auto linesAt10002 = [&] {
    std::vector<std::string> out;
    adrtest::Set info(tmp_.path() + "/QUELM", "ADR_INFO.DBF");
    for (info.table.First(); !info.table.Eof(); info.table.Next())
      if (info.Field("NR") == "10002" && info.Field("FELD1") == "10001")
        out.push_back(info.Field("FELD2") + "|" + info.Field("FELD3") + "|" + info.Field("FELD4"));
    return out;
  };
  ASSERT_TRUE(linesAt10002().empty());
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  f->Core().Table_Main.FieldByName("RECHANSCHR").SetAsString("10002");
  boxes.shown.clear();
  f->Core().Button_OkClick();
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  ASSERT_EQ(boxes.shown.size(), 1u) << boxes.Texts();
  EXPECT_EQ(boxes.shown[0].text, kBillingQuestion);
  EXPECT_EQ(linesAt10002(), (std::vector<std::string>{"Firma|Frau Häusler|08191 / 72761"}));
  // The info view still shows the address's own lines.
  f->Button_InfoClick();
  db::TTable& info = f->Adress().Table_Info;
  ASSERT_FALSE(info.Eof());
  for (info.First(); !info.Eof(); info.Next()) EXPECT_EQ(info.FieldByName("NR").AsString(), "10001");
  f->Button_InfoClick();
  // Changed again: no question, the line follows.
  f->Core().Button_AendernClick();
  f->Core().Table_Main.FieldByName("TEL").SetAsString("08191 / 1");
  boxes.shown.clear();
  f->Core().Button_OkClick();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts();
  EXPECT_EQ(linesAt10002(), (std::vector<std::string>{"Firma|Frau Häusler|08191 / 1"}));
}

// A right click on "&Info" renames it; the name is kept as Text1.
TEST_F(AdressFormTest, InfoCaptionIsRenamedByARightClickAndKept) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  auto rightClick = [f] {
    const QPointF p(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, p, f->Button_Info->mapToGlobal(p), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(f->Button_Info, &press);
    QApplication::processEvents();
  };
  auto key = [](QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::processEvents();
  };
  rightClick();
  ASSERT_TRUE(f->MOKEdit_InfoCaption->isVisible());
  EXPECT_EQ(f->MOKEdit_InfoCaption->text(), "&Info");
  EXPECT_EQ(f->MOKEdit_InfoCaption->selectedText(), "&Info");
  Shot(f, "info-umbenennen");
  f->MOKEdit_InfoCaption->setText("&Geräte");
  key(f->MOKEdit_InfoCaption, Qt::Key_Return);  // ends the renaming, hands nothing over
  EXPECT_FALSE(f->MOKEdit_InfoCaption->isVisible());
  EXPECT_EQ(f->Button_Info->text(), "&Geräte");
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(replies.empty());
  // In the info view the button is the way back; a right click there renames nothing.
  f->Button_InfoClick();
  EXPECT_EQ(f->Button_Info->text(), "&Übersicht");
  rightClick();
  EXPECT_FALSE(f->MOKEdit_InfoCaption->isVisible());
  f->Button_InfoClick();
  EXPECT_EQ(f->Button_Info->text(), "&Geräte");
  // More than ten characters are cut; an emptied name gives "&Info" back.
  struct Case {
    const char* typed;
    const char* caption;
  } cases[] = {{"Zubehörteile", "Zubehörtei"}, {"   ", "&Info"}, {"&Anlagen", "&Anlagen"}};
  for (const Case& c : cases) {
    rightClick();
    ASSERT_TRUE(f->MOKEdit_InfoCaption->isVisible());
    f->MOKEdit_InfoCaption->setText(QString::fromUtf8(c.typed));
    f->MOKEdit_FindIndex2->setFocus();  // leaving the editor ends it too
    QApplication::processEvents();
    f->Adress().SetInfoCaption(c.typed);  // the offscreen focus may not move: the rule itself
    f->MOKEdit_InfoCaptionExit();
    EXPECT_EQ(f->Adress().InfoCaption(), c.caption) << c.typed;
    EXPECT_EQ(f->Button_Info->text().toStdString(), c.caption);
  }
  // Kept as Text1 of the form's section and shown again by the next form.
  f->hide();
  QApplication::processEvents();
  EXPECT_EQ(f->Core().Form().StateIni->ReadString("TAdressForm", "Text1", ""), "&Anlagen");
  slot.reset();
  QApplication::processEvents();
  f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Button_Info->text(), "&Anlagen");
}

// Branche and Typ: combo boxes with the lists of the state INI, filled once
// from the addresses when a list was empty; in browse mode only a display.
TEST_F(AdressFormTest, BranchAndTypeAreComboBoxesWithTheCollectedLists) {
  // What the addresses hold, read without the form.
  std::set<std::string> branchen, arten;
  {
    adrtest::Set a(tmp_.path() + "/QUELM", "ADRESSEN.DBF");
    for (a.table.First(); !a.table.Eof(); a.table.Next()) {
      if (!a.Field("BRANCHE").empty()) branchen.insert(a.Field("BRANCHE"));
      if (!a.Field("ART").empty()) arten.insert(a.Field("ART"));
    }
  }
  ASSERT_GT(branchen.size(), 2u);
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Field(f, "KU_NR"), "10001");  // the walk left the position
  auto items = [](QComboBox* c) {
    std::vector<std::string> v;
    for (int i = 0; i < c->count(); ++i) v.push_back(c->itemText(i).toStdString());
    return v;
  };
  const std::vector<std::string> b = items(f->DBComboBox_Branche);
  EXPECT_EQ(std::set<std::string>(b.begin(), b.end()), branchen);
  EXPECT_TRUE(std::is_sorted(b.begin(), b.end(), [](const std::string& x, const std::string& y) {
    return QString::localeAwareCompare(QString::fromStdString(x), QString::fromStdString(y)) < 0;
  }));
  const std::vector<std::string> a = items(f->DBComboBox_Art);
  EXPECT_EQ(std::set<std::string>(a.begin(), a.end()), arten);
  const auto ini = f->Core().Form().StateIni->ReadSection("AdrBranchen");
  EXPECT_EQ(std::set<std::string>(ini.begin(), ini.end()), branchen);
  EXPECT_EQ(f->DBComboBox_Branche->maxVisibleItems(), 10);
  EXPECT_FALSE(f->DBComboBox_Branche->isEnabled());
  EXPECT_EQ(f->DBComboBox_Branche->currentText().toStdString(), Field(f, "BRANCHE"));

  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  EXPECT_TRUE(f->DBComboBox_Branche->isEnabled());
  EXPECT_TRUE(f->DBComboBox_Art->isEnabled());
  EXPECT_EQ(f->DBComboBox_Branche->lineEdit()->maxLength(), 20);
  EXPECT_EQ(f->DBComboBox_Art->lineEdit()->maxLength(), 12);
  f->DBComboBox_Art->setCurrentIndex(f->DBComboBox_Art->findText("Lieferant"));
  f->DBComboBox_Branche->setEditText("Schreinerei");
  Shot(f, "branche-typ");
  f->Core().Button_OkClick();
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_EQ(Field(f, "BRANCHE"), "Schreinerei");
  EXPECT_EQ(Field(f, "ART"), "Lieferant");
  EXPECT_FALSE(f->DBComboBox_Branche->isEnabled());
  // The new branch joins the list and the state INI.
  EXPECT_NE(f->DBComboBox_Branche->findText("Schreinerei"), -1);
  const auto after = f->Core().Form().StateIni->ReadSection("AdrBranchen");
  EXPECT_NE(std::find(after.begin(), after.end(), "Schreinerei"), after.end());
}

// Ändern puts the focus by the record page shown.
TEST_F(AdressFormTest, EditModeFocusFollowsTheRecordPage) {
  request.SeekKey = "10001";
  TAdressForm* f = Open(caller_, &request);
  ASSERT_NE(f, nullptr);
  f->activateWindow();
  struct Case {
    QWidget* page;
    const char* focus;
  } cases[] = {{f->Page_Anschrift, "DBMemo"},
               {f->Page_Bank, "MOKDBEdit_BLZ"},
               {f->Page_Konditionen, "NumDBEdit_Rabatt"},
               {f->Page_Termine, "MOK_DBGrid_Termin"},
               {f->Page_Weiteres, "MOKDBEdit_Zusatz1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    f->TabbedNotebook->setCurrentWidget(c.page);
    QApplication::processEvents();
    f->Core().Button_AendernClick();
    ASSERT_TRUE(f->Core().EditMode());
    QApplication::processEvents();
    QWidget* w = QApplication::focusWidget();
    while (w && w->objectName().isEmpty()) w = w->parentWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName().toStdString(), c.focus);
    f->Core().Button_CancelClick();
    QApplication::processEvents();
  }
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
