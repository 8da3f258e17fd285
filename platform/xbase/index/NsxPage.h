#pragma once
// The NSX page codecs: leaf pages with compressed keys and branch pages with
// full keys. Internal to the index library (used by the Nsx*.cpp files, its
// tests and the page-reader fuzz target); callers use Nsx.h.
//
// Leaf page: byte 0 node type (2 leaf, | 1 root), byte 1 record-number size
// R (1..4), bytes 2-3 key count, bytes 4-5 end of the used area, then per key:
//   recno (R bytes), size (1 byte: R + 2 + data length, or R + 1 when the key
//   equals the previous key; 0 stands for 256), dup (1 byte: number of
//   leading bytes shared with the previous key), data.
// When dup + data length == key length the data is the rest of the key as
// is; otherwise it is run-length coded (FF n c = n times c, FF 01 = FF) and
// the key is filled up with the tag's trail byte (blank for character keys,
// 0 otherwise). The "previous key" of a leaf's first key is the key before
// it in the tag's order: the separator in a branch above.
//
// Branch page: byte 0 type (0, | 1 root), byte 1 unused (4), bytes 2-3 key
// count n, bytes 4-7 the page with the lowest keys, then n times: page with
// the keys above this one (4), recno (4), key (key length bytes).
#include <cstdint>
#include <vector>

namespace xb::nsx {

constexpr int kPageSize = 1024;
constexpr int kLeafHeader = 6;
constexpr int kBranchHeader = 8;
constexpr std::uint8_t kTypeBranch = 0;
constexpr std::uint8_t kTypeRoot = 1;
constexpr std::uint8_t kTypeLeaf = 2;
constexpr std::uint8_t kTypeFree = 'f';

// Number of keys a branch page holds for the key length.
inline int BranchCapacity(int keyLength) { return (kPageSize - kBranchHeader) / (keyLength + 8); }

// Smallest record-number size for recno (the format uses at least 2).
inline int RecLenFor(std::uint32_t maxRec) {
  return maxRec < 0x10000U ? 2 : (maxRec < 0x1000000U ? 3 : 4);
}

// Appends one encoded leaf key at dst (room: avail bytes). pred is the raw
// previous key (or nullptr: no compression against it). Returns the bytes
// written, or -1 when the key does not fit. `firstDup` (optional) receives
// whether the encoding depends on pred.
int EncodeLeafKey(std::uint8_t* dst, int avail, const std::uint8_t* key, const std::uint8_t* pred,
                  std::uint32_t recno, int recLen, int keyLength, std::uint8_t trail,
                  bool* dependsOnPred = nullptr);

// Decoded keys of one leaf page: raw key bytes n * keyLength and recnos.
struct LeafKeys {
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> recs;
  int recLen = 0;
  bool firstDependsOnPred = false;
  int usedEnd = 0;  // offset after the last key
};

// Decodes a leaf page. pred: raw previous key, or nullptr (a trail-filled
// key stands in). Returns false when the page breaks the layout rules
// (never reads outside the page).
bool DecodeLeaf(const std::uint8_t* page, int keyLength, std::uint8_t trail, const std::uint8_t* pred,
                LeafKeys& out);

}  // namespace xb::nsx
