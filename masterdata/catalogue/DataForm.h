#pragma once
// The data form that the catalogue forms share (services, materials, Jumbos)
// and whose parts the other master-data and document forms take: one table
// in a read-only grid, found by typing its key or by full-text search,
// edited in place (new with or without template, change, delete with the
// record-lock message, free numbers), its long text read and edited in the
// text control, and the chosen record handed to the requesting program.
//
// Three pieces:
//  * TDataFormCore holds the table set (Table_Main, DataSource_Main,
//    Apollo_Main, ApolloEnv1, Fts_Main), the modes and every rule. It runs
//    without a screen: a test drives it headless on a real table.
//  * TDataFormVariant is what one form adds: its table, keys, texts,
//    defaults and differences (virtual hooks with the service form's
//    defaults where the forms agree).
//  * TDataFormView is the window side: the Qt widget of
//    masterdata/catalogue_gui mirrors TDataFormViewState (captions,
//    visibility, colours, the search edits' texts) and forwards the user's
//    events to the core's handlers, which carry the forms' handler names.
//
// The core does not own the base form: it works on the TKeForm it is given
// (the Qt widget itself, a TKeFormWidget, or a plain TKeForm in tests) for
// the INI files, the caller, ReadOnly, MultiMode, FormMode and the window
// state.
//
// Failures inside a handler are shown as German message boxes through
// core/ui and never leave the handler; the return values tell tests what
// happened.
//
// One thread: the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fts/Fts16.h"
#include "core/keform/Keform.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "masterdata/catalogue/Handover.h"
#include "masterdata/catalogue/PriceModel.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"

namespace kelvo::catalogue {

class TDataFormCore;

// ---- colours of the view (the class library's names)
enum class TViewColor : uint8_t { clWindow, clBtnFace, clYellow, clAqua };

// What has the focus, as far as the core moves it.
enum class TFocusTarget : uint8_t { None, SearchEdit1, SearchEdit2, FtsQuery, TextControl, ErloesKto, FirstKeyList };

// ---- the texts of one form (German, as the user reads them)
struct TDataFormTexts {
  std::string DefaultCaption;    // "tarvo - Leistungsstamm"
  std::string LockMessage;       // "Diese Leistungsposition  wird gerade ..."
  std::string IncompleteKey;     // "Gewerk und Leistungs-Nr müssen angegeben werden!"
  std::string DeleteQuestion;    // "Diese Leistung wirklich löschen?"
  std::string TemplateQuestion;  // "Soll die gegenwärtig ausgewählte Leistung als Vorlage ..."
  std::string OkHint;            // browse mode: "diese Leistung übernehmen"
  std::string CloseHint;         // browse mode: "Leistungsfenster schließen"
  std::string GridSection;       // the grid's column-layout section: "Leistung"
  std::vector<std::string> SortTabs;  // TabSet_Sortierung, tab t = order t + 1
  std::string SearchLabel1;      // the labels of the search edits ("&Nr.", "Such&begriff")
  std::string SearchLabel2;
};

// The common endings of the lock messages.
inline constexpr const char* kLockMessageTail = "\r\nSie müssen warten bis er die Bearbeitung beendet hat.";
inline constexpr const char* kKontoMissing = "Das angegebene Konto existiert nicht!";
inline constexpr const char* kLongTextNotSaved =
    "Der Datensatz wurde gespeichert, sein Langtext aber nicht: Der Langtext konnte nicht geschrieben werden.";
inline constexpr const char* kFullTextNotSaved =
    "Der Datensatz wurde gespeichert, der Volltext-Index aber nicht: ";

// A pick list the form fills from a table (FillStrings): the first key list
// (services: GEWERK "NR"/"BEZ") and the accounts (KONTO "NR"/"BEZ").
struct TPickListDesc {
  const TTableDesc* Desc = nullptr;
  int Order = 1;
  std::string KeyField;
  std::string TextField;
  bool WithKey = true;
  bool WithEmpty = false;
};

// ---- the variant: what one form adds
class TDataFormVariant {
 public:
  virtual ~TDataFormVariant() = default;

  // The main table and the form's request number (the LParam of its
  // replies: 3038 services, 3037 materials, 3039 Jumbos).
  virtual const TTableDesc& TableDesc() const = 0;
  virtual uint16_t RequestNumber() const = 0;
  virtual TDataFormTexts Texts() const = 0;

  // Key fields: the key prefix (services "GEWERK"; "" for a form without
  // one), the number (edit 1, "LSTNR") and the search term (edit 2, "SUCH").
  virtual std::string KeyPrefixField() const = 0;
  virtual std::string NumberField() const = 0;
  virtual std::string SearchTermField() const { return "SUCH"; }

  // The sort tabs: tab t selects order t + 1; the search edit of an order
  // (order 2: edit 2, else edit 1); the order an edit searches in (edit 1:
  // order 1, edit 2: order 2).
  virtual int OrderOfTab(int tab) const { return tab + 1; }
  virtual int TabOfOrder(int order) const { return order - 1; }
  virtual int SearchEditOfOrder(int order) const { return order == 2 ? 2 : 1; }
  virtual int OrderOfSearchEdit(int edit) const { return edit == 2 ? 2 : 1; }
  // The key the incremental search seeks in ORDER for the edit's TEXT:
  // order 1: the prefix field of the current record followed by the text,
  // cut to 18 characters; other orders: the text, 18 characters; upper case
  // (the orders' keys are).
  virtual std::string SearchKey(const TDataFormCore& form, int order, const std::string& text) const;
  // The suffix of the number in order 1's key, for NextFreeNumber on Neu
  // and CheckNumber on saving a new record (materials: the variant letter
  // of the record, a blank when it is empty).
  virtual std::string NumberSuffix(const db::TTable& t) const { return {}; }
  // The key the opener seeks in order 1 for the request's SeekKey (the
  // material form appends one blank for the empty variant letter).
  virtual std::string OpenerSeekKey(const std::string& requestKey) const { return requestKey; }
  // In order 1 a found record whose prefix is greater than the one searched
  // within steps back one record.
  virtual bool StepBackOnPrefix(int order) const { return order == 1; }

  // The key is complete for saving (services: trade of exactly 3 characters
  // and a non-empty number).
  virtual bool KeyComplete(const db::TTable& t) const;

  // The first key list (services: trades; materials: suppliers) and whether
  // the form has the revenue-account combo and the unit list.
  virtual std::optional<TPickListDesc> FirstKeyList() const { return std::nullopt; }
  virtual bool HasErloesKonto() const { return true; }
  virtual bool HasUnitList() const { return true; }
  // Whether FormCreate first loads the unit list from the state INI's "ME".
  virtual bool LoadsUnitsFromIni() const { return true; }
  // The price and wage pages: the core keeps a TPriceModel on the record's
  // price fields (ShowCalculation on every record change, the references
  // when edit mode begins, the defaults on Neu without template, every
  // change of a price edit through PriceChange). HasEquipment: the
  // equipment row (not the material form).
  virtual bool HasPricePage() const { return false; }
  virtual bool HasEquipment() const { return true; }

  // The fields a template carries into a new record (Neu with template):
  // by default every data field except the memos (the long text travels
  // through the text control).
  virtual std::vector<std::string> TemplateFields(const db::TTable& t) const;

  // ---- hooks, all with nothing to do by default
  // After every open of the main table (dynamic fields are new then):
  // labels, visibility and formats of the grid's columns.
  virtual void ConfigureFields(db::TTable& t) {}
  // FormShow: further tables and lists; false closes the form.
  virtual bool OpenFurtherTables(TDataFormCore& form) { return true; }
  virtual void CloseFurtherTables(TDataFormCore& form) {}
  // Every record change in browse mode (the price page's ShowCalculation,
  // the form's own controls).
  virtual void RecordShown(TDataFormCore& form) {}
  // Edit mode begins (the price references) or ends.
  virtual void EditModeChanged(TDataFormCore& form, bool editMode) {}
  // Neu without template, after the key fields are written: the price
  // defaults and the form's own defaults.
  virtual void NewRecordDefaults(TDataFormCore& form) {}
  // Neu with template, after the template's fields are written.
  virtual void NewRecordFromTemplate(TDataFormCore& form) {}
  // OK in edit mode, after the search edits and the account are copied
  // into the record: the form's own non-data-aware values.
  virtual void BeforeSave(TDataFormCore& form) {}
  // After a successful save (the material form refreshes its stock grid).
  virtual void AfterSave(TDataFormCore& form, std::uint32_t recno, bool changed) {}
  // Abbruch in edit mode, before the record's edit is cancelled (its state
  // still tells a new record from a changed one): the form's own tables.
  virtual void EditCancelled(TDataFormCore& form) {}
  // The first key list's item changed (by hand or Ctrl+Up/Down).
  virtual void FirstKeyListChanged(TDataFormCore& form) {}
  // Aendern: the key controls of an existing record are disabled (services:
  // the trade list and the number edit). Returns them in the view state.
  // A form whose records may get another number answers true: Aendern with
  // Ctrl held then leaves the number edit enabled.
  virtual bool NumberChangeable() const { return false; }
  // OK in edit mode of a changed record whose number is no longer OLDNUMBER
  // (the new one checked and in the record, not yet posted): the rows that
  // hang on the number follow it. False refuses the save (the variant has
  // shown why, nothing changed); edit mode stays.
  virtual bool NumberChanged(TDataFormCore& form, const std::string& oldNumber) { return true; }
  // NumberChanged answered true but the record could not be posted (the
  // error is shown, edit mode stays): the rows it moved go back to
  // OLDNUMBER, so that they stay with the record's stored number.
  virtual void NumberChangeFailed(TDataFormCore& form, const std::string& oldNumber) {}
  // OK in browse mode: the hand-over. The default hands over the current
  // position of a catalogue table (materials 3037, services 3038) through
  // ConfirmChoice; other forms build their own blocks.
  virtual TChoiceResult HandOver(TDataFormCore& form, const THandOverRequest& r);
  // RestoreOptions / SaveOptions: the form's own Booleans in its section.
  virtual void RestoreOwnOptions(TDataFormCore& form) {}
  virtual void SaveOwnOptions(TDataFormCore& form) {}
  // The text of the current record's full-text entry (default: KURZTEXT).
  virtual std::string FullText(const db::TTable& t) const;
  // Loeschen after the confirmation: true when the variant deleted the
  // record itself (or refused with its own box), false for the core's
  // DeleteRecord.
  virtual bool DeleteCurrent(TDataFormCore& form) { return false; }
  // The long-text button in the overview: its caption and hint (the
  // address form's remark: "&Bemerkung", "Bemerkungen zeigen").
  virtual std::string LongTextCaption() const { return "&Langtext"; }
  virtual std::string LongTextHint() const { return "Langtext zeigen"; }
  // Whether the current record has a long text to show (the button is
  // enabled for it in the overview); nothing: the text control's memo
  // (TXDATA) decides. A form whose long text is a memo of its own (the
  // address's BEMERKUNG) answers itself.
  virtual std::optional<bool> HasLongText(const TDataFormCore& form) const { return std::nullopt; }
  // FormHide after the reply: true keeps the tables, the filter and the
  // position as they are (nothing saved or closed).
  virtual bool KeepTablesOnHide(TDataFormCore& form) { return false; }
  // FormShow: true when the tables were kept by the last hide and the show
  // only gives the search edit the focus.
  virtual bool ShowKeepsState(TDataFormCore& form) { return false; }
};

// ---- a second record the record pages show and edit instead of the main
// table's (the Jumbo form's positions): another cursor of the form, the
// fields its search edits show, and what the form does around it.
struct TRecordTarget {
  db::TTable* Table = nullptr;
  db::TDataSource* Source = nullptr;
  db::TApollo* Apollo = nullptr;
  // The fields the two search edits show and, on saving, write.
  std::string NumberField;
  std::string SearchTermField;
  // After the core has shown the target's row (its data-change handler).
  std::function<void()> Shown;
  // After a save of the row, still in edit mode (the row posted, its long
  // text written; nothing has been refreshed yet).
  std::function<void(std::uint32_t recno)> Saved;
  // Loeschen while the target is shown: the form asks and deletes itself.
  std::function<void()> Delete;
};

// ---- the long text in the text control (the GUI gives the real one)
class TLongTextPort {
 public:
  virtual ~TLongTextPort() = default;
  // FormShow: page width, font name and size; a fresh copy of the empty
  // document (EmptyDocHandle).
  virtual void Configure(TKeForm& form) {}
  // FormClose: the empty document and the font size + 1.
  virtual void FormClosed(TKeForm& form) {}
  // LoadTxMemo of "TXDATA" on the current record (the empty document when
  // it holds none); false when it held nothing readable.
  virtual bool Load(db::TApollo& apollo) = 0;
  // SaveTxMemo into "TXDATA" of the current record; false when the full
  // text could not be written.
  virtual bool Save(db::TApollo& apollo) = 0;
  // ResetTextControl to the empty document.
  virtual void Reset() = 0;
  // TxMemoIsEmpty on "TXDATA" of the current record.
  virtual bool MemoIsEmpty(db::TApollo& apollo) = 0;
  // The block of the hand-over (GetMemoTextHandle on "TXDATA" with fallback
  // "KURZTEXT").
  virtual TTextHandle HandOverText(db::TApollo& apollo, bool wantPlain, bool shortText) = 0;
  // The text control is read-only outside edit mode.
  virtual void SetReadOnly(bool on) {}
};

// ---- what the widget shows
struct TButtonState {
  bool Visible = true;
  bool Enabled = true;
  std::string Caption;
  std::string Hint;
};

struct TDataFormViewState {
  std::string Caption;
  // Panel_Buttons
  TButtonState OK, Cancel, Neu, Aendern, Loeschen, Langtext;
  bool CancelIsCloseKind = true;  // bkClose in browse mode, bkCancel in edit mode
  bool OkIsDefault = true;        // else Button_FTSQuery is the default button
  bool KurztextVisible = false;
  bool Kurztext = false;          // CheckBox_Kurztext
  // the full-text panel
  bool FtsPanelVisible = false;
  std::string FtsQuery;           // Edit_FTSQuery
  TViewColor FtsQueryColor = TViewColor::clWindow;
  std::string FtsButtonCaption = "&Suchen";
  // the search edits (index 0: MOKEdit_FindIndex1, 1: MOKEdit_FindIndex2)
  std::string SearchText[2];
  bool SearchEnabled[2] = {true, true};
  TViewColor SearchColor[2] = {TViewColor::clWindow, TViewColor::clWindow};
  // the first key list (trade, supplier) and the key controls of Aendern
  bool FirstKeyEnabled = true;
  TViewColor FirstKeyColor = TViewColor::clWindow;
  bool KeyControlsEnabled = true;
  // grid, navigator, tabs
  bool GridVisible = true;
  bool PanelGridVisible = true;
  bool NavigatorAllButtons = true;  // all six, else first, prior, next, last
  bool TabsVisible = true;
  int Tab = 0;
  // long text
  bool TextVisible = false;
  bool TextReadOnly = true;
  bool ButtonBarVisible = false;
  bool RulerVisible = false;
  // record pages and data controls
  int Page = 0;
  bool DataEditsEnabled = false;       // every TMOKDBEdit / TNumDBEdit / DBMemo / combos
  TViewColor DataColor = TViewColor::clBtnFace;
  bool PickerButtonsVisible = true;    // the speed buttons of the pickers
  bool EuroPanelVisible = false;       // Panel_EuroAbgleich
  bool AbgleichEuroDM = true;
  bool AbgleichDMEuro = true;
  std::string LabelAbgleichEuroDM;
  std::string LabelAbgleichDMEuro;
  bool KonstanterAufschlag = false;    // CheckBox_ConstPMatAuf
  bool ShowEuro = false;               // the CurrencyButton
  std::string CurrencyName = "DM";
  // pick lists
  std::vector<std::string> Units;      // DBComboBox_ME, sorted
  TStringList FirstKeyItems;
  int FirstKeyIndex = -1;
  TStringList KontoItems;
  std::string ErloesKtoText;           // ComboBox_ErloesKto
  // the price page (HasPricePage)
  int PriceGroup = 1;                  // RadioGroup_Preise
  std::string PriceLabel = "Preis 1:"; // Label_Preis
  double Preis = 0;                    // NumEdit_Preis
};

// ---- the window side
class TDataFormView {
 public:
  virtual ~TDataFormView() = default;
  // The view state changed: show it.
  virtual void StateChanged() = 0;
  virtual void SetFocus(TFocusTarget target) {}
  // MessageBeep(0): a search that found no record starting with the text.
  virtual void Beep() {}
  // Posts WM_CLOSE to the form (FormShow could not open its tables).
  virtual void CloseSoon() {}
  // Closes (hides) the form; OK: with modal result OK (a hand-over).
  virtual void CloseForm(bool ok) {}
  // The data edits keep (true) or give up and write (false) their values
  // while a new record is made from a template.
  virtual void HoldDataEdits(bool hold) {}
  // The grid's visible rows (the navigator's Jump and PageUp/PageDown).
  virtual int VisibleRows() const { return 10; }
  // Loads the grid's column layout (FormShow).
  virtual void LoadGridLayout() {}
  // The quantity dialog of the multiple mode.
  virtual std::optional<double> AskQuantity(const TQuantityDialogText& text) { return 1.0; }
  // A combo box of the form has its list dropped down (Enter closes it).
  virtual bool CloseDroppedDownCombo() { return false; }
  // The text control or a memo has the focus (Enter does not save then).
  virtual bool TextOrMemoFocused() const { return false; }
  virtual bool GridFocused() const { return false; }
  // Edit_FTSQuery has the focus; nothing: the core's own record of it.
  virtual std::optional<bool> FtsQueryFocused() const { return std::nullopt; }
  // Scrolls the grid by one column (left: -1, right: +1).
  virtual void ScrollGrid(int direction) {}
  // The record pages show another record: bind the data controls to
  // SOURCE (the main data source or a record target's).
  virtual void RecordSourceChanged(db::TDataSource* source) {}
  // The hourglass (true) and the normal cursor (false).
  virtual void BusyCursor(bool on) {}
};

// The account picker of the account form, set by the program (or the
// account library) so that the catalogue does not depend on it: it runs
// SelectKonto(main INI file name, "" caption, no result). Empty: the
// speed button does nothing but refill the list.
using TSelectKontoFn = std::function<void(const std::string& iniFileName)>;
TSelectKontoFn SetSelectKontoHook(TSelectKontoFn fn);
const TSelectKontoFn& SelectKontoHook();

// The eight default units, in the order they are added and written.
const std::vector<std::string>& DefaultUnits();

// The key text of an account item as stored in ERLOESKTO: the combo text up
// to and including its first blank; "" when it has no blank.
std::string KontoOfComboText(std::string_view text);
// The item the text of ComboBox_ErloesKto names: an item equal to it, or
// starting with it followed by a blank (case-insensitive); -1 for none.
int MatchKontoItem(const TStringList& items, std::string_view text);

// The smallest outer size of a form: 640 x 480 at 96 pixels per inch.
struct TMinSize {
  int Width;
  int Height;
};
TMinSize MinimumFormSize(int pixelsPerInch);

// The result of OK in edit mode.
enum class TSaveResult {
  Saved,            // posted, long text and full text written
  IncompleteKey,    // the incomplete-key box; edit mode stays
  NumberRefused,    // CheckNumber refused; edit mode stays
  PostFailed,       // the engine refused the post (box shown); edit mode stays
  LongTextFailed,   // posted, but the long text was not written (box shown)
  FullTextFailed,   // posted, but the full-text entry was not written (box shown)
};

// The outcome of the keys the form previews.
enum class TKeyResult { NotHandled, Handled };

// Key codes of FormKeyDown (the Windows virtual keys).
namespace vk {
inline constexpr int Back = 8, Return = 13, Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35, Home = 36,
                     Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46;
}

class TDataFormCore {
 public:
  // FormCreate runs here: the help file, the default caption, the unit
  // list. VIEW and LONGTEXT may be null (nothing shown, no long text).
  TDataFormCore(TKeForm& form, TDataFormVariant& variant, TDataFormView* view = nullptr,
                TLongTextPort* longText = nullptr);
  // FormDestroy.
  ~TDataFormCore();
  TDataFormCore(const TDataFormCore&) = delete;
  TDataFormCore& operator=(const TDataFormCore&) = delete;

  void SetView(TDataFormView* view) { view_ = view; }
  void SetLongTextPort(TLongTextPort* port) { longText_ = port; }

  // ---- the opener's steps 3 - 10 around the show (the opener of
  // catalogue_gui adds the window, the exception rule and the reply)
  // Steps 4 - 7: caption, INI, long-text font and width, FormMode, the
  // currency, caller and read-only.
  void PrepareRequest(win16::HWND caller, const TFormRequest* request);
  // Step 9: seek the request's key in order 1 (first record when missing),
  // the order restored. Step 10: MultiMode.
  void AfterShowRequest(win16::HWND caller, const TFormRequest* request);

  // ---- published handlers
  // FormShow: opens the tables; false (and CloseSoon) when one could not be
  // opened or a list not filled.
  bool FormShow();
  // FormHide: 3025 (0, N) to a registered caller, the options saved, the
  // filter ended, the tables closed.
  void FormHide();
  void FormClose();
  TKeyResult FormKeyDown(int key, bool shift, bool ctrl);
  void DataSource_MainDataChange();
  // SHORTCUT: Ctrl or Alt is held (a shortcut, not typing). A shifted key
  // is typing like any other (capitals: the keys are stored upper case) and
  // starts the search; were it left out, a term typed with Shift held would
  // never be sought and one ending in a capital would stop a letter short.
  void MOKEdit_FindIndexKeyDown(int edit, int key, bool shortcut);
  void MOKEdit_FindIndexKeyUp(int edit);
  void MOKEdit_FindIndexExit(int edit);
  // The user changed a search edit's text (before its key-up).
  void SearchEditChanged(int edit, const std::string& text);
  void TabSet_SortierungChange(int tab);
  void TabbedNotebookChange(int page) { state_.Page = page; }
  // Typing in Edit_FTSQuery while it has the focus.
  void SearchChange(const std::string& text);
  void Button_FTSQueryClick();
  // OK: the save in edit mode, the hand-over in browse mode.
  void Button_OkClick();
  void Button_CancelClick();
  void Button_NeuClick();
  // CHANGENUMBER (Ctrl held): the number edit stays enabled where the
  // variant allows another number.
  void Button_AendernClick(bool changeNumber = false);
  void Button_LoeschenClick();
  void Button_LangtextClick();
  void Button_HilfeClick() { FocusSearchEdit(); }
  void MOK_DBGridDblClick();
  void CheckBox_KurztextClick(bool on) { state_.Kurztext = on; }
  void CheckBox_AbgleichClick(bool euroDM, bool dmEuro);
  void CheckBox_ConstPMatAufClick(bool on) {
    state_.KonstanterAufschlag = on;
    if (prices_) prices_->KeepMarkup = on;
  }
  void CurrencyButtonChange(bool euro);
  void SpeedButton_ErloeskontoClick();
  // RadioGroup_PreiseClick (group 1 - 3).
  void RadioGroup_PreiseClick(int group);
  // NumEdit_PreisChangeValue and the time and hours handlers: the edit C
  // now holds VALUE; the results go into the record (edit mode only). An
  // arithmetic error is shown in an error box and changes nothing.
  TPriceResult PriceChange(TPriceControl c, double value);
  // Returns false when the text names no account (the box was shown and the
  // focus goes back to the combo).
  bool ComboBox_ErloesKtoExit(const std::string& text);
  void FirstKeyListSelect(int index);
  // Ctrl+Up / Ctrl+Down on the first key list: the previous / next item.
  bool StepFirstKeyList(int direction);

  // ---- the operations, public for the variants and tests
  void SetEditMode(bool on);
  void SetSearchMode(bool on, int edit = 0);
  void SetLongTextMode(bool on);
  void SetFtsActive(bool on);
  void FocusSearchEdit();
  void UpdateControls();
  void RestoreOptions();
  void SaveOptions();
  // OK in edit mode.
  TSaveResult Save();
  // Typing TEXT into search edit EDIT as a user does: key down, the text,
  // key up (tests and the widget's paste).
  void TypeSearch(int edit, const std::string& text);

  // ---- the record target: the record pages show and edit the current
  // row of another cursor (nullopt: the main table's row again). Refused
  // (false) in edit mode. Aendern, OK and Abbruch in edit mode, Loeschen,
  // the long text, the unit list, the search edits and the price page then
  // work on the target's row; the full-text panel and the search edits are
  // off in browse mode; Neu and every change of the main record go back to
  // the main table. Saving a target's row writes the search edits into its
  // fields and posts it: no key check, no number check, no full-text entry.
  bool SetRecordTarget(std::optional<TRecordTarget> target);
  const TRecordTarget* RecordTarget() const { return target_ ? &*target_ : nullptr; }
  // The data-change handler of the target's data source: shows its row.
  void RecordTargetDataChange();
  // The table and accessor of the row the record pages show.
  db::TTable& CurTable() { return target_ ? *target_->Table : Table_Main; }
  db::TApollo& CurApollo() { return target_ ? *target_->Apollo : Apollo_Main; }
  bool CurEmpty() const;

  // ---- state
  bool EditMode() const { return FEditMode; }
  bool SearchMode() const { return FSearchMode; }
  int SearchEdit() const { return FSearchEdit; }
  bool LongTextMode() const { return FLongTextMode; }
  bool FtsActive() const { return FFtsActive; }
  std::uint32_t SavedRecNo() const { return FRecNo; }
  bool Empty() const;
  const TDataFormViewState& ViewState() const { return state_; }
  TDataFormViewState& MutableViewState() { return state_; }
  TKeForm& Form() const { return form_; }
  TDataFormVariant& Variant() const { return variant_; }
  TDataFormView* View() const { return view_; }
  TLongTextPort* LongText() const { return longText_; }
  // The last focus the core asked for, and the beeps so far (tests).
  TFocusTarget LastFocus() const { return lastFocus_; }
  int Beeps() const { return beeps_; }
  // The section of the form's options in the state INI.
  std::string Section() const { return form_.StateSection(); }
  // The full-text index file of the main table.
  std::string FtsIndexFile() const;

  // The price page's model (HasPricePage; null otherwise). It holds the
  // record's price fields in both currencies.
  TPriceModel* Prices() const { return prices_.get(); }

  // The table set of the form.
  db::TApolloEnv ApolloEnv1;
  db::TTable Table_Main;
  db::TDataSource DataSource_Main;
  db::TApollo Apollo_Main;
  TFts Fts_Main;

 private:
  void FormCreate();
  void Changed();
  void Focus(TFocusTarget t);
  void ShowRecordKeys(int exceptEdit);
  void CompleteUnitList();
  void AddUnit(const std::string& unit, bool write);
  void ShowPickers();
  void FillKontoList();
  bool LoadLongTextOfRecord();
  bool RecordHasLongText();
  void NewRecord(bool withTemplate);
  void HandOver();
  void ShowLockMessage();
  void MoveInBrowse(int key);
  bool QueryFocused() const;
  void ShowPrices();
  void ShowCurrent();
  TSaveResult SaveTarget();
  void DropTarget();

  TKeForm& form_;
  std::optional<TRecordTarget> target_;
  TDataFormVariant& variant_;
  TDataFormView* view_;
  TLongTextPort* longText_;
  TDataFormViewState state_;
  TFocusTarget lastFocus_ = TFocusTarget::None;
  std::unique_ptr<TPriceModel> prices_;
  std::vector<std::string> unitOrder_;  // as added (the INI's order)

  bool FEditMode = false;
  bool FSearchMode = false;
  int FSearchEdit = 0;  // 1, 2; 0 = none
  bool FKeyPending = false;
  bool FKeyScrolling = false;
  bool FLongTextMode = false;
  bool FLongTextBeforeEdit = false;
  bool FFtsActive = false;
  std::uint32_t FRecNo = 0;
  // Aendern with the number edit enabled: the record's number before it.
  std::optional<std::string> FOldNumber;
  bool inChange_ = false;
  int beeps_ = 0;
};

}  // namespace kelvo::catalogue
