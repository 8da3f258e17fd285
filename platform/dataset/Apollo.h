#pragma once
// TApollo, the engine accessor of one table, and TApolloEnv, the engine
// settings a group of accessors follows.
//
// Every form pairs a TTable, a TDataSource on it and a TApollo on the data
// source; the accessor reaches its table through the data source, so relink
// with TDataSource::SetDataSet and TApollo::SetDataSource. The accessor's
// calls move the table's cursor (seek, go to, order, query) and then let the
// table re-read its rows (TTable::CursorMoved): BOF/EOF, the rows shown, a
// data change and AfterScroll follow as for any move.
//
// Settings live per environment: each TApolloEnv owns one engine
// environment; the tables of the accessors that name it follow it, and a
// change takes effect at their next call. An accessor without an
// environment leaves its table on the table's own default settings (the
// engine's defaults). The settings of the synchronous services and the
// forms: century on, German date format, deleted records visible, exact
// comparison on, soft seek off.
//
// Texts are UTF-8: keys, expressions, tag names and results are converted
// to and from the table's Windows-1252 here.
//
// Errors: EDatabaseError when the accessor has no open table; engine
// failures as EDBEngineError (ELockError for locks).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/DataSource.h"
#include "platform/xbase/Engine.h"

namespace db {

class TApolloEnv {
 public:
  TApolloEnv();
  ~TApolloEnv();
  TApolloEnv(const TApolloEnv&) = delete;
  TApolloEnv& operator=(const TApolloEnv&) = delete;

  // Four-digit years in the engine's date texts (CTOD, DTOC).
  bool Century() const { return env_->Century(); }
  void SetCentury(bool on) { env_->SetCentury(on); }
  // The engine's date format. German ("dd.mm.yyyy" with century) also makes
  // "dd.mm.yyyy" with "." the program-wide short date format (rtl).
  xb::DateFormat DateFormat() const { return env_->GetDateFormat(); }
  void SetDateFormat(xb::DateFormat format);
  // Deleted records hidden from navigation (SET DELETED ON). The program
  // keeps it off: deleted records visible.
  bool Deleted() const { return env_->DeletedHidden(); }
  void SetDeleted(bool hidden) { env_->SetDeletedHidden(hidden); }
  // Exact comparison of "=" and of short seek keys.
  bool Exact() const { return env_->Exact(); }
  void SetExact(bool on) { env_->SetExact(on); }
  // A seek that misses stops on the next higher key.
  bool SoftSeek() const { return env_->SoftSeek(); }
  void SetSoftSeek(bool on) { env_->SetSoftSeek(on); }

  // The engine environment (lives as long as a work area follows it).
  const std::shared_ptr<xb::Environment>& Shared() const { return env_; }

 private:
  std::shared_ptr<xb::Environment> env_;
};

class TApollo {
 public:
  TApollo();
  ~TApollo();
  TApollo(const TApollo&) = delete;
  TApollo& operator=(const TApollo&) = delete;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  // The environment the table follows; nullptr: the table's own. The
  // accessor keeps the engine settings alive itself, so the TApolloEnv may
  // be destroyed first (ApolloEnv() must not be used after that).
  TApolloEnv* ApolloEnv() const { return env_; }
  void SetApolloEnv(TApolloEnv* env);

  // The table of the data source (EDatabaseError when none is linked).
  TTable& Table() const;
  // The work area, for the engine calls no method here covers (the
  // full-text search sets query bits, the Jumbo form deletes a row).
  // Follow a move with Table().Resync().
  xb::WorkArea& WorkArea() const;

  // ---- seek (on the current order; REQUIRE an open table and an order)
  // Positions on the first record whose key begins with KEY (compared byte
  // for byte, no case change) and returns whether it was found. A miss
  // leaves the table at its end (Eof), or with the environment's soft seek
  // on the next higher key.
  bool Seek(std::string_view key);
  // The same with soft seek on for this one call.
  bool SoftSeek(std::string_view key);
  // Whether the last Seek of this accessor found its key.
  bool Found() const { return found_; }

  // ---- orders (0 = natural order, 1.. the tags of the index file, then
  // the NTX files opened)
  // Makes order N current and returns the previous one; the record stays
  // current. EDBEngineError 11018 outside 0..OrderCount().
  int SetOrder(int n);
  int Order() const;
  int OrderCount() const;
  // Name and key expression of order N ("" for 0 or beyond the count).
  std::string TagName(int n) const;
  std::string OrderKey(int n) const;
  // Creates (or replaces) a tag in the table's own index file and builds
  // it; returns its order number. REQUIRES: the table open exclusively.
  // Progress goes to the gauge hook.
  int CreateTag(std::string_view name, std::string_view key, bool unique, std::string_view condition = {},
                bool descending = false);
  // Opens an NTX index file (type 4 tables) as the next order.
  int OpenNtx(const std::string& path);
  // OEM/ANSI translation of the field texts (type 4 tables).
  void SetTranslate(bool on);

  // ---- queries
  // Restricts the table to the records for which EXPR is true and returns
  // their number; the table moves to the first hit (Eof when none). An
  // empty EXPR clears the query and keeps the position. Build literals
  // from typed text with QuoteString.
  std::uint32_t Query(std::string_view expr);
  bool QueryActive() const;
  std::uint32_t QueryCount() const;
  // Per-record hit bits of the query (see xb::WorkArea::SetQueryBit); call
  // Table().Resync() after changing them.
  void SetQueryBit(std::uint32_t recno, bool on);
  bool QueryBit(std::uint32_t recno) const;

  // ---- records
  std::uint32_t RecNo() const;
  // Goes to record RECNO whatever the order or query (outside the table:
  // to the end, Eof).
  void GoTo(std::uint32_t recno);
  // Physical record count (deleted records included).
  std::uint32_t RecCount() const;
  // Removes the deleted records and rebuilds the tags; the table goes to
  // its first record. REQUIRES: opened exclusively, browse state.
  void Pack();

  // ---- expressions (evaluated on the current record; Char results UTF-8)
  xb::Value Evaluate(std::string_view expr) const;
  // The current order's key of the current record (Nil in natural order).
  xb::Value CurrentKey() const;
  // QKEYVAL(tag).
  xb::Value KeyValue(std::string_view tag) const;

  // ---- memo and blob columns of the current record, bytes unchanged
  std::uint32_t BlobLength(std::string_view field) const;
  std::string GetBlob(std::string_view field) const;
  // In browse state the record is locked (ELockError), written and unlocked
  // at once; in edit or insert state the bytes are written at Post. Refresh
  // the table afterwards to show them.
  void PutBlob(std::string_view field, std::string_view bytes);

  // System properties of the old engine (1009 is set to nil before each
  // open); accepted without effect, returns the previous value (Nil).
  xb::Value SetSystemProperty(int id, const xb::Value& value);

  // Progress of Pack and CreateTag: percent 1..100 per phase.
  void SetGaugeHook(xb::GaugeFn hook) { gauge_ = std::move(hook); }
  const xb::GaugeFn& GaugeHook() const { return gauge_; }

 private:
  class Link : public TDataLink {
   public:
    explicit Link(TApollo* owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_->ApplyEnv(); }
    void DataSetOpening() override { owner_->ApplyEnv(); }

   private:
    TApollo* owner_;
  };
  void ApplyEnv() const;
  TTable& OpenTable() const;
  int FieldOf(std::string_view name) const;

  Link link_{this};
  TApolloEnv* env_ = nullptr;
  std::shared_ptr<xb::Environment> envShared_;  // kept: the env object may go first
  bool found_ = false;
  xb::GaugeFn gauge_;
};

// An expression literal of TEXT (UTF-8), safe for any text the user typed.
std::string QuoteString(std::string_view text);

}  // namespace db
