// What data sources and links are told, and the rows of the buffer window.
#include "DataSetTestUtil.h"

namespace {

using db::TDataSetState;
using dstest::MakeAdr;
using dstest::Nr;
using dstest::Nrs;
using dstest::RecordingLink;
using dstest::Rows;
using dstest::Set;
using dstest::TempDir;
using Log = std::vector<std::string>;

class DataLinkTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  TempDir dir_;
};

// One link of one row (an edit, the navigator): the notification each
// operation sends.
TEST_F(DataLinkTest, NotificationsPerOperation) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  RecordingLink link;
  link.SetDataSource(&s.source);
  struct Step {
    const char* what;
    std::function<void(Set&)> op;
    Log expected;
  };
  const std::vector<Step> steps = {
      {"Open", [](Set& s) { s.table.Open(); }, {"active", "changed"}},
      {"Next", [](Set& s) { s.table.Next(); }, {"scrolled 1"}},
      {"MoveBy 2", [](Set& s) { s.table.MoveBy(2); }, {"scrolled 2"}},
      {"Next onto the last record", [](Set& s) { s.table.Next(); }, {"scrolled 1"}},
      {"Next on the last record sets Eof", [](Set& s) { s.table.Next(); }, {"scrolled 0"}},
      {"Next at Eof", [](Set& s) { s.table.Next(); }, {}},
      {"First", [](Set& s) { s.table.First(); }, {"changed"}},
      {"Last", [](Set& s) { s.table.Last(); }, {"changed"}},
      {"Edit", [](Set& s) { s.table.Edit(); }, {"editing", "record"}},
      {"field write", [](Set& s) { s.table.FieldByName("NAME").SetAsString("X"); }, {"record NAME"}},
      {"Post", [](Set& s) { s.table.Post(); }, {"update", "browsing", "changed"}},
      {"Append", [](Set& s) { s.table.Append(); }, {"editing", "changed"}},
      {"Cancel", [](Set& s) { s.table.Cancel(); }, {"browsing", "changed"}},
      {"relabel", [](Set& s) { s.table.FieldByName("NR").SetDisplayLabel("Nummer"); }, {"layout"}},
      {"reorder", [](Set& s) { s.table.FieldByName("NR").SetIndex(3); }, {"layout"}},
      {"hide", [](Set& s) { s.table.FieldByName("NR").SetVisible(false); }, {"layout"}},
      {"Delete", [](Set& s) { s.table.Delete(); }, {"changed"}},
      {"Seek", [](Set& s) { s.apollo.SetOrder(1); s.apollo.Seek("00002"); }, {"changed", "changed"}},
      {"source off", [](Set& s) { s.source.SetEnabled(false); }, {"inactive"}},
      {"no notifications while off", [](Set& s) { s.table.First(); }, {}},
      {"source on", [](Set& s) { s.source.SetEnabled(true); }, {"active"}},
      {"Close", [](Set& s) { s.table.Close(); }, {"inactive"}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    link.Clear();
    st.op(s);
    EXPECT_EQ(link.log, st.expected);
  }
}

TEST_F(DataLinkTest, DataSourceEvents) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  Log log;
  s.source.OnDataChange = [&](db::TDataSource&, db::TField* f) {
    log.push_back(f ? "data " + f->FieldName() : "data");
  };
  s.source.OnStateChange = [&](db::TDataSource& src) { log.push_back(std::string("state ") + db::StateName(src.State())); };
  s.source.OnUpdateData = [&](db::TDataSource&) { log.push_back("update"); };
  s.table.Open();
  s.table.Next();
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("Y");
  s.table.Post();
  const Log expected = {"state dsBrowse", "data",        "data",  "state dsEdit", "data",
                        "data NAME",      "update",      "state dsBrowse", "data"};
  EXPECT_EQ(log, expected);
}

// Counted: only the last EnableControls speaks, once, with a layout change;
// a state change while disabled is reported first.
TEST_F(DataLinkTest, DisableControlsNesting) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  RecordingLink link;
  link.SetDataSource(&s.source);
  s.table.Open();
  int dataChanges = 0;
  s.source.OnDataChange = [&](db::TDataSource&, db::TField*) { ++dataChanges; };
  int afterScroll = 0;
  s.table.AfterScroll = [&](db::TTable&) { ++afterScroll; };
  link.Clear();
  s.table.DisableControls();
  s.table.DisableControls();
  s.table.Next();
  s.table.Next();
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("Z");
  s.table.Post();
  EXPECT_TRUE(link.log.empty());
  s.table.EnableControls();
  EXPECT_TRUE(link.log.empty()) << "still disabled once";
  EXPECT_TRUE(s.table.ControlsDisabled());
  EXPECT_EQ(dataChanges, 0);
  EXPECT_EQ(afterScroll, 2) << "the data set's own events still fire";
  s.table.EnableControls();
  EXPECT_EQ(link.log, (Log{"layout"}));
  EXPECT_EQ(dataChanges, 1);
  EXPECT_FALSE(s.table.ControlsDisabled());
  s.table.EnableControls();  // unbalanced: harmless
  EXPECT_EQ(link.log.size(), 1u);

  // An edit begun while disabled: the link learns the state, then the layout.
  link.Clear();
  s.table.DisableControls();
  s.table.Edit();
  s.table.EnableControls();
  EXPECT_EQ(link.log, (Log{"editing", "layout"}));
  s.table.Cancel();
}

// A grid's window of 5 rows over 20 records in NR order: moves inside the
// window change only the active row, moves past it scroll, and reading the
// rows never moves the data set.
TEST_F(DataLinkTest, BufferWindowWhileScrolling) {
  MakeAdr(dir_, 20);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  EXPECT_EQ(grid.RecordCount(), 5);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(Rows(grid), Nrs(1, 5));
  struct Step {
    const char* what;
    int moveBy;  // 0: Last, 99: First
    std::string scroll;
    int active;
    int from;  // first NR shown
    std::string current;
  };
  const std::vector<Step> steps = {
      {"Next inside", 1, "scrolled 0", 1, 1, Nr(2)},
      {"to the bottom row", 3, "scrolled 0", 4, 1, Nr(5)},
      {"past the bottom", 1, "scrolled 1", 4, 2, Nr(6)},
      {"a page down", 5, "scrolled 5", 4, 7, Nr(11)},
      {"back inside", -4, "scrolled 0", 0, 7, Nr(7)},
      {"past the top", -2, "scrolled -2", 0, 5, Nr(5)},
      {"Last", 0, "changed", 4, 16, Nr(20)},
      {"First", 99, "changed", 0, 1, Nr(1)},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    grid.Clear();
    if (st.moveBy == 0)
      s.table.Last();
    else if (st.moveBy == 99)
      s.table.First();
    else
      s.table.MoveBy(st.moveBy);
    ASSERT_EQ(grid.log.size(), 1u);
    EXPECT_EQ(grid.log[0], st.scroll);
    EXPECT_EQ(grid.ActiveRecord(), st.active);
    EXPECT_EQ(Rows(grid), Nrs(st.from, st.from + 4));
    EXPECT_EQ(s.Nr(), st.current) << "reading the rows left the data set where it was";
  }
}

TEST_F(DataLinkTest, WindowFollowsTheIndexOrderAndShortTables) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(2);  // NAME runs backwards
  s.table.First();
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(Rows(grid), (std::vector<std::string>{Nr(3), Nr(2), Nr(1)}));
  s.table.Last();
  EXPECT_EQ(grid.ActiveRecord(), 2);
  // A seek centres nothing it cannot: three rows, the found one active.
  EXPECT_TRUE(s.apollo.Seek("N02"));
  EXPECT_EQ(grid.ActiveRecord(), 1);
  EXPECT_EQ(s.Nr(), Nr(2));
  // A smaller link on the same data set sees its own slice holding the
  // current record.
  RecordingLink small;
  small.SetBufferCount(2);
  small.SetDataSource(&s.source);
  EXPECT_EQ(small.RecordCount(), 2);
  small.SetActiveRecord(small.ActiveRecord());
  EXPECT_EQ(s.Nr(), Nr(2));
}

TEST_F(DataLinkTest, WindowShowsTheNewRowWhileInserting) {
  MakeAdr(dir_, 8);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.table.First();
  s.table.Append();
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(Rows(grid), (std::vector<std::string>{Nr(6), Nr(7), Nr(8), ""}));
  s.table.FieldByName("NR").SetAsString("00009");
  EXPECT_EQ(Rows(grid).back(), "00009");
  s.table.Post();
  EXPECT_EQ(Rows(grid), Nrs(6, 9));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  s.table.First();
  s.table.Next();
  s.table.Insert();
  EXPECT_EQ(grid.ActiveRecord(), 1);
  EXPECT_EQ(Rows(grid), (std::vector<std::string>{Nr(1), "", Nr(2), Nr(3)}));
  s.table.Cancel();
  EXPECT_EQ(s.Nr(), Nr(2));
  EXPECT_EQ(Rows(grid), Nrs(1, 4));
}

// The data-aware edit's link: bound by name, loaded on every record change,
// writes only what was modified, and loses a field that goes away.
TEST_F(DataLinkTest, FieldDataLink) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  db::TFieldDataLink link;
  std::string shown;
  bool writable = false;
  link.OnDataChange = [&](db::TFieldDataLink& l) { shown = l.Field() ? l.Field()->Text() : "<kein Feld>"; };
  link.OnEditingChange = [&](db::TFieldDataLink& l) { writable = l.Editing(); };
  link.OnUpdateData = [&](db::TFieldDataLink& l) { l.Field()->SetAsString(shown); };
  link.SetFieldName("name");
  link.SetDataSource(&s.source);
  EXPECT_EQ(link.Field(), nullptr);
  s.table.Open();
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(shown, "N03");
  s.table.Next();
  EXPECT_EQ(shown, "N02");
  EXPECT_FALSE(writable);
  EXPECT_TRUE(link.Edit()) << "AutoEdit puts the data set into edit state";
  EXPECT_EQ(s.table.State(), TDataSetState::dsEdit);
  EXPECT_TRUE(writable);
  shown = "Geändert";
  link.Modified();
  s.table.Post();
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Geändert");
  EXPECT_FALSE(writable);
  // An unmodified link writes nothing.
  s.table.Edit();
  shown = "nicht geschrieben";
  s.table.Post();
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Geändert");
  EXPECT_EQ(shown, "Geändert") << "the post reloaded the edit";
  // Without AutoEdit the link cannot start an edit.
  s.source.AutoEdit = false;
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(s.table.State(), TDataSetState::dsBrowse);
  // The dynamic field goes with Close.
  s.table.Close();
  EXPECT_EQ(link.Field(), nullptr);
  EXPECT_EQ(shown, "<kein Feld>");
  // While controls are disabled the link is not told of the close, but the
  // destroyed field still detaches.
  s.table.Open();
  ASSERT_NE(link.Field(), nullptr);
  s.table.DisableControls();
  s.table.Close();
  EXPECT_EQ(link.Field(), nullptr);
  s.table.EnableControls();
}

// A field link moved from one open table's source to another's shows and
// writes the other table's field (an edit bound to a second cursor).
TEST_F(DataLinkTest, FieldLinkMovedToAnotherOpenTable) {
  MakeAdr(dir_, 3);
  Set a(dir_);
  Set b(dir_);
  a.table.Open();
  b.table.Open();
  b.table.Next();
  db::TFieldDataLink link;
  std::string shown;
  link.OnDataChange = [&](db::TFieldDataLink& l) { shown = l.Field() ? l.Field()->Text() : "<kein Feld>"; };
  link.SetFieldName("NAME");
  link.SetDataSource(&a.source);
  EXPECT_EQ(shown, "N03");
  link.SetDataSource(&b.source);
  EXPECT_EQ(shown, "N02");
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(link.Field(), &b.table.FieldByName("NAME"));
  b.table.Next();
  EXPECT_EQ(shown, "N01") << "it follows the new table";
  a.table.Next();
  EXPECT_EQ(shown, "N01") << "and no longer the old one";
  link.SetDataSource(&a.source);
  EXPECT_EQ(shown, "N02");
}

TEST_F(DataLinkTest, DestroyedSourceAndLinkDetach) {
  MakeAdr(dir_, 2);
  Set s(dir_);
  s.table.Open();
  RecordingLink link;
  {
    db::TDataSource src;
    src.SetDataSet(&s.table);
    link.SetDataSource(&src);
    EXPECT_TRUE(link.Active());
    {
      RecordingLink shortLived;
      shortLived.SetDataSource(&src);
    }
    EXPECT_EQ(src.Links().size(), 1u);
  }
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_FALSE(link.Active());
  s.table.Next();  // the table no longer knows the source
  EXPECT_EQ(s.Nr(), Nr(2));
}

}  // namespace

namespace {

class DataLinkMoreTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  dstest::TempDir dir_;
};

// Memo texts of the other rows come through the cursor, which returns to the
// current record.
TEST_F(DataLinkMoreTest, MemoOfOtherRows) {
  dstest::MakeAdr(dir_, 4);
  dstest::Set s(dir_);
  s.table.Open();
  for (int i = 0; i < 4; ++i) {
    s.table.Edit();
    s.table.FieldByName("BEMERK").SetAsString("Bemerkung " + std::to_string(i + 1));
    s.table.Post();
    s.table.Next();
  }
  s.table.First();
  s.table.Next();
  dstest::RecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&s.source);
  std::vector<std::string> memos;
  const int old = grid.ActiveRecord();
  for (int r = 0; r < grid.RecordCount(); ++r) {
    grid.SetActiveRecord(r);
    memos.push_back(s.table.FieldByName("BEMERK").AsString());
    EXPECT_EQ(s.table.FieldByName("BEMERK").DisplayText(), "(MEMO)");
  }
  grid.SetActiveRecord(old);
  EXPECT_EQ(memos, (std::vector<std::string>{"Bemerkung 1", "Bemerkung 2", "Bemerkung 3", "Bemerkung 4"}));
  EXPECT_EQ(s.apollo.RecNo(), 2u);
  EXPECT_EQ(s.table.FieldByName("BEMERK").AsString(), "Bemerkung 2");
}

// Two sources on one table (a grid and the edits of a second page) both hear
// every move; the accessor's positioning posts a pending edit first.
TEST_F(DataLinkMoreTest, TwoSourcesAndSeekWhileEditing) {
  dstest::MakeAdr(dir_, 3);
  dstest::Set s(dir_);
  db::TDataSource second;
  second.SetDataSet(&s.table);
  dstest::RecordingLink a;
  dstest::RecordingLink b;
  a.SetDataSource(&s.source);
  b.SetDataSource(&second);
  s.table.Open();
  a.Clear();
  b.Clear();
  s.table.Next();
  EXPECT_EQ(a.log, (std::vector<std::string>{"scrolled 1"}));
  EXPECT_EQ(b.log, a.log);
  s.apollo.SetOrder(1);
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("geändert");
  EXPECT_TRUE(s.apollo.Seek("00003"));
  EXPECT_EQ(s.table.State(), db::TDataSetState::dsBrowse);
  s.apollo.GoTo(2);
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "geändert") << "posted, not dropped";
}

// A grid sees the end of the table after a seek that misses.
TEST_F(DataLinkMoreTest, MissedSeekShowsTheLastRows) {
  dstest::MakeAdr(dir_, 10);
  dstest::Set s(dir_);
  dstest::RecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  EXPECT_FALSE(s.apollo.Seek("99999"));
  EXPECT_TRUE(s.table.Eof());
  EXPECT_EQ(grid.ActiveRecord(), grid.RecordCount() - 1);
  EXPECT_EQ(dstest::Rows(grid), dstest::Nrs(7, 10));
}

}  // namespace

namespace {

// Changes begun while controls are disabled still show the rows around the
// record once they are enabled again.
TEST_F(DataLinkMoreTest, RowsStayWhileEditingAcrossDisableControls) {
  dstest::MakeAdr(dir_, 6);
  dstest::Set s(dir_);
  dstest::RecordingLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.table.DisableControls();
  s.table.MoveBy(2);
  s.table.Edit();
  s.table.EnableControls();
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(dstest::Rows(grid), dstest::Nrs(1, 3));
  s.table.Cancel();
  s.table.DisableControls();
  s.table.Append();
  s.table.EnableControls();
  EXPECT_EQ(dstest::Rows(grid), (std::vector<std::string>{dstest::Nr(5), dstest::Nr(6), ""}));
  s.table.Cancel();
}

}  // namespace

namespace {

// Another user deletes a shown record: Refresh re-reads the rows; our own
// delete in a grid closes the gap at once.
TEST_F(DataLinkMoreTest, RowsAfterDeletes) {
  const std::string path = dstest::MakeAdr(dir_, 8);
  dstest::Set s(dir_);
  dstest::RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  EXPECT_EQ(dstest::Rows(grid), dstest::Nrs(1, 5));
  {
    xb::WorkArea other(std::make_shared<xb::Environment>());
    other.Open(path);
    other.GoTo(3);
    other.Delete();
  }
  s.table.Refresh();
  EXPECT_EQ(dstest::Rows(grid), (std::vector<std::string>{dstest::Nr(1), dstest::Nr(2), dstest::Nr(4), dstest::Nr(5),
                                                          dstest::Nr(6)}));
  s.table.Next();
  s.table.Delete();
  EXPECT_EQ(s.Nr(), dstest::Nr(4));
  EXPECT_EQ(grid.ActiveRecord(), 1);
  EXPECT_EQ(dstest::Rows(grid), (std::vector<std::string>{dstest::Nr(1), dstest::Nr(4), dstest::Nr(5), dstest::Nr(6),
                                                          dstest::Nr(7)}));
}

}  // namespace

namespace {

// A data-aware edit shows the record the data set stands on once the
// controls are enabled again, although its field object stayed the same.
TEST_F(DataLinkMoreTest, FieldLinkReloadsAfterEnableControls) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  db::TFieldDataLink edit;
  std::vector<std::string> shown;
  edit.OnDataChange = [&](db::TFieldDataLink& l) { shown.push_back(l.Field() ? l.Field()->AsString() : "-"); };
  edit.SetFieldName("NR");
  edit.SetDataSource(&s.source);
  s.table.Open();
  db::TField* const field = edit.Field();
  shown.clear();
  s.table.DisableControls();
  s.table.Next();
  s.table.Next();
  EXPECT_TRUE(shown.empty());
  s.table.EnableControls();
  EXPECT_EQ(shown, (std::vector<std::string>{Nr(3)}));
  EXPECT_EQ(edit.Field(), field);
}

// A jump backwards past the whole window scrolls it backwards by all its
// rows; forwards by all its rows the other way.
TEST_F(DataLinkMoreTest, JumpPastTheWholeWindowScrollsTowardsTheMove) {
  MakeAdr(dir_, 20);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.Last();
  struct Step {
    int moveBy;
    const char* scroll;
    int from;
    int current;
  };
  const std::vector<Step> steps = {
      {-9, "scrolled -5", 11, 11},
      {-8, "scrolled -5", 3, 3},
      {12, "scrolled 5", 11, 15},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.moveBy);
    grid.Clear();
    s.table.MoveBy(st.moveBy);
    EXPECT_EQ(grid.log, (Log{st.scroll}));
    EXPECT_EQ(Rows(grid), Nrs(st.from, st.from + 4));
    EXPECT_EQ(s.Nr(), Nr(st.current));
  }
}

}  // namespace
