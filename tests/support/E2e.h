#pragma once
// End-to-end tests of the forms, the way a user works: a real QUELM on a
// virtual X display (Xvfb), this test process as a program of the suite
// that posts a request and collects the replies 3025 with their blocks, and
// xdotool typing into the real window.
//
//   TEST(KontoE2e, NewAccount) {
//     testsupport::E2e e;
//     if (!e.Available()) GTEST_SKIP() << e.Missing();
//     ASSERT_TRUE(e.Start()) << e.Error();           // Xvfb, sample data, QUELM
//     e.PostPString(3054, e.MainIni());               // LParam: the INI name
//     auto win = e.WaitWindow("tarvo - Konten");      // the form's X window
//     ASSERT_TRUE(win) << e.Error();
//     ASSERT_TRUE(e.Key(*win, "alt+n") && e.Type(*win, "4711") && e.Key(*win, "Tab")) << e.Error();
//     auto reply = e.WaitReply(3054);                 // 3025 (block or 0, 3054)
//   }
//
// Everything is private to the object: a temp directory holds the session
// directory (KELVO_SESSION_DIR), QUELM's program directory (KELVO_PROGDIR,
// with its state INI) and the data directory that kelvosetup prepares (or
// one the caller names). The display is a fresh Xvfb on a free number
// (-displayfd), so tests running in parallel never meet. The destructor
// ends QUELM and Xvfb and leaves the session.
//
// Every wait polls a condition until a timeout (no fixed sleeps): the
// machine may be busy. A step that fails sets Error() to a German-free,
// plain description and, where a display exists, saves a screenshot of the
// whole screen under <build>/screenshots/e2e-<name>.png (named in Error()).
//
// One joined E2e at a time per process (the session is process-wide); any
// number of runs that do not join (E2eOptions::JoinSession) beside it. The
// GUI thread only: the replies are collected while the waits pump messages.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/Types.h"

class QImage;

namespace testsupport {

struct E2eOptions {
  // The programs; defaults are those of the build tree.
  std::string QuelmExe;
  std::string MeldrosExe;
  std::string SetupExe;  // kelvosetup
  // A data directory prepared by the caller (with its tarvo.INI); empty: a
  // fresh one from kelvosetup --dir.
  std::string DataDir;
  // Extra arguments of kelvosetup (e.g. "--empty", "--seed", "2").
  std::vector<std::string> SetupArgs;
  // Extra arguments of QUELM (e.g. "/M").
  std::vector<std::string> QuelmArgs;
  // Default timeout of every wait, in milliseconds.
  int TimeoutMs = 30000;
  // Name used for screenshots taken on failure (default: the current test).
  std::string Name;
  // false: this process does not join the run's session. That lets a second
  // E2e run beside the one that does: another workstation with a display,
  // session and program directory of its own, e.g. on the first one's
  // DataDir. Its QUELM is reached through its screen (Key, Type, WaitWindow)
  // and through programs started in its session (Background, e.g.
  // suitecall); Post, Send and WaitReply are the joined run's only.
  bool JoinSession = true;
  std::string SuitecallExe;  // default: the build tree's tools/suitecall
};

// One reply 3025 (or another message) that reached the client window.
struct E2eReply {
  uint16_t Message = 0;
  win16::WPARAM WParam = 0;  // the block's handle (freed after its bytes were copied)
  win16::LPARAM LParam = 0;
  std::vector<uint8_t> Block;  // the block's bytes; empty for WParam 0
};

class E2e {
 public:
  explicit E2e(E2eOptions options = {});
  ~E2e();
  E2e(const E2e&) = delete;
  E2e& operator=(const E2e&) = delete;

  // Xvfb, xdotool and xwd are installed and the programs are built. When
  // not, Missing() says what is missing (for GTEST_SKIP).
  bool Available() const;
  std::string Missing() const;

  // Starts the display, prepares the data (unless given), starts QUELM on
  // the display and waits until its hidden window answers. False with
  // Error() set on failure.
  bool Start();

  // The last failure, with the screenshot's path when one was taken.
  const std::string& Error() const { return error_; }

  // Directories and files of the run.
  const std::string& Root() const { return root_; }
  const std::string& DataDir() const { return dataDir_; }
  const std::string& ProgDir() const { return progDir_; }
  // DataDir()/tarvo.INI, the main INI the requests name.
  std::string MainIni() const;
  // The display (":N"), for programs the test starts itself.
  const std::string& Display() const { return display_; }

  // ---- the client side
  win16::HWND Quelm() const { return quelm_; }
  win16::HWND Client() const;
  // Posts MSG to QUELM with the client window as WParam and, as LParam, a
  // far pointer to a shared block holding BYTES (nothing: LParam 0). The
  // block stays allocated until the object ends. False when not delivered.
  bool Post(uint16_t msg, const std::vector<uint8_t>& bytes);
  // The same with LParam given as it stands.
  bool PostRaw(uint16_t msg, win16::LPARAM lParam);
  // LParam: a length-prefixed Windows-1252 string (3054 - 3056): the INI name.
  bool PostPString(uint16_t msg, const std::string& utf8);
  // Sends MSG (a synchronous request) and returns its result; nothing when
  // not delivered.
  std::optional<win16::LRESULT> Send(uint16_t msg, win16::WPARAM wParam, const std::vector<uint8_t>& bytes,
                                     std::vector<uint8_t>* filled = nullptr);
  // Pumps until a 3025 with this LParam (the request number) has come, and
  // returns it (taken out of Replies()). Nothing after the timeout.
  std::optional<E2eReply> WaitReply(win16::LPARAM requestNumber, int timeoutMs = -1);
  // Every message the client window received and no WaitReply took.
  const std::vector<E2eReply>& Replies() const { return replies_; }
  // Pumps messages until PRED holds; false (Error() set to WHAT) after the
  // timeout. Use it for conditions on files: the row a form saved, the INI.
  bool WaitUntil(const std::function<bool()>& pred, const std::string& what, int timeoutMs = -1);
  // Pumps messages for a moment (answers what QUELM sends meanwhile).
  void Pump();

  // ---- the screen (X window ids as decimal strings, as xdotool gives them)
  // Waits until a visible window whose title matches the regular expression
  // TITLE exists, and returns its id.
  std::optional<std::string> WaitWindow(const std::string& title, int timeoutMs = -1);
  // Waits until no visible window matches TITLE.
  bool WaitWindowGone(const std::string& title, int timeoutMs = -1);
  // Gives the window the input focus (there is no window manager) and waits
  // until the server reports it focused.
  bool Focus(const std::string& window);
  // Focuses the window, then types TEXT / presses KEYS (xdotool key syntax:
  // "alt+n", "Tab", "shift+Tab", "Return", "Escape", "space"; several
  // separated by blanks) as the keyboard would.
  bool Type(const std::string& window, const std::string& text);
  bool Key(const std::string& window, const std::string& keys);
  // The window's title.
  std::optional<std::string> WindowTitle(const std::string& window);
  // Saves the window (or, with an empty id, the whole screen) as a PNG file.
  bool Screenshot(const std::string& window, const std::string& pngFile);
  // The same once the window shows what it will show: waits (pumping) until
  // its picture is not of one colour (a window just mapped is black until
  // Qt paints it) and two grabs in a row agree (a change still being
  // painted). False after the timeout, with Error() set.
  bool ScreenshotPainted(const std::string& window, const std::string& pngFile, int timeoutMs = -1);
  // The screenshot directory: <build>/screenshots.
  static std::string ScreenshotDir();

  // Runs a program with the run's environment (DISPLAY, session, program
  // directory) and returns its exit code; its standard output goes to *out.
  // -1 when it could not start or ran longer than the timeout (killed).
  int Run(const std::vector<std::string>& args, std::string* out = nullptr, int timeoutMs = -1);

  // Starts a program with the run's environment in the background (its
  // output goes to Root()/background-N.out and .err); it is ended with the
  // run. False when it could not be started. E.g. suitecall posting a
  // request in a run that did not join its session:
  //   e.Background({e.Suitecall(), "post", "3056", "self", "--pstring", ini, "--timeout", "120000"})
  bool Background(const std::vector<std::string>& args);
  const std::string& Suitecall() const { return options_.SuitecallExe; }

  // QUELM's standard error so far (what the openers report).
  std::string QuelmStderr() const;
  // QUELM still runs.
  bool QuelmRuns() const;

 private:
  bool Fail(const std::string& what);
  bool ScreenshotOnce(const std::string& window, const std::string& pngFile);
  void PaintUnshownWindows(QImage& screen);
  bool StartDisplay();
  bool FixedKeymap();
  bool StartQuelm();
  void Stop();
  std::vector<std::string> ChildEnv() const;
  int Timeout(int ms) const { return ms < 0 ? options_.TimeoutMs : ms; }
  void OnMessage(uint16_t msg, win16::WPARAM w, win16::LPARAM l);

  E2eOptions options_;
  std::string error_;
  std::string root_, sessionDir_, progDir_, dataDir_;
  std::string display_;
  int xvfbPid_ = -1;
  int quelmPid_ = -1;
  std::vector<int> background_;
  bool joined_ = false;
  std::optional<std::string> oldSessionDir_;
  win16::HWND quelm_ = 0;
  struct ClientWindow;
  ClientWindow* client_ = nullptr;
  std::vector<win16::HGLOBAL> blocks_;
  std::vector<E2eReply> replies_;
  int shots_ = 0;
};

}  // namespace testsupport
