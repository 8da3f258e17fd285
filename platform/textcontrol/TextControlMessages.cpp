// The message interface of the text control: TX_* and the window messages
// it understands, translated to TextControl calls.
#include "platform/textcontrol/TextControl.h"

#include <algorithm>

#include "platform/win16/Messages.h"

namespace tx {

// Fills whichever target the argument holds and reports the stored length through copied. A string
// takes everything; a span keeps its last byte for the NUL, so 10 bytes into a span of 8 store 7
// and report 7. A null string pointer, an empty span or another type sets kTxBadArgument and
// leaves copied untouched, which is why callers start it at 0.
bool TextControl::WriteOut(TxArg& arg, std::string_view bytes, std::size_t* copied) {
  if (auto* s = std::get_if<std::string*>(&arg); s && *s) {
    (*s)->assign(bytes);
    if (copied) *copied = bytes.size();
    return true;
  }
  // The empty test must come first: size() - 1 on an empty span would wrap to a huge count.
  if (auto* sp = std::get_if<std::span<char>>(&arg); sp && !sp->empty()) {
    std::size_t n = std::min(bytes.size(), sp->size() - 1);
    std::copy_n(bytes.data(), n, sp->data());
    (*sp)[n] = '\0';
    if (copied) *copied = n;
    return true;
  }
  SetLastError(kTxBadArgument);
  return false;
}

LRESULT TextControl::Send(uint16_t msg, WPARAM w, LPARAM l, TxArg arg) {
  if (OnBeforeMessage) OnBeforeMessage(msg, w, l);
  // The flag can only fall here: it survives when it was already true and the message is on this
  // list. A new message that changes the document must stay off the list, or stale cached data
  // would count as valid.
  cacheValid_ = cacheValid_ && (msg == TX_GETSIZE || msg == TX_SAVE || msg == TX_GETSEL || msg == TX_GETTEXT ||
                                msg == TX_GETTEXTLENGTH || msg == TX_FIELDPOSITION || msg == TX_FIELDGETTEXT ||
                                msg == TX_IMAGEGET || msg == TX_GETCHARATTR || msg == TX_GETFRAME ||
                                msg == TX_SETSEL || msg == TX_LINKEDWINDOW);
  return SendImpl(msg, w, l, arg);
}

// Cases unpack the argument with get_if, so a wrong type turns into a null pointer and then a
// refusal or a default, not an exception.
LRESULT TextControl::SendImpl(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) {
  auto sel = [&]() -> TxSelection* {
    auto* p = std::get_if<TxSelection*>(&arg);
    return p ? *p : nullptr;
  };
  // Keeps a missing text apart from an empty one: TX_INSERTTEXT and TX_LOAD refuse the former,
  // while TX_SETTEXT and the field messages treat both as empty.
  auto text = [&]() -> std::optional<std::string_view> {
    if (auto* p = std::get_if<std::string_view>(&arg)) return *p;
    return std::nullopt;
  };
  switch (msg) {
    case TX_GETSEL:
      if (TxSelection* s = sel()) {
        *s = Selection();
        return 1;
      }
      SetLastError(kTxBadArgument);
      return 0;
    case TX_SETSEL:
      if (w == 1) {
        TxSelection* s = sel();
        if (!s) {
          SetLastError(kTxBadArgument);
          return 0;
        }
        SetSelection(s->start, s->end);
      } else {
        // The words reach only up to 65534, as 0xFFFF is translated to -1; l = 0xFFFF0000 gives 0
        // and -1, from the start to the end. Positions beyond that need the record form with w =
        // 1.
        int32_t a = LoWord(l), b = HiWord(l);
        SetSelection(a == 0xFFFF ? -1 : a, b == 0xFFFF ? -1 : b);
      }
      return 1;
    case TX_GETTEXTLENGTH:
      return TextLength();
    case TX_LINKEDWINDOW:
      return (w == 5 || w == 6 || w == 12) ? hwnd_ : 0;
    case TX_GETCHARATTR: {
      TxCharAttr a = CaretAttributes();
      if (w == 0) {
        if (auto* p = std::get_if<int32_t*>(&arg); p && *p) **p = static_cast<int32_t>(a.textColor);
        return static_cast<LRESULT>(a.textColor);
      }
      if (auto* p = std::get_if<TxCharAttr*>(&arg); p && *p) {
        **p = a;
        return 1;
      }
      SetLastError(kTxBadArgument);
      return 0;
    }
    case TX_SETCHARATTR: {
      TxCharAttr* rec = nullptr;
      if (auto* p = std::get_if<TxCharAttr*>(&arg)) rec = *p;
      if (w == 0) {
        TxCharAttr a;
        // Only the low 24 bits are the colour, and mask 2 keeps the other fields of this fresh
        // record from being applied.
        a.textColor = static_cast<uint32_t>(l) & 0xFFFFFF;
        ApplyAttributes(a, 2);
        return 1;
      }
      if (w & 1) {
        // Background off over the selection and for what is typed next.
        if (cursor_.hasSelection()) {
          QTextCharFormat none;
          // A merge changes only properties that are present in the given format. An explicit
          // NoBrush therefore overrides the old background, where a format without a background
          // would leave it standing.
          none.setBackground(Qt::NoBrush);
          cursor_.mergeCharFormat(none);
        }
        QTextCharFormat ins = InsertFormat();
        ins.clearBackground();
        insertFormat_ = ins;
      }
      // Runs after the background was switched off, so with w = 1 | 8 the record's background is
      // what remains. Bit 1 is masked out because it is already done.
      if (rec) ApplyAttributes(*rec, w & (2 | 8 | 16));
      return 1;
    }
    case TX_SETSTYLE:
      SetStyleBits(w);
      return 1;
    case TX_SETFONT: {
      auto t = text();
      SetFont(static_cast<int16_t>(w), t ? *t : std::string_view());
      return 1;
    }
    case TX_SETALIGN:
      if (w < 1 || w > 3) return 0;
      SetAlignment(w);
      return 1;
    case TX_GETFRAME: {
      int32_t wd = 0;
      uint16_t f = FrameFlags(&wd);
      if (auto* p = std::get_if<int32_t*>(&arg); p && *p) **p = wd;
      return f;
    }
    case TX_SETFRAME:
      SetFrame(w, l);
      return 1;
    case TX_SETMODES:
      // on/off pairs: each "off" bit clears its "on" partner
      for (auto [on, off] : {std::pair<uint16_t, uint16_t>{8, 0x1000}, {0x2000, 4}, {0x4000, 2}, {16, 0x0800}, {0x20, 0x0400}}) {
        // With modes_ = 0x1000 and w = 8 the result is 8: the new bit goes in and its partner goes
        // out. If w carries both bits of a pair, "off" wins because it is handled second.
        if (w & on) modes_ = static_cast<uint16_t>((modes_ | on) & ~off);
        if (w & off) modes_ = static_cast<uint16_t>((modes_ | off) & ~on);
      }
      // These two bits have no partner in the table, so this message can set them but not clear
      // them.
      modes_ |= (w & (1 | 0x0200));
      if (OnViewChanged) OnViewChanged();
      return 1;
    case TX_SETREADONLY:
      if (w == 1 || w == 2) readOnly_ = true;
      if (w == 0x8000) readOnly_ = false;
      if (OnViewChanged) OnViewChanged();
      return 1;
    case TX_SETBACKCOLOR:
      backColor_ = static_cast<uint32_t>(l) & 0xFFFFFF;
      if (OnViewChanged) OnViewChanged();
      return 1;
    case TX_SETPAGE:
      scrollBits_ = w;
      // The words give the text area, and the margins in force now are added: 9000 with margins of
      // 1000 on both sides makes a page 11000 wide. Send TX_SETMARGINS first, as its handler does
      // not redo this sum. A height of 0 stays 0 instead of becoming the bare margins.
      page_.pageWidth = LoWord(l) + page_.marginLeft + page_.marginRight;
      page_.pageHeight = HiWord(l) ? HiWord(l) + page_.marginTop + page_.marginBottom : 0;
      ApplyPageWidth();
      if (OnViewChanged) OnViewChanged();
      return 1;
    case TX_SETMARGINS: {
      auto* p = std::get_if<TxRect*>(&arg);
      if (!p || !*p) return 0;
      page_.marginLeft = (*p)->left;
      page_.marginTop = (*p)->top;
      page_.marginRight = (*p)->right;
      page_.marginBottom = (*p)->bottom;
      ApplyPageWidth();
      return 1;
    }
    case TX_SETZOOM:
      // Out-of-range values are pulled in, not refused: 5 becomes 10 and 400 becomes 250. The new
      // zoom is stored before the callback and the notification, so both can already read it.
      zoom_ = std::clamp<int>(w, 10, 250);
      if (OnViewChanged) OnViewChanged();
      Notify(TN_ZOOMCHANGED, 0);
      return 1;
    case TX_2037:
      return 1;
    case TX_INSERTTEXT: {
      auto t = text();
      if (!t) {
        SetLastError(kTxBadArgument);
        return 0;
      }
      InsertAnsi(*t);
      return 1;
    }
    case TX_GETTEXT: {
      std::string a = QtToAnsi(PlainText());
      // The cut comes after the conversion to ANSI, so w limits bytes of the result. A span target
      // may shorten it further to make room for the NUL.
      if (w > 0 && a.size() > w) a.resize(w);
      std::size_t n = 0;
      return WriteOut(arg, a, &n) ? static_cast<LRESULT>(n) : 0;
    }
    case TX_SETTEXT: {
      auto t = text();
      SetAll(t ? *t : std::string_view());
      return 1;
    }
    case TX_GETSIZE:
      return static_cast<LRESULT>(DocumentSize());
    case TX_SAVE: {
      std::string d = SaveDocument();
      if (auto* sp = std::get_if<std::span<char>>(&arg); sp && sp->size() < d.size()) {
        SetLastError(kTxBufferTooSmall);
        return 0;
      }
      // A span is filled directly because WriteOut would give its last byte to a NUL: a buffer of
      // exactly TX_GETSIZE bytes would lose the document's final byte.
      if (auto* sp = std::get_if<std::span<char>>(&arg)) {
        std::copy(d.begin(), d.end(), sp->begin());
        return static_cast<LRESULT>(d.size());
      }
      std::size_t n = 0;
      return WriteOut(arg, d, &n) ? static_cast<LRESULT>(n) : 0;
    }
    case TX_LOAD: {
      auto t = text();
      if (!t) {
        SetLastError(kTxBadArgument);
        return 0;
      }
      return LoadDocument(*t) ? 1 : 0;
    }
    case TX_FIELDINSERT: {
      auto t = text();
      return CreateField(t ? *t : std::string_view());
    }
    case TX_FIELDSETTEXT: {
      auto t = text();
      return SetFieldText(w, t ? *t : std::string_view()) ? 1 : 0;
    }
    case TX_FIELDGETTEXT: {
      auto t = FieldText(w);
      if (!t) {
        // The target is emptied so that the caller does not go on with the text of an earlier
        // call. If there is no usable target, WriteOut sets kTxBadArgument after this code.
        SetLastError(kTxNoField);
        WriteOut(arg, {}, nullptr);
        return 0;
      }
      std::size_t n = 0;
      return WriteOut(arg, *t, &n) ? static_cast<LRESULT>(n) : 0;
    }
    case TX_FIELDPOSITION: {
      TxSelection* s = sel();
      TxSelection pos;
      bool ok = FieldPosition(w, pos);
      // An unknown field overwrites the caller's record with a default one, so no old position
      // survives. The record is optional; the result alone tells whether the field exists.
      if (s) *s = ok ? pos : TxSelection{};
      if (!ok) SetLastError(kTxNoField);
      return ok ? 1 : 0;
    }
    case TX_FIELDSETATTR:
      return SetFieldAttr(w, static_cast<uint16_t>(l)) ? 1 : 0;
    case TX_FIELDDELETE:
      return DeleteField(w, l != 0) ? 1 : 0;
    case TX_FIELDBATCH:
      if (w == 0) {
        // Batches nest, and only the outermost pair opens and closes the edit block, which makes
        // the whole run one undo step. The sequence 0, 0, 1, 1 begins at the first 0 and ends at
        // the last 1; a surplus 1 at depth 0 does nothing.
        if (batchDepth_++ == 0) cursor_.beginEditBlock();
      } else if (batchDepth_ > 0 && --batchDepth_ == 0) {
        cursor_.endEditBlock();
        if (OnViewChanged) OnViewChanged();
      }
      return 1;
    case TX_IMAGEINSERT: {
      auto* p = std::get_if<TxImageRecord*>(&arg);
      if (!p || !*p) {
        SetLastError(kTxBadArgument);
        return 0;
      }
      return InsertImageFile((*p)->fileName, (*p)->scaleX, (*p)->scaleY);
    }
    case TX_IMAGEGET: {
      auto* p = std::get_if<TxImageRecord*>(&arg);
      return (p && *p && ImageInfo(w, **p)) ? 1 : 0;
    }
    case TX_IMAGESET: {
      auto* p = std::get_if<TxImageRecord*>(&arg);
      return (p && *p && SetImageScale(w, (*p)->scaleX, (*p)->scaleY)) ? 1 : 0;
    }
    case WM_CUT:
      Cut();
      return 0;
    case WM_COPY:
      Copy();
      return 0;
    case WM_PASTE:
      Paste();
      return 0;
    case WM_CLEAR:
      Clear();
      return 0;
    case WM_SETREDRAW:
      redraw_ = w != 0;
      // Switching drawing back on triggers one view update to catch up with changes made in the
      // meantime.
      if (redraw_ && OnViewChanged) OnViewChanged();
      return 0;
    case WM_CHAR_: {
      if (w == 13) {
        cursor_.insertBlock();
        ResetInsertFormat();
        ReportRemovedFields();
        return 0;
      }
      if (w == 8) {
        // With a selection this deletes the selected text instead of one character, and whole
        // fields may go with it; hence the field report must follow the edit.
        cursor_.deletePreviousChar();
        ReportRemovedFields();
        return 0;
      }
      if (w >= 32) {
        // Other control characters, such as 9 for TAB, are dropped by the test above. The low byte
        // is a single ANSI character and goes through the code page conversion before it is typed.
        char c = static_cast<char>(w & 0xFF);
        TypeText(AnsiToQt(std::string_view(&c, 1)));
      }
      return 0;
    }
    case WM_VSCROLL:
      if (OnViewChanged) OnViewChanged();
      return 0;
    default:
      return 0;
  }
}

}  // namespace tx
