#pragma once
// Fields of a data set: one object per column of a TTable, typed by the
// column's DBF type, plus calculated fields that the program fills.
//
// Text is UTF-8 in this API; the table holds Windows-1252 bytes and the
// conversion happens here, at the engine boundary. Memo fields may hold
// binary documents: TBlobField::AsBytes reads and writes them unchanged.
//
// Reading: a field reads the data set's current record, or, while a data
// link has chosen another row of its buffer window (TDataLink::
// SetActiveRecord), that row. Writing needs the edit or insert state and
// always writes the current record; every write marks the data set modified,
// recalculates the calculated fields, fires OnChange and notifies the data
// links (RecordChanged(field)).
//
// Empty values: an all-blank stored value is null (IsNull): blank text, a
// blank number, the empty date, a blank logical, an empty memo. A null reads
// as "" / 0 / false / date 0.
//
// Decision on text fields: AsString, Text and DisplayText of a string field
// drop the trailing blanks that DBF pads with (leading blanks stay); writes
// are padded again by the engine. Callers test lengths ("holds exactly 5
// characters") on the trimmed value.
//
// Conversion errors: EDatabaseError with the class library's German
// messages ("'x' ist kein gültiger Gleitkommawert für Feld 'BETRAG'",
// number kErrInvalidFloat; range errors kErrFieldRange); date texts that are
// no date raise rtl::EConvertError ("'x' ist kein gültiges Datum") as the
// class library's date conversion does.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dataset/Errors.h"
#include "platform/rtl/DateTime.h"
#include "platform/xbase/base/Value.h"

namespace db {

class TTable;
class TField;

enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftBoolean, ftDate, ftMemo, ftBlob };
enum class TFieldKind { fkData, fkCalculated };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// The German name of a field type ("Zeichenkette", "Gleitkomma" ...), as the
// messages use it.
const char* FieldTypeName(TFieldType type);

using TFieldNotifyEvent = std::function<void(TField& sender)>;
// TEXT starts as the field's own text; DISPLAYTEXT tells the grid's display
// text from the edit text.
using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool displayText)>;

class TField {
 public:
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // ---- identity
  TTable* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
  // String fields: the width in bytes (the table's, or the one given to a
  // calculated field); 0 for every other type.
  int Size() const { return size_; }
  // Position of the column in the table file (1-based); 0 for calculated
  // fields and while the data set is closed.
  int FieldNo() const { return engineIndex_ + 1; }
  // Position in the data set's field list (0-based). Writing it moves the
  // field there (the others close up) and sends one layout change.
  int Index() const;
  void SetIndex(int index);

  // ---- presentation (each change of label, width, visibility or index
  // sends a layout change to the data links; alignment and formats a data
  // change)
  // The caption of the field's column; FieldName until set.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(std::string label);
  std::string DisplayName() const { return DisplayLabel(); }
  // Width in characters; until set: strings their size, numbers their
  // width, dates 10, logicals 5, memos 10.
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int width);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // Free use by the program (the column dialog skips fields with bit 0).
  long Tag = 0;
  // A read-only field refuses writes (EDatabaseError) and CanModify is false.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  // The edit mask of the field's editors (not applied by the field itself).
  std::string EditMask;

  // ---- values
  bool IsNull() const;
  std::string AsString() const { return GetAsString(); }
  void SetAsString(std::string_view value) { SetAsStringImpl(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatImpl(value); }
  std::int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(std::int32_t value) { SetAsIntegerImpl(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanImpl(value); }
  // Days since 30.12.1899 (rtl::TDateTime); 0 for the empty date.
  rtl::TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(rtl::TDateTime value) { SetAsDateTimeImpl(value); }
  // Empties the field (blanks).
  void Clear();

  // The edit text (OnGetText with displayText false, else the field's own
  // text) and the display text (the grid's; formats applied). SetText
  // writes the edit text back (as SetAsString).
  std::string Text() const;
  std::string DisplayText() const;
  void SetText(std::string_view text) { SetAsString(text); }

  // Whether an editor may accept the character CH (a UTF-8 character).
  virtual bool IsValidChar(std::string_view ch) const;
  // Writable now: the data set can be modified, the field is not read-only
  // (calculated fields are written by OnCalcFields only).
  bool CanModify() const;

  // ---- events
  // After every write of the field's value.
  TFieldNotifyEvent OnChange;
  // Replaces Text and DisplayText (the grid's text of a column).
  TFieldGetTextEvent OnGetText;

  // The typed value as the engine sees it (Char values in UTF-8); Nil when
  // null.
  xb::Value Value() const;

 protected:
  TField(TTable* dataSet, std::string name, TFieldType type, TFieldKind kind, int size);

  // Accessors a derived class overrides (the Euro field converts here). The
  // defaults raise "Zugriff auf Feld ... als Typ ... nicht möglich".
  virtual std::string GetAsString() const;
  virtual void SetAsStringImpl(std::string_view value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatImpl(double value);
  virtual std::int32_t GetAsInteger() const;
  virtual void SetAsIntegerImpl(std::int32_t value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanImpl(bool value);
  virtual rtl::TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeImpl(rtl::TDateTime value);
  // The field's own text before OnGetText: display or edit form.
  virtual std::string GetText(bool displayText) const;
  virtual int DefaultWidth() const;

  // Raw access for derived classes. GetData reads the current row's value
  // (Char values: the stored bytes for data fields, Windows-1252, trailing
  // blanks kept; UTF-8 for calculated fields); false when null.
  bool GetData(xb::Value& out) const;
  // Writes the value (Nil empties the field). Checks state and read-only.
  void SetData(const xb::Value& value);

  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void ConvertError(std::string_view text, const char* what, int code = 0) const;

 private:
  friend class TTable;
  TTable* dataSet_;
  std::string fieldName_;
  std::string upperName_;  // fieldName_ upper-cased once, for the table's lookup by name
  TFieldType dataType_;
  TFieldKind kind_;
  int size_;
  int engineIndex_ = -1;  // column in the work area, -1 when unbound
  int calcSlot_ = -1;     // calculated fields: slot in the row's values
  bool persistent_ = false;
  std::string displayLabel_;
  int displayWidth_ = 0;
  bool visible_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool readOnly_ = false;
};

// C fields.
class TStringField : public TField {
 public:
  TStringField(TTable* dataSet, std::string name, int size = 20, TFieldKind kind = TFieldKind::fkData);

 protected:
  std::string GetAsString() const override;  // trailing blanks dropped
  void SetAsStringImpl(std::string_view value) override;
  double GetAsFloat() const override;             // the text as a float
  void SetAsFloatImpl(double value) override;      // FloatToStr
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(std::int32_t value) override;
  bool GetAsBoolean() const override;             // "T" "t" "Y" "y" "J" "j" true
  void SetAsBooleanImpl(bool value) override;      // "T" / "F"
  std::string GetText(bool displayText) const override;
  int DefaultWidth() const override { return Size(); }
};

// The common base of number fields. Derive from it for a number field with
// its own view (the Euro field): override the accessors and GetText; read
// the stored number with StoredNumber() and write it with StoreNumber().
class TNumericField : public TField {
 public:
  // FormatFloat patterns of the display text and of the edit text ("" = the
  // field's own format). EditFormat falls back to DisplayFormat.
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(std::string format);
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(std::string format);
  // Decimals of the table column (0 for calculated fields).
  int Decimals() const { return decimals_; }
  // Width of the table column in characters (0 for calculated fields).
  int Width() const { return width_; }

  // The stored number, without any conversion; 0 for a null field.
  double StoredNumber() const;
  bool StoredIsNull() const { return IsNull(); }

 protected:
  TNumericField(TTable* dataSet, std::string name, TFieldType type, TFieldKind kind);
  void StoreNumber(double value);
  int DefaultWidth() const override;

 private:
  friend class TTable;
  std::string displayFormat_;
  std::string editFormat_;
  int decimals_ = 0;
  int width_ = 0;
};

// N fields without decimals of up to 9 digits.
class TIntegerField : public TNumericField {
 public:
  TIntegerField(TTable* dataSet, std::string name, TFieldKind kind = TFieldKind::fkData);
  bool IsValidChar(std::string_view ch) const override;  // + - 0..9

 protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(std::string_view value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;  // rtl::Round (ties to even)
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(std::int32_t value) override;
  std::string GetText(bool displayText) const override;
};

// N fields with decimals (money) or wider than 9 digits.
class TFloatField : public TNumericField {
 public:
  TFloatField(TTable* dataSet, std::string name, TFieldKind kind = TFieldKind::fkData);
  // Display with the currency format (and the edit text fixed with the
  // currency decimals).
  bool Currency() const { return currency_; }
  void SetCurrency(bool on);
  // Significant digits of the general format, 2..15 (default 15).
  int Precision() const { return precision_; }
  void SetPrecision(int digits);
  // Writes outside [MinValue, MaxValue] raise kErrFieldRange; no check
  // while both are 0.
  double MinValue = 0.0;
  double MaxValue = 0.0;
  bool IsValidChar(std::string_view ch) const override;  // + - 0..9 E e and the decimal separator

 protected:
  std::string GetAsString() const override;  // FloatToStr, "" when null
  void SetAsStringImpl(std::string_view value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(std::int32_t value) override;
  std::string GetText(bool displayText) const override;

 private:
  bool currency_ = false;
  int precision_ = 15;
};

// L fields.
class TBooleanField : public TField {
 public:
  TBooleanField(TTable* dataSet, std::string name, TFieldKind kind = TFieldKind::fkData);

 protected:
  std::string GetAsString() const override;  // "True" / "False", "" when null
  void SetAsStringImpl(std::string_view value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool value) override;
  std::string GetText(bool displayText) const override;
  int DefaultWidth() const override { return 5; }
};

// D fields. Texts use the program-wide short date format ("dd.mm.yyyy").
class TDateField : public TField {
 public:
  TDateField(TTable* dataSet, std::string name, TFieldKind kind = TFieldKind::fkData);
  // The engine's Julian day number (30.12.1899 = 2415019); 0 = empty date.
  std::int32_t AsJulian() const;
  void SetAsJulian(std::int32_t julian);

 protected:
  std::string GetAsString() const override;  // "" for the empty date
  // "" or a text of blanks and date separators empties the field; else
  // rtl::StrToDate (EConvertError).
  void SetAsStringImpl(std::string_view value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatImpl(double value) override { SetAsDateTimeImpl(value); }
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(rtl::TDateTime value) override;
  std::string GetText(bool displayText) const override;
  int DefaultWidth() const override { return 10; }
};

// B fields and the base of memo fields: bytes without conversion.
class TBlobField : public TField {
 public:
  TBlobField(TTable* dataSet, std::string name, TFieldKind kind = TFieldKind::fkData);
  std::string AsBytes() const;
  void SetAsBytes(std::string_view bytes);
  std::uint32_t BlobSize() const;

 protected:
  TBlobField(TTable* dataSet, std::string name, TFieldType type, TFieldKind kind);
  std::string GetAsString() const override { return AsBytes(); }
  void SetAsStringImpl(std::string_view value) override { SetAsBytes(value); }
  // "(Blob)" / "(BLOB)" when not empty (memo fields: "(Memo)" / "(MEMO)").
  std::string GetText(bool displayText) const override;
  int DefaultWidth() const override { return 10; }
};

// M fields: text, converted between UTF-8 and the table's Windows-1252.
// Binary documents in a memo column go through AsBytes.
class TMemoField : public TBlobField {
 public:
  TMemoField(TTable* dataSet, std::string name, TFieldKind kind = TFieldKind::fkData);

 protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(std::string_view value) override;
};

}  // namespace db
