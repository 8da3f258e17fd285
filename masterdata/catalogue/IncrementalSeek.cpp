/*
 * Builds an upper-case search key from a fixed-width prefix and the typed text, and moves the
 * table to the nearest entry. MakeSearchKey prepares the key, SeekSearchKey uses it and returns
 * true when the current index key does not begin with it, or when there was nothing to look for.
 */
#include "masterdata/catalogue/IncrementalSeek.h"

#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/expr/Expr.h"

namespace kelvo::catalogue {

namespace {

// Keys are the table's bytes: cuts and widths count bytes of Windows-1252.
std::string UpperAnsi(std::string s) {
  // One byte in, one byte out, so lengths measured before the conversion still hold after it.
  for (char& c : s) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
  return s;
}

std::string PadAnsi(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

TSearchKey MakeSearchKey(std::string_view prefix, std::size_t prefixWidth, std::string_view text,
                         std::size_t maxLen) {
  TSearchKey k;
  std::string p = prefixWidth > 0 ? UpperAnsi(PadAnsi(charset::Utf8ToAnsi(prefix), prefixWidth)) : std::string();
  std::string key = p + charset::Utf8ToAnsi(text);
  // Prefix "ab" with width 3, text "x1" and maxLen 4 give "AB x1", cut to "AB x" and stored as "AB
  // X"; with maxLen 2 the prefix shrinks along with the key.
  if (key.size() > maxLen) key.resize(maxLen);
  if (p.size() > key.size()) p.resize(key.size());
  k.Seek = true;
  k.Key = charset::AnsiToUtf8(UpperAnsi(key));
  k.Prefix = charset::AnsiToUtf8(p);
  return k;
}

bool SeekSearchKey(db::TApollo& apollo, db::TApolloEnv& env, const TSearchKey& key, std::string_view prefixField) {
  if (!key.Seek) return true;
  env.SetSoftSeek(true);
  try {
    apollo.Seek(key.Key);
    db::TTable& t = apollo.Table();
    if (!key.Prefix.empty() && !(t.Bof() && t.Eof())) {
      const std::string want = charset::Utf8ToAnsi(key.Prefix);
      const std::string found =
          UpperAnsi(PadAnsi(charset::Utf8ToAnsi(t.FieldByName(prefixField).AsString()), want.size()));
      // A soft seek without a match stops at the next higher key, which may lie beyond the prefix:
      // seeking "AB Z" can land on "AC A". One step back returns to the neighbour before it.
      if (found > want) t.Prior();
    }
  } catch (...) {
    // The setting lives in the shared environment, so it is also reset when the seek throws.
    env.SetSoftSeek(false);
    throw;
  }
  env.SetSoftSeek(false);
  const xb::Value v = apollo.CurrentKey();
  const std::string current = v.type == xb::ValueType::Char ? v.str : std::string();
  // A current key shorter than the search key compares as different, and so does a key that is not
  // of character type, since it was replaced by an empty string.
  return key.Key.empty() || current.compare(0, key.Key.size(), key.Key) != 0;
}

}  // namespace kelvo::catalogue
