/*
 * Delivers messages between windows of this process and forwards the free functions to the current
 * bus. A window is a handle mapped to a shared entry with its caption, module and handler; sending
 * calls the handler at once on the caller's thread, while posting queues the message until
 * ProcessPostedMessages runs it on the thread that pumps. One mutex guards windows, tasks and
 * queue, and it is released before a handler runs. Around each handler call a far-pointer scope
 * and a sender scope are open, so resolved records stay locked and the sender's pid can be asked
 * for until the handler returns.
 */
#include "platform/win16/Messages.h"

#include "platform/win16/FarPointer.h"
#include "platform/win16/SessionCore.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace win16 {
namespace {

class LocalMessageBus final : public MessageBus {
 public:
  HWND RegisterWindow(std::string caption, std::string module, MessageHandler handler) override {
    // An empty std::function would throw when called, so it is refused here and the delivery code
    // need not check.
    if (!handler) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    HWND h = NextFreeHandle();
    if (h == 0) return 0;
    auto e = std::make_shared<Entry>();
    e->caption = std::move(caption);
    e->module = std::move(module);
    e->handler = std::move(handler);
    // One task per module name, so that the task walk of the suite link
    // finds an in-process "QUELM" as it finds the program.
    if (tasks_.find(e->module) == tasks_.end()) {
      // Numbers follow the order in which module names first appear. Entries are not removed when
      // windows go, so the map's size always gives an unused number, and a module that registers
      // again keeps its old task handle.
      tasks_.emplace(e->module, static_cast<HTASK>(detail::kFirstTaskHandle + tasks_.size()));
    }
    order_.push_back(h);
    windows_.emplace(h, std::move(e));
    return h;
  }

  bool DestroyWindow(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (windows_.erase(hwnd) == 0) return false;
    std::erase(order_, hwnd);
    // Queued messages go with the window; otherwise a later window that is given the same handle
    // number could receive them.
    std::erase_if(queue_, [hwnd](const Posted& p) { return p.hwnd == hwnd; });
    return true;
  }

  bool IsWindow(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    return windows_.count(hwnd) != 0;
  }

  std::string GetWindowText(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? std::string() : it->second->caption;
  }

  bool SetWindowText(HWND hwnd, std::string caption) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    it->second->caption = std::move(caption);
    return true;
  }

  std::string GetWindowModuleName(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? std::string() : it->second->module;
  }

  LRESULT SendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) override {
    // The shared pointer keeps the entry, and the handler in it, alive even if the handler
    // destroys its own window.
    std::shared_ptr<Entry> e = Lookup(hwnd);
    if (!e) return 0;
    // The handler runs without the lock: it may register, send, post or pump.
    FarPointerScope scope;
    detail::SenderScope sender(static_cast<int>(::getpid()));
    return e->handler(hwnd, msg, wParam, lParam);
  }

  bool PostMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (windows_.count(hwnd) == 0) return false;
    // Only the values are queued: no block named by lParam is locked here, so a far pointer must
    // still be valid when the message is delivered.
    queue_.push_back({hwnd, msg, wParam, lParam});
    posted_.notify_all();
    return true;
  }

  bool WaitMessage(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mu_);
    // Checked again after every wake-up, so a spurious one, or a message that another thread has
    // already taken, does not end the wait early.
    auto ready = [this] { return !queue_.empty(); };
    // A negative timeout waits without limit; 0 merely reports whether something is queued.
    if (timeoutMs < 0) {
      posted_.wait(lock, ready);
    } else {
      posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    return !queue_.empty();
  }

  std::vector<TaskInfo> Tasks() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::map<HTASK, std::string> live;
    // Keyed by task, so several windows of one module give a single entry, and a module whose
    // windows are all gone does not appear. The map also sorts the result by task handle.
    for (const auto& [h, e] : windows_) live.emplace(tasks_.at(e->module), e->module);
    std::vector<TaskInfo> out;
    // The same number serves as task and as instance, which is why ModuleUsage accepts a task's
    // handle as its instance.
    for (const auto& [t, module] : live) out.push_back({t, t, static_cast<int>(::getpid()), module});
    return out;
  }

  std::vector<HWND> TaskWindows(HTASK task) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<HWND> out;
    // Walks order_ because the unordered map has no stable order of its own.
    for (HWND h : order_) {
      auto it = windows_.find(h);
      if (it != windows_.end() && tasks_.at(it->second->module) == task) out.push_back(h);
    }
    return out;
  }

  int ModuleUsage(HINSTANCE instance) override {
    // Tasks() takes mu_ itself, so this method must not hold it: the mutex is not recursive.
    for (const TaskInfo& t : Tasks())
      if (t.instance == instance) return 1;
    return 0;
  }

  std::size_t ProcessPostedMessages() override {
    std::size_t budget;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Limits the call to the number of messages queued at its start, so handlers that keep
      // posting cannot hold it forever. With 3 queued and each handler posting one more, 3 are
      // delivered and 3 wait for the next call.
      budget = queue_.size();
    }
    std::size_t delivered = 0;
    for (; budget > 0; --budget) {
      Posted p;
      std::shared_ptr<Entry> e;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (queue_.empty()) break;  // a nested pump took them
        p = queue_.front();
        queue_.pop_front();
        auto it = windows_.find(p.hwnd);
        if (it == windows_.end()) continue;
        e = it->second;
      }
      {
        // Opened anew for each message, so blocks resolved by one handler are unlocked before the
        // next message is taken.
        FarPointerScope scope;
        detail::SenderScope sender(static_cast<int>(::getpid()));
        e->handler(p.hwnd, p.msg, p.wParam, p.lParam);
      }
      ++delivered;
    }
    return delivered;
  }

 private:
  struct Entry {
    std::string caption;
    std::string module;
    MessageHandler handler;
  };
  struct Posted {
    HWND hwnd;
    uint16_t msg;
    WPARAM wParam;
    LPARAM lParam;
  };

  std::shared_ptr<Entry> Lookup(HWND hwnd) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }

  HWND NextFreeHandle() {
    for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
      // Moves on from the last handle given out, wrapping from 0xFFFF to 1; 0 is left out because
      // it means failure.
      last_ = static_cast<HWND>(last_ == 0xFFFF ? 1 : last_ + 1);
      if (windows_.count(last_) == 0) return last_;
    }
    return 0;
  }

  std::mutex mu_;
  std::condition_variable posted_;
  std::unordered_map<HWND, std::shared_ptr<Entry>> windows_;
  std::vector<HWND> order_;  // registration order, for TaskWindows
  std::map<std::string, HTASK> tasks_;
  std::deque<Posted> queue_;
  HWND last_ = 0;
};

// Per thread, 0 while no handler call is under way.
thread_local int t_sender = 0;

std::mutex g_bus_mu;
std::shared_ptr<MessageBus>& DefaultBus() {
  static std::shared_ptr<MessageBus> bus = MakeLocalMessageBus();
  return bus;
}
std::shared_ptr<MessageBus>& InstalledBus() {
  static std::shared_ptr<MessageBus> bus;
  return bus;
}

}  // namespace

// Default for a bus without timeouts of its own: an empty result means there is no such window,
// which a plain 0 from SendMessage could not tell from a handler's answer.
std::optional<LRESULT> MessageBus::TrySendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam,
                                                  int /*timeoutMs*/) {
  if (!IsWindow(hwnd)) return std::nullopt;
  return SendMessage(hwnd, msg, wParam, lParam);
}

// Default for a bus that cannot be woken: it sleeps the whole timeout and reports nothing; zero
// and negative values return at once.
bool MessageBus::WaitMessage(int timeoutMs) {
  if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  return false;
}

// The previous pid is kept and put back at the end, so after a nested send the outer handler again
// sees its own sender.
detail::SenderScope::SenderScope(int pid) : previous_(t_sender) { t_sender = pid; }
detail::SenderScope::~SenderScope() { t_sender = previous_; }
int CurrentMessageSender() { return t_sender; }

std::shared_ptr<MessageBus> MakeLocalMessageBus() { return std::make_shared<LocalMessageBus>(); }

void SetMessageBus(std::shared_ptr<MessageBus> bus) {
  std::lock_guard<std::mutex> lock(g_bus_mu);
  InstalledBus() = std::move(bus);
}

// The returned copy keeps the bus alive through a call even if SetMessageBus replaces it
// meanwhile.
std::shared_ptr<MessageBus> CurrentMessageBus() {
  std::lock_guard<std::mutex> lock(g_bus_mu);
  if (InstalledBus()) return InstalledBus();
  return DefaultBus();
}

HWND RegisterWindow(std::string caption, std::string module, MessageHandler handler) {
  return CurrentMessageBus()->RegisterWindow(std::move(caption), std::move(module), std::move(handler));
}
bool DestroyWindow(HWND hwnd) { return CurrentMessageBus()->DestroyWindow(hwnd); }
bool IsWindow(HWND hwnd) { return CurrentMessageBus()->IsWindow(hwnd); }
std::string GetWindowText(HWND hwnd) { return CurrentMessageBus()->GetWindowText(hwnd); }
bool SetWindowText(HWND hwnd, std::string caption) {
  return CurrentMessageBus()->SetWindowText(hwnd, std::move(caption));
}
std::string GetWindowModuleName(HWND hwnd) { return CurrentMessageBus()->GetWindowModuleName(hwnd); }
LRESULT SendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) {
  return CurrentMessageBus()->SendMessage(hwnd, msg, wParam, lParam);
}
bool PostMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) {
  return CurrentMessageBus()->PostMessage(hwnd, msg, wParam, lParam);
}
std::size_t ProcessPostedMessages() { return CurrentMessageBus()->ProcessPostedMessages(); }
std::size_t ProcessMessages() { return CurrentMessageBus()->ProcessPostedMessages(); }
bool WaitMessage(int timeoutMs) { return CurrentMessageBus()->WaitMessage(timeoutMs); }
int MessageEventFd() { return CurrentMessageBus()->EventFd(); }
std::optional<LRESULT> TrySendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam, int timeoutMs) {
  return CurrentMessageBus()->TrySendMessage(hwnd, msg, wParam, lParam, timeoutMs);
}

}  // namespace win16
