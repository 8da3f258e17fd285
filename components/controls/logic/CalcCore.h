#pragma once
// The calculator dialog's arithmetic without a window (TCalculatorDlg): the
// evaluation of the input and the percent page.
#include <string>
#include <string_view>

namespace ctl {

enum class TProzentArt { Davon, Plus, Minus, Netto };

struct TProzentResult {
  double value = 0.0;
  bool error = false;  // Netto at -100 %: the message kNettoMinus100 is shown
};

inline constexpr const char* kNettoMinus100 =
    "Die Rückrechnung bei -100% führt auf einen\nunendlichen Wert und ist daher unzulässig !";

// With base X and percentage P: davon P/100*X, plus (P/100+1)*X, minus
// (1-P/100)*X, Netto X/(P/100+1); Netto at -100 gives X and the error.
TProzentResult CalcProzent(TProzentArt art, double base, double percent);

struct TCalcInput {
  double value = 0.0;
  bool valid = true;
  std::string message;  // why the input is not valid ("" when valid)
};

// The input evaluated as the dialog does it (German notation, dots ignored).
TCalcInput EvaluateCalcInput(std::string_view input);

}  // namespace ctl
