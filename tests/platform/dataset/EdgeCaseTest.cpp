// Sequences the forms run on a data set with a grid, an edit and an
// accessor: inserts on empty and short tables, deletes at the ends of an
// order, soft seeks, and the editor writing its text before BeforePost.
#include "DataSetTestUtil.h"

namespace {
using dstest::MakeAdr;
using dstest::Nr;
using dstest::Nrs;
using dstest::RecordingLink;
using dstest::Rows;
using dstest::Set;
using dstest::TempDir;
using Log = std::vector<std::string>;

class DataSetEdgeTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  TempDir dir_;
};

TEST_F(DataSetEdgeTest, InsertCancelAndAppendOnAnEmptyTable) {
  MakeAdr(dir_, 0);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  EXPECT_EQ(grid.RecordCount(), 0);
  s.table.Insert();
  EXPECT_EQ(grid.RecordCount(), 1);
  s.table.Cancel();
  EXPECT_EQ(grid.RecordCount(), 0);
  EXPECT_TRUE(s.table.Bof());
  EXPECT_TRUE(s.table.Eof());
  s.table.Append();
  s.table.FieldByName("NR").SetAsString("00009");
  s.table.Post();
  EXPECT_EQ(grid.RecordCount(), 1);
  EXPECT_FALSE(s.table.Eof());
  EXPECT_EQ(s.Nr(), "00009");
}

TEST_F(DataSetEdgeTest, AppendToAShortTableShowsTheNewRowLast) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  EXPECT_EQ(Rows(grid), Nrs(1, 3));
  s.table.Append();
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  s.table.FieldByName("NR").SetAsString(Nr(4));
  s.table.Post();
  EXPECT_EQ(Rows(grid), Nrs(1, 4));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(s.Nr(), Nr(4));
}

TEST_F(DataSetEdgeTest, DeletedRecordsLeaveAnOrderThatHidesThem) {
  MakeAdr(dir_, 7);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.Last();
  EXPECT_EQ(Rows(grid), Nrs(3, 7));
  s.table.Delete();
  EXPECT_EQ(s.Nr(), Nr(6));
  EXPECT_EQ(Rows(grid), Nrs(2, 6));
  EXPECT_EQ(grid.ActiveRecord(), 4);
  EXPECT_FALSE(s.table.Bof());
  s.table.Next();
  EXPECT_TRUE(s.table.Eof());
  EXPECT_EQ(s.Nr(), Nr(6));
  s.table.First();
  s.table.Delete();
  EXPECT_EQ(s.Nr(), Nr(2));
  EXPECT_EQ(Rows(grid), Nrs(2, 6));
  EXPECT_EQ(grid.ActiveRecord(), 0);
}

TEST_F(DataSetEdgeTest, SoftSeekAndSetOrder) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  s.table.Open();
  s.apollo.SetOrder(1);
  EXPECT_FALSE(s.apollo.SoftSeek("99"));
  EXPECT_FALSE(s.apollo.Found());
  EXPECT_TRUE(s.table.Eof());
  EXPECT_EQ(s.Nr(), Nr(5));
  EXPECT_FALSE(s.apollo.SoftSeek("0000"));
  EXPECT_FALSE(s.table.Eof());
  EXPECT_EQ(s.Nr(), Nr(1));
  EXPECT_FALSE(s.env.SoftSeek());
  s.table.Next();
  EXPECT_EQ(s.Nr(), Nr(2));
  EXPECT_TRUE(s.apollo.Seek("00002"));
  EXPECT_FALSE(s.table.Bof());
  EXPECT_FALSE(s.table.Eof());
  EXPECT_EQ(s.apollo.SetOrder(2), 1);
  EXPECT_EQ(s.Nr(), Nr(2));
  EXPECT_EQ(s.apollo.SetOrder(0), 2);
}

// A move posts a modified edit: the editor writes its text first, so
// BeforePost sees it, and afterwards the editor shows the stored value.
TEST_F(DataSetEdgeTest, FieldLinkUpdateDataBeforePost) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  db::TFieldDataLink edit;
  std::string text;
  Log order;
  edit.OnDataChange = [&](db::TFieldDataLink& l) { text = l.Field() ? l.Field()->Text() : ""; };
  edit.OnUpdateData = [&](db::TFieldDataLink& l) { order.push_back("update"); l.Field()->SetText(text); };
  edit.SetFieldName("NAME");
  edit.SetDataSource(&s.source);
  s.table.BeforePost = [&](db::TTable& t) { order.push_back("beforepost " + t.FieldByName("NAME").AsString()); };
  s.table.Open();
  EXPECT_TRUE(edit.Edit());
  text = "Neu";
  edit.Modified();
  s.table.Next();
  EXPECT_EQ(order, (Log{"update", "beforepost Neu"}));
  s.table.Prior();
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Neu");
  EXPECT_EQ(text, "Neu");
  EXPECT_FALSE(edit.IsModified());
}
}  // namespace

namespace {

// Scroll distances at the ends of a 7-record view in a 5-row window: a move
// clamped by an end scrolls only as far as the records go.
TEST_F(DataSetEdgeTest, ScrollDistancesAtTheEnds) {
  MakeAdr(dir_, 7);
  Set s(dir_);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&s.source);
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  struct Step {
    int moveBy;
    int moved;
    const char* scroll;
    int from;
    int active;
    bool bof, eof;
  };
  const std::vector<Step> steps = {
      {-1, 0, nullptr, 1, 0, true, false},       // at Bof: nothing happens
      {50, 6, "scrolled 2", 3, 4, false, true},   // a page forward past the end
      {1, 0, nullptr, 3, 4, false, true},        // at Eof: nothing happens
      {-1, -1, "scrolled 0", 3, 3, false, false},
      {-50, -5, "scrolled -2", 1, 0, true, false},
      {3, 3, "scrolled 0", 1, 3, false, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.moveBy);
    grid.Clear();
    EXPECT_EQ(s.table.MoveBy(st.moveBy), st.moved);
    if (st.scroll)
      EXPECT_EQ(grid.log, (Log{st.scroll}));
    else
      EXPECT_TRUE(grid.log.empty());
    EXPECT_EQ(Rows(grid), Nrs(st.from, st.from + 4));
    EXPECT_EQ(grid.ActiveRecord(), st.active);
    EXPECT_EQ(s.table.Bof(), st.bof);
    EXPECT_EQ(s.table.Eof(), st.eof);
  }
}

}  // namespace
