/*
 * Keeps the positions of a header record in order, adds, copies and deletes them, and builds the
 * outline and text lines that show them. The functions work on the caller's cursors; most expect
 * the positions cursor to be filtered to one JUMBONR, as BuildOutline leaves it. Record numbers
 * tie outline items to rows, and POSNR holds their order as 1, 3, 5 and so on. Inserting, dropping
 * and deleting a single position end in RecalcJumbo; copying, deleting all and storing the order
 * do not.
 */
#include "masterdata/jumbo/JumboModel.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/helpers/Helpers.h"
#include "core/money/Money.h"
#include "core/tablemaint/TableMaint.h"
#include "masterdata/jumbo/Recalc.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/Numbers.h"
#include "platform/win16/GlobalMemory.h"

namespace kelvo::jumbo {

namespace {

std::string Str(const db::TTable& t, const char* field) { return t.FieldByName(field).AsString(); }

// Cuts a UTF-8 text to at most N characters.
std::string CutChars(std::string s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never splits
    // one. "Müller" cut to 2 characters stops at byte 3 and gives "Mü".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars++ == n) {
      s.resize(i);
      break;
    }
  }
  return s;
}

}  // namespace

std::string PositionFilter(std::string_view jumboNr) {
  // The number is upper-cased on both sides, which makes the match independent of case.
  return "UPPER(JUMBONR)==" + db::QuoteString(charset::Utf8Upper(jumboNr));
}

std::string HeaderLine(const db::TTable& header) {
  return "je " + Str(header, "ME") + " " + MemoToLine(Str(header, "KURZTEXT")) + ":";
}

std::string PositionLine(const db::TTable& position) {
  return rtl::FloatToStr(position.FieldByName("MENGE").AsFloat()) + " " + Str(position, "ME") + " " +
         MemoToLine(Str(position, "KURZTEXT"));
}

TOutline BuildOutline(const db::TTable& header, db::TApollo& positions) {
  TOutline out;
  // No header gives an empty outline; a header without positions gives just its own item. With
  // positions, the cursor ends on the first one.
  if (header.Bof() && header.Eof()) return out;
  out.push_back({HeaderLine(header), 'J', 0});
  positions.Query(PositionFilter(Str(header, "JUMBONR")));
  db::TTable& p = positions.Table();
  if (p.Bof() && p.Eof()) return out;
  for (p.First(); !p.Eof(); p.Next()) {
    std::string id = Str(p, "ID");
    // Only "L" makes a service item; any other ID, an empty one too, counts as material.
    out.push_back({PositionLine(p), id == "L" ? 'L' : 'M', positions.RecNo()});
  }
  p.First();
  return out;
}

std::vector<std::uint32_t> PositionOrder(db::TApollo& positions) {
  std::vector<std::uint32_t> out;
  db::TTable& p = positions.Table();
  if (p.Bof() && p.Eof()) return out;
  // The result follows the cursor's current filter and order, and the cursor is put back on the
  // first row.
  for (p.First(); !p.Eof(); p.Next()) out.push_back(positions.RecNo());
  p.First();
  return out;
}

void StorePositionOrder(db::TApollo& positions, const std::vector<std::uint32_t>& order) {
  db::TTable& t = positions.Table();
  t.DisableControls();
  try {
    for (std::size_t k = 0; k < order.size(); ++k) {
      // Index 0 gets 1, index 1 gets 3, index 2 gets 5. The even numbers stay free for a row about
      // to be inserted.
      auto want = static_cast<std::int32_t>(2 * k + 1);
      // Rows are reached by record number, not by Next: a changed POSNR can move a row within the
      // order while the loop runs.
      positions.GoTo(order[k]);
      // Rows already right are neither edited nor posted, so they need no write.
      if (t.FieldByName("POSNR").AsInteger() == want) continue;
      t.Edit();
      try {
        t.FieldByName("POSNR").SetAsInteger(want);
        t.Post();
      } catch (...) {
        // Leaves no row in edit state; the outer handler then turns the controls on again before
        // the error passes on.
        t.Cancel();
        throw;
      }
    }
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
}

int MoveItem(TOutline& outline, int from, int to) {
  int n = static_cast<int>(outline.size());
  // Places count from 1 and place 1 is the header, which stays put. An unusable source place comes
  // back unchanged, while the target is clamped to 2..n.
  if (from < 2 || from > n) return from;
  to = std::clamp(to, 2, n);
  TOutlineItem item = outline[from - 1];
  outline.erase(outline.begin() + (from - 1));
  // TO is the final place, after the removal. With five items, moving 2 to 4 gives the order 1, 3,
  // 4, 2, 5, with the item in fourth place.
  outline.insert(outline.begin() + (to - 1), item);
  return to;
}

void DropPositions(db::TApollo& header, db::TApollo& positions, const TOutline& outline) {
  std::vector<std::uint32_t> order;
  // Starts at 1 to skip the header item, whose RecNo is 0.
  for (std::size_t i = 1; i < outline.size(); ++i) order.push_back(outline[i].RecNo);
  StorePositionOrder(positions, order);
  RecalcJumbo(TRecalcMode::Renumber, header, positions);
}

TReply TPickGate::Take(win16::WPARAM wParam, win16::LPARAM lParam, int sender) {
  auto block = static_cast<win16::HGLOBAL>(wParam);
  // A message counts only while a request is open, when it comes from this process and names that
  // request.
  bool ours = open_ != 0 && sender == static_cast<int>(::getpid()) && lParam == static_cast<win16::LPARAM>(open_);
  // A zero block ends the pick. A position leaves open_ set, so further positions can follow.
  if (ours && block == 0) {
    open_ = 0;
    return TReply::PickEnded;
  }
  if (ours && win16::GlobalSize(block) == TPosUebernahme::Size) {
    const auto* bytes = static_cast<const std::uint8_t*>(win16::GlobalLock(block));
    // The first byte carries the ID; a failed lock gives 0, which matches neither kind.
    char id = bytes != nullptr ? static_cast<char>(bytes[0]) : 0;
    win16::GlobalUnlock(block);
    // The block is not freed on this path and is left for the caller to read. Blocks that are
    // ignored are freed below.
    if (id == (open_ == kRequestMaterial ? 'M' : 'L')) return TReply::Position;
  }
  if (block != 0) FreeSentGlobal(block, sender);
  return TReply::Ignored;
}

std::string TextBlockBytes(win16::HGLOBAL text, bool formatted) {
  if (text == 0) return {};
  std::uint32_t size = win16::GlobalSize(text);
  const auto* p = static_cast<const char*>(win16::GlobalLock(text));
  if (p == nullptr) return {};
  std::uint32_t len = size;
  if (!formatted) {
    // Plain text ends at its first NUL, or fills the block when there is none.
    const void* nul = std::memchr(p, 0, size);
    if (nul != nullptr) len = static_cast<std::uint32_t>(static_cast<const char*>(nul) - p);
  } else if (size >= 8) {
    // The document's header: its total length at offset 4.
    std::uint32_t total = 0;
    // Reads four bytes, lowest first: 10 02 00 00 (hex) gives 0x210, or 528.
    for (int i = 3; i >= 0; --i) total = total << 8 | static_cast<unsigned char>(p[4 + i]);
    // A length of zero or one beyond the block is not used; the whole block is then returned, as
    // it is for a formatted block under 8 bytes.
    if (total != 0 && total <= size) len = total;
  }
  std::string out(p, len);
  win16::GlobalUnlock(text);
  return out;
}

int InsertPlace(int selected, int itemCount) {
  int positions = std::max(itemCount - 1, 0);
  // ITEMCOUNT includes the header. With 5 items, selecting item 3 gives place 1, before the second
  // position; selecting the header, nothing or a place past the end gives 4, which appends.
  if (selected <= 1 || selected > itemCount) return positions;
  return selected - 2;
}

std::uint32_t InsertPosition(db::TApollo& header, db::TApollo& positions, const TPosUebernahme& p,
                             std::string_view longText, int selected, int itemCount,
                             const std::function<void(std::uint32_t recno)>& addFts) {
  db::TTable& h = header.Table();
  db::TTable& t = positions.Table();
  std::vector<std::uint32_t> order = PositionOrder(positions);
  // The outline may show more rows than the table now has, so the place is limited to the rows
  // just read.
  int place = std::min(InsertPlace(selected, itemCount), static_cast<int>(order.size()));
  std::uint32_t recno = 0;
  t.DisableControls();
  try {
    t.Append();
    try {
      auto s = [&t](const char* f, const std::string& v) { t.FieldByName(f).SetAsString(v); };
      auto d = [&t](const char* f, double v) { t.FieldByName(f).SetAsFloat(v); };
      s("ID", std::string(1, p.ID));
      s("JUMBONR", Str(h, "JUMBONR"));
      // A provisional number next to its neighbour; the order is stored
      // exactly below.
      t.FieldByName("POSNR").SetAsInteger(std::max(1, 2 * place));
      s("GEW_LIEF", p.LIEFERANT);
      s("ARTNR", p.MATNR);
      s("SUCH", p.SUCH);
      s("KURZTEXT", p.KURZTEXT);
      d("MENGE", p.MENGE);
      s("ME", p.ME);
      d("ZEIT", p.ZEIT);
      d("LOHNSATZEK", p.LOHNSATZEK);
      d("LOHNSATZ1", p.LOHNSATZ1);
      d("LOHNSATZ2", p.LOHNSATZ2);
      d("LOHNSATZ3", p.LOHNSATZ3);
      d("MATEK", p.MATEK);
      d("MATVK1", p.MATVK1);
      d("MATVK2", p.MATVK2);
      d("MATVK3", p.MATVK3);
      d("GEREK", p.GEREK);
      d("GERVK", p.GERVK);
      d("EULOHNSEK", p.EULOHNSEK);
      d("EULOHNS1", p.EULOHNS1);
      d("EULOHNS2", p.EULOHNS2);
      d("EULOHNS3", p.EULOHNS3);
      d("EUMATEK", p.EUMATEK);
      d("EUMATVK1", p.EUMATVK1);
      d("EUMATVK2", p.EUMATVK2);
      d("EUMATVK3", p.EUMATVK3);
      d("EUGEREK", p.EUGEREK);
      d("EUGERVK", p.EUGERVK);
      t.FieldByName("CUKENNZ").SetAsInteger(p.CUKENNZ);
      d("CUGEWICHT", p.CUGEWICHT);
      // An empty long text leaves TXDATA unwritten.
      if (!longText.empty()) positions.PutBlob("TXDATA", longText);
      t.Post();
    } catch (...) {
      t.Cancel();
      throw;
    }
    // The number the engine gave the new row, not the table's record count:
    // another station may append at the same time.
    recno = positions.RecNo();
    // The filter was evaluated before the row existed: take the row in.
    if (positions.QueryActive()) {
      positions.SetQueryBit(recno, true);
      t.Resync();
    }
    // The new row enters the list at its place, and storing the list then gives it an odd number
    // and moves the later rows up by two.
    order.insert(order.begin() + place, recno);
    StorePositionOrder(positions, order);
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
  RecalcJumbo(TRecalcMode::Totals, header, positions);
  if (addFts) addFts(recno);
  // Storing the order and recalculating can move the cursor, so it is set on the new row at the
  // end.
  positions.GoTo(recno);
  return recno;
}

void TextToHeader(db::TApollo& header, db::TApollo& positions,
                  const std::function<void(std::uint32_t recno, const std::string& kurztext)>& ftsReplace) {
  db::TTable& p = positions.Table();
  std::string kurztext = Str(p, "KURZTEXT");
  // A position without a long text yields an empty string, which is still written and so replaces
  // the header's old text.
  std::string memo = positions.BlobLength("TXDATA") > 0 ? positions.GetBlob("TXDATA") : std::string();
  db::TTable& h = header.Table();
  std::uint32_t rec = header.RecNo();
  h.Edit();
  try {
    h.FieldByName("KURZTEXT").SetAsString(kurztext);
    header.PutBlob("TXDATA", memo);
    h.Post();
  } catch (...) {
    h.Cancel();
    throw;
  }
  // Posting may leave the cursor elsewhere; the caller gets it back on the same header.
  header.GoTo(rec);
  if (ftsReplace) ftsReplace(rec, kurztext);
}

std::vector<std::uint32_t> CopyPositions(db::TApollo& positions, const std::vector<std::uint32_t>& from,
                                         std::string_view newNr,
                                         const std::function<void(std::uint32_t recno)>& addFts) {
  static const char* const kCopied[] = {
      "ID",        "POSNR",     "GEW_LIEF",  "ARTNR",     "SUCH",     "KURZTEXT", "MENGE",    "ME",
      "ZEIT",      "LOHNSATZEK", "LOHNSATZ1", "LOHNSATZ2", "LOHNSATZ3", "MATEK",   "MATVK1",   "MATVK2",
      "MATVK3",    "GEREK",     "GERVK",     "EULOHNSEK", "EULOHNS1", "EULOHNS2", "EULOHNS3", "EUMATEK",
      "EUMATVK1",  "EUMATVK2",  "EUMATVK3",  "EUGEREK",   "EUGERVK",  "CUKENNZ",  "CUGEWICHT", "INDIV",
  };
  std::vector<std::uint32_t> out;
  TTableSet second;
  // The copying runs on a second cursor so that the caller's stays where it is. If none can be
  // opened, the result is empty.
  if (!OpenSecondCursor(positions, second)) return out;
  db::TApollo& src = *second.Apollo;
  db::TTable& t = *second.Table;
  src.SetOrder(0);
  for (std::uint32_t rec : from) {
    src.GoTo(rec);
    // A record that cannot be reached is skipped, so the result can be shorter than FROM.
    if (src.RecNo() != rec) continue;
    // Each value in its own type: numbers never pass through a text.
    struct Value {
      db::TFieldType type;
      std::string text;
      double number = 0;
      bool flag = false;
    };
    // Append leaves the source row on this same cursor, so its values and the memo must be read
    // out before it.
    std::vector<Value> values;
    for (const char* f : kCopied) {
      const db::TField& field = t.FieldByName(f);
      Value v{field.DataType(), {}, 0, false};
      switch (v.type) {
        case db::TFieldType::ftInteger:
        case db::TFieldType::ftFloat: v.number = field.AsFloat(); break;
        case db::TFieldType::ftBoolean: v.flag = field.AsBoolean(); break;
        default: v.text = field.AsString(); break;
      }
      values.push_back(std::move(v));
    }
    std::string memo = src.BlobLength("TXDATA") > 0 ? src.GetBlob("TXDATA") : std::string();
    t.Append();
    try {
      for (std::size_t i = 0; i < std::size(kCopied); ++i) {
        db::TField& field = t.FieldByName(kCopied[i]);
        switch (values[i].type) {
          case db::TFieldType::ftInteger:
          case db::TFieldType::ftFloat: field.SetAsFloat(values[i].number); break;
          case db::TFieldType::ftBoolean: field.SetAsBoolean(values[i].flag); break;
          default: field.SetAsString(values[i].text); break;
        }
      }
      // JUMBONR is not among the copied fields; the new number ties the copy to its header. POSNR
      // is copied, so the order carries over.
      t.FieldByName("JUMBONR").SetAsString(std::string(newNr));
      if (!memo.empty()) src.PutBlob("TXDATA", memo);
      t.Post();
    } catch (...) {
      t.Cancel();
      throw;
    }
    std::uint32_t added = src.RecNo();
    out.push_back(added);
    if (addFts) addFts(added);
  }
  t.Close();
  return out;
}

void DeletePosition(db::TApollo& header, db::TApollo& positions) {
  // The cursor must stand on the position to delete.
  positions.Table().Delete();
  RecalcJumbo(TRecalcMode::Totals, header, positions);
}

// Deletes whatever the cursor shows, so the filter on one JUMBONR must be active; without it the
// loop would empty the table.
void DeleteAllPositions(db::TApollo& positions) {
  db::TTable& t = positions.Table();
  t.DisableControls();
  try {
    t.First();
    while (!(t.Bof() && t.Eof())) t.Delete();
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
}

// Gives the price of one unit from wage, material and GERVK, rounded once over the sum. It reads
// only fields that a position row has too, which lets PositionPreis pass one in.
double GesamtpreisVK1(const db::TTable& header, bool euro) {
  if (header.Bof() && header.Eof()) return 0;
  auto n = [&header](const char* f) { return header.FieldByName(f).AsFloat(); };
  double zeit = n("ZEIT");
  return euro ? RoundMoney(WageCost(n("EULOHNS1"), zeit) + n("EUMATVK1") + n("EUGERVK"))
              : RoundMoney(WageCost(n("LOHNSATZ1"), zeit) + n("MATVK1") + n("GERVK"));
}

double PositionPreis(const db::TTable& position, bool euro) {
  if (position.Bof() && position.Eof()) return 0;
  // The unit price is already rounded before it is multiplied, so the total agrees with the unit
  // price shown: 3 times 12.50 gives 37.50.
  return RoundMoney(position.FieldByName("MENGE").AsFloat() * GesamtpreisVK1(position, euro));
}

namespace {
std::string Money(double v) {
  std::string p = rtl::FormatFloat("# ### ##0.00", v);
  // The picture's grouping blanks can stand in front of a small number; only leading ones are
  // removed.
  std::size_t first = p.find_first_not_of(' ');
  return first == std::string::npos ? p : p.substr(first);
}
}  // namespace

std::string PositionPriceLine(const db::TTable& position, bool euro) {
  return PositionPriceLine(position, position.FieldByName("MENGE").AsFloat(), PositionPreis(position, euro));
}

// Takes quantity and price from the caller, so values not yet stored in the row can be shown too.
std::string PositionPriceLine(const db::TTable& position, double menge, double preis) {
  std::string id = Str(position, "ID");
  return NumberLabel(true, id.empty() ? 'M' : id[0]) + " " + Str(position, "GEW_LIEF") + " " + Str(position, "ARTNR") +
         "   Menge " + rtl::FloatToStr(menge) + " " + Str(position, "ME") + " = " + Money(preis);
}

std::string GesamtpreisLine(double price, int group) {
  return "Gesamtpreis   Preis " + std::to_string(group) + ":  " + Money(price);
}

std::string PickCaption(uint16_t requestNr, std::string_view jumboNr) {
  std::string c = requestNr == kRequestLeistung ? "Leistungsübernahme in Jumbo " : "Materialübernahme in Jumbo ";
  // The limit counts characters, not bytes, so the umlaut takes one. The service text uses 28 of
  // the 63 and leaves 35 for the number.
  return CutChars(c + std::string(jumboNr), 63);
}

TFormRequest PickRequest(uint16_t requestNr, std::string_view jumboNr, std::string_view iniName, bool euro) {
  TFormRequest r;
  r.Caption = PickCaption(requestNr, jumboNr);
  r.MultiMode = 1;
  r.FormMode = TFormRequest::FormPosBlocks;
  r.IniName = CutChars(std::string(iniName), 79);
  r.Flags = euro ? TFormRequest::FlagEuro : 0;
  return r;
}

std::string InsertMaterialCaption(int selected) {
  // Item 1 is the header, where InsertPlace appends; the caption says the same.
  return selected == 1 ? "Material anhängen" : "Material einfügen";
}
std::string InsertLeistungCaption(int selected) {
  return selected == 1 ? "Leistung anhängen" : "Leistung einfügen";
}

std::string NumberLabel(bool posMode, char id) {
  if (!posMode) return "Jumbo-Nr.";
  // The ID matters only in position mode, and as in BuildOutline everything but 'L' is material.
  return id == 'L' ? "Leistungs-Nr." : "Material-Nr.";
}

}  // namespace kelvo::jumbo
