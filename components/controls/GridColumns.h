#pragma once
// The data grid's column layouts without a widget: the stored layout in the
// state INI, the column dialog's two lists, the width formulas, the
// scroll-bar positions and the field map. TMOK_DBGrid and TGridConfigDlg
// (Mok_grid) are thin layers over these.
//
// Stored layout: file BrowserDefFile, section SectionTitle, keys "000",
// "001" ... "999" counted up without gaps; each value
//   flag;FIELDNAME;Title;width        e.g.  000=true;KU_NR;Kunden-Nr;8
// flag "true"/"false" (written in lower case, read in any case), title at
// most 20 characters, width in characters. Visible columns first in display
// order, then the hidden fields. Fields whose Tag has bit 0 set are the
// form's own: they are never written, and their entries are passed over
// when reading, so a hand-edited file cannot show them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace ini {
class IniFile;
}
namespace db {
class TTable;
class TField;
}  // namespace db

namespace ctl {

inline constexpr int kMaxTitleChars = 20;

// TEXT cut to its first N characters (UTF-8 characters, not bytes).
std::string CutChars(std::string_view text, size_t n);

// One entry of the dialog's lists besides the field name.
struct TFieldDisplayData {
  std::string Title;  // at most 20 characters
  int16_t Width = 0;  // in characters
};

// A parsed stored entry.
struct TColumnEntry {
  bool Visible = true;
  std::string FieldName;  // at most 20 characters
  std::string Title;      // at most 20 characters
  int Width = 0;
};

// The entry of a value; nullopt when it ends the reading (empty, fewer than
// three ";", a flag that is neither TRUE nor FALSE, a width that is no
// integer).
std::optional<TColumnEntry> ParseColumnEntry(std::string_view value);
std::string FormatColumnEntry(bool visible, std::string_view fieldName, std::string_view title, int width);

// Applies the stored layout of SECTION to the fields of TABLE (which must be
// open): for each entry from "000" on until the first that cannot be read or
// names a field the table lacks: label, width, visibility, and index n;
// entries for fields the form keeps to itself (Tag bit 0) are passed over.
// Inside Disable/EnableControls.
// Fields no entry names keep their properties and follow in their order.
// Returns the number of entries applied.
int ApplyColumnSettings(db::TTable& table, const ini::IniFile& file, std::string_view section);

// The column dialog's lists (without widgets).
class TColumnDialogModel {
 public:
  struct Item {
    std::string FieldName;
    TFieldDisplayData Data;
  };
  // Fills the lists from the fields in field order, skipping Tag bit 0.
  void Fill(const db::TTable& table);
  std::vector<Item> VisibleFields;
  std::vector<Item> InvisibleFields;

  // Moves the items at the (ascending) positions to the end of the other
  // list, in their order.
  void SetInvisible(const std::vector<int>& rows);
  void SetVisible(const std::vector<int>& rows);
  // Drag in the visible list: the item FROM goes to TO (at most the last
  // position); false when nothing moves.
  bool MoveVisible(int from, int to);
  void SetTitle(int row, std::string_view title) { VisibleFields.at(static_cast<size_t>(row)).Data.Title = CutChars(title, kMaxTitleChars); }
  void SetWidth(int row, int width) { VisibleFields.at(static_cast<size_t>(row)).Data.Width = static_cast<int16_t>(width); }

  // The entries OK writes: visible items with "true" from "000", then the
  // hidden ones with "false".
  std::vector<std::pair<std::string, std::string>> Entries() const;
  // OK: the fields take the lists (hidden ones invisible, visible ones
  // visible with title and width, standing first in list order; a field
  // that no longer exists raises the data set's field-not-found error
  // before anything changed), then the section is replaced by Entries() in
  // one write (ini::IniError when that fails: the old section stays whole).
  void Apply(db::TTable& table, ini::IniFile& file, std::string_view section) const;
};

// ---- widths (pixels; zeroWidth the width of "0" in the grid's font)

// The column of a field: zeroWidth * displayWidth + 4, or the title's width
// + 4 when that is wider (with titles).
int ColumnPixelWidth(int zeroWidth, int displayWidth, int titleWidth, bool titles);
// The display width a sized column writes back.
int DisplayWidthOfColumn(int columnWidth, int zeroWidth);

// ---- the vertical scroll bar of five positions
// 0 at the first record, 4 at the end, 2 in between.
int ScrollBarPosition(bool bof, bool eof);

// ---- the field map: column -> index into the data set's field list
class EInvalidGridOperation : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};
inline constexpr int kMaxFieldMap = 32760;
extern const char* const kTooManyColumns;  // 62037 "Gitter soll mehr als 256 Spalten darstellen"

class TGridFieldMap {
 public:
  // Adds the field index; EInvalidGridOperation past 32760 entries.
  void Add(int16_t fieldIndex);
  void Clear() { map_.clear(); }
  int Count() const { return static_cast<int>(map_.size()); }
  // The field index of column COL, -1 beyond the map.
  int At(int col) const { return col >= 0 && col < Count() ? map_[static_cast<size_t>(col)] : -1; }
  size_t Capacity() const { return map_.capacity(); }

 private:
  std::vector<int16_t> map_;
};

}  // namespace ctl

namespace ctl {
// What a released thumb at POS (0..4) does: 0 first record, 1 a page up, 3 a
// page down, 4 last record, 2 nothing.
enum class TScrollMove { None, Top, PageUp, PageDown, Bottom };
TScrollMove ThumbMove(int pos);
}  // namespace ctl
