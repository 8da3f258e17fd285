#pragma once
// TKontoModel: the behaviour of the account form TKontoForm, without a
// screen. The form keeps the chart of accounts in KONTO: revenue accounts,
// cost accounts and cost centres (ID "0", "1", "2"), each a number NR and a
// description BEZ, one index order per kind (1 SERLOES, 2 SKOSTEN, 3 SKST);
// and the standard account of each kind in the main INI ([Defaultwerte]
// "StdErlösKonto", "StdKostenKonto", "StdKST").
//
// The form is modal and made per call. It hands no record to a requesting
// program: when it hides it tells its caller window with 3025 (0, the
// request number that opened it). Only SelectKonto may pass a result record
// that receives the chosen account.
//
// The model owns the table set (Table_Main, DataSource_Main, Apollo_Main,
// ApolloEnv1); the widget binds its grid, navigator and edits to
// DataSource_Main and shows View(), which the handlers update at the points
// where the form updates its buttons. What the model cannot do itself (move
// the focus, close the window) it asks through the On... hooks. Message
// boxes go through core/ui.
//
// One thread: the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/Records.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/win16/Types.h"

namespace kelvo {
class TKeForm;
}

namespace kelvo::konto {

// The texts of the form, in one place.
namespace texts {
inline constexpr const char* kDesignCaption = "KELVO - Konten";
inline constexpr const char* kDefaultCaption = "tarvo - Konten";
inline constexpr const char* kHelpFile = "ZIRUR.HLP";
inline constexpr const char* kNummer = "Nummer";
inline constexpr const char* kBezeichnung = "Bezeichnung";
inline constexpr const char* kArten[3] = {"Erlöskonten", "Kostenkonten", "Kostenstellen"};
inline constexpr const char* kStandardTexte[3] = {"Standard-Erlöskonto", "Standard-Kostenkonto",
                                                  "Standard-Kostenstelle"};
inline constexpr const char* kButtonStandard = "als Standard setzen";
inline constexpr const char* kHintStandard = "dieses Konto als Standard setzen";
inline constexpr const char* kButtonNeu = "&Neu";
inline constexpr const char* kHintNeu = "neues Konto erstellen";
inline constexpr const char* kButtonAendern = "&Ändern";
inline constexpr const char* kHintAendern = "dieses Konto ändern";
inline constexpr const char* kButtonLoeschen = "L&öschen";
inline constexpr const char* kHintLoeschen = "dieses Konto löschen";
inline constexpr const char* kButtonHilfe = "&Hilfe";
inline constexpr const char* kOkBrowse = "OK";
inline constexpr const char* kOkEdit = "&Sichern";
inline constexpr const char* kOkHintBrowse = "dieses Konto übernehmen";
inline constexpr const char* kOkHintEdit = "Änderungen speichern";
inline constexpr const char* kCancelBrowse = "Zurück";
inline constexpr const char* kCancelEdit = "&Ungültig";
inline constexpr const char* kCancelHintBrowse = "keine Konto-Übernahme";
inline constexpr const char* kCancelHintEdit = "Änderungen verwerfen";
inline constexpr const char* kNrHintKst =
    "Soll eine Datenübergabe an DATEV erfolgen,^darf die Kostenstelle nur 4-stellig sein!";
// Two blanks after "Konto", as the suite has always shown it.
inline constexpr const char* kLocked =
    "Dieses Konto  wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";
inline constexpr const char* kAskDelete = "Dieses Konto wirklich löschen?";
inline constexpr const char* kColumnNr = "Nr";
inline constexpr const char* kColumnBez = "Bezeichnung";
}  // namespace texts

// The INI place of the standard accounts.
inline constexpr const char* kDefaultSection = "Defaultwerte";
inline constexpr const char* kStandardKeys[3] = {"StdErlösKonto", "StdKostenKonto", "StdKST"};
// The number Neu proposes in an empty list of revenue and cost accounts
// (cost centres get none).
inline constexpr const char* kProposals[3] = {"8400", "3400", ""};

enum class TModalResult { None, Ok, Cancel };
enum class TKontoFocus { Nr, Bez, Grid };

// The result record of SelectKonto: receives the chosen account.
struct TKontoResult {
  std::string NR;   // at most 7 characters
  std::string BEZ;  // at most 50 characters
};

// How the form was opened (what the opener applies before it shows).
struct TKontoCall {
  // Told with 3025 (0, ReplyNumber) when the form hides; 0 = nobody.
  win16::HWND Caller = 0;
  uint16_t ReplyNumber = 0;
  // The main INI to load; nothing: the one the form was created with.
  std::optional<std::string> IniName;
  std::string Caption;  // empty: the default caption
  std::string SeekKey;  // kind digit "1" - "3" and account number, at most 8 characters
  uint8_t FormMode = 0;
  bool ReadOnly = true;
  TKontoResult* Result = nullptr;  // not owned
};

// Request 3054: LParam names the caller's main INI.
TKontoCall CallForKontoModal(win16::HWND caller, const std::string& iniName);
// Request 3064 (request may be nil) and the account buttons of the document
// and journal forms.
TKontoCall CallForKonto(win16::HWND caller, const TFormRequest* request);
// The "Erlöskonto" buttons of the catalogue forms: no caller, no reply.
TKontoCall CallForSelect(const std::string& caption, TKontoResult* result, const std::string& iniName);

// A seek key of request 3064: the kind (0 - 2) from its first character
// ("1" revenue accounts, "2" cost accounts, "3" cost centres) and the
// number, characters 2 to 8 padded with blanks to 7. Nothing for an empty
// key or any other first character.
struct TSeekKey {
  int Kind = 0;
  std::string Number;
};
std::optional<TSeekKey> ParseSeekKey(std::string_view key);

struct TButtonState {
  bool Visible = false;
  std::string Caption;
  std::string Hint;
  TModalResult ModalResult = TModalResult::None;
};

// What the widget shows.
struct TKontoViewState {
  bool EditMode = false;
  int Kind = 0;  // RadioGroup_Art's item
  // RadioGroup_Art, the grid and the navigator.
  bool BrowseControlsVisible = true;
  // The number and description edits.
  bool EditsEnabled = false;
  TButtonState Ok, Cancel, Neu, Aendern, Loeschen, Standard;
  // Button_Cancel of kind Close (browse) or Cancel (edit).
  bool CancelIsClose = true;
  std::string StandardText;     // Label_StandardText
  std::string StandardAccount;  // Label_Standard
  std::string NrHint;        // hint of MOKDBEdit_Nr
};

class TKontoModel {
 public:
  // FORM: the form's TKeForm (the widget, or a plain one headless); it
  // outlives the model.
  explicit TKontoModel(TKeForm& form);
  ~TKontoModel();
  TKontoModel(const TKontoModel&) = delete;
  TKontoModel& operator=(const TKontoModel&) = delete;

  // The help file and the default caption.
  void FormCreate();
  // What the opener applies: INI, caption, caller, seek key, form mode,
  // read-only, result record. Throws what LoadIni throws.
  void Apply(const TKontoCall& call);

  // Opens KONTO, reads the standard accounts, browse mode on kind 0, and
  // the seek key. False when the table cannot be opened: the form closes
  // at once.
  bool FormShow();
  // The reply to the caller (once), the window state, the table closed.
  void FormHide();

  void RadioGroup_ArtClick(int kind);
  void Button_OkClick();
  void MOK_DBGridDblClick();
  void Button_CancelClick();
  void Button_NeuClick();
  void Button_AendernClick();
  void Button_LoeschenClick();
  void Button_HilfeClick();
  void Button_StandardClick();

  // Edit mode on or off (the radio group, grid and navigator hidden in
  // edit mode, the edits enabled, the buttons' captions and hints).
  void SetEditMode(bool on);

  const TKontoViewState& View() const { return view_; }
  const std::string& Caption() const { return caption_; }
  TModalResult ModalResult() const { return modalResult_; }
  // The kind's order holds no record.
  bool Empty() const;
  bool EditMode() const { return view_.EditMode; }
  // The standard account of each kind, as read or set.
  const std::string& StandardAccount(int kind) const { return standard_[kind]; }
  // The caller was told (3025 posted or nobody to tell).
  bool Replied() const { return replied_; }
  const TKontoCall& Call() const { return call_; }

  // The window side.
  std::function<void(TKontoFocus)> OnFocus;
  // View() or the caption changed.
  std::function<void()> OnViewChanged;
  // The form closes with this modal result.
  std::function<void(TModalResult)> OnClose;

  db::TTable Table_Main;
  db::TDataSource DataSource_Main;
  db::TApolloEnv ApolloEnv1;
  db::TApollo Apollo_Main;

 private:
  void UpdateButtons();
  void Focus(TKontoFocus f);
  void Close(TModalResult r);
  void Changed();
  void ShowLocked();

  TKeForm& form_;
  TKontoCall call_;
  TKontoViewState view_;
  std::string caption_ = texts::kDesignCaption;
  TModalResult modalResult_ = TModalResult::None;
  uint32_t recNo_ = 0;  // FRecNo
  std::string standard_[3];
  bool replied_ = false;
};

}  // namespace kelvo::konto
