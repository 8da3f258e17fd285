#pragma once
// TLieferantModel: the supplier form's behaviour without widgets: LIEFERER
// in browse and edit mode, new suppliers with the next free number, the
// change under the record lock, the list "AltMatNrSuche" of the main INI,
// the delete, the address chosen in the address form, the result record of
// the material form's picker and the reply to a 3056 caller.
//
// One thread: the GUI thread.
#include <string>

#include "core/keform/Keform.h"
#include "masterdata/supplier/LieferantLogic.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"

namespace kelvo::supplier {

// The result record of SelectLieferant (cut to 3, 8, 40 and 18 characters).
struct TLieferantResult {
  std::string NR, ADRNR, NAME, KDNR;
};

class TLieferantModel {
 public:
  explicit TLieferantModel(TKeForm& form);
  ~TLieferantModel();
  TLieferantModel(const TLieferantModel&) = delete;
  TLieferantModel& operator=(const TLieferantModel&) = delete;

  TLieferantResult* Result = nullptr;

  // Opens LIEFERER, reads "AltMatNrSuche", browse mode, the result's NR
  // sought. False when the table cannot be opened.
  bool FormShow();
  // 3025 (0, 3056) to a registered caller (once), the state saved, the table
  // closed.
  void FormHide();
  bool Replied() const { return replied_; }

  // Every record change: whether the current supplier is in the list.
  void DataChange();
  bool AltNr() const { return altNr_; }
  // The check box: changes only in edit mode; returns what it shows.
  bool CheckBox_AltNrClick(bool checked);
  bool CheckedAltNr() const { return checked_; }

  bool EditMode() const { return editMode_; }
  bool Empty() const;
  // Neu in browse mode: a new supplier with the next free number.
  void NewSupplier();
  // Aendern: false (with the lock message shown) when another user has it.
  bool Button_AendernClick();
  // OK in edit mode: false when the number or the list refused (edit mode
  // stays).
  bool Save();
  // OK in browse mode: fills the result record; true = modal result OK.
  bool Choose();
  void Button_CancelClick();
  // After the question: the supplier and its list entry.
  void Delete();
  // The address picked in the address form.
  void TakeAddress(const TAddressReply& reply);

  const std::string& AltList() const { return altList_; }

  db::TApolloEnv ApolloEnv1;
  db::TTable Table_Main;
  db::TDataSource DataSource_Main;
  db::TApollo Apollo_Main;

 private:
  void WriteList(const TAltNrEdit& e);
  TKeForm& form_;
  std::string altList_;
  bool altNr_ = false;
  bool checked_ = false;
  bool editMode_ = false;
  bool replied_ = false;
  std::uint32_t recNo_ = 0;
};

}  // namespace kelvo::supplier
