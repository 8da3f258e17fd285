#pragma once
// THiddenMainForm: the one window that exists for the whole run. It is the
// address of the request service ("tarvo Stammdaten", module "QUELM"),
// keeps the data forms that are created on the first request and then kept
// hidden, owns the cached table sets of the synchronous data services, and
// frees both once nobody has used them for a while (Timer_CloseTimer).
//
// Plain C++: the Qt widget of core/service_gui gives it a window, a timer and
// the message pump; a test drives it headless. The window side is the two
// virtual calls CloseWindow and SetWindowEnabled.
//
// One thread: the GUI thread, which also pumps the messages.
#include "core/keform/Keform.h"
#include "core/service/Requests.h"
#include "platform/win16/Messages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvo {

// The kept forms, in the order the idle timer and the shutdown visit them.
enum class KeptFormKind : int { Adress, Floskel, Material, Leistung, Jumbo, Dokument, Projekt, TextDok };
inline constexpr int kKeptFormCount = 8;
// The idle count an opener sets on every request: seconds a hidden form is
// kept.
constexpr uint16_t KeptFormIdleSeconds(KeptFormKind k) { return k == KeptFormKind::Dokument ? 60 : 30; }

// A kept form as the service sees it. The opener of the form creates it and
// puts it into its slot; the service closes and destroys it. A Qt form that
// is destroyed from inside one of its own handlers should defer the delete
// (deleteLater) in its adapter.
class KeptForm {
 public:
  virtual ~KeptForm() = default;
  // Showing on the screen: never freed then.
  virtual bool Showing() const = 0;
  // The address form in select mode is neither counted down nor freed.
  virtual bool InSelectMode() const { return false; }
  // Hides the form for good (it is destroyed right after).
  virtual void Close() = 0;
};

struct KeptFormSlot {
  std::unique_ptr<KeptForm> Form;
  uint16_t IdleCount = 0;
};

// A cached table set of the synchronous data services; destroying it
// releases it.
class CachedTableSet {
 public:
  virtual ~CachedTableSet() = default;
};
inline constexpr int kTableSetCount = 8;
struct TableSetSlot {
  std::unique_ptr<CachedTableSet> Set;
  uint16_t IdleCount = 0;
};

// Reports a failure of a request (an exception of an opener or a data
// service, a hand-over file that cannot be written) to the user. The GUI
// installs a reporter that shows a message box once the request has
// returned; without one the text goes to stderr.
using ServiceErrorReporter = std::function<void(const std::string& text)>;
void SetServiceErrorReporter(ServiceErrorReporter reporter);
void ReportServiceError(const std::string& text);

class THiddenMainForm : public TKeForm {
 public:
  // Registers the window on the current message bus and runs FormCreate:
  // the help file, the caption, TestMode from the command line, the number
  // masks from the main INI.
  THiddenMainForm();
  // FormDestroy: the window goes first, so that no request reaches a half
  // destroyed service; then the table sets in order, then the kept forms.
  ~THiddenMainForm() override;

  win16::HWND Handle() const { return window_ ? window_->Handle() : 0; }

  // Handles one message of the window (the message map). Public for tests.
  win16::LRESULT Dispatch(uint16_t msg, win16::WPARAM wParam, win16::LPARAM lParam);

  // A test button: the request's opener with this window as the caller and
  // no request record.
  void OpenFromTestPanel(uint16_t request) { ServeRequest(request, Handle(), 0); }

  // Every 1000 ms.
  void Timer_CloseTimer();

  // Releases every cached table set that no running request holds (a
  // request that keeps a set across a nested message loop holds it with
  // its count at 0). The INI switch 3029 calls it, so that the sets open
  // again in the new INI's directories and no later request is answered
  // from the directories before.
  void ReleaseTableSets();

  // Shutdown request 3024: closes every kept form and then the window, but
  // only when no form is showing and no request runs a nested loop.
  void Shutdown();

  // The answer of 3025 reaching this window: the hand-over file.
  void WriteHandOverFile(win16::HGLOBAL block, win16::LPARAM requestNumber);
  std::string HandOverFileName() const;

  // The request the window builds for a program without a window that asks
  // for a position (3037 - 3039 with WParam 0 and LParam 1).
  static TFormRequest PositionChoiceRequest();

  KeptFormSlot& Form(KeptFormKind kind) { return forms_[static_cast<int>(kind)]; }
  const KeptFormSlot& Form(KeptFormKind kind) const { return forms_[static_cast<int>(kind)]; }
  TableSetSlot& TableSet(int index) { return tableSets_.at(static_cast<std::size_t>(index)); }

  // True while a kept form shows or a request runs a nested loop.
  bool AnyFormShowing() const;

  // Marks a nested message loop of a running request (a modal dialog, the
  // wait for another form): 3024 is refused while one is open.
  class NestedLoop {
   public:
    explicit NestedLoop(THiddenMainForm& form) : form_(form) { ++form_.nestedLoops_; }
    ~NestedLoop() { --form_.nestedLoops_; }
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;

   private:
    THiddenMainForm& form_;
  };
  int NestedLoops() const { return nestedLoops_; }

  // Sets a busy flag for the life of the guard; it is cleared on every way
  // out, exceptions included, so that the idle timer never stays stopped.
  class BusyFlag {
   public:
    explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

   private:
    bool& flag_;
  };

  // Ends the message loop (the Qt widget closes itself).
  virtual void CloseWindow() { closed_ = true; }
  // Enables or disables the window (around the modal dialogs of 3105,
  // 3106 and 3110 outside test mode).
  virtual void SetWindowEnabled(bool enabled) { enabled_ = enabled; }
  bool Closed() const { return closed_; }
  bool WindowEnabled() const { return enabled_; }

  bool TestMode = false;
  std::array<std::string, 8> NumberMasks;
  bool TimerTicked = false;
  bool JournalBusy = false;
  bool StorageBusy = false;

  static constexpr const char* kCaption = "tarvo Stammdaten";
  static constexpr const char* kModule = "QUELM";

 private:
  void FormCreate();
  void ServeRequest(uint16_t msg, win16::WPARAM wParam, win16::LPARAM lParam);
  void AnswerUnserved(const FormCall& call);
  win16::LRESULT ServeSync(uint16_t msg, win16::WPARAM wParam, win16::LPARAM lParam);

  std::unique_ptr<win16::Window> window_;
  std::array<KeptFormSlot, kKeptFormCount> forms_;
  std::array<TableSetSlot, kTableSetCount> tableSets_;
  bool shutdownGuard_ = false;
  int nestedLoops_ = 0;
  bool closed_ = false;
  bool enabled_ = true;
};

// The mask keys of the document types 0 - 7 in [Konstanten].
const std::array<const char*, 8>& NumberMaskKeys();

}  // namespace kelvo
