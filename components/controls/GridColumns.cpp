/*
 * Carries a column layout between three places: an INI section, the fields of a data set and the
 * dialog model's two lists. ApplyColumnSettings goes from the section to the fields. Fill goes
 * from the fields to the lists, and Apply goes from the lists back to the fields and then, through
 * Entries, to the section. Fields marked by KeptByForm are skipped both when filling and when
 * reading, so they do not enter a stored layout this way. The width formulas, the scroll-bar
 * positions and the field map at the end stand apart and share no state with the rest.
 */
#include "components/controls/GridColumns.h"

#include <algorithm>
#include <charconv>

#include "core/numbers/Numbers.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Table.h"
#include "platform/ini/IniFile.h"

namespace ctl {

const char* const kTooManyColumns = "Gitter soll mehr als 256 Spalten darstellen";

// The lead byte gives the length of each UTF-8 character, so the cut falls between characters:
// "Größe" cut to 3 gives "Grö", which is 4 bytes.
std::string CutChars(std::string_view text, size_t n) {
  size_t i = 0, chars = 0;
  while (i < text.size() && chars < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence broken off at the end of the text would step past it; the minimum stops there.
    i = std::min(text.size(), i + len);
    ++chars;
  }
  return std::string(text.substr(0, i));
}

namespace {

// The whole text must be a number: from_chars takes neither blanks nor a plus sign, hence the "+"
// is removed first, and "8 " or a value beyond int fails.
bool ParseInt(std::string_view s, int* out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  return ec == std::errc() && p == end;
}

// Disables the data set's controls for the scope.
struct ControlsOff {
  // A reference, so the table must outlive the scope. The destructor switches the controls on
  // again also when a setter throws.
  db::TTable& t;
  explicit ControlsOff(db::TTable& table) : t(table) { t.DisableControls(); }
  ~ControlsOff() { t.EnableControls(); }
};

bool KeptByForm(const db::TField& f) { return (f.Tag & 1) != 0; }

}  // namespace

// In "true;KU_NR;Kunden-Nr;8" the separators stand at 4, 10 and 20, and the width is the text from
// 21 on. A fourth ";" would fall into that last part, which is then no integer, and the entry is
// refused.
std::optional<TColumnEntry> ParseColumnEntry(std::string_view value) {
  const size_t a = value.find(';');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = value.find(';', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const size_t c = value.find(';', b + 1);
  if (c == std::string_view::npos) return std::nullopt;
  TColumnEntry e;
  const std::string flag = CutChars(value.substr(0, a), 20);
  if (charset::SameTextUtf8(flag, "TRUE"))
    e.Visible = true;
  else if (charset::SameTextUtf8(flag, "FALSE"))
    e.Visible = false;
  else
    return std::nullopt;
  if (!ParseInt(value.substr(c + 1), &e.Width)) return std::nullopt;
  e.FieldName = CutChars(value.substr(a + 1, b - a - 1), kMaxTitleChars);
  e.Title = CutChars(value.substr(b + 1, c - b - 1), kMaxTitleChars);
  return e;
}

std::string FormatColumnEntry(bool visible, std::string_view fieldName, std::string_view title, int width) {
  std::string v = visible ? "true;" : "false;";
  v += fieldName;
  v += ';';
  v += CutChars(title, kMaxTitleChars);
  v += ';';
  v += std::to_string(width);
  return v;
}

// The file's order of lines does not matter: the keys are counted up and looked up one by one. A
// missing key and an empty value look the same to the loop, and both end it. What was applied
// before the stop stays applied.
int ApplyColumnSettings(db::TTable& table, const ini::IniFile& file, std::string_view section) {
  // The string views that lookup returns point into this copy, so it must live as long as the
  // loop.
  const auto values = file.ReadSectionValues(section);
  auto lookup = [&](const std::string& key) -> std::string_view {
    for (const auto& kv : values)
      if (kv.first == key) return kv.second;
    return {};
  };
  ControlsOff off(table);
  std::string key = "000";
  // Counts the applied entries apart from the key, so a passed-over entry leaves no hole: with
  // "001" skipped, "002" gets index 1.
  int n = 0;
  for (;;) {
    const std::string_view value = lookup(key);
    if (value.empty()) break;
    const auto e = ParseColumnEntry(value);
    if (!e) break;
    db::TField* f = table.FindField(e->FieldName);
    if (!f) break;
    // A field the form keeps out of the dialog is never written; an entry
    // for it (a hand-edited file) is passed over.
    if (!KeptByForm(*f)) {
      f->SetDisplayLabel(e->Title);
      f->SetDisplayWidth(e->Width);
      f->SetIndex(n);
      f->SetVisible(e->Visible);
      ++n;
    }
    if (!kelvo::IncrementDocNumber(key, 3)) break;  // "999" was the last
  }
  return n;
}

// ---- dialog lists

void TColumnDialogModel::Fill(const db::TTable& table) {
  // Clearing first makes a second Fill start afresh instead of appending.
  VisibleFields.clear();
  InvisibleFields.clear();
  for (int i = 0; i < table.FieldCount(); ++i) {
    const db::TField& f = table.Fields(i);
    if (KeptByForm(f)) continue;
    Item it{f.FieldName(), {CutChars(f.DisplayLabel(), kMaxTitleChars), static_cast<int16_t>(f.DisplayWidth())}};
    (f.Visible() ? VisibleFields : InvisibleFields).push_back(std::move(it));
  }
}

namespace {
// FROM and TO must be different lists. With A, B, C, D and the rows 2, 0, the other list receives
// A, C and B, D remain. Positions outside the list are ignored.
void MoveRows(std::vector<TColumnDialogModel::Item>& from, std::vector<TColumnDialogModel::Item>& to,
              std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  // A row given twice would otherwise be copied twice and also take a neighbour with it when
  // erased.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int r : rows)
    if (r >= 0 && r < static_cast<int>(from.size())) to.push_back(from[static_cast<size_t>(r)]);
  // Erasing from the back keeps the smaller positions still to come valid.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it >= 0 && *it < static_cast<int>(from.size())) from.erase(from.begin() + *it);
}
}  // namespace

void TColumnDialogModel::SetInvisible(const std::vector<int>& rows) { MoveRows(VisibleFields, InvisibleFields, rows); }

void TColumnDialogModel::SetVisible(const std::vector<int>& rows) { MoveRows(InvisibleFields, VisibleFields, rows); }

// TO is the position after the move: A, B, C with 0 to 2 becomes B, C, A. In an empty list the
// limit is -1, so nothing moves.
bool TColumnDialogModel::MoveVisible(int from, int to) {
  const int last = static_cast<int>(VisibleFields.size()) - 1;
  to = std::min(to, last);
  if (from < 0 || from > last || to < 0 || to == from) return false;
  Item it = VisibleFields[static_cast<size_t>(from)];
  VisibleFields.erase(VisibleFields.begin() + from);
  VisibleFields.insert(VisibleFields.begin() + to, std::move(it));
  return true;
}

std::vector<std::pair<std::string, std::string>> TColumnDialogModel::Entries() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string key = "000";
  auto add = [&](const Item& it, bool visible) {
    // An empty key marks the numbers as used up; items after "999" are left out, in the visible as
    // well as in the hidden list.
    if (key.empty()) return;
    out.emplace_back(key, FormatColumnEntry(visible, it.FieldName, it.Data.Title, it.Data.Width));
    if (!kelvo::IncrementDocNumber(key, 3)) key.clear();
  };
  for (const Item& it : VisibleFields) add(it, true);
  for (const Item& it : InvisibleFields) add(it, false);
  return out;
}

void TColumnDialogModel::Apply(db::TTable& table, ini::IniFile& file, std::string_view section) const {
  // Every field first, so that a missing one changes nothing.
  for (const Item& it : InvisibleFields) table.FieldByName(it.FieldName);
  for (const Item& it : VisibleFields) table.FieldByName(it.FieldName);
  {
    ControlsOff off(table);
    for (auto it = InvisibleFields.rbegin(); it != InvisibleFields.rend(); ++it)
      table.FieldByName(it->FieldName).SetVisible(false);
    // Runs backwards because each field is put at index 0 and pushes the earlier ones down: for A,
    // B, C first C, then B, then A goes to the front, which leaves A, B, C.
    for (auto it = VisibleFields.rbegin(); it != VisibleFields.rend(); ++it) {
      db::TField& f = table.FieldByName(it->FieldName);
      f.SetVisible(true);
      f.SetDisplayLabel(it->Data.Title);
      f.SetDisplayWidth(it->Data.Width);
      f.SetIndex(0);
    }
  }
  // Comes after the controls are on again. When this write fails, the fields already have the new
  // layout while the stored one is still the old.
  file.ReplaceSection(section, Entries());
}

// ---- widths and positions

int ColumnPixelWidth(int zeroWidth, int displayWidth, int titleWidth, bool titles) {
  int w = zeroWidth * displayWidth + 4;
  if (titles && titleWidth + 4 > w) w = titleWidth + 4;
  return w;
}

// Undoes ColumnPixelWidth with some rounding: a width of 60 with a zero of 7 gives (60 + 3 - 3) /
// 7 = 8 again, while 63 gives 9. A zero width of 0 or less returns 0 instead of dividing.
int DisplayWidthOfColumn(int columnWidth, int zeroWidth) {
  if (zeroWidth <= 0) return 0;
  return (columnWidth + zeroWidth / 2 - 3) / zeroWidth;
}

int ScrollBarPosition(bool bof, bool eof) {
  // Tested first, so a data set that is at both ends at once shows the thumb at the top.
  if (bof) return 0;
  if (eof) return 4;
  return 2;
}

void TGridFieldMap::Add(int16_t fieldIndex) {
  // Checked before anything changes, so the map is intact after the exception.
  if (map_.size() >= static_cast<size_t>(kMaxFieldMap)) throw EInvalidGridOperation(kTooManyColumns);
  if (map_.capacity() == 0) map_.reserve(8);
  // Capacity is asked for in doubling steps from 8 on; the minimum keeps the last step from 16384
  // at 32760 instead of 32768.
  if (map_.size() == map_.capacity()) map_.reserve(std::min<size_t>(map_.capacity() * 2, kMaxFieldMap));
  map_.push_back(fieldIndex);
}

}  // namespace ctl

namespace ctl {
// The positions 1 and 3 are never set by ScrollBarPosition, so they stand for a thumb that was
// moved off its place. Values outside 0 to 4 do nothing.
TScrollMove ThumbMove(int pos) {
  switch (pos) {
    case 0: return TScrollMove::Top;
    case 1: return TScrollMove::PageUp;
    case 3: return TScrollMove::PageDown;
    case 4: return TScrollMove::Bottom;
    default: return TScrollMove::None;
  }
}
}  // namespace ctl
