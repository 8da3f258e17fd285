#include "masterdata/catalogue/PriceFields.h"

#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"

namespace kelvo::catalogue {

namespace {

using catalogue::TPriceFields;
using catalogue::TTwin;

struct TwinNames {
  const char* dm;
  const char* eu;
};
constexpr TwinNames kLohn[3] = {{"LOHNSATZ1", "EULOHNS1"}, {"LOHNSATZ2", "EULOHNS2"}, {"LOHNSATZ3", "EULOHNS3"}};
constexpr TwinNames kMatVK[3] = {{"MATVK1", "EUMATVK1"}, {"MATVK2", "EUMATVK2"}, {"MATVK3", "EUMATVK3"}};

TTwin Read(const db::TTable& t, TwinNames n) {
  const db::TField* dm = t.FindField(n.dm);
  const db::TField* eu = t.FindField(n.eu);
  return {dm ? dm->AsFloat() : 0.0, eu ? eu->AsFloat() : 0.0};
}

void Write(db::TTable& t, TwinNames n, const TTwin& v) {
  db::TField* dm = t.FindField(n.dm);
  db::TField* eu = t.FindField(n.eu);
  if (dm && dm->AsFloat() != v.DM) dm->SetAsFloat(v.DM);
  if (eu && eu->AsFloat() != v.EU) eu->SetAsFloat(v.EU);
}

}  // namespace

TPriceFields ReadPrices(const db::TTable& t) {
  TPriceFields f;
  if (!t.Active()) return f;
  if (const db::TField* z = t.FindField("ZEIT")) f.Zeit = z->AsFloat();
  f.LohnsatzEK = Read(t, {"LOHNSATZEK", "EULOHNSEK"});
  for (int g = 0; g < 3; ++g) {
    f.Lohnsatz[static_cast<std::size_t>(g)] = Read(t, kLohn[g]);
    f.MatVK[static_cast<std::size_t>(g)] = Read(t, kMatVK[g]);
  }
  f.MatEK = Read(t, {"MATEK", "EUMATEK"});
  f.GerEK = Read(t, {"GEREK", "EUGEREK"});
  f.GerVK = Read(t, {"GERVK", "EUGERVK"});
  return f;
}

void WritePrices(db::TTable& t, const TPriceFields& f) {
  if (db::TField* z = t.FindField("ZEIT"); z && z->AsFloat() != f.Zeit) z->SetAsFloat(f.Zeit);
  Write(t, {"LOHNSATZEK", "EULOHNSEK"}, f.LohnsatzEK);
  for (int g = 0; g < 3; ++g) {
    Write(t, kLohn[g], f.Lohnsatz[static_cast<std::size_t>(g)]);
    Write(t, kMatVK[g], f.MatVK[static_cast<std::size_t>(g)]);
  }
  Write(t, {"MATEK", "EUMATEK"}, f.MatEK);
  Write(t, {"GEREK", "EUGEREK"}, f.GerEK);
  Write(t, {"GERVK", "EUGERVK"}, f.GerVK);
}

}  // namespace kelvo::catalogue
