// Opens arbitrary bytes as an NSX file (in memory, through a memfd) and
// walks, counts, seeks and verifies every tag. Damage must come out as
// EngineError, never as a crash, a hang or undefined behaviour.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/index/Nsx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const int fd = memfd_create("nsx", 0);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    auto ix = xb::NsxIndex::Open(path, xb::NsxIndex::Mode::ReadOnly);
    for (int t = 0; t < ix->TagCount(); ++t) {
      try {
        auto cur = ix->NewCursor(t);
        int steps = 0;
        for (bool ok = cur->First(); ok && steps < 100000; ok = cur->Next()) ++steps;
        for (bool ok = cur->Last(); ok && steps < 200000; ok = cur->Prev()) ++steps;
        cur->Seek("M");
        ix->KeyCount(t);
        ix->Verify(t);
      } catch (const xb::EngineError&) {
      }
    }
  } catch (const xb::EngineError&) {
  }
  close(fd);
  return 0;
}
