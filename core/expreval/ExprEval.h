#pragma once
// The calculator's expression evaluator: a number from a text the user typed
// in German notation ("Länge = 3,5 x 2", "12,5 * 2 # Stück", "1.234,5").
//
// The evaluator only computes a number; it never runs anything the text
// names. It is lenient the way users type: quoted remarks, a label before
// "=", comments after "#", ";" or "~" and stray letters are ignored, a
// decimal comma is accepted, "x" multiplies and ":" divides.
//
// Grammar (after the text was prepared, see ExprEval.cpp):
//   Expression := Term { ("+" | "-") Term }
//   Term       := Power { ("*" | "/") Power }
//   Power      := Signed { "^" Signed }            left to right
//   Signed     := ["-"] Factor                      so -2^2 is 4
//   Factor     := (Number | "(" Expression ")" | Function Factor) { "!" }
//   Function   := ABS | ARCTAN | COS | EXP | LN | SIN | SQRT | TAN  (radians)
// Blanks are skipped everywhere, also inside numbers ("1 234" is 1234).
//
// Limits: at most kMaxExpressionLength characters and kMaxNesting nested
// parentheses or function calls; a result that is not a finite number
// (1E200 * 1E200) is an error, as are a division by zero and every value
// outside a function's domain. Nothing raises; every failure is an error
// position with a German message.
//
// Threads: any; no state.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

inline constexpr int kMaxExpressionLength = 255;  // characters, not bytes
inline constexpr int kMaxNesting = 64;

enum class TExprError {
  None,
  Syntax,        // a character that does not fit the grammar
  MissingParen,  // "(" without ")"
  DivByZero,
  Domain,        // sqrt of a negative number, ln of 0, 34!, (-8)^(1/3) ...
  Overflow,      // the value is no longer a finite number
  TooLong,       // more than kMaxExpressionLength characters
  TooDeep,       // more than kMaxNesting levels
};

struct TExprResult {
  double Value = 0.0;  // the value reached (partial on an error)
  int ErrorPos = 0;    // 0: success; else the 1-based position in the prepared text
  TExprError Error = TExprError::None;
  std::string Prepared;  // the prepared text the position refers to
  int TextPos = 0;       // the same position in the text as typed (characters, 1-based)
  // A German message for the user ("" on success), naming TextPos.
  std::string Message() const;
};

// Evaluates TEXT (UTF-8). With IGNOREDOTS a "." groups digits and is
// ignored; the calculator always passes true.
TExprResult Evaluate(std::string_view text, bool ignoreDots);

// The routine's classic form: VALUE and ERRORPOS are always set.
void EvaluateExpression(std::string_view text, double& value, int16_t& errorPos, bool ignoreDots);

// The text as the evaluator sees it before evaluating: remarks, label and
// comment removed, "," as ".", function names in capitals, every other
// letter a blank. One byte per character of TEXT (non-ASCII characters are
// blanks). Exposed for tests.
std::string PrepareExpression(std::string_view text, bool ignoreDots);

}  // namespace kelvo
