/*
 * Builds and shows the modal warning box for data directory errors. ShowDirError creates a fresh
 * dialog for each message, fills Label1 after construction and blocks in exec() until the user
 * closes it, so several errors appear one after another. Centring is left to showEvent, because
 * the size depends on a message the constructor does not know yet.
 */
#include "core/options_gui/DirError.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvo {

namespace {
// A string_view need not end in a zero byte, so the length is passed along.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

TDirErrorDlg::TDirErrorDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("DirErrorDlg");
  setModal(true);
  setWindowTitle(Q(kDirErrorCaption));
  QFont f = font();
  f.setBold(true);
  setFont(f);

  Image = new QLabel(this);
  Image->setObjectName("Image1");
  int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  Image->setAlignment(Qt::AlignTop);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  // The message names paths from the INI file; never read them as markup.
  Label1->setTextFormat(Qt::PlainText);
  Label2 = new QLabel(Q(kDirErrorLabel2), this);
  Label2->setObjectName("Label2");
  Label2->setWordWrap(true);
  Label3 = new QLabel(Q(kDirErrorLabel3), this);
  Label3->setObjectName("Label3");
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(Label1);
  texts->addWidget(Label2);
  texts->addWidget(Label3);
  auto* top = new QHBoxLayout;
  top->addWidget(Image);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addStretch();
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addLayout(buttons);
}

void TDirErrorDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Label1 does not wrap, so a long path widens the dialog. The resize must come first, since the
  // centring below works from the frame size.
  adjustSize();
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    move(r.topLeft());
  }
}

void QtDirErrorDialogs::ShowDirError(const std::string& message) {
  // Without an active window the parent is null and the box stands alone as a top-level window.
  TDirErrorDlg dlg(QApplication::activeWindow());
  dlg.Label1->setText(QString::fromStdString(message));
  dlg.exec();
}

}  // namespace kelvo
