// The figures of the Konditionen page from the invoice journal of DOKUMENT:
// which rows count, the sums in their currencies, the last invoice, and the
// same result through the order by customer and through the query.
#include <gtest/gtest.h>

#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "masterdata/address/Konditionen.h"
#include "platform/ini/IniFile.h"
#include "tests/masterdata/address/AdrFixture.h"

namespace kelvo::address {
namespace {

using adrtest::Row;

class AdrKonditionen : public adrtest::AdrFixture {
 protected:
  void SetUp() override {
    AdrFixture::SetUp();
    kelvo::testing::CreateFromDesc(dir_, kDOKUMENT);
  }
  // An invoice of the journal (ID "3" with a due date) unless told otherwise.
  void Doc(const std::string& kunde, const std::string& name, const char* betrag, const char* paid = "0",
           const char* datum = "20010315", const char* id = "3", const char* faellig = "20010329",
           bool euro = false, bool deleted = false, const char* skonto = "0", const char* minderung = "0") {
    Insert("DOKUMENT",
           {{"ID", id}, {"NAME", name}, {"KUNDE", kunde}, {"DATUM", datum}, {"FAELLIG", faellig},
            {"BETRAG", betrag}, {"BEZAHLUNG", paid}, {"SKONTOIST", skonto}, {"MINDERUNG", minderung},
            {"ISEURO", euro ? "T" : "F"}},
           deleted);
  }
  static constexpr const char* kMask = "nnnnnb/jj";
};

TEST_F(AdrKonditionen, JournalInvoicesOfTheAddressOnly) {
  // 10001: three journal invoices, 100 + 200 + 50 DM, 120 paid.
  Doc("10001", "R100003A", "100.00", "100.00", "20010110");
  Doc("10001", "R100010A", "200.00", "20.00", "20010520");
  Doc("10001", "R100002A", "50.00", "0", "20010105");
  // What does not count for 10001.
  Doc("10001", "A100004A", "999.00", "0", "20010110", "1");               // a quote
  Doc("10001", "R100011A", "999.00", "0", "20010601", "3", "");           // no due date
  Doc("10001", "R100012A", "999.00", "0", "20010602", "3", "20010616", false, true);  // deleted
  Doc("100011", "R100013A", "999.00");                                    // a longer number
  Doc("1000", "R100014A", "999.00");                                      // a shorter one
  // A number holding quotes and a dot-operator, an umlaut, a lower-case one.
  Doc("1\"2", "R100020A", "10.00", "2.50");
  Doc("'\".OR.", "R100021A", "7.00");
  Doc("ÄB", "R100022A", "1.00");
  Doc("ab", "R100023A", "3.00", "3.00");
  // Euro and DM invoices of one address; skonto and reduction reduce the open sum.
  Doc("20002", "R100030A", "195.58", "0", "20011220");
  Doc("20002", "R020001A", "100.00", "50.00", "20020110", "3", "20020124", true, false, "2.00", "3.00");

  struct Case {
    const char* kunr;
    bool euro;
    std::uint32_t count;
    double umsatz, offen;
    const char* last;  // NAME of the last invoice
    const char* date;
  } cases[] = {
      {"10001", false, 3, 350.00, 230.00, "R100010A", "20.05.2001"},
      {"10001", true, 3, DMToEuro(350.00), DMToEuro(230.00), "R100010A", "20.05.2001"},
      {"1000 ", false, 1, 999.00, 999.00, "R100014A", "15.03.2001"},
      {"1\"2", false, 1, 10.00, 7.50, "R100020A", "15.03.2001"},
      {"'\".OR.", false, 1, 7.00, 7.00, "R100021A", "15.03.2001"},
      {"äb", false, 1, 1.00, 1.00, "R100022A", "15.03.2001"},
      {"AB", false, 1, 3.00, 0.00, "R100023A", "15.03.2001"},
      {"20002", true, 2, 200.00, 145.00, "R100030A", "20.12.2001"},
      {"20002", false, 2, RoundMoney(195.58 + EuroToDM(100.00)), RoundMoney(195.58 + EuroToDM(45.00)), "R100030A",
       "20.12.2001"},
      {"99999", false, 0, 0, 0, nullptr, nullptr},
      {"", false, 0, 0, 0, nullptr, nullptr},
  };
  adrtest::Set dok(dir_, "DOKUMENT.DBF");
  ASSERT_GT(OrderOfTag(dok.apollo, kJournalByCustomer), 0);
  const int byNumber = OrderOfTag(dok.apollo, kJournalByNumber);
  ASSERT_EQ(byNumber, 38);
  for (const Case& c : cases) {
    for (bool query : {false, true}) {
      SCOPED_TRACE(std::string(c.kunr) + (query ? " (query)" : " (order)") + (c.euro ? " Euro" : " DM"));
      const TKonditionen k = query ? ComputeKonditionenByQuery(dok.apollo, c.kunr, kMask, c.euro)
                                   : ComputeKonditionen(dok.apollo, c.kunr, kMask, c.euro);
      EXPECT_EQ(k.Invoices, c.count);
      EXPECT_DOUBLE_EQ(k.Umsatz, c.umsatz);
      EXPECT_DOUBLE_EQ(k.Offen, c.offen);
      EXPECT_EQ(k.Euro, c.euro);
      EXPECT_EQ(k.LastRech, c.last ? FormatDocNumber(c.last, kMask) : "");
      EXPECT_EQ(k.LastDate, c.date ? c.date : "");
      // The journal stays in its order by number, without a query.
      EXPECT_EQ(dok.apollo.Order(), byNumber);
      EXPECT_FALSE(dok.apollo.QueryActive());
    }
  }
}

TEST(AdrKonditionenIni, MainIsEuroDefaultsByTheDate) {
  testsupport::TempDir tmp{"adrkond"};
  ini::IniFile none(tmp.path() + "/none.INI");
  EXPECT_FALSE(MainIsEuro(none, rtl::EncodeDate(2001, 12, 31)));
  EXPECT_TRUE(MainIsEuro(none, rtl::EncodeDate(2002, 1, 1)));
  ini::IniFile set(tmp.path() + "/set.INI");
  set.WriteString("Konstanten", "MainIsEuro", "0");
  EXPECT_FALSE(MainIsEuro(set, rtl::EncodeDate(2026, 1, 1)));
  set.WriteString("Konstanten", "MainIsEuro", "1");
  EXPECT_TRUE(MainIsEuro(set, rtl::EncodeDate(2001, 1, 1)));
}

}  // namespace
}  // namespace kelvo::address
