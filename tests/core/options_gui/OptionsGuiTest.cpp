/*
 * Checks the error dialog, the service that shows it modally and the base form's events and hint
 * switch against real Qt widgets. The dialog tests need a running event loop, and the form tests
 * share the program-wide options pointer, which has to be null again at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "core/options/Options.h"
#include "core/options_gui/DirError.h"
#include "core/options_gui/INI_Form.h"
#include "tests/support/QtTestApp.h"

namespace {

TEST(DirErrorDlg, ShowsTheFixedTexts) {
  kelvo::TDirErrorDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "TARVO Datenfehler");
  EXPECT_TRUE(dlg.isModal());
  EXPECT_TRUE(dlg.font().bold());
  EXPECT_EQ(dlg.Label2->text(), "Dieses Verzeichnis existiert nicht    oder ist im Netzwerk nicht erreichbar. ");
  EXPECT_EQ(dlg.Label3->text(), "KELVO-WIN kann keine Daten finden !");
  EXPECT_FALSE(dlg.Image->pixmap().isNull());
  EXPECT_EQ(dlg.OKBtn->text(), "OK");
  dlg.Label1->setText("Der Eintrag \"DIR_DATEN=\" im Abschnitt [Konstanten]");
  dlg.show();
  QApplication::processEvents();
  QPoint centre = dlg.screen()->availableGeometry().center();
  // The sum of the horizontal and vertical distance may reach 4 pixels, which leaves room for
  // rounding and the window frame.
  EXPECT_LE((dlg.frameGeometry().center() - centre).manhattanLength(), 4);
  dlg.hide();
}

TEST(DirErrorDlg, ServiceShowsEachMessageModallyUntilOk) {
  kelvo::QtDirErrorDialogs service;
  std::vector<QString> seen;
  for (const char* message : {"Der Eintrag \"DIR_DATEN=\"", "Der Eintrag \"DIR_INFO=\"\nzeigt auf\n\nD:\\<B>\\"}) {
    // Queued before the blocking call below, so it runs inside the dialog's own event loop. Its
    // click on OK is what lets ShowDirError return.
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<kelvo::TDirErrorDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->Label1->textFormat(), Qt::PlainText);  // a path is no markup
      seen.push_back(dlg->Label1->text());
      dlg->OKBtn->click();
    });
    service.ShowDirError(message);
  }
  EXPECT_EQ(seen, (std::vector<QString>{"Der Eintrag \"DIR_DATEN=\"",
                                        "Der Eintrag \"DIR_INFO=\"\nzeigt auf\n\nD:\\<B>\\"}));
}

// Calls the two hooks itself, at the end of its constructor and in its destructor, because only
// between those points do label and log_ exist for the event handlers.
class Form : public kelvo::TMOKForm {
 public:
  explicit Form(std::vector<std::string>& log, bool runEvents) : log_(log) {
    label = new QLabel("x", this);
    label->setToolTip("Hilfe");
    if (runEvents) {
      OnAfterCreate = [this](kelvo::TMOKForm*) { log_.push_back("after create, label " + label->text().toStdString()); };
      OnBeforeDestroy = [this](kelvo::TMOKForm*) { log_.push_back("before destroy, label " + label->text().toStdString()); };
    }
    AfterConstruction();
  }
  ~Form() override { BeforeDestruction(); }
  using kelvo::TMOKForm::eventFilter;
  QLabel* label;

 private:
  std::vector<std::string>& log_;
};

TEST(MOKForm, EventsSeeTheCompleteForm) {
  std::vector<std::string> log;
  { Form f(log, true); }
  EXPECT_EQ(log, (std::vector<std::string>{"after create, label x", "before destroy, label x"}));
}

TEST(MOKForm, ShowHintFollowsHilfenZeigen) {
  std::vector<std::string> log;
  {
    Form f(log, false);
    EXPECT_TRUE(f.ShowHint());  // no options object: the form's own value
  }
  kelvo::TKeOptions options(nullptr, kelvo::DirErrors(), printer::Printers());
  options.HilfenZeigen = false;
  // The pointer refers to a local object here and is set before the form is built.
  kelvo::ProgramOptions = &options;
  Form f(log, false);
  EXPECT_FALSE(f.ShowHint());
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  // True stops the tool tip. After SetShowHint(true) the filter returns false and lets the same
  // event through.
  EXPECT_TRUE(f.eventFilter(f.label, &tip));  // swallowed
  f.SetShowHint(true);
  EXPECT_FALSE(f.eventFilter(f.label, &tip));
  kelvo::ProgramOptions = nullptr;
}

}  // namespace
