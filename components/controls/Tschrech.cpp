/*
 * Keeps one result field in step with two sources: an expression line, whose text changes run
 * Evaluate, and a percent page, whose fields and radio buttons run CalcProzent. Both write
 * NumEdit_Result, which is also what ShowCalculator reads once the dialog has closed. Evaluate
 * sets valid_, and that flag gates OK, the Return key and the tabs, so the percent page starts
 * from a valid expression. The input must be filled before the dialog is shown, because showing it
 * evaluates the input again and overwrites the result.
 */
#include "components/controls/Tschrech.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "components/controls/Mok_edit.h"
#include "core/ui/MessageBox.h"

namespace ctl {

namespace {

const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x40, 0x40);

// Works on its own copy, so the font of the widget passed in changes only when the caller hands
// the copy to setFont.
QFont Bold(QFont f) {
  f.setBold(true);
  return f;
}

}  // namespace

// Creates all the controls first and connects the slots they share at the end, because a slot such
// as Evaluate touches the result, the tabs, OK and the error label together and would meet null
// pointers if it ran earlier.
TCalculatorDlg::TCalculatorDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("KELVO - Rechner"));
  setObjectName(QStringLiteral("TCalculatorDlg"));
  // The title bar gets neither a help nor a close button, so with the mouse the dialog is left
  // through OK or Cancel.
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint &
                 ~Qt::WindowCloseButtonHint);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(6, 6, 6, 6);
  top->setSpacing(4);

  // the result with OK and Cancel
  auto* head = new QHBoxLayout;
  NumEdit_Result = new TNumEdit(this);
  NumEdit_Result->setObjectName(QStringLiteral("NumEdit_Result"));
  NumEdit_Result->setReadOnly(true);
  NumEdit_Result->setFocusPolicy(Qt::NoFocus);
  // Off here but on for the two percent fields, so a right click on the result does not open a
  // second calculator over this one.
  NumEdit_Result->RechnerOnRightClick = false;
  NumEdit_Result->setFont(Bold(font()));
  // Room for 16 digits in the dialog's normal font.
  NumEdit_Result->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
  head->addWidget(NumEdit_Result, 1);
  SpeedButton_OK = new QToolButton(this);
  SpeedButton_OK->setObjectName(QStringLiteral("SpeedButton_OK"));
  SpeedButton_OK->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  SpeedButton_OK->setText(QStringLiteral("OK"));
  SpeedButton_OK->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SpeedButton_OK->setToolTip(QStringLiteral("Ergebnis übernehen"));
  SpeedButton_OK->setFocusPolicy(Qt::NoFocus);
  SpeedButton_Cancel = new QToolButton(this);
  SpeedButton_Cancel->setObjectName(QStringLiteral("SpeedButton_Cancel"));
  SpeedButton_Cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  SpeedButton_Cancel->setToolTip(QStringLiteral("Schließen ohne Übernahme"));
  SpeedButton_Cancel->setFocusPolicy(Qt::NoFocus);
  SpeedButton_Cancel->setProperty("cancelButton", true);
  head->addWidget(SpeedButton_OK);
  head->addWidget(SpeedButton_Cancel);
  top->addLayout(head);

  // Pages must be added in the order of the tabs (normal 0, prozentual 1), because TabSetChange
  // uses the tab index directly as the page index.
  Notebook = new QStackedWidget(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  top->addWidget(Notebook, 1);

  // page "normal"
  auto* normal = new QWidget(Notebook);
  normal->setObjectName(QStringLiteral("normal"));
  auto* nl = new QVBoxLayout(normal);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->setSpacing(3);
  MOKEdit_Input = new TMOKEdit(normal);
  MOKEdit_Input->setObjectName(QStringLiteral("MOKEdit_Input"));
  MOKEdit_Input->AutoSelect = false;
  MOKEdit_Input->ScrollEnabled = true;
  MOKEdit_Input->setMaxLength(255);
  nl->addWidget(MOKEdit_Input);
  Label_Fehler = new QLabel(normal);
  Label_Fehler->setObjectName(QStringLiteral("Label_Fehler"));
  Label_Fehler->setWordWrap(true);
  QPalette lp = Label_Fehler->palette();
  lp.setColor(QPalette::WindowText, QColor(0xA0, 0, 0));
  Label_Fehler->setPalette(lp);
  nl->addWidget(Label_Fehler);
  auto* pad = new QGridLayout;
  pad->setSpacing(2);
  // The null cells leave gaps that the cursor, delete and clear buttons fill further down: columns
  // 4 and 5 of rows 1 and 2, and columns 3 to 5 of row 3.
  const char* rows[4][6] = {{"7", "8", "9", "/", "(", ")"},
                            {"4", "5", "6", "x", nullptr, nullptr},
                            {"1", "2", "3", "-", nullptr, nullptr},
                            {"0", ",", "+", nullptr, nullptr, nullptr}};
  // Counts only the filled cells, so the names run without gaps from SpeedButton1 for "7" to
  // SpeedButton17 for "+". A key inserted in the table renames every button after it.
  int n = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      if (rows[r][c] == nullptr) continue;
      const QString name = QStringLiteral("SpeedButton%1").arg(++n);
      // The temporary Latin-1 bytes live until the end of this statement, which is enough because
      // PadButton copies the name into a QString.
      QToolButton* b = PadButton(QString::fromLatin1(rows[r][c]), name.toLatin1().constData());
      const QChar ch = b->text().at(0);
      // Captures the character by value, since the loop's locals are gone when the button is
      // clicked.
      connect(b, &QToolButton::clicked, this, [this, ch] {
        // Key code 0 with a text: a line edit inserts the text an event carries. Sending an event
        // instead of changing the text directly puts the character at the cursor, replaces a
        // selection and passes through the same handler as the keyboard.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(MOKEdit_Input, &press);
      });
      pad->addWidget(b, r, c);
    }
  SpeedButton_GoLeft = PadButton(QStringLiteral("←"), "SpeedButton_GoLeft");
  SpeedButton_GoLeft->setToolTip(QStringLiteral("Cursor nach links"));
  SpeedButton_GoRight = PadButton(QStringLiteral("→"), "SpeedButton_GoRight");
  SpeedButton_GoRight->setToolTip(QStringLiteral("Cursor nach rechts"));
  SpeedButton_DelLeft = PadButton(QStringLiteral("⌫"), "SpeedButton_DelLeft");
  SpeedButton_DelLeft->setToolTip(QStringLiteral("Zeichen links vom Cursor löschen"));
  SpeedButton_DelRight = PadButton(QStringLiteral("⌦"), "SpeedButton_DelRight");
  SpeedButton_DelRight->setToolTip(QStringLiteral("Zeichen rechts vom Cursor löschen"));
  SpeedButton_Clear = PadButton(QStringLiteral("C"), "SpeedButton_Clear");
  SpeedButton_Clear->setToolTip(QStringLiteral("Eingabe komplett löschen"));
  QPalette cp = SpeedButton_Clear->palette();
  cp.setColor(QPalette::ButtonText, QColor(0xD0, 0, 0));
  SpeedButton_Clear->setPalette(cp);
  SpeedButton_Clear->setFont(Bold(SpeedButton_Clear->font()));
  pad->addWidget(SpeedButton_GoLeft, 1, 4);
  pad->addWidget(SpeedButton_GoRight, 1, 5);
  pad->addWidget(SpeedButton_DelLeft, 2, 4);
  pad->addWidget(SpeedButton_DelRight, 2, 5);
  pad->addWidget(SpeedButton_Clear, 3, 3, 1, 3);
  connect(SpeedButton_GoLeft, &QToolButton::clicked, this, [this] { SendKeyToInput(Qt::Key_Left); });
  connect(SpeedButton_GoRight, &QToolButton::clicked, this, [this] { SendKeyToInput(Qt::Key_Right); });
  connect(SpeedButton_DelRight, &QToolButton::clicked, this, [this] { SendKeyToInput(Qt::Key_Delete); });
  connect(SpeedButton_DelLeft, &QToolButton::clicked, this, [this] { SendKeyToInput(Qt::Key_Backspace); });
  // Clearing a text that was not empty emits textChanged, so Evaluate follows by itself.
  connect(SpeedButton_Clear, &QToolButton::clicked, this, [this] { MOKEdit_Input->clear(); });
  nl->addLayout(pad);
  nl->addStretch(1);
  Notebook->addWidget(normal);

  // page "prozentual"
  auto* proz = new QWidget(Notebook);
  proz->setObjectName(QStringLiteral("prozentual"));
  prozGrid_ = new QGridLayout(proz);
  prozGrid_->setContentsMargins(0, 4, 0, 0);
  prozGrid_->setVerticalSpacing(4);
  Label1 = new QLabel(QStringLiteral("Ausgangswert:"), proz);
  Label1->setObjectName(QStringLiteral("Label1"));
  NumEdit_ProzBasis = new TNumEdit(proz);
  NumEdit_ProzBasis->setObjectName(QStringLiteral("NumEdit_ProzBasis"));
  NumEdit_ProzBasis->setFont(Bold(font()));
  Button_SetProzBasis = new QToolButton(proz);
  Button_SetProzBasis->setObjectName(QStringLiteral("Button_SetProzBasis"));
  Button_SetProzBasis->setText(QStringLiteral("↓"));
  Button_SetProzBasis->setToolTip(QStringLiteral("aus Anzeige übernehmen"));
  Button_SetProzBasis->setFocusPolicy(Qt::NoFocus);
  prozGrid_->addWidget(Label1, 0, 0);
  prozGrid_->addWidget(NumEdit_ProzBasis, 0, 1, 1, 2);
  prozGrid_->addWidget(Button_SetProzBasis, 0, 3);
  // Puts each option in column 0 of its own row. RadioButton_ProzentClick later asks the grid for
  // that row, so an option can move without a change there.
  auto radio = [&](const QString& caption, const char* name, const QString& hint, int row) {
    auto* r = new QRadioButton(caption, proz);
    r->setObjectName(QString::fromLatin1(name));
    r->setToolTip(hint);
    prozGrid_->addWidget(r, row, 0);
    // clicked, unlike toggled, fires only for the user's action. The setChecked below therefore
    // does not start a calculation while NumEdit_Prozent is still null.
    connect(r, &QRadioButton::clicked, this, &TCalculatorDlg::RadioButton_ProzentClick);
    return r;
  };
  RadioButton_davon = radio(QStringLiteral(" davon"), "RadioButton_davon",
                            QStringLiteral("Ergebnis = Ausgangswert × Prozent / 100"), 1);
  RadioButton_Plus = radio(QStringLiteral(" plus"), "RadioButton_Plus",
                           QStringLiteral("Ergebnis = Ausgangswert × (1 + Prozent / 100)"), 2);
  RadioButton_Minus = radio(QStringLiteral(" minus"), "RadioButton_Minus",
                            QStringLiteral("Ergebnis = Ausgangswert × (1 − Prozent / 100)"), 3);
  RadioButton_Netto = radio(QStringLiteral(" \"Netto\" bei"), "RadioButton_Netto",
                            QStringLiteral("Ergebnis = Ausgangswert / (1 + Prozent / 100)"), 4);
  RadioButton_davon->setChecked(true);
  NumEdit_Prozent = new TNumEdit(proz);
  NumEdit_Prozent->setObjectName(QStringLiteral("NumEdit_Prozent"));
  NumEdit_Prozent->SetDecimals(TNumEditDecimals::edThree);
  NumEdit_Prozent->setFrame(false);
  NumEdit_Prozent->setFont(Bold(font()));
  Label_Prozent = new QLabel(QStringLiteral("%"), proz);
  Label_Prozent->setObjectName(QStringLiteral("Label_Prozent"));
  // Row 1 matches RadioButton_davon, the option checked at the start; RadioButton_ProzentClick
  // moves both widgets when another one is chosen.
  prozGrid_->addWidget(NumEdit_Prozent, 1, 1, 1, 2);
  prozGrid_->addWidget(Label_Prozent, 1, 3);
  prozGrid_->setColumnStretch(1, 1);
  prozGrid_->setRowStretch(5, 1);
  // The callbacks are set only when both fields exist and are configured, because CalcProzent
  // reads both of them whichever one changed.
  for (TNumEdit* e : {NumEdit_ProzBasis, NumEdit_Prozent}) {
    e->SetMinusEnabled(true);
    e->RechnerOnRightClick = true;
    e->OnChangeValue = [this] { CalcProzent(); };
  }
  Notebook->addWidget(proz);

  TabSet = new QTabBar(this);
  TabSet->setObjectName(QStringLiteral("TabSet"));
  TabSet->setShape(QTabBar::RoundedSouth);
  TabSet->addTab(QStringLiteral("    normal    "));
  TabSet->addTab(QStringLiteral("  prozentual  "));
  TabSet->setFocusPolicy(Qt::NoFocus);
  top->addWidget(TabSet);

  connect(SpeedButton_OK, &QToolButton::clicked, this, &TCalculatorDlg::SpeedButton_OKClick);
  connect(SpeedButton_Cancel, &QToolButton::clicked, this, &TCalculatorDlg::SpeedButton_CancelClick);
  connect(MOKEdit_Input, &QLineEdit::textChanged, this, &TCalculatorDlg::Evaluate);
  // Connected after the tabs were added: the first addTab makes tab 0 current and emits
  // currentChanged, which would otherwise run TabSetChange during construction.
  connect(TabSet, &QTabBar::currentChanged, this, &TCalculatorDlg::TabSetChange);
  connect(Button_SetProzBasis, &QToolButton::clicked, this, &TCalculatorDlg::Button_SetProzBasisClick);
  setMinimumSize(231, 196);
}

// Makes a button that is at first a child of the dialog. Once the pad's layout is added to the
// page's layout, Qt hands the button to that page, which then owns it.
QToolButton* TCalculatorDlg::PadButton(const QString& caption, const char* name) {
  auto* b = new QToolButton(this);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(caption);
  // A click leaves the focus in the input, so its cursor stays visible and typing can go on.
  b->setFocusPolicy(Qt::NoFocus);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  b->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 6);
  b->setFont(Bold(b->font()));
  return b;
}

// Plays a key stroke into the input as if it came from the keyboard, so cursor movement and
// deletion follow the edit's own rules. sendEvent delivers at once and takes no ownership, which
// is why the events can live on the stack.
void TCalculatorDlg::SendKeyToInput(int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(MOKEdit_Input, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(MOKEdit_Input, &release);
}

void TCalculatorDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Brings the dialog to its starting state on each show. If tab 0 is already current,
// setCurrentIndex emits nothing, so the page is set and the input evaluated explicitly. The cursor
// goes to the end so that typing continues the number handed in.
void TCalculatorDlg::FormShow() {
  TabSet->setCurrentIndex(0);
  Notebook->setCurrentIndex(0);
  Evaluate();
  MOKEdit_Input->setFocus(Qt::OtherFocusReason);
  MOKEdit_Input->setCursorPosition(MOKEdit_Input->text().size());
}

// Runs on each change of the input. The value is shown even when the input is invalid; the red
// colour, the message and the disabled OK and tabs tell the user that it cannot be taken over.
void TCalculatorDlg::Evaluate() {
  const TCalcInput r = EvaluateCalcInput(MOKEdit_Input->text().toStdString());
  NumEdit_Result->SetValue(r.value);
  valid_ = r.valid;
  NumEdit_Result->SetEnabledColor(valid_ ? kLime : kRed);
  // Locking the tabs keeps an invalid value from becoming the base of the percent page.
  TabSet->setEnabled(valid_);
  SpeedButton_OK->setEnabled(valid_);
  Label_Fehler->setText(QString::fromStdString(r.message));
  Label_Fehler->setVisible(!valid_);
}

void TCalculatorDlg::SpeedButton_OKClick() {
  // Tested again although the button is disabled while invalid, because Return calls this slot
  // directly from keyPressEvent.
  if (valid_) done(QDialog::Accepted);
}

void TCalculatorDlg::SpeedButton_CancelClick() { done(QDialog::Rejected); }

// Gets the keys that the focused edit leaves unhandled. Return and Escape end here and do not
// reach QDialog's own handling; with an invalid input Return is swallowed and the dialog stays
// open.
void TCalculatorDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    SpeedButton_OKClick();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    SpeedButton_CancelClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Carries the number across when the page changes. Going back to page 0 makes the percent result
// the new input: after 100 plus 19 % the input holds 119, in the result's number format. Going to
// page 1 takes the result as the base.
void TCalculatorDlg::TabSetChange(int index) {
  Notebook->setCurrentIndex(index);
  if (index == 0) {
    MOKEdit_Input->setText(NumEdit_Result->text());
    MOKEdit_Input->setFocus(Qt::OtherFocusReason);
    MOKEdit_Input->setCursorPosition(MOKEdit_Input->text().size());
    return;
  }
  if (!valid_) {
    // Calls this slot again with index 0, which turns the page back and focuses the input, so
    // nothing is left to do here.
    TabSet->setCurrentIndex(0);
    return;
  }
  Button_SetProzBasisClick();
}

void TCalculatorDlg::Button_SetProzBasisClick() {
  NumEdit_Prozent->SetValue(0);
  // The decimals mode comes before the value, so the base is shown in the same format as the
  // result it is taken from.
  NumEdit_ProzBasis->SetDecimals(NumEdit_Result->Decimals());
  NumEdit_ProzBasis->SetValue(NumEdit_Result->CurrentValue());
  NumEdit_Prozent->setFocus(Qt::OtherFocusReason);
}

// Radio buttons with the same parent exclude each other, so the first checked one is the only one.
// The fallback matches the default in CalcProzent.
QRadioButton* TCalculatorDlg::Chosen() const {
  for (QRadioButton* r : {RadioButton_davon, RadioButton_Plus, RadioButton_Minus, RadioButton_Netto})
    if (r->isChecked()) return r;
  return RadioButton_davon;
}

void TCalculatorDlg::CalcProzent() {
  TProzentArt art = TProzentArt::Davon;
  QRadioButton* r = Chosen();
  if (r == RadioButton_Plus) art = TProzentArt::Plus;
  else if (r == RadioButton_Minus) art = TProzentArt::Minus;
  else if (r == RadioButton_Netto) art = TProzentArt::Netto;
  // The qualifier is needed because this method hides the free function of the same name.
  const TProzentResult p = ctl::CalcProzent(art, NumEdit_ProzBasis->CurrentValue(), NumEdit_Prozent->CurrentValue());
  NumEdit_Result->SetValue(p.value);
  // Comes after the result is set, so while the message is open the field already shows the
  // unchanged base.
  if (p.error) kelvo::ui::ErrorBox(kNettoMinus100);
}

// Looks up the row of the chosen option, for example 3 for minus, and moves the percentage and its
// sign there. A grid has no move operation, so both are taken out and added again.
void TCalculatorDlg::RadioButton_ProzentClick() {
  // the percentage stands beside the chosen calculation
  int row = 1, col = 0, rs = 0, cs = 0;
  prozGrid_->getItemPosition(prozGrid_->indexOf(Chosen()), &row, &col, &rs, &cs);
  prozGrid_->removeWidget(NumEdit_Prozent);
  prozGrid_->removeWidget(Label_Prozent);
  prozGrid_->addWidget(NumEdit_Prozent, row, 1, 1, 2);
  prozGrid_->addWidget(Label_Prozent, row, 3);
  // Lays the grid out now instead of on the next pass of the event loop, so the field is in its
  // new place before it gets the focus.
  prozGrid_->activate();
  NumEdit_Prozent->setFocus(Qt::OtherFocusReason);
  // Choosing another option changes neither number, so no OnChangeValue would trigger the new
  // calculation.
  CalcProzent();
}

bool ShowCalculator(double& value, TNumEditDecimals decimals, QWidget* caller) {
  TCalculatorDlg dlg(caller != nullptr ? caller->window() : nullptr);
  // Must precede SetValue, because the text copied into the input below is formatted with this
  // mode.
  dlg.NumEdit_Result->SetDecimals(decimals);
  // A value of practically zero leaves the input empty, so the user can type at once without first
  // deleting a 0.
  if (std::fabs(value) > 0.000001) {
    dlg.NumEdit_Result->SetValue(value);
    // The result alone would not survive, since the show event recalculates it from the input.
    dlg.MOKEdit_Input->setText(dlg.NumEdit_Result->text());
  }
  const bool ok = dlg.exec() == QDialog::Accepted;
  // Reads the text and not the stored number, so the caller gets exactly the decimals the user
  // saw. This also runs after Cancel: a caller that wants its old number back must keep a copy and
  // check the return value.
  value = ParseNumberOrZero(dlg.NumEdit_Result->text().toStdString());
  return ok;
}

}  // namespace ctl
