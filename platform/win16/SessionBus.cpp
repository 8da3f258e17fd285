// The message bus of a user session: windows of all programs of the user in
// one registry, messages between programs over Unix-domain sockets.
//
// Every program of the session listens on p<pid>.sock in the session
// directory (SOCK_SEQPACKET: one message per packet, in order, and the end
// of a peer is seen as the end of the connection). To reach a window of
// another program, a program connects once to that program's socket and
// keeps the connection; posts, sends and the answers to its sends travel on
// it. Messages from one program to another thus arrive in the order they
// were posted.
//
// Peers: the directory is closed to other users, and besides every accepted
// connection is checked with SO_PEERCRED: a peer of another uid is dropped
// before anything it sent is read. The other way round, a connection we open
// must lead to the pid the registry names, of our uid.
//
// Sending: the sender writes a SEND packet and waits for the REPLY with its
// sequence number. While it waits it reads all its connections: sent
// messages from others are delivered at once (so that A sending to B while B
// sends to A, or B sending back to A from its handler, cannot dead-lock),
// posted ones are queued for the next ProcessMessages, answers to other
// (nested) sends are kept for their waiters. When the connection ends
// before the answer, the receiver has gone away and the send fails.
//
// The cost of a send is what the suite's synchronous requests pay each
// time, so its path does without system calls it can spare: a window is
// looked up in the registry as read last (a window its program no longer
// has is answered kNoWindow, and only then is the file read afresh; posts,
// which get no answer, always check the file); a connection whose far end
// has closed shows when written to (EPIPE), and is then read out, dropped
// and the packet sent over a new one; epoll names the connections to read,
// and a connection is read in batches (recvmmsg); the queue's event
// descriptor is only raised for what still waits when a handler runs or
// the call returns, not for a message delivered at once.
//
// Posting never waits for the receiver to handle the message. Should its
// socket buffer be full (it does not pump), the sender keeps reading its own
// connections meanwhile, so that two programs posting to each other cannot
// block each other, and gives up after 10 seconds.
//
// Answering never waits: a program that sends and does not read its answers
// must not hold up the others (a service answers one caller after the
// other). An answer that does not fit into the caller's socket waits in that
// connection's own queue, which is written out as the caller reads; a caller
// with more than kMaxPendingAnswers unread answers reads none at all and is
// disconnected (its sends fail).
//
// Connections: a well-behaved program keeps one connection to each other
// program. More than kMaxConnectionsPerPeer from one program, or more than
// kMaxConnections in all, are refused at once with a line on standard
// error, so that no caller can use up our descriptors (which every table,
// block and file of ours needs too).
#include "platform/win16/FarPointer.h"
#include "platform/win16/Messages.h"
#include "platform/win16/SessionCore.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace win16::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPacketMagic = 0x314D574Bu;  // "KWM1"
enum : uint8_t { kPost = 1, kSend = 2, kReply = 3 };
enum : uint8_t { kOk = 0, kNoWindow = 1, kFailed = 2 };

struct Packet {
  uint32_t magic = kPacketMagic;
  uint8_t type = 0;
  uint8_t status = kOk;
  uint16_t hwnd = 0;
  uint32_t seq = 0;
  uint16_t msg = 0;
  uint16_t wParam = 0;
  int32_t lParam = 0;
  int32_t result = 0;
};
static_assert(sizeof(Packet) == 24);

constexpr int kPostPatienceMs = 10000;
constexpr std::size_t kMaxPendingAnswers = 64;
constexpr std::size_t kMaxConnectionsPerPeer = 8;
constexpr std::size_t kMaxConnections = 256;
constexpr int kEvents = 64;  // ready descriptors taken from epoll at once

void Complain(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool FillSockaddr(const std::string& path, sockaddr_un& sa) {
  std::memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return false;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  return true;
}

class SessionBus final : public MessageBus {
 public:
  SessionBus(std::shared_ptr<SessionCore> core, std::string module) : core_(std::move(core)), module_(std::move(module)) {}

  bool Start(std::string* error, int* runningPid) {
    const std::string path = core_->SocketPath(core_->self().pid);
    sockaddr_un sa;
    if (!FillSockaddr(path, sa)) return Fail(error, "Pfad des Sitzungs-Sockets ist zu lang: " + path);
    listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
    ::unlink(path.c_str());  // left by an ended process of our pid
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
      return Fail(error, "bind " + path + ": " + std::strerror(errno));
    ::chmod(path.c_str(), 0600);
    if (::listen(listen_fd_, 64) != 0) return Fail(error, std::string("listen: ") + std::strerror(errno));
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wait_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_fd_ < 0 || wait_fd_ < 0 || event_fd_ < 0)
      return Fail(error, std::string("epoll: ") + std::strerror(errno));
    Watch(listen_fd_);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = event_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, event_fd_, &ev);

    SessionCore::Guard g(*core_);
    RegistryData d = core_->ReadRegistry();
    std::erase_if(d.tasks, [&](const TaskRecord& t) { return t.proc.pid == core_->self().pid; });
    std::erase_if(d.windows, [&](const WindowRecord& w) { return w.proc.pid == core_->self().pid; });
    // Checked under the lock that the registration below holds too: of two
    // programs that start at once, one finds the other.
    if (runningPid) {
      for (const TaskRecord& other : d.tasks) {
        if (other.proc.pid != core_->self().pid && ::strcasecmp(other.module.c_str(), module_.c_str()) == 0) {
          *runningPid = other.proc.pid;
          return Fail(error, module_ + " läuft schon in dieser Sitzung (Prozess " + std::to_string(other.proc.pid) +
                                 ")");
        }
      }
    }
    HTASK t = d.lastTask;
    for (uint32_t tries = 0; tries <= 0x7FFF; ++tries) {
      t = static_cast<HTASK>(t < kFirstTaskHandle || t == 0xFFFF ? kFirstTaskHandle : t + 1);
      if (d.FindTask(t) == nullptr) {
        task_ = t;
        break;
      }
    }
    if (task_ == 0) return Fail(error, "Keine freie Task-Nummer in der Sitzung");
    d.lastTask = task_;
    d.tasks.push_back({task_, core_->self(), module_});
    if (!core_->WriteRegistry(d)) return Fail(error, "Registry der Sitzung kann nicht geschrieben werden");
    return true;
  }

  ~SessionBus() override {
    if (task_ != 0) {
      SessionCore::Guard g(*core_);
      RegistryData d = core_->ReadRegistry();
      std::erase_if(d.tasks, [&](const TaskRecord& t) { return t.proc == core_->self(); });
      std::erase_if(d.windows, [&](const WindowRecord& w) { return w.proc == core_->self(); });
      core_->WriteRegistry(d);
    }
    for (auto& [fd, c] : conns_) ::close(fd);
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
      ::unlink(core_->SocketPath(core_->self().pid).c_str());
    }
    if (spare_fd_ >= 0) ::close(spare_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (wait_fd_ >= 0) ::close(wait_fd_);
    if (event_fd_ >= 0) ::close(event_fd_);
  }

  HTASK Task() const { return task_; }

  HWND RegisterWindow(std::string caption, std::string module, MessageHandler handler) override {
    if (!handler) return 0;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    SessionCore::Guard g(*core_);
    RegistryData d = core_->ReadRegistry();
    HWND h = d.lastWindow;
    bool found = false;
    for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
      h = static_cast<HWND>(h == 0xFFFF ? 1 : h + 1);
      if (d.FindWindow(h) == nullptr && windows_.find(h) == windows_.end()) {
        found = true;
        break;
      }
    }
    if (!found) return 0;
    d.lastWindow = h;
    d.windows.push_back({h, core_->self(), module, caption});
    if (!core_->WriteRegistry(d)) return 0;
    auto e = std::make_shared<Entry>();
    e->handler = std::move(handler);
    windows_.emplace(h, std::move(e));
    return h;
  }

  bool DestroyWindow(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (windows_.erase(hwnd) == 0) return false;  // only our own windows
    std::erase_if(queue_, [hwnd](const Posted& p) { return p.hwnd == hwnd; });
    SessionCore::Guard g(*core_);
    RegistryData d = core_->ReadRegistry();
    std::erase_if(d.windows, [hwnd](const WindowRecord& w) { return w.hwnd == hwnd; });
    core_->WriteRegistry(d);
    return true;
  }

  bool IsWindow(HWND hwnd) override {
    if (hwnd == 0) return false;
    {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      if (windows_.count(hwnd)) return true;
    }
    return Lookup(hwnd).has_value();
  }

  std::string GetWindowText(HWND hwnd) override {
    auto w = Lookup(hwnd);
    return w ? w->caption : std::string();
  }

  bool SetWindowText(HWND hwnd, std::string caption) override {
    SessionCore::Guard g(*core_);
    RegistryData d = core_->ReadRegistry();
    for (auto& w : d.windows) {
      if (w.hwnd == hwnd) {
        // Captions are how the suite finds its services ("Stammdaten"): a
        // program renames only its own windows.
        if (!(w.proc == core_->self())) return false;
        w.caption = std::move(caption);
        return core_->WriteRegistry(d);
      }
    }
    return false;
  }

  std::string GetWindowModuleName(HWND hwnd) override {
    auto w = Lookup(hwnd);
    return w ? w->module : std::string();
  }

  LRESULT SendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) override {
    return TrySendMessage(hwnd, msg, wParam, lParam, -1).value_or(0);
  }

  std::optional<LRESULT> TrySendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam,
                                        int timeoutMs) override {
    if (std::shared_ptr<Entry> own = Own(hwnd)) {
      FarPointerScope scope;
      SenderScope sender(core_->self().pid);
      return own->handler(hwnd, msg, wParam, lParam);
    }
    const auto deadline = timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    // First by the registry as read last (no look at the file): a window
    // gone from the program it names is answered kNoWindow without a
    // handler call, and only then is the registry read afresh and the send
    // made again, should the handle now name a window elsewhere.
    for (bool lastRead = true;; lastRead = false) {
      uint64_t connId = 0;
      uint32_t seq = 0;
      bool fromLastRead = false;
      {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        Packet p;
        p.type = kSend;
        p.hwnd = hwnd;
        p.seq = seq = ++last_seq_;
        p.msg = msg;
        p.wParam = wParam;
        p.lParam = lParam;
        if (!Deliver(hwnd, p, lastRead, &connId, &fromLastRead)) {
          UpdateSignal();  // a connection read out on the way may have brought posts
          return std::nullopt;
        }
      }
      const std::optional<Packet> r = AwaitReply(seq, connId, deadline);
      if (!r) return std::nullopt;
      if (r->status == kNoWindow && fromLastRead) continue;
      if (r->status != kOk) return std::nullopt;
      return r->result;
    }
  }

  bool PostMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (windows_.count(hwnd)) {
      queue_.push_back({hwnd, msg, wParam, lParam, core_->self().pid});
      UpdateSignal();
      return true;
    }
    Packet p;
    p.type = kPost;
    p.hwnd = hwnd;
    p.msg = msg;
    p.wParam = wParam;
    p.lParam = lParam;
    // A post has no answer that would tell a stale entry: the registry is
    // checked first.
    const bool ok = Deliver(hwnd, p, false, nullptr, nullptr);
    UpdateSignal();  // see TrySendMessage
    return ok;
  }

  // The answer to our send SEQ on connection CONNID, pumping meanwhile;
  // nothing when the connection ends first or the deadline passes.
  std::optional<Packet> AwaitReply(uint32_t seq, uint64_t connId, Clock::time_point deadline) {
    for (;;) {
      {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        auto it = replies_.find(seq);
        if (it != replies_.end()) {
          Packet r = it->second;
          replies_.erase(it);
          UpdateSignal();  // posts read meanwhile wake the event loop
          return r;
        }
        if (!HasConn(connId)) {
          UpdateSignal();
          return std::nullopt;  // the receiver has gone away
        }
      }
      if (DispatchSends() > 0) continue;
      const auto now = Clock::now();
      if (now >= deadline) {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        abandoned_.push_back(seq);
        UpdateSignal();
        return std::nullopt;
      }
      int wait = 1000;
      if (deadline != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (left < wait) wait = static_cast<int>(left);
      }
      PollOnce(wait);
    }
  }

  std::size_t ProcessPostedMessages() override {
    PollOnce(0);
    DispatchSends(false);
    std::size_t budget;
    {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      budget = queue_.size();
    }
    std::size_t delivered = 0;
    for (; budget > 0; --budget) {
      Posted p;
      std::shared_ptr<Entry> e;
      {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        if (queue_.empty()) break;  // a nested pump took them
        p = queue_.front();
        queue_.pop_front();
        UpdateSignal();  // see DispatchSends
        auto it = windows_.find(p.hwnd);
        if (it == windows_.end()) continue;
        e = it->second;
      }
      {
        FarPointerScope scope;
        SenderScope sender(p.sender);
        e->handler(p.hwnd, p.msg, p.wParam, p.lParam);
      }
      ++delivered;
    }
    std::lock_guard<std::recursive_mutex> lock(mu_);
    UpdateSignal();
    return delivered;
  }

  bool WaitMessage(int timeoutMs) override {
    const auto deadline = timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      PollOnce(0);
      const bool answered = DispatchSends() > 0;
      {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        if (answered || !queue_.empty()) return true;
      }
      const auto now = Clock::now();
      if (now >= deadline) return false;
      int wait = 1000;
      if (deadline != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (left < wait) wait = static_cast<int>(left);
      }
      PollOnce(wait);
    }
  }

  int EventFd() override { return epoll_fd_; }

  std::vector<TaskInfo> Tasks() override {
    RegistryData d = core_->Snapshot();
    std::vector<TaskInfo> out;
    for (const auto& t : d.tasks) out.push_back({t.task, t.task, t.proc.pid, t.module});
    std::sort(out.begin(), out.end(), [](const TaskInfo& a, const TaskInfo& b) { return a.task < b.task; });
    return out;
  }

  std::vector<HWND> TaskWindows(HTASK task) override {
    RegistryData d = core_->Snapshot();
    const TaskRecord* t = d.FindTask(task);
    std::vector<HWND> out;
    if (t == nullptr) return out;
    for (const auto& w : d.windows)
      if (w.proc == t->proc) out.push_back(w.hwnd);
    return out;
  }

  int ModuleUsage(HINSTANCE instance) override {
    if (instance < kFirstTaskHandle) return 0;
    return core_->Snapshot().FindTask(instance) != nullptr ? 1 : 0;
  }

 private:
  struct Entry {
    MessageHandler handler;
  };
  struct Posted {
    HWND hwnd;
    uint16_t msg;
    WPARAM wParam;
    LPARAM lParam;
    int32_t sender;
  };
  struct Conn {
    uint64_t id = 0;
    int32_t pid = 0;
    bool outgoing = false;
    std::deque<Packet> answers;  // answers that did not fit into the caller's socket yet
  };
  struct Incoming {
    uint64_t connId;
    int fd;
    int32_t pid;
    Packet packet;
  };

  static bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
  }

  // Sockets are watched twice: in the set the event loop sees (which also
  // holds the queue's event descriptor) and in the set a waiting send
  // polls, where messages already queued must not wake it again and again.
  void Watch(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    ::epoll_ctl(wait_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
  // Also wakes when the socket takes more (answers wait for it).
  void WatchOut(int fd, bool on) {
    epoll_event ev{};
    ev.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
    ::epoll_ctl(wait_fd_, EPOLL_CTL_MOD, fd, &ev);
  }

  // REQUIRES: mu_. One packet without waiting: 1 sent, 0 the socket is
  // full, -1 the connection failed.
  static int SendNow(int fd, const Packet& p) {
    for (;;) {
      ssize_t n = ::send(fd, &p, sizeof p, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == static_cast<ssize_t>(sizeof p)) return 1;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      return -1;
    }
  }

  // REQUIRES: mu_. Writes out the answers that wait, as far as each
  // caller's socket takes them.
  void FlushAnswers() {
    std::vector<int> waiting;
    for (const auto& [fd, c] : conns_)
      if (!c.answers.empty()) waiting.push_back(fd);
    for (int fd : waiting) {
      Conn& c = conns_.at(fd);
      int rc = 1;
      while (!c.answers.empty() && (rc = SendNow(fd, c.answers.front())) > 0) c.answers.pop_front();
      if (rc < 0) {
        Close(fd);
      } else if (c.answers.empty()) {
        WatchOut(fd, false);
      }
    }
  }

  // REQUIRES: mu_. An answer for the caller on FD, without waiting.
  void QueueAnswer(int fd, const Packet& r) {
    Conn& c = conns_.at(fd);
    if (c.answers.empty()) {
      const int rc = SendNow(fd, r);
      if (rc > 0) return;
      if (rc < 0) {
        Close(fd);
        return;
      }
    }
    if (c.answers.size() >= kMaxPendingAnswers) {
      Complain("Sitzung: Programm " + std::to_string(c.pid) + " liest seine Antworten nicht (" +
               std::to_string(c.answers.size()) + " warten); seine Verbindung wird getrennt.");
      Close(fd);
      return;
    }
    if (c.answers.empty()) WatchOut(fd, true);
    c.answers.push_back(r);
  }

  // A window of the registry whose program still runs.
  std::optional<WindowRecord> Lookup(HWND hwnd) {
    auto reg = core_->Cached();
    const WindowRecord* w = reg->FindWindow(hwnd);
    if (w == nullptr || !(w->proc == core_->self() || IsAlive(w->proc))) return std::nullopt;
    return *w;
  }

  std::shared_ptr<Entry> Own(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }

  bool HasConn(uint64_t id) const {
    for (const auto& [fd, c] : conns_)
      if (c.id == id) return true;
    return false;
  }

  // REQUIRES: mu_. Writes P to the program of window HWND. LASTREAD: the
  // registry as read last may name that program (a send, whose answer
  // tells a stale entry; *fromLastRead then says whether it did). A
  // connection whose far end has closed (its program ended, perhaps
  // replaced by one with the same pid) shows when written to: it is read
  // out and dropped, and the packet goes once more, by the registry, over
  // a new connection. *connId: the connection it went on.
  bool Deliver(HWND hwnd, const Packet& p, bool lastRead, uint64_t* connId, bool* fromLastRead) {
    for (int tries = 0; tries < 2; ++tries) {
      bool kept = false, stale = false;
      const int fd = ConnectToWindow(hwnd, lastRead && tries == 0, kept, stale);
      if (fd < 0) return false;
      const uint64_t id = conns_.at(fd).id;
      const Sent rc = Write(fd, p);
      if (rc == Sent::kWritten) {
        if (connId) *connId = id;
        if (fromLastRead) *fromLastRead = stale;
        return true;
      }
      if (rc == Sent::kFailed || !kept) return false;
    }
    return false;
  }

  // REQUIRES: mu_. The connection to the program of a window of another
  // program; -1 when the window or its program is gone. LASTREAD: an open
  // connection to the program the registry as read last names will do
  // (*fromLastRead set); otherwise the registry is checked. *kept: an
  // open connection, not a new one.
  int ConnectToWindow(HWND hwnd, bool lastRead, bool& kept, bool& fromLastRead) {
    if (hwnd == 0) return -1;
    // An open connection is proof enough that the program runs: its end
    // would have closed it (seen when we write to it, see Deliver).
    if (lastRead) {
      if (auto last = core_->LastRead()) {
        const WindowRecord* w = last->FindWindow(hwnd);
        if (w != nullptr && w->proc.pid != core_->self().pid) {
          auto it = out_.find(w->proc.pid);
          if (it != out_.end()) {
            kept = fromLastRead = true;
            return it->second;
          }
        }
      }
    }
    auto reg = core_->Cached();
    const WindowRecord* w = reg->FindWindow(hwnd);
    if (w == nullptr || w->proc.pid == core_->self().pid) return -1;
    auto it = out_.find(w->proc.pid);
    if (it != out_.end()) {
      kept = true;
      return it->second;
    }
    if (!IsAlive(w->proc)) return -1;
    sockaddr_un sa;
    if (!FillSockaddr(core_->SocketPath(w->proc.pid), sa)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int rc;
    for (int tries = 0;; ++tries) {
      rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      if (rc == 0 || (errno != EAGAIN && errno != EINTR) || tries > 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // its backlog is full
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (rc != 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
        cred.pid != w->proc.pid) {
      ::close(fd);
      return -1;
    }
    Conn c;
    c.id = ++last_conn_;
    c.pid = w->proc.pid;
    c.outgoing = true;
    conns_.emplace(fd, c);
    out_.emplace(c.pid, fd);
    Watch(fd);
    return fd;
  }

  // REQUIRES: mu_.
  void Close(int fd) {
    auto it = conns_.find(fd);
    if (it == conns_.end()) return;
    if (it->second.outgoing) out_.erase(it->second.pid);
    const uint64_t id = it->second.id;
    std::erase_if(incoming_, [id](const Incoming& in) { return in.connId == id; });
    conns_.erase(it);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    ::epoll_ctl(wait_fd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
  }

  enum class Sent { kWritten, kClosed, kFailed };

  // REQUIRES: mu_. Writes one packet; when the receiver's buffer is full,
  // keeps reading our own connections while it waits. kClosed: the far end
  // had closed the connection (what it sent before is taken in, the
  // connection dropped); kFailed: the connection failed otherwise or the
  // receiver took nothing for kPostPatienceMs (dropped too).
  Sent Write(int fd, const Packet& p) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPostPatienceMs);
    auto self = conns_.find(fd);
    if (self == conns_.end()) return Sent::kFailed;
    const uint64_t id = self->second.id;
    auto same = [&] {
      auto again = conns_.find(fd);
      return again != conns_.end() && again->second.id == id;
    };
    for (;;) {
      ssize_t n = ::send(fd, &p, sizeof p, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == static_cast<ssize_t>(sizeof p)) return Sent::kWritten;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < deadline) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wait_fd_, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN) ReadAvailable();
        // Gone while we read (its number may already name a new connection).
        if (!same()) return Sent::kClosed;
        continue;
      }
      if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
        ReadConn(fd);  // ends with the end of the connection
        if (same()) Close(fd);
        return Sent::kClosed;
      }
      Close(fd);
      return Sent::kFailed;
    }
  }

  // Waits up to timeoutMs for something to read, then reads all there is.
  // The event descriptor is left as it was: the caller delivers what came,
  // or brings it up to date (UpdateSignal) before it returns.
  void PollOnce(int timeoutMs) {
    epoll_event evs[kEvents];
    int n = 0;
    if (timeoutMs != 0) {
      // Without mu_: other threads post meanwhile.
      n = ::epoll_wait(wait_fd_, evs, kEvents, timeoutMs);
      if (n <= 0) return;
    }
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (n > 0) {
      FlushAnswers();
      TakeIn(evs, n);
      if (n < kEvents) return;
    }
    ReadAvailable();
  }

  // REQUIRES: mu_. Takes in what every connection holds, without waiting:
  // epoll names the ready ones, and only those are read (new callers only
  // when the listening socket has some).
  void ReadAvailable() {
    FlushAnswers();
    epoll_event evs[kEvents];
    for (;;) {
      const int n = ::epoll_wait(wait_fd_, evs, kEvents, 0);
      if (n <= 0) return;
      TakeIn(evs, n);
      if (n < kEvents) return;
    }
  }

  // REQUIRES: mu_. Reads the connections of EVS, as epoll reported them
  // (one may have been closed since: reading it finds nothing).
  void TakeIn(const epoll_event* evs, int n) {
    bool callers = false;
    for (int i = 0; i < n; ++i) {
      if (evs[i].data.fd == listen_fd_) {
        callers = true;
      } else if (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ReadConn(evs[i].data.fd);
      }
    }
    if (callers) AcceptCallers();
  }

  // REQUIRES: mu_. Takes the waiting callers' connections and what they
  // hold.
  void AcceptCallers() {
    std::vector<int> added;
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if ((errno == EMFILE || errno == ENFILE) && spare_fd_ >= 0) {
          // Out of descriptors: the waiting caller is let go with the spare
          // one, so that the listening socket does not stay readable for
          // ever.
          ::close(spare_fd_);
          spare_fd_ = -1;
          const int refused = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (refused >= 0) ::close(refused);
          spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
          ComplainOnce(0, "Sitzung: keine Dateideskriptoren mehr frei; eine Verbindung wurde abgewiesen.");
          continue;
        }
        break;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);  // another user's program: refused unread
        continue;
      }
      std::size_t fromPeer = 0;
      for (const auto& [other, oc] : conns_)
        if (!oc.outgoing && oc.pid == cred.pid) ++fromPeer;
      if (fromPeer >= kMaxConnectionsPerPeer || conns_.size() >= kMaxConnections) {
        ::close(fd);
        ComplainOnce(cred.pid, fromPeer >= kMaxConnectionsPerPeer
                                   ? "Sitzung: Programm " + std::to_string(cred.pid) + " hat schon " +
                                         std::to_string(fromPeer) +
                                         " Verbindungen zu diesem Programm offen; weitere werden abgewiesen."
                                   : "Sitzung: schon " + std::to_string(conns_.size()) +
                                         " Verbindungen offen; die von Programm " + std::to_string(cred.pid) +
                                         " wird abgewiesen.");
        continue;
      }
      Conn c;
      c.id = ++last_conn_;
      c.pid = cred.pid;
      conns_.emplace(fd, c);
      Watch(fd);
      added.push_back(fd);
    }
    for (int fd : added) ReadConn(fd);
  }

  // REQUIRES: mu_. Takes in all the connection holds, up to kBatch
  // packets per system call.
  void ReadConn(int fd) {
    constexpr unsigned kBatch = 16;
    // One byte more than a packet: a longer one shows as too long.
    uint8_t bufs[kBatch][sizeof(Packet) + 1];
    iovec iov[kBatch];
    mmsghdr msgs[kBatch];
    for (;;) {
      auto it = conns_.find(fd);
      if (it == conns_.end()) return;
      const uint64_t connId = it->second.id;
      const int32_t pid = it->second.pid;
      const bool outgoing = it->second.outgoing;
      std::memset(msgs, 0, sizeof msgs);
      for (unsigned i = 0; i < kBatch; ++i) {
        iov[i] = {bufs[i], sizeof bufs[i]};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int got = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got <= 0) {
        Close(fd);  // failed
        return;
      }
      for (int i = 0; i < got; ++i) {
        const std::size_t n = msgs[i].msg_len;
        if (n == 0) {
          Close(fd);  // ended: a send waiting on it fails
          return;
        }
        Packet p;
        std::memcpy(&p, bufs[i], sizeof p < n ? sizeof p : n);
        if (n != sizeof p || p.magic != kPacketMagic) {
          Close(fd);  // not one of ours: drop the peer
          return;
        }
        switch (p.type) {
          case kPost:
            if (windows_.count(p.hwnd)) queue_.push_back({p.hwnd, p.msg, p.wParam, p.lParam, pid});
            break;
          case kSend:
            incoming_.push_back({connId, fd, pid, p});
            break;
          case kReply:
            if (!outgoing) break;
            if (auto a = std::find(abandoned_.begin(), abandoned_.end(), p.seq); a != abandoned_.end()) {
              abandoned_.erase(a);
            } else {
              replies_[p.seq] = p;
            }
            break;
          default:
            Close(fd);
            return;
        }
      }
      if (got < static_cast<int>(kBatch)) return;  // nothing more for now (epoll tells the rest)
    }
  }

  // Delivers the sends that have arrived and answers each. Returns how many.
  // SETTLE: the event descriptor is brought up to date at the end (the
  // caller that goes on to deliver the posted ones does that itself).
  std::size_t DispatchSends(bool settle = true) {
    std::size_t done = 0;
    for (;;) {
      Incoming in;
      std::shared_ptr<Entry> e;
      {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        if (incoming_.empty()) {
          if (settle) UpdateSignal();
          return done;
        }
        in = incoming_.front();
        incoming_.pop_front();
        auto it = windows_.find(in.packet.hwnd);
        if (it != windows_.end()) e = it->second;
        // A handler that runs a nested loop must be woken by what still
        // waits; a send alone costs no signal.
        UpdateSignal();
      }
      Packet r;
      r.type = kReply;
      r.seq = in.packet.seq;
      r.hwnd = in.packet.hwnd;
      r.msg = in.packet.msg;
      if (e) {
        try {
          FarPointerScope scope;
          SenderScope sender(in.pid);
          r.result = e->handler(in.packet.hwnd, in.packet.msg, in.packet.wParam, in.packet.lParam);
        } catch (...) {
          // The sender must not wait for an answer that never comes; the
          // exception itself is ours to handle.
          r.status = kFailed;
          Answer(in, r);
          throw;
        }
      } else {
        r.status = kNoWindow;
      }
      ++done;
      Answer(in, r);
    }
  }

  void Answer(const Incoming& in, const Packet& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto it = conns_.find(in.fd);
    if (it != conns_.end() && it->second.id == in.connId) QueueAnswer(in.fd, r);
  }

  // REQUIRES: mu_. One line per program (0: about us) and kind of refusal,
  // not one per refused connection.
  void ComplainOnce(int32_t pid, const std::string& line) {
    if (complained_.insert(pid).second) Complain(line);
  }

  // REQUIRES: mu_. Keeps the event descriptor readable exactly while
  // something waits in our queues, also when its bytes were already read
  // from the sockets (during a send's wait).
  void UpdateSignal() {
    const bool pending = !queue_.empty() || !incoming_.empty();
    if (pending && !signalled_) {
      uint64_t one = 1;
      if (::write(event_fd_, &one, sizeof one) == sizeof one) signalled_ = true;
    } else if (!pending && signalled_) {
      uint64_t v;
      if (::read(event_fd_, &v, sizeof v) == sizeof v || errno == EAGAIN) signalled_ = false;
    }
  }

  std::shared_ptr<SessionCore> core_;
  std::string module_;
  HTASK task_ = 0;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wait_fd_ = -1;
  int event_fd_ = -1;
  bool signalled_ = false;
  int spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::set<int32_t> complained_;

  std::recursive_mutex mu_;
  std::unordered_map<HWND, std::shared_ptr<Entry>> windows_;
  std::deque<Posted> queue_;
  std::unordered_map<int, Conn> conns_;    // by descriptor
  std::unordered_map<int32_t, int> out_;   // our connection to each program
  std::unordered_map<uint32_t, Packet> replies_;
  std::vector<uint32_t> abandoned_;        // sends that timed out: their late answers are dropped
  std::deque<Incoming> incoming_;
  uint32_t last_seq_ = 0;
  uint64_t last_conn_ = 0;
};

}  // namespace

std::shared_ptr<MessageBus> MakeSessionBus(std::shared_ptr<SessionCore> core, const std::string& module,
                                           std::string* error, int* runningPid) {
  auto bus = std::make_shared<SessionBus>(std::move(core), module);
  if (!bus->Start(error, runningPid)) return nullptr;
  return bus;
}

}  // namespace win16::detail
