#include "platform/win16/SessionCore.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace win16::detail {
namespace {

// Reads /proc/<pid>/stat: the state letter and the start time (field 22).
bool ReadStat(int32_t pid, char& state, uint64_t& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // The command name in parentheses may hold blanks and ')': the fields
  // proper start after the last ')'.
  char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  ++p;
  std::istringstream in(p);
  std::string field;
  in >> field;  // field 3: state
  if (field.empty()) return false;
  state = field[0];
  for (int i = 4; i <= 22; ++i) {
    if (!(in >> field)) return false;
  }
  start = std::strtoull(field.c_str(), nullptr, 10);
  return true;
}

void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
void PutStr(std::string& out, const std::string& s) {
  const std::size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
  PutU16(out, static_cast<uint16_t>(n));
  out.append(s, 0, n);
}

// Bounds-checked reader of the registry file: a short or garbled file gives
// an empty registry, never a read past the end.
struct Reader {
  const std::string& s;
  std::size_t at = 0;
  bool bad = false;
  bool Need(std::size_t n) {
    if (bad || s.size() - at < n) bad = true;
    return !bad;
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
    at += 2;
    return v;
  }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
  std::string Str() {
    uint16_t n = U16();
    if (!Need(n)) return {};
    std::string r = s.substr(at, n);
    at += n;
    return r;
  }
};

constexpr uint32_t kRegistryMagic = 0x3152574Bu;  // "KWR1"

}  // namespace

ProcessId SelfProcess() {
  ProcessId p;
  p.pid = static_cast<int32_t>(::getpid());
  char state = 0;
  ReadStat(p.pid, state, p.start);
  return p;
}

namespace {

bool IsAliveSlow(const ProcessId& p) {
  if (p.pid <= 0) return false;
  if (::kill(p.pid, 0) != 0 && errno != EPERM) return false;
  char state = 0;
  uint64_t start = 0;
  if (!ReadStat(p.pid, state, start)) return false;
  if (state == 'Z' || state == 'X') return false;
  return p.start == 0 || start == p.start;
}

// Peers are asked about again and again (the owner of every request block a
// server reads). A pidfd names one process, not a pid number: its pid cannot
// be handed to a new process while we hold it, and it turns readable when
// the process ends, so one poll answers exactly what the /proc test answers
// once it has been passed. Kernels without pidfds take the slow way.
struct LivePeer {
  int fd = -1;
  uint64_t start = 0;
};
std::mutex g_live_mu;
std::unordered_map<int32_t, LivePeer> g_live;
constexpr std::size_t kLivePeers = 64;

void Forget(std::unordered_map<int32_t, LivePeer>::iterator it) {
  ::close(it->second.fd);
  g_live.erase(it);
}

}  // namespace

bool IsAlive(const ProcessId& p) {
  if (p.pid <= 0) return false;
  std::lock_guard<std::mutex> lock(g_live_mu);
  auto it = g_live.find(p.pid);
  if (it != g_live.end()) {
    pollfd pf{it->second.fd, POLLIN, 0};
    const int rc = ::poll(&pf, 1, 0);
    if (rc == 0) return p.start == 0 || p.start == it->second.start;
    Forget(it);  // ended (or the descriptor is unusable): asked afresh
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p.pid, 0));  // always close-on-exec
  if (fd < 0) return IsAliveSlow(p);
  // The pidfd was opened first: the process /proc shows now is the one it
  // names, and nothing can take its pid before we let go of it.
  char state = 0;
  uint64_t start = 0;
  if (!ReadStat(p.pid, state, start) || state == 'Z' || state == 'X' || (p.start != 0 && start != p.start)) {
    ::close(fd);
    return false;
  }
  if (g_live.size() >= kLivePeers) Forget(g_live.begin());
  g_live[p.pid] = {fd, start};
  return true;
}

const WindowRecord* RegistryData::FindWindow(HWND h) const {
  for (const auto& w : windows)
    if (w.hwnd == h) return &w;
  return nullptr;
}

const TaskRecord* RegistryData::FindTask(HTASK t) const {
  for (const auto& r : tasks)
    if (r.task == t) return &r;
  return nullptr;
}

SessionCore::SessionCore(std::string dir) : dir_(std::move(dir)), self_(SelfProcess()) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  if (dir_.empty()) {
    error_ = "Kein Sitzungsverzeichnis angegeben";
    return;
  }
  if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) {
    error_ = "Sitzungsverzeichnis " + dir_ + " kann nicht angelegt werden: " + std::strerror(errno);
    return;
  }
  // The directory must be ours and closed to everybody else; a directory
  // planted by another user (in /tmp) or a symbolic link is refused.
  struct stat st;
  if (::lstat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error_ = "Sitzungsverzeichnis " + dir_ + " ist kein Verzeichnis";
    return;
  }
  if (st.st_uid != ::getuid()) {
    error_ = "Sitzungsverzeichnis " + dir_ + " gehört einem anderen Benutzer";
    return;
  }
  if ((st.st_mode & 077) != 0) {
    error_ = "Sitzungsverzeichnis " + dir_ + " ist für andere Benutzer zugänglich";
    return;
  }
  lock_fd_ = ::open(Path("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    error_ = "Sperrdatei der Sitzung kann nicht geöffnet werden: " + std::string(std::strerror(errno));
    return;
  }
  ok_ = true;
}

std::string SessionCore::SocketPath(int32_t pid) const { return Path("p" + std::to_string(pid) + ".sock"); }

std::string SessionCore::BlockPath(uint16_t h) const {
  char name[8];
  std::snprintf(name, sizeof name, "g%04X", h);
  return Path(name);
}

SessionCore::Guard::Guard(SessionCore& core) : core_(core) {
  core_.mu_.lock();
  if (core_.depth_++ == 0) {
    while (::flock(core_.lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

SessionCore::Guard::~Guard() {
  if (--core_.depth_ == 0) ::flock(core_.lock_fd_, LOCK_UN);
  core_.mu_.unlock();
}

namespace {

// Parses the registry file; a short or garbled file gives an empty registry.
RegistryData Parse(const std::string& s) {
  RegistryData d;
  Reader r{s};
  if (r.U32() != kRegistryMagic) return d;
  d.lastWindow = r.U16();
  d.lastTask = r.U16();
  uint16_t nt = r.U16();
  for (uint16_t i = 0; i < nt && !r.bad; ++i) {
    TaskRecord t;
    t.task = r.U16();
    t.proc.pid = static_cast<int32_t>(r.U32());
    t.proc.start = r.U64();
    t.module = r.Str();
    d.tasks.push_back(std::move(t));
  }
  uint16_t nw = r.U16();
  for (uint16_t i = 0; i < nw && !r.bad; ++i) {
    WindowRecord w;
    w.hwnd = r.U16();
    w.proc.pid = static_cast<int32_t>(r.U32());
    w.proc.start = r.U64();
    w.module = r.Str();
    w.caption = r.Str();
    d.windows.push_back(std::move(w));
  }
  if (r.bad) return RegistryData{};
  return d;
}

bool ReadWhole(int fd, std::string& out) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

RegistryData SessionCore::ReadRegistry() {
  std::string s;
  int fd = ::open(Path("registry").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return RegistryData{};
  const bool ok = ReadWhole(fd, s);
  ::close(fd);
  if (!ok) return RegistryData{};
  RegistryData d = Parse(s);
  // Entries of ended processes go here, whoever reads first; their sockets
  // with them.
  std::vector<int32_t> ended;
  std::erase_if(d.tasks, [&](const TaskRecord& t) {
    if (t.proc == self_ || IsAlive(t.proc)) return false;
    ended.push_back(t.proc.pid);
    return true;
  });
  std::erase_if(d.windows, [&](const WindowRecord& w) { return !(w.proc == self_) && !IsAlive(w.proc); });
  for (int32_t pid : ended) ::unlink(SocketPath(pid).c_str());
  return d;
}

bool SessionCore::WriteRegistry(const RegistryData& d) {
  std::string out;
  PutU32(out, kRegistryMagic);
  PutU16(out, d.lastWindow);
  PutU16(out, d.lastTask);
  PutU16(out, static_cast<uint16_t>(d.tasks.size()));
  for (const auto& t : d.tasks) {
    PutU16(out, t.task);
    PutU32(out, static_cast<uint32_t>(t.proc.pid));
    PutU64(out, t.proc.start);
    PutStr(out, t.module);
  }
  PutU16(out, static_cast<uint16_t>(d.windows.size()));
  for (const auto& w : d.windows) {
    PutU16(out, w.hwnd);
    PutU32(out, static_cast<uint32_t>(w.proc.pid));
    PutU64(out, w.proc.start);
    PutStr(out, w.module);
    PutStr(out, w.caption);
  }
  // A reader never sees half a file: the new one replaces the old by rename.
  const std::string tmp = Path("registry.tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ::rename(tmp.c_str(), Path("registry").c_str()) == 0;
}

RegistryData SessionCore::Snapshot() {
  Guard g(*this);
  return ReadRegistry();
}

std::shared_ptr<const RegistryData> SessionCore::Cached() {
  const std::string path = Path("registry");
  {
    // Asked before every message to another program: while the file is the
    // one read last, one lstat answers.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const FileKey key{static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
      std::lock_guard<std::mutex> lock(cache_mu_);
      if (cache_ && key == cache_key_) return cache_;
    }
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::make_shared<const RegistryData>();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::make_shared<const RegistryData>();
  }
  const FileKey key{static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                    static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
  {
    std::lock_guard<std::mutex> lock(cache_mu_);
    if (cache_ && key == cache_key_) {
      ::close(fd);
      return cache_;
    }
  }
  std::string s;
  const bool ok = ReadWhole(fd, s);
  ::close(fd);
  auto d = std::make_shared<const RegistryData>(ok ? Parse(s) : RegistryData{});
  std::lock_guard<std::mutex> lock(cache_mu_);
  if (ok) {
    cache_ = d;
    cache_key_ = key;
  }
  return d;
}

std::shared_ptr<const RegistryData> SessionCore::LastRead() {
  std::lock_guard<std::mutex> lock(cache_mu_);
  return cache_;
}

uint16_t SessionCore::ReadLastBlock() {
  uint8_t b[2] = {0, 0};
  int fd = ::open(Path("gnext").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  ssize_t n = ::read(fd, b, 2);
  ::close(fd);
  return n == 2 ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : 0;
}

void SessionCore::WriteLastBlock(uint16_t h) {
  uint8_t b[2] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
  int fd = ::open(Path("gnext").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ssize_t n = ::pwrite(fd, b, 2, 0);
  (void)n;
  ::close(fd);
}

}  // namespace win16::detail
