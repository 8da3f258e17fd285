// ctl_lockholder TABLE RECNO: locks record RECNO of TABLE as another user's
// edit does, writes "L" and a line end, and keeps the lock until its
// standard input ends.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/xbase/Engine.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    wa.Open(argv[1]);
    wa.GoTo(static_cast<std::uint32_t>(std::atol(argv[2])));
    wa.Edit();
    std::fputs("L\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    wa.Cancel();
  } catch (...) {
    return 3;
  }
  return 0;
}
