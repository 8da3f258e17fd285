#include "components/controls/logic/NavigatorCore.h"

#include <algorithm>

#include "platform/dataset/Table.h"

namespace ctl {

std::vector<std::string> DefaultNavHints() {
  return {"zum ersten Datensatz", "Eine Seite zurück", "Vorheriger Datensatz",
          "Nächster Datensatz",   "Eine Seite vorwärts", "zum letzten Datensatz"};
}

const char* NavGlyphName(TNavigateBtn b) {
  static const char* const names[] = {"nav_FIRST", "nav_RW", "nav_PRIOR", "nav_NEXT", "nav_FF", "nav_LAST"};
  return names[static_cast<int>(b)];
}

TNavLayout LayoutNavigator(const TButtonSet& visible, int width, int height, bool aligned) {
  TNavLayout l;
  int n = static_cast<int>(visible.count());
  if (n == 0) n = 1;
  width = std::max(width, 20);
  height = std::max(height, n * 17 + 1);
  const int b = (height - 1) / n;
  if (!aligned) height = n * b + 1;
  l.width = width;
  l.height = height;
  int remainder = height - (n * b + 1);
  int counter = n / 2;
  int top = 0;
  for (int i = 0; i < kNavButtons; ++i) {
    TNavButtonRect& r = l.buttons[static_cast<std::size_t>(i)];
    if (!visible.test(static_cast<std::size_t>(i))) {
      r.visible = false;
      r.top = height + 1;
      r.height = b + 1;
      continue;
    }
    int extra = 0;
    if (remainder != 0) {
      counter -= remainder;
      if (counter < 0) {
        counter += n;
        extra = 1;
      }
    }
    r.visible = true;
    r.top = top;
    r.height = b + 1 + extra;
    top += b + extra;
  }
  return l;
}

std::array<bool, kNavButtons> NavButtonStates(bool enabled, bool active, bool bof, bool eof) {
  std::array<bool, kNavButtons> s{};
  if (!enabled || !active) return s;
  const bool back = !bof, fwd = !eof;
  s[0] = back;  // first
  s[1] = back;  // page back
  s[2] = back;  // prior
  s[3] = fwd;   // next
  s[4] = fwd;   // page forward
  s[5] = fwd;   // last
  return s;
}

void NavigatorAction(db::TTable* ds, TNavigateBtn b, int jump) {
  if (ds == nullptr || !ds->Active()) return;
  switch (b) {
    case TNavigateBtn::nbFirst: ds->First(); break;
    case TNavigateBtn::nbRW: ds->MoveBy(-jump); break;
    case TNavigateBtn::nbPrior: ds->Prior(); break;
    case TNavigateBtn::nbNext: ds->Next(); break;
    case TNavigateBtn::nbFF: ds->MoveBy(jump); break;
    case TNavigateBtn::nbLast: ds->Last(); break;
  }
}

}  // namespace ctl
