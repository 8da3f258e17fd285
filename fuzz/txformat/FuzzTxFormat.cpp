// Feeds arbitrary bytes to the long-text document reader. Besides "no crash,
// no undefined behaviour": a document the reader accepts can be written,
// read again and written to the same bytes. The same bytes also go through
// the metafile reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/textcontrol/format/TxFormat.h"
#include "platform/textcontrol/format/Wmf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  // The metafile reader sees the same bytes: pictures inserted from files.
  txf::WmfPicture wmf;
  if (txf::ReadWmf(in, wmf) && (wmf.width <= 0 || wmf.height <= 0)) std::abort();
  txf::Document doc;
  // The checksum would stop almost every mutation at the door: when byte 12
  // is odd the fuzzer's bytes get a correct checksum first, so the chunk
  // parser sees them.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 16 && (data[12] & 1)) {
    uint32_t total = static_cast<uint32_t>(data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<uint32_t>(data[7]) << 24));
    if (total >= 16 && total <= size) {
      bytes[12] = 0;
      uint32_t crc = txf::Crc32(std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + 16, total - 16));
      for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    }
  }
  (void)in;
  if (txf::Read(bytes, doc) != txf::ReadError::None) return 0;
  std::string again = txf::Write(doc);
  txf::Document second;
  if (txf::Read(again, second) != txf::ReadError::None) std::abort();
  if (txf::Write(second) != again) std::abort();
  (void)txf::IsFormattedDocument(in);
  (void)txf::WordAt14(in);
  return 0;
}
