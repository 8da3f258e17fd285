// Opening, creating, upgrading and reorganising tables on real files.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/fts/Fts16.h"
#include "core/money/Money.h"
#include "core/tablemaint/Gaugform.h"
#include "platform/dos/DosPath.h"
#include "tests/core/tablemaint/MaintTestUtil.h"

namespace {

using kelvo::TTableDesc;
using mainttest::Base;
using mainttest::ExpectVerified;
using mainttest::Keys;
using mainttest::ReadFile;
using mainttest::Set;

// Counts the progress windows made and keeps the positions shown.
struct GaugeLog {
  // Counted when a view is constructed, so a window that is made but gets no position still shows
  // up. Tests reset the whole log with gauges_ = {} before the step they measure.
  int windows = 0;
  std::vector<int> positions;
  std::vector<std::string> labels;
};

// Stands in for the progress window and writes into a log that outlives it, since the view is gone
// when the test looks at the results. Both labels go into one string with "|" between them, which
// is the form the tests compare with.
class RecordingView : public kelvo::GaugeView {
 public:
  explicit RecordingView(GaugeLog& log) : log_(log) { ++log_.windows; }
  void SetLabels(const std::string& oben, const std::string& unten) override {
    log_.labels.push_back(oben + "|" + unten);
  }
  void Show() override {}
  void SetPosition(int p) override { log_.positions.push_back(p); }
  void Close() override {}

 private:
  GaugeLog& log_;
};

char g_ftsDummy;
// A non-null address that tells the code under test "this caller has a full text". No TFts object
// lives there, so it may be used only while the fake hooks are set, which ignore the reference
// they are given.
kelvo::TFts* const kFts = reinterpret_cast<kelvo::TFts*>(&g_ftsDummy);

class TableMaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory and the hooks are process-wide and capture this fixture, so the previous ones
    // are kept and put back in TearDown. Left in place, they would point to a destroyed object in
    // the next test.
    previousFactory_ = kelvo::SetGaugeViewFactory([this] { return std::make_unique<RecordingView>(gauges_); });
    previousHooks_ = kelvo::SetFullTextHooks(FakeFullText());
  }
  void TearDown() override {
    kelvo::SetGaugeViewFactory(previousFactory_);
    kelvo::SetFullTextHooks(previousHooks_);
  }

  // A full-text build that writes a file with one line per record.
  kelvo::FullTextHooks FakeFullText() {
    kelvo::FullTextHooks h;
    h.build = [this](kelvo::TFts&, xb::WorkArea& area, const std::vector<std::string>& fields,
                     const std::string& path, const std::function<void(int)>& progress) {
      ++ftsBuilds_;
      ftsFields_ = fields;
      // The call is counted and its fields are kept before this exit, so a test of a failing build
      // can still check how often and with what it was asked. No file is written in that case.
      if (ftsFails_) return false;
      std::ofstream out(path);
      // Order 0 is the physical order: the walk does not depend on any tag, and the file lists the
      // record numbers as they lie in the table.
      area.SetOrder(0);
      for (area.GoTop(); !area.Eof(); area.Skip(1)) out << area.RecNo() << "\n";
      if (progress) {
        // A step and then the end of the phase, in the negative keys of the progress window.
        // Without the -100 the window would not move on to the next phase.
        progress(-1);
        progress(-100);
      }
      return true;
    };
    h.deleteEntry = [this](kelvo::TFts&, const std::string& path, std::uint32_t entry) {
      deletedEntries_.push_back(entry);
      deletedPath_ = path;
      return true;
    };
    return h;
  }

  // Creates the table of DESC with Ctrl held and fills it with N records.
  void MakeTable(const TTableDesc& desc, int n, kelvo::TFts* fts = nullptr) {
    Set s;
    // A missing table is created only while Ctrl is held. The key is released right after the
    // open, so that the test itself starts without it.
    keys_.ctrl = true;
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, fts, desc, base_.ini.get())) << msgs_.Texts();
    keys_.ctrl = false;
    for (int i = 1; i <= n; ++i) {
      s.table.Append();
      for (int f = 0; f < s.table.FieldCount(); ++f) {
        db::TField& fld = s.table.Fields(f);
        switch (fld.DataType()) {
          case db::TFieldType::ftString: {
            // Four digits cut from the left to the field's width: record 1 gives "1001" in a wide
            // field and "001" in one of three characters. This is why LIEFERER has NR "001" beside
            // NAME "1001", which several tests below rely on. For small N the values also differ
            // from record to record.
            std::string v = std::to_string(1000 + i);
            fld.SetAsString(v.substr(v.size() - std::min<std::size_t>(v.size(), fld.Size())));
            break;
          }
          case db::TFieldType::ftFloat:
          // The remainder stays between 0 and 6, so one digit is enough and the value fits a
          // numeric field of any width.
          case db::TFieldType::ftInteger: fld.SetAsFloat(i % 7); break;
          case db::TFieldType::ftDate: fld.SetAsDateTime(40000 + i); break;
          case db::TFieldType::ftBoolean: fld.SetAsBoolean(i % 2); break;
          case db::TFieldType::ftMemo: fld.SetAsString("Memo " + std::to_string(i)); break;
          default: break;
        }
      }
      s.table.Post();
    }
    s.table.Close();
    // Creating a table shows a box and may open progress windows. Both logs are emptied so that a
    // test counts only what its own steps cause. ftsBuilds_ is not reset; tests compare it with a
    // value taken earlier.
    msgs_.shown.clear();
    gauges_ = {};
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  Base base_;
  kelvo::ui::RecordingMessageBox msgs_;
  // Declared after msgs_, to which it refers, and therefore destroyed before it.
  kelvo::ui::ScopedMessageBox scopedMsgs_{msgs_};
  Keys keys_;
  GaugeLog gauges_;
  int ftsBuilds_ = 0;
  bool ftsFails_ = false;
  std::vector<std::string> ftsFields_;
  std::vector<std::uint32_t> deletedEntries_;
  std::string deletedPath_;
  kelvo::GaugeViewFactory previousFactory_;
  kelvo::FullTextHooks previousHooks_;
};

// ---- creating

TEST_F(TableMaintTest, EveryDescriptorCreatesAVerifiedTableWithItsTags) {
  // Each descriptor is created, filled with three records and opened again without Ctrl, so the
  // second open has to find the table as it is. The messages are checked once after the loop,
  // since MakeTable empties them at every start and an open that showed a box would have failed.
  for (const TTableDesc* desc : kelvo::kAllTables) {
    SCOPED_TRACE(desc->Name);
    ASSERT_EQ(desc->TableType, 6);
    MakeTable(*desc, 3);
    Set s;
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, *desc, base_.ini.get())) << msgs_.Texts();
    // The first tag becomes the active order; a table without tags stays in physical order 0.
    EXPECT_EQ(s.apollo.Order(), desc->TagCount ? 1 : 0);
    EXPECT_EQ(s.table.RecordCount(), 3u);
    const std::string path = s.table.FilePath();
    s.table.Close();
    ExpectVerified(path, *desc);
#ifdef KELVO_XBTOOL
    // The same check by the separate tool, on the closed files. The quotes keep a path with spaces
    // in one argument.
    const std::string cmd = std::string(KELVO_XBTOOL) + " verify '" + path + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
#endif
  }
  EXPECT_TRUE(msgs_.shown.empty()) << msgs_.Texts();
}

// A refused open must leave nothing behind: no file, no active table, and the controls enabled
// again, because the open may have disabled them before it failed.
TEST_F(TableMaintTest, MissingTableWithoutCtrlIsReportedAndNotCreated) {
  Set s;
  EXPECT_FALSE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  ASSERT_EQ(msgs_.shown.size(), 1u);
  EXPECT_EQ(msgs_.shown[0].text, kelvo::MsgCannotOpen("LIEFERER", base_.dir.path() + "\\QUELM"));
  EXPECT_EQ(msgs_.shown[0].icon, kelvo::ui::MsgIcon::Error);
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("LIEFERER.DBF")));
  EXPECT_FALSE(s.table.Active());
  EXPECT_FALSE(s.table.ControlsDisabled());
}

TEST_F(TableMaintTest, MissingTableWithCtrlIsCreatedIndexedAndOpened) {
  Set s;
  keys_.ctrl = true;
  // Ctrl does not suppress the message: the box about the missing table is shown first and the
  // creation follows, so exactly one message is expected although the open succeeds.
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_EQ(msgs_.shown.size(), 1u) << "the box comes first";
  EXPECT_EQ(s.apollo.Order(), 1);
  EXPECT_EQ(s.apollo.TagName(1), "SNR");
  EXPECT_FALSE(s.table.ControlsDisabled());
}

// Ctrl creates only what is missing. A file that exists but is no table must stay byte for byte as
// it was, since it may be the only copy of somebody's data.
TEST_F(TableMaintTest, UnreadableTableIsNeverReplacedWithCtrl) {
  const std::string dbf = base_.Quelm("LIEFERER.DBF");
  { std::ofstream(dbf, std::ios::binary) << "not a table, but somebody's data"; }
  const std::string before = ReadFile(dbf);
  Set s;
  keys_.ctrl = true;
  EXPECT_FALSE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_EQ(ReadFile(dbf), before);
  EXPECT_FALSE(s.table.Active());
}

TEST_F(TableMaintTest, MemoFileMissingKeepsTheDataFile) {
  MakeTable(kelvo::kFLOSKEL, 2);
  // The data file is intact and only its memo file is gone. Creating the table anew would bring
  // back a matching pair but lose the records, so the open has to fail even with Ctrl.
  std::filesystem::remove(base_.Quelm("FLOSKEL.SMT"));
  const std::string before = ReadFile(base_.Quelm("FLOSKEL.DBF"));
  Set s;
  keys_.ctrl = true;
  EXPECT_FALSE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kFLOSKEL, base_.ini.get()));
  EXPECT_EQ(ReadFile(base_.Quelm("FLOSKEL.DBF")), before);
}

TEST_F(TableMaintTest, CreateTableOpensAnExistingFileInsteadOfReplacingIt) {
  MakeTable(kelvo::kLIEFERER, 4);
  Set s;
  // Called directly, without the checks of OpenTable before it. The four records show that the
  // existing file was opened.
  ASSERT_TRUE(kelvo::CreateTable(s.apollo, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_EQ(s.table.RecordCount(), 4u);
}

// ---- names

TEST_F(TableMaintTest, DirectoriesFromTheMainIni) {
  // How the directory is formed: without a value the descriptor's default is appended to Laufwerk,
  // and so is a value with one leading backslash. A value with a drive letter or a leading slash
  // stands by itself. A closing backslash is dropped, so "\ADR\" under C:\KELVOWIN gives
  // C:\KELVOWIN\ADR.
  kelvo::TKeIniFile& ini = *base_.ini;
  struct Case {
    const char* laufwerk;
    const char* value;
    const char* dir;
  } cases[] = {
      {"C:\\KELVOWIN", nullptr, "C:\\KELVOWIN\\QUELM"},
      {"C:\\KELVOWIN", "\\ADR\\", "C:\\KELVOWIN\\ADR"},
      {"C:\\KELVOWIN", "D:\\ADR", "D:\\ADR"},
      {"C:\\KELVOWIN", "D:\\ADR\\", "D:\\ADR"},
      {"C:\\KELVOWIN", "/srv/adr", "/srv/adr"},
      {"", "\\ADR", "\\ADR"},
  };
  for (const Case& c : cases) {
    ini.WriteString("Konstanten", "Laufwerk", c.laufwerk);
    if (c.value) {
      ini.WriteString("Konstanten", "DIR_ADR", c.value);
    } else {
      // The INI is the same for all cases, so a missing value has to be made by deleting the key;
      // an empty string would be a different case.
      ini.DeleteKey("Konstanten", "DIR_ADR");
    }
    EXPECT_EQ(kelvo::TableDirectory(kelvo::kADRESSEN, ini), c.dir) << c.laufwerk << " " << (c.value ? c.value : "-");
  }
}

TEST_F(TableMaintTest, DriveValueOpensTheTableOnThatDrive) {
  mainttest::TempDir drive;
  // The drive mapping is process-wide. It is taken back at the end, after the table is closed, so
  // that no later test resolves D: to a directory that has been removed.
  dos::SetDriveRoot('D', drive.path());
  std::filesystem::create_directories(drive / "ADR");
  base_.ini->WriteString("Konstanten", "DIR_ADR", "D:\\ADR");
  Set s;
  keys_.ctrl = true;
  EXPECT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADR_INFO, base_.ini.get()));
  EXPECT_EQ(s.table.DatabaseName(), "D:\\ADR");
  EXPECT_TRUE(std::filesystem::exists(drive / "ADR/ADR_INFO.DBF"));
  s.table.Close();
  dos::SetDriveRoot('D', "");
}

TEST(TableNames, PlainFileNames) {
  // Brackets and bytes above 127 are allowed. Separators, the drive colon, wildcards, quotes,
  // control characters, the empty name and the two dot names are not. The literal with \x80 is
  // split because the digits after it would otherwise be read as part of the escape.
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"RF00012.DBF", true}, {"R[00012.DBF", true}, {"R\x80" "00012.DBF", true}, {"", false},
               {".", false},          {"..", false},         {"R\\0001.DBF", false},       {"A/B", false},
               {"C:X.DBF", false},    {"A*B", false},        {"A?B", false},               {"A|B", false},
               {"A\tB", false},       {"A\"B", false}};
  for (const Case& c : cases) EXPECT_EQ(kelvo::IsPlainFileName(c.name), c.plain) << c.name;
}

TEST_F(TableMaintTest, PathDescriptorNamesTheTable) {
  TTableDesc pos = kelvo::kOBJECT;
  const std::string path = base_.dir.path() + "/DATEN/RF00012.DBF";
  // The descriptor keeps only the pointer, so path has to live as long as pos is used. With a path
  // the directory comes from there, which is why the open below works without an INI.
  pos.Path = path.c_str();
  Set s;
  keys_.ctrl = true;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, pos, nullptr)) << msgs_.Texts();
  EXPECT_EQ(s.table.TableName(), "RF00012.DBF");
  EXPECT_TRUE(std::filesystem::exists(base_.Daten("RF00012.DBF")));
}

TEST_F(TableMaintTest, PathDescriptorWithoutAPlainFileNameIsRefused) {
  TTableDesc pos = kelvo::kOBJECT;
  // The last part of the path is "..", which is no plain file name. The refusal has to come before
  // the table gets its name, hence the check for an empty TableName.
  const std::string path = base_.dir.path() + "/DATEN/..";
  pos.Path = path.c_str();
  Set s;
  keys_.ctrl = true;
  EXPECT_FALSE(kelvo::OpenTable(s.apollo, nullptr, pos, nullptr));
  EXPECT_TRUE(s.table.TableName().empty());
}

// ---- reorganising on open

TEST_F(TableMaintTest, IntactTableOpensWithoutReorganising) {
  // Made with the full-text component so that the .TS1 file exists too. Otherwise the open below
  // would have a reason to reorganise and the test would prove nothing.
  MakeTable(kelvo::kADRESSEN, 5, kFts);
  gauges_ = {};
  const int builds = ftsBuilds_;
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, kFts, kelvo::kADRESSEN, base_.ini.get()));
  EXPECT_EQ(gauges_.windows, 0);
  EXPECT_EQ(ftsBuilds_, builds);
  EXPECT_EQ(s.apollo.Order(), 1);
  EXPECT_EQ(s.apollo.RecNo(), 1u) << "first record in order 1";
  EXPECT_TRUE(s.table.Bof());
}

TEST_F(TableMaintTest, DeletedIndexIsRebuiltOnTheNextOpen) {
  MakeTable(kelvo::kMATERIAL, 20);
  // The data file alone remains. One progress window means one reorganisation, and the
  // verification at the end compares every rebuilt tag with the descriptor.
  std::filesystem::remove(base_.Quelm("MATERIAL.NSX"));
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kMATERIAL, base_.ini.get()));
  EXPECT_EQ(gauges_.windows, 1);
  EXPECT_EQ(s.apollo.OrderCount(), kelvo::kMATERIAL.TagCount);
  const std::string path = s.table.FilePath();
  s.table.Close();
  ExpectVerified(path, kelvo::kMATERIAL);
}

TEST_F(TableMaintTest, DamagedIndexIsRebuiltOnTheNextOpen) {
  MakeTable(kelvo::kLAORT, 10);
  { std::ofstream(base_.Quelm("LAORT.NSX"), std::ios::binary | std::ios::trunc) << std::string(1024, 'x'); }
  Set s;
  keys_.ctrl = false;
  // The damaged file above was written to QUELM, so the test says something only when the
  // descriptor's table lies there.
  if (kelvo::kLAORT.IniKey && std::string(kelvo::kLAORT.DefaultDir) != "\\QUELM") GTEST_SKIP();
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLAORT, base_.ini.get())) << msgs_.Texts();
  const std::string path = s.table.FilePath();
  s.table.Close();
  ExpectVerified(path, kelvo::kLAORT);
}

TEST_F(TableMaintTest, KeyExpressionChangedOnlyInCaseIsKept) {
  MakeTable(kelvo::kLIEFERER, 3);
  {
    Set s;
    s.table.SetDatabaseName(kelvo::TableDirectory(kelvo::kLIEFERER, *base_.ini));
    s.table.SetTableName("LIEFERER.DBF");
    s.table.SetExclusive(true);
    s.table.Open();
    // Replaces the tag by one with the same meaning in small letters. The inner set ends with its
    // block, so the exclusive open is over before OpenTable runs.
    s.apollo.CreateTag("SNR", "upper(nr)", true, ".not.deleted()");
  }
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_EQ(gauges_.windows, 0);
  // The key still reads in small letters, which proves that the tag was left alone and not rebuilt
  // silently.
  EXPECT_EQ(s.apollo.OrderKey(1), "upper(nr)");
}

TEST_F(TableMaintTest, KeyExpressionChangedInTextReorganises) {
  MakeTable(kelvo::kLIEFERER, 3);
  {
    Set s;
    s.table.SetDatabaseName(kelvo::TableDirectory(kelvo::kLIEFERER, *base_.ini));
    s.table.SetTableName("LIEFERER.DBF");
    s.table.SetExclusive(true);
    s.table.Open();
    // A different field under the same tag name: the name alone would look right, so the open has
    // to compare the expressions. The descriptor's UPPER(NR) must be back afterwards.
    s.apollo.CreateTag("SNR", "UPPER(NAME)", true, ".not.deleted()");
  }
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_EQ(gauges_.windows, 1);
  EXPECT_EQ(s.apollo.OrderKey(1), "UPPER(NR)");
}

TEST_F(TableMaintTest, MissingFullTextIsBuiltOnlyForCallersWithAFullText) {
  MakeTable(kelvo::kADRESSEN, 4, kFts);
  ASSERT_TRUE(std::filesystem::exists(base_.Quelm("ADRESSEN.TS1")));
  EXPECT_EQ(ftsFields_, (std::vector<std::string>{"FA_TITEL", "NAME", "NAME2", "ANSPRECH", "ORT"}));
  std::filesystem::remove(base_.Quelm("ADRESSEN.TS1"));
  const int builds = ftsBuilds_;
  {
    Set s;
    // Without a component the missing .TS1 is no reason to reorganise: no window and no build. The
    // second open passes kFts and must then build exactly once.
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADRESSEN, base_.ini.get()));
    EXPECT_EQ(gauges_.windows, 0);
    EXPECT_EQ(ftsBuilds_, builds);
  }
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, kFts, kelvo::kADRESSEN, base_.ini.get()));
  EXPECT_EQ(gauges_.windows, 1);
  EXPECT_EQ(ftsBuilds_, builds + 1);
  EXPECT_TRUE(std::filesystem::exists(base_.Quelm("ADRESSEN.TS1")));
}

TEST_F(TableMaintTest, CtrlShiftReorganisesWhenTheFullTextMatches) {
  MakeTable(kelvo::kLIEFERER, 2);
  struct Case {
    bool ctrl, shift;
    kelvo::TFts* fts;
    int windows;
  } cases[] = {{true, true, nullptr, 1}, {true, false, nullptr, 0}, {false, true, nullptr, 0},
               {true, true, kFts, 0}, {false, false, kFts, 0}};
  for (const Case& c : cases) {
    // The log starts empty for every case, so the expected number is that of this one open. Only
    // both keys together, and no full-text component, lead to a reorganisation.
    gauges_ = {};
    keys_.ctrl = c.ctrl;
    keys_.shift = c.shift;
    // LIEFERER has no full text: with a full-text component the keys do not
    // count, and its missing .TS1 does not either.
    Set s;
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, c.fts, kelvo::kLIEFERER, base_.ini.get()));
    EXPECT_EQ(gauges_.windows, c.windows) << c.ctrl << c.shift << (c.fts != nullptr);
  }
}

TEST_F(TableMaintTest, FailedFullTextBuildStillBuildsTheTags) {
  MakeTable(kelvo::kMATERIAL, 5);
  ftsFails_ = true;
  Set s;
  // The return value reports the failed full text, yet the tags must be complete: a table without
  // a search index can be worked with, one without its orders cannot. The set was not open before,
  // so Reorganise finds the table through the descriptor and the INI.
  EXPECT_FALSE(kelvo::Reorganise(s.apollo, kFts, kelvo::kMATERIAL, base_.ini.get()));
  ASSERT_EQ(msgs_.shown.size(), 1u) << msgs_.Texts();
  EXPECT_EQ(msgs_.shown[0].text, kelvo::MsgFullTextFailed("MATERIAL"));
  EXPECT_EQ(ftsFields_, (std::vector<std::string>{"KURZTEXT"}));
  ExpectVerified(base_.Quelm("MATERIAL.DBF"), kelvo::kMATERIAL);
  // The global pointer must be cleared on the failing path too, or later progress keys would go to
  // a destroyed window.
  EXPECT_EQ(kelvo::GaugeForm, nullptr);
}

TEST_F(TableMaintTest, UpgradeWhoseFullTextFailsStillOpensTheTable) {
  // An old MATERIAL without its last two fields; the full text cannot be
  // built. The upgrade is done and the tags are there, so the table opens
  // at once (with the full-text box, shown once) and not only at the next
  // open.
  auto fields = mainttest::FieldsOf(kelvo::kMATERIAL);
  fields.resize(fields.size() - 2);
  xb::CreateTable(base_.Quelm("MATERIAL.DBF"), fields);
  ftsFails_ = true;
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, kFts, kelvo::kMATERIAL, base_.ini.get())) << msgs_.Texts();
  EXPECT_EQ(s.table.FieldCount(), kelvo::kMATERIAL.FieldCount);
  EXPECT_EQ(s.apollo.Order(), 1);
  // The file was created from fields alone and so has no tags either. Upgrade, missing index and
  // missing full text all call for work, and one pass must settle them together.
  EXPECT_EQ(ftsBuilds_, 1) << "no second reorganisation in the same open";
  ASSERT_EQ(msgs_.shown.size(), 1u) << msgs_.Texts();
  EXPECT_EQ(msgs_.shown[0].text, kelvo::MsgFullTextFailed("MATERIAL"));
  EXPECT_TRUE(std::filesystem::exists(base_.Quelm("SAVE/MATERIAL.DBF")));
  const std::string path = s.table.FilePath();
  s.table.Close();
  ExpectVerified(path, kelvo::kMATERIAL);
}

TEST_F(TableMaintTest, ReorganiseRemovesDeletedRecordsAndReopens) {
  MakeTable(kelvo::kLIEFERER, 6);
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  s.apollo.GoTo(2);
  // Delete only marks a record. After records 2 and 5 are marked the table still has six, and the
  // count of 4 further down shows that the reorganisation removed them physically.
  s.table.Delete();
  s.apollo.GoTo(5);
  s.table.Delete();
  ASSERT_TRUE(kelvo::Reorganise(s.apollo, nullptr, kelvo::kLIEFERER, nullptr));
  EXPECT_TRUE(s.table.Active()) << "open before, open after";
  // The table was open in shared mode before. Whatever mode the reorganisation used in between,
  // the caller must get the shared one back, or other workstations would stay locked out.
  EXPECT_FALSE(s.table.Exclusive());
  EXPECT_EQ(s.table.RecordCount(), 4u);
  ASSERT_FALSE(gauges_.labels.empty());
  EXPECT_EQ(gauges_.labels.back(),
            "Aus der Datenbank werden gelöschte Datensätze endgültig entfernt, und die Indexdateien werden neu "
            "angelegt.|LIEFERER.DBF");
  for (std::size_t i = 1; i < gauges_.positions.size(); ++i) {
    EXPECT_LE(gauges_.positions[i - 1], gauges_.positions[i]);
    EXPECT_LE(gauges_.positions[i], 100);
  }
}

// ---- another process

// A child process that holds the table open until the parent lets it go.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      char c = 0;
      xb::WorkArea wa(mainttest::Env());
      try {
        wa.Open(path);
        c = 1;
      } catch (...) {
      }
      // The byte is 1 after a successful open and 0 after an exception, so the parent learns of a
      // failure and does not wait for nothing.
      if (write(ready_[1], &c, 1) != 1) _exit(2);
      if (read(release_[0], &c, 1) < 0) _exit(3);
      // _exit skips the exit handlers and static destructors that the child copied from the test
      // program. The system closes the table with the process.
      _exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the table is held once the constructor returns.
    if (read(ready_[0], &c, 1) != 1 || c != 1) ok_ = false;
  }
  ~Holder() {
    char c = 1;
    if (write(release_[1], &c, 1) != 1) {
    }
    int status = 0;
    // Waiting for the child's end makes sure the table is free again when the destructor returns;
    // a test can limit the hold to a block.
    waitpid(pid_, &status, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }
  bool ok() const { return ok_; }

 private:
  int ready_[2]{}, release_[2]{};
  pid_t pid_ = -1;
  bool ok_ = true;
};

TEST_F(TableMaintTest, TableOpenInAnotherProcessIsNotReorganised) {
  MakeTable(kelvo::kLIEFERER, 5);
  const std::string dbf = base_.Quelm("LIEFERER.DBF");
  // Index and data are kept as bytes before the attempt. Equal bytes afterwards show that the
  // refusal came before the first write, which a look at the records alone could not show.
  const std::string nsx = ReadFile(base_.Quelm("LIEFERER.NSX"));
  const std::string data = ReadFile(dbf);
  Holder holder(dbf);
  ASSERT_TRUE(holder.ok());
  Set s;
  EXPECT_FALSE(kelvo::Reorganise(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  ASSERT_EQ(msgs_.shown.size(), 1u);
  EXPECT_EQ(msgs_.shown[0].text, kelvo::MsgInUse("LIEFERER", base_.dir.path() + "\\QUELM"));
  EXPECT_FALSE(s.table.Active());
  EXPECT_FALSE(s.table.Exclusive());
  EXPECT_FALSE(s.table.ControlsDisabled());
  EXPECT_EQ(kelvo::GaugeForm, nullptr);
  EXPECT_EQ(ReadFile(base_.Quelm("LIEFERER.NSX")), nsx);
  EXPECT_EQ(ReadFile(dbf), data);
}

TEST_F(TableMaintTest, TableOpenInAnotherProcessIsNotUpgraded) {
  // An old LIEFERER without KDNR.
  auto fields = mainttest::FieldsOf(kelvo::kLIEFERER);
  // One field fewer than the descriptor is what makes the opener want an upgrade.
  fields.pop_back();
  xb::CreateTable(base_.Quelm("LIEFERER.DBF"), fields);
  const std::string data = ReadFile(base_.Quelm("LIEFERER.DBF"));
  Holder holder(base_.Quelm("LIEFERER.DBF"));
  ASSERT_TRUE(holder.ok());
  Set s;
  EXPECT_FALSE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_NE(msgs_.Texts().find("benutzt"), std::string::npos) << msgs_.Texts();
  EXPECT_EQ(ReadFile(base_.Quelm("LIEFERER.DBF")), data);
  // Neither the backup directory nor the work file may exist: the upgrade has to find out that the
  // table is in use before it starts to prepare anything.
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("SAVE")));
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("TEMP.DBF")));
}

// ---- upgrading

TEST_F(TableMaintTest, MissingFieldUpgradesWithBackupAndEuroTwins) {
  // An old MATERIAL: LOHNSATZ instead of LOHNSATZ1, no EUMATEK, no EULOHNS1,
  // no INLAGER; EUMATVK1 present with its own value.
  std::vector<xb::FieldDef> fields;
  // Builds the old structure from the present descriptor: three fields are left out and one gets
  // its old name. Everything else keeps its order and width, so only these differences can trigger
  // or disturb the upgrade.
  for (const xb::FieldDef& f : mainttest::FieldsOf(kelvo::kMATERIAL)) {
    if (f.name == "EUMATEK" || f.name == "EULOHNS1" || f.name == "INLAGER") continue;
    xb::FieldDef g = f;
    if (g.name == "LOHNSATZ1") g.name = "LOHNSATZ";
    fields.push_back(g);
  }
  const std::string dbf = base_.Quelm("MATERIAL.DBF");
  xb::CreateTable(dbf, fields);
  {
    xb::WorkArea wa(mainttest::Env());
    wa.Open(dbf);
    for (int i = 1; i <= 3; ++i) {
      wa.Append();
      wa.SetString(wa.F("MATNR"), "M" + std::to_string(i));
      wa.SetNumber(wa.F("MATEK"), 10.0 * i);
      wa.SetNumber(wa.F("LOHNSATZ"), 55.5);
      wa.SetNumber(wa.F("MATVK1"), 20.0);
      wa.SetNumber(wa.F("EUMATVK1"), 7.77);
      wa.SetMemo(wa.F("TXDATA"), "Text " + std::to_string(i));
      wa.Post();
    }
    // The middle record is marked as deleted, so copying it or leaving it out changes the numbers
    // of the records behind it.
    wa.GoTo(2);
    wa.Delete();
  }
  // Two different times in the past, so that the check of SAVE can tell whether each file kept its
  // own time or was simply given that of the copying.
  mainttest::SetMTime(dbf, 1000000000);
  mainttest::SetMTime(base_.Quelm("MATERIAL.SMT"), 1000000100);
  const std::string oldDbf = ReadFile(dbf);

  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kMATERIAL, base_.ini.get())) << msgs_.Texts();
  EXPECT_TRUE(msgs_.shown.empty()) << msgs_.Texts();
  EXPECT_EQ(s.table.FieldCount(), kelvo::kMATERIAL.FieldCount);
  EXPECT_EQ(s.table.RecordCount(), 2u) << "the deleted record is not copied";
  s.apollo.SetOrder(0);
  // Record 2 of the new table is the old record 3, since the deleted one was left out. Its values
  // follow from i = 3: MATNR "M3", MATEK 30.0 and the memo "Text 3".
  s.apollo.GoTo(2);
  EXPECT_EQ(s.table.FieldByName("MATNR").AsString(), "M3");
  EXPECT_DOUBLE_EQ(s.table.FieldByName("MATEK").AsFloat(), 30.0);
  // The old file had no EUMATEK, so the value is converted from MATEK. EULOHNS1 is converted from
  // LOHNSATZ1, which itself came from the old LOHNSATZ, so the rename has to take effect before
  // the conversion.
  EXPECT_DOUBLE_EQ(s.table.FieldByName("EUMATEK").AsFloat(), kelvo::DMToEuro(30.0));
  EXPECT_DOUBLE_EQ(s.table.FieldByName("LOHNSATZ1").AsFloat(), 55.5);
  EXPECT_DOUBLE_EQ(s.table.FieldByName("EULOHNS1").AsFloat(), kelvo::DMToEuro(55.5));
  EXPECT_DOUBLE_EQ(s.table.FieldByName("EUMATVK1").AsFloat(), 7.77) << "a twin the old file had is copied";
  EXPECT_EQ(s.table.FieldByName("TXDATA").AsString(), "Text 3");

  // The old files in SAVE, with their times; no work files left.
  EXPECT_EQ(ReadFile(base_.Quelm("SAVE/MATERIAL.DBF")), oldDbf);
  EXPECT_EQ(dos::FileAge(base_.Quelm("SAVE/MATERIAL.DBF")), 1000000000);
  EXPECT_EQ(dos::FileAge(base_.Quelm("SAVE/MATERIAL.SMT")), 1000000100);
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("TEMP.DBF")));
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("TEMP.SMT")));
  const std::string path = s.table.FilePath();
  s.table.Close();
  ExpectVerified(path, kelvo::kMATERIAL);
  ASSERT_FALSE(gauges_.labels.empty());
  EXPECT_EQ(gauges_.labels.front(), "\r\nDie Struktur der Datenbank wird aktualisiert.|MATERIAL.DBF");
}

TEST_F(TableMaintTest, LeistungRenamesItsOldPriceFields) {
  std::vector<xb::FieldDef> fields;
  for (const xb::FieldDef& f : mainttest::FieldsOf(kelvo::kLEISTUNG)) {
    // Two price fields get their old names and EUMATVK2 is dropped. The names alone would not lead
    // to an upgrade on opening, because that looks for fewer fields; the dropped one does.
    xb::FieldDef g = f;
    if (g.name == "MATVK1") g.name = "MATVK";
    else if (g.name == "MATVK2") g.name = "VK_GR1";
    else if (g.name == "EUMATVK2") continue;
    fields.push_back(g);
  }
  const std::string dbf = base_.Quelm("LEISTUNG.DBF");
  if (kelvo::kLEISTUNG.DefaultDir != std::string("\\QUELM")) GTEST_SKIP();
  xb::CreateTable(dbf, fields);
  {
    xb::WorkArea wa(mainttest::Env());
    wa.Open(dbf);
    wa.Append();
    wa.SetNumber(wa.F("MATVK"), 12.5);
    wa.SetNumber(wa.F("VK_GR1"), 13.5);
    wa.Post();
  }
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLEISTUNG, base_.ini.get())) << msgs_.Texts();
  EXPECT_DOUBLE_EQ(s.table.FieldByName("MATVK1").AsFloat(), 12.5);
  EXPECT_DOUBLE_EQ(s.table.FieldByName("MATVK2").AsFloat(), 13.5);
  // Comes from VK_GR1 in two steps: 13.5 is taken over as MATVK2 and then converted.
  EXPECT_DOUBLE_EQ(s.table.FieldByName("EUMATVK2").AsFloat(), kelvo::DMToEuro(13.5));
}

TEST_F(TableMaintTest, AdressenZeroRuleGoesByNameNotPosition) {
  // Old ADRESSEN: the first 12 fields, then RECHANSCHR (5) where the
  // descriptor has BLZ (8), then LASTRECH at its old width 5.
  std::vector<xb::FieldDef> fields;
  const auto all = mainttest::FieldsOf(kelvo::kADRESSEN);
  // The thirteenth place, index 12, is where old file and descriptor part: RECHANSCHR in the one,
  // BLZ in the other. Fields matched by position would put the invoice address into BLZ and pad
  // the wrong field.
  for (int i = 0; i < 12; ++i) fields.push_back(all[static_cast<std::size_t>(i)]);
  fields.push_back({"RECHANSCHR", 'C', 5, 0, 0});
  fields.push_back({"LASTRECH", 'C', 5, 0, 0});
  const std::string dbf = base_.Quelm("ADRESSEN.DBF");
  xb::CreateTable(dbf, fields);
  {
    xb::WorkArea wa(mainttest::Env());
    wa.Open(dbf);
    wa.Append();
    wa.SetString(wa.F("KU_NR"), "00042");
    wa.SetString(wa.F("RECHANSCHR"), "00007");
    wa.SetString(wa.F("LASTRECH"), "12345");
    wa.Post();
  }
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADRESSEN, base_.ini.get())) << msgs_.Texts();
  EXPECT_EQ(s.table.FieldByName("KU_NR").AsString(), "00042");
  EXPECT_EQ(s.table.FieldByName("RECHANSCHR").AsString(), "00007");
  // The old five digits are filled with leading zeros to the new width of eight. RECHANSCHR stays
  // "00007" and BLZ stays empty, so the filling applies to the field of this name only.
  EXPECT_EQ(s.table.FieldByName("LASTRECH").AsString(), "00012345");
  EXPECT_EQ(s.table.FieldByName("BLZ").AsString(), "");
}

TEST_F(TableMaintTest, NarrowerFieldUpgradesMoreFieldsDoNot) {
  struct Case {
    const char* what;
    bool narrower;
    bool extra;
    bool upgraded;
  } cases[] = {{"narrower", true, false, true}, {"extra field", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second case must not find the SAVE directory of the first. The set of the previous pass
    // has ended with its loop body, so its table is no longer open here.
    std::filesystem::remove_all(base_.Quelm(""));
    std::filesystem::create_directories(base_.Quelm(""));
    auto fields = mainttest::FieldsOf(kelvo::kLIEFERER);
    if (c.narrower) fields[2].len = 30;  // NAME 50 -> 30
    if (c.extra) fields.push_back({"EXTRA", 'C', 4, 0, 0});
    xb::CreateTable(base_.Quelm("LIEFERER.DBF"), fields);
    {
      xb::WorkArea wa(mainttest::Env());
      wa.Open(base_.Quelm("LIEFERER.DBF"));
      wa.Append();
      wa.SetString(wa.F("NR"), "007");
      wa.SetString(wa.F("NAME"), "Holzhandel");
      wa.Post();
    }
    EXPECT_TRUE(kelvo::kLIEFERER.TagCount > 0);
    Set s;
    // The opener upgrades only a file with fewer fields; the upgrade itself
    // also takes a narrower field.
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get())) << msgs_.Texts();
    EXPECT_EQ(kelvo::UpgradeTable(s.apollo, nullptr, kelvo::kLIEFERER), c.upgraded);
    EXPECT_TRUE(s.table.Active());
    EXPECT_EQ(std::filesystem::exists(base_.Quelm("SAVE/LIEFERER.DBF")), c.upgraded);
    // Comes to 50 in both cases: the narrower field is widened from 30 to 50, and the file with an
    // extra field had 50 from the start and is not changed.
    EXPECT_EQ(s.table.Cursor().Field(s.table.Cursor().F("NAME")).len, c.upgraded ? 50 : 30 + (c.extra ? 20 : 0));
    EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Holzhandel");
  }
}

TEST_F(TableMaintTest, UpgradeNeedsNothingReturnsFalseAndKeepsTheTableOpen) {
  MakeTable(kelvo::kLIEFERER, 1);
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  // False means here that there was nothing to do, not that something failed; the table stays open
  // and no backup is made.
  EXPECT_FALSE(kelvo::UpgradeTable(s.apollo, nullptr, kelvo::kLIEFERER));
  EXPECT_TRUE(s.table.Active());
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("SAVE")));
}

// ---- progress

TEST(GaugeForm, ProgressProtocol) {
  // The position is (100 x finished phases + percent) / PhaseCount, cut to a whole number, and
  // -100 finishes a phase. With 2 phases, -50 gives 25, -100 gives 50 and the following -3 gives
  // 103 / 2 = 51. With 3 phases, -1 after two finished ones gives 201 / 3 = 67.
  struct Case {
    int phaseCount;
    std::vector<int> keys;
    std::vector<int> bar;
  } cases[] = {
      {2, {-1, -50, -100, -3}, {0, 25, 50, 51}},
      {1, {-10, -20, -100}, {10, 20, 100}},
      {3, {-100, -1, -100, -1, -100}, {33, 33, 66, 67, 100}},
  };
  for (const Case& c : cases) {
    kelvo::TGaugeForm g;
    g.PhaseCount = c.phaseCount;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      // Progress travels as a key code of 16 bits, so -1 becomes 65535 and -100 becomes 65436. The
      // variable is passed by reference and set to 0 when the window has used the key.
      auto key = static_cast<std::uint16_t>(c.keys[i]);
      g.FormKeyDown(key);
      EXPECT_EQ(key, 0) << "a progress key is consumed";
      EXPECT_EQ(g.Position(), c.bar[i]) << "key " << c.keys[i];
    }
  }
}

TEST(GaugeForm, OtherKeysAreLeftAlone) {
  kelvo::TGaugeForm g;
  EXPECT_EQ(g.PhaseNo, 0);
  EXPECT_EQ(g.LastKey, 0xFFFF);
  EXPECT_EQ(g.PhaseCount, 1);
  // An ordinary key and the zero of a consumed one must both pass without moving the bar or
  // changing LastKey.
  std::uint16_t key = 13;
  g.FormKeyDown(key);
  EXPECT_EQ(key, 13);
  key = 0;
  g.FormKeyDown(key);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(g.Position(), 0);
  EXPECT_EQ(g.LastKey, 0xFFFF);
}

// ---- small routines

TEST_F(TableMaintTest, FillStringsAndSecondCursor) {
  MakeTable(kelvo::kLIEFERER, 3);
  kelvo::TStringList list{{"alt", "x"}};
  // With both flags set the list gets an empty entry first and each text starts with the key,
  // which makes 1 + 3 entries. The old entry "alt" is gone, so the list is replaced and not
  // extended.
  ASSERT_TRUE(kelvo::FillStrings(kelvo::kLIEFERER, 1, base_.ini.get(), "NR", "NAME", list, true, true));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Text, "");
  EXPECT_EQ(list[1].Key, "001");
  // NAME is taken at its full width of 50: four characters and 46 blanks.
  EXPECT_EQ(list[1].Text, "001 1001" + std::string(46, ' '));
  ASSERT_TRUE(kelvo::FillStrings(kelvo::kLIEFERER, 1, base_.ini.get(), "NR", "NAME", list, false, false));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].Text, "1003" + std::string(46, ' '));

  kelvo::TStringList untouched{{"bleibt", ""}};
  // KONTO does not exist here. On failure the list must keep its contents, so it may be cleared
  // only after the table is open.
  EXPECT_FALSE(kelvo::FillStrings(kelvo::kKONTO, 1, base_.ini.get(), "NR", "NAME", untouched, true, true));
  EXPECT_EQ(untouched.size(), 1u);

  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  kelvo::TTableSet second;
  ASSERT_TRUE(kelvo::OpenSecondCursor(s.apollo, second));
  EXPECT_EQ(second.Apollo->Order(), 1);
  // The second cursor has its own position on the same table. The seek goes to record 2 while the
  // first cursor stays on record 1.
  EXPECT_TRUE(second.Apollo->Seek("002"));
  EXPECT_EQ(s.apollo.RecNo(), 1u) << "the first cursor does not move";
}

TEST_F(TableMaintTest, DeleteRecordMovesOnAndEmptiesTheEntry) {
  MakeTable(kelvo::kLIEFERER, 3);
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  s.apollo.SetOrder(0);
  s.apollo.GoTo(2);
  kelvo::DeleteRecord(s.apollo, kFts);
  // The cursor has moved on to record 3, which is not deleted. Record 2 still exists and is only
  // marked, as the GoTo below shows; its full-text entry is addressed by the record number.
  EXPECT_EQ(s.apollo.RecNo(), 3u);
  EXPECT_TRUE(s.table.Cursor().Deleted() == false);
  s.apollo.GoTo(2);
  EXPECT_TRUE(s.table.Cursor().Deleted());
  EXPECT_EQ(deletedEntries_, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(deletedPath_, base_.Quelm("LIEFERER.TS1"));
  // The last record: no follower, the table stays on it.
  s.apollo.GoTo(3);
  // Without a component no full-text entry is touched, so the number of deleted entries stays at
  // 1. The controls must be enabled again on this path too.
  kelvo::DeleteRecord(s.apollo, nullptr);
  EXPECT_EQ(deletedEntries_.size(), 1u);
  EXPECT_FALSE(s.table.ControlsDisabled());
}

TEST_F(TableMaintTest, ClearFilterKeepsTheRecord) {
  MakeTable(kelvo::kLIEFERER, 5);
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_EQ(s.apollo.Query("NR>=\"003\""), 3u);
  // Goes from the first match, 003, to the second. Standing on the first match, a ClearFilter that
  // jumped back to it would not be noticed.
  s.table.Next();
  const std::uint32_t r = s.apollo.RecNo();
  kelvo::ClearFilter(s.apollo);
  EXPECT_FALSE(s.apollo.QueryActive());
  EXPECT_EQ(s.apollo.RecNo(), r);
}

}  // namespace

// ---- with the real full-text library

namespace {

class RealFullTextTest : public TableMaintTest {
 protected:
  void SetUp() override {
    TableMaintTest::SetUp();
    // Back to the library's own calls.
    kelvo::SetFullTextHooks(previousHooks_);
  }
};

TEST_F(RealFullTextTest, ReorganiseBuildsTheIndexAndDeleteEmptiesAnEntry) {
  kelvo::TFts fts;
  fts::Options o;
  o.sync = false;
  o.lockTimeoutMs = 2000;
  fts.SetOptions(o);
  MakeTable(kelvo::kMATERIAL, 4, &fts);
  {
    Set s;
    // MakeTable created the full text while the table was empty and added its records afterwards
    // without it. This reorganisation brings the four records into the index.
    ASSERT_TRUE(kelvo::Reorganise(s.apollo, &fts, kelvo::kMATERIAL, base_.ini.get())) << msgs_.Texts();
  }
  gauges_ = {};
  const std::string ts1 = base_.Quelm("MATERIAL.TS1");
  ASSERT_TRUE(std::filesystem::exists(ts1));
  {
    kelvo::TFts reader;
    ASSERT_GT(reader.Open(ts1, kelvo::TFtsMode::Search), 0);
    EXPECT_EQ(reader.NumRecs(), 4);
    reader.Close();
  }
  // A fresh open with the component: everything there, nothing rebuilt.
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, &fts, kelvo::kMATERIAL, base_.ini.get())) << msgs_.Texts();
  EXPECT_EQ(gauges_.windows, 0);
  s.apollo.SetOrder(0);
  s.apollo.GoTo(2);
  kelvo::DeleteRecord(s.apollo, &fts);
  EXPECT_EQ(s.apollo.RecNo(), 3u);
  kelvo::TFts reader;
  ASSERT_GT(reader.Open(ts1, kelvo::TFtsMode::Search), 0);
  EXPECT_EQ(reader.NumRecs(), 4) << "entry numbers stay the record numbers";
  std::vector<std::int32_t> hits;
  // A query for each of the four texts. "1002" must find nothing because the entry of record 2 was
  // emptied, and the other three must return their own record numbers.
  for (int r = 1; r <= 4; ++r) {
    // KURZTEXT of record r is "100r".
    if (reader.SetQuery(std::string_view(std::to_string(1000 + r))) > 0) hits.push_back(reader.NextRec());
  }
  EXPECT_EQ(hits, (std::vector<std::int32_t>{1, 3, 4})) << "entry 2 emptied, the others on their records";
  EXPECT_TRUE(msgs_.shown.empty()) << msgs_.Texts();
}

}  // namespace

namespace {

TEST_F(TableMaintTest, WorkFileInUseByAnotherUpgradeIsLeftAlone) {
  auto fields = mainttest::FieldsOf(kelvo::kLIEFERER);
  fields.pop_back();
  xb::CreateTable(base_.Quelm("LIEFERER.DBF"), fields);
  // Another program's upgrade of another table of the directory.
  xb::CreateTable(base_.Quelm("TEMP.DBF"), mainttest::FieldsOf(kelvo::kFLOSKEL));
  const std::string temp = ReadFile(base_.Quelm("TEMP.DBF"));
  // Unlike in the test with the table itself in use, here only the work file is held. The open
  // therefore succeeds, while the upgrade is refused with the message.
  Holder holder(base_.Quelm("TEMP.DBF"));
  ASSERT_TRUE(holder.ok());
  Set s;
  // The table opens in its old structure; the upgrade waits for the next open.
  EXPECT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
  EXPECT_NE(msgs_.Texts().find("benutzt"), std::string::npos) << msgs_.Texts();
  // The three fields of the old file: the descriptor's four less the one removed above.
  EXPECT_EQ(s.table.Cursor().FieldCount(), 3);
  EXPECT_EQ(ReadFile(base_.Quelm("TEMP.DBF")), temp);
  EXPECT_FALSE(std::filesystem::exists(base_.Quelm("SAVE")));
}

}  // namespace

namespace {

TEST_F(TableMaintTest, OldBlobFieldsAndDatesSurviveTheUpgrade) {
  // An old FLOSKEL: TXDATA as a binary blob, no TXFIELDS; a date-free table,
  // so TERMIN's date field is checked beside it.
  std::vector<xb::FieldDef> fields = mainttest::FieldsOf(kelvo::kFLOSKEL);
  // Index 3 is TXDATA, and the field removed next is TXFIELDS. The missing field starts the
  // upgrade, in which the type has to change from B to M.
  fields[3].type = 'B';
  fields.pop_back();
  xb::CreateTable(base_.Quelm("FLOSKEL.DBF"), fields);
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: 3 bytes, "Bild", line end and 0x1A make 10. The literal is split because the B would
  // otherwise count as a hex digit of the escape before it.
  const std::string blob("\x00\x01\xFF" "Bild\r\n\x1A", 10);
  {
    xb::WorkArea wa(mainttest::Env());
    wa.Open(base_.Quelm("FLOSKEL.DBF"));
    wa.Append();
    wa.SetString(wa.F("NR"), "001");
    wa.SetString(wa.F("BEZ"), "Gru\xDF");  // Windows-1252
    wa.SetMemo(wa.F("TXDATA"), blob);
    wa.Post();
    wa.Append();
    wa.SetString(wa.F("NR"), "002");
    wa.Post();
  }
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kFLOSKEL, base_.ini.get())) << msgs_.Texts();
  s.apollo.SetOrder(0);
  s.apollo.GoTo(1);
  EXPECT_EQ(s.table.Cursor().Field(s.table.Cursor().F("TXDATA")).type, 'M');
  EXPECT_EQ(s.apollo.GetBlob("TXDATA"), blob);
  EXPECT_EQ(s.table.FieldByName("BEZ").AsString(), "Gruß");
  s.apollo.GoTo(2);
  // Record 2 was stored without a memo. It must stay without one and not get an empty block or the
  // text of its neighbour.
  EXPECT_EQ(s.apollo.BlobLength("TXDATA"), 0u);
  EXPECT_TRUE(std::filesystem::exists(base_.Quelm("SAVE/FLOSKEL.SMT")));

  std::vector<xb::FieldDef> termin = mainttest::FieldsOf(kelvo::kTERMIN);
  // The number of fields stays the same, so opening does not upgrade this table. That is why
  // UpgradeTable is called directly below, and ZEIT then has its width of 9.
  termin[1].len = 5;  // ZEIT narrower
  if (std::string(kelvo::kTERMIN.DefaultDir) != "\\DATEN") GTEST_SKIP();
  xb::CreateTable(base_.Daten("TERMIN.DBF"), termin);
  {
    xb::WorkArea wa(mainttest::Env());
    wa.Open(base_.Daten("TERMIN.DBF"));
    wa.Append();
    wa.SetDate(wa.F("DATUM"), 2461037);
    wa.SetString(wa.F("ZEIT"), "08:30");
    wa.Post();
  }
  Set t;
  ASSERT_TRUE(kelvo::OpenTable(t.apollo, nullptr, kelvo::kTERMIN, base_.ini.get()));
  ASSERT_TRUE(kelvo::UpgradeTable(t.apollo, nullptr, kelvo::kTERMIN));
  t.apollo.SetOrder(0);
  t.apollo.GoTo(1);
  EXPECT_EQ(t.table.Cursor().GetDate(t.table.Cursor().F("DATUM")), 2461037);
  EXPECT_EQ(t.table.FieldByName("ZEIT").AsString(), "08:30");
  EXPECT_EQ(t.table.Cursor().Field(t.table.Cursor().F("ZEIT")).len, 9);
}

}  // namespace

namespace {

TEST_F(TableMaintTest, ReorganiseProgressRunsOnceToTheEnd) {
  // Enough records for the positions within a phase to move, so that the check for a falling
  // position has something to compare.
  MakeTable(kelvo::kMATERIAL, 300, kFts);
  Set s;
  ASSERT_TRUE(kelvo::Reorganise(s.apollo, kFts, kelvo::kMATERIAL, base_.ini.get())) << msgs_.Texts();
  ASSERT_EQ(gauges_.windows, 1);
  ASSERT_FALSE(gauges_.positions.empty());
  for (std::size_t i = 1; i < gauges_.positions.size(); ++i) {
    EXPECT_LE(gauges_.positions[i - 1], gauges_.positions[i]) << i;
  }
  // Pack (records, memo), full text, 15 tags: the phases the window counts.
  EXPECT_EQ(gauges_.positions.back(), 100);
}

}  // namespace

namespace {

TEST_F(TableMaintTest, MainWindowAndCursorAreRestoredOnEveryPath) {
  MakeTable(kelvo::kLIEFERER, 2);
  std::string log;
  // The hooks are process-wide and write into a local string, so the previous ones have to be set
  // again before the test ends.
  auto prevMain = kelvo::SetMainWindowEnabler([&](bool on) { log += on ? "M+" : "M-"; });
  auto prevBusy = kelvo::SetBusyCursorHook([&](bool on) { log += on ? "B+" : "B-"; });
  {
    Set s;
    EXPECT_TRUE(kelvo::Reorganise(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
    // The nesting is what counts: busy cursor on, main window off, main window on, cursor back.
    // Any early return between these steps would leave a plus or a minus without its counterpart.
    EXPECT_EQ(log, "B+M-M+B-") << "the cursor comes back last, after the table";
  }
  log.clear();
  {
    // The holder lives only in this block, so the table is free again afterwards.
    Holder holder(base_.Quelm("LIEFERER.DBF"));
    ASSERT_TRUE(holder.ok());
    Set s;
    EXPECT_FALSE(kelvo::Reorganise(s.apollo, nullptr, kelvo::kLIEFERER, base_.ini.get()));
    EXPECT_EQ(log, "B+B-") << "refused before the window";
  }
  log.clear();
  {
    // A table that cannot be opened: its box under the normal cursor.
    Set s;
    EXPECT_FALSE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLAORT, base_.ini.get()));
    EXPECT_EQ(log, "B-");
  }
  kelvo::SetMainWindowEnabler(prevMain);
  kelvo::SetBusyCursorHook(prevBusy);
}

}  // namespace

namespace {

TEST_F(TableMaintTest, ReorganiseOfAMissingTable) {
  for (bool ctrl : {false, true}) {
    SCOPED_TRACE(ctrl);
    msgs_.shown.clear();
    keys_.ctrl = ctrl;
    Set s;
    // False in both passes, because there was nothing to reorganise. With Ctrl the missing table
    // is created all the same and stays open in shared mode with all its tags; without Ctrl no
    // file appears.
    EXPECT_FALSE(kelvo::Reorganise(s.apollo, nullptr, kelvo::kLAGER, base_.ini.get()));
    ASSERT_FALSE(msgs_.shown.empty());
    EXPECT_NE(msgs_.shown[0].text.find("kann nicht geöffnet werden"), std::string::npos) << msgs_.Texts();
    EXPECT_EQ(std::filesystem::exists(kelvo::TableFile(s.table, "LAGER.DBF")), ctrl);
    EXPECT_EQ(s.table.Active(), ctrl);
    EXPECT_FALSE(s.table.Exclusive());
    if (ctrl) {
      EXPECT_EQ(s.apollo.OrderCount(), kelvo::kLAGER.TagCount);
      const std::string path = s.table.FilePath();
      s.table.Close();
      ExpectVerified(path, kelvo::kLAGER);
    }
  }
}

}  // namespace

// ---- a supplier's catalogue (type 4, one NTX file per tag)

namespace {

// Low byte first, independent of the byte order of the machine; 0x0412 is written as 12 04.
void Put16(std::string& s, std::size_t o, unsigned v) {
  s[o] = static_cast<char>(v & 0xFF);
  s[o + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[o + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// An NTX file whose root is one leaf holding the sorted keys.
void WriteLeafNtx(const std::string& path, std::vector<std::pair<std::string, std::uint32_t>> keys, int kl,
                  const std::string& expr) {
  std::sort(keys.begin(), keys.end());
  // How many items fit on a page of 1024 bytes: each takes its 8 + kl bytes and 2 for its slot,
  // and one place is kept for the closing item. With keys of 10 characters that is 1020 / 20 - 1 =
  // 50, with 20 characters 1020 / 30 - 1 = 33.
  const int maxItems = (1024 - 4) / (kl + 10) - 1;
  std::string file(2048, '\0');
  const std::uint32_t leaf = 1024;
  // The items start behind the page's count and its slots. For keys of 10 characters the first
  // lies at 1024 + 2 + 51 x 2 = 1128 and each further one 18 bytes later. The slots hold the same
  // offsets counted from the start of the page, 104 for the first.
  auto item = [&](int i) { return leaf + 2 + static_cast<std::uint32_t>((maxItems + 1) * 2 + i * (kl + 8)); };
  auto setItem = [&](int i, std::uint32_t rec, const std::string& key) {
    Put16(file, leaf + 2 + static_cast<std::size_t>(i) * 2, item(i) - leaf);
    Put32(file, item(i), 0);
    Put32(file, item(i) + 4, rec);
    std::copy(key.begin(), key.end(), file.begin() + item(i) + 8);
  };
  int n = 0;
  for (const auto& [key, rec] : keys) setItem(n++, rec, key);
  // Behind the last key comes one more item with record number 0 and a blank key. It is not
  // included in the count n, which is why maxItems leaves room for it.
  setItem(n, 0, std::string(static_cast<std::size_t>(kl), ' '));
  Put16(file, leaf, static_cast<unsigned>(n));
  Put16(file, 0, 6);
  Put16(file, 2, 1);
  // The header names the offset of the root page, then the size of an item, the length of a key,
  // the most items of a page and half of that; the key expression follows at offset 22.
  Put32(file, 4, leaf);
  Put16(file, 12, static_cast<unsigned>(kl + 8));
  Put16(file, 14, static_cast<unsigned>(kl));
  Put16(file, 18, static_cast<unsigned>(maxItems));
  Put16(file, 20, static_cast<unsigned>(maxItems / 2));
  std::copy(expr.begin(), expr.end(), file.begin() + 22);
  std::ofstream(path, std::ios::binary) << file;
}

TEST_F(TableMaintTest, CatalogueTakesItsNewerNtxCopies) {
  // ARTIKEL.NT1 (the supplier's new index) is newer than ARTIKEL1.NTX: it
  // is copied over it with its time, and the copy is order 1. ARTIKEL.NT2
  // is older than ARTIKEL2.NTX, which stays.
  const kelvo::TFieldDesc fields[] = {{"ARTNR", 'C', 10, 0}, {"TEXT", 'C', 20, 0}};
  const kelvo::TTagDesc tags[] = {{"ARTNR", "ARTNR", false, ""}, {"TEXT", "TEXT", false, ""}};
  const std::string dbf = base_.Daten("ARTIKEL.DBF");
  TTableDesc desc{"ARTIKEL", "DIR_DATEN", "\\DATEN", dbf.c_str(), 4, 2, 2, fields, tags, false, false};
  xb::CreateTable(dbf, mainttest::FieldsOf(desc));
  {
    xb::WorkArea wa(mainttest::Env());
    wa.Open(dbf);
    // Entered out of order on purpose: B-2, A-1 and C-3 become records 1, 2 and 3, so a walk in
    // key order differs from the physical one.
    for (const char* n : {"B-2", "A-1", "C-3"}) {
      wa.Append();
      wa.SetString(0, n);
      wa.SetString(1, std::string("Text ") + n);
      wa.Post();
    }
  }
  // Keys have the full width of their field, so the text is filled with blanks. The text must not
  // be longer than n, or the subtraction wraps around.
  auto pad = [](std::string s, std::size_t n) { return s.append(n - s.size(), ' '); };
  WriteLeafNtx(base_.Daten("ARTIKEL.NT1"), {{pad("B-2", 10), 1}, {pad("A-1", 10), 2}, {pad("C-3", 10), 3}}, 10,
               "ARTNR");
  // The outdated index knows only B-2. If it stayed in use the walk below would see one record
  // instead of three; the outdated copy of the second index is short in the same way.
  WriteLeafNtx(base_.Daten("ARTIKEL1.NTX"), {{pad("B-2", 10), 1}}, 10, "ARTNR");
  WriteLeafNtx(base_.Daten("ARTIKEL.NT2"), {{pad("Text A-1", 20), 2}}, 20, "TEXT");
  WriteLeafNtx(base_.Daten("ARTIKEL2.NTX"),
               {{pad("Text B-2", 20), 1}, {pad("Text A-1", 20), 2}, {pad("Text C-3", 20), 3}}, 20, "TEXT");
  mainttest::SetMTime(base_.Daten("ARTIKEL.NT1"), 1200000000);
  mainttest::SetMTime(base_.Daten("ARTIKEL1.NTX"), 1100000000);
  mainttest::SetMTime(base_.Daten("ARTIKEL.NT2"), 1100000000);
  mainttest::SetMTime(base_.Daten("ARTIKEL2.NTX"), 1200000000);
  const std::string nt2 = ReadFile(base_.Daten("ARTIKEL2.NTX"));

  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, desc, nullptr)) << msgs_.Texts();
  EXPECT_EQ(ReadFile(base_.Daten("ARTIKEL1.NTX")), ReadFile(base_.Daten("ARTIKEL.NT1")));
  EXPECT_EQ(dos::FileAge(base_.Daten("ARTIKEL1.NTX")), 1200000000) << "copied with its time";
  EXPECT_EQ(ReadFile(base_.Daten("ARTIKEL2.NTX")), nt2) << "the older copy does not replace it";
  EXPECT_EQ(s.apollo.OrderCount(), 2);
  EXPECT_EQ(s.apollo.Order(), 1);
  std::vector<std::uint32_t> walk;
  for (s.table.First(); !s.table.Eof(); s.table.Next()) walk.push_back(s.apollo.RecNo());
  // A-1 is record 2, B-2 record 1 and C-3 record 3. All three appear, so the full index is in use
  // and not the old one with a single key.
  EXPECT_EQ(walk, (std::vector<std::uint32_t>{2, 1, 3})) << "order 1 is the supplier's new index";
  EXPECT_TRUE(msgs_.shown.empty()) << msgs_.Texts();

  // The second cursor opens the supplier's ".NT1" itself.
  kelvo::TTableSet second;
  ASSERT_TRUE(kelvo::OpenSecondCursor(s.apollo, second));
  EXPECT_EQ(second.Apollo->Order(), 1);
  EXPECT_TRUE(second.Apollo->Seek("C-3"));
  EXPECT_EQ(second.Apollo->RecNo(), 3u);
}

}  // namespace
