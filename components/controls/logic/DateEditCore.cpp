#include "components/controls/logic/DateEditCore.h"

#include <cmath>

#include "core/helpers/DateCentury.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace ctl {

namespace {

// 1-based positions of the first and second date separator, 0 when absent.
void Separators(std::string_view text, int& p1, int& p2) {
  const char sep = rtl::FormatSettings().DateSeparator;
  p1 = p2 = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != sep) continue;
    if (p1 == 0) {
      p1 = static_cast<int>(i) + 1;
    } else {
      p2 = static_cast<int>(i) + 1;
      break;
    }
  }
}

}  // namespace

TDateKeyAction DateKeyPress(std::string_view text, int selStart, int selLength, char key) {
  const char sep = rtl::FormatSettings().DateSeparator;
  const int c = selStart + selLength + 1;
  const int l = static_cast<int>(text.size());
  int p1 = 0, p2 = 0;
  Separators(text, p1, p2);
  if (key == '\b') return TDateKeyAction::Accept;
  if (key == sep) {
    if (c == 1 || c > 6 || (p1 > 0 && p2 > 0) || c == p1 + 1) return TDateKeyAction::Discard;
    return TDateKeyAction::Accept;
  }
  if (key >= '0' && key <= '9') {
    if (selLength > 0) return TDateKeyAction::Accept;
    if (p1 == 0 && l == 2) return TDateKeyAction::Discard;
    if (c <= 3 && p1 >= 3) return TDateKeyAction::Discard;
    if (c > p1 && p2 == 0 && l - p1 >= 2) return TDateKeyAction::Discard;
    if (p2 > 0 && c > p1 && c <= p2 && p2 - p1 >= 3) return TDateKeyAction::Discard;
    if (p2 > 0 && c > p2 && l - p2 == 4) return TDateKeyAction::Discard;
    return TDateKeyAction::Accept;
  }
  if (key == '\r' || key == 'K' || key == 'k') return TDateKeyAction::TogglePopup;
  return TDateKeyAction::Beep;
}

TTextRange DatePartAt(std::string_view text, int caret) {
  int p1 = 0, p2 = 0;
  Separators(text, p1, p2);
  const int n = static_cast<int>(text.size());
  if (p1 == 0) return {0, n};                 // no separator: the whole text
  if (caret <= p1) return {0, p1 - 1};        // the day
  if (p2 == 0) return {p1, n - p1};           // no second separator: what follows the first
  if (caret > p2) return {p2, n - p2};        // the year
  return {p1, p2 - 1 - p1};                   // the month
}

std::string DateText(rtl::TDateTime date) {
  if (date == 0) return {};
  return rtl::FormatDateTime(rtl::FormatSettings().ShortDateFormat, date);
}

rtl::TDateTime ParseDateOrZero(std::string_view text) {
  try {
    return std::floor(kelvo::StrToDateCentury(text));
  } catch (const rtl::EConvertError&) {
    return 0;
  }
}

// ---- TCalPopModel

TCalPopModel::TCalPopModel(int cellWidth, int rowHeight) : cw_(cellWidth), rh_(rowHeight) {
  SetDate(0);
}

void TCalPopModel::SetDate(rtl::TDateTime date) {
  if (date == 0) date = rtl::Date();
  date_ = std::floor(date);
  rtl::DecodeDate(date_, year_, month_, day_);
  Fill();
}

void TCalPopModel::Fill() {
  // weekday of the 1st, Monday = 1 .. Sunday = 7
  const int dow = rtl::DayOfWeek(rtl::EncodeDate(year_, month_, 1));  // 1 = Sunday
  first_ = dow == 1 ? 7 : dow - 1;
  const int days = rtl::DaysInMonth(year_, month_);
  for (int k = 1; k <= 42; ++k) {
    const int d = k - first_ + 1;
    cells_[static_cast<std::size_t>(k - 1)] = (d >= 1 && d <= days) ? std::to_string(d) : std::string();
  }
  selected_ = first_ + day_ - 1;
}

std::string TCalPopModel::Title() const { return rtl::FormatDateTime("d. mmmm yyyy", date_); }

bool TCalPopModel::MoveDate(int days) {
  previous_ = selected_;
  const int oldYear = year_, oldMonth = month_;
  date_ += days;
  rtl::DecodeDate(date_, year_, month_, day_);
  const bool monthChanged = year_ != oldYear || month_ != oldMonth;
  if (monthChanged) Fill();
  else selected_ = first_ + day_ - 1;
  return monthChanged;
}

TCalPopModel::TKeyResult TCalPopModel::Key(TCalKey key) {
  TKeyResult r;
  auto step = [&](int days) {
    if (MoveDate(days)) r.fullRedraw = true;
    if (NotifyChanges) ++r.handOvers;
  };
  switch (key) {
    case TCalKey::Enter:
      r.handOvers = 1;
      r.hide = true;
      return r;
    case TCalKey::Escape:
      r.hide = true;
      return r;
    case TCalKey::Left: step(-1); return r;
    case TCalKey::Right: step(1); return r;
    case TCalKey::Up: step(-7); return r;
    case TCalKey::Down: step(7); return r;
    case TCalKey::PageUp:
      step(-(month_ == 1 ? 31 : rtl::DaysInMonth(year_, month_ - 1)));
      r.fullRedraw = true;
      return r;
    case TCalKey::PageDown:
      step(rtl::DaysInMonth(year_, month_));
      r.fullRedraw = true;
      return r;
    case TCalKey::Home:
      if (rtl::IsLeapYear(year_) && month_ <= 2) step(1);
      step(365);
      if (rtl::IsLeapYear(year_) && month_ >= 3) step(1);
      r.fullRedraw = true;
      return r;
    case TCalKey::End:
      if (rtl::IsLeapYear(year_) && month_ >= 3) step(-1);
      step(-365);
      if (rtl::IsLeapYear(year_) && month_ <= 2) step(-1);
      r.fullRedraw = true;
      return r;
  }
  return r;
}

TRect TCalPopModel::CellRect(int cell) const {
  const int r = (cell - 1) / 7 + 1;
  const int c = cell - 7 * (r - 1);
  TRect rc;
  rc.left = 4 + 3 * cw_ * (c - 1);
  rc.top = rh_ * (r + 1) + 2;
  rc.right = rc.left + 3 * cw_;
  rc.bottom = rc.top + rh_;
  return rc;
}

TRect TCalPopModel::DayGrid() const { return {4, 2 * rh_ + 2, 21 * cw_ + 4, 8 * rh_ + 2}; }
TRect TCalPopModel::LeftArrow() const { return {4, 2, 20, 18}; }
TRect TCalPopModel::RightArrow() const { return {21 * cw_ + 4 - 16, 2, 21 * cw_ + 4, 18}; }
TRect TCalPopModel::TitleRect() const { return {20, 2, Width() - 20, rh_}; }

int TCalPopModel::CellAt(int x, int y) const {
  const TRect g = DayGrid();
  if (!(x > g.left && x < g.right && y > g.top && y < g.bottom)) return 0;
  const int row = static_cast<int>(std::trunc(static_cast<double>(y - 2) / rh_ - 1));
  const int col = (x - 4) / (3 * cw_) + 1;
  if (row < 1 || row > 6 || col < 1 || col > 7) return 0;
  return (row - 1) * 7 + col;
}

TCalPopModel::TMouseResult TCalPopModel::MouseDown(int x, int y, bool rightButton, bool ctrl) {
  TMouseResult r;
  if (rightButton) {
    r.hide = true;
    return r;
  }
  auto keys = [&](TCalKey k) {
    const TKeyResult kr = Key(k);
    r.fullRedraw = true;
    r.handOvers = kr.handOvers;
  };
  if (LeftArrow().Contains(x, y)) {
    keys(ctrl ? TCalKey::End : TCalKey::PageUp);
    return r;
  }
  if (RightArrow().Contains(x, y)) {
    keys(ctrl ? TCalKey::Home : TCalKey::PageDown);
    return r;
  }
  const int cell = CellAt(x, y);
  if (cell == 0) return r;
  dragging_ = true;
  if (CellText(cell).empty()) {
    dragging_ = false;
    return r;
  }
  if (cell != selected_) {
    MoveDate(cell - selected_);
    r.redrawSelection = true;
    if (NotifyChanges) r.handOvers = 1;
  }
  return r;
}

TCalPopModel::TMouseResult TCalPopModel::MouseMove(int x, int y) {
  TMouseResult r;
  if (!dragging_) return r;
  const int cell = CellAt(x, y);
  if (cell == 0 || CellText(cell).empty() || cell == selected_) return r;
  MoveDate(cell - selected_);
  r.redrawSelection = true;
  if (NotifyChanges) r.handOvers = 1;
  return r;
}

TCalPopModel::TMouseResult TCalPopModel::MouseUp() {
  TMouseResult r;
  if (!dragging_) return r;
  dragging_ = false;
  r.redrawSelection = true;
  if (NotifyChanges) r.handOvers = 1;
  return r;
}

TCalPopModel::TMouseResult TCalPopModel::DoubleClick(int x, int y) {
  TMouseResult r;
  if (CellAt(x, y) == 0) return r;
  r.handOvers = 1;
  r.hide = true;
  return r;
}

TRect PlaceCalPop(const TRect& owner, int w, int h, int screenWidth, int screenHeight) {
  TRect r;
  r.left = owner.left + 1;
  if (screenWidth < owner.left + w + 1) r.left = screenWidth - w - 1;
  r.top = owner.bottom + 1;
  if (screenHeight < owner.bottom + h + 1) r.top = owner.top - h;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

}  // namespace ctl
