#pragma once
// The xBase expression language of the engine: index keys, tag conditions
// and query (filter) expressions.
//
// An expression is compiled once against the fields of a table and then
// evaluated on raw DBF records. It can only read the record and what the
// context hands it; it never writes, opens a file or runs anything, whatever
// text a caller passes in (there is no macro operator "&" and there are no
// user-defined functions). Query texts from outside callers are therefore
// safe to compile; build literals from user input with QuoteString().
//
// Syntax
//   field names (without case), string literals "..." '...' [...] (no
//   escapes: choose a delimiter that the text does not contain), numbers
//   (123, 1.50, .5), logicals .T. .F. .Y. .N., parentheses, function calls.
//   Operators, tightest first:
//     unary - +
//     * / %
//     + -
//     = == <> # != < > <= >= $          (left to right; =< and => are
//                                        accepted for <= and >=)
//     .NOT. !
//     .AND.
//     .OR.
//   .AND. and .OR. evaluate their right operand only when needed.
//
// Types and operators
//   C + C      concatenation
//   C - C      concatenation with the trailing blanks of the left moved to
//              the end ("ab  " - "cd" = "abcd  ")
//   N + - * / %  numbers (64-bit floats). When both operands carry a fixed
//              number of decimals (fields, literals, and + - * of those),
//              the result of + - * is rounded to that number of decimals, so
//              BETRAG-BEZAHLUNG >= 0.01 holds for 10.10 and 10.09. Division
//              or remainder by zero gives 0 (an index build must not fail on
//              one record).
//   D + N, N + D, D - N   date arithmetic; an empty date stays empty
//   D - D      difference in days (0 when one of them is empty)
//   comparisons need operands of one type; logicals order .F. < .T.; an
//   empty date is less than every other date.
//
// String comparison (bytes, case-sensitive, Windows-1252 byte values), with
// A the left and B the right operand:
//   = <> # != < <= > >=  with Exact off: only the first LEN(B) bytes of A
//              count, so "abc" = "ab" is true and A = "" is always true; an A
//              shorter than B compares as less when it is a prefix of B.
//              With Exact on: trailing blanks of both are ignored and the
//              shorter is taken as padded with blanks ("ab" = "ab  " true,
//              "abc" = "ab" false).
//   ==         exactly equal, whatever the Exact setting, except that
//              trailing blanks are ignored ("ABC" == "ABC  " true,
//              "ABC" == "AB" false), so that a caller who compares a field
//              with a trimmed value ("UPPER(JUMBONR)==" + number) and one
//              who pads it to the field width get the same rows. Two
//              strings that differ only in trailing blanks are equal.
//   $          A $ B: A occurs in B ("" $ B is true).
//
// Functions (names without case)
//   UPPER LOWER (a-z and ä ö ü only, as the index keys were written), LEFT
//   RIGHT SUBSTR(s,start[,count]) TRIM RTRIM LTRIM ALLTRIM PADR PADL PADC
//   (s,n[,fill]) LEN AT(needle,s) SPACE REPLICATE ASC CHR
//   STR(n[,width[,decimals]]): without a width, a field's own width and
//   decimals; other numbers 10 digits plus their decimals (a literal's, two
//   after a division, those of VAL's text). With a width, decimals default to
//   0. Rounded half away from zero; a number that does not fit gives width
//   asterisks.
//   VAL INT ROUND(n,d) ABS
//   DTOS (YYYYMMDD, 8 blanks for an empty date) CTOD DTOC (by the context's
//   date format and century setting) DATE YEAR MONTH DAY
//   EMPTY DELETED() RECNO() IF(c,a,b) IIF(c,a,b) QKEYVAL(tag)
//   Character results are at most kMaxStringLength bytes long.
//
// Fields are decoded from the raw record: C bytes as stored; N blank-padded
// decimal text (blanks = 0); D "YYYYMMDD" (blanks = empty date); L "T" "t"
// "Y" "y" = true; M (memo) only inside EMPTY(), through the context's hook.
//
// Errors: Compile throws ExprError with kErrSyntax (and the 1-based position
// of the offending character), kErrType for operands of the wrong type, or
// kErrField for an unknown field. Evaluate throws ExprError kErrType when a
// value of QKEYVAL has a type that the expression cannot use, kErrArgument
// for a character result longer than kMaxStringLength and for evaluations
// nested more than 32 deep through QKEYVAL callbacks (a tag whose key asks
// for its own value), and EngineError kErrNoTag for QKEYVAL without a
// callback. Whatever the callback throws passes through.
//
// Thread safety: a compiled Expression is immutable; Evaluate may run on
// several threads at once and may be re-entered from a QKEYVAL callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/Value.h"

namespace xb {

// Limits on what one expression may do.
inline constexpr int kMaxExprDepth = 128;         // nesting of operators and calls
inline constexpr int kMaxStringLength = 65535;    // bytes of one character value
inline constexpr int kMaxExprLength = 65535;      // bytes of the source text

// One field of a record, as the expression sees it.
struct FieldRef {
  std::string name;  // as stored in the table (looked up without case)
  char type = 'C';   // 'C', 'N', 'D', 'L', 'M' (others are not readable)
  int len = 0;       // width in bytes
  int dec = 0;       // decimals of 'N'
  int offset = 0;    // byte offset in the record buffer (byte 0 = deleted flag)
};

// The fields an expression may name.
class Schema {
 public:
  virtual ~Schema() = default;
  // Index of the field with this name (without case), -1 when there is none.
  virtual int FindField(std::string_view name) const = 0;
  virtual const FieldRef& Field(int index) const = 0;
  // Type and width of a tag's key, so that QKEYVAL(tag) can be checked at
  // compile time. Returns false when unknown; then the type is checked when
  // the expression runs.
  virtual bool TagKeyType(std::string_view tag, ValueType& type, int& length) const {
    return false;
  }
};

// A schema built field by field, offsets following the DBF record layout
// (first field at offset 1, after the deleted flag).
class RecordSchema : public Schema {
 public:
  RecordSchema() = default;
  // Adds a field at the next offset; returns its index.
  int Add(std::string name, char type, int len, int dec = 0);
  // Adds a field with an explicit offset.
  int AddAt(const FieldRef& field);
  int FindField(std::string_view name) const override;
  const FieldRef& Field(int index) const override { return fields_[static_cast<size_t>(index)]; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Bytes of one record including the deleted flag.
  int RecordLength() const { return recordLength_; }

 private:
  std::vector<FieldRef> fields_;
  int recordLength_ = 1;
};

// The date formats of CTOD and DTOC (the SET DATE setting).
enum class DateFormat : std::uint8_t {
  American,  // mm/dd/yy
  Ansi,      // yy.mm.dd
  British,   // dd/mm/yy
  French,    // dd/mm/yy
  German,    // dd.mm.yy
  Italian,   // dd-mm-yy
  Japan,     // yy/mm/dd
  USA,       // mm-dd-yy
};

// What an evaluation may read besides the expression itself.
struct EvalContext {
  const char* record = nullptr;  // raw record bytes, byte 0 = '*' when deleted
  std::uint32_t recno = 0;       // RECNO()
  bool exact = false;            // the Exact setting for "=" and friends
  DateFormat dateFormat = DateFormat::German;
  bool century = true;           // four-digit years in CTOD/DTOC
  int epoch = 1900;              // two-digit years fall in [epoch, epoch + 99]
  // Off: + - * / % of numbers with fixed decimals give the decimal result
  // (39905.06 - 39905.05 >= 0.01 holds). On: the plain binary result, as the
  // other xBase engines compute index keys and conditions, so that a key we
  // compute for a record equals the key they stored for it.
  bool plainArithmetic = false;
  // QKEYVAL(tag): the current key value of the named tag. Unset: kErrNoTag.
  std::function<Value(std::string_view tag)> qkeyval;
  // DATE(): today as a Julian day number. Unset: the system's local date.
  std::function<std::int32_t()> today;
  // EMPTY(memo field): gets the field and its raw bytes. Unset: the memo is
  // empty when its reference holds only blanks, zeros or NUL bytes.
  std::function<bool(const FieldRef& field, std::string_view raw)> memoEmpty;
};

class Expression {
 public:
  // Compiles text against the schema. Throws ExprError.
  static std::unique_ptr<Expression> Compile(std::string_view text, const Schema& schema);

  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Evaluates on ctx.record. The second form reuses out's buffer, so that a
  // loop over many records allocates nothing once the buffers have grown.
  Value Evaluate(const EvalContext& ctx) const;
  void Evaluate(const EvalContext& ctx, Value& out) const;
  // For conditions: the logical result (a non-logical result is kErrType).
  bool Test(const EvalContext& ctx) const;

  // The static result type; Nil when it depends on a QKEYVAL of unknown type.
  ValueType ResultType() const;
  // Char: the length of a result, for an index key's width: exact for keys
  // built of fields and constant arguments (UPPER(NAME)+DTOS(D) = 40 + 8;
  // LEFT(KURZTEXT, 40) = 40; PADR(X, 15) = 15); an upper bound for TRIM and
  // for IF branches of different lengths; where a length depends on a value
  // (PADR(X, LEN(Y))) the length of the first argument. Numeric: the width
  // STR() would use. Date: 8. Logical: 1. Nil type: 0 or the QKEYVAL
  // width the schema reports.
  int ResultLength() const;
  // Numeric: decimals of the result (0 otherwise).
  int ResultDecimals() const;

  bool UsesDeleted() const;  // DELETED()
  bool UsesRecno() const;    // RECNO()
  bool UsesQKeyVal() const;  // QKEYVAL()
  bool UsesToday() const;    // DATE()
  // Indices (into the schema) of the fields the expression reads.
  const std::vector<int>& FieldsUsed() const;

  const std::string& Text() const;

  struct Impl;  // the compiled form, opaque outside the compiler

 private:
  explicit Expression(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// An expression literal that evaluates to exactly these bytes, for building
// query texts from values that users typed: "..." when the text holds no
// double quote, else '...' or [...], else a concatenation of such pieces.
std::string QuoteString(std::string_view bytes);

// The engine's case mapping: a-z and ä ö ü (Windows-1252) only.
unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);

// Date helpers shared with the engine. Julian day numbers, 0 = empty date.
std::int32_t JulianFromYmd(int year, int month, int day);  // 0 when invalid
void YmdFromJulian(std::int32_t julian, int& year, int& month, int& day);
// "YYYYMMDD" (blanks or an invalid date give 0).
std::int32_t JulianFromDtos(std::string_view text);
// 8 bytes "YYYYMMDD", 8 blanks for 0.
std::string DtosFromJulian(std::int32_t julian);
// The same 8 bytes written to out (a record's date field: no string).
void DtosFromJulian(std::int32_t julian, char* out);

}  // namespace xb
