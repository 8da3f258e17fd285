#pragma once
// The inside of a work area (Engine.h): the table file, its index, the
// compiled key expressions of every order, the position and the edit buffer.
// Only the engine's own .cpp files include this header.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/xbase/Dbf.h"
#include "platform/xbase/Engine.h"
#include "platform/xbase/Query.h"
#include "platform/xbase/expr/Expr.h"
#include "platform/xbase/index/IndexKey.h"
#include "platform/xbase/index/KeyCursor.h"
#include "platform/xbase/index/Nsx.h"
#include "platform/xbase/index/Ntx.h"

namespace xb {

// One order of a work area: an NSX tag or an NTX file.
struct OrderDesc {
  TagDef def;
  KeyType keyType = KeyType::Char;
  int keyLength = 0;
  int nsxTag = -1;             // tag number in the NSX file; -1 for NTX
  NtxIndex* ntx = nullptr;     // owned by Impl::ntxFiles
  int ntxDecimals = 0;
  std::unique_ptr<Expression> key;
  std::unique_ptr<Expression> cond;  // null when unconditional
  std::unique_ptr<KeyCursor> cursor;
};

// The fields of the table as the expressions see them, plus the key types of
// the tags for QKEYVAL.
class TableSchema : public Schema {
 public:
  std::vector<FieldRef> fields;
  const std::vector<OrderDesc>* orders = nullptr;

  int FindField(std::string_view name) const override;
  const FieldRef& Field(int index) const override { return fields[static_cast<size_t>(index)]; }
  bool TagKeyType(std::string_view tag, ValueType& type, int& length) const override;
};

// An evaluation context for loops over many records: built once, moved to
// each record with At(). Not copyable (its QKEYVAL hook points into it).
class RecordEval {
 public:
  RecordEval(const WorkArea::Impl& m, bool user);
  RecordEval(const RecordEval&) = delete;
  RecordEval& operator=(const RecordEval&) = delete;
  const EvalContext& At(const char* record, std::uint32_t r) {
    ctx_.record = record;
    ctx_.recno = r;
    return ctx_;
  }
  Value& scratch() { return value_; }

 private:
  EvalContext ctx_;
  Value value_;
};

struct WorkArea::Impl {
  std::shared_ptr<Environment> env;
  std::unique_ptr<Dbf> dbf;
  std::string path;
  OpenOptions options;
  TableSchema schema;
  bool oem = false;

  // index
  std::string nsxPath;
  std::unique_ptr<NsxIndex> nsx;
  IndexState indexState = IndexState::None;
  std::string indexProblem;
  std::vector<std::unique_ptr<NtxIndex>> ntxFiles;
  std::vector<OrderDesc> orders;  // order n is orders[n - 1]
  int order = 0;

  // position
  std::uint32_t recno = 1;
  bool bof = false;
  bool eof = true;
  bool found = false;
  // The current record (blank at EOF). Positioning only notes the number;
  // the record is read when something asks for it (recLoaded false until
  // then), so that seeks and skips cost index pages, not record reads.
  mutable std::vector<char> rec;
  mutable bool recLoaded = true;
  // In index order: the order's cursor stands on the current record's entry
  // (synced), or on the entry after it when the record has none (ahead).
  bool synced = false;
  bool ahead = false;
  // A walk in index order that reads the record of every entry it steps
  // to (a grid, a report) gets, in exclusive use, the records of the
  // entries ahead read together (Dbf::ReadAhead), in batches growing from
  // kFirstReadAhead to kWholeAfter; a walk that goes on beyond that asks
  // for all the rest at once (Dbf::ReadAhead keeps what fits in memory, or
  // the whole rest in a temporary file when it is long), then for batches
  // of what fits.
  struct OrderWalk {
    std::uint32_t last = 0;  // the record the walk's last step ended on
    int dir = 0;
    int steps = 0;  // steps in a row that read the record they came from
    std::size_t batch = 0;  // size of the last read-ahead
    bool wholeTried = false;  // the rest of the walk was asked for
    std::vector<std::uint32_t> recs;
  } walk;
  static constexpr int kWalkSteps = 16;
  static constexpr std::size_t kFirstReadAhead = 64;
  static constexpr std::size_t kWholeAfter = 4096;  // batch after which the rest comes at once

  // edit
  EditState state = EditState::Browse;
  std::vector<char> orig;  // the record as read under the lock (Edit)
  std::vector<char> edit;  // the edit buffer
  std::map<int, std::string> pendingMemos;

  // query
  std::unique_ptr<ActiveQuery> query;

  // scratch
  mutable std::vector<char> scratch;

  // --- helpers (WorkArea.cpp)
  FileSystem& Files() const { return options.fs ? *options.fs : FileSystem::Default(); }
  NsxIndex::Options IndexOptions() const {
    NsxIndex::Options o;
    o.fs = options.fs;
    return o;
  }
  // Checked on every field access: the checks inline, their failures not.
  void RequireOpen() const {
    if (!dbf) NotOpen();
  }
  [[noreturn]] static void NotOpen();
  const std::vector<char>& Current() const {
    if (state != EditState::Browse) return edit;
    if (!recLoaded) LoadRec();
    return rec;
  }
  void LoadRec() const;
  std::uint32_t CurrentRecno() const;
  EvalContext IndexContext(const char* record, std::uint32_t r) const;
  EvalContext UserContext(const char* record, std::uint32_t r) const;
  Value QKeyVal(std::string_view tag, const char* record, std::uint32_t r) const;

  void LoadOrders();
  void CloseIndex();
  OrderDesc& Ord(int n) { return orders[static_cast<size_t>(n - 1)]; }
  const OrderDesc& Ord(int n) const { return orders[static_cast<size_t>(n - 1)]; }
  // Key bytes of the order for a record, and whether the record belongs in it.
  bool KeyFor(const OrderDesc& o, const char* record, std::uint32_t r, std::string& key) const;
  bool KeyFor(const OrderDesc& o, RecordEval& ev, const char* record, std::uint32_t r, std::string& key) const;
  std::string EntryKeyFromValue(const OrderDesc& o, const Value& v) const;

  bool Visible(std::uint32_t r, const char* record) const;
  bool VisibleBits(std::uint32_t r) const;
  void ReadInto(std::uint32_t r, std::vector<char>& buf);
  void SetPhantom();
  void SetRecord(std::uint32_t r);  // reads r into rec, clears eof
  void SetRecordLazy(std::uint32_t r);  // makes r current, read on demand
  void SyncCursor();

  // natural order moves
  bool NaturalFirstFrom(std::uint32_t r, int dir);  // first visible from r in dir
  // index order moves: from the cursor's entry, in dir, to a visible one
  bool CursorSettle(KeyCursor& c, int dir);

  void GoTopImpl();
  void GoBottomImpl();
  bool SkipOne(int dir);
  void NoteOrderStep(KeyCursor& c, int dir, std::uint32_t from, bool fromRead, bool moved);

  // keys
  void UpdateKeys(std::uint32_t r, const char* before, const char* after);
  // REQUIRES: before is the record skipRecno as it was (it held the keys).
  void FillUniqueGaps(std::vector<std::pair<int, std::string>>& gaps, std::uint32_t skipRecno, const char* before,
                      const char* skipBuf);
  // The keys of every order of OS into KEYS (one buffer each), in one pass
  // over the records.
  void CollectKeys(const std::vector<const OrderDesc*>& os, const std::vector<KeyBuffer*>& keys,
                   const std::function<void(std::uint32_t, std::uint32_t)>& step);
  void WriteRecordWithKeys(std::uint32_t r, const std::vector<char>& before, std::vector<char>& after);

  // fields
  const FieldDef& Fld(int i) const {
    RequireOpen();
    const std::vector<FieldDef>& fs = dbf->fields();
    if (i < 0 || static_cast<std::size_t>(i) >= fs.size()) NoField(i);
    return fs[static_cast<std::size_t>(i)];
  }
  [[noreturn]] static void NoField(int i);
  // f: a field of this table (Fld)
  char* EditField(const FieldDef& f) {
    if (state == EditState::Browse) NotEditing();
    return edit.data() + f.offset;
  }
  [[noreturn]] static void NotEditing();
  void FitNumber(const FieldDef& f, double v, char* dst) const;
};

// Index evaluation context: fixed settings (Exact off, German dates, plain
// arithmetic), so that a tag's contents never depend on the settings of the
// cursor that happened to write the record.
inline constexpr bool kIndexExact = false;

}  // namespace xb
