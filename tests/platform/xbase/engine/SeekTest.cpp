// Seeks on the current order: exact and soft, prefix and longer keys under
// the Exact setting, typed keys, seeks inside a query.
#include <gtest/gtest.h>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;

class EngineSeek : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("MAT.DBF");
    xbtest::CreateMaterial(path_);
    env_ = xbtest::SuiteEnv();
    wa_ = std::make_unique<xb::WorkArea>(env_);
    wa_->Open(path_);
    const char* names[] = {"MUELLER", "M\xDCLLER", "MAYER", "MEIERHOF", "MEIER", "SCHULZ", "schmidt", "ZANDER"};
    double price = 10.0;
    for (const char* n : names) {
      AddMaterial(*wa_, "001", n, n, price);
      price += 2.5;
    }
    wa_->SetOrder(wa_->OrderByName("QSUCH"));
  }
  std::string Such() { return wa_->Eof() ? "<EOF>" : xbtest::Trim(wa_->GetString(wa_->F("SUCH"))); }

  TempDir dir_;
  std::string path_;
  std::shared_ptr<xb::Environment> env_;
  std::unique_ptr<xb::WorkArea> wa_;
};

TEST_F(EngineSeek, CharacterKeysUnderExactAndSoftSeek) {
  struct Case {
    bool exact;
    bool soft;
    std::string key;
    bool found;
    std::string lands;  // SUCH of the record found, or <EOF>
  };
  const std::string longKey = std::string("SCHULZ") + std::string(9, ' ') + "UND MEHR";
  const Case cases[] = {
      {false, false, "MEIER", true, "MEIER"},
      {true, false, "MEIER", true, "MEIER"},          // padded: equal to the whole key
      {false, false, "MEI", true, "MEIER"},           // prefix
      {true, false, "MEI", false, "<EOF>"},           // Exact: the whole key only
      {true, true, "MEI", false, "MEIER"},            // soft: the next higher key
      {false, false, "MEIERHOF", true, "MEIERHOF"},
      {false, false, "MEIERX", false, "<EOF>"},
      {false, true, "MEIERX", false, "MUELLER"},
      {false, false, "meier", false, "<EOF>"},        // no case change of the key
      {false, false, "M\xDC", true, "M\xDCLLER"},    // umlaut prefix
      {false, true, "MUF", false, "M\xDCLLER"},      // U < Ü < V in the German collation
      {false, false, "SCHM", true, "schmidt"},        // the key of an UPPER() tag is upper case
      {false, true, "ZZZ", false, "<EOF>"},
      {false, false, "", true, "MAYER"},              // empty prefix: the first key
      {false, false, longKey, true, "SCHULZ"},        // longer than the key: cut to it
      {true, false, longKey, true, "SCHULZ"},
  };
  for (const Case& c : cases) {
    env_->SetExact(c.exact);
    env_->SetSoftSeek(c.soft);
    const bool found = wa_->Seek(c.key);
    EXPECT_EQ(found, c.found) << "key '" << c.key << "' exact " << c.exact << " soft " << c.soft;
    EXPECT_EQ(wa_->Found(), c.found);
    EXPECT_EQ(Such(), c.lands) << "key '" << c.key << "' exact " << c.exact << " soft " << c.soft;
    if (c.lands == "<EOF>") EXPECT_EQ(wa_->RecNo(), wa_->RecCount() + 1);
  }
}

// A descending tag: a seek finds the first match in the tag's order (the
// highest key with the prefix), a soft seek that misses stops on the next
// key in that order (the next lower one), and moves follow the order.
TEST_F(EngineSeek, DescendingTag) {
  wa_->Close();
  wa_->Open(path_, {.exclusive = true});
  const int d = wa_->CreateTag({"DSUCH", "UPPER(SUCH)", "", false, true});
  wa_->SetOrder(d);
  std::vector<std::string> order;
  for (wa_->GoTop(); !wa_->Eof(); wa_->Skip(1)) order.push_back(Such());
  EXPECT_EQ(order, (std::vector<std::string>{"ZANDER", "SCHULZ", "schmidt", "M\xDCLLER", "MUELLER", "MEIERHOF",
                                              "MEIER", "MAYER"}));
  struct Case {
    bool exact;
    bool soft;
    std::string key;
    bool found;
    std::string lands;
  };
  const Case cases[] = {
      {false, false, "MEI", true, "MEIERHOF"},
      {false, false, "MEIER", true, "MEIERHOF"},   // a prefix of both: the higher first
      {true, false, "MEIER", true, "MEIER"},
      {false, false, "M\xDC", true, "M\xDCLLER"},
      {false, false, "MEIERX", false, "<EOF>"},
      {false, true, "MEIERX", false, "MEIERHOF"},  // between MUELLER and MEIERHOF
      {false, true, "MUF", false, "MUELLER"},      // MUELLER < MUF < MÜLLER
      {false, true, "ZZZ", false, "ZANDER"},
      {false, true, "AAA", false, "<EOF>"},        // below every key: past the end
  };
  for (const Case& c : cases) {
    env_->SetExact(c.exact);
    env_->SetSoftSeek(c.soft);
    EXPECT_EQ(wa_->Seek(c.key), c.found) << c.key << " exact " << c.exact << " soft " << c.soft;
    EXPECT_EQ(Such(), c.lands) << c.key << " exact " << c.exact << " soft " << c.soft;
  }
  env_->SetExact(false);
  env_->SetSoftSeek(false);
  ASSERT_TRUE(wa_->Seek("MEI"));
  wa_->Skip(1);
  EXPECT_EQ(Such(), "MEIER");
  wa_->Skip(-2);
  EXPECT_EQ(Such(), "MUELLER");
  wa_->GoBottom();
  wa_->Skip(1);
  EXPECT_TRUE(wa_->Eof());
  wa_->Skip(-1);
  EXPECT_EQ(Such(), "MAYER");
  wa_->GoTop();
  wa_->Skip(-1);
  EXPECT_TRUE(wa_->Bof());
  EXPECT_EQ(Such(), "ZANDER");
  // Hidden deleted records are stepped over by seeks as by moves.
  env_->SetDeletedHidden(true);
  ASSERT_TRUE(wa_->Seek("MEIERHOF"));
  wa_->Delete();
  EXPECT_TRUE(wa_->Seek("MEI"));
  EXPECT_EQ(Such(), "MEIER");
  env_->SetSoftSeek(true);
  EXPECT_FALSE(wa_->Seek("MEIERX"));
  EXPECT_EQ(Such(), "MEIER");
}

TEST_F(EngineSeek, FoundIsClearedByTheNextMove) {
  ASSERT_TRUE(wa_->Seek("MAYER"));
  wa_->Skip(1);
  EXPECT_FALSE(wa_->Found());
  EXPECT_EQ(Such(), "MEIER");
}

TEST_F(EngineSeek, NaturalOrderHasNoSeek) {
  wa_->SetOrder(0);
  EXPECT_THROW(wa_->Seek("MAYER"), xb::EngineError);
}

TEST_F(EngineSeek, NumericAndDateKeys) {
  wa_->SetOrder(wa_->OrderByName("QPREIS"));  // 10.00, 12.50, ... 27.50
  EXPECT_TRUE(wa_->Seek(xb::Value::Num(12.5)));
  EXPECT_EQ(Such(), "M\xDCLLER");
  EXPECT_TRUE(wa_->Seek("15"));  // a text key on a numeric order is read as a number
  EXPECT_EQ(Such(), "MAYER");
  EXPECT_FALSE(wa_->Seek(xb::Value::Num(13)));
  EXPECT_TRUE(wa_->Eof());
  env_->SetSoftSeek(true);
  EXPECT_FALSE(wa_->Seek(xb::Value::Num(13)));
  EXPECT_EQ(Such(), "MAYER");
  env_->SetSoftSeek(false);

  // Dates: record 3 gets 24.12.2026, the others stay empty.
  wa_->SetOrder(0);
  wa_->GoTo(3);
  wa_->Edit();
  wa_->SetString(wa_->F("DATUM"), "24.12.2026");
  wa_->Post();
  wa_->SetOrder(wa_->OrderByName("QDATUM"));
  EXPECT_TRUE(wa_->Seek(xb::Value::DateJ(xb::JulianFromYmd(2026, 12, 24))));
  EXPECT_EQ(wa_->RecNo(), 3u);
  EXPECT_TRUE(wa_->Seek("20261224"));
  EXPECT_EQ(wa_->RecNo(), 3u);
  EXPECT_TRUE(wa_->Seek(xb::Value::DateJ(0)));  // the empty date sorts first
  EXPECT_NE(wa_->RecNo(), 3u);
}

TEST_F(EngineSeek, StaysInsideTheQueryAndHonoursHiddenDeletedRecords) {
  EXPECT_EQ(wa_->SetQuery("LEFT(SUCH,1)==\"M\".and..not.(SUCH=\"MEIER\")"), 4u);
  EXPECT_FALSE(wa_->Seek("MEIER"));  // MEIER is outside the query; MEIERHOF is not MEIER
  env_->SetExact(false);
  EXPECT_TRUE(wa_->Seek("MEI"));  // prefix: the first hit is MEIERHOF
  EXPECT_EQ(Such(), "MEIERHOF");
  EXPECT_FALSE(wa_->Seek("SCHULZ"));
  EXPECT_TRUE(wa_->Eof());
  wa_->SetQuery("");
  ASSERT_TRUE(wa_->Seek("MAYER"));
  wa_->Delete();
  env_->SetDeletedHidden(true);
  EXPECT_TRUE(wa_->Seek("M"));
  EXPECT_EQ(Such(), "MEIER");
  env_->SetDeletedHidden(false);
  EXPECT_TRUE(wa_->Seek("M"));
  EXPECT_EQ(Such(), "MAYER");
}

TEST_F(EngineSeek, CurrentKeyAndQKeyVal) {
  env_->SetExact(false);
  ASSERT_TRUE(wa_->Seek("SCHM"));
  EXPECT_EQ(wa_->CurrentKey().str, "SCHMIDT        ");
  EXPECT_EQ(wa_->KeyValue("SSUCH").str, "SCHMIDT        001SCHMIDT         ");
  EXPECT_EQ(wa_->Evaluate("QKEYVAL(\"QSUCH\")").str, "SCHMIDT        ");
  EXPECT_THROW(wa_->KeyValue("NOPE"), xb::EngineError);
  wa_->SetOrder(0);
  EXPECT_EQ(wa_->CurrentKey().type, xb::ValueType::Nil);
}

}  // namespace
