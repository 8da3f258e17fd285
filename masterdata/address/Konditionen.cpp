/*
 * Computes a customer's turnover, open amount and last invoice from the document journal.
 * ComputeKonditionenIn finds the customer's rows through the customer order if there is one,
 * otherwise by a query in number order, and feeds each row to Walk. Walk keeps separate sums for
 * DM and euro and converts only in Result. The journal is left on its first row, in number order
 * where that order exists.
 */
#include "masterdata/address/Konditionen.h"

#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "core/options/KeIni.h"
#include "masterdata/address/AdressLogic.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/DateTime.h"

namespace kelvo::address {

namespace {

// A missing column or a null value counts as 0, so an invoice without payment fields is simply
// open in full.
double Number(const db::TTable& t, const char* name) {
  const db::TField* f = t.FindField(name);
  return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The sums of one currency, rounded as they grow.
struct Sums {
  double umsatz = 0;
  double offen = 0;
};

// Gathers the rows in whatever order they arrive. The last invoice is therefore found by comparing
// numbers, not by taking the final row.
class Walk {
 public:
  explicit Walk(db::TTable& t) : t_(t) {}
  // Adds the current row; it is the last invoice when its number is not
  // below the last one's (equal numbers: the later row, as the order by
  // number has them).
  void Add() {
    const double betrag = Number(t_, "BETRAG");
    // What is still owed after payment, discount taken and reduction: 100 less 60, 2 and 0 leaves
    // 38.
    const double open = betrag - Number(t_, "BEZAHLUNG") - Number(t_, "SKONTOIST") - Number(t_, "MINDERUNG");
    const db::TField* iseuro = t_.FindField("ISEURO");
    Sums& s = iseuro && !iseuro->IsNull() && iseuro->AsBoolean() ? euro_ : dm_;
    s.umsatz = RoundMoney(s.umsatz + betrag);
    s.offen = RoundMoney(s.offen + open);
    ++count_;
    const std::string name = TrimmedField(t_, "NAME");
    const std::string key = EngineUpper(name);
    if (count_ == 1 || key >= lastKey_) {
      lastKey_ = key;
      lastName_ = name;
      const db::TField* d = t_.FindField("DATUM");
      lastDate_ = d && !d->IsNull() ? rtl::FormatDateTime("dd.mm.yyyy", d->AsDateTime()) : std::string();
    }
  }
  TKonditionen Result(std::string_view mask, bool euro) const {
    TKonditionen k;
    k.Invoices = count_;
    k.Euro = euro;
    // Without rows there is no last number to format, so the other figures keep their defaults.
    if (count_ == 0) return k;
    const Sums& same = euro ? euro_ : dm_;
    const Sums& other = euro ? dm_ : euro_;
    // The sum in the other currency is converted once as a total, so rounding from the conversion
    // does not build up invoice by invoice.
    auto convert = [euro](double v) { return euro ? DMToEuro(v) : EuroToDM(v); };
    k.Umsatz = RoundMoney(same.umsatz + convert(other.umsatz));
    k.Offen = RoundMoney(same.offen + convert(other.offen));
    k.LastRech = FormatDocNumber(lastName_, mask);
    k.LastDate = lastDate_;
    return k;
  }

 private:
  db::TTable& t_;
  Sums dm_, euro_;
  std::uint32_t count_ = 0;
  std::string lastKey_, lastName_, lastDate_;
};

// A byCustomer of 0 selects the query path. With neither order present no row is read and the
// result has 0 invoices.
TKonditionen ComputeKonditionenIn(db::TApollo& dok, std::string_view kuNr, std::string_view mask, bool euro,
                                  int byCustomer) {
  db::TTable& t = dok.Table();
  Walk walk(t);
  const std::string key = JournalCustomerKey(kuNr);
  const int byNumber = OrderOfTag(dok, kJournalByNumber);
  if (byCustomer > 0) {
    dok.SetOrder(byCustomer);
    if (dok.Seek(key)) {
      for (; !t.Eof(); t.Next()) {
        // Equal keys stand together in this order, so the first different key ends the customer's
        // rows.
        if (dok.CurrentKey().str != key) break;
        walk.Add();
      }
    }
  } else if (byNumber > 0) {
    dok.SetOrder(byNumber);
    if (dok.Query(DokumentQueryExpr(kuNr)) > 0)
      for (t.First(); !t.Eof(); t.Next()) walk.Add();
    dok.Query("");
  }
  if (byNumber > 0) dok.SetOrder(byNumber);
  t.First();
  return walk.Result(mask, euro);
}

}  // namespace

std::string JournalCustomerKey(std::string_view kuNr) {
  // Three blanks widen a five-character number to 8; the loop below fills up shorter ones, so
  // "123" ends with five blanks.
  std::string key = CutChars(EngineUpper(kuNr) + "   ", 8);
  // The key as the index holds it: KUNDE is 8 characters wide.
  while (charset::Utf8ToAnsi(key).size() < 8) key += ' ';
  return key;
}

// Orders count from 1, which leaves 0 free to mean that the tag does not exist. Upper and lower
// case are treated alike.
int OrderOfTag(const db::TApollo& dok, std::string_view name) {
  const int n = dok.OrderCount();
  for (int i = 1; i <= n; ++i)
    if (EngineUpper(dok.TagName(i)) == EngineUpper(name)) return i;
  return 0;
}

TKonditionen ComputeKonditionen(db::TApollo& dok, std::string_view kuNr, std::string_view mask, bool euro) {
  return ComputeKonditionenIn(dok, kuNr, mask, euro, OrderOfTag(dok, kJournalByCustomer));
}

// Forces the query path even where the customer order exists; both paths add rows through the same
// Walk.
TKonditionen ComputeKonditionenByQuery(db::TApollo& dok, std::string_view kuNr, std::string_view mask, bool euro) {
  return ComputeKonditionenIn(dok, kuNr, mask, euro, 0);
}

bool MainIsEuro(const ini::IniFile& mainIni, double today) {
  // The date only supplies the default: from 1 January 2002 on it is euro, and an entry in the INI
  // takes precedence.
  return IniReadBool("Konstanten", "MainIsEuro", today >= rtl::EncodeDate(2002, 1, 1), mainIni);
}

}  // namespace kelvo::address
