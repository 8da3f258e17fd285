#pragma once
// The "Datenfehler" dialog that reports a data directory that does not exist.
//
// The options object only builds the message and asks for the dialog; the
// widget (TDirErrorDlg in core/options_gui) or a test recorder shows it.
#include <string>
#include <string_view>

namespace kelvo {

// The dialog's fixed texts.
inline constexpr std::string_view kDirErrorCaption = "TARVO Datenfehler";
inline constexpr std::string_view kDirErrorLabel2 =
    "Dieses Verzeichnis existiert nicht    oder ist im Netzwerk nicht erreichbar. ";
inline constexpr std::string_view kDirErrorLabel3 = "KELVO-WIN kann keine Daten finden !";

class DirErrorDialogs {
 public:
  virtual ~DirErrorDialogs() = default;
  // Shows the dialog modally with message as Label1 and returns when the
  // user closed it.
  virtual void ShowDirError(const std::string& message) = 0;
};

// The program-wide dialog service (not owned). Until one is set, the messages
// go to standard error, so a program without a screen still reports them.
DirErrorDialogs& DirErrors();
void SetDirErrorDialogs(DirErrorDialogs* dialogs);

}  // namespace kelvo
