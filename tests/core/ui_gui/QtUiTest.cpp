// The Qt message boxes and the progress window, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/ui_gui/QtUi.h"
#include "tests/support/QtTestApp.h"

namespace {

TEST(QtMessageBox, GermanButtonsAndAnswers) {
  using kelvo::ui::MsgButtons;
  using kelvo::ui::MsgResult;
  struct Case {
    MsgButtons buttons;
    const char* click;  // nullptr: Escape
    QStringList texts;
    MsgResult result;
  } cases[] = {
      {MsgButtons::Ok, "OK", {"OK"}, MsgResult::Ok},
      {MsgButtons::YesNo, "Ja", {"Ja", "Nein"}, MsgResult::Yes},
      {MsgButtons::YesNo, "Nein", {"Ja", "Nein"}, MsgResult::No},
      {MsgButtons::YesNo, nullptr, {"Ja", "Nein"}, MsgResult::No},
      {MsgButtons::OkCancel, "Abbrechen", {"OK", "Abbrechen"}, MsgResult::Cancel},
      {MsgButtons::YesNoCancel, "Nein", {"Ja", "Nein", "Abbrechen"}, MsgResult::No},
  };
  for (const Case& c : cases) {
    kelvo::ui::QtMessageBox boxes;
    QStringList seen;
    QString text;
    boxes.OnShow = [&](QMessageBox& box) {
      for (QAbstractButton* b : box.buttons()) seen << b->text();
      text = box.text();
      // The answer is queued with a zero timer, so it comes when an event loop runs and not inside
      // OnShow. With the box as context object, Qt drops the call if the box is gone by then.
      QTimer::singleShot(0, &box, [&box, click = c.click] {
        if (click) {
          // findChild searches by object name, so a button has to carry its German label as object
          // name as well as text.
          box.findChild<QPushButton*>(QString::fromUtf8(click))->click();
        } else {
          box.reject();
        }
      });
    };
    EXPECT_EQ(boxes.Show("Möchten Sie diese benutzen?", kelvo::ui::MsgIcon::Error, c.buttons), c.result);
    // Sorted on both sides, since the test is about which buttons there are and not about their
    // order.
    seen.sort();
    QStringList expected = c.texts;
    expected.sort();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(text, QString::fromUtf8("Möchten Sie diese benutzen?"));
  }
}

TEST(GaugeWindow, ShowsTheProgressOfTheForm) {
  auto view = std::make_unique<kelvo::ui::QtGaugeView>();
  // Taken before the view moves into the form, because `view` is empty afterwards.
  kelvo::ui::TGaugeWindow& w = view->Window();
  kelvo::TGaugeForm form(std::move(view));
  form.SetLabels("Die Struktur der Datenbank wird aktualisiert.", "MATERIAL.DBF");
  form.Show();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Einen Moment bitte...");
  EXPECT_TRUE(w.font().bold());
  EXPECT_EQ(w.Label_Unten->text(), "MATERIAL.DBF");
  form.PhaseCount = 2;
  // Progress arrives as a negative key code in 16 bits: -50 becomes 65486. The -100 ends the first
  // of the two phases and the -3 belongs to the second, which fits the 51 below: (100 + 3) / 2 in
  // whole numbers.
  for (int key : {-1, -50, -100, -3}) {
    auto k = static_cast<std::uint16_t>(key);
    form.FormKeyDown(k);
  }
  EXPECT_EQ(w.Gauge1->value(), 51);
  form.Close();
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
