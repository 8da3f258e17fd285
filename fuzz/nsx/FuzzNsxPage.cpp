// Decodes arbitrary bytes as an NSX leaf page. Byte 0 is the key length,
// byte 1 chooses the trail byte (blank or 0), byte 2 whether a previous key
// follows (then key-length bytes of it); the rest is the page.
//
// Checks beyond "no crash, no undefined behaviour": a page that decodes is
// encoded again from its keys and decodes to the same keys.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/xbase/index/NsxPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xb::nsx;
  if (size < 3) return 0;
  const int kl = 1 + data[0] % 250;
  const std::uint8_t trail = (data[1] & 1) ? ' ' : 0;
  std::size_t at = 3;
  std::vector<std::uint8_t> pred;
  if (data[2] & 1) {
    pred.assign(static_cast<std::size_t>(kl), trail);
    for (std::size_t i = 0; i < pred.size() && at < size; ++i) pred[i] = data[at++];
  }
  std::vector<std::uint8_t> page(kPageSize, 0);
  std::memcpy(page.data(), data + at, std::min<std::size_t>(size - at, kPageSize));
  LeafKeys keys;
  if (!DecodeLeaf(page.data(), kl, trail, pred.empty() ? nullptr : pred.data(), keys)) return 0;
  const std::size_t n = keys.recs.size();
  if (n == 0 || keys.recLen < 1 || keys.recLen > 4) return 0;
  // encode again with the same record size (record numbers fit it by construction)
  std::vector<std::uint8_t> again(kPageSize, 0);
  again[0] = kTypeLeaf;
  again[1] = static_cast<std::uint8_t>(keys.recLen);
  again[2] = static_cast<std::uint8_t>(n);
  again[3] = static_cast<std::uint8_t>(n >> 8);
  int off = kLeafHeader;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* k = keys.keys.data() + i * static_cast<std::size_t>(kl);
    const std::uint8_t* p = i == 0 ? (pred.empty() ? nullptr : pred.data()) : k - kl;
    const int w = EncodeLeafKey(again.data() + off, kPageSize - off, k, p, keys.recs[i], keys.recLen, kl, trail);
    if (w < 0) return 0;  // stored uncompressed runs can be longer than ours
    off += w;
  }
  again[4] = static_cast<std::uint8_t>(off);
  again[5] = static_cast<std::uint8_t>(off >> 8);
  LeafKeys back;
  if (!DecodeLeaf(again.data(), kl, trail, pred.empty() ? nullptr : pred.data(), back)) std::abort();
  if (back.keys != keys.keys || back.recs != keys.recs || back.usedEnd != off) std::abort();
  return 0;
}
