#include "core/service/HandOver.h"

#include "core/helpers/Helpers.h"
#include "core/records/RecordLayouts.h"
#include "core/service/Requests.h"
#include "platform/win16/GlobalMemory.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kelvo {
namespace {

constexpr std::size_t kPosSize = TPosUebernahme::Size;

// Where the hand-over file's lines and the nested handles lie in the blocks
// that come back with 3025: taken from the record layouts (a name a layout
// lacks does not build).
template <class R, std::size_t N>
constexpr std::pair<std::size_t, std::size_t> StrAt(const std::array<layout::Field<R>, N>& t, std::string_view name) {
  return {layout::Named(t, name).offset, layout::Named(t, name).n};
}
constexpr std::pair<std::size_t, std::size_t> kPosLines[] = {
    StrAt(layout::kPosUebernahme, "LIEFERANT"), StrAt(layout::kPosUebernahme, "MATNR"),
    StrAt(layout::kPosUebernahme, "ME"), StrAt(layout::kPosUebernahme, "KURZTEXT")};
constexpr std::size_t kPosText = layout::Named(layout::kPosUebernahme, "hText").offset;
constexpr std::size_t kFloskelText = layout::Named(layout::kFloskelUebernahme, "hText").offset;
constexpr std::size_t kFloskelFields = layout::Named(layout::kFloskelUebernahme, "hFields").offset;
constexpr std::size_t kAltMaterialText = layout::Named(layout::kAltMaterial, "hText").offset;
constexpr std::size_t kAltLeistungText = layout::Named(layout::kAltLeistung, "hText").offset;
constexpr std::size_t kAltJumboText = layout::Named(layout::kAltJumbo, "hText").offset;

bool IsPositionId(uint8_t c) { return c == 'M' || c == 'L' || c == 'J' || c == 'm' || c == 'l'; }

std::string PascalAt(const uint8_t* p, std::size_t offset, std::size_t capacity) {
  std::size_t len = p[offset] > capacity ? capacity : p[offset];
  return std::string(reinterpret_cast<const char*>(p + offset + 1), len);
}

uint16_t WordAt(const uint8_t* p, std::size_t offset) {
  return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}

[[noreturn]] void Fail(const std::string& path, int err) {
  throw std::runtime_error("Die Übergabedatei " + path + " kann nicht geschrieben werden: " + std::strerror(err));
}

void WriteAll(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".neu";
  // A fresh file of our own: whatever lies under the work name (a leftover,
  // or a link planted in a shared program directory) is replaced, never
  // written through.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      Fail(path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    Fail(path, err);
  }
}

void CreateEmptyIfMissing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) Fail(path, errno);
}

}  // namespace

void WriteHandOverFile(const std::string& path, win16::HGLOBAL block, win16::LPARAM requestNumber, int sender) {
  if (block == 0) {
    CreateEmptyIfMissing(path);
    return;
  }
  // Asked before the lock below, which takes the block over.
  const int owner = win16::GlobalOwner(block);
  if (owner == 0) return;  // not a block (any more): nothing to read or free
  if (owner != sender)
    throw std::runtime_error("Antwort 3025 mit dem Block " + std::to_string(block) +
                             " eines anderen Programms: er wird weder gelesen noch freigegeben.");
  const uint32_t size = win16::GlobalSize(block);
  auto* p = static_cast<const uint8_t*>(win16::GlobalLock(block));
  if (p == nullptr) return;  // not a block (any more): nothing to read or free

  std::string lines;
  bool position = false;
  std::vector<win16::HGLOBAL> nested;
  if (size >= kPosSize && IsPositionId(p[0])) {
    position = true;
    for (auto [offset, capacity] : kPosLines) lines += PascalAt(p, offset, capacity) + "\r\n";
    lines += static_cast<char>(p[0]);
    lines += "\r\n";
    nested.push_back(WordAt(p, kPosText));
  } else if (size >= kPosSize) {
    // Position-sized but no position: no word of it is taken for a handle,
    // which could name another live block.
  } else if (requestNumber == msg::Floskel && size >= TFloskelUebernahme::Size) {
    nested.push_back(WordAt(p, kFloskelText));
    nested.push_back(WordAt(p, kFloskelFields));
  } else if (requestNumber == msg::Material && size >= TAltMaterial::Size) {
    nested.push_back(WordAt(p, kAltMaterialText));
  } else if (requestNumber == msg::Leistung && size >= TAltLeistung::Size) {
    nested.push_back(WordAt(p, kAltLeistungText));
  } else if (requestNumber == msg::Jumbo && size >= TAltJumbo::Size) {
    nested.push_back(WordAt(p, kAltJumboText));
  }

  // Free everything before a write error can leave the function. A nested
  // handle is a word of the record: it is freed only when it names a block
  // of the sender, never a live block of someone else.
  for (win16::HGLOBAL h : nested)
    if (h != 0 && h != block) FreeSentGlobal(h, sender);
  FreeGlobal(block);

  if (position) WriteAll(path, lines);
}

}  // namespace kelvo
