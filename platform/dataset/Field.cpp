/*
 * Turns the bytes of a table column into typed values and texts and back again. Reads pass through
 * GetData, which fetches the stored bytes or the calculated value and decides what counts as null;
 * the typed accessors then convert the result. Writes of any type end in SetData, which hands an
 * engine value to the table. Display and edit texts come from GetText and may then be replaced by
 * OnGetText. Character set conversion sits in the accessors and in Value, so GetData and SetData
 * carry stored bytes for data fields. The table has to be open for a value to be read or written.
 */
#include "platform/dataset/Field.h"

#include <charconv>
#include <cmath>

#include "platform/charset/Charset.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Rounding.h"
#include "platform/xbase/expr/Expr.h"

namespace db {
namespace {

// Drops zero bytes as well as blanks at the end. The result is a view into the caller's bytes, so
// those must outlive it.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Only blanks are dropped at the front, so a leading zero byte stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return TrimRight(s);
}

// True for an empty text as well.
bool AllBlank(std::string_view s) { return TrimRight(s).empty(); }

// The stored number text of an N column ("  12.50"); false when blank.
// Asterisks (a value that did not fit) read as 0, as xBase reads them.
bool ParseStoredNumber(std::string_view raw, double& out) {
  // On a blank column the function returns before out is set, so callers must go by the return
  // value.
  const std::string_view t = Trim(raw);
  if (t.empty()) return false;
  double v = 0.0;
  const char* b = t.data();
  // std::from_chars accepts a minus sign but no plus sign, so "+5" has to be stepped forward to
  // "5".
  if (*b == '+') ++b;
  // from_chars ignores the locale and expects a decimal point, as the table stores it; the user's
  // decimal separator must not come into play here. "***" yields an error code and so 0.0, yet the
  // function still returns true: the field reads as 0, not as null.
  const auto r = std::from_chars(b, t.data() + t.size(), v);
  out = r.ec == std::errc() ? v : 0.0;
  return true;
}

bool EqualsNoCase(std::string_view a, const char* b) { return charset::SameTextUtf8(a, b); }

}  // namespace

const char* FieldTypeName(TFieldType type) {
  // Without a default label the compiler can warn when a new field type has no name here;
  // ftUnknown and values outside the enum reach the return below.
  switch (type) {
    case TFieldType::ftString: return "Zeichenkette";
    case TFieldType::ftInteger: return "Ganzzahl";
    case TFieldType::ftFloat: return "Gleitkommazahl";
    case TFieldType::ftBoolean: return "Boolesch";
    case TFieldType::ftDate: return "Datum";
    case TFieldType::ftMemo: return "Memo";
    case TFieldType::ftBlob: return "Blob";
    case TFieldType::ftUnknown: break;
  }
  return "Unbekannt";
}

// ---- TField ----------------------------------------------------------------

TField::TField(TTable* dataSet, std::string name, TFieldType type, TFieldKind kind, int size)
    : dataSet_(dataSet), fieldName_(std::move(name)),
      upperName_(charset::Utf8Upper(fieldName_)),
      dataType_(type), kind_(kind), size_(size) {}

// The derived part of the field is already gone at this point, so virtual calls the table makes on
// it from FieldDestroyed would reach the TField versions.
TField::~TField() {
  if (dataSet_) dataSet_->FieldDestroyed(this);
}

// Searches the table's list by address, so the cost grows with the number of fields. Gives -1
// without a table or when the field is not in its list.
int TField::Index() const {
  if (!dataSet_) return -1;
  for (int i = 0; i < dataSet_->FieldCount(); ++i)
    if (&dataSet_->Fields(i) == this) return i;
  return -1;
}

void TField::SetIndex(int index) {
  if (dataSet_) dataSet_->MoveFieldTo(this, index);
}

// Compares with the label that was set, not with the caption shown. Giving the field BETRAG the
// label "BETRAG" for the first time therefore still reports a layout change.
void TField::SetDisplayLabel(std::string label) {
  if (label == displayLabel_) return;
  displayLabel_ = std::move(label);
  if (dataSet_) dataSet_->FieldListChanged();
}

// A width of 0 or less is stored as given and makes DisplayWidth fall back to DefaultWidth.
void TField::SetDisplayWidth(int width) {
  if (width == displayWidth_) return;
  displayWidth_ = width;
  if (dataSet_) dataSet_->FieldListChanged();
}

void TField::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (dataSet_) dataSet_->FieldListChanged();
}

// Unlike label, width and visibility, this sends its event only while the table is open.
void TField::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(TDataEvent::deDataSetChange);
}

int TField::DefaultWidth() const { return 10; }

// Central read of a field. The return value decides about null, not the type in out: a blank
// string column leaves an empty Char value there and still returns false.
bool TField::GetData(xb::Value& out) const {
  out = xb::Value();
  if (!dataSet_ || !dataSet_->Active()) return false;
  // Calculated values do not come from the work area, so this must precede the engineIndex_ test,
  // which would report them as null. Nil alone means null here; an empty calculated text does not.
  if (Calculated()) {
    out = dataSet_->ReadCalc(*this);
    return out.type != xb::ValueType::Nil;
  }
  if (engineIndex_ < 0) return false;
  // Memos have their own read call. Only zero length counts as null, so a memo of blanks has a
  // value, whereas a string column of blanks has none.
  if (dataType_ == TFieldType::ftMemo || dataType_ == TFieldType::ftBlob) {
    std::string m = dataSet_->ReadMemo(engineIndex_);
    if (m.empty()) return false;
    out = xb::Value::Char(std::move(m));
    return true;
  }
  std::string raw = dataSet_->ReadRaw(engineIndex_);
  switch (dataType_) {
    case TFieldType::ftString:
      if (AllBlank(raw)) {
        out = xb::Value::Char(std::string());
        return false;
      }
      // Trailing blanks stay in the value; GetAsString and Value remove them.
      out = xb::Value::Char(std::move(raw));
      return true;
    case TFieldType::ftInteger:
    case TFieldType::ftFloat: {
      double v = 0.0;
      if (!ParseStoredNumber(raw, v)) return false;
      // The cast relies on ftInteger and ftFloat being passed on by TNumericField's constructor. A
      // class derived directly from TField must not use these two types.
      const auto* num = static_cast<const TNumericField*>(this);
      out = xb::Value::Num(v, num->Width(), num->Decimals());
      return true;
    }
    case TFieldType::ftDate: {
      const std::int32_t j = xb::JulianFromDtos(raw);
      if (j == 0) return false;
      out = xb::Value::DateJ(j);
      return true;
    }
    // The first byte decides. Anything other than T, Y, F or N in either case, such as a blank, is
    // null rather than false.
    case TFieldType::ftBoolean: {
      const char c = raw.empty() ? ' ' : raw[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') {
        out = xb::Value::Bool(true);
        return true;
      }
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') {
        out = xb::Value::Bool(false);
        return true;
      }
      return false;
    }
    default: out = xb::Value::Char(std::move(raw)); return true;
  }
}

// Checks that the table is open, then splits by kind: calculated values go to the row's calculated
// values, others to the column. Conversion to the stored character set must already have happened.
void TField::SetData(const xb::Value& value) {
  if (!dataSet_ || !dataSet_->Active()) throw EDatabaseError("Die Datenmenge des Feldes '" + fieldName_ + "' ist geschlossen.");
  if (Calculated()) {
    dataSet_->WriteCalc(*this, value);
    return;
  }
  dataSet_->WriteField(*this, value);
}

bool TField::IsNull() const {
  if (!dataSet_ || !dataSet_->Active()) return true;
  // Asks the table whether the memo is empty instead of loading its whole content, which GetData
  // would do.
  if (!Calculated() && engineIndex_ >= 0 &&
      (dataType_ == TFieldType::ftMemo || dataType_ == TFieldType::ftBlob))
    return dataSet_->MemoEmpty(engineIndex_);
  xb::Value v;
  return !GetData(v);
}

void TField::Clear() { SetData(xb::Value()); }

// False for calculated fields although SetData accepts them: editors must keep out while the
// program fills them.
bool TField::CanModify() const {
  return !readOnly_ && !Calculated() && dataSet_ && dataSet_->CanModify();
}

bool TField::IsValidChar(std::string_view) const { return true; }

std::string TField::Text() const {
  std::string t = GetText(false);
  // The handler gets the finished text and may change it in place. The const_cast is needed
  // because events take a non-const sender.
  if (OnGetText) OnGetText(const_cast<TField&>(*this), t, false);
  return t;
}

std::string TField::DisplayText() const {
  std::string t = GetText(true);
  if (OnGetText) OnGetText(const_cast<TField&>(*this), t, true);
  return t;
}

// Calls the virtual accessor, so a type that overrides neither this nor GetAsString raises an
// access error when its text is asked for.
std::string TField::GetText(bool) const { return GetAsString(); }

// Returns a fresh Nil for null, because GetData may have left an empty Char value behind.
xb::Value TField::Value() const {
  xb::Value v;
  if (!GetData(v)) return xb::Value();
  if (v.type == xb::ValueType::Char && !Calculated()) {
    // Blobs leave as raw bytes. Strings lose their padding before conversion, while memos keep
    // their trailing blanks. Calculated texts skip the block because they are UTF-8 already;
    // converting them again would garble umlauts.
    if (dataType_ == TFieldType::ftBlob) return v;
    std::string_view s = dataType_ == TFieldType::ftString ? TrimRight(v.str) : std::string_view(v.str);
    v.str = dataSet_->Cursor().OemTranslation() ? charset::OemToUtf8(s) : charset::AnsiToUtf8(s);
  }
  return v;
}

void TField::AccessError(const char* typeName) const {
  throw EDatabaseError("Auf das Feld '" + DisplayName() + "' kann nicht als " + typeName + " zugegriffen werden.");
}

// Quotes the text as entered and names the field by its caption, so the user sees the label of the
// column. A code of 0 marks messages that callers do not test by number.
void TField::ConvertError(std::string_view text, const char* what, int code) const {
  throw EDatabaseError("'" + std::string(text) + "' ist kein gültiger " + what + " für Feld '" + DisplayName() + "'",
                       code);
}

// A type supports just the conversions it overrides; the rest end here. A date field, for example,
// overrides the float and date accessors, so AsInteger on it raises. AccessError does not return,
// hence no return statements.
std::string TField::GetAsString() const { AccessError("Zeichenkette"); }
void TField::SetAsStringImpl(std::string_view) { AccessError("Zeichenkette"); }
double TField::GetAsFloat() const { AccessError("Gleitkommazahl"); }
void TField::SetAsFloatImpl(double) { AccessError("Gleitkommazahl"); }
std::int32_t TField::GetAsInteger() const { AccessError("Ganzzahl"); }
void TField::SetAsIntegerImpl(std::int32_t) { AccessError("Ganzzahl"); }
bool TField::GetAsBoolean() const { AccessError("Boolesch"); }
void TField::SetAsBooleanImpl(bool) { AccessError("Boolesch"); }
rtl::TDateTime TField::GetAsDateTime() const { AccessError("Datum"); }
void TField::SetAsDateTimeImpl(rtl::TDateTime) { AccessError("Datum"); }

// ---- text conversion at the engine boundary --------------------------------

namespace {

// Uses OEM only for an open table whose cursor asks for it; otherwise the bytes are taken as ANSI.
// The const_cast allows calling Cursor() from const accessors.
std::string ToUtf8(const TTable* t, std::string_view bytes) {
  return t && t->Active() && const_cast<TTable*>(t)->Cursor().OemTranslation() ? charset::OemToUtf8(bytes)
                                                                                : charset::AnsiToUtf8(bytes);
}

// The engine translates C texts to OEM itself (SetString); memos are written
// as given, so they are translated here.
std::string FromUtf8(std::string_view text) { return charset::Utf8ToAnsi(text); }

}  // namespace

// ---- TStringField ------------------------------------------------------------

TStringField::TStringField(TTable* dataSet, std::string name, int size, TFieldKind kind)
    : TField(dataSet, std::move(name), TFieldType::ftString, kind, size) {}

std::string TStringField::GetAsString() const {
  xb::Value v;
  if (!GetData(v)) return {};
  // Calculated texts are held in UTF-8, as SetAsStringImpl stores them, so they are trimmed
  // without conversion.
  if (Calculated()) return std::string(TrimRight(v.str));
  return ToUtf8(DataSet(), TrimRight(v.str));
}

void TStringField::SetAsStringImpl(std::string_view value) {
  if (Calculated()) {
    SetData(xb::Value::Char(std::string(value)));
    return;
  }
  SetData(xb::Value::Char(FromUtf8(value)));
}

double TStringField::GetAsFloat() const {
  const std::string s = GetAsString();
  // A null or blank text reads as 0; without this test it would go to the parser like any other
  // text. "abc" raises kErrInvalidFloat.
  if (Trim(s).empty()) return 0.0;
  double v = 0.0;
  if (!rtl::TextToFloat(s, v)) ConvertError(s, "Gleitkommawert", kErrInvalidFloat);
  return v;
}

void TStringField::SetAsFloatImpl(double value) { SetAsStringImpl(rtl::FloatToStr(value)); }

std::int32_t TStringField::GetAsInteger() const {
  const std::string s = GetAsString();
  if (Trim(s).empty()) return 0;
  int v = 0;
  if (!rtl::TryStrToInt(s, v)) ConvertError(s, "Integerwert");
  return v;
}

void TStringField::SetAsIntegerImpl(std::int32_t value) { SetAsStringImpl(rtl::IntToStr(value)); }

// Looks at the first character alone: "Ja" and "Test" are both true. Leading blanks are kept by
// GetAsString, so " T" is false.
bool TStringField::GetAsBoolean() const {
  const std::string s = GetAsString();
  const char c = s.empty() ? ' ' : s[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'J' || c == 'j';
}

void TStringField::SetAsBooleanImpl(bool value) { SetAsStringImpl(value ? "T" : "F"); }

std::string TStringField::GetText(bool) const { return GetAsString(); }

// ---- TNumericField -----------------------------------------------------------

TNumericField::TNumericField(TTable* dataSet, std::string name, TFieldType type, TFieldKind kind)
    : TField(dataSet, std::move(name), type, kind, 0) {
  // Goes through the setter because alignment_ is private to TField. The setter asks the table
  // whether it is open, so a table passed in must already be usable.
  SetAlignment(TAlignment::taRightJustify);
}

void TNumericField::SetDisplayFormat(std::string format) {
  if (format == displayFormat_) return;
  displayFormat_ = std::move(format);
  if (DataSet() && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deDataSetChange);
}

void TNumericField::SetEditFormat(std::string format) {
  if (format == editFormat_) return;
  editFormat_ = std::move(format);
  if (DataSet() && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deDataSetChange);
}

// Reads through GetData and not through the virtual accessors, so a derived class that converts in
// GetAsFloat still gets the unconverted number here. A calculated value that is not numeric reads
// as 0.
double TNumericField::StoredNumber() const {
  xb::Value v;
  if (!GetData(v)) return 0.0;
  return v.type == xb::ValueType::Numeric ? v.num : 0.0;
}

// Sends the column's width and decimals along with the number; both are 0 for a calculated field.
void TNumericField::StoreNumber(double value) { SetData(xb::Value::Num(value, width_, decimals_)); }

// Calculated fields have no column width and get 10.
int TNumericField::DefaultWidth() const { return width_ > 0 ? width_ : 10; }

// ---- TIntegerField -----------------------------------------------------------

TIntegerField::TIntegerField(TTable* dataSet, std::string name, TFieldKind kind)
    : TNumericField(dataSet, std::move(name), TFieldType::ftInteger, kind) {}

// Judges one character without its position, so "5-" can be typed; SetAsStringImpl judges the
// whole text. Characters of several UTF-8 bytes fail the size test.
bool TIntegerField::IsValidChar(std::string_view ch) const {
  return ch.size() == 1 && (ch[0] == '+' || ch[0] == '-' || (ch[0] >= '0' && ch[0] <= '9'));
}

std::int32_t TIntegerField::GetAsInteger() const {
  const double v = StoredNumber();
  // Rounding matters for calculated fields, which may hold fractions: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<std::int32_t>(rtl::Round(v));
}

void TIntegerField::SetAsIntegerImpl(std::int32_t value) { StoreNumber(value); }

// Goes through the integer, so a calculated 2.6 reads as 3.0 here too; StoredNumber still gives
// 2.6.
double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

void TIntegerField::SetAsFloatImpl(double value) {
  SetAsIntegerImpl(static_cast<std::int32_t>(rtl::Round(value)));
}

std::string TIntegerField::GetAsString() const {
  if (IsNull()) return {};
  return rtl::IntToStr(GetAsInteger());
}

void TIntegerField::SetAsStringImpl(std::string_view value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  int v = 0;
  // The trimmed text is parsed, so " 42 " is accepted, but the message quotes the text as entered.
  if (!rtl::TryStrToInt(Trim(value), v)) ConvertError(value, "Integerwert");
  SetAsIntegerImpl(v);
}

std::string TIntegerField::GetText(bool displayText) const {
  if (IsNull()) return {};
  // The edit text uses EditFormat if there is one and otherwise shares DisplayFormat, including
  // any thousands separators in that pattern.
  const std::string& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
  if (fmt.empty()) return rtl::IntToStr(GetAsInteger());
  return rtl::FormatFloat(fmt, GetAsInteger());
}

// ---- TFloatField -------------------------------------------------------------

TFloatField::TFloatField(TTable* dataSet, std::string name, TFieldKind kind)
    : TNumericField(dataSet, std::move(name), TFieldType::ftFloat, kind) {}

void TFloatField::SetCurrency(bool on) {
  if (on == currency_) return;
  currency_ = on;
  if (DataSet() && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deDataSetChange);
}

void TFloatField::SetPrecision(int digits) {
  // Clamping comes before the comparison, so asking for 20 while 15 is set changes nothing and
  // sends no event.
  digits = std::clamp(digits, 2, 15);
  if (digits == precision_) return;
  precision_ = digits;
  if (DataSet() && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deDataSetChange);
}

// The decimal separator is read on each call and follows a change of the settings. A thousands
// separator is refused unless it is the same character.
bool TFloatField::IsValidChar(std::string_view ch) const {
  if (ch.size() != 1) return false;
  const char c = ch[0];
  return c == '+' || c == '-' || (c >= '0' && c <= '9') || c == 'E' || c == 'e' ||
         c == rtl::FormatSettings().DecimalSeparator;
}

double TFloatField::GetAsFloat() const { return StoredNumber(); }

void TFloatField::SetAsFloatImpl(double value) {
  // Float, integer and text writes all pass this check; Clear does not. Both limits are inclusive:
  // with 0 to 100, 100 is stored and 100.5 raises. Once one limit is not 0 both apply, so MinValue
  // 1 with MaxValue left at 0 refuses every number.
  if ((MinValue != 0.0 || MaxValue != 0.0) && (value < MinValue || value > MaxValue))
    throw EDatabaseError(rtl::Format("%g ist kein gültiger Wert für das Feld '%s'. Der zulässige Bereich ist  %g bis %g",
                                     value, DisplayName(), MinValue, MaxValue),
                         kErrFieldRange);
  StoreNumber(value);
}

std::int32_t TFloatField::GetAsInteger() const { return static_cast<std::int32_t>(rtl::Round(GetAsFloat())); }

void TFloatField::SetAsIntegerImpl(std::int32_t value) { SetAsFloatImpl(value); }

// Ignores formats, currency and precision, which belong to GetText.
std::string TFloatField::GetAsString() const {
  if (IsNull()) return {};
  return rtl::FloatToStr(GetAsFloat());
}

void TFloatField::SetAsStringImpl(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double v = 0.0;
  if (!rtl::TextToFloat(value, v)) ConvertError(value, "Gleitkommawert", kErrInvalidFloat);
  SetAsFloatImpl(v);
}

std::string TFloatField::GetText(bool displayText) const {
  if (IsNull()) return {};
  const double v = GetAsFloat();
  const std::string& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
  // An explicit format wins over the currency setting. Without one, a currency field shows the
  // currency form in the grid and a fixed number in the editor, both with CurrencyDecimals; other
  // fields use the general form limited by precision_.
  if (!fmt.empty()) return rtl::FormatFloat(fmt, v);
  if (currency_)
    return rtl::FloatToStrF(v, displayText ? rtl::ffCurrency : rtl::ffFixed, precision_,
                            rtl::FormatSettings().CurrencyDecimals);
  return rtl::FloatToStrF(v, rtl::ffGeneral, precision_, 0);
}

// ---- TBooleanField -----------------------------------------------------------

TBooleanField::TBooleanField(TTable* dataSet, std::string name, TFieldKind kind)
    : TField(dataSet, std::move(name), TFieldType::ftBoolean, kind, 0) {}

bool TBooleanField::GetAsBoolean() const {
  xb::Value v;
  if (!GetData(v)) return false;
  // The type test makes a calculated value that is not logical read as false.
  return v.type == xb::ValueType::Logical && v.log;
}

void TBooleanField::SetAsBooleanImpl(bool value) { SetData(xb::Value::Bool(value)); }

// The three possible results are all accepted by SetAsStringImpl, so a text read here can be
// written back, with "" restoring null.
std::string TBooleanField::GetAsString() const {
  if (IsNull()) return {};
  return GetAsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsStringImpl(std::string_view value) {
  const std::string_view t = Trim(value);
  if (t.empty()) {
    Clear();
    return;
  }
  // Whole words are compared without regard to case, so "ja" is true, while "1" matches neither
  // list and raises.
  for (const char* yes : {"True", "T", "Y", "Yes", "J", "Ja", ".T."})
    if (EqualsNoCase(t, yes)) return SetAsBooleanImpl(true);
  for (const char* no : {"False", "F", "N", "No", "Nein", ".F."})
    if (EqualsNoCase(t, no)) return SetAsBooleanImpl(false);
  ConvertError(value, "Boolescher Wert");
}

std::string TBooleanField::GetText(bool) const { return GetAsString(); }

// ---- TDateField --------------------------------------------------------------

TDateField::TDateField(TTable* dataSet, std::string name, TFieldKind kind)
    : TField(dataSet, std::move(name), TFieldType::ftDate, kind, 0) {}

// Gives 0 for null and for a calculated value that is not a date.
std::int32_t TDateField::AsJulian() const {
  xb::Value v;
  if (!GetData(v)) return 0;
  return v.type == xb::ValueType::Date ? v.date : 0;
}

void TDateField::SetAsJulian(std::int32_t julian) {
  // Day 0 is written as Nil, which empties the column, matching what AsJulian reports for an empty
  // one.
  SetData(julian == 0 ? xb::Value() : xb::Value::DateJ(julian));
}

rtl::TDateTime TDateField::GetAsDateTime() const {
  const std::int32_t j = AsJulian();
  // Without the test, day 0 would become a date far before 1899 instead of the empty date. Day
  // 2415020 gives 1.0, which is 31.12.1899.
  return j == 0 ? 0.0 : rtl::JulianToDateTime(j);
}

// 0 is the empty date here (what an empty field reads as), so that reading
// and writing back never turns an empty date into 30.12.1899.
void TDateField::SetAsDateTimeImpl(rtl::TDateTime value) {
  if (value == 0.0) {
    Clear();
    return;
  }
  // The day is kept as a whole number, so the time of day is not stored.
  SetAsJulian(static_cast<std::int32_t>(rtl::DateTimeToJulian(value)));
}

std::string TDateField::GetAsString() const {
  const std::int32_t j = AsJulian();
  if (j == 0) return {};
  return rtl::DateToStr(rtl::JulianToDateTime(j));
}

void TDateField::SetAsStringImpl(std::string_view value) {
  // An editor with a date mask returns its separators even when nothing was typed: "  .  .    "
  // must empty the field and not raise. One other character, such as a digit, sends the text to
  // StrToDate.
  bool empty = true;
  for (char c : value)
    if (c != ' ' && c != '.' && c != '/' && c != '-' && c != rtl::FormatSettings().DateSeparator) empty = false;
  if (empty) {
    Clear();
    return;
  }
  SetAsDateTimeImpl(rtl::StrToDate(value));
}

std::string TDateField::GetText(bool) const { return GetAsString(); }

// ---- TBlobField / TMemoField -------------------------------------------------

TBlobField::TBlobField(TTable* dataSet, std::string name, TFieldKind kind)
    : TField(dataSet, std::move(name), TFieldType::ftBlob, kind, 0) {}

// Lets TMemoField pass its own type, on which GetData, IsNull and GetText base their decisions.
TBlobField::TBlobField(TTable* dataSet, std::string name, TFieldType type, TFieldKind kind)
    : TField(dataSet, std::move(name), type, kind, 0) {}

std::string TBlobField::AsBytes() const {
  xb::Value v;
  if (!GetData(v)) return {};
  return v.str;
}

// The length comes from the view, so zero bytes inside a binary document are kept.
void TBlobField::SetAsBytes(std::string_view bytes) { SetData(xb::Value::Char(std::string(bytes))); }

// Counts stored bytes, not characters. An empty field is answered without loading; otherwise the
// whole content is read to measure it.
std::uint32_t TBlobField::BlobSize() const {
  if (IsNull()) return 0;
  return static_cast<std::uint32_t>(AsBytes().size());
}

// Shows a marker instead of the content; capitals tell a filled field from an empty one, and the
// content is not loaded for a table column. OnGetText can put real text in its place.
std::string TBlobField::GetText(bool) const {
  const bool memo = DataType() == TFieldType::ftMemo;
  if (IsNull()) return memo ? "(Memo)" : "(Blob)";
  return memo ? "(MEMO)" : "(BLOB)";
}

TMemoField::TMemoField(TTable* dataSet, std::string name, TFieldKind kind)
    : TBlobField(dataSet, std::move(name), TFieldType::ftMemo, kind) {}

std::string TMemoField::GetAsString() const { return ToUtf8(DataSet(), AsBytes()); }

void TMemoField::SetAsStringImpl(std::string_view value) {
  // Must use the same condition as ToUtf8, which reads the memo back. If the two differed, umlauts
  // would be written in one character set and read in the other.
  const bool oem = DataSet() && DataSet()->Active() && DataSet()->Cursor().OemTranslation();
  SetAsBytes(oem ? charset::Utf8ToOem(value) : FromUtf8(value));
}

}  // namespace db
