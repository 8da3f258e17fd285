/*
 * Packs text-control settings into message words and translates key presses and notification codes
 * into commands, events and tool-window flags. The word builders turn flags into bits, and the two
 * lookups run a code through a switch into a small result struct that starts out as "nothing to
 * do". They share no state, so they can be called in any order. Nothing is sent from here: the
 * caller gets plain values and passes them on itself.
 */
#include "components/text/MokTxTables.h"

#include "platform/charset/Charset.h"

namespace txt {

uint16_t TextModeWord(bool bordered, bool insertMode, bool replaceSel, bool showWhiteSpace, bool showSelNotActive) {
  uint16_t w = bordered ? 0x0209 : 0x1201;
  // Each mode has one bit for on and another for off, so a false flag still has to set its own
  // bit. All flags true give 0x6239, all false 0x1E07.
  w |= insertMode ? 0x2000 : 4;
  w |= replaceSel ? 0x4000 : 2;
  w |= showWhiteSpace ? 16 : 0x0800;
  w |= showSelNotActive ? 0x20 : 0x0400;
  return w;
}

PageMessage MakePageMessage(bool showVert, bool showHorz, int16_t pageWidth, int16_t pageHeight, int16_t left,
                            int16_t right, int16_t top, int16_t bottom) {
  uint16_t w = static_cast<uint16_t>((showVert ? 6 : 0x4004) | (showHorz ? 1 : 0x8000));
  // The subtraction runs in int and is then cut to 16 bits, so the margins must not exceed the
  // page: a rest of -20 would become 65516. A page of 11900 less 1100 on each side gives 9700.
  auto width = static_cast<uint16_t>(pageWidth - left - right);
  auto height = static_cast<uint16_t>(pageHeight - top - bottom);
  // The height is widened before the shift, because a uint16_t would be promoted to signed int and
  // values from 32768 up would reach its sign bit.
  return {w, static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16)};
}

uint16_t StatusStyleWord(bool rightAligned, bool noBorder, bool showPage, bool showLine, bool showColumn,
                         bool showZoom, bool showKeyStates) {
  uint16_t w = rightAligned ? 2 : 1;
  if (noBorder) w |= 4;
  // From here on the bits mark what is hidden, so a true flag adds nothing. Left aligned, with
  // border and just page and line shown, gives 1 + 32 + 64 + 128 = 225.
  if (!showPage) w |= 8;
  if (!showLine) w |= 16;
  if (!showColumn) w |= 32;
  if (!showZoom) w |= 64;
  if (!showKeyStates) w |= 128;
  return w;
}

std::string StatusCaptionList(std::string_view pageText, std::string_view lineText, std::string_view columnText) {
  std::string out;
  for (std::string_view t : {pageText, lineText, columnText}) {
    out += charset::Utf8ToAnsi(t);
    out += " %3d";
    // The NUL is pushed separately because += stops at a literal's terminator. An empty caption
    // still yields " %3d", so it cannot be mistaken for the end of the list.
    out.push_back('\0');
  }
  out.push_back('\0');
  return out;
}

KeyCommand KeyCommandFor(int vk, uint8_t state) {
  KeyCommand k;
  // Other bits of state are dropped so that the exact comparisons below hold.
  const uint8_t mods = state & (kShift | kCtrl | kAlt);
  // F2 (0x71) is left out because it has a command of its own below.
  if (vk == 0x70 || (vk >= 0x72 && vk <= 0x7B)) {
    k.postFunctionKey = true;
    return k;
  }
  auto pick = [&](uint16_t c) {
    k.command = c;
    return k;
  };
  switch (vk) {
    case 0x1B: return pick(2387);                                     // Esc
    case 0x2E:                                                        // Del
      if (mods == 0) return pick(2400);
      // Shift+Del, Ctrl+Ins and Shift+Ins share their commands with Ctrl+X, Ctrl+C and Ctrl+V
      // below.
      if (mods == kShift) return pick(2421);
      return k;
    case 0x0D: return pick(2401);                                     // Enter
    case 0x20: return pick(2402);                                     // Space
    case 0x2D:                                                        // Ins
      if (mods == 0) return pick(2403);
      if (mods == kCtrl) return pick(2422);
      if (mods == kShift) return pick(2423);
      return k;
    case 0x24: return pick(2404);                                     // Home
    case 0x21: return pick(mods == kCtrl ? 2410 : 2405);              // PgUp
    case 0x26: return pick(2406);                                     // Up
    case 0x25: return pick(2407);                                     // Left
    case 0x27: return pick(2408);                                     // Right
    case 0x28: return pick(2409);                                     // Down
    case 0x22: return pick(mods == kCtrl ? 2411 : 2416);              // PgDn
    case 0x23: return pick(2417);                                     // End
    case 0x71: return pick(2418);                                     // F2
    default: break;
  }
  // With Alt held as well none of these letters fires, which matters because Windows reports AltGr
  // as Ctrl+Alt.
  if (mods == kCtrl) {
    switch (vk) {
      case 'A': return pick(2419);
      case 'F': return pick(2420);
      case 'X': return pick(2421);
      case 'C': return pick(2422);
      case 'V': return pick(2423);
      case 'P': return pick(2432);
      case 'T': return pick(2434);
      default: break;
    }
  }
  if (mods == (kCtrl | kShift) && vk == 'K') return pick(2424);
  return k;
}

TxRoute RouteNotification(uint16_t code, bool redraw) {
  TxRoute r;
  switch (code) {
    case 1796: case 1797: r.ruler = r.bar = r.status = true; break;
    case 1798: r.event = TxEvent::ErrorCode; break;
    case 1799: r.event = TxEvent::Change; break;
    case 1800: r.bar = r.status = true; r.event = TxEvent::PosChange; break;
    case 1803: case 1827: r.ruler = true; break;
    case 1804: case 1805: case 1815: r.bar = r.ruler = true; break;
    case 1806: r.event = TxEvent::FieldSetCursor; break;
    case 1807: r.ruler = r.status = true; break;
    case 1810: r.event = TxEvent::FieldClicked; break;
    case 1811: r.event = TxEvent::FieldCreated; break;
    case 1812: r.event = TxEvent::FieldDblClicked; break;
    case 1813: r.event = TxEvent::FieldDeleted; break;
    case 1814: r.event = TxEvent::FieldChanged; break;
    case 1817: r.ruler = true; r.event = TxEvent::HScroll; break;
    case 1818: r.event = TxEvent::VScroll; break;
    case 1819: r.status = true; break;
    case 1822: r.event = TxEvent::ObjectClicked; break;
    case 1823: r.event = TxEvent::ObjectMoved; break;
    case 1824: r.event = TxEvent::ObjectSized; break;
    case 1825: r.event = TxEvent::DblClick; break;
    case 1829: r.event = TxEvent::ObjectDblClicked; break;
    case 1830: r.event = TxEvent::ObjectDeleted; break;
    case 1831: r.event = TxEvent::ObjectCreated; break;
    default: break;
  }
  // Done after the switch so that it covers every case: 1800 without redraw still yields
  // PosChange, while 1796 ends up equal to a default TxRoute.
  if (!redraw) r.ruler = r.bar = r.status = false;
  return r;
}

}  // namespace txt
