// The calculator's evaluator: the lenient preparation, the grammar, and every
// error with its position and message.
#include "core/expreval/ExprEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kelvo::Evaluate;
using kelvo::TExprError;

struct Case {
  const char* text;
  double value;
};

TEST(ExprEval, ValuesOfValidTexts) {
  const Case cases[] = {
      {"Länge = 3,5 x 2", 7},        // label, decimal comma, x
      {"12,5 * 2 # Stück", 25},      // comment cut off
      {"2 * 'Zuschlag' 3", 6},       // quoted remark
      {"2 * \"Zuschlag\" 3", 6},
      {"1.234,5", 1234.5},           // the dot groups digits
      {"1 234", 1234},               // blanks inside a number
      {"-2^2", 4},                   // the minus belongs to the factor
      {"(-2)^3", -8},
      {"(-2)^-1", -0.5},
      {"2^3^2", 64},                 // left to right
      {"2^0,5", std::sqrt(2.0)},
      {"0^2", 0},
      {"0^0", 1},
      {"(-3)^0", 1},
      {"sqrt(16)+abs(-2)", 6},
      {"SQRT 16", 4},                // a function takes a factor
      {"(sin(1))", 1},               // no function after "(": letters become blanks
      {"3xsqrt(4)", 6},              // a function after "*" (the x)
      {"0!", 1},
      {"3!!", 720},
      {"-3!", -6},
      {"33!", 8.68331761881188649551819440128e36},
      {"10 : 4", 2.5},
      {"[1+2]x{3}", 9},
      {"1+2; Rest", 3},
      {"1+2 ~ Rest", 3},
      {"a=1=2", 1},                  // a second "=" ends the text
      {"7 Stück", 7},                // stray letters are blanks
      {"ln exp 2", 2},
      {"arctan(1)*4", 3.14159265358979311599796346854},
      {"cos 0", 1},
      {"tan(0)", 0},
      {"'offen", 0},                 // an unclosed remark runs to the end
      {"", 0},
      {"   ", 0},
      {"Menge =", 0},
  };
  for (const Case& c : cases) {
    const auto r = Evaluate(c.text, true);
    EXPECT_EQ(r.ErrorPos, 0) << c.text << " prepared \"" << r.Prepared << "\": " << r.Message();
    EXPECT_NEAR(r.Value, c.value, std::fabs(c.value) * 1e-12) << c.text;
  }
}

TEST(ExprEval, DotsWithoutIgnoreDotsAreDecimalPoints) {
  EXPECT_DOUBLE_EQ(Evaluate("1.5*2", false).Value, 3.0);
  EXPECT_DOUBLE_EQ(Evaluate("1.5*2", true).Value, 30.0);
  EXPECT_NE(Evaluate("1.2.3", false).ErrorPos, 0);
}

TEST(ExprEval, PreparedText) {
  EXPECT_EQ(kelvo::PrepareExpression("Länge = 3,5 x 2", true), " 3.5 * 2");
  EXPECT_EQ(kelvo::PrepareExpression("sqrt(16)+abs(-2)", true), "SQRT(16)+ABS(-2)");
  EXPECT_EQ(kelvo::PrepareExpression("(sin(1))", true), "(   (1))");
  EXPECT_EQ(kelvo::PrepareExpression("2*'a'3", true), "2*3");
  // a name at the very end is no function (a character must follow it)
  EXPECT_EQ(kelvo::PrepareExpression("abs", true), "   ");
  EXPECT_EQ(kelvo::PrepareExpression("5 ö", true), "5  ");
}

struct ErrorCase {
  const char* text;
  TExprError error;
  int pos;
};

TEST(ExprEval, ErrorsWithTheirPositions) {
  const ErrorCase cases[] = {
      {"10 / 0", TExprError::DivByZero, 6},
      {"10/(3-3)", TExprError::DivByZero, 4},
      {"(-8)^(1/3)", TExprError::Domain, 6},
      {"0^-1", TExprError::Domain, 3},
      {"34!", TExprError::Domain, 3},
      {"(-1)!", TExprError::Domain, 5},
      {"sqrt(-4)", TExprError::Domain, 1},
      {"ln(0)", TExprError::Domain, 1},
      {"exp(709)", TExprError::Domain, 1},
      {"12,5x", TExprError::Syntax, 6},
      {"(1+2", TExprError::MissingParen, 5},
      {"5%", TExprError::Syntax, 2},
      {"ln(exp(2))", TExprError::Syntax, 5},   // no name after "(": the x of exp multiplies           // "%" is for the percent page
      {"--2", TExprError::Syntax, 2},
      {"+3", TExprError::Syntax, 1},
      {"1 2)", TExprError::Syntax, 4},
      {"10^200*10^200", TExprError::Overflow, 14},
  };
  for (const ErrorCase& c : cases) {
    const auto r = Evaluate(c.text, true);
    EXPECT_EQ(r.Error, c.error) << c.text << ": " << r.Message();
    EXPECT_EQ(r.ErrorPos, c.pos) << c.text << " prepared \"" << r.Prepared << "\"";
    EXPECT_FALSE(r.Message().empty()) << c.text;
  }
}

TEST(ExprEval, PartialValueOnError) {
  EXPECT_DOUBLE_EQ(Evaluate("10 / 0", true).Value, 10.0);
}

TEST(ExprEval, MessagesAreGermanWithThePositionAsTyped) {
  EXPECT_EQ(Evaluate("10 / 0", true).Message(), "Division durch Null an Stelle 6.");
  EXPECT_EQ(Evaluate("12,5x", true).Message(), "Der Ausdruck ist an Stelle 6 nicht verständlich.");
  // the label, the remark and the umlaut count as the user typed them
  const auto r = Evaluate("Länge = 'a' 3,5 x 2x", true);
  EXPECT_EQ(r.ErrorPos, 11);
  EXPECT_EQ(r.TextPos, 21);
  EXPECT_EQ(r.Message(), "Der Ausdruck ist an Stelle 21 nicht verständlich.");
  EXPECT_EQ(Evaluate("2 'Bem' / 0", true).TextPos, 11);
  EXPECT_EQ(Evaluate("", true).Message(), "");
}

TEST(ExprEval, LengthAndNestingAreBounded) {
  std::string ok(255, '1');
  EXPECT_EQ(Evaluate(ok, true).ErrorPos, 0);
  std::string longText(256, '1');
  auto r = Evaluate(longText, true);
  EXPECT_EQ(r.Error, TExprError::TooLong);
  EXPECT_EQ(r.ErrorPos, 256);
  // characters, not bytes: 255 umlauts are 510 bytes and still allowed
  std::string umlauts;
  for (int i = 0; i < 254; ++i) umlauts += "ä";
  EXPECT_EQ(Evaluate(umlauts + "7", true).ErrorPos, 0);

  std::string deep = std::string(100, '(') + "1" + std::string(100, ')');
  r = Evaluate(deep, true);
  EXPECT_EQ(r.Error, TExprError::TooDeep);
  std::string fine = std::string(60, '(') + "1" + std::string(60, ')');
  EXPECT_EQ(Evaluate(fine, true).ErrorPos, 0);
}

TEST(ExprEval, ClassicForm) {
  double v = -1;
  int16_t pos = -1;
  kelvo::EvaluateExpression("3,5x2", v, pos, true);
  EXPECT_DOUBLE_EQ(v, 7.0);
  EXPECT_EQ(pos, 0);
  kelvo::EvaluateExpression("1/0", v, pos, true);
  EXPECT_EQ(pos, 3);
}

}  // namespace
