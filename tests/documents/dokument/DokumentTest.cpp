/*
 * Tests the document list from the decision how to open it to the block it hands to the caller.
 * The first tests call free functions with tables of cases and need no files. The others open the
 * form on a small set of documents through a FormCall, move or filter its rows, and check the
 * answers: a pick goes out as a Reply message with a memory handle, and a Reply with handle 0 ends
 * the exchange. The form is kept by the service, so a test closes one opening before it starts the
 * next.
 */
#include "documents/dokument/Dokument.h"

#include <gtest/gtest.h>

#include "core/docregister/DocRegister.h"
#include "core/money/DokumentMoney.h"
#include "core/options/KeIni.h"
#include "core/service/Requests.h"
#include "documents/dokument/KeptDocForm.h"
#include "tests/documents/dokument/DocFixture.h"

namespace kelvo::docs {
namespace {

using doctest::Row;
namespace m = ::suitelink::msg;

TEST(DokumentSettingsTest, OpenerDecisionPerRequest) {
  struct Case {
    int type;
    bool caller;
    bool request;
    uint8_t flags;
    bool readOnly, payment, journal;
    int viewBase;
    const char* section;
  };
  // The plain views of types 0 to 4 start at 5 * type + 3, so invoices have 18; the invoice
  // journal takes 28, its payment view 33, and type 7 starts at 43. The blank at the end of a
  // section belongs to the name: the state section of the quotes is "TDokumentFormAngebot ", blank
  // included.
  const Case cases[] = {
      // the invoice list: payment view, single-invoice journal, invoice picker
      {3, true, true, 0x03, true, true, true, 33, "RABezahl"},
      {3, true, true, 0x01, true, false, true, 28, "RAEinzel"},
      {3, true, true, 0x00, false, false, false, 18, "Rechnung "},
      // payment mode needs a request, and bit 1 alone picks from the plain list
      {3, true, true, 0x02, false, true, false, 18, "Rechnung "},
      {3, false, true, 0x00, true, false, true, 28, "RAEinzel"},
      {3, true, false, 0x00, true, false, true, 28, "RAEinzel"},
      {1, true, true, 0x00, false, false, false, 8, "Angebot "},
      {1, true, true, 0x03, true, false, false, 8, "Angebot "},
      {0, true, true, 0x00, false, false, false, 3, "Projekt "},
      {2, true, true, 0x00, false, false, false, 13, "Auftragsbestätigung "},
      {4, false, false, 0x00, true, false, false, 23, "Bestellung "},
      {7, true, true, 0x00, false, false, false, 43, "Nachkalkulation "},
  };
  for (const Case& c : cases) {
    TFormRequest r;
    r.Flags = c.flags;
    // Caller 0 stands for a list opened by nobody who waits for a pick. That alone makes it
    // read-only, as does a missing request, and for invoices it also chooses the journal.
    DokumentSettings s = DecideDokument(c.type, c.caller ? 7 : 0, c.request ? &r : nullptr, nullptr);
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.flags));
    EXPECT_EQ(s.ReadOnly, c.readOnly);
    EXPECT_EQ(s.PaymentMode, c.payment);
    EXPECT_EQ(s.Journal, c.journal);
    EXPECT_EQ(s.ViewBase, c.viewBase);
    EXPECT_EQ(s.SectionTitle, c.section);
  }
  TFormRequest r;
  EXPECT_EQ(DecideDokument(3, 7, &r, nullptr).Caption, "tarvo - Rechnungen");
  r.Caption = "Rechnung wählen";
  // Bit 0x80 asks for amounts in euro and is independent of the read-only and payment bits.
  r.Flags = 0x80;
  std::string filter = "KUNDE='1'";
  DokumentSettings s = DecideDokument(3, 7, &r, &filter);
  EXPECT_EQ(s.Caption, "Rechnung wählen");
  EXPECT_TRUE(s.Euro);
  EXPECT_TRUE(s.ExternalFilter);
  // A filter that is passed but empty does not count as an external one.
  std::string none;
  EXPECT_FALSE(DecideDokument(3, 7, &r, &none).ExternalFilter);
  EXPECT_EQ(DefaultDokumentCaption(7), "tarvo - Nachkalkulationen");
  EXPECT_EQ(DefaultDokumentCaption(6), "tarvo - Briefe");
}

TEST(DokumentSettingsTest, InvoiceStates) {
  struct Case {
    bool faellig;
    double betrag, bezahlung, skonto, minderung;
    bool rechbez;
    InvoiceState state;
    const char* geduldet;
  };
  // Payment, discount and reduction are added up and compared with the amount: 480 + 10 + 10
  // settles 500, while 480 + 10 + 9.99 leaves a cent and stays open. A difference of 0.0004 is
  // taken as rounding. With RECHBEZ set, a shortfall is tolerated and named: 500 - 488 gives 12,00
  // DM. Without FAELLIG the row is not in the journal, whatever was paid.
  const Case cases[] = {
      {false, 500, 0, 0, 0, false, InvoiceState::NotInJournal, ""},
      {true, 500, 0, 0, 0, false, InvoiceState::Open, ""},
      {true, 500, 480, 10, 10, false, InvoiceState::Paid, ""},
      {true, 500, 480, 10, 9.99, false, InvoiceState::Open, ""},
      {true, 500, 488, 0, 0, true, InvoiceState::Tolerated, "geduldeter Fehlbetrag: 12,00 DM"},
      {true, 500, 520, 0, 0, false, InvoiceState::Overpaid, ""},
      {true, 500, 500.0004, 0, 0, false, InvoiceState::Paid, ""},
      {true, -100, -100, 0, 0, true, InvoiceState::Paid, ""},
  };
  for (const Case& c : cases) {
    InvoiceRow r{c.faellig, c.betrag, c.bezahlung, c.skonto, c.minderung, c.rechbez};
    EXPECT_EQ(InvoiceStateOf(r), c.state) << c.betrag << " " << c.bezahlung;
    EXPECT_EQ(InvoiceControls(r, true, false, "DM").LabelGeduldet, c.geduldet);
  }
  // A negative amount makes the row a credit note, so the text speaks of a Gutschrift. As it is
  // not in the journal yet, the button to take it over shows and the journal page does not.
  RngControls notIn = InvoiceControls({false, -100, 0, 0, 0, false}, true, false, "DM");
  EXPECT_EQ(notIn.LabelNoRab,
            "Die angezeigte Gutschrift ist bisher nicht in das Rechnungsausgangsbuch übernommen worden.");
  EXPECT_TRUE(notIn.ButtonRaUeberVisible);
  EXPECT_FALSE(notIn.NotebookVisible);
  // The journal's page shows only in the journal, not in the picker.
  EXPECT_TRUE(InvoiceControls({true, 500, 0, 0, 0, false}, true, false, "DM").NotebookVisible);
  EXPECT_FALSE(InvoiceControls({true, 500, 0, 0, 0, false}, false, false, "DM").NotebookVisible);
}

TEST(DokumentTexts, ProjectAndDerivation) {
  std::array<std::string, 8> masks;
  masks.fill("nnnnnb/jj");
  EXPECT_EQ(ProjektText("", masks), "nicht zugeordnet");
  // The mask reorders the stored name: of PF00001A the type letter P is dropped, 00001A fills
  // "nnnnnb", and the year letter F becomes the 05 in "jj".
  EXPECT_EQ(ProjektText("PF00001A", masks), "00001A/05");
  struct Case {
    const char* id;
    const char* name;
    const char* form;
    const char* picker;
  };
  // The form and the picker word the same reference differently. For a delivery note the picker
  // leaves the name out, for a text it keeps the padding blanks that the form trims, and a
  // reminder is known to the form alone. A reference to a project, id 0, counts as not derived in
  // both.
  const Case cases[] = {
      {"", "", "nicht abgeleitet", "nicht abgeleitet"},
      {"0", "PF00001A", "nicht abgeleitet", "nicht abgeleitet"},
      {"1", "AF00007A", "Angebot 00007A/05", "Angebot 00007A/05"},
      {"7", "LS000001", "Lieferschein LS000001", "Lieferschein "},
      {"G", "BRIEF1  ", "Text BRIEF1", "Textdokument  BRIEF1  "},
      {"F", "MAHN01", "Mahnung MAHN01", "nicht abgeleitet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BezugText(c.id, c.name, masks), c.form) << c.id;
    EXPECT_EQ(TextBezugText(c.id, c.name, masks), c.picker) << c.id;
  }
}

// The customer value is followed by three blanks in both results, because == in xBase compares the
// padding too. The post-calculation key joins id and name and is put in upper case, so "af00007a"
// still finds AF00007A.
TEST(DokumentTexts, OwnQueriesQuoteTheirValues) {
  EXPECT_EQ(KundenFilterExpression("10001"), "UPPER(KUNDE)==\"10001   \"");
  EXPECT_EQ(PostCalcExpression("1", "af00007a"), "UPPER(BEZUGID+BEZUGNAME)==\"1AF00007A\"");
  // A quote character in the value cannot end the literal early.
  EXPECT_EQ(KundenFilterExpression("1\"+X"), "UPPER(KUNDE)=='1\"+X   '");
}

// ---- on a firm

class DokumentFormTest : public doctest::DocFixture {
 protected:
  // The expected row counts and positions below rest on these documents: two quotes, one
  // post-calculation and four invoices, the last of them foreign. A document added here changes
  // what the invoice tests count.
  void SetUp() override {
    DocFixture::SetUp();
    Insert(kADRESSEN, {{"KU_NR", "10001"}, {"SUCH", "HAEUSLER"}, {"FA_TITEL", "Bäckerei"}, {"NAME", "Häusler"}});
    Insert(kADRESSEN, {{"KU_NR", "10002"}, {"SUCH", "MAYR"}, {"FA_TITEL", "Firma"}, {"NAME", "Mayr"}});
    quote_ = Insert(kDOKUMENT, {{"ID", "1"}, {"NAME", "AF00007A"}, {"KUNDE", "10001"}, {"BETREFF", "Heizung Keller"},
                                {"TYPUNDNR", "Angebot 7"}, {"DATUM", "20050301"}, {"BETRAG", "1160"}, {"MWST", "160"},
                                {"LOHNEK", "300"}});
    // Amounts are stored in DM even when ISEURO is set; the flag says in which currency the
    // document goes out. 1955.83 is chosen because it makes exactly 1000 euro at 1.95583.
    euroQuote_ = Insert(kDOKUMENT, {{"ID", "1"}, {"NAME", "AF00008A"}, {"KUNDE", "10002"}, {"BETREFF", "Bad"},
                                    {"DATUM", "20050302"}, {"BETRAG", "1955.83"}, {"ISEURO", "T"}});
    // BEZUGID and BEZUGNAME point to the quote 1AF00007A. This link is what the post-calculation
    // pick follows; the second quote has no such document.
    post_ = Insert(kDOKUMENT, {{"ID", "6"}, {"NAME", "NF00003A"}, {"KUNDE", "10001"}, {"BETREFF", "Nachkalk Keller"},
                               {"BEZUGID", "1"}, {"BEZUGNAME", "AF00007A"}, {"DATUM", "20050601"},
                               {"BETRAG", "1200"}, {"MWST", "165.52"}, {"LOHNEKIST", "340"}, {"ISEURO", "T"}});
    open_ = Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00001A"}, {"KUNDE", "10001"}, {"BETREFF", "Rechnung offen"},
                               {"DATUM", "20050401"}, {"FAELLIG", "20050415"}, {"BETRAG", "500"}, {"BEZAHLUNG", "100"},
                               {"KONTONR", "8400"}, {"MAHNST", "1"}});
    paid_ = Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00002A"}, {"KUNDE", "10002"}, {"BETREFF", "Rechnung bezahlt"},
                               {"DATUM", "20050402"}, {"FAELLIG", "20050416"}, {"BETRAG", "500"}, {"BEZAHLUNG", "500"},
                               {"RECHBEZ", "T"}});
    over_ = Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00003A"}, {"KUNDE", "10002"}, {"BETREFF", "Rechnung überzahlt"},
                               {"DATUM", "20050403"}, {"FAELLIG", "20050417"}, {"BETRAG", "500"}, {"BEZAHLUNG", "520"}});
    // Has neither customer nor FAELLIG and is marked FREMD, so the journal view lists it as not in
    // the journal and the plain picker skips it.
    fremd_ = Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "RF00004A"}, {"BETREFF", "fremd"}, {"DATUM", "20050404"},
                                {"BETRAG", "50"}, {"FREMD", "T"}});
    Services().SetOpener(m::Dokument1, [](const FormCall& c) { return true; });
  }

  // The returned reference belongs to the form kept in the service, so it must not be used after
  // the service is gone.
  TDokumentForm& Form() {
    auto* k = dynamic_cast<KeptDocForm<TDokumentForm>*>(service_->Form(KeptFormKind::Dokument).Form.get());
    EXPECT_NE(k, nullptr);
    return *k->Get();
  }
  // Expects true even where the form then fails to show: the return value tells that the request
  // was handled, and Showing() tells whether there is a window.
  TDokumentForm& Open(const FormCall& c) {
    EXPECT_TRUE(ShowDokumentForm(c, [] { return std::make_unique<TDokumentForm>(); }));
    return Form();
  }
  // Copies the block out under the lock and leaves the handle allocated, so a test can still ask
  // for its size afterwards.
  TDokumentUebernahme BlockOf(win16::WPARAM h) {
    TDokumentUebernahme b;
    void* p = win16::GlobalLock(h);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(b.Read(static_cast<uint8_t*>(p), TDokumentUebernahme::Size));
    win16::GlobalUnlock(h);
    return b;
  }

  std::uint32_t quote_ = 0, euroQuote_ = 0, post_ = 0, open_ = 0, paid_ = 0, over_ = 0, fremd_ = 0;
};

TEST_F(DokumentFormTest, PickedQuoteReachesTheCallerByteForByteThenTheZeroReply) {
  FormCall c = Call(m::Dokument1);
  // The key is the document's ID followed by its NAME, the same order in which the list is sorted
  // on its first tab.
  c.Request->SeekKey = "1AF00007A";
  TDokumentForm& f = Open(c);
  ASSERT_TRUE(f.Showing());
  EXPECT_EQ(f.ViewBase(), 8);
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "AF00007A");
  EXPECT_EQ(f.DokumentText(), "00007A/05");
  EXPECT_EQ(f.KundeText(), "Bäckerei Häusler");
  EXPECT_EQ(f.ErstelltIn(), "erstellt in DM");
  f.ButtonOkClick();
  EXPECT_FALSE(f.Showing());
  // A pick sends two messages: first the handle of the block, then 0 to tell the caller that the
  // form is done. Both carry the request number in the last parameter, by which the caller matches
  // them.
  auto r = Replies();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<0>(r[0]), m::Reply);
  EXPECT_EQ(std::get<2>(r[0]), m::Dokument1);
  ASSERT_NE(std::get<1>(r[0]), 0);
  EXPECT_EQ(r[1], doctest::Msg(m::Reply, 0, m::Dokument1));

  // Fields not set here keep their defaults, so the comparison of bytes also fails when the form
  // fills a field it should leave alone.
  TDokumentUebernahme want;
  want.ID = "1";
  want.NAME = "AF00007A";
  want.KUNDE = "10001";
  want.TYPUNDNR = "Angebot 7";
  want.BETREFF = "Heizung Keller";
  want.DATUM = "01.03.2005";
  want.BETRAG = 1160;
  want.MWST = 160;
  want.LOHNEK = 300;
  // The whole 412 bytes, padding and all.
  EXPECT_EQ(BlockOf(std::get<1>(r[0])).ToBytes(), want.ToBytes());
  EXPECT_EQ(win16::GlobalSize(std::get<1>(r[0])), TDokumentUebernahme::Size);
}

TEST_F(DokumentFormTest, EuroDocumentGoesOutInEuro) {
  FormCall c = Call(m::Dokument1);
  c.Request->SeekKey = "1AF00008A";
  TDokumentForm& f = Open(c);
  EXPECT_EQ(f.ErstelltIn(), "erstellt in EUR");
  f.ButtonOkClick();
  auto r = Replies();
  ASSERT_EQ(r.size(), 2u);
  TDokumentUebernahme b = BlockOf(std::get<1>(r[0]));
  EXPECT_EQ(b.ISEURO, 1);
  // 1955.83 / 1.95583 = 1000; half a cent of room covers the rounding.
  EXPECT_NEAR(b.BETRAG, 1000.0, 0.005);
}

TEST_F(DokumentFormTest, PostCalculationPickKeepsTheUsersTabAndRow) {
  // Saved before the form opens, as the tab is restored from the state while it is shown.
  WriteState("TDokumentFormAngebot ", "Order", "2");
  FormCall c = Call(m::Dokument1);
  c.Request->FormMode = TFormRequest::FormPostCalc;
  c.Request->SeekKey = "1AF00007A";
  TDokumentForm& f = Open(c);
  EXPECT_EQ(f.SortTab(), 2);
  // The form has to leave the picked quote to look for a document that refers to it, and then come
  // back. The checks after this line make sure that neither tab, row nor query gives the detour
  // away.
  TDokumentUebernahme b = f.PickBlock();
  // the post-calculation's header and costs, converted by its own ISEURO
  EXPECT_EQ(b.ID, "6");
  EXPECT_EQ(b.NAME, "NF00003A");
  EXPECT_EQ(b.ISEURO, 1);
  // 340 DM are about 173.84 euro. The tolerance is a little over half a cent, so a value rounded
  // to cents passes.
  EXPECT_NEAR(b.LOHNEKIST, 340 / EuroFactor(), 0.006);
  // the view, the list and the row are those of before
  EXPECT_EQ(f.SortTab(), 2);
  EXPECT_EQ(f.Apollo_Main.RecNo(), quote_);
  EXPECT_FALSE(f.Apollo_Main.QueryActive());
  f.ButtonOkClick();
  Replies();
  // Opened after the form has closed, so it reads what was saved on the way out.
  TKeIniFile state(StateIniFileName());
  EXPECT_EQ(state.ReadInteger("TDokumentFormAngebot ", "Order", -1), 2);
  // and the key of the picked quote, not the post-calculation's
  EXPECT_EQ(state.ReadString("TDokumentFormAngebot ", "Seek", "").rfind("1AF00007A", 0), 0u)
      << state.ReadString("TDokumentFormAngebot ", "Seek", "");
}

TEST_F(DokumentFormTest, PostCalculationPickWithoutOneHandsTheRowInItsOwnCurrency) {
  FormCall c = Call(m::Dokument1);
  c.Request->FormMode = TFormRequest::FormPostCalc;
  c.Request->SeekKey = "1AF00008A";
  TDokumentForm& f = Open(c);
  // No document refers to this quote, so the block falls back to the quote itself, still converted
  // by the quote's own ISEURO.
  TDokumentUebernahme b = f.PickBlock();
  EXPECT_EQ(b.NAME, "AF00008A");
  EXPECT_EQ(b.ISEURO, 1);
  EXPECT_NEAR(b.BETRAG, 1000.0, 0.005);
  EXPECT_EQ(f.Apollo_Main.RecNo(), euroQuote_);
}

TEST_F(DokumentFormTest, InvoiceListShowsItsStatesAndLeavesForeignRowsOut) {
  // The read-only bit alone turns the invoice list into the journal with view 28; the second
  // opening below comes without it and gets the plain picker with view 18.
  TDokumentForm& f = Open(Call(m::Dokument3, true, TFormRequest::FlagReadOnly));
  EXPECT_TRUE(f.Journal());
  EXPECT_EQ(f.ViewBase(), 28);
  std::vector<InvoiceState> states;
  for (f.Table_Main.First(); !f.Table_Main.Eof(); f.Table_Main.Next())
    states.push_back(f.CurrentInvoiceControls().State);
  // the journal view holds every invoice, the foreign one too
  EXPECT_EQ(states, (std::vector<InvoiceState>{InvoiceState::Open, InvoiceState::Paid, InvoiceState::Overpaid,
                                               InvoiceState::NotInJournal}));
  f.ButtonCancelClick();
  TDokumentForm& g = Open(Call(m::Dokument3));
  EXPECT_EQ(g.ViewBase(), 18);
  int rows = 0;
  for (g.Table_Main.First(); !g.Table_Main.Eof(); g.Table_Main.Next()) ++rows;
  // One less than in the journal, since the plain view leaves the foreign invoice out.
  EXPECT_EQ(rows, 3);
}

TEST_F(DokumentFormTest, ExternalFilterNarrowsABrokenOneEmpties) {
  FormCall c = Call(m::Dokument3);
  c.FilterText = "KUNDE='10002'";
  TDokumentForm& f = Open(c);
  int rows = 0;
  for (f.Table_Main.First(); !f.Table_Main.Eof(); f.Table_Main.Next()) ++rows;
  EXPECT_EQ(rows, 2);
  // The full-text search is not offered while a filter from the caller is in force.
  EXPECT_FALSE(f.ButtonState().FtsPanel);
  // A view of one row is not empty, though the data set calls it Bof and Eof.
  f.ButtonCancelClick();
  c.FilterText = "KUNDE='10001'";
  TDokumentForm& one = Open(c);
  EXPECT_FALSE(one.Empty());
  EXPECT_TRUE(one.ButtonState().Ok);
  EXPECT_EQ(one.Table_Main.FieldByName("NAME").AsString(), "RF00001A");
  // Uses the first reference to close the second opening, which works because the service keeps
  // one form for both.
  f.ButtonCancelClick();

  // An unfinished expression, an unknown field, mixed types and a string of 70000 characters. In
  // each case the form has to open with no rows, not with the unfiltered list, which would offer
  // documents the caller meant to exclude.
  for (const char* broken : {"BETRAG >", "NOSUCHFIELD=1", "BETRAG + 'x'", "REPLICATE('x', 70000) = ''"}) {
    c.FilterText = broken;
    ::testing::internal::CaptureStderr();
    TDokumentForm& g = Open(c);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g.Showing()) << broken;
    EXPECT_TRUE(g.Empty()) << broken;
    // One line of output for one broken filter: it is reported, but not again for every row.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << broken << ": " << err;
    g.ButtonCancelClick();
  }
}

TEST_F(DokumentFormTest, MissingKeyStandsOnTheLastRowAndAStoredTabOutsideTheViewIsTabZero) {
  WriteState("TDokumentFormRechnung ", "Order", "7");
  FormCall c = Call(m::Dokument3);
  // 3RX99999A sorts behind the names with 3RF, so the search runs past the end and has to settle
  // on RF00003A, the last invoice in the view.
  c.Request->SeekKey = "3RX99999A";
  TDokumentForm& f = Open(c);
  EXPECT_EQ(f.SortTab(), 0);
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "RF00003A");
  // Stepping back by one shows that the cursor really stood on the last row and not behind it.
  f.Table_Main.Prior();
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "RF00002A");
}

TEST_F(DokumentFormTest, SearchByNumberAndCustomer) {
  TDokumentForm& f = Open(Call(m::Dokument3));
  // The number as the user sees it is turned back into the stored name: 00002A/05 gives RF00002A,
  // with R for the invoice and F for the year.
  f.SearchNumber("00002A/05");
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "RF00002A");
  f.SearchNumber("0000");  // typed in part: no number yet, the row stays
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "RF00002A");
  // A search by customer switches to the tab sorted by customer. As 10002 has two invoices, the
  // customer is checked and not the document.
  f.SearchKunde("10002");
  EXPECT_EQ(f.SortTab(), 1);
  EXPECT_EQ(f.Table_Main.FieldByName("KUNDE").AsString().substr(0, 5), "10002");
}

TEST_F(DokumentFormTest, FailingShowAnswersExactlyOnce) {
  // Points the data directory to a place that does not exist, so the tables cannot be opened.
  WriteIni("DIR_DATEN=\\NICHTDA\r\n");
  TDokumentForm& f = Open(Call(m::Dokument1));
  EXPECT_FALSE(f.Showing());
  auto r = Replies();
  // The caller waits for the final 0, so a form that fails has to send it too. A second one could
  // be taken for the end of a later request.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], doctest::Msg(m::Reply, 0, m::Dokument1));
}

TEST_F(DokumentFormTest, RemarkPostedOrRefusedWithTheLockMessage) {
  FormCall c = Call(m::Dokument1);
  c.Request->SeekKey = "1AF00007A";
  TDokumentForm& f = Open(c);
  EXPECT_TRUE(f.PostRemark("bitte anrufen"));
  EXPECT_EQ(Stored(kDOKUMENT, quote_, "BEMERKUNG"), "bitte anrufen");
  // The row was inserted without AENDERDAT, so a value here comes from posting the remark.
  EXPECT_FALSE(Stored(kDOKUMENT, quote_, "AENDERDAT").empty());

  // An environment of its own makes this work area count as a second user, whose Edit locks the
  // row for the form.
  xb::WorkArea other(std::make_shared<xb::Environment>());
  other.Open(Path(kDOKUMENT));
  other.GoTo(quote_);
  other.Edit();  // another user holds the row
  EXPECT_FALSE(f.PostRemark("überschrieben"));
  EXPECT_NE(boxes_.Texts().find("Dieses Dokument  wird gerade"), std::string::npos);
  // A refused lock must not leave the data set in edit mode, or the form would be stuck on this
  // row.
  EXPECT_EQ(f.Table_Main.State(), db::TDataSetState::dsBrowse);
  other.Cancel();
  other.Close();
  EXPECT_EQ(Stored(kDOKUMENT, quote_, "BEMERKUNG"), "bitte anrufen");
}

TEST_F(DokumentFormTest, CustomerFilterThroughTheAddressForm) {
  // An address form that answers at once with customer 10002.
  Services().SetOpener(m::Adressen, [](const FormCall& c) {
    TAdressUebernahme a;
    a.KU_NR = "10002";
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, TAdressUebernahme::Size);
    a.Write(static_cast<uint8_t*>(win16::GlobalLock(h)), TAdressUebernahme::Size);
    win16::GlobalUnlock(h);
    // Posted and not sent, so the answer reaches the form after StartKundenFilter has returned,
    // when the messages are processed below. The block now belongs to the receiver, which has to
    // free it.
    win16::PostMessage(c.Caller, m::Reply, h, m::Adressen);
    win16::PostMessage(c.Caller, m::Reply, 0, m::Adressen);
    return true;
  });
  TDokumentForm& f = Open(Call(m::Dokument3));
  f.StartKundenFilter();
  win16::ProcessPostedMessages();
  EXPECT_TRUE(f.KundenFilter());
  int rows = 0;
  for (f.Table_Main.First(); !f.Table_Main.Eof(); f.Table_Main.Next()) ++rows;
  EXPECT_EQ(rows, 2);
  f.EndKundenFilter();
  rows = 0;
  for (f.Table_Main.First(); !f.Table_Main.Eof(); f.Table_Main.Next()) ++rows;
  EXPECT_EQ(rows, 3);
}

TEST_F(DokumentFormTest, EveryAnswerBlockIsFreedUsedOrNot) {
  TDokumentForm& f = Open(Call(m::Dokument3));
  for (win16::LPARAM l : {win16::LPARAM(m::Material), win16::LPARAM(0x00013035), win16::LPARAM(m::Adressen)}) {
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, TAdressUebernahme::Size);
    // Sent straight to the form's window without a request before it. The sender has given the
    // block away, so the form must free it even when it has no use for the answer; size 0 shows
    // that the handle is gone.
    win16::SendMessage(f.Handle(), m::Reply, h, l);
    EXPECT_EQ(win16::GlobalSize(h), 0u) << l;
  }
  // The empty customer number finds nothing: the filter is not kept.
  EXPECT_FALSE(f.KundenFilter());
  EXPECT_NE(boxes_.Texts().find("Nichts gefunden."), std::string::npos);
}

TEST_F(DokumentFormTest, MultipleModeStaysOpenForTheNextPick) {
  FormCall c = Call(m::Dokument3);
  // With MultiMode set, a pick sends its block without the closing 0 and leaves the form open. The
  // 0 comes with Cancel, hence three messages for two picks.
  c.Request->MultiMode = 1;
  TDokumentForm& f = Open(c);
  f.ButtonOkClick();
  f.Table_Main.Next();
  f.ButtonOkClick();
  EXPECT_TRUE(f.Showing());
  f.ButtonCancelClick();
  auto r = Replies();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NE(std::get<1>(r[0]), 0);
  EXPECT_NE(std::get<1>(r[1]), 0);
  EXPECT_EQ(r[2], doctest::Msg(m::Reply, 0, m::Dokument3));
}

TEST_F(DokumentFormTest, ReadOnlyListHandsNothingOver) {
  TDokumentForm& f = Open(Call(m::Dokument1, false));
  EXPECT_TRUE(f.ReadOnly);
  EXPECT_FALSE(f.ButtonState().Ok);
  // Calls the handler although the button is disabled: it has to refuse the block by itself and
  // still send the closing 0.
  f.ButtonOkClick();
  auto r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], doctest::Msg(m::Reply, 0, m::Dokument1));
}

TEST_F(DokumentFormTest, CustomerLookupUsesItsOwnCursor) {
  TDokumentForm& f = Open(Call(m::Dokument3));
  ASSERT_TRUE(f.SeekKundeOfRow());
  // The displayed customer hangs on this record number. A lookup through the same cursor would
  // move it, so it is compared after a hit and after a miss.
  const std::uint32_t shown = f.Apollo_Adressen.RecNo();
  EXPECT_EQ(f.KundeSuch("10002"), "MAYR");
  EXPECT_EQ(f.KundeSuch("99999"), "");
  EXPECT_EQ(f.Apollo_Adressen.RecNo(), shown);
}

}  // namespace
}  // namespace kelvo::docs

namespace kelvo::docs {
namespace {

// Order 1 holds the projects first; a list opened without a saved state
// starts on its own first row, not on a project it does not show.
TEST_F(DokumentFormTest, WithoutAStateTheListStartsOnItsOwnFirstRow) {
  // Inserted last but sorted first, as its key starts with 0 and those of the invoices with 3.
  Insert(kDOKUMENT, {{"ID", "0"}, {"NAME", "PF00001A"}, {"BETREFF", "Projekt"}});
  TDokumentForm& f = Open(Call(m::Dokument3));
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "RF00001A");
  // Checks the block as well as the display, so a cursor left on the project would be noticed.
  EXPECT_EQ(f.PickBlock().ID, "3");
}

}  // namespace
}  // namespace kelvo::docs
