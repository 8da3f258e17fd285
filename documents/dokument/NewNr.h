#pragma once
// TNewNumberDlg: tells the user under which number a new document is about
// to be stored ("Die neue Rechnung" / "wird unter der Nummer" / the number /
// "gespeichert.") and lets the number be changed before the document store
// writes the row.
//
// The caller sets the masks, the type and the proposed key, shows the
// dialog without making it modal, waits until it hides (WaitUntilHidden)
// and then reads ModalResult, the number's text and the values it carries
// back unchanged. The Qt dialog of documents/dokument_gui is the window
// side; this class holds its behaviour, so that a test drives it headless.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvo {
class THiddenMainForm;
}

namespace kelvo::docs {

class TNewNumberDlg {
 public:
  enum class Result { None, Ok, Cancel };

  static constexpr const char* kCaption = "Speichern";
  static constexpr const char* kLabel2 = "wird unter der Nummer";
  static constexpr const char* kLabel3 = "gespeichert.";
  // The design: client area 327 x 218 with the derivation panel below the
  // number; the panel is never shown, so the dialog is shorter by it.
  static constexpr int kDesignClientWidth = 327;
  static constexpr int kDesignClientHeight = 218;
  static constexpr int kPanelHeight = 57;
  static constexpr int kDesignButtonTop = 180;

  TNewNumberDlg();
  virtual ~TNewNumberDlg() = default;
  TNewNumberDlg(const TNewNumberDlg&) = delete;
  TNewNumberDlg& operator=(const TNewNumberDlg&) = delete;

  // Set by the caller before the show.
  const std::array<std::string, 8>* Masks = nullptr;  // number masks of the types 0 - 7
  uint8_t DokTyp = 0;                                 // 0 .. 18
  // Carried back unchanged.
  uint8_t BezugTyp = 0;
  std::string BezugName;  // s[8]
  std::string ProjName;   // s[8]

  // The number mask of the type ("" for the types without one).
  std::string Mask() const;
  // The edit shows KEY formatted by the type's mask.
  void SetNumberKey(const std::string& key);
  // The edit's text (what the user sees and may change).
  std::string NumberText;
  // The edit's text as a stored NAME (ParseDocNumber); throws
  // rtl::EConvertError when the year or month positions hold no number.
  std::string NumberKey() const;

  // "Das neue Angebot ": the article + "neue " + the type's name.
  static std::string LabelOben(int dokTyp);

  // FormShow: the label, the panel hidden, the buttons moved up and the
  // form shortened by the panel's height, the last only once however often
  // the dialog is shown.
  void FormShow();
  const std::string& LabelObenText() const { return labelOben_; }
  bool PanelVisible() const { return panelVisible_; }
  int ClientHeight() const { return clientHeight_; }
  int ButtonTop() const { return buttonTop_; }

  // The buttons: "Ok" gives the result OK; both then close (hide) the
  // dialog. The system menu's close hides it with the result as it was.
  void ButtonOkClick();
  void ButtonCancelClick();
  void SystemClose();
  Result ModalResult() const { return result_; }
  bool Confirmed() const { return result_ == Result::Ok; }

  // Shows the dialog (FormShow and the window); Visible() until a button or
  // the system menu hides it.
  void Show();
  bool Visible() const { return visible_; }

  // Shows the dialog and pumps with PUMP until it is hidden. Meanwhile the
  // service (when given) counts the wait as a nested loop, so a shutdown
  // request 3024 is refused as under a showing form. Returns Confirmed().
  bool ShowAndWait(THiddenMainForm* service, const std::function<void()>& pump);

 protected:
  // The window side.
  virtual void ShowWindow() {}
  virtual void HideWindow() {}
  virtual void LayoutChanged() {}

 private:
  void CloseDialog();

  std::string labelOben_;
  bool panelVisible_ = true;
  bool shrunk_ = false;
  int clientHeight_ = kDesignClientHeight;
  int buttonTop_ = kDesignButtonTop;
  bool visible_ = false;
  Result result_ = Result::None;
};

}  // namespace kelvo::docs
