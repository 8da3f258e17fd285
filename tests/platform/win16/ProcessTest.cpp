/*
 * Starts real programs through StartProgram and follows them by polling GetModuleUsage, which
 * gives 1 while one runs and 0 once it has ended. A result above 32 is an instance, and 32 or less
 * an error code, so a start is checked against that bound. What reached the child, its arguments
 * and descriptors, is judged by the files it leaves behind.
 */
#include "platform/win16/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

namespace {

using namespace win16;
namespace fs = std::filesystem;

// Waits until the program has ended; a generous deadline only keeps a broken
// build from hanging the test run.
bool WaitForEnd(HINSTANCE h) {
  // The steady clock keeps the deadline independent of changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (GetModuleUsage(h) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(Process, StartsAndReportsTheEnd) {
  HINSTANCE h = StartProgram({"/bin/true"}, SW_SHOW);
  ASSERT_GT(h, 32);
  EXPECT_TRUE(WaitForEnd(h));
  EXPECT_EQ(GetModuleUsage(h), 0);
}

TEST(Process, RunningProgramHasUsageOne) {
  HINSTANCE h = StartProgram({"sleep", "0.3"}, SW_HIDE);  // found in PATH
  ASSERT_GT(h, 32);
  // The 0.3 seconds leave time to see the program alive.
  EXPECT_EQ(GetModuleUsage(h), 1);
  EXPECT_TRUE(WaitForEnd(h));
}

TEST(Process, EveryStartGetsItsOwnInstance) {
  HINSTANCE a = StartProgram({"/bin/true"}, SW_SHOW);
  HINSTANCE b = StartProgram({"/bin/true"}, SW_SHOW);
  EXPECT_GT(a, 32);
  EXPECT_GT(b, 32);
  EXPECT_NE(a, b);
  WaitForEnd(a);
  WaitForEnd(b);
  // 0 and 2 lie in the error range, so they can't name a program and count as not running.
  EXPECT_EQ(GetModuleUsage(0), 0);
  EXPECT_EQ(GetModuleUsage(2), 0);
}

TEST(Process, StartsFromSeveralThreadsGetDistinctInstances) {
  std::vector<HINSTANCE> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of got, sized beforehand, so no lock is needed.
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = StartProgram({"/bin/true"}, SW_HIDE); });
  for (auto& t : threads) t.join();
  std::set<HINSTANCE> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), got.size());
  for (HINSTANCE h : got) {
    EXPECT_GT(h, 32);
    EXPECT_TRUE(WaitForEnd(h));
  }
}

TEST(Process, ErrorCodes) {
  const testsupport::TempDir tmp("kelvo-win16");
  const std::string dir = tmp.path();
  std::string plain = dir + "/plain.txt";
  std::ofstream(plain) << "no program\n";
  ::chmod(plain.c_str(), 0644);
  std::string junk = dir + "/junk";
  std::ofstream(junk) << "\x01\x02\x03 not an executable";
  ::chmod(junk.c_str(), 0755);

  struct Case {
    std::vector<std::string> argv;
    HINSTANCE want;
  };
  // A missing directory gives the path error, and so does plain.txt used as a directory; a missing
  // last part or a bare name not in PATH gives the file error. Mode 0644 lacks execute permission,
  // while junk has it but no format the system can run.
  const Case cases[] = {
      {{}, ERR_FILE_NOT_FOUND},
      {{""}, ERR_FILE_NOT_FOUND},
      {{dir + "/missing"}, ERR_FILE_NOT_FOUND},
      {{"kelvo-no-such-program"}, ERR_FILE_NOT_FOUND},
      {{dir + "/no/such/dir/prog"}, ERR_PATH_NOT_FOUND},
      {{plain + "/x"}, ERR_PATH_NOT_FOUND},
      {{plain}, ERR_ACCESS_DENIED},
      {{junk}, ERR_INVALID_EXE},
  };
  for (const auto& c : cases) {
    HINSTANCE h = StartProgram(c.argv, SW_SHOW);
    EXPECT_EQ(h, c.want) << (c.argv.empty() ? "<empty>" : c.argv[0]);
    EXPECT_LE(h, 32);
  }
}

TEST(Process, ArgumentsReachTheProgramLiterally) {
  const testsupport::TempDir tmp("kelvo-win16");
  const std::string dir = tmp.path();
  // With a shell in between, ';' would end the command and "$(...)" would run.
  const std::string names[] = {"a;b", "$(touch pwned)", "x y", "*", "'q'"};
  for (const auto& n : names) {
    HINSTANCE h = StartProgram({"/usr/bin/touch", dir + "/" + n}, SW_HIDE);
    ASSERT_GT(h, 32);
    ASSERT_TRUE(WaitForEnd(h));
    EXPECT_TRUE(fs::exists(dir + "/" + n)) << n;
  }
  EXPECT_FALSE(fs::exists(dir + "/b"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(Process, ChildInheritsNoFurtherDescriptors) {
  const testsupport::TempDir tmp("kelvo-win16");
  const std::string dir = tmp.path();
  int fd = ::open((dir + "/held").c_str(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec unset on the copy, and 123 is high enough not to be confused with a
  // descriptor ls opens itself.
  ASSERT_EQ(::dup2(fd, 123), 123);
  std::string out = dir + "/fds";
  // The second sh becomes $0 and out becomes $1. /proc/self is ls as run by the shell, so the list
  // shows what got past StartProgram.
  HINSTANCE h = StartProgram({"/bin/sh", "-c", "ls /proc/self/fd > \"$1\"", "sh", out}, SW_HIDE);
  ASSERT_GT(h, 32);
  ASSERT_TRUE(WaitForEnd(h));
  std::ifstream in(out);
  std::string line;
  bool leaked = false;
  while (std::getline(in, line)) leaked = leaked || line == "123";
  EXPECT_FALSE(leaked);
  ::close(123);
  ::close(fd);
}

}  // namespace
