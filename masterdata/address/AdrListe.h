#pragma once
// The printed address list "Kunden-Stamm": its bands laid out on pages, as
// texts and lines at positions of a 96-dpi portrait page. The Qt side
// (address_gui) only paints these items on a printer, a PDF file or the
// preview.
//
// Per page: the top margin, the head (the firm, "Kunden-Stamm", the page
// number, the selection lines, the sort order and the number of addresses
// in the list), the column heads, one two-line entry per address, the
// footer. The head shows the total count of the list on every page.
//
// Texts are UTF-8. Pure computation.
#include <cstdint>
#include <string>
#include <vector>

namespace db {
class TTable;
}

namespace kelvo::address {

struct TAdrListHead {
  std::string Firma;                 // main INI "Konstanten"/"Firmenanschrift"
  std::vector<std::string> Auswahl;  // the selection's lines
  std::string Sortierung;            // the caption of the sort tab, blanks kept
};

// One address as the detail band prints it.
struct TAdrListRow {
  std::string KU_NR, FA_TITEL, NAME, STRASSE, PLZ, ORT, HERRFRAU, ANSPRECH, TEL, FAX;
};

struct TAdrListItem {
  enum class Kind : std::uint8_t { Text, Line };
  enum class Align : std::uint8_t { Left, Center, Right };
  Kind kind = Kind::Text;
  // Text: the box x, y, width, height; a field's text is cut to its width,
  // a label (clip false) is as wide as its text. Line: from x,y to x+w,y+h
  // (one of w and h is 0).
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;
  int pixels = 12;  // font height in pixels (Arial)
  bool bold = false;
  bool underline = false;
  Align align = Align::Left;
  bool clip = true;
};

struct TAdrListPage {
  std::vector<TAdrListItem> items;
};

// Page size of the layout: A4 portrait at 96 dpi.
inline constexpr int kListPageWidth = 794;
inline constexpr int kListPageHeight = 1123;
// Band heights.
inline constexpr int kBandTopMargin = 41, kBandHead = 126, kBandColumns = 36, kBandRow = 32, kBandFooter = 40;
// Rows that fit one page.
inline constexpr int kRowsPerPage =
    (kListPageHeight - kBandTopMargin - kBandHead - kBandColumns - kBandFooter) / kBandRow;

// The pages of the list: at least one (an empty list prints its head).
std::vector<TAdrListPage> LayoutAdrList(const TAdrListHead& head, const std::vector<TAdrListRow>& rows);

// The rows of T (ADRESSEN) from its first record in its current order and
// under its current query; the table ends on its first record. Its controls
// are off meanwhile.
std::vector<TAdrListRow> ReadAdrListRows(db::TTable& t);

}  // namespace kelvo::address
