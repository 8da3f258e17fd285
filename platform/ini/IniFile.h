#pragma once
// INI files as the Windows profile functions see them.
//
// The suite's programs share their INI files, so this class reads and writes
// them exactly as those programs expect:
//  * on disk: Windows-1252 bytes, CR LF line ends (LF or a lone CR are read
//    as line ends too, and become CR LF when the file is written); in this
//    API: UTF-8;
//  * "[Section]" lines and "Key=Value" lines; sections and keys are matched
//    without regard to case under the Windows-1252 case mapping (also umlauts,
//    "StdErlösKonto" = "STDERLÖSKONTO"); names and values are trimmed of blanks
//    and tabs, and a value enclosed in a pair of double or single quotes
//    reads without them; lines starting with ";" and lines without "=" are ignored by
//    the readers; lines before the first section belong to no section;
//  * when a section or key occurs twice, the first occurrence counts;
//  * a missing file reads as empty.
//
// Writes go to disk at once and are safe against other programs writing the
// same file through this class: see IniFile.cpp for the locking protocol (a
// lock file ".<NAME>.lock" stays beside the INI file; the directory must be
// writable, since the new file replaces the old one by rename). Programs that
// do not take the lock (the Windows programs on a network share) can still
// lose a change made at the same moment, as with the profile functions
// themselves, but never see a partly written file. A write changes only
// the lines it must: comments, blank lines, order, unknown keys and the bytes
// of every other line stay as they were; a changed key keeps its line (and
// its spelling); a new key goes after the last key of its section; a missing
// section is appended at the end. An INI file or lock file that is a
// symbolic link is never written through (IniError): the link is read, not
// followed by a write.
//
// Reads come from a copy of the file that is re-read whenever the file's
// identity, size or modification time changed, so a long-running program sees
// what other programs wrote.
//
// One object may be used from several threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ini {

// Raised when a write cannot be done (directory missing, no permission, disk
// full, ...). The file is then unchanged.
class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // fileName: a DOS or Linux path, mapped through dos::ToLinux; the file
  // found stays the file while it exists (a missing one is looked up again at
  // each access, so a file created later under another case is found).
  explicit IniFile(std::string fileName);
  virtual ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // The name as given to the constructor.
  const std::string& FileName() const { return fileName_; }
  // The Linux path the name maps to now.
  std::string LinuxPath() const;

  // The value of the key, trimmed; def when the section or key is missing.
  // A key that is present with an empty value gives "".
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;

  // The value as a whole 32-bit integer (optional sign, decimal digits, or
  // hexadecimal after "$" or "0x"); def when missing, empty, not an integer
  // or out of range.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;

  // Sets the key to value (creating the section and the key as needed).
  // Line breaks in the value become blanks, so a value can never add lines.
  // REQUIRES: section holds no "]", key no "=", neither a line break nor is
  // empty (std::invalid_argument otherwise). Throws IniError when the file
  // cannot be written. Writing the value the key already has leaves the file
  // untouched.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  // The key names of a section in file order (empty when missing).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The section names in file order, each once.
  std::vector<std::string> ReadSections() const;
  // (key, value) pairs of a section in file order, each key once.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  // Removes every occurrence of the section with all its lines. Throws
  // IniError when the file cannot be written.
  void EraseSection(std::string_view section);
  // Replaces the section (every occurrence) by one holding exactly the
  // given keys and values in that order, where its first occurrence stood
  // (at the end when there was none), in one write: the file then holds
  // either the old section or the new one, never a part of it. No pairs:
  // the section is removed. REQUIRES and throws as WriteString.
  void ReplaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& pairs);
  // Removes the key's lines from the section. Throws IniError as above.
  void DeleteKey(std::string_view section, std::string_view key);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The parsed file (Windows-1252 lines); public for the implementation.
  struct Content;

 private:
  std::shared_ptr<const Content> Current() const;
  template <class Edit>
  void Modify(Edit&& edit);

  std::string fileName_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Content> cache_;
  mutable std::string resolved_;
};

namespace testing {
// Called instead of the fsync of the directory after a write's rename, with
// the directory's descriptor; returns what fsync returns. Null restores it.
using DirSyncFn = int (*)(int fd);
void SetDirectorySyncHook(DirSyncFn fn);
}  // namespace testing

}  // namespace ini
