/*
 * Client side of a dialogue with a service that lives in another task's hidden window. A caller
 * finds that window, starting the service if asked, builds a request in a locked global block
 * whose far pointers the service can follow, and collects what is posted back in a window of its
 * own. A request block belongs to its SharedRecord until released, while a block that arrives with
 * a reply is copied and freed on receipt. Replies come in as messages are pumped, so waiting here
 * means pumping.
 */
#include "platform/suitelink/SuiteLink.h"

#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/win16/Tasks.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace suitelink {
namespace {

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z alone, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first n characters of a UTF-8 text (titles were read into a buffer of
// 100 ANSI characters).
std::string FirstCharacters(const std::string& utf8, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Counts lead bytes, since continuation bytes have the form 10xxxxxx. With n = 1 and a
    // two-byte letter followed by "b", the cut comes at i = 2, so no character is split.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && chars++ == n) return utf8.substr(0, i);
  }
  return utf8;
}

std::string OwnDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace

win16::HWND FindMasterDataWindow() {
  win16::TASKENTRY te;
  for (bool ok = win16::TaskFirst(te); ok; ok = win16::TaskNext(te)) {
    if (!SameTextAscii(te.szModule, kMasterDataModule)) continue;
    win16::HWND found = 0;
    win16::EnumTaskWindows(
        te.hTask,
        [&](win16::HWND h, win16::LPARAM) {
          if (FirstCharacters(win16::GetWindowText(h), 100).find(kMasterDataCaptionWord) == std::string::npos) return true;
          found = h;
          return false;
        },
        0);
    return found;  // only the first task of that name counts
  }
  return 0;
}

bool FindOrStartMasterData(win16::HWND& wnd, bool start, const std::string& programDir, int timeoutMs) {
  wnd = FindMasterDataWindow();
  if (wnd != 0 || !start) return wnd != 0;
  const std::string dir = programDir.empty() ? OwnDirectory() : programDir;
  // WinExec reports failure by a value of 32 or less.
  if (win16::WinExec({dir + "/QUELM"}, win16::SW_HIDE) <= 32) return false;
  // Bounded, unlike the endless loop of old: a service that cannot start
  // must not hang its client.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Pumping comes before the search so that messages already queued are handled between two
    // attempts.
    win16::ProcessMessages();
    wnd = FindMasterDataWindow();
    if (wnd != 0) return true;
    win16::WaitMessage(50);
  }
  return false;
}

void NotifyMasterDataOnExit() {
  win16::HWND wnd = 0;
  // Called with start = false, or leaving a program could launch the service just to shut it down.
  if (FindOrStartMasterData(wnd, false)) win16::PostMessage(wnd, msg::Shutdown, 0, 0);
}

std::optional<std::vector<uint8_t>> TakeBlock(win16::HGLOBAL h) {
  if (h == 0) return std::nullopt;
  auto* p = static_cast<const uint8_t*>(win16::GlobalLock(h));
  if (p == nullptr) return std::nullopt;
  std::vector<uint8_t> bytes(p, p + win16::GlobalSize(h));
  // GlobalUnlock returns nonzero while locks remain, so the loop also drops locks the sender left
  // behind before the block is freed.
  while (win16::GlobalUnlock(h)) {
  }
  win16::GlobalFree(h);
  return bytes;
}

SharedRecord::SharedRecord(std::size_t recordSize, std::size_t room) : recordSize_(recordSize) {
  // Leaves data_ null, so ok() is false and the destructor finds nothing to free.
  if (recordSize + room > 0xFFFF) return;
  size_ = recordSize + room;
  block_ = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT,
                              static_cast<uint32_t>(size_));
  if (block_ == 0) return;
  data_ = static_cast<uint8_t*>(win16::GlobalLock(block_));
  used_ = recordSize;
}

SharedRecord::~SharedRecord() {
  if (block_ == 0) return;
  if (data_ != nullptr) win16::GlobalUnlock(block_);
  win16::GlobalFree(block_);
}

win16::HGLOBAL SharedRecord::Release() {
  const win16::HGLOBAL h = block_;
  if (data_ != nullptr) win16::GlobalUnlock(h);
  // With block_ at 0 the destructor frees nothing; the receiver now owns the memory.
  block_ = 0;
  data_ = nullptr;
  size_ = used_ = recordSize_ = 0;
  return h;
}

uint32_t SharedRecord::FarPointer() const { return ok() ? win16::MakeFarPointer(block_, 0) : 0; }

std::span<uint8_t> SharedRecord::Record() const {
  return ok() ? std::span<uint8_t>(data_, recordSize_) : std::span<uint8_t>();
}

uint32_t SharedRecord::Append(const uint8_t* bytes, std::size_t n) {
  // used_ never exceeds size_, so the subtraction cannot wrap, whereas used_ + n might.
  if (!ok() || size_ - used_ < n) return 0;
  std::memcpy(data_ + used_, bytes, n);
  const uint32_t fp = win16::MakeFarPointer(block_, static_cast<uint16_t>(used_));
  used_ += n;
  return fp;
}

uint32_t SharedRecord::AddPascalString(std::string_view ansi, uint8_t capacity) {
  if (ansi.size() > capacity) ansi = ansi.substr(0, capacity);
  // The full field is written whatever the length: "ab" with capacity 5 takes six bytes, 2, 'a',
  // 'b' and three zeros.
  std::vector<uint8_t> s(std::size_t{capacity} + 1, 0);
  s[0] = static_cast<uint8_t>(ansi.size());
  std::memcpy(s.data() + 1, ansi.data(), ansi.size());
  return Append(s.data(), s.size());
}

uint32_t SharedRecord::AddCString(std::string_view ansi) {
  std::vector<uint8_t> s(ansi.begin(), ansi.end());
  s.push_back(0);
  return Append(s.data(), s.size());
}

ReplyWindow::ReplyWindow(std::string caption, std::string module) {
  // The handler captures this, so the object must stay at its address and destroy the window
  // before it goes.
  hwnd_ = win16::RegisterWindow(std::move(caption), std::move(module),
                                [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
                                  Reply r;
                                  r.msg = m;
                                  r.wParam = w;
                                  r.lParam = l;
                                  if (m == msg::Reply) r.block = TakeBlock(w);
                                  if (m == msg::TransferToJournal) r.block = TakeBlock(static_cast<win16::HGLOBAL>(l & 0xFFFF));
                                  replies_.push_back(std::move(r));
                                  return 0;
                                });
}

ReplyWindow::~ReplyWindow() {
  if (hwnd_ != 0) win16::DestroyWindow(hwnd_);
}

bool ReplyWindow::WaitFor(std::size_t count, int timeoutMs) {
  return WaitImpl([&] { return replies_.size() >= count; }, timeoutMs);
}

std::vector<Reply> ReplyWindow::Take() {
  std::vector<Reply> r;
  // The swap leaves replies_ empty, so a later WaitFor counts from zero again.
  r.swap(replies_);
  return r;
}

}  // namespace suitelink
