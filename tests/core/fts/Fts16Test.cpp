/*
 * Checks the full-text search from the bottom up: the normalising of texts, then the index
 * component by itself, then building and searching against a real table in a temporary directory.
 * What holds it together is that entry n of the index belongs to record n of the table. Texts are
 * normalised and written as one entry per record; a search normalises its terms likewise, asks the
 * index, can check the hits against the records, and leaves them as the visible records. A table
 * must be filled before Build, and Build must run before Search can find anything.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/fts/Fts16.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace {

using kelvo::FtsNormalize;
using kelvo::FtsNormalizeAnsi;
using kelvo::TFts;
using kelvo::TFtsMode;

using TempDir = testsupport::TempDir;

// The lock wait of 500 ms bounds how long the test with a second component on a locked index has
// to wait.
fts::Options Fast() {
  fts::Options o;
  o.sync = false;
  o.lockTimeoutMs = 500;
  return o;
}

// Plain letters become capitals, so the lower-case n, s and p stand out as marks: each run of
// digits is enclosed in n, a hyphen or slash gives s, a comma, dot or colon gives p. Thus "5.3"
// becomes n5n, p, n3n. A colon followed by a backslash ends the text and takes the drive letter
// already written with it, which leaves "BILD " of the bitmap path.
TEST(FtsNormalize, Cases) {
  struct Case {
    const char* in;  // UTF-8
    const char* out;  // UTF-8
  } cases[] = {
      {"Müller-Lüdenscheid, 5.3", "MUELLERsLUEDENSCHEIDp n5npn3n"},
      {"Bild C:\\TEMP\\X.BMP", "BILD "},
      {"C:\\X", ""},
      {"a1b22", "An1nBn22n"},
      {"é", "é"},
      {"12-3", "n12nsn3n"},
      {"7", "n7n"},
      {"Öl/Äste\\Übel", "OELsAESTEsUEBEL"},
      {"Straße", "STRASSE"},
      {"Zeit 12:30", "ZEIT n12npn30n"},  // ":" without "\" after it
      {"A:", "Ap"},
      {":\\REST", ""},  // nothing written yet: nothing to remove
      {"ÀÉÎ àçñ", "ÀÉÎ àçñ"},  // other letters as they are
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FtsNormalize(c.in).Utf8(), c.out) << c.in;
  // The same on Windows-1252 bytes.
  EXPECT_EQ(FtsNormalizeAnsi("M\xFC" "ller").Ansi(), "MUELLER");
}

TEST(FtsNormalize, IsCutTo255Bytes) {
  EXPECT_EQ(FtsNormalize(std::string(300, 'a')).Ansi(), std::string(255, 'A'));
  // Expansion counts: 200 umlauts become 400 letters, cut to 255.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ä";
  EXPECT_EQ(FtsNormalize(umlauts).Ansi().size(), 255u);
}

// Add returns the number of the entry it wrote, and SetQuery the number of hits, which NextRec
// then hands out until it returns 0.
TEST(TFts, RoundTripWithUtf8Texts) {
  TempDir dir;
  const std::string file = dir.File("ADRESSEN.TS1");
  TFts fts;
  fts.SetOptions(Fast());
  const int h = fts.CreateIndex(file);
  ASSERT_GT(h, 0) << fts.LastError();
  EXPECT_EQ(fts.Handle(), h);
  EXPECT_EQ(fts.Add("Müller-Lüdenscheid"), 1);
  EXPECT_EQ(fts.Add("Meier Straße 5"), 2);
  // Replacing beyond the end extends the index to that number and leaves a gap at 3, so entry
  // numbers can go on matching record numbers.
  EXPECT_TRUE(fts.Replace("Schulze", 4));  // record 3 was not indexed
  EXPECT_EQ(fts.NumRecs(), 4);
  EXPECT_TRUE(fts.Close());
  EXPECT_LT(fts.Handle(), 0);

  ASSERT_GT(fts.Open(file, TFtsMode::Search), 0);
  // Both terms must occur, but not at the start of a word: LUED is found inside
  // MUELLERsLUEDENSCHEID.
  EXPECT_EQ(fts.SetQuery("müll lüd"), 1);
  EXPECT_EQ(fts.NextRec(), 1);
  EXPECT_EQ(fts.NextRec(), 0);
  EXPECT_EQ(fts.SetQuery("strasse"), 1);  // ß and ss meet
  EXPECT_EQ(fts.NextRec(), 2);
  EXPECT_EQ(fts.SetQuery("5"), 1);  // "n5n"
  EXPECT_EQ(fts.SetQuery("schul"), 1);
  EXPECT_EQ(fts.NextRec(), 4);
  EXPECT_EQ(fts.Add("X"), 0);  // opened for searching
  EXPECT_FALSE(fts.LastError().empty());
  fts.Close();

  // Verify compares two texts that are already normalised and works while the component is closed.
  // Without "verzinkt" the second term has no match, so one matching term is not enough.
  EXPECT_TRUE(fts.Verify(FtsNormalize("Schraube M8 verzinkt"), FtsNormalize("schraub verz"), 2));
  EXPECT_FALSE(fts.Verify(FtsNormalize("Schraube M8"), FtsNormalize("schraub verz"), 2));

  TFts other;
  other.SetOptions(Fast());
  EXPECT_LT(other.Open(dir.File("FEHLT.TS1"), TFtsMode::Search), 0);
  EXPECT_FALSE(other.LastError().empty());
  EXPECT_EQ(other.NumRecs(), 0);
  // Without an open index the answer is -1, which keeps it apart from 0, a query without hits.
  EXPECT_EQ(other.SetQuery("X"), -1);
  // Update is exclusive: a second component waits, then gives up.
  ASSERT_GT(fts.Open(file, TFtsMode::Update), 0);
  EXPECT_EQ(other.Open(file, TFtsMode::Search), -2);
}

// The table name selects the fields to be indexed. A name without its own list falls back to
// KURZTEXT, as the lower-case spelling shows.
TEST(FtsRecordText, FieldsByTable) {
  EXPECT_EQ(kelvo::FtsFieldsOf("ADRESSEN.DBF"),
            (std::vector<std::string>{"FA_TITEL", "NAME", "NAME2", "ANSPRECH", "ORT"}));
  EXPECT_EQ(kelvo::FtsFieldsOf("DOKUMENT.DBF"), (std::vector<std::string>{"BETREFF", "TYPUNDNR"}));
  EXPECT_EQ(kelvo::FtsFieldsOf("MATERIAL.DBF"), (std::vector<std::string>{"KURZTEXT"}));
  EXPECT_EQ(kelvo::FtsFieldsOf("adressen.dbf"), (std::vector<std::string>{"KURZTEXT"}));  // exact names only
  EXPECT_EQ(kelvo::FtsIndexPath("/daten/ADRESSEN.DBF"), "/daten/ADRESSEN.TS1");
}

// ---------------------------------------------------------------------------
// Build and search on a real table

class Recorder : public kelvo::FtsMessages {
 public:
  bool answer = true;
  // The first character gives the kind of message: "?" a question, "!" a warning, "i" an
  // information. Busy calls are not logged, so an empty log means that the user was shown nothing.
  std::vector<std::string> log;
  // Back at 0 after a search only if each BeginBusy was followed by its EndBusy, also when the
  // search fails.
  int busy = 0;
  bool ConfirmWarning(const std::string& text) override {
    log.push_back("?" + text);
    return answer;
  }
  void Warning(const std::string& text) override { log.push_back("!" + text); }
  void Information(const std::string& text) override { log.push_back("i" + text); }
  void BeginBusy() override { ++busy; }
  void EndBusy() override { --busy; }
};

class FtsTableTest : public ::testing::Test {
 protected:
  // Record n receives texts[n - 1], converted to the table's Windows-1252. The index options are
  // set here too, so a test that skips this method must set them itself.
  void MakeMaterial(const std::vector<std::string>& texts) {
    path_ = dir_.File("MATERIAL.DBF");
    xb::CreateTable(path_, {{"NUMMER", 'C', 10, 0, 0}, {"KURZTEXT", 'C', 80, 0, 0}});
    area_.Open(path_);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      area_.Append();
      area_.SetString(area_.F("NUMMER"), std::to_string(i + 1));
      area_.SetString(area_.F("KURZTEXT"), charset::Utf8ToAnsi(texts[i]));
      area_.Post();
    }
    fts_.SetOptions(Fast());
  }
  // Indexes the same field that FtsFieldsOf names for MATERIAL.DBF, so a verifying search compares
  // like with like. The keys are collected only if a vector is passed.
  bool Build(std::vector<int>* keys = nullptr) {
    return kelvo::BuildFtsIndex(area_, fts_, {"KURZTEXT"}, dir_.File("MATERIAL.TS1"), [&](int key) {
      if (keys) keys->push_back(key);
    });
  }
  // No index path is passed on, so Build has to write the index where the search expects it,
  // beside the table as MATERIAL.TS1.
  bool Search(const std::string& text, bool verify = true) {
    return kelvo::FtsSearch(area_, "MATERIAL.DBF", fts_, text, verify, ui_);
  }
  // Walks the table in its active order and therefore shows both which records are visible and
  // their sequence. It leaves the record pointer at the end, so a test must read RecNo before
  // calling it.
  std::vector<std::uint32_t> Visible() {
    std::vector<std::uint32_t> v;
    for (area_.GoTop(); !area_.Eof(); area_.Skip(1)) v.push_back(area_.RecNo());
    return v;
  }
  // Changes the record but not its index entry, which makes the entry stale.
  void SetText(std::uint32_t recno, const std::string& text) {
    area_.GoTo(recno);
    area_.Edit();
    area_.SetString(area_.F("KURZTEXT"), charset::Utf8ToAnsi(text));
    area_.Post();
  }

  // Declared first and so destroyed last: the table and the index are gone before their directory
  // is removed.
  TempDir dir_;
  std::string path_;
  xb::WorkArea area_{std::make_shared<xb::Environment>()};
  TFts fts_;
  Recorder ui_;
};

TEST_F(FtsTableTest, BuildGivesOneEntryPerRecordAndReportsProgress) {
  std::vector<std::string> texts;
  // The running number makes each text unique. As digits are enclosed in n, 777 is matched as a
  // whole number: n77n would not occur in n777n.
  for (int i = 1; i <= 1000; ++i) texts.push_back("Schraube M" + std::to_string(i % 12) + " Nr " + std::to_string(i));
  MakeMaterial(texts);
  std::vector<int> keys;
  ASSERT_TRUE(Build(&keys));
  EXPECT_FALSE(fts_.IsOpen());
  // Once per percent, the key minus the report number.
  ASSERT_GE(keys.size(), 99u);
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], -static_cast<int>(i + 1));
  ASSERT_GT(fts_.Open(dir_.File("MATERIAL.TS1"), TFtsMode::Search), 0);
  EXPECT_EQ(fts_.NumRecs(), 1000);
  EXPECT_EQ(fts_.SetQuery("nr 777"), 1);
  EXPECT_EQ(fts_.NextRec(), 777);
}

TEST_F(FtsTableTest, BuildOfATinyTableSendsNoProgressAndAFailedCreateFails) {
  MakeMaterial({"Rohr", "Muffe"});
  std::vector<int> keys;
  EXPECT_TRUE(Build(&keys));
  EXPECT_TRUE(keys.empty());
  // The directory NEIN does not exist, so the index cannot be created. Like the unknown field
  // below, this gives false and leaves the component closed.
  EXPECT_FALSE(kelvo::BuildFtsIndex(area_, fts_, {"KURZTEXT"}, dir_.File("NEIN/MATERIAL.TS1")));
  EXPECT_FALSE(fts_.IsOpen());
  EXPECT_FALSE(kelvo::BuildFtsIndex(area_, fts_, {"GIBTSNICHT"}, dir_.File("X.TS1")));
  EXPECT_FALSE(fts_.IsOpen());
}

TEST_F(FtsTableTest, SearchMakesTheHitsVisible) {
  MakeMaterial({"Schraube M8 verzinkt", "Mutter M8", "Schraube M10 blank", "Dübel 8 mm", "Schraube M8 blank"});
  ASSERT_TRUE(Build());
  // "m8" becomes Mn8n, which does not occur in the Mn10n of record 3; record 2 lacks the other
  // term.
  EXPECT_TRUE(Search("schraube m8"));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1, 5}));
  EXPECT_TRUE(ui_.log.empty());
  EXPECT_EQ(ui_.busy, 0);
  // Record 4 was not among the previous hits, so a new search starts from the whole table and not
  // from the last selection.
  EXPECT_TRUE(Search("dübel"));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{4}));
  EXPECT_FALSE(fts_.IsOpen());
  // Cleared again, every record is there.
  area_.SetQuery("");
  EXPECT_EQ(Visible().size(), 5u);
}

TEST_F(FtsTableTest, NothingFoundLeavesNoRecordVisible) {
  MakeMaterial({"Rohr", "Muffe"});
  ASSERT_TRUE(Build());
  EXPECT_FALSE(Search("flansch"));
  EXPECT_EQ(ui_.log, (std::vector<std::string>{"iNichts gefunden."}));
  EXPECT_TRUE(Visible().empty());
}

// The length is counted in characters as typed. "öl" is three bytes and normalises to the three
// letters OEL, yet it still brings up the question.
TEST_F(FtsTableTest, ShortTextsAskFirst) {
  MakeMaterial({"Rohr", "Muffe", "Öl"});
  ASSERT_TRUE(Build());
  const std::string ask =
      "?Es ist günstiger, mehrere bzw. längere Suchbegriffe zu verwenden.\r\nAuswahl trotzdem ausführen?";
  ui_.answer = false;
  EXPECT_FALSE(Search("ro"));
  EXPECT_EQ(ui_.log, (std::vector<std::string>{ask}));  // and nothing else
  ui_.log.clear();
  ui_.answer = true;
  EXPECT_TRUE(Search("öl"));  // two characters (the umlaut is one)
  EXPECT_EQ(ui_.log, (std::vector<std::string>{ask}));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{3}));
  ui_.log.clear();
  EXPECT_TRUE(Search("roh"));  // three: no question
  EXPECT_TRUE(ui_.log.empty());
}

// The warning ends with the number of entries and the number of records, here 3 and 4. The search
// goes on regardless, but record 4 stays unfound although its text would match, because it has no
// entry.
TEST_F(FtsTableTest, AnIndexBehindTheTableIsReportedAndSearched) {
  MakeMaterial({"Rohr", "Muffe", "Rohrbogen"});
  ASSERT_TRUE(Build());
  area_.Append();
  area_.SetString(area_.F("KURZTEXT"), "Rohrschelle");
  area_.Post();  // appended without an entry
  EXPECT_TRUE(Search("rohr"));
  ASSERT_EQ(ui_.log.size(), 1u);
  EXPECT_EQ(ui_.log[0],
            "!Der Index für die Textsuche\r\nstimmt nicht mehr mit der Datenbank überein.\r\n"
            "Eine Reorganisation wird empfohlen!\n\r(3, 4)");
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1, 3}));
}

// Verification reads the current text of each hit and can only take hits away. "Bogen" no longer
// contains ROHR, so record 3 drops out even though its entry still matches.
TEST_F(FtsTableTest, AHitWhoseRecordNoLongerMatchesIsDropped) {
  MakeMaterial({"Rohr", "Muffe", "Rohrbogen"});
  ASSERT_TRUE(Build());
  SetText(3, "Bogen");  // the entry still says "ROHRBOGEN"
  EXPECT_TRUE(Search("rohr"));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1}));
  // Without verification the entry decides.
  EXPECT_TRUE(Search("rohr", false));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1, 3}));
  // Every hit stale: nothing found.
  SetText(1, "Kupfer");
  ui_.log.clear();
  EXPECT_FALSE(Search("rohr"));
  EXPECT_EQ(ui_.log, (std::vector<std::string>{"iNichts gefunden."}));
}

// Build is not called here. The missing index ends in the same message as a search without hits,
// not in an exception.
TEST_F(FtsTableTest, AMissingIndexFindsNothing) {
  MakeMaterial({"Rohr"});
  EXPECT_FALSE(Search("rohr"));
  EXPECT_EQ(ui_.log, (std::vector<std::string>{"iNichts gefunden."}));
  EXPECT_EQ(ui_.busy, 0);
}

TEST_F(FtsTableTest, DeletingARecordKeepsTheOtherEntriesOnTheirRecords) {
  MakeMaterial({"Rohr A", "Rohr B", "Rohr C"});
  ASSERT_TRUE(Build());
  area_.GoTo(2);
  area_.Delete();
  // Update mode is exclusive, so the index has to be closed again before Search can open it. Entry
  // 2 is emptied and not removed; if the later entries moved up, "rohr c" would lead to record 2.
  ASSERT_GT(fts_.Open(dir_.File("MATERIAL.TS1"), TFtsMode::Update), 0);
  EXPECT_TRUE(fts_.Delete(2));
  fts_.Close();
  // The deleted record still counts in the table: no warning.
  EXPECT_TRUE(Search("rohr"));
  EXPECT_TRUE(ui_.log.empty());
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_TRUE(Search("rohr c"));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{3}));
}

// The opposite mismatch: 4 entries for 3 records. Hit 4 is dropped even without verification, as
// there is no record to show.
TEST_F(FtsTableTest, EntriesBeyondTheTableAreNotShown) {
  MakeMaterial({"Rohr A", "Rohr B", "Rohr C"});
  ASSERT_TRUE(Build());
  ASSERT_GT(fts_.Open(dir_.File("MATERIAL.TS1"), TFtsMode::Update), 0);
  EXPECT_EQ(fts_.Add("Rohr D"), 4);  // an entry without a record
  fts_.Close();
  EXPECT_TRUE(Search("rohr", false));
  ASSERT_EQ(ui_.log.size(), 1u);
  EXPECT_NE(ui_.log[0].find("(4, 3)"), std::string::npos);
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1, 2, 3}));
  ui_.log.clear();
  EXPECT_FALSE(Search("rohr d", false));  // the only hit has no record
  EXPECT_EQ(ui_.log.back(), "iNichts gefunden.");
}

TEST_F(FtsTableTest, VerifyingSearchKeepsTheIndexOrder) {
  MakeMaterial({"Rohr Z", "Muffe", "Rohr A", "Rohr M"});
  area_.Close();
  // The tag is created on an exclusively opened table, which is then reopened with the default
  // options for the build and the search.
  xb::OpenOptions exclusive;
  exclusive.exclusive = true;
  area_.Open(path_, exclusive);
  area_.CreateTag({"KURZ", "KURZTEXT", "", false, false});
  area_.Close();
  area_.Open(path_);
  ASSERT_TRUE(Build());
  // The tag on KURZTEXT becomes the active order, and narrowing the table to the hits must not
  // reset it to record order.
  area_.SetOrder(1);
  EXPECT_TRUE(Search("rohr"));
  EXPECT_EQ(area_.Order(), 1);
  EXPECT_EQ(area_.RecNo(), 3u);  // on the first hit in that order
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{3, 4, 1}));  // A, M, Z
}

TEST_F(FtsTableTest, BuildKeepsRecordNumbersWhenDeletedRecordsAreHidden) {
  MakeMaterial({"Rohr A", "Rohr B", "Rohr C"});
  area_.GoTo(2);
  area_.Delete();
  // Hidden deleted records are skipped when moving through the table, but the build still has to
  // account for number 2. Otherwise "Rohr C" would become entry 2 and point to the wrong record.
  // The index counts 3 entries, yet "rohr" finds only 2.
  area_.GetEnvironment()->SetDeletedHidden(true);
  ASSERT_TRUE(Build());
  ASSERT_GT(fts_.Open(dir_.File("MATERIAL.TS1"), TFtsMode::Search), 0);
  EXPECT_EQ(fts_.NumRecs(), 3);
  EXPECT_EQ(fts_.SetQuery("rohr c"), 1);
  EXPECT_EQ(fts_.NextRec(), 3);
  EXPECT_EQ(fts_.SetQuery("rohr"), 2);
}

TEST_F(FtsTableTest, AddressesJoinTheirFields) {
  path_ = dir_.File("ADRESSEN.DBF");
  xb::CreateTable(path_, {{"FA_TITEL", 'C', 20, 0, 0},
                          {"NAME", 'C', 30, 0, 0},
                          {"NAME2", 'C', 30, 0, 0},
                          {"ANSPRECH", 'C', 30, 0, 0},
                          {"ORT", 'C', 25, 0, 0}});
  area_.Open(path_);
  area_.Append();
  area_.SetString(area_.F("FA_TITEL"), "Firma");
  area_.SetString(area_.F("NAME"), charset::Utf8ToAnsi("Müller"));
  area_.SetString(area_.F("ORT"), charset::Utf8ToAnsi("Lüdenscheid"));
  area_.Post();
  // Fields are joined by one blank each, and empty ones keep their separator: NAME2 and ANSPRECH
  // are empty, hence three blanks before the town.
  EXPECT_EQ(kelvo::FtsRecordText(area_, kelvo::FtsFieldsOf("ADRESSEN.DBF")),
            charset::Utf8ToAnsi("Firma Müller   Lüdenscheid"));
  fts_.SetOptions(Fast());
  ASSERT_TRUE(kelvo::BuildFtsIndex(area_, fts_, kelvo::FtsFieldsOf("ADRESSEN.DBF"), dir_.File("ADRESSEN.TS1")));
  // The two terms come from different fields, NAME and ORT, and meet in the joined text.
  EXPECT_TRUE(kelvo::FtsSearch(area_, "ADRESSEN.DBF", fts_, "müller lüden", true, ui_));
  EXPECT_EQ(Visible(), (std::vector<std::uint32_t>{1}));
}

}  // namespace
