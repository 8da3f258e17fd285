#include "apps/quelm/Forms.h"

#include "core/service/Requests.h"
#include "core/syncservices/SyncServices.h"

namespace quelm {

void RegisterFormOpeners() {
  // Each form library adds its opener here, e.g.
  //   kelvo::Services().SetOpener(kelvo::msg::Adressen, masterdata::ShowAdressForm);
  // A request whose opener is missing is answered as a form that cannot be
  // created answers it (3025 with WParam 0), a synchronous request with 0.
  kelvo::ServiceRegistry& r = kelvo::Services();
  // 3075 - 3083, 3095, 3096: the synchronous data services.
  kelvo::sync::RegisterSyncServices(r);
}

}  // namespace quelm
