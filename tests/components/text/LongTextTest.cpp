/*
 * Tests how long texts move between a memo field, a global memory handle and a text control, and
 * how text and image files are inserted. FakeTable plays the memo table, while the controls and
 * memory handles are the real ones. Test data is either a document saved by a control (Doc) or raw
 * bytes with chosen words (Blob), to reach the limits between empty, plain text and document. A
 * handle that a test receives belongs to it and is freed there. Errors and file choosers go
 * through Hooks(), which the last fixture sets and clears.
 */
#include "components/text/LongText.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/textcontrol/TextControl.h"
#include "platform/win16/GlobalMemory.h"
#include "tests/support/TempDir.h"
#include "tests/support/QtTestApp.h"

using namespace txt;

namespace {

// A memo table of one record set; a short write can be injected.
class FakeTable : public MemoTable {
 public:
  // std::less<> lets find() take a string_view without building a string first. A field that was
  // never set reads as empty.
  std::map<std::string, std::string, std::less<>> memo, text;
  uint32_t recno = 7, gotoCalls = 0;
  int shortWrite = 0;
  uint32_t BlobLength(std::string_view f) override {
    auto it = memo.find(f);
    return it == memo.end() ? 0 : static_cast<uint32_t>(it->second.size());
  }
  std::string GetBlob(std::string_view f) override {
    auto it = memo.find(f);
    return it == memo.end() ? std::string() : it->second;
  }
  uint32_t PutBlob(std::string_view f, std::string_view b) override {
    recno = 99;  // the engine may move; the routine must come back
    // The last shortWrite bytes are cut off, and the number really stored is returned: 10 bytes
    // with shortWrite 3 store 7. A blob no longer than shortWrite stores nothing.
    std::size_t n = b.size() > static_cast<std::size_t>(shortWrite) ? b.size() - shortWrite : 0;
    memo[std::string(f)] = std::string(b.substr(0, n));
    return static_cast<uint32_t>(n);
  }
  std::string TrimmedText(std::string_view f) override {
    auto it = text.find(f);
    return it == text.end() ? std::string() : it->second;
  }
  uint32_t RecNo() override { return recno; }
  void GoTo(uint32_t r) override {
    recno = r;
    ++gotoCalls;
  }
};

// Copies the whole block, including the NUL and whatever follows it, so the size can be checked
// too. Tests that want just the text cut it with c_str().
std::string Read(win16::HGLOBAL h) {
  const char* p = static_cast<const char*>(win16::GlobalLock(h));
  std::string s(p, win16::GlobalSize(h));
  win16::GlobalUnlock(h);
  return s;
}

// Lets a text control save the text, so the tests use the document format as it really is instead
// of a copy of it.
std::string Doc(std::string_view ansi) {
  tx::TextControl c(0, 1);
  c.Send(tx::TX_INSERTTEXT, 0, 0, ansi);
  std::string d;
  c.Send(tx::TX_SAVE, 0, 0, &d);
  return d;
}

// Owns one text control and destroys it at the end of the test, also when an ASSERT leaves the
// test early.
struct Window {
  win16::HWND h = tx::CREATETEXTCONTROL(0, 1001, nullptr);
  ~Window() { tx::DestroyTextControl(h); }
  std::string Plain() {
    std::string s;
    tx::SendTx(h, tx::TX_GETTEXT, 0, 0, &s);
    return s;
  }
};

// Writes two 16-bit words, low byte first, at offsets 0 and 14; everything else is "x" and so not
// zero. A word that does not fit into SIZE is left out, which allows blobs of 1 or 10 bytes.
std::string Blob(uint16_t firstWord, std::size_t size, uint16_t w14) {
  std::string b(size, 'x');
  if (size > 0) b[0] = static_cast<char>(firstWord & 0xFF);
  if (size > 1) b[1] = static_cast<char>(firstWord >> 8);
  if (size > 15) {
    b[14] = static_cast<char>(w14 & 0xFF);
    b[15] = static_cast<char>(w14 >> 8);
  }
  return b;
}

// A memo counts as empty if it has fewer than 256 bytes, its first word is below 768 and the word
// at offset 14 is 0. Each limit is tested with the other two conditions met, so one wrong
// comparison shows up by itself.
TEST(TxMemoIsEmpty, RulesAtTheirBoundaries) {
  struct Case {
    std::string bytes;
    bool empty;
  } cases[] = {
      {"", true},
      {Blob(767, 255, 0), true},
      {Blob(768, 255, 0), false},
      {Blob(767, 255, 1), false},
      {Blob(256, 256, 0), false},  // 256 bytes are never empty
      {Blob(256, 10, 0), true},    // shorter than 16: word 14 reads 0
      {Blob(0x0041, 1, 0), true},
      {Doc(""), true},
      {Doc("a"), false},
  };
  for (const auto& c : cases) {
    FakeTable t;
    if (!c.bytes.empty()) t.memo["TXDATA"] = c.bytes;
    EXPECT_EQ(TxMemoIsEmpty(t, "TXDATA"), c.empty) << c.bytes.size();
  }
}

TEST(GetMemoTextHandle, FirstWordDecidesPlain) {
  // First words from 256 to 1023 mark a document; 255 and 1024, just outside, are plain text. The
  // 300 bytes and the 1 at offset 14 keep the memo from counting as empty.
  for (auto [word, plain] : {std::pair{255, true}, {256, false}, {1023, false}, {1024, true}}) {
    FakeTable t;
    t.memo["TXDATA"] = Blob(static_cast<uint16_t>(word), 300, 1);
    win16::HGLOBAL h = 0;
    bool isPlain = false;
    GetMemoTextHandle(t, "TXDATA", "BEZ", h, isPlain, false, false);
    ASSERT_NE(h, 0);
    EXPECT_EQ(isPlain, plain) << word;
    EXPECT_TRUE(win16::GlobalFlags(h) & win16::GMEM_DDESHARE);
    // The handle must come back unlocked, since the receiver locks and frees it itself.
    EXPECT_EQ(win16::GlobalFlags(h) & win16::GMEM_LOCKCOUNT, 0);
    win16::GlobalFree(h);
  }
}

TEST(GetMemoTextHandle, PlainExportOfADocument) {
  FakeTable t;
  t.memo["TXDATA"] = Doc("erste\tZeile\r\nzweite");
  win16::HGLOBAL h = 0;
  bool isPlain = false;
  GetMemoTextHandle(t, "TXDATA", "BEZ", h, isPlain, true, false);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(isPlain);
  EXPECT_TRUE(win16::GlobalFlags(h) & win16::GMEM_DDESHARE);
  std::string s = Read(h);
  // The tab becomes a space while the line end stays. The block can be larger than the text, so it
  // is compared up to the NUL.
  EXPECT_EQ(std::string(s.c_str()), "erste Zeile\r\nzweite");
  win16::GlobalFree(h);
  // without WantPlain the document goes as it is
  GetMemoTextHandle(t, "TXDATA", "BEZ", h, isPlain, false, false);
  EXPECT_FALSE(isPlain);
  // The block begins with the unchanged bytes of the memo; it may be longer, so its exact size is
  // not compared.
  EXPECT_EQ(Read(h).substr(0, t.memo["TXDATA"].size()), t.memo["TXDATA"]);
  win16::GlobalFree(h);
}

TEST(GetMemoTextHandle, FallbackText) {
  FakeTable t;
  // 80 characters are one too many: the block has 80 bytes including the NUL, so 79 characters
  // arrive.
  t.text["KURZTEXT"] = std::string(80, 'K');
  win16::HGLOBAL h = 0;
  bool isPlain = false;
  GetMemoTextHandle(t, "TXDATA", "KURZTEXT", h, isPlain, false, false);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(isPlain);
  EXPECT_EQ(win16::GlobalSize(h), 80u);
  EXPECT_EQ(std::string(Read(h).c_str()), std::string(79, 'K'));
  EXPECT_TRUE(win16::GlobalFlags(h) & win16::GMEM_DDESHARE);  // handed to another program
  win16::GlobalFree(h);
  // ForceFallback with a text in the memo
  t.memo["TXDATA"] = Doc("lang");
  // The last argument asks for the short text although the memo holds a document.
  GetMemoTextHandle(t, "TXDATA", "KURZTEXT", h, isPlain, false, true);
  EXPECT_EQ(std::string(Read(h).c_str()), std::string(79, 'K'));
  win16::GlobalFree(h);
  // no fallback field: 0, IsPlain unchanged
  t.memo.clear();
  isPlain = false;
  // A value other than 0 beforehand, so the 0 checked below must have been written by the call.
  h = 5;
  GetMemoTextHandle(t, "TXDATA", "", h, isPlain, true, false);
  EXPECT_EQ(h, 0);
  EXPECT_FALSE(isPlain);
  // an unreadable document asked for as plain text hands over the fallback
  t.memo["TXDATA"] = Blob(0x0101, 300, 1);
  GetMemoTextHandle(t, "TXDATA", "KURZTEXT", h, isPlain, true, false);
  EXPECT_TRUE(isPlain);
  EXPECT_EQ(std::string(Read(h).c_str()), std::string(79, 'K'));
  win16::GlobalFree(h);
}

TEST(GetMemoTextHandle, PlainMemoWithoutNulArrivesTerminated) {
  FakeTable t;
  t.memo["TXDATA"] = "alt\r\ntext";
  win16::HGLOBAL h = 0;
  bool isPlain = false;
  GetMemoTextHandle(t, "TXDATA", "BEZ", h, isPlain, true, false);
  EXPECT_TRUE(isPlain);
  std::string s = Read(h);
  // 3 + 2 + 4 characters and the added NUL make 10 bytes.
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s.back(), '\0');
  win16::GlobalFree(h);
}

TEST(LoadSaveTxMemo, RoundTripAndFailures) {
  Window w;
  // Taken while the window is still untouched: this is the empty document that ResetTextControl
  // and LoadTxMemo use to clear it.
  win16::HGLOBAL empty = CopyTextControlToHandle(w.h);
  ASSERT_NE(empty, 0);
  FakeTable t;
  tx::SendTx(w.h, tx::TX_INSERTTEXT, 0, 0, std::string_view("Gespeichert"));
  EXPECT_TRUE(SaveTxMemo(t, "TXDATA", w.h));
  // PutBlob has moved the table to record 99, so SaveTxMemo must have gone back to 7.
  EXPECT_EQ(t.recno, 7u);
  ResetTextControl(w.h, empty);
  EXPECT_EQ(w.Plain(), "");
  EXPECT_TRUE(LoadTxMemo(t, "TXDATA", w.h, empty));
  EXPECT_EQ(w.Plain(), "Gespeichert");
  // a short write is reported and the record position comes back
  t.shortWrite = 3;
  // Three bytes are missing in the memo, and the count returned by PutBlob gives it away. Going
  // back to the record must happen on this path too.
  EXPECT_FALSE(SaveTxMemo(t, "TXDATA", w.h));
  EXPECT_EQ(t.recno, 7u);
  // ... and the cut document loads as nothing, the window cleared
  EXPECT_FALSE(LoadTxMemo(t, "TXDATA", w.h, empty));
  EXPECT_EQ(w.Plain(), "");
  EXPECT_FALSE(SaveTxMemo(t, "TXDATA", 0));
  // plain text, not NUL-terminated
  t.memo["TXDATA"] = "Zeile 1\r\nZeile 2";
  EXPECT_TRUE(LoadTxMemo(t, "TXDATA", w.h, empty));
  // The control returns line ends as a single "\n", whatever the memo had.
  EXPECT_EQ(w.Plain(), "Zeile 1\nZeile 2");
  // empty memo
  t.memo.clear();
  // An empty memo returns false just like a damaged one; in both cases the window is empty
  // afterwards.
  EXPECT_FALSE(LoadTxMemo(t, "TXDATA", w.h, empty));
  EXPECT_EQ(w.Plain(), "");
  win16::GlobalFree(empty);
}

TEST(LongTextWindow, SelectAllAndCopyToHandle) {
  Window w;
  tx::SendTx(w.h, tx::TX_INSERTTEXT, 0, 0, std::string_view("abc"));
  TextControlSelectAll(w.h);
  tx::TxSelection s;
  tx::SendTx(w.h, tx::TX_GETSEL, 0, 0, &s);
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(s.end, 3);
  win16::HGLOBAL h = CopyTextControlToHandle(w.h);
  std::string doc;
  tx::SendTx(w.h, tx::TX_SAVE, 0, 0, &doc);
  // One byte more than the saved document, for the closing NUL.
  EXPECT_EQ(win16::GlobalSize(h), doc.size() + 1);
  EXPECT_EQ(Read(h).substr(0, doc.size()), doc);
  win16::GlobalFree(h);
  EXPECT_EQ(CopyTextControlToHandle(0), 0);
}

struct LongTextFiles : ::testing::Test {
  testsupport::TempDir tmp{"longtext"};  // removed with the fixture
  std::string dir;
  std::vector<std::string> errors;
  LongTextFiles() {
    dir = tmp.path();
    // The hook holds a pointer to this fixture. The destructor therefore clears all hooks, so that
    // no later test calls into a fixture that is gone.
    Hooks().showError = [this](const std::string& e) { errors.push_back(e); };
  }
  ~LongTextFiles() override {
    Hooks() = {};
  }
  std::string File(std::size_t size) {
    std::string p = dir + "/t" + std::to_string(size) + ".txt";
    FILE* f = std::fopen(p.c_str(), "wb");
    std::string data(size, 'a');
    // Breaks the data into lines of 80 characters and a line end, at offsets 80, 161 and so on.
    // The line ends replace characters, so the file has exactly SIZE bytes; binary mode keeps it
    // that way.
    for (std::size_t i = 80; i < size; i += 81) data[i] = '\n';
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return p;
  }
};

TEST_F(LongTextFiles, TextFileLimit) {
  Window w;
  // 65533 bytes is the largest file accepted and 65534 the first one refused. The refused file
  // reports one error and leaves the text in the control as it was.
  EXPECT_EQ(InsertTextFileFrom(w.h, File(65533)), InsertResult::Inserted);
  EXPECT_TRUE(errors.empty());
  int32_t len = tx::SendTx(w.h, tx::TX_GETTEXTLENGTH, 0, 0);
  EXPECT_EQ(len, 65533);
  EXPECT_EQ(InsertTextFileFrom(w.h, File(65534)), InsertResult::TooLarge);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Die Datei ist zu groß.");
  EXPECT_EQ(tx::SendTx(w.h, tx::TX_GETTEXTLENGTH, 0, 0), len);
  // a file that cannot be opened says so
  EXPECT_EQ(InsertTextFileFrom(w.h, dir + "/fehlt.txt"), InsertResult::CannotOpen);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "Die Datei \"fehlt.txt\" kann nicht geöffnet werden.");
  // the dialog seam
  Hooks().chooseTextFile = [] { return std::optional<std::string>(); };
  EXPECT_EQ(InsertTextFile(w.h), InsertResult::Cancelled);
}

TEST_F(LongTextFiles, ImageFile) {
  Window w;
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Qt::blue);
  std::string p = dir + "/b.bmp";
  ASSERT_TRUE(img.save(QString::fromStdString(p)));
  Hooks().chooseImageFile = [p] { return std::optional<std::string>(p); };
  EXPECT_EQ(InsertImageFile(w.h), InsertResult::Inserted);
  tx::TxImageRecord r;
  // Asks for image 1, the first one inserted; the answer 1 says that it exists and the record was
  // filled.
  EXPECT_EQ(tx::SendTx(w.h, tx::TX_IMAGEGET, 1, 0, &r), 1);
  EXPECT_EQ(r.version, tx::TXGETVERSION());
  // A missing image file is reported as NotAPicture, whereas a missing text file gives CannotOpen.
  EXPECT_EQ(InsertImageFileFrom(w.h, dir + "/keins.bmp"), InsertResult::NotAPicture);
}

}  // namespace
