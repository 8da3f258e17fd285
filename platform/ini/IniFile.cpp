#include "platform/ini/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"

namespace ini {

// What identifies one version of the file on disk. A writer replaces the file
// by rename, so the inode changes with every write; size and times catch
// editors that rewrite the file in place.
struct Signature {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};

  static Signature Of(const struct stat& st) {
    Signature s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
  }
  bool operator==(const Signature& o) const {
    if (exists != o.exists) return false;
    if (!exists) return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct IniFile::Content {
  std::string path;                 // Linux path it was read from
  Signature sig;
  std::vector<std::string> lines;   // Windows-1252, without line ends
  // For the readers: the first occurrence of each section (by its upper-cased
  // name) with the first line of each of its keys.
  struct Section {
    size_t begin = 0, end = 0;      // header line, first line after the section
    std::unordered_map<std::string, size_t> keys;
  };
  std::unordered_map<std::string, Section> sections;
};

namespace {

using Lines = std::vector<std::string>;

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

enum class Kind { Other, Section, Key };

struct Parsed {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // trimmed value of a key line
};

Parsed Parse(const std::string& line) {
  Parsed p;
  std::string_view t = TrimView(line);
  if (t.empty() || t[0] == ';') return p;
  if (t[0] == '[') {
    size_t close = t.find(']');
    p.kind = Kind::Section;
    p.name = TrimView(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return p;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.name = TrimView(t.substr(0, eq));
  if (p.name.empty()) return p;
  p.kind = Kind::Key;
  p.value = TrimView(t.substr(eq + 1));
  return p;
}

// [begin, end) of the lines of one section occurrence; begin is the header.
struct Range {
  size_t begin, end;
};

std::vector<Range> SectionRanges(const Lines& lines, std::string_view ansiName) {
  std::vector<Range> r;
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = Parse(lines[i]);
    if (p.kind != Kind::Section) continue;
    if (!r.empty() && r.back().end == SIZE_MAX) r.back().end = i;
    if (charset::SameTextAnsi(p.name, ansiName)) r.push_back({i, SIZE_MAX});
  }
  if (!r.empty() && r.back().end == SIZE_MAX) r.back().end = lines.size();
  return r;
}

// The first key line of the first occurrence of the section, or SIZE_MAX.
size_t FindKey(const Lines& lines, std::string_view ansiSection, std::string_view ansiKey, Range* range) {
  auto ranges = SectionRanges(lines, ansiSection);
  if (ranges.empty()) return SIZE_MAX - 1;  // no section
  if (range) *range = ranges.front();
  for (size_t i = ranges.front().begin + 1; i < ranges.front().end; ++i) {
    Parsed p = Parse(lines[i]);
    if (p.kind == Kind::Key && charset::SameTextAnsi(p.name, ansiKey)) return i;
  }
  return SIZE_MAX;
}

// Lines end in CR LF, LF or a lone CR (as the profile functions take them).
Lines SplitLines(const std::string& bytes) {
  Lines lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find_first_of("\r\n", i);
    if (j == std::string::npos) {
      lines.push_back(bytes.substr(i));
      break;
    }
    lines.push_back(bytes.substr(i, j - i));
    i = j + ((bytes[j] == '\r' && j + 1 < bytes.size() && bytes[j + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinLines(const Lines& lines) {
  std::string out;
  size_t n = 0;
  for (const auto& l : lines) n += l.size() + 2;
  out.reserve(n);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::string ErrorText(const std::string& name, int err) {
  return "Die INI-Datei \"" + name + "\" kann nicht geschrieben werden: " + std::strerror(err);
}

std::atomic<testing::DirSyncFn> g_dirSyncHook{nullptr};

std::string LinkText(const std::string& name) {
  return "Die INI-Datei \"" + name +
         "\" wird nicht geschrieben: sie ist ein symbolischer Verweis, und ein Schreiben über ihn könnte eine "
         "Datei außerhalb ihres Verzeichnisses ersetzen.";
}

std::string LockText(const std::string& name, const std::string& lockPath) {
  return "Die INI-Datei \"" + name + "\" wird nicht geschrieben: ihre Sperrdatei \"" + lockPath +
         "\" ist keine gewöhnliche Datei (ein symbolischer Verweis?).";
}

// Reads the file at path into content; a missing file gives no lines.
// Returns false (errno set) for any other read error. With noFollow a
// symbolic link at path is an error (ELOOP), not the file it names.
bool Load(const std::string& path, IniFile::Content& c, bool noFollow = false) {
  c.path = path;
  c.lines.clear();
  c.sig = Signature();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW | O_NONBLOCK : 0));
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  if (noFollow && !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  std::string bytes;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  c.sig = Signature::Of(st);
  c.lines = SplitLines(bytes);
  return true;
}

// A value enclosed in a pair of the same quote characters reads without them,
// as the profile functions return it (a quoted value keeps its outer blanks).
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

std::string Ansi(std::string_view utf8) { return charset::Utf8ToAnsi(utf8); }

std::string Key(std::string_view utf8) { return charset::AnsiUpper(charset::Utf8ToAnsi(TrimView(utf8))); }

void BuildIndex(IniFile::Content& c) {
  c.sections.clear();
  IniFile::Content::Section* current = nullptr;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    Parsed p = Parse(c.lines[i]);
    if (p.kind == Kind::Section) {
      if (current) current->end = i;
      auto [it, inserted] = c.sections.try_emplace(charset::AnsiUpper(p.name));
      current = inserted ? &it->second : nullptr;  // a later occurrence is not read
      if (current) current->begin = i;
    } else if (p.kind == Kind::Key && current) {
      current->keys.try_emplace(charset::AnsiUpper(p.name), i);
    }
  }
  if (current) current->end = c.lines.size();
}

const IniFile::Content::Section* FindSection(const IniFile::Content& c, std::string_view section) {
  auto it = c.sections.find(Key(section));
  return it == c.sections.end() ? nullptr : &it->second;
}

size_t FindKeyLine(const IniFile::Content& c, std::string_view section, std::string_view key) {
  const auto* s = FindSection(c, section);
  if (!s) return SIZE_MAX;
  auto it = s->keys.find(Key(key));
  return it == s->keys.end() ? SIZE_MAX : it->second;
}

void CheckName(std::string_view section, std::string_view key, bool withKey) {
  auto bad = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (TrimView(section).empty() || bad(section) || section.find(']') != std::string_view::npos)
    throw std::invalid_argument("INI: ungültiger Abschnittsname");
  if (withKey && (TrimView(key).empty() || bad(key) || key.find('=') != std::string_view::npos ||
                  TrimView(key)[0] == ';' || TrimView(key)[0] == '['))
    throw std::invalid_argument("INI: ungültiger Schlüssel");
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}
IniFile::~IniFile() = default;

// The case-insensitive lookup costs a stat per path component; while the file
// found last still exists, it is the file.
std::string IniFile::LinuxPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  struct stat st;
  if (resolved_.empty() || stat(resolved_.c_str(), &st) != 0) resolved_ = dos::ToLinux(fileName_);
  return resolved_;
}

std::shared_ptr<const IniFile::Content> IniFile::Current() const {
  std::string path = LinuxPath();
  struct stat st;
  Signature now = stat(path.c_str(), &st) == 0 ? Signature::Of(st) : Signature();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cache_ && cache_->path == path && cache_->sig == now) return cache_;
  }
  auto c = std::make_shared<Content>();
  if (!Load(path, *c)) {
    // Unreadable (permissions): reads give the defaults, as for a missing file.
    c->lines.clear();
    c->sig = Signature();
    return c;
  }
  BuildIndex(*c);
  std::lock_guard<std::mutex> lock(mutex_);
  cache_ = c;
  return c;
}

// The write protocol. Several programs (and threads) may write one INI file at
// the same moment, and readers never lock. So every change:
//  1. takes an exclusive flock on a lock file beside the INI file
//     (".<NAME>.lock", the name upper-cased so that spellings that differ in
//     case share one lock); the lock file itself is never removed, since
//     removing it would let two writers lock two different inodes;
//  2. re-reads the file under the lock, so a change made by another writer a
//     moment ago is kept (no lost update);
//  3. applies its one change to those lines;
//  4. writes the result to a new temporary file in the same directory,
//     fsyncs it and renames it over the INI file, then fsyncs the directory.
// rename() is atomic, so a reader sees the old or the new file, never a part;
// a crash leaves at worst a stray temporary file, never a cut INI file.
//
// The INI files live in directories that other users may write (a shared
// program directory), so no link is followed on the way: an INI that is a
// symbolic link is refused (else its target, anywhere, would be replaced),
// and so is a lock file that is a link or not a regular file (else the
// lock's O_CREAT would create a file wherever the link points). Reads still
// follow a link: they change nothing.
template <class Edit>
void IniFile::Modify(Edit&& edit) {
  std::string path = LinuxPath();
  {
    struct stat lst;
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) throw IniError(LinkText(fileName_));
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string dirSlash = dir == "/" ? "/" : dir + "/";

  std::string lockPath = dirSlash + "." + charset::Utf8Upper(base) + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (lockFd < 0) {
    if (errno == ELOOP) throw IniError(LockText(fileName_, lockPath));
    throw IniError(ErrorText(fileName_, errno));
  }
  struct LockGuard {
    int fd;
    ~LockGuard() { close(fd); }  // closing releases the flock
  } guard{lockFd};
  {
    struct stat lst;
    if (fstat(lockFd, &lst) != 0 || !S_ISREG(lst.st_mode)) throw IniError(LockText(fileName_, lockPath));
  }
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) throw IniError(ErrorText(fileName_, errno));
  }

  auto c = std::make_shared<Content>();
  if (!Load(path, *c, true)) {
    // A link put in place since the test above.
    if (errno == ELOOP) throw IniError(LinkText(fileName_));
    throw IniError(ErrorText(fileName_, errno));
  }
  if (!edit(c->lines)) {
    BuildIndex(*c);
    std::lock_guard<std::mutex> lock(mutex_);
    cache_ = c;
    return;
  }

  std::string bytes = JoinLines(c->lines);
  std::string tmp = dirSlash + "." + base + "." + std::to_string(getpid()) + "." +
                    std::to_string(g_tempCounter.fetch_add(1)) + ".tmp";
  // 0666 lets the umask decide for a new file, as for any file the user makes.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw IniError(ErrorText(fileName_, errno));
  auto fail = [&](int err) {
    close(fd);
    unlink(tmp.c_str());
    throw IniError(ErrorText(fileName_, err));
  };
  for (size_t off = 0; off < bytes.size();) {
    ssize_t w = write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fail(w < 0 ? errno : EIO);
    off += static_cast<size_t>(w);
  }
  if (c->sig.exists) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  }
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    throw IniError(ErrorText(fileName_, e));
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    throw IniError(ErrorText(fileName_, e));
  }
  // The new file is in place either way; a failed directory sync is still
  // reported (its name may not survive a crash). A file system that cannot
  // sync directories at all (EINVAL, ENOTSUP) is no error.
  int syncError = 0;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    syncError = errno;
  } else {
    const testing::DirSyncFn hook = g_dirSyncHook.load();
    if ((hook ? hook(dfd) : fsync(dfd)) != 0 && errno != EINVAL && errno != ENOTSUP) syncError = errno;
    close(dfd);
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    c->sig = Signature::Of(st);
    c->path = LinuxPath();
    BuildIndex(*c);
    std::lock_guard<std::mutex> lock(mutex_);
    cache_ = c;
  }
  if (syncError != 0)
    throw IniError("Die INI-Datei \"" + fileName_ + "\" wurde geschrieben, ihr Verzeichnis ließ sich aber nicht sichern: " +
                   std::strerror(syncError));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  auto c = Current();
  size_t i = FindKeyLine(*c, section, key);
  if (i == SIZE_MAX) return std::string(def);
  return charset::AnsiToUtf8(Unquote(Parse(c->lines[i]).value));
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  std::string s = ReadString(section, key, "");
  std::string_view t = TrimView(s);
  if (t.empty()) return def;
  bool neg = false;
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return def;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    int d;
    char ch = t[i];
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return def;
    v = v * base + d;
    if (v > (int64_t{1} << 32)) return def;
  }
  if (neg) v = -v;
  if (base == 16 && !neg && v > INT32_MAX && v <= UINT32_MAX) v -= (int64_t{1} << 32);  // $FFFFFFFF = -1
  if (v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckName(section, key, true);
  std::string s = Ansi(TrimView(section)), k = Ansi(TrimView(key)), v = Ansi(value);
  for (auto& ch : v)
    if (ch == '\r' || ch == '\n') ch = ' ';
  Modify([&](Lines& lines) {
    Range r{};
    size_t i = FindKey(lines, s, k, &r);
    if (i == SIZE_MAX - 1) {  // no such section: append it
      if (!lines.empty() && !TrimView(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + s + "]");
      lines.push_back(k + "=" + v);
      return true;
    }
    if (i == SIZE_MAX) {  // new key after the last key of the section
      size_t at = r.begin + 1;
      for (size_t j = r.begin + 1; j < r.end; ++j)
        if (Parse(lines[j]).kind == Kind::Key) at = j + 1;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), k + "=" + v);
      return true;
    }
    Parsed p = Parse(lines[i]);
    if (p.value == TrimView(v)) return false;
    lines[i] = std::string(p.name) + "=" + v;
    return true;
  });
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& kv : ReadSectionValues(section)) keys.push_back(std::move(kv.first));
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(std::string_view section) const {
  auto c = Current();
  std::vector<std::pair<std::string, std::string>> out;
  const auto* s = FindSection(*c, section);
  if (!s) return out;
  for (size_t i = s->begin + 1; i < s->end; ++i) {
    Parsed p = Parse(c->lines[i]);
    if (p.kind != Kind::Key) continue;
    auto k = s->keys.find(charset::AnsiUpper(p.name));
    if (k == s->keys.end() || k->second != i) continue;  // a repeated key
    out.emplace_back(charset::AnsiToUtf8(p.name), charset::AnsiToUtf8(Unquote(p.value)));
  }
  return out;
}

std::vector<std::string> IniFile::ReadSections() const {
  auto c = Current();
  std::vector<std::string> out;
  for (size_t i = 0; i < c->lines.size(); ++i) {
    Parsed p = Parse(c->lines[i]);
    if (p.kind != Kind::Section) continue;
    auto it = c->sections.find(charset::AnsiUpper(p.name));
    if (it != c->sections.end() && it->second.begin == i) out.push_back(charset::AnsiToUtf8(p.name));
  }
  return out;
}

void IniFile::EraseSection(std::string_view section) {
  std::string s = Ansi(TrimView(section));
  Modify([&](Lines& lines) {
    auto ranges = SectionRanges(lines, s);
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->begin),
                  lines.begin() + static_cast<std::ptrdiff_t>(it->end));
    return !ranges.empty();
  });
}

void IniFile::ReplaceSection(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
  CheckName(section, {}, false);
  for (const auto& kv : pairs) CheckName(section, kv.first, true);
  const std::string s = Ansi(TrimView(section));
  Lines fresh;
  if (!pairs.empty()) fresh.push_back("[" + s + "]");
  for (const auto& kv : pairs) {
    std::string v = Ansi(kv.second);
    for (auto& ch : v)
      if (ch == '\r' || ch == '\n') ch = ' ';
    fresh.push_back(Ansi(TrimView(kv.first)) + "=" + v);
  }
  Modify([&](Lines& lines) {
    auto ranges = SectionRanges(lines, s);
    if (ranges.empty()) {
      if (fresh.empty()) return false;
      if (!lines.empty() && !TrimView(lines.back()).empty()) lines.emplace_back();
      lines.insert(lines.end(), fresh.begin(), fresh.end());
      return true;
    }
    // Blank lines that end the first occurrence stay to separate it from
    // the next section.
    Range first = ranges.front();
    size_t keepFrom = first.end;
    while (keepFrom > first.begin + 1 && TrimView(lines[keepFrom - 1]).empty()) --keepFrom;
    for (auto it = ranges.rbegin(); it + 1 != ranges.rend(); ++it)
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->begin),
                  lines.begin() + static_cast<std::ptrdiff_t>(it->end));
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first.begin),
                lines.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first.begin), fresh.begin(), fresh.end());
    return true;
  });
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  std::string s = Ansi(TrimView(section)), k = Ansi(TrimView(key));
  Modify([&](Lines& lines) {
    auto ranges = SectionRanges(lines, s);
    bool changed = false;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
      for (size_t j = it->end; j-- > it->begin + 1;) {
        Parsed p = Parse(lines[j]);
        if (p.kind == Kind::Key && charset::SameTextAnsi(p.name, k)) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
          changed = true;
        }
      }
    }
    return changed;
  });
}

bool IniFile::SectionExists(std::string_view section) const {
  auto c = Current();
  return FindSection(*c, section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  auto c = Current();
  return FindKeyLine(*c, section, key) != SIZE_MAX;
}

void testing::SetDirectorySyncHook(DirSyncFn fn) { g_dirSyncHook.store(fn); }

}  // namespace ini
