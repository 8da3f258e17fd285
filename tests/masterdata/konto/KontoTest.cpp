// The account form's behaviour without a screen, on a real KONTO table in a
// temp directory named by a main INI there.
#include "masterdata/konto/Konto.h"

#include "core/keform/Keform.h"
#include "core/keform/Params.h"
#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/LockedElsewhere.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kelvo::konto::TKontoCall;
using kelvo::konto::TKontoFocus;
using kelvo::konto::TKontoModel;
using kelvo::konto::TKontoResult;
using kelvo::konto::TModalResult;
namespace texts = kelvo::konto::texts;
using Msg = std::tuple<uint16_t, win16::WPARAM, win16::LPARAM>;

// The id is the digit stored in field ID and equals the kind (0 revenue, 1 cost, 2 cost centre).
// The bez texts are UTF-8 here and become Windows characters only on their way into the table.
struct Account {
  const char* id;
  const char* nr;
  const char* bez;
};

// The sample chart: two revenue accounts, three cost accounts, one cost centre.
const std::vector<Account> kChart = {
    {"0", "8400", "Erlöse 16 %"},     {"0", "8300", "Erlöse 7 %"},  {"1", "4000", "Materialeinkauf"},
    {"1", "3400", "Wareneingang"},    {"1", "4500", "Fahrzeugkosten"}, {"2", "1000", "Werkstatt"},
};

// Each test starts with an empty KONTO table, its own INI and a recording client window; tests
// that need accounts add them. The model is driven directly, so focus moves and closing arrive
// through its callbacks and are collected in focus_ and closed_ instead of acting on a window.
class KontoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = tmp_.path();
    dos::ResetDriveMap();
    dos::SetDriveMapFile(prog_ + "/none.ini");
    dos::SetProgramDir(prog_);
    kelvo::SetProgramParams({});
    // The bus has to be there before the client window is created further down; TearDown takes
    // them away in the reverse order.
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    std::filesystem::create_directory(prog_ + "/D");
    kelvo::testing::CreateFromDesc(prog_ + "/D", kelvo::kKONTO);
    // Laufwerk and DIR_DATEN together lead to prog_/D, the directory where the table was just
    // created. A form given this INI therefore opens the fixture's KONTO and no other.
    Write(prog_ + "/tarvo.INI", "[Konstanten]\r\nLaufwerk=" + prog_ + "\r\nDIR_DATEN=\\D\r\n");
    client_ = std::make_unique<win16::Window>("Client", "CLIENT",
                                              [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                                // Messages are only recorded; tests compare them
                                                // later through Received().
                                                got_.emplace_back(m, w, l);
                                                return win16::LRESULT{0};
                                              });
    // Unless a test queues its own answers, every question is confirmed, so a single click on
    // Löschen really deletes.
    boxes_.SetDefault(kelvo::ui::MsgResult::Yes);
  }
  // The model was built on *form_ and goes first. The client window goes while its bus still
  // exists, and only then are the process-wide settings for drives and program directory put back
  // for the next test.
  void TearDown() override {
    model_.reset();
    form_.reset();
    client_.reset();
    win16::SetMessageBus(nullptr);
    dos::ResetDriveMap();
    dos::SetProgramDir("");
  }

  // Replaces the whole file. Binary mode keeps the line ends and bytes exactly as given, so
  // umlauts in an INI must already be written as Windows characters, such as \xF6 for ö.
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Dbf() const { return prog_ + "/D/KONTO.DBF"; }

  uint32_t Add(const Account& a) {
    // A work area with an environment of its own opens and closes the file independently of the
    // form. That lets a test call this while a form is open, in the role of another workstation.
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(Dbf());
    w.Append();
    w.SetRaw(w.F("ID"), a.id);
    w.SetRaw(w.F("NR"), a.nr);
    // SetRaw gets the field's bytes, so the UTF-8 text is converted first; the digits of ID and NR
    // are the same in both character sets.
    w.SetRaw(w.F("BEZ"), charset::Utf8ToAnsi(a.bez));
    const uint32_t r = w.Post();
    w.Close();
    return r;
  }
  void AddChart() {
    // The order of kChart fixes the record numbers in a new table: 8400 is record 1, 4000 is
    // record 3, 4500 is record 5. Tests rely on this when they index Rows() or lock a record, so
    // new sample accounts belong at the end.
    for (const Account& a : kChart) Add(a);
  }
  // Every row of the file: ID, NR, BEZ trimmed, and a "*" for deleted ones.
  std::vector<std::string> Rows() {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(Dbf());
    std::vector<std::string> out;
    // Goes by record number, not by account number, so Rows()[n] is record n + 1 and the row
    // appended last is Rows().back(). Deleted records keep their place and do not shift the
    // others.
    for (uint32_t r = 1; r <= w.RecCount(); ++r) {
      w.GoTo(r);
      // Character fields come back filled up with blanks to the field length; the expected texts
      // are written without them.
      auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      };
      out.push_back(std::string(w.Deleted() ? "*" : "") + trim(w.GetString(w.F("ID"))) + "|" +
                    trim(w.GetString(w.F("NR"))) + "|" + trim(charset::AnsiToUtf8(w.GetString(w.F("BEZ")))));
    }
    w.Close();
    return out;
  }

  // A form opened with CALL (IniName defaults to the fixture's INI) and shown.
  TKontoModel& Open(TKontoCall call, bool show = true) {
    form_ = std::make_unique<kelvo::TKeForm>("TKontoForm");
    model_ = std::make_unique<TKontoModel>(*form_);
    // The callbacks are set before the call is applied and the form is shown, so focus moves
    // during the opening are recorded too. Tests interested in one click clear focus_ just before
    // it.
    model_->OnFocus = [this](TKontoFocus f) { focus_.push_back(f); };
    model_->OnClose = [this](TModalResult r) { closed_.push_back(r); };
    // Both a call without an INI name and one with an empty name get the fixture's file, which is
    // why many tests simply pass "".
    if (!call.IniName || call.IniName->empty()) call.IniName = prog_ + "/tarvo.INI";
    model_->Apply(call);
    // With show false the caller runs FormShow itself, as needed when the opening is expected to
    // fail.
    if (show) EXPECT_TRUE(model_->FormShow());
    return *model_;
  }
  TKontoModel& Open3064(const std::string& seekKey) {
    kelvo::TFormRequest r;
    // Only the key is filled in. The empty INI name is replaced in Open, and the empty caption
    // leaves the form with its standard title.
    r.SeekKey = seekKey;
    return Open(kelvo::konto::CallForKonto(client_->Handle(), &r));
  }
  std::string Nr() const { return model_->Table_Main.FieldByName("NR").AsString(); }
  std::string Bez() const { return model_->Table_Main.FieldByName("BEZ").AsString(); }
  // The numbers of the current kind, in the order shown.
  std::vector<std::string> Shown() {
    db::TTable& t = model_->Table_Main;
    std::vector<std::string> out;
    // Walking through the list moves the form's own table, so the current record is remembered by
    // number and restored. A test can therefore look at the list and still check afterwards which
    // account the form stands on.
    const uint32_t keep = model_->Apollo_Main.RecNo();
    for (t.First(); !t.Eof(); t.Next()) out.push_back(Nr());
    model_->Apollo_Main.GoTo(keep);
    return out;
  }
  std::vector<Msg> Received() {
    // Replies are posted, not sent, so they reach the client window only when the queue is worked
    // off; one pass may leave more to do, hence the loop until nothing was handled.
    while (win16::ProcessPostedMessages() != 0) {
    }
    // Hands the messages over and leaves got_ empty, so the next call sees only what came in
    // between.
    return std::exchange(got_, {});
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"konto_test"};
  std::string prog_;
  kelvo::ui::RecordingMessageBox boxes_;
  // Declared after boxes_, so it is built later and destroyed earlier than the box it refers to.
  kelvo::ui::ScopedMessageBox scope_{boxes_};
  std::unique_ptr<win16::Window> client_;
  std::vector<Msg> got_;
  std::unique_ptr<kelvo::TKeForm> form_;
  std::unique_ptr<TKontoModel> model_;
  std::vector<TKontoFocus> focus_;
  std::vector<TModalResult> closed_;
};

// The first digit is the kind plus one: "24000" gives kind 1 and the number "4000" filled up with
// blanks to seven characters. "2" alone is valid with a blank number, while "0123" and "4123" fail
// because only 1 to 3 name a kind.
TEST(KontoSeekKey, KindDigitAndPaddedNumber) {
  struct Case {
    const char* key;
    bool valid;
    int kind;
    const char* number;
  } cases[] = {
      {"24000", true, 1, "4000   "},   {"18400", true, 0, "8400   "}, {"31000", true, 2, "1000   "},
      {"21234567", true, 1, "1234567"}, {"2", true, 1, "       "},     {"0123", false, 0, ""},
      {"4123", false, 0, ""},          {"X8400", false, 0, ""},      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    auto k = kelvo::konto::ParseSeekKey(c.key);
    ASSERT_EQ(k.has_value(), c.valid) << c.key;
    // For a refused key the kind and number columns of the table mean nothing and are not
    // compared.
    if (!k) continue;
    EXPECT_EQ(k->Kind, c.kind) << c.key;
    EXPECT_EQ(k->Number, c.number) << c.key;
  }
}

TEST(KontoCalls, WhatEachOpenerApplies) {
  kelvo::TFormRequest r;
  r.Caption = "Konto wählen";
  r.IniName = "D:\\KELVO\\TARVO.INI";
  r.SeekKey = "2400012345";  // longer than the form keeps
  r.FormMode = 4;
  TKontoCall c = kelvo::konto::CallForKonto(7, &r);
  EXPECT_EQ(c.ReplyNumber, 3064);
  EXPECT_EQ(c.Caption, "Konto wählen");
  EXPECT_EQ(c.IniName, "D:\\KELVO\\TARVO.INI");
  // Ten characters are cut to eight, just enough for the kind digit and a seven-character number.
  EXPECT_EQ(c.SeekKey, "24000123");
  EXPECT_EQ(c.FormMode, 4);
  EXPECT_FALSE(c.ReadOnly);
  r.Flags = kelvo::TFormRequest::FlagReadOnly;
  EXPECT_TRUE(kelvo::konto::CallForKonto(7, &r).ReadOnly);
  EXPECT_TRUE(kelvo::konto::CallForKonto(0, &r).ReadOnly);
  // Without a request the form opens read-only and leaves the INI name unset, which is different
  // from an empty name.
  TKontoCall nil = kelvo::konto::CallForKonto(7, nullptr);
  EXPECT_TRUE(nil.ReadOnly);
  EXPECT_FALSE(nil.IniName.has_value());
  EXPECT_EQ(nil.FormMode, 0);

  TKontoCall m = kelvo::konto::CallForKontoModal(9, "tarvo.INI");
  EXPECT_EQ(m.ReplyNumber, 3054);
  EXPECT_EQ(m.Caller, 9);
  EXPECT_EQ(m.Result, nullptr);

  TKontoResult res;
  // A selection has no window to answer: the caller is 0 and the account goes into the result
  // record. The INI name of 100 characters is cut to 79.
  TKontoCall s = kelvo::konto::CallForSelect("", &res, std::string(100, 'x'));
  EXPECT_EQ(s.Caller, 0);
  EXPECT_EQ(s.Result, &res);
  EXPECT_EQ(s.IniName->size(), 79u);
}

// Request 3064's key: the kind digit selects the list, the number is sought
// in it; an unknown number or a key without a valid kind digit shows the
// first account of the list.
TEST_F(KontoTest, SeekKeyOfTheRequest) {
  // First means lowest number, not oldest record: "29999" finds no 9999 and lands on 3400,
  // although 4000 was appended before it. Keys such as "44000" fall back to kind 0 as a whole;
  // their number is not looked up in another list.
  AddChart();
  struct Case {
    const char* key;
    int kind;
    const char* nr;
  } cases[] = {
      {"24000", 1, "4000"},  {"24500", 1, "4500"}, {"29999", 1, "3400"}, {"18400", 0, "8400"},
      {"31000", 2, "1000"},  {"0123", 0, "8300"},  {"44000", 0, "8300"}, {"A4000", 0, "8300"},
      {"", 0, "8300"},       {"2", 1, "3400"},
  };
  for (const Case& c : cases) {
    TKontoModel& m = Open3064(c.key);
    EXPECT_EQ(m.View().Kind, c.kind) << c.key;
    EXPECT_EQ(Nr(), c.nr) << c.key;
    EXPECT_EQ(m.View().StandardText, texts::kStandardTexte[c.kind]) << c.key;
    EXPECT_EQ(m.Caption(), "tarvo - Konten");
  }
}

// The chart holds 8400 before 8300 and 4000 before 3400, so a list in record order would fail
// here. Without a key the form starts with kind 0, and the special hint for the number belongs to
// cost centres alone.
TEST_F(KontoTest, EachKindShowsOnlyItsAccountsInNumberOrder) {
  AddChart();
  TKontoModel& m = Open(kelvo::konto::CallForKontoModal(client_->Handle(), ""));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"8300", "8400"}));
  m.RadioGroup_ArtClick(1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"3400", "4000", "4500"}));
  EXPECT_TRUE(m.View().NrHint.empty());
  m.RadioGroup_ArtClick(2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1000"}));
  EXPECT_EQ(m.View().NrHint, texts::kNrHintKst);
}

// Changing the kind while browsing jumps to the first account of that kind;
// in edit mode the kind stays.
TEST_F(KontoTest, KindChangeJumpsToFirstAndIsRefusedInEditMode) {
  AddChart();
  TKontoModel& m = Open3064("24500");
  // 4500 is the last cost account, so the later return to kind 1 on 3400 shows a jump to the first
  // one and not a remembered position.
  ASSERT_EQ(Nr(), "4500");
  m.RadioGroup_ArtClick(0);
  EXPECT_EQ(Nr(), "8300");
  m.RadioGroup_ArtClick(1);
  EXPECT_EQ(Nr(), "3400");
  m.Button_AendernClick();
  ASSERT_TRUE(m.EditMode());
  m.RadioGroup_ArtClick(2);
  EXPECT_EQ(m.View().Kind, 1);
  // The view could keep its kind while the table had already moved to another list; checking the
  // order and the current number rules that out.
  EXPECT_EQ(m.Apollo_Main.Order(), 2);
  EXPECT_EQ(Nr(), "3400");
  m.Button_CancelClick();
  EXPECT_FALSE(m.EditMode());
}

// Neu proposes 8400 in an empty list of revenue accounts, 3400 in an empty
// list of cost accounts, nothing for cost centres or a list that holds
// accounts; the kind's digit goes into ID on save.
TEST_F(KontoTest, NeuProposalsAndTheKindDigitOnSave) {
  struct Case {
    bool filled;
    int kind;
    const char* proposal;
    const char* id;
  } cases[] = {
      {false, 0, "8400", "0"}, {false, 1, "3400", "1"}, {false, 2, "", "2"},
      {true, 0, "", "0"},      {true, 1, "", "1"},      {true, 2, "", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.filled ? " filled" : " empty"));
    // Table and index are removed together, so that no index entries of the previous case meet the
    // new empty table.
    std::filesystem::remove(Dbf());
    std::filesystem::remove(prog_ + "/D/KONTO.NSX");
    kelvo::testing::CreateFromDesc(prog_ + "/D", kelvo::kKONTO);
    if (c.filled) AddChart();
    TKontoModel& m = Open(kelvo::konto::CallForKontoModal(client_->Handle(), ""));
    m.RadioGroup_ArtClick(c.kind);
    // Showing the form may already have set the focus; only the move made by Neu counts.
    focus_.clear();
    m.Button_NeuClick();
    ASSERT_TRUE(m.EditMode());
    EXPECT_EQ(Nr(), c.proposal);
    EXPECT_EQ(focus_, (std::vector<TKontoFocus>{TKontoFocus::Nr}));
    // Overwrites the proposal, so the saved row shows what was typed while its ID still comes from
    // the chosen kind.
    m.Table_Main.FieldByName("NR").SetAsString("7777");
    m.Table_Main.FieldByName("BEZ").SetAsString("Neues Konto");
    m.Button_OkClick();
    EXPECT_FALSE(m.EditMode());
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.Texts();
    EXPECT_EQ(Nr(), "7777") << "the form stands on the new account";
    // The new row is the last one in the file in both cases: record 1 in the empty table, record 7
    // behind the six sample accounts.
    EXPECT_EQ(Rows().back(), std::string(c.id) + "|7777|Neues Konto");
    // Destroying the model lets go of the table before the next case deletes its files.
    model_.reset();
  }
}

// After saving a new account the form stands on the row the engine appended
// for it, even when another workstation appended rows meanwhile.
TEST_F(KontoTest, NewAccountIsFoundByItsOwnRecordNumber) {
  AddChart();
  TKontoModel& m = Open(kelvo::konto::CallForKontoModal(client_->Handle(), ""));
  m.Button_NeuClick();
  m.Table_Main.FieldByName("NR").SetAsString("8500");
  m.Table_Main.FieldByName("BEZ").SetAsString("Erlöse Montage");
  m.Button_OkClick();
  ASSERT_EQ(Nr(), "8500");
  m.Button_NeuClick();
  m.Table_Main.FieldByName("NR").SetAsString("8100");
  m.Table_Main.FieldByName("BEZ").SetAsString("Erlöse steuerfrei");
  // Comes into the file between Neu and saving and is a revenue account as well, so it stands in
  // the same list. A form that took the wrong row for its own would show 8900 below.
  Add({"0", "8900", "von der anderen Station"});
  m.Button_OkClick();
  EXPECT_EQ(Nr(), "8100");
  EXPECT_EQ(Bez(), "Erlöse steuerfrei");
}

TEST_F(KontoTest, ChangeAndCancelInEditMode) {
  AddChart();
  TKontoModel& m = Open3064("24000");
  focus_.clear();
  m.Button_AendernClick();
  ASSERT_TRUE(m.EditMode());
  // A change starts in the description, a new account in the number.
  EXPECT_EQ(focus_, (std::vector<TKontoFocus>{TKontoFocus::Bez}));
  m.Table_Main.FieldByName("BEZ").SetAsString("Material");
  m.Button_OkClick();
  EXPECT_FALSE(m.EditMode());
  EXPECT_EQ(Nr(), "4000");
  // Record 3 was changed in place; a change that appended a row would leave the old text here.
  EXPECT_EQ(Rows()[2], "1|4000|Material");

  // Next follows the number order, from 4000 to 4500, which is record 5 and so Rows()[4] below.
  m.Table_Main.Next();
  ASSERT_EQ(Nr(), "4500");
  m.Button_AendernClick();
  m.Table_Main.FieldByName("BEZ").SetAsString("verworfen");
  m.Button_CancelClick();
  EXPECT_FALSE(m.EditMode());
  EXPECT_EQ(Nr(), "4500");
  // Checked in the form and in the file, since discarded input could linger in one of them only.
  EXPECT_EQ(Bez(), "Fahrzeugkosten");
  EXPECT_EQ(Rows()[4], "1|4500|Fahrzeugkosten");
  EXPECT_TRUE(closed_.empty()) << "Ungültig in edit mode does not close the form";
}

// The buttons, captions and hints in browse and edit mode, with and without
// a result record, on an empty and a filled list.
TEST_F(KontoTest, ViewStateOfTheModes) {
  AddChart();
  TKontoResult result;
  // OK is the one button that depends on both columns: while browsing it needs a result record to
  // fill, in edit mode it is the save button and shows either way. The other four show only while
  // browsing.
  struct Case {
    bool withResult;
    bool edit;
    bool ok, neu, aendern, loeschen, standard;
  } cases[] = {
      {false, false, false, true, true, true, true},  {true, false, true, true, true, true, true},
      {false, true, true, false, false, false, false}, {true, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << c.withResult << " edit " << c.edit);
    TKontoModel& m = Open(c.withResult ? kelvo::konto::CallForSelect("", &result, prog_ + "/tarvo.INI")
                                       : kelvo::konto::CallForKontoModal(client_->Handle(), ""));
    // The form opens on the revenue accounts, which the chart fills, so there is a record to
    // change.
    if (c.edit) m.Button_AendernClick();
    const auto& v = m.View();
    EXPECT_EQ(v.EditMode, c.edit);
    EXPECT_EQ(v.BrowseControlsVisible, !c.edit);
    EXPECT_EQ(v.EditsEnabled, c.edit);
    EXPECT_EQ(v.Ok.Visible, c.ok);
    EXPECT_EQ(v.Neu.Visible, c.neu);
    EXPECT_EQ(v.Aendern.Visible, c.aendern);
    EXPECT_EQ(v.Loeschen.Visible, c.loeschen);
    EXPECT_EQ(v.Standard.Visible, c.standard);
    EXPECT_EQ(v.Ok.Caption, c.edit ? "&Sichern" : "OK");
    EXPECT_EQ(v.Ok.Hint, c.edit ? "Änderungen speichern" : "dieses Konto übernehmen");
    EXPECT_EQ(v.Ok.ModalResult, c.edit ? TModalResult::None : TModalResult::Ok);
    EXPECT_EQ(v.Cancel.Caption, c.edit ? "&Ungültig" : "Zurück");
    EXPECT_EQ(v.Cancel.Hint, c.edit ? "Änderungen verwerfen" : "keine Konto-Übernahme");
    EXPECT_EQ(v.CancelIsClose, !c.edit);
    if (c.edit) m.Button_CancelClick();
    model_.reset();
  }
  // An empty list: only Neu (and OK never, without a record to choose).
  TKontoModel& m = Open(kelvo::konto::CallForSelect("Erlöskonto wählen", &result, prog_ + "/tarvo.INI"));
  EXPECT_EQ(m.Caption(), "Erlöskonto wählen");
  m.RadioGroup_ArtClick(2);
  // 1000 is the only cost centre in the chart, so deleting it empties the list; the question is
  // answered with the default Yes.
  m.Button_LoeschenClick();
  ASSERT_TRUE(m.Empty());
  EXPECT_TRUE(m.View().Neu.Visible);
  EXPECT_FALSE(m.View().Aendern.Visible);
  EXPECT_FALSE(m.View().Loeschen.Visible);
  EXPECT_FALSE(m.View().Standard.Visible);
  // The result record is given, and with it OK was visible in the filled list; here the empty list
  // alone hides it.
  EXPECT_FALSE(m.View().Ok.Visible);
}

TEST_F(KontoTest, BrowseOkFillsTheResultRecordAndCloses) {
  AddChart();
  TKontoResult result;
  TKontoModel& m = Open(kelvo::konto::CallForSelect("", &result, prog_ + "/tarvo.INI"));
  m.RadioGroup_ArtClick(1);
  // From 3400, where the change of kind put it, to 4000. The double click then takes the same way
  // as OK.
  m.Table_Main.Next();
  m.MOK_DBGridDblClick();
  EXPECT_EQ(closed_, (std::vector<TModalResult>{TModalResult::Ok}));
  EXPECT_EQ(result.NR, "4000");
  EXPECT_EQ(result.BEZ, "Materialeinkauf");
  EXPECT_EQ(m.ModalResult(), TModalResult::Ok);
  m.FormHide();
  EXPECT_TRUE(Received().empty()) << "SelectKonto has no caller to tell";
}

TEST_F(KontoTest, ZurueckClosesWithCancel) {
  AddChart();
  TKontoModel& m = Open(kelvo::konto::CallForSelect("", nullptr, prog_ + "/tarvo.INI"));
  EXPECT_FALSE(m.View().Ok.Visible) << "no result record: OK only in edit mode";
  m.Button_CancelClick();
  EXPECT_EQ(closed_, (std::vector<TModalResult>{TModalResult::Cancel}));
}

// The reply when the form hides: 3025 (0, the number of the request that
// opened it), once.
TEST_F(KontoTest, ReplyCarriesTheRequestNumber) {
  AddChart();
  Open(kelvo::konto::CallForKontoModal(client_->Handle(), ""));
  model_->Button_CancelClick();
  model_->FormHide();
  // The second call must not post again: the check below expects exactly one message, with 0 and
  // the request number 3054 in its parameters.
  model_->FormHide();
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3054}}));
  Open3064("24000");
  model_->FormHide();
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3064}}));
  // Hiding also closes the table, so a hidden form does not keep KONTO open.
  EXPECT_FALSE(model_->Table_Main.Active());
}

// "als Standard setzen" writes the current number into [Defaultwerte] of the
// main INI under the kind's key, in the file's Windows characters.
TEST_F(KontoTest, StandardButtonWritesTheKindsKey) {
  AddChart();
  // Replaces the fixture's INI before the form opens, because the standard accounts are read at
  // show. The escape \xF6 ends by itself before the s, which is no hex digit.
  Write(prog_ + "/tarvo.INI", "[Konstanten]\r\nLaufwerk=" + prog_ +
                                  "\r\nDIR_DATEN=\\D\r\n[Defaultwerte]\r\nStdErl\xF6sKonto=8300\r\n");
  TKontoModel& m = Open3064("31000");
  // The INI has no key for cost centres yet, which gives an empty account and no error.
  EXPECT_EQ(m.View().StandardAccount, "");
  m.Button_StandardClick();
  EXPECT_EQ(m.View().StandardAccount, "1000");
  EXPECT_EQ(m.StandardAccount(2), "1000");
  m.RadioGroup_ArtClick(0);
  EXPECT_EQ(m.View().StandardAccount, "8300") << "read from the INI at show";
  // Moves from 8300 to 8400, so the save below has to replace the value that was already in the
  // file.
  m.Table_Main.Next();
  m.Button_StandardClick();
  m.RadioGroup_ArtClick(1);
  m.Button_StandardClick();
  const std::string ini = Read(prog_ + "/tarvo.INI");
  // The existing key keeps its place and gets the new value; the other two follow in the order
  // they were set, cost centre before cost account. One search over all lines checks both the
  // values and that no key appears twice in between.
  EXPECT_NE(ini.find("[Defaultwerte]\r\nStdErl\xF6sKonto=8400\r\nStdKST=1000\r\nStdKostenKonto=3400\r\n"),
            std::string::npos)
      << ini;
  // A new form reads them back.
  model_.reset();
  // The key "3" has no number and only chooses the cost centres.
  TKontoModel& again = Open3064("3");
  EXPECT_EQ(again.StandardAccount(0), "8400");
  EXPECT_EQ(again.StandardAccount(1), "3400");
  EXPECT_EQ(again.View().StandardAccount, "1000");
}

TEST_F(KontoTest, DeleteAsksAndRemovesTheAccountFromItsList) {
  AddChart();
  TKontoModel& m = Open3064("24000");
  // One answer is queued: the first click is refused with it, the second falls back to the default
  // Yes.
  boxes_.answers = {kelvo::ui::MsgResult::No};
  m.Button_LoeschenClick();
  EXPECT_EQ(boxes_.shown.back().text, "Dieses Konto wirklich löschen?");
  EXPECT_EQ(Shown().size(), 3u);
  m.Button_LoeschenClick();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"3400", "4500"}));
  EXPECT_EQ(Nr(), "4500") << "on the account that followed";
  // The record stays in the file and is only marked as deleted, so the records behind it keep
  // their numbers.
  EXPECT_EQ(Rows()[2], "*1|4000|Materialeinkauf");
}

// Ändern and Löschen on an account another program holds locked: the
// lock message with its single button Ja, and nothing changes.
TEST_F(KontoTest, LockedByAnotherProcessShowsTheMessageAndChangesNothing) {
  AddChart();
  testsupport::LockedElsewhere other(Dbf(), 3);  // 4000 Materialeinkauf
  ASSERT_TRUE(other.Held());

  // Taken while the lock is held, to compare the whole file after both refused attempts.
  const std::vector<std::string> before = Rows();
  TKontoModel& m = Open3064("24000");
  m.Button_AendernClick();
  EXPECT_FALSE(m.EditMode());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text,
            "Dieses Konto  wird gerade von einem anderen Anwender bearbeitet.\r\n"
            "Sie müssen warten bis er die Bearbeitung beendet hat.");
  EXPECT_EQ(boxes_.shown[0].icon, kelvo::ui::MsgIcon::Warning);
  EXPECT_EQ(boxes_.shown[0].buttons, kelvo::ui::MsgButtons::Yes);
  m.Button_LoeschenClick();  // confirmed with Ja
  // The second attempt adds two boxes, first the question and then the lock message, so the latter
  // is the third.
  ASSERT_EQ(boxes_.shown.size(), 3u);
  EXPECT_EQ(boxes_.shown[2].text, boxes_.shown[0].text);
  EXPECT_EQ(Nr(), "4000");
  EXPECT_EQ(Rows(), before);

  EXPECT_TRUE(other.Release());
  // Released: now it can be changed.
  m.Button_AendernClick();
  EXPECT_TRUE(m.EditMode());
  m.Button_CancelClick();
}

TEST_F(KontoTest, TableThatCannotBeOpenedClosesTheForm) {
  // The INI still names the directory, so the opening fails at the table and not at the settings.
  std::filesystem::remove_all(prog_ + "/D");
  TKontoModel& m = Open(kelvo::konto::CallForKontoModal(client_->Handle(), ""), false);
  EXPECT_FALSE(m.FormShow());
  EXPECT_FALSE(boxes_.shown.empty()) << "the opener says why";
  // The reply goes out even though the form was never shown, so the program that asked is not left
  // waiting.
  m.FormHide();
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3054}}));
}

}  // namespace
