#pragma once
// Merge fields ("Datenfelder") of the standard phrases: stretches of a text
// that the text control keeps as fields and the suite fills from data when
// the phrase is used (own firm, recipient, dates, currency).
//
// The field list travels as an array of 65-byte records: memo TXFIELDS
// beside the document, and the block of the phrase hand-over. Record i
// (counted from 1) lies at (i - 1) * 65 and describes the control's field
// with id i; type 0 is a free slot. Layout, little endian:
//   +0  7 bytes  reserved, written 0
//   +7  long     end position of the field's text (1228)
//   +11 s[48]    parameter: length byte and up to 48 characters, ANSI
//   +60 long     start position of the field's text (1228)
//   +64 byte     type: the catalogue id below
// Sizes are 16-bit in the suite, so an array holds at most 504 records.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/Types.h"

namespace kelvo {
struct TAdressUebernahme;
class TKeIniFile;
class TKeOptions;
}  // namespace kelvo

namespace txt {

using win16::HWND;

inline constexpr std::size_t kFieldRecordSize = 65;
inline constexpr uint16_t kMaxFields = 504;
inline constexpr std::size_t kFieldParamMax = 48;

// One record, parameter as UTF-8.
struct TxFieldRecord {
  int32_t end = 0;
  std::string parameter;
  int32_t start = 0;
  uint8_t type = 0;

  // Reads 65 bytes; a length byte above 48 (another program's record) is
  // clamped to 48, so the parameter never runs into the start and type.
  static TxFieldRecord Decode(std::span<const uint8_t, kFieldRecordSize> bytes);
  // Writes 65 bytes: reserved and unused parameter bytes 0, the parameter
  // converted to ANSI and cut to 48 bytes.
  void Encode(std::span<uint8_t, kFieldRecordSize> out) const;
  bool operator==(const TxFieldRecord&) const = default;
};

// ---- the field catalogue
enum FieldKind : uint8_t { kFieldFixed = 0, kFieldValue = 1, kFieldDayOffset = 2 };
enum FieldFlags : uint8_t { kFlagDate = 16, kFlagAmount = 32, kFlagPercent = 64 };

struct FieldInfo {
  uint8_t group = 0;
  uint8_t kind = 0;
  uint8_t flags = 0;
  const char* name = "";  // UTF-8; "" for ids not in the catalogue
};
// The catalogue entry of an id (an empty name for ids it does not list).
FieldInfo FieldCatalogue(int id);
// Names; 51, 92 and 94 use the options' "Umsatzsteuer_Text" ("Umsatzsteuer"
// without options).
std::string FieldName(int id);
// The name with the parameter in place of "??" (53, 75..78, 86..89); 53 with
// a value of 0 gives "Skonto %"; 74 is the parameter itself.
std::string FieldNameWithParameter(int id, std::string_view parameter);
// "System", "Anwender", "Empfänger", "Floskel", "Mahnung", "Vertrag",
// "Position", "Text"; "" for ids not in the catalogue.
std::string FieldGroupName(int id);

enum class TFeldBereich { fb_Floskel, fb_Mahnung, fb_Vertrag, fb_Text };

// A number as the suite writes a "%f" parameter: two decimals and the
// German decimal comma ("2,00"), whatever the program-wide settings say,
// because other programs read TXFIELDS.
std::string FieldValueText(double value);

// What the field texts are made of. Set by the phrase form while it shows
// (not owned); nullptr otherwise: then the own-firm fields show their names
// in braces, and options are read with their defaults.
inline kelvo::TKeIniFile* FieldsMainIni = nullptr;
inline kelvo::TKeOptions* FieldsOptions = nullptr;

// The light grey of the fields when no options are there.
inline constexpr int32_t kDefaultFieldColor = 12632256;

class TTXFields {
 public:
  explicit TTXFields(HWND textWindow);
  ~TTXFields();
  TTXFields(const TTXFields&) = delete;
  TTXFields& operator=(const TTXFields&) = delete;

  HWND TextWindow() const { return textWindow_; }
  // The recipient (nullptr: the request named no customer); not owned.
  const kelvo::TAdressUebernahme* Adresse = nullptr;
  kelvo::TAdressUebernahme* EditableAdresse = nullptr;  // the same, for edits through EditField

  // ---- the array
  // Takes a TXFIELDS memo or hand-over block: count = length div 65, at most
  // 504; every record is normalised (reserved bytes 0, parameter clamped).
  void Load(std::string_view bytes);
  void Free();
  // The array as stored (DataSize bytes).
  std::string Data() const;
  uint16_t Count() const { return static_cast<uint16_t>(records_.size()); }
  std::size_t DataSize() const { return records_.size() * kFieldRecordSize; }
  bool IsField(int id) const;
  // The record of an id (nullopt outside 1..count).
  std::optional<TxFieldRecord> Record(int id) const;

  // Inserts a field of the record's type and parameter at the caret and
  // returns its id (0 when the control has no free id or reports one
  // outside 1..504: nothing is stored then).
  int InsertField(TxFieldRecord& record);
  // Grows the array to ID records when needed (new ones free) and copies
  // RECORD (a free slot for nullptr) into slot ID. Ids outside 1..504 are
  // refused (false).
  bool StoreField(const TxFieldRecord* record, int id);
  void ClearField(int id);
  void UpdateAllFields();
  void UpdateField(int id);
  void ShowFieldNames();
  void MarkAllFields();

  // Selects the field's text and returns the window holding its start.
  // With SHOWDIALOG the option pop-up (OptionDialog) decides; CHANGED tells
  // whether the field's parameter or the address changed.
  HWND EditField(int id, bool showDialog, bool& changed);

  // Pasted fields: QueueField on 1811, ProcessQueuedFields when 5670 comes.
  void QueueField(int id);
  void ProcessQueuedFields(TFeldBereich area);
  const std::deque<int>& Queue() const { return queue_; }

  // "Datenfeld[: group - name]" and with Shift "   ID: i/n  Pos: s - e".
  void GetFieldStatusText(std::string& text, int id) const;
  std::string ComputeFieldText(int type, std::string_view parameter) const;

  HWND FindCaretPart() const;
  void SetCaretToPosition(int32_t position);
  void CollapseSelection();

  // ---- the dialogs (Part of the field dialogs' unit), replaceable in tests.
  // The option pop-up of one field: gets the field and the record, returns
  // 6 (delete), 1 (OK: the record and, for address fields, TEXT changed)
  // or 2 (cancel).
  struct OptionRequest {
    int id = 0;
    TxFieldRecord record;
    bool hasParams = false;
    int offset = 0;               // kind 2
    double value = 0;             // 53, 86
    std::string text;             // address fields, UTF-8
    int maxTextLength = 0;
  };
  std::function<int(OptionRequest&)> OptionDialog;
  // The question for a pasted field: 1 new type, 6 delete keeping the text,
  // 7 delete with its text.
  std::function<int(int id)> InsertQuestion;
  // The selection form: returns true when confirmed, with the record filled
  // (type and parameter); PRESELECTED is the type found in the text.
  std::function<bool(TFeldBereich area, int preselected, TxFieldRecord& record)> SelectField;

  // The width of each recipient field in the hand-over record (0: not an
  // address text).
  static int AddressFieldWidth(int id);
  static bool FieldHasParams(int id, bool haveAddress);

 private:
  void SetFieldTexts(int from, int to, bool names);
  void ReadPosition(int id, TxFieldRecord& record) const;
  std::string AddressText(int id) const;
  void SetAddressText(int id, const std::string& text);
  int32_t FieldColor() const;

  HWND textWindow_;
  std::vector<TxFieldRecord> records_;
  std::deque<int> queue_;
  bool processing_ = false;
};

}  // namespace txt
