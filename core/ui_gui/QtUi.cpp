/*
 * Puts Qt widgets behind the toolkit-free hooks of the core. InstallQtUi registers the box
 * service, a factory that builds a new progress window per call, a wait-cursor hook and, given a
 * window, a hook that enables or disables it; from then on control comes in through these. A
 * message box blocks in its own event loop until it is answered, while the progress window is not
 * modal and depends on ProcessMessages being called during the work.
 */
#include "core/ui_gui/QtUi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>

#include "core/tablemaint/TableMaint.h"

namespace kelvo::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QMessageBox::Icon QtIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MsgResult QtMessageBox::Show(const std::string& text, MsgIcon icon, MsgButtons buttons) {
  QMessageBox box(QtIcon(icon), QGuiApplication::applicationDisplayName(), Q(text));
  // The order of the list matters: the first entry becomes the default button and the last one the
  // Escape answer. YesNoCancel therefore has Ja as default and Abbrechen for Escape; a single
  // button serves as both. The order on screen is Qt's, by role and platform style.
  struct B {
    const char* text;
    QMessageBox::ButtonRole role;
    MsgResult result;
  };
  std::vector<B> list;
  // A new MsgButtons value needs a case here, because front() and back() below require at least
  // one button.
  switch (buttons) {
    case MsgButtons::Ok: list = {{"OK", QMessageBox::AcceptRole, MsgResult::Ok}}; break;
    case MsgButtons::Yes: list = {{"Ja", QMessageBox::YesRole, MsgResult::Yes}}; break;
    case MsgButtons::OkCancel:
      list = {{"OK", QMessageBox::AcceptRole, MsgResult::Ok},
              {"Abbrechen", QMessageBox::RejectRole, MsgResult::Cancel}};
      break;
    case MsgButtons::YesNo:
      list = {{"Ja", QMessageBox::YesRole, MsgResult::Yes}, {"Nein", QMessageBox::NoRole, MsgResult::No}};
      break;
    case MsgButtons::YesNoCancel:
      list = {{"Ja", QMessageBox::YesRole, MsgResult::Yes},
              {"Nein", QMessageBox::NoRole, MsgResult::No},
              {"Abbrechen", QMessageBox::RejectRole, MsgResult::Cancel}};
      break;
  }
  std::vector<std::pair<QPushButton*, MsgResult>> made;
  for (const B& b : list) {
    QPushButton* p = box.addButton(QString::fromUtf8(b.text), b.role);
    p->setObjectName(QString::fromUtf8(b.text));
    made.emplace_back(p, b.result);
  }
  box.setDefaultButton(made.front().first);
  // Closing the box with Escape or its title bar gives the last button
  // (Nein, Abbrechen) or OK.
  box.setEscapeButton(made.back().first);
  if (OnShow) OnShow(box);
  box.exec();
  // For buttons added by text the return value of exec() has no defined meaning, so the choice is
  // found by comparing the button pointers. The box owns the buttons, which keeps the pointers
  // valid until it goes out of scope.
  for (const auto& [button, result] : made) {
    if (box.clickedButton() == button) return result;
  }
  return made.back().second;
}

TGaugeWindow::TGaugeWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("GaugeForm");
  setWindowTitle(QString::fromUtf8("Einen Moment bitte..."));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  Label_Oben = new QLabel(this);
  Label_Oben->setObjectName("Label_Oben");
  Label_Oben->setWordWrap(true);
  Label_Oben->setAlignment(Qt::AlignCenter);
  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setStyleSheet("QProgressBar { background: white; } QProgressBar::chunk { background: blue; }");
  Label_Unten = new QLabel(this);
  Label_Unten->setObjectName("Label_Unten");
  Label_Unten->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label_Oben);
  layout->addWidget(Gauge1);
  layout->addWidget(Label_Unten);
  resize(420, 140);
}

QtGaugeView::QtGaugeView() : window_(std::make_unique<TGaugeWindow>()) {}
QtGaugeView::~QtGaugeView() = default;

void QtGaugeView::SetLabels(const std::string& oben, const std::string& unten) {
  window_->Label_Oben->setText(Q(oben));
  window_->Label_Unten->setText(Q(unten));
}

void QtGaugeView::Show() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    // move() sets the top left corner, hence half the window's size is taken off. With a free area
    // of 1920 x 1080 at 0,0 and a window of 420 x 140 this is (959,539) - (209,69) = (750,470).
    window_->move(r.center() - window_->rect().center());
  }
  window_->show();
}

void QtGaugeView::SetPosition(int percent) { window_->Gauge1->setValue(percent); }

// Delivers user input as well as repaints, so handlers of windows that are still enabled can run
// in the middle of the work.
void QtGaugeView::ProcessMessages() { QCoreApplication::processEvents(); }

void QtGaugeView::Close() { window_->hide(); }

void InstallQtUi(QWidget* mainWindow) {
  // Static because the core keeps only a pointer to it; a second call installs the same object
  // again.
  static QtMessageBox boxes;
  SetMessageBoxService(&boxes);
  kelvo::SetGaugeViewFactory([] { return std::make_unique<QtGaugeView>(); });
  kelvo::SetBusyCursorHook([](bool busy) {
    // Qt stacks override cursors, so each set needs exactly one restore. The flag lets the calls
    // true, true, false push once and pop once; it does not count, so the first false ends the
    // hourglass.
    static bool set = false;
    if (busy && !set) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      set = true;
    } else if (!busy && set) {
      QApplication::restoreOverrideCursor();
      set = false;
    }
  });
  if (mainWindow) {
    // The hook can outlive the window; QPointer turns null when the window is destroyed, and the
    // call then does nothing.
    QPointer<QWidget> w(mainWindow);
    kelvo::SetMainWindowEnabler([w](bool on) {
      if (w) w->setEnabled(on);
    });
  }
}

// Each successful call installs one more translator, so a single call at start-up is enough.
QTranslator* InstallGermanQtTexts() {
  if (QCoreApplication::instance() == nullptr) return nullptr;
  // Owned by the application: it must outlive every widget that asks it.
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QLocale german(QLocale::German, QLocale::Germany);
  if (!translator->load(german, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

}  // namespace kelvo::ui
