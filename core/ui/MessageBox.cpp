/*
 * Routes each box request through one process-wide service pointer, looked up anew on each call,
 * so that swapping the service redirects the callers at once. The two services at hand never wait
 * for a person: one prints the box to stderr, the other records it and replies from a prepared
 * queue. Both fall back on the same set of refusing answers.
 */
#include "core/ui/MessageBox.h"

#include <cstdio>

namespace kelvo::ui {

namespace {

// Not owned: an installed service must stay alive for as long as it is the current one.
MessageBoxService* g_service = nullptr;

// An unattended run must not confirm a question: YesNo gives No, YesNoCancel gives Cancel.
// Single-button boxes get their one button.
MsgResult SafeChoice(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok: return MsgResult::Ok;
    case MsgButtons::Yes: return MsgResult::Yes;
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel: return MsgResult::Cancel;
    case MsgButtons::YesNo: return MsgResult::No;
  }
  return MsgResult::Ok;
}

const char* IconName(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error: return "Fehler";
    case MsgIcon::Warning: return "Warnung";
    case MsgIcon::Information: return "Information";
    case MsgIcon::Question: return "Frage";
    case MsgIcon::None: break;
  }
  return "Meldung";
}

}  // namespace

MessageBoxService& Messages() {
  static StderrMessageBox fallback;
  return g_service ? *g_service : fallback;
}

MessageBoxService* SetMessageBoxService(MessageBoxService* service) {
  MessageBoxService* prev = g_service;
  g_service = service;
  return prev;
}

void ErrorBox(const std::string& text) { Messages().Show(text, MsgIcon::Error, MsgButtons::Ok); }
void WarningBox(const std::string& text) { Messages().Show(text, MsgIcon::Warning, MsgButtons::Ok); }
void InfoBox(const std::string& text) { Messages().Show(text, MsgIcon::Information, MsgButtons::Ok); }
bool AskYesNo(const std::string& text, MsgIcon icon) {
  return Messages().Show(text, icon, MsgButtons::YesNo) == MsgResult::Yes;
}
void ShowException(const std::exception& e) { ErrorBox(e.what()); }

MsgResult StderrMessageBox::Show(const std::string& text, MsgIcon icon, MsgButtons buttons) {
  std::fprintf(stderr, "[%s] %s\n", IconName(icon), text.c_str());
  return SafeChoice(buttons);
}

MsgResult RecordingMessageBox::Show(const std::string& text, MsgIcon icon, MsgButtons buttons) {
  shown.push_back({text, icon, buttons});
  if (!answers.empty()) {
    MsgResult r = answers.front();
    answers.pop_front();
    return r;
  }
  // With one Yes queued and no default set, a first YesNo box gets Yes and a second one No.
  return hasDefault ? defaultAnswer : SafeChoice(buttons);
}

std::string RecordingMessageBox::Texts() const {
  std::string s;
  for (const Entry& e : shown) {
    if (!s.empty()) s += "\n---\n";
    s += e.text;
  }
  return s;
}

}  // namespace kelvo::ui
