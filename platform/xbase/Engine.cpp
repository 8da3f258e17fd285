// Table creation and the check of a table's index against its records.
#include <cstring>
#include <unordered_set>

#include "platform/xbase/WorkArea.h"

namespace xb {

void CreateTable(const std::string& path, const std::vector<FieldDef>& fields) {
  std::unique_ptr<Dbf> dbf = Dbf::Create(path, fields);
  // The new table is not left open: a caller that wants to use it opens it through a WorkArea.
  dbf->Close();
}

namespace {

// Problems reported per tag before the rest of that tag is only counted.
constexpr int kMaxProblemsPerTag = 20;

}  // namespace

// Each tag is checked from both sides: a walk over its entries tests order and content against the
// records, then a pass over the records finds those the tag lacks.
std::vector<std::string> VerifyIndex(WorkArea& area, const GaugeFn& progress) {
  WorkArea::Impl& m = *area.impl_;
  m.RequireOpen();
  std::vector<std::string> problems;
  // Tested before the missing-index return below, since an empty list would report a damaged index
  // as sound.
  if (m.indexState == IndexState::Stale) {
    problems.push_back("Index nicht benutzbar: " + m.indexProblem);
    return problems;
  }
  if (!m.nsx) return problems;
  const std::uint32_t count = m.dbf->RefreshRecordCount();
  m.dbf->DropCache();
  std::vector<char> buf(static_cast<size_t>(m.dbf->recordLength()));
  std::string key;
  RecordEval ev(m, false);
  int tagsDone = 0;
  int nsxTags = 0;
  // Orders with a negative nsxTag are skipped below, so they must not count towards the percentage
  // either.
  for (const OrderDesc& o : m.orders)
    if (o.nsxTag >= 0) ++nsxTags;

  for (const OrderDesc& o : m.orders) {
    if (o.nsxTag < 0) continue;
    int reported = 0;
    int suppressed = 0;
    auto problem = [&](const std::string& text) {
      if (reported < kMaxProblemsPerTag) {
        problems.push_back("Tag " + o.def.name + ": " + text);
        ++reported;
      } else {
        ++suppressed;
      }
    };
    const std::string structure = m.nsx->Verify(o.nsxTag);
    if (!structure.empty()) problem(structure);

    // One slot more than there are records, so that record numbers index it directly; slot 0 stays
    // unused.
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    std::unordered_set<std::string> uniqueKeys;
    std::unique_ptr<KeyCursor> c = m.nsx->NewCursor(o.nsxTag);
    std::string prevKey;
    std::uint32_t prevRec = 0;
    bool first = true;
    for (bool ok = c->First(); ok; ok = c->Next()) {
      const std::string_view k = c->Key();
      const std::uint32_t r = c->RecNo();
      // Must precede the comparison, which reads k.size() bytes of prevKey too. A skipped entry
      // leaves prevKey and seen untouched.
      if (static_cast<int>(k.size()) != o.keyLength) {
        problem("Schlüssel von Satz " + std::to_string(r) + " hat die falsche Länge");
        continue;
      }
      if (!first) {
        int cmp = o.keyType == KeyType::Char
                      ? CompareCollated(reinterpret_cast<const std::uint8_t*>(prevKey.data()),
                                        reinterpret_cast<const std::uint8_t*>(k.data()), k.size())
                      : std::memcmp(prevKey.data(), k.data(), k.size());
        // A descending tag is its ascending tree walked backwards: equal
        // keys come with the higher record number first.
        const bool recOutOfOrder = o.def.descending ? r >= prevRec : r <= prevRec;
        // Descending, "A" then "B" compares negative and is flipped to a violation; equal keys at
        // records 7 then 5 are in order.
        if (o.def.descending) cmp = -cmp;
        if (cmp > 0 || (cmp == 0 && recOutOfOrder))
          problem("Reihenfolge verletzt vor Satz " + std::to_string(r));
      }
      first = false;
      // Updated before the range check, so an entry pointing outside the table still takes part in
      // the order check of its successor.
      prevKey.assign(k);
      prevRec = r;
      if (r < 1 || r > count) {
        problem("Eintrag verweist auf Satz " + std::to_string(r) + ", die Tabelle hat " + std::to_string(count));
        continue;
      }
      if (seen[r]) problem("Satz " + std::to_string(r) + " steht mehrfach im Tag");
      seen[r] = true;
      m.dbf->ReadRecord(r, buf.data());
      if (!m.KeyFor(o, ev, buf.data(), r, key)) {
        problem("Satz " + std::to_string(r) + " erfüllt die Bedingung nicht");
        continue;
      }
      if (key != k) problem("Schlüssel von Satz " + std::to_string(r) + " stimmt nicht mit dem Satz überein");
      // Holds the stored keys, not the computed ones, for the record pass to look up.
      if (o.def.unique && !uniqueKeys.insert(std::string(k)).second)
        problem("Eindeutiger Schlüssel mehrfach (Satz " + std::to_string(r) + ")");
    }

    for (std::uint32_t r = 1; r <= count; ++r) {
      m.dbf->ReadRecordBuffered(r, buf.data());
      if (!m.KeyFor(o, ev, buf.data(), r, key)) continue;
      // A duplicate is rightly absent from a unique tag, so the key is looked up, not the record:
      // with "X" in records 3 and 8, the entry for 3 satisfies both.
      if (o.def.unique) {
        if (uniqueKeys.find(key) == uniqueKeys.end())
          problem("Schlüssel von Satz " + std::to_string(r) + " fehlt im eindeutigen Tag");
      } else if (!seen[r]) {
        problem("Satz " + std::to_string(r) + " fehlt im Tag");
      }
    }
    // Added directly, past the limit: 25 problems give 20 lines and this one with 5.
    if (suppressed > 0) problems.push_back("Tag " + o.def.name + ": " + std::to_string(suppressed) + " weitere Fehler");
    ++tagsDone;
    if (progress) progress(nsxTags == 0 ? 100 : tagsDone * 100 / nsxTags);
  }
  m.dbf->DropCache();
  return problems;
}

}  // namespace xb
