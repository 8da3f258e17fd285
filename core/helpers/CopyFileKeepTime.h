#pragma once
// Copying a file with its time stamp (table maintenance keeps its backups
// this way).
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kelvo {

// The file calls of CopyFileKeepTime. The defaults are the POSIX calls; a
// test derives and overrides one of them to inject a failure (a short write,
// a full disk, a read error).
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual int Open(const std::string& path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buf, std::size_t n);
  virtual ssize_t Write(int fd, const void* buf, std::size_t n);
  virtual int Close(int fd);
  virtual int Unlink(const std::string& path);
};

// The POSIX calls.
FileIo& DefaultFileIo();

// Copies source to target (Linux paths; the target is created or
// overwritten) in blocks of 16384 bytes through a movable global block.
// On success the target gets the source's modification time, the source is
// deleted when deleteSource is set, and the result is true.
// On failure the result is false and the source is never deleted: when the
// source cannot be opened, the target cannot be created, or source and
// target are the same file (nothing is touched); when a read fails or a write
// is short (a full disk), the partial target is deleted, unless the target is
// not a regular file (a device, a pipe), which is only closed.
bool CopyFileKeepTime(const std::string& source, const std::string& target, bool deleteSource,
                      FileIo& io = DefaultFileIo());

}  // namespace kelvo
