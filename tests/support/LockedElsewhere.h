#pragma once
// A record held in edit state by another program: a child process opens the
// table with an engine of its own and keeps the record's lock until Release
// (or the end of the scope), as a second workstation would.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/xbase/Engine.h"

namespace testsupport {

class LockedElsewhere {
 public:
  LockedElsewhere(const std::string& dbf, std::uint32_t recno) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      int rc = 0;
      try {
        xb::WorkArea w(std::make_shared<xb::Environment>());
        w.Open(dbf);
        w.GoTo(recno);
        w.Edit();
        (void)!write(fromChild[1], "L", 1);
        char c;
        (void)!read(toChild[0], &c, 1);
        w.Cancel();
      } catch (...) {
        rc = 3;
      }
      _exit(rc);
    }
    close(toChild[0]);
    close(fromChild[1]);
    release_ = toChild[1];
    char c = 0;
    held_ = pid_ > 0 && read(fromChild[0], &c, 1) == 1 && c == 'L';
    close(fromChild[0]);
  }
  ~LockedElsewhere() { Release(); }
  LockedElsewhere(const LockedElsewhere&) = delete;
  LockedElsewhere& operator=(const LockedElsewhere&) = delete;

  // The other program holds the lock.
  bool Held() const { return held_; }

  // Lets the other program cancel its edit and end; true when it ended well.
  bool Release() {
    if (pid_ <= 0) return false;
    (void)!write(release_, "x", 1);
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace testsupport
