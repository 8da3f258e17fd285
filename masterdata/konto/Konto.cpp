/*
 * Runs the account form without its widgets: it browses, adds, edits and deletes the accounts of
 * three kinds and can hand the chosen one back. A CallFor function packs the opener's wishes into
 * a TKontoCall, Apply takes it over, and FormShow then opens the table, so Apply has to come
 * first. The button handlers work on one shared table cursor and write what the user should see
 * into view_, then announce it through Changed. SetEditMode switches the form between browsing and
 * editing, and most handlers check that state before they act. FormHide answers the caller and
 * closes the table.
 */
#include "masterdata/konto/Konto.h"

#include "core/keform/Keform.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "platform/dataset/Errors.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/Messages.h"
#include "platform/suitelink/RequestNumbers.h"

#include <exception>

namespace kelvo::konto {
namespace {

// The first N characters of a UTF-8 text (the short strings of the form
// count characters, not bytes).
std::string FirstChars(std::string_view s, std::size_t n) {
  // Only bytes that start a character are counted, and the cut is made where character n+1 would
  // begin, so no multi-byte character is split. With n = 1, "Äb" runs over the two bytes of "Ä"
  // and stops at "b", giving "Ä". A text of n characters or fewer comes back whole.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

// Guards the use of a kind as an index into the arrays with one entry per kind, such as standard_.
bool ValidKind(int k) { return k >= 0 && k < 3; }

}  // namespace

TKontoCall CallForKontoModal(win16::HWND caller, const std::string& iniName) {
  TKontoCall c;
  c.Caller = caller;
  c.ReplyNumber = ::suitelink::msg::KontoModal;
  c.IniName = iniName;
  return c;
}

TKontoCall CallForKonto(win16::HWND caller, const TFormRequest* request) {
  TKontoCall c;
  c.Caller = caller;
  // Every form request ends in 3025 (0, its own number), this one too.
  c.ReplyNumber = ::suitelink::msg::Konto;
  if (request != nullptr) {
    c.Caption = request->Caption;
    c.IniName = request->IniName;
    c.FormMode = request->FormMode;
    // Eight characters are the kind digit plus the seven of the account number, which ParseSeekKey
    // takes apart again.
    c.SeekKey = FirstChars(request->SeekKey, 8);
  }
  // Without a window to answer or without a request the form opens read-only; otherwise the
  // request's flag decides.
  c.ReadOnly = caller == 0 || request == nullptr || (request->Flags & TFormRequest::FlagReadOnly) != 0;
  return c;
}

// Sets no caller: the choice comes back through result, which Button_OkClick fills. The pointer is
// kept in the call, so its target must outlive the form's use of it.
TKontoCall CallForSelect(const std::string& caption, TKontoResult* result, const std::string& iniName) {
  TKontoCall c;
  c.Caption = caption;
  c.Result = result;
  c.IniName = FirstChars(iniName, 79);
  return c;
}

// Splits a key into kind and number: "2400" gives kind 1 and "400" followed by four blanks. An
// empty key or a first character outside 1 to 3 gives nullopt.
std::optional<TSeekKey> ParseSeekKey(std::string_view key) {
  if (key.empty() || key[0] < '1' || key[0] > '3') return std::nullopt;
  TSeekKey k;
  k.Kind = key[0] - '1';
  k.Number = FirstChars(key.substr(1), 7);
  std::size_t chars = 0;
  for (char ch : k.Number)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++chars;
  // The number is filled up to the seven characters of the NR field. The padding is counted in
  // characters, so an umlaut does not shorten it.
  k.Number.append(7 - chars, ' ');
  return k;
}

TKontoModel::TKontoModel(TKeForm& form) : form_(form) {
  DataSource_Main.SetDataSet(&Table_Main);
  // Typing in a data control does not start an edit by itself; editing has to go through
  // Button_AendernClick, which notes the record and switches the view.
  DataSource_Main.AutoEdit = false;
  ApolloEnv1.SetExact(true);
  ApolloEnv1.SetCentury(true);
  ApolloEnv1.SetDateFormat(xb::DateFormat::German);
  ApolloEnv1.SetDeleted(true);
  Apollo_Main.SetApolloEnv(&ApolloEnv1);
  Apollo_Main.SetDataSource(&DataSource_Main);

  // The widths 7 and 50 of NR and BEZ are the same limits to which Button_OkClick cuts the values
  // it hands back.
  Table_Main.AddField<db::TStringField>("ID", 1).SetVisible(false);
  db::TStringField& nr = Table_Main.AddField<db::TStringField>("NR", 7);
  nr.SetDisplayLabel(texts::kColumnNr);
  db::TStringField& bez = Table_Main.AddField<db::TStringField>("BEZ", 50);
  bez.SetDisplayLabel(texts::kColumnBez);
  bez.SetDisplayWidth(56);

  view_.StandardText = texts::kStandardTexte[0];
  view_.Neu = {true, texts::kButtonNeu, texts::kHintNeu, TModalResult::None};
  view_.Aendern = {false, texts::kButtonAendern, texts::kHintAendern, TModalResult::None};
  view_.Loeschen = {false, texts::kButtonLoeschen, texts::kHintLoeschen, TModalResult::None};
  view_.Ok = {true, texts::kOkBrowse, texts::kOkHintBrowse, TModalResult::Ok};
  view_.Cancel = {true, texts::kCancelBrowse, texts::kCancelHintBrowse, TModalResult::Cancel};
  view_.Standard = {false, texts::kButtonStandard, texts::kHintStandard, TModalResult::None};
  FormCreate();
}

TKontoModel::~TKontoModel() {
  // An exception leaving a destructor would end the program, so a failing close is swallowed.
  try {
    Table_Main.Close();
  } catch (...) {
  }
}

void TKontoModel::FormCreate() {
  form_.HelpFileName = dos::ProgramDir() + "/" + texts::kHelpFile;
  form_.DefaultCaption = texts::kDefaultCaption;
  caption_ = texts::kDefaultCaption;
}

void TKontoModel::Apply(const TKontoCall& call) {
  call_ = call;
  if (call.IniName) form_.LoadIni(*call.IniName);
  caption_ = call.Caption.empty() ? form_.DefaultCaption : call.Caption;
  form_.FormMode = call.FormMode;
  // The form keeps its caller itself; the base form's registration (and
  // its take-over reply) is not used here.
  form_.SetReadOnly(call.ReadOnly);
  // Arms the reply again, so that a form used for another call answers once more.
  replied_ = false;
  modalResult_ = TModalResult::None;
  Changed();
}

bool TKontoModel::FormShow() {
  if (!OpenTable(Apollo_Main, nullptr, kKONTO, form_.MainIni.get())) return false;
  form_.RestoreFormState(nullptr, nullptr, nullptr);
  // The standard accounts are read before the kind is chosen below, because RadioGroup_ArtClick
  // copies the one of its kind into the view.
  for (int k = 0; k < 3; ++k)
    standard_[k] = FirstChars(form_.MainIni->ReadString(kDefaultSection, kStandardKeys[k], ""), 7);
  SetEditMode(false);
  RadioGroup_ArtClick(view_.Kind);
  if (!call_.SeekKey.empty()) {
    // A key whose first character names no kind is not sought: the form
    // stays on the revenue accounts.
    if (std::optional<TSeekKey> key = ParseSeekKey(call_.SeekKey)) {
      // The controls are held still while order and position change, and are released on an
      // exception too. A number that is not found leaves the cursor on the first record of that
      // kind's order.
      Table_Main.DisableControls();
      try {
        RadioGroup_ArtClick(key->Kind);
        if (!Apollo_Main.Seek(key->Number)) Table_Main.First();
      } catch (...) {
        Table_Main.EnableControls();
        throw;
      }
      Table_Main.EnableControls();
      UpdateButtons();
    }
  }
  Changed();
  return true;
}

void TKontoModel::FormHide() {
  // The flag lets only the first hiding after an Apply post the reply. It goes out before the
  // state is saved, so a failure there cannot withhold it from the caller.
  if (!replied_) {
    replied_ = true;
    if (call_.Caller != 0)
      win16::PostMessage(call_.Caller, ::suitelink::msg::Reply, 0, static_cast<win16::LPARAM>(call_.ReplyNumber));
  }
  form_.SaveFormState(nullptr, nullptr, "");
  Table_Main.Close();
}

// A closed table counts as empty, so handlers that ask this need no check of their own for an open
// one.
bool TKontoModel::Empty() const { return !Table_Main.Active() || (Table_Main.Bof() && Table_Main.Eof()); }

void TKontoModel::RadioGroup_ArtClick(int kind) {
  // The kind is not changed while a record is edited.
  if (view_.EditMode || !ValidKind(kind)) return;
  view_.Kind = kind;
  if (Table_Main.Active()) {
    // Orders count from 1 and kinds from 0: kind 2 uses order 3.
    Apollo_Main.SetOrder(kind + 1);
    Table_Main.First();
  }
  UpdateButtons();
  view_.StandardText = texts::kStandardTexte[kind];
  view_.StandardAccount = standard_[kind];
  view_.NrHint = kind == 2 ? texts::kNrHintKst : "";
  Changed();
}

void TKontoModel::SetEditMode(bool on) {
  view_.EditMode = on;
  view_.BrowseControlsVisible = !on;
  view_.EditsEnabled = on;
  if (on) {
    // While editing, Ok and Cancel carry no modal result, so pressing them ends the edit and
    // leaves the form open.
    view_.Ok.Caption = texts::kOkEdit;
    view_.Ok.Hint = texts::kOkHintEdit;
    view_.Ok.ModalResult = TModalResult::None;
    view_.Cancel.Caption = texts::kCancelEdit;
    view_.Cancel.Hint = texts::kCancelHintEdit;
    view_.Cancel.ModalResult = TModalResult::None;
    view_.CancelIsClose = false;
  } else {
    view_.Ok.Caption = texts::kOkBrowse;
    view_.Ok.Hint = texts::kOkHintBrowse;
    view_.Ok.ModalResult = TModalResult::Ok;
    view_.Cancel.Caption = texts::kCancelBrowse;
    view_.Cancel.Hint = texts::kCancelHintBrowse;
    view_.Cancel.ModalResult = TModalResult::Cancel;
    view_.CancelIsClose = true;
  }
  UpdateButtons();
  Changed();
  if (!on) Focus(TKontoFocus::Grid);
}

void TKontoModel::UpdateButtons() {
  const bool edit = view_.EditMode;
  const bool empty = Empty();
  // While browsing, Ok is offered only if the opener wants a result and the cursor stands on a
  // record.
  view_.Ok.Visible = edit || (call_.Result != nullptr && Table_Main.Active() && !Table_Main.Eof());
  view_.Neu.Visible = !edit;
  view_.Aendern.Visible = !edit && !empty;
  view_.Loeschen.Visible = !edit && !empty;
  view_.Standard.Visible = !edit && !empty;
}

void TKontoModel::Button_NeuClick() {
  if (view_.EditMode || !Table_Main.Active()) return;
  // Asked before Insert, which changes what the cursor reports. The proposed number is entered
  // only for the first record of an empty view.
  const bool empty = Empty();
  // Button_CancelClick goes back to this record when the new one is given up.
  recNo_ = Apollo_Main.RecNo();
  SetEditMode(true);
  try {
    Table_Main.Insert();
    if (empty && kProposals[view_.Kind][0] != '\0') Table_Main.FieldByName("NR").SetAsString(kProposals[view_.Kind]);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    Table_Main.Cancel();
    SetEditMode(false);
    return;
  }
  Changed();
  Focus(TKontoFocus::Nr);
}

void TKontoModel::ShowLocked() { ui::Messages().Show(texts::kLocked, ui::MsgIcon::Warning, ui::MsgButtons::Yes); }

void TKontoModel::Button_AendernClick() {
  if (view_.EditMode || Empty()) return;
  recNo_ = Apollo_Main.RecNo();
  SetEditMode(true);
  try {
    Table_Main.Edit();
  } catch (const db::ELockError&) {
    ShowLocked();
    SetEditMode(false);
    return;
  } catch (const std::exception& e) {
    // Any other refusal says what it is, not that somebody else edits.
    ui::ShowException(e);
    SetEditMode(false);
    return;
  }
  Changed();
  Focus(TKontoFocus::Bez);
}

void TKontoModel::Button_OkClick() {
  if (view_.EditMode) {
    // Read before Post, which ends the state that tells a changed record from a new one.
    const bool changed = Table_Main.State() == db::TDataSetState::dsEdit;
    try {
      // ID holds the kind counted from 0, so kind 2 is stored as "2"; the digit in a seek key is
      // one higher.
      Table_Main.FieldByName("ID").SetAsString(std::string(1, static_cast<char>('0' + view_.Kind)));
      Table_Main.Post();
      // A new row is the one the engine appended, never "the last record":
      // another workstation may have appended meanwhile.
      const uint32_t recno = changed ? recNo_ : Apollo_Main.RecNo();
      Apollo_Main.GoTo(recno);
    } catch (const std::exception& e) {
      // The form stays in edit mode with what was typed.
      ui::ShowException(e);
      return;
    }
    SetEditMode(false);
    // The record is already stored here, so a failing refresh is reported but does not bring edit
    // mode back.
    try {
      Table_Main.Refresh();
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
    UpdateButtons();
    Changed();
    return;
  }
  // With no record to choose, the result keeps its old contents, though the form still closes with
  // Ok.
  if (call_.Result != nullptr && Table_Main.Active() && !Empty()) {
    call_.Result->NR = FirstChars(Table_Main.FieldByName("NR").AsString(), 7);
    call_.Result->BEZ = FirstChars(Table_Main.FieldByName("BEZ").AsString(), 50);
  }
  Close(TModalResult::Ok);
}

void TKontoModel::MOK_DBGridDblClick() {
  // The check keeps a double click in the grid from saving a record that is being edited.
  if (!view_.EditMode) Button_OkClick();
}

void TKontoModel::Button_CancelClick() {
  if (view_.EditMode) {
    try {
      Table_Main.Cancel();
      Apollo_Main.GoTo(recNo_);
      Table_Main.Refresh();
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
    // Edit mode is left even after a reported error, so the user is not held in the edit.
    SetEditMode(false);
    return;
  }
  Close(TModalResult::Cancel);
}

void TKontoModel::Button_LoeschenClick() {
  if (view_.EditMode || Empty()) return;
  if (ui::AskYesNo(texts::kAskDelete)) {
    try {
      // The view hides the deleted row and moves on to the one after it.
      Table_Main.Delete();
    } catch (const db::ELockError&) {
      ShowLocked();
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
    // Brings the rows up to date whether or not the deletion succeeded. An error here is dropped,
    // as the deletion has already reported its own.
    try {
      Table_Main.Resync();
    } catch (const std::exception&) {
    }
  }
  UpdateButtons();
  Changed();
  Focus(TKontoFocus::Grid);
}

void TKontoModel::Button_HilfeClick() {
  if (!view_.EditMode) Focus(TKontoFocus::Grid);
}

void TKontoModel::Button_StandardClick() {
  if (view_.EditMode || Empty()) return;
  const int k = view_.Kind;
  const std::string nr = FirstChars(Table_Main.FieldByName("NR").AsString(), 7);
  // The INI is written first; the copy in standard_, from which a later change of kind fills the
  // label, follows only on success.
  try {
    form_.MainIni->WriteString(kDefaultSection, kStandardKeys[k], nr);
  } catch (const std::exception& e) {
    // Not stored: the label keeps showing what the INI holds.
    ui::ShowException(e);
    return;
  }
  standard_[k] = nr;
  view_.StandardAccount = nr;
  Changed();
}

void TKontoModel::Focus(TKontoFocus f) {
  if (OnFocus) OnFocus(f);
}

void TKontoModel::Close(TModalResult r) {
  // Stored before the callback runs, so a handler that asks for the result finds the new one.
  modalResult_ = r;
  if (OnClose) OnClose(r);
}

void TKontoModel::Changed() {
  if (OnViewChanged) OnViewChanged();
}

}  // namespace kelvo::konto
