/*
 * Writes a catalogue of synthetic materials into a work area, one record per index. Make derives
 * the noun, text, unit and purchase price from the seed and the index, while the supplier and the
 * number follow from the index alone. AppendManyMaterials adds the sales prices and the EUR
 * amounts and posts the record. The lookup functions repeat the same calculation, so they agree
 * with the table as long as the seed does.
 */
#include "tools/kelvosetup/ManyMaterials.h"

#include <cstdio>
#include <iterator>

#include "core/money/Money.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"

namespace kelvosetup {

namespace {

// Same codes in the same order as kSuppliers in SampleFirm.cpp; a change there has to be made here
// too, or the materials name suppliers the firm does not have.
const char* const kSupplierNrs[] = {"SBF", "WTH", "ELM", "HST", "LEC", "ALP"};

const char* const kNouns[] = {
    "Schraube", "Sechskantschraube", "Zylinderschraube", "Mutter", "Unterlegscheibe", "Dübel", "Nagel",
    "Holzschraube", "Kupferrohr", "Stahlrohr", "Rohrbogen", "Muffe", "Flansch", "Kugelhahn", "Absperrventil",
    "Winkel", "Kabel NYM-J", "Abzweigdose", "Steckdose", "Schalter", "Leuchte", "Fliese", "Silikon",
    "Dichtung", "Gipskartonplatte", "Dämmplatte", "Dachlatte", "Kantholz", "Spanplatte", "Türdrücker",
    "Scharnier", "Zement", "Estrich", "Fliesenkleber", "Putz", "Farbe", "Lack", "Grundierung", "Heizkörper",
    "Thermostatkopf", "Waschtisch", "Armatur", "Spülkasten", "Rohrschelle", "Übergangsstück", "Reduzierstück"};
const char* const kQualities[] = {"verzinkt", "Edelstahl A2", "Edelstahl A4", "Messing", "Kupfer", "blank",
                                  "feuerverzinkt", "weiß", "grau", "anthrazit", "schwarz", "lackiert",
                                  "geschliffen", "imprägniert", "frostsicher", "säurefest", "für Außen",
                                  "für Innen", "schallgedämmt", "DIN 933", "DIN 934", "DIN 125", "DVGW"};
const char* const kUnits[] = {"Stck.", "m", "kg", "l", "Pckg.", "m²"};

// The generator of material I: splitmix64 of the seed and the index, so
// that any material's values follow without the ones before it.
struct Gen {
  std::uint64_t s;
  Gen(std::uint32_t i, std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + i) {}
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

struct Material {
  std::string noun, text, me;
  double ek = 0;
};

// The draws depend on each other's order, and the switch draws a different number of times per
// case. A new draw alters everything behind it for the same seed.
Material Make(std::uint32_t i, std::uint64_t seed) {
  Gen g(i, seed);
  Material m;
  m.noun = kNouns[g.Pick(std::size(kNouns))];
  m.text = m.noun + " " + kQualities[g.Pick(std::size(kQualities))];
  // Four forms of size: thread and length, nominal width from DN 10 to DN 205, cable
  // cross-section, or plain millimetres.
  switch (g.Pick(4)) {
    case 0: m.text += " M" + std::to_string(3 + g.Pick(20)) + "x" + std::to_string(10 * (1 + g.Pick(20))); break;
    case 1: m.text += " DN " + std::to_string(10 + 5 * g.Pick(40)); break;
    case 2: m.text += " " + std::to_string(1 + g.Pick(5)) + "x" + std::to_string(1 + g.Pick(6)) + ",5 mm²"; break;
    default: m.text += " " + std::to_string(1 + g.Pick(500)) + " mm"; break;
  }
  // The number in the text tells apart materials that drew the same words and size.
  m.text += ", Art. " + ManyMaterialNumber(i);
  m.me = kUnits[g.Pick(std::size(kUnits))];
  // From 0.25 to 500.24 DM, so the price is never zero.
  m.ek = kelvo::RoundMoney(0.25 + static_cast<double>(g.Pick(50000)) / 100.0);
  return m;
}

}  // namespace

std::vector<std::string> SampleSuppliers() { return {std::begin(kSupplierNrs), std::end(kSupplierNrs)}; }

// Goes round the six suppliers: material 7 leaves 1 and belongs to "WTH".
std::string ManyMaterialSupplier(std::uint32_t i) { return kSupplierNrs[i % std::size(kSupplierNrs)]; }

std::string ManyMaterialNumber(std::uint32_t i) {
  char buf[16];
  // The remainder keeps the number at seven digits; index 10,000,000 starts again at "G0000000".
  std::snprintf(buf, sizeof buf, "G%07u", static_cast<unsigned>(i % 10000000u));
  return buf;
}

std::string ManyMaterialText(std::uint32_t i, std::uint64_t seed) { return Make(i, seed).text; }

void AppendManyMaterials(xb::WorkArea& a, std::uint32_t count, std::uint64_t seed) {
  const int fLief = a.F("LIEFERANT"), fNr = a.F("MATNR"), fSuch = a.F("SUCH"), fText = a.F("KURZTEXT"),
            fMe = a.F("ME"), fUst = a.F("USTKZ"), fKto = a.F("ERLOESKTO");
  // Pairs of DM and EUR fields. Rows 0 to 3 are prices and run in step with markup below; rows 4
  // and 5 are labour rates and are filled separately.
  const int fMoney[][2] = {{a.F("MATEK"), a.F("EUMATEK")},       {a.F("MATVK1"), a.F("EUMATVK1")},
                           {a.F("MATVK2"), a.F("EUMATVK2")},     {a.F("MATVK3"), a.F("EUMATVK3")},
                           {a.F("LOHNSATZEK"), a.F("EULOHNSEK")}, {a.F("LOHNSATZ1"), a.F("EULOHNS1")}};
  const double markup[] = {0, 30, 25, 20};
  for (std::uint32_t i = 0; i < count; ++i) {
    const Material m = Make(i, seed);
    a.Append();
    a.SetRaw(fLief, ManyMaterialSupplier(i));
    a.SetRaw(fNr, ManyMaterialNumber(i));
    std::string such = charset::AnsiUpper(charset::Utf8ToAnsi(m.noun));
    // Cut after the change to ANSI, so no umlaut is split: "SECHSKANTSCHRAUBE" becomes
    // "SECHSKANTSCHRAU".
    if (such.size() > 15) such.resize(15);
    a.SetRaw(fSuch, such);
    a.SetRaw(fText, charset::Utf8ToAnsi(m.text));
    a.SetRaw(fMe, charset::Utf8ToAnsi(m.me));
    for (int k = 0; k < 4; ++k) {
      // Column 0 is the purchase price itself, so the first markup is not used. The EUR field is
      // converted from the DM value just written.
      const double v = k == 0 ? m.ek : kelvo::PriceWithMarkup(m.ek, markup[k]);
      a.SetNumber(fMoney[k][0], v);
      a.SetNumber(fMoney[k][1], kelvo::DMToEuro(v));
    }
    a.SetNumber(fMoney[4][0], 38.0);
    a.SetNumber(fMoney[4][1], kelvo::DMToEuro(38.0));
    a.SetNumber(fMoney[5][0], 89.0);
    a.SetNumber(fMoney[5][1], kelvo::DMToEuro(89.0));
    a.SetNumber(fUst, 1);
    a.SetRaw(fKto, "8400");
    a.Post();
  }
}

}  // namespace kelvosetup
