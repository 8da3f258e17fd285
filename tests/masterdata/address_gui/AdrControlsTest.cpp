// The address form's own controls as the user meets them: the price group
// to choose from, the navigator beside the info lines in edit mode, and
// accelerators that each reach one control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <set>

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "tests/masterdata/address_gui/AdrFormFixture.h"

namespace adrtest {
namespace {

using kelvo::address::TAdressForm;

class AdrControlsTest : public AdrFormFixture {};

TEST_F(AdrControlsTest, PriceGroupIsChosenFromItsList) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  QComboBox* c = f->DBComboBox_PreisGrp;
  ASSERT_NE(c, nullptr);
  f->TabbedNotebook->setCurrentWidget(f->Page_Konditionen);
  std::vector<std::string> items;
  for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"01", "02", "03"}));
  // Outside edit mode it shows what the address holds, also a value that is
  // not in the list.
  const std::string stored = Trim(f->Core().Table_Main.FieldByName("PREISGRP").AsString());
  EXPECT_EQ(c->currentText().toStdString(), stored);
  EXPECT_FALSE(c->isEnabled());
  // Discount and cash discount with two decimals, the distance whole.
  struct Num {
    const char* name;
    ctl::TNumEditDecimals decimals;
  } nums[] = {{"NumDBEdit_Rabatt", ctl::TNumEditDecimals::edTwo},
              {"NumDBEdit_Skonto", ctl::TNumEditDecimals::edTwo},
              {"NumDBEdit_km", ctl::TNumEditDecimals::edInteger}};
  for (const Num& n : nums) {
    auto* e = f->findChild<ctl::TNumDBEdit*>(n.name);
    ASSERT_NE(e, nullptr) << n.name;
    EXPECT_EQ(e->Decimals(), n.decimals) << n.name;
  }
  f->TabbedNotebook->setCurrentWidget(f->Page_Weiteres);
  Shot(f, "adressen-weiteres");
  f->TabbedNotebook->setCurrentWidget(f->Page_Konditionen);
  const QString skonto = f->findChild<ctl::TNumDBEdit*>("NumDBEdit_Skonto")->text().trimmed();
  EXPECT_TRUE(QRegularExpression("^[0-9]+,[0-9]{2}$").match(skonto).hasMatch()) << skonto.toStdString();

  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_TRUE(c->isEnabled());
  EXPECT_EQ(c->lineEdit()->maxLength(), 2);
  c->setCurrentIndex(c->findText("03"));
  Shot(f, "adressen-preisgruppe");
  f->Core().Button_OkClick();
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_FALSE(c->isEnabled());
  EXPECT_EQ(c->currentText(), "03");
  EXPECT_EQ(Rows("ADRESSEN", "KU_NR", "10001").at(0).at("PREISGRP"), "03");

  // Ungültig leaves the stored group.
  f->Core().Button_AendernClick();
  c->setCurrentIndex(c->findText("01"));
  f->Core().Button_CancelClick();
  EXPECT_EQ(c->currentText(), "03");
  EXPECT_EQ(Rows("ADRESSEN", "KU_NR", "10001").at(0).at("PREISGRP"), "03");
}

TEST_F(AdrControlsTest, AendernWithCtrlLeavesTheNumberEditable) {
  TAdressForm* f = Open("10001");
  ASSERT_TRUE(f);
  QTest::mouseClick(f->Button_Aendern, Qt::LeftButton, Qt::ControlModifier);
  ASSERT_TRUE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_TRUE(f->MOKEdit_FindIndex1->isEnabled());
  f->Core().Button_CancelClick();
  // The plain click (last, so that no Ctrl stays in the state of the keys).
  QTest::mouseClick(f->Button_Aendern, Qt::LeftButton);
  ASSERT_TRUE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_FALSE(f->MOKEdit_FindIndex1->isEnabled());
  f->Core().Button_CancelClick();
}

TEST_F(AdrControlsTest, EditModeShowsTheNavigatorOnTheInfoLines) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  ASSERT_GE(Rows("ADR_INFO", "NR", "10001").size(), 2u);
  using ctl::TNavigateBtn;
  auto shown = [f](TNavigateBtn b) { return f->DBMyNavigator->VisibleButtons().test(static_cast<std::size_t>(b)); };
  EXPECT_TRUE(f->Panel_Grid->isVisible());
  EXPECT_TRUE(shown(TNavigateBtn::nbRW));
  // The info view's navigator moves through the lines as well.
  f->Button_InfoClick();
  EXPECT_EQ(f->DBMyNavigator->DataSource(), &f->Adress().DataSource_Info);
  f->Button_InfoClick();
  EXPECT_EQ(f->DBMyNavigator->DataSource(), &f->Core().DataSource_Main);

  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode()) << boxes.Texts();
  QApplication::processEvents();
  EXPECT_TRUE(f->Panel_Grid->isVisible());
  EXPECT_TRUE(f->DBMyNavigator->isVisible());
  EXPECT_EQ(f->DBMyNavigator->DataSource(), &f->Adress().DataSource_Info);
  for (TNavigateBtn b : {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast})
    EXPECT_TRUE(shown(b));
  EXPECT_FALSE(shown(TNavigateBtn::nbRW));
  EXPECT_FALSE(shown(TNavigateBtn::nbFF));
  Shot(f, "adressen-bearbeiten-navigator");

  // It moves through the address's info lines, the address stays.
  db::TTable& info = f->Adress().Table_Info;
  f->DBMyNavigator->BtnClick(TNavigateBtn::nbFirst);
  const std::string first = Trim(info.FieldByName("FELD1").AsString());
  f->DBMyNavigator->BtnClick(TNavigateBtn::nbNext);
  EXPECT_NE(Trim(info.FieldByName("FELD1").AsString()), first);
  EXPECT_EQ(Trim(info.FieldByName("NR").AsString()), "10001");
  f->DBMyNavigator->BtnClick(TNavigateBtn::nbFirst);
  EXPECT_EQ(Trim(info.FieldByName("FELD1").AsString()), first);
  EXPECT_EQ(Trim(f->Core().Table_Main.FieldByName("KU_NR").AsString()), "10001");
  EXPECT_TRUE(f->Core().EditMode());

  f->Core().Button_CancelClick();
  QApplication::processEvents();
  EXPECT_FALSE(f->Core().EditMode());
  EXPECT_EQ(f->DBMyNavigator->DataSource(), &f->Core().DataSource_Main);
  EXPECT_TRUE(shown(TNavigateBtn::nbRW));
}

// Leaving Name 1 or Name 2 fills an empty search term with Name 1, as the
// search edit would take it; a search term already there stays.
TEST_F(AdrControlsTest, LeavingANameFillsAnEmptySearchTerm) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  f->activateWindow();
  auto leave = [f](QWidget* from, QWidget* to) {
    from->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    to->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  };
  // Browse mode: nothing changes.
  leave(f->MOKDBEdit_Name, f->MOKDBEdit_Name2);
  EXPECT_EQ(f->MOKEdit_FindIndex2->text(), "HÄUSLER");

  boxes.SetDefault(kelvo::ui::MsgResult::No);  // no template
  f->Core().Button_NeuClick();
  ASSERT_TRUE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_EQ(f->MOKEdit_FindIndex2->text(), "");
  f->MOKDBEdit_Name->setText("Schreinerei Weber & Söhne");
  leave(f->MOKDBEdit_Name2, f->MOKDBEdit_Ort);  // Name 2 left: Name 1 counts
  EXPECT_EQ(f->MOKEdit_FindIndex2->text(), "SCHREINEREI WEB");
  f->MOKDBEdit_Name->setText("Zimmerei Huber");
  leave(f->MOKDBEdit_Name, f->MOKDBEdit_Ort);
  EXPECT_EQ(f->MOKEdit_FindIndex2->text(), "SCHREINEREI WEB");
  f->Core().Button_OkClick();
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  const std::string nr = Trim(f->Core().Table_Main.FieldByName("KU_NR").AsString());
  EXPECT_EQ(Rows("ADRESSEN", "KU_NR", nr).at(0).at("SUCH"), "SCHREINEREI WEB");
}

// In the info view only Esc is the form's: it returns to the overview and
// neither closes the form nor hands an address over; Enter and the arrows
// stay with the focused control.
TEST_F(AdrControlsTest, InfoViewKeysStayInTheInfoView) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  f->activateWindow();
  auto press = [](int key) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
    QApplication::processEvents();
  };
  for (bool onGrid : {false, true}) {
    SCOPED_TRACE(onGrid ? "grid focused" : "button focused");
    f->Button_InfoClick();
    ASSERT_TRUE(f->Adress().InfoMode());
    QWidget* focus = onGrid ? static_cast<QWidget*>(f->MOK_DBGrid) : f->Button_Hilfe;
    focus->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    for (int key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown}) press(key);
    EXPECT_TRUE(f->Adress().InfoMode());
    EXPECT_EQ(Trim(f->Core().Table_Main.FieldByName("KU_NR").AsString()), "10001");
    press(Qt::Key_Escape);
    EXPECT_FALSE(f->Adress().InfoMode());
    EXPECT_TRUE(f->isVisible());
    win16::ProcessPostedMessages();
    EXPECT_TRUE(replies.empty()) << "a reply went to the caller";
    EXPECT_FALSE(f->Core().EditMode());
  }
  // A double click on an info line hands nothing over; on an address it does.
  f->Button_InfoClick();
  ASSERT_TRUE(f->Adress().InfoMode());
  f->MOK_DBGrid->OnDblClick(*f->MOK_DBGrid);
  win16::ProcessPostedMessages();
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(f->isVisible());
  f->Button_InfoClick();
  f->MOK_DBGrid->OnDblClick(*f->MOK_DBGrid);
  win16::ProcessPostedMessages();
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.front().msg, 3025);
  EXPECT_NE(replies.front().w, 0u);
  EXPECT_EQ(replies.front().l, 3035);
}

// The appointments' navigator pages by the rows their grid shows.
TEST_F(AdrControlsTest, AppointmentNavigatorJumpsByTheVisibleRows) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  f->TabbedNotebook->setCurrentWidget(f->Page_Termine);
  QApplication::processEvents();
  const int rows = f->MOK_DBGrid_Termin->VisibleRowCount();
  ASSERT_GT(rows, 1);
  EXPECT_EQ(f->DBMyNavigator_Termin->Jump, rows);
}

// The hints speak of addresses, in browse and in edit mode.
TEST_F(AdrControlsTest, ButtonsCarryTheAddressHints) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  struct Hint {
    QAbstractButton* button;
    const char* browse;
    const char* edit;  // nullptr: hidden in edit mode
  } hints[] = {{f->Button_OK, "diese Adresse übernehmen", "Änderungen speichern"},
               {f->Button_Cancel, "Adressfenster schließen", "Änderungen verwerfen"},
               {f->Button_Neu, "neue Adresse anlegen", nullptr},
               {f->Button_Aendern, "diese Adresse ändern", nullptr},
               {f->Button_Loeschen, "diese Adresse löschen", nullptr},
               {f->Button_Langtext, "Bemerkungen zeigen", nullptr},
               {f->Button_Info, "weitere Informationen zeigen", nullptr}};
  for (const Hint& h : hints) {
    SCOPED_TRACE(h.browse);
    EXPECT_TRUE(h.button->isVisible());
    EXPECT_EQ(h.button->toolTip().toStdString(), h.browse);
  }
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode()) << boxes.Texts();
  for (const Hint& h : hints) {
    SCOPED_TRACE(h.browse);
    if (!h.edit) {
      EXPECT_FALSE(h.button->isVisible());
      continue;
    }
    EXPECT_EQ(h.button->toolTip().toStdString(), h.edit);
  }
  f->Core().Button_CancelClick();
}

// The letter of an accelerator in TEXT ("&Neu" -> "n"), empty without one.
QString Mnemonic(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text.mid(i + 1, 1).toLower();
  }
  return {};
}

// Every accelerator the form shows at once: letter -> the texts using it.
std::map<QString, std::vector<QString>> ShownAccelerators(QWidget* form) {
  std::map<QString, std::vector<QString>> m;
  auto add = [&](const QString& text) {
    const QString k = Mnemonic(text);
    if (!k.isEmpty()) m[k].push_back(text);
  };
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) add(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) add(t->tabText(i));
  }
  return m;
}

TEST_F(AdrControlsTest, EachAcceleratorReachesOneControl) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  // Two pairs come with the form's own captions: the buttons "&Bemerkung"
  // and "&Auswahl festlegen" beside the pages "&Bank / Mail" and "&Anschrift".
  const std::set<QString> given = {"b", "a"};
  for (bool edit : {false, true}) {
    for (QWidget* page : {f->Page_Anschrift, f->Page_Bank, f->Page_Konditionen, f->Page_Termine, f->Page_Weiteres}) {
      f->TabbedNotebook->setCurrentWidget(page);
      if (edit) f->Core().Button_AendernClick();
      ASSERT_EQ(f->Core().EditMode(), edit) << boxes.Texts();
      QApplication::processEvents();
      SCOPED_TRACE((edit ? "edit " : "browse ") +
                   f->TabbedNotebook->tabText(f->TabbedNotebook->indexOf(page)).toStdString());
      for (const auto& [key, texts] : ShownAccelerators(f)) {
        if (given.count(key) && texts.size() == 2) continue;
        QStringList all;
        for (const QString& t : texts) all << t;
        EXPECT_EQ(texts.size(), 1u) << "Alt+" << key.toStdString() << ": " << all.join(" | ").toStdString();
      }
      if (edit) f->Core().Button_CancelClick();
    }
  }
}

}  // namespace
}  // namespace adrtest
