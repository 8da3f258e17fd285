#pragma once
// The seek of the catalogue forms' incremental search: the key the form
// built from the typed text (and, in its number order, the current record's
// key prefix), sought with soft seek on for that one seek, one record back
// when the record found lies beyond the prefix searched within, and the
// beep decision.
//
// One thread: the GUI thread.
#include <string>
#include <string_view>

namespace db {
class TApollo;
class TApolloEnv;
}  // namespace db

namespace kelvo::catalogue {

struct TSearchKey {
  bool Seek = false;   // false: nothing is sought (the form beeps)
  std::string Key;     // UTF-8, upper case as the orders' keys
  std::string Prefix;  // the key prefix searched within, empty when none
};

// Builds PREFIX + TEXT (or TEXT alone when PREFIX is empty) cut to MAXLEN
// bytes of the table's character set, upper case. PREFIX is padded to
// PREFIXWIDTH first.
TSearchKey MakeSearchKey(std::string_view prefix, std::size_t prefixWidth, std::string_view text,
                         std::size_t maxLen = 18);

// Seeks KEY on the current order of APOLLO with ENV's soft seek on, then
// off again. When KEY has a prefix and the record found has a greater value
// in PREFIXFIELD (padded to the prefix's width, upper case), the table steps
// back one record. Returns whether to beep: nothing was sought, or KEY is
// not the beginning of the current order's key of the record found.
bool SeekSearchKey(db::TApollo& apollo, db::TApolloEnv& env, const TSearchKey& key, std::string_view prefixField);

}  // namespace kelvo::catalogue
