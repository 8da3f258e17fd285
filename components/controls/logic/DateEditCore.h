#pragma once
// The input logic of the date edits (TDateEdit, TDateDBEdit) and of their
// calendar pop-up (TfrmCalPop), without a window.
//
// Dates are rtl::TDateTime day numbers (0 = no date); texts use the
// program-wide DateSeparator and ShortDateFormat ("dd.mm.yyyy").
#include <array>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace ctl {

// ---- typing into the edit

enum class TDateKeyAction {
  Accept,       // the edit takes the key
  Discard,      // dropped silently
  Beep,         // dropped with the warning beep
  TogglePopup,  // Enter or "K": show or hide the calendar (dropped)
};

// KEY typed into TEXT with the selection SELSTART/SELLENGTH (0-based);
// '\b' is Backspace.
TDateKeyAction DateKeyPress(std::string_view text, int selStart, int selLength, char key);

// The part of the date at the caret that a click selects when nothing is
// selected: the day, the month or the year. START/LENGTH 0-based.
struct TTextRange {
  int start = 0;
  int length = 0;
};
TTextRange DatePartAt(std::string_view text, int caret);

// The text of a date in the short date format ("" for 0).
std::string DateText(rtl::TDateTime date);
// The date of a typed text with the two-digit-year rule; 0 when the text is
// no date.
rtl::TDateTime ParseDateOrZero(std::string_view text);

// ---- the calendar pop-up

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

enum class TCalKey { Left, Right, Up, Down, PageUp, PageDown, Home, End, Enter, Escape };

class TCalPopModel {
 public:
  // CELLWIDTH, ROWHEIGHT: measured on the pop-up's font (1.6 x the average
  // character width, 4/3 x the character height). A day column is three
  // cell widths wide.
  TCalPopModel(int cellWidth = 10, int rowHeight = 13);

  // Every move is reported at once (the edit follows each step).
  bool NotifyChanges = true;

  // Shows DATE (0: today).
  void SetDate(rtl::TDateTime date);
  rtl::TDateTime Date() const { return date_; }
  int Year() const { return year_; }
  int Month() const { return month_; }
  int Day() const { return day_; }
  // Cells 1..42, Monday first: the day number, or "" for a cell outside
  // the month.
  const std::string& CellText(int cell) const { return cells_[static_cast<std::size_t>(cell - 1)]; }
  int SelectedCell() const { return selected_; }
  int PreviousCell() const { return previous_; }
  // The title "d. mmmm yyyy".
  std::string Title() const;

  // Moves the date by N days. Returns true when the month changed (the whole
  // month is drawn again, otherwise only the old and the new cell).
  bool MoveDate(int days);

  struct TKeyResult {
    bool fullRedraw = false;
    int handOvers = 0;  // dates to hand to the edit (one per step with NotifyChanges)
    bool hide = false;
  };
  TKeyResult Key(TCalKey key);

  // ---- geometry (client coordinates)
  int CellWidth() const { return cw_; }
  int RowHeight() const { return rh_; }
  int Width() const { return 21 * cw_ + 8; }
  int Height() const { return 8 * rh_ + 4; }
  TRect CellRect(int cell) const;
  TRect DayGrid() const;
  TRect LeftArrow() const;
  TRect RightArrow() const;
  TRect TitleRect() const;
  // The cell under the point inside the day grid (borders excluded), 0 else.
  int CellAt(int x, int y) const;
  // Weekday column 1..7 (Monday first) of a cell.
  static int ColumnOf(int cell) { return (cell - 1) % 7 + 1; }

  // ---- mouse
  struct TMouseResult {
    bool fullRedraw = false;
    int handOvers = 0;
    bool hide = false;
    bool redrawSelection = false;
  };
  TMouseResult MouseDown(int x, int y, bool rightButton, bool ctrl);
  TMouseResult MouseMove(int x, int y);
  TMouseResult MouseUp();
  TMouseResult DoubleClick(int x, int y);
  bool Dragging() const { return dragging_; }

 private:
  void Fill();
  rtl::TDateTime date_ = 0;
  int year_ = 1900, month_ = 1, day_ = 1;
  int first_ = 1;
  int selected_ = 1;
  int previous_ = 0;
  std::array<std::string, 42> cells_;
  int cw_, rh_;
  bool dragging_ = false;
};

// Where the pop-up opens: below the edit, moved left at the right screen
// edge, above the edit at the bottom edge. OWNER in screen coordinates.
TRect PlaceCalPop(const TRect& owner, int popupWidth, int popupHeight, int screenWidth, int screenHeight);

}  // namespace ctl
