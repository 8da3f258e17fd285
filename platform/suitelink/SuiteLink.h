#pragma once
// What a program of the suite needs to talk to the master-data service
// QUELM: finding its hidden window, placing a request record (and the
// strings it points to) in shared memory, and taking in the replies with
// their blocks.
//
// The calls use the current message bus and heap of the win16 layer: in a
// program that has joined the session (win16::JoinSession) they reach the
// service in its own process; without a session, a service window in the
// same process. Call them from the thread that pumps messages.
#include "platform/suitelink/RequestNumbers.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Types.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace suitelink {

inline constexpr std::string_view kMasterDataModule = "QUELM";
inline constexpr std::string_view kMasterDataCaptionWord = "Stammdaten";


// The service window: the first window, in the order of registration, of
// the first task whose module name is "QUELM" (any case) whose caption
// contains "Stammdaten" (exactly so). 0 when there is none.
win16::HWND FindMasterDataWindow();

// Finds the service window into wnd. When none is found and start is set,
// starts programDir + "/QUELM" hidden (programDir empty: the directory of
// this program) and looks again, pumping messages between the attempts,
// until it appears or timeoutMs has passed. Returns wnd != 0.
bool FindOrStartMasterData(win16::HWND& wnd, bool start, const std::string& programDir = {},
                           int timeoutMs = 30000);

// Posts the shutdown request 3024 (0, 0) to the service when it is found:
// the exit procedure of every client program.
void NotifyMasterDataOnExit();

// Copies out a block that was handed over and frees it (the receiver owns
// it). Nothing for 0 or a handle that is not a live block.
std::optional<std::vector<uint8_t>> TakeBlock(win16::HGLOBAL h);

// A request record in one shared block: the record at offset 0, then the
// strings it points to. The block is zero-filled, stays locked while the
// object lives and is freed with it, so keep the object until the request
// has been answered (for a posted form request: until its last reply).
class SharedRecord {
 public:
  // recordSize + room must stay below 64 KiB, the reach of a far pointer's
  // offset; otherwise ok() is false.
  explicit SharedRecord(std::size_t recordSize, std::size_t room = 512);
  ~SharedRecord();
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;

  bool ok() const { return data_ != nullptr; }
  win16::HGLOBAL Handle() const { return block_; }
  // The far pointer of the record, for LParam; 0 when !ok().
  uint32_t FarPointer() const;
  // The record's bytes (empty when !ok()); sent requests fill them in place.
  std::span<uint8_t> Record() const;

  // Hands the block over to a receiver that frees it (a block posted in
  // WParam of 3025, the request block of 3106): unlocks it and returns its
  // handle; the object no longer frees it and ok() is false afterwards.
  win16::HGLOBAL Release();

  // Appends a length-prefixed string s[capacity] (ANSI bytes, cut to
  // capacity) and returns its far pointer; 0 when it does not fit.
  uint32_t AddPascalString(std::string_view ansi, uint8_t capacity);
  // Appends a null-terminated string; 0 when it does not fit.
  uint32_t AddCString(std::string_view ansi);

 private:
  uint32_t Append(const uint8_t* bytes, std::size_t n);

  win16::HGLOBAL block_ = 0;
  uint8_t* data_ = nullptr;
  std::size_t recordSize_ = 0;
  std::size_t used_ = 0;
  std::size_t size_ = 0;
};

// One message that reached a ReplyWindow. For a reply 3025 the block in
// wParam, and for 3106 the block in LParam's low word, has been copied into
// block and freed.
struct Reply {
  uint16_t msg = 0;
  win16::WPARAM wParam = 0;
  win16::LPARAM lParam = 0;
  std::optional<std::vector<uint8_t>> block;
};

// A client window that collects what the service posts back.
class ReplyWindow {
 public:
  explicit ReplyWindow(std::string caption = "suitecall", std::string module = "SUITECALL");
  ~ReplyWindow();
  ReplyWindow(const ReplyWindow&) = delete;
  ReplyWindow& operator=(const ReplyWindow&) = delete;

  win16::HWND Handle() const { return hwnd_; }

  // Pumps messages until done(replies so far) holds or timeoutMs has passed.
  // Returns whether done held.
  template <class Pred>
  bool WaitUntil(Pred done, int timeoutMs) {
    return WaitImpl([&] { return done(replies_); }, timeoutMs);
  }
  // Until at least count replies are in.
  bool WaitFor(std::size_t count, int timeoutMs);

  const std::vector<Reply>& Replies() const { return replies_; }
  std::vector<Reply> Take();

 private:
  template <class F>
  bool WaitImpl(F done, int timeoutMs);

  win16::HWND hwnd_ = 0;
  std::vector<Reply> replies_;
};

}  // namespace suitelink

template <class F>
bool suitelink::ReplyWindow::WaitImpl(F done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    win16::ProcessMessages();
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    win16::WaitMessage(static_cast<int>(left < 100 ? left : 100));
  }
}
