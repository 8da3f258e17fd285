#pragma once
// Message numbers and notification codes of the text control and its tool
// windows, with the effect of each (wParam; typed argument).
#include <cstdint>

namespace tx {

enum : uint16_t {
  // Selection: 1132 (0; TxSelection*) reads {anchor, caret}; 1158 sets it,
  // (0; start:end words, $FFFF = to the end) or (1; TxSelection*, -1 = to
  // the end); 1136 -> text length.
  TX_GETSEL = 1132,
  TX_GETTEXTLENGTH = 1136,
  TX_SETSEL = 1158,
  // 1147 (code; position) linked windows. This control is one window: 3
  // and 4 (next, previous) give 0; 5, 6 and 12 the control itself; 13 gives 0.
  TX_LINKEDWINDOW = 1147,
  // 1150 (0; int32_t* colour) or (1; TxCharAttr*) reads the attributes at
  // the caret. 1168 (mask; value or TxCharAttr*): mask 0 text colour =
  // lParam; 1 background off; 2 text colour from the record; 8 background
  // from the record; 16 the whole record. Bits may be combined; bits that
  // need a record are skipped without one.
  TX_GETCHARATTR = 1150,
  TX_SETCHARATTR = 1168,
  // 1154 (on/off bits): bold 4/$0400, italic 8/$0800, underline 16/$1000,
  // strike-out 32/$2000. 1164 (points; string_view face, ANSI).
  TX_SETSTYLE = 1154,
  TX_SETFONT = 1164,
  // 1155 (1 left, 2 right, 3 centre) on the selected paragraphs.
  TX_SETALIGN = 1155,
  // 1153 (0; int32_t* width:distance) -> frame flags of the caret's
  // paragraph; 1171 (on/off flags; width:distance) sets them on the
  // selected paragraphs.
  TX_GETFRAME = 1153,
  TX_SETFRAME = 1171,
  // Modes: 1157 (on/off bits), 1169 (1 or 2 read-only for the user, $8000
  // editable), 1170 (0; background colour), 1172 (scroll-bar bits; page
  // width:height in twips), 1202 (0; TxRect* margins in twips), 2030
  // (zoom percent, 10..250: the window paints the document scaled, the
  // wrap width and the page stay), 2037 (1; accepted, no effect).
  TX_SETMODES = 1157,
  TX_SETREADONLY = 1169,
  TX_SETBACKCOLOR = 1170,
  TX_SETPAGE = 1172,
  TX_SETMARGINS = 1202,
  TX_SETZOOM = 2030,
  TX_2037 = 2037,
  // Text: 1193 (0; string_view ANSI, CR LF) inserts at the caret replacing
  // the selection; 1203 (max; std::string* or span) plain text, ANSI,
  // paragraphs separated by LF, at most max characters (0 = no limit) ->
  // characters written; 1204 (0; string_view) replaces everything.
  TX_INSERTTEXT = 1193,
  TX_GETTEXT = 1203,
  TX_SETTEXT = 1204,
  // Document: 2025 -> size in bytes; 2024 (0; std::string* or span of at
  // least that size) -> bytes copied; 2027 (0; string_view) -> 1 loaded, 0
  // refused (error code; the control is unchanged).
  TX_SAVE = 2024,
  TX_GETSIZE = 2025,
  TX_LOAD = 2027,
  // Fields: 1229 (3; string_view) -> new id (lowest free of 1..504, 0 none)
  // at the caret with the insertion format; 1224 (id; string_view) sets its
  // text; 1227 (id; std::string* or span) reads it -> characters; 1228 (id;
  // TxSelection*) its position, 1-based inclusive; 1230 (id; attribute
  // word: 2 = protected against typing inside); 1231 (id; 1 with its text,
  // 0 keeping it) deletes; 4729 (0 before, 1 after a run of 1224).
  TX_FIELDSETTEXT = 1224,
  TX_FIELDGETTEXT = 1227,
  TX_FIELDPOSITION = 1228,
  TX_FIELDINSERT = 1229,
  TX_FIELDSETATTR = 1230,
  TX_FIELDDELETE = 1231,
  TX_FIELDBATCH = 4729,
  // Pictures: 1234 (0; TxImageRecord* with the file) -> picture index, 0
  // when the file is no picture; 1235 (index; TxImageRecord*) reads; 1236
  // (index; TxImageRecord*) sets the scale, 0 = refused (10..250 % and the
  // scaled picture fits the page's text area).
  TX_IMAGEINSERT = 1234,
  TX_IMAGEGET = 1235,
  TX_IMAGESET = 1236,
  // Tool windows: status bar 1124 (1; style word), 1125 (1; captions);
  // ruler 1225 (bar window); preview 1127 (0; file) -> width:height, 1130
  // ($4000; zoom:zoom).
  TX_STATUSSTYLE = 1124,
  TX_STATUSCAPTIONS = 1125,
  TX_RULERLINK = 1225,
  IC_LOADFILE = 1127,
  IC_SETZOOM = 1130,
};

// Standard window messages the control understands.
enum : uint16_t {
  WM_SETREDRAW = 0x000B,
  WM_SETTEXT = 0x000C,
  WM_CHAR_ = 0x0102,
  WM_COMMAND_ = 0x0111,
  WM_VSCROLL = 0x0115,
  WM_CUT = 0x0300,
  WM_COPY = 0x0301,
  WM_PASTE = 0x0302,
  WM_CLEAR = 0x0303,
  SB_TOP = 6,
};

// Notification codes (WM_COMMAND to the parent, high word of lParam).
enum : uint16_t {
  TN_HIDESTATUS = 1796,
  TN_ERROR = 1798,
  TN_CHANGE = 1799,
  TN_POSCHANGE = 1800,
  TN_FIELDSETCURSOR = 1806,
  TN_FIELDCLICKED = 1810,
  TN_FIELDCREATED = 1811,
  TN_FIELDDBLCLICKED = 1812,
  TN_FIELDDELETED = 1813,
  TN_FIELDCHANGED = 1814,
  TN_HSCROLL = 1817,
  TN_VSCROLL = 1818,
  TN_ZOOMCHANGED = 1819,  // for the status bar
  TN_OBJECTCLICKED = 1822,
  TN_OBJECTMOVED = 1823,  // the user dragged a picture elsewhere
  TN_OBJECTSIZED = 1824,  // the user sized a picture at its handles
  TN_DBLCLICK = 1825,
  TN_OBJECTDBLCLICKED = 1829,
  TN_OBJECTDELETED = 1830,
  TN_OBJECTCREATED = 1831,
  // Button bar to its parent.
  BB_COLOR = 2433,
  BB_PGFRAME = 2439,
};

// Field attribute bits (1230).
inline constexpr uint16_t kFieldProtected = 0x0002;

}  // namespace tx
