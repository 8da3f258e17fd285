// Work areas: positions, orders, seeks, queries and changes over Dbf and
// NsxIndex.
//
// Locking and crash rules of a change (Post, Delete, Recall):
//   1. the record lock is held (Edit took it; Delete/Recall take it), or for
//      an append nothing yet;
//   2. memos are written first (new blocks, see Memo.h), so a crash leaves at
//      worst unreferenced memo blocks;
//   3. an NsxIndex::Update is opened: it takes the index write lock and marks
//      the index "in update";
//   4. the keys of every tag are changed (the first changed page writes the
//      mark to disk), then the record is written (an append takes the append
//      lock inside Dbf); a failed write takes the key changes back;
//   5. the Update ends: the mark is cleared, the lock released.
// A process killed between 3 and 5 leaves the index marked; the next open
// (ours or anybody's) finds it stale and the table is reorganised. The lock
// order is always record lock -> index lock -> append lock, and nobody waits
// for a record lock, so two writers cannot deadlock.
#include "platform/xbase/WorkArea.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "platform/charset/Charset.h"

namespace xb {

namespace {

// Key collection on several threads: at most this many records per batch,
// and only from this many records on (below, starting threads costs more
// than it saves).
constexpr std::uint32_t kCollectBatch = 8192;
constexpr std::uint32_t kCollectParallelFrom = 512;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string TrimBoth(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

double ParseNumber(std::string_view text) {
  std::string t = TrimBoth(text);
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.empty()) return 0.0;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (*b == '+') ++b;
  double v = 0.0;
  auto r = std::from_chars(b, e, v);
  // "inf" and "nan" are no xBase numbers (a damaged or foreign field): 0, as
  // for any other text that is no number.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0.0;
  return v;
}

[[noreturn]] void Fail(int code, const std::string& msg) { throw EngineError(code, msg); }

}  // namespace

// ---------------------------------------------------------------------------
// TableSchema

int TableSchema::FindField(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameName(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

bool TableSchema::TagKeyType(std::string_view tag, ValueType& type, int& length) const {
  if (orders == nullptr) return false;
  for (const OrderDesc& o : *orders) {
    if (!SameName(o.def.name, tag) || !o.key) continue;
    type = o.key->ResultType();
    length = o.key->ResultLength();
    return type != ValueType::Nil;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Impl helpers

void WorkArea::Impl::NotOpen() { Fail(kErrArgument, "Die Tabelle ist nicht geöffnet."); }

std::uint32_t WorkArea::Impl::CurrentRecno() const { return recno; }

EvalContext WorkArea::Impl::IndexContext(const char* record, std::uint32_t r) const {
  EvalContext ctx;
  ctx.record = record;
  ctx.recno = r;
  ctx.exact = kIndexExact;
  ctx.dateFormat = DateFormat::German;
  ctx.century = true;
  ctx.plainArithmetic = true;
  ctx.qkeyval = [this, record, r](std::string_view tag) { return QKeyVal(tag, record, r); };
  ctx.memoEmpty = [](const FieldRef&, std::string_view raw) {
    return raw.size() < static_cast<size_t>(kMemoRefLength) || DecodeMemoRef(raw.data()).empty();
  };
  return ctx;
}

EvalContext WorkArea::Impl::UserContext(const char* record, std::uint32_t r) const {
  EvalContext ctx = IndexContext(record, r);
  ctx.plainArithmetic = false;
  ctx.exact = env->Exact();
  ctx.dateFormat = env->GetDateFormat();
  ctx.century = env->Century();
  return ctx;
}

Value WorkArea::Impl::QKeyVal(std::string_view tag, const char* record, std::uint32_t r) const {
  for (const OrderDesc& o : orders) {
    if (SameName(o.def.name, tag) && o.key) return o.key->Evaluate(IndexContext(record, r));
  }
  Fail(kErrNoTag, "Unbekannter Index-Tag: " + std::string(tag));
}

void WorkArea::Impl::NoField(int i) { Fail(kErrField, "Feldnummer außerhalb der Tabelle: " + std::to_string(i)); }

void WorkArea::Impl::NotEditing() { Fail(kErrNotEditing, "Der Datensatz ist nicht im Bearbeitungsmodus."); }

void WorkArea::Impl::CloseIndex() {
  orders.clear();
  ntxFiles.clear();
  nsx.reset();
  order = 0;
}

void WorkArea::Impl::LoadOrders() {
  // Keep the NTX orders (after the NSX tags) and rebuild the NSX part.
  std::vector<OrderDesc> ntxOrders;
  for (OrderDesc& o : orders)
    if (o.ntx) ntxOrders.push_back(std::move(o));
  orders.clear();
  if (nsx) {
    const int n = nsx->TagCount();
    for (int t = 0; t < n; ++t) {
      TagSpec tagSpec = nsx->Tag(t);
      OrderDesc o;
      o.def.name = tagSpec.name;
      o.def.key = tagSpec.keyExpr;
      o.def.condition = tagSpec.condition;
      o.def.unique = tagSpec.unique;
      o.def.descending = tagSpec.descending;
      o.keyType = tagSpec.keyType;
      o.keyLength = tagSpec.keyLength;
      o.nsxTag = t;
      o.key = Expression::Compile(tagSpec.keyExpr, schema);
      if (!TrimBoth(tagSpec.condition).empty()) o.cond = Expression::Compile(tagSpec.condition, schema);
      o.cursor = nsx->NewCursor(t);
      orders.push_back(std::move(o));
    }
  }
  for (OrderDesc& o : ntxOrders) orders.push_back(std::move(o));
  if (order > static_cast<int>(orders.size())) order = 0;
  synced = false;
}

bool WorkArea::Impl::KeyFor(const OrderDesc& o, const char* record, std::uint32_t r, std::string& key) const {
  RecordEval ev(*this, false);
  return KeyFor(o, ev, record, r, key);
}

bool WorkArea::Impl::KeyFor(const OrderDesc& o, RecordEval& ev, const char* record, std::uint32_t r,
                            std::string& key) const {
  const EvalContext& ctx = ev.At(record, r);
  if (o.cond && !o.cond->Test(ctx)) return false;
  o.key->Evaluate(ctx, ev.scratch());
  if (o.ntx == nullptr) {
    MakeKeyInto(ev.scratch(), o.keyType, o.keyLength, key);
  } else {
    key = EntryKeyFromValue(o, ev.scratch());
  }
  return true;
}

RecordEval::RecordEval(const WorkArea::Impl& m, bool user) {
  ctx_ = user ? m.UserContext(nullptr, 0) : m.IndexContext(nullptr, 0);
  const WorkArea::Impl* mp = &m;
  ctx_.qkeyval = [mp, this](std::string_view tag) { return mp->QKeyVal(tag, ctx_.record, ctx_.recno); };
}

std::string WorkArea::Impl::EntryKeyFromValue(const OrderDesc& o, const Value& v) const {
  if (o.ntx == nullptr) return MakeKey(v, o.keyType, o.keyLength);
  // NTX files store keys as text: numbers right-aligned with their
  // decimals, dates as YYYYMMDD, logicals T/F.
  std::string s;
  switch (v.type) {
    case ValueType::Char: s = v.str; break;
    case ValueType::Date: s = DtosFromJulian(v.date); break;
    case ValueType::Logical: s = v.log ? "T" : "F"; break;
    case ValueType::Numeric: {
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, v.num, std::chars_format::fixed, o.ntxDecimals);
      s.assign(buf, res.ptr);
      if (static_cast<int>(s.size()) < o.keyLength) s.insert(0, static_cast<size_t>(o.keyLength) - s.size(), ' ');
      break;
    }
    case ValueType::Nil: break;
  }
  s.resize(static_cast<size_t>(o.keyLength), ' ');
  return s;
}

bool WorkArea::Impl::VisibleBits(std::uint32_t r) const {
  return !query || query->bits.Test(r);
}

bool WorkArea::Impl::Visible(std::uint32_t r, const char* record) const {
  if (!VisibleBits(r)) return false;
  if (env->DeletedHidden() && Dbf::IsDeleted(record)) return false;
  return true;
}

void WorkArea::Impl::ReadInto(std::uint32_t r, std::vector<char>& buf) {
  buf.resize(static_cast<size_t>(dbf->recordLength()));
  dbf->ReadRecord(r, buf.data());
}

void WorkArea::Impl::SetPhantom() {
  eof = true;
  recno = dbf->RecordCount() + 1;
  rec.resize(static_cast<size_t>(dbf->recordLength()));
  dbf->BlankRecord(rec.data());
  recLoaded = true;
  synced = false;
}

void WorkArea::Impl::SetRecord(std::uint32_t r) {
  ReadInto(r, rec);
  recno = r;
  eof = false;
  recLoaded = true;
}

void WorkArea::Impl::SetRecordLazy(std::uint32_t r) {
  recno = r;
  eof = false;
  recLoaded = false;
}

void WorkArea::Impl::LoadRec() const {
  rec.resize(static_cast<size_t>(dbf->recordLength()));
  dbf->ReadRecord(recno, rec.data());
  recLoaded = true;
}

void WorkArea::Impl::SyncCursor() {
  if (order == 0 || synced) return;
  OrderDesc& o = Ord(order);
  ahead = false;
  if (eof) {
    // Nothing to sync: Skip(-1) from EOF starts at the order's last entry.
    synced = true;
    return;
  }
  std::string key;
  if (KeyFor(o, Current().data(), recno, key)) {
    if (o.cursor->GoTo(key, recno)) {
      synced = true;
      return;
    }
  } else {
    key = EntryKeyFromValue(o, o.key->Evaluate(IndexContext(Current().data(), recno)));
    o.cursor->GoTo(key, recno);
  }
  // The record has no entry (condition false, unique duplicate, or an NTX
  // that does not know it): the cursor stands where its key would be.
  ahead = true;
  synced = true;
}

bool WorkArea::Impl::NaturalFirstFrom(std::uint32_t r, int dir) {
  std::uint32_t count = dbf->RecordCount();
  std::vector<char>& buf = scratch;
  while (true) {
    if (r == 0) return false;
    if (query) {
      // straight to the next hit: records between hits are not visible
      r = query->bits.NextSet(r, dir);
      if (r == 0) return false;
    }
    if (r > count) {
      if (dir < 0) {
        r = count;
        continue;
      }
      count = dbf->RefreshRecordCount();
      if (r > count) return false;
    }
    if (VisibleBits(r)) {
      if (!env->DeletedHidden()) {
        SetRecordLazy(r);
        return true;
      }
      ReadInto(r, buf);
      if (!Dbf::IsDeleted(buf.data())) {
        rec.swap(buf);
        recno = r;
        eof = false;
        recLoaded = true;
        return true;
      }
    }
    r = dir > 0 ? r + 1 : r - 1;
  }
}

bool WorkArea::Impl::CursorSettle(KeyCursor& c, int dir) {
  std::vector<char>& buf = scratch;
  while (c.Valid()) {
    const std::uint32_t r = c.RecNo();
    if (r > dbf->RecordCount()) dbf->RefreshRecordCount();
    if (r >= 1 && VisibleBits(r) && r <= dbf->RecordCount()) {
      if (!env->DeletedHidden()) {
        SetRecordLazy(r);
        synced = true;
        ahead = false;
        return true;
      }
      ReadInto(r, buf);
      if (!Dbf::IsDeleted(buf.data())) {
        rec.swap(buf);
        recno = r;
        eof = false;
        recLoaded = true;
        synced = true;
        ahead = false;
        return true;
      }
    }
    if (dir > 0)
      c.Next();
    else
      c.Prev();
  }
  return false;
}

void WorkArea::Impl::GoTopImpl() {
  bof = false;
  found = false;
  dbf->RefreshRecordCount();
  if (order == 0) {
    if (!NaturalFirstFrom(1, +1)) SetPhantom();
  } else {
    KeyCursor& c = *Ord(order).cursor;
    c.First();
    if (!CursorSettle(c, +1)) {
      SetPhantom();
      SyncCursor();
    }
  }
  if (eof) bof = true;
}

void WorkArea::Impl::GoBottomImpl() {
  bof = false;
  found = false;
  const std::uint32_t count = dbf->RefreshRecordCount();
  if (order == 0) {
    if (!NaturalFirstFrom(count, -1)) SetPhantom();
  } else {
    KeyCursor& c = *Ord(order).cursor;
    c.Last();
    if (!CursorSettle(c, -1)) {
      SetPhantom();
      SyncCursor();
    }
  }
  if (eof) bof = true;
}

// One visible record on in dir. Returns false when the move ran off the end
// (the caller sets EOF or BOF).
bool WorkArea::Impl::SkipOne(int dir) {
  if (order == 0) {
    std::uint32_t from;
    if (eof)
      from = dir > 0 ? 0 : dbf->RefreshRecordCount() + 1;
    else
      from = recno;
    if (dir > 0) {
      if (eof) return false;
      return NaturalFirstFrom(from + 1, +1);
    }
    if (from <= 1) return false;
    return NaturalFirstFrom(from - 1, -1);
  }
  SyncCursor();
  KeyCursor& c = *Ord(order).cursor;
  const std::uint32_t from = eof ? 0 : recno;
  const bool fromRead = recLoaded && !eof;
  bool moved;
  if (dir > 0) {
    if (eof) return false;
    if (!ahead) c.Next();
    ahead = false;
    moved = CursorSettle(c, +1);
  } else {
    if (eof) {
      c.Last();
    } else {
      c.Prev();
    }
    ahead = false;
    moved = CursorSettle(c, -1);
  }
  NoteOrderStep(c, dir, from, fromRead, moved);
  return moved;
}

void WorkArea::Impl::NoteOrderStep(KeyCursor& c, int dir, std::uint32_t from, bool fromRead, bool moved) {
  if (!dbf->exclusive()) return;  // shared: every record read goes to the file
  OrderWalk& w = walk;
  if (!moved) {
    // The walk is over: the records read ahead are not wanted any more.
    if (w.batch != 0) dbf->DropReadAhead();
    w = OrderWalk{};
    return;
  }
  const bool goesOn = fromRead && from != 0 && from == w.last && dir == w.dir;
  w.last = recno;
  w.dir = dir;
  if (!goesOn) {
    w.steps = 0;
    w.batch = 0;
    w.wholeTried = false;
    return;
  }
  if (++w.steps < kWalkSteps || dbf->ReadAheadLeft() > 0) return;
  const std::size_t most = std::max<std::size_t>(1, dbf->ReadAheadBytes() / static_cast<std::size_t>(dbf->recordLength()));
  if (w.batch == 0) {
    w.batch = kFirstReadAhead;
  } else if (w.wholeTried || (w.batch < kWholeAfter && w.batch * 4 < most)) {
    w.batch = std::min(most, w.batch * 4);
  } else {
    // A long walk: all the rest at once, which the table reads in one pass
    // (through a temporary file when it does not fit in memory). Once only:
    // where that keeps nothing, batches of what fits follow.
    w.batch = std::max<std::size_t>(most, dbf->RecordCount());
    w.wholeTried = true;
  }
  try {
    c.Ahead(dir, w.batch, w.recs);
  } catch (const EngineError&) {
    w.recs.clear();  // the walk's next step meets it
  }
  if (w.recs.size() > 1 && w.recs.front() == recno) dbf->ReadAhead(w.recs);
  if (w.batch > most) {
    w.batch = most;
    std::vector<std::uint32_t>().swap(w.recs);  // the table keeps its own copy
  }
}

// ---------------------------------------------------------------------------
// Keys

void WorkArea::Impl::UpdateKeys(std::uint32_t r, const char* before, const char* after) {
  std::string oldKey, newKey;
  RecordEval ev(*this, false);
  std::vector<std::pair<int, std::string>> gaps;
  for (OrderDesc& o : orders) {
    if (o.nsxTag < 0) continue;
    const bool hadOld = before != nullptr && KeyFor(o, ev, before, r, oldKey);
    const bool hasNew = after != nullptr && KeyFor(o, ev, after, r, newKey);
    if (hadOld && hasNew && oldKey == newKey) {
      // A unique duplicate that was left out stays left out; a record that
      // holds its key keeps it.
      continue;
    }
    bool removed = false;
    if (hadOld) removed = nsx->Remove(o.nsxTag, oldKey, r);
    if (hasNew) nsx->Insert(o.nsxTag, newKey, r);
    if (o.def.unique && removed && !(hasNew && newKey == oldKey)) gaps.emplace_back(o.nsxTag, oldKey);
  }
  if (!gaps.empty()) FillUniqueGaps(gaps, r, before, after);
}

namespace {

// An expression text with the blanks and the case of everything outside
// string literals dropped, for comparing two expressions by their text.
std::string NormalizedText(std::string_view text) {
  std::string out;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '[') quote = ']';
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// The character fields that a key expression concatenates, "A+B+C" or
// "UPPER(A+B+C)"; empty for any other expression. Keys of such a tag are
// equal exactly when each field is (fixed widths), upper-cased if so.
struct KeyFields {
  std::vector<int> fields;
  bool upper = false;
};

KeyFields FieldsOfKey(const std::string& key, const TableSchema& schema, int keyLength) {
  std::string t = NormalizedText(key);
  KeyFields kf;
  if (t.size() > 7 && t.compare(0, 6, "UPPER(") == 0 && t.back() == ')') {
    kf.upper = true;
    t = t.substr(6, t.size() - 7);
  }
  int width = 0;
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t plus = t.find('+', start);
    if (plus == std::string::npos) plus = t.size();
    const std::string name = t.substr(start, plus - start);
    const int f = name.empty() || name.find_first_of("()\"'[].,-*/$<>=!") != std::string::npos
                      ? -1
                      : schema.FindField(name);
    if (f < 0 || schema.fields[static_cast<size_t>(f)].type != 'C') return {};
    kf.fields.push_back(f);
    width += schema.fields[static_cast<size_t>(f)].len;
    start = plus + 1;
  }
  if (width != keyLength) return {};  // a cut key does not fix its last fields
  return kf;
}

// Whether every record that meets condition `target` meets `helper` (both
// as NormalizedText): no condition, the same one, or target is helper
// ".AND." more (and neither has an .OR. that could bind weaker).
bool ConditionImplies(const std::string& target, const std::string& helper) {
  if (helper.empty() || helper == target) return true;
  if (target.find(".OR.") != std::string::npos || helper.find(".OR.") != std::string::npos) return false;
  return target.size() > helper.size() + 5 && target.compare(0, helper.size(), helper) == 0 &&
         target.compare(helper.size(), 5, ".AND.") == 0;
}

}  // namespace

// Unique tags lost the holders of some keys: for each, the lowest other
// record that has the key and meets the condition takes it, as a rebuild
// would give it. The candidates come from another tag that holds every
// record which could take the key: one with the same key expression, no
// condition and no uniqueness; else one whose key concatenates some or all
// of the target key's fields, in any order, with a condition that every
// qualifying record meets, looked up with its key of the record that left
// the gap (records with the target's key have that key too). Only gaps that
// no tag can name candidates for are filled in one read of the table (kept
// for tables without such a tag: O(records) per change of a key holder).
void WorkArea::Impl::FillUniqueGaps(std::vector<std::pair<int, std::string>>& gaps, std::uint32_t skipRecno,
                                    const char* before, const char* skipBuf) {
  std::vector<char> buf(static_cast<size_t>(dbf->recordLength()));
  std::string k;
  RecordEval ev(*this, false);
  auto orderOf = [&](int tagIndex) -> OrderDesc* {
    for (OrderDesc& o : orders)
      if (o.nsxTag == tagIndex) return &o;
    return nullptr;
  };
  // Candidates are read one by one (a few records here and there); the
  // scan reads through the read-ahead window.
  auto recordData = [&](std::uint32_t r, bool scanning = false) -> const char* {
    if (r == skipRecno) return skipBuf;
    if (scanning)
      dbf->ReadRecordBuffered(r, buf.data());
    else
      dbf->ReadRecord(r, buf.data());
    return buf.data();
  };
  // The lowest of the records at `key` of helper tag o that meets the
  // target's condition with the gap's key takes it.
  auto fillFrom = [&](const OrderDesc& o, const std::string& helperKey, OrderDesc& target, const std::string& key) {
    std::unique_ptr<KeyCursor> c = nsx->NewCursor(o.nsxTag);
    std::vector<std::uint32_t> candidates;
    if (c->Seek(helperKey) == SeekResult::Found) {
      while (c->Valid() && c->Key() == helperKey) {
        candidates.push_back(c->RecNo());
        c->Next();
      }
    }
    std::sort(candidates.begin(), candidates.end());
    for (std::uint32_t r : candidates) {
      const char* data = recordData(r);
      if (data != nullptr && KeyFor(target, ev, data, r, k) && k == key) {
        nsx->Insert(target.nsxTag, key, r);
        break;
      }
    }
  };
  std::vector<std::pair<OrderDesc*, std::string>> scan;
  for (auto& [tagIndex, key] : gaps) {
    OrderDesc* target = orderOf(tagIndex);
    if (target == nullptr) continue;
    const OrderDesc* same = nullptr;
    for (const OrderDesc& o : orders) {
      if (o.nsxTag < 0 || o.nsxTag == tagIndex || o.def.unique || o.cond) continue;
      if (Upper(TrimBoth(o.def.key)) != Upper(TrimBoth(target->def.key)) || o.keyLength != target->keyLength ||
          o.def.descending != target->def.descending)
        continue;
      same = &o;
      break;
    }
    if (same != nullptr) {
      fillFrom(*same, key, *target, key);
      continue;
    }
    const OrderDesc* best = nullptr;
    std::size_t bestFields = 0;
    if (before != nullptr && target->keyType == KeyType::Char) {
      const KeyFields want = FieldsOfKey(target->def.key, schema, target->keyLength);
      const std::string cond = NormalizedText(target->def.condition);
      for (const OrderDesc& o : orders) {
        if (o.nsxTag < 0 || o.nsxTag == tagIndex || o.def.unique || o.def.descending || want.fields.empty() ||
            o.keyType != KeyType::Char || !ConditionImplies(cond, NormalizedText(o.def.condition)))
          continue;
        const KeyFields have = FieldsOfKey(o.def.key, schema, o.keyLength);
        // Equal target keys give equal helper keys only when the helper
        // looks at target fields alone, upper-cased where the target is.
        if (have.fields.empty() || (want.upper && !have.upper) || have.fields.size() <= bestFields) continue;
        bool within = true;
        for (int f : have.fields)
          if (std::find(want.fields.begin(), want.fields.end(), f) == want.fields.end()) within = false;
        if (!within) continue;
        best = &o;
        bestFields = have.fields.size();
      }
    }
    if (best != nullptr) {
      std::string helperKey = EntryKeyFromValue(*best, best->key->Evaluate(ev.At(before, skipRecno)));
      fillFrom(*best, helperKey, *target, key);
      continue;
    }
    scan.emplace_back(target, key);
  }
  if (scan.empty()) return;
  const std::uint32_t count = dbf->RefreshRecordCount();
  for (std::uint32_t r = 1; r <= count && !scan.empty(); ++r) {
    const char* data = recordData(r, true);
    if (data == nullptr) continue;
    for (size_t i = 0; i < scan.size();) {
      if (KeyFor(*scan[i].first, ev, data, r, k) && k == scan[i].second) {
        nsx->Insert(scan[i].first->nsxTag, k, r);
        scan.erase(scan.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
}

void WorkArea::Impl::WriteRecordWithKeys(std::uint32_t r, const std::vector<char>& before,
                                         std::vector<char>& after) {
  if (!nsx || orders.empty()) {
    dbf->WriteRecord(r, after.data());
    return;
  }
  // Keys first: the first changed page puts the "in update" mark on disk,
  // so a crash after the record write below is caught by the mark.
  NsxIndex::Update upd(*nsx);
  UpdateKeys(r, before.data(), after.data());
  try {
    dbf->WriteRecord(r, after.data());
  } catch (...) {
    try {
      UpdateKeys(r, after.data(), before.data());
    } catch (...) {
    }
    throw;
  }
  upd.Commit();
}

void WorkArea::Impl::CollectKeys(const std::vector<const OrderDesc*>& os, const std::vector<KeyBuffer*>& keys,
                                 const std::function<void(std::uint32_t, std::uint32_t)>& step) {
  const std::uint32_t count = dbf->RefreshRecordCount();
  for (KeyBuffer* k : keys) k->Reserve(count);
  const std::size_t threads = std::min<std::size_t>(os.size(), static_cast<std::size_t>(NsxIndex::BuildThreads()));
  if (threads <= 1 || count < kCollectParallelFrom) {
    std::string key;
    RecordEval ev(*this, false);
    for (std::uint32_t r = 1; r <= count; ++r) {
      const char* rec = dbf->BufferedRecord(r);
      for (std::size_t i = 0; i < os.size(); ++i) {
        if (KeyFor(*os[i], ev, rec, r, key)) keys[i]->Add(key, r);
      }
      if (step) step(r, count);
    }
    return;
  }
  // Several tags: the records come in batches, read on one thread at a
  // time; the tags' keys of a batch are made at the same time, each tag by
  // one thread, so that every buffer gets its keys in record order, as on
  // one thread. The threads meet after every batch; the last one to arrive
  // reads the next batch. Progress is reported on the calling thread.
  const std::size_t rl = static_cast<std::size_t>(dbf->recordLength());
  const std::uint32_t perBatch = std::clamp<std::uint32_t>(count / 8, 64, kCollectBatch);
  std::vector<char> batch(perBatch * rl);
  std::uint32_t first = 1;  // record number of batch[0]
  std::uint32_t n = 0;      // records in the batch
  std::uint32_t doneUpTo = 0;
  bool stop = false;
  struct Failure {
    std::uint32_t recno = 0;
    std::exception_ptr error;
  };
  std::vector<Failure> failed(os.size());
  Failure readFailure, stepFailure;
  std::atomic<bool> stepFailed{false};
  std::atomic<std::size_t> nextTag{0};
  auto fill = [&]() noexcept {
    first += n;
    n = 0;
    if (stop || readFailure.error || stepFailed) {
      stop = true;
      return;
    }
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(perBatch, count - first + 1));
    try {
      for (; n < want; ++n) std::memcpy(batch.data() + n * rl, dbf->BufferedRecord(first + n), rl);
    } catch (...) {
      readFailure = {first + n, std::current_exception()};
    }
    if (n == 0) stop = true;
  };
  auto completion = [&]() noexcept {
    doneUpTo = first + n - 1;
    for (const Failure& f : failed)
      if (f.error) stop = true;
    nextTag = 0;
    fill();
  };
  fill();
  std::barrier sync(static_cast<std::ptrdiff_t>(threads), completion);
  auto work = [&](bool caller) {
    RecordEval ev(*this, false);
    std::string key;
    std::uint32_t reported = 0;
    while (!stop) {
      for (std::size_t i; (i = nextTag.fetch_add(1)) < os.size();) {
        if (failed[i].error) continue;
        std::uint32_t r = first;
        try {
          for (std::uint32_t k = 0; k < n; ++k, ++r)
            if (KeyFor(*os[i], ev, batch.data() + k * rl, r, key)) keys[i]->Add(key, r);
        } catch (...) {
          failed[i] = {r, std::current_exception()};
        }
      }
      sync.arrive_and_wait();
      if (caller && step && !stepFailed) {
        try {
          while (reported < doneUpTo) step(++reported, count);
        } catch (...) {
          stepFailure = {reported, std::current_exception()};
          stepFailed = true;
        }
      }
    }
  };
  std::vector<std::thread> pool;
  std::size_t started = 1;
  try {
    for (; started < threads; ++started) pool.emplace_back(work, false);
  } catch (...) {
    // no more threads to be had: the ones running and this one do the work
    for (std::size_t k = started; k < threads; ++k) sync.arrive_and_drop();
  }
  work(true);
  for (std::thread& th : pool) th.join();
  // The error a pass on one thread would have met first: the lowest record
  // (its keys, in the order of the tags, before its progress step), a
  // record that could not be read before its keys.
  const Failure* firstFailure = nullptr;
  for (const Failure& f : failed)
    if (f.error && (!firstFailure || f.recno < firstFailure->recno)) firstFailure = &f;
  if (readFailure.error && (!firstFailure || readFailure.recno <= firstFailure->recno)) firstFailure = &readFailure;
  if (stepFailure.error && (!firstFailure || stepFailure.recno < firstFailure->recno)) firstFailure = &stepFailure;
  if (firstFailure) std::rethrow_exception(firstFailure->error);
}

void WorkArea::Impl::FitNumber(const FieldDef& f, double v, char* dst) const {
  const int width = f.len;
  const int dec = f.dec;
  // A value that is no number, or that is none any more once scaled to its
  // decimals (1e308 with two decimals), would be written as the text "inf"
  // or "nan", which is no xBase number: refused before anything is written.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                       1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  const double p = dec >= 0 && dec <= 20 ? kPowers[dec] : std::pow(10.0, dec);
  const double scaled = std::round(std::fabs(v) * p);
  if (!std::isfinite(v) || !std::isfinite(scaled)) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", v);
    Fail(kErrRange, std::string(shown) + " passt nicht in das Zahlenfeld " + f.name + " (" + std::to_string(width) +
                        "," + std::to_string(dec) + ").");
  }
  char buf[400];
  std::string_view text;
  if (scaled < 4503599627370496.0) {
    // Below 2^52 the quotient scaled / p, written with dec decimals, has
    // exactly the digits of the integer scaled: write those (no sign for
    // a value that rounds to zero).
    std::uint64_t u = static_cast<std::uint64_t>(scaled);
    char* end = buf + sizeof buf;
    char* q = end;
    for (int d = 0; d < dec; ++d, u /= 10) *--q = static_cast<char>('0' + u % 10);
    if (dec > 0) *--q = '.';
    do {
      *--q = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0 && scaled != 0) *--q = '-';
    text = std::string_view(q, static_cast<std::size_t>(end - q));
  } else {
    auto res = std::to_chars(buf, buf + sizeof buf, (v < 0 ? -scaled : scaled) / p, std::chars_format::fixed, dec);
    text = std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
    if (text == "-0" || (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string_view::npos))
      text.remove_prefix(1);
  }
  if (static_cast<int>(text.size()) > width) {
    std::memset(dst, '*', static_cast<size_t>(width));
    return;
  }
  std::memset(dst, ' ', static_cast<size_t>(width));
  std::memcpy(dst + (width - static_cast<int>(text.size())), text.data(), text.size());
}

// ---------------------------------------------------------------------------
// WorkArea

WorkArea::WorkArea(std::shared_ptr<Environment> env) : impl_(std::make_unique<Impl>()) {
  impl_->env = env ? std::move(env) : std::make_shared<Environment>();
}

WorkArea::~WorkArea() {
  if (impl_) Close();
}

WorkArea::WorkArea(WorkArea&&) noexcept = default;
WorkArea& WorkArea::operator=(WorkArea&&) noexcept = default;

const std::shared_ptr<Environment>& WorkArea::GetEnvironment() const { return impl_->env; }

void WorkArea::SetEnvironment(std::shared_ptr<Environment> env) {
  if (env) impl_->env = std::move(env);
}

void WorkArea::Open(const std::string& path, const OpenOptions& options) {
  Impl& m = *impl_;
  if (m.dbf) Fail(kErrArgument, "Die Tabelle ist bereits geöffnet.");
  DbfOpenOptions dopt;
  dopt.exclusive = options.exclusive;
  dopt.readOnly = options.readOnly;
  dopt.fs = options.fs;
  dopt.readAheadBytes = options.readAheadBytes;
  std::unique_ptr<Dbf> dbf = Dbf::Open(path, dopt);
  m.path = path;
  m.options = options;
  m.schema.fields.clear();
  for (const FieldDef& f : dbf->fields()) {
    FieldRef r;
    r.name = f.name;
    r.type = IsMemoField(f) ? 'M' : f.type;
    r.len = f.len;
    r.dec = f.dec;
    r.offset = f.offset;
    m.schema.fields.push_back(r);
  }
  m.schema.orders = &m.orders;
  m.dbf = std::move(dbf);
  m.indexState = IndexState::None;
  m.indexProblem.clear();
  m.order = 0;
  m.state = EditState::Browse;
  m.query.reset();

  // The production index: the DBF's name with ".NSX" (".nsx" for ".dbf").
  std::string base = path;
  std::string ext = ".NSX";
  const size_t dot = base.find_last_of('.');
  const size_t slash = base.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string e = base.substr(dot);
    if (e.size() > 1 && e[1] >= 'a' && e[1] <= 'z') ext = ".nsx";
    base.resize(dot);
  }
  m.nsxPath = base + ext;
  if (options.openIndex && m.Files().Exists(m.nsxPath)) {
    const NsxIndex::Mode mode = options.readOnly   ? NsxIndex::Mode::ReadOnly
                                : options.exclusive ? NsxIndex::Mode::Exclusive
                                                    : NsxIndex::Mode::Shared;
    try {
      m.nsx = NsxIndex::Open(m.nsxPath, mode, m.IndexOptions());
      m.LoadOrders();
      m.indexState = IndexState::Ok;
    } catch (const EngineError& e) {
      if (e.code() == kErrOpen || e.code() == kErrExclusive || e.code() == kErrLock) {
        m.CloseIndex();
        m.dbf.reset();
        throw;
      }
      // Half-written, damaged, or with an expression we cannot compile: not
      // used, reported, and rebuilt by the table's reorganisation.
      m.CloseIndex();
      m.indexState = IndexState::Stale;
      m.indexProblem = e.what();
    }
  }
  m.GoTopImpl();
}

void WorkArea::Close() {
  Impl& m = *impl_;
  if (!m.dbf) return;
  try {
    Cancel();
  } catch (...) {
  }
  m.query.reset();
  m.CloseIndex();
  m.dbf->Close();
  m.dbf.reset();
  m.indexState = IndexState::None;
  m.rec.clear();
  m.recLoaded = true;
  m.eof = true;
  m.recno = 1;
}

bool WorkArea::IsOpen() const { return impl_->dbf != nullptr; }
const std::string& WorkArea::Path() const { return impl_->path; }
bool WorkArea::Exclusive() const { return impl_->dbf && impl_->options.exclusive; }
bool WorkArea::ReadOnly() const { return impl_->dbf && impl_->options.readOnly; }
IndexState WorkArea::GetIndexState() const { return impl_->indexState; }
std::string WorkArea::IndexProblem() const { return impl_->indexProblem; }

int WorkArea::FieldCount() const {
  impl_->RequireOpen();
  return static_cast<int>(impl_->dbf->fields().size());
}
const FieldDef& WorkArea::Field(int index) const { return impl_->Fld(index); }
int WorkArea::FieldIndex(std::string_view name) const {
  impl_->RequireOpen();
  return impl_->dbf->FieldIndex(name);
}
int WorkArea::RecordLength() const {
  impl_->RequireOpen();
  return impl_->dbf->recordLength();
}
int WorkArea::F(std::string_view name) const {
  const int i = FieldIndex(name);
  if (i < 0) Fail(kErrField, "Feld nicht gefunden: " + std::string(name));
  return i;
}

std::uint32_t WorkArea::RecNo() const { return impl_->recno; }
std::uint32_t WorkArea::RecCount() {
  impl_->RequireOpen();
  return impl_->dbf->RefreshRecordCount();
}
bool WorkArea::Bof() const { return impl_->bof; }
bool WorkArea::Eof() const { return impl_->eof; }
bool WorkArea::Found() const { return impl_->found; }
bool WorkArea::Deleted() const {
  if (impl_->eof || impl_->Current().empty()) return false;
  return Dbf::IsDeleted(impl_->Current().data());
}

static void RequireBrowse(const WorkArea::Impl& m) {
  if (m.state != EditState::Browse)
    Fail(kErrArgument, "Der Datensatz wird noch bearbeitet (Speichern oder Abbrechen).");
}

void WorkArea::GoTo(std::uint32_t recno) {
  Impl& m = *impl_;
  m.RequireOpen();
  RequireBrowse(m);
  m.bof = false;
  m.found = false;
  const std::uint32_t count = m.dbf->RefreshRecordCount();
  if (recno >= 1 && recno <= count) {
    m.SetRecordLazy(recno);
  } else {
    m.SetPhantom();
  }
  m.synced = false;
}

void WorkArea::GoTop() {
  impl_->RequireOpen();
  RequireBrowse(*impl_);
  impl_->GoTopImpl();
}

void WorkArea::GoBottom() {
  impl_->RequireOpen();
  RequireBrowse(*impl_);
  impl_->GoBottomImpl();
}

void WorkArea::Skip(long n) {
  Impl& m = *impl_;
  m.RequireOpen();
  RequireBrowse(m);
  m.found = false;
  m.bof = false;
  if (n == 0) {
    if (!m.eof) {
      m.dbf->DropCache();
      m.SetRecord(m.recno);
    }
    return;
  }
  const int dir = n > 0 ? 1 : -1;
  // unsigned: the magnitude of the most negative count fits there
  unsigned long left = n > 0 ? static_cast<unsigned long>(n) : 0UL - static_cast<unsigned long>(n);
  while (left-- > 0) {
    if (!m.SkipOne(dir)) {
      if (dir > 0) {
        m.SetPhantom();
        m.SyncCursor();
      } else {
        // Past the first visible record: stay on it with BOF set.
        m.GoTopImpl();
        m.bof = true;
      }
      return;
    }
  }
}

void WorkArea::Refresh() {
  Impl& m = *impl_;
  m.RequireOpen();
  m.dbf->DropCache();
  m.dbf->RefreshRecordCount();
  if (m.nsx) {
    const int before = static_cast<int>(m.orders.size());
    try {
      if (m.nsx->TagCount() != before - static_cast<int>(m.ntxFiles.size())) m.LoadOrders();
    } catch (const EngineError& e) {
      if (e.code() != kErrIndexStale && e.code() != kErrCorrupt) throw;
      m.CloseIndex();
      m.indexState = IndexState::Stale;
      m.indexProblem = e.what();
    }
  }
  if (m.state == EditState::Browse) {
    if (!m.eof && m.recno <= m.dbf->RecordCount())
      m.SetRecord(m.recno);
    else
      m.SetPhantom();
  }
  m.synced = false;
}

// ---- orders

int WorkArea::OrderCount() const { return static_cast<int>(impl_->orders.size()); }
int WorkArea::Order() const { return impl_->order; }

int WorkArea::SetOrder(int n) {
  Impl& m = *impl_;
  m.RequireOpen();
  if (n < 0 || n > static_cast<int>(m.orders.size()))
    Fail(kErrNoTag, "Indexreihenfolge " + std::to_string(n) + " gibt es nicht.");
  const int prev = m.order;
  if (n != m.order) {
    m.order = n;
    m.synced = false;
  }
  return prev;
}

int WorkArea::OrderByName(std::string_view name) const {
  for (size_t i = 0; i < impl_->orders.size(); ++i)
    if (SameName(impl_->orders[i].def.name, name)) return static_cast<int>(i) + 1;
  return 0;
}

TagDef WorkArea::OrderInfo(int n) const {
  if (n < 1 || n > static_cast<int>(impl_->orders.size())) return {};
  return impl_->Ord(n).def;
}

int WorkArea::CreateTag(const TagDef& tag, const GaugeFn& progress) {
  return CreateTags({tag}, progress).front();
}

std::vector<int> WorkArea::CreateTags(const std::vector<TagDef>& defs, const GaugeFn& progress) {
  Impl& m = *impl_;
  m.RequireOpen();
  RequireBrowse(m);
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  if (!m.options.exclusive)
    Fail(kErrExclusive, "Ein Index-Tag kann nur bei exklusiver Benutzung der Tabelle angelegt werden.");
  if (defs.empty()) return {};
  std::vector<OrderDesc> descs;
  std::vector<TagSpec> specs;
  for (const TagDef& tag : defs) {
    const std::string name = Upper(TrimBoth(tag.name));
    if (name.empty() || name.size() > 10) Fail(kErrArgument, "Ungültiger Tag-Name: " + tag.name);

    OrderDesc o;
    o.def = tag;
    o.def.name = name;
    o.key = Expression::Compile(tag.key, m.schema);
    if (!TrimBoth(tag.condition).empty()) o.cond = Expression::Compile(tag.condition, m.schema);
    ValueType vt = o.key->ResultType();
    int len = o.key->ResultLength();
    if (vt == ValueType::Nil) {
      std::vector<char> blank(static_cast<size_t>(m.dbf->recordLength()));
      m.dbf->BlankRecord(blank.data());
      Value v = o.key->Evaluate(m.IndexContext(blank.data(), 1));
      vt = v.type;
      len = KeyLengthOf(v);
    }
    switch (vt) {
      case ValueType::Char: o.keyType = KeyType::Char; break;
      case ValueType::Numeric: o.keyType = KeyType::Numeric; len = 8; break;
      case ValueType::Date: o.keyType = KeyType::Date; len = 8; break;
      case ValueType::Logical: o.keyType = KeyType::Logical; len = 1; break;
      case ValueType::Nil: Fail(kErrType, "Der Schlüsselausdruck hat keinen Typ: " + tag.key);
    }
    if (len < 1 || len > kMaxKeyLength)
      Fail(kErrArgument, "Der Schlüssel von " + name + " ist " + std::to_string(len) + " Zeichen lang (höchstens " +
                             std::to_string(kMaxKeyLength) + ").");
    o.keyLength = len;
    TagSpec tagSpec;
    tagSpec.name = name;
    tagSpec.keyExpr = tag.key;
    tagSpec.condition = tag.condition;
    tagSpec.keyType = o.keyType;
    tagSpec.keyLength = len;
    tagSpec.unique = tag.unique;
    tagSpec.descending = tag.descending;
    descs.push_back(std::move(o));
    specs.push_back(std::move(tagSpec));
  }

  if (!m.nsx) {
    m.nsx = NsxIndex::Create(m.nsxPath, NsxIndex::Mode::Exclusive, m.IndexOptions());
    m.indexState = IndexState::Ok;
    m.indexProblem.clear();
  }
  std::vector<std::unique_ptr<KeyBuffer>> buffers;
  std::vector<KeyBuffer*> keys;
  std::vector<const OrderDesc*> orders;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    buffers.push_back(std::make_unique<KeyBuffer>(specs[i].keyLength, KeyBuffer::ChunkFor(specs.size())));
    keys.push_back(buffers.back().get());
    orders.push_back(&descs[i]);
  }
  int lastPercent = 0;
  auto report = [&](int percent) {
    if (progress && percent > lastPercent) {
      lastPercent = percent;
      progress(percent);
    }
  };
  m.CollectKeys(orders, keys, [&](std::uint32_t done, std::uint32_t total) {
    if (total > 0) report(static_cast<int>(static_cast<std::uint64_t>(done) * 50 / total));
  });
  std::vector<int> numbers = m.nsx->CreateTags(specs, keys, [&](std::uint64_t done, std::uint64_t total) {
    if (total > 0) report(50 + static_cast<int>(done * 50 / total));
  });
  report(100);
  if (!m.dbf->productionIndex()) m.dbf->SetProductionIndex(true);
  // The current order stays current: an NTX order moves up behind a new tag.
  const int keepOrder = m.order;
  const NtxIndex* keepNtx = keepOrder > 0 ? m.Ord(keepOrder).ntx : nullptr;
  m.LoadOrders();
  m.order = keepOrder <= static_cast<int>(m.orders.size()) ? keepOrder : 0;
  if (keepNtx != nullptr) {
    for (size_t i = 0; i < m.orders.size(); ++i)
      if (m.orders[i].ntx == keepNtx) m.order = static_cast<int>(i) + 1;
  }
  m.synced = false;
  for (int& n : numbers) ++n;
  return numbers;
}

int WorkArea::OpenNtx(const std::string& path) {
  Impl& m = *impl_;
  m.RequireOpen();
  std::unique_ptr<NtxIndex> ntx = NtxIndex::Open(path);
  OrderDesc o;
  std::string name = path;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  o.def.name = Upper(name).substr(0, 10);
  o.def.key = ntx->keyExpr();
  o.def.condition = ntx->condition();
  o.def.unique = ntx->unique();
  o.def.descending = ntx->descending();
  o.keyType = KeyType::Char;
  o.keyLength = ntx->keyLength();
  o.ntxDecimals = ntx->decimals();
  o.key = Expression::Compile(ntx->keyExpr(), m.schema);
  if (!TrimBoth(ntx->condition()).empty()) o.cond = Expression::Compile(ntx->condition(), m.schema);
  o.cursor = ntx->NewCursor();
  o.ntx = ntx.get();
  m.ntxFiles.push_back(std::move(ntx));
  m.orders.push_back(std::move(o));
  return static_cast<int>(m.orders.size());
}

void WorkArea::SetOemTranslation(bool on) { impl_->oem = on; }
bool WorkArea::OemTranslation() const { return impl_->oem; }

Value WorkArea::CurrentKey() const {
  const Impl& m = *impl_;
  if (m.order == 0 || m.eof) return {};
  return m.Ord(m.order).key->Evaluate(m.IndexContext(m.Current().data(), m.recno));
}

Value WorkArea::KeyValue(std::string_view tag) const {
  const Impl& m = *impl_;
  m.RequireOpen();
  return m.QKeyVal(tag, m.Current().data(), m.recno);
}

// ---- seek

bool WorkArea::Seek(std::string_view key) {
  Impl& m = *impl_;
  m.RequireOpen();
  if (m.order == 0) Fail(kErrNoTag, "Suchen ist nur in einer Indexreihenfolge möglich.");
  const OrderDesc& o = m.Ord(m.order);
  switch (o.keyType) {
    case KeyType::Numeric:
      if (o.ntx == nullptr) return Seek(Value::Num(ParseNumber(key)));
      break;
    case KeyType::Date:
      if (o.ntx == nullptr) return Seek(Value::DateJ(JulianFromDtos(TrimBoth(key))));
      break;
    default: break;
  }
  return Seek(Value::Char(std::string(key)));
}

bool WorkArea::Seek(const Value& keyIn) {
  Impl& m = *impl_;
  m.RequireOpen();
  RequireBrowse(m);
  if (m.order == 0) Fail(kErrNoTag, "Suchen ist nur in einer Indexreihenfolge möglich.");
  OrderDesc& o = m.Ord(m.order);
  m.bof = false;
  m.found = false;

  Value key = keyIn;
  if (key.type == ValueType::Char && m.oem) key.str = charset::AnsiToOem(key.str);
  std::string bytes;
  if (o.ntx != nullptr) {
    bytes = key.type == ValueType::Char ? key.str : m.EntryKeyFromValue(o, key);
    if (static_cast<int>(bytes.size()) > o.keyLength) bytes.resize(static_cast<size_t>(o.keyLength));
    if (m.env->Exact()) bytes.resize(static_cast<size_t>(o.keyLength), ' ');
  } else if (key.type == ValueType::Char && o.keyType == KeyType::Char && m.env->Exact()) {
    bytes = MakeKey(key, o.keyType, o.keyLength);
  } else {
    bytes = MakeSeekKey(key, o.keyType, o.keyLength);
  }

  KeyCursor& c = *o.cursor;
  const SeekResult r = c.Seek(bytes);
  bool landed = false;
  if (r != SeekResult::End) landed = m.CursorSettle(c, +1);
  if (landed) {
    const std::string_view k = c.Key();
    const bool match = k.size() >= bytes.size() && k.substr(0, bytes.size()) == bytes;
    if (match) {
      m.found = true;
      return true;
    }
    if (m.env->SoftSeek()) return false;
  }
  m.SetPhantom();
  m.SyncCursor();
  return false;
}

// ---- queries

std::uint32_t WorkArea::SetQuery(std::string_view expr) {
  Impl& m = *impl_;
  m.RequireOpen();
  RequireBrowse(m);
  if (TrimBoth(expr).empty()) {
    m.query.reset();
    return 0;
  }
  auto q = std::make_unique<ActiveQuery>();
  q->text = std::string(expr);
  q->expr = Expression::Compile(expr, m.schema);
  const std::uint32_t count = m.dbf->RefreshRecordCount();
  q->bits.Resize(count);
  std::uint32_t visible = 0;
  const bool hidden = m.env->DeletedHidden();
  RecordEval ev(m, true);
  for (std::uint32_t r = 1; r <= count; ++r) {
    const char* rec = m.dbf->BufferedRecord(r);
    if (q->expr->Test(ev.At(rec, r))) {
      q->bits.Set(r, true);
      if (!hidden || !Dbf::IsDeleted(rec)) ++visible;
    }
  }
  m.query = std::move(q);
  m.GoTopImpl();
  return visible;
}

bool WorkArea::QueryActive() const { return impl_->query != nullptr; }
const std::string& WorkArea::QueryText() const {
  static const std::string empty;
  return impl_->query ? impl_->query->text : empty;
}
std::uint32_t WorkArea::QueryCount() const { return impl_->query ? impl_->query->bits.Count() : 0; }

void WorkArea::SetQueryBit(std::uint32_t recno, bool on) {
  Impl& m = *impl_;
  m.RequireOpen();
  if (!m.query) {
    m.query = std::make_unique<ActiveQuery>();
    m.query->bits.Resize(m.dbf->RefreshRecordCount());
  }
  m.query->bits.Set(recno, on);
}

bool WorkArea::QueryBit(std::uint32_t recno) const { return impl_->query && impl_->query->bits.Test(recno); }

// ---- fields

std::string WorkArea::GetRaw(int field) const {
  const FieldDef& f = impl_->Fld(field);
  const std::vector<char>& b = impl_->Current();
  return std::string(b.data() + f.offset, static_cast<size_t>(f.len));
}

std::string WorkArea::GetString(int field) const {
  const FieldDef& f = impl_->Fld(field);
  const std::vector<char>& b = impl_->Current();
  const std::string raw(b.data() + f.offset, static_cast<size_t>(f.len));
  if (IsMemoField(f)) return GetMemo(field);
  switch (f.type) {
    case 'C': return impl_->oem ? charset::OemToAnsi(raw) : raw;
    case 'N':
    case 'F': return TrimBoth(raw);
    case 'D': return impl_->env->FormatDate(JulianFromDtos(raw));
    case 'L': return GetLogical(field) ? "T" : "F";
    default: return raw;
  }
}

double WorkArea::GetNumber(int field) const {
  const FieldDef& f = impl_->Fld(field);
  if (f.type != 'N' && f.type != 'F') Fail(kErrField, "Feld " + f.name + " ist kein Zahlenfeld.");
  const std::vector<char>& b = impl_->Current();
  return ParseNumber(std::string_view(b.data() + f.offset, static_cast<size_t>(f.len)));
}

std::int32_t WorkArea::GetDate(int field) const {
  const FieldDef& f = impl_->Fld(field);
  if (f.type != 'D') Fail(kErrField, "Feld " + f.name + " ist kein Datumsfeld.");
  const std::vector<char>& b = impl_->Current();
  // A date of another width (damaged or foreign file) reads as empty.
  return JulianFromDtos(std::string_view(b.data() + f.offset, static_cast<size_t>(f.len)));
}

bool WorkArea::GetLogical(int field) const {
  const FieldDef& f = impl_->Fld(field);
  if (f.type != 'L') Fail(kErrField, "Feld " + f.name + " ist kein logisches Feld.");
  const char c = impl_->Current()[static_cast<size_t>(f.offset)];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

std::string WorkArea::GetMemo(int field) const {
  Impl& m = *impl_;
  const FieldDef& f = m.Fld(field);
  if (!IsMemoField(f)) Fail(kErrField, "Feld " + f.name + " ist kein Memofeld.");
  if (m.state != EditState::Browse) {
    auto it = m.pendingMemos.find(field);
    if (it != m.pendingMemos.end()) return it->second;
  }
  if (m.eof && m.state == EditState::Browse) return {};
  return m.dbf->ReadMemo(m.Current().data(), field);
}

std::uint32_t WorkArea::MemoLength(int field) const {
  Impl& m = *impl_;
  const FieldDef& f = m.Fld(field);
  if (!IsMemoField(f)) Fail(kErrField, "Feld " + f.name + " ist kein Memofeld.");
  if (m.state != EditState::Browse) {
    auto it = m.pendingMemos.find(field);
    if (it != m.pendingMemos.end()) return static_cast<std::uint32_t>(it->second.size());
  }
  if (m.eof && m.state == EditState::Browse) return 0;
  return m.dbf->MemoLength(m.Current().data(), field);
}

std::size_t WorkArea::ReadMemo(int field, std::uint32_t offset, void* buf, std::size_t n) const {
  Impl& m = *impl_;
  const FieldDef& f = m.Fld(field);
  if (!IsMemoField(f)) Fail(kErrField, "Feld " + f.name + " ist kein Memofeld.");
  if (m.state != EditState::Browse) {
    auto it = m.pendingMemos.find(field);
    if (it != m.pendingMemos.end()) {
      if (offset >= it->second.size()) return 0;
      const std::size_t k = std::min(n, it->second.size() - offset);
      std::memcpy(buf, it->second.data() + offset, k);
      return k;
    }
  }
  if ((m.eof && m.state == EditState::Browse) || m.dbf->memo() == nullptr) return 0;
  const MemoRef ref = DecodeMemoRef(m.Current().data() + f.offset);
  if (ref.empty()) return 0;
  return m.dbf->memo()->ReadPart(ref, offset, buf, n);
}

Value WorkArea::GetValue(int field) const {
  const FieldDef& f = impl_->Fld(field);
  if (IsMemoField(f)) return Value::Char(GetMemo(field));
  switch (f.type) {
    case 'C': return Value::Char(GetString(field));
    case 'N':
    case 'F': return Value::Num(GetNumber(field), f.len, f.dec);
    case 'D': return Value::DateJ(GetDate(field));
    case 'L': return Value::Bool(GetLogical(field));
    default: return Value::Char(GetRaw(field));
  }
}

namespace {
void PutRaw(WorkArea::Impl& m, const FieldDef& f, std::string_view bytes) {
  char* dst = m.EditField(f);
  const size_t n = std::min(bytes.size(), static_cast<size_t>(f.len));
  std::memcpy(dst, bytes.data(), n);
  std::memset(dst + n, ' ', static_cast<size_t>(f.len) - n);
}
}  // namespace

void WorkArea::SetRaw(int field, std::string_view bytes) { PutRaw(*impl_, impl_->Fld(field), bytes); }

void WorkArea::SetString(int field, std::string_view text) {
  const FieldDef& f = impl_->Fld(field);
  if (IsMemoField(f)) return SetMemo(field, text);
  switch (f.type) {
    case 'C':
      if (impl_->oem) return PutRaw(*impl_, f, charset::AnsiToOem(text));
      return PutRaw(*impl_, f, text);
    case 'N':
    case 'F': {
      if (TrimBoth(text).empty()) return SetRaw(field, "");
      return SetNumber(field, ParseNumber(text));
    }
    case 'D': return SetDate(field, impl_->env->ParseDate(text));
    case 'L': {
      const std::string t = Upper(TrimBoth(text));
      return SetLogical(field, t == "T" || t == "Y" || t == "J" || t == ".T." || t == "TRUE");
    }
    default: return SetRaw(field, text);
  }
}

void WorkArea::SetNumber(int field, double value) {
  const FieldDef& f = impl_->Fld(field);
  if (f.type != 'N' && f.type != 'F') Fail(kErrField, "Feld " + f.name + " ist kein Zahlenfeld.");
  char* dst = impl_->EditField(f);
  impl_->FitNumber(f, value, dst);
}

void WorkArea::SetDate(int field, std::int32_t julian) {
  const FieldDef& f = impl_->Fld(field);
  if (f.type != 'D') Fail(kErrField, "Feld " + f.name + " ist kein Datumsfeld.");
  if (f.len != 8)
    Fail(kErrField, "Das Datumsfeld " + f.name + " hat die Breite " + std::to_string(f.len) + " statt 8.");
  DtosFromJulian(julian, impl_->EditField(f));
}

void WorkArea::SetLogical(int field, bool value) {
  const FieldDef& f = impl_->Fld(field);
  if (f.type != 'L') Fail(kErrField, "Feld " + f.name + " ist kein logisches Feld.");
  *impl_->EditField(f) = value ? 'T' : 'F';
}

void WorkArea::SetValue(int field, const Value& v) {
  const FieldDef& f = impl_->Fld(field);
  if (IsMemoField(f)) return SetMemo(field, v.str);
  switch (v.type) {
    case ValueType::Char: return SetString(field, v.str);
    case ValueType::Numeric: return SetNumber(field, v.num);
    case ValueType::Date: return SetDate(field, v.date);
    case ValueType::Logical: return SetLogical(field, v.log);
    case ValueType::Nil: return SetRaw(field, "");
  }
}

void WorkArea::SetMemo(int field, std::string_view bytes) {
  Impl& m = *impl_;
  const FieldDef& f = m.Fld(field);
  if (!IsMemoField(f)) Fail(kErrField, "Feld " + f.name + " ist kein Memofeld.");
  if (m.state != EditState::Browse) {
    m.pendingMemos[field] = std::string(bytes);
    return;
  }
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  if (m.eof) Fail(kErrArgument, "Kein aktueller Datensatz.");
  const bool held = m.dbf->HoldsRecordLock(m.recno);
  if (!held) m.dbf->LockRecord(m.recno);
  try {
    m.SetRecord(m.recno);
    // As a Post: the index lock before the memo, then the keys and the
    // record, since a tag's key or condition may look at the memo (EMPTY()).
    std::optional<NsxIndex::Update> indexLock;
    if (m.nsx && !m.orders.empty()) indexLock.emplace(*m.nsx);
    std::vector<char> after = m.rec;
    m.dbf->WriteMemo(after.data(), field, bytes);
    m.WriteRecordWithKeys(m.recno, m.rec, after);
    if (indexLock) indexLock->Commit();
    m.rec.swap(after);
    m.synced = false;
  } catch (...) {
    if (!held) m.dbf->UnlockRecord(m.recno);
    throw;
  }
  if (!held) m.dbf->UnlockRecord(m.recno);
}

// ---- changes

EditState WorkArea::State() const { return impl_->state; }

void WorkArea::Edit() {
  Impl& m = *impl_;
  m.RequireOpen();
  if (m.state != EditState::Browse) Fail(kErrArgument, "Der Datensatz wird bereits bearbeitet.");
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  if (m.eof) Fail(kErrArgument, "Kein aktueller Datensatz zum Bearbeiten.");
  m.dbf->LockRecord(m.recno);
  try {
    m.SetRecord(m.recno);
  } catch (...) {
    m.dbf->UnlockRecord(m.recno);
    throw;
  }
  m.orig = m.rec;
  m.edit = m.rec;
  m.pendingMemos.clear();
  m.state = EditState::Edit;
}

void WorkArea::Append() {
  Impl& m = *impl_;
  m.RequireOpen();
  if (m.state != EditState::Browse) Fail(kErrArgument, "Der Datensatz wird bereits bearbeitet.");
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  m.edit.resize(static_cast<size_t>(m.dbf->recordLength()));
  m.dbf->BlankRecord(m.edit.data());
  m.orig.clear();
  m.pendingMemos.clear();
  m.state = EditState::Append;
}

std::uint32_t WorkArea::Post() {
  Impl& m = *impl_;
  m.RequireOpen();
  if (m.state == EditState::Browse) Fail(kErrNotEditing, "Der Datensatz ist nicht im Bearbeitungsmodus.");
  // Appenders take the append lock before the index lock, all of them in
  // this order, so that one that holds the append lock across a look-up
  // (LockAppend) never waits for the index on someone who waits for it.
  struct AppendHold {
    Dbf* dbf = nullptr;
    ~AppendHold() {
      if (dbf) dbf->UnlockAppend();
    }
  } appendHold;
  if (m.state == EditState::Append && !m.dbf->HoldsAppendLock()) {
    m.dbf->LockAppend();
    appendHold.dbf = m.dbf.get();
  }
  // The index write lock comes before the memos, so that a refusal of the
  // index (held too long, left half-written by a dead process) comes before
  // memo blocks are spent.
  std::optional<NsxIndex::Update> indexLock;
  if (m.nsx && !m.orders.empty()) indexLock.emplace(*m.nsx);
  for (auto& [field, data] : m.pendingMemos) m.dbf->WriteMemo(m.edit.data(), field, data);
  m.pendingMemos.clear();
  std::uint32_t r;
  if (m.state == EditState::Append) {
    if (m.nsx && !m.orders.empty()) {
      // As in WriteRecordWithKeys, the keys go first (under the index lock,
      // which every appender that keeps the index holds, so the number the
      // record will get is known); an appender that bypasses the index
      // makes us move the keys to the number Dbf gave.
      NsxIndex::Update upd(*m.nsx);
      const std::uint32_t expected = m.dbf->RefreshRecordCount() + 1;
      m.UpdateKeys(expected, nullptr, m.edit.data());
      try {
        r = m.dbf->Append(m.edit.data());
      } catch (...) {
        try {
          m.UpdateKeys(expected, m.edit.data(), nullptr);
        } catch (...) {
        }
        throw;
      }
      if (r != expected) {
        m.UpdateKeys(expected, m.edit.data(), nullptr);
        m.UpdateKeys(r, nullptr, m.edit.data());
      }
      upd.Commit();
    } else {
      r = m.dbf->Append(m.edit.data());
    }
  } else {
    r = m.recno;
    m.WriteRecordWithKeys(r, m.orig, m.edit);
    if (indexLock) indexLock->Commit();  // the index before the record lock
    m.dbf->UnlockRecord(r);
  }
  if (indexLock) indexLock->Commit();
  m.rec.swap(m.edit);
  m.recLoaded = true;
  m.edit.clear();
  m.orig.clear();
  m.recno = r;
  m.eof = false;
  m.bof = false;
  m.found = false;
  m.synced = false;
  m.state = EditState::Browse;
  return r;
}

void WorkArea::LockAppend() {
  Impl& m = *impl_;
  m.RequireOpen();
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  m.dbf->LockAppend();
}

void WorkArea::UnlockAppend() {
  Impl& m = *impl_;
  if (m.dbf) m.dbf->UnlockAppend();
}

void WorkArea::Cancel() {
  Impl& m = *impl_;
  if (m.state == EditState::Browse) return;
  if (m.state == EditState::Edit && m.dbf) m.dbf->UnlockRecord(m.recno);
  m.edit.clear();
  m.orig.clear();
  m.pendingMemos.clear();
  m.state = EditState::Browse;
}

static void SetDeletedFlag(WorkArea::Impl& m, bool deleted) {
  m.RequireOpen();
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  if (m.state == EditState::Append) {
    m.edit.clear();
    m.pendingMemos.clear();
    m.state = EditState::Browse;
    return;
  }
  if (m.eof && m.state == EditState::Browse) Fail(kErrArgument, "Kein aktueller Datensatz.");
  const bool editing = m.state == EditState::Edit;
  if (editing) {
    // Pending field changes are dropped, as a data set's Delete cancels the
    // edit first; the lock is already ours.
    m.edit.clear();
    m.pendingMemos.clear();
    m.state = EditState::Browse;
  } else {
    m.dbf->LockRecord(m.recno);
  }
  try {
    std::vector<char> before;
    m.ReadInto(m.recno, before);
    std::vector<char> after = before;
    after[0] = deleted ? '*' : ' ';
    if (after[0] != before[0]) m.WriteRecordWithKeys(m.recno, before, after);
    m.rec.swap(after);
    m.recLoaded = true;
    m.eof = false;
  } catch (...) {
    m.dbf->UnlockRecord(m.recno);
    throw;
  }
  m.dbf->UnlockRecord(m.recno);
  m.synced = false;
}

void WorkArea::Delete() { SetDeletedFlag(*impl_, true); }
void WorkArea::Recall() { SetDeletedFlag(*impl_, false); }

void WorkArea::Pack(const GaugeFn& progress) {
  Impl& m = *impl_;
  m.RequireOpen();
  RequireBrowse(m);
  if (m.options.readOnly) Fail(kErrReadOnly, "Die Tabelle ist schreibgeschützt geöffnet.");
  if (!m.options.exclusive)
    Fail(kErrExclusive, "Packen ist nur bei exklusiver Benutzung der Tabelle möglich.");
  // One pass writes the live records and their memos; for a table with a
  // memo file the gauge counts the memo file as a phase of its own, so the
  // pass is shown as two phases (records, then memos), each 1..100.
  const bool twoPhases = m.dbf->hasMemoFields();
  int last = 0;
  int phase = 0;
  auto report = [&](int p) {
    if (!progress) return;
    if (twoPhases) {
      const int ph = p > 50 ? 1 : 0;
      const int q = ph == 0 ? p * 2 : (p - 50) * 2;
      if (ph > phase) {
        if (last < 100) progress(100);
        phase = ph;
        last = 0;
      }
      if (q > last) {
        last = q;
        progress(q);
      }
      return;
    }
    if (p > last) {
      last = p;
      progress(p);
    }
  };
  // The packed table replaces the old one before the tags are rebuilt from
  // it: from then on the tags hold old record numbers. The index is marked
  // "in update" on disk first, so a process killed in between leaves it
  // stale, not silently wrong.
  std::optional<NsxIndex::Update> renumbering;
  if (m.nsx && !m.orders.empty()) {
    renumbering.emplace(*m.nsx);
    renumbering->MarkNow();
  }
  try {
    m.dbf->Pack([&](std::uint32_t done, std::uint32_t total) {
      report(total == 0 ? 100 : static_cast<int>(static_cast<std::uint64_t>(done) * 100 / total));
    });
  } catch (const EngineError& e) {
    if (renumbering) {
      // Whether the records were renumbered is not known: the index is not
      // trusted any more.
      renumbering->Abandon();
      renumbering.reset();
      m.CloseIndex();
      m.indexState = IndexState::Stale;
      m.indexProblem = e.what();
    }
    throw;
  }
  report(100);
  m.query.reset();
  if (m.nsx && !m.orders.empty()) {
    std::vector<TagSpec> specs;
    std::vector<const OrderDesc*> descs;
    for (const OrderDesc& o : m.orders) {
      if (o.nsxTag < 0) continue;
      TagSpec s;
      s.name = o.def.name;
      s.keyExpr = o.def.key;
      s.condition = o.def.condition;
      s.keyType = o.keyType;
      s.keyLength = o.keyLength;
      s.unique = o.def.unique;
      s.descending = o.def.descending;
      specs.push_back(s);
      descs.push_back(&o);
    }
    last = 0;
    m.nsx->RebuildAll(
        specs, [&](const std::vector<KeyBuffer*>& keys) { m.CollectKeys(descs, keys, {}); },
        [&](std::uint64_t done, std::uint64_t total) {
          const int p = total == 0 ? 100 : static_cast<int>(done * 100 / total);
          if (progress && p > last) {
            last = p;
            progress(p);
          }
        });
    if (progress && last < 100) progress(100);
    renumbering->Commit();
    m.LoadOrders();
  }
  m.GoTopImpl();
  m.bof = false;
}

Value WorkArea::SetSystemProperty(int, const Value&) { return {}; }

Value WorkArea::Evaluate(std::string_view expr) const {
  const Impl& m = *impl_;
  m.RequireOpen();
  std::unique_ptr<Expression> e = Expression::Compile(expr, m.schema);
  return e->Evaluate(m.UserContext(m.Current().data(), m.recno));
}

}  // namespace xb
