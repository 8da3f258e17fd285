/*
 * Serialises a Document to a checksummed byte string and reads it back. Write puts a fixed header
 * in front of tagged, length-prefixed chunks for settings, formats, paragraphs and pictures, then
 * patches total length and checksum into the header. Read goes the other way in stages: header,
 * length and checksum first, then each chunk through a Reader confined to its bytes, and last the
 * references between runs, formats, pictures and fields. The caller's Document is replaced only
 * when all stages pass. Three small functions at the end judge raw bytes by their header words
 * without parsing.
 */
#include "platform/textcontrol/format/TxFormat.h"

#include <array>
#include <cstring>
#include <limits>
#include <set>

namespace txf {

namespace {

// The numbers are stored in files and also index seen in Read, so existing ones must not change. A
// new tag needs a larger seen array and a wider range test there.
enum Tag : uint16_t { kSettings = 1, kFormats = 2, kParagraphs = 3, kPictures = 4 };

// Appends little-endian values by shifting, so the result does not depend on the host's byte
// order: 0x12345678 becomes 78 56 34 12. The patch methods overwrite bytes already written and do
// not check the position.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // The prefix counts bytes and no terminator follows, so picture data may contain zeros. "Arial"
  // takes 4 + 5 = 9 bytes.
  void Str(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  std::size_t Size() const { return out_.size(); }
  void PatchU32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void PatchU16(std::size_t at, uint16_t v) {
    out_[at] = static_cast<char>(v & 0xFF);
    out_[at + 1] = static_cast<char>(v >> 8);
  }
  // Returns the position of the length field, not of the tag; EndChunk needs exactly this value
  // once the body is complete.
  std::size_t BeginChunk(uint16_t tag) {
    U16(tag);
    std::size_t at = Size();
    U32(0);
    return at;
  }
  // The 4 takes out the length field itself, leaving the body alone. For the settings chunk the
  // field is at 18 and the end at 46, so 46 - 18 - 4 = 24, the size of six 32-bit values.
  void EndChunk(std::size_t at) { PatchU32(at, static_cast<uint32_t>(Size() - at - 4)); }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Bounds-checked reading; every failure latches and later reads yield 0.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool Ok() const { return ok_; }
  std::size_t Left() const { return ok_ ? b_.size() - pos_ : 0; }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return b_[pos_++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(b_[pos_] | (b_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  // Two statements fix the order of the halves; in one expression the compiler could evaluate the
  // high half first. If only two bytes are left, the low half is still returned, so the value
  // counts only while Ok() holds.
  uint32_t U32() {
    uint32_t lo = U16();
    uint32_t hi = U16();
    return lo | (hi << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // The length is checked against the bytes left before the string is built, so a damaged length
  // cannot cause a huge allocation.
  std::string Str() {
    uint32_t n = U32();
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  // A count of items of at least MINSIZE bytes each: more than the bytes
  // left can hold is damage, not a reason to allocate.
  uint32_t Count(std::size_t minSize) {
    uint32_t n = U32();
    // Dividing avoids the overflow that n * minSize could have. With 100 bytes left and items of
    // 16, a count of 6 passes and 7 fails.
    if (ok_ && minSize > 0 && n > Left() / minSize) ok_ = false;
    return ok_ ? n : 0;
  }
  // Moves this reader past all n bytes at once, however much the returned reader consumes. The two
  // latch failures separately, so Read has to test both.
  Reader Sub(std::size_t n) {
    if (!Need(n)) return Reader({});
    Reader r(b_.subspan(pos_, n));
    pos_ += n;
    return r;
  }
  void Fail() { ok_ = false; }

 private:
  // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + n could for a large
  // n.
  bool Need(std::size_t n) {
    if (!ok_ || b_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const uint8_t> b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The lead byte fixes the length of a sequence and each following byte must have the form
// 10xxxxxx. C3 A4 passes as a pair; a lone C3 at the end fails because one byte is left and two
// are needed.
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                    : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Text runs carry no paragraph breaks and no control characters but TAB
// and the line break inside a paragraph (U+2028 in Qt, LF here).
bool CleanText(std::string_view s) {
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters
    // without this cast.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n') return false;
  }
  return ValidUtf8(s);
}

}  // namespace

// Counts text in bytes, not characters, and a picture as 1. Two paragraphs, one with "ab" and one
// with a picture, give 2 + 1 + 1 = 4. Write stores this number in the header and Read recomputes
// it, so changing the rule makes existing files fail.
std::size_t Document::ContentCount() const {
  std::size_t n = 0;
  for (const auto& p : paragraphs)
    for (const auto& r : p.runs) n += r.kind == Run::Picture ? 1 : r.text.size();
  // Paragraph breaks between paragraphs are content as well: two empty
  // lines are not an empty document.
  if (paragraphs.size() > 1) n += paragraphs.size() - 1;
  return n;
}

const char* ReadErrorText(ReadError e) {
  switch (e) {
    case ReadError::None: return "";
    case ReadError::TooShort: return "Das Textdokument ist unvollständig.";
    case ReadError::NotOurs: return "Die Daten sind kein Textdokument.";
    case ReadError::Version: return "Das Textdokument hat eine neuere Formatversion.";
    case ReadError::Checksum: return "Das Textdokument ist beschädigt (Prüfsumme).";
    case ReadError::Damaged: return "Das Textdokument ist beschädigt.";
  }
  return "";
}

// The common reflected CRC-32, with its table built once on the first call. Empty input gives 0,
// and the ASCII digits 1 to 9 give the well-known check value 0xCBF43926.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Does not validate the document: one without formats or paragraphs, or with an alignment outside
// 1 to 3, is written but refused by Read. The order and width of the fields must match Read
// exactly.
std::string Write(const Document& doc) {
  Writer w;
  w.U16(kFirstWord);
  w.U16(kHeaderSize);
  w.U32(0);  // total length, patched
  w.U32(0);  // checksum, patched
  w.U16(0);  // flags
  std::size_t count = doc.ContentCount();
  // Saturates instead of truncating: a count of 65536 cut to 16 bits would be 0 and make a full
  // document look empty.
  w.U16(static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count));

  std::size_t c = w.BeginChunk(kSettings);
  const Settings& s = doc.settings;
  for (int32_t v : {s.pageWidth, s.pageHeight, s.marginLeft, s.marginTop, s.marginRight, s.marginBottom})
    w.U32(static_cast<uint32_t>(v));
  w.EndChunk(c);

  c = w.BeginChunk(kFormats);
  w.U32(static_cast<uint32_t>(doc.formats.size()));
  for (const auto& f : doc.formats) {
    w.U16(f.flags);
    w.U16(f.size20);
    w.U32(f.color);
    w.U32(f.background);
    w.Str(f.face);
  }
  w.EndChunk(c);

  c = w.BeginChunk(kParagraphs);
  w.U32(static_cast<uint32_t>(doc.paragraphs.size()));
  for (const auto& p : doc.paragraphs) {
    w.U8(p.align);
    w.U16(p.frameFlags);
    w.U16(p.frameWidth);
    w.U16(p.frameDistance);
    w.U32(static_cast<uint32_t>(p.runs.size()));
    for (const auto& r : p.runs) {
      w.U8(r.kind);
      w.U16(r.format);
      w.U16(r.fieldId);
      w.U16(r.fieldAttr);
      if (r.kind == Run::Picture)
        w.U16(r.picture);
      else
        w.Str(r.text);
    }
  }
  w.EndChunk(c);

  c = w.BeginChunk(kPictures);
  w.U32(static_cast<uint32_t>(doc.pictures.size()));
  for (const auto& p : doc.pictures) {
    w.U16(p.id);
    w.Str(p.format);
    w.U32(p.widthTwips);
    w.U32(p.heightTwips);
    w.U16(p.scaleX);
    w.U16(p.scaleY);
    w.U16(p.attr);
    w.Str(p.name);
    w.Str(p.data);
  }
  w.EndChunk(c);

  std::string& out = w.Out();
  // Offsets 4 and 8 are the two zeros written above. The length includes the header, while the
  // checksum covers only what follows it, so patching the header does not disturb it.
  w.PatchU32(4, static_cast<uint32_t>(out.size()));
  uint32_t crc = Crc32(std::span(reinterpret_cast<const uint8_t*>(out.data()) + kHeaderSize, out.size() - kHeaderSize));
  w.PatchU32(8, crc);
  // out is a reference to the writer's member, so without the move the whole string would be
  // copied.
  return std::move(out);
}

ReadError Read(std::span<const uint8_t> bytes, Document& out) {
  if (bytes.size() < kHeaderSize) return ReadError::TooShort;
  Reader h(bytes.first(kHeaderSize));
  uint16_t first = h.U16();
  uint16_t headerSize = h.U16();
  uint32_t total = h.U32();
  uint32_t crc = h.U32();
  h.U16();  // flags: none defined in version 1
  uint16_t count = h.U16();
  // The high byte of the first word identifies the format and the low byte is its version, which
  // is why a newer version gets its own error while a foreign high byte or version 0 does not.
  if ((first >> 8) != (kFirstWord >> 8) || headerSize != kHeaderSize) return ReadError::NotOurs;
  if ((first & 0xFF) > kFormatVersion) return ReadError::Version;
  if ((first & 0xFF) == 0) return ReadError::NotOurs;
  // A total below the header size would wrap the subtraction that cuts out the body. Bytes beyond
  // total are ignored.
  if (total < kHeaderSize || total > kMaxDocumentSize) return ReadError::Damaged;
  if (total > bytes.size()) return ReadError::TooShort;
  auto body = bytes.subspan(kHeaderSize, total - kHeaderSize);
  if (Crc32(body) != crc) return ReadError::Checksum;

  Document doc;
  // The lists must start empty whatever a fresh Document contains, because runs refer to formats
  // by index and a leftover entry would shift them.
  doc.formats.clear();
  doc.paragraphs.clear();
  bool seen[5] = {};
  Reader r(body);
  while (r.Ok() && r.Left() > 0) {
    uint16_t tag = r.U16();
    uint32_t len = r.U32();
    Reader c = r.Sub(len);
    if (!r.Ok()) return ReadError::Damaged;
    if (tag >= 1 && tag <= 4) {
      // Known chunks may come in any order but only once; a second one would append to the lists
      // of the first.
      if (seen[tag]) return ReadError::Damaged;
      seen[tag] = true;
    }
    switch (tag) {
      case kSettings: {
        Settings& s = doc.settings;
        for (int32_t* v : {&s.pageWidth, &s.pageHeight, &s.marginLeft, &s.marginTop, &s.marginRight, &s.marginBottom})
          *v = c.I32();
        break;
      }
      case kFormats: {
        // The smallest format has 2 + 2 + 4 + 4 bytes plus 4 for the length of an empty face, 16
        // in all. The minimum sizes below are derived likewise and must follow any change to the
        // layout.
        uint32_t n = c.Count(16);
        // Runs store their format index in 16 bits.
        if (n > 0xFFFF) return ReadError::Damaged;
        for (uint32_t i = 0; i < n && c.Ok(); ++i) {
          CharFormat f;
          f.flags = c.U16();
          f.size20 = c.U16();
          f.color = c.U32() & 0x00FFFFFF;
          f.background = c.U32() & 0x00FFFFFF;
          f.face = c.Str();
          if (f.face.size() > 255 || !CleanText(f.face)) return ReadError::Damaged;
          doc.formats.push_back(std::move(f));
        }
        break;
      }
      case kParagraphs: {
        uint32_t n = c.Count(11);
        for (uint32_t i = 0; i < n && c.Ok(); ++i) {
          Paragraph p;
          p.align = c.U8();
          p.frameFlags = c.U16();
          p.frameWidth = c.U16();
          p.frameDistance = c.U16();
          // The smallest run is a picture: 1 + 2 + 2 + 2 bytes and a 2-byte picture id make 9.
          uint32_t runs = c.Count(9);
          for (uint32_t k = 0; k < runs && c.Ok(); ++k) {
            Run run;
            uint8_t kind = c.U8();
            if (kind > Run::Picture) return ReadError::Damaged;
            run.kind = static_cast<Run::Kind>(kind);
            run.format = c.U16();
            run.fieldId = c.U16();
            run.fieldAttr = c.U16();
            if (run.kind == Run::Picture)
              run.picture = c.U16();
            else
              run.text = c.Str();
            if (run.kind == Run::Text && !CleanText(run.text)) return ReadError::Damaged;
            p.runs.push_back(std::move(run));
          }
          if (p.align < 1 || p.align > 3) return ReadError::Damaged;
          doc.paragraphs.push_back(std::move(p));
        }
        break;
      }
      case kPictures: {
        uint32_t n = c.Count(28);
        for (uint32_t i = 0; i < n && c.Ok(); ++i) {
          Picture p;
          p.id = c.U16();
          p.format = c.Str();
          p.widthTwips = c.U32();
          p.heightTwips = c.U32();
          p.scaleX = c.U16();
          p.scaleY = c.U16();
          p.attr = c.U16();
          p.name = c.Str();
          p.data = c.Str();
          if (p.format.size() > 16 || !CleanText(p.format) || p.name.size() > 1024 || !CleanText(p.name))
            return ReadError::Damaged;
          doc.pictures.push_back(std::move(p));
        }
        break;
      }
      default:
        break;  // a chunk of a later revision of version 1: skipped
    }
    // Loops stop quietly when the chunk's reader fails, possibly after storing a half-read item;
    // this test then discards everything.
    if (!c.Ok()) return ReadError::Damaged;
  }
  // Settings and pictures may be absent; without a settings chunk the defaults of Document stay in
  // force.
  if (!r.Ok() || !seen[kFormats] || !seen[kParagraphs]) return ReadError::Damaged;
  if (doc.formats.empty() || doc.paragraphs.empty()) return ReadError::Damaged;

  // Cross references: formats, picture ids (unique, each used once), field
  // ids in range and each field one unbroken stretch.
  std::set<uint16_t> pictureIds;
  for (const auto& p : doc.pictures) {
    if (p.id == 0 || !pictureIds.insert(p.id).second) return ReadError::Damaged;
  }
  std::set<uint16_t> usedPictures, closedFields;
  uint16_t openField = 0;
  for (const auto& p : doc.paragraphs) {
    for (const auto& run : p.runs) {
      if (run.format >= doc.formats.size()) return ReadError::Damaged;
      if (run.fieldId > kMaxFieldId) return ReadError::Damaged;
      if (run.kind == Run::Picture) {
        if (!pictureIds.count(run.picture) || !usedPictures.insert(run.picture).second) return ReadError::Damaged;
      }
      // A change of id closes the open field for good: the ids 3, 3, 0, 3 fail at the last run,
      // while 3, 3, 5 pass. openField is kept across paragraphs, so a field may span a paragraph
      // break.
      if (run.fieldId != openField) {
        if (openField != 0) closedFields.insert(openField);
        if (run.fieldId != 0 && closedFields.count(run.fieldId)) return ReadError::Damaged;
        openField = run.fieldId;
      }
    }
  }
  // The summary word must agree, so that a reader that looks only at the
  // header (the emptiness rule) and one that reads the document agree.
  std::size_t content = doc.ContentCount();
  // Must saturate just as Write does, or large documents would be refused.
  uint16_t expect = static_cast<uint16_t>(content > 0xFFFF ? 0xFFFF : content);
  if (count != expect) return ReadError::Damaged;
  out = std::move(doc);
  return ReadError::None;
}

// Missing bytes count as 0, so empty input gives 0 and a single byte gives its own value.
uint16_t FirstWord(std::span<const uint8_t> b) {
  return static_cast<uint16_t>((b.size() > 0 ? b[0] : 0) | ((b.size() > 1 ? b[1] : 0) << 8));
}

// This is the content count from the header; 0 means either an empty document or fewer than 16
// bytes.
uint16_t WordAt14(std::span<const uint8_t> b) {
  if (b.size() < 16) return 0;
  return static_cast<uint16_t>(b[14] | (b[15] << 8));
}

// Accepts high bytes 1 to 3, a wider range than the single one Read takes, so true does not
// promise that Read succeeds. Text starting with "AB" gives 0x4241 = 16961 and is turned down.
bool IsFormattedDocument(std::span<const uint8_t> b) {
  uint16_t w = FirstWord(b);
  return w >= 256 && w <= 1023;
}

}  // namespace txf
