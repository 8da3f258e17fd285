/*
 * Pins the static table descriptors, so that a field or tag added or dropped by mistake fails a
 * test. One test compares counts, flags and directory keys with a hand-written list, a second
 * walks kAllTables and checks rules on names, widths and conditions, and a third reads single
 * entries by index. No table file is opened.
 */
#include "core/tables/TableRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

namespace {

using kelvo::kAllTables;
using kelvo::TTableDesc;

TEST(TableRegistry, CountsAndFlags) {
  // A change to a descriptor's fields or tags has to be repeated in its row here. The list is
  // separate from kAllTables: a table added there gets the checks of the next test at once, but
  // its counts are not compared until it has a row.
  struct Row {
    const TTableDesc* t;
    int fields, tags;
    bool memo, fts;
    const char* dirKey;
  } rows[] = {
      {&kelvo::kOBJECT, 39, 0, true, false, "DIR_DATEN"},    {&kelvo::kARLIST, 20, 0, false, false, "DIR_DATEN"},
      {&kelvo::kADRESSEN, 37, 14, true, true, "DIR_ADR"},    {&kelvo::kADR_INFO, 11, 2, false, false, "DIR_ADR"},
      {&kelvo::kTERMIN, 5, 4, true, false, "DIR_TERMIN"},    {&kelvo::kFLOSKEL, 5, 2, true, false, "DIR_FLO"},
      {&kelvo::kLIEFERER, 4, 1, false, false, "DIR_MAT"},    {&kelvo::kMATERIAL, 41, 15, true, true, "DIR_MAT"},
      {&kelvo::kLEISTUNG, 29, 4, true, true, "DIR_STA"},     {&kelvo::kGEWERK, 2, 1, false, false, "DIR_STA"},
      {&kelvo::kJUMBO, 36, 8, true, true, "DIR_JUM"},        {&kelvo::kLAGER, 8, 11, false, false, "DIR_MAT"},
      {&kelvo::kLAORT, 2, 1, false, false, "DIR_MAT"},       {&kelvo::kBESTELL, 4, 2, false, false, "DIR_MAT"},
      {&kelvo::kDOKUMENT, 42, 62, true, true, "DIR_DATEN"},  {&kelvo::kKONTO, 3, 4, false, false, "DIR_DATEN"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.t->Name);
    EXPECT_EQ(r.t->FieldCount, r.fields);
    EXPECT_EQ(r.t->TagCount, r.tags);
    EXPECT_EQ(r.t->HasMemo, r.memo);
    EXPECT_EQ(r.t->HasFullText, r.fts);
    EXPECT_STREQ(r.t->IniKey, r.dirKey);
    EXPECT_EQ(r.t->TableType, 6);
    EXPECT_EQ(r.t->Path, nullptr);
    // Count and pointer must agree: a table without tags, such as OBJECT, carries a null pointer,
    // and one with tags does not.
    EXPECT_EQ(r.t->Tags == nullptr, r.tags == 0);
  }
}

// The conventions every later layer relies on, checked over the whole registry.
TEST(TableRegistry, Conventions) {
  for (const TTableDesc* t : kAllTables) {
    SCOPED_TRACE(t->Name);
    std::set<std::string> names;
    bool anyMemo = false;
    for (int i = 0; i < t->FieldCount; ++i) {
      const auto& f = t->Fields[i];
      EXPECT_LE(std::strlen(f.Name), 10u);
      EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
      EXPECT_NE(std::strchr("CNDLM", f.FieldType), nullptr);
      if (f.FieldType == 'D') EXPECT_EQ(f.Width, 8);
      if (f.FieldType == 'L') EXPECT_EQ(f.Width, 1);
      if (f.FieldType == 'M') EXPECT_EQ(f.Width, 10);
      if (f.FieldType != 'N') EXPECT_EQ(f.DecimalPlaces, 0);
      // Collected over the fields and compared with HasMemo below, so an M field without the flag
      // fails as well as the flag without an M field.
      anyMemo |= f.FieldType == 'M';
      // A money field's EUR twin stands directly after it.
      if (std::strncmp(f.Name, "EU", 2) == 0 && f.FieldType == 'N' && std::strcmp(f.Name, "EURODIFF") != 0) {
        // ASSERT and not EXPECT: with i at 0 the next lines would read before the start of Fields.
        ASSERT_GT(i, 0);
        EXPECT_EQ(t->Fields[i - 1].FieldType, 'N') << f.Name;
        EXPECT_EQ(t->Fields[i - 1].Width, f.Width) << f.Name;
      }
    }
    EXPECT_EQ(anyMemo, t->HasMemo);
    // A set of its own: tag names must differ among themselves but may repeat a field name.
    std::set<std::string> tags;
    for (int i = 0; i < t->TagCount; ++i) {
      const auto& g = t->Tags[i];
      EXPECT_LE(std::strlen(g.Name), 10u);
      EXPECT_TRUE(tags.insert(g.Name).second) << g.Name;
      if (g.Name[0] == 'S') EXPECT_NE(std::strstr(g.Condition, ".not."), nullptr) << g.Name;
      if (g.Name[0] == 'Q') EXPECT_STREQ(g.Condition, "") << g.Name;
    }
  }
}

TEST(TableRegistry, SharedNumberTagAndSpotChecks) {
  for (const TTableDesc* t : {&kelvo::kLIEFERER, &kelvo::kGEWERK, &kelvo::kLAORT}) {
    ASSERT_EQ(t->TagCount, 1);
    EXPECT_STREQ(t->Tags[0].Name, "SNR");
    EXPECT_STREQ(t->Tags[0].KeyExpr, "UPPER(NR)");
    EXPECT_TRUE(t->Tags[0].Unique);
    EXPECT_STREQ(t->Tags[0].Condition, ".not.deleted()");
  }
  EXPECT_STREQ(kelvo::kJUMBO.Tags[5].KeyExpr, "UPPER(JUMBONR)+IF(ID<>\"J\",STR(POSNR,3,0),\"\")");
  // Index 61 is the last of the 62 tags, so a tag inserted further up shifts it and fails here.
  EXPECT_STREQ(kelvo::kDOKUMENT.Tags[61].Name, "QPROJEKT");
  EXPECT_STREQ(kelvo::kOBJECT.Fields[1].Name, "LineID");
  EXPECT_STREQ(kelvo::kMATERIAL.Tags[5].Condition, ".not.deleted().and.INLAGER");
}

}  // namespace
