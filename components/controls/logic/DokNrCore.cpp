#include "components/controls/logic/DokNrCore.h"

#include <algorithm>

namespace ctl {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

TDokNrKey DokNrKeyPress(std::string_view mask, std::string_view text, int selStart, char key) {
  TDokNrKey r;
  r.text = std::string(text);
  const int size = static_cast<int>(text.size());
  const int msize = static_cast<int>(mask.size());
  const int p = std::clamp(selStart, 0, size);
  r.caret = p;
  const std::size_t b = mask.find('b');
  const int bpos = b == std::string_view::npos ? 0 : static_cast<int>(b) + 1;  // 1-based, 0 = none
  const int shift = ((bpos == 0 || p + 1 > bpos) && size < msize) ? 1 : 0;
  // 0-based mask indexes of the place under the caret and the one before it
  const int mi = p + shift;
  const char m = mi < msize ? mask[static_cast<std::size_t>(mi)] : '\0';
  const char prev = (mi - 1 >= 0 && mi - 1 < msize) ? mask[static_cast<std::size_t>(mi - 1)] : '\0';

  if (key == '\b') {
    if (size == msize && prev == 'b' && p > 0) {
      r.action = TDokNrKey::Applied;
      r.text.erase(static_cast<std::size_t>(p - 1), 1);
      r.caret = p - 1;
      r.changeEvent = true;
    } else {
      r.action = TDokNrKey::Explain;
    }
    return r;
  }
  if (key == '\r' || key == '\x1b') {
    r.action = TDokNrKey::Ignored;
    return r;
  }
  if (m == '\0') {
    r.action = TDokNrKey::Refused;
    return r;
  }

  auto overwrite = [&](char c) {
    r.action = TDokNrKey::Applied;
    if (p < size) r.text[static_cast<std::size_t>(p)] = c;
    else r.text.push_back(c);
    r.caret = p + 1;
  };

  switch (m) {
    case 'j':
      if (Digit(key)) overwrite(key);
      return r;
    case 'm': {
      if (!Digit(key)) return r;
      const bool second = prev == 'm';
      if (!second) {
        if (key != '0' && key != '1') return r;
        overwrite(key);
        // the month stays 01..12: a second digit that no longer fits is set
        if (p + 1 < static_cast<int>(r.text.size()) && mi + 1 < msize && mask[static_cast<std::size_t>(mi + 1)] == 'm') {
          char& d2 = r.text[static_cast<std::size_t>(p + 1)];
          if (key == '0' && d2 == '0') d2 = '1';
          if (key == '1' && d2 > '2') d2 = '0';
        }
        return r;
      }
      const char first = p > 0 ? text[static_cast<std::size_t>(p - 1)] : '0';
      const bool ok = first == '1' ? (key <= '2') : (first == '0' ? key != '0' : false);
      if (ok) overwrite(key);
      return r;
    }
    case 'n':
      if (Digit(key)) overwrite(key);
      return r;
    case 'b': {
      if (Letter(key)) {
        const char up = static_cast<char>(key >= 'a' ? key - 'a' + 'A' : key);
        r.action = TDokNrKey::Applied;
        if (size == msize) r.text[static_cast<std::size_t>(p)] = up;
        else r.text.insert(static_cast<std::size_t>(p), 1, up);
        r.caret = p + 1;
        return r;
      }
      const char behind = bpos < msize ? mask[static_cast<std::size_t>(bpos)] : '\0';
      if (behind != '\0' && key == behind) {
        r.action = TDokNrKey::Applied;
        // with the letter in place the key steps over letter and literal;
        // without it, over the literal
        r.caret = std::min(size, size == msize ? p + 2 : p + 1);
      }
      return r;
    }
    default:
      if (key == m) {
        r.action = TDokNrKey::Applied;
        r.caret = std::min(size, p + 1);
      }
      return r;
  }
}

}  // namespace ctl
