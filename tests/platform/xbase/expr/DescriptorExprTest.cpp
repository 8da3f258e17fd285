// Every key expression and condition of the table registry compiles against
// its table's fields, with the key type and length that its index needs, and
// evaluates on a blank record and on a record of typical values.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <string>

#include "platform/xbase/expr/Expr.h"
#include "tests/platform/xbase/expr/DescriptorData.h"

namespace {

using xb::ValueType;

// Letters without a key type, 'M' among them, give Nil, so a mistyped keyType in the data does not
// pass for a real type.
ValueType TypeOf(char c) {
  switch (c) {
    case 'C': return ValueType::Char;
    case 'N': return ValueType::Numeric;
    case 'D': return ValueType::Date;
    case 'L': return ValueType::Logical;
    default: return ValueType::Nil;
  }
}

// Adds the fields in table order, the same order in which SampleRecord writes its values, so both
// agree on the offsets.
xb::RecordSchema SchemaOf(const xb_test::TableSpec& t) {
  xb::RecordSchema s;
  for (const auto& f : t.fields) s.Add(f.name, f.type, f.width, f.dec);
  return s;
}

// A record with a plausible value in every field.
std::string SampleRecord(const xb_test::TableSpec& t) {
  // The first byte is the deletion mark; a blank means the record is not deleted.
  std::string rec = " ";
  for (const auto& f : t.fields) {
    std::string v;
    switch (f.type) {
      // Lower case, so that UPPER in a key has something to change.
      case 'C': v = "ab"; break;
      // Two decimals give "1.55", none give "7".
      case 'N': v = f.dec ? "1." + std::string(static_cast<size_t>(f.dec), '5') : "7"; break;
      case 'D': v = "20240315"; break;
      case 'L': v = "T"; break;
      default: break;
    }
    // Numbers are right-aligned: "1.55" in a width of 9 gets five blanks in front. The max keeps a
    // too long value from turning into a huge unsigned count.
    if (f.type == 'N') v.insert(0, static_cast<size_t>(std::max<int>(0, f.width - static_cast<int>(v.size()))), ' ');
    // Pads to the field width and also cuts: "ab" becomes "a" in a one-character ID. A memo field
    // stays all blanks.
    v.resize(static_cast<size_t>(f.width), ' ');
    rec += v;
  }
  return rec;
}

// Guards the other tests, which loop over the data and would pass without notice if entries went
// missing.
TEST(RegistryExpressions, AllSixteenTablesAreThere) {
  const auto& tables = xb_test::AllTables();
  ASSERT_EQ(tables.size(), 16u);
  size_t tags = 0;
  for (const auto& t : tables) tags += t.tags.size();
  EXPECT_EQ(tags, 131u);
}

TEST(RegistryExpressions, KeysAndConditionsCompile) {
  for (const auto& t : xb_test::AllTables()) {
    xb::RecordSchema schema = SchemaOf(t);
    std::string blank(static_cast<size_t>(schema.RecordLength()), ' ');
    std::string sample = SampleRecord(t);
    // Evaluation gets a bare pointer without a length, so a sample shorter than the schema's
    // record could be read past its end.
    ASSERT_EQ(sample.size(), blank.size()) << t.name;
    std::set<std::string> names;
    for (const auto& tag : t.tags) {
      SCOPED_TRACE(std::string(t.name) + "." + tag.name + ": " + tag.key);
      // The set is new for each table, so only a repetition within one table counts.
      EXPECT_TRUE(names.insert(tag.name).second) << "tag twice";
      std::unique_ptr<xb::Expression> key;
      try {
        key = xb::Expression::Compile(tag.key, schema);
      } catch (const xb::ExprError& e) {
        ADD_FAILURE() << e.what();
        // There is no key to examine, so the rest of this tag is skipped, its condition too.
        continue;
      }
      EXPECT_EQ(key->ResultType(), TypeOf(tag.keyType));
      if (tag.keyLength >= 0) EXPECT_EQ(key->ResultLength(), tag.keyLength);
      EXPECT_EQ(key->ResultDecimals(), tag.keyDecimals);
      // An index stores its keys, so they may depend only on the record, not on another tag's
      // value or today's date.
      EXPECT_FALSE(key->UsesQKeyVal());
      EXPECT_FALSE(key->UsesToday());

      for (const std::string* rec : {&blank, &sample}) {
        xb::EvalContext ctx;
        ctx.record = rec->data();
        ctx.recno = 1;
        // SEXPORT is left out of the size check below because its IF can add either three
        // characters or none, giving 18 or 15.
        xb::Value v = key->Evaluate(ctx);
        EXPECT_EQ(v.type, TypeOf(tag.keyType));
        // a fixed-width key: every record gives the full length
        if (v.type == ValueType::Char && std::string(tag.name) != "SEXPORT")
          EXPECT_EQ(v.str.size(), static_cast<size_t>(tag.keyLength));
      }

      // An empty string marks a tag without a condition.
      if (*tag.condition == 0) {
        // "Q" tags serve queries over all records and have no condition
        EXPECT_EQ(tag.name[0], 'Q');
        continue;
      }
      EXPECT_EQ(tag.name[0], 'S') << "browse orders have conditions";
      try {
        auto cond = xb::Expression::Compile(tag.condition, schema);
        EXPECT_EQ(cond->ResultType(), ValueType::Logical) << tag.condition;
        EXPECT_TRUE(cond->UsesDeleted()) << "browse orders leave out deleted records";
        // a deleted record never passes
        std::string deleted = sample;
        // Only the copy is marked deleted; the sample stays usable for the next tag.
        deleted[0] = '*';
        xb::EvalContext ctx;
        ctx.record = deleted.data();
        EXPECT_FALSE(cond->Test(ctx)) << tag.condition;
        // Here it only matters that evaluation does not throw. The result depends on the tag: a
        // blank record passes .not.deleted() but not ID="0".
        ctx.record = blank.data();
        (void)cond->Test(ctx);
      } catch (const xb::ExprError& e) {
        ADD_FAILURE() << tag.condition << ": " << e.what();
      }
    }
  }
}

// A header (ID "J") has a key without a position number, and must still sort directly before its
// own positions and after them come those of the next number.
TEST(RegistryExpressions, SexportKeyOrdersHeaderBeforeItsPositions) {
  const xb_test::TableSpec* jumbo = nullptr;
  for (const auto& t : xb_test::AllTables())
    if (std::string(t.name) == "JUMBO") jumbo = &t;
  ASSERT_NE(jumbo, nullptr);
  xb::RecordSchema schema = SchemaOf(*jumbo);
  const char* text = nullptr;
  for (const auto& tag : jumbo->tags)
    if (std::string(tag.name) == "SEXPORT") text = tag.key;
  ASSERT_NE(text, nullptr);
  auto key = xb::Expression::Compile(text, schema);
  EXPECT_EQ(key->ResultLength(), 18);

  auto recordOf = [&](const char* id, const char* nr, const char* posnr) {
    std::string rec(static_cast<size_t>(schema.RecordLength()), ' ');
    auto put = [&](const char* field, const std::string& v) {
      // The offset counts from the start of the record, deletion mark included. The value replaces
      // as many bytes as it has, so it must fit the field and be aligned by the caller.
      const xb::FieldRef& f = schema.Field(schema.FindField(field));
      rec.replace(static_cast<size_t>(f.offset), v.size(), v);
    };
    put("ID", id);
    put("JUMBONR", nr);
    put("POSNR", posnr);
    return rec;
  };
  std::string header = recordOf("J", "j-100", "  0");
  std::string pos2 = recordOf("M", "j-100", "  2");
  std::string pos10 = recordOf("L", "j-100", " 10");
  std::string next = recordOf("J", "j-101", "  0");
  xb::EvalContext ctx;
  auto keyOf = [&](const std::string& rec) {
    // The context only points to the record, so the string has to live until the key is evaluated.
    ctx.record = rec.data();
    return key->Evaluate(ctx).str;
  };
  EXPECT_EQ(keyOf(header), "J-100          ");
  // STR(POSNR,3,0) gives "  2", which follows the ten blanks that fill up JUMBONR.
  EXPECT_EQ(keyOf(pos2), "J-100            2");
  // keys are padded to the tag's length with blanks, then compared as bytes
  auto padded = [](std::string s) {
    s.resize(18, ' ');
    return s;
  };
  EXPECT_LT(padded(keyOf(header)), padded(keyOf(pos2)));
  // "  2" sorts before " 10" because a blank is less than '1'; without the leading blanks "10"
  // would come first.
  EXPECT_LT(padded(keyOf(pos2)), padded(keyOf(pos10)));
  // The fifth character, '0' against '1', decides before the position is reached.
  EXPECT_LT(padded(keyOf(pos10)), padded(keyOf(next)));
}

}  // namespace

namespace {

// A table of the registry with its tags' keys, so that QKEYVAL(tag) has a
// type at compile time and a value on the current record, as in the engine.
class RegistryTable : public xb::RecordSchema {
 public:
  // The order matters: the fields must be in place before the keys compile against this schema and
  // before the record length is known. An unknown table name throws.
  explicit RegistryTable(const char* name) {
    for (const auto& t : xb_test::AllTables())
      if (std::string(t.name) == name) spec_ = &t;
    if (!spec_) throw std::runtime_error(std::string("no table ") + name);
    for (const auto& f : spec_->fields) Add(f.name, f.type, f.width, f.dec);
    for (const auto& tag : spec_->tags) keys_.emplace_back(tag.name, xb::Expression::Compile(tag.key, *this));
    record_.assign(static_cast<size_t>(RecordLength()), ' ');
  }

  // Lets the compiler learn the type of QKEYVAL(tag). The tag name is compared with its case; an
  // unknown one returns false and leaves type and length untouched.
  bool TagKeyType(std::string_view tag, ValueType& type, int& length) const override {
    for (const auto& k : keys_) {
      if (k.first == tag) {
        type = k.second->ResultType();
        length = k.second->ResultLength();
        return true;
      }
    }
    return false;
  }

  // Writes the full field width, numbers right-aligned and the rest padded or cut, so nothing of
  // an earlier value remains.
  void Set(const char* field, const std::string& value) {
    const xb::FieldRef& f = Field(FindField(field));
    std::string v = value;
    if (f.type == 'N') v.insert(0, static_cast<size_t>(std::max<int>(0, f.len - static_cast<int>(v.size()))), ' ');
    v.resize(static_cast<size_t>(f.len), ' ');
    record_.replace(static_cast<size_t>(f.offset), v.size(), v);
  }

  // The context points into this table and captures it, so the table must outlive it.
  xb::EvalContext Context(bool exact) const {
    xb::EvalContext ctx;
    ctx.record = record_.data();
    ctx.recno = 1;
    ctx.exact = exact;
    // Evaluates the tag's key on the same record with the same exact setting. The inner context is
    // built only when the function is called, so Context does not call itself endlessly.
    ctx.qkeyval = [this, exact](std::string_view tag) {
      for (const auto& k : keys_)
        if (k.first == tag) return k.second->Evaluate(Context(exact));
      throw xb::EngineError(xb::kErrNoTag, "no tag " + std::string(tag));
    };
    return ctx;
  }

 private:
  const xb_test::TableSpec* spec_ = nullptr;
  std::vector<std::pair<std::string, std::unique_ptr<xb::Expression>>> keys_;
  // The single current record; it starts blank and not deleted.
  std::string record_;
};

struct QueryCase {
  const char* table;
  // Fields not listed stay blank, so an empty list tests a blank record.
  std::vector<std::pair<const char*, const char*>> values;  // field, raw value
  const char* query;
  // With false, = accepts a matching beginning: PLZ "70173" satisfies ="70". The == cases ignore
  // trailing blanks but not extra characters, so "J-1000" is not =="J-100" even then.
  bool exact;
  bool expected;
};

// The query and filter texts that the forms build, on the tables they query.
TEST(RegistryExpressions, FormQueriesOnTheirTables) {
  // Most queries come with a record that matches and one that does not. For the date range the
  // blank date is a case of its own and must fall outside.
  const QueryCase cases[] = {
      {"BESTELL", {{"LIEFERANT", "abc"}}, "UPPER(LIEFERANT)==\"ABC\"", true, true},
      {"BESTELL", {{"LIEFERANT", "abd"}}, "UPPER(LIEFERANT)==\"ABC\"", true, false},
      {"JUMBO", {{"JUMBONR", "j-100"}}, "UPPER(JUMBONR)==\"J-100\"", true, true},
      {"JUMBO", {{"JUMBONR", "j-100"}}, "UPPER(JUMBONR)==\"J-100          \"", true, true},
      {"JUMBO", {{"JUMBONR", "j-1000"}}, "UPPER(JUMBONR)==\"J-100\"", false, false},
      {"FLOSKEL", {{"DOKTYP", "3"}}, "DOKTYP==\"0\".or.DOKTYP==\"3\"", true, true},
      {"FLOSKEL", {{"DOKTYP", "2"}}, "DOKTYP==\"0\".or.DOKTYP==\"3\"", true, false},
      {"DOKUMENT", {{"KUNDE", "00042"}}, "UPPER(KUNDE)==\"00042   \"", true, true},
      {"DOKUMENT", {{"BEZUGID", "3"}, {"BEZUGNAME", "r0000001"}}, "UPPER(BEZUGID+BEZUGNAME)==\"3R0000001\"", true, true},
      {"DOKUMENT", {{"BEZUGID", "3"}, {"BEZUGNAME", "r0000001"}}, "QKEYVAL(\"QBEZUG\")==\"3R0000001\"", true, true},
      {"DOKUMENT", {{"BEZUGID", "3"}, {"BEZUGNAME", "r0000002"}}, "QKEYVAL(\"QBEZUG\")==\"3R0000001\"", true, false},
      {"DOKUMENT", {{"PROJNAME", "p0000001"}}, "QKEYVAL(\"QPROJEKT\")==\"P0000001\"", true, true},
      {"DOKUMENT", {{"ID", "3"}, {"NAME", "r1"}}, "QKeyVal(\"SIDNAME\")=\"3R1\"", false, true},
      {"ADRESSEN", {{"KU_NR", "00042"}}, "UPPER(KU_NR)>\" \"", true, true},
      {"ADRESSEN", {}, "UPPER(KU_NR)>\" \"", true, false},
      {"ADRESSEN", {{"PLZ", "70173"}, {"ORT", "Stuttgart"}}, "UPPER(PLZ)=\"70\".and.UPPER(ORT)=\"STUTTGART\"", false, true},
      {"ADRESSEN", {{"BRANCHE", "Maler"}}, "UPPER(BRANCHE)==PADR(\"MALER\",20,\" \")", true, true},
      {"ADRESSEN", {{"BRANCHE", "Malermeister"}}, "UPPER(BRANCHE)==PADR(\"MALER\",20,\" \")", true, false},
      {"ADRESSEN", {{"ART", "Kunde"}}, "UPPER(ART)==PADR(\"KUNDE\",12,\" \")", true, true},
      {"ADRESSEN", {{"TEL", "0711 123456"}}, "UPPER(TEL)=\"0711\"", false, true},
      {"ADR_INFO", {{"NR", "00042"}}, "UPPER(NR)==\"00042\"", true, true},
      {"TERMIN", {{"KUNDE", "00042"}}, "UPPER(KUNDE)==\"00042\"", true, true},
      {"TERMIN", {{"DATUM", "20240315"}}, "(DATUM>=CTOD(\"01.03.2024\")).and.(DATUM<=CTOD(\"31.03.2024\"))", true, true},
      {"TERMIN", {{"DATUM", "20240401"}}, "(DATUM>=CTOD(\"01.03.2024\")).and.(DATUM<=CTOD(\"31.03.2024\"))", true, false},
      {"TERMIN", {}, "(DATUM>=CTOD(\"01.03.2024\")).and.(DATUM<=CTOD(\"31.03.2024\"))", true, false},
      {"LAGER", {{"LIEF_MATNR", "abc4711"}}, "UPPER(LIEF_MATNR)==\"ABC4711\"", true, true},
      {"LAGER", {{"LAGERNR", "000"}}, ".not.deleted().and..not.(LAGERNR=\"000\")", true, false},
      {"MATERIAL", {{"INLAGER", "T"}}, ".not.deleted().and.INLAGER", true, true},
      {"MATERIAL", {{"INLAGER", "F"}}, ".not.deleted().and.INLAGER", true, false},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + ": " + c.query);
    // A new table for each case, so no value carries over.
    RegistryTable t(c.table);
    for (const auto& [field, value] : c.values) t.Set(field, value);
    try {
      auto q = xb::Expression::Compile(c.query, t);
      EXPECT_EQ(q->ResultType(), ValueType::Logical);
      EXPECT_EQ(q->Test(t.Context(c.exact)), c.expected);
    } catch (const xb::EngineError& e) {
      // Recorded as a failure of this case; the remaining ones still run.
      ADD_FAILURE() << e.what();
    }
  }
}

// The keys the material form seeks for its alternative materials: as long
// as the key of order 1 (3 + 15 + 1), whatever the number's length.
TEST(RegistryExpressions, AlternativeMaterialKeys) {
  RegistryTable t("MATERIAL");
  t.Set("ALTLIEF1", "abc");
  t.Set("ALTMATNR1", "4711");
  t.Set("ALTKZ1", "x");
  // PADR brings the number to 15 characters, so the last part stays at position 18 however short
  // the number is.
  auto alt = xb::Expression::Compile("UPPER(ALTLIEF1+PADR(ALTMATNR1, 15, \" \")+ALTKZ1)", t);
  auto snr = xb::Expression::Compile("UPPER(LIEFERANT+MATNR+KZ)", t);
  EXPECT_EQ(alt->ResultLength(), snr->ResultLength());
  // "4711" is followed by eleven blanks, which makes 3 + 15 + 1 = 19 characters.
  EXPECT_EQ(alt->Evaluate(t.Context(true)).str, "ABC4711           X");
  t.Set("LIEFERANT", "abc");
  t.Set("MATNR", "4711");
  t.Set("KZ", "x");
  // The same values in the main fields give the identical key, so a seek with the alternative key
  // can find that record.
  EXPECT_EQ(snr->Evaluate(t.Context(true)).str, alt->Evaluate(t.Context(true)).str);
}

}  // namespace
