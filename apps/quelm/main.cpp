// QUELM, the master-data server of the suite. Its only window stays hidden
// and serves the requests of the suite's programs; with "/M" it shows the
// test panel.
#include "apps/quelm/Forms.h"
#include "apps/quelm/QuelmApp.h"

int main(int argc, char** argv) { return quelm::RunQuelm(argc, argv, quelm::RegisterFormOpeners); }
