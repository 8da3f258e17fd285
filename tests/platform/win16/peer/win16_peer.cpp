// A second program for the cross-process tests of the win16 layer. It joins
// the session named by KELVO_SESSION_DIR and plays one role (argv[1]),
// reporting on stdout line by line. It dies with its parent.
//
//   serve MODULE CAPTION   a window answering the test messages below
//                          (again in the same process after kReplace)
//   alloc SIZE             allocates a block, fills it, waits to be killed
//   windows N              registers N windows, prints their handles
//   intruder SOCKET HWND   (run as root) becomes nobody, posts to the socket
//                          directly, says REFUSED when the connection is
//                          dropped unanswered
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace win16;

namespace {

constexpr uint16_t kTwice = 0x500;      // sent: wParam * 2 + lParam
constexpr uint16_t kDie = 0x501;        // sent: ends the program before answering
constexpr uint16_t kCallBack = 0x502;   // sent: sends kBack to the window lParam, answers its result + 1000
constexpr uint16_t kBack = 0x503;
constexpr uint16_t kRecord = 0x504;     // posted: remembers wParam
constexpr uint16_t kCount = 0x505;      // sent: pumps, then the number of kRecord seen (-1 out of order)
constexpr uint16_t kFill = 0x506;       // sent: resolves a 29-byte record at lParam and fills it
constexpr uint16_t kHandOver = 0x507;   // posted: posts 3025 (block "Übergabe", 3035) to window wParam
constexpr uint16_t kFlood = 0x508;      // posted: posts wParam times kFlooded (0, 1, ...) to window lParam, unpumped
constexpr uint16_t kFlooded = 0x509;
constexpr uint16_t kSleep = 0x50A;      // sent: sleeps wParam ms, answers 1
constexpr uint16_t kSendBack = 0x50B;   // posted: sends kBack (wParam) to window lParam
constexpr uint16_t kRecordT = 0x50C;    // posted: remembers (thread wParam, number lParam)
constexpr uint16_t kThrow = 0x50E;      // sent: the handler throws
constexpr uint16_t kCountT = 0x50D;     // sent: pumps, then the number of kRecordT seen (-1 out of order per thread)
constexpr uint16_t kOpen = 0x50F;       // sent: registers another window answering kTwice, answers its handle
constexpr uint16_t kClose = 0x510;      // sent: destroys our window lParam, answers 1
constexpr uint16_t kReplace = 0x511;    // posted: the program runs itself anew in its process (same pid, new windows)
constexpr uint16_t kFloodSend = 0x512;  // posted: posts wParam times kFlooded to window lParam, sends it kBack
                                        // without waiting for the answer, says FLOODED

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string g_self;  // this program's file

int Serve(const std::string& module, const std::string& caption) {
  std::string error;
  if (!JoinSession(module, &error)) {
    Say("ERROR " + error);
    return 2;
  }
  std::vector<int> seen;
  std::vector<std::vector<LPARAM>> perThread;
  bool quit = false;
  HWND self = RegisterWindow(caption, module, [&](HWND, uint16_t msg, WPARAM w, LPARAM l) -> LRESULT {
    switch (msg) {
      case kTwice: return w * 2 + l;
      case kDie: _exit(7);
      case kCallBack: {
        auto r = TrySendMessage(static_cast<HWND>(l), kBack, w, 0);
        return r ? *r + 1000 : -1;
      }
      case kRecord: seen.push_back(w); return 0;
      case kCount: {
        ProcessMessages();
        for (std::size_t i = 0; i < seen.size(); ++i)
          if (seen[i] != static_cast<int>(i)) return -1;
        return static_cast<LRESULT>(seen.size());
      }
      case kFill: {
        auto rec = ResolveFarPointer(static_cast<uint32_t>(l), 29);
        if (!rec) return 0;
        (*rec)[0] = 2;
        (*rec)[1] = 'O';
        (*rec)[2] = 'K';
        return 1;
      }
      case kHandOver: {
        HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, 608);
        auto* p = static_cast<char*>(GlobalLock(h));
        std::strcpy(p, "\x08\xDC" "bergabe");
        GlobalUnlock(h);
        if (!PostMessage(static_cast<HWND>(w), 3025, h, 3035)) GlobalFree(h);
        return 0;
      }
      case kFloodSend:
        for (WPARAM i = 0; i < w; ++i)
          if (!PostMessage(static_cast<HWND>(l), kFlooded, i, 0)) return 0;
        TrySendMessage(static_cast<HWND>(l), kBack, 0, 0, 0);
        Say("FLOODED");
        return 0;
      case kFlood:
        for (WPARAM i = 0; i < w; ++i)
          if (!PostMessage(static_cast<HWND>(l), kFlooded, i, 0)) return 0;
        return 0;
      case kRecordT:
        if (w >= perThread.size()) perThread.resize(w + 1u);
        perThread[w].push_back(l);
        return 0;
      case kCountT: {
        ProcessMessages();
        LRESULT n = 0;
        for (const auto& t : perThread) {
          for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] != static_cast<LPARAM>(i)) return -1;
          n += static_cast<LRESULT>(t.size());
        }
        return n;
      }
      case kThrow: throw std::runtime_error("Fehler im Handler");
      case kSendBack: SendMessage(static_cast<HWND>(l), kBack, w, 0); return 0;
      case kSleep: usleep(static_cast<useconds_t>(w) * 1000); return 1;
      case kOpen:
        return RegisterWindow("more", module, [](HWND, uint16_t m, WPARAM a, LPARAM b) -> LRESULT {
          return m == kTwice ? a * 2 + b : 0;
        });
      case kClose: return DestroyWindow(static_cast<HWND>(l)) ? 1 : 0;
      case kReplace: {
        // Its sockets close (close-on-exec); the session entries of the
        // pid are taken over by the new image when it joins.
        std::vector<char*> argv = {g_self.data(), const_cast<char*>("serve"), const_cast<char*>(module.c_str()),
                                   const_cast<char*>(caption.c_str()), nullptr};
        ::execv(argv[0], argv.data());
        _exit(8);
      }
      case WM_CLOSE: quit = true; return 0;
      default: return 0;
    }
  });
  Say("HWND " + std::to_string(self));
  while (!quit) {
    try {
      WaitMessage(200);
      ProcessMessages();
    } catch (const std::exception& e) {
      Say(std::string("CAUGHT ") + e.what());
    }
  }
  DestroyWindow(self);
  LeaveSession();
  return 0;
}

int Alloc(uint32_t size) {
  std::string error;
  if (!JoinSession("PEER", &error)) {
    Say("ERROR " + error);
    return 2;
  }
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, size);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i ^ 0x5A);
  GlobalUnlock(h);
  Say("BLOCK " + std::to_string(h));
  for (;;) pause();
}

int Windows(int count) {
  if (!JoinSession("MANY")) return 2;
  std::string line = "HANDLES";
  for (int i = 0; i < count; ++i)
    line += " " + std::to_string(RegisterWindow("w", "MANY", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; }));
  Say(line);
  for (;;) pause();
}

int Intruder(const std::string& path, int hwnd) {
  if (::geteuid() == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      Say("ERROR setuid");
      return 2;
    }
  }
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    Say("REFUSED connect");
    return 0;
  }
  // A well-formed post, as a program of the session would send it.
  uint8_t packet[24] = {'K', 'W', 'M', '1', 1, 0, static_cast<uint8_t>(hwnd), static_cast<uint8_t>(hwnd >> 8)};
  packet[12] = 0x00;
  packet[13] = 0x05;  // message 0x500
  ::send(fd, packet, sizeof packet, MSG_NOSIGNAL);
  uint8_t buf[64];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  Say(n <= 0 ? "REFUSED dropped" : "ANSWERED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 3;
  g_self = argv[0];
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "serve" && argc == 4) return Serve(argv[2], argv[3]);
  if (role == "alloc" && argc == 3) return Alloc(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  if (role == "windows" && argc == 3) return Windows(std::atoi(argv[2]));
  if (role == "intruder" && argc == 4) return Intruder(argv[2], std::atoi(argv[3]));
  Say("ERROR usage");
  return 2;
}
