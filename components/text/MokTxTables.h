#pragma once
// The words and tables of the text-control components (MokTx.h) as pure
// functions: the mode word, the page message, the status bar's style word
// and captions, the key commands and the routing of notifications.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace txt {

// 1157 at creation: $0209 bordered, else $1201, with the on/off bit of each
// mode.
uint16_t TextModeWord(bool bordered, bool insertMode, bool replaceSel, bool showWhiteSpace, bool showSelNotActive);

struct PageMessage {
  uint16_t wParam;
  uint32_t lParam;  // low word text width, high word text height (twips)
};
// 1172: (vertical bar ? 6 : $4004) | (horizontal bar ? 1 : $8000); the page
// less its margins.
PageMessage MakePageMessage(bool showVert, bool showHorz, int16_t pageWidth, int16_t pageHeight, int16_t left,
                            int16_t right, int16_t top, int16_t bottom);

// 1124: 1 left / 2 right aligned, + 4 without border, + 8 / 16 / 32 / 64 / 128
// when page / line / column / zoom / key states are not shown.
uint16_t StatusStyleWord(bool rightAligned, bool noBorder, bool showPage, bool showLine, bool showColumn,
                         bool showZoom, bool showKeyStates);
// 1125: "<page> %3d" NUL "<line> %3d" NUL "<column> %3d" NUL NUL, ANSI.
std::string StatusCaptionList(std::string_view pageText, std::string_view lineText, std::string_view columnText);

// Modifier state of the key commands: 1 Shift, 2 Ctrl, 4 Alt.
enum KeyState : uint8_t { kShift = 1, kCtrl = 2, kAlt = 4 };
struct KeyCommand {
  bool postFunctionKey = false;  // 3537 (key, state) to the parent: F1, F3..F12
  uint16_t command = 0;          // WM_COMMAND code to the parent, 0 none
};
// VK is the Windows virtual-key code (F1 = $70, "A" = $41 ...).
KeyCommand KeyCommandFor(int vk, uint8_t state);

// Where a notification of the text window goes: the tool windows (in this
// order: ruler, bar, status bar) and the event fired.
enum class TxEvent {
  None,
  ErrorCode,
  Change,
  PosChange,
  FieldSetCursor,
  FieldClicked,
  FieldCreated,
  FieldDblClicked,
  FieldDeleted,
  FieldChanged,
  HScroll,
  VScroll,
  ObjectClicked,
  ObjectMoved,
  ObjectSized,
  DblClick,
  ObjectDblClicked,
  ObjectDeleted,
  ObjectCreated,
};
struct TxRoute {
  bool ruler = false, bar = false, status = false;
  TxEvent event = TxEvent::None;
  bool operator==(const TxRoute&) const = default;
};
// REDRAW false: no tool window gets it; the event fires all the same.
TxRoute RouteNotification(uint16_t code, bool redraw);

// The button bar's 15 buttons (id, command, kind, style); 18765 and 18766
// are the colour and paragraph-frame buttons sending 2433 and 2439.
inline constexpr uint16_t kButtonTable[15][4] = {
    {1, 0, 0, 5},  {2, 0, 0, 5},  {11, 0, 0, 5}, {12, 0, 0, 0}, {13, 0, 0, 0},
    {21, 0, 0, 5}, {22, 0, 0, 0}, {23, 0, 0, 0}, {24, 0, 0, 0}, {25, 0, 0, 5},
    {26, 0, 0, 0}, {27, 0, 0, 0}, {28, 0, 0, 0}, {18765, 2433, 1, 5}, {18766, 2439, 1, 5},
};

// Private messages between the text window and its component.
enum : uint16_t {
  MT_LBUTTONDOWN = 3526,
  MT_FUNCTIONKEY = 3537,
  MT_RBUTTONDOWN = 3538,
  MT_BEFORECLEAR = 3543,
  MT_REDRAWSEEN = 3544,
  MT_PROCESSFIELDS = 5670,
};

}  // namespace txt
