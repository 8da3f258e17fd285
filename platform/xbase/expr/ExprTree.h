#pragma once
// The compiled form of an expression: its node types and the helpers that
// both the compiler (ExprParse.cpp) and the evaluator (ExprEval.cpp) use.
// Internal to the expression library.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/expr/Expr.h"

namespace xb::expr_detail {


// Static type of a node. Dyn: known only when the expression runs (QKEYVAL of
// a tag the schema does not describe). Memo: a memo field, usable in EMPTY().
enum class T : std::uint8_t { Dyn, C, N, D, L, Memo };

enum class Op : std::uint8_t {
  Const, Field, Neg, Not, And, Or, Add, Sub, Mul, Div, Mod,
  Eq, EqEq, Ne, Lt, Le, Gt, Ge, Contains, Call,
};

enum class Fn : std::uint8_t {
  Upper, Lower, Left, Right, Substr, Trim, Ltrim, Alltrim, Padr, Padl, Padc, Str, Val, Dtos, Ctod, Dtoc,
  Date, Empty, Deleted, Recno, Iif, Len, At, Space, Replicate, Asc, Chr, Int, Round, Abs, Year, Month,
  Day, QKeyVal,
};

struct FnInfo {
  const char* name;
  Fn fn;
  int minArgs;
  int maxArgs;
};

inline constexpr FnInfo kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1},     {"LOWER", Fn::Lower, 1, 1},       {"LEFT", Fn::Left, 2, 2},
    {"RIGHT", Fn::Right, 2, 2},     {"SUBSTR", Fn::Substr, 2, 3},     {"TRIM", Fn::Trim, 1, 1},
    {"RTRIM", Fn::Trim, 1, 1},      {"LTRIM", Fn::Ltrim, 1, 1},       {"ALLTRIM", Fn::Alltrim, 1, 1},
    {"PADR", Fn::Padr, 2, 3},       {"PADL", Fn::Padl, 2, 3},         {"PADC", Fn::Padc, 2, 3},
    {"STR", Fn::Str, 1, 3},         {"VAL", Fn::Val, 1, 1},           {"DTOS", Fn::Dtos, 1, 1},
    {"CTOD", Fn::Ctod, 1, 1},       {"DTOC", Fn::Dtoc, 1, 1},         {"DATE", Fn::Date, 0, 0},
    {"EMPTY", Fn::Empty, 1, 1},     {"DELETED", Fn::Deleted, 0, 0},   {"RECNO", Fn::Recno, 0, 0},
    {"IIF", Fn::Iif, 3, 3},         {"IF", Fn::Iif, 3, 3},            {"LEN", Fn::Len, 1, 1},
    {"AT", Fn::At, 2, 2},           {"SPACE", Fn::Space, 1, 1},       {"REPLICATE", Fn::Replicate, 2, 2},
    {"ASC", Fn::Asc, 1, 1},         {"CHR", Fn::Chr, 1, 1},           {"INT", Fn::Int, 1, 1},
    {"ROUND", Fn::Round, 2, 2},     {"ABS", Fn::Abs, 1, 1},           {"YEAR", Fn::Year, 1, 1},
    {"MONTH", Fn::Month, 1, 1},     {"DAY", Fn::Day, 1, 1},           {"QKEYVAL", Fn::QKeyVal, 1, 1},
};

// Comparisons of one character field with a constant that the evaluator
// runs straight on the record's bytes (no value is built): what a filter of
// a form or a search is made of. The comparison node then holds the field's
// offset and width and the constant's index itself.
enum class Fast : std::uint8_t {
  None,
  Contains,       // "text" $ FIELD
  ContainsUpper,  // "text" $ UPPER(FIELD)
  Equal,          // FIELD = == <> # != "text"
  EqualUpper,     // UPPER(FIELD) = == <> # != "text"
};

// Width that STR() gives a computed number without a width of its own.
inline int DefaultWidth(int dec) { return 10 + (dec > 0 ? dec + 1 : 0); }

struct Node {
  Op op = Op::Const;
  T type = T::Dyn;
  Fn fn = Fn::Upper;
  bool exactDec = false;  // numeric result with exactly `dec` decimals
  std::int16_t dec = 0;
  std::int32_t len = 0;   // Char: greatest length; Numeric: width
  std::int32_t pos = 0;   // 1-based position in the text
  std::int32_t depth = 1;
  std::int32_t a = -1, b = -1, c = -1;  // operands / arguments
  std::int32_t argc = 0;
  std::int32_t field = -1;  // schema index
  std::int32_t offset = 0;
  std::int32_t flen = 0;
  char ftype = 0;
  std::int32_t konst = -1;  // index into consts
  Fast fast = Fast::None;
};

inline ValueType ToValueType(T t) {
  switch (t) {
    case T::C: return ValueType::Char;
    case T::N: return ValueType::Numeric;
    case T::D: return ValueType::Date;
    case T::L: return ValueType::Logical;
    default: return ValueType::Nil;
  }
}

inline T FromValueType(ValueType t) {
  switch (t) {
    case ValueType::Char: return T::C;
    case ValueType::Numeric: return T::N;
    case ValueType::Date: return T::D;
    case ValueType::Logical: return T::L;
    default: return T::Dyn;
  }
}

inline const char* TypeName(T t) {
  switch (t) {
    case T::C: return "Zeichenkette";
    case T::N: return "Zahl";
    case T::D: return "Datum";
    case T::L: return "logischer Wert";
    case T::Memo: return "Memofeld";
    default: return "Wert";
  }
}

[[noreturn]] inline void SyntaxError(const std::string& msg, int pos) {
  throw ExprError(kErrSyntax, "Fehler im Ausdruck an Position " + std::to_string(pos) + ": " + msg, pos);
}

[[noreturn]] inline void TypeError(const std::string& msg, int pos) {
  throw ExprError(kErrType, "Typfehler im Ausdruck an Position " + std::to_string(pos) + ": " + msg, pos);
}

[[noreturn]] inline void TooLong(int pos) {
  throw ExprError(kErrArgument,
                  "Zeichenkette im Ausdruck an Position " + std::to_string(pos) + " länger als " +
                      std::to_string(kMaxStringLength) + " Zeichen",
                  pos);
}

inline int ClampLen(long long n) { return static_cast<int>(std::clamp<long long>(n, 0, kMaxStringLength)); }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace xb::expr_detail

namespace xb {

using namespace expr_detail;

// ---------------------------------------------------------------- compiled form

struct Expression::Impl {
  std::string text;
  std::vector<Node> nodes;
  std::vector<Value> consts;
  std::vector<FieldRef> fields;  // copies of the schema's fields, by node.field
  std::vector<int> fieldsUsed;
  int root = -1;
  bool usesDeleted = false, usesRecno = false, usesQKeyVal = false, usesToday = false;
};

// Marks the comparisons that the evaluator may run on the record's bytes
// (Node::fast); called once the expression is compiled.
void MarkFastComparisons(Expression::Impl& x);

}  // namespace xb
