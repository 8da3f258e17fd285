/*
 * Runs HandOverPosition, HandOverJumbo and ConfirmChoice on DBF rows in a temporary directory and
 * compares the memory blocks they post with the expected layouts, byte for byte. A test appends a
 * row, opens the table on it, builds a THandOverRequest and passes a fake text source; the result
 * goes through the message bus to a registered window, which collects it in replies_. Posted
 * messages arrive only after ProcessPostedMessages has run, so that call comes before a look at
 * replies_. The fixture installs a heap that records live handles, which lets the failure tests
 * prove that blocks and long texts are freed. Jumbo tests add a second table as position cursor
 * and check the order in which header and positions arrive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/records/RecordLayouts.h"
#include "core/tables/TableRegistry.h"
#include "masterdata/catalogue/Handover.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::catalogue;
using kelvo::layout::Kind;

// A heap that counts its live blocks and can refuse blocks of one size.
class WatchedHeap : public win16::GlobalHeap {
 public:
  win16::HGLOBAL Alloc(uint16_t flags, uint32_t size) override {
    // The size test comes first, so refuseAfter counts down only for matching blocks. With
    // refuseAfter 1 the first match is served (1 <= 0 is false, the counter drops to 0) and the
    // second is refused, as are later ones while the counter sinks further below zero.
    if (size == refuseSize && refuseAfter-- <= 0) return 0;
    win16::HGLOBAL h = inner_->Alloc(flags, size);
    if (h != 0) {
      live.insert(h);
      // Kept after the block is freed; a handle that is given out again overwrites its old entry.
      flagsOf[h] = flags;
    }
    return h;
  }
  void* Lock(win16::HGLOBAL h) override { return inner_->Lock(h); }
  bool Unlock(win16::HGLOBAL h) override { return inner_->Unlock(h); }
  uint32_t Size(win16::HGLOBAL h) override { return inner_->Size(h); }
  win16::HGLOBAL ReAlloc(win16::HGLOBAL h, uint32_t size, uint16_t flags) override {
    return inner_->ReAlloc(h, size, flags);
  }
  win16::HGLOBAL Free(win16::HGLOBAL h) override {
    win16::HGLOBAL r = inner_->Free(h);
    // GlobalFree reports success with 0 and failure with the handle itself, so a block that could
    // not be freed stays in live and a leak check still sees it.
    if (r == 0) live.erase(h);
    return r;
  }
  uint16_t Flags(win16::HGLOBAL h) override { return inner_->Flags(h); }

  // The default is a size no test asks for, so nothing is refused until a test sets another value.
  uint32_t refuseSize = 0xFFFFFFFF;
  int refuseAfter = 0;  // blocks of refuseSize still handed out before refusing
  // Handles allocated and not yet freed; an empty set after a failed handover means nothing was
  // left behind.
  std::set<win16::HGLOBAL> live;
  // The flags passed to Alloc, kept because the tests want to see GMEM_ZEROINIT and GMEM_DDESHARE
  // as they were requested.
  std::map<win16::HGLOBAL, uint16_t> flagsOf;

 private:
  std::shared_ptr<win16::GlobalHeap> inner_ = win16::MakeLocalGlobalHeap();
};

// One message as the caller's window received it: w carries the handle of the block, l the kind of
// request, for example 3037 for a material, 3038 for a Leistung and 3039 for a Jumbo.
struct Reply {
  uint16_t msg;
  win16::WPARAM w;
  win16::LPARAM l;
};

using Row = std::vector<std::pair<const char*, std::string>>;

class HandoverTest : public ::testing::Test {
 protected:
  // The heap and the bus are process-wide, so they are installed before a window is registered or
  // a block allocated; otherwise the test would work on whatever was set before it.
  void SetUp() override {
    win16::SetGlobalHeap(heap_);
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    // The callback holds a pointer to this fixture, so the bus must not deliver to it once the
    // test object is gone; TearDown replaces the bus for that reason.
    caller_ = win16::RegisterWindow("Kalkulation", "KALK", [this](win16::HWND, uint16_t m, win16::WPARAM w,
                                                                  win16::LPARAM l) -> win16::LRESULT {
      replies_.push_back({m, w, l});
      return 0;
    });
    kelvo::testing::CreateFromDesc(dir_.path(), kelvo::kMATERIAL);
    kelvo::testing::CreateFromDesc(dir_.path(), kelvo::kLEISTUNG);
  }
  // The tables are closed first, while the directory with their files still exists; dir_ is
  // removed later, when the members are destroyed.
  void TearDown() override {
    table_.reset();
    positions_.reset();
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }

  // Appends ROW to DIR/NAME.DBF.
  void Append(const std::string& name, const Row& row) {
    // The row is written through a work area of its own and closed again, so it is in the file
    // before a TTable opens it.
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(dir_.path() + "/" + name + ".DBF");
    a.Append();
    for (const auto& [field, value] : row) {
      int f = a.F(field);
      // The value is converted by the column's own type: "10.50" becomes the number 10.5 in an N
      // column, and in an L column "T" alone counts as true. An N value that is not a number makes
      // std::stod throw. Other types take the text as ANSI bytes, since the rows here are written
      // in UTF-8.
      switch (a.Field(f).type) {
        case 'N': a.SetNumber(f, std::stod(value)); break;
        case 'L': a.SetLogical(f, value == "T"); break;
        default: a.SetRaw(f, charset::Utf8ToAnsi(value)); break;
      }
    }
    a.Post();
    a.Close();
  }
  static std::unique_ptr<db::TTable> OpenTable(const std::string& dir, const std::string& name) {
    auto t = std::make_unique<db::TTable>();
    t->SetDatabaseName(dir);
    t->SetTableName(name + ".DBF");
    t->Open();
    // Leaves the cursor on the first row. That is the row Open has just appended, because each
    // test starts with an empty table.
    t->First();
    return t;
  }
  // Appends ROW to the table and opens it on that row.
  db::TTable& Open(const kelvo::TTableDesc& d, const Row& row) {
    Append(d.Name, row);
    table_ = OpenTable(dir_.path(), d.Name);
    return *table_;
  }

  // Copies the block out so that it can be compared without holding a lock. Lock and unlock are
  // paired, which leaves the lock count as it was for a later GlobalFlags check.
  std::vector<uint8_t> BlockBytes(win16::HGLOBAL h) {
    std::vector<uint8_t> out(win16::GlobalSize(h));
    const void* p = win16::GlobalLock(h);
    if (p != nullptr) std::memcpy(out.data(), p, out.size());
    win16::GlobalUnlock(h);
    return out;
  }

  // A long text block of the fake GetMemoTextHandle.
  TLongTextFn Text(bool plain, bool* askedPlain = nullptr, bool* askedShort = nullptr) {
    // The lambda copies the two pointers, not the flags, so the bools of the test must outlive the
    // handover call. They stay untouched if the text is never asked for.
    return [=, this](bool wantPlain, bool shortText) {
      if (askedPlain) *askedPlain = wantPlain;
      if (askedShort) *askedShort = shortText;
      // Allocated through the global functions, so WatchedHeap tracks the text as well. Its 80
      // bytes differ from the 337 that the failure tests refuse, so the text succeeds where the
      // block fails.
      textBlock_ = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, 80);
      return TTextHandle{textBlock_, plain};
    };
  }

  std::shared_ptr<WatchedHeap> heap_ = std::make_shared<WatchedHeap>();
  testsupport::TempDir dir_{"handover"};
  std::unique_ptr<db::TTable> table_, positions_;
  win16::HWND caller_ = 0;
  std::vector<Reply> replies_;
  // The handle from the latest call of Text, overwritten by the next one. Read it after the
  // handover, when it is the value expected in hText.
  win16::HGLOBAL textBlock_ = 0;
};

// The expected wire value of a field: text (UTF-8), number, or integer.
using Value = std::variant<std::string, double, long>;

// Compares BYTES field by field with the layout LAY: every field named in
// EXPECT holds its value, every other field and every gap is zero.
template <class R, std::size_t N>
void ExpectFields(const std::vector<uint8_t>& bytes, const std::array<kelvo::layout::Field<R>, N>& lay,
                  const std::map<std::string, Value>& expect) {
  // The size must match before the loop slices the bytes by offset; a shorter block would put the
  // iterators past its end. The ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(bytes.size(), R::Size);
  for (const auto& f : lay) {
    SCOPED_TRACE(std::string(f.name.empty() ? "gap" : f.name) + " @" + std::to_string(f.offset));
    // Starting from zeros is what makes an unnamed field a check of its own: a value the handover
    // should have left out shows up as a difference.
    std::vector<uint8_t> want(f.WireSize(), 0);
    // Gaps are not looked up by name; they take the end iterator and so must be zero.
    auto it = f.kind == Kind::Gap ? expect.end() : expect.find(std::string(f.name));
    if (it != expect.end()) {
      const Value& v = it->second;
      switch (f.kind) {
        case Kind::Str: {
          std::string a = charset::Utf8ToAnsi(std::get<std::string>(v));
          ASSERT_LE(a.size(), f.n);
          // A string is a length byte followed by its characters, with no terminator: "ABC" is 3,
          // 'A', 'B', 'C' and then zeros up to the field's width. The length counts ANSI bytes, so
          // "m²" has length 2 although it takes three bytes in UTF-8.
          want[0] = static_cast<uint8_t>(a.size());
          std::memcpy(want.data() + 1, a.data(), a.size());
          break;
        }
        case Kind::Letter:
        // A single character without a length byte; the expectation must not be an empty string,
        // or at(0) throws.
        case Kind::Char: want[0] = static_cast<uint8_t>(std::get<std::string>(v).at(0)); break;
        case Kind::Double: {
          double d = std::get<double>(v);
          // Doubles are compared by their bits, without tolerance, so the number read from the
          // table has to be the same double as the literal in the expectation.
          std::memcpy(want.data(), &d, 8);  // little-endian host
          break;
        }
        case Kind::Int16:
        case Kind::Word: {
          auto n = static_cast<uint16_t>(std::get<long>(v));
          // Low byte first: 3 becomes 3, 0. Handles in hText are compared this way too.
          want[0] = static_cast<uint8_t>(n & 0xFF);
          want[1] = static_cast<uint8_t>(n >> 8);
          break;
        }
        // The remaining kinds are given as integers and fill the first byte; any further bytes of
        // the field stay zero.
        default: want[0] = static_cast<uint8_t>(std::get<long>(v)); break;
      }
    }
    std::vector<uint8_t> got(bytes.begin() + f.offset, bytes.begin() + f.offset + f.WireSize());
    EXPECT_EQ(got, want);
  }
}

// Everything a MATERIAL row holds that a block carries, and more.
const Row kMaterialRow = {
    {"LIEFERANT", "ABC"},    {"MATNR", "SCHR8"},      {"KZ", "V"},            {"SUCH", "SCHRAUBE"},
    {"KURZTEXT", "Schraube M8 verzinkt, 50 Stück"},   {"ME", "Pckg."},        {"MATEK", "10.50"},
    {"EUMATEK", "5.37"},     {"MATVK1", "14.70"},     {"EUMATVK1", "7.52"},   {"MATVK2", "13.65"},
    {"EUMATVK2", "6.98"},    {"MATVK3", "12.60"},     {"EUMATVK3", "6.44"},   {"ZEIT", "12.5"},
    {"LOHNSATZEK", "40"},    {"EULOHNSEK", "20.45"},  {"LOHNSATZ1", "60"},    {"EULOHNS1", "30.68"},
    {"LOHNSATZ2", "55"},     {"EULOHNS2", "28.12"},   {"LOHNSATZ3", "50"},    {"EULOHNS3", "25.56"},
    {"CUKENNZ", "7"},        {"CUGEWICHT", "12.5"},   {"VERPEINH", "Karton"}, {"MEJEVERP", "50"},
    {"RABGR", "R1"},         {"WG", "W7"},            {"EANNR", "4001234567890"}, {"USTKZ", "2"},
    {"INLAGER", "T"},        {"ERLOESKTO", "8400"},
};

// USTKZ is filled on purpose: the position block of a Leistung is expected without it, and an
// empty column could not show that it is left out.
const Row kLeistungRow = {
    {"GEWERK", "010"},       {"LSTNR", "00017"},      {"SUCH", "STREICHEN"},  {"KURZTEXT", "Wand streichen, zweimal"},
    {"ME", "m²"},            {"MATEK", "3.20"},       {"EUMATEK", "1.64"},    {"MATVK1", "4.10"},
    {"EUMATVK1", "2.10"},    {"MATVK2", "3.90"},      {"EUMATVK2", "1.99"},   {"MATVK3", "3.70"},
    {"EUMATVK3", "1.89"},    {"ZEIT", "15"},          {"LOHNSATZEK", "40"},   {"EULOHNSEK", "20.45"},
    {"LOHNSATZ1", "60"},     {"EULOHNS1", "30.68"},   {"LOHNSATZ2", "55"},    {"EULOHNS2", "28.12"},
    {"LOHNSATZ3", "50"},     {"EULOHNS3", "25.56"},   {"GEREK", "0.80"},      {"EUGEREK", "0.41"},
    {"GERVK", "1.00"},       {"EUGERVK", "0.51"},     {"USTKZ", "2"},
};

// The expected position block for kMaterialRow. CUGEWICHT is a tenth of the column, 12.5 in the
// row and 1.25 in the block. Times and wages are named only when lohnMode is set; otherwise
// ExpectFields demands zeros there although the row has values.
std::map<std::string, Value> MaterialExpect(bool lohnMode, double menge, long hText, long formatted) {
  std::map<std::string, Value> e = {
      {"ID", std::string("M")}, {"LIEFERANT", std::string("ABC")}, {"MATNR", std::string("SCHR8")},
      {"KZ", std::string("V")}, {"SUCH", std::string("SCHRAUBE")},
      {"KURZTEXT", std::string("Schraube M8 verzinkt, 50 Stück")}, {"MENGE", menge}, {"ME", std::string("Pckg.")},
      {"MATEK", 10.5}, {"MATVK1", 14.7}, {"MATVK2", 13.65}, {"MATVK3", 12.6}, {"USTKZ", 2L}, {"CUKENNZ", 7L},
      {"CUGEWICHT", 1.25}, {"hText", hText}, {"IsFormatted", formatted}, {"INLAGER", 1L},
      {"VERPEINH", std::string("Karton")}, {"MEJEVERP", 50.0}, {"EUMATEK", 5.37}, {"EUMATVK1", 7.52},
      {"EUMATVK2", 6.98}, {"EUMATVK3", 6.44},
  };
  if (lohnMode) {
    for (auto [k, v] : std::initializer_list<std::pair<const char*, double>>{
             {"ZEIT", 12.5}, {"LOHNSATZEK", 40}, {"LOHNSATZ1", 60}, {"LOHNSATZ2", 55}, {"LOHNSATZ3", 50},
             {"EULOHNSEK", 20.45}, {"EULOHNS1", 30.68}, {"EULOHNS2", 28.12}, {"EULOHNS3", 25.56}})
      e[k] = v;
  }
  return e;
}

// ---- the blocks, byte for byte

TEST_F(HandoverTest, MaterialPositionBlockWithAndWithoutWages) {
  db::TTable& t = Open(kelvo::kMATERIAL, kMaterialRow);
  for (bool lohn : {true, false}) {
    SCOPED_TRACE(lohn ? "mit Lohn" : "ohne Lohn");
    // The number after the read-only flag picks the form of the block: 2 and 3 give the position
    // block, 0 the older one. The last member decides whether a material takes its time and wages
    // along.
    THandOverRequest r{caller_, kRequestMaterial, false, 2, false, 1.0, lohn};
    // Both passes post to the same window, so the first reply has to go before the second is
    // counted.
    replies_.clear();
    THandOverResult res = HandOverPosition(t, r, Text(false));
    ASSERT_EQ(res.Outcome, THandOverOutcome::Posted);
    win16::ProcessPostedMessages();
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].msg, 3025);
    EXPECT_EQ(replies_[0].w, res.Block);
    EXPECT_EQ(replies_[0].l, 3037);
    EXPECT_EQ(win16::GlobalFlags(res.Block) & win16::GMEM_LOCKCOUNT, 0);  // unlocked when posted
    // The zeroed allocation is what keeps gaps and unset fields at zero, and the share flag is
    // asked for because the receiving window takes the block over. Both are checked as requested
    // flags, apart from the bytes.
    EXPECT_NE(heap_->flagsOf[res.Block] & win16::GMEM_ZEROINIT, 0);
    EXPECT_NE(heap_->flagsOf[res.Block] & win16::GMEM_DDESHARE, 0);
    // The text source returned formatted text (plain is false), so IsFormatted is 1.
    ExpectFields(BlockBytes(res.Block), kelvo::layout::kPosUebernahme, MaterialExpect(lohn, 1.0, textBlock_, 1));
  }
}

TEST_F(HandoverTest, LeistungPositionBlockCarriesNoVatNorCopper) {
  db::TTable& t = Open(kelvo::kLEISTUNG, kLeistungRow);
  // Multiple mode: the dialog's quantity; plain text wanted (bit 0).
  bool askedPlain = false, askedShort = false;
  // 3 also has bit 0 set, which is passed on to the text source as the wish for plain text; the
  // two asked flags record what arrived there.
  THandOverRequest r{caller_, kRequestLeistung, false, 3, true, 2.5, true};
  THandOverResult res = HandOverPosition(t, r, Text(true, &askedPlain, &askedShort));
  ASSERT_EQ(res.Outcome, THandOverOutcome::Posted);
  EXPECT_TRUE(askedPlain);
  EXPECT_TRUE(askedShort);
  // The service row is mapped to the material names: GEWERK goes to LIEFERANT and LSTNR to MATNR,
  // both as text so that "010" and "00017" keep their zeros. KZ is a blank, not zero. USTKZ,
  // CUKENNZ and CUGEWICHT are not listed and so must be zero.
  std::map<std::string, Value> e = {
      {"ID", std::string("L")}, {"LIEFERANT", std::string("010")}, {"MATNR", std::string("00017")},
      {"KZ", std::string(" ")}, {"SUCH", std::string("STREICHEN")},
      {"KURZTEXT", std::string("Wand streichen, zweimal")}, {"MENGE", 2.5}, {"ME", std::string("m²")},
      {"ZEIT", 15.0}, {"LOHNSATZEK", 40.0}, {"LOHNSATZ1", 60.0}, {"LOHNSATZ2", 55.0}, {"LOHNSATZ3", 50.0},
      {"MATEK", 3.2}, {"MATVK1", 4.1}, {"MATVK2", 3.9}, {"MATVK3", 3.7}, {"GEREK", 0.8}, {"GERVK", 1.0},
      {"hText", static_cast<long>(textBlock_)}, {"IsFormatted", 0L}, {"EULOHNSEK", 20.45},
      {"EULOHNS1", 30.68}, {"EULOHNS2", 28.12}, {"EULOHNS3", 25.56}, {"EUMATEK", 1.64}, {"EUMATVK1", 2.1},
      {"EUMATVK2", 1.99}, {"EUMATVK3", 1.89}, {"EUGEREK", 0.41}, {"EUGERVK", 0.51},
  };
  ExpectFields(BlockBytes(res.Block), kelvo::layout::kPosUebernahme, e);
}

TEST_F(HandoverTest, OlderMaterialBlockAlwaysCarriesTimeAndWage) {
  db::TTable& t = Open(kelvo::kMATERIAL, kMaterialRow);
  // The wage flag is false here, yet ZEIT 12.5 and LOHNSATZ1 60 are expected: the older layout
  // does not follow that flag.
  THandOverRequest r{caller_, kRequestMaterial, false, 0, false, 1.0, false};
  THandOverResult res = HandOverPosition(t, r, Text(false));
  ASSERT_EQ(res.Outcome, THandOverOutcome::Posted);
  std::map<std::string, Value> e = {
      {"LIEFERANT", std::string("ABC")}, {"MATNR", std::string("SCHR8")}, {"KZ", std::string("V")},
      {"SUCH", std::string("SCHRAUBE")}, {"KURZTEXT", std::string("Schraube M8 verzinkt, 50 Stück")},
      {"ME", std::string("Pckg.")}, {"MATEK", 10.5}, {"MATVK1", 14.7}, {"MATVK2", 13.65}, {"MATVK3", 12.6},
      {"ZEIT", 12.5}, {"LOHNSATZ1", 60.0}, {"CUKENNZ", 7L}, {"CUGEWICHT", 1.25},
      {"VERPEINH", std::string("Karton")}, {"MEJEVERP", 50.0}, {"RABGR", std::string("R1")},
      {"WG", std::string("W7")}, {"EANNR", std::string("4001234567890")},
      {"hText", static_cast<long>(textBlock_)}, {"IsPlainText", 0L}, {"MENGE", 1.0},
  };
  ExpectFields(BlockBytes(res.Block), kelvo::layout::kAltMaterial, e);
}

TEST_F(HandoverTest, OlderLeistungBlock) {
  db::TTable& t = Open(kelvo::kLEISTUNG, kLeistungRow);
  // Plain text is not requested (bit 0 of 0 is clear), but the source returns it. IsPlainText is
  // expected as 1, so it reports the text that was delivered, not the one asked for. It has the
  // opposite sense of IsFormatted in the position block.
  THandOverRequest r{caller_, kRequestLeistung, false, 0, true, 1.0, true};
  THandOverResult res = HandOverPosition(t, r, Text(true));
  ASSERT_EQ(res.Outcome, THandOverOutcome::Posted);
  std::map<std::string, Value> e = {
      {"GEWERK", std::string("010")}, {"LSTNR", std::string("00017")}, {"SUCH", std::string("STREICHEN")},
      {"KURZTEXT", std::string("Wand streichen, zweimal")}, {"ME", std::string("m²")}, {"ZEIT", 15.0},
      {"LOHNSATZEK", 40.0}, {"LOHNSATZ1", 60.0}, {"MATEK", 3.2}, {"MATVK1", 4.1}, {"GEREK", 0.8},
      {"GERVK", 1.0}, {"MATVK2", 3.9}, {"MATVK3", 3.7}, {"hText", static_cast<long>(textBlock_)},
      {"IsPlainText", 1L}, {"MENGE", 1.0},
  };
  ExpectFields(BlockBytes(res.Block), kelvo::layout::kAltLeistung, e);
}

// ---- what is not handed over, and the failures

TEST_F(HandoverTest, ReadOnlyOrNoCallerHandsNothingOver) {
  db::TTable& t = Open(kelvo::kLEISTUNG, kLeistungRow);
  bool asked = false;
  auto text = [&](bool, bool) {
    asked = true;
    return TTextHandle{};
  };
  // A read-only request and one with window 0 are both turned down before the text is fetched, so
  // there is no block to free and no message on the bus.
  for (THandOverRequest r : {THandOverRequest{caller_, kRequestLeistung, true, 2},
                             THandOverRequest{0, kRequestLeistung, false, 2}}) {
    THandOverResult res = HandOverPosition(t, r, text);
    EXPECT_EQ(res.Outcome, THandOverOutcome::Skipped);
    EXPECT_FALSE(res.Picked());
  }
  win16::ProcessPostedMessages();
  EXPECT_TRUE(replies_.empty());
  EXPECT_FALSE(asked);
  EXPECT_TRUE(heap_->live.empty());
}

TEST_F(HandoverTest, FailuresAreReportedAndFreeEveryBlock) {
  struct Case {
    const char* name;
    uint32_t refuse;    // block size the heap refuses
    bool deadCaller;    // the caller's window is gone
    THandOverOutcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {"block refused", 337, false, THandOverOutcome::NoBlock, kNoBlockText},
      {"post refused", 0xFFFFFFFF, true, THandOverOutcome::NotPosted, kNotPostedText},
  };
  db::TTable& t = Open(kelvo::kMATERIAL, kMaterialRow);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heap_->refuseSize = c.refuse;
    win16::HWND to = caller_;
    if (c.deadCaller) {
      // Registered and destroyed at once, which gives a handle that was real but no longer has a
      // window, so posting to it fails after the block is complete.
      to = win16::RegisterWindow("weg", "KALK", [](win16::HWND, uint16_t, win16::WPARAM, win16::LPARAM) {
        return win16::LRESULT{0};
      });
      win16::DestroyWindow(to);
    }
    THandOverRequest r{to, kRequestMaterial, false, 2, false, 1.0, true};
    THandOverResult res = HandOverPosition(t, r, Text(false));
    EXPECT_EQ(res.Outcome, c.outcome);
    EXPECT_FALSE(res.Picked());
    EXPECT_EQ(res.Message, c.message);
    EXPECT_EQ(res.Block, 0);
    // Neither the block nor its long text is left behind.
    EXPECT_TRUE(heap_->live.empty());
    // Proves that a text was really allocated, so the empty live set means it was freed and not
    // that it never existed.
    EXPECT_NE(textBlock_, 0);
    win16::ProcessPostedMessages();
    EXPECT_TRUE(replies_.empty());
  }
}

// ---- single and multiple mode

// The quantity one position block carries.
double MengeOf(const std::vector<uint8_t>& bytes) {
  // The offset comes from the layout table, and the bytes are copied because a double in a packed
  // record need not be aligned.
  constexpr auto f = kelvo::layout::Named(kelvo::layout::kPosUebernahme, "MENGE");
  double d = 0;
  std::memcpy(&d, bytes.data() + f.offset, sizeof d);
  return d;
}

TEST_F(HandoverTest, MultipleModeAsksForEachQuantityAndStaysOpen) {
  db::TTable& t = Open(kelvo::kMATERIAL, kMaterialRow);
  // std::nullopt stands for a cancelled dialog. The request's own 7.0 differs from every answer,
  // so it would be noticed if it got into a block.
  std::vector<std::optional<double>> answers = {2.0, 1.0, std::nullopt, 0.5};
  std::size_t asked = 0;
  TQuantityDialogText shown;
  auto dialog = [&](const TQuantityDialogText& text) {
    shown = text;
    // at() throws if the dialog is opened more often than there are answers.
    return answers.at(asked++);
  };
  THandOverRequest r{caller_, kRequestMaterial, false, 2, false, 7.0, true};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    TChoiceResult c = ConfirmChoice(t, r, true, "Pckg.", dialog, Text(false));
    // The form stays open after a cancel as well; whether something was handed over is told by
    // Picked.
    EXPECT_EQ(c.Next, TAfterChoice::StayOpen);
    EXPECT_EQ(c.HandOver.Picked(), answers[i].has_value());
  }
  EXPECT_EQ(shown.Caption, "Materialübernahme");
  EXPECT_EQ(shown.LabelOben, "Das ausgewählte Material wird mit der");
  EXPECT_EQ(shown.LabelME, "Pckg.");
  win16::ProcessPostedMessages();
  // Abbruch posted nothing: three blocks, with the dialog's quantities.
  ASSERT_EQ(replies_.size(), 3u);
  const double want[] = {2.0, 1.0, 0.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(replies_[i].l, 3037);
    EXPECT_DOUBLE_EQ(MengeOf(BlockBytes(replies_[i].w)), want[i]);
  }
}

TEST_F(HandoverTest, SingleModeHandsOverOneAndClosesOnlyOnSuccess) {
  db::TTable& t = Open(kelvo::kLEISTUNG, kLeistungRow);
  bool asked = false;
  auto dialog = [&](const TQuantityDialogText&) -> std::optional<double> {
    asked = true;
    return 3.0;
  };
  // Single mode ignores both the 7.0 of the request and the 3.0 the dialog would give: the block
  // carries 1.0 and the dialog is not opened.
  THandOverRequest r{caller_, kRequestLeistung, false, 2, false, 7.0, true};
  TChoiceResult ok = ConfirmChoice(t, r, false, "m²", dialog, Text(false));
  EXPECT_EQ(ok.Next, TAfterChoice::Close);
  EXPECT_FALSE(asked);
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].l, 3038);
  EXPECT_DOUBLE_EQ(MengeOf(BlockBytes(replies_[0].w)), 1.0);

  // A block that cannot be had is no pick: the form stays open with the box.
  heap_->refuseSize = 337;
  TChoiceResult failed = ConfirmChoice(t, r, false, "m²", dialog, Text(false));
  EXPECT_EQ(failed.Next, TAfterChoice::Nothing);
  EXPECT_EQ(failed.HandOver.Message, kNoBlockText);

  // Read-only wins over multiple mode: nothing is handed over and the user is not asked for a
  // quantity.
  r.ReadOnly = true;
  EXPECT_EQ(ConfirmChoice(t, r, true, "m²", dialog, Text(false)).Next, TAfterChoice::Nothing);
  EXPECT_FALSE(asked);
}

TEST(HandoverTexts, DialogTextsAndDoubleClick) {
  EXPECT_EQ(QuantityDialogText(3038, "m").Caption, "Leistungsübernahme");
  EXPECT_EQ(QuantityDialogText(3038, "m").LabelOben, "Die ausgewählte Leistung wird mit der");
  EXPECT_EQ(QuantityDialogText(3039, "Stck.").Caption, "Jumboübernahme");
  EXPECT_EQ(QuantityDialogText(3039, "Stck.").LabelOben, "Der ausgewählte Jumbo wird mit der");
  // A double click hands over only while all three conditions are false; each of them alone is
  // enough to prevent it.
  EXPECT_TRUE(DblClickHandsOver(false, false, false));
  EXPECT_FALSE(DblClickHandsOver(true, false, false));
  EXPECT_FALSE(DblClickHandsOver(false, true, false));
  EXPECT_FALSE(DblClickHandsOver(false, false, true));
}

// ---- Jumbos

class JumboHandoverTest : public HandoverTest {
 protected:
  void SetUp() override {
    HandoverTest::SetUp();
    kelvo::testing::CreateFromDesc(dir_.path(), kelvo::kJUMBO);
    // A copy of the Jumbo description under another name, so the position table has the same
    // columns as the header table.
    kelvo::TTableDesc pos = kelvo::kJUMBO;
    pos.Name = "JUMPOS";  // the position cursor: this Jumbo's positions only, in POSNR order
    kelvo::testing::CreateFromDesc(dir_.path(), pos);
    Append("JUMBO", {{"ID", "J"}, {"JUMBONR", "WAND1"}, {"POSNR", "2"}, {"SUCH", "WAND"},
                     {"KURZTEXT", "Wand streichen mit Farbe"}, {"MENGE", "1"}, {"ME", "m²"}, {"ZEIT", "15"},
                     {"LOHNSATZEK", "40"}, {"LOHNSATZ1", "60"}, {"LOHNSATZ2", "55"}, {"LOHNSATZ3", "50"},
                     {"MATEK", "2.5"}, {"MATVK1", "3.1"}, {"MATVK2", "3"}, {"MATVK3", "2.9"}, {"GEREK", "0.8"},
                     {"GERVK", "1"}, {"EULOHNSEK", "20.45"}, {"EULOHNS1", "30.68"}, {"EULOHNS2", "28.12"},
                     {"EULOHNS3", "25.56"}, {"EUMATEK", "1.28"}, {"EUMATVK1", "1.59"}, {"EUMATVK2", "1.53"},
                     {"EUMATVK3", "1.48"}, {"EUGEREK", "0.41"}, {"EUGERVK", "0.51"}, {"CUKENNZ", "3"},
                     {"CUGEWICHT", "0.125"}});
    Append("JUMPOS", {{"ID", "M"}, {"JUMBONR", "WAND1"}, {"POSNR", "1"}, {"GEW_LIEF", "ABC"}, {"ARTNR", "FARBE"},
                      {"SUCH", "FARBE"}, {"KURZTEXT", "Dispersionsfarbe"}, {"MENGE", "0.25"}, {"ME", "l"},
                      {"MATEK", "10"}, {"MATVK1", "12.4"}, {"EUMATEK", "5.11"}, {"CUKENNZ", "3"},
                      {"CUGEWICHT", "0.5"}});
    Append("JUMPOS", {{"ID", "L"}, {"JUMBONR", "WAND1"}, {"POSNR", "3"}, {"GEW_LIEF", "010"}, {"ARTNR", "00017"},
                      {"SUCH", "STREICHEN"}, {"KURZTEXT", "Streichen"}, {"MENGE", "1"}, {"ME", "m²"},
                      {"ZEIT", "15"}, {"LOHNSATZEK", "40"}, {"LOHNSATZ1", "60"}, {"GEREK", "0.8"}, {"GERVK", "1"}});
    // Opened after the last Append, so both cursors see the finished files and stand on their
    // first rows.
    table_ = OpenTable(dir_.path(), "JUMBO");
    positions_ = OpenTable(dir_.path(), "JUMPOS");
  }

  // The text each block gets: one block per row, told apart by its size.
  TLongTextFn Texts() {
    // The sizes 100, 101, 102 follow the order of the calls, and texts_ keeps that order, so
    // texts_[i] is the text of the block built as number i.
    return [this](bool, bool) {
      win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE, 100 + static_cast<uint32_t>(texts_.size()));
      texts_.push_back(h);
      return TTextHandle{h, true};
    };
  }
  std::vector<win16::HGLOBAL> texts_;
};

TEST_F(JumboHandoverTest, PositionBlocksHeaderFirstThenPositionsInOrder) {
  THandOverRequest r{caller_, kRequestJumbo, false, 2, false, 2.0, true};
  THandOverResult res = HandOverJumbo(*table_, *positions_, r, Texts());
  ASSERT_EQ(res.Outcome, THandOverOutcome::Posted);
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies_.size(), 3u);
  for (const Reply& rp : replies_) EXPECT_EQ(rp.l, 3039);
  // The result names the header's block, which is posted first here.
  EXPECT_EQ(replies_[0].w, res.Block);
  ASSERT_EQ(texts_.size(), 3u);
  ExpectFields(BlockBytes(replies_[0].w), kelvo::layout::kPosUebernahme,
               {{"ID", std::string("J")}, {"LIEFERANT", std::string("   ")}, {"MATNR", std::string("WAND1")},
                {"KZ", std::string(" ")}, {"SUCH", std::string("WAND")},
                {"KURZTEXT", std::string("Wand streichen mit Farbe")}, {"MENGE", 2.0}, {"ME", std::string("m²")},
                {"ZEIT", 15.0}, {"LOHNSATZEK", 40.0}, {"LOHNSATZ1", 60.0}, {"LOHNSATZ2", 55.0},
                {"LOHNSATZ3", 50.0}, {"MATEK", 2.5}, {"MATVK1", 3.1}, {"MATVK2", 3.0}, {"MATVK3", 2.9},
                {"GEREK", 0.8}, {"GERVK", 1.0}, {"CUKENNZ", 3L}, {"CUGEWICHT", 0.125},
                {"hText", static_cast<long>(texts_[0])}, {"IsFormatted", 0L}, {"EULOHNSEK", 20.45},
                {"EULOHNS1", 30.68}, {"EULOHNS2", 28.12}, {"EULOHNS3", 25.56}, {"EUMATEK", 1.28},
                {"EUMATVK1", 1.59}, {"EUMATVK2", 1.53}, {"EUMATVK3", 1.48}, {"EUGEREK", 0.41},
                {"EUGERVK", 0.51}});
  // The positions keep their own quantities; the ID is lower case.
  ExpectFields(BlockBytes(replies_[1].w), kelvo::layout::kPosUebernahme,
               {{"ID", std::string("m")}, {"LIEFERANT", std::string("ABC")}, {"MATNR", std::string("FARBE")},
                {"KZ", std::string(" ")}, {"SUCH", std::string("FARBE")},
                {"KURZTEXT", std::string("Dispersionsfarbe")}, {"MENGE", 0.25}, {"ME", std::string("l")},
                {"MATEK", 10.0}, {"MATVK1", 12.4}, {"CUKENNZ", 3L}, {"CUGEWICHT", 0.5},
                {"hText", static_cast<long>(texts_[1])}, {"EUMATEK", 5.11}});
  // In this layout the ID is a bare character in the first byte, lower case for a position: 'm' or
  // 'l', against 'J' for the header.
  EXPECT_EQ(BlockBytes(replies_[2].w)[0], 'l');
  EXPECT_DOUBLE_EQ(MengeOf(BlockBytes(replies_[2].w)), 1.0);
}

TEST_F(JumboHandoverTest, OlderBlocksPositionsLastFirstThenTheHeader) {
  THandOverRequest r{caller_, kRequestJumbo, false, 0, false, 2.0, true};
  THandOverResult res = HandOverJumbo(*table_, *positions_, r, Texts());
  ASSERT_EQ(res.Outcome, THandOverOutcome::Posted);
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies_.size(), 3u);
  // In the older form the header comes last, after POSNR 3 and then 1, and the result still names
  // the header's block. The texts are fetched in the same order, so texts_[0] belongs to POSNR 3
  // and texts_[2] to the header.
  EXPECT_EQ(replies_[2].w, res.Block);
  ExpectFields(BlockBytes(replies_[0].w), kelvo::layout::kAltJumbo,
               {{"ID", std::string("L")}, {"JUMBONR", std::string("WAND1")}, {"POSNR", 3L},
                {"GEW_LIEF", std::string("010")}, {"ARTNR", std::string("00017")}, {"SUCH", std::string("STREICHEN")},
                {"KURZTEXT", std::string("Streichen")}, {"MENGE", 1.0}, {"ME", std::string("m²")}, {"ZEIT", 15.0},
                {"LOHNSATZEK", 40.0}, {"LOHNSATZ1", 60.0}, {"GEREK", 0.8}, {"GERVK", 1.0},
                {"hText", static_cast<long>(texts_[0])}, {"IsPlainText", 1L}});
  // Unlike the position block, this layout stores the ID as a string, so its length comes first;
  // the letter stays upper case for positions.
  EXPECT_EQ(BlockBytes(replies_[1].w)[0], 1);  // ID "M" (length 1)
  EXPECT_EQ(BlockBytes(replies_[1].w)[1], 'M');
  ExpectFields(BlockBytes(replies_[2].w), kelvo::layout::kAltJumbo,
               {{"ID", std::string("J")}, {"JUMBONR", std::string("WAND1")}, {"POSNR", 2L},
                {"SUCH", std::string("WAND")}, {"KURZTEXT", std::string("Wand streichen mit Farbe")},
                {"MENGE", 2.0}, {"ME", std::string("m²")}, {"ZEIT", 15.0}, {"LOHNSATZEK", 40.0},
                {"LOHNSATZ1", 60.0}, {"MATEK", 2.5}, {"MATVK1", 3.1}, {"GEREK", 0.8}, {"GERVK", 1.0},
                {"hText", static_cast<long>(texts_[2])}, {"IsPlainText", 1L}});
}

TEST_F(JumboHandoverTest, AFailedBlockEndsTheWalkAndIsFreed) {
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed == 0 ? "header refused" : "first position refused");
    replies_.clear();
    texts_.clear();
    heap_->refuseSize = 337;
    // 0 refuses the header at once. 1 lets the header through and refuses the first position, so
    // the walk breaks off after one block has been posted.
    heap_->refuseAfter = allowed;
    THandOverRequest r{caller_, kRequestJumbo, false, 2, false, 1.0, true};
    THandOverResult res = HandOverJumbo(*table_, *positions_, r, Texts());
    EXPECT_EQ(res.Outcome, THandOverOutcome::NoBlock);
    EXPECT_FALSE(res.Picked());
    EXPECT_EQ(res.Message, kNoBlockText);
    win16::ProcessPostedMessages();
    ASSERT_EQ(replies_.size(), static_cast<std::size_t>(allowed));  // nothing after the failed block
    // What is left is only what the caller received (block and text).
    std::set<win16::HGLOBAL> expected;
    // A header already posted is not taken back when a position fails: its block and text belong
    // to the receiver, while the text of the refused block must be gone.
    for (const Reply& rp : replies_) expected.insert(rp.w);
    for (int i = 0; i < allowed; ++i) expected.insert(texts_[i]);
    EXPECT_EQ(heap_->live, expected);
    // The test stands in for the receiver and frees what was delivered, so the next pass starts
    // with an empty live set.
    for (win16::HGLOBAL h : expected) win16::GlobalFree(h);
    heap_->live.clear();
  }
}

TEST_F(JumboHandoverTest, MultipleModeQuantityGoesIntoTheHeaderOnly) {
  auto dialog = [](const TQuantityDialogText& text) -> std::optional<double> {
    EXPECT_EQ(text.Caption, "Jumboübernahme");
    return 4.0;
  };
  THandOverRequest r{caller_, kRequestJumbo, false, 2, false, 1.0, true};
  // The positions are passed as a pointer that may be left out. The dialog's 4.0 replaces the
  // header's quantity, while the positions keep 0.25 and 1.0 and are not multiplied by it.
  TChoiceResult c = ConfirmChoice(*table_, r, true, "m²", dialog, Texts(), positions_.get());
  EXPECT_EQ(c.Next, TAfterChoice::StayOpen);
  ASSERT_TRUE(c.HandOver.Picked());
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies_.size(), 3u);
  EXPECT_DOUBLE_EQ(MengeOf(BlockBytes(replies_[0].w)), 4.0);
  EXPECT_DOUBLE_EQ(MengeOf(BlockBytes(replies_[1].w)), 0.25);
  EXPECT_DOUBLE_EQ(MengeOf(BlockBytes(replies_[2].w)), 1.0);

  // Without its position cursor a Jumbo is not handed over at all (never as
  // a header alone, nor read as a service row).
  replies_.clear();
  TChoiceResult none = ConfirmChoice(*table_, r, false, "m²", dialog, Texts());
  EXPECT_EQ(none.Next, TAfterChoice::Nothing);
  win16::ProcessPostedMessages();
  EXPECT_TRUE(replies_.empty());
}

}  // namespace
