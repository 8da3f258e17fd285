/*
 * Turns address records into pages of positioned texts and lines. ReadAdrListRows walks the table
 * once and copies its fields into plain rows, and LayoutAdrList places those rows without touching
 * the table again. For each page it moves a y position down through the head, the column heads and
 * the entries, and each band's helper appends its items relative to that top. The x positions in
 * Columns and Row belong together: the vertical lines of both must stand at the same places for
 * the grid to join.
 */
#include "masterdata/address/AdrListe.h"

#include "platform/dataset/Table.h"

namespace kelvo::address {

namespace {

using Item = TAdrListItem;

// The box is four pixels taller than the font: 12 gives 16, the distance between the two lines of
// an entry.
Item Text(int x, int y, int w, std::string text, int px, bool bold = false, Item::Align a = Item::Align::Left) {
  Item i;
  i.kind = Item::Kind::Text;
  i.x = x;
  i.y = y;
  i.w = w;
  i.h = px + 4;
  i.text = std::move(text);
  i.pixels = px;
  i.bold = bold;
  i.align = a;
  return i;
}

// A label sizes itself to its text, as the report's labels do.
Item Label(int x, int y, std::string text, int px, bool bold = false) {
  // The 300 is only nominal, since clipping is switched off below.
  Item i = Text(x, y, 300, std::move(text), px, bold);
  i.clip = false;
  return i;
}

Item HLine(int x, int y, int w) {
  Item i;
  i.kind = Item::Kind::Line;
  i.x = x;
  i.y = y;
  i.w = w;
  return i;
}

Item VLine(int x, int y, int h) {
  Item i;
  i.kind = Item::Kind::Line;
  i.x = x;
  i.y = y;
  i.h = h;
  return i;
}

void Head(std::vector<Item>& out, int top, const TAdrListHead& head, int page, std::size_t count) {
  Item firma = Text(58, top, 670, head.Firma, 16, true, Item::Align::Center);
  firma.underline = true;
  out.push_back(firma);
  out.push_back(Label(76, top + 26, "Kunden-Stamm", 16));
  out.push_back(Label(644, top + 26, "Seite", 16));
  out.push_back(Text(686, top + 26, 60, std::to_string(page), 16));
  out.push_back(Label(74, top + 52, "Auswahlbedingungen:", 13, true));
  // The memo: 392 x 58 pixels, as many lines as fit.
  int y = top + 68;
  for (const std::string& line : head.Auswahl) {
    // Lines start at 68, 82, 96 and 110 below top. A fifth would end at 138, past the limit of
    // 126, so it and all later ones are left out.
    if (y + 14 > top + 68 + 58) break;
    out.push_back(Text(87, y, 392, line, 12));
    y += 14;
  }
  out.push_back(Label(554, top + 52, "sortiert nach", 13));
  out.push_back(Label(640, top + 52, head.Sortierung, 13, true));
  out.push_back(Text(552, top + 68, 93, std::to_string(count), 13, false, Item::Align::Right));
  out.push_back(Label(650, top + 68, "Positionen", 13));
}

void Columns(std::vector<Item>& out, int top) {
  out.push_back(Label(68, top + 12, "Kd-Nr", 13, true));
  out.push_back(Label(116, top + 4, "Firma", 13, true));
  out.push_back(Label(116, top + 20, "Name", 13, true));
  out.push_back(Label(310, top + 12, "Anschrift", 13, true));
  out.push_back(Label(504, top + 4, "Ansprechpartner", 13, true));
  out.push_back(Label(504, top + 20, "Telefon", 13, true));
  out.push_back(Label(622, top + 20, "Fax", 13, true));
  // The double line under the heads stays inside the band, so that it does
  // not run through the first entry.
  out.push_back(HLine(64, top, 670));
  out.push_back(HLine(64, top + kBandColumns - 3, 670));
  out.push_back(HLine(62, top + kBandColumns - 1, 672));
  for (int x : {64, 110, 302, 496, 734}) out.push_back(VLine(x, top, kBandColumns - 1));
  // Parts phone from fax in the lower half only, because the contact's name runs across both
  // columns above. It ends at top + 35, on the lower of the double lines.
  out.push_back(VLine(615, top + 20, kBandColumns - 21));
}

void Row(std::vector<Item>& out, int top, const TAdrListRow& r) {
  out.push_back(Text(68, top + 10, 42, r.KU_NR, 12));
  out.push_back(Text(114, top + 2, 187, r.FA_TITEL, 12));
  out.push_back(Text(114, top + 18, 187, r.NAME, 12));
  out.push_back(Text(306, top + 2, 189, r.STRASSE, 12));
  out.push_back(Text(306, top + 18, 55, r.PLZ, 12));
  out.push_back(Text(366, top + 18, 129, r.ORT, 12));
  out.push_back(Text(500, top + 2, 37, r.HERRFRAU, 12));
  out.push_back(Text(536, top + 2, 197, r.ANSPRECH, 12));
  out.push_back(Text(500, top + 18, 115, r.TEL, 12));
  out.push_back(Text(620, top + 18, 113, r.FAX, 12));
  out.push_back(HLine(64, top, 670));
  // Falls on the top line of the next entry, 32 pixels down, so neighbours share one rule and the
  // last entry is still closed.
  out.push_back(HLine(64, top + 32, 670));
  for (int x : {64, 110, 302, 496, 734}) out.push_back(VLine(x, top, 32));
  out.push_back(VLine(615, top + 16, 16));
}

std::string Trimmed(const db::TTable& t, const char* name) {
  std::string s = t.FieldByName(name).AsString();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::vector<TAdrListPage> LayoutAdrList(const TAdrListHead& head, const std::vector<TAdrListRow>& rows) {
  std::vector<TAdrListPage> pages;
  std::size_t next = 0;
  do {
    TAdrListPage p;
    int y = kBandTopMargin;
    Head(p.items, y, head, static_cast<int>(pages.size()) + 1, rows.size());
    y += kBandHead;
    Columns(p.items, y);
    y += kBandColumns;
    // With 27 rows to a page, (1123 - 41 - 126 - 36 - 40) / 32 rounded down, 54 rows fill two
    // pages and 55 need a third. next runs on across the pages, while n starts afresh on each.
    for (int n = 0; n < kRowsPerPage && next < rows.size(); ++n, ++next) {
      Row(p.items, y, rows[next]);
      y += kBandRow;
    }
    pages.push_back(std::move(p));
  } while (next < rows.size());
  return pages;
}

std::vector<TAdrListRow> ReadAdrListRows(db::TTable& t) {
  std::vector<TAdrListRow> rows;
  t.DisableControls();
  struct Restore {
    db::TTable& t;
    ~Restore() {
      // The destructor also runs while an exception from a field read is on its way; a second one
      // leaving it would end the program. Catching it here also makes sure that the controls come
      // back on.
      try {
        t.First();
      } catch (...) {
      }
      t.EnableControls();
    }
  } restore{t};
  for (t.First(); !t.Eof(); t.Next()) {
    rows.push_back({Trimmed(t, "KU_NR"), Trimmed(t, "FA_TITEL"), Trimmed(t, "NAME"), Trimmed(t, "STRASSE"),
                    Trimmed(t, "PLZ"), Trimmed(t, "ORT"), Trimmed(t, "HERRFRAU"), Trimmed(t, "ANSPRECH"),
                    Trimmed(t, "TEL"), Trimmed(t, "FAX")});
  }
  return rows;
}

}  // namespace kelvo::address
