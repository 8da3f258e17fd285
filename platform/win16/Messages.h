#pragma once
// Windows and messages: a registry of message endpoints with 16-bit handles,
// synchronous SendMessage and queued PostMessage.
//
// A "window" here is any C++ object that registers a handler; widgets are not
// involved. The free functions forward to the current MessageBus: the
// in-process bus, or, once the program has joined the user's session
// (Session.h), the session bus, which reaches the windows of the suite's
// other programs with the same contracts (SessionBus.cpp explains how).
//
// Threads: the in-process bus calls handlers on the thread that calls
// SendMessage or ProcessPostedMessages (in the program: the GUI thread).
// Registering, destroying and posting may happen on any thread. The session
// bus (Session.h) calls handlers of messages from other programs on the
// thread that pumps (ProcessMessages, WaitMessage, or a SendMessage waiting
// for its answer); pumping and sending to other programs belong to one
// thread, the GUI thread.
//
// Every handler call runs inside a FarPointerScope (FarPointer.h): far
// pointers resolved by the handler stay valid until it returns.
#include "platform/win16/Types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win16 {

using MessageHandler = std::function<LRESULT(HWND, uint16_t msg, WPARAM, LPARAM)>;

// One program of the task list.
struct TaskInfo {
  HTASK task = 0;
  HINSTANCE instance = 0;  // the same value as task
  int pid = 0;
  std::string module;
};

class MessageBus {
 public:
  virtual ~MessageBus() = default;
  // The contracts are those of the free functions below.
  virtual HWND RegisterWindow(std::string caption, std::string module, MessageHandler handler) = 0;
  virtual bool DestroyWindow(HWND hwnd) = 0;
  virtual bool IsWindow(HWND hwnd) = 0;
  virtual std::string GetWindowText(HWND hwnd) = 0;
  virtual bool SetWindowText(HWND hwnd, std::string caption) = 0;
  virtual std::string GetWindowModuleName(HWND hwnd) = 0;
  virtual LRESULT SendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual bool PostMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual std::size_t ProcessPostedMessages() = 0;

  // The calls below have in-process defaults; the session bus overrides them.
  virtual std::optional<LRESULT> TrySendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam,
                                                int timeoutMs);
  virtual bool WaitMessage(int timeoutMs);
  virtual int EventFd() { return -1; }
  virtual std::vector<TaskInfo> Tasks() { return {}; }
  virtual std::vector<HWND> TaskWindows(HTASK task) { return {}; }
  virtual int ModuleUsage(HINSTANCE instance) { return 0; }
};

// A new in-process bus with no windows.
std::shared_ptr<MessageBus> MakeLocalMessageBus();

// Installs the bus the free functions use; nullptr restores the process's own
// in-process bus.
void SetMessageBus(std::shared_ptr<MessageBus> bus);
std::shared_ptr<MessageBus> CurrentMessageBus();

// Registers a window with its caption (UTF-8) and module name (the program,
// e.g. "QUELM"). Returns its handle, unique among the live windows and not
// reused until the other 65534 have been handed out; 0 when none is free or
// handler is empty.
HWND RegisterWindow(std::string caption, std::string module, MessageHandler handler);

// Removes the window; its queued messages are dropped. A handler already
// running finishes. Returns false for an unknown handle, and on the session
// bus for a window of another program (a program destroys only its own).
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);

// The caption (UTF-8); empty for an unknown handle or a window whose program
// has ended. SetWindowText changes only this program's own windows (false
// for a window of another program, whose caption stays).
std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, std::string caption);
std::string GetWindowModuleName(HWND hwnd);

// Calls the window's handler at once and returns its result; 0 for an
// unknown window, and for a window of another program that ended before it
// answered (TrySendMessage tells the two apart). The handler may send, post
// and pump in turn.
LRESULT SendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam);

// Queues the message for the window. Returns false (nothing queued) for an
// unknown window, a window whose program has ended, or a program whose queue
// stays full for 10 seconds; the caller then still owns whatever the message refers to
// (a block handle in wParam is the caller's to free).
bool PostMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam);

// Delivers the messages queued before the call, in the order they were
// posted, skipping those whose window is gone. Messages posted while it runs
// wait for the next call, so a handler that posts to itself cannot hang the
// pump. May be called from inside a handler (a nested loop). Returns the
// number of messages delivered.
std::size_t ProcessPostedMessages();

// The same as ProcessPostedMessages; on the session bus it first takes in
// what other programs have sent and posted, and answers the sent messages.
// Never blocks.
std::size_t ProcessMessages();

// Blocks until a message is waiting to be delivered by ProcessMessages, or
// timeoutMs milliseconds have passed (-1: no limit, 0: just look). Messages
// other programs send meanwhile are answered at once. Returns true when a
// posted message is waiting or a sent one was answered.
bool WaitMessage(int timeoutMs);

// A descriptor that turns readable while messages wait (for an event loop's
// notifier: on readable, call ProcessMessages). -1 on the in-process bus,
// where nothing arrives from outside.
int MessageEventFd();

// The pid of the program that sent or posted the message whose handler is
// running on this thread (this program's own pid for its own messages); 0
// outside a handler. Lets a window check where a hand-over comes from.
int CurrentMessageSender();

// SendMessage that tells a failed delivery from a result: nothing when the
// window is unknown, its program ended before it answered, its handler
// ended with an exception, or timeoutMs (-1: no limit) passed. While waiting, messages other programs send to this one
// are delivered (so two programs may send to each other); posted ones wait.
std::optional<LRESULT> TrySendMessage(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam, int timeoutMs = -1);

// A window owned by a C++ object: registers on construction, destroys on
// destruction (on the bus it was registered with).
class Window {
 public:
  Window(std::string caption, std::string module, MessageHandler handler)
      : bus_(CurrentMessageBus()),
        hwnd_(bus_->RegisterWindow(std::move(caption), std::move(module), std::move(handler))) {}
  ~Window() {
    if (hwnd_ != 0) bus_->DestroyWindow(hwnd_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return hwnd_; }

 private:
  std::shared_ptr<MessageBus> bus_;
  HWND hwnd_;
};

}  // namespace win16
