/*
 * Tests the catalogue of text fields and the dialogs that choose a field, set its options and
 * treat pasted ones. The catalogue functions are checked directly, the dialogs first on their own
 * and then together on a real text control. A modal dialog blocks its caller, so its answer is
 * queued with a zero timer before the call that opens it and runs inside the dialog's event loop.
 * What the user chose comes back in a TxFieldRecord, as a type and a parameter text, or as the
 * dialog's result code.
 */
#include "components/text/FieldDialogs.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

#include <cstdlib>

using namespace txt;

namespace {
}  // namespace

// The lists are compared with their order, which is not by number: in the fb_Floskel list 87
// stands between 51 and 52. For the recipient fields the ends and the size are checked: 20 to 40
// is 21 ids.
TEST(FieldDialogs, CatalogueListsOfTheSelectForm) {
  EXPECT_EQ(UserFieldIds(), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(RecipientFieldIds().front(), 20);
  EXPECT_EQ(RecipientFieldIds().back(), 40);
  EXPECT_EQ(RecipientFieldIds().size(), 21u);
  EXPECT_EQ(FieldListIds(TFeldBereich::fb_Floskel),
            (std::vector<int>{3, 50, 51, 87, 52, 75, 53, 54, 88, 55, 76, 56, 86, 93, 94, 57, 79, 89, 58, 77, 59, 78, 1,
                              90, 91, 92, 95, 96, 97}));
  EXPECT_EQ(FieldListIds(TFeldBereich::fb_Mahnung), (std::vector<int>{1, 2, 60, 61, 62, 63, 64, 65, 66, 67, 68, 105}));
  EXPECT_EQ(FieldListIds(TFeldBereich::fb_Vertrag), (std::vector<int>{1, 2, 70, 71, 72, 98, 99, 100, 101, 102, 103, 104}));
  EXPECT_EQ(FieldListIds(TFeldBereich::fb_Text), (std::vector<int>{1, 2}));
  // Every id offered has a name.
  for (auto area : {TFeldBereich::fb_Floskel, TFeldBereich::fb_Mahnung, TFeldBereich::fb_Vertrag, TFeldBereich::fb_Text})
    for (int id : FieldListIds(area)) EXPECT_FALSE(FieldName(id).empty()) << id;
}

// The id alone decides which parameter page belongs to a field and which offset is filled in. Date
// fields differ in that offset, for example 14 for 75 and 365 for 77; ids on the other pages
// tested here give 0.
TEST(FieldDialogs, PageRulePreloadsAndParameters) {
  struct Case {
    int id;
    FieldDataPage page;
    int offset;
  } cases[] = {{2, FieldDataPage::DateOffset, 0},  {75, FieldDataPage::DateOffset, 14},
               {76, FieldDataPage::DateOffset, 8}, {77, FieldDataPage::DateOffset, 365},
               {87, FieldDataPage::DateOffset, 0}, {53, FieldDataPage::PSkonto, 0},
               {86, FieldDataPage::FixValue, 0},   {57, FieldDataPage::Leer, 0},
               {22, FieldDataPage::Leer, 0},       {1, FieldDataPage::Leer, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(DataPageFor(c.id), c.page) << c.id;
    EXPECT_EQ(PreloadedOffset(c.id), c.offset) << c.id;
  }
  // The page decides which of the two values is used, the whole number or the decimal one, and the
  // other is ignored. An empty page gives no parameter even with 5 and 2 passed in. The decimal
  // value is written with a comma and two places.
  EXPECT_EQ(FieldParameter(FieldDataPage::Leer, 5, 2), "");
  EXPECT_EQ(FieldParameter(FieldDataPage::DateOffset, -30, 0), "-30");
  EXPECT_EQ(FieldParameter(FieldDataPage::PSkonto, 0, 2), "2,00");
  EXPECT_EQ(FieldParameter(FieldDataPage::FixValue, 0, 12.5), "12,50");
}

TEST(FieldDialogs, SelectFormChoosesAndFillsTheRecord) {
  TFieldSelectForm form;
  TxFieldRecord rec;
  // The form writes its result into the caller's record, so the pointer is set before OK can be
  // clicked.
  form.FieldRecord = &rec;
  form.show();
  EXPECT_FALSE(form.OkButton()->isEnabled());
  // Calls the handler directly, past the disabled button, so the handler needs its own check.
  form.OkClick();  // nothing while no type is chosen
  EXPECT_TRUE(form.isVisible());
  form.Choose(form.AreaList(), 75);
  EXPECT_EQ(form.DateOffsetSpin()->value(), 14);
  EXPECT_EQ(form.Page(), FieldDataPage::DateOffset);
  EXPECT_TRUE(form.OkButton()->isEnabled());
  // A minus typed into the offset does nothing.
  form.DateOffsetSpin()->setFocus();
  form.DateOffsetSpin()->selectAll();
  // The whole text is selected, so the "2" replaces the preloaded 14; the minus before it is
  // dropped and the value is 2, not -2.
  QTest::keyClicks(form.DateOffsetSpin(), "-2");
  EXPECT_EQ(form.DateOffsetSpin()->value(), 2);
  // The lists share one choice: selecting in one has to clear the others, or two types would look
  // chosen.
  form.Choose(form.UserList(), 10);  // another list clears the first
  EXPECT_TRUE(form.AreaList()->selectedItems().isEmpty());
  // A new type loads its own offset, here 0, over the 2 left from the type before.
  form.Choose(form.AreaList(), 88);
  EXPECT_EQ(form.SelectedType, 88);
  EXPECT_EQ(form.DateOffsetSpin()->value(), 0);
  form.DateOffsetSpin()->setValue(30);
  form.OkClick();
  EXPECT_EQ(rec.type, 88);
  // The parameter is taken from the spin box at the time of OK, so the 30 set by hand wins over
  // the preloaded 0.
  EXPECT_EQ(rec.parameter, "30");
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(FieldDialogs, OptionPopupWithoutParametersOffersOnlyDelete) {
  TFieldOptDlg dlg;
  // HasParams is set before the type and before show(), which is when the visible buttons are
  // checked. Without parameters there is nothing to confirm, so OK and the pages are hidden.
  dlg.HasParams = false;
  dlg.SetFieldType(22);
  dlg.show();
  EXPECT_TRUE(dlg.DeleteButton()->isVisible());
  EXPECT_FALSE(dlg.OkButton()->isVisible());
  EXPECT_TRUE(dlg.CancelButton()->isVisible());
  EXPECT_FALSE(dlg.Notebook()->isVisible());

  TFieldOptDlg withParams;
  withParams.HasParams = true;
  withParams.SetFieldType(75);
  withParams.show();
  EXPECT_TRUE(withParams.OkButton()->isVisible());
  EXPECT_EQ(withParams.Notebook()->currentIndex(), 0);
  // The type may change while the popup is open and the page follows it: 75 has page 0 (date
  // offset), 53 page 3 (PSkonto) and 22 page 2 (empty).
  withParams.SetFieldType(53);
  EXPECT_EQ(withParams.Notebook()->currentIndex(), 3);
  withParams.SetFieldType(22);
  EXPECT_EQ(withParams.Notebook()->currentIndex(), 2);
}

TEST(FieldDialogs, InsertDialogClosesOnlyThroughItsButtons) {
  TTXFieldInsertDlg dlg;
  dlg.show();
  // Closing the window and Escape are both ignored, so the caller gets a definite answer from one
  // of the buttons.
  dlg.close();
  EXPECT_TRUE(dlg.isVisible());
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  // Queued before exec(), which does not return until a button is clicked. The number of the
  // button is also the result of exec().
  QTimer::singleShot(0, [&] { dlg.Button(6)->click(); });
  EXPECT_EQ(dlg.exec(), 6);
}

// The whole flow on a hosted control: a field chosen in the selection form,
// double-clicked to open its options (Delete), pasted fields answered in the
// insert dialog.
#include "components/text/MokTx.h"
#include "platform/textcontrol/widgets/TxWidgets.h"
#include "platform/win16/Messages.h"

namespace {
// Answers the next modal dialog by clicking the button with TEXT.
void AnswerNext(const QString& text) {
  // The timer fires when an event loop runs next, which is the one of the dialog opened after this
  // call. TEXT is captured by value because the function has returned by then. With no modal
  // dialog open nothing is clicked.
  QTimer::singleShot(0, [text] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == text) {
        // Leaves the loop at once: the click may end the dialog whose buttons are being gone
        // through.
        b->click();
        return;
      }
  });
}
}  // namespace

TEST(FieldDialogs, InsertEditAndPasteFieldsOnAHostedControl) {
  QWidget form;
  auto* text = new TMOKTextControl(&form);
  form.resize(400, 200);
  form.show();
  // The fields work on the control through its handle; InstallFieldDialogs then connects them with
  // the real dialogs, with the form as parent.
  TTXFields fields(text->Handle());
  InstallFieldDialogs(fields, &form);
  tx::TextControl& c = text->Window()->Control();

  // Chosen in the selection form: the own firm's Name1.
  TxFieldRecord rec;
  // Must come before SelectField, which blocks until the form has been answered.
  QTimer::singleShot(0, [] {
    auto* f = qobject_cast<TFieldSelectForm*>(QApplication::activeModalWidget());
    if (!f) return;
    f->Choose(f->UserList(), 10);
    f->OkClick();
  });
  ASSERT_TRUE(fields.SelectField(TFeldBereich::fb_Floskel, 0, rec));
  EXPECT_EQ(rec.type, 10);
  // The inserted text is the field's name in braces and a space behind it. The space does not
  // belong to the field, as deleting it shows further down.
  int id = fields.InsertField(rec);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(c.PlainText().toStdString(), "{Name1} ");

  // Double-clicked: the options offer Delete, which removes field and text.
  text->OnFieldDblClicked = [&](TMOKTextControl*, int& index) {
    // The caption includes the "&" of the shortcut letter, since the text is compared as it was
    // set.
    AnswerNext(QStringLiteral("&Löschen"));
    bool changed = false;
    fields.EditField(index, true, changed);
  };
  // Sends the notification that a double click on the field would cause. It is handled within this
  // call, dialog included, so the result can be checked right after it.
  c.Notify(tx::TN_FIELDDBLCLICKED, static_cast<uint16_t>(id));
  EXPECT_FALSE(fields.IsField(id));
  EXPECT_EQ(c.PlainText().toStdString(), " ");

  // Two pasted fields: the first loses its type and keeps its text, the
  // second goes with its text.
  text->OnFieldCreated = [&](TMOKTextControl*, int& index) { fields.QueueField(index); };
  text->OnCommand = [&](WPARAM, LPARAM) {};
  win16::Window formWindow("Form", "QUELM", [&](HWND, uint16_t m, WPARAM, LPARAM) -> LRESULT {
    if (m == MT_PROCESSFIELDS) {
      // Two dialogs open one after the other. The extra timer queues this answer one round later,
      // so the answer below meets the first dialog and this one the second. Queued together, both
      // would go to the first.
      QTimer::singleShot(0, [] { AnswerNext(QStringLiteral("Gesamtes Datenfeld mit Inhalt löschen")); });
      AnswerNext(QStringLiteral("Datenfeld löschen aber Text erhalten"));
      fields.ProcessQueuedFields(TFeldBereich::fb_Floskel);
    }
    return 0;
  });
  text->ParentWindow = formWindow.Handle();
  c.SetAll("");
  uint16_t a = c.CreateField("{Ort}");
  // -1, -1 puts the caret at the end, so the separator and the second field follow the first
  // instead of landing inside it.
  c.SetSelection(-1, -1);
  c.InsertAnsi(" - ");
  uint16_t b = c.CreateField("{PLZ}");
  // 0 to -1 selects everything; the fragment then carries both fields as a copy would.
  c.SetSelection(0, -1);
  std::string frag = c.SelectionDocument();
  // The originals are removed before the fragment is inserted, so every field found afterwards
  // comes from the paste.
  c.DeleteField(a, true);
  c.DeleteField(b, true);
  c.SetAll("");
  ASSERT_TRUE(c.InsertDocumentFragment(frag));
  // Delivers the waiting message to the form's window, which is what opens the two dialogs.
  win16::ProcessMessages();
  EXPECT_TRUE(fields.Queue().empty());
  EXPECT_TRUE(c.FieldIds().empty());
  // "{Ort}" has stayed as plain text and "{PLZ}" is gone. The separator between them was never
  // part of a field.
  EXPECT_EQ(c.PlainText().toStdString(), "{Ort} - ");
}
