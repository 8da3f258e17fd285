// The supplier form's rules: the list of suppliers with alternative
// numbers, the delete with its entry, and the address pick's reply.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/records/Records.h"
#include "masterdata/address/PickBlocks.h"
#include "masterdata/supplier/LieferantLogic.h"
#include "platform/win16/GlobalMemory.h"
#include "tests/masterdata/address/AdrFixture.h"

namespace kelvo::supplier {
namespace {

// Each row applies one edit to a list and compares the result text, the change flag and the
// membership afterwards. An add appends at the end unless an equal entry exists; a removal takes
// the entry together with one separator, so "003;007;011" without "007" becomes "003;011".
TEST(AltNrList, EditsCompareWholeEntries) {
  struct C {
    const char* list;
    const char* nr;
    bool checked;
    const char* want;
    bool changed;
  };
  const C cases[] = {
      {"", "007", true, "007", true},
      {"003", "007", true, "003;007", true},
      {"003;007", "007", true, "003;007", false},
      {"003;007", "003", false, "007", true},
      {"003;007;011", "007", false, "003;011", true},
      {"003;007;011", "011", false, "003;007", true},
      {"003", "003", false, "", true},
      {"003;007", "005", false, "003;007", false},
      {"1234;5", "234", true, "1234;5;234", true},   // "234" is not an entry of "1234"
      {"1234;5", "234", false, "1234;5", false},
      {"1234;5", "5", false, "1234", true},
      {"003; 007 ;011", "007", false, "003;011", true},  // blanks of a hand-edited list
      {"003;;007", "003", false, ";007", true},           // an empty entry stays as it was
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.checked ? " + " : " - ") + c.nr);
    const TAltNrEdit e = AltNrApply(c.list, c.nr, c.checked);
    EXPECT_TRUE(e.Ok);
    EXPECT_EQ(e.List, c.want);
    EXPECT_EQ(e.Changed, c.changed);
    // Membership must match the requested state even when nothing changed: adding a number already
    // there still ends with it in the list.
    EXPECT_EQ(AltNrContains(e.List, c.nr), c.checked);
  }
  EXPECT_FALSE(AltNrContains("1234;5", "234"));
  // An empty list has no entries; it must not count as one empty entry that an empty number would
  // match.
  EXPECT_FALSE(AltNrContains("", ""));
}

TEST(AltNrList, AListTooLongForItsIniValueIsRefused) {
  std::string list;
  for (int i = 0; i < 63; ++i) {
    char nr[8];
    std::snprintf(nr, sizeof nr, "%03d", i);
    // The separator goes before every number but the first: 63 numbers of 3 characters and 62
    // semicolons make 189 + 62 = 251.
    list += (i ? ";" : "") + std::string(nr);
  }
  ASSERT_EQ(list.size(), 251u);
  // An add costs four characters, the semicolon and the number, so 251 becomes exactly the
  // permitted 255. The next one would need 259.
  const TAltNrEdit fits = AltNrAdd(list, "ZZZ");
  ASSERT_TRUE(fits.Ok);
  EXPECT_EQ(fits.List.size(), 255u);
  const TAltNrEdit over = AltNrAdd(fits.List, "YYY");
  EXPECT_FALSE(over.Ok);
  EXPECT_FALSE(over.Changed);
  // A refused add hands back the old list uncut, so the result's List stays usable whatever Ok
  // says.
  EXPECT_EQ(over.List, fits.List);
  EXPECT_EQ(over.Message,
            "Der Lieferant YYY kann nicht als Lieferant mit Alternativnummern eingetragen werden: die Liste "
            "\"AltMatNrSuche\" fasst höchstens 255 Zeichen.");
}

class SupplierDelete : public adrtest::AdrFixture {};

// The number must be taken from the record before the delete, because the table then stands on the
// follower. Read afterwards, it would be "007", and the wrong entry would leave the list.
TEST_F(SupplierDelete, RemovesTheDeletedNumberNotTheFollowers) {
  Insert("LIEFERER", {{"NR", "003"}, {"NAME", "Sanitär Bauer"}});
  Insert("LIEFERER", {{"NR", "007"}, {"NAME", "Elektro Maier"}});
  adrtest::Set s(dir_, "LIEFERER.DBF");
  // DeleteSupplier gets no number of its own: it works on the record the table stands on, so the
  // seek chooses the victim.
  ASSERT_TRUE(s.apollo.Seek("003"));
  const TSupplierDelete d = DeleteSupplier(s.apollo, "003;007");
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Nr, "003");
  EXPECT_EQ(s.Field("NR"), "007");  // the table moved on
  EXPECT_EQ(d.List.List, "007");
  EXPECT_TRUE(d.List.Changed);
  // Not in the list: nothing to remove.
  const TSupplierDelete d2 = DeleteSupplier(s.apollo, "003");
  ASSERT_TRUE(d2.Ok);
  EXPECT_EQ(d2.Nr, "007");
  EXPECT_EQ(d2.List.List, "003");
  EXPECT_FALSE(d2.List.Changed);
}

TEST_F(SupplierDelete, ALockedSupplierStays) {
  Insert("LIEFERER", {{"NR", "003"}});
  adrtest::Set mine(dir_, "LIEFERER.DBF"), other(dir_, "LIEFERER.DBF");
  // The second table on the same file keeps the record locked from Edit until Cancel, as another
  // workstation would.
  other.table.Edit();
  const TSupplierDelete d = DeleteSupplier(mine.apollo, "003");
  EXPECT_FALSE(d.Ok);
  EXPECT_EQ(d.Message, kLockMessage);
  // When the delete fails, the list keeps the number too, so the table and the list do not drift
  // apart.
  EXPECT_EQ(d.List.List, "003");
  other.table.Cancel();
  EXPECT_EQ(Live("LIEFERER"), 1u);
}

// The pick's data travels in global memory blocks, so each test gets its own in-process heap,
// which must be set before the first Block call.
class AddressReply : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetGlobalHeap(win16::MakeLocalGlobalHeap()); }
  void TearDown() override { win16::SetGlobalHeap(nullptr); }
  // Builds a block as the address form would hand it over. The handle is returned unlocked, and it
  // belongs to the test until ReceiveAddressReply accepts and frees it.
  win16::HGLOBAL Block(const char* kuNr, const char* titel, std::uint32_t size = TAdressUebernahme::Size) {
    TAdressUebernahme a;
    a.KU_NR = kuNr;
    a.FA_TITEL = titel;
    const auto bytes = a.ToBytes();
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, size);
    // A moveable block must be locked to get its address. The copy stops at the smaller of the two
    // sizes, so a block made too small on purpose is not overrun.
    std::memcpy(win16::GlobalLock(h), bytes.data(), std::min<std::size_t>(size, bytes.size()));
    win16::GlobalUnlock(h);
    return h;
  }
  static constexpr win16::HWND kSelf = 0x1234;
};

TEST_F(AddressReply, TakesOnlyItsOwnPick) {
  using address::TBlockKind;
  // Its own pick: read and freed.
  win16::HGLOBAL own = Block("10001", "Bäckerei Häusler");
  // Registration ties the handle to a kind, a size and the window it is meant for; the receiver
  // checks a reply against this before it reads the block.
  address::RegisterPickBlock(own, TBlockKind::Adresse, 608, kSelf);
  TAddressReply r = ReceiveAddressReply(true, kSelf, own, 3035);
  EXPECT_TRUE(r.EndsWait);
  EXPECT_TRUE(r.HasAddress);
  EXPECT_EQ(r.KuNr, "10001");
  EXPECT_EQ(r.FaTitel, "Bäckerei Häusler");
  EXPECT_EQ(win16::GlobalSize(own), 0u);  // freed

  // A block for another window, an unregistered block, a registered block of
  // another size: left alone, the wait goes on.
  win16::HGLOBAL foreign = Block("10002", "X");
  address::RegisterPickBlock(foreign, TBlockKind::Adresse, 608, kSelf + 1);
  win16::HGLOBAL stray = Block("10003", "Y");
  win16::HGLOBAL small = Block("10004", "Z", 337);
  address::RegisterPickBlock(small, TBlockKind::Adresse, 608, kSelf);
  for (win16::HGLOBAL h : {foreign, stray, small}) {
    r = ReceiveAddressReply(true, kSelf, h, 3035);
    EXPECT_FALSE(r.EndsWait);
    EXPECT_FALSE(r.HasAddress);
    // A refused block must still exist, since the receiver may free only what it has accepted.
    EXPECT_NE(win16::GlobalSize(h), 0u);
  }
  // Not waiting, or another request's reply: nothing.
  win16::HGLOBAL late = Block("10005", "W");
  address::RegisterPickBlock(late, TBlockKind::Adresse, 608, kSelf);
  // This block is registered correctly for this window, so only the waiting flag here, and only
  // the request number in the next call, can cause the refusal.
  EXPECT_FALSE(ReceiveAddressReply(false, kSelf, late, 3035).EndsWait);
  EXPECT_FALSE(ReceiveAddressReply(true, kSelf, late, 3037).EndsWait);
  EXPECT_NE(win16::GlobalSize(late), 0u);
  // Cancelled pick and a caller taken over end the wait without an address.
  r = ReceiveAddressReply(true, kSelf, 0, 3035);
  EXPECT_TRUE(r.EndsWait);
  EXPECT_FALSE(r.HasAddress);
  r = ReceiveAddressReply(true, kSelf, 0, 0x00010000);
  EXPECT_TRUE(r.EndsWait);
  EXPECT_FALSE(r.HasAddress);
  // The refused blocks still belong to the test. Each registration is dropped before its handle is
  // freed, so none outlives its block.
  for (win16::HGLOBAL h : {foreign, stray, small, late}) {
    address::ForgetPickBlock(h);
    win16::GlobalFree(h);
  }
}

}  // namespace
}  // namespace kelvo::supplier
