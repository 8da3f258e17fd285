// Two real programs in one session: this test and win16_peer.
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/win16/Session.h"
#include "platform/win16/Tasks.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace win16;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kTwice = 0x500;
constexpr uint16_t kDie = 0x501;
constexpr uint16_t kCallBack = 0x502;
constexpr uint16_t kBack = 0x503;
constexpr uint16_t kRecord = 0x504;
constexpr uint16_t kCount = 0x505;
constexpr uint16_t kFill = 0x506;
constexpr uint16_t kHandOver = 0x507;
constexpr uint16_t kFlood = 0x508;
constexpr uint16_t kFlooded = 0x509;
constexpr uint16_t kSleep = 0x50A;
constexpr uint16_t kSendBack = 0x50B;
constexpr uint16_t kRecordT = 0x50C;
constexpr uint16_t kCountT = 0x50D;
constexpr uint16_t kThrow = 0x50E;
constexpr uint16_t kOpen = 0x50F;
constexpr uint16_t kClose = 0x510;
constexpr uint16_t kReplace = 0x511;
constexpr uint16_t kFloodSend = 0x512;

// A running win16_peer with a pipe on its stdout.
class Peer {
 public:
  explicit Peer(std::vector<std::string> args) {
    args.insert(args.begin(), WIN16_PEER);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Peer() {
    Kill();
    ::close(out_);
  }

  // The next line the peer prints (empty after 20 s or at its end). PUMP:
  // serve our own windows while waiting (what a program does); without,
  // nothing of the session is read meanwhile.
  std::string Line(bool pump = true) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Keep serving our own windows while the peer starts.
      if (pump) ProcessMessages();
      if (::poll(&p, 1, 20) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // The number after "WORD " in the next line, or 0.
  int Value(const std::string& word, bool pump = true) {
    std::string l = Line(pump);
    if (l.rfind(word + " ", 0) != 0) {
      ADD_FAILURE() << "peer said: " << l;
      return 0;
    }
    return std::atoi(l.c_str() + word.size() + 1);
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Reap();
  }
  int Reap() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    ::setenv("KELVO_SESSION_DIR", dir_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(JoinSession("TESTER", &error)) << error;
  }
  void TearDown() override {
    LeaveSession();
    ::unsetenv("KELVO_SESSION_DIR");
  }

  std::vector<std::string> BlockFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n.size() == 5 && n[0] == 'g' && n.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos)
        out.push_back(n);
    }
    return out;
  }

  testsupport::TempDir tmp_{"kelvo-session"};  // removed with the fixture
  std::string dir_;
};

TEST_F(Session, FindsTheWindowOfAnotherProgramByModuleAndCaption) {
  Peer peer({"serve", "QUELM", "tarvo Stammdaten"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_NE(hwnd, 0);
  HWND mine = RegisterWindow("Stammdaten auch hier", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });

  // The suite link's walk: first task named QUELM, first window with the word.
  HWND found = 0;
  HINSTANCE instance = 0;
  TASKENTRY te;
  for (bool ok = TaskFirst(te); ok && found == 0; ok = TaskNext(te)) {
    if (te.szModule != "QUELM") continue;
    EXPECT_EQ(te.pid, peer.pid());
    instance = te.hInst;
    EnumTaskWindows(
        te.hTask,
        [&](HWND h, LPARAM) {
          if (GetWindowText(h).find("Stammdaten") == std::string::npos) return true;
          found = h;
          return false;
        },
        0);
  }
  EXPECT_EQ(found, hwnd);
  EXPECT_NE(found, mine);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetWindowText(hwnd), "tarvo Stammdaten");
  EXPECT_EQ(GetWindowModuleName(hwnd), "QUELM");
  EXPECT_EQ(GetModuleUsage(instance), 1);

  const std::string sock = dir_ + "/p" + std::to_string(peer.pid()) + ".sock";
  EXPECT_TRUE(fs::exists(sock));
  peer.Kill();  // ends without leaving the session
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(GetWindowText(hwnd), "");
  EXPECT_FALSE(PostMessage(hwnd, kRecord, 0, 0));
  EXPECT_EQ(TrySendMessage(hwnd, kTwice, 0, 0), std::nullopt);
  EXPECT_EQ(GetModuleUsage(instance), 0);
  for (bool ok = TaskFirst(te); ok; ok = TaskNext(te)) EXPECT_NE(te.szModule, "QUELM");
  EXPECT_FALSE(fs::exists(sock)) << "reclaimed with its task";
  DestroyWindow(mine);
}

TEST_F(Session, HandlesAreUniqueAmongPrograms) {
  Peer a({"serve", "A", "a"});
  Peer b({"serve", "B", "b"});
  std::set<HWND> all = {static_cast<HWND>(a.Value("HWND")), static_cast<HWND>(b.Value("HWND"))};
  for (int i = 0; i < 5; ++i)
    all.insert(RegisterWindow("w", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; }));
  EXPECT_EQ(all.size(), 7u);
  EXPECT_EQ(all.count(0), 0u);

  Peer c({"alloc", "16"});
  const HGLOBAL theirs = static_cast<HGLOBAL>(c.Value("BLOCK"));
  std::set<HGLOBAL> blocks = {theirs};
  for (int i = 0; i < 5; ++i) blocks.insert(GlobalAlloc(GMEM_MOVEABLE, 8));
  EXPECT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks.count(0), 0u);
}

TEST_F(Session, ProgramsRegisteringAtOnceGetDistinctHandles) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(std::make_unique<Peer>(std::vector<std::string>{"windows", "50"}));
  std::set<HWND> all;
  for (int i = 0; i < 50; ++i)
    all.insert(RegisterWindow("w", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; }));
  for (auto& p : peers) {
    std::istringstream in(p->Line());
    std::string word;
    in >> word;
    EXPECT_EQ(word, "HANDLES");
    int h;
    while (in >> h) all.insert(static_cast<HWND>(h));
  }
  EXPECT_EQ(all.size(), 200u);
  EXPECT_EQ(all.count(0), 0u);
  for (HWND h : all) EXPECT_TRUE(IsWindow(h)) << h;
}

TEST_F(Session, AGarbledRegistryIsStartedAfresh) {
  LeaveSession();
  std::ofstream(dir_ + "/registry", std::ios::binary) << "KWR1\x05\x00garbage";
  ASSERT_TRUE(JoinSession("TESTER"));
  HWND h = RegisterWindow("w", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 3; });
  ASSERT_NE(h, 0);
  EXPECT_EQ(GetWindowText(h), "w");
  TASKENTRY te;
  ASSERT_TRUE(TaskFirst(te));
  EXPECT_EQ(te.szModule, "TESTER");
  EXPECT_FALSE(TaskNext(te));
}

TEST_F(Session, PostedMessagesArriveInOrder) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  constexpr int kPosts = 3000;  // more than one socket buffer holds
  for (int i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessage(hwnd, kRecord, static_cast<WPARAM>(i), 0)) << i;
  EXPECT_EQ(SendMessage(hwnd, kCount, 0, 0), kPosts);
}

TEST_F(Session, PostsFromSeveralThreadsKeepTheirOrder) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (WPARAM t = 0; t < 4; ++t) {
    threads.emplace_back([hwnd, t] {
      for (LPARAM i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessage(hwnd, kRecordT, t, i));
    });
  }
  // Meanwhile this thread pumps, as the GUI thread would.
  for (int i = 0; i < 20; ++i) {
    ProcessMessages();
    WaitMessage(5);
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(SendMessage(hwnd, kCountT, 0, 0), 4 * kPerThread);
}

TEST_F(Session, TwoProgramsFloodingEachOtherDoNotBlock) {
  std::vector<WPARAM> got;
  HWND mine = RegisterWindow("flooded", "TESTER", [&](HWND, uint16_t m, WPARAM w, LPARAM) -> LRESULT {
    if (m == kFlooded) got.push_back(w);
    return 0;
  });
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  constexpr int kPosts = 3000;  // both socket buffers fill while neither pumps
  ASSERT_TRUE(PostMessage(hwnd, kFlood, kPosts, mine));
  for (int i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessage(hwnd, kRecord, static_cast<WPARAM>(i), 0)) << i;
  EXPECT_EQ(SendMessage(hwnd, kCount, 0, 0), kPosts);
  while (got.size() < static_cast<std::size_t>(kPosts) && WaitMessage(5000)) ProcessMessages();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(got[i], static_cast<WPARAM>(i));
}

TEST_F(Session, SendTimeoutAndTheLateAnswer) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  const auto start = Clock::now();
  EXPECT_EQ(TrySendMessage(hwnd, kSleep, 2000, 0, 50), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << "gave up at the timeout";
  // The answer that comes late is not taken for the next one.
  EXPECT_EQ(SendMessage(hwnd, kTwice, 4, 1), 9);
  EXPECT_EQ(SendMessage(hwnd, kSleep, 1, 0), 1);
}

TEST_F(Session, SendReturnsTheResult) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  struct Case {
    WPARAM w;
    LPARAM l;
  };
  for (Case c : {Case{0, 0}, Case{21, 5}, Case{0xFFFF, -1}, Case{1, 0x7FFFFFF0}, Case{0, INT32_MIN}}) {
    const LRESULT want = static_cast<LRESULT>(static_cast<uint32_t>(c.w) * 2 + static_cast<uint32_t>(c.l));
    EXPECT_EQ(SendMessage(hwnd, kTwice, c.w, c.l), want) << c.w << " " << c.l;
    EXPECT_EQ(TrySendMessage(hwnd, kTwice, c.w, c.l, 5000), want);
  }
  EXPECT_EQ(TrySendMessage(0x7777, kTwice, 1, 1), std::nullopt);  // no such window
}

TEST_F(Session, SendToAProgramThatDiesMidCallFails) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  const auto start = Clock::now();
  EXPECT_EQ(TrySendMessage(hwnd, kDie, 0, 0, 60000), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "waited for the timeout, not for the end";
  EXPECT_EQ(WEXITSTATUS(peer.Reap()), 7);
  EXPECT_EQ(SendMessage(hwnd, kTwice, 1, 1), 0);
  EXPECT_FALSE(PostMessage(hwnd, kRecord, 0, 0));
}

TEST_F(Session, SendsAndPostsFollowTheRegistry) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_EQ(SendMessage(hwnd, kTwice, 1, 1), 3);  // connected, the registry read
  // A window the program registers later is reached over the same
  // connection.
  const HWND more = static_cast<HWND>(SendMessage(hwnd, kOpen, 0, 0));
  ASSERT_NE(more, 0);
  EXPECT_EQ(TrySendMessage(more, kTwice, 2, 1), 5);
  EXPECT_TRUE(PostMessage(more, kRecord, 0, 0));
  // Once destroyed, it is neither sent nor posted to, though its program
  // runs on.
  ASSERT_EQ(SendMessage(hwnd, kClose, 0, more), 1);
  EXPECT_EQ(TrySendMessage(more, kTwice, 2, 1), std::nullopt);
  EXPECT_EQ(SendMessage(more, kTwice, 2, 1), 0);
  EXPECT_FALSE(PostMessage(more, kRecord, 0, 0));
  EXPECT_FALSE(IsWindow(more));
  EXPECT_EQ(SendMessage(hwnd, kTwice, 2, 2), 6);
}

TEST_F(Session, AProgramRunningItselfAnewIsReachedAnew) {
  Peer peer({"serve", "P", "p"});
  const HWND first = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_EQ(SendMessage(first, kTwice, 1, 1), 3);  // a connection to the first image
  ASSERT_TRUE(PostMessage(first, kReplace, 0, 0));
  // The same process (pid and start time) with new windows: our connection
  // to it has been closed by its far end, unnoticed so far (nothing read).
  const HWND second = static_cast<HWND>(peer.Value("HWND", false));
  ASSERT_NE(second, 0);
  ASSERT_NE(second, first);
  EXPECT_EQ(TrySendMessage(second, kTwice, 3, 1, 20000), 7);
  EXPECT_EQ(TrySendMessage(first, kTwice, 3, 1, 20000), std::nullopt) << "its window went with the old image";
  EXPECT_TRUE(PostMessage(second, kRecord, 0, 0));
  EXPECT_EQ(SendMessage(second, kCount, 0, 0), 1);
  // Ended for good: a send and a post over the connection fail at once.
  peer.Kill();
  EXPECT_EQ(TrySendMessage(second, kTwice, 3, 1, 20000), std::nullopt);
  EXPECT_FALSE(PostMessage(second, kRecord, 0, 0));
}

TEST_F(Session, AHandlerSeesWhatStillWaits) {
  // Posts and then a send wait in our socket, all read by one
  // ProcessMessages. While a handler runs, the event descriptor shows what
  // still waits (a nested loop of the handler is woken by it); once all is
  // delivered it is quiet.
  constexpr int kPosts = 40;  // fewer than a connection holds unread
  int posts = 0;
  int inSend = -1, inFirstPost = -1;
  auto waiting = [] {
    pollfd pfd{MessageEventFd(), POLLIN, 0};
    return ::poll(&pfd, 1, 0);
  };
  HWND mine = RegisterWindow("flooded", "TESTER", [&](HWND, uint16_t m, WPARAM, LPARAM) -> LRESULT {
    if (m == kBack) inSend = waiting();
    if (m == kFlooded && posts++ == 0) inFirstPost = waiting();
    return 0;
  });
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_TRUE(PostMessage(hwnd, kFloodSend, kPosts, mine));
  ASSERT_EQ(peer.Line(false), "FLOODED");
  EXPECT_EQ(ProcessMessages(), static_cast<std::size_t>(kPosts));
  EXPECT_EQ(inSend, 1) << "the posts waited while the send's handler ran";
  EXPECT_EQ(inFirstPost, 1) << "the other posts waited while the first one's handler ran";
  EXPECT_EQ(posts, kPosts);
  EXPECT_EQ(waiting(), 0) << "drained";
  DestroyWindow(mine);
}

TEST_F(Session, AHandlerThatThrowsStillAnswers) {
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  EXPECT_EQ(TrySendMessage(hwnd, kThrow, 0, 0, 20000), std::nullopt);
  EXPECT_EQ(peer.Line(), "CAUGHT Fehler im Handler") << "the exception reached the program";
  EXPECT_EQ(SendMessage(hwnd, kTwice, 2, 0), 4);
}

TEST_F(Session, ReentrantSendWhileWaiting) {
  std::vector<std::pair<uint16_t, WPARAM>> log;
  std::vector<int> senders;
  HWND mine = RegisterWindow("back", "TESTER", [&](HWND, uint16_t m, WPARAM w, LPARAM) -> LRESULT {
    log.emplace_back(m, w);
    senders.push_back(CurrentMessageSender());
    return m == kBack ? w + 7 : 0;
  });
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_TRUE(PostMessage(mine, WM_USER, 99, 0));  // waits: only sends are delivered meanwhile
  EXPECT_EQ(SendMessage(hwnd, kCallBack, 5, mine), 1012);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], std::make_pair(kBack, WPARAM{5}));
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_EQ(log.back(), std::make_pair(uint16_t{WM_USER}, WPARAM{99}));
  EXPECT_EQ(senders, (std::vector<int>{peer.pid(), ::getpid()}));
  EXPECT_EQ(CurrentMessageSender(), 0);
}

TEST_F(Session, TwoProgramsSendingToEachOtherAtOnce) {
  std::vector<WPARAM> backs;
  HWND mine = RegisterWindow("cross", "TESTER", [&](HWND, uint16_t m, WPARAM w, LPARAM) -> LRESULT {
    if (m == kBack) backs.push_back(w);
    return 0;
  });
  Peer peer({"serve", "P", "p"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  for (WPARAM i = 0; i < 50; ++i) {
    // The peer's send to us and ours to it cross; each serves the other's
    // while it waits.
    ASSERT_TRUE(PostMessage(hwnd, kSendBack, i, mine));
    ASSERT_EQ(TrySendMessage(hwnd, kTwice, i, 0, 20000), static_cast<LRESULT>(2 * i)) << i;
  }
  while (backs.size() < 50 && WaitMessage(5000)) ProcessMessages();
  ASSERT_EQ(backs.size(), 50u);
  for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(backs[i], i);
}

TEST_F(Session, BlockOfOneProgramLockedReadAndFreedByAnother) {
  Peer peer({"alloc", "608"});
  const HGLOBAL h = static_cast<HGLOBAL>(peer.Value("BLOCK"));
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 608u);
  EXPECT_EQ(GlobalFlags(h), GMEM_DDESHARE);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (uint32_t i = 0; i < 608; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(i ^ 0x5A)) << i;
  EXPECT_EQ(GlobalFree(h), h) << "locked here";
  EXPECT_FALSE(GlobalUnlock(h));

  // Locked once, the block is ours: it outlives its maker.
  peer.Kill();
  ReclaimSession();
  EXPECT_EQ(GlobalSize(h), 608u);
  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_TRUE(BlockFiles().empty());
}

TEST_F(Session, BlocksTellTheirOwner) {
  Peer peer({"alloc", "100"});
  const HGLOBAL h = static_cast<HGLOBAL>(peer.Value("BLOCK"));
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalOwner(h), peer.pid()) << "its maker";
  ASSERT_NE(ResolveFarPointer(MakeFarPointer(h, 0), 100), std::nullopt);
  ReleaseFarPointers();
  EXPECT_EQ(GlobalOwner(h), peer.pid()) << "a peek takes nothing over";
  ASSERT_NE(GlobalLock(h), nullptr);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalOwner(h), ::getpid()) << "taken over by the lock";
  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalOwner(h), 0);
  EXPECT_EQ(GlobalOwner(0), 0);
}

// A caller may cut its request block short (ftruncate) while the service
// reads and fills the record in it: the service must never die of SIGBUS.
TEST_F(Session, APeersBlockCutShortUnderOurFeetGivesNoRecordNeverASignal) {
  Peer peer({"alloc", "8192"});
  const HGLOBAL h = static_cast<HGLOBAL>(peer.Value("BLOCK"));
  ASSERT_NE(h, 0);
  char name[8];
  std::snprintf(name, sizeof name, "g%04X", h);
  const std::string path = dir_ + "/" + name;

  auto rec = ResolveFarPointer(MakeFarPointer(h, 0), 8192);
  ASSERT_NE(rec, std::nullopt);
  EXPECT_EQ((*rec)[8191], static_cast<uint8_t>(8191 ^ 0x5A));
  ASSERT_EQ(::truncate(path.c_str(), 64 + 100), 0);  // the caller shrinks it to 100 bytes
  // Read and fill the whole record as a service does; in a child, so that a
  // signal fails the test instead of ending it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned sum = 0;
    for (uint8_t& b : *rec) sum += b;
    for (uint8_t& b : *rec) b = static_cast<uint8_t>(sum);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // Filled here: the write-back stays inside the shortened file.
  (*rec)[0] = 'A';
  (*rec)[5000] = 'B';
  ReleaseFarPointers();
  EXPECT_EQ(fs::file_size(path), 64u + 100u) << "the write-back must not grow the file";
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_GE(bytes.size(), 65u);
  EXPECT_EQ(bytes[64], 'A');

  // Asked again, the record no longer fits: no record.
  EXPECT_EQ(ResolveFarPointer(MakeFarPointer(h, 0), 8192), std::nullopt);
  auto small = ResolveFarPointer(MakeFarPointer(h, 0), 100);
  ASSERT_NE(small, std::nullopt);
  EXPECT_EQ((*small)[0], 'A');
  ReleaseFarPointers();
  // Locking it (a hand-over) reads what is there, too.
  ASSERT_EQ(::truncate(path.c_str(), 64 + 10), 0);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalSize(h), 10u);
  EXPECT_EQ(p[0], 'A');
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

// A caller's end of a connection to this program, driven by hand: packets
// as the bus writes them ("KWM1", type, status, window, sequence, message,
// wParam, lParam, result; 24 bytes).
class RawCaller {
 public:
  explicit RawCaller(const std::string& socketPath) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, socketPath.c_str(), sizeof sa.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~RawCaller() { ::close(fd_); }
  bool connected() const { return connected_; }
  // A send to HWND; false when the socket takes no more (or has failed).
  bool Send(HWND hwnd, uint32_t seq) {
    uint8_t p[24] = {'K', 'W', 'M', '1', 2, 0, static_cast<uint8_t>(hwnd), static_cast<uint8_t>(hwnd >> 8)};
    std::memcpy(p + 8, &seq, 4);
    return ::send(fd_, p, sizeof p, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof p);
  }
  // True when an answer is there to read (it is read).
  bool Answered() {
    uint8_t buf[32];
    return ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) == 24;
  }
  // The other end has closed the connection (what is unread aside).
  bool HungUp() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST_F(Session, ACallerThatDoesNotReadItsAnswersHoldsUpNoOtherCaller) {
  HWND mine = RegisterWindow("dienst", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 7; });
  const std::string sock = dir_ + "/p" + std::to_string(::getpid()) + ".sock";
  RawCaller greedy(sock), polite(sock);
  ASSERT_TRUE(greedy.connected() && polite.connected());
  ::testing::internal::CaptureStderr();
  const auto start = Clock::now();
  // The greedy caller sends as long as its socket takes it, never reading;
  // we answer what came each time, until our answers fill its socket.
  uint32_t seq = 0;
  for (int round = 0; round < 6 && !greedy.HungUp(); ++round) {
    while (greedy.Send(mine, ++seq)) {
    }
    ProcessMessages();
  }
  ASSERT_TRUE(polite.Send(mine, 1));
  bool answered = false;
  while (!answered && Clock::now() - start < std::chrono::seconds(20)) {
    ProcessMessages();
    answered = polite.Answered();
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto took = Clock::now() - start;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(answered);
  EXPECT_LT(took, std::chrono::seconds(5)) << "the others waited for the greedy caller";
  EXPECT_TRUE(greedy.HungUp()) << "the greedy caller stays connected";
  EXPECT_NE(err.find("liest seine Antworten nicht"), std::string::npos) << err;
  DestroyWindow(mine);
}

TEST_F(Session, ConnectionsOfOneProgramAreBounded) {
  HWND mine = RegisterWindow("dienst", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 7; });
  const std::string sock = dir_ + "/p" + std::to_string(::getpid()) + ".sock";
  std::vector<std::unique_ptr<RawCaller>> callers;
  for (int i = 0; i < 12; ++i) callers.push_back(std::make_unique<RawCaller>(sock));
  ::testing::internal::CaptureStderr();
  ProcessMessages();
  const std::string err = ::testing::internal::GetCapturedStderr();
  int open = 0, refused = 0;
  for (auto& c : callers) (c->HungUp() ? refused : open) += 1;
  EXPECT_EQ(open, 8);
  EXPECT_EQ(refused, 4);
  EXPECT_NE(err.find("Verbindungen zu diesem Programm offen; weitere werden abgewiesen"), std::string::npos) << err;
  // The ones kept are served.
  ASSERT_TRUE(callers[0]->Send(mine, 1));
  bool answered = false;
  for (int i = 0; i < 400 && !answered; ++i) {
    ProcessMessages();
    answered = callers[0]->Answered();
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(answered);
  DestroyWindow(mine);
}

TEST_F(Session, ProgramsRenameOnlyTheirOwnWindows) {
  Peer peer({"serve", "QUELM", "tarvo Stammdaten"});
  const HWND theirs = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_NE(theirs, 0);
  EXPECT_FALSE(SetWindowText(theirs, "nicht mehr"));
  EXPECT_EQ(GetWindowText(theirs), "tarvo Stammdaten");
  HWND mine = RegisterWindow("alt", "TESTER", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });
  EXPECT_TRUE(SetWindowText(mine, "neu"));
  EXPECT_EQ(GetWindowText(mine), "neu");
  DestroyWindow(mine);
}

TEST_F(Session, BlocksOfAKilledProgramAreReclaimed) {
  for (bool sweep : {true, false}) {
    Peer peer({"alloc", "100"});
    const HGLOBAL h = static_cast<HGLOBAL>(peer.Value("BLOCK"));
    ASSERT_NE(h, 0);
    ASSERT_EQ(BlockFiles().size(), 1u);
    peer.Kill();
    if (sweep) {
      ReclaimSession();
      EXPECT_TRUE(BlockFiles().empty());
    }
    // Without a sweep the first look at the block finds its owner gone.
    EXPECT_EQ(GlobalLock(h), nullptr) << "sweep " << sweep;
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_TRUE(BlockFiles().empty());
  }
}

TEST_F(Session, FarPointersReachTheRecordInTheCallersBlock) {
  Peer peer({"serve", "QUELM", "tarvo Stammdaten"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, 64);
  HGLOBAL freed = GlobalAlloc(GMEM_DDESHARE, 64);
  ASSERT_EQ(GlobalFree(freed), 0);

  // Garbage never crashes the service and never resolves.
  const uint32_t garbage[] = {0,
                              1,
                              0xFFFFFFFFu,
                              0x0000FFFFu,
                              MakeFarPointer(freed, 0),
                              MakeFarPointer(h, 36),  // 29 bytes would end past 64
                              MakeFarPointer(h, 0xFFFF),
                              MakeFarPointer(0xFFFF, 0)};
  for (uint32_t g : garbage) EXPECT_EQ(SendMessage(hwnd, kFill, 0, static_cast<LPARAM>(g)), 0) << std::hex << g;

  // A good one is filled in place, seen here at once.
  EXPECT_EQ(SendMessage(hwnd, kFill, 0, static_cast<LPARAM>(MakeFarPointer(h, 35))), 1);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p + 35, "\x02OK", 3), 0);
  GlobalUnlock(h);
  // Resolving did not take the caller's block over.
  peer.Kill();
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(Session, RepliesWakeTheEventDescriptor) {
  std::vector<std::string> got;
  int sender = 0;
  HWND mine = RegisterWindow("client", "TESTER", [&](HWND, uint16_t m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != 3025 || l != 3035) return 0;
    sender = CurrentMessageSender();
    auto* p = static_cast<char*>(GlobalLock(w));
    if (p != nullptr) got.emplace_back(p + 1, static_cast<std::size_t>(p[0]));
    GlobalUnlock(w);
    EXPECT_EQ(GlobalFree(w), 0);
    return 0;
  });
  const int fd = MessageEventFd();
  ASSERT_GE(fd, 0);
  pollfd pfd{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "nothing waits yet";
  EXPECT_FALSE(WaitMessage(0));

  Peer peer({"serve", "QUELM", "tarvo Stammdaten"});
  const HWND hwnd = static_cast<HWND>(peer.Value("HWND"));
  ASSERT_TRUE(PostMessage(hwnd, kHandOver, mine, 0));
  EXPECT_EQ(::poll(&pfd, 1, 20000), 1);
  EXPECT_TRUE(WaitMessage(20000));
  EXPECT_EQ(ProcessMessages(), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "\xDC" "bergabe");
  EXPECT_EQ(sender, peer.pid()) << "the hand-over came from the peer";
  EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "drained";

  // A post to ourselves wakes it too.
  ASSERT_TRUE(PostMessage(mine, WM_USER, 0, 0));
  EXPECT_EQ(::poll(&pfd, 1, 0), 1);
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_EQ(::poll(&pfd, 1, 0), 0);
  EXPECT_TRUE(BlockFiles().empty());
}

TEST_F(Session, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as nobody";
  int calls = 0;
  HWND mine = RegisterWindow("target", "TESTER", [&](HWND, uint16_t, WPARAM, LPARAM) -> LRESULT {
    ++calls;
    return 1;
  });
  const std::string sock = dir_ + "/p" + std::to_string(::getpid()) + ".sock";
  {
    // As the session stands, nobody does not even reach the socket.
    Peer intruder({"intruder", sock, std::to_string(mine)});
    EXPECT_EQ(intruder.Line(), "REFUSED connect");
  }
  // Opened up by mistake: the credentials still keep it out.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);
  {
    Peer intruder({"intruder", sock, std::to_string(mine)});
    EXPECT_EQ(intruder.Line(), "REFUSED dropped");
  }
  ProcessMessages();
  EXPECT_EQ(calls, 0);
  ::chmod(dir_.c_str(), 0700);
}

TEST(SessionDirectory, UnsafeDirectoriesAreRefused) {
  const testsupport::TempDir tmp("kelvo-sdir");
  const std::string base = tmp.path();
  const std::string open = base + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  const std::string link = base + "/link";
  const std::string real = base + "/real";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  const std::string file = base + "/file";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));

  for (const std::string& d : {open, link, file}) {
    ::setenv("KELVO_SESSION_DIR", d.c_str(), 1);
    std::string error;
    EXPECT_FALSE(JoinSession("T", &error)) << d;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(InSession());
  }
  // A new directory is made private.
  const std::string fresh = base + "/fresh";
  ::setenv("KELVO_SESSION_DIR", fresh.c_str(), 1);
  ASSERT_TRUE(JoinSession("T"));
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE, 4);
  char name[8];
  std::snprintf(name, sizeof name, "g%04X", h);
  ASSERT_EQ(::stat((fresh + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((fresh + "/p" + std::to_string(::getpid()) + ".sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  LeaveSession();
  EXPECT_FALSE(fs::exists(fresh + "/" + name)) << "leaving frees the blocks we own";
  ::unsetenv("KELVO_SESSION_DIR");
}

TEST(SessionDirectory, Default) {
  ::setenv("KELVO_SESSION_DIR", "/x/y", 1);
  EXPECT_EQ(SessionDirectory(), "/x/y");
  ::unsetenv("KELVO_SESSION_DIR");
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(SessionDirectory(), "/run/user/1000/kelvo-session");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SessionDirectory(), "/tmp/kelvo-" + std::to_string(::getuid()));
}

}  // namespace
