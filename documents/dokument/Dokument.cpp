/*
 * Turns a request for a document list into settings, shows the list for one document type and
 * hands the picked row back to the calling window. ShowDokumentForm finds or creates the form in
 * the service's slot and runs Open, which has DecideDokument settle view and mode, copies the
 * result into members and then shows. FormShow reads those members, so they must be set before the
 * show. The invoice rules are free functions over a plain InvoiceRow, which the form fills from
 * Table_Main. Displayed amounts are calculated from the stored values and pass through MoneyText
 * last, where the euro switch applies.
 */
#include "documents/dokument/Dokument.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/money/Money.h"
#include "platform/charset/Charset.h"
#include "core/numbers/Numbers.h"
#include "core/options/KeIni.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "core/tables/TableRegistry.h"
#include "documents/dokument/KeptDocForm.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/dataset/Field.h"
#include "platform/suitelink/RequestNumbers.h"

namespace kelvo::docs {

namespace {

constexpr const char* kClassName = "TDokumentForm";
constexpr int kOrderPostCalc = 43;  // SNKNAME

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Fallback money text for callers of InvoiceControls that pass no moneyText: two decimals, decimal
// comma, no thousands separator, so 1234.5 becomes "1234,50".
std::string Money2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace

std::string DefaultDokumentCaption(int dokTyp) {
  static const char* const captions[8] = {"tarvo - Projekte",    "tarvo - Angebote",   "tarvo - Auftragsbestätigungen",
                                          "tarvo - Rechnungen",  "tarvo - Bestellungen", "",
                                          "tarvo - Briefe",      "tarvo - Nachkalkulationen"};
  // A type outside 0 to 7 gets the same empty caption as type 5, so the array is never read out of
  // bounds.
  return (dokTyp >= 0 && dokTyp < 8) ? captions[dokTyp] : "";
}

DokumentSettings DecideDokument(int dokTyp, win16::HWND caller, const TFormRequest* request,
                                const std::string* filter) {
  DokumentSettings s;
  s.DokTyp = dokTyp;
  s.Caption = request != nullptr && !request->Caption.empty() ? request->Caption : DefaultDokumentCaption(dokTyp);
  if (request != nullptr) {
    s.FormMode = request->FormMode;
    s.Euro = (request->Flags & TFormRequest::FlagEuro) != 0;
    s.EuroFromRequest = true;
  }
  // An empty filter text counts as no filter. Open dereferences its filter pointer on the strength
  // of this flag alone, so the null test has to stay part of it.
  s.ExternalFilter = request != nullptr && filter != nullptr && !filter->empty();
  // Picking needs someone to answer: without a caller window or without a request the list is for
  // browsing, whatever the flags say.
  s.ReadOnly = caller == 0 || request == nullptr || (request->Flags & TFormRequest::FlagReadOnly) != 0;
  s.PaymentMode = request != nullptr && dokTyp == 3 && (request->Flags & TFormRequest::FlagPickMode) != 0;
  s.Journal = s.ReadOnly && dokTyp == 3;
  if (s.Journal) {
    // PaymentMode alone does not select a journal view. A type 3 request with FlagPickMode, a
    // caller and no FlagReadOnly has PaymentMode set but Journal false, and keeps the type's own
    // ViewBase and Name.
    s.ViewBase = s.PaymentMode ? docreg::kViewJournalOpen : docreg::kViewJournalAll;
    s.SectionTitle = s.PaymentMode ? "RABezahl" : "RAEinzel";
  } else {
    s.ViewBase = docreg::DocType(dokTyp).ViewBase;
    s.SectionTitle = docreg::DocType(dokTyp).Name;
  }
  return s;
}

// The order of the tests decides. A missing due date wins over all amounts, and RechBez is looked
// at last, so a row marked as paid whose open amount already counts as settled is Paid, while one
// with a remaining shortfall is Tolerated.
InvoiceState InvoiceStateOf(const InvoiceRow& r) {
  if (!r.FaelligSet) return InvoiceState::NotInJournal;
  const double offen = docreg::Offen(r.Betrag, r.Bezahlung, r.SkontoIst, r.Minderung);
  if (docreg::Overpaid(offen)) return InvoiceState::Overpaid;
  if (docreg::FullyPaid(offen)) return InvoiceState::Paid;
  return r.RechBez ? InvoiceState::Tolerated : InvoiceState::Open;
}

RngControls InvoiceControls(const InvoiceRow& r, bool journal, bool paymentMode, const std::string& currency,
                            const std::function<std::string(double)>& moneyText) {
  RngControls c;
  c.State = InvoiceStateOf(r);
  // The sign is tested against the tolerance, so a tiny negative rounding remainder around zero
  // does not turn an invoice into a credit note.
  c.Credit = r.Betrag < -docreg::kTolerance;
  c.Offen = docreg::Offen(r.Betrag, r.Bezahlung, r.SkontoIst, r.Minderung);
  // Payment mode takes this branch even for a row without a due date. State is then still
  // NotInJournal, although the notice and the button for such rows stay hidden.
  if (r.FaelligSet || paymentMode) {
    c.NotebookVisible = journal;
    c.LabelGutschriftVisible = c.Credit;
  } else {
    c.LabelNoRab = std::string("Die angezeigte ") + (c.Credit ? "Gutschrift " : "Rechnung ") +
                   "ist bisher nicht in das Rechnungsausgangsbuch übernommen worden.";
    c.LabelNoRabVisible = true;
    c.ButtonRaUeberVisible = journal;
  }
  // Tests RechBez and the amount rather than State, so the text also appears for a marked row
  // without a due date. With 12.0 open, currency "DM" and no moneyText it ends in "12,00 DM".
  if (r.RechBez && c.Offen > docreg::kTolerance)
    c.LabelGeduldet = "geduldeter Fehlbetrag: " + (moneyText ? moneyText(c.Offen) : Money2(c.Offen)) + " " + currency;
  return c;
}

// ---- TDokumentForm

TDokumentForm::TDokumentForm() : TDocListForm(kClassName, suitelink::msg::Dokument0, suitelink::msg::Dokument0) {
  // Adds a calculated string field whose text is produced by OnGetText from the dataset's current
  // row. The callback is captured by value because it outlives this constructor; the returned
  // pointer lets the money columns set their alignment.
  auto calc = [this](const char* name, int width, const char* label, std::function<std::string(db::TTable&)> text) {
    auto& f = Table_Main.AddField<db::TStringField>(name, width, db::TFieldKind::fkCalculated);
    if (label != nullptr) f.SetDisplayLabel(label);
    f.SetDisplayWidth(width);
    f.OnGetText = [text](db::TField& sender, std::string& out, bool) { out = text(*sender.DataSet()); };
    return &f;
  };
  auto str = [](db::TTable& t, const char* f) { return t.FieldByName(f).AsString(); };
  // dokTyp_ is read when the text is asked for, not here. The kept form can thus serve another
  // type on its next Open without new fields.
  calc("DOKUMENT", 15, "Nummer", [this, str](db::TTable& t) {
    return FormatDocNumber(str(t, "NAME"), FMasks[static_cast<std::size_t>(dokTyp_)]);
  });
  calc("PROJEKT", 16, "Projekt", [this, str](db::TTable& t) { return docs::ProjektText(str(t, "PROJNAME"), FMasks); });
  calc("BEZUG", 35, "abgeleitet aus",
       [this, str](db::TTable& t) { return docs::BezugText(str(t, "BEZUGID"), str(t, "BEZUGNAME"), FMasks); });
  calc("KUNDESUCH", 15, "Kunde", [this, str](db::TTable& t) { return KundeSuch(str(t, "KUNDE")); });
  auto num = [](db::TTable& t, const char* f) { return t.FieldByName(f).AsFloat(); };
  calc("NETTO", 14, "Netto",
       [this, num](db::TTable& t) { return MoneyText(docreg::Netto(num(t, "BETRAG"), num(t, "MWST"))); })
      ->SetAlignment(db::TAlignment::taRightJustify);
  calc("OFFEN", 14, "Offen", [this, num](db::TTable& t) {
    return MoneyText(docreg::Offen(num(t, "BETRAG"), num(t, "BEZAHLUNG"), num(t, "SKONTOIST"), num(t, "MINDERUNG")));
  })->SetAlignment(db::TAlignment::taRightJustify);
  // Runs after an open because the visible columns depend on dokTyp_, which is not yet known in
  // the constructor and may change from one Open to the next.
  Table_Main.AfterOpen = [this](db::TTable& t) { ConfigureFields(t); };
}

std::string TDokumentForm::MoneyText(double dm) const {
  // "# ### ##0.00" with the blank as thousands separator; a negative amount
  // as minus, blank, digits.
  return rtl::FormatFloat("#,##0.00;- #,##0.00", euro_ ? DMToEuro(dm) : dm);
}

void TDokumentForm::ConfigureFields(db::TTable& t) {
  const bool invoices = dokTyp_ == 3;
  struct Col {
    const char* name;
    const char* label;
    int width;
  };
  // The invoice list has three more columns: the others are narrower.
  std::vector<Col> cols = {{"DOKUMENT", "Nummer", invoices ? 10 : 12},
                           {"KUNDE", "Kunden-Nr", invoices ? 8 : 9},
                           {"KUNDESUCH", "Kunde", invoices ? 12 : 15},
                           {"BETREFF", "Betreff", invoices ? 25 : 34},
                           {"DATUM", "Datum", 10}};
  if (invoices) {
    cols.push_back({"FAELLIG", "fällig", 10});
    cols.push_back({"BETRAG", "Betrag", 11});
    cols.push_back({"BEZAHLUNG", "Bezahlt", 11});
    cols.push_back({"OFFEN", "Offen", 11});
  } else {
    cols.push_back({"BETRAG", "Betrag", 12});
  }
  // Everything is hidden first, so columns left visible by an earlier layout, such as FAELLIG and
  // OFFEN of the invoice list, do not remain in another type's list.
  for (int i = 0; i < t.FieldCount(); ++i) t.Fields(i).SetVisible(false);
  int index = 0;
  for (const Col& c : cols) {
    db::TField* f = t.FindField(c.name);
    // A missing field is skipped before index advances, so positions stay without gaps: were
    // KUNDESUCH absent, BETREFF would take index 2 instead of 3.
    if (f == nullptr) continue;
    f->SetVisible(true);
    f->SetDisplayLabel(c.label);
    f->SetDisplayWidth(c.width);
    f->SetIndex(index++);
  }
  for (const char* money : {"BETRAG", "MWST", "BEZAHLUNG", "SKONTOIST", "MINDERUNG", "SKONTOGEW", "EINBEHALT"}) {
    db::TField* f = t.FindField(money);
    if (f == nullptr) continue;
    f->SetAlignment(db::TAlignment::taRightJustify);
    // Display text follows the currency switch, but the edit text is the stored value unconverted.
    // Converting it too would let a euro figure be written back as a stored amount.
    f->OnGetText = [this](db::TField& sender, std::string& out, bool display) {
      out = display ? MoneyText(sender.AsFloat()) : rtl::FormatFloat("0.00", sender.AsFloat());
    };
  }
}
TDokumentForm::~TDokumentForm() = default;

bool TDokumentForm::Open(const FormCall& call) {
  // Must come before the members below change: FormHide stores the sort tab relative to viewBase_,
  // which still has to be that of the previous request.
  Hide();
  const TFormRequest* req = call.Request ? &*call.Request : nullptr;
  const std::string* filter = call.FilterText ? &*call.FilterText : nullptr;
  const DokumentSettings s = DecideDokument(call.DocType, call.Caller, req, filter);
  dokTyp_ = s.DokTyp;
  const uint16_t reply = docreg::DocType(dokTyp_).Reply;
  SetReplies(reply, reply);
  caption_ = s.Caption;
  DefaultCaption = s.Caption;
  SectionSuffix = docreg::DocType(dokTyp_).Name;
  // With a request the currency comes from its flag and the saved ShowEuro is ignored; without one
  // the last saved choice applies.
  if (req != nullptr) {
    LoadIni(req->IniName);
    FormMode = s.FormMode;
    euro_ = s.Euro;
  } else {
    FormMode = 0;
    euro_ = IniReadBool(StateSection(), "ShowEuro", false, *StateIni);
  }
  SetCallerWnd(call.Caller);
  ExternalFilter = s.ExternalFilter;
  SetReadOnly(s.ReadOnly);
  paymentMode_ = s.PaymentMode;
  journal_ = s.Journal;
  viewBase_ = s.ViewBase;
  sectionTitle_ = s.SectionTitle;
  SetService(call.Service);
  // A form whose show failed has hidden itself and answered; nothing more
  // runs on its closed tables.
  if (!Show()) return false;
  if (ExternalFilter) ApplyExternalFilter(*filter);
  // The key is sought after the filter is in place, so that applying the filter cannot move the
  // list off the requested row.
  if (req != nullptr && !req->SeekKey.empty()) PositionOnKey(req->SeekKey);
  // Staying open after a pick makes sense only with a caller to receive further picks, so a
  // missing caller forces 0. Other nonzero request values are reduced to 1.
  MultiMode = call.Caller != 0 && req != nullptr && req->MultiMode != 0 ? 1 : 0;
  StateChanged();
  return true;
}

bool TDokumentForm::FormShow() {
  if (MainIni->ValueExists("Konstanten", "EuroFaktor"))
    SetEuroFactor(IniReadFloat("Konstanten", "EuroFaktor", EuroFactor(), *MainIni));
  // Cleared on each show, also when not refilled: the lists are loaded just for read-only use, and
  // a kept form must not carry old entries into a picking request.
  konten_.clear();
  kst_.clear();
  if (ReadOnly) {
    if (!FillStrings(kKONTO, 1, MainIni.get(), "NR", "BEZ", konten_, true, true)) return false;
    if (!FillStrings(kKONTO, 3, MainIni.get(), "NR", "BEZ", kst_, true, true)) return false;
  }
  if (!OpenTables()) return false;
  ReadMasks();
  defaults_ = docreg::ReadJournalDefaults(*MainIni);
  currency_ = defaults_.WaehrungKurz();
  CurrencyName = currency_;
  ApolloAccessor acc(Apollo_Main);
  RestoreFormState(&acc, nullptr, nullptr);
  int tab = StateIni->ReadInteger(StateSection(), "Order", 0);
  // The saved value is a tab relative to the view. One outside 0 to 4, perhaps from an edited INI,
  // falls back to the number order.
  if (tab < 0 || tab > 4) tab = 0;
  Apollo_Main.SetOrder(docreg::ViewOrder(viewBase_, tab));
  // A new order keeps the record that was current (the first of order 1 when
  // no state was saved, a project say): the list starts on its own first row
  // unless that record belongs to it.
  if (!Empty()) {
    // FREMD rows are rejected only in the plain invoice view. The test compares viewBase_, not
    // dokTyp_, because the journal views also run with type 3 and accept such rows.
    const bool own = Table_Main.FieldByName("ID").AsString() == std::string(1, docreg::IdOfType(dokTyp_)) &&
                     !(viewBase_ == docreg::DocType(3).ViewBase && Table_Main.FieldByName("FREMD").AsBoolean());
    // ID and FREMD cannot tell whether a restored row belongs to kViewJournalOpen, so that view
    // starts at its first row regardless.
    if (!own || viewBase_ == docreg::kViewJournalOpen) Table_Main.First();
  }
  kundenFilter_ = false;
  langtextMode_ = false;
  if (paymentMode_) Table_Main.First();
  StateChanged();
  return true;
}

void TDokumentForm::FormHide() {
  ApolloAccessor acc(Apollo_Main);
  // A failed show can leave the table closed; the null accessor then keeps the record position out
  // of the saved state.
  SaveFormState(Table_Main.Active() ? &acc : nullptr, nullptr, {});
  try {
    // Stored relative to the view: order viewBase_ + 2 is written as 2, which FormShow can apply
    // to whichever view comes next.
    if (Table_Main.Active()) StateIni->WriteInteger(StateSection(), "Order", CurrentOrder() - viewBase_);
    StateIni->WriteString(StateSection(), "ShowEuro", euro_ ? "1" : "0");
  } catch (const std::exception&) {
    // The window state is a convenience (see TKeForm::SaveFormState).
  }
}

int TDokumentForm::SortTab() const { return CurrentOrder() - viewBase_; }

void TDokumentForm::SetSortTab(int tab) {
  if (!Table_Main.Active()) return;
  Apollo_Main.SetOrder(docreg::ViewOrder(viewBase_, tab));
  StateChanged();
}

void TDokumentForm::SearchNumber(const std::string& text) {
  if (!Table_Main.Active()) return;
  // The order must match the key before the seek. It is switched before parsing, so a partly typed
  // number already changes the tab even though the row stays.
  if (CurrentOrder() != viewBase_) SetSortTab(0);
  std::string key;
  try {
    key = ParseDocNumber(text, dokTyp_, FMasks[static_cast<std::size_t>(dokTyp_)]);
  } catch (const rtl::Exception&) {
    return;  // typed only in part: the row stays
  }
  SoftSeekText(key);
}

void TDokumentForm::SearchKunde(const std::string& text) {
  if (!Table_Main.Active()) return;
  if (CurrentOrder() != viewBase_ + 1) SetSortTab(1);
  // The key is upper-cased before the seek, so "ab12" looks for "AB12".
  SoftSeekText(charset::Utf8Upper(text));
}

std::string TDokumentForm::DokumentText() const {
  if (Empty()) return {};
  return FormatDocNumber(Table_Main.FieldByName("NAME").AsString(), FMasks[static_cast<std::size_t>(dokTyp_)]);
}

std::string TDokumentForm::ProjektText() const {
  if (Empty()) return {};
  // The docs:: prefix is needed: unqualified, the name would find this member, which takes no
  // arguments.
  return docs::ProjektText(Table_Main.FieldByName("PROJNAME").AsString(), FMasks);
}

std::string TDokumentForm::BezugText() const {
  if (Empty()) return {};
  return docs::BezugText(Table_Main.FieldByName("BEZUGID").AsString(), Table_Main.FieldByName("BEZUGNAME").AsString(),
                         FMasks);
}

std::string TDokumentForm::ErstelltIn() const {
  // This is the row's own stored flag, independent of the display switch euro_. An empty list
  // names currency_.
  const bool isEuro = !Empty() && Table_Main.FieldByName("ISEURO").AsBoolean();
  return "erstellt in " + (isEuro ? std::string("EUR") : currency_);
}

std::string TDokumentForm::KundeText() {
  // The seek places Table_Adressen on the row's customer and has to succeed before its fields are
  // read.
  if (!SeekKundeOfRow()) return {};
  return TrimRight(Table_Adressen.FieldByName("FA_TITEL").AsString()) + " " +
         TrimRight(Table_Adressen.FieldByName("NAME").AsString());
}

double TDokumentForm::Netto() const {
  if (Empty()) return 0;
  return docreg::Netto(Table_Main.FieldByName("BETRAG").AsFloat(), Table_Main.FieldByName("MWST").AsFloat());
}

double TDokumentForm::Offen() const {
  const InvoiceRow r = RowOfInvoice();
  return docreg::Offen(r.Betrag, r.Bezahlung, r.SkontoIst, r.Minderung);
}

InvoiceRow TDokumentForm::RowOfInvoice() const {
  InvoiceRow r;
  // An empty list yields the default row: no due date and zero amounts, hence NotInJournal.
  // ButtonState therefore tests for emptiness separately.
  if (Empty()) return r;
  r.FaelligSet = !Table_Main.FieldByName("FAELLIG").IsNull();
  r.Betrag = Table_Main.FieldByName("BETRAG").AsFloat();
  r.Bezahlung = Table_Main.FieldByName("BEZAHLUNG").AsFloat();
  r.SkontoIst = Table_Main.FieldByName("SKONTOIST").AsFloat();
  r.Minderung = Table_Main.FieldByName("MINDERUNG").AsFloat();
  r.RechBez = Table_Main.FieldByName("RECHBEZ").AsBoolean();
  return r;
}

RngControls TDokumentForm::CurrentInvoiceControls() const {
  // The shortfall's line names the amount the OFFEN edit shows, in the
  // currency shown.
  return InvoiceControls(RowOfInvoice(), journal_, paymentMode_, euro_ ? std::string("EUR") : currency_,
                         [this](double dm) { return MoneyText(dm); });
}

TDokumentUebernahme TDokumentForm::PickBlock() {
  docreg::BlockScope scope = docreg::ScopeForList(dokTyp_);
  scope.Convert = false;
  // Built before the look-up below moves the cursor, since it reads the current row; it also
  // serves as the answer when no post-calculation is found.
  const TDokumentUebernahme picked = docreg::BuildDokumentUebernahme(Table_Main, scope);
  if ((FormMode & TFormRequest::FormPostCalc) == 0 || dokTyp_ < 1 || dokTyp_ > 3) return docreg::ToHandOver(picked);

  // The post-calculation derived from the picked row. Its order and query
  // last only for the look-up: the view's order, the list and the row come
  // back before anything else happens, so that hiding keeps the user's tab
  // and key in the state INI.
  const std::uint32_t recno = Apollo_Main.RecNo();
  Table_Main.DisableControls();
  // Puts the list back on a normal return as well as on an exception. The query is cleared first
  // and the record set last, because changing query or order may move the cursor. Errors are
  // swallowed since a throwing destructor would end the program, and EnableControls stands outside
  // the try so that it still runs.
  struct Restore {
    TDokumentForm& f;
    int order;
    std::uint32_t recno;
    ~Restore() {
      try {
        f.Apollo_Main.Query("");
        f.Apollo_Main.SetOrder(order);
        f.Apollo_Main.GoTo(recno);
      } catch (const std::exception&) {
      }
      f.Table_Main.EnableControls();
    }
  } restore{*this, Apollo_Main.SetOrder(kOrderPostCalc), recno};
  // The arguments are evaluated before Query runs, so NAME still comes from the picked row.
  const std::uint32_t hits =
      Apollo_Main.Query(PostCalcExpression(picked.ID, Table_Main.FieldByName("NAME").AsString()));
  // Without a hit the cursor stands on no row: the picked row's own block
  // (and its own currency) goes out.
  if (hits == 0 || Table_Main.Eof()) return docreg::ToHandOver(picked);
  scope.Journal = true;
  scope.Fremd = true;
  const TDokumentUebernahme post = docreg::BuildDokumentUebernahme(Table_Main, scope);
  // The result is complete before restore's destructor moves the cursor back, so it keeps the
  // post-calculation's values.
  return docreg::MergePostCalculation(picked, post);
}

void TDokumentForm::ButtonOkClick() {
  if (!ReadOnly && CallerWnd != 0) {
    // With a caller waiting, OK on an empty list does nothing and leaves the form open; a
    // read-only list or one without a caller just hides.
    if (Empty()) return;
    PostBlock(PickBlock());
    if (MultiMode != 0) {
      StateChanged();
      return;
    }
  }
  Hide();
}

void TDokumentForm::ButtonCancelClick() { Hide(); }

TDokumentForm::Buttons TDokumentForm::ButtonState() const {
  Buttons b;
  const bool empty = Empty();
  b.Ok = !ReadOnly && !empty;
  // As payment mode is excluded, NotebookVisible here means a journal row that has a due date.
  b.Aendern = ReadOnly && !paymentMode_ && dokTyp_ == 3 && CurrentInvoiceControls().NotebookVisible && !empty;
  b.Langtext = !empty;
  // Stays available while the customer filter is on, even if it leaves no rows; otherwise the user
  // could not switch it off again.
  b.FilterKunde = !empty || kundenFilter_;
  b.FtsPanel = !langtextMode_ && !ExternalFilter && !empty;
  b.Bezahlung = !empty;
  return b;
}

bool ShowDokumentForm(const FormCall& call, const DokumentFormFactory& make) {
  // False means the request was not taken and nobody has been answered. Past this point the
  // function returns true even on failure. The range test also protects the mask lookups by
  // dokTyp_.
  if (call.DocType < 0 || call.DocType >= docreg::kMaskedTypeCount || call.Service == nullptr) return false;
  KeptFormSlot& slot = call.Service->Form(KeptFormKind::Dokument);
  slot.IdleCount = KeptFormIdleSeconds(KeptFormKind::Dokument);
  const uint16_t reply = docreg::DocType(call.DocType).Reply;
  try {
    TDokumentForm* form = KeptFormIn<TDokumentForm>(slot, make);
    // The result is ignored on purpose: when the show fails, the form has already answered the
    // caller, and a second reply would break the one-answer rule.
    form->Open(call);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QUELM: %s\n", e.what());
  }
  // The form is freed; the caller hears of it once.
  slot.Form.reset();
  if (call.Caller != 0) win16::PostMessage(call.Caller, suitelink::msg::Reply, 0, reply);
  return true;
}

}  // namespace kelvo::docs
