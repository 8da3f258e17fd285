#pragma once
// TDokumentForm: the document lists of one type (projects, quotes, order
// confirmations, invoices with credit notes, orders, post-calculations) and
// the outgoing-invoice journal's views. It hands the confirmed document to
// the calling program as a TDokumentUebernahme with reply 3025 and the
// type's reply number.
//
// The behaviour lives here, headless; the Qt form of documents/dokument_gui
// is the window side.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/docregister/DocRegister.h"
#include "core/records/Records.h"
#include "documents/dokument/DocList.h"

namespace kelvo {
struct FormCall;
}

namespace kelvo::docs {

// What the opener derives from the request, before the form is shown.
struct DokumentSettings {
  int DokTyp = 0;
  std::string Caption;
  bool ReadOnly = true;
  bool PaymentMode = false;
  bool ExternalFilter = false;
  // The journal: the invoice list opened read-only.
  bool Journal = false;
  int ViewBase = 0;
  std::string SectionTitle;  // of the grid's column layout
  uint8_t FormMode = 0;
  bool Euro = false;         // from the request; without one the state INI says
  bool EuroFromRequest = false;
};
// The decision of the opener for a request (nil: REQUEST nullptr) of type
// DOKTYP from CALLER, with FILTER the request's filter text.
DokumentSettings DecideDokument(int dokTyp, win16::HWND caller, const TFormRequest* request,
                                const std::string* filter);
// The default caption of a type ("tarvo - Rechnungen"; "" for type 5).
std::string DefaultDokumentCaption(int dokTyp);

// The state of an invoice row as its controls show it.
enum class InvoiceState {
  NotInJournal,  // FAELLIG empty
  Open,          // something is open
  Tolerated,     // counts as paid with a shortfall ("geduldeter Fehlbetrag")
  Paid,          // nothing open
  Overpaid,      // more paid than the amount
};
struct InvoiceRow {
  bool FaelligSet = false;
  double Betrag = 0, Bezahlung = 0, SkontoIst = 0, Minderung = 0;
  bool RechBez = false;
};
InvoiceState InvoiceStateOf(const InvoiceRow& row);
// The invoice controls of a row (UpdateRngControls outside edit mode).
struct RngControls {
  InvoiceState State = InvoiceState::NotInJournal;
  bool Credit = false;
  bool NotebookVisible = false;
  bool LabelNoRabVisible = false;
  std::string LabelNoRab;  // "Die angezeigte Rechnung ist bisher nicht ..."
  bool LabelGutschriftVisible = false;
  bool ButtonRaUeberVisible = false;
  double Offen = 0;
  std::string LabelGeduldet;  // "geduldeter Fehlbetrag: 12,00 DM" or ""
};
// MONEYTEXT gives the open amount's text as the OFFEN edit shows it (the
// currency switch converts it); without one "12,00".
RngControls InvoiceControls(const InvoiceRow& row, bool journal, bool paymentMode, const std::string& currency,
                            const std::function<std::string(double)>& moneyText = {});

class TDokumentForm : public TDocListForm {
 public:
  // The form's type (0 - 4, 7) is set by each Open.
  TDokumentForm();
  ~TDokumentForm() override;

  // The opener's work for one request (steps after creating the form):
  // settings, caller, show, filter, key, multiple mode. Returns false when
  // the form could not be shown; it has then answered the caller once with
  // 3025 (0, N) itself.
  bool Open(const FormCall& call);

  // ---- browse
  // The sort tab 0 .. 4 (3 for the text documents) of the current view.
  int SortTab() const;
  void SetSortTab(int tab);
  // The typed number (display text) or customer number, sought in the
  // number or customer order; the number is turned into its key by the
  // type's mask. A text that is no number yet leaves the row.
  void SearchNumber(const std::string& text);
  void SearchKunde(const std::string& text);

  // The display texts of the current row.
  std::string DokumentText() const;  // NAME by the type's mask
  std::string ProjektText() const;
  std::string BezugText() const;
  std::string ErstelltIn() const;    // "erstellt in EUR"
  std::string KundeText();           // FA_TITEL + " " + NAME, "" without customer
  double Netto() const;
  double Offen() const;
  InvoiceRow RowOfInvoice() const;
  RngControls CurrentInvoiceControls() const;

  // ---- confirm and cancel
  // Button OK in browse mode: with a caller and not read-only the current row
  // goes to the caller (with FormMode bit 3 the post-calculation derived from
  // it, when there is one); then the form hides, unless the request asked
  // for multiple mode, which keeps it open for the next pick.
  void ButtonOkClick();
  void ButtonCancelClick();
  // The block the pick hands over for the current row (tests and OK).
  TDokumentUebernahme PickBlock();

  // The visibility rules of the buttons.
  struct Buttons {
    bool Ok = false, Aendern = false, Langtext = false, FilterKunde = false, FtsPanel = false, Bezahlung = false;
  };
  Buttons ButtonState() const;

  int DokTyp() const { return dokTyp_; }
  int ViewBase() const { return viewBase_; }
  bool PaymentMode() const { return paymentMode_; }
  bool Journal() const { return journal_; }
  const std::string& SectionTitle() const { return sectionTitle_; }
  const std::string& Caption() const { return caption_; }
  bool Euro() const { return euro_; }
  void SetEuro(bool on) { euro_ = on; StateChanged(); }
  const std::string& Currency() const { return currency_; }
  const docreg::JournalDefaults& Defaults() const { return defaults_; }
  const TStringList& Konten() const { return konten_; }
  const TStringList& Kostenstellen() const { return kst_; }
  // A money value as the lists show it ("# ### ##0.00"), in EUR while the
  // currency switch is on EUR.
  std::string MoneyText(double dm) const;

 protected:
  bool FormShow() override;
  void FormHide() override;

 private:
  // The grid's columns after each open: calculated texts, titles, the
  // default layout of the list (a stored layout replaces it).
  void ConfigureFields(db::TTable& t);

  int dokTyp_ = 0;
  int viewBase_ = 0;
  bool paymentMode_ = false;
  bool journal_ = false;
  bool euro_ = false;
  std::string sectionTitle_;
  std::string caption_;
  std::string currency_ = "DM";
  docreg::JournalDefaults defaults_;
  TStringList konten_, kst_;
};

// The opener of the requests 3044 - 3048 and 3051: creates the form once in
// the service's slot (with MAKE; the Qt program makes its widget form),
// keeps it hidden between requests and answers a form that cannot be
// created or shown with exactly one 3025 (0, N).
using DokumentFormFactory = std::function<std::unique_ptr<TDokumentForm>()>;
bool ShowDokumentForm(const FormCall& call, const DokumentFormFactory& make);

}  // namespace kelvo::docs
