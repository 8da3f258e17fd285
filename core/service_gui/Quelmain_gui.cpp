/*
 * The widget creates a THiddenMainForm subclass and hands it a pointer to itself, so that the
 * service's close and enable calls also act on the window. Timer ticks and button clicks go the
 * other way, to the service. TestMode decides at the end of construction whether the window is
 * centred or parked and disabled, and later whether it may be shown. The error box works apart
 * from the widget, through a reporter set by a free function.
 */
#include "core/service_gui/Quelmain_gui.h"

#include "core/service_gui/Accelerators.h"
#include "core/service_gui/Hints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace kelvo {

class THiddenMainWidget::Form : public THiddenMainForm {
 public:
  explicit Form(THiddenMainWidget* w) : widget_(w) {}
  void CloseWindow() override {
    THiddenMainForm::CloseWindow();
    widget_->hide();
    // Hiding sends no close event, so closeEvent does not run and the loop has to be ended here.
    QCoreApplication::exit(0);
  }
  void SetWindowEnabled(bool enabled) override {
    THiddenMainForm::SetWindowEnabled(enabled);
    widget_->setEnabled(enabled);
  }

 private:
  // Not owned: the widget owns this form through service_.
  THiddenMainWidget* widget_;
};

THiddenMainWidget::THiddenMainWidget(QWidget* parent) : QWidget(parent), service_(std::make_unique<Form>(this)) {
  setObjectName(QStringLiteral("HiddenMainForm"));
  InstallMultiLineHints();
  InstallImmediateAccelerators();
  setWindowTitle(QString::fromUtf8(THiddenMainForm::kCaption));
  setFixedSize(320, 200);
  QFont f = font();
  f.setPixelSize(13);
  setFont(f);

  Timer_Close = new QTimer(this);
  Timer_Close->setObjectName(QStringLiteral("Timer_Close"));
  Timer_Close->setInterval(1000);
  connect(Timer_Close, &QTimer::timeout, this, [this] { service_->Timer_CloseTimer(); });
  Timer_Close->start();

  Button_GetAdresse = TestButton("Button_GetAdresse", "Adressen", 19, 12, msg::Adressen);
  Button_Floskel = TestButton("Button_Floskel", "Floskeln", 19, 44, msg::Floskel);
  Button_Material = TestButton("Button_Material", "Material", 19, 76, msg::Material);
  Button_Leistung = TestButton("Button_Leistung", "Leistungen", 19, 108, msg::Leistung);
  Button_Jumbo = TestButton("Button_Jumbo", "Jumbos", 19, 140, msg::Jumbo);
  Button_Angebot = TestButton("Button_Angebot", "Angebot", 116, 12, msg::Dokument0 + 1);
  Button_AuftBest = TestButton("Button_AuftBest", "AuftBest", 116, 44, msg::Dokument0 + 2);
  Button_Rechnung = TestButton("Button_Rechnung", "Rechnung", 116, 76, msg::Dokument0 + 3);
  Button_Bestellung = TestButton("Button_Bestellung", "Bestellung", 116, 108, msg::Dokument0 + 4);
  Button_Nachkalk = TestButton("Button_Nachkalk", "Nachkalk", 116, 140, msg::Nachkalk);
  Button_Projekt = TestButton("Button_Projekt", "Projekt", 212, 12, msg::Projekt);
  Button_TextDok = TestButton("Button_TextDok", "TextDok", 212, 76, msg::TextDok);
  Button1 = new QPushButton(QStringLiteral("Button1"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(0, 0, 89, 33);
  // An explicitly hidden child stays hidden when its parent is shown, so the test panel does not
  // display it either.
  Button1->hide();

  if (service_->TestMode) {
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect g = s->geometry();
      // On a 1920 x 1080 screen at 0,0 this gives (1920 - 320) / 2 = 800 and (1080 - 200) / 2 =
      // 440.
      move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
  } else {
    // Never shown: no window on the screen and no taskbar entry.
    move(-1000, -1000);
    setEnabled(false);
  }
}

THiddenMainWidget::~THiddenMainWidget() = default;

QPushButton* THiddenMainWidget::TestButton(const char* name, const char* caption, int x, int y, uint16_t request) {
  auto* b = new QPushButton(QString::fromUtf8(caption), this);
  b->setObjectName(QString::fromUtf8(name));
  b->setGeometry(x, y, 89, 26);
  // The request is captured by value, so the button keeps its number after this call returns.
  connect(b, &QPushButton::clicked, this, [this, request] { service_->OpenFromTestPanel(request); });
  return b;
}

void THiddenMainWidget::ShowIfTestMode() {
  if (service_->TestMode) show();
}

void THiddenMainWidget::closeEvent(QCloseEvent* event) {
  // Closing the test panel ends the program.
  event->accept();
  // CloseWindow makes its own exit call, so this one is left out when the service reports itself
  // closed.
  if (!service_->Closed()) QCoreApplication::exit(0);
}

void InstallServiceErrorBox() {
  SetServiceErrorReporter([](const std::string& text) {
    // Copied now, because the reference may no longer be valid when the timer fires.
    const QString t = QString::fromUtf8(text.c_str());
    QTimer::singleShot(0, qApp, [t] {
      auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("tarvo Stammdaten"), t, QMessageBox::Ok);
      box->setAttribute(Qt::WA_DeleteOnClose);
      // Unlike exec(), show() returns at once, so the box lives on the heap and deletes itself
      // when closed.
      box->show();
    });
  });
}

}  // namespace kelvo
