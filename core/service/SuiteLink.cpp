/*
 * Defers the notice to the master-data service until the exit procedures run.
 */
#include "core/service/SuiteLink.h"

#include "core/service/ExitProcs.h"
#include "platform/suitelink/SuiteLink.h"

namespace kelvo {

void InitSuiteLinkUnit() { AddExitProc(suitelink::NotifyMasterDataOnExit); }

}  // namespace kelvo
