/*
 * Checks which addresses ShellExecute hands to the desktop opener and that WinExec passes its
 * argument list on unsplit. The fixture puts a recording script ahead of the inherited PATH, a
 * test launches it through one of the two calls, and Args() polls the returned handle until the
 * program has ended, then reads and deletes the recording. Launches find the script through PATH,
 * so SetUp has to change it first.
 */
#include "platform/win16/Process.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using namespace win16;
namespace fs = std::filesystem;

// A fake xdg-open first in PATH that writes its arguments, one per line.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    const std::string script = dir_ + "/xdg-open";
    // The script writes args.tmp and renames it, so a file named args is complete once it exists.
    // The temporary stream closes at the end of this statement, before the script can be run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir_
                          << "/args.tmp\"\nmv \"" << dir_ << "/args.tmp\" \"" << dir_ << "/args\"\n";
    ::chmod(script.c_str(), 0755);
    const char* path = ::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }
  // What the opener got, once it has ended.
  std::string Args(HINSTANCE h) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A usage count of 0 means the program has ended. The deadline turns a hang into a failed
    // comparison.
    while (GetModuleUsage(h) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(dir_ + "/args");
    std::stringstream ss;
    ss << in.rdbuf();
    // Without this, the next address in a loop could be compared with the previous recording.
    fs::remove(dir_ + "/args");
    return ss.str();
  }
  testsupport::TempDir tmp_{"kelvo-shell"};  // removed with the fixture
  std::string dir_, oldPath_;
};

TEST_F(Shell, OpensMailAndWebAddressesAsOneArgument) {
  for (const std::string& a : std::vector<std::string>{"mailto:info@example.de", "http://www.example.de", "HTTPS://example.de/a b;$(x)",
                              "MailTo:a@b"}) {
    HINSTANCE h = ShellExecute(a, SW_SHOWNORMAL);
    // By Win16 convention, values up to 32 are error codes.
    ASSERT_GT(h, 32) << a;
    EXPECT_EQ(Args(h), a + "\n");
  }
}

TEST_F(Shell, OtherSchemesAreRefused) {
  // The explicit length 10 keeps the embedded NUL and the y behind it.
  for (const std::string& a : std::vector<std::string>{"", "mailto:", "http://", "file:///etc/passwd", "javascript:alert(1)", "ftp://x",
                              "/usr/bin/xterm", "-e mailto:x", "www.example.de", "http:/x", "smb://server/share",
                              "mailto:a@b\nrm -rf", std::string("http://x\0y", 10)}) {
    EXPECT_EQ(ShellExecute(a, SW_SHOWNORMAL), SE_ERR_NOASSOC) << a;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/args"));
}

TEST_F(Shell, WinExecIsStartProgram) {
  HINSTANCE h = WinExec({"xdg-open", "a b"}, SW_HIDE);
  ASSERT_GT(h, 32);
  EXPECT_LT(h, 0x8000) << "below the task handles of the session";
  EXPECT_EQ(Args(h), "a b\n");
  EXPECT_EQ(WinExec({}, SW_HIDE), ERR_FILE_NOT_FOUND);
}

}  // namespace
