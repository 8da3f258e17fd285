#pragma once
// The input logic of the numeric edits (TNumEdit, TNumDBEdit) without a
// window: the text shown for a value, and the live rebuild of the text after
// every key or paste. The widgets feed it the edit's text and selection
// before a key and show what it returns.
//
// Number texts follow the program-wide settings: DecimalSeparator and
// ThousandSeparator (a blank on the data forms). Negative numbers read
// "- 1 234,50" (minus, blank, grouped digits).
//
// Every path that changes the text (typing, pasting, deleting, cutting,
// SetValue, SetText) also sets the value, so text and value stay in step.
#include <string>
#include <string_view>

namespace ctl {

enum class TNumEditDecimals { edLikeInput, edInteger, edOne, edTwo, edThree, edFour, edFive, edSix, edSeven, edEight, edNine };

// -1 for edLikeInput, 0 for edInteger, 1..9 for edOne..edNine.
int DecimalsCount(TNumEditDecimals d);
TNumEditDecimals DecimalsFromCount(int count);

// The text of an edit and its selection, in characters (the texts are ASCII:
// anything else is refused before it could stay).
struct TEditState {
  std::string text;
  int selStart = 0;
  int selLength = 0;
};

// A change the user asks the edit for.
enum class TEditOp { Char, Backspace, Delete, Paste, Cut };

struct TNumEditOutcome {
  bool discarded = false;     // the key was dropped: nothing changed
  bool restored = false;      // the edit was undone: old text and selection
  TEditState state;           // what the edit shows now
  bool valueChanged = false;  // ChangeValue must run
};

class TNumEditCore {
 public:
  // TNumEditCore(false) is the plain edit; TNumEditCore(true) the
  // data-aware one, which also lets a blank through its filter.
  explicit TNumEditCore(bool allowBlank = false);

  double CurrentValue() const { return value_; }
  const std::string& Text() const { return text_; }
  // False while the edit disabled itself (SelfDisable after a failed text).
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }

  TNumEditDecimals Decimals() const { return decimals_; }
  // Stores the mode and formats the value again.
  void SetDecimals(TNumEditDecimals d);
  int MaxSetDec() const { return maxSetDec_; }
  // 0..9; other values are ignored.
  void SetMaxSetDec(int n);
  bool SelfDisable() const { return selfDisable_; }
  void SetSelfDisable(bool on) { selfDisable_ = on; }
  bool MinusEnabled() const { return minusEnabled_; }
  // False drops a shown "- " and makes the value positive; returns whether
  // ChangeValue must run then.
  bool SetMinusEnabled(bool on);
  // The edit has the focus: edLikeInput shows up to 9 decimals then, else
  // MaxSetDec.
  bool Focused() const { return focused_; }
  void SetFocused(bool on) { focused_ = on; }

  // Shows V (ignored when V < 0 and MinusEnabled is false). Never a change
  // event. Returns whether the value was taken.
  bool SetValue(double v);
  // Parses S with ParseNumber and shows it; a text that is no number gives
  // the value 0 and "*****" (and disables the edit with SelfDisable).
  void SetText(std::string_view s);
  // The text a value is shown with now (focus and mode as they are).
  std::string FormatValue(double v) const;

  // Whether a typed character passes the filter (digits, "-" when
  // MinusEnabled, the decimal separator in edLikeInput, the blank in the
  // data-aware edit; "," and "." count as the decimal separator).
  bool Allowed(char c) const;

  // Applies OP to BEFORE (CH: the typed character for Char, the clipboard
  // text for Paste) and rebuilds the text. The result's state is the text
  // and caret the edit shows; its value is CurrentValue().
  TNumEditOutcome Edit(const TEditState& before, TEditOp op, std::string_view ch = {});

  // Leaving the edit: a decimal separator at the very end is dropped
  // (edLikeInput). Returns whether the text changed.
  bool KillFocus();

 private:
  bool allowBlank_;
  double value_ = 0.0;
  std::string text_ = "0";
  bool enabled_ = true;
  TNumEditDecimals decimals_ = TNumEditDecimals::edLikeInput;
  int maxSetDec_ = 3;
  bool selfDisable_ = false;
  bool minusEnabled_ = true;
  bool focused_ = false;
};

// ParseNumber that gives 0 for a text that is no number ("- ", "").
double ParseNumberOrZero(std::string_view text);

}  // namespace ctl
