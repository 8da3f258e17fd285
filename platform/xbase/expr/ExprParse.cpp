// Compiler of the xBase expression language.
//
// The text is parsed into a flat array of nodes (ExprTree.h) whose fields are
// resolved to record offsets and whose types are checked once, so that the
// evaluator (ExprEval.cpp) only walks that tree.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "platform/xbase/expr/Expr.h"
#include "platform/xbase/expr/ExprInternal.h"
#include "platform/xbase/expr/ExprTree.h"

namespace xb {

using namespace expr_detail;

namespace {

// ---------------------------------------------------------------- lexer

enum class Tok : std::uint8_t {
  End, Ident, Number, String, LParen, RParen, Comma, Plus, Minus, Star, Slash, Percent,
  Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar, Not, And, Or, True, False,
};

// The defaults form the end-of-input token, so Next() can return a fresh Token once the text runs
// out. text is a view into the source and copies nothing, so it is good only while that source
// stays in place.
struct Token {
  Tok kind = Tok::End;
  int pos = 1;  // 1-based
  std::string_view text;  // identifier or string contents
  double num = 0;
  int width = 0;
  int dec = 0;
};

// Plain ASCII comparisons, independent of the locale. An umlaut outside a string literal starts no
// token and ends up as "unerwartetes Zeichen".
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Compares without regard to ASCII case, but folds only a, so b has to be given in upper case or
// nothing can match.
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

// Hands out one token per Next() call and throws on text that forms none. It keeps no token
// itself; i_ stands just behind the last one returned, and NextCharIs() relies on that to look
// ahead without consuming.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token Next() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    Token t;
    t.pos = static_cast<int>(i_) + 1;
    // At the end every further call yields End again, with pos one past the last character, so
    // error messages can still point somewhere.
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (IsIdentStart(c)) {
      size_t b = i_;
      while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
      t.kind = Tok::Ident;
      t.text = s_.substr(b, i_ - b);
      return t;
    }
    // Must come before the DotWord test, since both may start with a point: ".5" is a number,
    // ".T." a word.
    if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) return Number(t);
    if (c == '"' || c == '\'' || c == '[') {
      // The literal ends at the first matching closer and there are no escapes; a quote of one
      // kind is written inside another, as in 'a"b' or [it's]. Two adjacent quotes give an empty
      // string.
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
    // Consumes the next character only if it is n, which lets the two-character operators be tried
    // before the one-character ones.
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
      case '=':  // "=>" and "=<" are older spellings of ">=" and "<="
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
  // Takes digits, then a fraction; there is no exponent form, so "1e5" gives the number 1 followed
  // by the identifier e5, which the parser then rejects.
  Token Number(Token& t) {
    size_t b = i_;
    while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    // The point belongs to the number only if a digit follows. In "1.AND.x" it is left alone, and
    // the next call reads ".AND." from it.
    if (i_ + 1 < s_.size() && s_[i_] == '.' && IsDigit(s_[i_ + 1])) {
      size_t p = i_++;
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      t.dec = static_cast<int>(i_ - p - 1);
    }
    t.kind = Tok::Number;
    t.width = static_cast<int>(i_ - b);
    double v = 0;
    // from_chars ignores the locale, so the decimal separator is a point on every system. A
    // literal too large for a double is reported as an error and does not become infinity.
    auto r = std::from_chars(s_.data() + b, s_.data() + i_, v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) SyntaxError("Zahl außerhalb des Bereichs", t.pos);
    t.num = v;
    return t;
  }

  // Reads a word between two points, in either case: .AND., .OR., .NOT. and the logical constants,
  // where .Y. equals .T. and .N. equals .F. Blanks inside the points are not accepted, and i_
  // moves only on a match.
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


// ---------------------------------------------------------------- parser

class Parser {
 public:
  // text must outlive the parser, because the lexer and its tokens view it. Nodes, constants,
  // field references and usage flags are written straight into out, which is incomplete if parsing
  // throws.
  Parser(std::string_view text, const Schema& schema, Expression::Impl& out)
      : lex_(text), schema_(schema), x_(out) {}

  // Parses the whole text and returns the index of the root node. One token is always read ahead
  // in tok_, so each parse method starts on its first token and leaves tok_ on the first one it
  // didn't use.
  int Run() {
    Advance();
    if (tok_.kind == Tok::End) SyntaxError("leerer Ausdruck", tok_.pos);
    int root = ParseOr();
    // The memo check waits until the input is known to be used up, so trailing text such as "MEMO
    // )" is reported as a syntax error and not as a type error.
    if (tok_.kind == Tok::End) RequireValue(root);
    if (tok_.kind != Tok::End) SyntaxError(tok_.kind == Tok::RParen ? "\")\" ohne \"(\"" : "Operator erwartet", tok_.pos);
    return root;
  }

 private:
  void Advance() { tok_ = lex_.Next(); }

  // Bounds the recursion of the parser itself, and so its stack use. Each construct that can nest
  // without limit holds one while it parses its inside: parentheses, calls, signs and negations.
  struct DepthGuard {
    DepthGuard(int& d, int pos) : d_(d) {
      if (++d_ > kMaxExprDepth) SyntaxError("Ausdruck zu tief verschachtelt", pos);
    }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  // Nodes refer to one another by index and not by pointer, so links stay good while Add()
  // appends.
  Node& N(int i) { return x_.nodes[static_cast<size_t>(i)]; }

  // Appends a node whose operands are already in the array, so a child's index is lower than its
  // parent's. Unused links are negative and are skipped; a leaf gets depth 1.
  int Add(Node n) {
    int d = 0;
    for (int ch : {n.a, n.b, n.c}) {
      if (ch >= 0) d = std::max(d, N(ch).depth);
    }
    n.depth = d + 1;
    // Needed besides DepthGuard: a chain like a+b+c+d is parsed in a loop without deeper
    // recursion, yet each operator puts one more level on top of the left operand, here four
    // levels in all.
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

  // A memo field passes as an operand type until something wants its value. Operators, calls other
  // than EMPTY() and the root therefore each have to ask here.
  void RequireValue(int i) {
    if (N(i).type == T::Memo) TypeError("ein Memofeld ist nur in EMPTY() lesbar", N(i).pos);
  }

  bool IsConst(int i) { return N(i).op == Op::Const; }
  const Value& ConstOf(int i) { return x_.consts[static_cast<size_t>(N(i).konst)]; }
  // Integer value of a constant numeric argument, or `otherwise`.
  long long ConstInt(int i, long long otherwise) {
    // Used to estimate result lengths at compile time; `otherwise` stands for an argument whose
    // value is known only when a record is evaluated.
    if (!IsConst(i) || N(i).type != T::N) return otherwise;
    double v = ConstOf(i).num;
    // NaN would pass through clamp unchanged, and converting it or an out-of-range double to an
    // integer is undefined, hence both steps. Fractions are cut off: 3.9 gives 3.
    if (std::isnan(v)) return 0;
    return static_cast<long long>(std::clamp(v, -1e9, 1e9));
  }

  // Stores the value in consts and a node pointing to it. konst is taken before the push, when the
  // size equals the index the value is about to get.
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

  // Lowest level of precedence. From here each method calls the next tighter one: .OR., .AND.,
  // .NOT., comparisons, + and -, then * / %, signs, operands. So "a .OR. b .AND. c" groups as a
  // .OR. (b .AND. c).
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

  // Both operands have to be logical or of run-time type; numbers and strings are not converted.
  // The type error points at the offending operand, not at the operator.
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

  // Shared by the two places where a negation can stand: ParseNot() for a whole comparison and
  // ParseUnary() for a single operand.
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

  // Binds looser than a comparison: ".NOT. a = b" negates the result of a = b. It recurses into
  // itself, so repeated negations are accepted.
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

  // Comparisons group to the left, so "a = b = c" compares the logical result of a = b with c.
  // Both sides must have the same type; if one is known only at run time, the check is left out
  // here.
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

  // Loops for left grouping: 12 / 3 * 2 is (12 / 3) * 2 = 8. Signs bind tighter, so -2 * 3
  // multiplies the constant -2.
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

  // Derives decimals and display width of a numeric result from its operands. exactDec says that
  // the mathematical result has no more than dec decimals; n.op must be set before the call.
  void NumericShape(Node& n, const Node& l, const Node& r) {
    switch (n.op) {
      case Op::Add:
      case Op::Sub:
      case Op::Mod:
        n.dec = std::max(l.dec, r.dec);
        n.exactDec = l.exactDec && r.exactDec;
        break;
      case Op::Mul:
        // Decimals add up in a product: 1.25 * 0.5 has 2 + 1 = 3. Past 15, as with 10 + 8, the
        // result no longer counts as exact and keeps the larger operand's 10 for display.
        n.exactDec = l.exactDec && r.exactDec && l.dec + r.dec <= 15;
        n.dec = static_cast<std::int16_t>(n.exactDec ? l.dec + r.dec : std::max(l.dec, r.dec));
        break;
      default:  // division: at least two decimals of display
        n.dec = static_cast<std::int16_t>(std::max<int>(2, std::max(l.dec, r.dec)));
        n.exactDec = false;
        break;
    }
    if (n.dec > 15) n.dec = 15;
    n.len = DefaultWidth(n.dec);
  }

  // Settles the result type of + - * / % before the node is added. What a type combination doesn't
  // allow is rejected here through bad(), which throws, so the code after it sees valid operands
  // only.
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
    // With a run-time operand the known side still rules out what can't work: * / % need a number,
    // and + and - can't take a logical. For + and - the result may be text, number or date, so its
    // type stays open as well.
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
        // Assumes the longest case, joined text. The addition is done in long long so that it
        // can't overflow before ClampLen() sees it.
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
        // Date arithmetic: a date plus or minus a number is a date, a number plus a date too, and
        // the difference of two dates is a number without decimals. Number minus date and date
        // plus date fall through to bad().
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

  // A plus sign is only type-checked and leaves no node. A minus becomes part of a constant or a
  // Neg node, so signs may repeat: --5 folds twice, back to 5.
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
        // A copy is needed, since the entry is removed from consts two steps later.
        Value v = ConstOf(operand);
        v.num = -v.num;
        // Negating 0 gives the double -0.0; assigning 0 drops that sign.
        if (v.num == 0) v.num = 0;
        x_.nodes.pop_back();  // the literal was the node just added
        x_.consts.pop_back();
        return MakeConst(v, T::N, pos, v.width, v.decimals);
      }
      // Copying the operand's node carries over type, length and decimals. The links must then be
      // reset: b and c would otherwise still name the operand's own children, and konst and field
      // its data.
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
    // A copy, because Advance() overwrites tok_ while the token's text and position are still
    // needed.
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
        // The parenthesis alone decides between call and field, so a field may be named like a
        // function: LEFT is a field, LEFT( a call, also with blanks in between.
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

  // Resolves a name to its place in the record, so that evaluation needs no lookup by name. The
  // checks on offset, length and type run before anything is stored.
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
    // fields gets one entry for each occurrence in the text, whereas fieldsUsed below holds each
    // schema index once. "A + A" gives two entries in the first and one in the second.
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

  // Entered with tok_ on the name and the parenthesis not yet read. Arguments are complete
  // expressions, so calls nest; a comma must be followed by another argument, and "F(1,)" fails in
  // ParsePrimary().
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
    // Three slots, matching the links a, b and c of a node; a function's maxArgs must not exceed
    // that. Slots not filled stay -1, which Add() takes as no operand.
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

  // Checks argument types and sets the result's type and length for each function. Lengths are
  // derived from constants where possible, and otherwise from the length of the first argument or
  // a fixed value. A new function needs its case here.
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
        // A constant count limits the length: LEFT of a 10-character field with 3 gives 3, with 20
        // gives 10 and with -1 gives 0. A count not known yet leaves the full 10.
        long long k = ConstInt(n.b, la);
        n.len = ClampLen(std::min<long long>(std::max<long long>(k, 0), la));
        break;
      }
      case Fn::Substr: {
        Require(n.a, T::C, nm);
        Require(n.b, T::N, nm);
        if (argc > 2) Require(n.c, T::N, nm);
        n.type = T::C;
        // For a first argument of length 10: start 4 leaves 10 - 4 + 1 = 7, start -3 leaves the
        // last 3, and start 12 gives -1, raised to 0 below. A third argument of 2 then cuts the 7
        // down to 2.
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
          // An explicit width is kept within 1 to 255; one known only at run time counts as 10.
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
        // These usage flags record that the result depends on something besides the fields in
        // fieldsUsed: here the current date, further down the deletion mark, the record number or
        // a key value.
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
        // One branch of run-time type makes the whole result run-time typed, even if the other is
        // known. Length and decimals take the larger of the two, so either branch fits: "ab" and
        // "abcde" give 5.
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
        // Multiplied as long long, since the count may reach 1e9. REPLICATE("ab", 3) gives 6; an
        // unknown count is reckoned as 1.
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
          // Rounding to tens or hundreds leaves no decimals, so ROUND(x, -2) gets dec 0. Only a
          // constant count makes the number of decimals certain, and so exact.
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
          // The key type can be looked up only for a tag name written as a constant. A name the
          // schema can't resolve is no error at this point; the result just stays of run-time
          // type.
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

}  // namespace

// ---------------------------------------------------------------- Expression

Expression::Expression(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here and not in the class, because unique_ptr needs the complete Impl to destroy it.
Expression::~Expression() = default;

// Either returns a fully checked expression or throws; a partly built Impl is released by its
// unique_ptr. The length is tested first, so overlong text is neither copied nor parsed.
std::unique_ptr<Expression> Expression::Compile(std::string_view text, const Schema& schema) {
  if (text.size() > static_cast<size_t>(kMaxExprLength))
    SyntaxError("Ausdruck zu lang", kMaxExprLength + 1);
  auto impl = std::make_unique<Impl>();
  // The text is copied before the parser is built, so the lexer's views point into storage owned
  // by impl and not into the caller's buffer.
  impl->text.assign(text);
  Parser p(impl->text, schema, *impl);
  impl->root = p.Run();
  // Runs after parsing because it works on the finished tree with its root set.
  MarkFastComparisons(*impl);
  return std::unique_ptr<Expression>(new Expression(std::move(impl)));
}

}  // namespace xb
