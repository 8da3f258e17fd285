// Every key expression and condition of the table registry compiles against
// its table's fields, with the key type and length that its index needs, and
// evaluates on a blank record and on a record of typical values.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/xbase/expr/Expr.h"
#include "tests/platform/xbase/expr/DescriptorData.h"

namespace {

using xb::ValueType;

ValueType TypeOf(char c) {
  switch (c) {
    case 'C': return ValueType::Char;
    case 'N': return ValueType::Numeric;
    case 'D': return ValueType::Date;
    case 'L': return ValueType::Logical;
    default: return ValueType::Nil;
  }
}

xb::RecordSchema SchemaOf(const xb_test::TableSpec& t) {
  xb::RecordSchema s;
  for (const auto& f : t.fields) s.Add(f.name, f.type, f.width, f.dec);
  return s;
}

// A record with a plausible value in every field.
std::string SampleRecord(const xb_test::TableSpec& t) {
  std::string rec = " ";
  for (const auto& f : t.fields) {
    std::string v;
    switch (f.type) {
      case 'C': v = "ab"; break;
      case 'N': v = f.dec ? "1." + std::string(static_cast<size_t>(f.dec), '5') : "7"; break;
      case 'D': v = "20240315"; break;
      case 'L': v = "T"; break;
      default: break;
    }
    if (f.type == 'N') v.insert(0, static_cast<size_t>(std::max<int>(0, f.width - static_cast<int>(v.size()))), ' ');
    v.resize(static_cast<size_t>(f.width), ' ');
    rec += v;
  }
  return rec;
}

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
    ASSERT_EQ(sample.size(), blank.size()) << t.name;
    std::set<std::string> names;
    for (const auto& tag : t.tags) {
      SCOPED_TRACE(std::string(t.name) + "." + tag.name + ": " + tag.key);
      EXPECT_TRUE(names.insert(tag.name).second) << "tag twice";
      std::unique_ptr<xb::Expression> key;
      try {
        key = xb::Expression::Compile(tag.key, schema);
      } catch (const xb::ExprError& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      EXPECT_EQ(key->ResultType(), TypeOf(tag.keyType));
      if (tag.keyLength >= 0) EXPECT_EQ(key->ResultLength(), tag.keyLength);
      EXPECT_EQ(key->ResultDecimals(), tag.keyDecimals);
      EXPECT_FALSE(key->UsesQKeyVal());
      EXPECT_FALSE(key->UsesToday());

      for (const std::string* rec : {&blank, &sample}) {
        xb::EvalContext ctx;
        ctx.record = rec->data();
        ctx.recno = 1;
        xb::Value v = key->Evaluate(ctx);
        EXPECT_EQ(v.type, TypeOf(tag.keyType));
        // a fixed-width key: every record gives the full length
        if (v.type == ValueType::Char && std::string(tag.name) != "SEXPORT")
          EXPECT_EQ(v.str.size(), static_cast<size_t>(tag.keyLength));
      }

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
        deleted[0] = '*';
        xb::EvalContext ctx;
        ctx.record = deleted.data();
        EXPECT_FALSE(cond->Test(ctx)) << tag.condition;
        ctx.record = blank.data();
        (void)cond->Test(ctx);
      } catch (const xb::ExprError& e) {
        ADD_FAILURE() << tag.condition << ": " << e.what();
      }
    }
  }
}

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
    ctx.record = rec.data();
    return key->Evaluate(ctx).str;
  };
  EXPECT_EQ(keyOf(header), "J-100          ");
  EXPECT_EQ(keyOf(pos2), "J-100            2");
  // keys are padded to the tag's length with blanks, then compared as bytes
  auto padded = [](std::string s) {
    s.resize(18, ' ');
    return s;
  };
  EXPECT_LT(padded(keyOf(header)), padded(keyOf(pos2)));
  EXPECT_LT(padded(keyOf(pos2)), padded(keyOf(pos10)));
  EXPECT_LT(padded(keyOf(pos10)), padded(keyOf(next)));
}

}  // namespace
