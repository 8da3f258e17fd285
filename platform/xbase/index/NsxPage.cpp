/*
 * Packs the keys of a leaf page one entry at a time and unpacks a whole page again. An entry is
 * the record number, a size byte and, unless the key repeats the one before it, a count of leading
 * bytes shared with that key and the rest, raw or run-length coded. Each key builds on its
 * predecessor, so a page decodes only from its first entry on, with the pred and trail byte used
 * for encoding.
 */
#include "platform/xbase/index/NsxPage.h"

#include <cstring>

namespace xb::nsx {

namespace {

void PutRec(std::uint8_t* p, std::uint32_t rec, int recLen) {
  for (int i = 0; i < recLen; ++i) p[i] = static_cast<std::uint8_t>(rec >> (8 * i));
}

// Run-length codes src[0..n) into dst; gives up (returns -1) as soon as the
// result would not be shorter than `limit`.
int RleEncode(std::uint8_t* dst, const std::uint8_t* src, int n, int limit) {
  int o = 0;
  int i = 0;
  while (i < n) {
    const std::uint8_t c = src[i];
    int run = 1;
    while (i + run < n && src[i + run] == c && run < 255) ++run;
    if (c == 0xFF) {
      // 0xFF introduces a run, so a single 0xFF in the key is written as FF 01; the decoder takes
      // count 1 as that literal and reads no value byte after it.
      if (run >= 2) {
        if (o + 3 >= limit) return -1;
        dst[o++] = 0xFF;
        dst[o++] = static_cast<std::uint8_t>(run);
        dst[o++] = 0xFF;
        i += run;
      } else {
        if (o + 2 >= limit) return -1;
        dst[o++] = 0xFF;
        dst[o++] = 1;
        ++i;
      }
    } else if (run >= 4) {
      // A coded run costs three bytes, so runs of two or three are cheaper or equal as plain
      // bytes.
      if (o + 3 >= limit) return -1;
      dst[o++] = 0xFF;
      dst[o++] = static_cast<std::uint8_t>(run);
      dst[o++] = c;
      i += run;
    } else {
      if (o + 1 >= limit) return -1;
      dst[o++] = c;
      ++i;
    }
  }
  return o;
}

}  // namespace

// Returns the entry's size, or -1 with dst untouched when it does not fit in avail. A null pred
// shares no bytes.
int EncodeLeafKey(std::uint8_t* dst, int avail, const std::uint8_t* key, const std::uint8_t* pred,
                  std::uint32_t recno, int recLen, int keyLength, std::uint8_t trail, bool* dependsOnPred) {
  int dup = 0;
  if (pred) {
    while (dup < keyLength && pred[dup] == key[dup]) ++dup;
  }
  if (dependsOnPred) *dependsOnPred = dup > 0;
  if (dup == keyLength) {
    if (recLen + 1 > avail) return -1;
    PutRec(dst, recno, recLen);
    dst[recLen] = static_cast<std::uint8_t>(recLen + 1);
    return recLen + 1;
  }
  int end = keyLength;
  while (end > dup && key[end - 1] == trail) --end;
  // The coded form must stay shorter than raw, because the decoder recognises raw data by dup +
  // dataLen == keyLength. With keyLength 10, dup 2 and "X" plus seven trail bytes left, raw is 8
  // and the coded data is 1 byte; the decoder refills the seven.
  const int raw = keyLength - dup;
  std::uint8_t buf[512];
  int dataLen;
  const std::uint8_t* data;
  if (end == dup) {
    dataLen = 0;
    data = buf;
  } else {
    const int c = RleEncode(buf, key + dup, end - dup, raw);
    if (c >= 0) {
      dataLen = c;
      data = buf;
    } else {
      dataLen = raw;
      data = key + dup;
    }
  }
  const int total = recLen + 2 + dataLen;
  if (total > avail) return -1;
  PutRec(dst, recno, recLen);
  // The largest entry, 4 record bytes, 2 control bytes and 250 key bytes, is exactly 256.
  dst[recLen] = static_cast<std::uint8_t>(total & 0xFF);  // 256 is stored as 0
  dst[recLen + 1] = static_cast<std::uint8_t>(dup);
  std::memcpy(dst + recLen + 2, data, static_cast<std::size_t>(dataLen));
  return total;
}

// Returns false on a malformed page, when out may already be partly filled.
bool DecodeLeaf(const std::uint8_t* page, int keyLength, std::uint8_t trail, const std::uint8_t* pred,
                LeafKeys& out) {
  if (keyLength <= 0 || keyLength > 250) return false;
  const int recLen = page[1];
  const int n = page[2] | (page[3] << 8);
  const int used = page[4] | (page[5] << 8);
  if ((page[0] & ~kTypeRoot) != kTypeLeaf) return false;
  if (used > kPageSize || used < kLeafHeader) return false;
  if (n > 0 && (recLen < 1 || recLen > 4)) return false;
  // An entry takes at least two bytes, so this bounds n before the buffers are sized from it.
  if (n > (used - kLeafHeader) / 2 + 1) return false;
  out.recLen = recLen;
  out.firstDependsOnPred = false;
  out.keys.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(keyLength));
  out.recs.resize(static_cast<std::size_t>(n));
  std::uint8_t prev[256];
  if (pred) {
    std::memcpy(prev, pred, static_cast<std::size_t>(keyLength));
  } else {
    std::memset(prev, trail, static_cast<std::size_t>(keyLength));
  }
  int off = kLeafHeader;
  for (int k = 0; k < n; ++k) {
    if (off + recLen + 1 > used) return false;
    std::uint32_t rec = 0;
    for (int i = 0; i < recLen; ++i) rec |= static_cast<std::uint32_t>(page[off + i]) << (8 * i);
    off += recLen;
    int size = page[off++];
    if (size == 0) size = 256;
    if (size == recLen + 1) {
      if (k == 0) out.firstDependsOnPred = true;
    } else {
      const int dataLen = size - recLen - 2;
      if (dataLen < 0 || off + 1 + dataLen > used) return false;
      const int dup = page[off++];
      if (dup > keyLength || dup + dataLen > keyLength) return false;
      // Tells the caller that the first key is right only if pred was the correct one.
      if (k == 0 && dup > 0) out.firstDependsOnPred = true;
      if (dup + dataLen == keyLength) {
        std::memcpy(prev + dup, page + off, static_cast<std::size_t>(dataLen));
        off += dataLen;
      } else {
        int pos = dup;
        const int stop = off + dataLen;
        while (off < stop) {
          std::uint8_t c = page[off++];
          if (c == 0xFF) {
            if (off >= stop) return false;
            const int rep = page[off++];
            if (rep != 1) {
              if (off >= stop || pos + rep > keyLength) return false;
              const std::uint8_t v = page[off++];
              std::memset(prev + pos, v, static_cast<std::size_t>(rep));
              pos += rep;
              continue;
            }
          }
          if (pos >= keyLength) return false;
          prev[pos++] = c;
        }
        // Overwrites what the previous key left in prev beyond the coded data.
        if (pos < keyLength) std::memset(prev + pos, trail, static_cast<std::size_t>(keyLength - pos));
      }
    }
    std::memcpy(out.keys.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(keyLength), prev,
                static_cast<std::size_t>(keyLength));
    out.recs[static_cast<std::size_t>(k)] = rec;
  }
  out.usedEnd = off;
  return true;
}

}  // namespace xb::nsx
