// The calculator's evaluator on arbitrary text. Byte 0 chooses IgnoreDots;
// the rest is the user's text.
//
// Checks beyond "no crash, no undefined behaviour": the result is
// deterministic, a success has a finite value and no message, an error has a
// position inside the prepared text (or just behind it) and a message, and
// the classic form agrees with the structured one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/expreval/ExprEval.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool ignoreDots = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const kelvo::TExprResult r = kelvo::Evaluate(text, ignoreDots);
  const kelvo::TExprResult again = kelvo::Evaluate(text, ignoreDots);
  if (r.ErrorPos != again.ErrorPos || r.Error != again.Error) std::abort();
  if (!(r.Value == again.Value || (std::isnan(r.Value) && std::isnan(again.Value)))) std::abort();

  if (r.ErrorPos == 0) {
    if (r.Error != kelvo::TExprError::None || !r.Message().empty()) std::abort();
    if (!std::isfinite(r.Value)) std::abort();
  } else {
    if (r.Error == kelvo::TExprError::None || r.Message().empty()) std::abort();
    if (r.Error != kelvo::TExprError::TooLong &&
        (r.ErrorPos < 1 || r.ErrorPos > static_cast<int>(r.Prepared.size()) + 1))
      std::abort();
  }
  if (r.Prepared.size() > text.size()) std::abort();

  double v = 0;
  std::int16_t pos = -1;
  kelvo::EvaluateExpression(text, v, pos, ignoreDots);
  if (pos != r.ErrorPos) std::abort();
  return 0;
}
