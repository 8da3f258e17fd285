/*
 * Maps a price record onto the named columns of a dataset table and back. Reading and writing
 * share one walk over the column pairs, so both directions use the same names; the time has no
 * Euro column and is handled apart.
 */
#include "masterdata/catalogue/PriceFields.h"

#include <string>

namespace kelvo::catalogue {

namespace {

// Calls F(dmName, euName, twin) for every twin of the record, and
// G(name, value) for the time.
template <class Fields, class F>
void EachTwin(Fields& f, F&& fn) {
  // The time is not passed to FN; both callers handle ZEIT themselves.
  fn("LOHNSATZEK", "EULOHNSEK", f.LohnsatzEK);
  for (int g = 0; g < 3; ++g) {
    // Column numbers start at 1, array slots at 0: g = 0 gives LOHNSATZ1, EULOHNS1, MATVK1 and
    // EUMATVK1.
    const std::string n = std::to_string(g + 1);
    fn("LOHNSATZ" + n, "EULOHNS" + n, f.Lohnsatz[g]);
    fn("MATVK" + n, "EUMATVK" + n, f.MatVK[g]);
  }
  fn("MATEK", "EUMATEK", f.MatEK);
  fn("GEREK", "EUGEREK", f.GerEK);
  fn("GERVK", "EUGERVK", f.GerVK);
}

double Read(const db::TTable& t, const std::string& name) {
  const db::TField* f = t.FindField(name);
  return f ? f->AsFloat() : 0.0;
}

void Write(db::TTable& t, const std::string& name, double v) {
  db::TField* f = t.FindField(name);
  if (f && f->AsFloat() != v) f->SetAsFloat(v);
}

}  // namespace

TPriceFields ReadPriceFields(const db::TTable& t) {
  TPriceFields f;
  f.Zeit = Read(t, "ZEIT");
  EachTwin(f, [&](const std::string& dm, const std::string& eu, TTwin& twin) {
    twin.DM = Read(t, dm);
    twin.EU = Read(t, eu);
  });
  return f;
}

void WritePriceFields(db::TTable& t, const TPriceFields& fields) {
  // EachTwin hands out changeable twins, so a const record has to be copied first.
  TPriceFields f = fields;
  Write(t, "ZEIT", f.Zeit);
  EachTwin(f, [&](const std::string& dm, const std::string& eu, TTwin& twin) {
    Write(t, dm, twin.DM);
    Write(t, eu, twin.EU);
  });
}

TPriceDefaults PriceDefaultsOf(const TKeForm& form) {
  TPriceDefaults d;
  d.LohnSatzEinkauf = form.LohnSatzEinkauf;
  d.LohnSatzVerkauf = {form.LohnSatzVerkauf, form.LohnSatzVerkauf2, form.LohnSatzVerkauf3};
  d.AufschlagMaterial = {form.AufschlagMaterial, form.AufschlagMaterial2, form.AufschlagMaterial3};
  d.AufschlagGeraete = form.AufschlagGeraete;
  d.SumCalcProportional = form.SumCalcProportional;
  return d;
}

}  // namespace kelvo::catalogue
