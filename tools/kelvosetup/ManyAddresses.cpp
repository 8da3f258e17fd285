#include "tools/kelvosetup/ManyAddresses.h"

#include <cstdio>
#include <iterator>

#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"

namespace kelvosetup {

namespace {

const char* const kSurnames[] = {"Huber",   "Bauer",    "Wagner",   "Müller",  "Maier",    "Schmid",  "Gruber",
                                 "Brandl",  "Hofer",    "Moser",    "Weiß",    "Fischer",  "Kellner", "Strobl",
                                 "Lechner", "Pichler",  "Obermaier", "Reiter", "Eder",     "Zellner", "Häusler",
                                 "Öttl",    "Überreiter", "Sedlmair", "Forster", "Kronberger", "Lindner", "Aigner"};
const char* const kFirstNames[] = {"Josef", "Franz", "Maria", "Anna", "Georg", "Michael", "Theresia",
                                   "Johann", "Barbara", "Sebastian", "Elisabeth", "Korbinian", "Rosa", "Xaver"};
const char* const kTrades[] = {"Bäckerei", "Metzgerei", "Schreinerei", "Gasthof", "Autohaus", "Zimmerei",
                               "Malerbetrieb", "Landgasthof", "Apotheke", "Hausverwaltung", "Brauerei", "Praxis Dr."};
const char* const kStreets[] = {"Hauptstraße", "Dorfstraße", "Bahnhofstraße", "Kirchplatz", "Marktplatz",
                                "Am Anger", "Schulstraße", "Bergstraße", "Wiesenweg", "Tegernseer Straße"};
struct Place {
  const char* plz;
  const char* ort;
  const char* vorwahl;
};
const Place kPlaces[] = {{"83714", "Miesbach", "08025"},   {"83684", "Tegernsee", "08022"},
                         {"83607", "Holzkirchen", "08024"}, {"83022", "Rosenheim", "08031"},
                         {"80331", "München", "089"},       {"82362", "Weilheim", "0881"},
                         {"83734", "Hausham", "08026"},     {"83727", "Schliersee", "08026"},
                         {"82467", "Garmisch-Partenkirchen", "08821"}, {"83646", "Bad Tölz", "08041"}};
const char* const kBranchen[] = {"Gastronomie", "Handwerk", "Handel", "Verwaltung", "Privat", "Landwirtschaft"};
// Pick is even over the entries, so the repeated "Kunde" is a weight: three addresses in five
// become customers on average.
const char* const kArten[] = {"Kunde", "Kunde", "Kunde", "Interessent", "Lieferant"};

struct Gen {
  std::uint64_t s;
  Gen(std::uint32_t i, std::uint64_t seed) : s(seed * 0xD1B54A32D192ED03ull + i * 0x9E3779B97F4A7C15ull + 7) {}
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

struct Address {
  std::string surname, first, firm, street, herrFrau;
  const Place* place = nullptr;
  std::string tel, fax, branche, art;
};

// Each Pick moves the generator on, so the order of these statements is part of the result. A draw
// added or moved changes the fields after it, and with them the values that tests look up.
Address Make(std::uint32_t i, std::uint64_t seed) {
  Gen g(i, seed);
  Address a;
  a.surname = kSurnames[g.Pick(std::size(kSurnames))];
  a.first = kFirstNames[g.Pick(std::size(kFirstNames))];
  a.firm = std::string(kTrades[g.Pick(std::size(kTrades))]) + " " + a.surname;
  a.street = std::string(kStreets[g.Pick(std::size(kStreets))]) + " " + std::to_string(1 + g.Pick(120));
  // Points into the constant table, so the pointer outlives the returned Address.
  a.place = &kPlaces[g.Pick(std::size(kPlaces))];
  a.herrFrau = g.Pick(2) ? "Herr" : "Frau";
  // Gives 10000 to 99998, so five digits whatever is drawn.
  const std::string num = std::to_string(10000 + g.Pick(89999));
  a.tel = std::string(a.place->vorwahl) + " " + num;
  a.fax = std::string(a.place->vorwahl) + " " + num + "-9";
  a.branche = kBranchen[g.Pick(std::size(kBranchen))];
  a.art = kArten[g.Pick(std::size(kArten))];
  return a;
}

}  // namespace

std::string ManyAddressNumber(std::uint32_t i) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char buf[6];
  std::uint32_t v = i;
  // Fills the base 36 digits from the right and leaves the rest of the value for the letter. I =
  // 47 leaves 11, then 1, and gives "A001B"; I = 1,679,616 uses up the four digits and gives
  // "B0000".
  for (int k = 4; k >= 1; --k) {
    buf[k] = digits[v % 36];
    v /= 36;
  }
  buf[0] = static_cast<char>('A' + v % 26);
  buf[5] = 0;
  return buf;
}

std::string ManyAddressSearchTerm(std::uint32_t i, std::uint64_t seed) {
  const Address a = Make(i, seed);
  std::string s = charset::AnsiUpper(charset::Utf8ToAnsi(a.surname));
  // Cut in ANSI, where a character is one byte, and before the number is added. That keeps the
  // term within 11 + 4 = 15 bytes and never costs it a digit of the number.
  if (s.size() > 11) s.resize(11);
  return charset::AnsiToUtf8(s + ManyAddressNumber(i).substr(1));
}

std::string ManyAddressFirm(std::uint32_t i, std::uint64_t seed) { return Make(i, seed).firm; }
std::string ManyAddressPlace(std::uint32_t i, std::uint64_t seed) { return Make(i, seed).place->ort; }

void AppendManyAddresses(xb::WorkArea& w, std::uint32_t count, std::uint64_t seed) {
  // The field positions are looked up once, ahead of the loop, not for every row.
  const int fNr = w.F("KU_NR"), fSuch = w.F("SUCH"), fFirm = w.F("FA_TITEL"), fName = w.F("NAME"),
            fStr = w.F("STRASSE"), fPlz = w.F("PLZ"), fOrt = w.F("ORT"), fTel = w.F("TEL"), fFax = w.F("FAX"),
            fHf = w.F("HERRFRAU"), fAns = w.F("ANSPRECH"), fBr = w.F("BRANCHE"), fArt = w.F("ART"),
            fPg = w.F("PREISGRP");
  for (std::uint32_t i = 0; i < count; ++i) {
    const Address a = Make(i, seed);
    w.Append();
    w.SetRaw(fNr, ManyAddressNumber(i));
    // The search term comes back as UTF-8 for callers outside, so it is converted a second time
    // here. Fields written without conversion, such as TEL and PLZ, hold ASCII only.
    w.SetRaw(fSuch, charset::Utf8ToAnsi(ManyAddressSearchTerm(i, seed)));
    w.SetRaw(fFirm, charset::Utf8ToAnsi(a.firm));
    w.SetRaw(fName, charset::Utf8ToAnsi(a.first + " " + a.surname));
    w.SetRaw(fStr, charset::Utf8ToAnsi(a.street));
    w.SetRaw(fPlz, a.place->plz);
    w.SetRaw(fOrt, charset::Utf8ToAnsi(a.place->ort));
    w.SetRaw(fTel, a.tel);
    w.SetRaw(fFax, a.fax);
    w.SetRaw(fHf, a.herrFrau);
    w.SetRaw(fAns, charset::Utf8ToAnsi(a.herrFrau == "Herr" ? "Hr. " + a.surname : "Fr. " + a.surname));
    w.SetRaw(fBr, charset::Utf8ToAnsi(a.branche));
    w.SetRaw(fArt, a.art);
    w.SetRaw(fPg, "01");
    w.Post();
  }
}

}  // namespace kelvosetup
