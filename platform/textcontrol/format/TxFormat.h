#pragma once
// The suite's long-text document format ("TXD", version 1), without Qt.
//
// This is what the text control writes for message 2024 and reads for 2027,
// and what the memo field TXDATA holds. FORMAT.md beside the text control
// describes the bytes; this header is the model and the two directions.
//
// The reader takes an explicit length and checks every count, length,
// index and the checksum before it builds anything: documents come from
// memo files that other programs write. A damaged or foreign document is
// an error, never a partial read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txf {

inline constexpr uint16_t kFormatVersion = 1;
// First word: high byte 1 (a formatted document for every reader of the
// suite; 3 would never count as empty), low byte the format version.
inline constexpr uint16_t kFirstWord = 0x0100 | kFormatVersion;
inline constexpr uint16_t kHeaderSize = 16;
// Upper bounds that keep a hostile document from asking for huge memory.
inline constexpr uint32_t kMaxDocumentSize = 64u * 1024 * 1024;
inline constexpr uint16_t kMaxFieldId = 504;

// Character format flags.
inline constexpr uint16_t kBold = 0x0001;
inline constexpr uint16_t kItalic = 0x0002;
inline constexpr uint16_t kUnderline = 0x0004;
inline constexpr uint16_t kStrikeOut = 0x0008;
inline constexpr uint16_t kHasBackground = 0x0010;

struct CharFormat {
  uint16_t flags = 0;
  uint16_t size20 = 200;       // font size in twentieths of a point
  uint32_t color = 0;          // COLORREF 0x00BBGGRR
  uint32_t background = 0;     // valid with kHasBackground
  std::string face = "Arial";  // UTF-8
  bool operator==(const CharFormat&) const = default;
};

struct Run {
  enum Kind : uint8_t { Text = 0, Picture = 1 };
  Kind kind = Text;
  uint16_t format = 0;     // index into Document::formats
  uint16_t fieldId = 0;    // 0 = not part of a merge field, else 1..504
  uint16_t fieldAttr = 0;  // the field's attribute word (message 1230)
  std::string text;        // UTF-8, no paragraph breaks (Text runs)
  uint16_t picture = 0;    // Picture runs: the picture's id
};

struct Paragraph {
  uint8_t align = 1;  // 1 left, 2 right, 3 centre (message 1155)
  uint16_t frameFlags = 0;  // as message 1153 reads them
  uint16_t frameWidth = 0;  // twips
  uint16_t frameDistance = 0;
  std::vector<Run> runs;
};

struct Picture {
  uint16_t id = 0;       // 1.. (the object index of the notifications)
  std::string format;    // image format of DATA ("png", "bmp", ...)
  uint32_t widthTwips = 0;   // natural size
  uint32_t heightTwips = 0;
  uint16_t scaleX = 100;     // percent
  uint16_t scaleY = 100;
  uint16_t attr = 0;
  std::string name;      // the file it came from (UTF-8), informational
  std::string data;      // the encoded image
};

struct Settings {
  int32_t pageWidth = 0;  // twips; 0 = not set
  int32_t pageHeight = 0;
  int32_t marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
};

struct Document {
  Settings settings;
  std::vector<CharFormat> formats{CharFormat{}};
  std::vector<Paragraph> paragraphs{Paragraph{}};
  std::vector<Picture> pictures;
  // Characters of text runs plus pictures (what word 14 summarises).
  std::size_t ContentCount() const;
};

enum class ReadError {
  None,
  TooShort,    // fewer bytes than the header or than the stated length
  NotOurs,     // first word or header size is not this format
  Version,     // a later version of this format
  Checksum,    // bytes changed after writing
  Damaged,     // a count, length or index out of range
};
// German text of an error, for messages.
const char* ReadErrorText(ReadError e);

std::string Write(const Document& doc);
// Reads the document at the start of BYTES (trailing bytes are ignored).
// On success OUT holds it and None is returned; otherwise OUT is unchanged.
ReadError Read(std::span<const uint8_t> bytes, Document& out);
inline ReadError Read(std::string_view bytes, Document& out) {
  return Read(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), out);
}

// ---- rules the suite's programs apply to raw memo bytes
// The first little-endian word; bytes missing count as 0.
uint16_t FirstWord(std::span<const uint8_t> bytes);
// The word at byte 14; 0 when the data is shorter than 16 bytes.
uint16_t WordAt14(std::span<const uint8_t> bytes);
// A formatted document: first word 256..1023. Everything else is plain text.
bool IsFormattedDocument(std::span<const uint8_t> bytes);
inline bool IsFormattedDocument(std::string_view b) {
  return IsFormattedDocument(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace txf
