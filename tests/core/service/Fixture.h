#pragma once
// A program directory in a fresh temp dir, the in-process message bus and
// heap, an empty service registry and a client window that records what it
// receives.
#include "core/keform/Params.h"
#include "core/money/Money.h"
#include "core/service/Quelmain.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace svctest {

using Msg = std::tuple<uint16_t, win16::WPARAM, win16::LPARAM>;

// The in-process heap, with the blocks made by AllocForeign said to belong
// to another program (pid 1), as blocks of other programs do on the heap of
// a session.
class ForeignHeap : public win16::GlobalHeap {
 public:
  win16::HGLOBAL AllocForeign(uint32_t size) {
    const win16::HGLOBAL h = inner_->Alloc(win16::GMEM_DDESHARE, size);
    foreign_.insert(h);
    return h;
  }
  win16::HGLOBAL Alloc(uint16_t flags, uint32_t size) override { return inner_->Alloc(flags, size); }
  void* Lock(win16::HGLOBAL h) override { return inner_->Lock(h); }
  bool Unlock(win16::HGLOBAL h) override { return inner_->Unlock(h); }
  uint32_t Size(win16::HGLOBAL h) override { return inner_->Size(h); }
  win16::HGLOBAL ReAlloc(win16::HGLOBAL h, uint32_t size, uint16_t flags) override {
    return inner_->ReAlloc(h, size, flags);
  }
  win16::HGLOBAL Free(win16::HGLOBAL h) override { return inner_->Free(h); }
  uint16_t Flags(win16::HGLOBAL h) override { return inner_->Flags(h); }
  int Owner(win16::HGLOBAL h) override {
    const int owner = inner_->Owner(h);
    return owner != 0 && foreign_.count(h) != 0 ? 1 : owner;
  }

 private:
  std::shared_ptr<win16::GlobalHeap> inner_ = win16::MakeLocalGlobalHeap();
  std::set<win16::HGLOBAL> foreign_;
};

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = tmp_.path();
    dos::ResetDriveMap();
    dos::SetDriveMapFile(prog_ + "/none.ini");
    dos::SetProgramDir(prog_);
    kelvo::SetProgramParams({});
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    kelvo::Services().Clear();
    kelvo::SetServiceErrorReporter([this](const std::string& t) { errors_.push_back(t); });
    client_ = std::make_unique<win16::Window>("Client", "CLIENT",
                                              [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                                got_.emplace_back(m, w, l);
                                                return win16::LRESULT{0};
                                              });
  }
  void TearDown() override {
    client_.reset();
    kelvo::SetServiceErrorReporter(nullptr);
    kelvo::Services().Clear();
    win16::SetGlobalHeap(nullptr);
    win16::SetMessageBus(nullptr);
    kelvo::SetProgramParams({});
    dos::ResetDriveMap();
    dos::SetProgramDir("");
  }

  win16::HWND Client() const { return client_->Handle(); }
  // Delivers what is queued and returns what the client got since the last call.
  std::vector<Msg> Received() {
    while (win16::ProcessPostedMessages() != 0) {
    }
    auto out = std::move(got_);
    got_.clear();
    return out;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  kelvo::MoneyFactorsScope factors_;
  testsupport::TempDir tmp_{"service_test"};  // removed with the fixture
  std::string prog_;
  std::unique_ptr<win16::Window> client_;
  std::vector<Msg> got_;
  std::vector<std::string> errors_;
};

// A kept form whose state a test sets; it records when it is closed and
// destroyed.
struct FormLog {
  int closed = 0;
  int destroyed = 0;
};

class FakeKeptForm : public kelvo::KeptForm {
 public:
  explicit FakeKeptForm(FormLog& log, bool showing = false, bool select = false)
      : log_(log), showing_(showing), select_(select) {}
  ~FakeKeptForm() override { ++log_.destroyed; }
  bool Showing() const override { return showing_; }
  bool InSelectMode() const override { return select_; }
  void Close() override {
    ++log_.closed;
    if (onClose) onClose();
  }
  void SetShowing(bool s) { showing_ = s; }
  std::function<void()> onClose;

 private:
  FormLog& log_;
  bool showing_;
  bool select_;
};

struct FakeTableSet : kelvo::CachedTableSet {
  explicit FakeTableSet(int& released) : released_(released) {}
  ~FakeTableSet() override { ++released_; }
  int& released_;
};

}  // namespace svctest
