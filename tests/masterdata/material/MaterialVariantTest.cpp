// The material form's part of the data form, driven headless through the
// shared core on real tables: the opener's key, the search within a
// supplier, the alternative-number mode following the record, the key
// check, the hand-over with and without wage part, and the wage switch kept
// in the state INI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/keform/Keform.h"
#include "core/tablemaint/TableMaint.h"
#include "core/options/KeIni.h"
#include "core/ui/MessageBox.h"
#include "masterdata/material/MaterialVariant.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::material;
using kelvo::catalogue::TDataFormCore;

// A long-text port without any text: loading and saving report success, the memo counts as empty
// and the hand-over yields a default handle. The core can so run through its steps with no text
// editor behind it.
class NoText : public kelvo::catalogue::TLongTextPort {
 public:
  bool Load(db::TApollo&) override { return true; }
  bool Save(db::TApollo&) override { return true; }
  void Reset() override {}
  bool MemoIsEmpty(db::TApollo&) override { return true; }
  kelvo::catalogue::TTextHandle HandOverText(db::TApollo&, bool, bool) override { return {}; }
};

// A message as it reached the caller's window. For a hand-over, w is the global handle of the
// position block and l the number of the request it answers.
struct Reply {
  uint16_t msg;
  win16::WPARAM w;
  win16::LPARAM l;
};

class MaterialVariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    caller_ = win16::RegisterWindow("Kalkulation", "KALK",
                                    [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
                                      replies_.push_back({m, w, l});
                                      return 0;
                                    });
    std::filesystem::create_directories(dir_ / "QUELM");
    std::filesystem::create_directories(dir_ / "DATEN");
    std::ofstream(dir_ / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\nAltMatNrSuche=ABC\r\n";
    dos::SetProgramDir(dir_.path());
    previous_ = kelvo::ui::SetMessageBoxService(&boxes_);
    // Questions are answered with No, which is how Neu further down starts a material without a
    // template.
    boxes_.SetDefault(kelvo::ui::MsgResult::No);
    form_ = std::make_unique<kelvo::TKeForm>("TMaterialForm");
    form_->LoadIni(dir_ / "tarvo.INI");
    // The tables are created through the form's MainIni, so this has to follow LoadIni.
    for (const kelvo::TTableDesc* d : {&kelvo::kMATERIAL, &kelvo::kLIEFERER, &kelvo::kKONTO}) Create(*d);
    Append(kelvo::kLIEFERER, {{"NR", "ABC"}, {"NAME", "Sanitär-Bauer"}});
    Append(kelvo::kLIEFERER, {{"NR", "DEF"}, {"NAME", "Elektro Mayr"}});
    // KZ is left out, so the variant letter of this material stays blank; the next row has the
    // same supplier and the letter A.
    Append(kelvo::kMATERIAL, {{"LIEFERANT", "ABC"}, {"MATNR", "100"}, {"KURZTEXT", "Kupferrohr"}, {"ME", "m"},
                              {"ZEIT", "6"}, {"LOHNSATZ1", "89"}, {"MATEK", "4.2"}, {"USTKZ", "1"}});
    Append(kelvo::kMATERIAL, {{"LIEFERANT", "ABC"}, {"MATNR", "200"}, {"KZ", "A"}, {"KURZTEXT", "Bogen"}});
    Append(kelvo::kMATERIAL, {{"LIEFERANT", "DEF"}, {"MATNR", "100"}, {"KURZTEXT", "Kabel"}});
  }
  // The core was built on *form_, so it goes before the form. The box service, message bus and
  // program directory are set through global functions and would otherwise reach into the next
  // test.
  void TearDown() override {
    core_.reset();
    form_.reset();
    kelvo::ui::SetMessageBoxService(previous_);
    win16::SetMessageBus(nullptr);
    dos::SetProgramDir("");
  }
  void Create(const kelvo::TTableDesc& d) {
    db::TTable t;
    db::TDataSource s;
    db::TApollo a;
    s.SetDataSet(&t);
    a.SetDataSource(&s);
    ASSERT_TRUE(kelvo::CreateTable(a, d, form_->MainIni.get())) << d.Name;
  }
  void Append(const kelvo::TTableDesc& d, const std::vector<std::pair<std::string, std::string>>& row) {
    db::TTable t;
    db::TDataSource s;
    db::TApollo a;
    s.SetDataSet(&t);
    a.SetDataSource(&s);
    ASSERT_TRUE(kelvo::OpenTable(a, nullptr, d, form_->MainIni.get()));
    t.Append();
    for (const auto& [f, v] : row) t.FieldByName(f).SetAsString(v);
    t.Post();
  }
  // Keeps the opener's order: the request is prepared before FormShow and completed after it, with
  // the caller's window passed both times so that replies find their way back.
  void Show(const std::string& seek) {
    core_ = std::make_unique<TDataFormCore>(*form_, variant_, nullptr, &port_);
    kelvo::TFormRequest r;
    r.FormMode = kelvo::TFormRequest::FormPosBlocks;
    r.SeekKey = seek;
    core_->PrepareRequest(caller_, &r);
    ASSERT_TRUE(core_->FormShow()) << boxes_.Texts();
    core_->AfterShowRequest(caller_, &r);
  }
  std::string F(const char* name) const { return core_->Table_Main.FieldByName(name).AsString(); }
  // Copies the double out with memcpy, because the block is packed: offset 133 is no multiple of
  // 8. A failed lock gives 0, the same value ZEIT has without the wage part; the MATEK check on
  // 4.2 in the same pass tells the two apart.
  double BlockDouble(win16::HGLOBAL h, int offset) {
    double d = 0;
    const auto* p = static_cast<const uint8_t*>(win16::GlobalLock(h));
    if (p) std::memcpy(&d, p + offset, 8);
    win16::GlobalUnlock(h);
    return d;
  }

  testsupport::TempDir dir_{"materialvariant"};
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::MessageBoxService* previous_ = nullptr;
  std::unique_ptr<kelvo::TKeForm> form_;
  TMaterialVariant variant_;
  // The core receives the variant by reference and the port by pointer, so both are declared
  // before core_ and outlive it.
  NoText port_;
  std::unique_ptr<TDataFormCore> core_;
  win16::HWND caller_ = 0;
  std::vector<Reply> replies_;
};

TEST_F(MaterialVariantTest, TheRequestKeySearchAndTheAlternativeNumberMode) {
  int modeChanges = 0;
  variant_.OnAltNrModeChanged = [&](bool) { ++modeChanges; };
  // The caller's key has no variant letter: the blank is the material's.
  Show("ABC100");
  EXPECT_EQ(F("LIEFERANT") + F("MATNR"), "ABC100");
  EXPECT_TRUE(variant_.AltNrMode());
  EXPECT_EQ(variant_.TabOfOrder(kOrderAltNr), kTabAltNr);
  // A number typed in order 1 stays within the supplier.
  core_->TypeSearch(1, "2");
  EXPECT_EQ(F("LIEFERANT") + F("MATNR") + F("KZ"), "ABC200A");
  // DEF works without alternative numbers: the fifth tab is gone.
  core_->Apollo_Main.SoftSeek("DEF");
  // The seek only moves the cursor here; the data-change handler is called by hand so that the
  // variant looks at the new record's supplier.
  core_->DataSource_MainDataChange();
  EXPECT_FALSE(variant_.AltNrMode());
  EXPECT_EQ(variant_.TabOfOrder(kOrderAltNr), kTabNr);
  // One change on opening at ABC and one on reaching DEF. The step from ABC100 to ABC200A stays
  // with the same supplier and does not count.
  EXPECT_EQ(modeChanges, 2);
}

TEST_F(MaterialVariantTest, KeyCheckNumberSuffixAndTemplateFields) {
  Show("ABC100");
  db::TTable& t = core_->Table_Main;
  EXPECT_EQ(variant_.NumberSuffix(t), " ");
  EXPECT_TRUE(variant_.KeyComplete(t));
  const auto fields = variant_.TemplateFields(t);
  EXPECT_EQ(std::find(fields.begin(), fields.end(), "KZ"), fields.end());
  EXPECT_NE(std::find(fields.begin(), fields.end(), "MATEK"), fields.end());
  // A new material without template: the next free number of the supplier.
  core_->Button_NeuClick();
  ASSERT_TRUE(core_->EditMode());
  // The current material is 100 and the supplier also has 200: the proposal is the first gap after
  // 100, not 201.
  EXPECT_EQ(F("LIEFERANT") + "/" + F("MATNR"), "ABC/101");
  // Two characters where the supplier takes three, so the save is refused before a record is
  // written.
  t.FieldByName("LIEFERANT").SetAsString("AB");
  EXPECT_EQ(core_->Save(), kelvo::catalogue::TSaveResult::IncompleteKey);
  EXPECT_EQ(boxes_.shown.back().text, kKeyIncomplete);
  core_->Button_CancelClick();
}

TEST_F(MaterialVariantTest, HandOverWithAndWithoutTheWagePartAndTheSwitchKept) {
  Show("ABC100");
  // The pass with wage part comes last on purpose: the switch is then on when the state INI is
  // checked below.
  for (bool lohn : {false, true}) {
    SCOPED_TRACE(lohn ? "mit Lohn" : "ohne Lohn");
    variant_.SetLohnMode(*core_, lohn);
    replies_.clear();
    core_->Button_OkClick();
    // The reply is posted, not sent, so it reaches replies_ only once the queue is worked off.
    win16::ProcessPostedMessages();
    ASSERT_GE(replies_.size(), 1u);
    ASSERT_EQ(replies_[0].l, 3037);
    ASSERT_NE(replies_[0].w, 0u);
    EXPECT_DOUBLE_EQ(BlockDouble(static_cast<win16::HGLOBAL>(replies_[0].w), 133), lohn ? 6.0 : 0.0);  // ZEIT
    EXPECT_DOUBLE_EQ(BlockDouble(static_cast<win16::HGLOBAL>(replies_[0].w), 173), 4.2);               // MATEK
    // The receiver of a block owns it and frees it, once in each pass.
    win16::GlobalFree(static_cast<win16::HGLOBAL>(replies_[0].w));
  }
  core_->FormHide();
  // The default is false, so a true here must have been stored.
  EXPECT_TRUE(kelvo::IniReadBool("TMaterialForm", "MaterialMitLohn", false, *form_->StateIni));
  // A fresh variant has no memory of the switch set above; it can get it only through the form and
  // its state INI.
  TMaterialVariant again;
  TDataFormCore other(*form_, again, nullptr, &port_);
  ASSERT_TRUE(other.FormShow()) << boxes_.Texts();
  EXPECT_TRUE(again.LohnMode());
  other.FormHide();
}

}  // namespace
