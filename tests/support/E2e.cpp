/*
 * Runs QUELM for a test on a virtual X display of its own, drives it with window messages and
 * xdotool, and captures what it shows. Start builds a temporary directory tree, then the data, the
 * display and, if asked, the session, and QUELM comes last; Stop takes them down in reverse.
 * Helper programs go through Spawn and get the environment from ChildEnv, which ties them to this
 * run's display and directories. Replies reach OnMessage while a wait loop processes messages, and
 * queue up in replies_ until WaitReply takes them. Failures go through Fail, which leaves the text
 * in error_ and returns false.
 */
#include "tests/support/E2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/charset/Charset.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"

extern char** environ;

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool Executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The program's path along PATH; empty when it is not installed.
std::string Which(const std::string& name) {
  // A name with a slash is taken as a path and checked as it stands, so PATH is not searched for
  // the built programs.
  if (name.find('/') != std::string::npos) return Executable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (Executable(d + "/" + name)) return d + "/" + name;
  return {};
}

// Ends PID: SIGTERM, up to GRACEMS to go, then SIGKILL. Reaps it.
void EndProcess(int pid, int graceMs) {
  // A pid of 0 or below must not reach kill: 0 would signal the caller's own process group and -1
  // every process it may signal. It also makes a call for a program that never started do nothing.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto end = Clock::now() + std::chrono::milliseconds(graceMs);
  while (Clock::now() < end) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Ends PID and every program still in its process group (the programs it
// started): SIGTERM to PID, up to GRACEMS to go, then SIGKILL; the group is
// killed while PID is not yet reaped (so its number cannot have been given
// to another process), then PID is reaped.
void EndProcessGroup(int pid, int graceMs) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto end = Clock::now() + std::chrono::milliseconds(graceMs);
  // waitid with WNOHANG returns 0 both when the child has ended and when it still runs, and si_pid
  // tells the two apart. It is therefore cleared before each call.
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    // WNOWAIT leaves the ended child as a zombie, which keeps its pid, and so the group number,
    // taken until the group has been killed. An error from waitid also ends the wait, since
    // nothing is left to wait for.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
    if (Clock::now() >= end) {
      ::kill(pid, SIGKILL);
      break;
    }
    ::usleep(10000);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Spawns ARGS with ENV; stdout to *OUTFD (a pipe) or OUTFILE, stderr to
// ERRFILE (empty: inherited); EXTRAFD stays open in the child. NEWGROUP: the
// child leads a process group of its own. -1 on failure.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int* outFd,
          const std::string& outFile, const std::string& errFile, int closeInChild = -1, bool newGroup = false) {
  // posix_spawn wants arrays of non-const char pointers ended by a null, so the strings are copied
  // and the arrays point into the copies. Neither a nor e may change once the pointers are taken.
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int p[2] = {-1, -1};
  if (outFd != nullptr) {
    // Both pipe ends close at exec, and the dup2 below gives the child a copy of the write end as
    // stdout that stays open. The child then holds no stray write end that would delay end of file
    // for the reader.
    if (::pipe2(p, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  } else if (!outFile.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // Opened for appending, so helpers that share one error file, as those started by Run do, add to
  // it instead of erasing earlier messages.
  if (!errFile.empty()) posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&fa, closeInChild);
  // Input comes from /dev/null, so a child that reads stdin gets end of file at once and does not
  // wait on the terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (newGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = 0;
  const std::string exe = Which(args.at(0));
  // The program is looked up in this process's PATH, not in env. A name that is not found becomes
  // ENOENT and takes the same failure path as a failed spawn.
  const int rc = exe.empty() ? ENOENT : posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copy of the write end, or its reads would never see end of file after
  // the child exits. On success the read end passes to the caller, who closes it.
  if (outFd != nullptr) {
    ::close(p[1]);
    if (rc != 0) {
      ::close(p[0]);
      return -1;
    }
    *outFd = p[0];
  }
  return rc == 0 ? pid : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An X server that had to be killed leaves its lock file and socket in /tmp
// (where every X server keeps them, whatever TMPDIR says). They go when the
// lock still names PID, the server just ended: so only our own, never those
// of a server that took the number meanwhile.
void RemoveStaleDisplayFiles(const std::string& display, int pid) {
  // The display has the form ":99"; without its colon that gives /tmp/.X99-lock and
  // /tmp/.X11-unix/X99. A display that was never set is too short and is skipped.
  if (display.size() < 2 || pid <= 0) return;
  const std::string number = display.substr(1);
  const std::string lock = "/tmp/.X" + number + "-lock";
  const std::string text = ReadAll(lock);  // the pid, as "%10d\n"
  // strtol skips the padding and stops at the newline, so "      4711\n" compares as 4711. A lock
  // file that is missing or names another process leaves both files alone.
  if (text.empty() || std::strtol(text.c_str(), nullptr, 10) != pid) return;
  std::error_code ec;
  fs::remove("/tmp/.X11-unix/X" + number, ec);
  fs::remove(lock, ec);
}

// Reads a big-endian 32-bit number. The cast to uint8_t comes first because a negative char would
// otherwise spread its sign bits over the higher bytes. The caller makes sure that at + 3 lies
// inside b.
uint32_t Be32(const std::string& b, std::size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}

// Counts the zero bits below a colour mask: 0x00ff0000 gives 16. A mask of 0 gives 0, and its test
// in the loop condition keeps the loop from running forever.
int Shift(uint32_t mask) {
  int s = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// An xwd dump (ZPixmap, 24 or 32 bits per pixel, true colour) as an image.
QImage FromXwd(const std::string& b) {
  // 100 bytes cover the fixed header, so the Be32 reads below, up to offset 79, stay inside the
  // dump. A null image is the answer for whatever cannot be read.
  if (b.size() < 100) return {};
  const uint32_t headerSize = Be32(b, 0), format = Be32(b, 8), width = Be32(b, 16), height = Be32(b, 20);
  const uint32_t byteOrder = Be32(b, 28), bpp = Be32(b, 44), bytesPerLine = Be32(b, 48);
  const uint32_t red = Be32(b, 56), green = Be32(b, 60), blue = Be32(b, 64), ncolors = Be32(b, 76);
  if (format != 2 || (bpp != 32 && bpp != 24) || width == 0 || height == 0 || width > 10000 || height > 10000)
    return {};
  // Pixels begin after the header, whose stated size includes the window name, and after a colour
  // table of 12 bytes per entry. The sums are made in size_t so that large header values do not
  // wrap in 32 bits before the length check.
  const std::size_t start = std::size_t(headerSize) + std::size_t(ncolors) * 12;
  if (b.size() < start + std::size_t(bytesPerLine) * height) return {};
  QImage img(int(width), int(height), QImage::Format_RGB32);
  const int bytes = int(bpp / 8);
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(b.data() + start + std::size_t(y) * bytesPerLine);
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + std::size_t(x) * bytes;
      uint32_t v = 0;
      // Puts the pixel together by the dump's byte order. The bytes 10 20 30 (hex) give 0x302010
      // when byteOrder is 0 and 0x102030 otherwise; with a red mask of 0xff0000 the red value is
      // then 0x30 or 0x10.
      for (int i = 0; i < bytes; ++i) v |= uint32_t(p[byteOrder == 0 ? i : bytes - 1 - i]) << (8 * i);
      out[x] = qRgb(int((v & red) >> Shift(red)), int((v & green) >> Shift(green)), int((v & blue) >> Shift(blue)));
    }
  }
  return img;
}

std::string CurrentTestName() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  // GoogleTest has no current test outside a running one, for example when the object is made
  // during global setup, so a fixed name stands in.
  if (t == nullptr) return "e2e";
  return std::string(t->test_suite_name()) + "." + t->name();
}

std::string DefaultExe(const char* relative) { return std::string(KELVO_E2E_BINARY_DIR) + "/" + relative; }

}  // namespace

// The window that receives QUELM's replies. Its procedure hands each message to the owner through
// a plain pointer and answers 0, so it must be gone before the E2e object is; Stop deletes it.
struct E2e::ClientWindow {
  explicit ClientWindow(E2e* owner)
      : window("E2E Client", "E2ECLIENT", [owner](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
          owner->OnMessage(m, w, l);
          return win16::LRESULT{0};
        }) {}
  win16::Window window;
};

// Paths left empty fall back to the programs of the build tree. The test's name is taken here, so
// the object should be made while its test runs if failure screenshots are to carry that name.
E2e::E2e(E2eOptions options) : options_(std::move(options)) {
  if (options_.QuelmExe.empty()) options_.QuelmExe = DefaultExe("apps/quelm/QUELM");
  if (options_.MeldrosExe.empty()) options_.MeldrosExe = DefaultExe("apps/quelm/MELDROS");
  if (options_.SetupExe.empty()) options_.SetupExe = DefaultExe("tools/kelvosetup/kelvosetup");
  if (options_.SuitecallExe.empty()) options_.SuitecallExe = DefaultExe("tools/suitecall/suitecall");
  if (options_.Name.empty()) options_.Name = CurrentTestName();
}

E2e::~E2e() { Stop(); }

// Lists what a run lacks, separated by commas; an empty text means that it can start. suitecall
// counts only for a run that does not join the session, because StartQuelm uses it there to find
// the window.
std::string E2e::Missing() const {
  std::string m;
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "xmodmap"})
    if (Which(tool).empty()) m += std::string(m.empty() ? "" : ", ") + tool + " not installed (scripts/setup.sh)";
  for (const std::string* exe : {&options_.QuelmExe, &options_.MeldrosExe, &options_.SetupExe})
    if (!Executable(*exe)) m += (m.empty() ? "" : ", ") + *exe + " not built";
  if (!options_.JoinSession && !Executable(options_.SuitecallExe))
    m += (m.empty() ? "" : ", ") + options_.SuitecallExe + " not built";
  return m;
}

bool E2e::Available() const { return Missing().empty(); }

std::string E2e::ScreenshotDir() { return std::string(KELVO_E2E_BINARY_DIR) + "/screenshots"; }

std::string E2e::MainIni() const { return dataDir_ + "/tarvo.INI"; }

win16::HWND E2e::Client() const { return client_ ? client_->window.Handle() : 0; }

// Records the reason and returns false, so that callers can write "return Fail(...)". While the
// display is up it adds a screenshot of the whole screen, and then whatever QUELM wrote to stderr.
// Screenshot and Run report failure by their result and do not call Fail, which keeps this from
// calling itself.
bool E2e::Fail(const std::string& what) {
  error_ = what;
  if (!display_.empty() && xvfbPid_ > 0) {
    std::error_code ec;
    fs::create_directories(ScreenshotDir(), ec);
    std::string name = options_.Name;
    for (char& c : name)
      if (c == '/' || c == ' ') c = '_';
    // The counter gives a second failure in the same test a picture of its own instead of
    // overwriting the first.
    const std::string file = ScreenshotDir() + "/e2e-" + name + "-" + std::to_string(++shots_) + ".png";
    const std::string keep = error_;
    if (Screenshot("", file)) error_ = keep + " (screen: " + file + ")";
    else error_ = keep;
  }
  const std::string err = QuelmStderr();
  if (!err.empty()) error_ += "\nQUELM stderr:\n" + err;
  return false;
}

// Copies this process's environment without the variables that would tie a child to the user's
// desktop or session, then adds the run's own values. Dropping the old entries first avoids two
// entries with one name. DISPLAY is left out until StartDisplay knows it, so kelvosetup runs
// without one.
std::vector<std::string> E2e::ChildEnv() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s = *e;
    const std::string name = s.substr(0, s.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "KELVO_SESSION_DIR" ||
        name == "KELVO_PROGDIR" || name == "XDG_RUNTIME_DIR" || name == "XDG_STATE_HOME" ||
        name == "XDG_CONFIG_HOME" || name == "XAUTHORITY" || name == "LC_ALL" || name == "SESSION_MANAGER")
      continue;
    env.push_back(s);
  }
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  env.push_back("QT_QPA_PLATFORM=xcb");
  env.push_back("KELVO_SESSION_DIR=" + sessionDir_);
  env.push_back("KELVO_PROGDIR=" + progDir_);
  env.push_back("XDG_RUNTIME_DIR=" + root_ + "/run");
  env.push_back("XDG_STATE_HOME=" + root_ + "/state");
  env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
  env.push_back("LC_ALL=C.UTF-8");
  return env;
}

// Runs a program to its end and returns its exit status. A program that cannot start, runs out of
// time or dies from a signal gives -1, and out stays untouched in the first two cases. Window
// messages are not processed meanwhile; they wait for the next ProcessMessages.
int E2e::Run(const std::vector<std::string>& args, std::string* out, int timeoutMs) {
  int fd = -1;
  const int pid = Spawn(args, ChildEnv(), &fd, {}, root_.empty() ? std::string() : root_ + "/tools.err");
  if (pid < 0) return -1;
  std::string text;
  const auto end = Clock::now() + std::chrono::milliseconds(Timeout(timeoutMs));
  bool open = true, timedOut = false;
  // Reading goes on until end of file, not until the process exits: a child with more output than
  // the pipe holds would otherwise block while the parent waits for it.
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // The wait is cut into slices of at most 100 ms, and the time left is worked out anew for
    // each.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (r > 0) {
      char buf[65536];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<std::size_t>(n));
      else open = false;
    }
  }
  ::close(fd);
  if (timedOut) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out != nullptr) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool E2e::StartDisplay() {
  // A plain pipe without close-on-exec, because Xvfb must inherit the write end under the same
  // number that its -displayfd argument names. The read end is marked for closing and is also
  // closed in the child by Spawn.
  int p[2];
  if (::pipe(p) != 0) return Fail("pipe for Xvfb failed");
  ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
  // Xvfb picks a free display itself and writes its number once it
  // accepts connections: no race with parallel tests, no sleep.
  const std::vector<std::string> args = {"Xvfb",    "-displayfd", std::to_string(p[1]), "-screen", "0",
                                         "1280x1024x24", "-nolisten", "tcp",          "-noreset"};
  xvfbPid_ = Spawn(args, ChildEnv(), nullptr, root_ + "/xvfb.out", root_ + "/xvfb.err", p[0]);
  ::close(p[1]);
  if (xvfbPid_ < 0) {
    ::close(p[0]);
    return Fail("Xvfb could not be started");
  }
  std::string number;
  const auto end = Clock::now() + std::chrono::milliseconds(options_.TimeoutMs);
  // The number can arrive in pieces, so reading goes on to the newline: "99\n" becomes display
  // ":99". If Xvfb dies first, read returns 0, as the parent has closed its own write end, and the
  // loop stops early.
  while (number.find('\n') == std::string::npos && Clock::now() < end) {
    pollfd pf{p[0], POLLIN, 0};
    if (::poll(&pf, 1, 100) > 0) {
      char buf[32];
      const ssize_t n = ::read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(p[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) return Fail("Xvfb did not report its display: " + ReadAll(root_ + "/xvfb.err"));
  // display_ must be set before FixedKeymap, since ChildEnv hands it to xmodmap as DISPLAY.
  display_ = ":" + number;
  return FixedKeymap();
}

// xdotool types a character the keyboard map lacks by binding it to a spare
// key for a moment; a program under load can read that key with the old map
// (an "ö" went missing, Alt+Ä pressed nothing). The German letters and the
// euro sign therefore get keys of their own before QUELM starts, and xdotool
// finds them in the map.
bool E2e::FixedKeymap() {
  // Each entry gives the plain and the shifted symbol of one key: keycode 93 types ä, and Ä with
  // Shift.
  static const char* const kKeys[] = {
      "keycode 93 = adiaeresis Adiaeresis", "keycode 97 = odiaeresis Odiaeresis",
      "keycode 103 = udiaeresis Udiaeresis", "keycode 120 = ssharp section",
      "keycode 132 = EuroSign degree",
  };
  std::vector<std::string> args = {"xmodmap"};
  for (const char* k : kKeys) {
    args.push_back("-e");
    args.push_back(k);
  }
  std::string out;
  // The map outlasts xmodmap because Xvfb was started with -noreset; otherwise the server would
  // reset, keys included, when its last client disconnects.
  if (Run(args, &out, 10000) != 0) return Fail("xmodmap could not set the keyboard map: " + out);
  return true;
}

bool E2e::StartQuelm() {
  std::vector<std::string> args = {options_.QuelmExe};
  for (const std::string& a : options_.QuelmArgs) args.push_back(a);
  // The data's INI is QUELM's main INI too, so that the synchronous
  // requests read the same tables as the forms.
  args.push_back(MainIni());
  // A run that does not join its session leads a process group of its own,
  // so that the programs its QUELM starts (MELDROS) end with the run.
  quelmPid_ = Spawn(args, ChildEnv(), nullptr, root_ + "/quelm.out", root_ + "/quelm.err", -1, !options_.JoinSession);
  if (quelmPid_ < 0) return Fail("QUELM could not be started: " + options_.QuelmExe);
  // Set when suitecall has found the window. quelm_ stays 0 in that case, which is why PostRaw
  // refuses to post from a run that did not join.
  bool ready = false;
  const bool found = WaitUntil(
      [&] {
        // A QUELM that has already ended also stops the wait, so a crash at start is reported at
        // once and not after the full timeout. The check after the loop tells the two outcomes
        // apart.
        if (!QuelmRuns()) return true;
        if (options_.JoinSession) quelm_ = suitelink::FindMasterDataWindow();
        // Outside the session: a program of the session finds the window.
        else if (Run({options_.SuitecallExe, "find"}, nullptr, 10000) == 0) ready = true;
        return quelm_ != 0 || ready;
      },
      "QUELM's window");
  if (!found) return false;
  if (quelm_ == 0 && !ready) return Fail("QUELM ended at start");
  return true;
}

// Each step needs the ones before it, and the first failure ends the start with the reason in
// error_. What was already started stays until Stop or the destructor clears it away.
bool E2e::Start() {
  std::string tmpl = (fs::temp_directory_path() / "kelvo-e2e-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return Fail("mkdtemp failed");
  root_ = tmpl;
  sessionDir_ = root_ + "/session";
  progDir_ = root_ + "/prog";
  for (const std::string& d : {sessionDir_, progDir_, root_ + "/run", root_ + "/state", root_ + "/config"})
    ::mkdir(d.c_str(), 0700);
  std::error_code ec;
  // ChildEnv passes progDir_ as KELVO_PROGDIR, so MELDROS is offered there under its plain name,
  // wherever the build put it.
  fs::create_symlink(options_.MeldrosExe, progDir_ + "/MELDROS", ec);

  // A given data directory is used in place, not copied, so changes made by the run remain in it.
  // Without one, kelvosetup creates fresh data under root_, which Stop removes.
  if (!options_.DataDir.empty()) {
    dataDir_ = options_.DataDir;
  } else {
    dataDir_ = root_ + "/data";
    std::vector<std::string> args = {options_.SetupExe, "--dir", dataDir_, "--quiet"};
    for (const std::string& a : options_.SetupArgs) args.push_back(a);
    std::string out;
    const int rc = Run(args, &out);
    if (rc != 0) return Fail("kelvosetup ended with " + std::to_string(rc) + ": " + out + ReadAll(root_ + "/tools.err"));
  }
  if (!StartDisplay()) return false;

  if (!options_.JoinSession) return StartQuelm();
  // This process is the suite's program that asks.
  const char* old = std::getenv("KELVO_SESSION_DIR");
  // An optional keeps "not set" apart from "set but empty", so that Stop can put back exactly what
  // was there.
  oldSessionDir_ = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("KELVO_SESSION_DIR", sessionDir_.c_str(), 1);
  std::string error;
  if (!win16::JoinSession("E2ECLIENT", &error)) return Fail("joining the session failed: " + error);
  joined_ = true;
  // Made after joining and before QUELM starts, so that Client() has a handle to give as the
  // sender of the first message.
  client_ = new ClientWindow(this);
  return StartQuelm();
}

// Can be called more than once: pids go back to -1, lists are emptied and root_ is cleared, so a
// later call, such as the destructor's, finds nothing left to do.
void E2e::Stop() {
  for (int pid : background_) EndProcess(pid, 2000);
  background_.clear();
  // QUELM ends the regular way on SIGTERM (and tells its text server);
  // whatever else of the session still runs goes too.
  if (options_.JoinSession) EndProcess(quelmPid_, 5000);
  else EndProcessGroup(quelmPid_, 5000);
  quelmPid_ = -1;
  // Ends what is still listed on the message bus. This process is a task there too and must be
  // left out, and a pid of 0 would make kill hit its whole process group.
  if (joined_) {
    for (const win16::TaskInfo& t : win16::CurrentMessageBus()->Tasks())
      if (t.pid != ::getpid() && t.pid > 0) ::kill(t.pid, SIGKILL);
  }
  // The blocks from Post are freed after the programs that might still read them have ended, and
  // before this process leaves the session.
  for (win16::HGLOBAL h : blocks_) win16::GlobalFree(h);
  blocks_.clear();
  delete client_;
  client_ = nullptr;
  if (joined_) {
    win16::LeaveSession();
    joined_ = false;
    if (oldSessionDir_) ::setenv("KELVO_SESSION_DIR", oldSessionDir_->c_str(), 1);
    else ::unsetenv("KELVO_SESSION_DIR");
  }
  EndProcess(xvfbPid_, 3000);
  // Needs the pid of the ended server to compare with the lock file, so xvfbPid_ is reset only
  // afterwards.
  RemoveStaleDisplayFiles(display_, xvfbPid_);
  xvfbPid_ = -1;
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

// Starts a program that runs on beside the test; Stop ends it. Its output goes to numbered files
// under root_, the first to background-1.out and background-1.err.
bool E2e::Background(const std::vector<std::string>& args) {
  const std::string out = root_ + "/background-" + std::to_string(background_.size() + 1);
  const int pid = Spawn(args, ChildEnv(), nullptr, out + ".out", out + ".err");
  if (pid < 0) return Fail("could not start " + (args.empty() ? std::string() : args[0]));
  background_.push_back(pid);
  return true;
}

// waitpid gives 0 only while the child runs. The call that first sees it ended also reaps it, and
// later calls get an error, so the answer stays false.
bool E2e::QuelmRuns() const { return quelmPid_ > 0 && ::waitpid(quelmPid_, nullptr, WNOHANG) == 0; }

std::string E2e::QuelmStderr() const {
  if (root_.empty()) return {};
  std::string s = ReadAll(root_ + "/quelm.err");
  // Qt's notes about the virtual screen are no news.
  std::string out;
  std::stringstream lines(s);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("QStandardPaths") == std::string::npos) out += line + "\n";
  return out;
}

void E2e::OnMessage(uint16_t msg, win16::WPARAM w, win16::LPARAM l) {
  E2eReply r;
  r.Message = msg;
  r.WParam = w;
  r.LParam = l;
  // Message 3025 carries a global memory handle in WParam. For other messages WParam is just a
  // value and must not be freed. If the block cannot be locked, the reply is still queued, with an
  // empty Block.
  if (msg == 3025 && w != 0) {
    // The receiver owns the block: copy it and free it.
    const uint32_t size = win16::GlobalSize(w);
    if (const void* p = win16::GlobalLock(w)) {
      const auto* bytes = static_cast<const uint8_t*>(p);
      r.Block.assign(bytes, bytes + size);
      win16::GlobalUnlock(w);
    }
    win16::GlobalFree(w);
  }
  replies_.push_back(std::move(r));
}

void E2e::Pump() {
  win16::WaitMessage(20);
  win16::ProcessMessages();
}

// Processes messages first, so that pred sees replies that have already arrived. The deadline is
// checked after pred, which gives pred at least one try even when no time is left. A slow pred,
// such as one that runs xdotool, can carry the wait past the deadline.
bool E2e::WaitUntil(const std::function<bool()>& pred, const std::string& what, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(Timeout(timeoutMs));
  for (;;) {
    win16::ProcessMessages();
    if (pred()) return true;
    if (Clock::now() >= end) return Fail("timed out waiting for " + what);
    win16::WaitMessage(20);
  }
}

// Posts msg with the bytes in a shared memory block whose far pointer goes into LParam; without
// bytes LParam is 0.
bool E2e::Post(uint16_t msg, const std::vector<uint8_t>& bytes) {
  win16::LPARAM l = 0;
  if (!bytes.empty()) {
    const win16::HGLOBAL h =
        win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, static_cast<uint32_t>(bytes.size()));
    if (h == 0) return Fail("GlobalAlloc failed");
    std::memcpy(win16::GlobalLock(h), bytes.data(), bytes.size());
    win16::GlobalUnlock(h);
    // PostMessage returns before the receiver has read the block, so it cannot be freed here. It
    // stays in blocks_ until Stop.
    blocks_.push_back(h);
    l = static_cast<win16::LPARAM>(win16::MakeFarPointer(h, 0));
  }
  return PostRaw(msg, l);
}

bool E2e::PostRaw(uint16_t msg, win16::LPARAM lParam) {
  if (quelm_ == 0)
    return Fail(options_.JoinSession ? "QUELM is not running" : "a run that did not join its session cannot post");
  // The client window goes along as WParam, which tells the receiver who is asking.
  if (!win16::PostMessage(quelm_, msg, Client(), lParam)) return Fail("PostMessage " + std::to_string(msg) + " failed");
  return true;
}

bool E2e::PostPString(uint16_t msg, const std::string& utf8) {
  const std::string ansi = charset::Utf8ToAnsi(utf8);
  // The limit applies to the converted text, since one length byte counts ANSI bytes and not UTF-8
  // bytes.
  if (ansi.size() > 255) return Fail("string too long for a length byte");
  std::vector<uint8_t> b(ansi.size() + 1);
  // "Max" is posted as the bytes 3, 'M', 'a', 'x', with no ending zero. An empty text still posts
  // a block of one zero byte, not an LParam of 0.
  b[0] = static_cast<uint8_t>(ansi.size());
  if (!ansi.empty()) std::memcpy(b.data() + 1, ansi.data(), ansi.size());
  return Post(msg, b);
}

// Sends and waits for the result, so unlike in Post the block can be freed right after the call.
// No answer within the timeout gives an empty optional and a message in error_.
std::optional<win16::LRESULT> E2e::Send(uint16_t msg, win16::WPARAM wParam, const std::vector<uint8_t>& bytes,
                                        std::vector<uint8_t>* filled) {
  win16::HGLOBAL h = 0;
  win16::LPARAM l = 0;
  if (!bytes.empty()) {
    h = win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, static_cast<uint32_t>(bytes.size()));
    std::memcpy(win16::GlobalLock(h), bytes.data(), bytes.size());
    win16::GlobalUnlock(h);
    l = static_cast<win16::LPARAM>(win16::MakeFarPointer(h, 0));
  }
  auto r = win16::TrySendMessage(quelm_, msg, wParam, l, options_.TimeoutMs);
  if (h != 0) {
    // Gives back the block as the receiver left it. The copy is as long as bytes, so the caller
    // must pass a buffer large enough for the expected answer; with empty bytes filled is not
    // touched.
    if (filled != nullptr) {
      const auto* p = static_cast<const uint8_t*>(win16::GlobalLock(h));
      filled->assign(p, p + bytes.size());
      win16::GlobalUnlock(h);
    }
    win16::GlobalFree(h);
  }
  if (!r) Fail("SendMessage " + std::to_string(msg) + " not answered");
  return r;
}

// Takes the oldest 3025 reply with this request number out of the queue. Other replies stay there,
// so answers may be awaited in another order than they arrived.
std::optional<E2eReply> E2e::WaitReply(win16::LPARAM requestNumber, int timeoutMs) {
  std::optional<E2eReply> got;
  WaitUntil(
      [&] {
        for (auto it = replies_.begin(); it != replies_.end(); ++it)
          if (it->Message == 3025 && it->LParam == requestNumber) {
            got = std::move(*it);
            replies_.erase(it);
            return true;
          }
        return false;
      },
      "reply 3025 with LParam " + std::to_string(requestNumber), timeoutMs);
  return got;
}

std::optional<std::string> E2e::WaitWindow(const std::string& title, int timeoutMs) {
  std::optional<std::string> id;
  WaitUntil(
      [&] {
        std::string out;
        // xdotool treats the title as a regular expression that may match any part of a name, so
        // special characters in it need escaping. With several matches the first id is used.
        if (Run({"xdotool", "search", "--onlyvisible", "--name", title}, &out, 5000) != 0) return false;
        std::stringstream ids(out);
        std::string first;
        if (!std::getline(ids, first) || first.empty()) return false;
        id = first;
        return true;
      },
      "a window titled \"" + title + "\"", timeoutMs);
  return id;
}

bool E2e::WaitWindowGone(const std::string& title, int timeoutMs) {
  return WaitUntil(
      [&] {
        std::string out;
        const int rc = Run({"xdotool", "search", "--onlyvisible", "--name", title}, &out, 5000);
        // xdotool ends with 1 when nothing matches. A run that failed or timed out gives -1 and
        // must not pass for a closed window.
        return rc == 1 || (rc == 0 && out.empty());
      },
      "the window \"" + title + "\" to close", timeoutMs);
}

bool E2e::Focus(const std::string& window) {
  std::string focused;
  // The ids are compared as text, so window must be in the decimal form that xdotool prints and
  // WaitWindow returns.
  if (Run({"xdotool", "getwindowfocus"}, &focused, 5000) == 0 && focused == window + "\n") return true;
  // No window manager: the input focus is set directly, then confirmed.
  return WaitUntil(
      [&] {
        Run({"xdotool", "windowfocus", window}, nullptr, 5000);
        std::string now;
        return Run({"xdotool", "getwindowfocus"}, &now, 5000) == 0 && now == window + "\n";
      },
      "the input focus on window " + window);
}

bool E2e::Type(const std::string& window, const std::string& text) {
  if (!Focus(window)) return false;
  // The "--" keeps a text that starts with a minus sign from being read as an option.
  if (Run({"xdotool", "type", "--delay", "20", "--", text}) != 0) return Fail("xdotool type \"" + text + "\" failed");
  return true;
}

bool E2e::Key(const std::string& window, const std::string& keys) {
  if (!Focus(window)) return false;
  std::vector<std::string> args = {"xdotool", "key", "--delay", "40"};
  // Keys are separated by blanks and pressed one after another: "alt+d Return" becomes two
  // arguments, a combination and then a single key.
  std::stringstream ks(keys);
  std::string k;
  while (ks >> k) args.push_back(k);
  if (Run(args) != 0) return Fail("xdotool key " + keys + " failed");
  return true;
}

// An empty optional means that the title could not be read, for instance because the window is
// gone; error_ is not changed. A window without a title gives an empty text.
std::optional<std::string> E2e::WindowTitle(const std::string& window) {
  std::string out;
  if (Run({"xdotool", "getwindowname", window}, &out, 5000) != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool E2e::Screenshot(const std::string& window, const std::string& pngFile) {
  // A window being mapped, resized or repainted under load can make xwd
  // fail (or give a dump of another size than its header says): try again
  // for a moment.
  const auto end = Clock::now() + std::chrono::milliseconds(std::min(options_.TimeoutMs, 10000));
  for (;;) {
    if (ScreenshotOnce(window, pngFile)) return true;
    if (Clock::now() >= end) return false;
    Pump();
  }
}

bool E2e::ScreenshotOnce(const std::string& window, const std::string& pngFile) {
  std::string dump;
  std::vector<std::string> args = {"xwd", "-silent"};
  if (window.empty()) args.push_back("-root");
  else {
    args.push_back("-id");
    args.push_back(window);
  }
  if (Run(args, &dump, 10000) != 0) return false;
  QImage img = FromXwd(dump);
  if (img.isNull()) return false;
  // Only a picture of the whole screen needs this, because a single window is dumped from its own
  // image.
  if (window.empty()) PaintUnshownWindows(img);
  return img.save(QString::fromStdString(pngFile), "PNG");
}

void E2e::PaintUnshownWindows(QImage& screen) {
  // The virtual display's own image lacks the save-under windows (hints,
  // popup menus): their place reads as one plain colour, mostly black,
  // although the window is painted. Such a window is drawn from its own
  // image, so that a screenshot shows what a user sees.
  std::string ids;
  if (Run({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""}, &ids, 5000) != 0) return;
  std::stringstream in(ids);
  for (std::string id; std::getline(in, id);) {
    if (id.empty()) continue;
    std::string geo;
    if (Run({"xdotool", "getwindowgeometry", "--shell", id}, &geo, 5000) != 0) continue;
    // Zeros make the rectangle empty if the geometry lacks a size, and the window is then skipped.
    int x = 0, y = 0, w = 0, h = 0;
    std::stringstream g(geo);
    for (std::string line; std::getline(g, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = line.substr(0, eq);
      // A line such as "X=120" splits into the key "X" and the value 120; keys other than the four
      // below are ignored.
      const int v = std::atoi(line.c_str() + eq + 1);
      if (k == "X") x = v;
      else if (k == "Y") y = v;
      else if (k == "WIDTH") w = v;
      else if (k == "HEIGHT") h = v;
    }
    const QRect r = QRect(x, y, w, h).intersected(screen.rect());
    // Windows wholly outside the screen have nothing to add, and one that covers it all would
    // replace the entire picture.
    if (r.isEmpty() || r == screen.rect()) continue;
    // Only an area of one single colour counts as not shown. One differing pixel is enough to keep
    // what the screen dump has there, so windows lying on top are not painted over.
    const QRgb first = screen.pixel(r.topLeft());
    bool plain = true;
    for (int yy = r.top(); yy <= r.bottom() && plain; ++yy)
      for (int xx = r.left(); xx <= r.right(); ++xx)
        if (screen.pixel(xx, yy) != first) {
          plain = false;
          break;
        }
    if (!plain) continue;
    std::string dump;
    if (Run({"xwd", "-silent", "-id", id}, &dump, 10000) != 0) continue;
    const QImage own = FromXwd(dump);
    if (own.isNull()) continue;
    QPainter p(&screen);
    // Drawn at the window's own position, not at the clipped corner, so that a window reaching
    // past the left or top edge keeps its content in the right place; the painter cuts off the
    // rest.
    p.drawImage(QPoint(x, y), own);
  }
}

// Saves the picture once it has more than one colour and equals the last such picture, so at least
// two dumps are needed. This waits out both a window not yet painted and one still changing. The
// whole screen is compared and saved as dumped, without PaintUnshownWindows.
bool E2e::ScreenshotPainted(const std::string& window, const std::string& pngFile, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(Timeout(timeoutMs));
  QImage last;
  for (;;) {
    win16::ProcessMessages();
    std::string dump;
    std::vector<std::string> args = {"xwd", "-silent"};
    if (window.empty()) args.push_back("-root");
    else {
      args.push_back("-id");
      args.push_back(window);
    }
    QImage img;
    if (Run(args, &dump, 10000) == 0) img = FromXwd(dump);
    // Stays true for a failed or unreadable dump, which is thereby treated like a window not yet
    // painted and tried again.
    bool plain = true;
    if (!img.isNull()) {
      const QRgb first = img.pixel(0, 0);
      for (int y = 0; y < img.height() && plain; ++y) {
        // Rows can be read as QRgb because FromXwd builds its images in Format_RGB32 with one such
        // value per pixel.
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
          if (row[x] != first) {
            plain = false;
            break;
          }
      }
    }
    if (!plain && img == last) return img.save(QString::fromStdString(pngFile), "PNG") || Fail("cannot save " + pngFile);
    if (!plain) last = img;
    if (Clock::now() >= end) return Fail("timed out waiting for window " + window + " to be painted");
    win16::WaitMessage(20);
  }
}

}  // namespace testsupport
