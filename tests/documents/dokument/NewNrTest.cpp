/*
 * Drives the new-number dialog through its own methods and checks its label, closing result,
 * layout and number text. Except for the layout test, a test sets public fields such as DokTyp
 * before showing the dialog, because label and number depend on them, then clicks and reads the
 * state back. The last test runs the modal wait against the service from DocFixture, where a
 * callback stands in for the user.
 */
#include "documents/dokument/NewNr.h"

#include <gtest/gtest.h>

#include "core/docregister/DocRegister.h"
#include "tests/documents/dokument/DocFixture.h"

namespace kelvo::docs {
namespace {

TEST(NewNumberDlg, LabelOfEveryDocumentType) {
  // The index is the DokTyp value, so 3 yields "Die neue Rechnung ". The comparison is exact:
  // trailing blanks count, and entries 14 and 15 end without one.
  const char* const expected[docreg::kDocTypeCount] = {
      "Das neue Projekt ",          "Das neue Angebot ",        "Die neue Auftragsbestätigung ",
      "Die neue Rechnung ",         "Die neue Bestellung ",     "Die neue Gutschrift ",
      "Der neue Text ",             "Die neue Nachkalkulation ", "Der neue Lieferschein ",
      "Die neue Kurzliste ",        "Die neue Arbeitszeitliste ", "Die neue Summenliste ",
      "Die neue Materialliste ",    "Das neue Leistungsverzeichnis ", "Der neue Material-, Lohnnachwe",
      "Die neue Liste ohne Aufmaße", "Die neue Mahnung ",       "Das neue Textdokument ",
      "Das neue Dokument "};
  for (int t = 0; t < docreg::kDocTypeCount; ++t) {
    TNewNumberDlg d;
    d.DokTyp = static_cast<uint8_t>(t);
    d.FormShow();
    EXPECT_EQ(d.LabelObenText(), expected[t]) << t;
  }
}

TEST(NewNumberDlg, ButtonsAndSystemCloseAsATable) {
  enum class Act { Ok, Cancel, SystemClose, CancelThenOk };
  struct Case {
    Act act;
    TNewNumberDlg::Result result;
    bool confirmed;
  };
  const Case cases[] = {{Act::Ok, TNewNumberDlg::Result::Ok, true},
                        {Act::Cancel, TNewNumberDlg::Result::Cancel, false},
                        {Act::SystemClose, TNewNumberDlg::Result::None, false},
                        // the first button hides the dialog; a later click changes nothing
                        {Act::CancelThenOk, TNewNumberDlg::Result::Ok, true}};
  for (const Case& c : cases) {
    // A fresh dialog per case keeps one case's result from leaking into the next.
    TNewNumberDlg d;
    d.DokTyp = 3;
    d.Show();
    ASSERT_TRUE(d.Visible());
    switch (c.act) {
      case Act::Ok: d.ButtonOkClick(); break;
      case Act::Cancel: d.ButtonCancelClick(); break;
      case Act::SystemClose: d.SystemClose(); break;
      case Act::CancelThenOk:
        d.ButtonCancelClick();
        d.ButtonOkClick();
        break;
    }
    EXPECT_FALSE(d.Visible());
    EXPECT_EQ(d.ModalResult(), c.result) << static_cast<int>(c.act);
    EXPECT_EQ(d.Confirmed(), c.confirmed) << static_cast<int>(c.act);
  }
}

TEST(NewNumberDlg, ShrinksByThePanelOnceHoweverOftenShown) {
  TNewNumberDlg d;
  EXPECT_EQ(d.ClientHeight(), TNewNumberDlg::kDesignClientHeight);
  // Repeating the show catches a height that shrinks each time: by the third round it would be
  // three panel heights short instead of one.
  for (int i = 0; i < 3; ++i) {
    d.Show();
    d.ButtonOkClick();
    EXPECT_FALSE(d.PanelVisible());
    EXPECT_EQ(d.ClientHeight(), TNewNumberDlg::kDesignClientHeight - TNewNumberDlg::kPanelHeight) << i;
    EXPECT_EQ(d.ButtonTop(), TNewNumberDlg::kDesignButtonTop - TNewNumberDlg::kPanelHeight) << i;
  }
}

TEST(NewNumberDlg, NumberShownByTheMaskAndReadBack) {
  std::array<std::string, 8> masks;
  // Filling all eight slots with one mask makes the result independent of which slot the dialog
  // picks.
  masks.fill("nnnnnb/jj");
  TNewNumberDlg d;
  // The dialog gets a pointer, so the array is declared first and outlives it.
  d.Masks = &masks;
  d.DokTyp = 3;
  d.BezugTyp = 1;
  d.BezugName = "AF00007A";
  d.ProjName = "PF00001A";
  d.SetNumberKey("RF00012A");
  EXPECT_EQ(d.NumberText, "00012A/05");
  d.Show();
  d.NumberText = "00013A/05";  // changed in place
  d.ButtonOkClick();
  // The typed text holds no "RF"; reading the key back restores it, so 00013A/05 becomes RF00013A.
  EXPECT_EQ(d.NumberKey(), "RF00013A");
  EXPECT_EQ(d.BezugTyp, 1);
  EXPECT_EQ(d.BezugName, "AF00007A");
  EXPECT_EQ(d.ProjName, "PF00001A");
}

class NewNumberWait : public doctest::DocFixture {};

TEST_F(NewNumberWait, ShutdownWhileTheDialogWaitsIsRefused) {
  TNewNumberDlg d;
  d.DokTyp = 1;
  int rounds = 0;
  bool ok = d.ShowAndWait(service_.get(), [&] {
    // The first round delivers a shutdown in the middle of the wait; the second clicks OK, which
    // ends it with true.
    if (rounds++ == 0) {
      win16::PostMessage(service_->Handle(), kelvo::msg::Shutdown, 0, 0);
      win16::ProcessPostedMessages();
      EXPECT_FALSE(service_->Closed());
      return;
    }
    d.ButtonOkClick();
  });
  EXPECT_TRUE(ok);
  // The refused shutdown was dropped rather than postponed, or the service would have closed by
  // now.
  EXPECT_FALSE(service_->Closed());
  // Once the dialog is gone, the next 3024 ends the program.
  service_->Dispatch(kelvo::msg::Shutdown, 0, 0);
  EXPECT_TRUE(service_->Closed());
}

}  // namespace
}  // namespace kelvo::docs
