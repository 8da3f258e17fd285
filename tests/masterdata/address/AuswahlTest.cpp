// The selection: the expression and lines built from what the dialog holds,
// and the addresses it selects compared with a plain scan of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "masterdata/address/Auswahl.h"
#include "tests/masterdata/address/AdrFixture.h"

namespace kelvo::address {
namespace {

using adrtest::AdrFixture;

// One row of inputs with the result expected for it. filter and lines are compared only when ok is
// true, so a refused row leaves both empty.
struct BuildCase {
  const char* name;
  TAuswahlEingabe in;
  bool ok;
  std::string filter;
  std::vector<std::string> lines;
};

TEST(AuswahlBuild, FromATableOfInputs) {
  // The values fill their fields exactly: 5, 15, 9, 40, 20, 20 and 12 characters. The umlaut at
  // the end of full40 takes two bytes in UTF-8, so 41 bytes still have to pass: the limit counts
  // characters, not bytes.
  const std::string full5 = "12345", full15 = "ABCDEFGHIJKLMNO", full9 = "123456789",
                    full40 = std::string(39, 'O') + "Ü", full20 = std::string(20, '0'),
                    br20 = std::string(19, 'b') + "ä", art12 = "Lieferant123";
  // Branche and Art are compared whole, with == against the value padded to 20 or 12 characters;
  // the other fields use = and match as a prefix. The quotes depend on the value: double by
  // default, single when it holds a double quote, square brackets when it holds both kinds. The
  // dates stay out of the filter and only form a line, and a lone from date is ignored.
  const BuildCase cases[] = {
      {"plz and ort", {.Plz = "70", .Ort = "STUTTGART"}, true, R"(UPPER(PLZ)="70".and.UPPER(ORT)="STUTTGART")",
       {"PLZ = 70", "Ort = STUTTGART"}},
      {"only from date", {.TermineVon = "01.02.2005"}, true, "", {}},
      {"branch padded", {.Branche = "Maler"}, true, R"(UPPER(BRANCHE)==PADR("MALER",20," "))", {"Branche = Maler"}},
      {"type padded", {.Art = "Kunde"}, true, R"(UPPER(ART)==PADR("KUNDE",12," "))", {"Adr.-Art = Kunde"}},
      {"quote cannot end the literal",
       {.Ort = R"(X".OR."A"="A)"},
       true,
       R"(UPPER(ORT)='X".OR."A"="A')",
       {R"(Ort = X".OR."A"="A)"}},
      {"both quotes",
       {.Such = R"(A"B'C)"},
       true,
       R"(UPPER(SUCH)=[A"B'C])",
       {R"(Suchbegriff = A"B'C)"}},
      {"umlauts upper-cased as the keys", {.Ort = "MÜNCHEN", .Branche = "Bäcker"}, true,
       R"(UPPER(ORT)="MÜNCHEN".and.UPPER(BRANCHE)==PADR("BÄCKER",20," "))", {"Ort = MÜNCHEN", "Branche = Bäcker"}},
      {"dates first, then fields",
       {.KuNr = "10001", .Tel = "089", .TermineVon = "1.2.2005", .TermineBis = "28.02.2005"},
       true,
       R"(UPPER(KU_NR)="10001".and.UPPER(TEL)="089")",
       {"Termine vom 1.2.2005 bis zum 28.02.2005", "Kunden-Nr = 10001", "Tel-Vorwahl = 089"}},
      {"all seven at full width",
       {.KuNr = full5, .Such = full15, .Plz = full9, .Ort = full40, .Tel = full20, .Branche = br20, .Art = art12},
       true,
       "UPPER(KU_NR)=\"12345\".and.UPPER(SUCH)=\"ABCDEFGHIJKLMNO\".and.UPPER(PLZ)=\"123456789\".and.UPPER(ORT)=\"" +
           full40 + "\".and.UPPER(TEL)=\"" + full20 + "\".and.UPPER(BRANCHE)==PADR(\"" + std::string(19, 'B') +
           "Ä\",20,\" \").and.UPPER(ART)==PADR(\"LIEFERANT123\",12,\" \")",
       {"Kunden-Nr = 12345", "Suchbegriff = ABCDEFGHIJKLMNO", "PLZ = 123456789", "Ort = " + full40,
        "Tel-Vorwahl = " + full20, "Branche = " + br20, "Adr.-Art = " + art12}},
      {"too long refused", {.Ort = std::string(41, 'X')}, false, "", {}},
      {"number too long refused", {.KuNr = "123456"}, false, "", {}},
      {"not a date refused", {.TermineVon = "31.02.2005", .TermineBis = "01.03.2005"}, false, "", {}},
      {"character outside the table's set refused", {.Ort = "Łódź"}, false, "", {}},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TAuswahlErgebnis r = BuildAuswahl(c.in);
    EXPECT_EQ(r.Ok, c.ok) << r.Message;
    if (!c.ok) {
      EXPECT_FALSE(r.Message.empty());
      EXPECT_TRUE(r.Auswahl.Empty());
      EXPECT_TRUE(r.Auswahl.Lines.empty());
      continue;
    }
    EXPECT_EQ(r.Auswahl.Filter, c.filter);
    EXPECT_EQ(r.Auswahl.Lines, c.lines);
  }
}

// The seven conditions come to 247 characters and the six .and. between them to 30, 277 in all.
// The length check rules out a cut at 255, and the check of the ending shows that the last
// condition, Art, is there to its closing bracket.
TEST(AuswahlBuild, FullWidthFilterIsNotCut) {
  TAuswahlEingabe in{.KuNr = "12345", .Such = std::string(15, 'S'), .Plz = std::string(9, '9'),
                     .Ort = std::string(40, 'O'), .Tel = std::string(20, '0'), .Branche = std::string(20, 'B'),
                     .Art = std::string(12, 'A')};
  const TAuswahlErgebnis r = BuildAuswahl(in);
  ASSERT_TRUE(r.Ok);
  EXPECT_GT(r.Auswahl.Filter.size(), 255u);
  EXPECT_TRUE(r.Auswahl.Filter.ends_with(R"(UPPER(ART)==PADR("AAAAAAAAAAAA",12," "))"));
}

TEST(AuswahlBuild, MessagesNameTheField) {
  EXPECT_EQ(BuildAuswahl({.Ort = std::string(41, 'X')}).Message,
            "Die Eingabe im Feld \"Ort\" ist zu lang (höchstens 40 Zeichen).");
  EXPECT_EQ(BuildAuswahl({.TermineVon = "3x.1.2005", .TermineBis = "1.1.2005"}).Message,
            "\"3x.1.2005\" ist kein gültiges Datum (Termine vom).");
}

TEST(AuswahlBuild, DateRangeExpressionQuotesItsDates) {
  EXPECT_EQ(TerminRangeExpr("01.02.2005", "28.02.2005"),
            R"((DATUM>=CTOD("01.02.2005")).and.(DATUM<=CTOD("28.02.2005")))");
}

// ---- the rows selected, against a plain scan

class AuswahlRows : public AdrFixture {
 protected:
  void SetUp() override {
    AdrFixture::SetUp();
    // The values are near misses of one another: a prefix search for MÜNCHEN finds MÜNCHEN-PASING
    // as well, while MALER, compared whole, must not bring MALERMEISTER along.
    const char* orte[] = {"STUTTGART", "MÜNCHEN", "MÜNCHEN-PASING", "O\"HARA", "D'ORT", "ULM", "BÄRNAU", "AUGSBURG"};
    const char* plz[] = {"70173", "80331", "81241", "70", "7017", "89073", "95671", "86150"};
    const char* tel[] = {"0711 123", "089 55", "08912", "0731/9", "", "089", "0711", "0821 1"};
    const char* branchen[] = {"MALER", "MALERMEISTER", "Bäcker", "BÄCKER", "", "Maler", "ELEKTRO", "O\"BRANCHE"};
    const char* arten[] = {"Kunde", "Lieferant", "KUNDE", "", "Interessent", "Kunde", "Lieferant", "kunde"};
    // The steps 3, 5 and 7 share no factor with 8, so PLZ, TEL and BRANCHE run through all their
    // eight values, out of step with ORT. Address 10002 (i = 1), for example, gets MÜNCHEN, PLZ 70
    // and TEL 089. Every 17th address is stored as deleted, the first being 10017.
    for (int i = 0; i < 96; ++i) {
      char nr[8];
      std::snprintf(nr, sizeof nr, "%05d", 10001 + i);
      const std::string such = std::string(i % 3 == 0 ? "MÜLLER" : i % 3 == 1 ? "MAIER" : "SCHMIDT\"") +
                               std::to_string(i % 5);
      Insert("ADRESSEN",
             {{"KU_NR", nr},
              {"SUCH", such},
              {"NAME", "Name " + std::to_string(i)},
              {"PLZ", plz[(i * 3) % 8]},
              {"ORT", orte[i % 8]},
              {"TEL", tel[(i * 5) % 8]},
              {"BRANCHE", branchen[(i * 7) % 8]},
              {"ART", arten[(i / 2) % 8]}},
             /*deleted=*/i % 17 == 16);
      if (i % 4 == 0) Insert("TERMIN", {{"KUNDE", nr}, {"DATUM", i % 8 == 0 ? "20050210" : "20050315"}});
      // 28 February is the last day of a range asked for below, so it tests the upper end. The
      // deleted rows fall on i = 7, 19, 31 and so on, addresses without another appointment, so
      // counting them would show.
      if (i % 6 == 1) Insert("TERMIN", {{"KUNDE", nr}, {"DATUM", "20050228"}}, /*deleted=*/i % 12 == 7);
    }
  }

  static std::string Upper(const std::string& s) { return EngineUpperForTest(s); }
  // UpperChar works on single ANSI bytes, so the text is converted first: in UTF-8 an umlaut is
  // two bytes and could not be raised byte by byte. The cast to unsigned char keeps bytes above
  // 127 from becoming negative.
  static std::string EngineUpperForTest(const std::string& utf8) {
    std::string ansi = charset::Utf8ToAnsi(utf8);
    for (char& c : ansi) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
    return charset::AnsiToUtf8(ansi);
  }

  // What the selection should keep, by a plain walk over the stored rows.
  std::set<std::string> Expected(const TAuswahlEingabe& in) {
    std::set<std::string> withTermin;
    if (!in.TermineVon.empty() && !in.TermineBis.empty()) {
      // Puts the year first, so that comparing text compares dates: 01.02.2005 becomes 20050201.
      // The fixed positions need two digits for day and month, so 1.2.2005 would not work here.
      auto ymd = [](const std::string& d) {  // dd.mm.yyyy -> yyyymmdd
        return d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2);
      };
      for (auto& t : Scan("TERMIN"))
        if (t["DATUM"] >= ymd(in.TermineVon) && t["DATUM"] <= ymd(in.TermineBis)) withTermin.insert(t["KUNDE"]);
    }
    // Counterpart of = in the filter: an empty input matches everything, and 70 matches 70173,
    // 7017 and 70, but 7017 does not match a stored 70.
    auto prefix = [](const std::string& stored, const std::string& v) {
      return v.empty() || Upper(stored).compare(0, Upper(v).size(), Upper(v)) == 0;
    };
    auto whole = [](const std::string& stored, const std::string& v) { return v.empty() || Upper(stored) == Upper(v); };
    std::set<std::string> out;
    for (auto& a : Scan("ADRESSEN")) {
      if (!prefix(a["KU_NR"], in.KuNr) || !prefix(a["SUCH"], in.Such) || !prefix(a["PLZ"], in.Plz) ||
          !prefix(a["ORT"], in.Ort) || !prefix(a["TEL"], in.Tel) || !whole(a["BRANCHE"], in.Branche) ||
          !whole(a["ART"], in.Art))
        continue;
      // Only the from date is looked at, so a case has to give both dates or neither: with one
      // alone withTermin stays empty and no address would be left.
      if (!in.TermineVon.empty() && !withTermin.count(a["KU_NR"])) continue;
      out.insert(a["KU_NR"]);
    }
    return out;
  }

  std::set<std::string> Selected(const TAuswahlEingabe& in, std::uint32_t& count) {
    adrtest::Set adr(dir_, "ADRESSEN.DBF"), termin(dir_, "TERMIN.DBF");
    const TAuswahlErgebnis r = BuildAuswahl(in);
    EXPECT_TRUE(r.Ok) << r.Message;
    count = ApplyAuswahl(adr.apollo, &termin.apollo, r.Auswahl);
    std::set<std::string> got;
    // With nothing selected no query stays on the address table, so walking it would bring
    // unfiltered rows; the empty set is returned instead.
    if (count == 0) {
      EXPECT_FALSE(adr.apollo.QueryActive());
      return got;
    }
    // The search for appointments must leave TERMIN in order 1 and without a query, and the
    // address table at its start.
    EXPECT_EQ(termin.apollo.Order(), 1);
    EXPECT_FALSE(termin.apollo.QueryActive());
    EXPECT_TRUE(adr.table.Bof());
    for (adr.table.First(); !adr.table.Eof(); adr.table.Next()) got.insert(adr.Field("KU_NR"));
    return got;
  }
};

TEST_F(AuswahlRows, MatchAPlainScan) {
  const TAuswahlEingabe cases[] = {
      {.Plz = "70"},
      {.Plz = "70", .Ort = "STUTTGART"},
      {.Ort = "MÜNCHEN"},
      {.Ort = "O\"HARA"},
      {.Ort = "D'ORT"},
      {.Such = "SCHMIDT\"2"},
      {.Tel = "089"},
      {.Tel = "0711"},
      {.Branche = "Maler"},
      {.Branche = "Bäcker"},
      {.Branche = "O\"BRANCHE"},
      {.Art = "Kunde"},
      {.Tel = "089", .Art = "Kunde"},
      {.KuNr = "1002"},
      {.Ort = "X\".OR.\"A\"=\"A"},
      {.TermineVon = "01.02.2005", .TermineBis = "28.02.2005"},
      {.Branche = "Maler", .TermineVon = "01.03.2005", .TermineBis = "31.03.2005"},
      {.TermineVon = "01.01.2004", .TermineBis = "31.12.2004"},
      {.Such = "MÜLLER", .Plz = "8", .Ort = "MÜNCHEN", .Tel = "089", .Branche = "MALERMEISTER", .Art = "Lieferant"},
  };
  // By the fixture's pattern 15 of the 19 cases find something. The four empty ones are the text
  // with .OR. in it, Maler in March, the year 2004, and all fields together, where MÜNCHEN and
  // MALERMEISTER fall on different addresses.
  int nonEmpty = 0;
  for (const TAuswahlEingabe& in : cases) {
    SCOPED_TRACE(BuildAuswahl(in).Auswahl.Filter + " / " + in.TermineVon);
    std::uint32_t count = 0;
    const std::set<std::string> got = Selected(in, count);
    const std::set<std::string> want = Expected(in);
    EXPECT_EQ(got, want);
    // A set hides an address met twice, so the count returned is checked on its own.
    EXPECT_EQ(count, want.size());
    nonEmpty += want.empty() ? 0 : 1;
  }
  EXPECT_GE(nonEmpty, 14);  // the table exercises the cases, not only misses
}

TEST(AuswahlLabel, Count) { EXPECT_EQ(RecordsLabel(12), "Ausgewählte Datensätze: 12"); }

}  // namespace
}  // namespace kelvo::address
