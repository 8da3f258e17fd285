/*
 * Makes scratch files without a name and moves whole blocks to and from them by absolute offset.
 * Both loops advance pointer, offset and remaining count together until nothing is left, and leave
 * the descriptor's own file position alone.
 */
#include "platform/xbase/base/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace xb {

int CreateUnlinkedTempFile(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string tmpl = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

bool ReadFullyAt(int fd, void* dst, std::size_t n, std::uint64_t off) {
  auto* p = static_cast<char*>(dst);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    // Zero means end of file, so a request reaching past the end fails even though earlier rounds
    // may already have filled part of dst.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    off += static_cast<std::uint64_t>(r);
  }
  return true;
}

bool WriteFullyAt(int fd, const void* src, std::size_t n, std::uint64_t off) {
  const auto* p = static_cast<const char*>(src);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    off += static_cast<std::uint64_t>(w);
  }
  return true;
}

}  // namespace xb
