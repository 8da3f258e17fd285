/*
 * Runs TKeForm without a real window and checks which INI files it opens and what it reads from
 * them, how it reacts to a change of caller, and how it saves and restores its window and table
 * position. FakeForm and FakeAccessor take the place of the window and the table and record what
 * the form asks of them. The fixture gives its tests a temporary program directory and resets the
 * process-wide drive map, parameters, screen metrics and message bus around them. State travels
 * from one form to the next through the INI file in that directory.
 */
#include "core/keform/Keform.h"

#include "core/keform/Params.h"
#include "core/keform/ScreenMetrics.h"
#include "core/keform/StateDir.h"
#include "core/money/Money.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Messages.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelvo::TFormAccessor;
using kelvo::TKeForm;
using kelvo::TScreenSize;
using kelvo::TTextHolder;
using kelvo::TWindowPlacement;

// A form whose window side a test sets: showing or not, its placement, the
// screen, the border.
class FakeForm : public TKeForm {
 public:
  // The name given here is also the INI section under which the tests find the saved state.
  FakeForm() : TKeForm("TFakeForm") {}
  bool Showing() const override { return showing; }
  TWindowPlacement GetWindowPlacement() const override { return placement; }
  // The maximised flag arrives apart from the placement, so a restored window is checked in two
  // places: the rectangle in placement and the flag in maximised.
  void SetWindowPlacement(const TWindowPlacement& normal, bool max) override {
    placement = normal;
    maximised = max;
    ++placements;
  }
  TScreenSize ScreenSize() const override { return screen; }
  bool HasDialogBorder() const override { return dialogBorder; }
  void UpdateControls() override { ++updates; }

  bool showing = false;
  // Right and bottom are edges, not sizes, hence left + width and top + height: this window is 400
  // by 300.
  TWindowPlacement placement{1, 10, 20, 10 + 400, 20 + 300};
  bool maximised = false;
  int placements = 0;
  TScreenSize screen{1280, 1024};
  bool dialogBorder = false;
  int updates = 0;
};

class FakeAccessor : public TFormAccessor {
 public:
  bool Active() const override { return active; }
  int IndexOrd() const override { return order; }
  // Returns the order that was active before the call. The log entry lets a test check that the
  // order changes before and after a seek come in the right sequence.
  int SetOrder(int o) override {
    int prev = order;
    order = o;
    log.push_back("order " + std::to_string(o));
    return prev;
  }
  std::string Order1KeyValue() override { return key; }
  bool Seek(const std::string& k) override {
    log.push_back("seek [" + k + "]");
    return found;
  }
  void GoTop() override { log.push_back("top"); }

  bool active = true;
  int order = 3;
  // The two blanks at the end matter: the round-trip test checks that they survive the INI file.
  std::string key = "MÜLLER  ";
  bool found = true;
  std::vector<std::string> log;
};

class FakeEdit : public TTextHolder {
 public:
  std::string Text() const override { return text; }
  void SetText(const std::string& t) override { text = t; }
  std::string text;
};

class KeformTest : public ::testing::Test {
 protected:
  // prog_ comes first because the paths below are built from it. The drive map is reset before D
  // is set, or the reset would drop that entry again.
  void SetUp() override {
    prog_ = tmp_.path();
    dos::ResetDriveMap();
    dos::SetDriveMapFile(prog_ + "/none.ini");
    dos::SetDriveRoot('D', prog_ + "/d");
    fs::create_directories(prog_ + "/d/X");
    dos::SetProgramDir(prog_);
    kelvo::SetProgramParams({});
    kelvo::InitScreenMetrics(96, 96);
    win16::SetMessageBus(win16::MakeLocalMessageBus());
  }
  // These settings belong to the process and not to the fixture, so they are put back here before
  // the next test runs.
  void TearDown() override {
    win16::SetMessageBus(nullptr);
    kelvo::SetProgramParams({});
    kelvo::InitScreenMetrics(96, 96);
    dos::ResetDriveMap();
    dos::SetProgramDir("");
  }
  // Binary mode keeps the \r\n in the texts as written on every platform.
  void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // The INI texts hold numbers such as 1,95, which need the German decimal comma to be read.
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  kelvo::MoneyFactorsScope factors_;
  testsupport::TempDir tmp_{"keform_test"};  // removed with the fixture
  std::string prog_;
};

TEST_F(KeformTest, ConstructorSetsBlankThousandsSeparatorAndStateIniBesideProgram) {
  // Starts from a different separator, so the check below can pass only if the constructor changes
  // it.
  rtl::FormatSettings().ThousandSeparator = '.';
  FakeForm f;
  EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, ' ');
  EXPECT_EQ(f.StateIni->FileName(), prog_ + "/taTEMP.INI");
  EXPECT_EQ(f.MainIni->FileName(), prog_ + "/tarvo.INI");
}

// Which file LoadIni opens for a name, with and without an INI parameter.
TEST_F(KeformTest, LoadIniPathRules) {
  // With an empty name the file comes from the parameters, or is tarvo.INI if none of them names
  // an INI. The extension matches in any letter case, and the first match wins: from b.txt, /m,
  // D:\X\C.Ini and e.ini the third is taken. Both cases that take a parameter also carry /M.
  struct Case {
    std::vector<std::string> params;
    std::string name;
    std::string expected;  // relative to the program dir when not starting with D: or /
  } cases[] = {
      {{}, "D:\\X\\A.INI", "D:\\X\\A.INI"},
      {{}, "A.INI", "A.INI"},
      {{}, "a.ini", "a.ini"},
      {{"/M", "b.ini"}, "", "b.ini"},
      {{"b.txt", "/m", "D:\\X\\C.Ini", "e.ini"}, "", "D:\\X\\C.Ini"},
      {{"/M"}, "", "tarvo.INI"},
      {{}, "", "tarvo.INI"},
      {{}, "/srv/k/tarvo.ini", "/srv/k/tarvo.ini"},
  };
  for (const Case& c : cases) {
    kelvo::SetProgramParams(c.params);
    FakeForm f;
    f.LoadIni(c.name);
    std::string want = c.expected;
    if (want.rfind("D:", 0) != 0 && want[0] != '/') want = prog_ + "/" + want;
    EXPECT_EQ(f.MainIni->FileName(), want) << "name '" << c.name << "'";
  }
}

TEST_F(KeformTest, LoadIniWithANameThatIsNoIniKeepsThePreviousOne) {
  // Size 9 differs from the default of 12, so the checks below also notice a rejected name that
  // resets the values.
  WriteFile(prog_ + "/A.INI", "[Druckparameter]\r\nSchriftgroesse=9\r\n");
  FakeForm f;
  f.LoadIni("A.INI");
  ASSERT_EQ(f.TextFontSize, 9);
  // The name has to end in .INI: A.INI.BAK has it in the middle, INI lacks the dot, and .INI2 goes
  // on after it.
  for (const char* bad : {"X.TXT", "A.INI.BAK", "INI", ".INI2"}) {
    f.LoadIni(bad);
    ASSERT_NE(f.MainIni, nullptr) << bad;
    EXPECT_EQ(f.MainIni->FileName(), prog_ + "/A.INI") << bad;
    EXPECT_EQ(f.TextFontSize, 9) << bad;
  }
  // A fresh form has the default INI, so such a name keeps that one.
  FakeForm g;
  g.LoadIni("X.TXT");
  EXPECT_EQ(g.MainIni->FileName(), prog_ + "/tarvo.INI");
}

TEST_F(KeformTest, LoadIniReadsTheDefaultsOfAMissingFile) {
  // A value unlike any default shows whether loading a file without EuroFaktor overwrites the
  // factor.
  kelvo::SetEuroFactor(2.0);
  FakeForm f;
  f.LoadIni("FEHLT.INI");
  EXPECT_EQ(f.TextFontName, "Times New Roman");
  EXPECT_EQ(f.TextFontSize, 12);
  EXPECT_EQ(f.TextPageWidth, 5103);
  EXPECT_DOUBLE_EQ(f.LohnSatzEinkauf, 25);
  EXPECT_DOUBLE_EQ(f.LohnSatzVerkauf, 45);
  // The second and third sales rates take the first as their default, so all three are 45 here;
  // the material mark-ups do the same with 30.
  EXPECT_DOUBLE_EQ(f.LohnSatzVerkauf2, 45);
  EXPECT_DOUBLE_EQ(f.LohnSatzVerkauf3, 45);
  EXPECT_DOUBLE_EQ(f.AufschlagMaterial, 30);
  EXPECT_DOUBLE_EQ(f.AufschlagMaterial2, 30);
  EXPECT_DOUBLE_EQ(f.AufschlagMaterial3, 30);
  EXPECT_DOUBLE_EQ(f.AufschlagGeraete, 20);
  EXPECT_TRUE(f.SumCalcProportional);
  EXPECT_DOUBLE_EQ(kelvo::EuroFactor(), 2.0);  // the current value stays
}

TEST_F(KeformTest, LoadIniReadsTheKeys) {
  // The file has to exist before the form does, because the constructor itself loads tarvo.INI;
  // LoadIni is not called in this test.
  WriteFile(prog_ + "/tarvo.INI",
            "[Konstanten]\r\nEuroFaktor=1,95\r\nSumCalcProportional=N\r\n"
            "[Feldbeschreibung]\r\nBezeichnung=1;80;2\r\n"
            "[Druckparameter]\r\nSchriftart=Arial Narrow Extra Long Font Name Here\r\nSchriftgroesse=10\r\n"
            "[Defaultwerte]\r\nLohnSatz_Einkauf=30,004\r\nLohnSatz_Verkauf=50\r\nLohnSatz_Verkauf3=60\r\n"
            "Preisaufschlag_Material=12,5\r\nPreisaufschlag_Material3=7,777\r\nPreisaufschlag_Geraete=5\r\n");
  FakeForm f;
  EXPECT_DOUBLE_EQ(kelvo::EuroFactor(), 1.95);
  EXPECT_FALSE(f.SumCalcProportional);
  EXPECT_EQ(f.TextPageWidth, 4536);
  // The font name is cut after 30 characters, which falls behind the N of Name.
  EXPECT_EQ(f.TextFontName, "Arial Narrow Extra Long Font N");
  EXPECT_EQ(f.TextFontName.size(), 30u);
  EXPECT_EQ(f.TextFontSize, 10);
  EXPECT_DOUBLE_EQ(f.LohnSatzEinkauf, 30.0);  // rounded to cents
  EXPECT_DOUBLE_EQ(f.LohnSatzVerkauf, 50);
  EXPECT_DOUBLE_EQ(f.LohnSatzVerkauf2, 50);  // defaults to LohnSatz_Verkauf
  EXPECT_DOUBLE_EQ(f.LohnSatzVerkauf3, 60);
  EXPECT_DOUBLE_EQ(f.AufschlagMaterial, 12.5);
  // The file has no Preisaufschlag_Material2, so the first material mark-up stands in for it.
  EXPECT_DOUBLE_EQ(f.AufschlagMaterial2, 12.5);
  EXPECT_DOUBLE_EQ(f.AufschlagMaterial3, 7.777);  // mark-ups are not rounded
  EXPECT_DOUBLE_EQ(f.AufschlagGeraete, 5);
}

TEST_F(KeformTest, PageWidthOfBezeichnung) {
  // The width is the second field, or the only one if there is no semicolon, times 56.7: 80 gives
  // 4536. Only three characters of the number count, so 9999 is read as 999 and gives 56643. An
  // expected -1 means no value at all, which differs from the valid width 0; empty, negative and
  // partly numeric fields end there.
  const std::tuple<const char*, int> cases[] = {
      {"90", 5103},   {"1;80;2", 4536}, {"1;100", 5670}, {"80", 4536},   {"1;1000", 5670},  // 3 characters
      {"0", 0},       {"1;;", -1},      {"abc", -1},     {"1;8x", -1},   {"", -1},
      {"1;-5", -1},   {"9999", 56643},     {";50", 2835},
  };
  for (auto [text, want] : cases) {
    auto got = TKeForm::PageWidthOf(text);
    if (want < 0) {
      EXPECT_FALSE(got.has_value()) << text;
    } else {
      ASSERT_TRUE(got.has_value()) << text;
      EXPECT_EQ(*got, want) << text;
    }
  }
}

TEST_F(KeformTest, NonNumericBezeichnungFallsBackToItsDefaultAndReadsTheRest) {
  WriteFile(prog_ + "/tarvo.INI",
            "[Feldbeschreibung]\r\nBezeichnung=1;xy;2\r\n[Druckparameter]\r\nSchriftgroesse=14\r\n");
  FakeForm f;
  // 5103 is the width for 90, the same as when the key is absent.
  EXPECT_EQ(f.TextPageWidth, 5103);
  EXPECT_EQ(f.TextFontSize, 14);
}

// SetCallerWnd posts the take-over reply only to a previous caller of a
// form that shows; caller 0 makes the form read-only.
TEST_F(KeformTest, SetCallerWndTakeOver) {
  std::vector<std::tuple<win16::HWND, uint16_t, win16::WPARAM, win16::LPARAM>> got;
  auto rec = [&got](win16::HWND h, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
    got.emplace_back(h, m, w, l);
    return 0;
  };
  // Both windows share one recorder, so a reply sent to the wrong one shows up as a wrong handle
  // in the tuple.
  win16::Window a("A", "CLIENT", rec), b("B", "CLIENT", rec);
  struct Case {
    win16::HWND before;
    bool showing;
    win16::HWND after;
    bool replyToBefore;
  } cases[] = {
      {a.Handle(), true, b.Handle(), true},    // taken over while showing
      {a.Handle(), false, b.Handle(), false},  // hidden: no reply
      {a.Handle(), true, a.Handle(), false},   // the same caller again
      {0, true, b.Handle(), false},            // nobody to tell
      {a.Handle(), true, 0, true},             // a request without a caller takes it over too
  };
  for (const Case& c : cases) {
    got.clear();
    FakeForm f;
    // The field is set directly, since going through SetCallerWnd would already start a take-over.
    f.CallerWnd = c.before;
    f.showing = c.showing;
    f.SetCallerWnd(c.after);
    // The reply is posted, not delivered at once, so the recorder sees nothing until the queue is
    // processed.
    win16::ProcessPostedMessages();
    if (c.replyToBefore) {
      ASSERT_EQ(got.size(), 1u);
      // The old caller gets message 3025 with 1 in the high word of the last parameter and 0 in
      // the low word.
      EXPECT_EQ(got[0], std::make_tuple(c.before, uint16_t{3025}, win16::WPARAM{0}, win16::LPARAM{0x00010000}));
    } else {
      EXPECT_TRUE(got.empty());
    }
    EXPECT_EQ(f.CallerWnd, c.after);
    if (c.after == 0) EXPECT_TRUE(f.ReadOnly);
  }
}

TEST_F(KeformTest, SetReadOnlyRule) {
  // The controls are updated when the requested value differs from the current one, even if the
  // request is then refused: without a caller, going from true to false leaves true but still
  // counts one update. Asking for the value already set counts none.
  struct Case {
    win16::HWND caller;
    bool before;
    bool value;
    bool after;
    int updates;
  } cases[] = {
      {0, true, false, true, 1},  // without a caller the form stays read-only
      {7, true, false, false, 1}, {7, false, true, true, 1}, {7, false, false, false, 0},
      {0, false, true, true, 1},  {0, true, true, true, 0},
  };
  for (const Case& c : cases) {
    FakeForm f;
    f.CallerWnd = c.caller;
    f.ReadOnly = c.before;
    f.SetReadOnly(c.value);
    EXPECT_EQ(f.ReadOnly, c.after) << c.caller << c.before << c.value;
    EXPECT_EQ(f.updates, c.updates) << c.caller << c.before << c.value;
  }
}

TEST_F(KeformTest, StateRoundTripStoresSizesAt96DpiAndKeepsTheSeekKeysBlanks) {
  // The two axes have different resolutions, so mixing them up would give wrong sizes below.
  kelvo::InitScreenMetrics(120, 144);
  {
    FakeForm f;
    f.placement = {3, 100, 50, 100 + 600, 50 + 480};
    FakeAccessor acc;
    FakeEdit fts;
    fts.text = "Müller Bau";
    f.SaveFormState(&acc, &fts, "Zusatz");
    // Stored sizes are converted to 96 dpi, each axis by its own value: 600 * 96 / 120 = 480 and
    // 480 * 96 / 144 = 320.
    EXPECT_EQ(f.StateIni->ReadInteger("TFakeForm", "Width", 0), 480);
    EXPECT_EQ(f.StateIni->ReadInteger("TFakeForm", "Height", 0), 320);
    EXPECT_EQ(f.StateIni->ReadInteger("TFakeForm", "Show", 0), 3);
    // The bar closes the value so that the blanks at the end of the key are not lost in the INI
    // file. Restoring takes it off again, as the seek below shows.
    EXPECT_EQ(f.StateIni->ReadString("TFakeForm", "Seek", ""), "MÜLLER  |");
    EXPECT_EQ(f.StateIni->ReadInteger("TFakeForm", "Order", 0), 3);
  }
  // The same screen: the same size, maximised again.
  {
    FakeForm f;
    FakeAccessor acc;
    // Starts from another order, so the order 3 set at the end must come from the file.
    acc.order = 0;
    FakeEdit fts;
    std::string text1 = "alt";
    f.RestoreFormState(&acc, &fts, &text1);
    // The stored size is scaled back, 480 * 120 / 96 = 600 and 320 * 144 / 96 = 480, and added to
    // left 100 and top 50. The position itself is not scaled.
    EXPECT_EQ(f.placement, (TWindowPlacement{0, 100, 50, 700, 530}));
    EXPECT_TRUE(f.maximised);
    // The key belongs to order 1, so that order must be active for the seek; the saved one follows
    // afterwards.
    EXPECT_EQ(acc.log, (std::vector<std::string>{"order 1", "seek [MÜLLER  ]", "order 3"}));
    EXPECT_EQ(fts.text, "Müller Bau");
    EXPECT_EQ(text1, "Zusatz");
  }
  // A 96-dpi screen: the size in 96-dpi units as stored.
  kelvo::InitScreenMetrics(96, 96);
  {
    FakeForm f;
    f.RestoreFormState(nullptr, nullptr, nullptr);
    EXPECT_EQ(f.placement, (TWindowPlacement{0, 100, 50, 100 + 480, 50 + 320}));
    EXPECT_TRUE(f.maximised);
  }
}

TEST_F(KeformTest, RestoreWithoutSectionCentresAtDesignSize) {
  FakeForm f;
  f.placement = {1, 0, 0, 400, 300};
  FakeAccessor acc;
  std::string text1 = "bleibt";
  f.RestoreFormState(&acc, nullptr, &text1);
  // A window of 400 by 300 on a screen of 1280 by 1024 gets left 440, top 362, right 840 and
  // bottom 662.
  EXPECT_EQ(f.placement, (TWindowPlacement{0, (1280 - 400) / 2, (1024 - 300) / 2, (1280 + 400) / 2, (1024 + 300) / 2}));
  EXPECT_FALSE(f.maximised);
  EXPECT_EQ(acc.log, (std::vector<std::string>{"order 1"}));  // no seek, order 0 keeps
  EXPECT_EQ(text1, "bleibt");
}

// Saved positions outside the screen, on any side, centre the window.
TEST_F(KeformTest, RestoreCentresPositionsOutsideTheScreen) {
  // The limits are inclusive: 1280 and 1024 are still accepted, 1281 and 1025 are not. One bad
  // coordinate centres both axes, so left 1281 with top 10 ends at 440 and 362.
  const std::tuple<int, int, bool> cases[] = {
      {100, 100, false}, {1280, 1024, false}, {1281, 10, true}, {10, 1025, true},
      {-5, 10, true},    {10, -1, true},      {-3000, -3000, true}, {0, 0, false},
  };
  for (auto [left, top, centred] : cases) {
    FakeForm f;
    f.placement = {1, 0, 0, 400, 300};
    f.StateIni->WriteInteger("TFakeForm", "Left", left);
    f.StateIni->WriteInteger("TFakeForm", "Top", top);
    f.RestoreFormState(nullptr, nullptr, nullptr);
    if (centred) {
      EXPECT_EQ(f.placement.Left, 440) << left << "," << top;
      EXPECT_EQ(f.placement.Top, 362) << left << "," << top;
    } else {
      EXPECT_EQ(f.placement.Left, left);
      EXPECT_EQ(f.placement.Top, top);
    }
  }
}

TEST_F(KeformTest, DialogBorderKeepsItsSize) {
  FakeForm f;
  f.StateIni->WriteInteger("TFakeForm", "Width", 900);
  f.StateIni->WriteInteger("TFakeForm", "Height", 700);
  f.StateIni->WriteInteger("TFakeForm", "Left", 5);
  f.StateIni->WriteInteger("TFakeForm", "Top", 6);
  f.dialogBorder = true;
  f.placement = {1, 0, 0, 400, 300};
  f.RestoreFormState(nullptr, nullptr, nullptr);
  // The position is restored but the saved 900 by 700 is ignored: 5 + 400 = 405 and 6 + 300 = 306.
  EXPECT_EQ(f.placement, (TWindowPlacement{0, 5, 6, 405, 306}));
  f.dialogBorder = false;
  f.RestoreFormState(nullptr, nullptr, nullptr);
  // Without the dialog border the saved size applies: 5 + 900 = 905 and 6 + 700 = 706.
  EXPECT_EQ(f.placement, (TWindowPlacement{0, 5, 6, 905, 706}));
}

TEST_F(KeformTest, SeekNotFoundGoesToTheFirstRecordAndSectionSuffixNamesTheSection) {
  FakeForm f;
  f.SectionSuffix = "Rechnung";
  FakeAccessor acc;
  acc.key = "12345  A";
  acc.order = 2;
  f.SaveFormState(&acc, nullptr, "");
  EXPECT_TRUE(f.StateIni->SectionExists("TFakeFormRechnung"));
  // An empty text and a missing edit field write no key at all, rather than an empty one.
  EXPECT_FALSE(f.StateIni->ValueExists("TFakeFormRechnung", "Text1"));
  EXPECT_FALSE(f.StateIni->ValueExists("TFakeFormRechnung", "FTS"));
  acc.found = false;
  acc.log.clear();
  f.RestoreFormState(&acc, nullptr, nullptr);
  // The saved order is set again even when the seek fails, and only after the move to the first
  // record.
  EXPECT_EQ(acc.log, (std::vector<std::string>{"order 1", "seek [12345  A]", "top", "order 2"}));
  // A closed table is left alone.
  FakeAccessor closed;
  closed.active = false;
  f.SaveFormState(&closed, nullptr, "");
  f.RestoreFormState(&closed, nullptr, nullptr);
  EXPECT_TRUE(closed.log.empty());
}

TEST_F(KeformTest, StateDirFollowsTheUserRule) {
  setenv("XDG_STATE_HOME", (prog_ + "/state").c_str(), 1);
  EXPECT_EQ(kelvo::UserStateDir(), prog_ + "/state/kelvo");
  // A relative XDG_STATE_HOME is ignored, and the directory below HOME is used instead.
  setenv("XDG_STATE_HOME", "relativ", 1);
  setenv("HOME", prog_.c_str(), 1);
  EXPECT_EQ(kelvo::UserStateDir(), prog_ + "/.local/state/kelvo");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(kelvo::WritableFileDir(), prog_);  // the program directory is writable here
}

// A program directory nobody may write into (for root too: /proc/1).
TEST_F(KeformTest, ReadOnlyProgramDirectoryPutsTheStateIniIntoTheUserDir) {
  dos::SetProgramDir("/proc/1");
  setenv("XDG_STATE_HOME", (prog_ + "/state").c_str(), 1);
  {
    FakeForm f;
    EXPECT_EQ(f.StateIni->FileName(), prog_ + "/state/kelvo/taTEMP.INI");
    f.SaveFormState(nullptr, nullptr, "x");
    // Checked while the form still exists: saving has to write the file itself and not leave that
    // to the destructor.
    EXPECT_TRUE(fs::exists(prog_ + "/state/kelvo/taTEMP.INI"));
    EXPECT_EQ(f.MainIni->FileName(), "/proc/1/tarvo.INI");  // the main INI stays beside the program
  }
  // The state directory is open to its owner only, with no rights for group or others.
  EXPECT_EQ(fs::status(prog_ + "/state/kelvo").permissions() & fs::perms::all, fs::perms::owner_all);
  unsetenv("XDG_STATE_HOME");
}

TEST_F(KeformTest, UnwritableStateIniLosesTheStateOnly) {
  FakeForm f;
  // None of these directories exists, so the file cannot be written there; saving has to bear that
  // without throwing.
  f.StateIni = std::make_unique<kelvo::TKeIniFile>(prog_ + "/fehlt/nicht/da/taTEMP.INI");
  EXPECT_NO_THROW(f.SaveFormState(nullptr, nullptr, "x"));
}

TEST(MulDivTest, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(kelvo::MulDiv(600, 96, 120), 480);
  EXPECT_EQ(kelvo::MulDiv(5, 1, 2), 3);
  EXPECT_EQ(kelvo::MulDiv(-5, 1, 2), -3);
  EXPECT_EQ(kelvo::MulDiv(7, 96, 144), 5);  // 4.67
  // A zero divisor gives -1 instead of a division error.
  EXPECT_EQ(kelvo::MulDiv(1, 1, 0), -1);
  // The product of 4000000000 does not fit into 32 bits, so it needs a wider type before the
  // division.
  EXPECT_EQ(kelvo::MulDiv(2000000000, 2, 4), 1000000000);
}

TEST(ParamsTest, TestModeAndFirstIni) {
  kelvo::SetProgramParams({"x.txt", "/m", "A.ini"});
  EXPECT_TRUE(kelvo::TestModeParam());
  EXPECT_EQ(kelvo::FirstIniParam().value_or(""), "A.ini");
  // Test mode needs exactly /M or /m: a longer word, a dash or a missing slash does not count.
  kelvo::SetProgramParams({"/MM", "-M", "M"});
  EXPECT_FALSE(kelvo::TestModeParam());
  EXPECT_FALSE(kelvo::FirstIniParam().has_value());
  // There is no fixture here to clear the process-wide parameters.
  kelvo::SetProgramParams({});
}

}  // namespace
