// Compiler and evaluator of the xBase expression language.
//
// The text is parsed into a flat array of nodes whose fields are resolved to
// record offsets and whose types are checked once. Evaluation walks that tree
// and writes each result into a caller's Value; temporaries come from a
// per-thread stack of Values whose buffers are reused, so that building the
// keys of a large table allocates nothing per record.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "platform/xbase/expr/Expr.h"
#include "platform/xbase/expr/ExprInternal.h"

namespace xb {

using namespace expr_detail;

namespace {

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

const FnInfo kFunctions[] = {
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

// Width that STR() gives a computed number without a width of its own.
int DefaultWidth(int dec) { return 10 + (dec > 0 ? dec + 1 : 0); }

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
};

ValueType ToValueType(T t) {
  switch (t) {
    case T::C: return ValueType::Char;
    case T::N: return ValueType::Numeric;
    case T::D: return ValueType::Date;
    case T::L: return ValueType::Logical;
    default: return ValueType::Nil;
  }
}

T FromValueType(ValueType t) {
  switch (t) {
    case ValueType::Char: return T::C;
    case ValueType::Numeric: return T::N;
    case ValueType::Date: return T::D;
    case ValueType::Logical: return T::L;
    default: return T::Dyn;
  }
}

const char* TypeName(T t) {
  switch (t) {
    case T::C: return "Zeichenkette";
    case T::N: return "Zahl";
    case T::D: return "Datum";
    case T::L: return "logischer Wert";
    case T::Memo: return "Memofeld";
    default: return "Wert";
  }
}

[[noreturn]] void SyntaxError(const std::string& msg, int pos) {
  throw ExprError(kErrSyntax, "Fehler im Ausdruck an Position " + std::to_string(pos) + ": " + msg, pos);
}

[[noreturn]] void TypeError(const std::string& msg, int pos) {
  throw ExprError(kErrType, "Typfehler im Ausdruck an Position " + std::to_string(pos) + ": " + msg, pos);
}

[[noreturn]] void TooLong(int pos) {
  throw ExprError(kErrArgument,
                  "Zeichenkette im Ausdruck an Position " + std::to_string(pos) + " länger als " +
                      std::to_string(kMaxStringLength) + " Zeichen",
                  pos);
}

int ClampLen(long long n) { return static_cast<int>(std::clamp<long long>(n, 0, kMaxStringLength)); }

// ---------------------------------------------------------------- lexer

enum class Tok : std::uint8_t {
  End, Ident, Number, String, LParen, RParen, Comma, Plus, Minus, Star, Slash, Percent,
  Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar, Not, And, Or, True, False,
};

struct Token {
  Tok kind = Tok::End;
  int pos = 1;  // 1-based
  std::string_view text;  // identifier or string contents
  double num = 0;
  int width = 0;
  int dec = 0;
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameWord(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != b[i]) return false;
  }
  return true;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token Next() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    Token t;
    t.pos = static_cast<int>(i_) + 1;
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (IsIdentStart(c)) {
      size_t b = i_;
      while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
      t.kind = Tok::Ident;
      t.text = s_.substr(b, i_ - b);
      return t;
    }
    if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) return Number(t);
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t e = s_.find(close, i_ + 1);
      if (e == std::string_view::npos) SyntaxError("Zeichenkette ohne Ende", t.pos);
      t.kind = Tok::String;
      t.text = s_.substr(i_ + 1, e - i_ - 1);
      i_ = e + 1;
      return t;
    }
    if (c == '.') return DotWord(t);
    ++i_;
    auto peek = [&](char n) {
      if (i_ < s_.size() && s_[i_] == n) {
        ++i_;
        return true;
      }
      return false;
    };
    switch (c) {
      case '(': t.kind = Tok::LParen; break;
      case ')': t.kind = Tok::RParen; break;
      case ',': t.kind = Tok::Comma; break;
      case '+': t.kind = Tok::Plus; break;
      case '-': t.kind = Tok::Minus; break;
      case '*': t.kind = Tok::Star; break;
      case '/': t.kind = Tok::Slash; break;
      case '%': t.kind = Tok::Percent; break;
      case '$': t.kind = Tok::Dollar; break;
      case '#': t.kind = Tok::Ne; break;
      case '=':  // "=>" and "=<" are Clipper's older spellings of ">=" and "<="
        if (peek('=')) t.kind = Tok::EqEq;
        else if (peek('>')) t.kind = Tok::Ge;
        else if (peek('<')) t.kind = Tok::Le;
        else t.kind = Tok::Eq;
        break;
      case '!': t.kind = peek('=') ? Tok::Ne : Tok::Not; break;
      case '<':
        if (peek('>')) t.kind = Tok::Ne;
        else if (peek('=')) t.kind = Tok::Le;
        else t.kind = Tok::Lt;
        break;
      case '>': t.kind = peek('=') ? Tok::Ge : Tok::Gt; break;
      default:
        SyntaxError("unerwartetes Zeichen", t.pos);
    }
    return t;
  }

  // Whether the next character that is not a blank is c (a call's "(").
  bool NextCharIs(char c) const {
    size_t j = i_;
    while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\r' || s_[j] == '\n')) ++j;
    return j < s_.size() && s_[j] == c;
  }

 private:
  Token Number(Token& t) {
    size_t b = i_;
    while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    if (i_ + 1 < s_.size() && s_[i_] == '.' && IsDigit(s_[i_ + 1])) {
      size_t p = i_++;
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      t.dec = static_cast<int>(i_ - p - 1);
    }
    t.kind = Tok::Number;
    t.width = static_cast<int>(i_ - b);
    double v = 0;
    auto r = std::from_chars(s_.data() + b, s_.data() + i_, v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) SyntaxError("Zahl außerhalb des Bereichs", t.pos);
    t.num = v;
    return t;
  }

  Token DotWord(Token& t) {
    size_t b = i_ + 1;
    size_t e = b;
    while (e < s_.size() && ((s_[e] >= 'A' && s_[e] <= 'Z') || (s_[e] >= 'a' && s_[e] <= 'z'))) ++e;
    if (e < s_.size() && s_[e] == '.' && e > b) {
      std::string_view w = s_.substr(b, e - b);
      Tok k = Tok::End;
      if (SameWord(w, "AND")) k = Tok::And;
      else if (SameWord(w, "OR")) k = Tok::Or;
      else if (SameWord(w, "NOT")) k = Tok::Not;
      else if (SameWord(w, "T") || SameWord(w, "Y")) k = Tok::True;
      else if (SameWord(w, "F") || SameWord(w, "N")) k = Tok::False;
      if (k != Tok::End) {
        t.kind = k;
        i_ = e + 1;
        return t;
      }
    }
    SyntaxError("unbekannter Operator", t.pos);
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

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

namespace {

// ---------------------------------------------------------------- parser

class Parser {
 public:
  Parser(std::string_view text, const Schema& schema, Expression::Impl& out)
      : lex_(text), schema_(schema), x_(out) {}

  int Run() {
    Advance();
    if (tok_.kind == Tok::End) SyntaxError("leerer Ausdruck", tok_.pos);
    int root = ParseOr();
    if (tok_.kind == Tok::End) RequireValue(root);
    if (tok_.kind != Tok::End) SyntaxError(tok_.kind == Tok::RParen ? "\")\" ohne \"(\"" : "Operator erwartet", tok_.pos);
    return root;
  }

 private:
  void Advance() { tok_ = lex_.Next(); }

  struct DepthGuard {
    DepthGuard(int& d, int pos) : d_(d) {
      if (++d_ > kMaxExprDepth) SyntaxError("Ausdruck zu tief verschachtelt", pos);
    }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  Node& N(int i) { return x_.nodes[static_cast<size_t>(i)]; }

  int Add(Node n) {
    int d = 0;
    for (int ch : {n.a, n.b, n.c}) {
      if (ch >= 0) d = std::max(d, N(ch).depth);
    }
    n.depth = d + 1;
    if (n.depth > kMaxExprDepth) SyntaxError("Ausdruck zu tief verschachtelt", n.pos);
    x_.nodes.push_back(n);
    return static_cast<int>(x_.nodes.size()) - 1;
  }

  // The operand must be of type t (or of a type known only at run time).
  void Require(int i, T t, const char* what) {
    T have = N(i).type;
    if (have == t || have == T::Dyn) return;
    TypeError(std::string(what) + ": " + TypeName(t) + " erwartet, " + TypeName(have) + " gefunden", N(i).pos);
  }

  void RequireValue(int i) {
    if (N(i).type == T::Memo) TypeError("ein Memofeld ist nur in EMPTY() lesbar", N(i).pos);
  }

  bool IsConst(int i) { return N(i).op == Op::Const; }
  const Value& ConstOf(int i) { return x_.consts[static_cast<size_t>(N(i).konst)]; }
  // Integer value of a constant numeric argument, or `otherwise`.
  long long ConstInt(int i, long long otherwise) {
    if (!IsConst(i) || N(i).type != T::N) return otherwise;
    double v = ConstOf(i).num;
    if (std::isnan(v)) return 0;
    return static_cast<long long>(std::clamp(v, -1e9, 1e9));
  }

  int MakeConst(Value v, T t, int pos, int len, int dec) {
    Node n;
    n.op = Op::Const;
    n.type = t;
    n.pos = pos;
    n.len = len;
    n.dec = static_cast<std::int16_t>(dec);
    n.exactDec = t == T::N;
    n.konst = static_cast<int>(x_.consts.size());
    x_.consts.push_back(std::move(v));
    return Add(n);
  }

  int ParseOr() {
    int left = ParseAnd();
    while (tok_.kind == Tok::Or) {
      int pos = tok_.pos;
      Advance();
      int right = ParseAnd();
      left = Logical(Op::Or, left, right, pos, ".OR.");
    }
    return left;
  }

  int ParseAnd() {
    int left = ParseNot();
    while (tok_.kind == Tok::And) {
      int pos = tok_.pos;
      Advance();
      int right = ParseNot();
      left = Logical(Op::And, left, right, pos, ".AND.");
    }
    return left;
  }

  int Logical(Op op, int l, int r, int pos, const char* name) {
    Require(l, T::L, name);
    Require(r, T::L, name);
    Node n;
    n.op = op;
    n.type = T::L;
    n.pos = pos;
    n.len = 1;
    n.a = l;
    n.b = r;
    return Add(n);
  }

  int MakeNot(int operand, int pos) {
    Require(operand, T::L, ".NOT.");
    Node n;
    n.op = Op::Not;
    n.type = T::L;
    n.pos = pos;
    n.len = 1;
    n.a = operand;
    return Add(n);
  }

  int ParseNot() {
    if (tok_.kind == Tok::Not) {
      int pos = tok_.pos;
      DepthGuard g(depth_, pos);
      Advance();
      int operand = ParseNot();
      return MakeNot(operand, pos);
    }
    return ParseRel();
  }

  int ParseRel() {
    int left = ParseAdd();
    for (;;) {
      Op op;
      const char* name;
      switch (tok_.kind) {
        case Tok::Eq: op = Op::Eq; name = "="; break;
        case Tok::EqEq: op = Op::EqEq; name = "=="; break;
        case Tok::Ne: op = Op::Ne; name = "<>"; break;
        case Tok::Lt: op = Op::Lt; name = "<"; break;
        case Tok::Le: op = Op::Le; name = "<="; break;
        case Tok::Gt: op = Op::Gt; name = ">"; break;
        case Tok::Ge: op = Op::Ge; name = ">="; break;
        case Tok::Dollar: op = Op::Contains; name = "$"; break;
        default: return left;
      }
      int pos = tok_.pos;
      Advance();
      int right = ParseAdd();
      RequireValue(left);
      RequireValue(right);
      if (op == Op::Contains) {
        Require(left, T::C, "$");
        Require(right, T::C, "$");
      } else {
        T tl = N(left).type, tr = N(right).type;
        if (tl != T::Dyn && tr != T::Dyn && tl != tr)
          TypeError(std::string(name) + ": " + TypeName(tl) + " mit " + TypeName(tr) + " verglichen", pos);
      }
      Node n;
      n.op = op;
      n.type = T::L;
      n.pos = pos;
      n.len = 1;
      n.a = left;
      n.b = right;
      left = Add(n);
    }
  }

  int ParseAdd() {
    int left = ParseMul();
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      bool plus = tok_.kind == Tok::Plus;
      int pos = tok_.pos;
      Advance();
      int right = ParseMul();
      left = Arith(plus ? Op::Add : Op::Sub, left, right, pos);
    }
    return left;
  }

  int ParseMul() {
    int left = ParseUnary();
    for (;;) {
      Op op;
      if (tok_.kind == Tok::Star) op = Op::Mul;
      else if (tok_.kind == Tok::Slash) op = Op::Div;
      else if (tok_.kind == Tok::Percent) op = Op::Mod;
      else return left;
      int pos = tok_.pos;
      Advance();
      int right = ParseUnary();
      left = Arith(op, left, right, pos);
    }
  }

  void NumericShape(Node& n, const Node& l, const Node& r) {
    switch (n.op) {
      case Op::Add:
      case Op::Sub:
      case Op::Mod:
        n.dec = std::max(l.dec, r.dec);
        n.exactDec = l.exactDec && r.exactDec;
        break;
      case Op::Mul:
        n.exactDec = l.exactDec && r.exactDec && l.dec + r.dec <= 15;
        n.dec = static_cast<std::int16_t>(n.exactDec ? l.dec + r.dec : std::max(l.dec, r.dec));
        break;
      default:  // division: Clipper's two decimals of display
        n.dec = static_cast<std::int16_t>(std::max<int>(2, std::max(l.dec, r.dec)));
        n.exactDec = false;
        break;
    }
    if (n.dec > 15) n.dec = 15;
    n.len = DefaultWidth(n.dec);
  }

  int Arith(Op op, int l, int r, int pos) {
    RequireValue(l);
    RequireValue(r);
    T tl = N(l).type, tr = N(r).type;
    const char* name = op == Op::Add ? "+" : op == Op::Sub ? "-" : op == Op::Mul ? "*" : op == Op::Div ? "/" : "%";
    Node n;
    n.op = op;
    n.pos = pos;
    n.a = l;
    n.b = r;
    auto bad = [&]() {
      TypeError(std::string(name) + " mit " + TypeName(tl) + " und " + TypeName(tr) + " nicht möglich", pos);
    };
    if (tl == T::Dyn || tr == T::Dyn) {
      T known = tl == T::Dyn ? tr : tl;
      if (op == Op::Mul || op == Op::Div || op == Op::Mod) {
        if (known != T::Dyn && known != T::N) bad();
        n.type = T::N;
        NumericShape(n, N(l), N(r));
      } else if (known == T::L) {
        bad();
      } else {
        n.type = T::Dyn;
        n.len = ClampLen(static_cast<long long>(N(l).len) + N(r).len);
      }
      return Add(n);
    }
    if (op == Op::Add || op == Op::Sub) {
      if (tl == T::C && tr == T::C) {
        n.type = T::C;
        n.len = ClampLen(static_cast<long long>(N(l).len) + N(r).len);
      } else if (tl == T::N && tr == T::N) {
        n.type = T::N;
        NumericShape(n, N(l), N(r));
      } else if (tl == T::D && tr == T::N) {
        n.type = T::D;
        n.len = 8;
      } else if (op == Op::Add && tl == T::N && tr == T::D) {
        n.type = T::D;
        n.len = 8;
      } else if (op == Op::Sub && tl == T::D && tr == T::D) {
        n.type = T::N;
        n.exactDec = true;
        n.len = DefaultWidth(0);
      } else {
        bad();
      }
      return Add(n);
    }
    if (tl != T::N || tr != T::N) bad();
    n.type = T::N;
    NumericShape(n, N(l), N(r));
    return Add(n);
  }

  int ParseUnary() {
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
      bool minus = tok_.kind == Tok::Minus;
      int pos = tok_.pos;
      DepthGuard g(depth_, pos);
      Advance();
      int operand = ParseUnary();
      RequireValue(operand);
      Require(operand, T::N, minus ? "-" : "+");
      if (!minus) return operand;
      if (IsConst(operand) && N(operand).type == T::N) {  // a negative literal stays a constant
        Value v = ConstOf(operand);
        v.num = -v.num;
        if (v.num == 0) v.num = 0;
        x_.nodes.pop_back();  // the literal was the node just added
        x_.consts.pop_back();
        return MakeConst(v, T::N, pos, v.width, v.decimals);
      }
      Node n = N(operand);
      n.op = Op::Neg;
      n.pos = pos;
      n.a = operand;
      n.b = n.c = -1;
      n.konst = -1;
      n.field = -1;
      if (n.type == T::Dyn) n.type = T::N;
      return Add(n);
    }
    if (tok_.kind == Tok::Not) {  // "x = !y": a negation as an operand
      int pos = tok_.pos;
      DepthGuard g(depth_, pos);
      Advance();
      int operand = ParseUnary();
      return MakeNot(operand, pos);
    }
    return ParsePrimary();
  }

  int ParsePrimary() {
    Token t = tok_;
    switch (t.kind) {
      case Tok::Number: {
        Advance();
        return MakeConst(Value::Num(t.num, DefaultWidth(t.dec), t.dec), T::N, t.pos, DefaultWidth(t.dec), t.dec);
      }
      case Tok::String: {
        if (t.text.size() > static_cast<size_t>(kMaxStringLength)) TooLong(t.pos);
        Advance();
        return MakeConst(Value::Char(std::string(t.text)), T::C, t.pos, static_cast<int>(t.text.size()), 0);
      }
      case Tok::True:
      case Tok::False: {
        Advance();
        return MakeConst(Value::Bool(t.kind == Tok::True), T::L, t.pos, 1, 0);
      }
      case Tok::LParen: {
        DepthGuard g(depth_, t.pos);
        Advance();
        int e = ParseOr();
        if (tok_.kind != Tok::RParen) SyntaxError("\")\" erwartet", tok_.pos);
        Advance();
        return e;
      }
      case Tok::Ident: {
        if (lex_.NextCharIs('(')) return ParseCall(t);
        Advance();
        return FieldNode(t);
      }
      case Tok::End:
        SyntaxError("unerwartetes Ende des Ausdrucks", t.pos);
      default:
        SyntaxError("Operand erwartet", t.pos);
    }
  }

  int FieldNode(const Token& t) {
    int idx = schema_.FindField(t.text);
    if (idx < 0)
      throw ExprError(kErrField,
                      "Unbekanntes Feld \"" + std::string(t.text) + "\" im Ausdruck an Position " +
                          std::to_string(t.pos),
                      t.pos);
    const FieldRef& f = schema_.Field(idx);
    Node n;
    n.op = Op::Field;
    n.pos = t.pos;
    n.field = static_cast<int>(x_.fields.size());
    n.offset = f.offset;
    n.flen = f.len;
    n.ftype = f.type;
    if (f.offset < 0 || f.len < 0 || f.len > kMaxStringLength)
      throw ExprError(kErrField, "Feld \"" + f.name + "\" mit ungültiger Lage im Datensatz", t.pos);
    switch (f.type) {
      case 'C': n.type = T::C; n.len = f.len; break;
      case 'N':
      case 'F':
        n.type = T::N;
        n.len = f.len;
        n.dec = static_cast<std::int16_t>(std::clamp(f.dec, 0, 15));
        n.exactDec = true;
        break;
      case 'D': n.type = T::D; n.len = 8; break;
      case 'L': n.type = T::L; n.len = 1; break;
      case 'M': n.type = T::Memo; n.len = f.len; break;
      default:
        TypeError("Feld \"" + f.name + "\" vom Typ " + std::string(1, f.type) + " ist nicht lesbar", t.pos);
    }
    x_.fields.push_back(f);
    if (std::find(x_.fieldsUsed.begin(), x_.fieldsUsed.end(), idx) == x_.fieldsUsed.end())
      x_.fieldsUsed.push_back(idx);
    return Add(n);
  }

  int ParseCall(const Token& name) {
    const FnInfo* info = nullptr;
    for (const FnInfo& f : kFunctions) {
      if (SameWord(name.text, f.name)) {
        info = &f;
        break;
      }
    }
    if (!info) SyntaxError("unbekannte Funktion " + std::string(name.text) + "()", name.pos);
    DepthGuard g(depth_, name.pos);
    Advance();  // name
    Advance();  // "("
    int args[3] = {-1, -1, -1};
    int argc = 0;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        int pos = tok_.pos;
        int e = ParseOr();
        if (argc >= info->maxArgs) SyntaxError(std::string("zu viele Argumente für ") + info->name + "()", pos);
        args[argc++] = e;
        if (tok_.kind == Tok::Comma) {
          Advance();
          continue;
        }
        break;
      }
    }
    if (tok_.kind != Tok::RParen) SyntaxError("\")\" oder \",\" erwartet", tok_.pos);
    if (argc < info->minArgs)
      SyntaxError(std::string("zu wenige Argumente für ") + info->name + "()", tok_.pos);
    Advance();
    return MakeCall(*info, name.pos, args, argc);
  }

  int MakeCall(const FnInfo& info, int pos, const int* args, int argc) {
    Node n;
    n.op = Op::Call;
    n.fn = info.fn;
    n.pos = pos;
    n.a = args[0];
    n.b = args[1];
    n.c = args[2];
    n.argc = argc;
    for (int i = 0; i < argc; ++i) {
      if (info.fn != Fn::Empty) RequireValue(args[i]);
    }
    const std::string fname = std::string(info.name) + "()";
    const char* nm = fname.c_str();
    int la = argc > 0 ? N(args[0]).len : 0;
    switch (info.fn) {
      case Fn::Upper:
      case Fn::Lower:
      case Fn::Trim:
      case Fn::Ltrim:
      case Fn::Alltrim:
        Require(n.a, T::C, nm);
        n.type = T::C;
        n.len = la;
        break;
      case Fn::Left:
      case Fn::Right: {
        Require(n.a, T::C, nm);
        Require(n.b, T::N, nm);
        n.type = T::C;
        long long k = ConstInt(n.b, la);
        n.len = ClampLen(std::min<long long>(std::max<long long>(k, 0), la));
        break;
      }
      case Fn::Substr: {
        Require(n.a, T::C, nm);
        Require(n.b, T::N, nm);
        if (argc > 2) Require(n.c, T::N, nm);
        n.type = T::C;
        long long start = ConstInt(n.b, 1);
        long long avail = la;
        if (start > 0) avail = la - start + 1;
        else if (start < 0) avail = std::min<long long>(-start, la);
        long long k = argc > 2 ? ConstInt(n.c, la) : la;
        n.len = ClampLen(std::min(std::max<long long>(avail, 0), std::max<long long>(k, 0)));
        break;
      }
      case Fn::Padr:
      case Fn::Padl:
      case Fn::Padc:
        Require(n.a, T::C, nm);
        Require(n.b, T::N, nm);
        if (argc > 2) Require(n.c, T::C, nm);
        n.type = T::C;
        n.len = ClampLen(ConstInt(n.b, la));
        break;
      case Fn::Str: {
        Require(n.a, T::N, nm);
        if (argc > 1) Require(n.b, T::N, nm);
        if (argc > 2) Require(n.c, T::N, nm);
        n.type = T::C;
        if (argc > 1) {
          n.len = static_cast<int>(std::clamp<long long>(ConstInt(n.b, 10), 1, 255));
        } else {
          const Node& v = N(n.a);
          n.len = v.op == Op::Field ? v.len : (v.len > 0 ? v.len : 10);
        }
        break;
      }
      case Fn::Val:
        Require(n.a, T::C, nm);
        n.type = T::N;
        n.len = 10;
        break;
      case Fn::Dtos:
        Require(n.a, T::D, nm);
        n.type = T::C;
        n.len = 8;
        break;
      case Fn::Dtoc:
        Require(n.a, T::D, nm);
        n.type = T::C;
        n.len = 10;
        break;
      case Fn::Ctod:
        Require(n.a, T::C, nm);
        n.type = T::D;
        n.len = 8;
        break;
      case Fn::Date:
        n.type = T::D;
        n.len = 8;
        x_.usesToday = true;
        break;
      case Fn::Empty:
        n.type = T::L;
        n.len = 1;
        break;
      case Fn::Deleted:
        n.type = T::L;
        n.len = 1;
        x_.usesDeleted = true;
        break;
      case Fn::Recno:
        n.type = T::N;
        n.len = 10;
        n.exactDec = true;
        x_.usesRecno = true;
        break;
      case Fn::Iif: {
        Require(n.a, T::L, nm);
        T tb = N(n.b).type, tc = N(n.c).type;
        if (tb != T::Dyn && tc != T::Dyn && tb != tc)
          TypeError(std::string(nm) + ": beide Zweige müssen denselben Typ haben", N(n.c).pos);
        n.type = tb == T::Dyn ? tc : tb;
        if (tb == T::Dyn || tc == T::Dyn) n.type = T::Dyn;
        n.len = std::max(N(n.b).len, N(n.c).len);
        n.dec = std::max(N(n.b).dec, N(n.c).dec);
        n.exactDec = N(n.b).exactDec && N(n.c).exactDec;
        break;
      }
      case Fn::Len:
      case Fn::Asc:
        Require(n.a, T::C, nm);
        n.type = T::N;
        n.len = 10;
        n.exactDec = true;
        break;
      case Fn::At:
        Require(n.a, T::C, nm);
        Require(n.b, T::C, nm);
        n.type = T::N;
        n.len = 10;
        n.exactDec = true;
        break;
      case Fn::Space:
        Require(n.a, T::N, nm);
        n.type = T::C;
        n.len = ClampLen(ConstInt(n.a, 0));
        break;
      case Fn::Replicate: {
        Require(n.a, T::C, nm);
        Require(n.b, T::N, nm);
        n.type = T::C;
        n.len = ClampLen(static_cast<long long>(la) * std::max<long long>(ConstInt(n.b, 1), 0));
        break;
      }
      case Fn::Chr:
        Require(n.a, T::N, nm);
        n.type = T::C;
        n.len = 1;
        break;
      case Fn::Int:
        Require(n.a, T::N, nm);
        n.type = T::N;
        n.len = 10;
        n.exactDec = true;
        break;
      case Fn::Round: {
        Require(n.a, T::N, nm);
        Require(n.b, T::N, nm);
        n.type = T::N;
        if (IsConst(n.b)) {
          n.dec = static_cast<std::int16_t>(std::clamp<long long>(ConstInt(n.b, 0), 0, 15));
          n.exactDec = true;
        } else {
          n.dec = N(n.a).dec;
        }
        n.len = DefaultWidth(n.dec);
        break;
      }
      case Fn::Abs: {
        Require(n.a, T::N, nm);
        const Node& v = N(n.a);
        n.type = T::N;
        n.len = v.len;
        n.dec = v.dec;
        n.exactDec = v.exactDec;
        break;
      }
      case Fn::Year:
      case Fn::Month:
      case Fn::Day:
        Require(n.a, T::D, nm);
        n.type = T::N;
        n.len = 10;
        n.exactDec = true;
        break;
      case Fn::QKeyVal: {
        Require(n.a, T::C, nm);
        x_.usesQKeyVal = true;
        n.type = T::Dyn;
        if (IsConst(n.a)) {
          ValueType vt;
          int len = 0;
          if (schema_.TagKeyType(ConstOf(n.a).str, vt, len) && vt != ValueType::Nil) {
            n.type = FromValueType(vt);
            n.len = len;
          }
        }
        break;
      }
    }
    return Add(n);
  }

  Lexer lex_;
  const Schema& schema_;
  Expression::Impl& x_;
  Token tok_;
  int depth_ = 0;
};

// ---------------------------------------------------------------- evaluator

// Per-thread stack of temporaries. A deque keeps references stable while it
// grows, so that a QKEYVAL callback may evaluate further expressions.
struct TempStack {
  std::deque<Value> slots;
  size_t top = 0;
};
thread_local TempStack tTemps;

class Temp {
 public:
  Temp() {
    if (tTemps.top == tTemps.slots.size()) tTemps.slots.emplace_back();
    v_ = &tTemps.slots[tTemps.top++];
  }
  ~Temp() { --tTemps.top; }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  Value& operator*() { return *v_; }
  Value* operator->() { return v_; }

 private:
  Value* v_;
};

const std::int32_t kMinJulian = JulianFromYmd(1, 1, 1);
const std::int32_t kMaxJulian = JulianFromYmd(9999, 12, 31);

std::int32_t AddDays(std::int32_t date, double days) {
  if (date == 0 || !std::isfinite(days)) return 0;
  double r = static_cast<double>(date) + std::trunc(days);
  if (r < kMinJulian || r > kMaxJulian) return 0;
  return static_cast<std::int32_t>(r);
}

// Three-way comparison of character values (see the header for the rules).
int CompareChars(std::string_view a, std::string_view b, bool exact) {
  if (!exact) {
    if (b.empty()) return 0;
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() >= b.size() ? 0 : -1;
  }
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  // the longer one against blanks
  if (a.size() > n) {
    for (size_t i = n; i < a.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(a[i]);
      if (ch != ' ') return ch < ' ' ? -1 : 1;
    }
  } else {
    for (size_t i = n; i < b.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(b[i]);
      if (ch != ' ') return ch < ' ' ? 1 : -1;
    }
  }
  return 0;
}

bool EqualIgnoringTrailingBlanks(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  return a == b;
}

void TrimRight(std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  s.resize(n);
}

void TrimLeft(std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  s.erase(0, n);
}

int ParseDateGroups(std::string_view s, int* g, int* glen) {
  int count = 0;
  size_t i = 0;
  while (i < s.size() && count < 4) {
    while (i < s.size() && !IsDigit(s[i])) ++i;
    if (i >= s.size()) break;
    size_t b = i;
    long v = 0;
    while (i < s.size() && IsDigit(s[i])) {
      if (v < 100000) v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (count < 3) {
      g[count] = static_cast<int>(v);
      glen[count] = static_cast<int>(i - b);
    }
    ++count;
  }
  return count;
}

std::int32_t CtodText(std::string_view s, const EvalContext& ctx) {
  int g[3] = {0, 0, 0}, gl[3] = {0, 0, 0};
  if (ParseDateGroups(s, g, gl) != 3) return 0;
  int d, m, y, yl;
  switch (ctx.dateFormat) {
    case DateFormat::American:
    case DateFormat::USA:
      m = g[0]; d = g[1]; y = g[2]; yl = gl[2];
      break;
    case DateFormat::Ansi:
    case DateFormat::Japan:
      y = g[0]; m = g[1]; d = g[2]; yl = gl[0];
      break;
    default:
      d = g[0]; m = g[1]; y = g[2]; yl = gl[2];
      break;
  }
  if (yl <= 2) {
    int century = (ctx.epoch / 100) * 100;
    y += century;
    if (y < ctx.epoch) y += 100;
  }
  return JulianFromYmd(y, m, d);
}

void DtocInto(std::int32_t date, const EvalContext& ctx, std::string& out) {
  char sep = '.';
  int order = 0;  // 0 = d m y, 1 = m d y, 2 = y m d
  switch (ctx.dateFormat) {
    case DateFormat::American: sep = '/'; order = 1; break;
    case DateFormat::USA: sep = '-'; order = 1; break;
    case DateFormat::Ansi: sep = '.'; order = 2; break;
    case DateFormat::Japan: sep = '/'; order = 2; break;
    case DateFormat::British:
    case DateFormat::French: sep = '/'; break;
    case DateFormat::Italian: sep = '-'; break;
    case DateFormat::German: sep = '.'; break;
  }
  int y, m, d;
  YmdFromJulian(date, y, m, d);
  bool empty = date <= 0;
  char ys[8], ms[4], ds[4];
  if (empty) {
    std::snprintf(ys, sizeof ys, "%s", ctx.century ? "    " : "  ");
    std::snprintf(ms, sizeof ms, "  ");
    std::snprintf(ds, sizeof ds, "  ");
  } else {
    if (ctx.century) std::snprintf(ys, sizeof ys, "%04d", y % 10000);
    else std::snprintf(ys, sizeof ys, "%02d", y % 100);
    std::snprintf(ms, sizeof ms, "%02d", m % 100);
    std::snprintf(ds, sizeof ds, "%02d", d % 100);
  }
  const char* parts[3];
  if (order == 0) { parts[0] = ds; parts[1] = ms; parts[2] = ys; }
  else if (order == 1) { parts[0] = ms; parts[1] = ds; parts[2] = ys; }
  else { parts[0] = ys; parts[1] = ms; parts[2] = ds; }
  out.clear();
  out += parts[0];
  out += sep;
  out += parts[1];
  out += sep;
  out += parts[2];
}

std::int32_t SystemToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

class Evaluator {
 public:
  Evaluator(const Expression::Impl& x, const EvalContext& ctx) : x_(x), ctx_(ctx) {}

  void Eval(int i, Value& out) {
    const Node& n = x_.nodes[static_cast<size_t>(i)];
    switch (n.op) {
      case Op::Const: {
        const Value& k = x_.consts[static_cast<size_t>(n.konst)];
        out.type = k.type;
        switch (k.type) {
          case ValueType::Char: out.str.assign(k.str); break;
          case ValueType::Numeric: SetNum(out, k.num, k.width, k.decimals); break;
          case ValueType::Logical: out.log = k.log; break;
          default: break;
        }
        return;
      }
      case Op::Field: ReadField(n, out); return;
      case Op::Neg:
        Eval(n.a, out);
        CheckType(out, ValueType::Numeric, n.pos);
        out.num = -out.num;
        if (out.num == 0) out.num = 0;  // no negative zero
        return;
      case Op::Not:
        out.log = !Test(n.a);
        out.type = ValueType::Logical;
        return;
      case Op::And: {
        bool r = Test(n.a) && Test(n.b);
        SetBool(out, r);
        return;
      }
      case Op::Or: {
        bool r = Test(n.a) || Test(n.b);
        SetBool(out, r);
        return;
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod: Arith(n, out); return;
      case Op::Eq:
      case Op::EqEq:
      case Op::Ne:
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge:
      case Op::Contains: Compare(n, out); return;
      case Op::Call: Call(n, out); return;
    }
  }

  bool Test(int i) {
    Temp t;
    Eval(i, *t);
    CheckType(*t, ValueType::Logical, x_.nodes[static_cast<size_t>(i)].pos);
    return t->log;
  }

 private:
  static void SetNum(Value& out, double v, int width, int dec) {
    out.type = ValueType::Numeric;
    out.num = v;
    out.width = static_cast<std::int16_t>(width);
    out.decimals = static_cast<std::int16_t>(dec);
  }
  static void SetNum(Value& out, double v, const Node& n) { SetNum(out, v, n.len, n.dec); }
  static void SetBool(Value& out, bool b) {
    out.type = ValueType::Logical;
    out.log = b;
  }
  static void SetDate(Value& out, std::int32_t d) {
    out.type = ValueType::Date;
    out.date = d;
  }

  static void CheckType(const Value& v, ValueType want, int pos) {
    if (v.type == want) return;
    TypeError(std::string(TypeName(FromValueType(want))) + " erwartet, " + TypeName(FromValueType(v.type)) +
                  " gefunden",
              pos);
  }

  void CheckLength(size_t n, int pos) const {
    if (n > static_cast<size_t>(kMaxStringLength)) TooLong(pos);
  }

  double Num(int i) {
    const Node& n = x_.nodes[static_cast<size_t>(i)];
    if (n.op == Op::Const) return x_.consts[static_cast<size_t>(n.konst)].num;
    if (n.op == Op::Field && n.type == T::N) {
      return DecodeNumericField(Record() + n.offset, n.flen);
    }
    Temp t;
    Eval(i, *t);
    CheckType(*t, ValueType::Numeric, n.pos);
    return t->num;
  }

  int Int(int i) { return ClampInt(std::trunc(Num(i))); }

  const char* Record() const {
    if (!ctx_.record) throw EngineError(kErrArgument, "Ausdruck ohne Datensatz ausgewertet");
    return ctx_.record;
  }

  void ReadField(const Node& n, Value& out) {
    const char* p = Record() + n.offset;
    switch (n.type) {
      case T::C:
        out.type = ValueType::Char;
        out.str.assign(p, static_cast<size_t>(n.flen));
        return;
      case T::N:
        SetNum(out, DecodeNumericField(p, n.flen), n.flen, n.dec);
        return;
      case T::D:
        SetDate(out, n.flen == 8 ? JulianFromDtos(std::string_view(p, 8)) : 0);
        return;
      case T::L:
        SetBool(out, n.flen > 0 && (*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y'));
        return;
      default:
        TypeError("ein Memofeld ist nur in EMPTY() lesbar", n.pos);
    }
  }

  void Arith(const Node& n, Value& out) {
    Eval(n.a, out);
    Temp r;
    Eval(n.b, *r);
    ValueType tl = out.type, tr = r->type;
    if (tl == ValueType::Numeric && tr == ValueType::Numeric) {
      double a = out.num, b = r->num, v = 0;
      switch (n.op) {
        case Op::Add: v = a + b; break;
        case Op::Sub: v = a - b; break;
        case Op::Mul: v = a * b; break;
        case Op::Div: v = b == 0 ? 0 : a / b; break;
        default: v = b == 0 ? 0 : std::fmod(a, b); break;
      }
      if (n.exactDec) v = SnapDecimals(v, n.dec);
      if (v == 0) v = 0;
      if (n.type == T::N) SetNum(out, v, n);
      else SetNum(out, v, DefaultWidth(std::max(out.decimals, r->decimals)), std::max(out.decimals, r->decimals));
      return;
    }
    if (n.op == Op::Add || n.op == Op::Sub) {
      if (tl == ValueType::Char && tr == ValueType::Char) {
        CheckLength(out.str.size() + r->str.size(), n.pos);
        if (n.op == Op::Add) {
          out.str += r->str;
        } else {
          size_t keep = out.str.size();
          while (keep > 0 && out.str[keep - 1] == ' ') --keep;
          size_t blanks = out.str.size() - keep;
          out.str.resize(keep);
          out.str += r->str;
          out.str.append(blanks, ' ');
        }
        return;
      }
      if (tl == ValueType::Date && tr == ValueType::Numeric) {
        SetDate(out, AddDays(out.date, n.op == Op::Add ? r->num : -r->num));
        return;
      }
      if (n.op == Op::Add && tl == ValueType::Numeric && tr == ValueType::Date) {
        SetDate(out, AddDays(r->date, out.num));
        return;
      }
      if (n.op == Op::Sub && tl == ValueType::Date && tr == ValueType::Date) {
        double d = (out.date == 0 || r->date == 0) ? 0 : static_cast<double>(out.date) - r->date;
        SetNum(out, d, DefaultWidth(0), 0);
        return;
      }
    }
    TypeError(std::string("Operator mit ") + TypeName(FromValueType(tl)) + " und " +
                  TypeName(FromValueType(tr)) + " nicht möglich",
              n.pos);
  }

  void Compare(const Node& n, Value& out) {
    Eval(n.a, out);
    Temp r;
    Eval(n.b, *r);
    if (out.type != r->type || out.type == ValueType::Nil)
      TypeError(std::string(TypeName(FromValueType(out.type))) + " mit " + TypeName(FromValueType(r->type)) +
                    " verglichen",
                n.pos);
    bool res = false;
    if (n.op == Op::Contains) {
      CheckType(out, ValueType::Char, n.pos);
      res = r->str.find(out.str) != std::string::npos;
    } else if (n.op == Op::EqEq && out.type == ValueType::Char) {
      res = EqualIgnoringTrailingBlanks(out.str, r->str);
    } else {
      int c = 0;
      switch (out.type) {
        case ValueType::Char: c = CompareChars(out.str, r->str, ctx_.exact); break;
        case ValueType::Numeric: c = out.num < r->num ? -1 : (out.num > r->num ? 1 : 0); break;
        case ValueType::Date: c = out.date < r->date ? -1 : (out.date > r->date ? 1 : 0); break;
        case ValueType::Logical: c = static_cast<int>(out.log) - static_cast<int>(r->log); break;
        default: break;
      }
      switch (n.op) {
        case Op::Eq:
        case Op::EqEq: res = c == 0; break;
        case Op::Ne: res = c != 0; break;
        case Op::Lt: res = c < 0; break;
        case Op::Le: res = c <= 0; break;
        case Op::Gt: res = c > 0; break;
        default: res = c >= 0; break;
      }
    }
    SetBool(out, res);
  }

  void EvalChar(int i, Value& out) {
    Eval(i, out);
    CheckType(out, ValueType::Char, x_.nodes[static_cast<size_t>(i)].pos);
  }

  void Pad(const Node& n, Value& out) {
    EvalChar(n.a, out);
    int w = Int(n.b);
    char fill = ' ';
    if (n.argc > 2) {
      Temp f;
      EvalChar(n.c, *f);
      if (!f->str.empty()) fill = f->str[0];
    }
    if (w <= 0) {
      out.str.clear();
      return;
    }
    CheckLength(static_cast<size_t>(w), n.pos);
    size_t width = static_cast<size_t>(w);
    std::string& s = out.str;
    if (s.size() >= width) {
      s.resize(width);
      return;
    }
    size_t missing = width - s.size();
    if (n.fn == Fn::Padr) {
      s.append(missing, fill);
    } else if (n.fn == Fn::Padl) {
      s.insert(0, missing, fill);
    } else {
      size_t left = missing / 2;
      s.insert(0, left, fill);
      s.append(missing - left, fill);
    }
  }

  void Str(const Node& n, Value& out) {
    Temp v;
    Eval(n.a, *v);
    CheckType(*v, ValueType::Numeric, n.pos);
    int width, dec;
    if (n.argc > 1) {
      width = std::clamp(Int(n.b), 1, 255);
      dec = n.argc > 2 ? std::clamp(Int(n.c), 0, 15) : 0;
    } else {
      dec = std::clamp<int>(v->decimals, 0, 15);
      width = v->width > 0 ? std::min<int>(v->width, 255) : DefaultWidth(dec);
    }
    std::string s = FormatFixed(v->num, dec);
    out.type = ValueType::Char;
    if (s.empty() || s.size() > static_cast<size_t>(width)) {
      out.str.assign(static_cast<size_t>(width), '*');
    } else {
      out.str.assign(static_cast<size_t>(width) - s.size(), ' ');
      out.str += s;
    }
  }

  void Substr(const Node& n, Value& out) {
    EvalChar(n.a, out);
    long long size = static_cast<long long>(out.str.size());
    long long start = Int(n.b);
    long long from;
    if (start > 0) from = start - 1;
    else if (start < 0) from = std::max<long long>(size + start, 0);
    else from = 0;
    long long count = n.argc > 2 ? Int(n.c) : size;
    if (from >= size || count <= 0) {
      out.str.clear();
      return;
    }
    count = std::min(count, size - from);
    out.str.erase(0, static_cast<size_t>(from));
    out.str.resize(static_cast<size_t>(count));
  }

  bool IsEmptyValue(const Node& arg, const Value& v) {
    switch (v.type) {
      case ValueType::Char:
        return std::all_of(v.str.begin(), v.str.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
      case ValueType::Numeric: return v.num == 0;
      case ValueType::Date: return v.date == 0;
      case ValueType::Logical: return !v.log;
      default: TypeError("EMPTY() ohne Wert", arg.pos);
    }
  }

  bool MemoEmpty(const Node& f) {
    std::string_view raw(Record() + f.offset, static_cast<size_t>(f.flen));
    if (ctx_.memoEmpty) return ctx_.memoEmpty(x_.fields[static_cast<size_t>(f.field)], raw);
    return std::all_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == '0' || c == '\0'; });
  }

  void Call(const Node& n, Value& out) {
    switch (n.fn) {
      case Fn::Upper:
        EvalChar(n.a, out);
        for (char& c : out.str) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
        return;
      case Fn::Lower:
        EvalChar(n.a, out);
        for (char& c : out.str) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
        return;
      case Fn::Left:
      case Fn::Right: {
        EvalChar(n.a, out);
        int k = Int(n.b);
        if (k <= 0) {
          out.str.clear();
        } else if (static_cast<size_t>(k) < out.str.size()) {
          if (n.fn == Fn::Left) out.str.resize(static_cast<size_t>(k));
          else out.str.erase(0, out.str.size() - static_cast<size_t>(k));
        }
        return;
      }
      case Fn::Substr: Substr(n, out); return;
      case Fn::Trim: EvalChar(n.a, out); TrimRight(out.str); return;
      case Fn::Ltrim: EvalChar(n.a, out); TrimLeft(out.str); return;
      case Fn::Alltrim: EvalChar(n.a, out); TrimRight(out.str); TrimLeft(out.str); return;
      case Fn::Padr:
      case Fn::Padl:
      case Fn::Padc: Pad(n, out); return;
      case Fn::Str: Str(n, out); return;
      case Fn::Val: {
        EvalChar(n.a, out);
        int dec = 0;
        double v = ParseNumber(out.str, dec);
        dec = std::min(dec, 15);
        SetNum(out, v, DefaultWidth(dec), dec);
        return;
      }
      case Fn::Dtos: {
        Eval(n.a, out);
        CheckType(out, ValueType::Date, n.pos);
        std::int32_t d = out.date;
        out.type = ValueType::Char;
        int y, m, dd;
        YmdFromJulian(d, y, m, dd);
        if (d <= 0) {
          out.str.assign(8, ' ');
        } else {
          char buf[8];
          int v = (y % 10000) * 10000 + (m % 100) * 100 + dd % 100;
          for (int k = 7; k >= 0; --k, v /= 10) buf[k] = static_cast<char>('0' + v % 10);
          out.str.assign(buf, 8);
        }
        return;
      }
      case Fn::Ctod: {
        EvalChar(n.a, out);
        SetDate(out, CtodText(out.str, ctx_));
        return;
      }
      case Fn::Dtoc: {
        Eval(n.a, out);
        CheckType(out, ValueType::Date, n.pos);
        std::int32_t d = out.date;
        out.type = ValueType::Char;
        DtocInto(d, ctx_, out.str);
        return;
      }
      case Fn::Date: SetDate(out, ctx_.today ? ctx_.today() : SystemToday()); return;
      case Fn::Empty: {
        const Node& arg = x_.nodes[static_cast<size_t>(n.a)];
        if (arg.type == T::Memo) {
          SetBool(out, MemoEmpty(arg));
          return;
        }
        Eval(n.a, out);
        SetBool(out, IsEmptyValue(arg, out));
        return;
      }
      case Fn::Deleted: SetBool(out, Record()[0] == '*'); return;
      case Fn::Recno: SetNum(out, static_cast<double>(ctx_.recno), n); return;
      case Fn::Iif: Eval(Test(n.a) ? n.b : n.c, out); return;
      case Fn::Len: {
        EvalChar(n.a, out);
        SetNum(out, static_cast<double>(out.str.size()), n);
        return;
      }
      case Fn::At: {
        Eval(n.a, out);
        Temp hay;
        EvalChar(n.b, *hay);
        CheckType(out, ValueType::Char, n.pos);
        size_t p = out.str.empty() ? std::string::npos : hay->str.find(out.str);
        SetNum(out, p == std::string::npos ? 0.0 : static_cast<double>(p + 1), n);
        return;
      }
      case Fn::Space: {
        int k = Int(n.a);
        out.type = ValueType::Char;
        if (k <= 0) {
          out.str.clear();
          return;
        }
        CheckLength(static_cast<size_t>(k), n.pos);
        out.str.assign(static_cast<size_t>(k), ' ');
        return;
      }
      case Fn::Replicate: {
        int k = Int(n.b);
        Temp s;
        EvalChar(n.a, *s);
        out.type = ValueType::Char;
        out.str.clear();
        if (k <= 0 || s->str.empty()) return;
        CheckLength(s->str.size() * static_cast<size_t>(k), n.pos);
        out.str.reserve(s->str.size() * static_cast<size_t>(k));
        for (int i = 0; i < k; ++i) out.str += s->str;
        return;
      }
      case Fn::Asc: {
        EvalChar(n.a, out);
        double v = out.str.empty() ? 0 : static_cast<unsigned char>(out.str[0]);
        SetNum(out, v, n);
        return;
      }
      case Fn::Chr: {
        int k = Int(n.a);
        out.type = ValueType::Char;
        out.str.assign(1, static_cast<char>(static_cast<unsigned char>(((k % 256) + 256) % 256)));
        return;
      }
      case Fn::Int: {
        double v = std::trunc(Num(n.a));
        SetNum(out, v == 0 ? 0 : v, n);
        return;
      }
      case Fn::Round: {
        double v = Num(n.a);
        int d = Int(n.b);
        double r = RoundHalfAway(v, d);
        SetNum(out, r == 0 ? 0 : r, DefaultWidth(std::clamp(d, 0, 15)), std::clamp(d, 0, 15));
        return;
      }
      case Fn::Abs: {
        Eval(n.a, out);
        CheckType(out, ValueType::Numeric, n.pos);
        out.num = std::fabs(out.num);
        return;
      }
      case Fn::Year:
      case Fn::Month:
      case Fn::Day: {
        Eval(n.a, out);
        CheckType(out, ValueType::Date, n.pos);
        int y, m, d;
        YmdFromJulian(out.date, y, m, d);
        SetNum(out, n.fn == Fn::Year ? y : n.fn == Fn::Month ? m : d, n);
        return;
      }
      case Fn::QKeyVal: {
        Temp tag;
        EvalChar(n.a, *tag);
        if (!ctx_.qkeyval) throw EngineError(kErrNoTag, "QKEYVAL(): keine Indexreihenfolge verfügbar");
        out = ctx_.qkeyval(tag->str);
        if (out.type == ValueType::Nil || (n.type != T::Dyn && FromValueType(out.type) != n.type))
          TypeError("QKEYVAL() liefert einen unerwarteten Typ", n.pos);
        return;
      }
    }
  }

  const Expression::Impl& x_;
  const EvalContext& ctx_;
};

}  // namespace

// ---------------------------------------------------------------- Expression

Expression::Expression(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Expression::~Expression() = default;

std::unique_ptr<Expression> Expression::Compile(std::string_view text, const Schema& schema) {
  if (text.size() > static_cast<size_t>(kMaxExprLength))
    SyntaxError("Ausdruck zu lang", kMaxExprLength + 1);
  auto impl = std::make_unique<Impl>();
  impl->text.assign(text);
  Parser p(impl->text, schema, *impl);
  impl->root = p.Run();
  return std::unique_ptr<Expression>(new Expression(std::move(impl)));
}

namespace {

// Nesting of evaluations on one thread: a QKEYVAL callback evaluates the
// tag's key, which may itself call QKEYVAL; a tag whose key names itself
// must end in an error, not in a stack overflow.
constexpr int kMaxEvalNesting = 32;
thread_local int tEvalNesting = 0;

struct NestingGuard {
  NestingGuard() {
    if (tEvalNesting >= kMaxEvalNesting)
      throw ExprError(kErrArgument, "QKEYVAL(): Ausdrücke zu tief ineinander ausgewertet", 1);
    ++tEvalNesting;
  }
  ~NestingGuard() { --tEvalNesting; }
};

}  // namespace

Value Expression::Evaluate(const EvalContext& ctx) const {
  Value v;
  Evaluate(ctx, v);
  return v;
}

void Expression::Evaluate(const EvalContext& ctx, Value& out) const {
  NestingGuard guard;
  Evaluator ev(*impl_, ctx);
  ev.Eval(impl_->root, out);
}

bool Expression::Test(const EvalContext& ctx) const {
  NestingGuard guard;
  Evaluator ev(*impl_, ctx);
  return ev.Test(impl_->root);
}

ValueType Expression::ResultType() const { return ToValueType(impl_->nodes[static_cast<size_t>(impl_->root)].type); }

int Expression::ResultLength() const {
  const Node& n = impl_->nodes[static_cast<size_t>(impl_->root)];
  switch (n.type) {
    case T::D: return 8;
    case T::L: return 1;
    default: return n.len;
  }
}

int Expression::ResultDecimals() const {
  const Node& n = impl_->nodes[static_cast<size_t>(impl_->root)];
  return n.type == T::N ? n.dec : 0;
}

bool Expression::UsesDeleted() const { return impl_->usesDeleted; }
bool Expression::UsesRecno() const { return impl_->usesRecno; }
bool Expression::UsesQKeyVal() const { return impl_->usesQKeyVal; }
bool Expression::UsesToday() const { return impl_->usesToday; }
const std::vector<int>& Expression::FieldsUsed() const { return impl_->fieldsUsed; }
const std::string& Expression::Text() const { return impl_->text; }

}  // namespace xb
