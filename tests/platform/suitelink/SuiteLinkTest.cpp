/*
 * Exercises the client side of a window-message link: finding the service window, sharing memory
 * blocks with it and collecting its replies. The fixture gives each test its own local message bus
 * and global heap, so windows and handles do not leak from one test to the next. Data travels as
 * global-memory handles or as far pointers into a block, and much of what is checked is who frees
 * a block and when.
 */
#include "platform/suitelink/SuiteLink.h"

#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace win16;
using namespace suitelink;

// The in-process bus and heap: the client side of the link without a session.
class SuiteLink : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBus(MakeLocalMessageBus());
    SetGlobalHeap(MakeLocalGlobalHeap());
  }
  void TearDown() override {
    SetMessageBus(nullptr);
    SetGlobalHeap(nullptr);
  }
  // The handler ignores its messages; these windows exist just to be found by caption and module.
  static HWND Quiet(const std::string& caption, const std::string& module) {
    return RegisterWindow(caption, module, [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });
  }
};

TEST_F(SuiteLink, FindsTheServiceByModuleAndCaptionWord) {
  EXPECT_EQ(FindMasterDataWindow(), 0);
  HWND w = 0;
  // With false as the second argument nothing is started, so a missing service leaves w at 0.
  EXPECT_FALSE(FindOrStartMasterData(w, false));
  EXPECT_EQ(w, 0);

  Quiet("tarvo Stammdaten", "OTHER");  // the right caption in another program
  Quiet("tarvo stammdaten", "QUELM");  // the word is matched exactly
  EXPECT_EQ(FindMasterDataWindow(), 0);
  HWND second = Quiet("KELVO Stammdaten", "QUELM");
  EXPECT_EQ(FindMasterDataWindow(), second);
  EXPECT_TRUE(FindOrStartMasterData(w, false));
  EXPECT_EQ(w, second);
}

TEST_F(SuiteLink, ModuleNameInAnyCase) {
  HWND h = Quiet("tarvo Stammdaten", "quelm");
  EXPECT_EQ(FindMasterDataWindow(), h);
}

TEST_F(SuiteLink, CaptionWordBeyondHundredCharactersIsNotSeen) {
  // The word has 10 letters and would end at character 105, past the 100 that are looked at; in
  // the second caption it ends at 90.
  Quiet(std::string(95, 'x') + "Stammdaten", "QUELM");
  EXPECT_EQ(FindMasterDataWindow(), 0);
  // Characters, not bytes: 80 umlauts are 160 bytes.
  std::string umlauts;
  for (int i = 0; i < 80; ++i) umlauts += "ä";
  HWND h = Quiet(umlauts + "Stammdaten", "QUELM");
  EXPECT_EQ(FindMasterDataWindow(), h);
}

TEST_F(SuiteLink, StartingAMissingServiceGivesUpAtOnce) {
  HWND w = 0;
  EXPECT_FALSE(FindOrStartMasterData(w, true, "/nonexistent/kelvo", 60000));
}

TEST_F(SuiteLink, NotifyOnExitPostsTheShutdownRequest) {
  std::vector<std::pair<uint16_t, LPARAM>> got;
  RegisterWindow("tarvo Stammdaten", "QUELM", [&](HWND, uint16_t m, WPARAM, LPARAM l) -> LRESULT {
    got.emplace_back(m, l);
    return 0;
  });
  NotifyMasterDataOnExit();
  // Delivers what was posted; until the queue is run, the handler may have seen nothing.
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, LPARAM>>{{msg::Shutdown, 0}}));
}

TEST_F(SuiteLink, SharedRecordHoldsTheRecordAndItsStrings) {
  SharedRecord rec(294, 64);
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(rec.Record().size(), 294u);
  for (uint8_t b : rec.Record()) ASSERT_EQ(b, 0);
  // Laid out as a Pascal string: a length byte of 4, then the text.
  std::memcpy(rec.Record().data(), "\x04Test", 5);

  const uint32_t filter = rec.AddPascalString("ID='3'", 40);
  const uint32_t kunde = rec.AddPascalString("100234567", 8);  // cut to its capacity
  ASSERT_NE(filter, 0u);
  ASSERT_NE(kunde, 0u);
  EXPECT_EQ(FarPointerSelector(filter), rec.Handle());
  // The string area starts right behind the record, so the first string sits at offset 294.
  EXPECT_EQ(FarPointerOffset(filter), 294);
  EXPECT_EQ(ResolveFarPascalString(filter, 255), "ID='3'");
  EXPECT_EQ(ResolveFarPascalString(kunde, 8), "10023456");
  auto whole = ResolveFarPointer(rec.FarPointer(), 294);
  ASSERT_TRUE(whole);
  // Equal addresses show that the far pointer leads to the block itself, not to a copy.
  EXPECT_EQ(whole->data(), rec.Record().data());
  // Strings reserve their full capacity plus a length byte: 41 + 9 = 50 of the 64 extra bytes are
  // taken, so 14 remain. That is too few for 21 but enough for the 6 bytes of "A.INI" with its
  // NUL.
  EXPECT_EQ(rec.AddPascalString("", 20), 0u) << "no room left for 21 bytes";
  const uint32_t ini = rec.AddCString("A.INI");
  EXPECT_EQ(ResolveFarCString(ini, 79), "A.INI");
  ReleaseFarPointers();

  // 66000 bytes lie beyond the reach of a 16-bit offset; the object then stays empty and each call
  // on it yields zero or nothing.
  SharedRecord tooBig(60000, 6000);
  EXPECT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.FarPointer(), 0u);
  EXPECT_TRUE(tooBig.Record().empty());
  EXPECT_EQ(tooBig.AddCString("x"), 0u);
}

TEST_F(SuiteLink, SharedRecordFreesItsBlock) {
  HGLOBAL h;
  {
    SharedRecord rec(29);
    // Copied out because the handle is needed after rec has been destroyed.
    h = rec.Handle();
    EXPECT_NE(GlobalSize(h), 0u);
  }
  EXPECT_EQ(GlobalSize(h), 0u);
}

// A block handed over is unlocked, so that the receiver can free it, and
// left to the receiver.
TEST_F(SuiteLink, ReleasedSharedRecordIsTheReceivers) {
  HGLOBAL h;
  {
    SharedRecord rec(29, 0);
    h = rec.Release();
    EXPECT_FALSE(rec.ok());
    EXPECT_TRUE(rec.Record().empty());
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  }
  // The destructor has run by now, and after Release it must leave the block alone.
  EXPECT_EQ(GlobalSize(h), 29u);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(SuiteLink, ReplyWindowTakesTheBlocks) {
  std::vector<HGLOBAL> sent;
  HWND service = RegisterWindow("tarvo Stammdaten", "QUELM", [&](HWND, uint16_t m, WPARAM caller, LPARAM) -> LRESULT {
    if (m != 3035) return 0;
    HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, 608);
    // The literal is split because "\x03123" would be read as one long hex escape.
    std::memcpy(GlobalLock(h), "\x03" "123", 4);
    // Unlocked before posting, so that the receiver can free it.
    GlobalUnlock(h);
    sent.push_back(h);
    PostMessage(caller, msg::Reply, h, 3035);
    // A zero handle marks the end of the answer; the predicate passed to WaitUntil below looks for
    // it, so both replies are in when Take is called.
    PostMessage(caller, msg::Reply, 0, 3035);
    return 0;
  });
  ReplyWindow client;
  ASSERT_NE(client.Handle(), 0);
  ASSERT_TRUE(PostMessage(service, 3035, client.Handle(), 0));
  EXPECT_TRUE(client.WaitUntil(
      [](const std::vector<Reply>& r) { return !r.empty() && r.back().msg == msg::Reply && r.back().wParam == 0; },
      5000));
  auto replies = client.Take();
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_TRUE(replies[0].block);
  EXPECT_EQ(replies[0].block->size(), 608u);
  EXPECT_EQ(std::memcmp(replies[0].block->data(), "\x03" "123", 4), 0);
  EXPECT_EQ(replies[0].lParam, 3035);
  EXPECT_FALSE(replies[1].block);
  // The handle is dead while replies still holds the 608 bytes, so the window copied the contents
  // before freeing the block.
  EXPECT_EQ(GlobalSize(sent[0]), 0u) << "the receiver frees the block";
  EXPECT_TRUE(client.Replies().empty());
  // Take emptied the list and nothing more is posted, so this wait has to run out.
  EXPECT_FALSE(client.WaitFor(1, 20));
}

}  // namespace
