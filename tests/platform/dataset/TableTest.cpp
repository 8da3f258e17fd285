// States, navigation, changes and locks of TTable on real tables.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include "DataSetTestUtil.h"

namespace {

using db::TDataSetState;
using dstest::MakeAdr;
using dstest::Nr;
using dstest::Set;
using dstest::TempDir;

// Holds just settings and directory; each test builds its file with the record count it needs and
// a local Set, which is gone before the directory is.
class TableTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  TempDir dir_;
};

TEST_F(TableTest, OpenStandsOnFirstRecordAndCloseDropsDynamicFields) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  EXPECT_FALSE(s.table.Active());
  EXPECT_EQ(s.table.State(), TDataSetState::dsInactive);
  s.table.Open();
  EXPECT_EQ(s.table.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(s.table.Bof());
  EXPECT_FALSE(s.table.Eof());
  EXPECT_EQ(s.Nr(), Nr(1));
  EXPECT_EQ(s.table.FieldCount(), 9);
  EXPECT_EQ(s.table.RecordCount(), 3u);
  // Both lookups must give the same object, not merely equal names: one field exists per column,
  // and the case of the name does not matter.
  EXPECT_EQ(&s.table.FieldByName("name"), s.table.FindField("NAME"));
  std::vector<db::TFieldDef> defs = s.table.FieldDefs();
  ASSERT_EQ(defs.size(), 9u);
  EXPECT_EQ(defs[2].Name, "BETRAG");
  // Size is the whole width of the number column and Precision its decimals, so this is N(10,2).
  EXPECT_EQ(defs[2].Size, 10);
  EXPECT_EQ(defs[2].Precision, 2);
  EXPECT_EQ(defs[2].DataType, db::TFieldType::ftFloat);
  EXPECT_EQ(defs[4].DataType, db::TFieldType::ftInteger);
  s.table.Close();
  // The fields were made by Open, so Close takes them away and the name is no longer found.
  // Navigation on the closed table raises rather than doing nothing.
  EXPECT_EQ(s.table.FieldCount(), 0);
  EXPECT_EQ(s.table.FindField("NR"), nullptr);
  EXPECT_THROW(s.table.First(), db::EDatabaseError);
}

TEST_F(TableTest, FieldByNameRaisesFieldNotFound) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  s.table.Open();
  try {
    s.table.FieldByName("GIBTSNICHT");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Feld 'GIBTSNICHT' nicht gefunden");
  }
}

// Lookup by name without case, for column names and for calculated fields
// whose names hold umlauts or exceed any short buffer.
TEST_F(TableTest, FindFieldIgnoresCaseOfAsciiAndUmlauts) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  // 9 + 70 + 4 = 83 characters, far longer than the names of the columns in the file.
  const std::string longName = "Berechnet" + std::string(70, 'x') + "Ende";
  // Both extra fields are calculated, since a stored field without a column in the file would make
  // Open fail.
  s.table.AddField<db::TFloatField>("Erlös", db::TFieldKind::fkCalculated);
  s.table.AddField<db::TFloatField>(longName, db::TFieldKind::fkCalculated);
  // The duplicate is refused when it is added, before any Open, and the comparison folds ö and Ö
  // as the lookup does.
  EXPECT_THROW(s.table.AddField<db::TFloatField>("ERLÖS", db::TFieldKind::fkCalculated), db::EDatabaseError);
  s.table.Open();
  std::string longUpper = longName;
  // The cast to unsigned char is required: toupper is undefined for negative values other than
  // EOF, and char may be signed.
  for (char& c : longUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string lookup;
    const char* found;  // FieldName of the match, nullptr for none
  } cases[] = {
      {"NAME", "NAME"},      {"name", "NAME"},    {"NaMe", "NAME"},     {"eubetrag", "EUBETRAG"},
      {"NAM", nullptr},      {"NAMEN", nullptr},  {"", nullptr},        {"NAME ", nullptr},
      {"Erlös", "Erlös"},    {"ERLÖS", "Erlös"},  {"erlös", "Erlös"},   {"ERLOS", nullptr},
      {"Erlö", nullptr},     {"ErlösX", nullptr}, {longUpper, longName.c_str()}, {"N\xC3", nullptr},
  };
  for (const Case& c : cases) {
    db::TField* f = s.table.FindField(c.lookup);
    // The two lookups differ on a miss: FindField returns null for the caller to test, FieldByName
    // raises.
    if (!c.found) {
      EXPECT_EQ(f, nullptr) << c.lookup;
      EXPECT_THROW(s.table.FieldByName(c.lookup), db::EDatabaseError) << c.lookup;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.lookup;
    EXPECT_EQ(f->FieldName(), c.found) << c.lookup;
    EXPECT_EQ(&s.table.FieldByName(c.lookup), f) << c.lookup;
  }
}

TEST_F(TableTest, MissingFileIsEngineError11011) {
  // No file is created in the directory, so the name given here has nothing behind it.
  Set s(dir_, "FEHLT.DBF");
  try {
    s.table.Open();
    FAIL();
  } catch (const db::EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11011);
  }
  EXPECT_FALSE(s.table.Active());
}

TEST_F(TableTest, PersistentFieldMissingInFileFailsOpen) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  // A field added by hand is a demand on the file: Open does not skip it when the column is
  // missing, it fails and leaves the table closed.
  s.table.AddField<db::TFloatField>("ALTFELD");
  try {
    s.table.Open();
    // The engine class is caught ahead of EDatabaseError, so an engine error cannot pass for the
    // field error expected here.
    FAIL();
  } catch (const db::EDBEngineError&) {
    FAIL() << "an engine error instead of the class library's";
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Feld 'ALTFELD' nicht gefunden");
  }
  EXPECT_FALSE(s.table.Active());
  // A persistent field of the wrong class is refused as well.
  db::TTable t;
  t.SetDatabaseName(dir_.path());
  t.SetTableName("ADR.DBF");
  // NAME is a character column, so a date field cannot be bound to it even though the name is
  // found.
  t.AddField<db::TDateField>("NAME");
  EXPECT_THROW(t.Open(), db::EDatabaseError);
}

TEST_F(TableTest, PersistentFieldsComeFirstAndSurviveReopen) {
  MakeAdr(dir_, 2);
  Set s(dir_);
  auto& betrag = s.table.AddField<db::TFloatField>("BETRAG");
  betrag.SetDisplayLabel("Betrag DM");
  s.table.Open();
  // The field added by hand takes place 0, and the fields Open creates for the remaining columns
  // follow in file order, starting with NR.
  EXPECT_EQ(&s.table.Fields(0), &betrag);
  EXPECT_EQ(s.table.Fields(1).FieldName(), "NR");
  EXPECT_DOUBLE_EQ(betrag.AsFloat(), 10.5);
  s.table.Close();
  s.table.Open();
  // The address is compared, not the name: a field added by hand outlives Close, so a reference to
  // it stays good and settings such as the label are kept.
  EXPECT_EQ(&s.table.FieldByName("BETRAG"), &betrag);
  EXPECT_EQ(betrag.DisplayLabel(), "Betrag DM");
}

// Navigation follows the class library: the data set never stands on the
// engine's phantom record unless the view is empty.
TEST_F(TableTest, NavigationBofEof) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  s.table.Open();
  struct Step {
    const char* what;
    std::function<int(db::TTable&)> op;
    // Records really moved, with sign, which can be fewer than asked for.
    int moved;
    const char* nr;
    bool bof;
    bool eof;
  };
  // Each step starts where the one before ended. From record 4, MoveBy 50 gets one record further,
  // returns 1 and sets Eof; back on 4, MoveBy -50 returns -3 and sets Bof. At either end a further
  // move returns 0 and the data set stays put. Last and First return nothing themselves, so their
  // lambdas supply a 0.
  const std::vector<Step> steps = {
      {"Next", [](db::TTable& t) { return t.MoveBy(1); }, 1, "00002", false, false},
      {"MoveBy 2", [](db::TTable& t) { return t.MoveBy(2); }, 2, "00004", false, false},
      {"MoveBy 50 clamps", [](db::TTable& t) { return t.MoveBy(50); }, 1, "00005", false, true},
      {"Next at Eof", [](db::TTable& t) { return t.MoveBy(1); }, 0, "00005", false, true},
      {"Prior", [](db::TTable& t) { return t.MoveBy(-1); }, -1, "00004", false, false},
      {"MoveBy -50 clamps", [](db::TTable& t) { return t.MoveBy(-50); }, -3, "00001", true, false},
      {"Prior at Bof", [](db::TTable& t) { return t.MoveBy(-1); }, 0, "00001", true, false},
      {"Last", [](db::TTable& t) { t.Last(); return 0; }, 0, "00005", false, true},
      {"First", [](db::TTable& t) { t.First(); return 0; }, 0, "00001", true, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    // This line performs the step; the checks after it look at the position it leaves and so have
    // to follow it.
    EXPECT_EQ(st.op(s.table), st.moved);
    EXPECT_EQ(s.Nr(), st.nr);
    EXPECT_EQ(s.table.Bof(), st.bof);
    EXPECT_EQ(s.table.Eof(), st.eof);
  }
}

TEST_F(TableTest, EmptyTableIsBofAndEof) {
  MakeAdr(dir_, 0);
  Set s(dir_);
  s.table.Open();
  EXPECT_TRUE(s.table.Bof());
  EXPECT_TRUE(s.table.Eof());
  // With no record to go to, a move returns 0 and field texts are empty, whereas Delete raises.
  EXPECT_EQ(s.table.MoveBy(1), 0);
  EXPECT_EQ(s.Nr(), "");
  EXPECT_THROW(s.table.Delete(), db::EDatabaseError);
  // Edit on an empty view starts a new record.
  s.table.Edit();
  EXPECT_EQ(s.table.State(), TDataSetState::dsInsert);
  s.table.FieldByName("NR").SetAsString("00001");
  s.table.Post();
  // The posted record gives the view something to stand on, so Eof no longer holds.
  EXPECT_FALSE(s.table.Eof());
  EXPECT_EQ(s.table.RecordCount(), 1u);
}

// The state machine: each step from the state before it, with the state,
// the modified flag and the record count after it.
TEST_F(TableTest, StateMachine) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  s.table.Open();
  struct Step {
    const char* what;
    std::function<void(Set&)> op;
    TDataSetState state;
    bool modified;
    std::uint32_t records;
    // Empty right after Append or Insert, when the new record has no number yet.
    const char* nr;  // current NR afterwards
  };
  // The steps build on each other. Modified turns true with the first write, not with Edit, and
  // false again with Post or Cancel. An insert counts as a record only once posted: 3 while in
  // dsInsert, 4 after it. A cancelled insert returns to the record left by Append, number 2.
  // Leaving a record posts a modified edit and cancels an untouched one.
  const std::vector<Step> steps = {
      {"Edit", [](Set& s) { s.table.Edit(); }, TDataSetState::dsEdit, false, 3, "00001"},
      {"write", [](Set& s) { s.table.FieldByName("NAME").SetAsString("Meier"); }, TDataSetState::dsEdit, true, 3,
       "00001"},
      {"Post", [](Set& s) { s.table.Post(); }, TDataSetState::dsBrowse, false, 3, "00001"},
      {"Edit again", [](Set& s) { s.table.Edit(); }, TDataSetState::dsEdit, false, 3, "00001"},
      {"write", [](Set& s) { s.table.FieldByName("NAME").SetAsString("Schulz"); }, TDataSetState::dsEdit, true, 3,
       "00001"},
      {"Cancel", [](Set& s) { s.table.Cancel(); }, TDataSetState::dsBrowse, false, 3, "00001"},
      {"Next", [](Set& s) { s.table.Next(); }, TDataSetState::dsBrowse, false, 3, "00002"},
      {"Append", [](Set& s) { s.table.Append(); }, TDataSetState::dsInsert, false, 3, ""},
      {"write NR", [](Set& s) { s.table.FieldByName("NR").SetAsString("00009"); }, TDataSetState::dsInsert, true, 3,
       "00009"},
      {"Cancel insert", [](Set& s) { s.table.Cancel(); }, TDataSetState::dsBrowse, false, 3, "00002"},
      {"Insert", [](Set& s) { s.table.Insert(); }, TDataSetState::dsInsert, false, 3, ""},
      {"write NR", [](Set& s) { s.table.FieldByName("NR").SetAsString("00004"); }, TDataSetState::dsInsert, true, 3,
       "00004"},
      {"Post insert", [](Set& s) { s.table.Post(); }, TDataSetState::dsBrowse, false, 4, "00004"},
      {"Edit, move posts", [](Set& s) {
         s.table.Edit();
         s.table.FieldByName("NAME").SetAsString("Neu");
         // The post comes first and the move second, so "Neu" lands in record 4 and the table ends
         // on 3.
         s.table.Prior();
       },
       TDataSetState::dsBrowse, false, 4, "00003"},
      {"Edit, unmodified move cancels", [](Set& s) {
         s.table.Edit();
         s.table.Next();
       },
       TDataSetState::dsBrowse, false, 4, "00004"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.op(s);
    EXPECT_EQ(s.table.State(), st.state);
    EXPECT_EQ(s.table.Modified(), st.modified);
    EXPECT_EQ(s.table.RecordCount(), st.records);
    EXPECT_EQ(s.Nr(), st.nr);
  }
  // What was posted is in the file; what was cancelled is not.
  s.apollo.GoTo(1);
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Meier");
  s.apollo.GoTo(4);
  // Stored by the move in the last but one step, without an explicit Post.
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Neu");
  EXPECT_EQ(s.apollo.RecNo(), 4u);
}

TEST_F(TableTest, WritesOutsideEditStateAndPostInBrowseRaise) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  s.table.Open();
  // The table is open but browsing, so neither a field write nor a Post has an edit to act on.
  EXPECT_THROW(s.table.FieldByName("NAME").SetAsString("x"), db::EDatabaseError);
  EXPECT_THROW(s.table.Post(), db::EDatabaseError);
  s.table.Edit();
  // The field's own flag refuses the write even though the table is in edit state.
  s.table.FieldByName("NAME").SetReadOnly(true);
  EXPECT_THROW(s.table.FieldByName("NAME").SetAsString("x"), db::EDatabaseError);
  s.table.Cancel();
}

TEST_F(TableTest, ReadOnlyTableRefusesChanges) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  // Set before Open; the table's flag then also shows in each field's CanModify.
  s.table.SetReadOnly(true);
  s.table.Open();
  EXPECT_FALSE(s.table.CanModify());
  EXPECT_FALSE(s.table.FieldByName("NAME").CanModify());
  EXPECT_THROW(s.table.Edit(), db::EDatabaseError);
  EXPECT_THROW(s.table.Append(), db::EDatabaseError);
  // The refused calls must not leave the table half way into an edit or insert.
  EXPECT_EQ(s.table.State(), TDataSetState::dsBrowse);
}

TEST_F(TableTest, EventsInOrder) {
  MakeAdr(dir_, 2);
  Set s(dir_);
  std::vector<std::string> log;
  // The log is captured by reference because all handlers fill the same one, the name by value
  // because the parameter is gone once rec returns.
  auto rec = [&](const char* name) { return [&log, name](db::TTable&) { log.push_back(name); }; };
  s.table.BeforeOpen = rec("BeforeOpen");
  s.table.AfterOpen = rec("AfterOpen");
  s.table.BeforeEdit = rec("BeforeEdit");
  s.table.AfterEdit = rec("AfterEdit");
  s.table.BeforePost = rec("BeforePost");
  s.table.AfterPost = rec("AfterPost");
  s.table.BeforeInsert = rec("BeforeInsert");
  s.table.AfterInsert = rec("AfterInsert");
  s.table.BeforeCancel = rec("BeforeCancel");
  s.table.AfterCancel = rec("AfterCancel");
  s.table.BeforeScroll = rec("BeforeScroll");
  s.table.AfterScroll = rec("AfterScroll");
  s.table.BeforeClose = rec("BeforeClose");
  s.table.AfterClose = rec("AfterClose");
  // Runs between BeforeInsert and AfterInsert, with the new record already writable.
  s.table.OnNewRecord = [&](db::TTable& t) {
    log.push_back("OnNewRecord");
    t.FieldByName("NAME").SetAsString("Vorgabe");
  };
  s.table.Open();
  s.table.Next();
  s.table.Edit();
  // Nothing was changed since Edit, yet Post still fires both of its events.
  s.table.Post();
  s.table.Append();
  EXPECT_FALSE(s.table.Modified()) << "defaults of OnNewRecord are no modification";
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Vorgabe");
  s.table.Cancel();
  s.table.Close();
  // Open ends with an AfterScroll that has no BeforeScroll, as there was no record to leave. Next
  // fires the pair. Append, Cancel and Close fire no scroll events here.
  const std::vector<std::string> expected = {
      "BeforeOpen",  "AfterOpen",   "AfterScroll",  "BeforeScroll", "AfterScroll",  "BeforeEdit",
      "AfterEdit",   "BeforePost",  "AfterPost",    "BeforeInsert", "OnNewRecord",  "AfterInsert",
      "BeforeCancel", "AfterCancel", "BeforeClose", "AfterClose"};
  EXPECT_EQ(log, expected);
}

TEST_F(TableTest, BeforePostMaySetFieldsOrAbort) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  s.table.Open();
  // An exception thrown here stops the post before anything is stored. Writes to fields are still
  // allowed and go into the record being posted.
  s.table.BeforePost = [](db::TTable& t) {
    if (t.FieldByName("NR").AsString().empty()) throw db::EDatabaseError("Nummer fehlt");
    t.FieldByName("NAME").SetAsString("gesetzt");
  };
  s.table.Append();
  EXPECT_THROW(s.table.Post(), db::EDatabaseError);
  EXPECT_EQ(s.table.State(), TDataSetState::dsInsert) << "a refused post keeps the edit";
  // Completes the same new record that was refused, so the second Post adds one record and the
  // count is 2.
  s.table.FieldByName("NR").SetAsString("00002");
  s.table.Post();
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "gesetzt");
  EXPECT_EQ(s.table.RecordCount(), 2u);
}

// Post keeps every index current: the new record is found under both tags.
TEST_F(TableTest, PostKeepsIndexesCurrent) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.Append();
  s.table.FieldByName("NR").SetAsString("00000");
  s.table.FieldByName("NAME").SetAsString("AAA");
  s.table.Post();
  // The new record is physically the last, but under this order First finds it because "00000"
  // sorts before the other numbers.
  s.table.First();
  EXPECT_EQ(s.Nr(), "00000");
  s.apollo.SetOrder(2);
  s.table.First();
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "AAA");
  // Changes the key of the order in use, so the entry has to move from the front to the end: Last
  // and the search must both find it there.
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("ZZZ");
  s.table.Post();
  s.table.Last();
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "ZZZ");
  EXPECT_TRUE(s.apollo.Seek("ZZZ"));
  // An empty result means that the check of the index against the data found nothing to report.
  EXPECT_TRUE(xb::VerifyIndex(s.apollo.WorkArea()).empty());
}

// Delete under a tag with .not.deleted(): the record leaves the view and the
// data set moves to its follower, or to the new last record; the last delete
// leaves an empty view. In natural order with deleted records visible the
// record stays, marked.
TEST_F(TableTest, DeleteMovesOnWhenTheViewHidesTheRecord) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  // Traced over records 1 to 3: deleting 1 goes on to 2. Deleting 3, the last, has no follower and
  // falls back to 2. Deleting 2 leaves nothing, and Bof and Eof are both true.
  s.table.Delete();
  EXPECT_EQ(s.Nr(), "00002");
  EXPECT_FALSE(s.table.Eof());
  s.table.Last();
  s.table.Delete();
  EXPECT_EQ(s.Nr(), "00002");
  s.table.Delete();
  EXPECT_TRUE(s.table.Bof());
  EXPECT_TRUE(s.table.Eof());
  EXPECT_EQ(s.table.RecordCount(), 3u) << "deleted records stay in the file";

  // Order 0 is natural order, which does not filter, so First stands on record 1 although it is
  // marked as deleted.
  s.apollo.SetOrder(0);
  s.table.First();
  EXPECT_TRUE(s.apollo.WorkArea().Deleted());
  EXPECT_EQ(s.Nr(), "00001");
}

TEST_F(TableTest, DeleteInNaturalOrderStaysOnTheMarkedRecord) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  s.table.Open();
  s.table.Next();
  s.table.Delete();
  EXPECT_EQ(s.Nr(), "00002");
  EXPECT_TRUE(s.apollo.WorkArea().Deleted());
  // With deleted records hidden the record leaves natural order too.
  s.env.SetDeleted(true);
  s.table.Next();
  s.table.Delete();
  EXPECT_EQ(s.Nr(), "00001") << "the last record went; the new last one is current";
}

// A second process holds the record lock: Edit fails at once with the lock
// error and leaves the data set browsing; Cancel of our own edit frees the
// lock for the other process.
TEST_F(TableTest, LockHeldByAnotherProcess) {
  const std::string path = MakeAdr(dir_, 2);
  // One pipe for each direction, with index 0 for reading and 1 for writing. A single byte passes
  // the turn, and the blocking reads keep both processes in step without any waiting times.
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // The fork comes before the table is opened, so the child inherits no open table and opens the
  // file for itself.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: lock record 1, report, wait; then try to lock record 2 and
    // report whether it was free.
    int rc = 0;
    try {
      xb::WorkArea wa(std::make_shared<xb::Environment>());
      wa.Open(path);
      wa.GoTo(1);
      wa.Edit();
      // Answers to the parent: L for locked, U for unlocked, F for free, B for busy.
      char c = 'L';
      if (write(toParent[1], &c, 1) != 1) rc = 2;
      // Keeps the lock until the parent has tried its own Edit.
      if (read(toChild[0], &c, 1) != 1) rc = 2;
      wa.Cancel();
      c = 'U';
      if (write(toParent[1], &c, 1) != 1) rc = 2;
      if (read(toChild[0], &c, 1) != 1) rc = 2;  // parent edits record 2 meanwhile
      wa.GoTo(2);
      // A busy record is a valid answer here, so the lock error is caught on the spot and does not
      // reach the outer handler, which would end the child with code 3.
      try {
        wa.Edit();
        c = 'F';  // free: the parent's lock was not there
        wa.Cancel();
      } catch (const xb::LockError&) {
        c = 'B';  // busy
      }
      if (write(toParent[1], &c, 1) != 1) rc = 2;
      // Waits for the parent's Cancel before trying record 2 a second time.
      if (read(toChild[0], &c, 1) != 1) rc = 2;
      wa.GoTo(2);
      try {
        wa.Edit();
        c = 'F';
        wa.Cancel();
      } catch (const xb::LockError&) {
        c = 'B';
      }
      if (write(toParent[1], &c, 1) != 1) rc = 2;
    } catch (...) {
      rc = 3;
    }
    // Leaves without running exit handlers or returning into the test runner, which belong to the
    // parent. Code 0 means all went well, 2 a failed pipe transfer and 3 an unexpected exception.
    _exit(rc);
  }
  Set s(dir_);
  s.table.Open();
  char c = 0;
  // Must come before Edit: this byte tells that the child really holds the lock on record 1.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  try {
    s.table.Edit();
    ADD_FAILURE() << "Edit of a locked record succeeded";
  } catch (const db::ELockError& e) {
    EXPECT_EQ(e.ErrorCode(), 11030);
  }
  EXPECT_EQ(s.table.State(), TDataSetState::dsBrowse);
  // The value does not matter, as the child checks only that one byte has come.
  c = 'g';
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'U');
  s.table.Edit();  // free now
  s.table.Cancel();
  s.table.Next();
  // Locked before the byte is sent, so the child's attempt on record 2 is sure to meet the lock.
  s.table.Edit();  // record 2 locked by us
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(c, 'B') << "our Edit holds the record lock";
  s.table.Cancel();
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(c, 'F') << "Cancel released the lock";
  int status = 0;
  // Collects the child's exit code, so errors on its side fail this test as well.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(toChild[0]);
  close(toChild[1]);
  close(toParent[0]);
  close(toParent[1]);
}

TEST_F(TableTest, LockErrorOfDeleteLeavesRecord) {
  const std::string path = MakeAdr(dir_, 2);
  Set s(dir_);
  s.table.Open();
  // A separate work area with its own environment; it shares nothing with s but the file.
  xb::WorkArea other(std::make_shared<xb::Environment>());
  other.Open(path);
  other.GoTo(1);
  other.Edit();  // another cursor locks as another process does
  EXPECT_THROW(s.table.Delete(), db::ELockError);
  // The failed delete neither moves the table nor spoils it: the same call works once the other
  // lock is gone.
  EXPECT_EQ(s.Nr(), "00001");
  other.Cancel();
  s.table.Delete();
  EXPECT_EQ(s.Nr(), "00001") << "natural order, deleted visible: the marked record stays";
}

TEST_F(TableTest, RefreshShowsWhatOthersAppended) {
  const std::string path = MakeAdr(dir_, 2);
  Set s(dir_);
  s.table.Open();
  xb::WorkArea other(std::make_shared<xb::Environment>());
  other.Open(path);
  other.Append();
  other.SetString(other.F("NR"), "00003");
  other.Post();
  // The record came in through another work area; after Refresh the count includes it and Last can
  // reach it.
  s.table.Refresh();
  EXPECT_EQ(s.table.RecordCount(), 3u);
  s.table.Last();
  EXPECT_EQ(s.Nr(), "00003");
}

TEST_F(TableTest, DestroyedTableLeavesItsSources) {
  MakeAdr(dir_, 1);
  // Source and link are declared outside the block so that they outlive the table and can be
  // looked at after its destruction.
  db::TDataSource source;
  dstest::RecordingLink link;
  link.SetDataSource(&source);
  {
    db::TTable t;
    t.SetDatabaseName(dir_.path());
    t.SetTableName("ADR.DBF");
    source.SetDataSet(&t);
    t.Open();
    EXPECT_TRUE(link.Active());
  }
  // The destructor of the table has to clear the pointer in its source, or the source would keep
  // the address of a dead object. The link hears of it as a change to inactive, the last entry in
  // its log.
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.log.back(), "inactive");
}

}  // namespace

namespace {

// Same set-up as the fixture above: German formats and an empty directory, with the file left to
// the test.
class TableMoreTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  dstest::TempDir dir_;
};

// Exclusive use refused is the class library's error (code 11025), not the
// engine's, in both directions.
TEST_F(TableMoreTest, ExclusiveUseRefused) {
  dstest::MakeAdr(dir_, 1);
  dstest::Set shared(dir_);
  shared.table.Open();
  dstest::Set exclusive(dir_);
  // Has to be set before Open, as it decides how the file is opened.
  exclusive.table.SetExclusive(true);
  try {
    exclusive.table.Open();
    FAIL();
  } catch (const db::EDBEngineError&) {
    FAIL() << "an engine error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.code(), 11025);
  }
  // After the refusal the same object is still usable: once the shared table is closed, its next
  // Open succeeds.
  EXPECT_FALSE(exclusive.table.Active());
  shared.table.Close();
  exclusive.table.Open();
  // The other direction: while the file is held exclusively, an ordinary shared Open is turned
  // away.
  EXPECT_THROW(shared.table.Open(), db::EDatabaseError);
  EXPECT_TRUE(exclusive.table.Exclusive());
}

}  // namespace
