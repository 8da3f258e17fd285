/*
 * Shows a document number in a masked edit between two sentence labels and hands the user's answer
 * to the logic class behind the window. Ok, Abbrechen, Escape and the close box don't hide the
 * window here; they call dlg_, and the window itself goes away in HideWindow. ShowWindow fills in
 * mask and number, LayoutChanged the upper sentence and the derivation panel, and Run keeps Qt's
 * events going while the caller waits.
 */
#include "documents/dokument_gui/NewNumberDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvo::docs {

TNewNumberDialog::TNewNumberDialog(TNewNumberDlgQt& dlg, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      dlg_(dlg) {
  setWindowTitle(TNewNumberDlg::kCaption);
  auto* row = new QHBoxLayout(this);
  auto* image = new QLabel(this);
  image->setPixmap(style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(32, 32));
  image->setAlignment(Qt::AlignTop);
  row->addWidget(image);
  auto* col = new QVBoxLayout;
  Label_Oben = new QLabel(this);
  Label_Oben->setAlignment(Qt::AlignCenter);
  Label2 = new QLabel(TNewNumberDlg::kLabel2, this);
  Label2->setAlignment(Qt::AlignCenter);
  MOKDokNrEdit = new ctl::TMOKDokNrEdit(this);
  MOKDokNrEdit->SetAlignment(Qt::AlignHCenter);
  MOKDokNrEdit->setFrame(false);
  MOKDokNrEdit->AutoSelect = false;
  // Tab skips the number; it takes the focus by a click only.
  MOKDokNrEdit->setFocusPolicy(Qt::ClickFocus);
  // One colour for enabled and disabled, with no frame, lets the number look like part of the
  // sentence.
  const QColor face = palette().color(QPalette::Button);
  MOKDokNrEdit->SetEnabledColor(face);
  MOKDokNrEdit->SetDisabledColor(face);
  QFont big = MOKDokNrEdit->font();
  big.setBold(true);
  MOKDokNrEdit->setFont(big);
  Label3 = new QLabel(TNewNumberDlg::kLabel3, this);
  Label3->setAlignment(Qt::AlignCenter);
  Panel_Ableitung = new QWidget(this);
  auto* pl = new QHBoxLayout(Panel_Ableitung);
  pl->addWidget(new QLabel("abgeleitet aus", Panel_Ableitung));
  pl->addWidget(new QLabel("Projekt", Panel_Ableitung));
  for (QWidget* w : std::initializer_list<QWidget*>{Label_Oben, Label2, MOKDokNrEdit, Label3, Panel_Ableitung})
    col->addWidget(w);
  auto* buttons = new QHBoxLayout;
  Button_Ok = new QPushButton("Ok", this);
  Button_Ok->setDefault(true);
  Button_Cancel = new QPushButton("Abbrechen", this);
  buttons->addStretch(1);
  buttons->addWidget(Button_Ok);
  buttons->addWidget(Button_Cancel);
  buttons->addStretch(1);
  col->addLayout(buttons);
  row->addLayout(col, 1);
  // NumberText must hold the edit's text before ButtonOkClick runs, since the logic sees the input
  // only through that field.
  connect(Button_Ok, &QPushButton::clicked, this, [this] {
    dlg_.NumberText = MOKDokNrEdit->text().toStdString();
    dlg_.ButtonOkClick();
  });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { dlg_.ButtonCancelClick(); });
}

void TNewNumberDialog::closeEvent(QCloseEvent* e) {
  // Ignoring the event stops Qt from closing the window on its own, so the logic hears of it
  // through SystemClose.
  e->ignore();
  dlg_.SystemClose();
}

// QDialog calls this on Escape; its own version would hide the window without telling the logic.
void TNewNumberDialog::reject() { dlg_.ButtonCancelClick(); }

TNewNumberDlgQt::TNewNumberDlgQt(QWidget* parent) : dialog_(new TNewNumberDialog(*this, parent)) {}
TNewNumberDlgQt::~TNewNumberDlgQt() { delete dialog_; }

void TNewNumberDlgQt::ShowWindow() {
  // An empty Mask() falls back to eight n's.
  dialog_->MOKDokNrEdit->SetDokNrMask(Mask().empty() ? std::string("nnnnnnnn") : Mask());
  dialog_->MOKDokNrEdit->setText(QString::fromStdString(NumberText));
  dialog_->adjustSize();
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
  // With the focus on Ok, Enter accepts the number as shown.
  dialog_->Button_Ok->setFocus();
}

void TNewNumberDlgQt::HideWindow() { dialog_->hide(); }

void TNewNumberDlgQt::LayoutChanged() {
  dialog_->Label_Oben->setText(QString::fromStdString(LabelObenText()));
  dialog_->Panel_Ableitung->setVisible(PanelVisible());
  // Showing or hiding the panel changes the height the layout needs, so the size is worked out
  // again.
  dialog_->adjustSize();
}

bool TNewNumberDlgQt::Run(THiddenMainForm* service) {
  // ShowWindow uses show() and not exec(), so events are handled through this callback, with a
  // limit of 50 ms for a call.
  return ShowAndWait(service, [] { QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); });
}

}  // namespace kelvo::docs
