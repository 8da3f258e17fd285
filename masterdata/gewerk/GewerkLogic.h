#pragma once
// The trade form (TGewerkForm) as plain logic: the list of trades in GEWERK
// (a 3-digit number and a name), kept in browse and edit mode. The service
// form shows it modally from its trade button and fills its trade list
// again afterwards; it hands nothing over.
//
// One thread: the GUI thread.
#include <cstdint>
#include <string>

#include "core/options/KeIni.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"

namespace kelvo::gewerk {

inline constexpr const char* kCaption = "tarvo - Gewerke";
inline constexpr int kHelpContext = 5;
inline constexpr const char* kLockMessage =
    "Dieses Gewerk  wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";
inline constexpr const char* kDeleteQuestion = "Dieses Gewerk wirklich löschen?";

// Which buttons show (UpdateButtons).
struct TButtons {
  bool Ok = false;
  bool Neu = false;
  bool Aendern = false;
  bool Loeschen = false;
  bool operator==(const TButtons&) const = default;
};
TButtons UpdateButtons(bool editMode, bool empty);

// The captions and hints of the two buttons by mode (SetEditMode).
struct TButtonTexts {
  std::string OkCaption, OkHint;
  std::string CancelCaption;
  bool CancelCloses = false;  // the close kind with modal result Cancel
};
TButtonTexts ButtonTexts(bool editMode);

class TGewerkLogic {
 public:
  TGewerkLogic();
  ~TGewerkLogic();
  TGewerkLogic(const TGewerkLogic&) = delete;
  TGewerkLogic& operator=(const TGewerkLogic&) = delete;

  db::TTable& Table() { return table_; }
  db::TDataSource& DataSource() { return source_; }
  db::TApollo& Apollo() { return apollo_; }

  // FormShow: opens GEWERK of the main INI (no full text). False when it
  // cannot be opened (the form closes at once).
  bool Open(const TKeIniFile* ini);
  // FormHide: closes the table.
  void Close();

  bool EditMode() const { return editMode_; }
  bool Empty() const { return table_.Bof() && table_.Eof(); }
  TButtons Buttons() const { return UpdateButtons(editMode_, Empty()); }
  // The number edit is enabled (edit mode of a new trade only).
  bool NumberEditable() const { return editMode_ && table_.State() == db::TDataSetState::dsInsert; }

  // Neu: appends a trade carrying the current number, raised to the next
  // free number ("001" in an empty table). Edit mode.
  void Neu();
  // Aendern: the current trade into edit state; false (with the lock
  // message shown) when another user holds it.
  bool Aendern();
  // OK in edit mode: a new trade's number is checked (CheckNumber, with its
  // own messages); false keeps edit mode. Posts; the table then stands on
  // the trade saved. A failing post is shown and keeps edit mode.
  bool Save();
  // Abbruch in edit mode: the changes dropped, back on the trade current
  // before Neu or Aendern.
  void Cancel();
  // Loeschen: asks, then deletes; the lock message on a conflict. Services
  // of the trade stay as they are. Returns whether a trade was deleted.
  bool Delete();

 private:
  void SetEditMode(bool on) { editMode_ = on; }

  db::TTable table_;
  db::TDataSource source_;
  db::TApollo apollo_;
  db::TApolloEnv env_;
  bool editMode_ = false;
  std::uint32_t recNo_ = 0;  // FRecNo
};

}  // namespace kelvo::gewerk
