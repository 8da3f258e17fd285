#include "Fixture.h"

#include "core/service/HandOver.h"

#include <cstring>

namespace {

using kelvo::THiddenMainForm;

class HandOverTest : public svctest::ServiceFixture {
 protected:
  std::string File() const { return prog_ + "/$KELVO$.INI"; }
  template <class R>
  win16::HGLOBAL Block(const R& rec) {
    auto bytes = rec.ToBytes();
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE, static_cast<uint32_t>(bytes.size()));
    std::memcpy(win16::GlobalLock(h), bytes.data(), bytes.size());
    win16::GlobalUnlock(h);
    return h;
  }
  win16::HGLOBAL Text(const char* t) {
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE, static_cast<uint32_t>(std::strlen(t) + 1));
    std::strcpy(static_cast<char*>(win16::GlobalLock(h)), t);
    win16::GlobalUnlock(h);
    return h;
  }
  kelvo::TPosUebernahme Pos(char id, const char* lief, const char* nr, const char* me, const char* text) {
    kelvo::TPosUebernahme p;
    p.ID = id;
    p.LIEFERANT = lief;
    p.MATNR = nr;
    p.ME = me;
    p.KURZTEXT = text;
    return p;
  }
  bool Alive(win16::HGLOBAL h) { return win16::GlobalSize(h) != 0 || win16::GlobalFlags(h) != win16::GMEM_INVALID_HANDLE; }
};

TEST_F(HandOverTest, PositionBlocksWriteTheFiveLinesAndAreFreedWithTheirLongText) {
  struct Case {
    char id;
    bool written;
  } cases[] = {{'M', true}, {'L', true}, {'J', true}, {'m', true}, {'l', true}, {'X', false}, {'j', false}};
  for (const Case& c : cases) {
    std::filesystem::remove(File());
    THiddenMainForm f;
    auto p = Pos(c.id, "GRO", "4711-0815", "Stück", "Kupferrohr 15 mm, blank");
    p.hText = Text("Langtext");
    const win16::HGLOBAL text = p.hText;
    const win16::HGLOBAL block = Block(p);
    win16::PostMessage(f.Handle(), 3025, block, 3037);
    Received();
    EXPECT_EQ(win16::GlobalFlags(block), win16::GMEM_INVALID_HANDLE) << c.id;
    if (c.written) {
      // Windows-1252 bytes, CR LF.
      EXPECT_EQ(ReadFile(File()), std::string("GRO\r\n4711-0815\r\nSt\xFC" "ck\r\nKupferrohr 15 mm, blank\r\n") + c.id +
                                      "\r\n")
          << c.id;
      EXPECT_EQ(win16::GlobalFlags(text), win16::GMEM_INVALID_HANDLE) << c.id;
    } else {
      EXPECT_FALSE(std::filesystem::exists(File())) << c.id;
    }
  }
}

TEST_F(HandOverTest, AJumboEndsWithTheLinesOfItsLastPosition) {
  THiddenMainForm f;
  for (auto p : {Pos('J', "", "BAD-01", "Psch", "Badsanierung"), Pos('m', "GRO", "4711", "m", "Rohr"),
                 Pos('l', "SAN", "L100", "Std", "Montage")})
    win16::PostMessage(f.Handle(), 3025, Block(p), 3039);
  Received();
  EXPECT_EQ(ReadFile(File()), "SAN\r\nL100\r\nStd\r\nMontage\r\nl\r\n");
}

TEST_F(HandOverTest, NothingChosenLeavesAnExistingFileAndCreatesAMissingOneEmpty) {
  THiddenMainForm f;
  f.Dispatch(3025, 0, 3037);
  ASSERT_TRUE(std::filesystem::exists(File()));
  EXPECT_EQ(ReadFile(File()), "");
  WriteFile(File(), "alt\r\n");
  f.Dispatch(3025, 0, 3037);
  f.Dispatch(3025, 0, kelvo::msg::ReplyTakenOver);
  EXPECT_EQ(ReadFile(File()), "alt\r\n");
}

// Blocks of other kinds that reach the hidden window (the test panel's
// requests) are freed with the blocks they refer to, and never read as a
// position.
TEST_F(HandOverTest, OtherBlocksAreFreedWithTheirNestedHandles) {
  THiddenMainForm f;
  WriteFile(File(), "alt\r\n");

  kelvo::TAdressUebernahme a;
  a.KU_NR = "M0001";  // first byte is the length 5, no position letter
  win16::HGLOBAL adr = Block(a);
  f.Dispatch(3025, adr, 3035);
  EXPECT_EQ(win16::GlobalFlags(adr), win16::GMEM_INVALID_HANDLE);

  kelvo::TFloskelUebernahme fl;
  fl.NR = "001";
  fl.hText = Text("Sehr geehrte Damen und Herren");
  fl.hFields = Text("Felder");
  const win16::HGLOBAL t = fl.hText, fields = fl.hFields;
  win16::HGLOBAL flb = Block(fl);
  f.Dispatch(3025, flb, 3036);
  EXPECT_EQ(win16::GlobalFlags(flb), win16::GMEM_INVALID_HANDLE);
  EXPECT_EQ(win16::GlobalFlags(t), win16::GMEM_INVALID_HANDLE);
  EXPECT_EQ(win16::GlobalFlags(fields), win16::GMEM_INVALID_HANDLE);

  kelvo::TAltLeistung alt;
  alt.GEWERK = "SAN";
  alt.hText = Text("alt");
  const win16::HGLOBAL altText = alt.hText;
  win16::HGLOBAL altb = Block(alt);
  f.Dispatch(3025, altb, 3038);
  EXPECT_EQ(win16::GlobalFlags(altb), win16::GMEM_INVALID_HANDLE);
  EXPECT_EQ(win16::GlobalFlags(altText), win16::GMEM_INVALID_HANDLE);

  kelvo::TDokumentUebernahme d;
  d.ID = "M";  // a document's first byte is a length, never an ID letter
  win16::HGLOBAL db = Block(d);
  f.Dispatch(3025, db, 3044);
  EXPECT_EQ(win16::GlobalFlags(db), win16::GMEM_INVALID_HANDLE);

  // A position-sized block without a position letter: none of its words
  // is taken for the handle of an older record.
  const win16::HGLOBAL live = Text("lebt");
  auto odd = Pos('X', "SAN", "1", "Std", "x");
  odd.hText = live;
  auto oddBytes = odd.ToBytes();
  for (std::size_t at : {200u, 212u}) {
    oddBytes[at] = static_cast<uint8_t>(live & 0xFF);
    oddBytes[at + 1] = static_cast<uint8_t>(live >> 8);
  }
  for (uint16_t n : {3038, 3039}) {
    win16::HGLOBAL ob = win16::GlobalAlloc(win16::GMEM_DDESHARE, static_cast<uint32_t>(oddBytes.size()));
    std::memcpy(win16::GlobalLock(ob), oddBytes.data(), oddBytes.size());
    win16::GlobalUnlock(ob);
    f.Dispatch(3025, ob, n);
    EXPECT_EQ(win16::GlobalFlags(ob), win16::GMEM_INVALID_HANDLE) << n;
    EXPECT_TRUE(Alive(live)) << n;
  }

  // A short block whose first byte looks like a position is not read.
  win16::HGLOBAL shortBlock = Text("M12");
  f.Dispatch(3025, shortBlock, 3037);
  EXPECT_EQ(win16::GlobalFlags(shortBlock), win16::GMEM_INVALID_HANDLE);

  EXPECT_EQ(ReadFile(File()), "alt\r\n");
  // A handle that names no block is ignored.
  EXPECT_NO_THROW(f.Dispatch(3025, 0xBEEF, 3037));
}

// A reply may name any handle: only the sender's own blocks are read and
// freed, never another program's live one.
TEST_F(HandOverTest, OnlyTheSendersBlocksAreFreed) {
  auto heap = std::make_shared<svctest::ForeignHeap>();
  win16::SetGlobalHeap(heap);
  THiddenMainForm f;
  WriteFile(File(), "alt\r\n");

  // Nested handles of another program's blocks, in a position and a phrase.
  const win16::HGLOBAL foreignText = heap->AllocForeign(20), foreignFields = heap->AllocForeign(65);
  auto p = Pos('M', "GRO", "4711", "m", "Rohr");
  p.hText = foreignText;
  const win16::HGLOBAL pos = Block(p);
  f.Dispatch(3025, pos, 3037);
  EXPECT_EQ(win16::GlobalFlags(pos), win16::GMEM_INVALID_HANDLE) << "the sender's own block";
  EXPECT_TRUE(Alive(foreignText));
  EXPECT_EQ(ReadFile(File()), "GRO\r\n4711\r\nm\r\nRohr\r\nM\r\n");
  kelvo::TFloskelUebernahme fl;
  fl.hText = Text("eigener Text");
  fl.hFields = foreignFields;
  const win16::HGLOBAL ownText = fl.hText, flb = Block(fl);
  f.Dispatch(3025, flb, 3036);
  EXPECT_EQ(win16::GlobalFlags(ownText), win16::GMEM_INVALID_HANDLE);
  EXPECT_TRUE(Alive(foreignFields));

  // The reply's block itself of another program: not read, not freed.
  const win16::HGLOBAL foreignPos = heap->AllocForeign(337);
  auto bytes = p.ToBytes();
  std::memcpy(win16::GlobalLock(foreignPos), bytes.data(), bytes.size());
  win16::GlobalUnlock(foreignPos);
  std::filesystem::remove(File());
  errors_.clear();
  f.Dispatch(3025, foreignPos, 3037);
  EXPECT_TRUE(Alive(foreignPos));
  EXPECT_FALSE(std::filesystem::exists(File()));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("eines anderen Programms"), std::string::npos) << errors_[0];
}

// The file is replaced as a whole through a work file beside it; a link in
// the work file's place is not written through.
TEST_F(HandOverTest, ALinkInPlaceOfTheWorkFileIsNotWrittenThrough) {
  THiddenMainForm f;
  WriteFile(prog_ + "/fremd.txt", "fremd\n");
  std::filesystem::create_symlink(prog_ + "/fremd.txt", File() + ".neu");
  f.Dispatch(3025, Block(Pos('M', "GRO", "1", "m", "Rohr")), 3037);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(ReadFile(prog_ + "/fremd.txt"), "fremd\n");
  EXPECT_EQ(ReadFile(File()), "GRO\r\n1\r\nm\r\nRohr\r\nM\r\n");
  EXPECT_FALSE(std::filesystem::is_symlink(File()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(File() + ".neu")));
}

TEST_F(HandOverTest, ReadOnlyProgramDirectoryPutsTheFileIntoTheUserDir) {
  dos::SetProgramDir("/proc/1");
  setenv("XDG_STATE_HOME", (prog_ + "/state").c_str(), 1);
  {
    THiddenMainForm f;
    EXPECT_EQ(f.HandOverFileName(), prog_ + "/state/kelvo/$KELVO$.INI");
    f.Dispatch(3025, Block(Pos('L', "SAN", "100", "Std", "Montage")), 3038);
    EXPECT_EQ(ReadFile(prog_ + "/state/kelvo/$KELVO$.INI"), "SAN\r\n100\r\nStd\r\nMontage\r\nL\r\n");
  }
  unsetenv("XDG_STATE_HOME");
}

TEST_F(HandOverTest, WriteErrorIsReportedAndTheBlockFreedAllTheSame) {
  std::filesystem::create_directories(prog_ + "/nodir");
  auto p = Pos('M', "GRO", "1", "m", "x");
  win16::HGLOBAL block = Block(p);
  EXPECT_THROW(kelvo::WriteHandOverFile(prog_ + "/fehlt/$KELVO$.INI", block, 3037, ::getpid()), std::runtime_error);
  EXPECT_EQ(win16::GlobalFlags(block), win16::GMEM_INVALID_HANDLE);
  // Through the window the error goes to the reporter.
  THiddenMainForm f;
  std::filesystem::create_directories(File());  // a directory in the file's place
  f.Dispatch(3025, Block(p), 3037);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("Übergabedatei"), std::string::npos);
}

}  // namespace
