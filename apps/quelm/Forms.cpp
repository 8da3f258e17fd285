#include "apps/quelm/Forms.h"

#include "core/service/Requests.h"
#include "components/text/LongText.h"
#include "core/syncservices/SyncServices.h"
#include "masterdata/address_gui/Adressen.h"
#include "masterdata/catalogue/DataForm.h"
#include "masterdata/floskel_gui/FloskelForm.h"
#include "masterdata/jumbo_gui/JumboForm.h"
#include "masterdata/konto_gui/KontoForm.h"
#include "documents/dokument_gui/DokumentForm.h"
#include "documents/dokument_gui/TextDokForm.h"
#include "masterdata/leistung_gui/LeistungForm.h"
#include "masterdata/supplier_gui/LiefererForm.h"
#include "masterdata/material_gui/MaterialForm.h"

#include <QApplication>

namespace quelm {

void RegisterFormOpeners() {
  // Each form library adds its opener here, e.g.
  //   kelvo::Services().SetOpener(kelvo::msg::Adressen, masterdata::ShowAdressForm);
  // A request whose opener is missing is answered as a form that cannot be
  // created answers it (3025 with WParam 0), a synchronous request with 0.
  kelvo::ServiceRegistry& r = kelvo::Services();
  // 3035: the address form, kept between requests; 3115 ends its select mode.
  r.SetOpener(kelvo::msg::Adressen, kelvo::address::ShowAdressForm);
  r.SetOpener(kelvo::msg::HideAdressForm, kelvo::address::HideAdressForm);
  // 3056: the supplier form (modal, made per call); the material form's
  // supplier button opens it above itself, and its "&Adressen" reaches the
  // address form through the service that opened the material form.
  r.SetOpener(kelvo::msg::Lieferant, kelvo::supplier::ServeLieferantRequest);
  kelvo::material::TMaterialForm::SelectLieferantHook() = [](kelvo::material::TMaterialForm& sender,
                                                             const std::string& ini) {
    kelvo::supplier::SelectLieferant(&sender, "", nullptr, ini, sender.Service);
  };
  // 3054, 3064: the account form (modal, made per call).
  r.SetOpener(kelvo::msg::KontoModal, kelvo::konto::ServeKontoRequest);
  r.SetOpener(kelvo::msg::Konto, kelvo::konto::ServeKontoRequest);
  // 3044 - 3048, 3051: the document lists; 3052, 3057: the text documents.
  for (uint16_t n : {kelvo::msg::Dokument0, kelvo::msg::Dokument1, kelvo::msg::Dokument2, kelvo::msg::Dokument3,
                     kelvo::msg::Dokument4, kelvo::msg::Nachkalk})
    r.SetOpener(n, kelvo::docs::OpenDokumentForm);
  r.SetOpener(kelvo::msg::TextDok, kelvo::docs::OpenTextDokForm);
  r.SetOpener(kelvo::msg::TextDok2, kelvo::docs::OpenTextDokForm);
  // The "Erlöskonto" button of the catalogue forms: the account picker.
  kelvo::catalogue::SetSelectKontoHook([](const std::string& iniName) {
    kelvo::konto::SelectKonto(QApplication::activeWindow(), "", nullptr, iniName);
  });
  // 3037, 3038: the material and service catalogues.
  r.SetOpener(kelvo::msg::Material, kelvo::material::OpenMaterialForm);
  r.SetOpener(kelvo::msg::Leistung, kelvo::leistung::OpenLeistungForm);
  // 3075 - 3083, 3095, 3096: the synchronous data services.
  kelvo::sync::RegisterSyncServices(r);
  // Their long texts through the memo routines of the text component.
  kelvo::sync::SetDefaultMemoText([](kelvo::sync::TableSet& set, const char* memo, const char* fallback,
                                     bool formatted, bool& isFormatted) -> uint16_t {
    txt::ApolloMemoTable table(set.Apollo);
    win16::HGLOBAL h = 0;
    bool isPlain = !formatted;
    txt::GetMemoTextHandle(table, memo, fallback, h, isPlain, !formatted, false);
    isFormatted = h != 0 && !isPlain;
    return h;
  });
  // 3036: the standard phrases.
  r.SetOpener(kelvo::msg::Floskel, kelvo::floskel::OpenFloskelForm);
  // 3039: the Jumbos (they open the material and service forms themselves).
  r.SetOpener(kelvo::msg::Jumbo, kelvo::jumbo::OpenJumboForm);
}

}  // namespace quelm
