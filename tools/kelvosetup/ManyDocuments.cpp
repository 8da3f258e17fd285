/*
 * Generates a register of linked business documents and writes each one as a record as soon as it
 * is made. Writer.Run starts projects until the requested count is used up; Project decides which
 * documents a project has, and Put numbers, fills and posts one of them, calling Journal for
 * invoices and credit notes. The documents of a project are tied together by the project's key and
 * by a reference to the document they came from. The generator, the remaining count, the serials
 * and the drawn payment state are shared by these methods, so the order of the calls decides the
 * output.
 */
#include "tools/kelvosetup/ManyDocuments.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

#include "core/docregister/DocRegister.h"
#include "core/numbers/Numbers.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"
#include "tools/kelvosetup/SampleFirm.h"

namespace kelvosetup {

namespace {

const char* const kWorks[] = {"Badsanierung",      "Heizungserneuerung", "Elektroinstallation", "Gäste-WC",
                              "Heizkörpertausch",  "Wartung Heizung",    "Küchenumbau",         "Rohrbruch",
                              "Solaranlage",       "Zählerschrank",      "Fußbodenheizung",     "Dachausbau",
                              "Wärmepumpe",        "Lüftungsanlage",     "Brauchwasserspeicher", "Regenwassernutzung"};
const char* const kStreets[] = {"Hauptstraße", "Dorfstraße", "Bahnhofstraße", "Kirchplatz", "Marktplatz",
                                "Am Anger",    "Schulstraße", "Bergstraße",   "Wiesenweg",  "Seestraße"};

// Days since 1970-01-01 and back (proleptic Gregorian).
long DaysOf(int y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last and
  // keeps the month formula free of leap years.
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day of a year that starts in March: 1 March gives 0, 1 January gives 1532 / 5 = 306.
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // For 1970-01-01 the era is 4, yoe 369 and doy 306; the terms add up to 719468, and taking that
  // off makes this day 0.
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

struct Day {
  int y, m, d;
};
Day DayOf(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes out the leap days passed so far, so that the division by 365 does not run into the next
  // year on the last days of a cycle.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  Day out{};
  out.d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Month 0 is March here, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  out.m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.y = static_cast<int>(yoe + era * 400 + (out.m <= 2 ? 1 : 0));
  return out;
}

std::string Dtos(long day) {
  const Day d = DayOf(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.y, d.m, d.d);
  return buf;
}

double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// The invoice states of the journal, in the order the first project of a
// run shows them (every later one draws its state).
enum class Paid { Full, Open, Partly, Tolerated, Over, NotInJournal, Foreign };

class Writer {
 public:
  // The customer list is kept by reference and has to outlive the writer.
  Writer(xb::WorkArea& w, std::uint32_t count, std::uint64_t seed, const std::vector<std::string>& customers)
      : w_(w), left_(count), rng_(seed * 0x9E3779B97F4A7C15ull + 0x5D0C), customers_(customers) {}

  void Run() {
    const long first = DaysOf(1998, 1, 5), last = DaysOf(2003, 6, 10);
    // The remainder excludes the last day itself. It is only the project's start; the documents
    // that follow can be dated later. Project lowers left_ through Put, which ends the loop.
    for (std::uint64_t p = 0; left_ > 0; ++p) Project(p, first + static_cast<long>(rng_.Next() % (last - first)));
  }

 private:
  struct Doc {
    int type = 0;
    std::string key;
  };

  // One project and the documents that grew out of it; the first project
  // of a run has one of each type and each invoice state.
  void Project(std::uint64_t p, long day) {
    const std::string& kunde = customers_[static_cast<std::size_t>(rng_.Next() % customers_.size())];
    const std::string subject = std::string(kWorks[rng_.Int(0, static_cast<int>(std::size(kWorks)) - 1)]) + ", " +
                                kStreets[rng_.Int(0, static_cast<int>(std::size(kStreets)) - 1)] + " " +
                                std::to_string(rng_.Int(1, 120));
    const double netto = Round2(rng_.Int(150, 28000) + rng_.Int(0, 99) / 100.0);
    // For the first project the tests "all || Chance" are settled without a draw. It yields 24
    // documents, so a smaller count cuts it short and some types or payment states are absent.
    const bool all = p == 0;
    const Doc proj = Put(0, day, kunde, subject, 0, nullptr, {});
    const Doc quote = Put(1, day, kunde, subject, netto, nullptr, proj.key);
    if (all || rng_.Chance(20)) Put(1, day + 5, kunde, subject + " (Variante)", Round2(netto * 0.85), &quote, proj.key);
    if (all || rng_.Chance(20)) Put(6, day + 3, kunde, "Schreiben zu " + subject, 0, nullptr, proj.key);
    // About a quarter of the later projects end without an order.
    if (!all && !rng_.Chance(75)) return;
    const long ab = day + rng_.Int(7, 30);
    const bool confirmed = all || rng_.Chance(70);
    Doc conf;
    if (confirmed) conf = Put(2, ab, kunde, subject, netto, &quote, proj.key);
    if (all || rng_.Chance(45))
      Put(4, ab + 2, customers_[static_cast<std::size_t>(rng_.Next() % customers_.size())],
          "Material für " + subject, Round2(netto * 0.38), nullptr, proj.key);
    const long rd = ab + rng_.Int(14, 60);
    const int states = all ? 7 : 1;
    for (int s = 0; s < states; ++s) {
      // Has to be set before Put writes the invoice, because Journal reads the state from this
      // field.
      paid_ = all ? static_cast<Paid>(s) : DrawState();
      const Doc inv = Put(3, rd + s, kunde, subject, netto, confirmed ? &conf : &quote, proj.key);
      // In the first project seven invoices follow day by day; only the first of them gets a
      // credit note, a calculation and lists.
      if (s > 0) continue;
      if (all || rng_.Chance(6)) Put(5, rd + 9, kunde, "Gutschrift " + subject, -Round2(netto * 0.05), &inv, proj.key);
      if (all || rng_.Chance(50)) Put(7, rd + 20, kunde, subject, netto, &inv, proj.key);
      for (int t = 8; t <= 16; ++t)
        if (all || rng_.Chance(4)) Put(t, rd + (t == 16 ? 45 : 1), kunde, subject, netto, &inv, proj.key, inv.key);
    }
  }

  Paid DrawState() {
    const int r = rng_.Int(1, 100);
    // The limits are cumulative: 62 in a hundred are paid in full, 79 to 86 are the eight paid in
    // part, and 99 and 100 are foreign.
    if (r <= 62) return Paid::Full;
    if (r <= 78) return Paid::Open;
    if (r <= 86) return Paid::Partly;
    if (r <= 90) return Paid::Tolerated;
    if (r <= 94) return Paid::Over;
    if (r <= 98) return Paid::NotInJournal;
    return Paid::Foreign;
  }

  // A new key of TYPE for the year of DAY: the type letter, the year's
  // code, a serial from 10000.
  std::string NewKey(int type, long day) {
    const char letter = kelvo::DocTypeLetter(type);
    const int y = DayOf(day).y;
    // The serial runs per letter and year; the map starts a new pair at 0, so its first number is
    // 10000. The remainder below holds it to five digits.
    const int n = 10000 + serials_[{letter, y}]++;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%c%05d", letter, kelvo::YearCode(y), n % 100000);
    return buf;
  }

  Doc Put(int type, long day, const std::string& kunde, const std::string& betreff, double netto, const Doc* bezug,
          const std::string& proj, const std::string& key = {}) {
    Doc doc{type, key.empty() ? NewKey(type, day) : key};
    // Once the count is used up nothing is written, but the caller still gets a key to pass on, so
    // Project needs no checks of its own.
    if (left_ == 0) return doc;
    --left_;
    const bool euro = day >= DaysOf(2002, 1, 1);
    // Net plus 16 percent: 100.00 becomes 116.00. The tax is the difference of the two, so both
    // amounts agree to the cent.
    const double betrag = Round2(netto * 1.16);
    const kelvo::docreg::DocTypeInfo& info = kelvo::docreg::DocType(type);
    std::string name = info.Name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    w_.Append();
    auto raw = [&](const char* f, const std::string& v) { w_.SetRaw(w_.F(f), charset::Utf8ToAnsi(v)); };
    auto num = [&](const char* f, double v) { w_.SetNumber(w_.F(f), v); };
    raw("ID", std::string(1, kelvo::docreg::IdOfType(type)));
    raw("NAME", doc.key);
    raw("KUNDE", kunde);
    raw("TYPUNDNR", name + " " + kelvo::FormatDocNumber(doc.key, "nnnnnb/jj"));
    raw("BETREFF", betreff);
    raw("DATUM", Dtos(day));
    raw("AENDERDAT", Dtos(day + rng_.Int(0, 20)));
    w_.SetLogical(w_.F("ISEURO"), euro);
    raw("PROJNAME", type == 0 ? doc.key : proj);
    if (bezug) {
      raw("BEZUGID", std::string(1, kelvo::docreg::IdOfType(bezug->type)));
      raw("BEZUGNAME", bezug->key);
    }
    if (type != 0 && type != 6) {
      num("BETRAG", betrag);
      num("MWST", Round2(betrag - netto));
    }
    // Writes into the record opened above, so it must run between Append and Post.
    if (type == 3 || type == 5) Journal(day, betrag, type == 5);
    if (type == 7) {
      num("LOHNEK", Round2(netto * 0.35));
      num("MATEK", Round2(netto * 0.4));
      num("GEREK", Round2(netto * 0.03));
      num("LOHNEKIST", Round2(netto * 0.38));
      num("MATEKIST", Round2(netto * 0.41));
      num("GEREKIST", Round2(netto * 0.02));
      num("SONSTEKIST", Round2(netto * 0.01));
    }
    if (type == 4) {
      raw("BESTELLDAT", Dtos(day));
      raw("LABUCHDAT", Dtos(day + 7));
    }
    if (rng_.Chance(5)) w_.SetMemo(w_.F("BEMERKUNG"), charset::Utf8ToAnsi("Rückfrage beim Kunden wegen " + betreff + "."));
    w_.Post();
    return doc;
  }

  // The journal fields of an invoice (by the drawn state) or a credit note.
  void Journal(long day, double betrag, bool credit) {
    auto raw = [&](const char* f, const std::string& v) { w_.SetRaw(w_.F(f), v); };
    auto num = [&](const char* f, double v) { w_.SetNumber(w_.F(f), v); };
    // A credit note is settled in full whatever state the last invoice drew.
    const Paid state = credit ? Paid::Full : paid_;
    // Leaves before any journal field is touched, so the record keeps what Append gave it.
    if (state == Paid::NotInJournal) return;
    if (state == Paid::Foreign) w_.SetLogical(w_.F("FREMD"), true);
    raw("FAELLIG", Dtos(day + 14));
    raw("KONTONR", "8400");
    raw("KST", rng_.Chance(50) ? "100" : "200");
    double paid = 0;
    switch (state) {
      case Paid::Full:
      case Paid::Foreign: paid = betrag; break;
      case Paid::Open: paid = 0; break;
      case Paid::Partly: paid = Round2(betrag * 0.5); break;
      // The smallest net amount is 150, so the gross is at least 174 and taking off 12 leaves a
      // positive payment.
      case Paid::Tolerated: paid = Round2(betrag - 12.0); break;
      case Paid::Over: paid = Round2(betrag + 20.0); break;
      case Paid::NotInJournal: break;
    }
    if (paid != 0) {
      num("BEZAHLUNG", paid);
      raw("LASTZAHL", Dtos(day + rng_.Int(5, 30)));
    }
    if (state == Paid::Full || state == Paid::Tolerated || state == Paid::Over || state == Paid::Foreign)
      w_.SetLogical(w_.F("RECHBEZ"), true);
    if (state == Paid::Open || state == Paid::Partly) {
      num("MAHNST", rng_.Int(0, 3));
      raw("MAHNDAT", Dtos(day + 35));
    }
  }

  xb::WorkArea& w_;
  std::uint32_t left_;
  Rng rng_;
  const std::vector<std::string>& customers_;
  std::map<std::pair<char, int>, int> serials_;
  Paid paid_ = Paid::Full;
};

}  // namespace

void AppendManyDocuments(xb::WorkArea& area, std::uint32_t count, std::uint64_t seed,
                         const std::vector<std::string>& customers) {
  // An empty customer list would make Project divide by zero when it draws one.
  if (count == 0 || customers.empty()) return;
  Writer(area, count, seed, customers).Run();
}

}  // namespace kelvosetup
