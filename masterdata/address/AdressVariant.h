#pragma once
// The address form's part of the shared data form: ADRESSEN with its info
// lines (ADR_INFO) and appointments (TERMIN), the address's own keys and
// texts, the hand-over of the 608-byte block, the delete cascade, select
// mode, the selection and the full-text entry of the address.
//
// One thread: the GUI thread.
#include <exception>
#include <string>
#include <vector>

#include "masterdata/address/AdressLogic.h"
#include "masterdata/address/Auswahl.h"
#include "masterdata/address/Konditionen.h"
#include "masterdata/catalogue/DataForm.h"

namespace kelvo::address {

// A failure on a row of the form's tables (an info line, an appointment, in
// a grid or by a button): another user's lock shows the form's lock message
// (as for a locked address), any other failure its own text.
void ShowRowError(const std::exception& e);

class TAdressVariant : public catalogue::TDataFormVariant {
 public:
  TAdressVariant();
  ~TAdressVariant() override;

  const TTableDesc& TableDesc() const override { return kADRESSEN; }
  uint16_t RequestNumber() const override { return kRequestAdresse; }
  catalogue::TDataFormTexts Texts() const override;
  std::string KeyPrefixField() const override { return {}; }
  std::string NumberField() const override { return "KU_NR"; }
  std::string SearchKey(const catalogue::TDataFormCore& form, int order, const std::string& text) const override;
  bool StepBackOnPrefix(int) const override { return false; }
  bool KeyComplete(const db::TTable& t) const override;
  bool HasErloesKonto() const override { return false; }
  bool HasUnitList() const override { return false; }
  bool LoadsUnitsFromIni() const override { return false; }
  std::vector<std::string> TemplateFields(const db::TTable& t) const override;
  void ConfigureFields(db::TTable& t) override;
  bool OpenFurtherTables(catalogue::TDataFormCore& form) override;
  void CloseFurtherTables(catalogue::TDataFormCore& form) override;
  void RecordShown(catalogue::TDataFormCore& form) override;
  void BeforeSave(catalogue::TDataFormCore& form) override;
  catalogue::TChoiceResult HandOver(catalogue::TDataFormCore& form, const catalogue::THandOverRequest& r) override;
  std::string FullText(const db::TTable& t) const override;
  bool DeleteCurrent(catalogue::TDataFormCore& form) override;
  bool NumberChangeable() const override { return true; }
  bool NumberChanged(catalogue::TDataFormCore& form, const std::string& oldNumber) override;
  void NumberChangeFailed(catalogue::TDataFormCore& form, const std::string& oldNumber) override;
  void EditCancelled(catalogue::TDataFormCore& form) override;
  bool KeepTablesOnHide(catalogue::TDataFormCore& form) override;
  bool ShowKeepsState(catalogue::TDataFormCore& form) override;
  void AfterSave(catalogue::TDataFormCore& form, std::uint32_t recno, bool changed) override;
  void RestoreOwnOptions(catalogue::TDataFormCore& form) override;
  void SaveOwnOptions(catalogue::TDataFormCore& form) override;
  // The remark (BEMERKUNG) is the address's long text.
  std::string LongTextCaption() const override { return "&Bemerkung"; }
  std::string LongTextHint() const override { return "Bemerkungen zeigen"; }
  std::optional<bool> HasLongText(const catalogue::TDataFormCore& form) const override;

  // ---- the address form's own state
  TSelectState Select;
  // The selection (Button_Filter) and its description lines.
  bool SelectionActive() const { return selectionActive_; }
  const std::vector<std::string>& SelectionLines() const { return selectionLines_; }
  // Applies AUSWAHL (from the dialog) to the main table; returns the count
  // (0: "Nichts gefunden." is shown and no selection stays).
  std::uint32_t SetSelection(catalogue::TDataFormCore& form, const TAuswahl& auswahl);
  void ClearSelection(catalogue::TDataFormCore& form);
  std::string RecordsText() const { return recordsText_; }

  // The caption of Button_Info in the overview ("&Info"; the user renames
  // it; kept as Text1 of the form's section, at most 10 characters).
  const std::string& InfoCaption() const { return infoCaption_; }
  void SetInfoCaption(const std::string& text);

  // The branches and types of "AdrBranchen" / "AdrArten" (the proposals of
  // the two combo boxes), with the values the addresses shown added.
  const std::vector<std::string>& Branchen() const { return known_[0]; }
  const std::vector<std::string>& Arten() const { return known_[1]; }

  // The info view: the grid shows the address's ADR_INFO lines.
  bool InfoMode() const { return infoMode_; }
  void SetInfoMode(catalogue::TDataFormCore& form, bool on);

  // The info line / the appointment under the cursor, after the question
  // (the caller asks): deleted, or the lock message shown and nothing
  // changed. False when there was nothing to delete or it was refused.
  bool DeleteInfoLine(catalogue::TDataFormCore& form);
  bool DeleteTermin(catalogue::TDataFormCore& form);
  // Leaving the appointment grid (and before the appointments follow
  // another address): a row being edited or inserted is posted when DATUM,
  // ZEIT or KURZTEXT holds text, else cancelled. False when the post failed
  // (the error shown; the row stays in its state).
  bool FinishTerminRow();
  // The info lines and appointments shown are those of the current
  // address's number (a new address gets its number after edit mode began).
  void FollowAddress(catalogue::TDataFormCore& form) { QueryDependents(form); }
  // The Konditionen page: DOKUMENT is open while the page is shown; the
  // figures of the current address are computed on each record change.
  bool OpenDokument(catalogue::TDataFormCore& form);
  void CloseDokument();
  void ShowKonditionen(catalogue::TDataFormCore& form);
  const TKonditionen& Konditionen() const { return konditionen_; }
  bool MainIsEuro() const { return mainIsEuro_; }
  const std::string& InvoiceMask() const { return invoiceMask_; }

  // The info lines and appointments of the current address.
  db::TTable Table_Info, Table_Termin;
  db::TDataSource DataSource_Info, DataSource_Termin;
  db::TApollo Apollo_Info, Apollo_Termin;
  db::TTable Table_Dokument;
  db::TDataSource DataSource_Dokument;
  db::TApollo Apollo_Dokument;

 private:
  void QueryDependents(catalogue::TDataFormCore& form);
  // What the two tables' rows need before they are written.
  void InstallRowRules(catalogue::TDataFormCore& form);
  // A pending info line is posted (a failure shown; false).
  bool FinishInfoRow();
  // Rows added to ADR_INFO / TERMIN while a new address is edited: Abbruch
  // deletes them, since no address will own them.
  std::vector<std::uint32_t> addedInfo_, addedTermin_;
  // The rows the last NumberChanged moved: back when the address is not posted.
  std::vector<TRowChange> moved_;
  bool postingNew_[2] = {false, false};  // ADR_INFO, TERMIN: the post is of a new row
  // A branch or type the lists of the state INI lack is added to them.
  void CollectListValue(catalogue::TDataFormCore& form, const char* field, const char* section);
  void CollectValue(catalogue::TDataFormCore& form, const std::string& value, const char* section);
  bool selectionActive_ = false;
  std::vector<std::string> selectionLines_;
  std::string recordsText_;
  bool infoMode_ = false;
  std::string queriedFor_;
  std::vector<std::string> known_[2];  // AdrBranchen, AdrArten as read
  bool listsRead_ = false;
  // The lists were empty when first read and the addresses have been walked
  // once to fill them.
  bool listsWalked_ = false;
  bool listsEmpty_ = false;  // either list was empty when first read
  std::string infoCaption_ = "&Info";
  void ReadLists(catalogue::TDataFormCore& form);
  void WalkLists(catalogue::TDataFormCore& form);
  TKonditionen konditionen_;
  bool mainIsEuro_ = false;
  std::string invoiceMask_ = "nnnnnb/jj";
};

}  // namespace kelvo::address
