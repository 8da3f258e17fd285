#pragma once
// Temporary files a component makes for itself: where they go (TMPDIR for
// the scope of a test) and how many this process still has open there,
// removed from the directory or not.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace testsupport {

// Sets TMPDIR to dir until the end of the scope.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& dir) {
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ScopedTmpDir(const ScopedTmpDir&) = delete;
  ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

 private:
  std::optional<std::string> old_;
};

// Descriptors of this process open on files in dir (also on files already
// removed from it).
inline int OpenFilesIn(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  const std::string prefix = dir + "/";
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
    if (!lec && target.compare(0, prefix.size(), prefix) == 0) ++n;
  }
  return n;
}

}  // namespace testsupport
