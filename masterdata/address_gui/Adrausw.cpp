/*
 * Collects the conditions for an address selection and turns them into a result when OK is
 * pressed. Eingabe gathers the fields as plain strings and BuildAuswahl checks them; a refused
 * input shows its message and leaves the dialog open. The two list boxes are filled from the state
 * INI in the constructor and again when one of them receives the focus, by way of the event
 * filter. Without an INI they offer the empty entry alone.
 */
#include "masterdata/address_gui/Adrausw.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "components/controls/Dateedit.h"
#include "components/controls/Mok_edit.h"
#include "core/ui/MessageBox.h"
#include "platform/ini/IniFile.h"

namespace kelvo::address {

namespace {

ctl::TMOKEdit* UpperEdit(int maxLength) {
  auto* e = new ctl::TMOKEdit;
  e->setMaxLength(maxLength);
  // As wide as a short value; longer ones scroll.
  e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(std::min(maxLength, 12), QChar('M'))) + 12);
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
    const QString up = t.toUpper();
    if (up == t) return;
    // setText moves the cursor to the end, so typing in the middle of a value needs the position
    // saved and put back. It does not emit textEdited, so this handler does not call itself.
    const int pos = e->cursorPosition();
    e->setText(up);
    e->setCursorPosition(pos);
  });
  return e;
}

QLabel* Label(const char* text, QWidget* buddy) {
  auto* l = new QLabel(QString::fromUtf8(text));
  l->setBuddy(buddy);
  return l;
}

}  // namespace

TAuswDlg::TAuswDlg(QWidget* parent, const ini::IniFile* stateIni) : QDialog(parent), stateIni_(stateIni) {
  setWindowTitle(QString::fromUtf8("Auswahl festlegen"));
  setObjectName("AuswDlg");
  Edit_FilterKu_Nr = UpperEdit(kWidthKuNr);
  Edit_FilterSuch = UpperEdit(kWidthSuch);
  Edit_FilterPLZ = UpperEdit(kWidthPlz);
  Edit_FilterOrt = UpperEdit(kWidthOrt);
  Edit_FilterTel = UpperEdit(kWidthTel);
  ComboBox_FilterBranche = new QComboBox;
  ComboBox_FilterArt = new QComboBox;
  for (QComboBox* c : {ComboBox_FilterBranche, ComboBox_FilterArt}) {
    c->setEditable(false);
    c->setMinimumContentsLength(12);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The filter catches FocusIn to reload the list, so that entries added to the INI while the
    // dialog is open can appear.
    c->installEventFilter(this);
  }
  DateEdit_TermineVon = new ctl::TDateEdit;
  DateEdit_TermineBis = new ctl::TDateEdit;
  for (ctl::TDateEdit* d : {DateEdit_TermineVon, DateEdit_TermineBis})
    d->setFixedWidth(d->fontMetrics().horizontalAdvance("00.00.00000") + 40);
  DateEdit_TermineVon->OnDateChange = [this] { DateEdit_TermineVonChange(); };

  auto* grid = new QGridLayout;
  int row = 0;
  // Each pair takes two grid columns: col 1 puts its label in column 2 and its field in column 3.
  // ROW is captured by reference, so the increments between the calls take effect here.
  auto add = [&](const char* text, QWidget* w, int col) {
    grid->addWidget(Label(text, w), row, col * 2);
    grid->addWidget(w, row, col * 2 + 1);
  };
  add("&Kunden-Nr", Edit_FilterKu_Nr, 0);
  add("&Suchbegriff", Edit_FilterSuch, 1);
  ++row;
  add("&PLZ", Edit_FilterPLZ, 0);
  add("&Ort", Edit_FilterOrt, 1);
  ++row;
  add("&Tel (Vorwahl)", Edit_FilterTel, 0);
  ++row;
  add("&Branche", ComboBox_FilterBranche, 0);
  add("T&yp", ComboBox_FilterArt, 1);
  ++row;
  add("Termine &vom", DateEdit_TermineVon, 0);
  add("bis &zum", DateEdit_TermineBis, 1);

  OKBtn = new QPushButton("OK");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Abbrechen");
  HelpBtn = new QPushButton("&Hilfe");
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(OKBtn, QDialogButtonBox::AcceptRole);
  buttons->addButton(CancelBtn, QDialogButtonBox::RejectRole);
  buttons->addButton(HelpBtn, QDialogButtonBox::HelpRole);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  disconnect(buttons, nullptr, this, nullptr);

  auto* top = new QVBoxLayout(this);
  top->setSizeConstraint(QLayout::SetFixedSize);  // a dialog border: not sizeable
  top->addLayout(grid);
  top->addWidget(buttons);
  FillFromIni(ComboBox_FilterBranche, "AdrBranchen");
  FillFromIni(ComboBox_FilterArt, "AdrArten");
}

TAuswDlg::~TAuswDlg() = default;

TAuswahlEingabe TAuswDlg::Eingabe() const {
  TAuswahlEingabe in;
  in.KuNr = Edit_FilterKu_Nr->text().toStdString();
  in.Such = Edit_FilterSuch->text().toStdString();
  in.Plz = Edit_FilterPLZ->text().toStdString();
  in.Ort = Edit_FilterOrt->text().toStdString();
  in.Tel = Edit_FilterTel->text().toStdString();
  in.Branche = ComboBox_FilterBranche->currentText().toStdString();
  in.Art = ComboBox_FilterArt->currentText().toStdString();
  in.TermineVon = DateEdit_TermineVon->text().trimmed().toStdString();
  in.TermineBis = DateEdit_TermineBis->text().trimmed().toStdString();
  return in;
}

void TAuswDlg::OKBtnClick() {
  const TAuswahlErgebnis r = BuildAuswahl(Eingabe());
  if (!r.Ok) {
    ui::WarningBox(r.Message);
    return;  // the dialog stays open with what was typed
  }
  result_ = r.Auswahl;
  accept();
}

void TAuswDlg::CancelBtnClick() {
  // Empties the result, so that a caller reading Result() after Cancel finds no conditions.
  result_ = {};
  reject();
}

// Rebuilds the list from the key names of SECTION and selects the former text again, because
// clear() drops the selection. A text that is no longer in the INI falls back to the empty entry
// at index 0.
void TAuswDlg::FillFromIni(QComboBox* box, const char* section) {
  const QString current = box->currentText();
  std::vector<std::string> keys;
  if (stateIni_) keys = stateIni_->ReadSection(section);
  keys.emplace_back();  // "no condition"
  // Sorting brings the empty string to the front and equal neighbours together, which unique
  // needs: "Handel", "Bau", "" become "", "Bau", "Handel".
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  box->clear();
  for (const std::string& k : keys) box->addItem(QString::fromStdString(k));
  const int i = box->findText(current);
  box->setCurrentIndex(i < 0 ? 0 : i);
}

void TAuswDlg::ComboBox_FilterBrancheEnter() { FillFromIni(ComboBox_FilterBranche, "AdrBranchen"); }
void TAuswDlg::ComboBox_FilterArtEnter() { FillFromIni(ComboBox_FilterArt, "AdrArten"); }

void TAuswDlg::DateEdit_TermineVonChange() {
  const double von = DateEdit_TermineVon->Date();
  const double bis = DateEdit_TermineBis->Date();
  // Moves the end date up to a later start date. It acts when both dates are set; an end date
  // typed before the start is not corrected here.
  if (von > 0 && bis > 0 && bis < von) DateEdit_TermineBis->SetDate(von);
}

bool TAuswDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == ComboBox_FilterBranche) ComboBox_FilterBrancheEnter();
    if (watched == ComboBox_FilterArt) ComboBox_FilterArtEnter();
  }
  // The event goes on to the base, so the box still receives its focus normally.
  return QDialog::eventFilter(watched, event);
}

}  // namespace kelvo::address
