/*
 * Builds the complete data of an invented heating, plumbing and electrical firm in memory, as rows
 * grouped by table name. Two catalogue functions spell out articles and services; the constructor
 * then runs one Make method per area, and later methods draw on the lists that earlier ones left
 * behind: customers, suppliers, materials and services. Some methods also draw on one shared
 * generator, so the result depends on the seed and on the order of the draws. Entries refer to
 * each other by number in the rows and by index in the lists, which is why rows are marked deleted
 * and never taken out.
 */
#include "tools/kelvosetup/SampleFirm.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "core/docregister/DocRegister.h"
#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "platform/charset/Charset.h"
#include "platform/textcontrol/format/TxFormat.h"

namespace kelvosetup {

// Moves the state on by a fixed step and scrambles a copy of it. The state itself never takes in
// the scrambled value, so the sequence depends only on the starting state and on how many numbers
// were drawn.
std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both ends are included: Int(1, 6) has a span of 6 and gives 1 to 6. When the range is empty or a
// single value, lo comes back without a draw, so the numbers that follow do not shift.
int Rng::Int(int lo, int hi) {
  if (hi <= lo) return lo;
  const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
  return lo + static_cast<int>(Next() % span);
}

std::string LongText(const std::vector<std::string>& paragraphs, bool title) {
  txf::Document doc;
  txf::CharFormat normal;
  normal.face = "Arial";
  normal.size20 = 200;
  txf::CharFormat bold = normal;
  bold.flags = txf::kBold;
  // The position in this list is what a run's format refers to: 0 is normal and 1 is bold. A
  // format put in front would change the look of every text.
  doc.formats = {normal, bold};
  doc.paragraphs.clear();
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    txf::Paragraph p;
    txf::Run r;
    // Only the first paragraph can be a heading, and only when the caller asks for one; the others
    // point at the normal format.
    r.format = title && i == 0 ? 1 : 0;
    r.text = paragraphs[i];
    p.runs.push_back(std::move(r));
    doc.paragraphs.push_back(std::move(p));
  }
  // An empty list still gives a document with one empty paragraph, so Write never gets one without
  // any.
  if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
  return txf::Write(doc);
}

namespace {

using kelvo::DMToEuro;
using kelvo::PriceWithMarkup;
using kelvo::RoundMoney;

// The width is a minimum: Digits(7, 3) gives "007", but Digits(1234, 3) gives "1234". Callers that
// need a fixed length have to keep the number small enough.
std::string Digits(long long n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, n);
  return buf;
}

// The first N characters of a UTF-8 text (never a part of one).
std::string Prefix(std::string_view s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The cut
    // falls just before character N + 1: for "Öttl" and N = 2 it is byte 3, which gives "Öt" with
    // both bytes of the umlaut. A shorter text runs through the loop and comes back whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) return std::string(s.substr(0, i));
  }
  return std::string(s);
}

// A name as it appears in an e-mail address: lower case, umlauts spelt out.
std::string MailName(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The German umlauts and ß are two bytes in UTF-8, the first of them 0xC3. The second is taken
    // here by ++i, so the loop does not see it again; the check of the length keeps that step
    // inside the text.
    if (c == 0xC3 && i + 1 < s.size()) {
      switch (static_cast<unsigned char>(s[++i])) {
        case 0xA4: case 0x84: out += "ae"; break;
        case 0xB6: case 0x96: out += "oe"; break;
        case 0xBC: case 0x9C: out += "ue"; break;
        case 0x9F: out += "ss"; break;
        // Other letters after 0xC3, such as é, are dropped, as are blanks and punctuation:
        // "Bäckerei Häusler" becomes "baeckereihaeusler" and "Café" becomes "caf".
        default: break;
      }
    } else if (c < 0x80 && std::isalnum(c)) {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

// A number written the German way ("1,5").
double GermanNumber(std::string_view s) {
  // A copy is needed for two reasons: the comma has to be replaced, and strtod wants a terminated
  // string, which a view does not promise. The point is read as the decimal sign in the C locale.
  // Text without a number gives 0.
  std::string t(s);
  std::replace(t.begin(), t.end(), ',', '.');
  return std::strtod(t.c_str(), nullptr);
}

// Days since 1970-01-01 and back (proleptic Gregorian).
long DaysOf(const Date& d) {
  // The year is taken to begin in March, so a leap day is the last day of its year and the month
  // lengths before it never vary.
  const int y = d.y - (d.m <= 2 ? 1 : 0);
  const long era = (y >= 0 ? y : y - 399) / 400;
  // Year within the 400-year cycle, 0 to 399. The line above rounds down for negative years as
  // well, which keeps this from going below zero.
  const long yoe = y - era * 400;
  // The factor 153 / 5 spreads the 31 and 30 day months from March on: April is month 1 and starts
  // at (153 + 2) / 5 = 31.
  const long doy = (153L * (d.m + (d.m > 2 ? -3 : 9)) + 2) / 5 + d.d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date DateOf(long z) {
  // Shifts the count so that it starts on a 1 March at the beginning of a cycle. Day 0 becomes
  // 719468, which is era 4 and day 135080 of that cycle.
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // The corrections matter at the edges. On the last day of a cycle, 146096, they give 146096 -
  // 100 + 4 - 1 = 145999, and dividing by 365 gives year 399; without them it would be 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  Date out;
  out.d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Adds the year back for January and February, which DaysOf counted with the year before. Day 0
  // arrives here as year 369 of era 4 and month 1, which makes 369 + 1600 + 1 = 1970.
  out.y = static_cast<int>(yoe + era * 400 + (out.m <= 2 ? 1 : 0));
  return out;
}

// Goes through the day number, so month ends, leap years and negative distances need no handling
// here.
Date AddDays(const Date& d, long days) { return DateOf(DaysOf(d) + days); }
// Strictly earlier; a date is not before itself. The tests for the change to EUR rely on that,
// since the first day of 2002 already counts as EUR.
bool Before(const Date& a, const Date& b) { return DaysOf(a) < DaysOf(b); }
std::string DateText(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.d, d.m, d.y);
  return buf;
}

// The day the sample firm's data end: everything lies before it.
constexpr Date kToday{2003, 6, 30};
constexpr double kVat = 16.0;  // the rate of these years

// Money in DM with its EUR twin, as the catalogue tables keep them.
void Money(Row& r, const char* dm, const char* eu, double value) {
  // Rounds first and converts the rounded value, so the EUR field belongs to the DM figure in the
  // row and not to a finer one behind it.
  const double v = RoundMoney(value);
  r(dm, v)(eu, DMToEuro(v));
}

// ---- the firm's surroundings

struct Town {
  const char* plz;
  const char* ort;
  const char* vorwahl;
  int km;
};
// The first entry has a distance of 0 and is the town of the fixed first customer. The architects
// and authorities take their towns from the front of the list in turn, so a new order moves them.
constexpr Town kTowns[] = {
    {"86899", "Landsberg am Lech", "08191", 0},  {"86916", "Kaufering", "08191", 6},
    {"86807", "Buchloe", "08241", 21},           {"87600", "Kaufbeuren", "08341", 34},
    {"86842", "Türkheim", "08245", 27},          {"86825", "Bad Wörishofen", "08247", 30},
    {"82272", "Moorenweis", "08146", 24},        {"86920", "Denklingen", "08243", 19},
    {"86845", "Großaitingen", "08203", 28},      {"86830", "Schwabmünchen", "08232", 25},
    {"86911", "Dießen am Ammersee", "08807", 22}, {"82211", "Herrsching", "08152", 31},
    {"86938", "Schondorf am Ammersee", "08192", 17}, {"86956", "Schongau", "08861", 29},
    {"86971", "Peiting", "08861", 33},           {"82362", "Weilheim", "0881", 38},
    {"86343", "Königsbrunn", "08231", 32},       {"86399", "Bobingen", "08234", 30},
    {"86150", "Augsburg", "0821", 40},           {"82256", "Fürstenfeldbruck", "08141", 36},
    {"86932", "Pürgen", "08196", 9},             {"86929", "Penzing", "08191", 7},
    {"86931", "Prittriching", "08206", 14},      {"86859", "Igling", "08248", 8},
};

constexpr const char* kSurnames[] = {
    "Müller",  "Schmid",   "Huber",    "Wagner",   "Maier",    "Bauer",    "Schäffler", "Häusler",  "Brandl",
    "Gruber",  "Weiß",     "Kögel",    "Lechner",  "Strobl",   "Fürst",    "Rößle",     "Jäger",    "König",
    "Böhm",    "Krämer",   "Schöpf",   "Wörle",    "Hölzl",    "Mößmer",   "Grüner",    "Sedlmair", "Pfänder",
    "Thaler",  "Rauch",    "Zöpfl",    "Hagenauer", "Kreuzer", "Wiedemann", "Dürr",     "Stöckl",   "Prügl",
    "Eberle",  "Greif",    "Heiß",     "Lutz",     "Mayr",     "Obermeier", "Pfeiffer", "Reiter",   "Sailer",
    "Trinkl",  "Unger",    "Vogt",     "Wimmer",   "Ziegler",  "Achatz",   "Bürzle",    "Fendt",    "Gößl",
    "Hörmann", "Kühn",     "Löffler",  "Nagel",    "Öttl",     "Ruß",
};
constexpr const char* kMen[] = {"Josef",  "Franz",   "Johann", "Georg",  "Anton",  "Michael", "Thomas",
                                "Stefan", "Andreas", "Martin", "Jürgen", "Klaus",  "Günter",  "Peter",
                                "Markus", "Wolfgang", "Hubert", "Xaver",  "Alois",  "Matthias"};
constexpr const char* kWomen[] = {"Maria",  "Anna",    "Elisabeth", "Monika", "Gabriele", "Petra",   "Renate",
                                  "Ursula", "Brigitte", "Sabine",   "Claudia", "Helga",   "Theresia", "Rosa",
                                  "Käthe",  "Hildegard", "Barbara", "Andrea", "Christine", "Zäzilia"};
constexpr const char* kStreets[] = {
    "Hauptstraße",   "Bahnhofstraße",  "Münchner Straße", "Augsburger Straße", "Schulstraße", "Kirchweg",
    "Lindenstraße",  "Birkenweg",      "Am Mühlbach",     "Lechstraße",        "Ringstraße",  "Gartenstraße",
    "Schongauer Straße", "Fröbelstraße", "Am Anger",      "Dorfstraße",        "Lärchenweg",  "Kapellenweg",
    "Jahnstraße",    "Römerstraße",    "Weilheimer Straße", "Sonnenstraße",    "Am Schloßberg", "Mühlweg",
    "Föhrenstraße",  "Brunnenweg",     "Ahornstraße",     "Säbener Weg",       "Grüntenstraße", "Zugspitzstraße",
};
// The first text starts the firm's name, the second is its BRANCHE. Entry 0 is used for the fixed
// first customer, and MakeAddresses recognises property managers by the exact second text
// "Hausverwaltung".
constexpr const char* kFirmKinds[][2] = {
    {"Bäckerei", "Bäckerei"},         {"Metzgerei", "Metzgerei"},       {"Gasthof", "Gastronomie"},
    {"Autohaus", "Kfz-Handel"},       {"Zahnarztpraxis Dr.", "Arztpraxis"}, {"Hausverwaltung", "Hausverwaltung"},
    {"Schreinerei", "Handwerk"},      {"Landgasthof", "Gastronomie"},   {"Wohnbau", "Wohnungsbau"},
    {"Café", "Gastronomie"},          {"Blumen", "Einzelhandel"},       {"Getränkemarkt", "Einzelhandel"},
    {"Physiotherapie", "Arztpraxis"}, {"Steuerkanzlei", "Dienstleistung"}, {"Hofladen", "Landwirtschaft"},
};
constexpr const char* kBanks[][2] = {
    {"70052060", "Sparkasse Landsberg-Dießen"}, {"70091600", "VR-Bank Landsberg-Ammersee"},
    {"72050000", "Stadtsparkasse Augsburg"},    {"73350000", "Sparkasse Allgäu"},
    {"70390000", "Raiffeisenbank Pfaffenwinkel"}, {"70020270", "Hypo Vereinsbank Landsberg"},
};
constexpr const char* kHints[] = {
    "Schlüssel bei den Nachbarn",   "Hund im Garten",        "Zufahrt über Hofeinfahrt",
    "nur vormittags erreichbar",    "Wartungsvertrag Heizung", "Rechnung per Post, nicht Fax",
    "Parken vor der Garage",        "Heizraum im Keller links", "Ansprechpartner Hausmeister",
    "Termine bitte vorher anrufen", "Zählerkasten im Flur",  "Treppenhaus eng, Möbel abdecken",
};

// ---- the catalogues

struct SupplierInfo {
  const char* nr;
  const char* name;
  const char* ort;
  const char* plz;
  const char* street;
  const char* kdnr;
};
// The position is the supplier index used by the catalogue, by otherOf in MakeMaterials and by
// MakeSuppliers. Moving an entry hands its articles to another supplier; a new one belongs at the
// end and needs a partner in otherOf.
constexpr SupplierInfo kSuppliers[] = {
    {"SBF", "Sanitär-Bauer Fachgroßhandel GmbH", "Augsburg", "86153", "Derchinger Straße 120", "K-47110"},
    {"WTH", "Wärmetechnik Huber KG", "Kaufbeuren", "87600", "Neugablonzer Straße 8", "203 884"},
    {"ELM", "Elektro-Großhandel Mayr & Söhne", "Landsberg am Lech", "86899", "Industriestraße 14", "55102"},
    {"HST", "Haustechnik Stöckl Großhandel", "Weilheim", "82362", "Am Öferl 3", "HT-0815"},
    {"LEC", "Lech-Elektro Vertrieb GmbH", "Schwabmünchen", "86830", "Fuggerstraße 27", "900-311"},
    {"ALP", "Alpen-Sanitär Handels GmbH", "Schongau", "86956", "Lechuferstraße 5", "A 1204"},
};

// Each catalogue line: group, supplier, description, unit, purchase price,
// minutes to fit; copper weight (kg/km) for cables.
struct Article {
  // Prices here are raw results of the formulas in Catalogue; MakeMaterials rounds them when it
  // turns an article into an item.
  std::string text, such, me, wg;
  double ek = 0, zeit = 0, cu = 0;
  int supplier = 0;  // index into kSuppliers
};

void AddArticle(std::vector<Article>& out, int supplier, std::string wg, std::string text, std::string such,
                std::string me, double ek, double zeit, double cu = 0) {
  Article a;
  a.text = std::move(text);
  a.such = std::move(such);
  a.me = std::move(me);
  a.wg = std::move(wg);
  a.ek = ek;
  a.zeit = zeit;
  a.cu = cu;
  a.supplier = supplier;
  out.push_back(std::move(a));
}

// Turns a text into a search term without blanks: "16 x 2" becomes "16X2". Going byte by byte is
// fine, because a blank never occurs inside a longer UTF-8 character.
std::string UpperSuch(std::string s) {
  s = charset::Utf8Upper(s);
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Prices and times come from formulas over the size, so no numbers are drawn and the list is the
// same for every seed. Its order counts: MakeJumbos takes the first line that starts with a given
// text, and MakeMaterials gives a second supplier to the lines at the front. The texts are
// therefore keys as well, and a changed wording can leave a Jumbo without a part.
std::vector<Article> Catalogue() {
  std::vector<Article> a;
  // Plumbing
  const int dims[] = {12, 15, 18, 22, 28, 35, 42, 54};
  for (int i = 0; i < 8; ++i) {
    const int d = dims[i];
    // A 12 mm pipe costs 3.20 + 12 * 0.42 = 8.24 and takes 6 + 2 = 8 minutes per metre.
    AddArticle(a, 0, "SA01", "Kupferrohr " + std::to_string(d) + " x 1 mm, Stange 5 m, blank", "CU" + std::to_string(d),
               "m", 3.2 + d * 0.42, 6 + d / 6.0);
    for (const char* sys : {"Kupfer", "Edelstahl"}) {
      // Counts the shapes, so that each costs 0.35 more than the one before it. It starts again
      // for each system and size.
      int k = 0;
      for (const char* f : {"Bogen 90°", "Bogen 45°", "T-Stück", "Muffe", "Übergang AG", "Übergang IG", "Reduzierung",
                            "Kappe", "Wandscheibe"}) {
        AddArticle(a, 0, "SA02", std::string("Pressfitting ") + sys + " " + f + " " + std::to_string(d) + " mm",
                   UpperSuch(Prefix(sys, 2) + "PF" + std::to_string(d)), "Stck",
                   (sys[0] == 'K' ? 2.1 : 3.4) + d * 0.18 + k * 0.35, 4);
        ++k;
      }
    }
  }
  // Only the first digit of the dimension enters the price: "16 x 2" gives 2.4 + 0.9 = 3.30, and
  // both "20 x 2" and "26 x 3" give 4.20 per metre.
  for (const char* dim : {"16 x 2", "20 x 2", "26 x 3", "32 x 3"}) {
    for (const char* pack : {"Ring 50 m", "Ring 100 m", "Stange 5 m"})
      AddArticle(a, 0, "SA03", std::string("Mehrschichtverbundrohr ") + dim + " mm, " + pack, "MSV" + UpperSuch(dim),
                 "m", 2.4 + (dim[0] - '0') * 0.9, 4);
    for (const char* f : {"Bogen 90°", "T-Stück", "Kupplung", "Wandscheibe", "Übergang AG", "Übergang IG",
                          "Verteilerstück", "Reduzierung", "Endkappe"})
      AddArticle(a, 0, "SA03", std::string("MSV-Pressfitting ") + f + " " + dim + " mm", "MSVPF" + UpperSuch(dim),
                 "Stck", 4.8 + (dim[0] - '0') * 0.7, 5);
  }
  {
    // Steps with the thread size and not with the handle, so the three handles of one size cost
    // the same: 9.50 for the smallest and 9.5 + 5 * 7.8 = 48.50 for 2 inches.
    int k = 0;
    for (const char* g : {"½\"", "¾\"", "1\"", "1¼\"", "1½\"", "2\""}) {
      for (const char* v : {"mit Flügelgriff", "mit Hebelgriff", "mit Entleerung"})
        AddArticle(a, 0, "SA04", std::string("Kugelhahn ") + g + " " + v + ", DVGW", "KUGELHAHN", "Stck",
                   9.5 + k * 7.8, 10);
      ++k;
    }
  }
  // The first letter tells white from the two colours, which cost 35 more. A 45 cm basin in white
  // comes to 48 + 85.5 = 133.50.
  for (int w : {45, 50, 55, 60, 65, 80})
    for (const char* c : {"weiß", "manhattan", "pergamon"})
      AddArticle(a, 5, "SA10", "Waschtisch " + std::to_string(w) + " cm, Keramik " + c, "WT" + std::to_string(w),
                 "Stck", 48 + w * 1.9 + (c[0] == 'w' ? 0 : 35), 45);
  // The lower-case "s" picks out "spülrandlos"; the other two kinds begin with capitals and share
  // the lower price.
  for (const char* v : {"Tiefspüler", "spülrandlos", "Flachspüler"})
    for (const char* c : {"weiß", "manhattan", "pergamon"})
      AddArticle(a, 5, "SA11", std::string("Wand-WC ") + v + ", Keramik " + c, "WANDWC", "Stck",
                 (v[0] == 's' ? 189 : 142) + (c[0] == 'w' ? 0 : 40), 60);
  // The comparison minds the case: "superflach" costs 120 more, while "Stahl-Email" with its
  // capital S does not match.
  for (const char* m : {"80 x 80", "90 x 90", "100 x 80", "120 x 80", "120 x 90", "140 x 90"})
    for (const char* v : {"Stahl-Email", "Acryl", "superflach"})
      AddArticle(a, 5, "SA12", std::string("Duschwanne ") + m + " cm, " + v, "DUWA" + UpperSuch(m), "Stck",
                 160 + (m[0] - '0') * 12 + (v[0] == 's' ? 120 : 0), 90);
  // Uses the second digit of the length, since the first is 1 for all of them: 160 gives 290 + 6 *
  // 25 = 440 and 180 gives 490. The width has no influence.
  for (const char* m : {"160 x 70", "170 x 70", "170 x 75", "180 x 80"})
    for (const char* v : {"Stahl-Email", "Acryl"})
      AddArticle(a, 5, "SA13", std::string("Badewanne ") + m + " cm, " + v + ", mit Wannenträger", "BAWA", "Stck",
                 290 + (m[1] - '0') * 25, 120);
  // The series adds 0, 9 or 18 by its first letter, and the length of the name adds 3 per byte:
  // "Waschtischarmatur" has 17, so in series Alpa it costs 78 + 51 = 129. An umlaut counts as two
  // bytes.
  for (const char* s : {"Alpa", "Bora", "Cerno"})
    for (const char* t : {"Waschtischarmatur", "Spültischarmatur", "Brausearmatur AP", "Wannenfüll- und Brausearmatur",
                          "Brausethermostat AP", "Wannenthermostat AP"})
      AddArticle(a, 5, "SA14", std::string(t) + " Serie " + s + ", verchromt", UpperSuch(Prefix(t, 8)),
                 "Stck", 78 + (s[0] - 'A') * 9 + std::string(t).size() * 3, 40);
  // Made up of a base, the width and the length: DN 50 with 500 mm is 1.1 + 1.0 + 2.0 = 4.10.
  for (int dn : {40, 50, 70, 100, 125})
    for (int l : {150, 250, 500, 1000, 2000})
      AddArticle(a, 0, "SA20", "HT-Rohr DN " + std::to_string(dn) + ", Baulänge " + std::to_string(l) + " mm",
                 "HT" + std::to_string(dn), "Stck", 1.1 + dn * 0.02 + l * 0.004, 8);
  for (int w : {15, 30, 45, 67, 87})
    for (int dn : {40, 50, 70, 100})
      AddArticle(a, 0, "SA20", "HT-Bogen DN " + std::to_string(dn) + " / " + std::to_string(w) + "°",
                 "HTB" + std::to_string(dn), "Stck", 0.9 + dn * 0.03, 5);
  for (int dn : {110, 125, 160, 200})
    for (int l : {500, 1000, 2000, 5000})
      AddArticle(a, 0, "SA21", "KG-Rohr DN " + std::to_string(dn) + ", Baulänge " + std::to_string(l) + " mm",
                 "KG" + std::to_string(dn), "Stck", 3.5 + dn * 0.05 + l * 0.006, 12);
  for (const char* e : {"WC-Element 112 cm", "Waschtisch-Element 112 cm", "Urinal-Element 130 cm",
                        "Bidet-Element 112 cm", "WC-Element 98 cm für Fensterbrüstung"})
    for (const char* v : {"Standard", "mit Geruchsabsaugung"})
      AddArticle(a, 5, "SA15", std::string("Vorwand-") + e + ", " + v, "VORWAND", "Stck", 165 + (v[0] == 'm' ? 95 : 0),
                 75);
  // Heating
  {
    // Types, heights, lengths and two designs multiply to 256 lines, the largest group of the
    // catalogue. The price follows the panel area times type / 11: type 22 with 500 x 1000 mm is
    // 25 + 2 * 0.5 * 95 = 120, and the "Ventil" design adds 22.
    const int heights[] = {300, 500, 600, 900};
    const int lengths[] = {400, 600, 800, 1000, 1200, 1400, 1600, 2000};
    for (int typ : {11, 21, 22, 33})
      for (int h : heights)
        for (int l : lengths)
          for (const char* v : {"Kompakt", "Ventil"})
            AddArticle(a, 1, "HZ01",
                       std::string(v) + "-Heizkörper Typ " + std::to_string(typ) + ", " + std::to_string(h) + " x " +
                           std::to_string(l) + " mm, weiß",
                       "HK" + std::to_string(typ) + "-" + std::to_string(h), "Stck",
                       25 + typ / 11.0 * h * l / 1e6 * 95 + (v[0] == 'V' ? 22 : 0), 60);
  }
  for (const char* t : {"Thermostatkopf Standard, weiß", "Thermostatkopf Behördenmodell", "Thermostatkopf mit Fernfühler 2 m"})
    AddArticle(a, 1, "HZ02", t, "THERMOKOPF", "Stck", std::string_view(t).find("Standard") != std::string_view::npos ? 11.9 : 24.5, 5);
  for (const char* dn : {"DN 10", "DN 15", "DN 20"})
    for (const char* f : {"Eckform", "Durchgangsform", "Axialform"}) {
      AddArticle(a, 1, "HZ02", std::string("Thermostatventil-Unterteil ") + dn + ", " + f, "VENTIL", "Stck", 14.2, 15);
      AddArticle(a, 1, "HZ02", std::string("Rücklaufverschraubung ") + dn + ", " + f, "RLV", "Stck", 9.8, 10);
    }
  // Character 3 is the first digit after the hyphen, the delivery head: "25-40" gives 189 + 4 * 14
  // = 245 and "25-80" gives 301.
  for (const char* p : {"25-40", "25-60", "25-80", "30-60"})
    for (const char* l : {"180 mm", "130 mm"})
      AddArticle(a, 1, "HZ03", std::string("Hocheffizienzpumpe ") + p + ", Baulänge " + l, "PUMPE" + std::string(p),
                 "Stck", 189 + (p[3] - '0') * 14, 45);
  // An 11 kW unit costs 2350 + 528 = 2878; the one with hot water, known by its "K", costs 380
  // more.
  for (int kw : {11, 19, 26, 35})
    for (const char* v : {"Heizgerät", "Kombigerät mit Warmwasser"})
      AddArticle(a, 1, "HZ04", "Gas-Brennwert-" + std::string(v) + " " + std::to_string(kw) + " kW",
                 "BRENNWERT" + std::to_string(kw), "Stck", 2350 + kw * 48 + (v[0] == 'K' ? 380 : 0), 480);
  for (int l : {120, 160, 200, 300, 400, 500})
    for (const char* v : {"Standspeicher", "bivalenter Solarspeicher"})
      AddArticle(a, 1, "HZ05", std::string(v) + " " + std::to_string(l) + " l, emailliert", "SPEICHER" + std::to_string(l),
                 "Stck", 690 + l * 2.6 + (v[0] == 'b' ? 420 : 0), 240);
  for (int l : {8, 12, 18, 25, 35, 50, 80})
    AddArticle(a, 1, "HZ06", "Membran-Ausdehnungsgefäß " + std::to_string(l) + " l, 3 bar", "MAG" + std::to_string(l),
               "Stck", 24 + l * 1.4, 30);
  for (const char* bar : {"1,5", "2,5", "3", "6"})
    for (const char* g : {"½\"", "¾\""})
      AddArticle(a, 1, "HZ06", std::string("Sicherheitsventil ") + bar + " bar, " + g, "SIVENTIL", "Stck", 12.4, 15);
  for (const char* r : {"14 x 2", "16 x 2", "17 x 2"})
    for (const char* l : {"Ring 200 m", "Ring 600 m"})
      AddArticle(a, 1, "HZ07", std::string("Fußbodenheizungsrohr PE-Xa ") + r + " mm, " + l, "FBH" + UpperSuch(r), "m",
                 1.35, 2);
  for (int k = 2; k <= 12; ++k)
    AddArticle(a, 1, "HZ07", "Heizkreisverteiler Edelstahl, " + std::to_string(k) + " Heizkreise, mit Durchflussanzeige",
               "FBHVERT" + std::to_string(k), "Stck", 95 + k * 31, 90);
  // Two characters have to be compared here, because "13 mm" starts with a 1 as well; only "100 %
  // EnEV" gets the 1.80 on top.
  for (int d : {15, 18, 22, 28, 35, 42})
    for (const char* s : {"9 mm", "13 mm", "20 mm", "100 % EnEV"})
      AddArticle(a, 3, "HZ08", "Rohrisolierung " + std::to_string(d) + " mm, Dämmschicht " + s, "ISO" + std::to_string(d),
                 "m", 0.9 + d * 0.05 + (s[0] == '1' && s[1] == '0' ? 1.8 : 0), 3);
  // Electrical
  struct Cable {
    const char* dim;
    double cu;
  };
  const Cable cables[] = {{"3 x 1,5", 43}, {"5 x 1,5", 72}, {"3 x 2,5", 72},  {"5 x 2,5", 120},
                          {"5 x 4", 192},  {"5 x 6", 288},  {"5 x 10", 480}, {"5 x 16", 768},
                          {"7 x 1,5", 101}, {"1 x 6", 58},  {"1 x 10", 96}};
  // The copper weight is both part of the price and passed on, so that MakeMaterials can mark the
  // article as one with copper. For 3 x 1,5 the price is 0.25 + 43 * 0.009 = 0.637 before
  // rounding.
  for (const Cable& c : cables)
    for (const char* pack : {"Ring 50 m", "Ring 100 m", "Trommel 500 m"})
      AddArticle(a, 2, "EL01", std::string("Mantelleitung NYM-J ") + c.dim + " mm², " + pack, "NYM" + UpperSuch(c.dim),
                 "m", 0.25 + c.cu * 0.009, 3, c.cu);
  // The seven-core size has no earth cable and is left out by the first character of its
  // dimension.
  for (const Cable& c : cables)
    if (c.dim[0] != '7')
      for (const char* pack : {"Ring 50 m", "Trommel 500 m"})
        AddArticle(a, 2, "EL01", std::string("Erdkabel NYY-J ") + c.dim + " mm², " + pack, "NYY" + UpperSuch(c.dim), "m",
                   0.45 + c.cu * 0.01, 4, c.cu);
  // The sizes are texts because they are printed with a comma, so they are read back for the
  // arithmetic: "1,5" gives a copper weight of 1.5 * 9.6 = 14.4.
  for (const char* q : {"1,5", "2,5", "4", "6", "10", "16"})
    for (const char* col : {"schwarz", "blau", "grün-gelb", "braun"})
      AddArticle(a, 4, "EL02", std::string("Aderleitung H07V-K ") + q + " mm², " + col + ", Ring 100 m", "H07VK" + std::string(q),
                 "m", 0.12 + GermanNumber(q) * 0.05, 1, GermanNumber(q) * 9.6);
  for (const char* s : {"Reflex", "Quadra"})
    for (const char* col : {"reinweiß", "alu", "anthrazit"}) {
      // The place in the list sets the price, 1.70 per step, and also the supplier: even places go
      // to index 2 and odd ones to index 4. It starts at 0 for each series and colour, so a given
      // switch has the same supplier in all of them.
      int k = 0;
      for (const char* t : {"Ausschalter", "Wechselschalter", "Kreuzschalter", "Serienschalter", "Taster",
                            "Jalousieschalter", "Steckdose mit Schutzkontakt", "Steckdose mit Klappdeckel",
                            "Doppelsteckdose", "Antennendose", "Datendose 2 x RJ45 Cat. 6", "Drehdimmer 60-400 W",
                            "Bewegungsmelder 180°", "Abdeckrahmen 1-fach", "Abdeckrahmen 2-fach", "Abdeckrahmen 3-fach",
                            "Abdeckrahmen 4-fach", "Abdeckrahmen 5-fach", "USB-Ladesteckdose"}) {
        AddArticle(a, k % 2 == 0 ? 2 : 4, "EL03", std::string(t) + ", Serie " + s + ", " + col,
                   UpperSuch(Prefix(t, 8)), "Stck", 3.9 + k * 1.7 + (col[0] == 'r' ? 0 : 2.5), 12);
        ++k;
      }
    }
  for (const char* ch : {"B", "C"})
    for (int amp : {6, 10, 13, 16, 20, 25, 32})
      for (const char* p : {"1-polig", "3-polig"})
        AddArticle(a, 2, "EL04", std::string("Leitungsschutzschalter ") + ch + std::to_string(amp) + ", " + p + ", 6 kA",
                   "LS" + std::string(ch) + std::to_string(amp), "Stck", p[0] == '1' ? 4.9 : 16.8, 8);
  for (int amp : {25, 40, 63})
    for (const char* ma : {"0,03", "0,3"})
      for (const char* p : {"2-polig", "4-polig"})
        AddArticle(a, 2, "EL04", "FI-Schutzschalter " + std::to_string(amp) + " A / " + ma + " A, " + p,
                   "FI" + std::to_string(amp), "Stck", 38 + amp * 0.6 + (p[0] == '4' ? 19 : 0), 20);
  for (int r = 1; r <= 4; ++r)
    for (const char* m : {"Aufputz", "Unterputz", "Hohlwand"})
      AddArticle(a, 4, "EL05", "Kleinverteiler " + std::to_string(r) + "-reihig, " + m + ", " + std::to_string(r * 12) +
                                   " Teilungseinheiten",
                 "VERTEILER" + std::to_string(r), "Stck", 22 + r * 19, 60);
  for (int z = 1; z <= 4; ++z)
    AddArticle(a, 4, "EL05", "Zählerschrank für " + std::to_string(z) + " Zähler, komplett bestückt", "ZAEHLERSCHRANK",
               "Stck", 210 + z * 160, 240);
  // Character 5 is the first digit of the pack size, which tells 25 pieces from 100. MakeJumbos
  // counts on the 25 when it takes a part of a pack.
  for (const char* t : {"Schalterdose 60 mm", "Geräte-Verbindungsdose 60 mm", "Hohlwanddose 68 mm",
                        "Abzweigdose AP IP54", "Abzweigdose UP 70 mm", "Elektronikdose tief 68 mm"})
    for (const char* p : {"Pack 25 Stück", "Pack 100 Stück"})
      AddArticle(a, 4, "EL06", std::string(t) + ", " + p, UpperSuch(Prefix(t, 9)), "Pak",
                 p[5] == '2' ? 6.5 : 21.9, 5);
  for (int n = 2; n <= 5; ++n)
    for (const char* p : {"Pack 50 Stück", "Pack 100 Stück"})
      AddArticle(a, 2, "EL06", "Verbindungsklemme " + std::to_string(n) + "-polig 0,5-2,5 mm², " + p, "KLEMME", "Pak",
                 6 + n * 1.5, 0);
  for (const char* m : {"15 x 15", "20 x 20", "30 x 30", "40 x 40", "40 x 60", "60 x 60", "60 x 110"})
    for (const char* col : {"reinweiß", "lichtgrau"})
      AddArticle(a, 4, "EL07", std::string("Kabelkanal ") + m + " mm, " + col + ", Länge 2 m", "KANAL" + UpperSuch(m),
                 "Stck", 1.9 + (m[0] - '0') * 0.8, 10);
  for (const char* m : {"M16", "M20", "M25", "M32", "M40", "M50"})
    for (const char* v : {"flexibel", "starr"})
      AddArticle(a, 4, "EL07", std::string("Isolierrohr ") + m + ", " + v + ", grau", "ROHR" + std::string(m), "m", 0.45,
                 2);
  for (int w : {5, 7, 9, 12, 15})
    for (const char* v : {"warmweiß", "neutralweiß"}) {
      AddArticle(a, 2, "EL08", "LED-Einbaustrahler " + std::to_string(w) + " W, " + v + ", schwenkbar", "DOWNLIGHT", "Stck",
                 14 + w * 1.1, 20);
      AddArticle(a, 2, "EL08", "LED-Lampe E27 " + std::to_string(w) + " W, " + v, "LEDE27", "Stck", 4 + w * 0.4, 0);
    }
  for (const char* l : {"1 x 1200 mm", "2 x 1200 mm", "1 x 1500 mm", "2 x 1500 mm"})
    AddArticle(a, 2, "EL08", std::string("Feuchtraum-Wannenleuchte ") + l + ", IP65", "WANNENLEUCHTE", "Stck", 28, 30);
  return a;
}

// One line of work with the time for one unit. Labour is not priced here: MakeServices adds the
// hourly rates, and material and geraet are cost prices to which it applies the markups.
struct ServiceLine {
  const char* trade;
  std::string text, such, me;
  double zeit = 0;     // minutes
  double material = 0; // small material (DM)
  double geraet = 0;   // equipment (DM)
};

std::vector<ServiceLine> ServiceCatalogue() {
  std::vector<ServiceLine> s;
  // Leaves out the costs that a line does not have, so pure labour such as the hourly lines ends
  // up with 0 for material and equipment.
  auto add = [&](const char* t, std::string text, std::string such, std::string me, double zeit, double mat = 0,
                 double ger = 0) { s.push_back({t, std::move(text), std::move(such), std::move(me), zeit, mat, ger}); };
  // The time grows with the diameter, and "unter Putz" adds 6 minutes: a 15 mm pipe takes 8 + 3.75
  // = 11.75 on the wall and 17.75 in it.
  for (int d : {12, 15, 18, 22, 28, 35, 42, 54})
    for (const char* w : {"auf Putz", "unter Putz", "in Schacht"})
      add("SAN", "Kupferrohr " + std::to_string(d) + " mm " + w + " verlegen, einschl. Befestigung",
          "ROHRCU" + std::to_string(d), "m", 8 + d / 4.0 + (w[0] == 'u' ? 6 : 0), 1.5);
  for (const char* d : {"16", "20", "26", "32"})
    for (const char* w : {"im Estrich", "in der Vorwand"})
      add("SAN", std::string("Mehrschichtverbundrohr ") + d + " mm " + w + " verlegen", std::string("ROHRMSV") + d, "m",
          7, 0.8);
  // The time is spread by the length of the text in bytes: the remainder by 7 gives steps of 15
  // from 30 to 120 minutes. "Urinal montieren" has 16 bytes, leaves 2 and takes 60. Rewording a
  // line can thus change its time.
  for (const char* t : {"Waschtisch montieren und anschließen", "Wand-WC montieren, einschl. Sitz",
                        "Vorwandelement setzen und ausrichten", "Duschwanne einbauen und abdichten",
                        "Badewanne mit Wannenträger einbauen", "Waschtischarmatur montieren",
                        "Thermostatarmatur montieren", "Spüle anschließen", "Geschirrspüler anschließen",
                        "Waschmaschinenanschluss herstellen", "Urinal montieren", "Ausgussbecken montieren",
                        "Altes WC demontieren und entsorgen", "Alten Waschtisch demontieren und entsorgen",
                        "Alte Badewanne demontieren und entsorgen", "Druckprobe Trinkwasserleitung",
                        "Spülen der Trinkwasserinstallation", "Abwasserleitung HT DN 50 verlegen",
                        "Abwasserleitung HT DN 100 verlegen", "KG-Grundleitung DN 125 verlegen",
                        "Wanddurchbruch bis 100 mm herstellen", "Deckendurchbruch bis 150 mm herstellen",
                        "Schlitz stemmen und schließen", "Rohrreinigung mit Spirale", "Hebeanlage warten"})
    add("SAN", t, UpperSuch(Prefix(t, 10)), "Stck", 30 + std::string(t).size() % 7 * 15, 4);
  // Character 5 is the second digit in "bis 1600 mm" and adds 15 minutes; the text with "über"
  // does not begin with b and adds 30. The three lengths take 55, 70 and 85 minutes. MakeJumbos
  // relies on the shortest coming first.
  for (int typ : {11, 21, 22, 33})
    for (const char* w : {"bis 1000 mm", "bis 1600 mm", "über 1600 mm"})
      add("HZG", "Heizkörper Typ " + std::to_string(typ) + " " + w + " Länge montieren und anschließen",
          "HKMONT" + std::to_string(typ), "Stck", 55 + (w[5] == '6' ? 15 : 0) + (w[0] == 'b' ? 0 : 30), 6);
  for (int kw : {11, 19, 26, 35})
    add("HZG", "Gas-Brennwertgerät " + std::to_string(kw) + " kW montieren und in Betrieb nehmen",
        "BWMONT" + std::to_string(kw), "Stck", 420 + kw * 4, 35, 25);
  // The unit is read from the text, square metres if it names them and pieces if not. The word
  // "reinigen" brings in 40 DM for equipment.
  for (const char* t : {"Heizungsanlage füllen, entlüften und Druck prüfen", "Hydraulischer Abgleich je Heizkörper",
                        "Wartung Gas-Brennwertgerät", "Wartung Öl-Heizkessel mit Brenner", "Abgasmessung",
                        "Heizungspumpe tauschen", "Ausdehnungsgefäß tauschen", "Thermostatventil tauschen",
                        "Heizkörper ab- und wieder anbauen (Malerarbeiten)", "Speicher montieren und anschließen",
                        "Fußbodenheizung verlegen je m²", "Heizkreisverteiler setzen", "Estrichaufheizprotokoll",
                        "Öltank reinigen", "Alten Heizkessel demontieren und entsorgen", "Schornsteinsanierung Edelstahl",
                        "Regelung einstellen und Kunde einweisen"})
    add("HZG", t, UpperSuch(Prefix(t, 10)), std::string(t).find("m²") != std::string::npos ? "m²" : "Stck",
        40 + std::string(t).size() % 5 * 20, 5, std::string(t).find("reinigen") != std::string::npos ? 40 : 0);
  // The first letter of the way of laying sets the minutes per metre: 5 for "unter Putz", 4 for
  // "im Rohr" and 3 for the two that start with "auf".
  for (const char* c : {"3 x 1,5", "5 x 1,5", "3 x 2,5", "5 x 2,5", "5 x 4", "5 x 6", "5 x 10", "5 x 16", "7 x 1,5",
                        "1 x 6", "1 x 10"})
    for (const char* w : {"auf Putz mit Schellen", "unter Putz", "im Rohr", "auf Kabeltrasse"})
      add("ELT", std::string("Leitung NYM-J ") + c + " mm² " + w + " verlegen", "VERL" + UpperSuch(c), "m",
          2 + (w[0] == 'u' ? 3 : w[0] == 'i' ? 2 : 1), 0.3);
  for (const char* t : {"Schalter setzen und anschließen", "Steckdose setzen und anschließen",
                        "Doppelsteckdose setzen und anschließen", "Dose setzen in Mauerwerk", "Dose setzen in Hohlwand",
                        "Leuchte montieren und anschließen", "Bewegungsmelder montieren und einstellen",
                        "Unterverteilung setzen und verdrahten", "Leitungsschutzschalter nachrüsten",
                        "FI-Schutzschalter nachrüsten", "Zählerschrank setzen", "Potentialausgleich herstellen",
                        "E-Check Wohnung bis 4 Räume", "E-Check Gewerbe", "Herdanschluss herstellen",
                        "Durchlauferhitzer anschließen", "Fehlersuche in der Installation", "Antennenanlage prüfen",
                        "Netzwerkdose anschließen und messen", "Rauchwarnmelder montieren"})
    add("ELT", t, UpperSuch(Prefix(t, 10)), "Stck", 20 + std::string(t).size() % 6 * 10, 2);
  for (const char* t : {"Lüftungsgerät dezentral montieren", "Abluftventilator Bad montieren",
                        "Filterwechsel Lüftungsanlage", "Wickelfalzrohr DN 125 verlegen", "Lüftungsanlage einregulieren"})
    add("LUE", t, UpperSuch(Prefix(t, 10)), std::string(t).find("verlegen") != std::string::npos ? "m" : "Stck",
        45, 6);
  for (const char* t : {"Solarkollektor Aufdach montieren", "Solarstation montieren", "Solarleitung verlegen",
                        "Solaranlage befüllen und in Betrieb nehmen", "Solaranlage warten"})
    add("SOL", t, UpperSuch(Prefix(t, 10)), std::string(t).find("verlegen") != std::string::npos ? "m" : "Stck",
        90, 10, 45);
  // The last byte decides the unit. The raised 2 is a character of two bytes, so a text that ends
  // in a plain "m" is priced by the metre and the others by the square metre.
  for (const char* t : {"Fliesen abschlagen je m²", "Wandfliesen verlegen je m²", "Bodenfliesen verlegen je m²",
                        "Silikonfuge erneuern je m", "Abdichtung unter Fliesen je m²"})
    add("FLI", t, UpperSuch(Prefix(t, 10)), t[std::string(t).size() - 1] == 'm' ? "m" : "m²", 35, 8);
  for (const char* t : {"Vorwand in Trockenbau beplanken je m²", "Revisionsöffnung einbauen", "Rohrkasten verkleiden"})
    add("TRO", t, UpperSuch(Prefix(t, 10)), "Stck", 50, 12);
  for (const char* t : {"Meisterstunde", "Gesellenstunde", "Helferstunde", "Auszubildender je Stunde",
                        "Notdienstzuschlag je Stunde", "Samstagszuschlag je Stunde"})
    add("REG", t, UpperSuch(Prefix(t, 10)), "Std", 60);
  // Zone 2 stands for up to 20 km, 10 + 20 = 30 minutes of time and 8 + 12 = 20 DM for the
  // vehicle.
  for (int z = 1; z <= 4; ++z)
    add("REG", "Anfahrtspauschale Zone " + std::to_string(z) + " (bis " + std::to_string(z * 10) + " km)",
        "ANFAHRT" + std::to_string(z), "pausch", 10 + z * 10, 0, 8 + z * 6);
  for (const char* t : {"Kundendienst Heizung je Einsatz", "Kundendienst Sanitär je Einsatz",
                        "Kundendienst Elektro je Einsatz", "Kleinmaterialpauschale", "Entsorgung Altmaterial je m³",
                        "Containergestellung 5 m³"})
    add("KUN", t, UpperSuch(Prefix(t, 10)), "pausch", 30, 12, 20);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------

SampleFirm::SampleFirm(std::uint64_t seed) : rng_(seed) {
  // The order is fixed by what each step needs. MakeAddresses fills the list that MakeSuppliers
  // reads; Jumbos need materials and services; stock needs the marks set on the materials;
  // documents need customers, suppliers and both item lists and write back into the addresses. A
  // step that draws numbers also shifts those of the steps after it.
  MakeTrades();
  MakeAddresses();
  MakeSuppliers();
  MakeMaterials();
  MakeServices();
  MakeJumbos();
  MakeStock();
  MakePhrases();
  MakeAccounts();
  MakeDocuments();
  MakeOrderList();
}

const Rows& SampleFirm::RowsOf(std::string_view table) const {
  // One shared empty list answers for every unknown table, so the caller always gets a valid
  // reference and the lookup adds no table.
  static const Rows none;
  auto it = tables_.find(table);
  return it == tables_.end() ? none : it->second;
}

void SampleFirm::MakeTrades() {
  // The codes are the ones ServiceCatalogue puts into its lines, so a trade used there has to be
  // listed here.
  constexpr const char* kTrades[][2] = {
      {"SAN", "Sanitärinstallation"}, {"HZG", "Heizungsbau"},        {"ELT", "Elektroinstallation"},
      {"LUE", "Lüftung und Klima"},   {"SOL", "Solartechnik"},       {"FLI", "Fliesenarbeiten"},
      {"TRO", "Trockenbau"},          {"REG", "Regiearbeiten"},      {"KUN", "Kundendienst"},
  };
  Rows& rows = tables_["GEWERK"];
  for (const auto& t : kTrades) {
    rows.push_back(Row()("NR", t[0])("BEZ", t[1]));
    trades_.push_back(t[0]);
  }
}

void SampleFirm::MakeAddresses() {
  // The three references are held while tables_ grows, so it has to be a container that leaves
  // them valid on insertion, as std::map does.
  Rows& rows = tables_["ADRESSEN"];
  Rows& info = tables_["ADR_INFO"];
  Rows& termine = tables_["TERMIN"];
  auto phone = [&](const Town& t) { return std::string(t.vorwahl) + " / " + std::to_string(rng_.Int(2000, 99999)); };
  // The account number is padded to ten digits, so 123456 is stored as "0000123456".
  auto bank = [&](Row& r) {
    const auto& b = rng_.Pick(kBanks);
    r("KONTO", Digits(rng_.Int(100000, 9999999), 10))("BLZ", b[0])("BANK", b[1]);
  };
  // Grows while the customers are made, so a tenant can only be assigned to a manager with a lower
  // customer number.
  std::vector<std::string> hausverwaltungen;

  // The first address is the one the README and the tests ask for.
  const int kCustomers = 176;
  // Customer 0 has fixed values in each place that tests for it, with number 10001. The others
  // draw theirs, and numbers follow the index without gaps.
  for (int i = 0; i < kCustomers; ++i) {
    const std::string nr = std::to_string(10001 + i);
    const Town& town = i == 0 ? kTowns[0] : rng_.Pick(kTowns);
    const std::string surname = i == 0 ? "Häusler" : rng_.Pick(kSurnames);
    const bool firm = i == 0 || rng_.Chance(30);
    // Firms never count as a woman here, and the test stops before the draw for them. That makes
    // the number of draws differ between firms and private customers.
    const bool woman = !firm && rng_.Chance(40);
    const std::string first = i == 0 ? "Josef" : woman ? rng_.Pick(kWomen) : rng_.Pick(kMen);
    const std::string street =
        i == 0 ? "Münchner Straße 12" : std::string(rng_.Pick(kStreets)) + " " + std::to_string(rng_.Int(1, 64));
    Row r;
    r("KU_NR", nr)("SUCH", UpperSuch(surname));
    std::string name;
    if (firm) {
      const auto& kind = i == 0 ? kFirmKinds[0] : rng_.Pick(kFirmKinds);
      name = std::string(kind[0]) + " " + surname + (i != 0 && rng_.Chance(40) ? " GmbH" : "");
      // The chained calls run from left to right, as C++17 lays down, so the draws inside them
      // come in a fixed order. Splitting or reordering the chain gives other data for the same
      // seed.
      r("FA_TITEL", "Firma")("NAME", name)("ANSPRECH", (rng_.Chance(50) ? "Herr " : "Frau ") + surname)(
          "HERRFRAU", "")("BRANCHE", kind[1])("FAX", phone(town))(
          "EMAIL", "info@" + MailName(name) + ".de")("WWW", "www." + MailName(name) + ".de")(
          "PREISGRP", rng_.Chance(30) ? "2" : "1")("RABATT", rng_.Chance(30) ? 3.0 : 0.0)(
          "SKONTO", 2.0)("FAELLIG", "30");
      if (std::string(kind[1]) == "Hausverwaltung") hausverwaltungen.push_back(nr);
    } else {
      // Every ninth index, 4, 13, 22 and so on, becomes a couple if it is a private customer. This
      // needs no draw.
      const bool couple = i % 9 == 4;
      name = couple ? std::string(rng_.Pick(kWomen)) + " und " + rng_.Pick(kMen) + " " + surname : first + " " + surname;
      r("FA_TITEL", couple ? "Eheleute" : woman ? "Frau" : "Herrn")("NAME", name)(
          "HERRFRAU", woman ? "Frau" : "Herr")("BRANCHE", "Privat")("PREISGRP", "1")("FAELLIG", "14");
      if (rng_.Chance(40)) r("FUNK_PRIV", "017" + std::to_string(rng_.Int(0, 9)) + " / " + Digits(rng_.Int(0, 9999999), 7));
    }
    if (i == 0) r("NAME2", "Inh. Josef Häusler, Bäckermeister")("ANSPRECH", "Frau Häusler");
    r("STRASSE", street)("PLZ", town.plz)("ORT", town.ort)("TEL", phone(town))("ART", "Kunde")("KM", double(town.km));
    if (rng_.Chance(60)) bank(r);
    if (rng_.Chance(35)) r("ZUSATZ_1", rng_.Pick(kHints));
    if (rng_.Chance(10)) r("ZUSATZ_2", rng_.Pick(kHints));
    // Tenants of a property manager get their invoices there.
    if (!firm && !hausverwaltungen.empty() && rng_.Chance(8)) {
      // Links both sides: the tenant's address names the manager as the place for invoices, and an
      // info line under the manager's number lists the tenant with number, name and street.
      const std::string& hv = hausverwaltungen[static_cast<std::size_t>(rng_.Int(0, int(hausverwaltungen.size()) - 1))];
      r("RECHANSCHR", hv);
      info.push_back(Row()("NR", hv)("FELD1", nr)("FELD2", name)("FELD3", street)("FELD4", "Mieter, Rechnung an HV"));
    }
    // Up to 900 days before the end of the data, never after it.
    r("AENDERDAT", AddDays(kToday, -rng_.Int(0, 900)));
    if (i == 0 || rng_.Chance(12)) {
      std::string memo = i == 0 ? "Stammkunde seit 1987. Backstube im Erdgeschoss, Ofen läuft ab 2 Uhr früh:\r\n"
                                  "Arbeiten in der Backstube nur nach Absprache mit Frau Häusler.\r\n"
                                  "Wartung der Gasheizung jedes Jahr im September."
                                : std::string("Rückruf erbeten wegen ") +
                                      (rng_.Chance(50) ? "Angebot Badsanierung." : "Wartungstermin.") +
                                      "\r\nZahlt zuverlässig, bevorzugt Überweisung.";
      // Rows hold UTF-8 in plain text fields, but a Memo carries bytes, so the text is converted
      // here. LongText needs no such step from its callers.
      r("BEMERKUNG", Memo{charset::Utf8ToAnsi(memo)});
    }
    rows.push_back(std::move(r));
    // Keeps the index of the row just added. MakeDocuments uses it to write the turnover into this
    // address, so rows must not be sorted or taken out after this point.
    customers_.push_back({nr, name, street, town.ort, rows.size() - 1});

    // Info lines: the devices and facts of the customer's house.
    if (i == 0 || rng_.Chance(55)) {
      const int n = rng_.Int(1, 3);
      for (int k = 0; k < n; ++k) {
        Row in;
        in("NR", nr);
        switch ((i + k) % 4) {
          case 0:
            in("FELD1", "Heizung")("FELD2", rng_.Chance(50) ? "Gas-Brennwertgerät" : "Öl-Niedertemperaturkessel")(
                "FELD3", "Baujahr " + std::to_string(rng_.Int(1982, 2002)))("FELD4", "Wartung jährlich");
            break;
          case 1:
            in("FELD1", "Warmwasser")("FELD2", "Speicher " + std::to_string(rng_.Int(1, 4) * 100) + " l")(
                "FELD3", "Zirkulation mit Zeitschaltuhr");
            break;
          case 2:
            in("FELD1", "Elektro")("FELD2", "Zählerschrank im Keller")("FELD3", "FI vorhanden: " +
                                                                        std::string(rng_.Chance(60) ? "ja" : "nein"));
            break;
          default:
            in("FELD1", "Zugang")("FELD2", rng_.Pick(kHints));
            break;
        }
        info.push_back(std::move(in));
      }
    }
    // Appointments: maintenance, visits, the building site.
    const int t = i == 0 ? 3 : rng_.Int(0, 3);
    // The first customer has three appointments, which guarantees the third entry that is marked
    // deleted at the end of this method.
    for (int k = 0; k < t; ++k) {
      static constexpr const char* kWhat[] = {"Heizungswartung",      "Besichtigung Bad",     "Aufmaß vor Ort",
                                              "Kundendienst Sanitär", "Übergabe Baustelle",   "E-Check",
                                              "Rohrbruch, dringend",  "Angebot besprechen"};
      Row tr;
      // From 400 days before the end of the data to 60 days after it, so some appointments still
      // lie ahead.
      const Date d = AddDays(kToday, rng_.Int(-400, 60));
      const std::string what = rng_.Pick(kWhat);
      tr("DATUM", d)("ZEIT", Digits(rng_.Int(7, 16), 2) + ":" + (rng_.Chance(50) ? "00" : "30"))("KUNDE", nr)(
          "KURZTEXT", what + ", " + surname);
      if (rng_.Chance(30))
        tr("LANGTEXT", Memo{charset::Utf8ToAnsi("Termin mit " + name + ", " + street + ", " + town.ort +
                                                ".\r\nWerkzeug und Prüfkoffer mitnehmen; Kunde möchte vorher "
                                                "angerufen werden.")});
      termine.push_back(std::move(tr));
    }
  }
  // Architects, authorities and prospects.
  constexpr const char* kOthers[][4] = {
      {"Architekturbüro", "Dipl.-Ing. Stefanie Grünwald", "Architekt", "Architektur"},
      {"Landratsamt", "Landsberg am Lech, Bauamt", "Behörde", "Behörde"},
      {"Gemeinde", "Kaufering, Bauhof", "Behörde", "Kommune"},
      {"Ingenieurbüro", "Haustechnik Zöpfl & Partner", "Architekt", "Planung"},
      {"Herrn", "Dr. Konrad Weißenböck", "Interessent", "Privat"},
      {"Frau", "Lieselotte Fäßler", "Interessent", "Privat"},
  };
  for (std::size_t i = 0; i < std::size(kOthers); ++i) {
    const Town& town = kTowns[i % std::size(kTowns)];
    Row r;
    // Numbers from 50001 keep these apart from customers and suppliers. They are not added to
    // customers_, so no document is made out to them.
    r("KU_NR", std::to_string(50001 + i))("SUCH", UpperSuch(Prefix(kOthers[i][1], 12)))(
        "FA_TITEL", kOthers[i][0])("NAME", kOthers[i][1])("STRASSE", std::string(rng_.Pick(kStreets)) + " 1")(
        "PLZ", town.plz)("ORT", town.ort)("TEL", phone(town))("ART", kOthers[i][2])("BRANCHE", kOthers[i][3])(
        "KM", double(town.km))("AENDERDAT", AddDays(kToday, -rng_.Int(0, 500)));
    rows.push_back(std::move(r));
  }
  // The suppliers' own addresses.
  for (std::size_t i = 0; i < std::size(kSuppliers); ++i) {
    const SupplierInfo& s = kSuppliers[i];
    Row r;
    const std::string nr = std::to_string(70001 + i);
    // The suppliers get addresses from 70001 on, in the order of kSuppliers.
    r("KU_NR", nr)("SUCH", UpperSuch(Prefix(s.name, 12)))("FA_TITEL", "Firma")("NAME", s.name)(
        "NAME2", "Verkauf Innendienst")("STRASSE", s.street)("PLZ", s.plz)("ORT", s.ort)(
        "TEL", "0800 / " + std::to_string(rng_.Int(100000, 999999)))("ART", "Lieferant")("BRANCHE", "Großhandel")(
        "EIGENKDNR", s.kdnr)("AENDERDAT", AddDays(kToday, -rng_.Int(0, 300)));
    bank(r);
    rows.push_back(std::move(r));
    // Ties the supplier code to its address number. MakeSuppliers writes the pair, and purchase
    // orders use the address number as their KUNDE.
    suppliers_.push_back({s.nr, nr, s.name});
  }
  // Up to 200 with further private customers (no info lines).
  for (int i = kCustomers; rows.size() < 200; ++i) {
    // There are 176 + 6 + 6 = 188 rows so far, so twelve are added. The index goes on from the
    // first loop, which makes them 10177 to 10188.
    const Town& town = rng_.Pick(kTowns);
    const std::string surname = rng_.Pick(kSurnames);
    const std::string nr = std::to_string(10001 + i);
    const std::string name = std::string(rng_.Pick(kMen)) + " " + surname;
    const std::string street = std::string(rng_.Pick(kStreets)) + " " + std::to_string(rng_.Int(1, 40));
    Row r;
    r("KU_NR", nr)("SUCH", UpperSuch(surname))("FA_TITEL", "Herrn")("NAME", name)("HERRFRAU", "Herr")(
        "STRASSE", street)("PLZ", town.plz)("ORT", town.ort)("TEL", phone(town))("ART", "Kunde")(
        "BRANCHE", "Privat")("PREISGRP", "1")("KM", double(town.km))("FAELLIG", "14")(
        "AENDERDAT", AddDays(kToday, -rng_.Int(0, 900)));
    rows.push_back(std::move(r));
    customers_.push_back({nr, name, street, town.ort, rows.size() - 1});
  }
  // Two addresses deleted (moved away), still in the file until a reorganisation.
  rows[7].deleted = true;
  rows[120].deleted = true;
  // Takes the two out of the list that documents draw from, so none is made out to a deleted
  // address. It compares the stored row and not the position in the list; the rows of the other
  // customers stay correct, and the first customer stays first.
  std::erase_if(customers_, [](const Customer& c) { return c.row == 7 || c.row == 120; });
  // An appointment and an info line that were removed.
  if (!termine.empty()) termine[2].deleted = true;
  // The number of info lines depends on the draws, so the size is checked before the sixth is
  // marked.
  if (info.size() > 5) info[5].deleted = true;
}

void SampleFirm::MakeSuppliers() {
  Rows& rows = tables_["LIEFERER"];
  // Both lists are read with the same index, which works because MakeAddresses filled suppliers_
  // in the order of kSuppliers.
  for (std::size_t i = 0; i < suppliers_.size(); ++i)
    rows.push_back(Row()("NR", suppliers_[i].nr)("ADRNR", suppliers_[i].adrNr)("NAME", suppliers_[i].name)(
        "KDNR", kSuppliers[i].kdnr));
}

void SampleFirm::MakeMaterials() {
  const std::vector<Article> base = Catalogue();
  Rows& rows = tables_["MATERIAL"];
  // The catalogue must have at least 1000 articles: each can appear no more than twice, and the
  // last row marked deleted below is number 1999.
  constexpr int kTotal = 2000;
  constexpr double kLohnEk = 38.0, kLohn1 = 89.0, kLohn2 = 85.0, kLohn3 = 79.0;
  // Every article from its own supplier; the first ones (as many as the
  // total needs) a second time from the other supplier of their trade, the
  // two linked as each other's alternative.
  const int twins = std::max(0, kTotal - static_cast<int>(base.size()));
  // For each supplier the other one of the same trade. The relation works both ways: 0 and 5, 1
  // and 3, 2 and 4 name each other.
  const int otherOf[] = {5, 3, 4, 1, 2, 0};
  std::vector<std::size_t> primaryRow(base.size());
  int serial[std::size(kSuppliers)] = {};
  // Adds a material as a row and as an item in one go, so that both lists share the same index,
  // which is returned. The code below and MakeStock depend on the two staying in step.
  auto add = [&](const Article& a, int supplier, double factor) {
    Item it;
    it.group = kSuppliers[supplier].nr;
    const int k = serial[supplier]++;
    // Numbers climb by 7 per article and start 13 apart per supplier. The first of supplier 0 is
    // "100000-01" and its second "100007-02". Two suppliers can share a number, so only code and
    // number together name an article.
    it.nr = Digits(100000 + supplier * 13 + k * 7, 6) + "-" + Digits((k + 1) % 97, 2);
    it.such = a.such;
    it.text = a.text;
    it.me = a.me;
    it.ek = RoundMoney(a.ek * factor);
    // The three sales prices start from the rounded purchase price, with a smaller markup for each
    // price group.
    it.vk1 = PriceWithMarkup(it.ek, 30);
    it.vk2 = PriceWithMarkup(it.ek, 25);
    it.vk3 = PriceWithMarkup(it.ek, 20);
    it.zeit = a.zeit;
    it.lohnEk = kLohnEk;
    it.lohn1 = kLohn1;
    it.lohn2 = kLohn2;
    it.lohn3 = kLohn3;
    it.gerEk = it.gerVk = 0;
    it.inLager = false;
    Row r;
    r("LIEFERANT", it.group)("MATNR", it.nr)("SUCH", it.such)("KURZTEXT", it.text)("ME", it.me);
    Money(r, "MATEK", "EUMATEK", it.ek);
    Money(r, "MATVK1", "EUMATVK1", it.vk1);
    Money(r, "MATVK2", "EUMATVK2", it.vk2);
    Money(r, "MATVK3", "EUMATVK3", it.vk3);
    r("ZEIT", it.zeit);
    Money(r, "LOHNSATZEK", "EULOHNSEK", it.lohnEk);
    Money(r, "LOHNSATZ1", "EULOHNS1", it.lohn1);
    Money(r, "LOHNSATZ2", "EULOHNS2", it.lohn2);
    Money(r, "LOHNSATZ3", "EULOHNS3", it.lohn3);
    // Only articles with a copper weight, the cables, get the two copper fields.
    if (a.cu > 0) r("CUKENNZ", 1.0)("CUGEWICHT", a.cu);
    if (a.me == "m") r("VERPEINH", "Ring")("MEJEVERP", 100.0);
    if (a.me == "Pak") r("VERPEINH", "Paket")("MEJEVERP", 25.0);
    // The serial has already moved on, so the first article of a supplier falls into discount
    // group 2, as in "SA-2". The article code is "40" and eleven digits, 13 in all, and takes the
    // only draw of this method.
    r("PREISEINH", 0.0)("RABGR", a.wg.substr(0, 2) + "-" + std::to_string(serial[supplier] % 4 + 1))("WG", a.wg)(
        "EANNR", "40" + Digits(static_cast<long long>(rng_.Next() % 100000000000ull), 11))("ERLOESKTO", "8400")(
        "USTKZ", 1.0);
    rows.push_back(std::move(r));
    materials_.push_back(std::move(it));
    return rows.size() - 1;
  };
  // Remembers the row of each original, so that its second supplier can be linked to it below.
  for (std::size_t i = 0; i < base.size() && rows.size() < kTotal; ++i) primaryRow[i] = add(base[i], base[i].supplier, 1.0);
  for (int i = 0; i < twins && i < static_cast<int>(base.size()); ++i) {
    const Article& a = base[static_cast<std::size_t>(i)];
    // The second supplier is between 4 percent cheaper and 4 percent dearer: the factor runs from
    // 0.96 to 1.04 and repeats every nine articles.
    const std::size_t twin = add(a, otherOf[a.supplier], 0.96 + (i % 9) * 0.01);
    // The references are taken only after add, since adding a row can move the others in memory.
    // They are not used past this pass of the loop, for the same reason.
    Row& p = rows[primaryRow[static_cast<std::size_t>(i)]];
    Row& t = rows[twin];
    p("ALTLIEF1", materials_[twin].group)("ALTMATNR1", materials_[twin].nr);
    t("ALTLIEF1", materials_[primaryRow[static_cast<std::size_t>(i)]].group)(
        "ALTMATNR1", materials_[primaryRow[static_cast<std::size_t>(i)]].nr);
  }
  // The long text of every tenth article.
  for (std::size_t i = 0; i < rows.size(); i += 10) {
    const Item& it = materials_[i];
    rows[i]("TXDATA", Memo{LongText({it.text,
                                     "Lieferung ab Lager " + std::string(kSuppliers[0].ort) +
                                         ", Verpackungseinheit beachten. Für Schäden durch unsachgemäße Lagerung "
                                         "übernehmen wir keine Gewähr.",
                                     "Maße und Gewichte sind Circa-Angaben des Herstellers."},
                                    true)});
  }
  // Stock items: every 25th article.
  for (std::size_t i = 3; i < rows.size(); i += 25) {
    // Marks the row and the item alike: the row is what the table shows, the item is what
    // MakeStock goes by.
    rows[i]("INLAGER", true);
    materials_[i].inLager = true;
  }
  // Only the rows are marked; the items stay in materials_, so the shared index still holds for
  // those behind them.
  rows[11].deleted = true;
  rows[1500].deleted = true;
  rows[1999].deleted = true;
}

void SampleFirm::MakeServices() {
  const std::vector<ServiceLine> lines = ServiceCatalogue();
  Rows& rows = tables_["LEISTUNG"];
  std::map<std::string, int> serial;
  constexpr double kLohnEk = 38.0, kLohn1 = 89.0, kLohn2 = 85.0, kLohn3 = 79.0;
  // Goes through the catalogue again from the start until there are 300 rows. On the second pass
  // each line becomes a surcharge with its own text, search term and time.
  for (std::size_t i = 0; rows.size() < 300; ++i) {
    const ServiceLine& l = lines[i % lines.size()];
    const bool extra = i >= lines.size();  // the second round: the same work as a surcharge line
    Item it;
    it.group = l.trade;
    // Counted per trade in steps of ten: "00010", "00020". Surcharge lines carry on the same
    // count, so a number stays unique within its trade.
    it.nr = Digits(++serial[l.trade] * 10, 5);
    it.text = extra ? "Mehrpreis Altbau: " + l.text : l.text;
    it.such = extra ? "MP" + l.such : l.such;
    it.me = l.me;
    // A surcharge takes a third of the time of the full work, but at least 5 minutes: 45 gives 15,
    // and 12 would give 4 and is raised to 5.
    it.zeit = extra ? std::max(5.0, l.zeit / 3) : l.zeit;
    it.ek = RoundMoney(l.material);
    it.vk1 = PriceWithMarkup(it.ek, 30);
    it.vk2 = PriceWithMarkup(it.ek, 25);
    it.vk3 = PriceWithMarkup(it.ek, 20);
    it.lohnEk = kLohnEk;
    it.lohn1 = kLohn1;
    it.lohn2 = kLohn2;
    it.lohn3 = kLohn3;
    it.gerEk = RoundMoney(l.geraet);
    // Equipment has one sales price with a markup of 20, where material has three.
    it.gerVk = PriceWithMarkup(it.gerEk, 20);
    it.inLager = false;
    Row r;
    r("GEWERK", it.group)("LSTNR", it.nr)("SUCH", it.such)("KURZTEXT", it.text)("ME", it.me);
    Money(r, "MATEK", "EUMATEK", it.ek);
    Money(r, "MATVK1", "EUMATVK1", it.vk1);
    Money(r, "MATVK2", "EUMATVK2", it.vk2);
    Money(r, "MATVK3", "EUMATVK3", it.vk3);
    r("ZEIT", it.zeit);
    Money(r, "LOHNSATZEK", "EULOHNSEK", it.lohnEk);
    Money(r, "LOHNSATZ1", "EULOHNS1", it.lohn1);
    Money(r, "LOHNSATZ2", "EULOHNS2", it.lohn2);
    Money(r, "LOHNSATZ3", "EULOHNS3", it.lohn3);
    Money(r, "GEREK", "EUGEREK", it.gerEk);
    Money(r, "GERVK", "EUGERVK", it.gerVk);
    r("ERLOESKTO", "8400")("USTKZ", 1.0);
    if (i % 4 == 0)
      r("TXDATA", Memo{LongText({it.text,
                                 "Ausführung fachgerecht nach den anerkannten Regeln der Technik, einschließlich "
                                 "Kleinmaterial, Befestigung und Reinigung der Arbeitsstelle.",
                                 "Stemm- und Maurerarbeiten sowie Entsorgung werden gesondert berechnet."},
                                true)});
    rows.push_back(std::move(r));
    services_.push_back(std::move(it));
  }
  rows[42].deleted = true;
}

void SampleFirm::MakeJumbos() {
  Rows& rows = tables_["JUMBO"];
  // Finds catalogue lines by the start of their text.
  auto findItem = [](const std::vector<Item>& items, std::string_view start, std::size_t from = 0) -> const Item* {
    // Returns the first item whose text begins with the given bytes, or null. Originals stand
    // before their second suppliers, so the original is found. The pointer leads into the list
    // itself and is good only as long as nothing is added to it, which holds throughout this
    // method.
    for (std::size_t i = from; i < items.size(); ++i)
      if (std::string_view(items[i].text).substr(0, start.size()) == start) return &items[i];
    return nullptr;
  };
  // The item may be null when the search found nothing; such a part is passed over when the
  // positions are written.
  struct Part {
    char id;  // 'M' or 'L'
    const Item* item;
    double menge;
  };
  struct Plan {
    std::string nr, such, text;
    std::vector<Part> parts;
  };
  std::vector<Plan> plans;
  // Radiators, each size a Jumbo of its own.
  const Item* valve = findItem(materials_, "Thermostatventil-Unterteil DN 15, Eckform");
  const Item* head = findItem(materials_, "Thermostatkopf Standard");
  const Item* rlv = findItem(materials_, "Rücklaufverschraubung DN 15, Eckform");
  const Item* pipe = findItem(materials_, "Kupferrohr 15");
  const Item* pipeWork = findItem(services_, "Kupferrohr 15 mm auf Putz");
  for (int typ : {11, 22, 33}) {
    // Finds the service for up to 1000 mm, as it is the first listed for the type. That suits the
    // two lengths used here, 600 and 1000.
    const Item* mount = findItem(services_, "Heizkörper Typ " + std::to_string(typ));
    for (int h : {500, 600, 900})
      for (int l : {600, 1000}) {
        const Item* hk =
            findItem(materials_, "Ventil-Heizkörper Typ " + std::to_string(typ) + ", " + std::to_string(h) + " x " +
                                     std::to_string(l));
        Plan p;
        p.nr = "HK" + std::to_string(typ) + "-" + std::to_string(h) + "-" + std::to_string(l);
        p.such = "HEIZKÖRPER";
        p.text = "Heizkörper Typ " + std::to_string(typ) + ", " + std::to_string(h) + " x " + std::to_string(l) +
                 " mm, komplett montiert";
        // One radiator with valve, head and return fitting, and 4 m of pipe; the work for the pipe
        // has the same quantity as the pipe.
        p.parts = {{'M', hk, 1}, {'M', valve, 1}, {'M', head, 1}, {'M', rlv, 1}, {'M', pipe, 4}, {'L', mount, 1},
                   {'L', pipeWork, 4}};
        plans.push_back(std::move(p));
      }
  }
  auto plan = [&](std::string nr, std::string such, std::string text, std::vector<Part> parts) {
    plans.push_back({std::move(nr), std::move(such), std::move(text), std::move(parts)});
  };
  const Item* wt = findItem(materials_, "Waschtisch 60 cm, Keramik weiß");
  const Item* wta = findItem(materials_, "Waschtischarmatur Serie Alpa");
  const Item* wtm = findItem(services_, "Waschtisch montieren");
  const Item* wc = findItem(materials_, "Wand-WC Tiefspüler, Keramik weiß");
  const Item* wce = findItem(materials_, "Vorwand-WC-Element 112 cm, Standard");
  const Item* wcm = findItem(services_, "Wand-WC montieren");
  const Item* vwm = findItem(services_, "Vorwandelement setzen");
  const Item* ht = findItem(materials_, "HT-Rohr DN 50, Baulänge 500");
  const Item* htv = findItem(services_, "Abwasserleitung HT DN 50");
  const Item* duwa = findItem(materials_, "Duschwanne 90 x 90 cm, superflach");
  const Item* duwm = findItem(services_, "Duschwanne einbauen");
  const Item* thb = findItem(materials_, "Brausethermostat AP Serie Bora");
  const Item* thm = findItem(services_, "Thermostatarmatur montieren");
  const Item* bawa = findItem(materials_, "Badewanne 170 x 75 cm, Acryl");
  const Item* bawm = findItem(services_, "Badewanne mit Wannenträger");
  const Item* demo = findItem(services_, "Altes WC demontieren");
  for (const char* colour : {"weiß", "manhattan", "pergamon"}) {
    const Item* w = findItem(materials_, std::string("Waschtisch 60 cm, Keramik ") + colour);
    const Item* c = findItem(materials_, std::string("Wand-WC Tiefspüler, Keramik ") + colour);
    // The code ends in the capital first letter of the colour, W, M or P. Taking a single byte
    // works because these three begin with plain ASCII letters.
    plan(std::string("WT60-") + char(charset::Utf8Upper(colour)[0]), "WASCHTISCH",
         std::string("Waschtischanlage 60 cm ") + colour + ", komplett mit Armatur",
         {{'M', w, 1}, {'M', wta, 1}, {'M', ht, 1}, {'L', wtm, 1}, {'L', htv, 2}});
    plan(std::string("WC-V-") + char(charset::Utf8Upper(colour)[0]), "WCANLAGE",
         std::string("WC-Anlage wandhängend ") + colour + ", mit Vorwandelement",
         {{'M', c, 1}, {'M', wce, 1}, {'L', vwm, 1}, {'L', wcm, 1}, {'L', htv, 1}});
  }
  plan("DUSCHE-90", "DUSCHE", "Duschplatz 90 x 90 cm, superflach, mit Thermostat",
       {{'M', duwa, 1}, {'M', thb, 1}, {'L', duwm, 1}, {'L', thm, 1}, {'L', htv, 2}});
  plan("WANNE-170", "BADEWANNE", "Badewanne 170 x 75 cm komplett mit Thermostat",
       {{'M', bawa, 1}, {'M', findItem(materials_, "Wannenthermostat AP Serie Bora"), 1}, {'L', bawm, 1}, {'L', thm, 1}});
  // Reuses the parts found above and so shares their prices; pointers are copied here, not items.
  plan("BAD-KOMPLETT", "BADSANIERUNG", "Badsanierung komplett, Standardausstattung",
       {{'L', demo, 1}, {'M', wt, 1}, {'M', wta, 1}, {'L', wtm, 1}, {'M', wc, 1}, {'M', wce, 1}, {'L', wcm, 1},
        {'M', duwa, 1}, {'L', duwm, 1}, {'M', thb, 1}, {'L', thm, 1}});
  for (int kw : {11, 19, 26, 35}) {
    const Item* g = findItem(materials_, "Gas-Brennwert-Heizgerät " + std::to_string(kw));
    const Item* m = findItem(services_, "Gas-Brennwertgerät " + std::to_string(kw));
    plan("BW-" + std::to_string(kw), "BRENNWERT", "Gas-Brennwertanlage " + std::to_string(kw) + " kW komplett",
         {{'M', g, 1}, {'M', findItem(materials_, "Membran-Ausdehnungsgefäß 25"), 1},
          {'M', findItem(materials_, "Hocheffizienzpumpe 25-60, Baulänge 180"), 1}, {'L', m, 1},
          {'L', findItem(services_, "Heizungsanlage füllen"), 1}, {'L', findItem(services_, "Regelung einstellen"), 1}});
  }
  const Item* nym = findItem(materials_, "Mantelleitung NYM-J 3 x 1,5 mm², Ring 100 m");
  const Item* nymv = findItem(services_, "Leitung NYM-J 3 x 1,5 mm² unter Putz");
  const Item* dose = findItem(materials_, "Schalterdose 60 mm, Pack 25");
  const Item* dosem = findItem(services_, "Dose setzen in Mauerwerk");
  const Item* stm = findItem(services_, "Steckdose setzen");
  const Item* scm = findItem(services_, "Schalter setzen");
  for (const char* series : {"Reflex", "Quadra"})
    for (const char* colour : {"reinweiß", "alu", "anthrazit"}) {
      // Has to repeat the ending of the switch texts in Catalogue to the letter, since the
      // searches below run up to the colour.
      const std::string suffix = std::string(", Serie ") + series + ", " + colour;
      const std::string code = Prefix(series, 1) + char(charset::Utf8Upper(colour)[0]);
      // The boxes are sold in packs of 25, so one box is 1 / 25 = 0.04 of a pack. The two-switch
      // set below needs two and takes 0.08.
      plan("STD-" + code, "STECKDOSE", "Steckdose komplett, unter Putz" + suffix,
           {{'M', findItem(materials_, "Steckdose mit Schutzkontakt" + suffix), 1},
            {'M', findItem(materials_, "Abdeckrahmen 1-fach" + suffix), 1}, {'M', dose, 0.04}, {'M', nym, 6},
            {'L', dosem, 1}, {'L', nymv, 6}, {'L', stm, 1}});
      plan("SCH-" + code, "SCHALTER", "Wechselschaltung komplett, unter Putz" + suffix,
           {{'M', findItem(materials_, "Wechselschalter" + suffix), 2},
            {'M', findItem(materials_, "Abdeckrahmen 1-fach" + suffix), 2}, {'M', dose, 0.08}, {'M', nym, 12},
            {'L', dosem, 2}, {'L', nymv, 12}, {'L', scm, 2}});
    }
  plan("UV-2", "UNTERVERTEILUNG", "Unterverteilung 2-reihig komplett mit FI und 8 Stromkreisen",
       {{'M', findItem(materials_, "Kleinverteiler 2-reihig, Unterputz"), 1},
        {'M', findItem(materials_, "FI-Schutzschalter 40 A / 0,03 A, 4-polig"), 1},
        {'M', findItem(materials_, "Leitungsschutzschalter B16, 1-polig"), 8},
        {'L', findItem(services_, "Unterverteilung setzen"), 1}});
  plan("E-CHECK", "ECHECK", "E-Check Wohnung mit Prüfprotokoll",
       {{'L', findItem(services_, "E-Check Wohnung"), 1}, {'L', findItem(services_, "Anfahrtspauschale Zone 1"), 1}});
  plan("WARTUNG-GAS", "WARTUNG", "Wartung Gasheizung mit Abgasmessung",
       {{'L', findItem(services_, "Wartung Gas-Brennwertgerät"), 1}, {'L', findItem(services_, "Abgasmessung"), 1},
        {'L', findItem(services_, "Anfahrtspauschale Zone 1"), 1}});
  // The quantities are for the whole 10 m²: 70 m of pipe, one manifold and ten units of laying.
  plan("FBH-10", "FUSSBODENHZG", "Fußbodenheizung 10 m² komplett",
       {{'M', findItem(materials_, "Fußbodenheizungsrohr PE-Xa 16 x 2 mm, Ring 200"), 70},
        {'M', findItem(materials_, "Heizkreisverteiler Edelstahl, 2 Heizkreise"), 1},
        {'L', findItem(services_, "Fußbodenheizung verlegen"), 10}});
  plan("SOLAR-WW", "SOLAR", "Solaranlage Warmwasser, 2 Kollektoren, Speicher 300 l",
       {{'M', findItem(materials_, "bivalenter Solarspeicher 300"), 1},
        {'L', findItem(services_, "Solarkollektor Aufdach"), 2}, {'L', findItem(services_, "Solarstation montieren"), 1},
        {'L', findItem(services_, "Solarleitung verlegen"), 15},
        {'L', findItem(services_, "Solaranlage befüllen"), 1}});
  plan("GAESTE-WC", "GÄSTEWC", "Gäste-WC komplett mit Handwaschbecken 45 cm",
       {{'M', findItem(materials_, "Waschtisch 45 cm, Keramik weiß"), 1}, {'M', wta, 1}, {'L', wtm, 1}, {'M', wc, 1},
        {'M', wce, 1}, {'L', vwm, 1}, {'L', wcm, 1}});
  plan("KUECHE", "KÜCHE", "Küchenanschluss Spüle und Geschirrspüler",
       {{'M', findItem(materials_, "Spültischarmatur Serie Alpa"), 1}, {'L', findItem(services_, "Spüle anschließen"), 1},
        {'L', findItem(services_, "Geschirrspüler anschließen"), 1}});
  plan("WARTUNG-OEL", "WARTUNG", "Wartung Ölheizung mit Abgasmessung",
       {{'L', findItem(services_, "Wartung Öl-Heizkessel"), 1}, {'L', findItem(services_, "Abgasmessung"), 1},
        {'L', findItem(services_, "Anfahrtspauschale Zone 2"), 1}});
  // Never lengthens the list, only cuts it after 50. The order in which the plans were added
  // therefore decides which ones reach the table.
  plans.resize(std::min<std::size_t>(plans.size(), 50));

  std::size_t planNo = 0;
  for (const Plan& p : plans) {
    // Header: the positions' sums per unit of the Jumbo.
    double ek = 0, vk1 = 0, vk2 = 0, vk3 = 0, zeit = 0, gerEk = 0, gerVk = 0;
    // The positions are collected first, because the header stands before them in the table but
    // needs their sums.
    std::vector<Row> positions;
    int posNr = 1;
    for (const Part& part : p.parts) {
      // A part that was not found leaves no row and no gap in the numbering, and adds nothing to
      // the sums.
      if (!part.item) continue;
      const Item& it = *part.item;
      // The sums use the unit values of the items times the quantity; they are rounded once, when
      // Money writes the header.
      ek += part.menge * it.ek;
      vk1 += part.menge * it.vk1;
      vk2 += part.menge * it.vk2;
      vk3 += part.menge * it.vk3;
      zeit += part.menge * it.zeit;
      gerEk += part.menge * it.gerEk;
      gerVk += part.menge * it.gerVk;
      Row r;
      r("ID", std::string(1, part.id))("JUMBONR", p.nr)("POSNR", double(posNr))("GEW_LIEF", it.group)(
          "ARTNR", it.nr)("SUCH", it.such)("KURZTEXT", it.text)("MENGE", part.menge)("ME", it.me);
      Money(r, "MATEK", "EUMATEK", it.ek);
      Money(r, "MATVK1", "EUMATVK1", it.vk1);
      Money(r, "MATVK2", "EUMATVK2", it.vk2);
      Money(r, "MATVK3", "EUMATVK3", it.vk3);
      r("ZEIT", it.zeit);
      Money(r, "LOHNSATZEK", "EULOHNSEK", it.lohnEk);
      Money(r, "LOHNSATZ1", "EULOHNS1", it.lohn1);
      Money(r, "LOHNSATZ2", "EULOHNS2", it.lohn2);
      Money(r, "LOHNSATZ3", "EULOHNS3", it.lohn3);
      Money(r, "GEREK", "EUGEREK", it.gerEk);
      Money(r, "GERVK", "EUGERVK", it.gerVk);
      r("ERLOESKTO", "8400");
      positions.push_back(std::move(r));
      // Positions are numbered 1, 3, 5 and so on. In the header the same field holds how many
      // positions there are.
      posNr += 2;
    }
    Row h;
    h("ID", "J")("JUMBONR", p.nr)("POSNR", double(positions.size()))("SUCH", p.such)(
        "KURZTEXT", p.text)("MENGE", 1.0)("ME", "Stck");
    Money(h, "MATEK", "EUMATEK", ek);
    Money(h, "MATVK1", "EUMATVK1", vk1);
    Money(h, "MATVK2", "EUMATVK2", vk2);
    Money(h, "MATVK3", "EUMATVK3", vk3);
    h("ZEIT", RoundMoney(zeit));
    // Labour rates are per hour and not per part, so they are not added up; the header repeats the
    // rates the items carry.
    Money(h, "LOHNSATZEK", "EULOHNSEK", 38.0);
    Money(h, "LOHNSATZ1", "EULOHNS1", 89.0);
    Money(h, "LOHNSATZ2", "EULOHNS2", 85.0);
    Money(h, "LOHNSATZ3", "EULOHNS3", 79.0);
    Money(h, "GEREK", "EUGEREK", gerEk);
    Money(h, "GERVK", "EUGERVK", gerVk);
    h("ERLOESKTO", "8400");
    h("TXDATA", Memo{LongText({p.text,
                               "Leistungsumfang: Lieferung der aufgeführten Teile, Montage, Anschluss und "
                               "Inbetriebnahme; Prüfung auf Dichtheit und Funktion.",
                               "Nicht enthalten: Stemm-, Putz- und Malerarbeiten."},
                              true)});
    // Counted from 0, this is the eighth plan, "HK22-500-1000".
    if (planNo == 7) h.deleted = true;  // a Jumbo dropped from the range
    // The header goes in before its positions, so each Jumbo forms one block of rows.
    rows.push_back(std::move(h));
    for (Row& r : positions) rows.push_back(std::move(r));
    ++planNo;
  }
}

void SampleFirm::MakeStock() {
  constexpr const char* kPlaces[][2] = {
      {"001", "Hauptlager Landsberg"},     {"002", "Kundendienstwagen 1 (LL-HB 101)"},
      {"003", "Kundendienstwagen 2 (LL-HB 102)"}, {"004", "Außenlager Halle Kaufering"},
      {"005", "Baustellencontainer"},
  };
  Rows& places = tables_["LAORT"];
  for (const auto& p : kPlaces) places.push_back(Row()("NR", p[0])("BEZ", p[1]));
  Rows& rows = tables_["LAGER"];
  for (const Item& it : materials_) {
    if (!it.inLager) continue;
    std::string key = it.group + it.nr;
    // A fixed layout: three characters of supplier, fifteen of number padded with blanks, and one
    // more for KZ, 19 in all. "SBF100000-01" has 12 characters and gets six blanks and then the
    // last one.
    key.resize(3 + 15, ' ');
    key += ' ';  // KZ
    double total = 0, abgang = 0;
    const int n = rng_.Int(1, 3);
    for (int k = 0; k < n; ++k) {
      // Articles sold by the metre are stocked in steps of five, up to 200; others in single
      // pieces up to 40.
      const double bestand = rng_.Int(0, 40) * (it.me == "m" ? 5 : 1);
      const double ab = rng_.Int(0, 20);
      total += bestand;
      abgang += ab;
      // Steps over every second store, so up to three rows go to "001", "003" and "005" and no
      // store comes twice for one article.
      rows.push_back(Row()("LIEF_MATNR", key)("LAGERNR", kPlaces[(k * 2) % 5][0])("BESTAND", bestand)("ABGANG", ab)(
          "MINBEST", double(rng_.Int(0, 10)))("BESTWERT", it.ek)("LETZTEREK", it.ek)(
          "ZUGANGDAT", AddDays(kToday, -rng_.Int(5, 300))));
    }
    // The extra row with store "000" holds the totals of the rows just written, so it can only
    // follow them.
    rows.push_back(Row()("LIEF_MATNR", key)("LAGERNR", "000")("BESTAND", total)("ABGANG", abgang)("BESTWERT", it.ek)(
        "LETZTEREK", it.ek)("ZUGANGDAT", AddDays(kToday, -rng_.Int(5, 300))));
  }
}

// Builds the texts in a list first and turns them into rows at the end, because the number of each
// follows from its place in the list. Nothing is drawn here, so the phrases are the same for every
// seed.
void SampleFirm::MakePhrases() {
  struct Phrase {
    const char* typ;
    std::string bez;
    std::vector<std::string> text;
  };
  std::vector<Phrase> ph;
  for (int w : {2, 4, 6, 8})
    ph.push_back({"1", "Angebotsbindung " + std::to_string(w) + " Wochen",
                  {"An dieses Angebot halten wir uns " + std::to_string(w) + " Wochen ab Angebotsdatum gebunden.",
                   "Preisänderungen unserer Lieferanten bleiben vorbehalten."}});
  for (int t : {7, 14, 21, 30})
    ph.push_back({"3", "Zahlungsziel " + std::to_string(t) + " Tage netto",
                  {"Zahlbar innerhalb von " + std::to_string(t) + " Tagen ohne Abzug.",
                   "Bitte geben Sie bei Ihrer Überweisung die Rechnungsnummer an."}});
  // Two rates and three periods give six phrases, with both numbers in the title so that no two
  // titles are alike.
  for (int s : {2, 3})
    for (int t : {7, 10, 14})
      ph.push_back({"3", "Skonto " + std::to_string(s) + " % in " + std::to_string(t) + " Tagen",
                    {"Bei Zahlung innerhalb von " + std::to_string(t) + " Tagen gewähren wir " + std::to_string(s) +
                         " % Skonto, innerhalb von 30 Tagen netto.",
                     "Skonto wird nur auf den Rechnungsbetrag ohne Abschlagszahlungen gewährt."}});
  for (const char* g : {"Sehr geehrte Damen und Herren,", "Sehr geehrter Herr", "Sehr geehrte Frau",
                        "Liebe Kundin, lieber Kunde,"})
    ph.push_back({"0", std::string("Anrede: ") + g, {g}});
  for (const char* g : {"Mit freundlichen Grüßen", "Mit freundlichen Grüßen aus Landsberg", "Freundliche Grüße",
                        "Für Rückfragen stehen wir Ihnen gerne zur Verfügung. Mit freundlichen Grüßen"})
    ph.push_back({"0", std::string("Gruß: ") + Prefix(g, 40), {g, "Haustechnik Brandl GmbH"}});
  for (const char* v : {"BGB", "VOB/B"})
    for (int y : {2, 4, 5})
      ph.push_back({"1", "Gewährleistung " + std::string(v) + ", " + std::to_string(y) + " Jahre",
                    {"Die Gewährleistung richtet sich nach " + std::string(v) + " und beträgt " + std::to_string(y) +
                         " Jahre ab Abnahme.",
                     "Ausgenommen sind Verschleißteile wie Dichtungen, Filter und Leuchtmittel."}});
  for (int z = 1; z <= 4; ++z)
    ph.push_back({"0", "Anfahrt Zone " + std::to_string(z),
                  {"Für die Anfahrt berechnen wir eine Pauschale der Zone " + std::to_string(z) + " (bis " +
                   std::to_string(z * 10) + " km)."}});
  for (const char* s : {"Meister", "Geselle", "Helfer", "Auszubildender"})
    ph.push_back({"1", std::string("Stundensatz ") + s,
                  {std::string("Arbeiten nach Aufwand werden mit dem Stundensatz für ") + s +
                   " berechnet. Angefangene Viertelstunden werden voll berechnet."}});
  // The cut keeps the title at 50 characters or fewer: nine for the lead and up to 41 of the text.
  // The full sentence is kept in the long text.
  for (const char* t : {"Baustrom und Bauwasser stellt der Bauherr.", "Gerüst wird bauseits gestellt.",
                        "Stemm- und Putzarbeiten sind nicht enthalten.", "Entsorgung des Altmaterials ist enthalten.",
                        "Die Baustelle muss frei zugänglich sein.", "Malerarbeiten sind nicht Bestandteil des Angebots.",
                        "Fliesenarbeiten werden durch den Fliesenleger des Bauherrn ausgeführt.",
                        "Die Preise verstehen sich zuzüglich der gesetzlichen Mehrwertsteuer."})
    ph.push_back({"1", std::string("Hinweis: ") + Prefix(t, 41), {t}});
  for (const char* t : {"Vielen Dank für Ihren Auftrag, den wir wie folgt bestätigen:",
                        "Wir bestätigen Ihren Auftrag zu den Bedingungen unseres Angebots.",
                        "Der Ausführungstermin wird rechtzeitig mit Ihnen abgestimmt.",
                        "Änderungen des Auftrags bedürfen der Schriftform."})
    ph.push_back({"2", std::string("Auftragsbestätigung: ") + Prefix(t, 28), {t}});
  for (const char* t : {"Bitte liefern Sie frei Baustelle.", "Lieferung an unser Lager in Landsberg.",
                        "Bitte Lieferschein mit Kommission angeben.", "Liefertermin bitte bestätigen.",
                        "Teillieferungen sind nicht erwünscht."})
    ph.push_back({"4", std::string("Bestellung: ") + Prefix(t, 37), {t}});
  for (const char* t : {"Einladung zur Heizungswartung", "Erinnerung an den Wartungstermin", "Glückwunsch zum neuen Bad",
                        "Information zur Trinkwasserverordnung", "Hinweis zur Heizungsumstellung auf Euro-Preise",
                        "Betriebsurlaub im August", "Weihnachtsgrüße"})
    ph.push_back({"5", t,
                  {t, "wir möchten Sie darüber informieren, dass wir auch in diesem Jahr wieder für Sie da sind. "
                      "Vereinbaren Sie einfach einen Termin unter 08191 / 4711-0."}});
  // The time allowed shrinks with the level: 11, 8 and 5 days. The first level has a milder
  // wording than the other two.
  for (int m : {1, 2, 3})
    ph.push_back({"3", "Mahnung " + std::to_string(m) + ". Stufe",
                  {m == 1 ? "Sicher haben Sie übersehen, dass unsere Rechnung noch offen ist."
                          : "Trotz unserer Erinnerung ist der Rechnungsbetrag noch nicht bei uns eingegangen.",
                   "Wir bitten um Ausgleich innerhalb von " + std::to_string(14 - m * 3) + " Tagen."}});
  ph.push_back({"3", "Euro-Umstellung", {"Ab dem 1. Januar 2002 rechnen wir in Euro ab. Der Umrechnungskurs beträgt "
                                         "1,95583 DM für 1 Euro."}});
  // Up to a hundred with the firm's standard texts for the kinds of work.
  static constexpr const char* kWork[] = {"Badsanierung", "Heizungsmodernisierung", "Elektroinstallation Neubau",
                                          "Kundendienst", "Wartungsvertrag", "Solaranlage",   "Fußbodenheizung",
                                          "Lüftungsanlage", "Altbausanierung", "Notdienst"};
  // Fills up to exactly 100, so phrases added above take the place of some of these and the total
  // stays.
  for (std::size_t i = 0; ph.size() < 100; ++i) {
    const std::string w = kWork[i % std::size(kWork)];
    // Ten kinds of work as quote texts, then the same ten as invoice texts, and so on in turn.
    // From index 20 on a counter is added, starting at 2, so that the titles remain distinct.
    const bool offer = (i / std::size(kWork)) % 2 == 0;
    ph.push_back({offer ? "1" : "3", w + (offer ? ": Einleitung Angebot" : ": Schlusstext Rechnung") +
                                         (i >= 2 * std::size(kWork) ? " " + std::to_string(i / (2 * std::size(kWork)) + 1) : ""),
                  {offer ? "Für die " + w + " in Ihrem Haus unterbreiten wir Ihnen folgendes Angebot:"
                         : "Für die ausgeführten Arbeiten der " + w + " erlauben wir uns zu berechnen:",
                   "Alle Arbeiten werden von unseren Fachkräften ausgeführt; Material in Markenqualität."}});
  }
  Rows& rows = tables_["FLOSKEL"];
  for (std::size_t i = 0; i < ph.size() && i < 100; ++i) {
    Row r;
    // Numbered from 1 by place: "001" to "100". A phrase inserted in the middle renumbers those
    // after it.
    r("NR", Digits(static_cast<long long>(i + 1), 3))("DOKTYP", ph[i].typ)("BEZ", ph[i].bez)(
        "TXDATA", Memo{LongText(ph[i].text, false)});
    rows.push_back(std::move(r));
  }
  rows[57].deleted = true;
}

void SampleFirm::MakeAccounts() {
  // The first column parts the list into revenue accounts, expense accounts and cost centres.
  // Account 8400 and the cost centres 100 and 200 are the ones the other tables refer to.
  constexpr const char* kAccounts[][3] = {
      {"0", "8400", "Erlöse 16 % USt"},         {"0", "8300", "Erlöse 7 % USt"},
      {"0", "8120", "Steuerfreie Umsätze"},     {"0", "8519", "Provisionserlöse"},
      {"0", "8736", "Gewährte Skonti 16 % USt"}, {"1", "3400", "Wareneingang 16 % Vorsteuer"},
      {"1", "3300", "Wareneingang 7 % Vorsteuer"}, {"1", "4210", "Miete"},
      {"1", "4530", "Laufende Kfz-Betriebskosten"}, {"1", "4650", "Bewirtungskosten"},
      {"1", "4920", "Telefon"},                  {"1", "4930", "Bürobedarf"},
      {"1", "4985", "Werkzeuge und Kleingeräte"}, {"2", "100", "Sanitär"},
      {"2", "200", "Heizung"},                   {"2", "300", "Elektro"},
      {"2", "400", "Kundendienst"},              {"2", "900", "Verwaltung"},
  };
  Rows& rows = tables_["KONTO"];
  for (const auto& a : kAccounts) rows.push_back(Row()("ID", a[0])("NR", a[1])("BEZ", a[2]));
}

void SampleFirm::MakeDocuments() {
  using kelvo::docreg::DocType;
  using kelvo::docreg::IdOfType;
  Rows& rows = tables_["DOKUMENT"];
  constexpr int kTotal = 500;
  constexpr const char* kMask = "nnnnnb/jj";
  std::map<std::pair<char, int>, int> serials;  // (type letter, year) -> last serial
  auto newKey = [&](int type, const Date& d) {
    const char letter = kelvo::DocTypeLetter(type);
    // The first document of a letter and year gets 1, because the map starts a new pair at 0.
    // These serials stay low, while the mass generator in ManyDocuments.cpp starts at 10000.
    const int n = ++serials[{letter, d.y}];
    return std::string(1, letter) + kelvo::YearCode(d.y) + Digits(n, 5);
  };
  static constexpr const char* kSubjects[] = {
      "Badsanierung", "Heizungserneuerung", "Elektroinstallation Neubau", "Gäste-WC", "Austausch Heizkörper",
      "Wartung Heizung", "Umbau Küche", "Rohrbruch Keller", "Solaranlage", "Zählerschrank erneuern",
      "Fußbodenheizung Wintergarten", "Dachgeschossausbau"};
  struct Doc {
    int type;
    std::string key;
  };
  auto push = [&](int type, const std::string& key, const std::string& proj, const Customer& c, const Date& d,
                  const std::string& betreff, double netto, const Doc* bezug) {
    // Ends the table at exactly 500 rows. The caller is not told, so the rest of a project can run
    // on without effect; later documents of that project are simply not there.
    if (static_cast<int>(rows.size()) >= kTotal) return;
    Row r;
    const bool euro = !Before(d, Date{2002, 1, 1});
    const double betrag = RoundMoney(netto * (1 + kVat / 100));
    // Taken from the rounded amounts, so net and tax add up to the gross that is stored: 100.00
    // gives 116.00 and 16.00.
    const double mwst = RoundMoney(betrag - RoundMoney(netto));
    const kelvo::docreg::DocTypeInfo& info = DocType(type);
    std::string name = info.Name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    r("ID", std::string(1, IdOfType(type)))("NAME", key)("KUNDE", c.nr)(
        "TYPUNDNR", name + " " + kelvo::FormatDocNumber(key, kMask))("BETREFF", betreff)("DATUM", d)(
        "ISEURO", euro)("AENDERDAT", AddDays(d, rng_.Int(0, 20)));
    if (type != 0) r("PROJNAME", proj);
    // The reference needs both parts, since an invoice and its printed lists share one key and
    // only the ID tells them apart.
    if (bezug) r("BEZUGID", std::string(1, IdOfType(bezug->type)))("BEZUGNAME", bezug->key);
    if (type != 0 && type != 6) r("BETRAG", betrag)("MWST", mwst);
    if (type == 3 || type == 5) {
      const Date due = AddDays(d, 14);
      r("FAELLIG", due)("KONTONR", "8400")("KST", rng_.Chance(50) ? "100" : "200");
      // An invoice whose due date passed more than 30 days ago is paid in 92 of 100 cases, a newer
      // one in 30. With 14 days to pay, the line lies 44 days after the invoice date.
      const bool paid = Before(AddDays(due, 30), kToday) ? rng_.Chance(92) : rng_.Chance(30);
      // Credit notes count as settled whatever was drawn. The draw is made for them all the same.
      if (paid || type == 5) {
        r("BEZAHLUNG", betrag)("RECHBEZ", true)("LASTZAHL", AddDays(d, rng_.Int(5, 30)));
        // The draw comes before the test of the amount, so credit notes, which are negative, use
        // up a number but never get a cash discount.
        if (rng_.Chance(30) && betrag > 0) r("SKONTOGEW", RoundMoney(betrag * 0.02))("SKONTOBIS", AddDays(d, 10));
      } else {
        // Only invoices long overdue are reminded; a recent open one has no dunning fields.
        if (Before(AddDays(due, 30), kToday)) r("MAHNST", double(rng_.Int(1, 3)))("MAHNDAT", AddDays(due, 21));
      }
    }
    if (type == 7) {
      // Planned costs come to 78 percent of the net amount and actual ones to 82, so the
      // calculation shows a difference in each cost type.
      r("LOHNEK", RoundMoney(netto * 0.35))("MATEK", RoundMoney(netto * 0.4))("GEREK", RoundMoney(netto * 0.03))(
          "LOHNEKIST", RoundMoney(netto * 0.38))("MATEKIST", RoundMoney(netto * 0.41))(
          "GEREKIST", RoundMoney(netto * 0.02))("SONSTEKIST", RoundMoney(netto * 0.01));
    }
    if (type == 4) r("BESTELLDAT", d)("LABUCHDAT", AddDays(d, 7));
    if (rng_.Chance(10))
      r("BEMERKUNG", Memo{charset::Utf8ToAnsi("Rückfrage beim Kunden wegen " + betreff +
                                              ".\r\nAusführung laut Besprechung vom " + DateText(d) + ".")});
    rows.push_back(std::move(r));
  };

  // Projects, each with the documents that grew out of it; the first has
  // one of every type.
  for (int p = 0; static_cast<int>(rows.size()) < kTotal; ++p) {
    const Customer& c = p == 0 ? customers_[0] : customers_[static_cast<std::size_t>(rng_.Int(0, int(customers_.size()) - 1))];
    // Projects start about ten days apart with up to nine days of scatter: number 12 begins 12 *
    // 1240 / 120 = 124 days after the first. The product is formed before the division, so the
    // third of a day per project is not lost.
    Date d = AddDays(Date{2000, 1, 10}, static_cast<long>(p) * 1240 / 120 + rng_.Int(0, 9));
    // A start too close to the end of the data is drawn again, 20 to 200 days before it.
    if (!Before(d, AddDays(kToday, -20))) d = AddDays(kToday, -rng_.Int(20, 200));
    const std::string subject = std::string(rng_.Pick(kSubjects)) + ", " + c.street;
    const double netto = RoundMoney(rng_.Int(150, 28000) + rng_.Int(0, 99) / 100.0);
    // Made before the row is pushed, because all documents of the project carry this key.
    const std::string proj = newKey(0, d);
    push(0, proj, proj, c, d, subject, 0, nullptr);
    const bool all = p == 0;
    Doc quote{1, newKey(1, d)};
    push(1, quote.key, proj, c, d, subject, netto, nullptr);
    if (all || rng_.Chance(25)) push(1, newKey(1, AddDays(d, 5)), proj, c, AddDays(d, 5), subject + " (Variante)", netto * 0.85, &quote);
    if (!all && !rng_.Chance(75)) continue;  // not ordered
    const Date ab = AddDays(d, rng_.Int(7, 30));
    // The key is taken even when no confirmation is written, so the serials of confirmations can
    // have gaps.
    Doc conf{2, newKey(2, ab)};
    const bool confirmed = all || rng_.Chance(70);
    if (confirmed) push(2, conf.key, proj, c, ab, subject, netto, &quote);
    if (all || rng_.Chance(45)) {
      const Supplier& s = suppliers_[static_cast<std::size_t>(rng_.Int(0, int(suppliers_.size()) - 1))];
      // An order goes to a supplier, but push expects a customer. It reads only the number, which
      // here is the supplier's address number; the other values are never looked at.
      Customer sc{s.adrNr, s.name, "", "", 0};
      push(4, newKey(4, ab), proj, sc, AddDays(ab, 2), "Material für " + subject, netto * 0.38, nullptr);
    }
    const Date rd = AddDays(ab, rng_.Int(14, 60));
    // Invoices that would fall on the last day or later are not written, and neither are the
    // documents that come out of them.
    if (Before(rd, kToday)) {
      Doc inv{3, newKey(3, rd)};
      // Refers to the confirmation if there is one and otherwise to the quote, so the chain back
      // to the quote is never broken.
      push(3, inv.key, proj, c, rd, subject, netto, confirmed ? &conf : &quote);
      if (all || rng_.Chance(6)) {
        Doc credit{5, newKey(5, AddDays(rd, 9))};
        push(5, credit.key, proj, c, AddDays(rd, 9), "Gutschrift " + subject, -RoundMoney(netto * 0.05), &inv);
      }
      if (all || rng_.Chance(50)) push(7, newKey(7, AddDays(rd, 20)), proj, c, AddDays(rd, 20), subject, netto, &inv);
      // The lists printed from an invoice (delivery note to dunning letter).
      for (int t = 8; t <= 16; ++t)
        if (all || rng_.Chance(4)) push(t, inv.key, proj, c, AddDays(rd, t == 16 ? 45 : 1), subject, netto, &inv);
    }
    // Reached only by projects that were ordered, since the others have left the loop further up.
    if (all || rng_.Chance(20))
      push(6, newKey(6, AddDays(d, 3)), proj, c, AddDays(d, 3), "Schreiben zu " + subject, 0, nullptr);
  }
  // A cancelled quote and a project entered twice by mistake.
  rows[9].deleted = true;
  // Marked before the totals are formed below, so an invoice among the deleted rows would not
  // count in them.
  rows[300].deleted = true;

  // The customers' turnover, open amount and last invoice from the journal.
  std::map<std::string, std::size_t> rowOfCustomer;
  // Maps the number to the address row. Suppliers and the deleted addresses are absent from it.
  for (const Customer& c : customers_) rowOfCustomer[c.nr] = c.row;
  struct Sum {
    double umsatz = 0, offen = 0;
    std::string last;
    Date lastDate;
  };
  std::map<std::string, Sum> sums;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (r.deleted) continue;
    std::string id, key, kunde;
    double betrag = 0, bezahlt = 0;
    Date d;
    // A row is a list of named values, so it is searched field by field. std::get throws if a
    // value has another type than expected; a field written differently in push has to be changed
    // here too.
    for (const auto& [f, v] : r.fields) {
      const std::string_view n = f;
      if (n == "ID") id = std::get<std::string>(v);
      if (n == "NAME") key = std::get<std::string>(v);
      if (n == "KUNDE") kunde = std::get<std::string>(v);
      if (n == "BETRAG") betrag = std::get<double>(v);
      if (n == "BEZAHLUNG") bezahlt = std::get<double>(v);
      if (n == "DATUM") d = std::get<Date>(v);
    }
    // Only invoices are summed; a credit note has another ID and does not lower the turnover.
    if (id != "3") continue;
    // DM amounts count in EUR, as the address form shows them.
    const bool euro = !Before(d, Date{2002, 1, 1});
    Sum& s = sums[kunde];
    s.umsatz += euro ? betrag : DMToEuro(betrag);
    // What is still open: the amount less the payment. A row without a payment keeps the 0 from
    // above and counts in full, a paid one adds nothing.
    s.offen += euro ? betrag - bezahlt : DMToEuro(betrag - bezahlt);
    // Keeps the latest invoice. On the same day the one found first stays, because Before is
    // strict.
    if (betrag > 0 && (s.last.empty() || Before(s.lastDate, d))) {
      s.last = key;
      s.lastDate = d;
    }
  }
  Rows& adr = tables_["ADRESSEN"];
  for (const auto& [nr, s] : sums) {
    auto it = rowOfCustomer.find(nr);
    if (it == rowOfCustomer.end()) continue;
    Row& a = adr[it->second];
    // Only customers with an invoice get these fields; the address rows of the others remain as
    // MakeAddresses left them.
    a("UMSATZ", RoundMoney(s.umsatz))("OFFEN", RoundMoney(s.offen));
    if (!s.last.empty()) a("LASTRECH", s.last)("LASTRDATE", s.lastDate);
  }

  // Position tables of the first invoices, as the document programs write them.
  for (std::size_t i = 0; i < rows.size() && positions_.size() < 12; ++i) {
    const Row& r = rows[i];
    std::string id, key;
    for (const auto& [f, v] : r.fields) {
      if (std::string_view(f) == "ID") id = std::get<std::string>(v);
      if (std::string_view(f) == "NAME") key = std::get<std::string>(v);
    }
    // Takes the first twelve invoices in the order of the rows that are not deleted.
    if (id != "3" || r.deleted) continue;
    PositionTable t;
    // The table bears the key of its invoice, which is how the two belong together.
    t.name = key;
    const int n = rng_.Int(3, 9);
    for (int k = 0; k < n; ++k) {
      // Two materials and then one service in turn, so three positions, the fewest possible,
      // already hold both kinds.
      const bool mat = k % 3 != 2;
      const Item& it = mat ? materials_[static_cast<std::size_t>(rng_.Int(0, int(materials_.size()) - 1))]
                           : services_[static_cast<std::size_t>(rng_.Int(0, int(services_.size()) - 1))];
      const double menge = it.me == "m" ? rng_.Int(2, 40) : rng_.Int(1, 4);
      Row p;
      p("ID", mat ? "M" : "L")("LineID", double(k + 1))("PosNr", "01." + Digits(k + 1, 3))("H_Ebene", 1.0)(
          "Lief_Gew", it.group)("Nummer", it.nr)("Kurztext", it.text)("ME", it.me)("Menge", menge)(
          "Zeit", it.zeit)("LohnsatzEK", it.lohnEk)("LohnSVK_0", it.lohn1)("MatEK", it.ek)("MatVK_0", it.vk1)(
          "GerEK", it.gerEk)("GerVK", it.gerVk)("UStKz", "1");
      t.rows.push_back(std::move(p));
    }
    positions_.push_back(std::move(t));
  }
}

void SampleFirm::MakeOrderList() {
  Rows& rows = tables_["BESTELL"];
  // Starts at 5 and takes every 83rd material, which spreads the list over the whole catalogue.
  // The 24th is index 5 + 23 * 83 = 1914 and still lies within the 2000.
  for (std::size_t i = 5; i < materials_.size() && rows.size() < 24; i += 83) {
    const Item& it = materials_[i];
    // Goods sold by the metre are ordered in tens, from 10 to 200, and are marked to go by the
    // packing unit; the rest by the piece up to 20.
    rows.push_back(Row()("LIEFERANT", it.group)("MATNR", it.nr)("MENGE", double(rng_.Int(1, 20) * (it.me == "m" ? 10 : 1)))(
        "USEVERP", it.me == "m"));
  }
}

}  // namespace kelvosetup
