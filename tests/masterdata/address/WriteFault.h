#pragma once
// A file system that passes every call through to the real one and fails
// exactly one write: the K-th write (WriteAt or Truncate) to the files
// opened through it (all, or those of one kind), counted from Arm. The
// write is not done; it raises the engine's write error, as a full or
// failing disk does. Writes after it go through again (so that what
// follows the failure can be checked).
#include <memory>
#include <string>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/FileIO.h"

namespace adrtest {

class WriteFaultAt : public xb::ForwardingFileSystem {
 public:
  WriteFaultAt() : ForwardingFileSystem(xb::FileSystem::Default()) {}
  // SUFFIX: only files whose name ends with it count (".DBF": the data, not
  // the index); empty: every file.
  void Arm(int k, std::string suffix = {}) {
    k_ = k;
    suffix_ = std::move(suffix);
    count_ = 0;
    reached_ = false;
  }
  void Disarm() { k_ = 0; }
  // The armed write was reached (and failed).
  bool Reached() const { return reached_; }

 protected:
  class FaultFile : public xb::ForwardingFile {
   public:
    FaultFile(std::unique_ptr<xb::File> f, WriteFaultAt& fs) : ForwardingFile(std::move(f)), fs_(fs) {}
    void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
      fs_.Step(path());
      ForwardingFile::WriteAt(o, b, n);
    }
    void Truncate(std::uint64_t s) override {
      fs_.Step(path());
      ForwardingFile::Truncate(s);
    }

   private:
    WriteFaultAt& fs_;
  };

  std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
    return std::make_unique<FaultFile>(std::move(f), *this);
  }

 private:
  void Step(const std::string& path) {
    if (k_ <= 0) return;
    if (!suffix_.empty() &&
        (path.size() < suffix_.size() || path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) != 0))
      return;
    if (++count_ != k_) return;
    reached_ = true;
    throw xb::EngineError(xb::kErrWrite, "Schreibfehler auf dem Datenträger (Test)");
  }
  int k_ = 0;
  std::string suffix_;
  int count_ = 0;
  bool reached_ = false;
};

}  // namespace adrtest
