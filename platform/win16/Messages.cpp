#include "platform/win16/Messages.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace win16 {
namespace {

class LocalMessageBus final : public MessageBus {
 public:
  HWND RegisterWindow(std::string caption, std::string module, MessageHandler handler) override {
    if (!handler) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    HWND h = NextFreeHandle();
    if (h == 0) return 0;
    auto e = std::make_shared<Entry>();
    e->caption = std::move(caption);
    e->module = std::move(module);
    e->handler = std::move(handler);
    windows_.emplace(h, std::move(e));
    return h;
  }

  bool DestroyWindow(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (windows_.erase(hwnd) == 0) return false;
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
    std::shared_ptr<Entry> e = Lookup(hwnd);
    if (!e) return 0;
    // The handler runs without the lock: it may register, send, post or pump.
    return e->handler(hwnd, msg, wParam, lParam);
  }

  bool PostMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (windows_.count(hwnd) == 0) return false;
    queue_.push_back({hwnd, msg, wParam, lParam});
    return true;
  }

  std::size_t ProcessPostedMessages() override {
    std::size_t budget;
    {
      std::lock_guard<std::mutex> lock(mu_);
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
      e->handler(p.hwnd, p.msg, p.wParam, p.lParam);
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
      last_ = static_cast<HWND>(last_ == 0xFFFF ? 1 : last_ + 1);
      if (windows_.count(last_) == 0) return last_;
    }
    return 0;
  }

  std::mutex mu_;
  std::unordered_map<HWND, std::shared_ptr<Entry>> windows_;
  std::deque<Posted> queue_;
  HWND last_ = 0;
};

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

std::shared_ptr<MessageBus> MakeLocalMessageBus() { return std::make_shared<LocalMessageBus>(); }

void SetMessageBus(std::shared_ptr<MessageBus> bus) {
  std::lock_guard<std::mutex> lock(g_bus_mu);
  InstalledBus() = std::move(bus);
}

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

}  // namespace win16
