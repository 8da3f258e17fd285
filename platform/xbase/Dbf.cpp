// DBF tables; the layout, the crash rules and the sharing rules are in Dbf.h.
#include "platform/xbase/Dbf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>

#include "platform/xbase/base/TempFile.h"

namespace xb {
namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr char kEof = 0x1A;
constexpr int kMaxOpenRetries = 5;

std::uint32_t GetLe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
         static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}
std::uint16_t GetLe16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}
void PutLe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
void PutLe16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v);
  p[1] = static_cast<char>(v >> 8);
}

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(static_cast<unsigned char>(a[i])) != AsciiUpper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Today as the header stores it: YY (year - 1900), MM, DD.
void PutToday(char* p) {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  p[0] = static_cast<char>(tm.tm_year);
  p[1] = static_cast<char>(tm.tm_mon + 1);
  p[2] = static_cast<char>(tm.tm_mday);
}

std::string Stem(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string SiblingPath(const std::string& path, const char* upperExt, const char* lowerExt) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  bool lower = false;
  if (hasExt)
    for (std::size_t i = dot + 1; i < path.size(); ++i)
      if (path[i] >= 'a' && path[i] <= 'z') lower = true;
  return Stem(path) + (lower ? lowerExt : upperExt);
}

struct PackFiles {
  std::string dbf, memo, marker;
};
PackFiles PackNames(const std::string& path) {
  std::string stem = Stem(path);
  return {stem + ".$DB", stem + ".$SM", stem + ".$PK"};
}

// Whether the 32-byte header and field descriptors in head (headerLength
// bytes) describe records of recordLength bytes: descriptors ended by 0x0D,
// field widths that add up to the record. A quick shape test for files we
// did not open as tables (pack leftovers); Dbf::ParseHeader is the full one.
bool HeaderShapeOk(const std::vector<char>& head, std::size_t headerLength, std::size_t recordLength) {
  if (headerLength < 32 + 32 + 1 || head.size() < headerLength || recordLength < 2) return false;
  std::size_t width = 1;
  for (std::size_t p = 32; p < headerLength; p += 32) {
    if (head[p] == 0x0D) return width == recordLength;
    if (p + 32 > headerLength || head[p] == '\0') return false;
    std::size_t len = static_cast<unsigned char>(head[p + 16]);
    const char type = static_cast<char>(AsciiUpper(static_cast<unsigned char>(head[p + 11])));
    if (type == 'C') len += static_cast<std::size_t>(static_cast<unsigned char>(head[p + 17])) * 256;
    if (len == 0) return false;
    width += len;
  }
  return false;
}

// Reads the first n bytes of path (fewer when it is shorter); false when it
// cannot be opened (missing, no regular file, a symbolic link).
bool ReadHead(FileSystem& fs, const std::string& path, std::size_t n, std::vector<char>& out, std::uint64_t& size) {
  try {
    auto f = fs.Open(path, OpenAccess::ReadOnly);
    size = f->Size();
    out.resize(n);
    out.resize(f->ReadAt(0, out.data(), n));
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

// A pack's table work file is the table's header with another record count
// and date, then exactly that many live records and the end-of-file mark
// (see Dbf::Rewrite). Anything else (junk, a cut-off copy, another table, a
// link) is not taken for the table, whatever the marker says.
bool PackedTableOk(FileSystem& fs, const std::string& leftover, const std::string& table) {
  std::vector<char> head;
  std::uint64_t size = 0;
  if (!ReadHead(fs, leftover, 32, head, size) || head.size() < 32) return false;
  const std::size_t hl = GetLe16(&head[8]);
  const std::size_t rl = GetLe16(&head[10]);
  const std::uint64_t count = GetLe32(&head[4]);
  if (!ReadHead(fs, leftover, hl, head, size) || !HeaderShapeOk(head, hl, rl)) return false;
  const std::uint64_t records = static_cast<std::uint64_t>(hl) + count * rl;
  if (size != records + 1 && size != records) return false;
  std::vector<char> old;
  std::uint64_t oldSize = 0;
  // The table itself is there in every crash state of a pack (it is only
  // ever replaced by rename): the structure must be the table's.
  if (!ReadHead(fs, table, hl, old, oldSize) || old.size() < hl || old[0] != head[0] ||
      !std::equal(head.begin() + 8, head.begin() + static_cast<std::ptrdiff_t>(hl), old.begin() + 8))
    return false;
  // Only live records are packed.
  auto f = fs.Open(leftover, OpenAccess::ReadOnly);
  const std::size_t batch = std::max<std::size_t>(1, kWindowBytes / rl);
  std::vector<char> buf(batch * rl);
  for (std::uint64_t r = 0; r < count; r += batch) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(batch, count - r));
    if (f->ReadAt(hl + r * rl, buf.data(), n * rl) != n * rl) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (buf[i * rl] != ' ') return false;
  }
  return true;
}

// A pack's memo work file: an SMT header with the memo file's block size,
// nothing beyond its next free block.
bool PackedMemoOk(FileSystem& fs, const std::string& leftover, const std::string& memo) {
  std::vector<char> head;
  std::uint64_t size = 0;
  if (!ReadHead(fs, leftover, kSmtHeaderSize, head, size) || head.size() < kSmtHeaderSize) return false;
  if (std::memcmp(&head[8], "SIxMemo", 7) != 0) return false;
  const std::uint32_t next = GetLe32(&head[0]);
  const std::uint32_t bs = GetLe32(&head[4]);
  if (bs == 0 || bs > 65536 || next < (kSmtHeaderSize + bs - 1) / bs ||
      size > static_cast<std::uint64_t>(next) * bs)
    return false;
  std::vector<char> old;
  std::uint64_t oldSize = 0;
  if (ReadHead(fs, memo, 8, old, oldSize) && old.size() == 8 && GetLe32(&old[4]) != bs) return false;
  return true;
}

// Finishes or rolls back a pack that a crash cut off (see Dbf::Pack).
//
// With the marker, the work files were complete and synced when it was made,
// and the memo file may already have been replaced: finishing the pack is
// what makes table and memo agree again, so every open finishes it, also a
// read-only one (it needs exclusive use, like the pack, and renames only
// files whose contents the checks above accept; a reader whose renames fail
// for want of write permission reads the old table as long as its memo file
// is still the old one, and is refused once it is not). Leftovers that do
// not pass the checks are never renamed over the table: they are moved aside
// (".defekt") and the old table stays.
void RecoverPack(const std::string& path, const std::string& memoPath, FileSystem& fs, bool readOnly) {
  PackFiles pf = PackNames(path);
  bool marker = fs.Exists(pf.marker);
  if (!marker && !fs.Exists(pf.dbf) && !fs.Exists(pf.memo)) return;
  // A pack running right now holds the table exclusively; leave it alone.
  auto use = TryLockExclusive(std::vector<std::string>{path, memoPath}, fs);
  if (!use) {
    if (marker)
      throw EngineError(kErrExclusive, "Die Datei " + path + " wird zur Zeit von einem anderen Anwender reorganisiert.");
    return;
  }
  if (!marker) {
    // Leftovers of a pack that never reached its marker: removing them is
    // tidying only, and a directory we may only read must not keep the
    // table from opening.
    for (const std::string& leftover : {pf.dbf, pf.memo}) {
      try {
        fs.Remove(leftover);
      } catch (const EngineError&) {
      }
    }
    return;
  }
  const bool haveTable = fs.Exists(pf.dbf);
  const bool haveMemo = fs.Exists(pf.memo);
  if (haveTable && PackedTableOk(fs, pf.dbf, path) && (!haveMemo || PackedMemoOk(fs, pf.memo, memoPath))) {
    try {
      if (haveMemo) fs.Rename(pf.memo, memoPath);
      fs.Rename(pf.dbf, path);
      fs.SyncDirectory(path);
      fs.Remove(pf.marker);
    } catch (const EngineError&) {
      if (!readOnly) throw;
      if (haveMemo && fs.Exists(pf.memo)) return;  // table and memo untouched: the old table reads
      throw EngineError(kErrOpen, "Die Reorganisation der Tabelle " + path +
                                      " wurde unterbrochen und kann ohne Schreibrecht nicht abgeschlossen werden.");
    }
    return;
  }
  // Not what a pack leaves (or the table's work file is gone while the
  // memo's is still there): the pack is not finished with these files.
  try {
    for (const std::string& leftover : {pf.dbf, pf.memo})
      if (fs.Exists(leftover)) fs.Rename(leftover, leftover + ".defekt");
    fs.SyncDirectory(path);
    fs.Remove(pf.marker);
  } catch (const EngineError&) {
    if (!readOnly) throw;
  }
}

// Opens or creates path read-write with an exclusive share-mode lock,
// without changing its contents. kErrExclusive when it is open elsewhere.
std::unique_ptr<File> OpenExclusive(const std::string& path, FileSystem& fs) {
  if (!fs.Exists(path)) return CreateExclusive(path, fs);
  std::unique_ptr<File> f;
  try {
    f = fs.Open(path, OpenAccess::ReadWrite);
  } catch (const EngineError& e) {
    throw EngineError(kErrCreate, e.what());
  }
  AcquireShareMode(*f, true);
  return f;
}

}  // namespace

std::string Dbf::memoPath() const { return SiblingPath(path_, ".SMT", ".smt"); }

int Dbf::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (SameName(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- opening

void Dbf::ParseHeader(const std::vector<char>& head, std::uint64_t fileSize) {
  auto corrupt = [&](const std::string& why) {
    return EngineError(kErrCorrupt, "Die Tabelle " + path_ + " ist beschädigt: " + why + ".");
  };
  version_ = static_cast<std::uint8_t>(head[0]);
  headerLength_ = GetLe16(&head[8]);
  recordLength_ = GetLe16(&head[10]);
  productionIndex_ = head[28] != 0;
  if (headerLength_ < 32 + 32 + 1 || static_cast<std::size_t>(headerLength_) > head.size())
    throw corrupt("Kopflänge " + std::to_string(headerLength_));
  if (recordLength_ < 2) throw corrupt("Satzlänge " + std::to_string(recordLength_));

  fields_.clear();
  int offset = 1;
  std::size_t p = 32;
  bool terminated = false;
  while (p < static_cast<std::size_t>(headerLength_)) {
    if (head[p] == 0x0D) {
      terminated = true;
      break;
    }
    if (p + 32 > static_cast<std::size_t>(headerLength_)) break;
    FieldDef f;
    const char* d = &head[p];
    std::size_t n = 0;
    while (n < 11 && d[n] != '\0') ++n;
    f.name.assign(d, n);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = static_cast<char>(AsciiUpper(static_cast<unsigned char>(d[11])));
    f.len = static_cast<unsigned char>(d[16]);
    f.dec = static_cast<unsigned char>(d[17]);
    if (f.type == 'C' && f.dec != 0) {  // long character field
      f.len += f.dec * 256;
      f.dec = 0;
    }
    if (f.name.empty()) throw corrupt("Feld " + std::to_string(fields_.size() + 1) + " ohne Namen");
    if (f.len == 0) throw corrupt("Feld " + f.name + " mit Breite 0");
    f.offset = offset;
    offset += f.len;
    if (offset > recordLength_) throw corrupt("Felder länger als der Satz");
    fields_.push_back(std::move(f));
    p += 32;
  }
  if (!terminated) throw corrupt("Ende der Feldbeschreibungen fehlt");
  if (fields_.empty()) throw corrupt("keine Felder");
  if (offset != recordLength_)
    throw corrupt("Satzlänge " + std::to_string(recordLength_) + " passt nicht zu den Feldern (" +
                  std::to_string(offset) + ")");
  hasMemoFields_ = std::any_of(fields_.begin(), fields_.end(), IsMemoField);
  header_.assign(head.begin(), head.begin() + headerLength_);
  ApplyCount(GetLe32(&head[4]), fileSize);
}

// The count repair of the crash rules (Dbf.h).
void Dbf::ApplyCount(std::uint32_t headerCount, std::uint64_t fileSize) {
  const std::uint64_t hl = static_cast<std::uint64_t>(headerLength_);
  const std::uint64_t rl = static_cast<std::uint64_t>(recordLength_);
  const std::uint64_t complete64 = fileSize > hl ? (fileSize - hl) / rl : 0;
  const std::uint32_t complete = static_cast<std::uint32_t>(std::min<std::uint64_t>(complete64, 0xFFFFFFFEu));
  if (headerCount >= complete) {
    recordCount_ = complete;
    return;
  }
  // Records past the header's count: an appender died (or is working right
  // now) between its record and its header. Take them while their deleted
  // flag is valid; junk after the last record is no record. Records taken
  // before stay records (a shared table never shrinks), so a peer that is
  // slow to write its header costs one scan of its new records, not one per
  // refresh.
  std::uint32_t count = std::max(headerCount, std::min(recordCount_, complete));
  std::vector<char> buf;
  while (count < complete) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        complete - count, std::max<std::uint64_t>(1, kWindowBytes / rl)));
    buf.resize(static_cast<std::size_t>(n * rl));
    std::size_t got = file_->ReadAt(hl + count * rl, buf.data(), buf.size());
    std::uint32_t ok = 0;
    while (ok < n && (ok + 1) * rl <= got && (buf[ok * rl] == ' ' || buf[ok * rl] == '*')) ++ok;
    count += ok;
    if (ok < n) break;
  }
  recordCount_ = count;
}

std::unique_ptr<Dbf> Dbf::Open(const std::string& path, const DbfOpenOptions& options) {
  FileSystem& fs = options.fs ? *options.fs : FileSystem::Default();
  std::unique_ptr<Dbf> t(new Dbf());
  t->path_ = path;
  t->fs_ = &fs;
  t->exclusive_ = options.exclusive;
  t->readOnly_ = options.readOnly;
  if (options.readAheadBytes != 0) t->readAheadBytes_ = options.readAheadBytes;
  const std::string memoFile = t->memoPath();
  RecoverPack(path, memoFile, fs, options.readOnly);

  const OpenAccess access = options.readOnly ? OpenAccess::ReadOnly : OpenAccess::ReadWrite;
  for (int attempt = 0;; ++attempt) {
    auto f = fs.Open(path, access);
    AcquireShareMode(*f, options.exclusive);
    // A pack may have renamed a new file over this name between our open
    // and our lock: then we hold a dead file. Open the new one.
    if (f->Replaced() && attempt < kMaxOpenRetries) continue;
    t->file_ = std::move(f);
    break;
  }

  std::vector<char> head(32);
  ReadExactly(*t->file_, 0, head.data(), head.size(), "Dateikopf");
  std::uint16_t hl = GetLe16(&head[8]);
  if (hl > 32) {
    head.resize(hl);
    if (t->file_->ReadAt(32, head.data() + 32, hl - 32) != static_cast<std::size_t>(hl - 32))
      throw EngineError(kErrCorrupt, "Die Tabelle " + path + " ist beschädigt: Dateikopf unvollständig.");
  }
  const std::uint64_t size = t->file_->Size();
  t->ParseHeader(head, size);
  t->locks_ = std::make_unique<TableLocks>(*t->file_);
  t->scratch_.resize(static_cast<std::size_t>(t->recordLength_) + 1);

  if (t->hasMemoFields_) {
    MemoOpenOptions mo;
    mo.exclusive = options.exclusive;
    mo.readOnly = options.readOnly;
    mo.fs = &fs;
    if (fs.Exists(memoFile)) {
      t->memo_ = SmtMemo::Open(memoFile, mo);
    } else if (t->version_ == 0xE5) {
      throw EngineError(kErrOpen, "Die Memodatei " + memoFile + " kann nicht geöffnet werden: sie fehlt.");
    }
    // Other versions keep their memos in .DBT/.FPT files, which this engine
    // does not read: the records open, their memo fields do not.
  }

  if (t->exclusive_ && !t->readOnly_ && t->recordCount_ != GetLe32(&head[4])) t->WriteHeaderCount();
  return t;
}

std::unique_ptr<Dbf> Dbf::Create(const std::string& path, const std::vector<FieldDef>& fieldsIn,
                                 const DbfCreateOptions& options) {
  FileSystem& fs = options.fs ? *options.fs : FileSystem::Default();
  auto bad = [&](const std::string& why) {
    return EngineError(kErrArgument, "Die Tabelle " + path + " kann nicht angelegt werden: " + why + ".");
  };
  if (fieldsIn.empty()) throw bad("keine Felder");
  if (fieldsIn.size() > 2046) throw bad("zu viele Felder");
  std::vector<FieldDef> fields = fieldsIn;
  int offset = 1;
  bool memo = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FieldDef& f = fields[i];
    f.type = static_cast<char>(AsciiUpper(static_cast<unsigned char>(f.type)));
    if (f.name.empty() || f.name.size() > 10) throw bad("Feldname \"" + f.name + "\" hat nicht 1 bis 10 Zeichen");
    for (char c : f.name)
      if (c == '\0' || c == ' ') throw bad("Feldname \"" + f.name + "\" enthält Leer- oder Nullzeichen");
    for (std::size_t j = 0; j < i; ++j)
      if (SameName(fields[j].name, f.name)) throw bad("Feldname " + f.name + " doppelt");
    switch (f.type) {
      case 'C':
        if (f.len < 1 || f.len > 65535) throw bad("Feld " + f.name + ": Breite " + std::to_string(f.len));
        f.dec = 0;
        break;
      case 'N':
        if (f.len < 1 || f.len > 20 || f.dec < 0 || f.dec > 15 || (f.dec > 0 && f.dec > f.len - 2))
          throw bad("Feld " + f.name + ": Breite " + std::to_string(f.len) + "." + std::to_string(f.dec));
        break;
      case 'D': f.len = 8; f.dec = 0; break;
      case 'L': f.len = 1; f.dec = 0; break;
      case 'M':
      case 'B': f.len = kMemoRefLength; f.dec = 0; memo = true; break;
      default: throw bad(std::string("Feld ") + f.name + ": Feldtyp " + f.type);
    }
    f.offset = offset;
    offset += f.len;
  }
  if (offset > 65535) throw bad("Satz länger als 65535 Bytes");

  const int hl = 32 + 32 * static_cast<int>(fields.size()) + 2;
  std::vector<char> head(static_cast<std::size_t>(hl) + 1, '\0');
  head[0] = static_cast<char>(memo ? 0xE5 : 0x03);
  PutToday(&head[1]);
  PutLe32(&head[4], 0);
  PutLe16(&head[8], static_cast<std::uint16_t>(hl));
  PutLe16(&head[10], static_cast<std::uint16_t>(offset));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char* d = &head[32 + 32 * i];
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = fields[i].type;
    int len = fields[i].len, dec = fields[i].dec;
    if (fields[i].type == 'C' && len > 255) {
      dec = len >> 8;
      len &= 0xFF;
    }
    d[16] = static_cast<char>(len);
    d[17] = static_cast<char>(dec);
  }
  head[static_cast<std::size_t>(hl) - 2] = 0x0D;
  head[static_cast<std::size_t>(hl)] = kEof;

  std::unique_ptr<Dbf> t(new Dbf());
  t->path_ = path;
  t->fs_ = &fs;
  t->exclusive_ = options.exclusive;
  // Both files are locked exclusively before either is cut, so a table in
  // use elsewhere (its data file or its memo file open) is left untouched.
  if (memo && (options.memoBlockSize == 0 || options.memoBlockSize > 65536))
    throw bad("Memoblockgröße " + std::to_string(options.memoBlockSize));
  std::unique_ptr<File> memoFile;
  if (memo) memoFile = OpenExclusive(t->memoPath(), fs);
  t->file_ = OpenExclusive(path, fs);
  try {
    t->file_->Truncate(0);
    t->file_->WriteAt(0, head.data(), head.size());
  } catch (const EngineError& e) {
    throw EngineError(kErrCreate, e.what());
  }
  if (memo) {
    MemoOpenOptions mo;
    mo.exclusive = options.exclusive;
    mo.fs = &fs;
    t->memo_ = SmtMemo::CreateOn(std::move(memoFile), mo, options.memoBlockSize);
  }
  if (!options.exclusive) AcquireShareMode(*t->file_, false);
  head.pop_back();
  t->ParseHeader(head, static_cast<std::uint64_t>(hl) + 1);
  t->locks_ = std::make_unique<TableLocks>(*t->file_);
  t->scratch_.resize(static_cast<std::size_t>(t->recordLength_) + 1);
  return t;
}

Dbf::~Dbf() { Close(); }

void Dbf::Close() {
  if (!file_) return;
  try {
    Flush();
  } catch (...) {
    // Close must not throw; the file size keeps the records (crash rules).
  }
  locks_.reset();
  memo_.reset();
  file_.reset();
  window_.clear();
  windowCount_ = 0;
  DropReadAhead();
}

void Dbf::Flush() {
  if (file_ && headerDirty_ && !readOnly_) WriteHeaderCount();
}

void Dbf::Sync() {
  Flush();
  if (file_) file_->Sync();
  if (memo_) memo_->Sync();
}

void Dbf::WriteHeaderCount() {
  char b[7];
  PutToday(b);
  PutLe32(b + 3, recordCount_);
  file_->WriteAt(1, b, sizeof b);
  std::memcpy(&header_[1], b, sizeof b);
  headerDirty_ = false;
}

void Dbf::SetProductionIndex(bool on) {
  RequireWritable();
  char b = on ? 1 : 0;
  file_->WriteAt(28, &b, 1);
  header_[28] = b;
  productionIndex_ = on;
}

// ---------------------------------------------------------------- records

std::uint32_t Dbf::RefreshRecordCount() {
  DropCache();
  if (exclusive_) return recordCount_;
  char b[4];
  ReadExactly(*file_, 4, b, sizeof b, "Dateikopf");
  ApplyCount(GetLe32(b), file_->Size());
  return recordCount_;
}

void Dbf::CheckRecno(std::uint32_t recno) {
  if (recno >= 1 && recno <= recordCount_) return;
  if (recno > recordCount_ && !exclusive_) RefreshRecordCount();
  if (recno < 1 || recno > recordCount_)
    throw EngineError(kErrArgument, "Satznummer " + std::to_string(recno) + " außerhalb von 1 bis " +
                                        std::to_string(recordCount_) + " in " + path_);
}

void Dbf::ReadRecord(std::uint32_t recno, char* buf) {
  if (exclusive_) {
    if (!ahead_.recs.empty() && FromReadAhead(recno, buf)) {
      lastRead_ = recno;
      return;
    }
    // A step to the neighbour of the last record read is a scan: read ahead.
    // Anything else (a skip in index order, a seek) reads the record alone,
    // unless the window already holds it: a window per record would read
    // some 64 KB for each.
    const bool inWindow = windowCount_ != 0 && recno >= windowFirst_ && recno < windowFirst_ + windowCount_;
    const bool stepping = lastRead_ != 0 && (recno == lastRead_ + 1 || recno + 1 == lastRead_);
    lastRead_ = recno;
    if (inWindow || stepping) {
      ReadRecordBuffered(recno, buf);
      return;
    }
  }
  CheckRecno(recno);
  const std::uint64_t off = static_cast<std::uint64_t>(headerLength_) +
                            static_cast<std::uint64_t>(recno - 1) * static_cast<std::uint64_t>(recordLength_);
  if (file_->ReadAt(off, buf, static_cast<std::size_t>(recordLength_)) != static_cast<std::size_t>(recordLength_))
    throw EngineError(kErrRead, "Der Datensatz " + std::to_string(recno) + " in " + path_ + " ist unvollständig.");
}

void Dbf::ReadRecordBuffered(std::uint32_t recno, char* buf) {
  std::memcpy(buf, BufferedRecord(recno), static_cast<std::size_t>(recordLength_));
}

const char* Dbf::BufferedRecord(std::uint32_t recno) {
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  if (windowCount_ == 0 || recno < windowFirst_ || recno >= windowFirst_ + windowCount_) {
    CheckRecno(recno);
    const std::uint32_t per = static_cast<std::uint32_t>(std::max<std::size_t>(1, kWindowBytes / rl));
    std::uint32_t first = recno;
    // Stepping backwards through the table: let the window end at recno.
    if (windowCount_ != 0 && recno < windowFirst_ && recno + per > windowFirst_)
      first = recno >= per ? recno - per + 1 : 1;
    std::uint32_t n = std::min<std::uint32_t>(per, recordCount_ - first + 1);
    window_.resize(static_cast<std::size_t>(n) * rl);
    const std::uint64_t off = static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(first - 1) * rl;
    std::size_t got = file_->ReadAt(off, window_.data(), window_.size());
    windowFirst_ = first;
    windowCount_ = static_cast<std::uint32_t>(got / rl);
    if (recno >= windowFirst_ + windowCount_) {
      windowCount_ = 0;
      throw EngineError(kErrRead, "Der Datensatz " + std::to_string(recno) + " in " + path_ + " ist unvollständig.");
    }
  }
  return window_.data() + static_cast<std::size_t>(recno - windowFirst_) * rl;
}

const char* Dbf::BufferedRecords(std::uint32_t recno, std::uint32_t& count) {
  const char* first = BufferedRecord(recno);
  count = windowFirst_ + windowCount_ - recno;
  return first;
}

void Dbf::DropCache() { windowCount_ = 0; }

namespace {
// Records read ahead lying at most this far apart are read in one piece:
// copying a few KB costs less than one more system call.
constexpr std::uint64_t kReadAheadGapBytes = 8192;
constexpr std::uint64_t kReadAheadPieceBytes = 1 << 20;
// A walk may pass entries without reading them (a filter hides them).
constexpr std::size_t kReadAheadSlack = 64;
// A long walk's pass over the table: the write buffers of all parts of the
// temporary file together, and each at most.
constexpr std::size_t kSpillBuffersBytes = std::size_t{2} << 20;
constexpr std::size_t kSpillBufferBytes = std::size_t{128} << 10;
constexpr std::size_t kSpillEntryHead = 4;  // the walk index before each record
constexpr std::uint32_t kNotInWalk = 0xFFFFFFFFU;
// The temporary file costs about as much as four passes over the table.
constexpr std::size_t kSpillFrom = 4;

// Exactly the size needed, the old contents dropped first: a growing
// vector would double its capacity and copy what is not wanted any more.
template <typename V>
void Fit(V& v, std::size_t size) {
  if (v.capacity() < size) {
    V().swap(v);
    v.reserve(size);
  }
  v.resize(size);
}

// Reads the records that next() gives (ascending record numbers, 0 at the
// end) in file order: in pieces where they lie close, else one by one, and
// hands each to use(j, recno, bytes), j counting the numbers next() gave
// from 0. False when the file is shorter.
template <typename Next, typename Use>
bool ReadInFileOrder(File& file, std::uint64_t headerLength, std::size_t rl, Next next, Use use) {
  auto offsetOf = [&](std::uint32_t r) { return headerLength + static_cast<std::uint64_t>(r - 1) * rl; };
  std::vector<char> piece;
  std::vector<std::uint32_t> group;
  std::size_t j = 0;
  std::uint32_t r = next();
  while (r != 0) {
    const std::uint64_t start = offsetOf(r);
    std::uint64_t end = start + rl;
    group.clear();
    group.push_back(r);
    while ((r = next()) != 0) {
      const std::uint64_t o = offsetOf(r);
      if (o > end + kReadAheadGapBytes || o + rl - start > kReadAheadPieceBytes) break;
      end = std::max(end, o + rl);
      group.push_back(r);
    }
    piece.resize(static_cast<std::size_t>(end - start));
    if (file.ReadAt(start, piece.data(), piece.size()) != piece.size()) return false;
    for (const std::uint32_t g : group) use(j++, g, piece.data() + (offsetOf(g) - start));
  }
  return true;
}

}  // namespace

Dbf::SpillFile& Dbf::SpillFile::operator=(SpillFile&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

Dbf::SpillFile::~SpillFile() {
  if (fd >= 0) ::close(fd);
}

void Dbf::ReadAhead(std::span<const std::uint32_t> recnos) {
  if (!exclusive_ || !file_ || recnos.empty()) return;
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  try {
    const std::size_t fit = std::max<std::size_t>(1, readAheadBytes_ / rl);
    if (recnos.size() <= fit * kSpillFrom) {
      // A few passes over the table for batches of what fits cost less than
      // writing the temporary file and reading it back.
      ReadAheadInMemory(recnos.first(std::min(fit, recnos.size())));
      return;
    }
    DropReadAhead();
    if (!SpillReadAhead(recnos)) DropReadAhead();
  } catch (const EngineError&) {
    // Read ahead, not asked for: ReadRecord meets the fault when it reads
    // the record itself.
    DropReadAhead();
  } catch (const std::bad_alloc&) {
    DropReadAhead();
  }
}

void Dbf::ReadAheadInMemory(std::span<const std::uint32_t> recnos) {
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  const std::size_t n = recnos.size();
  ReadAheadStore& a = ahead_;
  a.spill = SpillFile{};
  std::vector<std::uint64_t>().swap(a.changed);
  Fit(a.recs, n);
  std::copy(recnos.begin(), recnos.end(), a.recs.begin());
  a.next = 0;
  a.lo = 0;
  a.held = n;
  a.part = n;
  Fit(a.data, n * rl);
  Fit(a.byRecno, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (recnos[i] < 1 || recnos[i] > recordCount_) {
      DropReadAhead();  // ReadRecord tells the caller about such a number
      return;
    }
    a.byRecno[i] = {recnos[i], static_cast<std::uint32_t>(i)};
  }
  std::sort(a.byRecno.begin(), a.byRecno.end());
  std::size_t k = 0;
  char* data = a.data.data();
  const bool ok = ReadInFileOrder(
      *file_, static_cast<std::uint64_t>(headerLength_), rl,
      [&]() -> std::uint32_t { return k < n ? a.byRecno[k++].first : 0; },
      [&](std::size_t j, std::uint32_t, const char* rec) {
        std::memcpy(data + static_cast<std::size_t>(a.byRecno[j].second) * rl, rec, rl);
      });
  if (!ok) DropReadAhead();
}

bool Dbf::SpillReadAhead(std::span<const std::uint32_t> recnos) {
  ReadAheadStore& a = ahead_;
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  const std::size_t n = recnos.size();
  const std::size_t entry = kSpillEntryHead + rl;
  if (n >= kNotInWalk) return false;
  // Where each record stands in the walk (a record twice: not read ahead).
  std::vector<std::uint32_t> rank(static_cast<std::size_t>(recordCount_) + 1, kNotInWalk);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = recnos[i];
    if (r < 1 || r > recordCount_ || rank[r] != kNotInWalk) return false;
    rank[r] = static_cast<std::uint32_t>(i);
  }
  // One part in memory, with its look-up by record number, takes half the
  // memory for records read ahead.
  const std::size_t part = std::max<std::size_t>(1, readAheadBytes_ / 2 / (rl + 8));
  const std::size_t parts = (n + part - 1) / part;
  const std::size_t per = std::max<std::size_t>(1, std::min(kSpillBuffersBytes / parts, kSpillBufferBytes) / entry);
  SpillFile spill;
  spill.fd = CreateUnlinkedTempFile("kelvo-walk");
  if (spill.fd < 0) return false;
  {
    std::vector<char> bufs(parts * per * entry);
    std::vector<std::size_t> fill(parts, 0), done(parts, 0);
    bool written = true;
    auto flush = [&](std::size_t p) {
      const std::uint64_t at = (static_cast<std::uint64_t>(p) * part + done[p]) * entry;
      written = written && WriteFullyAt(spill.fd, bufs.data() + p * per * entry, fill[p] * entry, at);
      done[p] += fill[p];
      fill[p] = 0;
    };
    std::uint32_t r = 0;
    const bool ok = ReadInFileOrder(
        *file_, static_cast<std::uint64_t>(headerLength_), rl,
        [&]() -> std::uint32_t {
          while (r < recordCount_)
            if (rank[++r] != kNotInWalk) return r;
          return 0;
        },
        [&](std::size_t, std::uint32_t g, const char* rec) {
          const std::uint32_t i = rank[g];
          const std::size_t p = i / part;
          char* e = bufs.data() + (p * per + fill[p]) * entry;
          PutLe32(e, i);
          std::memcpy(e + kSpillEntryHead, rec, rl);
          if (++fill[p] == per) flush(p);
        });
    if (!ok) return false;
    for (std::size_t p = 0; p < parts; ++p)
      if (fill[p] != 0) flush(p);
    if (!written) return false;  // the disk is full, say: the walk reads the table
  }
  std::vector<std::uint32_t>().swap(rank);
  a.recs.assign(recnos.begin(), recnos.end());
  a.next = 0;
  a.lo = 0;
  a.held = 0;
  a.part = part;
  a.spill = std::move(spill);
  return true;
}

bool Dbf::LoadReadAheadPart(std::size_t p) {
  ReadAheadStore& a = ahead_;
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  const std::size_t entry = kSpillEntryHead + rl;
  const std::size_t lo = p * a.part;
  if (lo >= a.recs.size()) return false;
  const std::size_t m = std::min(a.part, a.recs.size() - lo);
  a.held = 0;
  Fit(a.data, m * rl);
  Fit(a.byRecno, m);
  std::vector<char>& stage = a.stage;
  if (stage.empty()) stage.resize(std::min<std::size_t>(a.part, std::max<std::size_t>(1, kReadAheadPieceBytes / entry)) * entry);
  const std::size_t perRead = stage.size() / entry;
  std::uint64_t at = static_cast<std::uint64_t>(lo) * entry;
  // The entries of a part are in record number order: byRecno comes sorted.
  for (std::size_t k = 0; k < m;) {
    const std::size_t c = std::min(perRead, m - k);
    if (!ReadFullyAt(a.spill.fd, stage.data(), c * entry, at)) return false;
    at += c * entry;
    for (std::size_t q = 0; q < c; ++q, ++k) {
      const char* e = stage.data() + q * entry;
      const std::uint32_t i = GetLe32(e);
      if (i < lo || i >= lo + m) return false;
      std::memcpy(a.data.data() + (i - lo) * rl, e + kSpillEntryHead, rl);
      a.byRecno[k] = {a.recs[i], static_cast<std::uint32_t>(i - lo)};
    }
  }
  // Records we wrote since the pass over the table: as the table has them.
  if (!a.changed.empty()) {
    for (const auto& [r, slot] : a.byRecno) {
      if (r / 64 >= a.changed.size() || (a.changed[r / 64] >> (r % 64) & 1) == 0) continue;
      const std::uint64_t off = static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(r - 1) * rl;
      if (file_->ReadAt(off, a.data.data() + static_cast<std::size_t>(slot) * rl, rl) != rl) return false;
    }
  }
  a.lo = lo;
  a.held = m;
  if (lo + m == a.recs.size()) {
    // The last part: the temporary file is not needed any more.
    a.spill = SpillFile{};
    std::vector<std::uint64_t>().swap(a.changed);
    std::vector<char>().swap(a.stage);
  }
  return true;
}

void Dbf::DropReadAhead() { ahead_ = ReadAheadStore{}; }

bool Dbf::FromReadAhead(std::uint32_t recno, char* buf) {
  ReadAheadStore& a = ahead_;
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  // The record handed out last may be read again (a refresh of the buffer).
  const std::size_t from = a.next > 0 ? a.next - 1 : 0;
  const std::size_t to = std::min(a.recs.size(), a.next + kReadAheadSlack);
  for (std::size_t i = from; i < to; ++i) {
    if (a.recs[i] != recno) continue;
    if (i < a.lo || i >= a.lo + a.held) {
      // The walk has reached the next part of the temporary file.
      bool loaded = false;
      try {
        loaded = a.spill.fd >= 0 && LoadReadAheadPart(i / a.part);
      } catch (const EngineError&) {
      } catch (const std::bad_alloc&) {
      }
      if (!loaded) break;  // ReadRecord reads the record (and meets a fault)
    }
    std::memcpy(buf, a.data.data() + (i - a.lo) * rl, rl);
    a.next = std::max(a.next, i + 1);
    return true;
  }
  DropReadAhead();  // read out of that order: the walk is over
  return false;
}

void Dbf::UpdateReadAhead(std::uint32_t recno, const char* buf, std::size_t n) {
  ReadAheadStore& a = ahead_;
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  auto it = std::lower_bound(a.byRecno.begin(), a.byRecno.end(), std::pair<std::uint32_t, std::uint32_t>{recno, 0});
  for (; it != a.byRecno.end() && it->first == recno; ++it)
    std::memcpy(a.data.data() + static_cast<std::size_t>(it->second) * rl, buf, n);
  if (a.spill.fd < 0) return;
  // Parts still in the temporary file have the record as it was.
  if (a.changed.empty()) a.changed.assign(static_cast<std::size_t>(recordCount_) / 64 + 1, 0);
  if (recno / 64 < a.changed.size()) a.changed[recno / 64] |= std::uint64_t{1} << (recno % 64);
}

void Dbf::RequireWritable() const {
  if (readOnly_) throw EngineError(kErrReadOnly, "Die Tabelle " + path_ + " ist schreibgeschützt geöffnet.");
}

void Dbf::RequireRecordLock(std::uint32_t recno) const {
  if (exclusive_ || locks_->HoldsRecord(recno)) return;
  throw EngineError(kErrLock, "Der Datensatz " + std::to_string(recno) + " in " + path_ +
                                  " wurde ohne Sperre geschrieben.");
}

void Dbf::WriteRecord(std::uint32_t recno, const char* buf) {
  RequireWritable();
  CheckRecno(recno);
  RequireRecordLock(recno);
  if (buf[0] != ' ' && buf[0] != '*')
    throw EngineError(kErrArgument, "Ungültige Löschmarke im Datensatz " + std::to_string(recno));
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  try {
    file_->WriteAt(static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(recno - 1) * rl, buf, rl);
  } catch (...) {
    DropReadAhead();  // what the file holds now is not known
    throw;
  }
  if (!ahead_.recs.empty()) UpdateReadAhead(recno, buf, rl);
  if (exclusive_ && windowCount_ != 0 && recno >= windowFirst_ && recno < windowFirst_ + windowCount_)
    std::memcpy(window_.data() + static_cast<std::size_t>(recno - windowFirst_) * rl, buf, rl);
  else if (!exclusive_)
    DropCache();
}

void Dbf::SetDeleted(std::uint32_t recno, bool deleted) {
  RequireWritable();
  CheckRecno(recno);
  RequireRecordLock(recno);
  const char flag = deleted ? '*' : ' ';
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  try {
    file_->WriteAt(static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(recno - 1) * rl, &flag, 1);
  } catch (...) {
    DropReadAhead();
    throw;
  }
  if (!ahead_.recs.empty()) UpdateReadAhead(recno, &flag, 1);
  if (exclusive_ && windowCount_ != 0 && recno >= windowFirst_ && recno < windowFirst_ + windowCount_)
    window_[static_cast<std::size_t>(recno - windowFirst_) * rl] = flag;
  else if (!exclusive_)
    DropCache();
}

// Append, in the order the crash rules need: record and EOF mark in one
// write, then the count in the header. In shared use the append lock spans
// reading the count to writing it, so two appenders never take the same
// number; in exclusive use the header waits for Flush/Close.
std::uint32_t Dbf::Append(const char* buf, bool keepLocked) {
  RequireWritable();
  if (buf[0] != ' ' && buf[0] != '*') throw EngineError(kErrArgument, "Ungültige Löschmarke im neuen Datensatz");
  const std::size_t rl = static_cast<std::size_t>(recordLength_);
  std::memcpy(scratch_.data(), buf, rl);
  scratch_[rl] = kEof;
  if (exclusive_) {
    if (recordCount_ >= 0xFFFFFFFEu) throw EngineError(kErrArgument, "Die Tabelle " + path_ + " ist voll.");
    const std::uint32_t recno = recordCount_ + 1;
    file_->WriteAt(static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(recno - 1) * rl,
                   scratch_.data(), rl + 1);
    recordCount_ = recno;
    headerDirty_ = true;
    return recno;
  }
  // A caller that holds the append lock already (it looked the key up
  // under it) keeps it after the append.
  const bool callerHolds = locks_->HoldsAppend();
  locks_->LockAppend();
  std::uint32_t recno = 0;
  try {
    // The header is the appenders' truth: every appender writes it under
    // this lock after its record. When it still says what we saw last time
    // (validated against the file size then), nobody appended since, and the
    // file size need not be asked again.
    DropCache();
    char hc[4];
    ReadExactly(*file_, 4, hc, sizeof hc, "Dateikopf");
    if (GetLe32(hc) != recordCount_) ApplyCount(GetLe32(hc), file_->Size());
    if (recordCount_ >= 0xFFFFFFFEu) throw EngineError(kErrArgument, "Die Tabelle " + path_ + " ist voll.");
    recno = recordCount_ + 1;
    if (keepLocked) locks_->LockRecord(recno);
    try {
      file_->WriteAt(static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(recno - 1) * rl,
                     scratch_.data(), rl + 1);
    } catch (...) {
      if (keepLocked) locks_->UnlockRecord(recno);
      throw;
    }
    recordCount_ = recno;
    WriteHeaderCount();
  } catch (...) {
    if (!callerHolds) locks_->UnlockAppend();
    throw;
  }
  if (!callerHolds) locks_->UnlockAppend();
  return recno;
}

void Dbf::BlankRecord(char* buf) const { std::memset(buf, ' ', static_cast<std::size_t>(recordLength_)); }

// ---------------------------------------------------------------- memos

namespace {
const FieldDef& MemoFieldOf(const std::vector<FieldDef>& fields, int field, const std::string& path) {
  if (field < 0 || static_cast<std::size_t>(field) >= fields.size() || !IsMemoField(fields[static_cast<std::size_t>(field)]))
    throw EngineError(kErrField, "Feld " + std::to_string(field) + " in " + path + " ist kein Memofeld.");
  return fields[static_cast<std::size_t>(field)];
}
}  // namespace

void Dbf::ReadMemo(const char* buf, int field, std::string& out) {
  const FieldDef& f = MemoFieldOf(fields_, field, path_);
  MemoRef ref = DecodeMemoRef(buf + f.offset);
  out.clear();
  if (ref.empty()) return;
  if (!memo_) throw EngineError(kErrCorrupt, "Zur Tabelle " + path_ + " fehlt die Memodatei " + memoPath() + ".");
  memo_->Read(ref, out);
}

std::string Dbf::ReadMemo(const char* buf, int field) {
  std::string s;
  ReadMemo(buf, field, s);
  return s;
}

std::uint32_t Dbf::MemoLength(const char* buf, int field) {
  const FieldDef& f = MemoFieldOf(fields_, field, path_);
  MemoRef ref = DecodeMemoRef(buf + f.offset);
  if (ref.empty()) return 0;
  if (!memo_) throw EngineError(kErrCorrupt, "Zur Tabelle " + path_ + " fehlt die Memodatei " + memoPath() + ".");
  char probe;
  memo_->ReadPart(ref, 0, &probe, 0);  // range check only
  return ref.length;
}

void Dbf::WriteMemo(char* buf, int field, std::string_view data) {
  RequireWritable();
  const FieldDef& f = MemoFieldOf(fields_, field, path_);
  if (!memo_) throw EngineError(kErrCorrupt, "Zur Tabelle " + path_ + " fehlt die Memodatei " + memoPath() + ".");
  MemoRef ref = memo_->Write(DecodeMemoRef(buf + f.offset), data);
  EncodeMemoRef(ref, buf + f.offset);
}

// ---------------------------------------------------------------- locks

namespace {
void RequireLockable(bool readOnly, const std::string& path) {
  if (readOnly)
    throw EngineError(kErrReadOnly, "Die Tabelle " + path + " ist schreibgeschützt geöffnet und kann nicht gesperrt werden.");
}
}  // namespace

void Dbf::LockRecord(std::uint32_t recno) {
  DropCache();
  if (exclusive_) return;
  RequireLockable(readOnly_, path_);
  locks_->LockRecord(recno);
}

bool Dbf::TryLockRecord(std::uint32_t recno) {
  DropCache();
  if (exclusive_) return true;
  RequireLockable(readOnly_, path_);
  return locks_->TryLockRecord(recno);
}

void Dbf::UnlockRecord(std::uint32_t recno) {
  DropCache();
  if (!exclusive_) locks_->UnlockRecord(recno);
}

bool Dbf::HoldsRecordLock(std::uint32_t recno) const { return exclusive_ || locks_->HoldsRecord(recno); }

void Dbf::LockFile() {
  DropCache();
  if (exclusive_) return;
  RequireLockable(readOnly_, path_);
  locks_->LockFile();
}

void Dbf::UnlockFile() {
  DropCache();
  if (!exclusive_) locks_->UnlockFile();
}

bool Dbf::HoldsFileLock() const { return exclusive_ || locks_->HoldsFile(); }

void Dbf::LockAppend() {
  DropCache();
  if (exclusive_) return;
  RequireLockable(readOnly_, path_);
  locks_->LockAppend();
}

void Dbf::UnlockAppend() {
  DropCache();
  if (!exclusive_) locks_->UnlockAppend();
}


void Dbf::UnlockAll() {
  DropCache();
  if (!exclusive_) locks_->UnlockAll();
}

// ---------------------------------------------------------------- pack

void Dbf::Pack(const PackProgress& progress) { Rewrite(true, progress); }
void Dbf::Zap() { Rewrite(false, {}); }

// Writes the live records (and their memos) into work files beside the
// table and renames them over it. The order is what makes it crash-safe:
//   1. work files written and synced (a crash: the old table is intact; the
//      work files are removed by the next Open);
//   2. marker created and synced: from here on the new files are the truth;
//   3. memo work file renamed over the memo, then the table's;
//   4. marker removed.
// A crash between 2 and 4 is completed by the next Open (RecoverPack). The
// work files are locked exclusively before they are renamed, so nobody can
// open the new table between the rename and the end of our exclusive use.
void Dbf::Rewrite(bool keepRecords, const PackProgress& progress) {
  RequireWritable();
  if (!exclusive_)
    throw EngineError(kErrExclusive, "Die Tabelle " + path_ + " muss zum Packen exklusiv geöffnet sein.");
  DropReadAhead();
  Flush();
  FileSystem& fs = *fs_;
  const PackFiles pf = PackNames(path_);
  const std::string memoFile = memoPath();
  // Work files of an earlier attempt go; the new ones are created only as
  // new files (never through a link somebody put under their names).
  fs.Remove(pf.dbf);
  fs.Remove(pf.memo);
  fs.Remove(pf.marker);

  std::unique_ptr<SmtMemo> newMemo;
  std::unique_ptr<File> newFile;
  const std::uint32_t total = keepRecords ? recordCount_ : 0;
  std::uint32_t kept = 0;
  try {
    if (memo_) {
      MemoOpenOptions mo;
      mo.exclusive = true;
      mo.fs = &fs;
      newMemo = SmtMemo::CreateOn(CreateNewExclusive(pf.memo, fs), mo, memo_->blockSize());
    }
    newFile = CreateNewExclusive(pf.dbf, fs);
    std::vector<char> head = header_;
    PutLe32(&head[4], 0);
    newFile->WriteAt(0, head.data(), head.size());

    const std::size_t rl = static_cast<std::size_t>(recordLength_);
    const std::size_t batchRecords = std::max<std::size_t>(1, kWindowBytes / rl);
    std::vector<char> out;
    out.reserve(batchRecords * rl + 1);
    std::vector<char> rec(rl);
    std::string memoData;
    std::uint64_t writePos = static_cast<std::uint64_t>(headerLength_);
    std::uint32_t lastPercent = 0;
    for (std::uint32_t r = 1; r <= total; ++r) {
      ReadRecordBuffered(r, rec.data());
      if (!IsDeleted(rec.data())) {
        if (memo_) {
          for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (!IsMemoField(fields_[i])) continue;
            char* ref = rec.data() + fields_[i].offset;
            MemoRef old = DecodeMemoRef(ref);
            if (old.empty()) {
              std::memset(ref, ' ', kMemoRefLength);
              continue;
            }
            try {
              memo_->Read(old, memoData);
            } catch (const EngineError& e) {
              if (e.code() != kErrCorrupt) throw;
              // A reference into nowhere has no text to keep; a pack that
              // failed on it would leave the table unpackable for good.
              std::memset(ref, ' ', kMemoRefLength);
              continue;
            }
            EncodeMemoRef(newMemo->Write(MemoRef{}, memoData, old.type), ref);
          }
        }
        out.insert(out.end(), rec.begin(), rec.end());
        ++kept;
        if (out.size() >= batchRecords * rl) {
          newFile->WriteAt(writePos, out.data(), out.size());
          writePos += out.size();
          out.clear();
        }
      }
      if (progress) {
        std::uint32_t percent = static_cast<std::uint32_t>(static_cast<std::uint64_t>(r) * 100 / total);
        if (percent != lastPercent) {
          lastPercent = percent;
          if (r != total) progress(r, total);
        }
      }
    }
    out.push_back(kEof);
    newFile->WriteAt(writePos, out.data(), out.size());
    char b[7];
    PutToday(b);
    PutLe32(b + 3, kept);
    newFile->WriteAt(1, b, sizeof b);
    if (newMemo) newMemo->Sync();
    newFile->Sync();
  } catch (...) {
    newFile.reset();
    newMemo.reset();
    try {
      fs.Remove(pf.dbf);
      fs.Remove(pf.memo);
    } catch (...) {
    }
    DropCache();
    throw;
  }

  // Point of no return: the marker says the work files are complete. Until
  // its directory entry is on disk the pack can still be taken back.
  try {
    auto marker = fs.CreateNew(pf.marker);
    marker->Sync();
    fs.SyncDirectory(path_);
  } catch (...) {
    newFile.reset();
    newMemo.reset();
    try {
      fs.Remove(pf.marker);
      fs.Remove(pf.dbf);
      fs.Remove(pf.memo);
    } catch (...) {
    }
    DropCache();
    throw;
  }
  if (newMemo) {
    fs.Rename(pf.memo, memoFile);
    newMemo->file().SetPath(memoFile);
  }
  fs.Rename(pf.dbf, path_);
  newFile->SetPath(path_);
  // The packed files are in place: this Dbf goes on with them whether or not
  // the renames can be made durable; a failed directory sync is reported
  // after the switch (the marker stays, and the next open removes it).
  std::exception_ptr syncError;
  try {
    fs.SyncDirectory(path_);
    fs.Remove(pf.marker);
  } catch (const EngineError&) {
    syncError = std::current_exception();
  }

  locks_.reset();
  file_ = std::move(newFile);
  locks_ = std::make_unique<TableLocks>(*file_);
  if (newMemo) memo_ = std::move(newMemo);
  PutLe32(&header_[4], kept);
  recordCount_ = kept;
  headerDirty_ = false;
  DropCache();
  if (syncError) std::rethrow_exception(syncError);
  if (progress) progress(total, total);
}

}  // namespace xb
