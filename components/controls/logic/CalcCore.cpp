/*
 * Computes the percent formulas and reduces the expression evaluator's answer to a value, a flag
 * and a message; neither function keeps state.
 */
#include "components/controls/logic/CalcCore.h"

#include "core/expreval/ExprEval.h"

namespace ctl {

TProzentResult CalcProzent(TProzentArt art, double x, double p) {
  TProzentResult r;
  switch (art) {
    case TProzentArt::Davon: r.value = p / 100 * x; break;
    case TProzentArt::Plus: r.value = (p / 100 + 1) * x; break;
    case TProzentArt::Minus: r.value = (1 - p / 100) * x; break;
    case TProzentArt::Netto:
      // Tested before dividing: -100 / 100 + 1 is exactly 0. With 119 and 19 % the other branch
      // gives 119 / 1.19 = 100.
      if (p / 100 + 1 == 0) {
        r.value = x;
        r.error = true;
      } else {
        r.value = x / (p / 100 + 1);
      }
      break;
  }
  return r;
}

TCalcInput EvaluateCalcInput(std::string_view input) {
  const kelvo::TExprResult e = kelvo::Evaluate(input, true);
  TCalcInput r;
  r.value = e.Value;
  // Position 0 stands for no error.
  r.valid = e.ErrorPos == 0;
  r.message = e.Message();
  return r;
}

}  // namespace ctl
