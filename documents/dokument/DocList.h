#pragma once
// What the two document lists share: the document form (TDokumentForm) and
// the text-document picker (TTextDokForm) show rows of DOKUMENT in one view
// of the register, find them by number, customer, subject or date, by full
// text or by a customer picked in the address form, show and post the
// remark, and hand the confirmed row to the calling program.
//
// Plain C++ over the data-set layer: the Qt widgets of documents/
// dokument_gui are the window side (the virtual calls below), a test drives
// the class headless. One thread: the GUI thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/fts/Fts16.h"
#include "core/keform/Keform.h"
#include "core/records/Records.h"
#include "core/tablemaint/TableMaint.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/win16/Messages.h"

namespace kelvo {
class THiddenMainForm;
struct FormCall;
}

namespace kelvo::docs {

// The lock message of the document lists (two blanks after "Dokument").
inline constexpr const char* kLockMessage =
    "Dieses Dokument  wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";
inline constexpr const char* kNichtsGefunden = "Nichts gefunden.";
inline constexpr const char* kKundeCaption = "Kunde für Dokumentauswahl suchen";

// The display texts of the calculated columns.
// PROJEKT: the project's number by the project mask, "nicht zugeordnet"
// without a project.
std::string ProjektText(const std::string& projName, const std::array<std::string, 8>& masks);
// BEZUG of the document form: the type name of BEZUGID and BEZUGNAME by that
// type's mask; the types without a mask (8 and above) their name and the
// stored name; "nicht abgeleitet" when BEZUGID gives no type above 0.
std::string BezugText(const std::string& bezugId, const std::string& bezugName,
                      const std::array<std::string, 8>& masks);
// BEZUG of the text-document picker: types 1 - 7 name and number, 8 - 15
// the name alone, "G" (a text document) "Textdokument " + " " + the name as
// stored, else "nicht abgeleitet".
std::string TextBezugText(const std::string& bezugId, const std::string& bezugName,
                          const std::array<std::string, 8>& masks);

// The query of a customer filter: "UPPER(KUNDE)==" and the customer number
// with three blanks as a quoted literal.
std::string KundenFilterExpression(const std::string& kuNr);
// The query of the post-calculation derived from a row: the key ID + NAME +
// " " upper-cased and cut to 9 characters, quoted.
std::string PostCalcExpression(const std::string& id, const std::string& name);

// The form's engine accessor as the window state of TKeForm needs it.
class ApolloAccessor : public TFormAccessor {
 public:
  explicit ApolloAccessor(db::TApollo& apollo) : apollo_(apollo) {}
  bool Active() const override;
  int IndexOrd() const override;
  int SetOrder(int order) override;
  std::string Order1KeyValue() override;
  bool Seek(const std::string& key) override;
  void GoTop() override;

 private:
  db::TApollo& apollo_;
};

class TDocListForm : public TKeForm {
 public:
  // BLOCKREPLY: the LParam of 3025 with a block; ZEROREPLY: that of 3025
  // (0, N) when the form hides with a caller.
  TDocListForm(std::string className, uint16_t blockReply, uint16_t zeroReply);
  ~TDocListForm() override;

  // The window that receives the answers of the address form.
  win16::HWND Handle() const { return window_ ? window_->Handle() : 0; }
  // The service that opened the form (for the address form's opener).
  void SetService(THiddenMainForm* service) { service_ = service; }

  uint16_t BlockReply() const { return blockReply_; }
  void SetReplies(uint16_t blockReply, uint16_t zeroReply) {
    blockReply_ = blockReply;
    zeroReply_ = zeroReply;
  }
  uint16_t ZeroReply() const { return zeroReply_; }

  // ---- tables
  // Opens ADRESSEN and DOKUMENT (with its full text) from the main INI, and
  // the own lookup cursor on ADRESSEN. False when one of them fails (the
  // table maintenance has said why).
  bool OpenTables();
  void CloseTables();
  bool Empty() const;

  // ---- the request's filter and key
  // Runs the caller's filter expression as the query: only through the
  // engine's expression language, which reads the row and nothing else. An
  // expression that does not compile (or fails on a row) leaves the list
  // empty and writes one line to stderr. Returns the number of hits.
  std::uint32_t ApplyExternalFilter(const std::string& expr);
  // Positions on the request's key in order 1 (ID + NAME) and restores the
  // view's order; the last row of the view when the key is missing.
  void PositionOnKey(const std::string& key);

  // ---- searching
  int CurrentOrder() const;
  // Seeks the typed text with soft seek on the current order.
  void SoftSeekText(const std::string& key);

  // ---- customer filter through the address form
  // Opens the address form (3035) with this form as the caller, the current
  // row's customer as the key, FormMode 2; the form is disabled until the
  // answer arrives. Ends the full-text filter first.
  void StartKundenFilter();
  void EndKundenFilter();
  bool KundenFilter() const { return kundenFilter_; }
  // Message 3025 reaching the form's window. Every block that comes with it
  // is freed here, used or not.
  void OnReply(win16::WPARAM block, win16::LPARAM lParam);

  // ---- full-text filter (subject and heading)
  // Searches TEXT in DOKUMENT.TS1 and shows the hits; false (no filter) when
  // nothing was found.
  bool SetFtsQuery(bool on, const std::string& text = {});
  bool FtsActive() const { return ftsActive_; }

  // ---- remark
  // Posts TEXT as the row's remark with AENDERDAT today. A row locked by
  // another user gives the lock message and changes nothing. Returns
  // whether it was written.
  bool PostRemark(const std::string& text);
  std::string Remark() const;
  bool LangtextMode() const { return langtextMode_; }
  void SetLangtextMode(bool on);

  // ---- the customer of the current row
  // The address row of KUNDE on the own lookup cursor (the rows on screen
  // never move): SUCH, or "" when there is none.
  std::string KundeSuch(const std::string& kunde);
  // Positions Table_Adressen on the current row's customer (the address
  // box); false when there is none.
  bool SeekKundeOfRow();

  // ---- hand-over
  // Posts 3025 (block, BlockReply) to the caller; frees the block when it
  // cannot be posted. Returns whether it was posted.
  bool PostBlock(const TDokumentUebernahme& block);

  // ---- window side
  bool Showing() const override { return visible_; }
  // Shows: FormShow, then the window. False when FormShow failed; the
  // form has then hidden itself (its FormHide answered the caller).
  bool Show();
  // Hides (FormHide runs).
  void Hide();

  // The tables and their accessors.
  db::TApolloEnv ApolloEnv1;
  db::TTable Table_Main;
  db::TDataSource DataSource_Main;
  db::TApollo Apollo_Main;
  db::TTable Table_Adressen;
  db::TDataSource DataSource_Adressen;
  db::TApollo Apollo_Adressen;
  TFts Fts_Main;
  std::array<std::string, 8> FMasks;
  TFormRequest FRequest;
  bool ExternalFilter = false;

 protected:
  virtual bool FormShow() = 0;
  virtual void FormHide() = 0;
  // The window.
  virtual void ShowWindow() {}
  virtual void HideWindow() {}
  virtual void SetFormEnabled(bool enabled) { enabled_ = enabled; }
  // The controls follow the state (captions, visibility); the widget
  // refreshes itself.
  virtual void StateChanged() {}
  // After a customer filter without a choice: the focus back to the form.
  virtual void FocusFindEdit() {}

  void ReadMasks();
  void ConfigureEnv();
  bool enabled_ = true;
  bool kundenFilter_ = false;
  bool ftsActive_ = false;
  bool langtextMode_ = false;
  THiddenMainForm* service_ = nullptr;

 private:
  std::unique_ptr<win16::Window> window_;
  TTableSet lookup_;
  uint16_t blockReply_;
  uint16_t zeroReply_;
  bool visible_ = false;
};

}  // namespace kelvo::docs
