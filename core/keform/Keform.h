#pragma once
// TKeForm: the base of every data form and of the hidden main window.
//
// It gives a form its two INI files (the main INI the caller names and the
// per-user state INI "taTEMP.INI"), the defaults of the price calculation
// from the main INI, the registration of the calling program's window with
// the read-only rule, and the window state in the state INI (placement at 96
// pixels per inch, index order, browse position, full-text query).
//
// The class is plain C++: the window side (showing, placement, screen size,
// border) is a set of virtual calls, answered by the Qt base widget of
// core/keform_gui for real forms and by a fake in tests. Headless, a form is
// never showing and keeps its placement in memory.
//
// One thread: the GUI thread.
#include "core/options/KeIni.h"
#include "platform/win16/Types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// The normal (restored) rectangle of a window in screen pixels and its show
// command (1 normal, 2 minimised, 3 maximised).
struct TWindowPlacement {
  int ShowCmd = 1;
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TWindowPlacement&) const = default;
};

struct TScreenSize {
  int Width = 1024;
  int Height = 768;
};

// The engine accessor of a form, as the window state needs it.
class TFormAccessor {
 public:
  virtual ~TFormAccessor() = default;
  // The table is open.
  virtual bool Active() const = 0;
  // The current index order (0 = natural order).
  virtual int IndexOrd() const = 0;
  // Makes the order current and returns the previous one.
  virtual int SetOrder(int order) = 0;
  // QKEYVAL("<name of order 1>") on the current record: the key with its
  // trailing blanks.
  virtual std::string Order1KeyValue() = 0;
  // Seeks the key on the current order; false when it is not found.
  virtual bool Seek(const std::string& key) = 0;
  virtual void GoTop() = 0;
};

// A form's full-text search edit.
class TTextHolder {
 public:
  virtual ~TTextHolder() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

class TKeForm {
 public:
  // className: the form's class name ("TAdressForm"), which names its
  // section in the state INI. Sets the thousands separator to a blank, opens
  // the state INI and selects the main INI as LoadIni("") does.
  explicit TKeForm(std::string className);
  virtual ~TKeForm();
  TKeForm(const TKeForm&) = delete;
  TKeForm& operator=(const TKeForm&) = delete;

  // Selects and reads the main INI:
  //  - a name ending in ".INI" (any case): that file, a drive path ("D:\X\A.INI")
  //    or Linux path as it stands, else the file beside the program;
  //  - an empty name: the first "*.INI" command-line parameter by the same
  //    rule, else "tarvo.INI" beside the program;
  //  - any other name: the main INI stays the one selected before (the
  //    default one when there was none), and its values are read again.
  // A missing file yields every default. A "Bezeichnung" that is no number
  // gives the page width of its default "90".
  void LoadIni(std::string_view name);

  // Registers the calling window. When another caller is registered and the
  // form is showing, that caller gets 3025 (0, $00010000) first. Wnd 0
  // makes the form read-only.
  void SetCallerWnd(win16::HWND wnd);

  // ReadOnly := value, but always true without a caller; UpdateControls runs
  // when the value asked for differs from the current one.
  void SetReadOnly(bool value);

  // Writes the window state into the form's section of the state INI. A
  // state INI that cannot be written loses the state, nothing else.
  void SaveFormState(TFormAccessor* accessor, const TTextHolder* searchEdit, std::string_view text1);
  // Restores what SaveFormState wrote: a window without a saved position, or
  // one that would lie outside the screen, is centred.
  void RestoreFormState(TFormAccessor* accessor, TTextHolder* searchEdit, std::string* text1);

  // Updates the controls for the read-only, edit and empty-table state.
  virtual void UpdateControls() {}

  // The window side.
  virtual bool Showing() const { return false; }
  virtual TWindowPlacement GetWindowPlacement() const { return placement_; }
  virtual void SetWindowPlacement(const TWindowPlacement& normal, bool maximised);
  virtual TScreenSize ScreenSize() const { return {}; }
  virtual bool HasDialogBorder() const { return false; }

  // Makes the form's help file the application's help file.
  void Activate();

  const std::string& FormClassName() const { return className_; }
  std::string StateSection() const { return className_ + SectionSuffix; }

  // The file LoadIni opens for a name; nothing for a non-empty name that is
  // not an INI name.
  static std::optional<std::string> MainIniFileFor(std::string_view name);
  // The page width in twips of a "Bezeichnung" value: up to 3 characters
  // after the first ";" (from the start when there is none), cut at the next
  // ";", as millimetres times 56.7. Nothing for a value that is no number or
  // a width beyond 16 bits.
  static std::optional<uint16_t> PageWidthOf(std::string_view bezeichnung);

  // Fields, in the order the forms know them.
  std::string TextFontName;         // at most 30 characters
  uint8_t TextFontSize = 12;
  uint16_t TextPageWidth = 5103;    // twips
  win16::HGLOBAL EmptyDocHandle = 0;
  double LohnSatzEinkauf = 0;
  double LohnSatzVerkauf = 0;
  double LohnSatzVerkauf2 = 0;
  double LohnSatzVerkauf3 = 0;
  double AufschlagMaterial = 0;
  double AufschlagMaterial2 = 0;
  double AufschlagMaterial3 = 0;
  double AufschlagGeraete = 0;
  bool SumCalcProportional = true;
  bool ReadOnly = false;
  win16::HWND CallerWnd = 0;
  std::string CurrencyName;         // at most 3 characters
  std::string SectionSuffix;        // at most 15 characters
  std::string DefaultCaption;
  std::unique_ptr<TKeIniFile> MainIni;
  std::unique_ptr<TKeIniFile> StateIni;
  uint8_t MultiMode = 0;
  uint8_t FormMode = 0;
  std::string HelpFileName;

 private:
  void ReadMainIni();

  std::string className_;
  TWindowPlacement placement_;
};

// The application's help file (set by Activate and the hidden window).
std::string ApplicationHelpFile();
void SetApplicationHelpFile(std::string path);

// The state INI's file name: "taTEMP.INI" in WritableFileDir().
std::string StateIniFileName();

}  // namespace kelvo
