/*
 * Builds the quantity dialog and runs it modally for a caller that wants one number back. The
 * TMultiForm constructor creates every widget with default texts; TBestMengeForm and
 * AskMultiQuantity then overwrite the texts that differ.
 */
#include "masterdata/catalogue_gui/MultiForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/keform/ScreenMetrics.h"

namespace kelvo::catalogue {

TMultiForm::TMultiForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MultiForm");
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  auto* v = new QVBoxLayout(this);
  Label_Oben = new QLabel(this);
  Label_Oben->setAlignment(Qt::AlignCenter);
  v->addWidget(Label_Oben);
  auto* row = new QHBoxLayout;
  Label1 = new QLabel(QStringLiteral("Menge"), this);
  NumEdit_Menge = new ctl::TNumEdit(this);
  NumEdit_Menge->setObjectName("NumEdit_Menge");
  // Negative quantities can be typed, and OK pressed without typing yields 1.
  NumEdit_Menge->SetMinusEnabled(true);
  NumEdit_Menge->SetValue(1.0);
  Label_ME = new QLabel(this);
  row->addStretch(1);
  row->addWidget(Label1);
  row->addWidget(NumEdit_Menge, 1);
  row->addWidget(Label_ME);
  row->addStretch(1);
  v->addLayout(row);
  Label2 = new QLabel(QStringLiteral("in das aktuelle Dokument eingefügt."), this);
  Label2->setAlignment(Qt::AlignCenter);
  v->addWidget(Label2);
  auto* buttons = new QHBoxLayout;
  Button_OK = new QPushButton(QStringLiteral("OK"), this);
  Button_OK->setObjectName("Button_OK");
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(QStringLiteral("Abbruch"), this);
  Button_Cancel->setObjectName("Button_Cancel");
  buttons->addStretch(1);
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  buttons->addStretch(1);
  v->addLayout(buttons);
  connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Sizes are given for 96 dpi and scaled; a metric that is not positive falls back to 96. At 120
  // dpi the minimum becomes 326 x 187, as the integer division drops the fraction.
  const int ppi = ScreenPixelsPerInchX > 0 ? ScreenPixelsPerInchX : 96;
  setMinimumSize(261 * ppi / 96, 150 * ppi / 96);
  NumEdit_Menge->setFocus();
}

// The base constructor has already created the labels, so only texts are replaced; Label_ME stays
// empty until a caller fills it.
TBestMengeForm::TBestMengeForm(QWidget* parent) : TMultiForm(parent) {
  setWindowTitle(QStringLiteral("Bestellung"));
  Label_Oben->setText(QStringLiteral("Das ausgewählte Material wird mit der"));
  Label2->setText(QStringLiteral("in die Bestell-Liste eingefügt."));
}

std::optional<double> AskMultiQuantity(QWidget* parent, const TQuantityDialogText& text) {
  TMultiForm f(parent);
  f.setWindowTitle(QString::fromStdString(text.Caption));
  f.Label_Oben->setText(QString::fromStdString(text.LabelOben));
  f.Label_ME->setText(QString::fromStdString(text.LabelME));
  // Escape or closing the window counts like Abbruch. The empty optional keeps that apart from an
  // accepted quantity of 0.
  if (f.exec() != QDialog::Accepted) return std::nullopt;
  return f.NumEdit_Menge->CurrentValue();
}

}  // namespace kelvo::catalogue
