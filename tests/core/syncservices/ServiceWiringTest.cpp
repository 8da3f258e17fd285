// The services as the hidden window serves them: records behind far
// pointers, the idle timer releasing the sets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/keform/Params.h"
#include "core/money/Money.h"
#include "core/service/Quelmain.h"
#include "core/syncservices/SyncServices.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/FarPointer.h"
#include "platform/win16/Messages.h"
#include "tests/core/syncservices/SyncFixture.h"

namespace synctest {
namespace {

using namespace kelvo;

// Sends the requests through the hidden window's Dispatch, with records in global blocks, where
// SyncServicesTest calls the routines directly. The window keeps table sets of its own, apart from
// the slots of the base fixture.
class Wiring : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    dos::ResetDriveMap();
    dos::SetDriveMapFile(base_ + "/none.ini");
    // The directory in which the base fixture has written tarvo.INI, and where the INI switch test
    // puts its second INI.
    dos::SetProgramDir(base_);
    SetProgramParams({});
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    Services().Clear();
    sync::RegisterSyncServices(Services());
    form_ = std::make_unique<THiddenMainForm>();
    Insert(kADRESSEN, {{"KU_NR", "10020"}, {"NAME", "Müller GmbH"}});
    Insert(kDOKUMENT, {{"ID", "1"}, {"NAME", "A005A26"}, {"BETRAG", "100"}});
  }
  void TearDown() override {
    // The form goes first: it may still hold open table sets, and the services, the bus and the
    // base fixture's heap and files are taken down after it.
    form_.reset();
    Services().Clear();
    win16::SetMessageBus(nullptr);
    SetProgramParams({});
    dos::ResetDriveMap();
    dos::SetProgramDir("");
    SyncFixture::TearDown();
  }

  // The record in a block of the caller, as a far pointer.
  template <std::size_t N>
  uint32_t Put(const std::array<uint8_t, N>& bytes, win16::HGLOBAL& h) {
    // The block stays allocated and its handle goes back through H; the test has to free it. It is
    // locked only while the bytes are copied in.
    h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, N);
    std::memcpy(win16::GlobalLock(h), bytes.data(), N);
    win16::GlobalUnlock(h);
    return win16::MakeFarPointer(h, 0);
  }
  template <class R>
  R Get(win16::HGLOBAL h) {
    // Decodes the record while the block is locked, and leaves the block to the test.
    R r;
    r.Read(static_cast<const uint8_t*>(win16::GlobalLock(h)), R::Size);
    win16::GlobalUnlock(h);
    return r;
  }
  // Dispatch is called directly, so the answer is the return value and no message loop takes part.
  win16::LRESULT Send(uint16_t m, win16::WPARAM w, win16::LPARAM l) {
    win16::FarPointerScope scope;
    return form_->Dispatch(m, w, l);
  }

  MoneyFactorsScope money_;
  std::unique_ptr<THiddenMainForm> form_;
};

TEST_F(Wiring, AddressThroughFarPointerAndIdleRelease) {
  TAdressUebernahme a;
  a.KU_NR = "10020";
  win16::HGLOBAL h = 0;
  uint32_t fp = Put(a.ToBytes(), h);
  EXPECT_EQ(Send(3075, 0, fp), 1);
  EXPECT_EQ(Get<TAdressUebernahme>(h).NAME, "Müller GmbH");
  EXPECT_NE(form_->TableSet(sync::kSetAdressen).Set, nullptr);
  // A request sets the idle count to 10: nine ticks leave 1 and the set stays open, the tenth
  // releases it.
  for (int i = 0; i < 9; ++i) form_->Timer_CloseTimer();
  EXPECT_NE(form_->TableSet(sync::kSetAdressen).Set, nullptr);
  form_->Timer_CloseTimer();
  EXPECT_EQ(form_->TableSet(sync::kSetAdressen).Set, nullptr);
  // The next request opens it again.
  EXPECT_EQ(Send(3075, 0, fp), 1);
  EXPECT_NE(form_->TableSet(sync::kSetAdressen).Set, nullptr);
  win16::GlobalFree(h);

  EXPECT_EQ(Send(3075, 0, 0), 0);           // nil
  EXPECT_EQ(Send(3075, 0, 0x12340000u), 0);  // no such block
}

TEST_F(Wiring, DocumentKeyStringAndOrderList) {
  // A length byte of 7, seven characters and one unused byte. The lower-case letter must still
  // find A005A26.
  std::array<uint8_t, 9> key{7, 'a', '0', '0', '5', 'A', '2', '6', 0};
  win16::HGLOBAL k = 0;
  uint32_t fp = Put(key, k);
  // The answer is the handle of a new block, which belongs to the caller and is freed below.
  auto block = static_cast<win16::HGLOBAL>(Send(3082, 0, fp));
  ASSERT_NE(block, 0);
  EXPECT_EQ(Get<TDokumentUebernahme>(block).NAME, "A005A26");
  win16::GlobalFree(block);
  EXPECT_EQ(form_->TableSet(sync::kSetDokument).IdleCount, sync::kSetIdleSeconds);
  // The delete succeeds once, after which reading the same key finds nothing.
  EXPECT_EQ(Send(3083, 0, fp), 1);
  EXPECT_EQ(Send(3082, 0, fp), 0);
  win16::GlobalFree(k);

  TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "X1";
  e.MENGE = 1;
  win16::HGLOBAL h = 0;
  fp = Put(e.ToBytes(), h);
  EXPECT_EQ(Send(3095, 0, fp), 1);
  // The same key again adds to the row: 1 + 1 gives 2.00 in record 1.
  EXPECT_EQ(Send(3095, 0, fp), 1);
  EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "2.00");
  win16::GlobalFree(h);
  // The lowest byte is the length 3, and the letters follow upwards: 0x41, 0x42, 0x43. The second
  // call finds no row left and answers 0.
  EXPECT_EQ(Send(3096, 0, 0x43424103), 1);  // "ABC" in LParam
  EXPECT_EQ(Send(3096, 0, 0x43424103), 0);
}

TEST_F(Wiring, IniSwitchReleasesTheCachedSets) {
  // A second firm: its own ADRESSEN below U, named by other.INI.
  const std::string other = base_ + "/U";
  std::filesystem::create_directory(other);
  // Only the address table exists for this firm, as no other table is read after the switch.
  kelvo::testing::CreateFromDesc(other, kADRESSEN);
  {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(other + "/ADRESSEN.DBF");
    a.Append();
    a.SetRaw(a.F("KU_NR"), "10020");
    a.SetRaw(a.F("NAME"), "Anderer Mandant");
    a.Post();
    a.Close();
  }
  {
    std::ofstream f(base_ + "/other.INI", std::ios::binary);
    f << "[Konstanten]\r\nLaufwerk=" << base_ << "\r\nDIR_ADR=\\U\r\n";
  }
  TAdressUebernahme a;
  a.KU_NR = "10020";
  win16::HGLOBAL h = 0;
  uint32_t fp = Put(a.ToBytes(), h);
  ASSERT_EQ(Send(3075, 0, fp), 1);
  EXPECT_EQ(Get<TAdressUebernahme>(h).NAME, "Müller GmbH");
  // The document set of a request that runs a nested loop is held (count 0).
  form_->TableSet(sync::kSetDokument).Set = std::make_unique<sync::TableSet>();
  form_->TableSet(sync::kSetDokument).IdleCount = 0;

  std::array<uint8_t, 10> name{'o', 't', 'h', 'e', 'r', '.', 'I', 'N', 'I', 0};
  win16::HGLOBAL n = 0;
  // The INI name is passed as a zero-terminated string behind the far pointer, without a length
  // byte.
  EXPECT_EQ(Send(3029, 0, Put(name, n)), 0);
  win16::GlobalFree(n);
  EXPECT_EQ(form_->TableSet(sync::kSetAdressen).Set, nullptr);
  EXPECT_NE(form_->TableSet(sync::kSetDokument).Set, nullptr);
  // The test put this set there itself, so it also takes it away.
  form_->TableSet(sync::kSetDokument).Set.reset();

  // At once, not after the idle time: the new firm's address.
  ASSERT_EQ(Send(3075, 0, fp), 1);
  EXPECT_EQ(Get<TAdressUebernahme>(h).NAME, "Anderer Mandant");
  win16::GlobalFree(h);
}

}  // namespace
}  // namespace synctest
