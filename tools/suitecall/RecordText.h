#pragma once
// The records of the suite as text, for suitecall: building one from
// field=value assignments, and showing one field by field and as hex.
#include "platform/suitelink/SuiteLink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace suitecall {

enum class RecordType {
  TFormRequest,
  TAdressUebernahme,
  TPosUebernahme,
  TFloskelUebernahme,
  TDokumentUebernahme,
  TBestellEintrag,
  TAltMaterial,
  TAltLeistung,
  TAltJumbo,
};

// By name (any case); nothing for an unknown name.
std::optional<RecordType> RecordTypeByName(std::string_view name);
// The hand-over record a reply block of this size holds: 608 address, 337
// position, 412 document, 62 phrase; nothing for other sizes.
std::optional<RecordType> RecordTypeBySize(std::size_t size);
std::string_view RecordName(RecordType t);
std::size_t RecordSize(RecordType t);
std::string RecordNames();  // all, separated by blanks

// Fills rec.Record() (of at least the type's size; bytes already there,
// e.g. from a file, are the starting point) with the assignments
// "FIELD=value". Strings are UTF-8, numbers in C notation, Booleans 0/1.
// A far-pointer field (FilterText, KundeNr) takes the text of its string,
// which is placed behind the record; "@0x..." gives the raw pointer instead.
// A text longer than its field (in Windows characters) is refused, never
// cut. On failure returns false with a German message in *error.
bool BuildRecord(RecordType t, const std::vector<std::string>& assignments, suitelink::SharedRecord& rec,
                 std::string* error);

// "FIELD=value" lines of the record in bytes (at least the type's size).
std::string DecodeRecord(RecordType t, std::span<const uint8_t> bytes);

// The text of a long-text block (hText): a formatted document as its plain
// text, paragraphs separated by LF; plain Windows-1252 text converted to
// UTF-8 (up to a zero byte, CR LF as LF). Nothing for bytes that are
// neither (a damaged document, binary data).
std::optional<std::string> LongText(std::span<const uint8_t> bytes);

// Offset, 16 bytes in hex and their printable characters, per line.
std::string HexDump(std::span<const uint8_t> bytes);

}  // namespace suitecall
