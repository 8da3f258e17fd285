/*
 * Turns DOS paths into Linux paths and runs file operations on the result. MapPath works on text
 * alone: it picks a root (a drive's, the program drive's or the program directory) and appends the
 * rest. ResolveCase then walks the disk to find the spelling that exists, and ToLinux chains the
 * two for the file functions further down. The settings behind the mapping are shared and guarded
 * by one mutex. Functions ending in "Locked" expect the caller to hold it, and must not call the
 * public ones that take it, because it is not recursive.
 */
#include "platform/dos/DosPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/charset/Charset.h"

namespace dos {
namespace {

// Also covers the static cache inside ProgramDirLocked.
std::mutex g_mutex;
std::string g_programDir;                       // override
// Index 0 is drive A; an empty string means no override.
std::array<std::string, 26> g_driveOverride;    // SetDriveRoot
std::string g_mapFile;                          // SetDriveMapFile
// True once a read was tried, even if no map file was found. The setters clear it to force a new
// read at the next lookup.
bool g_mapRead = false;
std::array<std::string, 26> g_driveMap;         // from drives.ini

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// A lone "/" stays. IsPrefixDir relies on roots in this form.
std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

// A relative directory given by the user is taken relative to the directory
// the program was started in, once, so that no later mapping depends on it.
std::string MakeAbsolute(std::string dir) {
  for (auto& c : dir)
    if (c == '\\') c = '/';
  if (!dir.empty() && dir[0] != '/') {
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    // Folds "." and ".." as text, without following symbolic links. If the current directory
    // cannot be determined, the path stays relative.
    if (!ec) dir = abs.lexically_normal().string();
  }
  return StripTrailingSlashes(dir);
}

// Order: the override, the environment variable, the directory of the running executable, and "/"
// when that link cannot be read.
std::string ProgramDirLocked() {
  if (!g_programDir.empty()) return g_programDir;
  std::string env = EnvOr("KELVO_PROGDIR");
  if (!env.empty()) {
    // The result is kept as long as the variable's value is the same, so a later change of the
    // working directory does not move a relative program directory.
    static std::string lastEnv, lastDir;
    if (env != lastEnv) {
      lastEnv = env;
      lastDir = MakeAbsolute(env);
    }
    return lastDir;
  }
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/";
  // readlink adds no terminating zero, so the length must come from its return value.
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return exe.substr(0, slash);
}

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a root from the drive map absolute: "~/" is the home directory, a
// relative root is relative to the program directory.
std::string AbsoluteRoot(std::string root, const std::string& progDir) {
  for (auto& c : root)
    if (c == '\\') c = '/';
  // With HOME=/home/x, "~/data" becomes "/home/x/data". A name such as "~abc" is not expanded and
  // counts as relative.
  if (root.rfind("~/", 0) == 0 || root == "~") {
    std::string home = EnvOr("HOME");
    root = home + root.substr(1);
  } else if (!root.empty() && root[0] != '/') {
    root = progDir + "/" + root;
  }
  return StripTrailingSlashes(root);
}

// Fills g_driveMap from the first candidate that opens. A file set by SetDriveMapFile is the sole
// candidate; the default places are then not tried.
void ReadDriveMapLocked() {
  if (g_mapRead) return;
  // Set before reading, so that a missing file is not searched for again on every path lookup.
  g_mapRead = true;
  g_driveMap.fill(std::string());
  std::string progDir = ProgramDirLocked();
  std::vector<std::string> candidates;
  if (!g_mapFile.empty()) {
    candidates.push_back(g_mapFile);
  } else {
    // ResolveCase takes no lock, so it may be called while the mutex is held.
    candidates.push_back(ResolveCase(progDir + "/drives.ini"));
    std::string cfg = EnvOr("XDG_CONFIG_HOME");
    if (cfg.empty()) {
      std::string home = EnvOr("HOME");
      if (!home.empty()) cfg = home + "/.config";
    }
    if (!cfg.empty()) candidates.push_back(cfg + "/kelvo/drives.ini");
  }
  for (const auto& file : candidates) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
      std::string t = Trim(line);
      if (t.empty() || t[0] == ';' || t[0] == '#') continue;
      if (t[0] == '[') {
        size_t close = t.find(']');
        // For "[Laufwerke]" the bracket is at 10, so 9 characters are taken. Without a closing
        // bracket the rest of the line is the name.
        std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        inSection = charset::SameTextUtf8(name, "Laufwerke");
        continue;
      }
      if (!inSection) continue;
      size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      std::string key = Trim(t.substr(0, eq));
      std::string value = Trim(t.substr(eq + 1));
      // Accepts "C:=..." as well as "C=..."; longer keys are skipped.
      if (key.size() == 2 && key[1] == ':') key.pop_back();
      if (key.size() != 1) continue;
      char d = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      if (d < 'A' || d > 'Z' || value.empty()) continue;
      // The first entry for a letter wins; later duplicates are ignored.
      if (g_driveMap[d - 'A'].empty()) g_driveMap[d - 'A'] = AbsoluteRoot(value, progDir);
    }
    return;  // only the first map file that exists counts
  }
}

// Drive C gives ".../kelvo/drive_c" below the user's data directory, or "drive_c" beside the
// program when neither variable is set. The directory is not created here.
std::string DefaultDriveRoot(char d, const std::string& progDir) {
  std::string data = EnvOr("XDG_DATA_HOME");
  if (data.empty()) {
    std::string home = EnvOr("HOME");
    if (!home.empty()) data = home + "/.local/share";
  }
  std::string leaf = std::string("drive_") + static_cast<char>(std::tolower(static_cast<unsigned char>(d)));
  if (data.empty()) return progDir + "/" + leaf;
  return data + "/kelvo/" + leaf;
}

// Order: override, map file, default. Anything but a letter A to Z gives an empty string.
std::string DriveRootLocked(char drive) {
  char d = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  if (d < 'A' || d > 'Z') return std::string();
  if (!g_driveOverride[d - 'A'].empty()) return g_driveOverride[d - 'A'];
  ReadDriveMapLocked();
  if (!g_driveMap[d - 'A'].empty()) return g_driveMap[d - 'A'];
  return DefaultDriveRoot(d, ProgramDirLocked());
}

// The character after the prefix must be a slash: "/srv/c" contains "/srv/c/app" but not
// "/srv/cd".
bool IsPrefixDir(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The root of the drive that holds the program directory.
std::string ProgramDriveRootLocked() {
  std::string progDir = ProgramDirLocked();
  std::string best;
  for (char d = 'A'; d <= 'Z'; ++d) {
    std::string root = DriveRootLocked(d);
    // The longest root wins, so nested drives work: with C at /srv and D at /srv/app, a program in
    // /srv/app/bin is on D. On equal roots the earlier letter stays.
    if (IsPrefixDir(root, progDir) && root.size() > best.size()) best = root;
  }
  return best.empty() ? DriveRootLocked('C') : best;
}

std::string ToSlashes(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c == '\\') c = '/';
  return r;
}

// Leading slashes of the rest are dropped, so "C:\DATA" and "C:DATA" both give "/srv/c/DATA" for
// the root "/srv/c". An empty rest gives the root with a trailing slash.
std::string Join(const std::string& root, std::string_view rest) {
  std::string r = root;
  std::string tail = ToSlashes(rest);
  size_t i = 0;
  while (i < tail.size() && tail[i] == '/') ++i;
  if (r.empty() || r.back() != '/') r += '/';
  r += tail.substr(i);
  return r;
}

}  // namespace

std::string ProgramDir() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return ProgramDirLocked();
}

void SetProgramDir(std::string dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_programDir = dir.empty() ? std::string() : MakeAbsolute(std::move(dir));
  g_mapRead = false;  // "beside the program" may now be another file
}

// A relative root is resolved against the program directory at the time of the call; a later
// SetProgramDir does not move it. An empty root removes the override.
void SetDriveRoot(char drive, std::string root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  char d = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  if (d < 'A' || d > 'Z') return;
  g_driveOverride[d - 'A'] = root.empty() ? std::string() : AbsoluteRoot(std::move(root), ProgramDirLocked());
}

// The path is opened as given, without DOS mapping. An empty one brings back the default places.
void SetDriveMapFile(std::string path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mapFile = std::move(path);
  g_mapRead = false;
}

// The program directory override is kept.
void ResetDriveMap() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_driveOverride.fill(std::string());
  g_mapFile.clear();
  g_mapRead = false;
}

std::string DriveRoot(char drive) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return DriveRootLocked(drive);
}

std::string MapPath(std::string_view path) {
  if (path.empty()) return std::string();
  // Already a Linux path: no root is added, only backslashes are turned.
  if (path[0] == '/') return ToSlashes(path);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return Join(DriveRootLocked(path[0]), path.substr(2));
  // "\DATA" starts at the root of the program's drive. Other paths are relative to the program
  // directory, not to the process's working directory.
  if (path[0] == '\\') return Join(ProgramDriveRootLocked(), path);
  return Join(ProgramDirLocked(), path);
}

// An exact name is preferred to one that differs in case. From the first component that is not
// found, the rest is appended as written, so paths of files yet to be created work too.
std::string ResolveCase(std::string_view linuxPath) {
  if (linuxPath.empty()) return std::string();
  // A path the kernel would refuse anyway (ENAMETOOLONG) is not walked: a
  // few megabytes of components from an INI value must not cost more than
  // the copy.
  if (linuxPath.size() > kMaxPathLength) return std::string(linuxPath);
  // Splitting at slashes loses a trailing one, so it is remembered and put back at the end.
  const bool trailing = linuxPath.size() > 1 && linuxPath.back() == '/';
  std::string cur = linuxPath[0] == '/' ? "/" : "";
  cur.reserve(linuxPath.size() + 1);
  // The walk holds the directory reached so far open and looks up each
  // component relative to it, so that every step costs the same whatever
  // the depth (a lookup of the whole prefix per component would be
  // quadratic in the number of components).
  int dirFd = ::open(cur.empty() ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Replaces the held descriptor by the component's. If that open fails, dirFd becomes -1 and the
  // remaining components are copied unchecked. O_DIRECTORY is left out because the last component
  // may be a plain file.
  auto stepInto = [&dirFd](const std::string& name) {
    const int next = dirFd < 0 ? -1 : ::openat(dirFd, name.c_str(), O_PATH | O_CLOEXEC);
    if (dirFd >= 0) ::close(dirFd);
    dirFd = next;
  };
  bool missing = false;
  std::size_t i = 0;
  while (i <= linuxPath.size()) {
    std::size_t j = linuxPath.find('/', i);
    if (j == std::string_view::npos) j = linuxPath.size();
    const std::string comp(linuxPath.substr(i, j - i));
    i = j + 1;
    if (comp.empty()) continue;
    if (!cur.empty() && cur.back() != '/') cur += '/';
    if (missing || dirFd < 0) {
      cur += comp;
      missing = true;
      continue;
    }
    struct stat st;
    // Links are not followed here, so a dangling symbolic link still counts as an existing name.
    if (comp == "." || comp == ".." || ::fstatat(dirFd, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      cur += comp;
      stepInto(comp);
      continue;
    }
    // Look for the component without regard to case.
    std::optional<std::string> found;
    // An O_PATH descriptor cannot be listed, so the directory is opened again for reading.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd)) {
      while (dirent* e = readdir(dir)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        // Among several matches the bytewise smallest wins, which makes the result independent of
        // the directory order: "data" finds "DATA" before "Data".
        if (charset::SameTextUtf8(n, comp) && (!found || n < *found)) found = std::string(n);
      }
      // Closes listFd too, which fdopendir took over.
      closedir(dir);
    } else if (listFd >= 0) {
      ::close(listFd);
    }
    if (found) {
      cur += *found;
      stepInto(*found);
    } else {
      cur += comp;
      missing = true;
    }
  }
  if (dirFd >= 0) ::close(dirFd);
  if (cur.empty()) cur = std::string(linuxPath);
  if (trailing && cur.back() != '/') cur += '/';
  return cur;
}

std::string ToLinux(std::string_view path) {
  if (path.empty()) return std::string();
  return ResolveCase(MapPath(path));
}

// A colon also separates: "C:ADR.DBF" gives "ADR.DBF".
std::string ExtractFileName(std::string_view path) {
  size_t p = path.find_last_of("\\/:");
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

// Keeps the separator, so path plus file name gives the input again.
std::string ExtractFilePath(std::string_view path) {
  size_t p = path.find_last_of("\\/:");
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

bool FileExists(std::string_view path) {
  struct stat st;
  return !path.empty() && stat(ToLinux(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  return !path.empty() && IsDir(ToLinux(path));
}

// Modification time in seconds since the epoch, or -1 when the file cannot be examined.
int64_t FileAge(std::string_view path) {
  struct stat st;
  if (path.empty() || stat(ToLinux(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

int64_t FileSize(std::string_view path) {
  struct stat st;
  if (path.empty() || stat(ToLinux(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool DeleteFile(std::string_view path) { return unlink(ToLinux(path).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
  return rename(ToLinux(from).c_str(), ToLinux(to).c_str()) == 0;
}

bool CreateDir(std::string_view path) { return mkdir(ToLinux(path).c_str(), 0777) == 0; }

// Creates the missing parents first by recursion, which ends at the first directory that exists.
bool ForceDirectories(std::string_view path) {
  std::string p = StripTrailingSlashes(ToLinux(path));
  if (p.empty()) return false;
  if (IsDir(p)) return true;
  size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash))) return false;
  // EEXIST with a directory in place is success: another process may have created it since the
  // check above.
  return mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && IsDir(p));
}

bool RemoveDir(std::string_view path) { return rmdir(ToLinux(path).c_str()) == 0; }

// Writes a temporary file and gives it the target name only when complete, so a failed copy leaves
// an existing target untouched. On failure errno holds the cause; it is saved around the cleanup
// calls, which could overwrite it.
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  std::string src = ToLinux(from);
  std::string dst = ToLinux(to);
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  const bool statted = fstat(in, &st) == 0;
  if (!statted || S_ISDIR(st.st_mode)) {
    int e = statted ? EISDIR : errno;
    close(in);
    errno = e;
    return false;
  }
  std::string dir = dst.substr(0, dst.rfind('/') + 1);
  // Must lie in the target's directory, since rename and link do not work across file systems.
  // mkostemp replaces the X's in place.
  std::string tmp = dir + "." + dst.substr(dst.rfind('/') + 1) + ".XXXXXX";
  int out = mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ok = false; break; }
    if (n == 0) break;
    // write may accept fewer bytes than asked, so the loop continues from the offset reached.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) { ok = false; break; }
      off += w;
    }
    if (!ok) break;
  }
  int e = errno;
  close(in);
  if (ok) {
    // mkostemp creates the file for its owner only, so the source's mode is set explicitly, along
    // with its times. fsync comes before the file gets its final name.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0 && fsync(out) == 0;
    e = errno;
  }
  // A close can report a late write error. An earlier failure keeps its own error number.
  if (close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok) {
    if (failIfExists) {
      // link() fails atomically when the target exists.
      ok = link(tmp.c_str(), dst.c_str()) == 0;
      // On success the target is a second link to the same file, so the temporary name goes in
      // either case.
      e = errno;
      unlink(tmp.c_str());
    } else {
      ok = rename(tmp.c_str(), dst.c_str()) == 0;
      e = errno;
    }
  }
  if (!ok) {
    unlink(tmp.c_str());
    errno = e;
  }
  return ok;
}

// TMPDIR counts only if it names an existing directory. The result ends in a slash, ready for a
// name.
std::string TempDir() {
  std::string t = EnvOr("TMPDIR");
  if (t.empty() || !IsDir(t)) t = "/tmp";
  if (t.back() != '/') t += '/';
  return t;
}

// Creates the file, empty, to reserve the name; removing it is up to the caller. At most three
// bytes of the prefix are used: "abcd" and the number 0x00FF give "abc00FF.TMP".
std::string TempFileName(std::string_view prefix, std::string_view dir) {
  std::string d = dir.empty() ? TempDir() : ToLinux(dir);
  if (d.empty() || d.back() != '/') d += '/';
  std::string pre(prefix.substr(0, 3));
  // Start at a value that differs between processes and calls, then count
  // up: O_EXCL decides, the start only keeps collisions rare.
  static std::atomic<unsigned> counter{0};
  unsigned start = static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr)) +
                   counter.fetch_add(1) * 104729u;
  // The mask keeps the low 16 bits, so these 65536 steps try each four-digit number once, whatever
  // the start.
  for (unsigned i = 0; i < 0x10000; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%04X", (start + i) & 0xFFFFu);
    std::string name = d + pre + num + ".TMP";
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    // With any other error, such as a missing directory, further numbers would not help.
    if (errno != EEXIST) return std::string();
  }
  errno = EEXIST;
  return std::string();
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  // Comparing upper-cased code points ignores case and lets "?" stand for one character instead of
  // one byte. The loop relies on DecodeUtf8 advancing i.
  auto codepoints = [](std::string_view s) {
    std::string up = charset::Utf8Upper(s);
    std::vector<long> cps;
    for (size_t i = 0; i < up.size();) cps.push_back(charset::DecodeUtf8(up, i));
    return cps;
  };
  std::vector<long> n = codepoints(name), m = codepoints(mask);
  // Iterative wildcard match with backtracking to the last "*".
  size_t ni = 0, mi = 0, starM = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
      ++ni;
      ++mi;
    } else if (mi < m.size() && m[mi] == '*') {
      // The star first matches nothing; starN marks where its text ends.
      starM = mi++;
      starN = ni;
    } else if (starM != std::string::npos) {
      // Lets the last star take one more character and retries. "ABAC" against "*AC" fails at B,
      // then matches once the star has taken "AB".
      mi = starM + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  // "NAME.*" also matches "NAME" (no extension), as DOS does.
  if (mi + 2 == m.size() && m[mi] == '.' && m[mi + 1] == '*') return true;
  return mi == m.size();
}

// Wildcards work in the last component alone. Without a directory part the program directory is
// searched; one that cannot be opened gives an empty list.
std::vector<SearchRec> FindAll(std::string_view pattern, int attr) {
  std::vector<SearchRec> result;
  std::string dirPart = ExtractFilePath(pattern);
  std::string mask = ExtractFileName(pattern);
  if (mask.empty()) mask = "*.*";
  std::string dir = dirPart.empty() ? ProgramDir() + "/" : ToLinux(dirPart);
  if (dir.empty() || dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  if (!d) return result;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (!MatchesMask(n, mask)) continue;
    struct stat st;
    // Follows links; dangling ones and entries removed meanwhile are skipped.
    if (stat((dir + std::string(n)).c_str(), &st) != 0) continue;
    SearchRec r;
    r.Name = std::string(n);
    r.Size = static_cast<int64_t>(st.st_size);
    r.Time = static_cast<int64_t>(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
      // Directories are listed only on request, files whatever attr says.
      if (!(attr & faDirectory)) continue;
      r.Attr |= faDirectory;
    } else {
      r.Attr |= faArchive;
    }
    if (access((dir + r.Name).c_str(), W_OK) != 0) r.Attr |= faReadOnly;
    result.push_back(std::move(r));
  }
  closedir(d);
  // readdir guarantees no order, so the names are sorted bytewise.
  std::sort(result.begin(), result.end(), [](const SearchRec& a, const SearchRec& b) { return a.Name < b.Name; });
  return result;
}

// Reads the whole directory at once and keeps the remaining matches in rec, so no handle stays
// open and later changes on disk do not show up in FindNext.
bool FindFirst(std::string_view pattern, int attr, SearchRec& rec) {
  std::vector<SearchRec> all = FindAll(pattern, attr);
  rec = SearchRec();
  if (all.empty()) return false;
  std::reverse(all.begin(), all.end());  // pending_ is consumed from the back
  SearchRec first = std::move(all.back());
  all.pop_back();
  rec = std::move(first);
  rec.pending_ = std::move(all);
  return true;
}

bool FindNext(SearchRec& rec) {
  if (rec.pending_.empty()) return false;
  // The list must be moved out first, because assigning the next record to rec replaces pending_
  // as well.
  std::vector<SearchRec> rest = std::move(rec.pending_);
  SearchRec next = std::move(rest.back());
  rest.pop_back();
  rec = std::move(next);
  rec.pending_ = std::move(rest);
  return true;
}

void FindClose(SearchRec& rec) { rec.pending_.clear(); }

}  // namespace dos
