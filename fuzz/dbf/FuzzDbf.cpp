// Fuzzes the readers of outside files: the DBF header and field descriptors,
// the record count repair, record reads and the SMT memo references.
//
// Input: 4 bytes little-endian length n, then n bytes of .DBF, then the rest
// as the .SMT. The files live in memory; nothing touches the disk.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/xbase/Dbf.h"

namespace {

// A file kept in a shared string. Locks always succeed and Sync does nothing, as no second process
// can see the data.
class MemFile final : public xb::File {
 public:
  MemFile(std::shared_ptr<std::string> data, std::string path) : data_(std::move(data)), path_(std::move(path)) {}
  std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
    // Reading at or past the end gives 0 bytes, and a read across the end is cut: 10 bytes at
    // offset 95 of a 100-byte file return 5.
    if (o >= data_->size()) return 0;
    std::size_t k = std::min<std::size_t>(n, data_->size() - static_cast<std::size_t>(o));
    std::memcpy(b, data_->data() + o, k);
    return k;
  }
  void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
    // The limit of 16 MiB turns a write far out, as a damaged header can cause, into an engine
    // error instead of a huge allocation.
    if (o + n > (1u << 24)) throw xb::EngineError(xb::kErrWrite, "too big");
    // A write behind the end fills the gap with zero bytes.
    if (data_->size() < o + n) data_->resize(static_cast<std::size_t>(o + n));
    std::memcpy(data_->data() + o, b, n);
  }
  std::uint64_t Size() override { return data_->size(); }
  // Grows the file as well as cutting it, up to the same 16 MiB.
  void Truncate(std::uint64_t s) override { data_->resize(static_cast<std::size_t>(std::min<std::uint64_t>(s, 1u << 24))); }
  void Sync() override {}
  bool TryLockRange(std::uint64_t, std::uint64_t, xb::RangeLock) override { return true; }
  void UnlockRange(std::uint64_t, std::uint64_t) override {}
  bool TryLockShareMode(xb::RangeLock) override { return true; }
  void UnlockShareMode() override {}
  bool Replaced() override { return false; }
  const std::string& path() const override { return path_; }
  void SetPath(const std::string& p) override { path_ = p; }

 private:
  std::shared_ptr<std::string> data_;  // shared: a rename keeps open files valid
  std::string path_;
};

class MemFs final : public xb::FileSystem {
 public:
  std::map<std::string, std::shared_ptr<std::string>> files;
  std::unique_ptr<xb::File> Open(const std::string& p, xb::OpenAccess) override {
    auto it = files.find(p);
    if (it == files.end()) throw xb::EngineError(xb::kErrOpen, "missing");
    return std::make_unique<MemFile>(it->second, p);
  }
  std::unique_ptr<xb::File> Create(const std::string& p) override {
    // A new string is put in place of the old one, so files already open under this name keep
    // their former content.
    files[p] = std::make_shared<std::string>();
    return std::make_unique<MemFile>(files[p], p);
  }
  std::unique_ptr<xb::File> CreateNew(const std::string& p) override {
    if (files.count(p) != 0) throw xb::EngineError(xb::kErrCreate, "exists");
    return Create(p);
  }
  bool Exists(const std::string& p) override { return files.count(p) != 0; }
  bool Remove(const std::string& p) override { return files.erase(p) != 0; }
  void Rename(const std::string& f, const std::string& t) override {
    auto it = files.find(f);
    if (it == files.end()) throw xb::EngineError(xb::kErrWrite, "missing");
    // The data is moved out before the erase, which ends the iterator; an existing target is
    // replaced.
    auto d = std::move(it->second);
    files.erase(it);
    files[t] = std::move(d);
  }
  void SyncDirectory(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The bytes 05 01 00 00 give 261. The top byte is cast before its shift because 128 or more
  // shifted by 24 doesn't fit a signed int.
  std::uint32_t n = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                    static_cast<std::uint32_t>(data[3]) << 24;
  // A length beyond the input is cut to what is there: with 10 bytes and n = 100, the table gets 6
  // and no memo file is made.
  if (n > size - 4) n = static_cast<std::uint32_t>(size - 4);
  // Made anew for each input, so no run depends on an earlier one, and declared outside the try
  // block so that it outlives the table using it.
  MemFs fs;
  fs.files["T.DBF"] = std::make_shared<std::string>(reinterpret_cast<const char*>(data + 4), n);
  if (size - 4 > n)
    fs.files["T.SMT"] = std::make_shared<std::string>(reinterpret_cast<const char*>(data + 4 + n), size - 4 - n);
  // An EngineError is a proper answer to broken data. Anything else that escapes ends the run as a
  // finding.
  try {
    auto t = xb::Dbf::Open("T.DBF", {.exclusive = true, .fs = &fs});
    std::vector<char> rec(static_cast<std::size_t>(t->recordLength()));
    std::string memo;
    // The cap bounds the time for one input when the record count is large.
    const std::uint32_t count = std::min<std::uint32_t>(t->RecordCount(), 2000);
    for (std::uint32_t r = 1; r <= count; ++r) {
      t->ReadRecordBuffered(r, rec.data());
      for (std::size_t i = 0; i < t->fields().size(); ++i) {
        if (!xb::IsMemoField(t->fields()[i])) continue;
        // A bad memo reference costs only its own field; the loop goes on with the next.
        try {
          t->ReadMemo(rec.data(), static_cast<int>(i), memo);
          // The length must agree with the text just read; the trap can't be caught below, so a
          // mismatch stops the fuzzer.
          if (t->MemoLength(rec.data(), static_cast<int>(i)) != memo.size()) __builtin_trap();
        } catch (const xb::EngineError&) {
        }
      }
    }
    // a write path over whatever was read: append one record with a memo
    t->BlankRecord(rec.data());
    // Without an open memo file the memo fields stay blank and the record is appended all the
    // same.
    for (std::size_t i = 0; i < t->fields().size(); ++i)
      if (xb::IsMemoField(t->fields()[i]) && t->memo()) t->WriteMemo(rec.data(), static_cast<int>(i), "x");
    t->Append(rec.data());
    t->Pack();
  } catch (const xb::EngineError&) {
  }
  return 0;
}
