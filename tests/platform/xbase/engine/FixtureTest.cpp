// The tables of the registry as another xBase engine wrote them (DBF, SMT,
// NSX with a German collation): every table opens, every tag verifies
// against its records, seeks find the keys the records have, DOKUMENT's
// index lacks the last 12 of its 62 tags and is detected as such; our
// changes keep the other engine's index sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::TempDir;

std::string PeerGerman() {
  for (std::string d : {std::string(KELVO_FIXTURES_DIR) + "/xbase-peer/german"})
    if (std::filesystem::exists(d + "/ADRESSEN.DBF")) return d;
  return "";
}

struct Table {
  const char* name;
  int tags;  // as the registry defines them
  std::uint32_t records;
};

const Table kTables[] = {
    {"ADRESSEN", 14, 300}, {"ADR_INFO", 2, 300}, {"TERMIN", 4, 300},  {"FLOSKEL", 2, 300},
    {"LIEFERER", 1, 300},  {"MATERIAL", 15, 300}, {"LEISTUNG", 4, 300}, {"GEWERK", 1, 300},
    {"JUMBO", 8, 300},     {"LAGER", 11, 300},   {"LAORT", 1, 300},    {"BESTELL", 2, 300},
    {"DOKUMENT", 62, 300}, {"KONTO", 4, 300},    {"ARLIST", 0, 300},   {"OBJECT", 0, 30},
};

// Every problem VerifyIndex reports, one a line.
std::string Problems(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

class EngineFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PeerGerman();
    if (dir_.empty()) GTEST_SKIP() << "tables of the other engine not found";
  }
  std::string dir_;
};

TEST_F(EngineFixtures, EveryTableOpensAndEveryTagVerifies) {
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.name);
    xb::WorkArea wa(xbtest::SuiteEnv());
    xb::OpenOptions o;
    o.readOnly = true;
    wa.Open(dir_ + "/" + t.name + ".DBF", o);
    EXPECT_EQ(wa.RecCount(), t.records);
    if (t.tags == 0) {
      EXPECT_EQ(wa.GetIndexState(), xb::IndexState::None);
      continue;
    }
    ASSERT_EQ(wa.GetIndexState(), xb::IndexState::Ok) << wa.IndexProblem();
    if (std::string(t.name) == "DOKUMENT") {
      // The other engine stops at 50 tags: the opener's test of the last
      // tag's name finds it missing.
      EXPECT_EQ(wa.OrderCount(), 50);
      EXPECT_EQ(wa.OrderName(50), "STXTBETR");
      EXPECT_EQ(wa.OrderName(t.tags), "");
    } else {
      EXPECT_EQ(wa.OrderCount(), t.tags);
      EXPECT_NE(wa.OrderName(t.tags), "");
    }
    // Keys and conditions that compute with numbers (BESTAND*BESTWERT,
    // BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01) included.
    EXPECT_EQ(Problems(xb::VerifyIndex(wa)), "");
  }
}

// The same tables indexed in plain byte order: verify notices that their
// umlaut keys stand where our collation does not put them.
TEST_F(EngineFixtures, IndexInAnotherCollationFailsVerification) {
  const std::string bytes = dir_.substr(0, dir_.size() - std::string("german").size()) + "bytes";
  if (!std::filesystem::exists(bytes + "/ADRESSEN.DBF")) GTEST_SKIP() << "byte-order tables not found";
  xb::WorkArea wa(xbtest::SuiteEnv());
  xb::OpenOptions o;
  o.readOnly = true;
  wa.Open(bytes + "/ADRESSEN.DBF", o);
  const std::vector<std::string> problems = xb::VerifyIndex(wa);
  ASSERT_FALSE(problems.empty());
  bool order = false;
  for (const std::string& p : problems) order = order || p.find("Reihenfolge") != std::string::npos;
  EXPECT_TRUE(order);
}

// For every tag: the key of a record that the tag holds is found by a seek
// (Exact on, full-length key), on a record with that key.
TEST_F(EngineFixtures, SeeksFindTheKeysOfTheRecords) {
  for (const Table& t : kTables) {
    if (t.tags == 0) continue;
    SCOPED_TRACE(t.name);
    xb::WorkArea wa(xbtest::SuiteEnv());
    xb::OpenOptions o;
    o.readOnly = true;
    wa.Open(dir_ + "/" + t.name + ".DBF", o);
    for (int n = 1; n <= wa.OrderCount(); ++n) {
      wa.SetOrder(n);
      int probes = 0;
      for (wa.GoTop(); !wa.Eof() && probes < 300; wa.Skip(7), ++probes) {
        const xb::Value key = wa.CurrentKey();
        const std::uint32_t at = wa.RecNo();
        if (key.type == xb::ValueType::Char ? !wa.Seek(key.str) : !wa.Seek(key)) {
          ADD_FAILURE() << wa.OrderName(n) << ": key of record " << at << " not found";
          break;
        }
        const xb::Value got = wa.CurrentKey();
        EXPECT_TRUE(got.str == key.str && got.num == key.num && got.date == key.date && got.log == key.log)
            << wa.OrderName(n) << " record " << at;
        wa.GoTo(at);
      }
    }
  }
}

TEST_F(EngineFixtures, KnownKeys) {
  auto env = xbtest::SuiteEnv();
  xb::WorkArea adr(env);
  xb::OpenOptions o;
  o.readOnly = true;
  adr.Open(dir_ + "/ADRESSEN.DBF", o);
  adr.SetOrder(1);  // SNR: UPPER(KU_NR), unique
  EXPECT_TRUE(adr.Seek("00001"));
  EXPECT_EQ(adr.RecNo(), 1u);
  EXPECT_FALSE(adr.Seek("0000"));  // Exact on: a shorter key is the whole key
  env->SetExact(false);
  EXPECT_TRUE(adr.Seek("0000"));
  EXPECT_EQ(adr.RecNo(), 1u);
  adr.SetOrder(adr.OrderByName("SSUCH"));
  EXPECT_TRUE(adr.Seek("SCHULZ M"));  // stored as "schulz m", keyed upper case
  EXPECT_EQ(adr.RecNo(), 5u);
  EXPECT_FALSE(adr.Seek("schulz"));
  adr.SetOrder(adr.OrderByName("SNAME"));
  EXPECT_TRUE(adr.Seek("S\xD6REN WALTER"));  // Sören: ö upper-cased to Ö
  EXPECT_EQ(adr.RecNo(), 1u);

  xb::WorkArea mat(env);
  mat.Open(dir_ + "/MATERIAL.DBF", o);
  mat.SetOrder(1);  // SNR: LIEFERANT + MATNR + KZ
  EXPECT_TRUE(mat.Seek("02310-001-1"));
  EXPECT_EQ(mat.RecNo(), 1u);

  xb::WorkArea jum(env);
  jum.Open(dir_ + "/JUMBO.DBF", o);
  jum.SetOrder(6);  // SEXPORT: the header, then its positions by number
  EXPECT_TRUE(jum.Seek("HZG-0001       " + std::string("  2")));
  EXPECT_EQ(jum.RecNo(), 3u);
  EXPECT_TRUE(jum.Seek("HZG-0001"));
  EXPECT_EQ(jum.RecNo(), 1u);  // the header sorts first
}

TEST_F(EngineFixtures, DokumentGetsAll62TagsInOneFile) {
  TempDir tmp;
  for (const char* ext : {".DBF", ".SMT", ".NSX"})
    std::filesystem::copy_file(dir_ + "/DOKUMENT" + ext, tmp.File(std::string("DOKUMENT") + ext));
  for (const char* ext : {".DBF", ".SMT", ".NSX"})
    std::filesystem::permissions(tmp.File(std::string("DOKUMENT") + ext), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  std::vector<xb::TagDef> tags;
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(tmp.File("DOKUMENT.DBF"));
    for (int n = 1; n <= wa.OrderCount(); ++n) tags.push_back(wa.OrderInfo(n));
  }
  const std::pair<const char*, const char*> rest[] = {
      {"QBEZUG", "UPPER(BEZUGID+BEZUGNAME)"}, {"QKUNDE", "UPPER(KUNDE)"},
      {"QDATUM", "DATUM"},                    {"QRECHBEZ", "RECHBEZ"},
      {"QEINBEHALT", "EINBEHALT"},            {"QOFFEN", "BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG"},
      {"QKONTONR", "UPPER(KONTONR)"},         {"QKST", "UPPER(KST)"},
      {"QMAHNDAT", "MAHNDAT"},                {"QPROJEKT", "UPPER(PROJNAME)"},
  };
  // SNKxxx and the text tags beyond the 50th: build them the way the
  // reorganisation does, from the definitions, after deleting the file.
  const std::pair<const char*, const char*> textTags[] = {{"STXTDATUM", "DATUM"}, {"SQAVNAME", "UPPER(NAME)"}};
  tags.push_back({textTags[0].first, textTags[0].second, ".not.deleted().and.(ID=\"G\")", false, false});
  tags.push_back({textTags[1].first, textTags[1].second, ".not.deleted().and.(ID=\"3\").and.QAV", false, false});
  for (const auto& r : rest) tags.push_back({r.first, r.second, "", false, false});
  ASSERT_EQ(tags.size(), 62u);

  std::filesystem::remove(tmp.File("DOKUMENT.NSX"));
  xb::WorkArea wa(xbtest::SuiteEnv());
  xb::OpenOptions ex;
  ex.exclusive = true;
  wa.Open(tmp.File("DOKUMENT.DBF"), ex);
  for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(wa.CreateTag(tags[i]), static_cast<int>(i) + 1);
  wa.Close();
  wa.Open(tmp.File("DOKUMENT.DBF"));
  EXPECT_EQ(wa.OrderCount(), 62);
  EXPECT_EQ(wa.OrderName(62), "QPROJEKT");
  EXPECT_TRUE(xbtest::Verifies(wa));
}

// Our appends, edits and deletes on the other engine's files keep its index
// sound (the keys we compute are the keys it wrote).
TEST_F(EngineFixtures, ChangesKeepThePeerIndexSound) {
  TempDir tmp;
  for (const char* t : {"ADRESSEN", "JUMBO", "MATERIAL"}) {
    SCOPED_TRACE(t);
    for (const char* ext : {".DBF", ".SMT", ".NSX"}) {
      const std::string to = tmp.File(std::string(t) + ext);
      std::filesystem::copy_file(dir_ + "/" + t + ext, to);
      std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(tmp.File(std::string(t) + ".DBF"));
    for (std::uint32_t r = 1; r <= 300; r += 29) {
      wa.GoTo(r);
      wa.Edit();
      const int f = 1;  // SUCH in ADRESSEN, JUMBONR in JUMBO, MATNR in MATERIAL
      wa.SetString(f, "Gr\xFC\xDF" "e " + std::to_string(r));
      wa.Post();
      if (r % 3 == 0) wa.Delete();
      if (r % 4 == 0) wa.Recall();
    }
    wa.Append();
    wa.SetString(0, "9");
    wa.SetString(1, "\xC4rger");
    wa.Post();
    EXPECT_TRUE(xbtest::Verifies(wa));
  }
}

}  // namespace
