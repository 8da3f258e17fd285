/*
 * Runs the trade list over one data set, with an edit-mode flag kept beside the data set's own
 * state. Neu and Aendern note the current record and set the flag; Save or Cancel clears it. Save
 * can refuse and leave the edit open, so a caller must look at its result. The record methods need
 * a table that Open has opened.
 */
#include "masterdata/gewerk/GewerkLogic.h"

#include <exception>

#include "core/numbers/Numbers.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "platform/dataset/Errors.h"

namespace kelvo::gewerk {

TButtons UpdateButtons(bool editMode, bool empty) {
  TButtons b;
  b.Ok = editMode;
  b.Neu = !editMode;
  // An empty table in browse mode leaves only Neu, as there is no record to change or delete.
  b.Aendern = b.Loeschen = !editMode && !empty;
  return b;
}

TButtonTexts ButtonTexts(bool editMode) {
  if (editMode) return {"&Sichern", "Änderungen speichern", "&Ungültig", false};
  return {"OK", "", "Zurück", true};
}

TGewerkLogic::TGewerkLogic() {
  env_.SetExact(true);
  env_.SetCentury(true);
  env_.SetDateFormat(xb::DateFormat::German);
  env_.SetDeleted(true);
  source_.SetDataSet(&table_);
  apollo_.SetDataSource(&source_);
  apollo_.SetApolloEnv(&env_);
}

TGewerkLogic::~TGewerkLogic() { table_.Close(); }

bool TGewerkLogic::Open(const TKeIniFile* ini) {
  editMode_ = false;
  return OpenTable(apollo_, nullptr, kGEWERK, ini);
}

void TGewerkLogic::Close() {
  editMode_ = false;
  table_.Close();
}

void TGewerkLogic::Neu() {
  // Read before Append leaves the current record; 0 means there was none, and Cancel then skips
  // the jump back.
  recNo_ = Empty() ? 0 : apollo_.RecNo();
  SetEditMode(true);
  const std::string nr = Empty() ? std::string() : table_.FieldByName("NR").AsString();
  table_.Append();
  db::TField& f = table_.FieldByName("NR");
  f.SetAsString(nr);
  NextFreeNumber(f, "", "", apollo_);
}

bool TGewerkLogic::Aendern() {
  recNo_ = apollo_.RecNo();
  SetEditMode(true);
  try {
    // Only an engine error counts as a lock conflict; other exceptions pass on to the caller.
    table_.Edit();
  } catch (const db::EDBEngineError&) {
    ui::Messages().Show(kLockMessage, ui::MsgIcon::Warning, ui::MsgButtons::Ok);
    SetEditMode(false);
    return false;
  }
  return true;
}

bool TGewerkLogic::Save() {
  if (!editMode_) return false;
  const bool isNew = table_.State() == db::TDataSetState::dsInsert;
  // What the edits hold (a number typed and saved by Enter has not left its
  // edit yet) is the number to check.
  try {
    table_.UpdateRecord();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
  if (isNew && !CheckNumber(table_.FieldByName("NR"), "", "", apollo_)) return false;
  try {
    table_.Post();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
  // The data set stays on the record posted, a new one on the number the
  // engine gave it (another station may have appended meanwhile).
  const std::uint32_t at = apollo_.RecNo();
  SetEditMode(false);
  table_.Refresh();
  apollo_.GoTo(at);
  return true;
}

void TGewerkLogic::Cancel() {
  if (!editMode_) return;
  // The pending edit is dropped first, so that the jump to the noted record does not start from an
  // open one.
  table_.Cancel();
  if (recNo_ != 0) apollo_.GoTo(recNo_);
  table_.Refresh();
  SetEditMode(false);
}

bool TGewerkLogic::Delete() {
  // False covers an empty table, a declined question and a lock conflict alike.
  if (Empty()) return false;
  if (!ui::AskYesNo(kDeleteQuestion)) return false;
  try {
    table_.Delete();
  } catch (const db::EDBEngineError&) {
    ui::Messages().Show(kLockMessage, ui::MsgIcon::Warning, ui::MsgButtons::Ok);
    return false;
  }
  return true;
}

}  // namespace kelvo::gewerk
