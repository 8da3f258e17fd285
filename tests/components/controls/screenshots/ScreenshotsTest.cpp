// Renders every control in its states into PNG files for a look by eye, at
// 96 and at 144 dpi (device pixel ratio 1.5), below the build tree:
//   <build>/tests/components/controls/screenshots/png/<sheet>@96.png, @144.png
// The test checks that each sheet was written at both sizes.
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/controls/Cbutton.h"
#include "components/controls/Calpop.h"
#include "components/controls/Dateedit.h"
#include "components/controls/Datedbed.h"
#include "components/controls/Mok_edit.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "components/controls/Stgrext.h"
#include "components/controls/Tschrech.h"
#include "core/money/Money.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/components/controls/logic/ControlsTestUtil.h"
#include "tests/components/controls/widgets/QtTestEnv.h"

namespace {

// Puts the controls into chosen states and renders them through Shoot, whose file list Check loads
// again to compare the sizes. The fixture sets number format, date and money factors before a test
// builds its controls. Sheet lays out captioned rows for the edits and buttons, while calendar,
// navigator, calculator and grid are rendered from windows of their own. States that hang on the
// focus are set after the window is shown. What the pictures contain is not compared with
// anything.
const QString kDir = QStringLiteral(KELVO_BINARY_DIR "/tests/components/controls/screenshots/png");

// Writes W at both sizes; returns the two file names.
QStringList Shoot(QWidget* w, const QString& name) {
  // mkpath also creates missing parent folders and succeeds when the folder is there, so each call
  // may repeat it.
  QDir().mkpath(kDir);
  QStringList files;
  for (int dpi : {96, 144}) {
    // Dividing by 96.0 keeps the fraction: 144 gives 1.5, where an integer division would give 1.
    const qreal ratio = dpi / 96.0;
    QPixmap pm(w->size() * ratio);
    // Must be set before rendering: the painter then scales the widget to the larger pixmap.
    // Without it the 144 dpi picture would fill only the upper left two thirds.
    pm.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it gets the window colour first.
    pm.fill(w->palette().color(QPalette::Window));
    w->render(&pm);
    const QString file = QStringLiteral("%1/%2@%3.png").arg(kDir, name).arg(dpi);
    // A failed write is not noticed here but in Check, where the file loads as a null image of
    // size 0 x 0.
    pm.save(file);
    files << file;
  }
  return files;
}

void Check(const QStringList& files, QWidget* w) {
  // Guards the two index accesses below; on failure it leaves only Check, not the calling test.
  ASSERT_EQ(files.size(), 2);
  // The order is that of the loop in Shoot: 96 dpi first, then 144. PNG files loaded this way have
  // a pixel ratio of 1, so the sizes below are real pixels.
  const QImage a(files[0]), b(files[1]);
  EXPECT_EQ(a.size(), w->size()) << files[0].toStdString();
  // A 301 pixel wide widget gives 451.5, so the expected width is rounded, as QSize does when
  // Shoot multiplies it.
  EXPECT_EQ(b.width(), qRound(w->width() * 1.5)) << files[1].toStdString();
}

// A window with one caption and one control per row. It lives on the stack of a test and owns the
// controls handed to Row, which are therefore created with new and never deleted by the test.
struct Sheet : QWidget {
  QGridLayout* grid = new QGridLayout(this);
  int row = 0;
  Sheet() {
    setAutoFillBackground(true);
    grid->setHorizontalSpacing(12);
  }
  // Adds the next row and returns the control in its own type, so that the caller can go on
  // setting it up.
  template <class T>
  T* Row(const QString& state, T* control) {
    auto* l = new QLabel(state, this);
    grid->addWidget(l, row, 0);
    control->setParent(this);
    grid->addWidget(control, row, 1);
    ++row;
    return control;
  }
  // Call it after the last Row: adjustSize takes the size from the layout, and Shoot and Check
  // both work with that size.
  void Show() {
    adjustSize();
    show();
    activateWindow();
    // If the window does not become active the test fails, but the pictures are still written.
    EXPECT_TRUE(QTest::qWaitForWindowActive(this));
  }
};

struct Screenshots : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  // A date edit fills in today when it is entered, so a fixed day keeps the pictures the same on
  // each run.
  rtl::FixedClockScope clock{rtl::EncodeDate(2026, 12, 27)};
  kelvo::MoneyFactorsScope money;
};

TEST_F(Screenshots, PlainEdits) {
  Sheet s;
  auto* a = s.Row(QStringLiteral("TMOKEdit"), new ctl::TMOKEdit);
  a->setText(QStringLiteral("Kupferrohr 15 mm"));
  auto* b = s.Row(QStringLiteral("TMOKEdit deaktiviert"), new ctl::TMOKEdit);
  b->setText(QStringLiteral("Kupferrohr 15 mm"));
  b->SetDisabledColor(ctl::ClBtnFace());
  b->setEnabled(false);
  auto* c = s.Row(QStringLiteral("TMOKEdit rechtsbündig"), new ctl::TMOKEdit);
  c->SetAlignment(Qt::AlignRight);
  c->setText(QStringLiteral("rechts"));
  auto* n = s.Row(QStringLiteral("TNumEdit"), new ctl::TNumEdit);
  n->SetDecimals(ctl::TNumEditDecimals::edTwo);
  n->SetValue(1234.5);
  auto* neg = s.Row(QStringLiteral("TNumEdit negativ"), new ctl::TNumEdit);
  neg->SetValue(-1234567.25);
  auto* nd = s.Row(QStringLiteral("TNumEdit deaktiviert"), new ctl::TNumEdit);
  nd->SetValue(42);
  nd->SetDisabledColor(ctl::ClBtnFace());
  nd->setEnabled(false);
  auto* nf = s.Row(QStringLiteral("TNumEdit mit Fokus"), new ctl::TNumEdit);
  auto* d = s.Row(QStringLiteral("TMOKDokNrEdit"), new ctl::TMOKDokNrEdit);
  d->setText(QStringLiteral("12345A/26"));
  auto* l1 = s.Row(QStringLiteral("TCurrencyLabel DM"), new ctl::TCurrencyLabel);
  auto* l2 = s.Row(QStringLiteral("TCurrencyLabel EUR"), new ctl::TCurrencyLabel);
  l2->SetIsEURO(true);
  (void)l1;
  s.Show();
  // Only after Show, since a control gets the real focus only in an active window.
  nf->setFocus();
  nf->SetValue(99.5);
  // Comes last because setting a new text would drop the selection.
  nf->selectAll();
  Check(Shoot(&s, QStringLiteral("plain_edits")), &s);
}

TEST_F(Screenshots, DataAwareEditsInDMAndEUR) {
  // Declared before the sheet and so destroyed after it, together with the controls bound to its
  // source.
  ctltest::MatTable mat;
  mat.table.Open();
  Sheet s;
  auto* text = s.Row(QStringLiteral("TMOKDBEdit (lesen)"), new ctl::TMOKDBEdit);
  text->SetDataSource(&mat.source);
  text->SetDataField("KURZTEXT");
  auto* dm = s.Row(QStringLiteral("TNumDBEdit DM"), new ctl::TNumDBEdit);
  dm->SetDecimals(ctl::TNumEditDecimals::edTwo);
  dm->SetDataSource(&mat.source);
  dm->SetDataField("MATEK");
  dm->SetDataFieldEuro("EUMATEK");
  auto* eur = s.Row(QStringLiteral("TNumDBEdit EUR"), new ctl::TNumDBEdit);
  eur->SetDecimals(ctl::TNumEditDecimals::edTwo);
  eur->SetDataSource(&mat.source);
  eur->SetDataField("MATEK");
  eur->SetDataFieldEuro("EUMATEK");
  // Same two fields as in the row above; this switch alone makes the edit show EUMATEK instead of
  // MATEK.
  eur->SetUseEuroField(true);
  auto* asEur = s.Row(QStringLiteral("TNumDBEdit ShowAsEuro"), new ctl::TNumDBEdit);
  asEur->SetDecimals(ctl::TNumEditDecimals::edTwo);
  asEur->SetDataSource(&mat.source);
  asEur->SetDataField("MATEK");
  // No EUR field is named here: the DM amount from MATEK is itself converted for display.
  asEur->SetShowAsEuro(true);
  auto* dis = s.Row(QStringLiteral("TNumDBEdit deaktiviert"), new ctl::TNumDBEdit);
  dis->SetDataSource(&mat.source);
  dis->SetDataField("MENGE");
  dis->SetDisabledColor(ctl::ClBtnFace());
  dis->setEnabled(false);
  auto* bDM = s.Row(QStringLiteral("TCurrencyButton DM"), new ctl::TCurrencyButton);
  auto* bEUR = s.Row(QStringLiteral("TCurrencyButton EUR"), new ctl::TCurrencyButton);
  bEUR->SetIsEuro(true);
  auto* bFF = s.Row(QStringLiteral("TCurrencyButton FF (ohne Bild)"), new ctl::TCurrencyButton);
  bFF->SetCurStr(QStringLiteral("FF"));
  auto* bS = s.Row(QStringLiteral("TCurrencyButton einfacher Rand"), new ctl::TCurrencyButton);
  bS->SetSingleBorder(true);
  (void)bDM;
  s.Show();
  mat.table.Edit();  // the edit state: writable edits
  dm->setFocus();
  Check(Shoot(&s, QStringLiteral("data_aware_edits")), &s);
  // Leaves the edit state without posting anything.
  mat.table.Cancel();
}

TEST_F(Screenshots, DateEditsAndCalendar) {
  Sheet s;
  auto* a = s.Row(QStringLiteral("TDateEdit"), new ctl::TDateEdit);
  a->SetDate(rtl::EncodeDate(2026, 12, 24));
  auto* b = s.Row(QStringLiteral("TDateEdit deaktiviert"), new ctl::TDateEdit);
  b->SetDate(rtl::EncodeDate(2026, 12, 24));
  b->setEnabled(false);
  auto* c = s.Row(QStringLiteral("TDateEdit mit Fokus"), new ctl::TDateEdit);
  ctltest::MatTable mat;
  mat.table.Open();
  auto* d = s.Row(QStringLiteral("TDateDBEdit"), new ctl::TDateDBEdit);
  d->SetDataSource(&mat.source);
  d->SetDataField("DATUM");
  // The list type is spelled out because the four pointers have different types. The sample text
  // has eleven characters, one more than a full date.
  for (QLineEdit* e : std::initializer_list<QLineEdit*>{a, b, c, d})
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + e->sizeHint().height() + 12);
  s.Show();
  // Entering the empty edit fills in the fixed day, 27.12.2026.
  c->setFocus(Qt::TabFocusReason);
  Check(Shoot(&s, QStringLiteral("date_edits")), &s);
  // Built directly on the edit and its support object, so the edit need not have the focus. It is
  // declared after the sheet and goes before it.
  ctl::TfrmCalPop pop(a, &a->Support());
  pop.SetDate(rtl::EncodeDate(2026, 12, 24));
  pop.show();
  Check(Shoot(&pop, QStringLiteral("calendar_open")), &pop);
  // the pop-up below its edit, as the user sees it
  QWidget both;
  both.setAutoFillBackground(true);
  auto* v = new QVBoxLayout(&both);
  auto* e = new ctl::TDateEdit(&both);
  e->SetDate(rtl::EncodeDate(2005, 1, 31));
  v->addWidget(e);
  auto* p2 = new ctl::TfrmCalPop(e, &e->Support());
  // Qt::Widget turns the pop-up from a window into a plain child. As a window of its own it would
  // not be drawn when the outer widget is rendered.
  p2->setParent(&both, Qt::Widget);
  p2->SetDate(rtl::EncodeDate(2005, 1, 31));
  v->addWidget(p2);
  both.adjustSize();
  both.show();
  Check(Shoot(&both, QStringLiteral("calendar_under_edit")), &both);
}

TEST_F(Screenshots, NavigatorWithHints) {
  ctltest::MatTable mat(10);
  mat.table.Open();
  QWidget w;
  w.setAutoFillBackground(true);
  auto* h = new QHBoxLayout(&w);
  auto* nav1 = new ctl::TDBMyNavigator(&w);
  nav1->SetDataSource(&mat.source);  // first record: backward buttons off
  // 241 is 6 x 40 + 1, the height at which six buttons come out even.
  nav1->setFixedSize(25, 241);
  h->addWidget(nav1);
  // A table has one current record, so a navigator in another state needs a second table.
  ctltest::MatTable mat2(10);
  mat2.table.Open();
  // Off the first record, so the backward buttons are on as well.
  mat2.table.Next();
  auto* nav2 = new ctl::TDBMyNavigator(&w);
  nav2->SetDataSource(&mat2.source);
  nav2->setFixedSize(25, 241);
  h->addWidget(nav2);
  auto* nav3 = new ctl::TDBMyNavigator(&w);  // four buttons
  ctl::TButtonSet four = ctl::AllNavButtons();
  four.reset(1);
  four.reset(4);
  nav3->SetVisibleButtons(four);
  nav3->SetDataSource(&mat2.source);
  // Four buttons of the same step: 4 x 40 + 1.
  nav3->setFixedSize(21, 161);
  // Without the alignment the layout would centre the shorter navigator in the row.
  h->addWidget(nav3, 0, Qt::AlignTop);
  // the hints as the tooltips show them
  auto* hints = new QLabel(&w);
  QStringList lines;
  // fromStdString reads UTF-8, which the umlauts in the hints need.
  for (const std::string& t : nav1->Hints()) lines << QString::fromStdString(t);
  hints->setText(lines.join(QLatin1Char('\n')));
  hints->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; border: 1px solid #767676; padding: 3px; }"));
  hints->setAlignment(Qt::AlignTop);
  h->addWidget(hints, 0, Qt::AlignTop);
  w.adjustSize();
  w.show();
  nav2->setFocus();
  Check(Shoot(&w, QStringLiteral("navigator")), &w);
}

TEST_F(Screenshots, CalculatorBothPages) {
  ctl::TCalculatorDlg c;
  c.NumEdit_Result->SetDecimals(ctl::TNumEditDecimals::edTwo);
  c.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&c));
  c.MOKEdit_Input->setText(QStringLiteral("Länge = 3,5 x 2"));
  Check(Shoot(&c, QStringLiteral("calculator_normal")), &c);
  // Appends an operator with nothing after it, which makes the input invalid; the Backspace below
  // takes it away again.
  QTest::keyClicks(c.MOKEdit_Input, "x");
  Check(Shoot(&c, QStringLiteral("calculator_invalid")), &c);
  QTest::keyClick(c.MOKEdit_Input, Qt::Key_Backspace);
  c.TabSet->setCurrentIndex(1);
  c.NumEdit_Prozent->SetValue(16);
  // The percentage is entered before the choice is made. click() also emits the clicked signal,
  // which setChecked would not.
  c.RadioButton_Plus->click();
  Check(Shoot(&c, QStringLiteral("calculator_percent")), &c);
}

TEST_F(Screenshots, StringGrid) {
  ctl::TStringgridExt g;
  g.setColumnCount(4);
  g.setRowCount(5);
  g.setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Text"), QStringLiteral("Menge"),
                               QStringLiteral("Preis")});
  const char* rows[5][4] = {{"M0001", "Kupferrohr", "12", "19,56"},
                            {"M0002", "Fitting 90°", "4", "2,10"},
                            {"M0003", "Lötzinn", "1", "14,99"},
                            {"M0004", "Flussmittel", "2", "6,40"},
                            {"M0005", "Rohrschelle", "20", "0,35"}};
  // SetCells takes the column first, while the array is indexed by row first. The literals hold
  // umlauts and a degree sign, hence fromUtf8.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) g.SetCells(c, r, QString::fromUtf8(rows[r][c]));
  // The handler answers through its reference parameters: columns 2 and 3 go right, column 0 is
  // centred, and column 1 keeps the alignment it came with.
  g.OnGetDrawValues = [](ctl::TStringgridExt&, int col, int row, QFont& f, QColor& color, ctl::TCellAlignment& a) {
    if (col >= 2) a = ctl::TCellAlignment::taRightJustify;
    if (col == 0) a = ctl::TCellAlignment::taCenter;
    if (row == 2) {
      color = QColor(0xB0, 0, 0);
      f.setBold(true);
    }
  };
  g.setColumnWidth(0, 70);
  g.setColumnWidth(1, 120);
  g.setColumnWidth(2, 70);
  g.setColumnWidth(3, 80);
  g.resize(360, 170);
  g.show();
  Check(Shoot(&g, QStringLiteral("string_grid")), &g);
}

}  // namespace
