/*
 * Drives the LIEFERER table between browse and edit mode without any widget. FormShow opens the
 * table and FormHide closes it; in between, NewSupplier or Button_AendernClick starts an edit, and
 * Save or Button_CancelClick ends it. editMode_ gates these calls, so one made in the wrong mode
 * returns without effect. recNo_ remembers the record to return to, while altList_ holds the INI
 * list from which DataChange derives the check box.
 */
#include "masterdata/supplier/Lieferer.h"

#include "core/numbers/Numbers.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/win16/Messages.h"

namespace kelvo::supplier {

namespace {

// Strips blanks at both ends but no other white space, so "  001 " becomes "001".
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

std::string Cut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

TLieferantModel::TLieferantModel(TKeForm& form) : form_(form) {
  ApolloEnv1.SetExact(true);
  ApolloEnv1.SetCentury(true);
  ApolloEnv1.SetDateFormat(xb::DateFormat::German);
  // xBase only marks deleted records; this setting keeps the marked ones out of view.
  ApolloEnv1.SetDeleted(true);
  DataSource_Main.SetDataSet(&Table_Main);
  Apollo_Main.SetDataSource(&DataSource_Main);
  Apollo_Main.SetApolloEnv(&ApolloEnv1);
}

TLieferantModel::~TLieferantModel() = default;

// A closed table counts as empty, so callers can test this before they touch a field.
bool TLieferantModel::Empty() const { return !Table_Main.Active() || (Table_Main.Bof() && Table_Main.Eof()); }

bool TLieferantModel::FormShow() {
  replied_ = false;
  if (!OpenTable(Apollo_Main, nullptr, kLIEFERER, form_.MainIni.get())) return false;
  // The grid's columns (the fields are new after each open).
  struct L {
    const char* name;
    const char* label;
    int width;
  };
  for (const L& l : {L{"NR", "Nr", 0}, L{"ADRNR", "Adress-Nr.", 0}, L{"NAME", "Name", 34}, L{"KDNR", "eigene Kunden-Nr.", 0}})
    if (db::TField* f = Table_Main.FindField(l.name)) {
      f->SetDisplayLabel(l.label);
      // Width 0 means the field keeps the display width it already has.
      if (l.width) f->SetDisplayWidth(l.width);
    }
  form_.RestoreFormState(nullptr, nullptr, nullptr);
  altList_ = form_.MainIni->ReadString("Konstanten", "AltMatNrSuche", "");
  editMode_ = false;
  // Without a number in the result record the table stays where the open left it; a number that is
  // not found falls back to the first record.
  if (Result && !Trim(Result->NR).empty() && !Apollo_Main.Seek(Trim(Result->NR))) Table_Main.First();
  DataChange();
  return true;
}

void TLieferantModel::FormHide() {
  if (!replied_ && form_.CallerWnd != 0) win16::PostMessage(form_.CallerWnd, 3025, 0, kRequestLieferant);
  replied_ = true;
  form_.SaveFormState(nullptr, nullptr, {});
  // A pending edit is dropped before the close, so leaving the form does not store a half-filled
  // record.
  if (Table_Main.State() != db::TDataSetState::dsBrowse && Table_Main.Active()) Table_Main.Cancel();
  Table_Main.Close();
}

void TLieferantModel::DataChange() {
  // While editing, checked_ belongs to the user; recomputing it here would undo the tick before
  // Save reads it.
  if (editMode_) return;
  altNr_ = !Empty() && AltNrContains(altList_, Table_Main.FieldByName("NR").AsString());
  checked_ = altNr_;
}

bool TLieferantModel::CheckBox_AltNrClick(bool checked) {
  if (editMode_) checked_ = checked;
  return checked_;
}

void TLieferantModel::NewSupplier() {
  if (editMode_) return;
  // 0 stands for "no record to go back to", which Button_CancelClick tests.
  recNo_ = Empty() ? 0 : Apollo_Main.RecNo();
  // Read before Append, which moves to a blank record; the old number is then put in the field
  // before NextFreeNumber runs.
  const std::string current = Empty() ? std::string() : Table_Main.FieldByName("NR").AsString();
  editMode_ = true;
  checked_ = false;
  Table_Main.Append();
  Table_Main.FieldByName("NR").SetAsString(current);
  if (!NextFreeNumber(Table_Main.FieldByName("NR"), "", "", Apollo_Main))
    Table_Main.FieldByName("NR").SetAsString("001");
}

bool TLieferantModel::Button_AendernClick() {
  if (editMode_ || Empty()) return false;
  recNo_ = Apollo_Main.RecNo();
  editMode_ = true;
  try {
    Table_Main.Edit();
  } catch (const db::EDBEngineError&) {
    editMode_ = false;
    ui::Messages().Show(kLockMessage, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
    return false;
  }
  return true;
}

void TLieferantModel::WriteList(const TAltNrEdit& e) {
  if (!e.Changed) return;
  altList_ = e.List;
  form_.MainIni->WriteString("Konstanten", "AltMatNrSuche", altList_);
}

bool TLieferantModel::Save() {
  if (!editMode_) return false;
  // Has to be read before Post, which ends the dsEdit state.
  const bool changed = Table_Main.State() == db::TDataSetState::dsEdit;
  try {
    if (!changed && !CheckNumber(Table_Main.FieldByName("NR"), "", "", Apollo_Main)) return false;
    const std::string nr = Trim(Table_Main.FieldByName("NR").AsString());
    // The list is worked out before Post and written after it: a refusal leaves the record
    // unsaved, and a failing Post leaves the INI untouched.
    const TAltNrEdit e = AltNrApply(altList_, nr, checked_);
    if (!e.Ok) {
      ui::ErrorBox(e.Message);
      return false;
    }
    Table_Main.Post();
    WriteList(e);
    const std::uint32_t recno = Apollo_Main.RecNo();
    Apollo_Main.GoTo(changed ? recNo_ : recno);
  } catch (const std::exception& ex) {
    ui::ShowException(ex);
    return false;
  }
  editMode_ = false;
  Table_Main.Refresh();
  DataChange();
  return true;
}

bool TLieferantModel::Choose() {
  if (editMode_ || Empty()) return false;
  if (Result) {
    Result->NR = Cut(Trim(Table_Main.FieldByName("NR").AsString()), 3);
    Result->ADRNR = Cut(Trim(Table_Main.FieldByName("ADRNR").AsString()), 8);
    Result->NAME = Cut(Trim(Table_Main.FieldByName("NAME").AsString()), 40);
    Result->KDNR = Cut(Trim(Table_Main.FieldByName("KDNR").AsString()), 18);
  }
  return true;
}

void TLieferantModel::Button_CancelClick() {
  if (!editMode_) return;
  Table_Main.Cancel();
  editMode_ = false;
  if (recNo_ != 0) Apollo_Main.GoTo(recNo_);
  Table_Main.Refresh();
  DataChange();
}

void TLieferantModel::Delete() {
  if (editMode_ || Empty()) return;
  const TSupplierDelete d = DeleteSupplier(Apollo_Main, altList_);
  if (!d.Ok) {
    // A refusal without a message ends silently.
    if (!d.Message.empty()) ui::Messages().Show(d.Message, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
    return;
  }
  WriteList(d.List);
  DataChange();
}

void TLieferantModel::TakeAddress(const TAddressReply& reply) {
  if (!editMode_ || !reply.HasAddress) return;
  Table_Main.FieldByName("ADRNR").SetAsString(reply.KuNr);
  Table_Main.FieldByName("NAME").SetAsString(reply.FaTitel);
}

}  // namespace kelvo::supplier
