#pragma once
// Scratch files of the engine (index builds, long walks): unlinked the moment
// they exist, so they go with their descriptor on every path, a killed
// process included.
#include <cstddef>
#include <cstdint>

namespace xb {

// A new temporary file "<stem>-XXXXXX" in TMPDIR (else /tmp), already
// removed from its directory; -1 when it cannot be made.
int CreateUnlinkedTempFile(const char* stem);

// All n bytes at off, through interrupted and short transfers; false on an
// error or an early end of file.
bool ReadFullyAt(int fd, void* dst, std::size_t n, std::uint64_t off);
bool WriteFullyAt(int fd, const void* src, std::size_t n, std::uint64_t off);

}  // namespace xb
