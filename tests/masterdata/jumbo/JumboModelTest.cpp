/*
 * Checks the Jumbo model against real table files: outline text, inserting, dragging and deleting
 * positions, text blocks, pick replies, template copies and price lines. Table tests append header
 * and position rows, then call Open, which makes both cursors afresh, puts one on the header and
 * filters the other to its positions. The model works through these cursors, and results are
 * mostly read back through them. Record numbers follow the order of appending, so an expected 5
 * can be counted from the setup.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "masterdata/jumbo/JumboModel.h"
#include "platform/dataset/Errors.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "tests/masterdata/jumbo/JumboTables.h"

namespace {

using jumbotest::JumboTables;
using jumbotest::Row;
using namespace kelvo::jumbo;
using Order = std::vector<std::pair<std::string, int>>;

// The format settings are global to the process, so the old separator must come back after each
// test. TearDown does this even when an assertion ended the test early.
class DecimalComma : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = rtl::FormatSettings().DecimalSeparator;
    rtl::FormatSettings().DecimalSeparator = ',';
  }
  void TearDown() override { rtl::FormatSettings().DecimalSeparator = saved_; }
  char saved_ = '.';
};

using JumboOutline = DecimalComma;

// L is appended before M, and a row of Jumbo O2 follows, so the outline is right only if it goes
// by POSNR and the cursor's filter instead of the order of the records.
TEST_F(JumboOutline, HeaderLineThenOnePerPositionInOrder) {
  JumboTables j;
  j.Header("O1", {{"KURZTEXT", "Wand streichen\r\nzweimal"}});
  j.Position("O1", "L", 3, "L2", {{"MENGE", "0.25"}, {"ME", "Std."}, {"KURZTEXT", "Malerarbeit"}});
  j.Position("O1", "M", 1, "M1", {{"MENGE", "2.5"}, {"ME", "l"}, {"KURZTEXT", "Dispersionsfarbe weiß"}});
  j.Position("O2", "M", 1, "X", {{"MENGE", "1"}});
  j.Open("O1");
  TOutline o = BuildOutline(j.header->table, j.positions->apollo);
  ASSERT_EQ(o.size(), 3u);
  // The unit m2 comes from the Header helper; the line break becomes a pilcrow, which keeps the
  // item on one line.
  EXPECT_EQ(o[0].Text, "je m2 Wand streichen ¶ zweimal:");
  EXPECT_EQ(o[0].Picture, 'J');
  EXPECT_EQ(o[1].Text, "2,5 l Dispersionsfarbe weiß");
  EXPECT_EQ(o[1].Picture, 'M');
  EXPECT_EQ(o[2].Text, "0,25 Std. Malerarbeit");
  EXPECT_EQ(o[2].Picture, 'L');
  EXPECT_EQ(o[1].RecNo, 3u);
  EXPECT_EQ(o[2].RecNo, 2u);
  // Items and numbers.
  EXPECT_EQ(ItemOfPosNr(1), 2);
  // Item 1 is the header, so position n stands at item n + 1 and has the number 2n - 1: number 3
  // is item 3, and item 4 has number 5.
  EXPECT_EQ(ItemOfPosNr(3), 3);
  EXPECT_EQ(PosNrOfItem(4), 5);
}

TEST_F(JumboOutline, AJumboWithoutPositionsShowsItsHeaderOnly) {
  JumboTables j;
  j.Header("LEER", {{"KURZTEXT", "Nichts"}, {"ME", "Stck."}});
  j.Open("LEER");
  TOutline o = BuildOutline(j.header->table, j.positions->apollo);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].Text, "je Stck. Nichts:");
  EXPECT_EQ(InsertMaterialCaption(1), "Material anhängen");
  EXPECT_EQ(InsertLeistungCaption(2), "Leistung einfügen");
}

TEST(JumboNumbers, LabelsAndPickRequest) {
  EXPECT_EQ(NumberLabel(false, 'L'), "Jumbo-Nr.");
  EXPECT_EQ(NumberLabel(true, 'L'), "Leistungs-Nr.");
  EXPECT_EQ(NumberLabel(true, 'M'), "Material-Nr.");
  kelvo::TFormRequest r = PickRequest(kRequestMaterial, "HK11-500-600", "C:\\KELVOWIN\\tarvo.INI", true);
  EXPECT_EQ(r.Caption, "Materialübernahme in Jumbo HK11-500-600");
  EXPECT_EQ(r.MultiMode, 1);
  EXPECT_EQ(r.FormMode, 2);
  EXPECT_EQ(r.Flags, 128);
  EXPECT_EQ(r.IniName, "C:\\KELVOWIN\\tarvo.INI");
  // The fixed words take 28 characters, so 35 of the 60 X's remain and the caption ends at 63
  // characters. A long number is cut, not refused.
  EXPECT_EQ(PickRequest(kRequestLeistung, std::string(60, 'X'), "", false).Caption,
            "Leistungsübernahme in Jumbo " + std::string(35, 'X'));
  EXPECT_EQ(PickRequest(kRequestLeistung, "1", "", false).Flags, 0);
}

// ---- inserting a picked position

kelvo::TPosUebernahme Picked(char id, const std::string& nr, double menge, double matek, double zeit) {
  kelvo::TPosUebernahme p;
  p.ID = id;
  p.LIEFERANT = id == 'M' ? "SBF" : "SAN";
  p.MATNR = nr;
  p.KZ = "V";
  p.SUCH = "SUCH" + nr;
  p.KURZTEXT = "Text " + nr;
  p.MENGE = menge;
  p.ME = "m";
  p.ZEIT = zeit;
  p.LOHNSATZEK = 40;
  p.MATEK = matek;
  p.EUMATEK = matek / 2;
  p.CUKENNZ = 3;
  p.CUGEWICHT = 0.5;
  p.USTKZ = 1;
  p.INLAGER = true;
  p.VERPEINH = "Karton";
  return p;
}

TEST(JumboInsert, ANewPositionGoesBeforeTheSelectedOneOrLast) {
  // The selection is an outline item: 1 is the header line, 2 to 4 are a, b and c. With 3 selected
  // the new row takes b's number 3, and b and c move on to 5 and 7.
  struct Case {
    int selected;
    Order want;
  };
  const Case cases[] = {
      {1, {{"a", 1}, {"b", 3}, {"c", 5}, {"NEU", 7}}},
      {2, {{"NEU", 1}, {"a", 3}, {"b", 5}, {"c", 7}}},
      {3, {{"a", 1}, {"NEU", 3}, {"b", 5}, {"c", 7}}},
      {4, {{"a", 1}, {"b", 3}, {"NEU", 5}, {"c", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    JumboTables j;
    j.Header("I1");
    j.Position("I1", "M", 1, "a", {{"MENGE", "1"}, {"MATEK", "1"}});
    j.Position("I1", "M", 3, "b", {{"MENGE", "1"}, {"MATEK", "2"}});
    j.Position("I1", "L", 5, "c", {{"MENGE", "1"}, {"MATEK", "4"}});
    j.Open("I1");
    std::vector<std::uint32_t> fts;
    // The 4 matches the outline's size, a header and three positions; the next test passes 1 for a
    // Jumbo without positions. The header and a, b, c are records 1 to 4, hence 5 for the new row.
    std::uint32_t rec = InsertPosition(j.header->apollo, j.positions->apollo, Picked('M', "NEU", 2, 10.5, 15),
                                       "Langtext", c.selected, 4, [&](std::uint32_t r) { fts.push_back(r); });
    EXPECT_EQ(rec, 5u);
    EXPECT_EQ(j.positions->apollo.RecNo(), rec);  // the new position is current
    EXPECT_EQ(fts, std::vector<std::uint32_t>{5});
    EXPECT_EQ(j.Order(), c.want);
    // The header's POSNR holds the count of its positions, not a position number: it becomes 4
    // while the highest position number is 7.
    EXPECT_DOUBLE_EQ(j.H("POSNR"), 4);
    EXPECT_DOUBLE_EQ(j.H("MATEK"), 28);  // 1 + 2 + 4 + 2 * 10.50
    EXPECT_DOUBLE_EQ(j.H("ZEIT"), 30);
  }
}

TEST(JumboInsert, TheBlocksFieldsAndLongTextAreStored) {
  JumboTables j;
  j.Header("I2");
  j.Open("I2");
  // With no positions yet, the selected item and the item count are both 1. The callback may be
  // empty.
  InsertPosition(j.header->apollo, j.positions->apollo, Picked('L', "00010", 1.5, 3, 20), "Zeile 1\r\nZeile 2", 1, 1,
                 {});
  db::TTable& p = j.positions->table;
  p.First();
  ASSERT_FALSE(p.Eof());
  EXPECT_EQ(p.FieldByName("ID").AsString(), "L");
  EXPECT_EQ(p.FieldByName("JUMBONR").AsString(), "I2");
  EXPECT_EQ(p.FieldByName("POSNR").AsInteger(), 1);  // the first position: 1, never 0
  EXPECT_EQ(p.FieldByName("GEW_LIEF").AsString(), "SAN");
  EXPECT_EQ(p.FieldByName("ARTNR").AsString(), "00010");
  EXPECT_EQ(p.FieldByName("SUCH").AsString(), "SUCH00010");
  EXPECT_EQ(p.FieldByName("KURZTEXT").AsString(), "Text 00010");
  EXPECT_DOUBLE_EQ(p.FieldByName("MENGE").AsFloat(), 1.5);
  EXPECT_EQ(p.FieldByName("ME").AsString(), "m");
  EXPECT_DOUBLE_EQ(p.FieldByName("ZEIT").AsFloat(), 20);
  EXPECT_DOUBLE_EQ(p.FieldByName("LOHNSATZEK").AsFloat(), 40);
  EXPECT_DOUBLE_EQ(p.FieldByName("EUMATEK").AsFloat(), 1.5);
  EXPECT_EQ(p.FieldByName("CUKENNZ").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(p.FieldByName("CUGEWICHT").AsFloat(), 0.5);
  EXPECT_EQ(j.positions->apollo.GetBlob("TXDATA"), "Zeile 1\r\nZeile 2");
  EXPECT_DOUBLE_EQ(j.H("POSNR"), 1);
  // The insert also brings the header's totals up to date: 1.5 * 20 = 30, and with one position
  // the mean wage is its own 40.
  EXPECT_DOUBLE_EQ(j.H("ZEIT"), 30);
  EXPECT_DOUBLE_EQ(j.H("LOHNSATZEK"), 40);
}

TEST(JumboTextBlock, PlainUpToItsEndFormattedWithItsLength) {
  std::shared_ptr<win16::GlobalHeap> heap = win16::MakeLocalGlobalHeap();
  win16::SetGlobalHeap(heap);
  // The block may be larger than the bytes copied into it but not smaller, because memcpy does not
  // check the size.
  auto block = [](const std::string& bytes, std::uint32_t size) {
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, size);
    std::memcpy(win16::GlobalLock(h), bytes.data(), bytes.size());
    win16::GlobalUnlock(h);
    return h;
  };
  // A plain text in a larger block: up to its NUL.
  win16::HGLOBAL plain = block(std::string("Hallo\r\nWelt\0Rest", 16), 80);
  EXPECT_EQ(TextBlockBytes(plain, false), "Hallo\r\nWelt");
  // A plain text filling its block without a NUL: the whole block.
  win16::HGLOBAL full = block("ABCD", 4);
  // Without a NUL the block's size is the only bound; a search going on past it would read memory
  // outside the block.
  EXPECT_EQ(TextBlockBytes(full, false), "ABCD");
  // A formatted document: the length of its header (here 20 of 64 bytes).
  std::string doc(20, '\x07');
  doc[0] = 1, doc[1] = 1, doc[2] = 16, doc[3] = 0;
  // Bytes 4 to 7 hold the length, low byte first, so 20, 0, 0, 0 means 20. The other 44 bytes of
  // the block do not belong to the document.
  doc[4] = 20, doc[5] = 0, doc[6] = 0, doc[7] = 0;
  win16::HGLOBAL fmt = block(doc, 64);
  EXPECT_EQ(TextBlockBytes(fmt, true), doc);
  // A header whose length exceeds the block: no more than the block.
  std::string bad = doc;
  // The second length byte counts 256, so the header now claims 20 + 256 = 276 bytes in a block of
  // 20.
  bad[5] = 1;
  win16::HGLOBAL over = block(bad, 20);
  EXPECT_EQ(TextBlockBytes(over, true).size(), 20u);
  EXPECT_EQ(TextBlockBytes(0, true), "");
  for (win16::HGLOBAL h : {plain, full, fmt, over}) win16::GlobalFree(h);
  win16::SetGlobalHeap(nullptr);
}

// ---- drag and drop

TEST(JumboDrop, TheStoredOrderIsTheOrderTheOutlineShows) {
  // With the header as item 1, a to d start at items 2 to 5. A drag comes as single steps, each
  // starting at the item where the one before left the row.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> moves;  // (from, to) as the mouse went
    std::vector<std::string> want;
  };
  // A target outside the positions ends at the nearest place: 9 leaves a at item 5, and 1 puts c
  // at item 2, since the header stays on top. In the third case b goes down to 5 and back up to 2.
  const Case cases[] = {
      {"last onto the first", {{5, 4}, {4, 3}, {3, 2}}, {"d", "a", "b", "c"}},
      {"first down past the last", {{2, 3}, {3, 4}, {4, 5}, {5, 9}}, {"b", "c", "d", "a"}},
      {"down, then back up above its start", {{3, 4}, {4, 5}, {5, 4}, {4, 3}, {3, 2}}, {"b", "a", "c", "d"}},
      {"up onto the header line", {{4, 1}}, {"c", "a", "b", "d"}},
      {"down and back to where it was", {{2, 3}, {3, 2}}, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JumboTables j;
    j.Header("D1", {{"POSNR", "4"}});
    j.Position("D1", "M", 1, "a");
    j.Position("D1", "M", 3, "b");
    j.Position("D1", "L", 5, "c");
    j.Position("D1", "M", 7, "d");
    j.Open("D1");
    TOutline o = BuildOutline(j.header->table, j.positions->apollo);
    int sel = c.moves.front().first;
    for (auto [from, to] : c.moves) {
      ASSERT_EQ(from, sel);
      sel = MoveItem(o, from, to);
    }
    // So far only the outline in memory has changed; this call carries its order over to the
    // table.
    DropPositions(j.header->apollo, j.positions->apollo, o);
    Order want;
    for (std::size_t i = 0; i < c.want.size(); ++i) want.emplace_back(c.want[i], static_cast<int>(2 * i + 1));
    EXPECT_EQ(j.Order(), want);
    EXPECT_DOUBLE_EQ(j.H("POSNR"), 4);
    // The outline built anew shows the same order.
    TOutline again = BuildOutline(j.header->table, j.positions->apollo);
    // The four positions differ in no text the outline shows, so the record numbers have to tell
    // them apart.
    ASSERT_EQ(again.size(), o.size());
    for (std::size_t i = 0; i < o.size(); ++i) EXPECT_EQ(again[i].RecNo, o[i].RecNo) << i;
  }
}

// ---- deleting

TEST(JumboDelete, APositionThenAllOfThem) {
  JumboTables j;
  j.Header("X1");
  j.Position("X1", "M", 1, "a", {{"MENGE", "1"}, {"MATEK", "1"}});
  j.Position("X1", "M", 3, "b", {{"MENGE", "1"}, {"MATEK", "2"}});
  j.Position("X1", "M", 5, "c", {{"MENGE", "1"}, {"MATEK", "4"}});
  j.Position("X2", "M", 1, "other");
  j.Open("X1");
  j.positions->table.First();
  j.positions->table.Next();
  // This deletes the current row, so the cursor is first placed on b. Then c closes the gap, going
  // from 5 to 3, and MATEK loses b's share: 1 + 4 = 5.
  DeletePosition(j.header->apollo, j.positions->apollo);
  EXPECT_EQ(j.Order(), (Order{{"a", 1}, {"c", 3}}));
  EXPECT_DOUBLE_EQ(j.H("MATEK"), 5);
  EXPECT_DOUBLE_EQ(j.H("POSNR"), 2);
  // No header cursor is passed: the rows to delete are those the position cursor's filter lets
  // through, so the row of X2 is still there afterwards.
  DeleteAllPositions(j.positions->apollo);
  EXPECT_EQ(j.Order(), Order{});
  j.Open("X2");
  EXPECT_EQ(j.Order(), (Order{{"other", 1}}));
}

// ---- the 3025 replies during a pick

class PickGate : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetGlobalHeap(win16::MakeLocalGlobalHeap()); }
  void TearDown() override { win16::SetGlobalHeap(nullptr); }
  static win16::HGLOBAL Block(std::uint32_t size, char id) {
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, size);
    if (size > 0) static_cast<char*>(win16::GlobalLock(h))[0] = id;
    win16::GlobalUnlock(h);
    return h;
  }
  static bool Alive(win16::HGLOBAL h) { return win16::GlobalFlags(h) != win16::GMEM_INVALID_HANDLE; }
  const int self = static_cast<int>(::getpid());
};

TEST_F(PickGate, OnlyItsOwnPickersPositionsGetIn) {
  struct Case {
    const char* name;
    std::uint16_t open;   // 0: no pick open
    std::uint32_t size;   // 0: WParam 0
    char id;
    win16::LPARAM lParam;
    bool otherProgram;
    TReply want;
  };
  // A block counts as a position when a pick is open, lParam equals that pick's number, the size
  // is 337, the id fits (M for 3037, L for 3038) and the sender is this process. A WParam of 0
  // with the matching number from this process ends the pick instead.
  const Case cases[] = {
      {"a material of the material pick", 3037, 337, 'M', 3037, false, TReply::Position},
      {"a service of the service pick", 3038, 337, 'L', 3038, false, TReply::Position},
      {"the material picker closes", 3037, 0, 0, 3037, false, TReply::PickEnded},
      {"no pick open", 0, 337, 'M', 3037, false, TReply::Ignored},
      {"no pick open, WParam 0", 0, 0, 0, 3037, false, TReply::Ignored},
      {"another form's reply", 3037, 337, 'M', 3039, false, TReply::Ignored},
      {"the other picker's reply", 3037, 337, 'L', 3038, false, TReply::Ignored},
      {"the other picker closes", 3038, 0, 0, 3037, false, TReply::Ignored},
      {"from another program", 3037, 337, 'M', 3037, true, TReply::Ignored},
      {"an older material block", 3037, 248, 'M', 3037, false, TReply::Ignored},
      {"a phrase block", 3037, 62, 'M', 3037, false, TReply::Ignored},
      {"a Jumbo header", 3037, 337, 'J', 3037, false, TReply::Ignored},
      {"a service in the material pick", 3037, 337, 'L', 3037, false, TReply::Ignored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPickGate g;
    if (c.open) g.Open(c.open);
    win16::HGLOBAL h = c.size ? Block(c.size, c.id) : 0;
    int sender = c.otherProgram ? self + 1 : self;
    EXPECT_EQ(g.Take(h, c.lParam, sender), c.want);
    if (h != 0) {
      // Positions stay for the form; an ignored block of this program is
      // freed, another program's block is not touched.
      EXPECT_EQ(Alive(h), c.want == TReply::Position || c.otherProgram);
      if (Alive(h)) win16::GlobalFree(h);
    }
    // Taking a position leaves the gate open, so one pick can deliver several; here the picker's
    // own closing message is what shuts it.
    EXPECT_EQ(g.IsOpen(), c.open != 0 && c.want != TReply::PickEnded);
  }
}

TEST_F(PickGate, NothingGetsInAfterThePickEnded) {
  TPickGate g;
  g.Open(3038);
  EXPECT_EQ(g.Take(0, 3038, self), TReply::PickEnded);
  win16::HGLOBAL late = Block(337, 'L');
  // Size, id and number would have fitted a moment earlier. The closed gate refuses the block and
  // frees it, so it does not leak.
  EXPECT_EQ(g.Take(late, 3038, self), TReply::Ignored);
  EXPECT_FALSE(Alive(late));
}

}  // namespace

namespace {

TEST(JumboText, APositionsTextsBecomeTheHeaders) {
  JumboTables j;
  j.Header("T1", {{"KURZTEXT", "alt"}});
  std::uint32_t pos = j.Position("T1", "M", 1, "a", {{"KURZTEXT", "Ventil-Heizkörper Typ 11"}});
  j.Open("T1");
  {
    // The row helper has no branch for memos, so the long text goes in through a separate work
    // area. That is gone before Refresh makes the table cursor read its rows again.
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(j.Path());
    w.GoTo(pos);
    w.Edit();
    w.SetMemo(w.F("TXDATA"), "Langtext der Position");
    w.Post();
  }
  j.positions->table.Refresh();
  j.positions->table.First();
  std::uint32_t ftsRec = 0;
  std::string ftsText;
  // The source is the current position row, but the callback gets the header's record, 1, along
  // with the new short text.
  TextToHeader(j.header->apollo, j.positions->apollo, [&](std::uint32_t r, const std::string& t) {
    ftsRec = r;
    ftsText = t;
  });
  EXPECT_EQ(j.header->table.FieldByName("KURZTEXT").AsString(), "Ventil-Heizkörper Typ 11");
  EXPECT_EQ(j.header->apollo.GetBlob("TXDATA"), "Langtext der Position");
  EXPECT_EQ(ftsRec, 1u);
  EXPECT_EQ(ftsText, "Ventil-Heizkörper Typ 11");
  // A position without long text empties the header's.
  j.Position("T1", "M", 3, "b", {{"KURZTEXT", "ohne"}});
  // The new cursors see row b. The header still holds the first long text, so a length of 0 below
  // proves that it was cleared.
  j.Open("T1");
  j.positions->table.Last();
  TextToHeader(j.header->apollo, j.positions->apollo, {});
  EXPECT_EQ(j.header->apollo.BlobLength("TXDATA"), 0u);
  EXPECT_EQ(j.header->table.FieldByName("KURZTEXT").AsString(), "ohne");
}

TEST_F(DecimalComma, TemplatePositionsAreCopiedToTheNewJumbo) {
  JumboTables j;
  j.Header("VORLAGE");
  j.Position("VORLAGE", "M", 1, "a",
             {{"MENGE", "2.5"}, {"MATEK", "1234.56"}, {"EUMATVK2", "7.5"}, {"CUGEWICHT", "0.125"}, {"INDIV", "T"},
              {"EINMALIG", "T"}, {"ERLOESKTO", "8400"}, {"GEW_LIEF", "SBF"}});
  j.Position("VORLAGE", "L", 3, "b", {{"MENGE", "1"}, {"ZEIT", "30"}, {"LOHNSATZ2", "55"}});
  j.Header("NEU");
  j.Open("VORLAGE");
  // The source rows are listed before the copying starts, so the rows it adds cannot get into the
  // list.
  std::vector<std::uint32_t> from = PositionOrder(j.positions->apollo);
  std::vector<std::uint32_t> fts;
  std::vector<std::uint32_t> added =
      CopyPositions(j.positions->apollo, from, "NEU", [&](std::uint32_t r) { fts.push_back(r); });
  EXPECT_EQ(added, (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(fts, added);
  j.Open("NEU");
  EXPECT_EQ(j.Order(), (Order{{"a", 1}, {"b", 3}}));
  db::TTable& p = j.positions->table;
  p.First();
  EXPECT_EQ(p.FieldByName("ID").AsString(), "M");
  EXPECT_EQ(p.FieldByName("GEW_LIEF").AsString(), "SBF");
  EXPECT_DOUBLE_EQ(p.FieldByName("MENGE").AsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(p.FieldByName("MATEK").AsFloat(), 1234.56);
  EXPECT_DOUBLE_EQ(p.FieldByName("EUMATVK2").AsFloat(), 7.5);
  EXPECT_DOUBLE_EQ(p.FieldByName("CUGEWICHT").AsFloat(), 0.125);
  EXPECT_TRUE(p.FieldByName("INDIV").AsBoolean());
  // Two fields are not carried over: EINMALIG becomes false and ERLOESKTO empty, although the
  // template has T and 8400. INDIV is copied.
  EXPECT_FALSE(p.FieldByName("EINMALIG").AsBoolean());
  EXPECT_EQ(p.FieldByName("ERLOESKTO").AsString(), "");
  p.Next();
  EXPECT_DOUBLE_EQ(p.FieldByName("LOHNSATZ2").AsFloat(), 55);
  // The template keeps its own.
  j.Open("VORLAGE");
  EXPECT_EQ(j.Order(), (Order{{"a", 1}, {"b", 3}}));
}

}  // namespace

namespace {

TEST_F(DecimalComma, TheTotalPriceOfPriceGroupOne) {
  JumboTables j;
  j.Header("G1", {{"ZEIT", "90"}, {"LOHNSATZ1", "60"}, {"MATVK1", "1210.5"}, {"GERVK", "4.25"}, {"EULOHNS1", "30.68"},
                  {"EUMATVK1", "618.9"}, {"EUGERVK", "2.17"}});
  j.Open("G1");
  // The wage part is ZEIT / 60 * rate: 1.5 * 60 = 90, and 1.5 * 30.68 = 46.02 in Euro. The flag
  // selects the stored EU fields, so no amount is converted.
  EXPECT_DOUBLE_EQ(GesamtpreisVK1(j.header->table, false), 1304.75);  // 90 + 1210.50 + 4.25
  EXPECT_DOUBLE_EQ(GesamtpreisVK1(j.header->table, true), 667.09);    // 46.02 + 618.90 + 2.17
  // The fixture restores only the decimal separator. This one is saved and put back by hand, or
  // later tests would print with a space.
  char thousands = rtl::FormatSettings().ThousandSeparator;
  rtl::FormatSettings().ThousandSeparator = ' ';
  EXPECT_EQ(GesamtpreisLine(1304.75), "Gesamtpreis   Preis 1:  1 304,75");
  EXPECT_EQ(GesamtpreisLine(0), "Gesamtpreis   Preis 1:  0,00");
  rtl::FormatSettings().ThousandSeparator = thousands;
}

// A quantity of 2.5 of a position whose total sales price is 10.00: 25.00.
TEST_F(DecimalComma, ThePriceOfAPositionsQuantity) {
  JumboTables j;
  j.Header("P1");
  j.Position("P1", "L", 1, "00010", {{"MENGE", "2.5"}, {"ME", "Std."}, {"MATVK1", "4"}, {"ZEIT", "6"},
                                      {"LOHNSATZ1", "60"}, {"GEW_LIEF", "040"}});
  j.Open("P1");
  j.positions->table.First();
  // One unit costs 4 + 6 / 60 * 60 = 10, and the quantity 2.5 makes that 25.
  EXPECT_DOUBLE_EQ(PositionPreis(j.positions->table, false), 25.00);
  // The label follows the row's ID, here L, and the number shown is GEW_LIEF followed by ARTNR.
  EXPECT_EQ(PositionPriceLine(j.positions->table, false), "Leistungs-Nr. 040 00010   Menge 2,5 Std. = 25,00");
}

}  // namespace
