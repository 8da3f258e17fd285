/*
 * Runs the Qt document list, the text document picker and the number dialog offscreen of any
 * caller: real widgets, fixed table rows, and checks on what the user would see. Each list test
 * opens a form through a request, fetches the form kept in the service's slot, works its widgets
 * and finally reads the messages sent back. A pick yields two replies, first one for the pick and
 * then a closing one with value 0, while leaving without a pick yields only the closing one. The
 * expected texts and amounts come from the rows written in SetUp, so changing a row there means
 * changing the tests that read it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include "core/service/Requests.h"
#include "documents/dokument/KeptDocForm.h"
#include "documents/dokument_gui/DokumentForm.h"
#include "documents/dokument_gui/NewNumberDialog.h"
#include "documents/dokument_gui/TextDokForm.h"
#include "tests/documents/dokument/DocFixture.h"
#include "tests/support/QtTestApp.h"

namespace kelvo::docs {
namespace {

namespace m = ::suitelink::msg;

// Five rounds rather than one, so that events queued while handling earlier ones also get their
// turn before a check reads the widgets. It does not wait for timers that are not yet due.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Settles first so that the picture shows the state after the last step. No test compares the
// pictures; a second run overwrites them under the same names.
QString Shot(QWidget& w, const char* name) {
  Settle();
  QDir().mkpath(QString(KELVO_BINARY_DIR) + "/screenshots");
  const QString file = QString(KELVO_BINARY_DIR) + "/screenshots/" + name + ".png";
  w.grab().save(file);
  return file;
}

class DokumentGuiTest : public doctest::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    const char* const firms[][6] = {
        {"10001", "HAEUSLER", "Bäckerei", "Häusler", "Marktplatz 3", "Miesbach"},
        {"10002", "MAYR", "Schreinerei", "Mayr Josef", "Bahnhofstr. 12", "Holzkirchen"},
        {"10003", "HUBER", "Gasthof", "Huber", "Dorfstr. 1", "Gmund"},
    };
    for (auto& f : firms)
      Insert(kADRESSEN, {{"KU_NR", f[0]}, {"SUCH", f[1]}, {"FA_TITEL", f[2]}, {"NAME", f[3]}, {"STRASSE", f[4]},
                         {"PLZ", "83714"}, {"ORT", f[5]}, {"TEL", "08025 1234"}});
    const char* const subjects[] = {"Heizung Keller erneuern", "Bad im Obergeschoss", "Solaranlage Dach",
                                    "Wartung Ölbrenner",       "Leitungen Werkstatt", "Brauchwasser Speicher"};
    // The loop hands the quotes to the three customers in turn, two each. For i = 3 it writes
    // AF00010A for customer 10001, "Wartung Ölbrenner", dated 20050304, with 1160 + 750 = 1910;
    // the search by number relies on that row.
    for (int i = 0; i < 6; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "AF%05dA", i + 7);
      // The day is a single digit put after "2005030", so this pattern holds for at most nine
      // rows.
      Insert(kDOKUMENT, {{"ID", "1"}, {"NAME", name}, {"KUNDE", firms[i % 3][0]}, {"BETREFF", subjects[i]},
                         {"DATUM", "2005030" + std::to_string(i + 1)}, {"BETRAG", std::to_string(1160 + 250 * i)},
                         {"MWST", "160"}, {"BEMERKUNG", "Rückruf erbeten"}});
    }
    // The invoices differ in what is left to pay, BETRAG less BEZAHLUNG. This one is partly paid:
    // 580 - 100 leaves 480 open.
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00001A"}, {"KUNDE", "10001"}, {"BETREFF", "Heizung Keller"},
                       {"DATUM", "20050401"}, {"FAELLIG", "20050415"}, {"BETRAG", "580"}, {"MWST", "80"},
                       {"BEZAHLUNG", "100"}, {"MAHNST", "1"}});
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00002A"}, {"KUNDE", "10002"}, {"BETREFF", "Bad Obergeschoss"},
                       {"DATUM", "20050402"}, {"FAELLIG", "20050416"}, {"BETRAG", "2320"}, {"MWST", "320"},
                       {"BEZAHLUNG", "2320"}, {"RECHBEZ", "T"}});
    // Overpaid: 232 - 252 gives -20.
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00003A"}, {"KUNDE", "10003"}, {"BETREFF", "Wartung Ölbrenner"},
                       {"DATUM", "20050403"}, {"FAELLIG", "20050417"}, {"BETRAG", "232"}, {"MWST", "32"},
                       {"BEZAHLUNG", "252"}});
    // Short by 1000 - 988 = 12 but still marked as paid with RECHBEZ, which is what makes the
    // shortfall a tolerated one.
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00004A"}, {"KUNDE", "10002"}, {"BETREFF", "Solaranlage Anzahlung"},
                       {"DATUM", "20050404"}, {"FAELLIG", "20050418"}, {"BETRAG", "1000"}, {"MWST", "137.93"},
                       {"BEZAHLUNG", "988"}, {"RECHBEZ", "T"}});
    // A credit note has a negative amount and neither a due date nor a payment, so -116 stays
    // open.
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00005A"}, {"KUNDE", "10003"}, {"BETREFF", "Gutschrift Wartung"},
                       {"DATUM", "20050405"}, {"BETRAG", "-116"}, {"MWST", "-16"}});
    // BRIEF1 is written before ANGEB2, yet the picker test expects it as the last row, so that
    // test also shows that the list does not follow the order of insertion.
    Insert(kDOKUMENT, {{"ID", "G"}, {"NAME", "BRIEF1"}, {"KUNDE", "10001"}, {"BETREFF", "Einladung Hausmesse"},
                       {"TYPUNDNR", "BRIEF1.TXD"}, {"DATUM", "20050301"}, {"BEZUGID", "1"}, {"BEZUGNAME", "AF00007A"}});
    Insert(kDOKUMENT, {{"ID", "G"}, {"NAME", "ANGEB2"}, {"KUNDE", "10002"}, {"BETREFF", "Begleitschreiben Angebot"},
                       {"TYPUNDNR", "ANGEB2.TXD"}, {"DATUM", "20050302"}});
    Services().SetOpener(m::Adressen, nullptr);
  }
  // Call it only after the form was opened. The form is kept when its window hides, so the
  // reference still serves for checks after a pick or a close.
  template <class F, class Base>
  F& Kept(KeptFormKind k) {
    // The cast gives null both for an empty slot and for a form of another base, so one check
    // covers the two. Throwing ends the test with a message instead of going on with a null
    // pointer.
    auto* kept = dynamic_cast<KeptDocForm<Base>*>(service_->Form(k).Form.get());
    if (kept == nullptr) throw std::runtime_error("no form in the slot");
    auto* f = dynamic_cast<F*>(kept->Get());
    if (f == nullptr) throw std::runtime_error("another form in the slot");
    return *f;
  }
};

TEST_F(DokumentGuiTest, QuoteListPickedWithEnter) {
  ASSERT_TRUE(OpenDokumentForm(Call(m::Dokument1)));
  auto& f = Kept<TDokumentFormQt, TDokumentForm>(KeptFormKind::Dokument);
  TDokumentFormWidget& w = f.Widget();
  Settle();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "tarvo - Angebote");
  EXPECT_TRUE(w.Button_OK->isVisible());
  EXPECT_FALSE(w.Panel_Rng->isVisible());
  EXPECT_EQ(w.Pane->TabSet_Sortierung->count(), 5);
  EXPECT_EQ(w.Pane->TabSet_Sortierung->tabText(0), "   Nummer   ");
  // The stored key AF00007A is shown without its two leading letters and with the year added.
  EXPECT_EQ(w.MOKEdit_FindNr->text(), "00007A/05");
  EXPECT_EQ(w.Adr_Name->text(), "Bäckerei Häusler");
  EXPECT_GE(w.width(), 640);
  Shot(w, "dokument-angebote");
  f.Table_Main.Next();
  Settle();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent returns after the window has handled the key, so the next line can check visibility
  // without settling. The key goes to the window itself and needs no focus.
  QApplication::sendEvent(&w, &enter);
  EXPECT_FALSE(w.isVisible());
  auto r = Replies();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<2>(r[0]), m::Dokument1);
  EXPECT_NE(std::get<1>(r[0]), 0);
  EXPECT_EQ(r[1], doctest::Msg(m::Reply, 0, m::Dokument1));
}

// The number typed digit by digit over the shown one seeks the quote; the
// edit shows search mode (yellow) meanwhile, Enter picks the quote found.
TEST_F(DokumentGuiTest, QuoteFoundByTypedNumber) {
  ASSERT_TRUE(OpenDokumentForm(Call(m::Dokument1)));
  auto& f = Kept<TDokumentFormQt, TDokumentForm>(KeptFormKind::Dokument);
  TDokumentFormWidget& w = f.Widget();
  // The typed keys go to the number edit, and it gets the focus only in an active window.
  w.activateWindow();
  Settle();
  ASSERT_TRUE(w.MOKEdit_FindNr->hasFocus());
  EXPECT_EQ(w.MOKEdit_FindNr->text(), "00007A/05");
  // From the start of the text the five digits overwrite 00007 and leave the rest, so 00007A/05
  // becomes 00010A/05.
  QTest::keyClick(w.MOKEdit_FindNr, Qt::Key_Home);
  QTest::keyClicks(w.MOKEdit_FindNr, "00010");
  Settle();
  EXPECT_EQ(w.MOKEdit_FindNr->text(), "00010A/05");
  // Checks the table's own position, then a bound edit, so a changed search text alone would not
  // pass.
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "AF00010A");
  EXPECT_EQ(w.MOKDBEdit1->text(), "Wartung Ölbrenner");
  EXPECT_NE(w.MOKEdit_FindNr->styleSheet().indexOf("yellow"), -1);
  QTest::keyClick(w.MOKEdit_FindNr, Qt::Key_Return);
  auto r = Replies();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<2>(r[0]), m::Dokument1);
  EXPECT_EQ(r[1], doctest::Msg(m::Reply, 0, m::Dokument1));
}

TEST_F(DokumentGuiTest, InvoiceJournalShowsTheStates) {
  // Opened read-only, so OK is hidden and nothing can be picked; closing the window at the end
  // gives a single reply.
  ASSERT_TRUE(OpenDokumentForm(Call(m::Dokument3, true, TFormRequest::FlagReadOnly)));
  auto& f = Kept<TDokumentFormQt, TDokumentForm>(KeptFormKind::Dokument);
  TDokumentFormWidget& w = f.Widget();
  Settle();
  EXPECT_EQ(w.windowTitle(), "tarvo - Rechnungen");
  EXPECT_FALSE(w.Button_OK->isVisible());
  EXPECT_EQ(f.SectionTitle(), "RAEinzel");
  // open, paid, overpaid, tolerated, credit note not in the journal
  struct Want {
    const char* offen;
    bool notebook;
    const char* geduldet;
  };
  const Want want[] = {{"480,00", true, ""},
                       {"0,00", true, ""},
                       {"- 20,00", true, ""},
                       {"12,00", true, "geduldeter Fehlbetrag: 12,00 DM"},
                       {"- 116,00", false, ""}};
  f.Table_Main.First();
  for (const Want& x : want) {
    // The edits follow the table's row through events, so each row needs settling before its texts
    // are read.
    Settle();
    EXPECT_EQ(w.NumDBEdit_Offen->text().trimmed(), x.offen) << f.Table_Main.FieldByName("NAME").AsString();
    EXPECT_EQ(w.Notebook_InRAB->isVisible(), x.notebook);
    EXPECT_EQ(w.Label_geduldet->text(), x.geduldet);
    f.Table_Main.Next();
  }
  // Three steps from the first row lead to RF00004A, the invoice with the tolerated shortfall.
  f.Table_Main.First();
  f.Table_Main.Next();
  f.Table_Main.Next();
  f.Table_Main.Next();
  Shot(w, "dokument-rechnungen");
  // In EUR the shortfall's line names the EUR amount the OFFEN edit shows.
  w.CurrencyButton->SetIsEuro(true);
  if (w.CurrencyButton->OnChange) w.CurrencyButton->OnChange();
  Settle();
  // 12,00 DM / 1,95583 = 6,1355, rounded to 6,14 EUR.
  EXPECT_EQ(w.NumDBEdit_Offen->text().trimmed(), "6,14");
  EXPECT_EQ(w.Label_geduldet->text(), "geduldeter Fehlbetrag: 6,14 EUR");
  Shot(w, "dokument-rechnungen-euro");
  w.CurrencyButton->SetIsEuro(false);
  w.CurrencyButton->OnChange();
  Settle();
  // Converting the rounded 6,14 EUR back would give 12,01 DM, so 12,00 shows that the amount is
  // taken from the row again.
  EXPECT_EQ(w.Label_geduldet->text(), "geduldeter Fehlbetrag: 12,00 DM");
  f.Table_Main.First();
  f.Table_Main.Next();
  f.Table_Main.Next();
  Shot(w, "dokument-rechnungen-ueberzahlt");
  f.Table_Main.Last();
  Shot(w, "dokument-rechnungen-gutschrift");
  w.close();
  auto r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], doctest::Msg(m::Reply, 0, m::Dokument3));
}

// A caller's filter that leaves nothing: the list is empty, there is
// nothing to take, and the remaining buttons keep their size.
TEST_F(DokumentGuiTest, EmptyListByABrokenFilter) {
  FormCall c = Call(m::Dokument3);
  // The comparison lacks its right side and cannot be evaluated. The form must open all the same,
  // and the invoices from SetUp must not show.
  c.FilterText = "BETRAG >";
  ASSERT_TRUE(OpenDokumentForm(c));
  auto& f = Kept<TDokumentFormQt, TDokumentForm>(KeptFormKind::Dokument);
  TDokumentFormWidget& w = f.Widget();
  Settle();
  EXPECT_TRUE(f.Empty());
  EXPECT_FALSE(w.Button_OK->isVisible());
  EXPECT_FALSE(w.Panel_FTSQuery->isVisible());
  EXPECT_TRUE(w.Button_Cancel->isVisible());
  EXPECT_LT(w.Button_Cancel->width(), w.width() / 4);
  EXPECT_LT(w.Button_Hilfe->width(), w.width() / 4);
  Shot(w, "dokument-filter-leer");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  // Enter on an empty list neither picks nor closes; the single reply below comes from Cancel.
  EXPECT_TRUE(w.isVisible());
  w.Button_Cancel->click();
  auto r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], doctest::Msg(m::Reply, 0, m::Dokument3));
}

TEST_F(DokumentGuiTest, TextDocumentPicker) {
  ASSERT_TRUE(OpenTextDokForm(Call(m::TextDok)));
  auto& f = Kept<TTextDokFormQt, TTextDokForm>(KeptFormKind::TextDok);
  TTextDokFormWidget& w = f.Widget();
  Settle();
  EXPECT_EQ(w.windowTitle(), "tarvo - Textdokumente");
  EXPECT_EQ(w.Pane->TabSet_Sortierung->count(), 4);
  f.Table_Main.Last();
  Settle();
  EXPECT_EQ(w.MOKEdit_FindNr->text(), "BRIEF1");
  EXPECT_EQ(w.MOKEdit_FindKunde->text(), "10001");
  Shot(w, "textdok-liste");
  w.Button_Langtext->click();
  Settle();
  EXPECT_EQ(w.Pane->Stack->currentIndex(), 1);
  Shot(w, "textdok-bemerkung");
  w.Button_Langtext->click();
  w.Button_OK->click();
  auto r = Replies();
  ASSERT_EQ(r.size(), 2u);
  // Here the two replies differ in their last value: the pick carries TextDok2, the closing reply
  // the TextDok of the request.
  EXPECT_EQ(std::get<2>(r[0]), m::TextDok2);
  EXPECT_EQ(r[1], doctest::Msg(m::Reply, 0, m::TextDok));
}

TEST_F(DokumentGuiTest, NewNumberDialogShrinksAndConfirms) {
  // All eight masks are alike, so the result does not depend on which one the dialog uses. The
  // dialog gets a pointer, so the array is declared first and outlives it.
  std::array<std::string, 8> masks;
  masks.fill("nnnnnb/jj");
  TNewNumberDlgQt d;
  d.Masks = &masks;
  d.DokTyp = 3;
  d.SetNumberKey("RF00012A");
  d.Show();
  Settle();
  TNewNumberDialog& w = d.Dialog();
  EXPECT_EQ(w.windowTitle(), "Speichern");
  EXPECT_EQ(w.Label_Oben->text(), "Die neue Rechnung ");
  EXPECT_EQ(w.MOKDokNrEdit->text(), "00012A/05");
  EXPECT_FALSE(w.Panel_Ableitung->isVisible());
  // Kept to compare with the second show: hiding the unused panel must not shrink the dialog once
  // more.
  const int h = w.height();
  Shot(w, "newnumber-rechnung");
  w.Button_Cancel->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(d.Confirmed());
  d.Show();
  Settle();
  EXPECT_EQ(w.height(), h);
  w.close();
  EXPECT_FALSE(d.Confirmed());
  bool ok = false;
  // Run returns only with the dialog's result, so the click is queued beforehand and delivered by
  // the event loop inside Run. Settling in between would use up the click too early.
  QMetaObject::invokeMethod(
      &w, [&] { w.Button_Ok->click(); }, Qt::QueuedConnection);
  ok = d.Run(service_.get());
  EXPECT_TRUE(ok);
  EXPECT_EQ(d.NumberKey(), "RF00012A");
}

}  // namespace
}  // namespace kelvo::docs
