#pragma once
// The suite-link unit of this program: at its end, the program tells a
// master-data service that may still run (another instance of QUELM) that
// one program of the suite is gone, as every client program does. Finding
// the service and the request 3024 itself are the suite's client library
// (platform/suitelink), shared with the other programs.

namespace kelvo {

// Installs suitelink::NotifyMasterDataOnExit as an exit procedure.
void InitSuiteLinkUnit();

}  // namespace kelvo
