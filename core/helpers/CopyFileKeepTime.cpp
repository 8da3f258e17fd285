#include "core/helpers/CopyFileKeepTime.h"

#include "platform/win16/GlobalMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

int FileIo::Open(const std::string& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); }
ssize_t FileIo::Read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t FileIo::Write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
int FileIo::Close(int fd) { return ::close(fd); }
int FileIo::Unlink(const std::string& path) { return ::unlink(path.c_str()); }

FileIo& DefaultFileIo() {
  static FileIo io;
  return io;
}

namespace {

constexpr std::size_t kBlock = 16384;

// Reads until the block is full or the file ends; -1 on a read error.
ssize_t ReadBlock(FileIo& io, int fd, uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = io.Read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Writes the whole block, continuing after partial writes; returns the bytes
// written, fewer than n when the disk is full or a write fails.
std::size_t WriteBlock(FileIo& io, int fd, const uint8_t* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = io.Write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

}  // namespace

bool CopyFileKeepTime(const std::string& source, const std::string& target, bool deleteSource, FileIo& io) {
  int in = io.Open(source, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return false;
  struct stat src;
  if (::fstat(in, &src) != 0) {
    io.Close(in);
    return false;
  }
  // Creating the target truncates it; were it the source itself, the copy
  // would end as an empty file (and the source would then be deleted).
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == src.st_dev && existing.st_ino == src.st_ino) {
    io.Close(in);
    return false;
  }
  int out = io.Open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    io.Close(in);
    return false;
  }
  // Only a regular file that we have just written may be deleted on failure:
  // never unlink a device such as /dev/full.
  struct stat dst;
  const bool targetIsFile = ::fstat(out, &dst) == 0 && S_ISREG(dst.st_mode);

  bool ok = false;
  win16::HGLOBAL block = win16::GlobalAlloc(win16::GMEM_MOVEABLE, kBlock);
  auto* buf = static_cast<uint8_t*>(win16::GlobalLock(block));
  if (buf != nullptr) {
    for (;;) {
      ssize_t got = ReadBlock(io, in, buf, kBlock);
      if (got < 0) break;
      const auto n = static_cast<std::size_t>(got);
      if (WriteBlock(io, out, buf, n) != n) break;
      if (n < kBlock) {
        ok = true;
        break;
      }
    }
    win16::GlobalUnlock(block);
  }
  win16::GlobalFree(block);

  if (ok) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, src.st_mtim};
    ::futimens(out, times);
  }
  io.Close(in);
  // A failed close of the target can be the first report of a lost write.
  if (io.Close(out) != 0) ok = false;
  if (!ok) {
    if (targetIsFile) io.Unlink(target);
    return false;
  }
  if (deleteSource) io.Unlink(source);
  return true;
}

}  // namespace kelvo
