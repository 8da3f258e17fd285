#include "platform/textcontrol/TextControl.h"

#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "QtApp.h"
#include "platform/win16/Messages.h"

using namespace tx;

namespace {

struct TextControlTest : ::testing::Test {
  TextControl tc{0, 1001};
  std::vector<std::pair<uint16_t, uint16_t>> notes;
  TextControlTest() {
    tc.OnNotify = [this](uint16_t code, uint16_t idx) { notes.emplace_back(code, idx); };
  }
  std::string Plain(WPARAM max = 0) {
    std::string s;
    tc.Send(TX_GETTEXT, max, 0, &s);
    return s;
  }
  void Insert(std::string_view t) { tc.Send(TX_INSERTTEXT, 0, 0, t); }
  int Count(uint16_t code) const {
    int n = 0;
    for (auto& [c, i] : notes) n += c == code;
    return n;
  }
  std::string Picture(const txtest::TempDir& dir, const char* fmt, int w, int h) {
    if (std::string_view(fmt) == "gif") {
      // Qt reads GIF but does not write it: a 1 x 1 picture by hand.
      static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
                                          0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
      std::string path = dir.path() + "/bild.gif";
      FILE* f = fopen(path.c_str(), "wb");
      fwrite(gif, 1, sizeof gif, f);
      fclose(f);
      return path;
    }
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    std::string path = dir.path() + "/bild." + fmt;
    EXPECT_TRUE(img.save(QString::fromStdString(path), fmt));
    return path;
  }
};

TEST_F(TextControlTest, SelectionInBothFormsOf1158) {
  Insert("Hallo Welt");
  TxSelection s;
  // packed words: start 2, end 5
  tc.Send(TX_SETSEL, 0, MakeLong(2, 5));
  tc.Send(TX_GETSEL, 0, 0, &s);
  EXPECT_EQ(s.start, 2);
  EXPECT_EQ(s.end, 5);
  // record form, end before start (caret at the left)
  TxSelection r{7, 3};
  tc.Send(TX_SETSEL, 1, 0, &r);
  tc.Send(TX_GETSEL, 0, 0, &s);
  EXPECT_EQ(s.start, 7);
  EXPECT_EQ(s.end, 3);
  // "to the end" in both forms
  TxSelection all{0, -1};
  tc.Send(TX_SETSEL, 1, 0, &all);
  tc.Send(TX_GETSEL, 0, 0, &s);
  EXPECT_EQ(s.end, 10);
  tc.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
  tc.Send(TX_GETSEL, 0, 0, &s);
  EXPECT_EQ(s.end, 10);
  EXPECT_EQ(tc.Send(TX_GETTEXTLENGTH, 0, 0), 10);
}

TEST_F(TextControlTest, SelectAllReachesBeyond65535Characters) {
  std::string big(70000, 'x');
  Insert(big);
  tc.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
  tc.Send(TX_SETFONT, 14, 0, std::string_view("Courier New"));
  tc.Send(TX_SETSEL, 1, 0, std::monostate{});  // refused: no record
  TxSelection caret{69999, 69999};
  tc.Send(TX_SETSEL, 1, 0, &caret);
  TxCharAttr a;
  tc.Send(TX_GETCHARATTR, 1, 0, &a);
  EXPECT_EQ(a.face, "Courier New");
  EXPECT_EQ(a.size20, 280);
}

TEST_F(TextControlTest, InsertWithCrLfAndPlainTextWithLf) {
  Insert("Zeile 1\r\nZeile\t2\r\n\xC4rger");  // Ä in Windows-1252
  EXPECT_EQ(tc.Document()->blockCount(), 3);
  EXPECT_EQ(Plain(), "Zeile 1\nZeile\t2\n\xC4rger");
  EXPECT_EQ(Plain(5), "Zeile");
  // a fixed buffer gets at most its size less the NUL
  char buf[6];
  EXPECT_EQ(tc.Send(TX_GETTEXT, 0, 0, std::span<char>(buf)), 5);
  EXPECT_STREQ(buf, "Zeile");
  // 1193 replaces the selection; "" deletes it
  tc.Send(TX_SETSEL, 0, MakeLong(0, 6));
  Insert("");
  EXPECT_EQ(Plain().substr(0, 2), "1\n");
  // a bare CR also breaks the line
  tc.Send(TX_SETTEXT, 0, 0, std::string_view("a\rb"));
  EXPECT_EQ(Plain(), "a\nb");
}

TEST_F(TextControlTest, FieldLifeCycleAndPositions) {
  Insert("Sehr geehrte ");
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Name1}")));
  EXPECT_EQ(id, 1);
  TxSelection pos;
  ASSERT_EQ(tc.Send(TX_FIELDPOSITION, id, 0, &pos), 1);
  // 0-based [13, 20) reads back 1-based inclusive
  EXPECT_EQ(pos.start, 14);
  EXPECT_EQ(pos.end, 20);
  std::string t;
  EXPECT_EQ(tc.Send(TX_FIELDGETTEXT, id, 0, &t), 7);
  EXPECT_EQ(t, "{Name1}");
  EXPECT_EQ(t[pos.end - pos.start], '}');
  // the callers select the field with {start - 1, end}
  TxSelection s{pos.start - 1, pos.end};
  tc.Send(TX_SETSEL, 1, 0, &s);
  std::string all = Plain();
  EXPECT_EQ(all.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.end - s.start)), "{Name1}");

  // 1224 inside a batch: text changes, the field keeps its id
  tc.Send(TX_FIELDBATCH, 0, 0);
  EXPECT_EQ(tc.Send(TX_FIELDSETTEXT, id, 0, std::string_view("M\xFCller")), 1);
  tc.Send(TX_FIELDBATCH, 1, 0);
  tc.Send(TX_FIELDPOSITION, id, 0, &pos);
  EXPECT_EQ(pos.start, 14);
  EXPECT_EQ(pos.end, 19);
  tc.Send(TX_FIELDGETTEXT, id, 0, &t);
  EXPECT_EQ(t, "M\xFCller");
  // a short fixed buffer is cut, never overrun
  char small[3];
  EXPECT_EQ(tc.Send(TX_FIELDGETTEXT, id, 0, std::span<char>(small)), 2);
  EXPECT_STREQ(small, "M\xFC");

  tc.Send(TX_SETSEL, 0, MakeLong(0xFFFF, 0xFFFF));
  uint16_t id2 = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("x")));
  EXPECT_EQ(id2, 2);
  // delete keeping the text, then with the text
  EXPECT_EQ(tc.Send(TX_FIELDDELETE, id, 0), 1);
  EXPECT_EQ(tc.Send(TX_FIELDPOSITION, id, 0, &pos), 0);
  EXPECT_EQ(Plain(), "Sehr geehrte M\xFCllerx");
  EXPECT_EQ(tc.Send(TX_FIELDDELETE, id2, 1), 1);
  EXPECT_EQ(Plain(), "Sehr geehrte M\xFCller");
  // the lowest free id is handed out again
  EXPECT_EQ(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("y")), 1);
  // creating and deleting by message sends no notification
  EXPECT_EQ(Count(TN_FIELDCREATED), 0);
  EXPECT_EQ(Count(TN_FIELDDELETED), 0);
  EXPECT_EQ(tc.Send(TX_FIELDPOSITION, 99, 0, &pos), 0);
  EXPECT_EQ(pos.start, 0);
}

TEST_F(TextControlTest, FieldIdsAreLowestFreeUpTo504) {
  for (int i = 1; i <= 504; ++i) ASSERT_EQ(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("f")), i);
  EXPECT_EQ(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("f")), 0);
  EXPECT_EQ(GETERRORCODE(), kTxNoFreeField);
  EXPECT_EQ(GETERRORCODE(), 0);
  tc.Send(TX_FIELDDELETE, 17, 1);
  EXPECT_EQ(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("f")), 17);
}

TEST_F(TextControlTest, TypingAtAFieldEdgeDoesNotGrowIt) {
  Insert("ab");
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("FELD")));
  tc.TypeText("x");  // right after the field
  TxSelection pos;
  tc.Send(TX_FIELDPOSITION, id, 0, &pos);
  EXPECT_EQ(pos.start, 3);
  EXPECT_EQ(pos.end, 6);
  tc.Send(TX_SETSEL, 0, MakeLong(2, 2));  // right before it
  tc.TypeText("y");
  tc.Send(TX_FIELDPOSITION, id, 0, &pos);
  EXPECT_EQ(pos.start, 4);
  EXPECT_EQ(pos.end, 7);
  tc.Send(TX_SETSEL, 0, MakeLong(5, 5));  // inside it
  EXPECT_TRUE(tc.TypeText("z"));
  tc.Send(TX_FIELDPOSITION, id, 0, &pos);
  EXPECT_EQ(pos.end, 8);
  // a protected field refuses typing inside
  tc.Send(TX_FIELDSETATTR, id, 3);
  tc.Send(TX_SETSEL, 0, MakeLong(5, 5));
  EXPECT_FALSE(tc.TypeText("q"));
  EXPECT_EQ(Plain(), "abyFEzLDx");
}

TEST_F(TextControlTest, InsertFieldSequenceOfTheMergeFieldManager) {
  // 1193 "", 1150(1), 1168(8), 1229, 1228, caret to the end, 1168(16), WM_CHAR blank
  Insert("Text ");
  tc.Send(TX_INSERTTEXT, 0, 0, std::string_view(""));
  TxCharAttr saved;
  tc.Send(TX_GETCHARATTR, 1, 0, &saved);
  TxCharAttr grey;
  grey.background = 0xC0C0C0;
  grey.hasBackground = true;
  tc.Send(TX_SETCHARATTR, 8, 0, &grey);
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Ort}")));
  TxSelection pos;
  tc.Send(TX_FIELDPOSITION, id, 0, &pos);
  TxSelection caret{pos.end, pos.end};
  tc.Send(TX_SETSEL, 1, 0, &caret);
  tc.Send(TX_SETCHARATTR, 16, 0, &saved);
  tc.Send(WM_CHAR_, 32, 1);
  EXPECT_EQ(Plain(), "Text {Ort} ");
  tc.Send(TX_FIELDPOSITION, id, 0, &pos);
  EXPECT_EQ(pos.end, 10);  // the blank is not part of the field
  TxCharAttr after;
  tc.Send(TX_GETCHARATTR, 1, 0, &after);
  EXPECT_FALSE(after.hasBackground);
  // the field's own characters are grey
  TxSelection inField{6, 6};
  tc.Send(TX_SETSEL, 1, 0, &inField);
  TxCharAttr in;
  tc.Send(TX_GETCHARATTR, 1, 0, &in);
  EXPECT_TRUE(in.hasBackground);
  EXPECT_EQ(in.background, 0xC0C0C0u);
}

TEST_F(TextControlTest, FieldDeletedByEditingSends1813) {
  Insert("a");
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("F")));
  Insert("b");
  tc.Send(TX_SETSEL, 0, MakeLong(0, 3));
  tc.Send(WM_CLEAR, 0, 0);
  ASSERT_EQ(Count(TN_FIELDDELETED), 1);
  EXPECT_EQ(notes.back().second, id);
  // replacing or loading everything by message reports nothing
  tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("G"));
  notes.clear();
  tc.Send(TX_SETTEXT, 0, 0, std::string_view("neu"));
  std::string empty;
  TextControl(0, 2).Send(TX_SAVE, 0, 0, &empty);
  tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("H"));
  tc.Send(TX_LOAD, 0, 0, std::string_view(empty));
  EXPECT_TRUE(notes.empty());
}

TEST_F(TextControlTest, PasteGivesFieldsFreshIdsAnd1811) {
  Insert("x");
  uint16_t a = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Name1}")));
  uint16_t b = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Ort}")));
  tc.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
  tc.Send(WM_COPY, 0, 0);
  tc.Send(TX_SETSEL, 0, MakeLong(0xFFFF, 0xFFFF));
  tc.Send(WM_PASTE, 0, 0);
  ASSERT_EQ(Count(TN_FIELDCREATED), 2);
  EXPECT_EQ(notes[0].second, 3);
  EXPECT_EQ(notes[1].second, 4);
  EXPECT_EQ(Plain(), "x{Name1}{Ort}x{Name1}{Ort}");
  std::string t;
  tc.Send(TX_FIELDGETTEXT, 4, 0, &t);
  EXPECT_EQ(t, "{Ort}");
  TxSelection pa, p3;
  tc.Send(TX_FIELDPOSITION, a, 0, &pa);
  tc.Send(TX_FIELDPOSITION, 3, 0, &p3);
  EXPECT_EQ(p3.start, pa.start + 13);
  (void)b;
}

TEST_F(TextControlTest, SaveLoadRoundTripWithFieldsFrameAndPicture) {
  txtest::TempDir dir;
  std::string bmp = Picture(dir, "bmp", 40, 20);
  tc.Send(TX_SETSTYLE, 4, 0);
  Insert("Fett");
  tc.Send(TX_SETSTYLE, 0x0400, 0);
  Insert(" normal\r\n");
  uint16_t f = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{PLZ}")));
  tc.Send(TX_FIELDSETATTR, f, 3);
  TxImageRecord rec;
  rec.version = TXGETVERSION();
  rec.fileName = bmp;
  uint16_t pic = static_cast<uint16_t>(tc.Send(TX_IMAGEINSERT, 0, 0, &rec));
  ASSERT_EQ(pic, 1);
  tc.Send(TX_SETFRAME, 0x0001 | 0x0004 | 0x0040, MakeLong(20, 40));
  tc.Send(TX_SETALIGN, 3, 0);

  int32_t size = tc.Send(TX_GETSIZE, 0, 0);
  std::vector<char> buf(static_cast<size_t>(size) + 1);
  ASSERT_EQ(tc.Send(TX_SAVE, 0, 0, std::span<char>(buf)), size);
  // a short buffer is refused, not overrun
  std::vector<char> shortBuf(static_cast<size_t>(size) - 1);
  EXPECT_EQ(tc.Send(TX_SAVE, 0, 0, std::span<char>(shortBuf)), 0);

  TextControl other(0, 1000);
  std::vector<std::pair<uint16_t, uint16_t>> otherNotes;
  other.OnNotify = [&](uint16_t c, uint16_t i) { otherNotes.emplace_back(c, i); };
  ASSERT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(buf.data(), buf.size())), 1);
  EXPECT_TRUE(otherNotes.empty());  // no 1811 on load
  std::string t;
  other.Send(TX_GETTEXT, 0, 0, &t);
  EXPECT_EQ(t, "Fett normal\n{PLZ}");
  TxSelection pos;
  ASSERT_EQ(other.Send(TX_FIELDPOSITION, f, 0, &pos), 1);
  EXPECT_EQ(pos.start, 13);
  EXPECT_EQ(pos.end, 17);
  EXPECT_EQ(other.FieldAttr(f), 3);
  TxImageRecord back;
  ASSERT_EQ(other.Send(TX_IMAGEGET, pic, 0, &back), 1);
  EXPECT_EQ(back.widthTwips, 600);  // 40 px at 96 dpi
  EXPECT_EQ(back.fileName, "bild.bmp");
  TxSelection second{14, 14};
  other.Send(TX_SETSEL, 1, 0, &second);
  int32_t wd = 0;
  EXPECT_EQ(other.Send(TX_GETFRAME, 0, 0, &wd), 0x0001 | 0x0004 | 0x0040);
  EXPECT_EQ(wd, MakeLong(20, 40));
  EXPECT_EQ(other.Document()->findBlock(14).blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  TxSelection first{1, 1};
  other.Send(TX_SETSEL, 1, 0, &first);
  TxCharAttr a;
  other.Send(TX_GETCHARATTR, 1, 0, &a);
  EXPECT_TRUE(a.flags & 1);
  // the same bytes again
  std::string again;
  other.Send(TX_SAVE, 0, 0, &again);
  EXPECT_EQ(again, std::string(buf.data(), static_cast<size_t>(size)));
}

TEST_F(TextControlTest, PicturesOfEachFormatAndTheScaleRule) {
  txtest::TempDir dir;
  for (const char* fmt : {"bmp", "gif", "tiff", "png"}) {
    SCOPED_TRACE(fmt);
    TxImageRecord rec;
    rec.fileName = Picture(dir, fmt, 30, 30);
    EXPECT_GT(tc.Send(TX_IMAGEINSERT, 0, 0, &rec), 0);
  }
  TxImageRecord bad;
  bad.fileName = dir.path() + "/fehlt.bmp";
  EXPECT_EQ(tc.Send(TX_IMAGEINSERT, 0, 0, &bad), 0);
  // page 3000 twips wide without margins: 30 px = 450 twips fits up to 250 %
  tc.Send(TX_SETPAGE, 6 | 1, MakeLong(3000, 0));
  TxImageRecord r;
  r.scaleX = r.scaleY = 250;
  EXPECT_EQ(tc.Send(TX_IMAGESET, 1, 0, &r), 1);
  tc.Send(TX_SETPAGE, 6 | 1, MakeLong(1000, 0));
  EXPECT_EQ(tc.Send(TX_IMAGESET, 1, 0, &r), 0);
  r.scaleX = r.scaleY = 9;
  EXPECT_EQ(tc.Send(TX_IMAGESET, 1, 0, &r), 0);
  TxImageRecord got;
  tc.Send(TX_IMAGEGET, 1, 0, &got);
  EXPECT_EQ(got.scaleX, 250);
}

TEST_F(TextControlTest, EmptyDocumentIsShortWithWordZeroAt14) {
  std::string d;
  tc.Send(TX_SAVE, 0, 0, &d);
  ASSERT_GE(d.size(), 16u);
  EXPECT_LT(d.size(), 256u);
  auto b = std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size());
  EXPECT_EQ(txf::WordAt14(b), 0);
  uint16_t first = txf::FirstWord(b);
  EXPECT_TRUE(first >> 8 == 1 || first >> 8 == 2);
  // with settings of a form still empty
  TxRect m{200, 100, 200, 100};
  tc.Send(TX_SETMARGINS, 0, 0, &m);
  tc.Send(TX_SETPAGE, 6 | 1, MakeLong(8790, 0));
  tc.Send(TX_SETFONT, 12, 0, std::string_view("Times New Roman"));
  tc.Send(TX_SAVE, 0, 0, &d);
  EXPECT_LT(d.size(), 256u);
  EXPECT_EQ(txf::WordAt14(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size())), 0);
  // one character makes it non-empty; so does an empty second paragraph
  for (std::string_view t : {"a", "\r\n"}) {
    TextControl c(0, 1);
    c.Send(TX_INSERTTEXT, 0, 0, t);
    c.Send(TX_SAVE, 0, 0, &d);
    EXPECT_NE(txf::WordAt14(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size())), 0);
  }
}

TEST_F(TextControlTest, DamagedDocumentsAreRefusedAndLeaveTheControlAlone) {
  Insert("bleibt");
  std::string good;
  {
    TextControl c(0, 1);
    c.Send(TX_INSERTTEXT, 0, 0, std::string_view("neu"));
    c.Send(TX_SAVE, 0, 0, &good);
  }
  std::vector<std::string> bad = {"", "x", good.substr(0, good.size() - 1), std::string(300, '\x01')};
  std::string flipped = good;
  flipped[20] ^= 0x40;
  bad.push_back(flipped);
  std::string later = good;
  later[0] = 2;  // a later version
  bad.push_back(later);
  for (const auto& b : bad) {
    EXPECT_EQ(tc.Send(TX_LOAD, 0, 0, std::string_view(b)), 0);
    EXPECT_EQ(GETERRORCODE(), kTxBadDocument);
    EXPECT_EQ(Plain(), "bleibt");
  }
  // trailing bytes are ignored
  EXPECT_EQ(tc.Send(TX_LOAD, 0, 0, std::string_view(good + std::string(10, '\xEE'))), 1);
  EXPECT_EQ(Plain(), "neu");
}

TEST_F(TextControlTest, ModesPageAndLinkedWindows) {
  tc.Send(TX_SETMODES, 0x0209 | 0x2000 | 0x4000 | 0x0800 | 0x0400, 0);
  EXPECT_TRUE(tc.ModeBits() & 0x2000);
  tc.Send(TX_SETMODES, 4, 0);  // insert mode off
  EXPECT_FALSE(tc.ModeBits() & 0x2000);
  tc.Send(TX_SETREADONLY, 1, 0);
  EXPECT_TRUE(tc.ReadOnly());
  EXPECT_FALSE(tc.TypeText("x"));
  tc.Send(TX_SETREADONLY, 0x8000, 0);
  EXPECT_FALSE(tc.ReadOnly());
  tc.Send(TX_SETZOOM, 150, 0);
  EXPECT_EQ(tc.Zoom(), 150);
  EXPECT_EQ(tc.Send(TX_LINKEDWINDOW, 3, 0), 0);
  EXPECT_EQ(tc.Send(TX_LINKEDWINDOW, 4, 0), 0);
  EXPECT_EQ(tc.Send(TX_LINKEDWINDOW, 5, 0), tc.Handle());
  EXPECT_EQ(tc.Send(TX_LINKEDWINDOW, 12, 7), tc.Handle());
  EXPECT_EQ(tc.Send(TX_LINKEDWINDOW, 13, 0), 0);
}

TEST(TextControlFunctions, CreateSendDestroy) {
  HWND h = CREATETEXTCONTROL(0, 1000, nullptr);
  ASSERT_NE(h, 0);
  EXPECT_EQ(SendTx(h, TX_INSERTTEXT, 0, 0, std::string_view("abc")), 1);
  // messages without a pointer also come through the message layer
  EXPECT_EQ(win16::SendMessage(h, TX_GETTEXTLENGTH, 0, 0), 3);
  EXPECT_TRUE(DestroyTextControl(h));
  EXPECT_EQ(SendTx(h, TX_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(GETERRORCODE(), kTxBadWindow);
  EXPECT_EQ(GETERRORCODE(), 0);
}

}  // namespace

namespace {

// A placeable metafile, 1 x 0.5 inch, with a red rectangle on white.
std::string SmallWmf() {
  std::string b;
  auto u16 = [&](uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto rec = [&](uint16_t fn, std::initializer_list<uint16_t> p) {
    u32(static_cast<uint32_t>(3 + p.size()));
    u16(fn);
    for (uint16_t v : p) u16(v);
  };
  u32(0x9AC6CDD7);
  for (uint16_t v : {0, 0, 0, 1440, 720, 1440}) u16(v);
  u32(0);
  u16(0);
  for (uint16_t v : {1, 9, 0x300}) u16(v);
  u32(0);
  u16(2);
  u32(0);
  u16(0);
  rec(0x02FC, {0, 0x00FF, 0x0000, 0});
  rec(0x012D, {0});
  rec(0x041B, {600, 1300, 100, 100});
  rec(0, {});
  return b;
}

TEST_F(TextControlTest, MetafilePictureThroughOurPlayer) {
  txtest::TempDir dir;
  std::string path = dir.path() + "/logo.wmf";
  std::string w = SmallWmf();
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(w.data(), 1, w.size(), f);
  fclose(f);
  TxImageRecord rec;
  rec.fileName = path;
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_IMAGEINSERT, 0, 0, &rec));
  ASSERT_EQ(id, 1);
  TxImageRecord got;
  tc.Send(TX_IMAGEGET, id, 0, &got);
  EXPECT_EQ(got.widthTwips, 1440);  // one inch
  EXPECT_EQ(got.heightTwips, 720);
  // survives a save and load as a metafile
  std::string doc;
  tc.Send(TX_SAVE, 0, 0, &doc);
  TextControl other(0, 2);
  ASSERT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(doc)), 1);
  QImage img = qvariant_cast<QImage>(other.Document()->resource(QTextDocument::ImageResource, QUrl("kelvo-img:1")));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.width(), 96);
  EXPECT_EQ(img.pixelColor(48, 20), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(2, 2), QColor(255, 255, 255));
}

}  // namespace

namespace {

TEST(TextControlParent, NotificationsArriveAsWmCommand) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  HWND parent = win16::RegisterWindow("Form", "QUELM", [&](HWND, uint16_t msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == win16::WM_COMMAND) got.emplace_back(w, l);
    return 0;
  });
  {
    TextControl tc(parent, 1001);
    tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Ort}"));
    tc.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
    tc.Send(WM_COPY, 0, 0);
    tc.Send(TX_SETSEL, 0, MakeLong(0xFFFF, 0xFFFF));
    tc.Send(WM_PASTE, 0, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 2);  // the new field's id
    EXPECT_EQ(got[0].second, MakeLong(tc.Handle(), TN_FIELDCREATED));
  }
  win16::DestroyWindow(parent);
}

}  // namespace

namespace {

// Documents damaged after the checksum was made (a program that rewrote
// bytes and the sum): the loader refuses them or loads something, never
// more.
TEST(TextControlRobustness, MutatedDocumentsWithValidChecksum) {
  txtest::TempDir dir;
  TextControl src(0, 1);
  src.Send(TX_INSERTTEXT, 0, 0, std::string_view("Kopf\r\nText "));
  src.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Name1}"));
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  std::string pic = dir.path() + "/p.bmp";
  img.save(QString::fromStdString(pic));
  TxImageRecord rec;
  rec.fileName = pic;
  src.Send(TX_IMAGEINSERT, 0, 0, &rec);
  std::string good;
  src.Send(TX_SAVE, 0, 0, &good);
  uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
  int loaded = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string b = good;
    int flips = 1 + static_cast<int>(rnd() % 4);
    for (int k = 0; k < flips; ++k) b[16 + rnd() % (b.size() - 16)] = static_cast<char>(rnd() >> 8);
    uint32_t crc = txf::Crc32(std::span(reinterpret_cast<const uint8_t*>(b.data()) + 16, b.size() - 16));
    for (int k = 0; k < 4; ++k) b[8 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
    TextControl c(0, 2);
    if (c.Send(TX_LOAD, 0, 0, std::string_view(b))) {
      ++loaded;
      std::string again;
      c.Send(TX_SAVE, 0, 0, &again);
      TextControl d(0, 3);
      EXPECT_EQ(d.Send(TX_LOAD, 0, 0, std::string_view(again)), 1);
    }
  }
  EXPECT_GT(loaded, 0);  // text bytes changed in place still load
}

}  // namespace

namespace {

TEST_F(TextControlTest, InsertionsInsideAFieldKeepEveryDocumentReadable) {
  txtest::TempDir dir;
  uint16_t outer = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Anschrift}")));
  // a new field with the caret inside the first one follows it
  tc.Send(TX_SETSEL, 0, MakeLong(4, 4));
  uint16_t inner = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Ort}")));
  TxSelection po, pi;
  tc.Send(TX_FIELDPOSITION, outer, 0, &po);
  tc.Send(TX_FIELDPOSITION, inner, 0, &pi);
  EXPECT_EQ(po.start, 1);
  EXPECT_EQ(po.end, 11);
  EXPECT_EQ(pi.start, 12);
  // a picture inside the first field cuts it; the part after is plain text
  TxImageRecord rec;
  rec.fileName = Picture(dir, "bmp", 4, 4);
  tc.Send(TX_SETSEL, 0, MakeLong(5, 5));
  ASSERT_GT(tc.Send(TX_IMAGEINSERT, 0, 0, &rec), 0);
  tc.Send(TX_FIELDPOSITION, outer, 0, &po);
  EXPECT_EQ(po.start, 1);
  EXPECT_EQ(po.end, 5);
  std::string doc;
  tc.Send(TX_SAVE, 0, 0, &doc);
  TextControl other(0, 2);
  EXPECT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(doc)), 1);
  std::string t;
  other.Send(TX_FIELDGETTEXT, outer, 0, &t);
  EXPECT_EQ(t, "{Ansc");
}

}  // namespace

namespace {

std::string SaveOf(TextControl& c) {
  std::string d;
  c.Send(TX_SAVE, 0, 0, &d);
  return d;
}

}  // namespace

// Text from old files and other programs carries stray control characters
// (form feeds, the DOS end-of-file mark): the saved document must still read.
TEST_F(TextControlTest, ControlCharactersDoNotMakeADocumentUnreadable) {
  Insert("Seite 1\x0C" "Seite 2\x1A");
  tc.TypeText(QString::fromUtf8("\x07" "Ende"));
  std::string doc = SaveOf(tc);
  TextControl other(0, 2);
  ASSERT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(doc)), 1);
  std::string a, b;
  tc.Send(TX_GETTEXT, 0, 0, &a);
  other.Send(TX_GETTEXT, 0, 0, &b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.find_first_of("\x07\x0C\x1A"), std::string::npos);
}

// The form's empty document keeps the font the window was set up with: the
// wrappers select everything, set the font and restore the selection.
TEST_F(TextControlTest, EmptyDocumentKeepsTheFontOfTheSetUp) {
  TxSelection saved;
  tc.Send(TX_GETSEL, 0, 0, &saved);
  tc.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
  tc.Send(TX_SETFONT, 12, 0, std::string_view("Times New Roman"));
  tc.Send(TX_SETSEL, 1, 0, &saved);
  TxCharAttr a;
  tc.Send(TX_GETCHARATTR, 1, 0, &a);
  EXPECT_EQ(a.face, "Times New Roman");
  EXPECT_EQ(a.size20, 240);
  std::string empty = SaveOf(tc);
  EXPECT_LT(empty.size(), 256u);
  // loading it elsewhere (ResetTextControl) gives that font to what is typed
  TextControl other(0, 2);
  other.Send(TX_INSERTTEXT, 0, 0, std::string_view("alt"));
  ASSERT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(empty)), 1);
  other.Send(TX_INSERTTEXT, 0, 0, std::string_view("neu"));
  TxSelection in{1, 1};
  other.Send(TX_SETSEL, 1, 0, &in);
  TxCharAttr b;
  other.Send(TX_GETCHARATTR, 1, 0, &b);
  EXPECT_EQ(b.face, "Times New Roman");
  EXPECT_EQ(b.size20, 240);
}

// Face names come from callers and records: whatever they hold, the
// document stays readable and an empty one stays under 256 bytes.
TEST_F(TextControlTest, OddFaceNamesKeepDocumentsReadableAndShort) {
  for (std::string face : {std::string(300, 'F'), std::string("Ar\x01ial"), std::string(40, '\xE4')}) {
    TextControl c(0, 2);
    c.Send(TX_SETFONT, 10, 0, std::string_view(face));
    std::string empty = SaveOf(c);
    EXPECT_LT(empty.size(), 256u) << face.size();
    c.Send(TX_INSERTTEXT, 0, 0, std::string_view("x"));
    TxCharAttr rec;
    rec.face = std::string(300, 'G');
    TxSelection all{0, -1};
    c.Send(TX_SETSEL, 1, 0, &all);
    c.Send(TX_SETCHARATTR, 16, 0, &rec);
    std::string doc = SaveOf(c);
    TextControl other(0, 3);
    EXPECT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(doc)), 1) << face.size();
  }
}

// Enter over a selection that holds a field removes the field: 1813 as for
// every other edit.
TEST_F(TextControlTest, EnterOverAFieldReportsItDeleted) {
  Insert("a");
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Ort}")));
  Insert("b");
  tc.Send(TX_SETSEL, 0, MakeLong(0, 7));
  notes.clear();
  tc.Send(WM_CHAR_, 13, 0);
  ASSERT_EQ(Count(TN_FIELDDELETED), 1);
  EXPECT_EQ(notes.back().second, id);
}

// Text pasted from other programs keeps characters outside the Windows code
// page; the saved document holds them.
TEST_F(TextControlTest, PastedPlainTextKeepsEveryCharacter) {
  QMimeData m;
  m.setText(QString::fromUtf8("Pfeil \u2192 Ende\r\nzwei\u2028drei"));
  ASSERT_TRUE(tc.InsertFromMime(&m));
  EXPECT_EQ(tc.PlainText(), QString::fromUtf8("Pfeil \u2192 Ende\nzwei\ndrei"));
  std::string doc = SaveOf(tc);
  TextControl other(0, 2);
  ASSERT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(doc)), 1);
  EXPECT_EQ(other.PlainText(), tc.PlainText());
}

// A document must stay loadable once saved: pictures that would take it
// past the format's size limit are refused and the document still reads.
TEST_F(TextControlTest, PicturesBeyondTheDocumentLimitAreRefused) {
  txtest::TempDir dir;
  // a 1 x 1 bitmap whose pixels sit 22 MB into the file: big to embed,
  // small to decode
  std::string big = dir.path() + "/gross.bmp";
  {
    const uint32_t off = 22u * 1024 * 1024;
    std::string b = "BM";
    auto put = [&b](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(off + 4, 4), put(0, 4), put(off, 4);
    put(40, 4), put(1, 4), put(1, 4), put(1, 2), put(24, 2), put(0, 4), put(4, 4), put(2835, 4), put(2835, 4),
        put(0, 4), put(0, 4);
    b.resize(off, '\0');
    b += std::string("\x10\x20\x30\x00", 4);
    FILE* f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
  }
  TxImageRecord rec;
  rec.fileName = big;
  int inserted = 0;
  for (int i = 0; i < 3; ++i) inserted += tc.Send(TX_IMAGEINSERT, 0, 0, &rec) != 0;
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(GETERRORCODE(), kTxPictureTooLarge);
  std::string doc = SaveOf(tc);
  EXPECT_LE(doc.size(), txf::kMaxDocumentSize);
  TextControl other(0, 2);
  EXPECT_EQ(other.Send(TX_LOAD, 0, 0, std::string_view(doc)), 1);
}

// Replacing all text by message keeps the font the window was given.
TEST_F(TextControlTest, ReplacingAllTextKeepsTheFont) {
  for (std::string_view before : {std::string_view(), std::string_view("alt")}) {
    TextControl c(0, 2);
    c.Send(TX_SETTEXT, 0, 0, before);
    c.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
    c.Send(TX_SETFONT, 14, 0, std::string_view("Courier New"));
    c.Send(TX_SETTEXT, 0, 0, std::string_view("neu"));
    TxSelection in{1, 1};
    c.Send(TX_SETSEL, 1, 0, &in);
    TxCharAttr a;
    c.Send(TX_GETCHARATTR, 1, 0, &a);
    EXPECT_EQ(a.face, "Courier New") << before;
    EXPECT_EQ(a.size20, 280) << before;
  }
}

// A new field over a selection replaces what is selected: a field in it is
// reported deleted at once (not at some later edit), and the new one is
// not reported as created.
TEST_F(TextControlTest, NewFieldOverASelectedFieldReportsItDeleted) {
  Insert("a");
  uint16_t old = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{X}")));
  Insert("b");
  tc.Send(TX_SETSEL, 0, MakeLong(0, 0xFFFF));
  notes.clear();
  uint16_t id = static_cast<uint16_t>(tc.Send(TX_FIELDINSERT, 3, 0, std::string_view("{Y}")));
  ASSERT_NE(id, 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, TN_FIELDDELETED);
  EXPECT_EQ(notes[0].second, old);
  EXPECT_EQ(Plain(), "{Y}");
  notes.clear();
  Insert("c");
  EXPECT_TRUE(notes.empty());
}
