#pragma once
// The record navigator's rules without a window (TDBMyNavigator): the six
// buttons, their layout in the upright column, their enabled states and
// what each does to the data set.
#include <array>
#include <bitset>
#include <string>
#include <vector>

namespace db {
class TTable;
}

namespace ctl {

enum class TNavigateBtn { nbFirst, nbRW, nbPrior, nbNext, nbFF, nbLast };
inline constexpr int kNavButtons = 6;

// A set of buttons (bit i = TNavigateBtn i).
using TButtonSet = std::bitset<kNavButtons>;
inline TButtonSet AllNavButtons() { return TButtonSet().set(); }
inline bool Has(const TButtonSet& s, TNavigateBtn b) { return s.test(static_cast<std::size_t>(b)); }

// The hints the navigator starts with, one per button in button order.
std::vector<std::string> DefaultNavHints();
// The names of the glyphs ("nav_FIRST" ...).
const char* NavGlyphName(TNavigateBtn b);

struct TNavButtonRect {
  bool visible = false;
  int top = 0;
  int height = 0;
};

struct TNavLayout {
  int width = 0;
  int height = 0;  // the navigator's height after snapping
  std::array<TNavButtonRect, kNavButtons> buttons;
};

// Lays the visible buttons out for a wanted size: at least 20 wide and
// n x 17 + 1 high; the height snaps to n x b + 1 unless ALIGNED; the
// remainder is spread over the buttons; neighbours overlap by one pixel;
// hidden buttons are parked below the navigator.
TNavLayout LayoutNavigator(const TButtonSet& visible, int width, int height, bool aligned);

// Enabled state of each button: with the navigator enabled and the data set
// open, the backward buttons while not at the beginning and the forward
// buttons while not at the end; otherwise none.
std::array<bool, kNavButtons> NavButtonStates(bool enabled, bool active, bool bof, bool eof);

// The button's move on the data set (nothing when it is null or closed).
void NavigatorAction(db::TTable* dataSet, TNavigateBtn b, int jump);

}  // namespace ctl
