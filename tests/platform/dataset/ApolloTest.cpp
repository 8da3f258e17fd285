// The engine accessor and its environment on real tables.
#include "DataSetTestUtil.h"

namespace {

using dstest::MakeAdr;
using dstest::Nr;
using dstest::Set;
using dstest::TempDir;

class ApolloTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  TempDir dir_;
};

// Counts by walking the table, so it sees only what the current order and query let through. It
// leaves the table at its end.
int Count(db::TTable& t) {
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) ++n;
  return n;
}

TEST_F(ApolloTest, SeekFoundAndMissed) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  s.table.Open();
  // SetOrder returns the order that was active before; 0 is the natural order of a freshly opened
  // table. A seek needs an index order, so this call comes first.
  EXPECT_EQ(s.apollo.SetOrder(1), 0);
  EXPECT_TRUE(s.apollo.Seek("00002"));
  EXPECT_TRUE(s.apollo.Found());
  EXPECT_EQ(s.Nr(), Nr(2));
  EXPECT_FALSE(s.table.Eof());
  // A miss leaves the table at its end: Eof, on the last record.
  EXPECT_FALSE(s.apollo.Seek("00009"));
  EXPECT_FALSE(s.apollo.Found());
  EXPECT_TRUE(s.table.Eof());
  EXPECT_FALSE(s.table.Bof());
  EXPECT_EQ(s.Nr(), Nr(5));
  // After the miss the table still holds the last record, so Prior goes to record 4 and not to
  // record 5.
  s.table.Prior();
  EXPECT_EQ(s.Nr(), Nr(4));
  // Soft seek for one call lands on the next higher key.
  s.apollo.SetOrder(2);
  // "N025" sorts between "N02" and "N03", so the table lands on "N03". The result is still false,
  // because the key itself was not found.
  EXPECT_FALSE(s.apollo.SoftSeek("N025"));
  EXPECT_FALSE(s.table.Eof());
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "N03");
  EXPECT_FALSE(s.env.SoftSeek()) << "the switch is back";
}

TEST_F(ApolloTest, NaturalOrderSeekIsAnEngineError) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  s.table.Open();
  try {
    s.apollo.Seek("x");
    // Reached only if the seek did not throw, which would be the error here.
    FAIL();
  } catch (const db::EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), xb::kErrNoTag);
  }
}

TEST_F(ApolloTest, OrdersAndTags) {
  MakeAdr(dir_, 3);
  Set s(dir_);
  s.table.Open();
  EXPECT_EQ(s.apollo.OrderCount(), 2);
  EXPECT_EQ(s.apollo.TagName(1), "SNR");
  EXPECT_EQ(s.apollo.OrderKey(2), "UPPER(NAME)");
  // A tag number past the end gives an empty name, whereas SetOrder with such a number throws.
  EXPECT_EQ(s.apollo.TagName(3), "");
  EXPECT_EQ(s.apollo.SetOrder(2), 0);
  EXPECT_EQ(s.apollo.Order(), 2);
  s.table.First();
  // The names run against the numbers: of three records the third is "N01" and the first "N03", so
  // the NAME order begins with record 3.
  EXPECT_EQ(s.Nr(), Nr(3));
  s.table.Next();
  EXPECT_EQ(s.apollo.SetOrder(1), 2) << "the previous order";
  EXPECT_EQ(s.Nr(), Nr(2)) << "the record stays current";
  try {
    s.apollo.SetOrder(7);
    FAIL();
  } catch (const db::EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), xb::kErrNoTag);
  }
  // Key values: the current order's and a named tag's.
  EXPECT_EQ(s.apollo.CurrentKey().str, Nr(2));
  EXPECT_EQ(s.apollo.KeyValue("SNAME").str.substr(0, 3), "N02");
}

TEST_F(ApolloTest, ExactAndSoftSeekLivePerEnvironment) {
  MakeAdr(dir_, 3);
  Set exact(dir_);
  Set loose(dir_);
  // Both tables read the same file; only the environments differ, so any difference in the seeks
  // comes from their settings.
  loose.env.SetExact(false);
  exact.table.Open();
  loose.table.Open();
  exact.apollo.SetOrder(2);
  loose.apollo.SetOrder(2);
  EXPECT_FALSE(exact.apollo.Seek("N0")) << "Exact pads the short key";
  EXPECT_TRUE(loose.apollo.Seek("N0")) << "without Exact a prefix matches";
  EXPECT_EQ(loose.table.FieldByName("NAME").AsString(), "N01");
  // A setting changed later takes effect at the next call.
  exact.env.SetExact(false);
  EXPECT_TRUE(exact.apollo.Seek("N0"));
  exact.env.SetSoftSeek(true);
  // "N015" lies between "N01" and "N02": soft seek moves on to "N02" but reports no exact hit.
  EXPECT_FALSE(exact.apollo.Seek("N015"));
  EXPECT_EQ(exact.table.FieldByName("NAME").AsString(), "N02");
  EXPECT_FALSE(loose.apollo.Seek("N015"));
  EXPECT_TRUE(loose.table.Eof()) << "the other environment has no soft seek";
}

TEST_F(ApolloTest, QueryRestrictsTheTable) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  s.table.Open();
  // The table opens on record 1, so this renames that record; the text queries below look for it.
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("Müller");
  s.table.Post();
  // MENGE equals the record's position here, so of five records 3, 4 and 5 match. Query returns
  // the number of hits.
  EXPECT_EQ(s.apollo.Query("MENGE >= 3"), 3u);
  EXPECT_TRUE(s.apollo.QueryActive());
  EXPECT_EQ(s.Nr(), Nr(3)) << "on the first hit";
  EXPECT_EQ(Count(s.table), 3);
  s.apollo.SetOrder(1);
  EXPECT_TRUE(s.apollo.Seek("00004"));
  EXPECT_FALSE(s.apollo.Seek("00001")) << "a seek stays inside the query";
  // An empty expression lifts the query. Its result 0 does not mean that no record is visible: all
  // five are back.
  EXPECT_EQ(s.apollo.Query(""), 0u);
  EXPECT_FALSE(s.apollo.QueryActive());
  EXPECT_EQ(Count(s.table), 5);
  // Typed text goes in as a quoted literal, umlauts included.
  EXPECT_EQ(s.apollo.Query("NAME == " + db::QuoteString("Müller")), 1u);
  EXPECT_EQ(s.Nr(), Nr(1));
  EXPECT_EQ(s.apollo.Query("UPPER(NAME) == " + db::QuoteString("MÜLLER")), 1u);
  // The quote mark inside the name would end the literal early, so QuoteString has to produce a
  // text the engine can still parse. The query is valid and has no hits, which leaves the table at
  // both ends at once.
  EXPECT_EQ(s.apollo.Query("NAME == " + db::QuoteString("Nie\"mand")), 0u);
  EXPECT_TRUE(s.table.Bof());
  EXPECT_TRUE(s.table.Eof());
  EXPECT_THROW(s.apollo.Query("MENGE >"), db::EDBEngineError);
}

TEST_F(ApolloTest, QueryBitsMakeTheHitSet) {
  MakeAdr(dir_, 5);
  Set s(dir_);
  s.table.Open();
  s.apollo.Query("");
  // With no query active, the first bit call starts from an empty hit set, not from all records.
  // That is why record 3, whose bit is never set, does not appear below.
  s.apollo.SetQueryBit(1, false);  // an empty query first
  s.apollo.SetQueryBit(2, true);
  s.apollo.SetQueryBit(4, true);
  // The bits change the hit set behind the table's back; Resync makes the table read its records
  // again under the new set.
  s.table.Resync();
  EXPECT_EQ(s.apollo.QueryCount(), 2u);
  EXPECT_TRUE(s.apollo.QueryBit(4));
  s.table.First();
  EXPECT_EQ(s.Nr(), Nr(2));
  s.table.Next();
  EXPECT_EQ(s.Nr(), Nr(4));
  s.table.Next();
  EXPECT_TRUE(s.table.Eof());
}

TEST_F(ApolloTest, RecordNumbersAndGoTo) {
  MakeAdr(dir_, 4);
  Set s(dir_);
  s.table.Open();
  s.apollo.SetOrder(2);
  s.apollo.GoTo(3);
  EXPECT_EQ(s.apollo.RecNo(), 3u);
  EXPECT_EQ(s.Nr(), Nr(3));
  EXPECT_FALSE(s.table.Eof());
  s.table.Next();  // in NAME order record 2 follows record 3
  EXPECT_EQ(s.Nr(), Nr(2));
  // A record number beyond the four present ends like a missed seek, at Eof on the last record,
  // and does not throw.
  s.apollo.GoTo(99);
  EXPECT_TRUE(s.table.Eof());
  EXPECT_EQ(s.apollo.RecNo(), 1u) << "the last record of the NAME order";
  EXPECT_EQ(s.apollo.RecCount(), 4u);
}

TEST_F(ApolloTest, EvaluateGivesUtf8) {
  MakeAdr(dir_, 1);
  Set s(dir_);
  s.table.Open();
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("müller");
  s.table.Post();
  const xb::Value v = s.apollo.Evaluate("UPPER(NAME)");
  ASSERT_EQ(v.type, xb::ValueType::Char);
  // The result is UTF-8, where "Ü" takes two bytes, so the six letters are seven bytes; the rest
  // of the field is cut off.
  EXPECT_EQ(v.str.substr(0, 7), "MÜLLER");
  EXPECT_EQ(s.apollo.Evaluate("MENGE + 1").num, 2.0);
  EXPECT_EQ(s.apollo.SetSystemProperty(1009, xb::Value()).type, xb::ValueType::Nil);
}

// The table is first opened shared, where building a tag must fail, and then again exclusively,
// where the same work succeeds.
TEST_F(ApolloTest, CreateTagAndPackNeedExclusiveUse) {
  MakeAdr(dir_, 5, false);
  Set s(dir_);
  s.table.Open();
  try {
    s.apollo.CreateTag("SNR", "NR", false);
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.code(), 11025) << "exclusive use required";
  }
  s.table.Close();
  // Exclusive use is decided when the file is opened, so the table is closed, switched and opened
  // again.
  s.table.SetExclusive(true);
  s.table.Open();
  std::vector<int> progress;
  s.apollo.SetGaugeHook([&](int p) { progress.push_back(p); });
  EXPECT_EQ(s.apollo.CreateTag("SNR", "NR", false, ".not.deleted()"), 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // A delete moves the table on to the next record. From record 1 this removes 2, steps from 3 to
  // 4 and removes that, so 1, 3 and 5 remain.
  s.table.Next();
  s.table.Delete();
  s.table.Next();
  s.table.Delete();
  // Emptied so that the 100 checked below comes from Pack and not from building the tag.
  progress.clear();
  s.apollo.Pack();
  EXPECT_EQ(s.table.RecordCount(), 3u);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(s.table.Bof());
  EXPECT_EQ(s.Nr(), Nr(1));
  s.apollo.SetOrder(1);
  // Walking the tag's order shows that the index still fits the records after they were moved
  // together.
  EXPECT_EQ(Count(s.table), 3);
}

TEST_F(ApolloTest, WithoutTableOrEnvironment) {
  db::TApollo lone;
  EXPECT_THROW(lone.Table(), db::EDatabaseError);
  MakeAdr(dir_, 1);
  db::TTable t;
  t.SetDatabaseName(dir_.path());
  t.SetTableName("ADR.DBF");
  db::TDataSource src;
  src.SetDataSet(&t);
  // The accessor reaches its table only through a data source, and a connected but closed table is
  // still an error.
  lone.SetDataSource(&src);
  EXPECT_THROW(lone.Seek("x"), db::EDatabaseError) << "the table is closed";
  t.Open();
  EXPECT_FALSE(t.Environment()->Exact()) << "the engine's defaults without an environment";
}

TEST_F(ApolloTest, GermanDateFormatBecomesTheProgramWideShortDateFormat) {
  // The starting values differ from the German ones on purpose, so the test can see that setting
  // one environment changes the program-wide formats.
  rtl::FormatSettings().ShortDateFormat = "mm/dd/yy";
  rtl::FormatSettings().DateSeparator = '/';
  db::TApolloEnv env;
  env.SetDateFormat(xb::DateFormat::German);
  EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(rtl::FormatSettings().DateSeparator, '.');
  EXPECT_EQ(env.DateFormat(), xb::DateFormat::German);
}

}  // namespace

namespace {

class ApolloMoreTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  dstest::TempDir dir_;
};

// Type 4 tables hold DOS text: with translation on, texts read and written
// through the fields are code page 850 in the file.
TEST_F(ApolloMoreTest, OemTranslation) {
  const std::string path = dstest::MakeAdr(dir_, 1, false);
  {
    // Writes the raw bytes through the engine, past the table's translation. The block closes this
    // work area before the table opens the same file.
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    wa.Open(path);
    wa.GoTo(1);
    wa.Edit();
    wa.SetRaw(wa.F("NAME"), "Gr\x94\xE1" "e");  // "Größe" in code page 850
    wa.Post();
  }
  dstest::Set s(dir_);
  s.table.SetTableType(4);
  s.table.Open();
  s.apollo.SetTranslate(true);
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Größe");
  s.table.Edit();
  s.table.FieldByName("NAME").SetAsString("Bär");
  s.table.Post();
  // Raw access shows what is really stored: "ä" is the single byte 0x84 in code page 850. Reading
  // the field would translate it back and hide a wrong byte.
  EXPECT_EQ(s.apollo.WorkArea().GetRaw(s.apollo.WorkArea().F("NAME")).substr(0, 3), "B\x84r");
  EXPECT_EQ(s.table.FieldByName("NAME").AsString(), "Bär");
}

// A record appended while a query is active is written and current, even
// though the query (evaluated when it was set) does not count it.
TEST_F(ApolloMoreTest, AppendUnderAQuery) {
  dstest::MakeAdr(dir_, 4);
  dstest::Set s(dir_);
  // An attached link with three rows plays the grid, so the append also has to keep a display's
  // buffer valid.
  dstest::RecordingLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&s.source);
  s.table.Open();
  EXPECT_EQ(s.apollo.Query("MENGE <= 2"), 2u);
  s.table.Append();
  s.table.FieldByName("NR").SetAsString("00009");
  // This value meets the condition, so the record is left out of the hits only because the query
  // ran before it existed.
  s.table.FieldByName("MENGE").SetAsInteger(1);
  s.table.Post();
  EXPECT_EQ(s.Nr(), "00009");
  EXPECT_EQ(s.apollo.RecNo(), 5u);
  EXPECT_GE(grid.RecordCount(), 1);
  // RecordCount covers the whole table, the four old records and the new one, and is not limited
  // by the query.
  EXPECT_EQ(s.table.RecordCount(), 5u);
  EXPECT_EQ(s.apollo.Query("MENGE <= 2"), 3u) << "set again, the query counts it";
}

}  // namespace
