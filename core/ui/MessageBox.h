#pragma once
// Message boxes of the service core behind one small interface, so that the
// table maintenance and the number routines run without a screen: the
// program installs its toolkit's boxes (core/ui_gui), a test installs a
// RecordingMessageBox and reads what was shown.
//
// Texts are UTF-8. The process has one current service; the default writes
// each box to stderr and answers it with the safe choice (OK, No, Cancel).
// Installing and showing are meant for the program's one GUI thread.
#include <deque>
#include <exception>
#include <string>
#include <vector>

namespace kelvo::ui {

enum class MsgIcon { None, Error, Warning, Information, Question };
// Yes: the single button "Ja" (the forms' record-lock warning).
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, Yes };
enum class MsgResult { Ok, Cancel, Yes, No };

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Shows TEXT (modal) and returns the button chosen.
  virtual MsgResult Show(const std::string& text, MsgIcon icon, MsgButtons buttons) = 0;
};

// The current service (never null).
MessageBoxService& Messages();
// Installs SERVICE (not owned; nullptr: the stderr default) and returns the
// one installed before (nullptr for the default).
MessageBoxService* SetMessageBoxService(MessageBoxService* service);

// Short forms on the current service.
void ErrorBox(const std::string& text);     // error icon, OK
void WarningBox(const std::string& text);   // warning icon, OK
void InfoBox(const std::string& text);      // information icon, OK
bool AskYesNo(const std::string& text, MsgIcon icon = MsgIcon::Question);  // true only for Yes
// The application's standard exception box: the exception's message with
// the error icon and OK.
void ShowException(const std::exception& e);

// Writes each box to stderr ("[Fehler] text") and answers OK for OK
// boxes, Cancel where there is a Cancel button, else No.
class StderrMessageBox : public MessageBoxService {
 public:
  MsgResult Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
};

// Records every box and answers from a queue (then DefaultAnswer, or the
// safe choice of StderrMessageBox when that is not set).
class RecordingMessageBox : public MessageBoxService {
 public:
  struct Entry {
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
  };
  MsgResult Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;

  std::vector<Entry> shown;
  std::deque<MsgResult> answers;
  bool hasDefault = false;
  MsgResult defaultAnswer = MsgResult::Ok;
  void SetDefault(MsgResult r) {
    hasDefault = true;
    defaultAnswer = r;
  }
  // All texts joined by "\n---\n" (for test messages).
  std::string Texts() const;
};

// Installs a service for the lifetime of the object (tests).
class ScopedMessageBox {
 public:
  explicit ScopedMessageBox(MessageBoxService& s) : previous_(SetMessageBoxService(&s)) {}
  ~ScopedMessageBox() { SetMessageBoxService(previous_); }
  ScopedMessageBox(const ScopedMessageBox&) = delete;
  ScopedMessageBox& operator=(const ScopedMessageBox&) = delete;

 private:
  MessageBoxService* previous_;
};

}  // namespace kelvo::ui
