#pragma once
// The currency switch of the forms without a window: the program's currency
// object, the state of a currency button (TCurrencyButton) and the caption
// of a currency label (TCurrencyLabel).
//
// One explicit program-wide object, ProgramCurrency(), holds the national
// currency (from the main INI) and the currency that the switching buttons
// show now. A label shows "EUR" or the national currency; it never takes
// over a currency that some other form's button switched to.
#include <string>
#include <string_view>

namespace ctl {

class TProgramCurrency {
 public:
  TProgramCurrency();
  // The national currency's short name ("DM"), at most 7 characters.
  const std::string& National() const { return national_; }
  void SetNational(std::string_view s);
  // The currency the switching buttons show now ("DM" or "EUR"), at most 7
  // characters; the currency format of the number texts follows it.
  const std::string& Current() const { return current_; }
  void SetCurrent(std::string_view s);

 private:
  std::string national_;
  std::string current_;
};

// The program's one currency object (the GUI thread's).
TProgramCurrency& ProgramCurrency();

// The caption of a currency label.
std::string CurrencyLabelCaption(bool isEuro, const TProgramCurrency& c = ProgramCurrency());

class TCurrencyButtonCore {
 public:
  // CurStr starts as the first 3 characters of the national currency.
  explicit TCurrencyButtonCore(TProgramCurrency& currency = ProgramCurrency());

  bool IsEuro() const { return isEuro_; }
  void SetIsEuro(bool on);
  const std::string& CurStr() const { return curStr_; }
  // At most 3 characters; in the national state the bitmaps follow, and
  // with SetCurrencyString the program's currency.
  void SetCurStr(std::string_view s);
  // The button rewrites the program's current currency on every switch.
  bool SetCurrencyString = false;

  // The bitmaps of the state ("EURO_Up"/"EURO_Down", "DM_Up" ...), empty
  // for a currency without bitmaps.
  const std::string& UpBitmap() const { return up_; }
  const std::string& DownBitmap() const { return down_; }
  bool Pressed() const { return pressed_; }

  // A left press switches the currency (the caller fires OnChange);
  // returns true. A right press returns whether OnRightClick fires (not
  // while a left press is pending).
  bool LeftPress();
  bool RightPress() const { return !pressed_; }
  void Release() { pressed_ = false; }

  // The button's size: 42 x 29 with a single border, 40 x 27 otherwise.
  static int Width(bool singleBorder) { return singleBorder ? 42 : 40; }
  static int Height(bool singleBorder) { return singleBorder ? 29 : 27; }

 private:
  void LoadBitmaps();
  TProgramCurrency& currency_;
  bool isEuro_ = false;
  std::string curStr_;
  std::string up_, down_;
  bool pressed_ = false;
};

}  // namespace ctl
