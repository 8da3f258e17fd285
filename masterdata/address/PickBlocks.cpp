/*
 * Keeps a table from block handle to the kind, size and target window it was posted with, so that
 * a receiver can claim a registered block once: a successful take removes the entry.
 */
#include "masterdata/address/PickBlocks.h"

#include <map>

#include "platform/win16/GlobalMemory.h"

namespace kelvo::address {

namespace {

struct Entry {
  TBlockKind kind;
  std::uint32_t size;
  win16::HWND target;
};

std::map<win16::HGLOBAL, Entry>& Registry() {
  static std::map<win16::HGLOBAL, Entry> r;
  return r;
}

}  // namespace

void RegisterPickBlock(win16::HGLOBAL h, TBlockKind kind, std::uint32_t size, win16::HWND target) {
  auto& r = Registry();
  // Blocks that went to other programs are freed there; drop their entries.
  for (auto it = r.begin(); it != r.end();) {
    if (win16::GlobalSize(it->first) != it->second.size)
      it = r.erase(it);
    else
      ++it;
  }
  // Assignment replaces an entry left under a reused handle of equal size, which the sweep above
  // keeps; an insert would leave the old target in place.
  r[h] = Entry{kind, size, target};
}

bool TakePickBlock(win16::HGLOBAL h, TBlockKind kind, std::uint32_t size, win16::HWND target) {
  if (h == 0) return false;
  auto& r = Registry();
  auto it = r.find(h);
  if (it == r.end()) return false;
  const Entry& e = it->second;
  if (e.kind != kind || e.size != size || e.target != target) return false;
  if (win16::GlobalSize(h) != size) {
    r.erase(it);
    return false;
  }
  r.erase(it);
  return true;
}

void ForgetPickBlock(win16::HGLOBAL h) { Registry().erase(h); }

}  // namespace kelvo::address
