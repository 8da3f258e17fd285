#pragma once
// The xBase engine: work areas (cursors) on DBF tables with their SMT memo
// file and their compound NSX index, the environment settings they follow,
// index orders, seeks and queries.
//
// This is the one header the rest of the program includes. It is plain C++
// (no Qt); the data-set classes (TTable, TField, TApollo, TApolloEnv) are
// built on it.
//
// Character data is the table's bytes (Windows-1252), never UTF-8: field
// values, keys, seek keys and expression texts. Conversion to UTF-8 belongs
// to the data-set layer.
//
// Threads: an Environment and the work areas that follow it are used by one
// thread at a time. Different work areas (also on the same file) may be used
// on different threads as long as they do not share an Environment that is
// changed meanwhile.
//
// Errors: every failure is an EngineError (Error.h) with its number; a
// record, append or file lock held by someone else is a LockError
// (kErrLock), raised at once (the engine never waits for a lock).
//
// Sharing: every WorkArea opens the files on its own descriptors, so two
// cursors of one process lock against each other exactly as two processes
// do. A cursor sees what others appended and changed: the record count is
// re-read from the table header and the index is re-read when another
// cursor changed it, at each positioning call (GoTop, GoBottom, Skip, GoTo,
// Seek, SetQuery, Refresh). An index that another process left half-written
// after this cursor opened it makes the next call that reads it throw
// EngineError kErrIndexStale (never a silently wrong position); the
// table-maintenance layer reorganises then. Navigation reads index pages and records from
// the files; nothing of the table is copied into memory, so browsing a large
// table in an index order costs what the rows shown cost.
//
// Collation: character keys of the NSX index are ordered by the German
// Windows-1252 collation (A Ä B ... O Ö P ... U Ü V; see index/), and UPPER()
// maps a-z and ä ö ü only. Both are stable: files written by earlier versions
// keep their order.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/Dbf.h"
#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/Value.h"
#include "platform/xbase/expr/Expr.h"

namespace xb {

// ---------------------------------------------------------------------------
// Environment

// The settings a work area follows. Several work areas may share one
// Environment (the TApolloEnv of a form); a change takes effect at once for
// all of them, at their next call. The environment's lifetime is independent
// of its work areas (they hold it by shared_ptr).
class Environment {
 public:
  Environment() = default;

  // Four-digit years in date texts. Default off.
  bool Century() const { return century_; }
  void SetCentury(bool on) { century_ = on; }

  // Format of date texts (DateFormat::German: "dd.mm.yyyy" with century).
  // Default American.
  DateFormat GetDateFormat() const { return dateFormat_; }
  void SetDateFormat(DateFormat f) { dateFormat_ = f; }

  // Deleted records hidden from navigation and seeks (SET DELETED ON).
  // GoTo still reaches them. Default off (deleted records visible).
  bool DeletedHidden() const { return deletedHidden_; }
  void SetDeletedHidden(bool on) { deletedHidden_ = on; }

  // Exact comparison: "=" of query expressions (see Expr.h) and seek keys
  // shorter than the order's key (see WorkArea::Seek). Default off.
  bool Exact() const { return exact_; }
  void SetExact(bool on) { exact_ = on; }

  // A seek that misses stops on the next higher key instead of EOF.
  // Default off.
  bool SoftSeek() const { return softSeek_; }
  void SetSoftSeek(bool on) { softSeek_ = on; }

  // Date text of a Julian day number in the current format; blanks of the
  // format's length for the empty date (0).
  std::string FormatDate(std::int32_t julian) const;
  // Julian day number of a date text in the current format; 0 for an empty
  // or blank text. Two-digit years (century off) fall in 1900-1999.
  // Throws EngineError kErrArgument for a text that is not a valid date.
  std::int32_t ParseDate(std::string_view text) const;

 private:
  bool century_ = false;
  DateFormat dateFormat_ = DateFormat::American;
  bool deletedHidden_ = false;
  bool exact_ = false;
  bool softSeek_ = false;
};

// ---------------------------------------------------------------------------
// Structure

// Fields are described by FieldDef of Dbf.h: name (as stored, at most 10
// bytes, looked up without case), type ('C' text, 'N' number, 'D' date of
// width 8, 'L' logical of width 1, 'M' memo and 'B' the old binary blob, both
// 10 bytes in the record and their contents in the SMT file), len, dec, and
// offset (byte offset in the record, byte 0 being the deleted flag).

// One index tag (order).
struct TagDef {
  std::string name;       // at most 10 bytes, looked up without case
  std::string key;        // key expression, kept verbatim
  std::string condition;  // "" = unconditional
  // xBase unique: only the first record (lowest record number) of each key
  // value is in the tag; a duplicate is never an error, it is just not
  // indexed (and becomes indexed when the holder of the key leaves it).
  bool unique = false;
  bool descending = false;
};

// Progress of a long operation, one phase at a time: each phase (pack, the
// build of one tag) reports percent 1..100 rising, about once per percent,
// ending with 100. The table-maintenance layer turns it into its gauge.
using GaugeFn = std::function<void(int percent)>;

struct OpenOptions {
  // Exclusive use: refused (EngineError kErrExclusive) while any other
  // cursor, in this process or another, has the table open; while it is
  // open exclusively, every other open is refused the same way.
  bool exclusive = false;
  bool readOnly = false;  // writes raise kErrReadOnly
  // Open the production index (the DBF's name with extension ".NSX") when it
  // exists. A table without one has no orders.
  bool openIndex = true;
  // The files of the table, its memo and its index go through this file
  // system (tests inject faults there); nullptr: FileSystem::Default().
  FileSystem* fs = nullptr;
  // Exclusive use: memory for the records a walk in index order reads
  // ahead (0: xb::kReadAheadBytes); more go through a temporary file.
  std::size_t readAheadBytes = 0;
};

// State of the production index found at Open.
enum class IndexState : std::uint8_t {
  None,     // no index file (or openIndex false)
  Ok,       // opened, its tags are orders 1..OrderCount()
  Stale,    // left half-written (a writer died in an update) or damaged: not
            // used. OrderCount() is 0 and OrderName(n) is "" for every n, so
            // the opener's "last tag missing" test reorganises the table,
            // which deletes the file and creates the tags anew.
};

enum class EditState : std::uint8_t { Browse, Edit, Append };

// ---------------------------------------------------------------------------
// Tables

// Creates an empty table: PATH (the ".DBF") and, when a field has type M or
// B, the memo file beside it with extension ".SMT". Only name, type, len and
// dec of the fields count. Existing files of these names are replaced; an
// index file is not touched (delete it first).
// Throws EngineError kErrCreate (cannot be created) or kErrArgument (a field
// name, type or width that DBF cannot hold).
void CreateTable(const std::string& path, const std::vector<FieldDef>& fields);

// ---------------------------------------------------------------------------
// Work areas

// One cursor on one table: its own current record, order, query, edit
// buffer, locks and environment. Not copyable; movable.
//
// Record numbers run 1..RecCount(). Positions follow xBase:
// - EOF is the phantom record after the last: RecNo() = RecCount() + 1, all
//   fields blank, Deleted() false. Moving past the last visible record, a
//   seek that misses (soft seek off), GoTo of a number outside 1..RecCount()
//   and GoTop/GoBottom on an empty view land there.
// - BOF is a flag only: Skip(-n) past the first visible record stops on that
//   record and sets Bof(). On an empty view Bof() and Eof() are both true.
// - Any positioning call clears Bof() unless it sets it; Eof() is true
//   exactly while the cursor is on the phantom record.
// - "Visible" records: in the current order, passing the query (when one is
//   set) and not deleted (when the environment hides deleted records).
//   Only the positioning calls filter; GoTo reaches any record.
class WorkArea {
 public:
  explicit WorkArea(std::shared_ptr<Environment> env);
  ~WorkArea();  // closes (a pending edit is cancelled)
  WorkArea(WorkArea&&) noexcept;
  WorkArea& operator=(WorkArea&&) noexcept;
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // The environment this cursor follows (never null).
  const std::shared_ptr<Environment>& GetEnvironment() const;
  void SetEnvironment(std::shared_ptr<Environment> env);

  // ---- Open and close

  // Opens the table at PATH (the ".DBF"), its memo file (".SMT") when the
  // table has memo fields, and its production index (see OpenOptions). The
  // cursor stands on the first record in natural order (order 0).
  // On failure the cursor stays closed and throws:
  //   kErrOpen (11011)   the data file (or its memo file) cannot be opened;
  //   kErrCorrupt        the data file's header is damaged;
  //   kErrExclusive      see OpenOptions::exclusive.
  // A damaged or half-written index does not fail the open: see IndexState.
  // REQUIRES: not open.
  void Open(const std::string& path, const OpenOptions& options = {});
  // Cancels a pending edit, releases every lock, closes the files. Harmless
  // when closed.
  void Close();
  bool IsOpen() const;
  const std::string& Path() const;  // as given to Open
  bool Exclusive() const;
  bool ReadOnly() const;
  IndexState GetIndexState() const;
  // Why the index is Stale (German text), "" otherwise.
  std::string IndexProblem() const;

  // ---- Structure

  int FieldCount() const;
  const FieldDef& Field(int index) const;  // 0-based, in file order
  // Index of the field of that name (without case), -1 when there is none.
  int FieldIndex(std::string_view name) const;
  int RecordLength() const;  // bytes of one record, deleted flag included

  // ---- Position

  std::uint32_t RecNo() const;
  // Physical record count, deleted records included (re-read from the
  // header, so appends of other cursors count).
  std::uint32_t RecCount();
  bool Bof() const;
  bool Eof() const;
  // Whether the last Seek found its key (false after any other move).
  bool Found() const;
  bool Deleted() const;  // the current record's deleted flag

  // Positions on record RECNO whatever the order, query or deleted setting;
  // outside 1..RecCount(): EOF.
  void GoTo(std::uint32_t recno);
  // First / last visible record in the current order; EOF when none.
  void GoTop();
  void GoBottom();
  // Moves N visible records in the current order (negative: backwards).
  // Skip(0) re-reads the current record. From EOF, Skip(-1) reaches the last
  // visible record.
  void Skip(long n = 1);
  // Re-reads the header, the index and the current record (what other users
  // changed), keeping the position.
  void Refresh();

  // ---- Orders (0 = natural order, 1..OrderCount() the tags of the index
  // in their file order, then indexes opened with OpenNtx)

  int OrderCount() const;
  // Makes order N current and returns the previous one. The current record
  // stays current (EOF stays EOF). Throws kErrNoTag outside 0..OrderCount().
  int SetOrder(int n);
  int Order() const;
  // Number of the order of that name (without case), 0 when there is none.
  int OrderByName(std::string_view name) const;
  // Name, key expression, condition, flags of order N; for 0 or a number
  // beyond OrderCount(): an empty TagDef (name "").
  TagDef OrderInfo(int n) const;
  std::string OrderName(int n) const { return OrderInfo(n).name; }
  std::string OrderKey(int n) const { return OrderInfo(n).key; }

  // Creates a tag in the production index (the file is created when it is
  // missing) and builds it from every record; returns its order number
  // (OrderCount() afterwards). A tag of the same name is replaced in place.
  // The current order and record do not change.
  // Throws ExprError for a key or condition that does not compile,
  // kErrArgument for a name that is empty or too long or a key longer than
  // the index allows, kErrReadOnly.
  // REQUIRES: opened exclusive (kErrExclusive otherwise), not editing.
  int CreateTag(const TagDef& tag, const GaugeFn& progress = {});
  // Creates several tags as CreateTag one after the other would, from one
  // pass over the records; their keys are sorted on several threads at
  // once. Returns their order numbers. Progress: one phase for all of them.
  // Throws as CreateTag, and kErrArgument for two tags of one name.
  std::vector<int> CreateTags(const std::vector<TagDef>& tags, const GaugeFn& progress = {});

  // Opens an ".NTX" index file (read only: records changed through
  // this cursor do not update it) as the next order; returns its number.
  // Throws kErrOpen, kErrCorrupt.
  int OpenNtx(const std::string& path);

  // OEM (code page 850) tables: field texts read are translated to ANSI,
  // field texts written and seek keys to OEM. Default off.
  void SetOemTranslation(bool on);
  bool OemTranslation() const;

  // The current order's key value of the current record (its key
  // expression evaluated on the record); Nil in natural order or at EOF.
  Value CurrentKey() const;
  // QKEYVAL(tag): the key value of the named tag for the current record
  // (the tag need not be current). Throws kErrNoTag for an unknown tag.
  Value KeyValue(std::string_view tag) const;

  // ---- Seek (on the current order)

  // Positions on the first visible record whose key matches KEY and returns
  // Found(). A character key is compared byte for byte with the stored key
  // (no case change: a lower-case key on an UPPER() tag is not found):
  // - shorter than the order's key: with Exact off it matches every key that
  //   begins with it; with Exact on it is padded with blanks and matches the
  //   whole key only;
  // - longer than the order's key: cut to the key length.
  // A miss lands on EOF, or with SoftSeek on the first visible record whose
  // key is greater (EOF when there is none); Found() is false either way.
  // Typed orders (numeric, date, logical keys) take Value keys of their
  // type; a character key for them is converted (numbers as text, dates as
  // "YYYYMMDD").
  // Throws kErrNoTag in natural order.
  bool Seek(std::string_view key);
  bool Seek(const Value& key);

  // ---- Queries

  // Restricts the cursor to the records for which EXPR is true and returns
  // their number (deleted records counted only when they are visible). The
  // hits are navigated in the current order, seeks included, and the cursor
  // moves to the first of them (EOF when none). An empty EXPR clears the
  // query (the position is kept). The query is evaluated when it is set:
  // records changed later keep their hit bit until it is set again.
  // Throws ExprError (the previous query stays in force).
  std::uint32_t SetQuery(std::string_view expr);
  bool QueryActive() const;
  const std::string& QueryText() const;
  std::uint32_t QueryCount() const;  // hits (bits set) of the active query
  // Per-record query bits, the hit set of the active query. Setting or
  // clearing a bit while no query is active starts an empty query (no record
  // visible) first, so that after SetQuery("") and SetQueryBit(1, false)
  // exactly the records whose bits are set afterwards are visible (the
  // full-text search builds its result this way). Records beyond the count
  // at the time the query was set are outside it until set.
  void SetQueryBit(std::uint32_t recno, bool on);
  bool QueryBit(std::uint32_t recno) const;

  // ---- Field values of the current record (the edit buffer while editing;
  // blanks at EOF). FIELD is a 0-based index; the name forms throw
  // kErrField for an unknown name.

  std::string GetRaw(int field) const;     // the stored bytes, full width
  // C: the stored bytes (full width); N: the stored text trimmed; D: the date
  // text of the environment; L: "T" or "F" (blank: "F"); M/B: the memo.
  std::string GetString(int field) const;
  double GetNumber(int field) const;       // N (blank or no number = 0); kErrField for others
  std::int32_t GetDate(int field) const;   // D: Julian day, 0 = empty
  bool GetLogical(int field) const;        // L: T t Y y = true
  std::string GetMemo(int field) const;    // M/B: the bytes; "" when empty
  std::uint32_t MemoLength(int field) const;
  // Up to N bytes of the memo from OFFSET within it into BUF (a blob read
  // into the caller's buffer); returns the bytes read, 0 at its end.
  std::size_t ReadMemo(int field, std::uint32_t offset, void* buf, std::size_t n) const;
  // Typed value (N with width and decimals, D as Julian day, M/B as Char).
  Value GetValue(int field) const;

  // Writes go to the edit buffer; REQUIRE edit or append state
  // (kErrNotEditing), except SetMemo (below). Values are fitted to the
  // field: C padded with blanks or cut; N right-aligned with the field's
  // decimals (rounded half away from zero; a value that does not fit is
  // stored as asterisks, as xBase does; a value that is not finite, or not
  // once scaled to the decimals, like 1e308 with two, throws kErrRange and
  // the field keeps what it held); D from a Julian day or a date text.
  void SetRaw(int field, std::string_view bytes);  // bytes fitted to the width
  void SetString(int field, std::string_view text);  // C, and parsed for N D L
  void SetNumber(int field, double value);
  void SetDate(int field, std::int32_t julian);
  void SetLogical(int field, bool value);
  void SetValue(int field, const Value& value);
  // M/B: in edit or append state the bytes are written at Post; in browse
  // state the record is locked (LockError), the memo, the record and its
  // keys (a tag may test the memo with EMPTY()) written and the lock
  // released at once.
  void SetMemo(int field, std::string_view bytes);

  int F(std::string_view name) const;  // FieldIndex or kErrField

  // ---- Changes

  EditState State() const;
  // Puts the current record into edit state: takes its record lock
  // (LockError at once when another cursor or process holds it) and re-reads
  // it. REQUIRES: on a record (not EOF), browse state, not read-only.
  void Edit();
  // Starts a new record: a blank edit buffer; the record is written only at
  // Post (a cancelled append leaves nothing in the file). REQUIRES: browse
  // state, not read-only.
  void Append();
  // Writes the edit buffer (the record, its memos, the keys of every tag,
  // honouring conditions and unique tags), releases the lock, returns the
  // record's number (for an append the new record's number) and stays on
  // it. Another user's append in between gets the next number (the append
  // lock orders them). REQUIRES: edit or append state.
  std::uint32_t Post();
  // Drops the edit buffer and releases the lock. Harmless in browse state.
  void Cancel();
  // The append lock of the table (shared use; in exclusive use nothing to
  // take), for a look-up and the append that depends on it: whoever seeks a
  // key, finds it missing and appends a row for it takes this lock first
  // and seeks again under it, so that two users never both append the key.
  // Every Post of an append takes it too (before the index), and a Post
  // under a held lock keeps it. Waits at most kShortLockWait, then
  // LockError. UnlockAppend is harmless when it is not held.
  void LockAppend();
  void UnlockAppend();
  // Marks / unmarks the current record deleted and updates the tags (a tag
  // whose condition reads DELETED() drops or regains the record). In edit
  // state the pending field changes are dropped first (as a data set's
  // Delete cancels the edit) and the lock already held is used; in append
  // state the append is cancelled (nothing was written). In browse state the
  // record lock is taken (LockError) and released. The cursor stays on the
  // record.
  void Delete();
  void Recall();
  // Removes the deleted records, renumbering the others, gives back the dead
  // space of the memo file and rebuilds every tag. Progress: the records,
  // for a table with memo fields the memo file, then the tags (one phase).
  // The cursor goes to the top. REQUIRES: opened exclusive, browse state.
  void Pack(const GaugeFn& progress = {});

  // ---- Odds and ends

  // System properties of the old engine (the table opener sets 1009 to nil
  // before each open): accepted, no effect; returns the previous value (Nil).
  Value SetSystemProperty(int id, const Value& value);

  // Compiles EXPR against this table's fields and evaluates it on the
  // current record in this cursor's environment (QKEYVAL included).
  Value Evaluate(std::string_view expr) const;

  struct Impl;

 private:
  friend std::vector<std::string> VerifyIndex(WorkArea& area, const GaugeFn& progress);
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Verification (xbtool verify, tests)

// Checks every tag of the open table against its records: keys in
// collation order, exactly one key per record that meets the tag's condition
// (unique tags: one entry per distinct key of the qualifying records, held by
// one of them), each key equal to the key expression evaluated on its record,
// and the tag's pages sound.
// Returns one German line per problem; empty when the index is sound.
// The cursor's position is kept.
std::vector<std::string> VerifyIndex(WorkArea& area, const GaugeFn& progress = {});

}  // namespace xb
