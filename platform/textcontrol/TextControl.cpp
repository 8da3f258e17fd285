/*
 * Rich-text control built on a QTextDocument and addressed by window handle and messages. Fields
 * and pictures have no separate position list: they are marked by custom properties on the
 * characters, so they move with the text and are found again by walking its fragments. An edit
 * settles the insertion format, changes the text through cursor_, drops the pending format and
 * then compares the fields left with those known, notifying the owner of differences. Saving
 * converts the document to a txf::Document and caches the bytes until the content changes; loading
 * and pasting go through a scratch document first.
 */
#include "platform/textcontrol/TextControl.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/charset/Charset.h"
#include "platform/textcontrol/Picture.h"
#include "platform/win16/Messages.h"

namespace tx {

namespace {

// Field and picture marks sit on character formats, frame data on block formats. A missing
// property reads as 0, so 0 can never be a valid field or picture id.
constexpr int kFieldIdProp = QTextFormat::UserProperty + 1;
constexpr int kFieldAttrProp = QTextFormat::UserProperty + 2;
constexpr int kPictureProp = QTextFormat::UserProperty + 3;
constexpr int kFrameFlagsProp = QTextFormat::UserProperty + 10;
constexpr int kFrameWidthProp = QTextFormat::UserProperty + 11;
constexpr int kFrameDistProp = QTextFormat::UserProperty + 12;
constexpr const char* kMimeType = "application/x-kelvo-txd";
// Qt puts this character in the text where an image stands. The line separator below it is a break
// inside a paragraph, which keeps a field with several lines in one block.
constexpr QChar kObject(0xFFFC);
constexpr QChar kLineSep(0x2028);

// One error code for all controls; a later error overwrites an earlier one that nobody has read.
std::atomic<uint16_t> gLastError{0};
std::mutex gRegistryMutex;
// Callers hold gRegistryMutex. The function-local static is built on first use, whatever the order
// in which other globals are initialised.
std::map<HWND, TextControl*>& Registry() {
  static std::map<HWND, TextControl*> r;
  return r;
}

QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

uint16_t FieldOf(const QTextCharFormat& f) { return static_cast<uint16_t>(f.intProperty(kFieldIdProp)); }

QTextCharFormat DefaultCharFormat() {
  QTextCharFormat f;
  f.setFontFamilies({QStringLiteral("Arial")});
  f.setFontPointSize(10);
  f.setForeground(QColor(Qt::black));
  return f;
}

// A face name as a font record holds it: no control characters, at most
// 31 characters. Longer names name no installed font anyway, and the cap
// keeps an empty document under the 256 bytes below which it counts as
// empty.
QString CleanFace(QString face) {
  // Control characters go first, so they do not use up the 31 places. If the 31st unit is the
  // first half of a surrogate pair, the name is cut to 30, as half a pair is not valid text.
  face.removeIf([](QChar c) { return c.unicode() < 0x20; });
  if (face.size() > 31) {
    qsizetype n = 31;
    if (face.at(n - 1).isHighSurrogate()) --n;
    face.truncate(n);
  }
  return face;
}

// Characters a text run cannot hold (FORMAT.md): control characters other
// than TAB and the line break. Text from old files brings form feeds and the
// DOS end-of-file mark; kept, they would make the document unreadable.
bool IsStrayControl(QChar c) { return c.unicode() < 0x20 && c != QChar('\t') && c != QChar('\n'); }

TxCharAttr AttrOf(const QTextCharFormat& f) {
  TxCharAttr a;
  // Text without a foreground brush counts as black.
  a.textColor = f.foreground().style() == Qt::NoBrush ? 0 : ToColorRef(f.foreground().color());
  a.hasBackground = f.background().style() != Qt::NoBrush;
  a.background = a.hasBackground ? ToColorRef(f.background().color()) : 0xFFFFFF;
  a.flags = (f.fontWeight() >= QFont::Bold ? txf::kBold : 0) | (f.fontItalic() ? txf::kItalic : 0) |
            (f.fontUnderline() ? txf::kUnderline : 0) | (f.fontStrikeOut() ? txf::kStrikeOut : 0);
  double pt = f.fontPointSize() > 0 ? f.fontPointSize() : 10;
  // Sizes are kept in twentieths of a point, rounded: 10.5 points give 210. The clamp keeps at
  // least one point and fits the 16-bit field.
  a.size20 = static_cast<uint16_t>(std::clamp(pt * 20 + 0.5, 20.0, 65535.0));
  QStringList fam = f.fontFamilies().toStringList();
  a.face = fam.isEmpty() ? "Arial" : fam.front().toStdString();
  return a;
}

// A cleared background is merely absent from F, so merging F into existing text leaves the old
// background there; ApplyAttributes handles that case itself.
void SetAttr(QTextCharFormat& f, const TxCharAttr& a) {
  f.setForeground(FromColorRef(a.textColor));
  if (a.hasBackground)
    f.setBackground(FromColorRef(a.background));
  else
    f.clearBackground();
  f.setFontWeight(a.flags & txf::kBold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(a.flags & txf::kItalic);
  f.setFontUnderline(a.flags & txf::kUnderline);
  f.setFontStrikeOut(a.flags & txf::kStrikeOut);
  f.setFontPointSize(std::max<int>(a.size20, 20) / 20.0);
  QString face = CleanFace(QString::fromStdString(a.face));
  f.setFontFamilies({face.isEmpty() ? QStringLiteral("Arial") : face});
}

// Codes are 1 left, 2 right, 3 centred; other values fall back to left, as AlignCode does for
// justified text.
Qt::Alignment AlignOf(int a) { return a == 2 ? Qt::AlignRight : a == 3 ? Qt::AlignHCenter : Qt::AlignLeft; }
uint8_t AlignCode(Qt::Alignment a) {
  if (a & Qt::AlignRight) return 2;
  if (a & Qt::AlignHCenter) return 3;
  return 1;
}

// Twips to pixels of the 96-dpi layout the document uses.
double TwipsToPx(double twips) { return twips / 15.0; }

// Room for a paragraph's frame lines, so that they never cross the text of
// the paragraph or of its neighbours.
void SetFrameRoom(QTextBlockFormat& f, uint16_t flags, uint16_t width, uint16_t dist) {
  // Bits 1, 2, 4 and 8 are the left, right, top and bottom lines. With flags 0x41, width 15 and
  // distance 30 the left margin becomes 45 / 15 + 3 + 1 = 7 pixels, the others 0.
  double room = (flags & 0x0F) ? TwipsToPx(width + dist) + ((flags & 0x40) ? 3 : 0) + 1 : 0;
  f.setLeftMargin((flags & 1) ? room : 0);
  f.setRightMargin((flags & 2) ? room : 0);
  f.setTopMargin((flags & 4) ? room : 0);
  f.setBottomMargin((flags & 8) ? room : 0);
}

}  // namespace

void SetLastError(uint16_t code) { gLastError = code; }

// Reading clears the code, so a second call returns 0 unless something failed in between.
uint16_t GETERRORCODE() { return gLastError.exchange(0); }
uint16_t TXGETVERSION() { return 0x0110; }

TextControl* FromHandle(HWND hwnd) {
  std::lock_guard lock(gRegistryMutex);
  // The lock covers the lookup alone; the pointer handed back is good until that control is
  // destroyed.
  auto it = Registry().find(hwnd);
  return it == Registry().end() ? nullptr : it->second;
}
void RegisterControl(TextControl* c) {
  std::lock_guard lock(gRegistryMutex);
  Registry()[c->Handle()] = c;
}
void UnregisterControl(TextControl* c) {
  std::lock_guard lock(gRegistryMutex);
  auto it = Registry().find(c->Handle());
  // Erases the entry only if it still belongs to this control, so a control that was never
  // registered cannot remove another's entry.
  if (it != Registry().end() && it->second == c) Registry().erase(it);
}

LRESULT SendTx(HWND hwnd, uint16_t msg, WPARAM w, LPARAM l, TxArg arg) {
  TextControl* c = FromHandle(hwnd);
  if (!c) {
    SetLastError(kTxBadWindow);
    return 0;
  }
  return c->Send(msg, w, l, std::move(arg));
}

HWND CREATETEXTCONTROL(HWND parent, uint16_t id, const TxRect*, int, int) {
  // The control is owned through its handle from here on: DestroyTextControl deletes it. The
  // rectangle and the last two arguments have no effect.
  auto* c = new TextControl(parent, id);
  if (c->Handle() == 0) {
    delete c;
    SetLastError(kTxBadWindow);
    return 0;
  }
  RegisterControl(c);
  return c->Handle();
}

bool DestroyTextControl(HWND hwnd) {
  TextControl* c = FromHandle(hwnd);
  if (!c) return false;
  // The destructor takes the control out of the registry, so the handle stops resolving at once.
  delete c;
  return true;
}

// ---------------------------------------------------------------------------

TextControl::TextControl(HWND parent, uint16_t id) : parent_(parent), id_(id), doc_(std::make_unique<QTextDocument>()) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(10);
  doc_->setDefaultFont(f);
  doc_->setDocumentMargin(4);
  doc_->setUndoRedoEnabled(true);
  cursor_ = QTextCursor(doc_.get());
  cursor_.setCharFormat(DefaultCharFormat());
  // The block format matters as well: an empty paragraph has no character that could carry the
  // font.
  cursor_.setBlockCharFormat(DefaultCharFormat());
  // Messages without a pointer also reach the control through the message
  // layer, so that a window handle is all a caller needs.
  hwnd_ = win16::RegisterWindow("TX", "QUELM", [this](HWND, uint16_t msg, WPARAM w, LPARAM l) -> LRESULT {
    return Send(msg, w, l);
  });
  // Connected with the document as context, so the link ends with it. Edits that go through the
  // document mark the saved bytes as stale here.
  QObject::connect(doc_.get(), &QTextDocument::contentsChanged, doc_.get(), [this] { cacheValid_ = false; });
}

TextControl::~TextControl() {
  // Leaves the registry before the window goes, so that no lookup during the teardown finds a
  // half-destroyed control.
  UnregisterControl(this);
  if (hwnd_) win16::DestroyWindow(hwnd_);
}

// The callback runs before the window message. In WM_COMMAND the low word of lParam is this
// control's handle and the high word the code; wParam holds INDEX, not the control's id.
void TextControl::Notify(uint16_t code, uint16_t index) {
  if (OnNotify) OnNotify(code, index);
  if (parent_ && win16::IsWindow(parent_))
    win16::SendMessage(parent_, win16::WM_COMMAND, index, MakeLong(hwnd_, code));
}

// ---- selection and text -----------------------------------------------------

TxSelection TextControl::Selection() const { return {cursor_.anchor(), cursor_.position()}; }

// Qt counts the closing paragraph mark too, so an empty document has a count of 1 and a length of
// 0.
int32_t TextControl::TextLength() const { return std::max(0, doc_->characterCount() - 1); }

void TextControl::SelectRange(int32_t a, int32_t b) {
  int32_t len = TextLength();
  // Negative positions mean the end. In a text of length 10, (0, -1) selects everything and (-1,
  // -1) puts the caret at the end. A becomes the anchor and B the caret, so a backward selection
  // stays backward.
  auto clamp = [len](int32_t p) { return p < 0 ? len : std::min(p, len); };
  cursor_.setPosition(clamp(a));
  cursor_.setPosition(clamp(b), QTextCursor::KeepAnchor);
}

void TextControl::SetSelection(int32_t start, int32_t end) {
  SelectRange(start, end);
  // A format chosen for the old caret position must not colour what is typed at the new one.
  ResetInsertFormat();
  if (OnViewChanged) OnViewChanged();
}

void TextControl::ResetInsertFormat() { insertFormat_.reset(); }

QTextCharFormat TextControl::InsertFormat() const {
  // A pending format, set by an attribute change or by typing, wins over whatever surrounds the
  // caret.
  if (insertFormat_) return *insertFormat_;
  QTextCursor c(cursor_);
  // Replacement text begins where the selection starts, so the format is taken there, whichever
  // end the caret is at.
  c.setPosition(std::min(c.position(), c.anchor()));
  QTextCharFormat f = c.charFormat();
  if (c.atBlockStart() && !c.atBlockEnd()) {
    // At the start of a paragraph Qt reports the block's format; the first
    // character's is what typing continues.
    QTextCursor n(c);
    n.movePosition(QTextCursor::NextCharacter);
    f = n.charFormat();
  }
  // Text given an image's format would carry the picture's properties, so typing after a picture
  // starts from the default look.
  if (f.isImageFormat()) {
    QTextCharFormat plain = DefaultCharFormat();
    f = plain;
  }
  // Typing continues a field only strictly inside it.
  uint16_t field = FieldOf(f);
  if (field) {
    int32_t a = 0, b = 0;
    int32_t p = c.position();
    // For a field covering 5 to 9, text typed at 7 joins it, while at 5 or 9 it stays outside. Qt
    // reports the format of the character before the caret, so without this check typing at the
    // end would go on extending the field.
    if (!FieldRange(field, a, b) || p <= a || p >= b) {
      f.clearProperty(kFieldIdProp);
      f.clearProperty(kFieldAttrProp);
    }
  }
  return f;
}

QString TextControl::AnsiToQt(std::string_view ansi) const {
  std::string u = charset::AnsiToUtf8(ansi);
  QString s = QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
  // The pair is replaced before the single CR, or one CR LF would become two breaks. Stray
  // controls go last because CR itself counts as one.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  s.removeIf(IsStrayControl);
  return s;
}

std::string TextControl::QtToAnsi(const QString& s) {
  QByteArray u = s.toUtf8();
  return charset::Utf8ToAnsi(std::string_view(u.constData(), static_cast<size_t>(u.size())));
}

void TextControl::InsertAnsi(std::string_view ansi) { InsertPlain(AnsiToQt(ansi)); }

void TextControl::InsertPlain(QString s) {
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  // Qt's paragraph and line separators become ordinary breaks, so each starts a paragraph below. A
  // bare object character is removed since no picture stands behind it.
  s.replace(QChar(0x2029), QChar('\n'));
  s.replace(kLineSep, QChar('\n'));
  s.remove(kObject);
  s.removeIf(IsStrayControl);
  // Taken before the selection is removed, because it is the format at the start of the replaced
  // text.
  QTextCharFormat f = InsertFormat();
  cursor_.beginEditBlock();
  if (cursor_.hasSelection()) cursor_.removeSelectedText();
  const QStringList lines = s.split(QChar('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // A new paragraph inherits alignment and frame from the current one. "a\n\nb" splits into
    // three lines; the empty middle one adds a block and no text.
    if (i > 0) cursor_.insertBlock(cursor_.blockFormat(), f);
    if (!lines[i].isEmpty()) cursor_.insertText(lines[i], f);
  }
  cursor_.endEditBlock();
  ResetInsertFormat();
  // Notifications wait until the edit block is closed, so a handler sees the finished text.
  ReportRemovedFields();
}

void TextControl::SetAll(std::string_view ansi) {
  // The new text takes the look of the old text's start (the font the
  // window was set up with), not the control's built-in one.
  QTextCursor start(doc_.get());
  // A block's length includes its end mark, so more than 1 means there is text. Stepping over the
  // first character makes charFormat() report that character's format.
  if (doc_->begin().length() > 1) start.movePosition(QTextCursor::NextCharacter);
  QTextCharFormat keep = start.charFormat();
  if (keep.isImageFormat() || keep.fontFamilies().toStringList().isEmpty()) keep = DefaultCharFormat();
  // The kept look may come from inside a field; without clearing these marks the whole new text
  // would become part of it.
  keep.clearProperty(kFieldIdProp);
  keep.clearProperty(kFieldAttrProp);
  doc_->clear();
  cursor_ = QTextCursor(doc_.get());
  cursor_.setCharFormat(keep);
  cursor_.setBlockCharFormat(keep);
  ResetInsertFormat();
  // Replacing everything by message reports no field as deleted.
  knownFields_.clear();
  InsertAnsi(ansi);
}

// Paragraph ends and line breaks both come out as a newline and pictures vanish, so offsets into
// this string match document positions only while no picture precedes them.
QString TextControl::PlainText() const {
  QString out;
  for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
    if (b != doc_->begin()) out += QChar('\n');
    QString t = b.text();
    t.remove(kObject);
    t.replace(kLineSep, QChar('\n'));
    out += t;
  }
  return out;
}

bool TextControl::TypeText(const QString& typed) {
  if (readOnly_) return false;
  QString text = typed;
  text.removeIf(IsStrayControl);
  if (text.isEmpty()) return false;
  QTextCharFormat f = InsertFormat();
  uint16_t field = FieldOf(f);
  // InsertFormat carries a field id only strictly inside a field, so typing right at the edge of a
  // protected field is still accepted.
  if (field && (FieldAttr(field) & kFieldProtected)) return false;
  cursor_.beginEditBlock();
  if (cursor_.hasSelection()) cursor_.removeSelectedText();
  // Overwrite mode replaces the character after the caret.
  else if (!(modes_ & 0x2000) && (modes_ & 4) && !cursor_.atBlockEnd()) {
    // Not done at the end of a paragraph, where the next character is the paragraph mark and
    // overwriting it would join two paragraphs.
    cursor_.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    cursor_.removeSelectedText();
  }
  cursor_.insertText(text, f);
  cursor_.endEditBlock();
  // Kept, unlike after pasted text, so that the next keystroke continues with the same attributes.
  insertFormat_ = f;
  ReportRemovedFields();
  return true;
}

std::pair<int, int> TextControl::CaretLineColumn() const {
  QTextBlock b = cursor_.block();
  // Both numbers start at 1, and the line is the paragraph's number: lines made by wrapping are
  // not counted.
  return {b.blockNumber() + 1, cursor_.positionInBlock() + 1};
}

void TextControl::UserEdited() {
  ResetInsertFormat();
  // Field notifications go out before the general change notice, so the owner's field list is up
  // to date when it reacts to TN_CHANGE.
  ReportRemovedFields();
  Notify(TN_CHANGE, 0);
}

// ---- attributes ------------------------------------------------------------

TxCharAttr TextControl::CaretAttributes() const { return AttrOf(InsertFormat()); }

void TextControl::ApplyCharFormat(const QTextCharFormat& f, bool) {
  // Merging touches just the properties set in F, so making a mixed selection bold leaves its
  // fonts and colours alone.
  if (cursor_.hasSelection()) cursor_.mergeCharFormat(f);
  // An empty paragraph keeps the format as its own, so that it outlives a
  // new selection and is saved with an empty document.
  else if (cursor_.block().length() <= 1) {
    cursor_.mergeBlockCharFormat(f);
    cursor_.mergeCharFormat(f);
  }
  // The change is laid over the current insertion format and kept pending, so it also holds for
  // text typed next, even with nothing selected.
  QTextCharFormat ins = InsertFormat();
  ins.merge(f);
  insertFormat_ = ins;
}

void TextControl::ApplyAttributes(const TxCharAttr& a, uint16_t mask) {
  QTextCharFormat f;
  // Bit 16 applies the whole set, bit 2 the text colour, bit 8 the background.
  if (mask & 16) SetAttr(f, a);
  if (mask & 2) f.setForeground(FromColorRef(a.textColor));
  if (mask & 8) f.setBackground(FromColorRef(a.background));
  if (mask & 16 && !a.hasBackground) {
    // merge() cannot clear a property: drop the background separately.
    if (cursor_.hasSelection()) {
      QTextCursor c(cursor_);
      QTextCharFormat none;
      // An explicit brush of style NoBrush is a property that a merge does carry over, and AttrOf
      // reads it as having no background.
      none.setBackground(Qt::NoBrush);
      c.mergeCharFormat(none);
    }
  }
  ApplyCharFormat(f);
  // ApplyCharFormat has just merged into the pending format, which may still hold the old
  // background for the same reason.
  if (mask & 16 && !a.hasBackground && insertFormat_) insertFormat_->clearBackground();
}

void TextControl::SetStyleBits(uint16_t bits) {
  QTextCharFormat f;
  // A style is switched on by its bit and off by the same bit shifted left by 8: 4 and 0x0400 for
  // bold. When both are given, off wins because it is set later; when neither is given, the style
  // is left as it is.
  if (bits & 4) f.setFontWeight(QFont::Bold);
  if (bits & 0x0400) f.setFontWeight(QFont::Normal);
  if (bits & 8) f.setFontItalic(true);
  if (bits & 0x0800) f.setFontItalic(false);
  if (bits & 16) f.setFontUnderline(true);
  if (bits & 0x1000) f.setFontUnderline(false);
  if (bits & 32) f.setFontStrikeOut(true);
  if (bits & 0x2000) f.setFontStrikeOut(false);
  ApplyCharFormat(f);
}

void TextControl::SetFont(int points, std::string_view face) {
  QTextCharFormat f;
  // A size of 0 or less, like an empty name, means no change. 1638 points are 32760 twentieths,
  // the largest whole size below 32768.
  if (points > 0) f.setFontPointSize(std::min(points, 1638));
  if (!face.empty()) {
    std::string u = charset::AnsiToUtf8(face);
    QString clean = CleanFace(QString::fromStdString(u));
    if (!clean.isEmpty()) f.setFontFamilies({clean});
  }
  ApplyCharFormat(f);
}

void TextControl::SetAlignment(int align) {
  QTextBlockFormat b;
  b.setAlignment(AlignOf(align));
  // Reaches every paragraph the selection touches and leaves their frame properties in place.
  cursor_.mergeBlockFormat(b);
}

uint16_t TextControl::FrameFlags(int32_t* wd) const {
  QTextBlockFormat b = cursor_.blockFormat();
  // Width goes in the low word and distance in the high word, the layout SetFrame takes. With
  // several paragraphs selected, the one holding the caret is reported.
  if (wd) *wd = MakeLong(static_cast<uint16_t>(b.intProperty(kFrameWidthProp)),
                         static_cast<uint16_t>(b.intProperty(kFrameDistProp)));
  return static_cast<uint16_t>(b.intProperty(kFrameFlagsProp));
}

void TextControl::SetFrame(uint16_t w, int32_t wd) {
  // Each selected paragraph keeps the lines the flags do not mention.
  QTextCursor c(cursor_);
  int a = std::min(c.anchor(), c.position()), e = std::max(c.anchor(), c.position());
  QTextBlock first = doc_->findBlock(a), last = doc_->findBlock(e);
  c.beginEditBlock();
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    uint16_t flags = static_cast<uint16_t>(b.blockFormat().intProperty(kFrameFlagsProp));
    // The low byte adds lines and the high byte removes them, removal last. A paragraph with flags
    // 1 and w = 0x0102 first becomes 3, then 2: the left line has been exchanged for the right
    // one.
    for (int bit = 0; bit < 5; ++bit) {
      if (w & (1u << bit)) flags |= (1u << bit);
      if (w & (0x100u << bit)) flags &= ~(1u << bit);
    }
    if (w & 0x40) flags |= 0x40;
    if (w & 0x20) flags &= ~0x40;
    // Unlike the line bits, this one is not carried over: leaving it out of W clears it.
    flags = (w & 0x80) ? (flags | 0x80) : (flags & ~0x80);
    // Bit 0x10 alone still counts as a frame, although SetFrameRoom reserves no margin for it.
    if ((flags & 0x1F) == 0) flags = 0;  // no line left: no frame
    QTextBlockFormat f;
    f.setProperty(kFrameFlagsProp, flags);
    f.setProperty(kFrameWidthProp, LoWord(wd));
    f.setProperty(kFrameDistProp, HiWord(wd));
    SetFrameRoom(f, flags, LoWord(wd), HiWord(wd));
    QTextCursor bc(b);
    // A merge, so the paragraph keeps its alignment.
    bc.mergeBlockFormat(f);
    if (b == last) break;
  }
  c.endEditBlock();
  if (OnViewChanged) OnViewChanged();
}

// ---- fields ---------------------------------------------------------------

std::set<uint16_t> TextControl::FieldIds() const {
  std::set<uint16_t> ids;
  for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (uint16_t id = FieldOf(it.fragment().charFormat())) ids.insert(id);
  return ids;
}

// Gives the half-open range from the first to the last fragment with this id. It is one unbroken
// stretch only because NormalizeFields strips later pieces; otherwise foreign text between two
// pieces would be included. A and E stay untouched when the field is not found.
bool TextControl::FieldRange(uint16_t id, int32_t& a, int32_t& e) const {
  if (id == 0) return false;
  bool found = false;
  for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment fr = it.fragment();
      if (FieldOf(fr.charFormat()) != id) continue;
      if (!found) a = fr.position();
      e = fr.position() + fr.length();
      found = true;
    }
  }
  return found;
}

bool TextControl::FieldPosition(uint16_t id, TxSelection& pos) const {
  int32_t a = 0, e = 0;
  if (!FieldRange(id, a, e)) return false;
  // Converts to positions counted from 1 with the end included: a field covering 5 to 9 in the
  // document is reported as 6 to 9.
  pos = {a + 1, e};
  return true;
}

uint16_t TextControl::FieldAt(int32_t pos) const {
  QTextBlock b = doc_->findBlock(pos);
  for (auto it = b.begin(); b.isValid() && !it.atEnd(); ++it) {
    QTextFragment fr = it.fragment();
    // Tests the character that follows POS, so the position just behind a field no longer belongs
    // to it.
    if (pos >= fr.position() && pos < fr.position() + fr.length()) return FieldOf(fr.charFormat());
  }
  return 0;
}

uint16_t TextControl::FreeFieldId() const {
  std::set<uint16_t> used = FieldIds();
  // The lowest free id is handed out, so the id of a deleted field is soon used again.
  for (uint16_t id = 1; id <= txf::kMaxFieldId; ++id)
    if (!used.count(id)) return id;
  return 0;
}

uint16_t TextControl::CreateField(std::string_view ansi) {
  // With a selection the check has to wait: removing the selected text may free ids. It is
  // repeated after the removal.
  if (!cursor_.hasSelection() && FreeFieldId() == 0) {
    SetLastError(kTxNoFreeField);
    return 0;
  }
  QString s = AnsiToQt(ansi);
  // A paragraph break would spread the field over two blocks; a line separator keeps it in one.
  s.replace(QChar('\n'), kLineSep);
  if (s.isEmpty()) s = QStringLiteral(" ");
  if (cursor_.hasSelection()) {
    // The field replaces the selection; fields in it are gone as by
    // editing, reported before the new one exists.
    cursor_.removeSelectedText();
    ResetInsertFormat();
    ReportRemovedFields();
  }
  uint16_t id = FreeFieldId();
  if (id == 0) {
    SetLastError(kTxNoFreeField);
    return 0;
  }
  QTextCharFormat f = InsertFormat();
  if (uint16_t outer = FieldOf(f)) {
    // Fields do not nest: the new one follows the field the caret is in.
    int32_t a = 0, e = 0;
    // At the end of the outer field InsertFormat drops the outer marks, so the second call gives
    // the same look without its id.
    if (FieldRange(outer, a, e)) cursor_.setPosition(e);
    ResetInsertFormat();
    f = InsertFormat();
  }
  f.setProperty(kFieldIdProp, id);
  f.setProperty(kFieldAttrProp, 0);
  cursor_.beginEditBlock();
  cursor_.insertText(s, f);
  cursor_.endEditBlock();
  ResetInsertFormat();
  // Recorded as known right away, so the next ReportRemovedFields does not announce a field its
  // creator already got as a return value.
  knownFields_.insert(id);
  return id;
}

bool TextControl::SetFieldText(uint16_t id, std::string_view ansi) {
  int32_t a = 0, e = 0;
  if (!FieldRange(id, a, e)) {
    SetLastError(kTxNoField);
    return false;
  }
  QString s = AnsiToQt(ansi);
  s.replace(QChar('\n'), kLineSep);
  // An empty text would remove the field: it keeps one blank.
  if (s.isEmpty()) s = QStringLiteral(" ");
  QTextCursor c(doc_.get());
  // One past the start, because charFormat() describes the character before the cursor. This picks
  // up the field's look together with its id and attributes, so the new text is still the same
  // field.
  c.setPosition(a + 1);
  QTextCharFormat f = c.charFormat();
  int caret = cursor_.position(), anchor = cursor_.anchor();
  c.setPosition(a);
  c.setPosition(e, QTextCursor::KeepAnchor);
  c.beginEditBlock();
  c.insertText(s, f);
  c.endEditBlock();
  // The caller's selection stays where it was relative to the text around.
  auto shift = [&](int p) { return p >= e ? p + static_cast<int>(s.size()) - (e - a) : std::min(p, a + static_cast<int>(s.size())); };
  // With a field covering 5 to 9 and a new text of six characters, a caret at 12 moves to 14 and
  // one at 7 stays. If the new text has one character, the caret at 7 moves back to 6, the end of
  // the field.
  SelectRange(shift(anchor), shift(caret));
  return true;
}

std::optional<std::string> TextControl::FieldText(uint16_t id) const {
  int32_t a = 0, e = 0;
  // No value means there is no such field.
  if (!FieldRange(id, a, e)) return std::nullopt;
  QTextCursor c(doc_.get());
  c.setPosition(a);
  c.setPosition(e, QTextCursor::KeepAnchor);
  QString t = c.selectedText();
  t.replace(QChar(0x2029), QChar('\n'));
  t.replace(kLineSep, QChar('\n'));
  return QtToAnsi(t);
}

uint16_t TextControl::FieldAttr(uint16_t id) const {
  int32_t a = 0, e = 0;
  // An unknown field and a field without attributes both give 0, and no error is set for the
  // first.
  if (!FieldRange(id, a, e)) return 0;
  QTextCursor c(doc_.get());
  c.setPosition(a + 1);
  return static_cast<uint16_t>(c.charFormat().intProperty(kFieldAttrProp));
}

bool TextControl::SetFieldAttr(uint16_t id, uint16_t attr) {
  int32_t a = 0, e = 0;
  if (!FieldRange(id, a, e)) {
    SetLastError(kTxNoField);
    return false;
  }
  QTextCursor c(doc_.get());
  c.setPosition(a);
  c.setPosition(e, QTextCursor::KeepAnchor);
  QTextCharFormat f;
  f.setProperty(kFieldAttrProp, attr);
  // Merged, so the id and look of each piece survive; a field may contain several formats.
  c.mergeCharFormat(f);
  return true;
}

bool TextControl::DeleteField(uint16_t id, bool withText) {
  int32_t a = 0, e = 0;
  if (!FieldRange(id, a, e)) {
    SetLastError(kTxNoField);
    return false;
  }
  QTextCursor c(doc_.get());
  c.setPosition(a);
  c.setPosition(e, QTextCursor::KeepAnchor);
  if (withText) {
    c.removeSelectedText();
  } else {
    // Only the field's own properties go; the text keeps its look.
    // The fragments are collected first: changing a format while walking
    // them rebuilds the fragment list under the iterator.
    std::vector<std::pair<int, QTextCharFormat>> parts;
    std::vector<int> lengths;
    for (QTextBlock b = doc_->findBlock(a); b.isValid() && b.position() <= e; b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment fr = it.fragment();
        if (FieldOf(fr.charFormat()) != id) continue;
        QTextCharFormat f = fr.charFormat();
        f.clearProperty(kFieldIdProp);
        f.clearProperty(kFieldAttrProp);
        parts.emplace_back(fr.position(), f);
        lengths.push_back(fr.length());
      }
    }
    c.beginEditBlock();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      QTextCursor fc(doc_.get());
      fc.setPosition(parts[i].first);
      fc.setPosition(parts[i].first + lengths[i], QTextCursor::KeepAnchor);
      // The format is set, not merged, since a merge cannot take the two properties away.
      fc.setCharFormat(parts[i].second);
    }
    c.endEditBlock();
  }
  // The caller asked for the deletion, so the id is forgotten here and no TN_FIELDDELETED follows.
  knownFields_.erase(id);
  ResetInsertFormat();
  return true;
}

std::set<uint16_t> TextControl::NormalizeFields() {
  // A field is one unbroken stretch. An insertion inside a field (a picture,
  // pasted text) can cut it in two: the part after the cut is plain text
  // again, so that positions stay meaningful and every saved document reads.
  std::set<uint16_t> ids, closed;
  std::vector<std::pair<int, int>> strip;
  uint16_t open = 0;
  for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment fr = it.fragment();
      uint16_t id = FieldOf(fr.charFormat());
      // A change of id closes the previous field, and plain text with id 0 closes it too. For
      // fragments with ids 7, 0, 7 the first piece stays, the 0 closes 7, and the last piece is
      // put on the strip list. Neighbouring fragments of one id do not close it, so a field with
      // mixed fonts stays whole.
      if (id != open) {
        if (open) closed.insert(open);
        open = id;
      }
      if (id && closed.count(id))
        strip.emplace_back(fr.position(), fr.position() + fr.length());
      else if (id)
        ids.insert(id);
    }
  for (auto [a, e] : strip) {
    QTextCursor c(doc_.get());
    c.setPosition(a + 1);
    // Each entry is a single fragment and so has one format: its first character speaks for the
    // whole range.
    QTextCharFormat f = c.charFormat();
    f.clearProperty(kFieldIdProp);
    f.clearProperty(kFieldAttrProp);
    c.setPosition(a);
    c.setPosition(e, QTextCursor::KeepAnchor);
    c.setCharFormat(f);
  }
  return ids;
}

void TextControl::ReportRemovedFields() {
  // Splits are repaired before comparing, so a field cut in two still counts as present through
  // its first part.
  std::set<uint16_t> now = NormalizeFields();
  std::vector<uint16_t> gone, back;
  for (uint16_t id : knownFields_)
    if (!now.count(id)) gone.push_back(id);
  // A field that comes back by the user's undo is reported as a new one,
  // as a pasted field is: its record was cleared when it went.
  for (uint16_t id : now)
    if (!knownFields_.count(id)) back.push_back(id);
  // Updated before anything is sent, so a handler that edits the text again compares against the
  // current state and does not trigger the same reports twice.
  knownFields_ = std::move(now);
  for (uint16_t id : gone) Notify(TN_FIELDDELETED, id);
  for (uint16_t id : back) Notify(TN_FIELDCREATED, id);
}

// ---- pictures -------------------------------------------------------------

uint16_t TextControl::FreePictureId() const {
  // Ids run from 1 to 0xFFFE; 0 reports that none is left. Pictures deleted from the text keep
  // their entry in pictures_ and so their id.
  for (uint16_t id = 1; id < 0xFFFF; ++id)
    if (!pictures_.count(id)) return id;
  return 0;
}

QTextImageFormat TextControl::ImageFormatFor(uint16_t id) const {
  QTextImageFormat f;
  // The id must already be in pictures_, since at() throws for an unknown one.
  const Pic& p = pictures_.at(id);
  f.setName(QStringLiteral("kelvo-img:%1").arg(id));
  // Twips become pixels before the percentage is applied: 1440 twips at 50 percent are 96 * 0.5 =
  // 48 pixels.
  f.setWidth(TwipsToPx(p.meta.widthTwips) * p.meta.scaleX / 100.0);
  f.setHeight(TwipsToPx(p.meta.heightTwips) * p.meta.scaleY / 100.0);
  f.setProperty(kPictureProp, id);
  return f;
}

void TextControl::AddPictureResource(uint16_t id) {
  // The address must equal the name set in ImageFormatFor; Qt finds the image to draw by it.
  doc_->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("kelvo-img:%1").arg(id)),
                    QVariant(pictures_.at(id).image));
}

namespace {
void NaturalTwips(const QImage& img, uint32_t& w, uint32_t& h) {
  auto conv = [](int px, int dpm) -> uint32_t {
    // Dots per metre times 0.0254 gives dots per inch. At 3780 dots per metre, 96 pixels become
    // 1440 twips. A value of 100 or less is treated as no usable resolution, and 15 twips per
    // pixel are assumed.
    if (dpm > 100) return static_cast<uint32_t>(px * 1440.0 / (dpm * 0.0254) + 0.5);
    return static_cast<uint32_t>(px) * 15;  // 96 dpi
  };
  w = conv(img.width(), img.dotsPerMeterX());
  h = conv(img.height(), img.dotsPerMeterY());
}
}  // namespace

bool TextControl::RoomFor(std::size_t bytes) {
  // Readers refuse a document beyond the format's size limit: what would
  // grow it past that is refused here, before the document can no longer
  // be loaded once saved.
  constexpr std::size_t kReserve = 64 * 1024;
  // The first test keeps the unsigned subtraction in the second from wrapping. DocumentSize writes
  // the whole document anew if the text has changed since the last save, so this check can be
  // costly on large texts.
  if (bytes + kReserve > txf::kMaxDocumentSize || DocumentSize() > txf::kMaxDocumentSize - kReserve - bytes) {
    SetLastError(kTxPictureTooLarge);
    return false;
  }
  return true;
}

uint16_t TextControl::InsertImageFile(const std::string& path, uint16_t sx, uint16_t sy) {
  QFile file(QString::fromStdString(path));
  // The size is checked before reading, so a file over 32 MiB is never taken into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > 32 * 1024 * 1024) {
    SetLastError(kTxNoPicture);
    return 0;
  }
  if (!RoomFor(static_cast<std::size_t>(file.size()))) return 0;
  QByteArray data = file.readAll();
  QImage img;
  QByteArray fmt;
  if (!DecodePicture(data, QByteArray(), img, &fmt)) {
    SetLastError(kTxNoPicture);
    return 0;
  }
  uint16_t id = FreePictureId();
  if (id == 0) return 0;
  Pic p;
  p.meta.id = id;
  p.meta.format = fmt.toStdString();
  NaturalTwips(img, p.meta.widthTwips, p.meta.heightTwips);
  // A scale outside 10 to 250 percent is replaced by 100, not refused as in SetImageScale.
  p.meta.scaleX = (sx >= 10 && sx <= 250) ? sx : 100;
  p.meta.scaleY = (sy >= 10 && sy <= 250) ? sy : 100;
  p.meta.attr = 16;
  p.meta.name = QFileInfo(file).fileName().toStdString();
  // The file's original bytes are what gets saved; the decoded image serves for display.
  p.meta.data.assign(data.constData(), static_cast<size_t>(data.size()));
  p.image = img;
  pictures_[id] = std::move(p);
  // The entry has to be in pictures_ first, as this call and ImageFormatFor both look it up.
  AddPictureResource(id);
  cursor_.beginEditBlock();
  if (cursor_.hasSelection()) cursor_.removeSelectedText();
  cursor_.insertImage(ImageFormatFor(id));
  cursor_.endEditBlock();
  ResetInsertFormat();
  // The picture may have replaced fields in the selection, or split the one the caret was in.
  ReportRemovedFields();
  return id;
}

uint16_t TextControl::ImageAt(int32_t pos) const {
  QTextBlock b = doc_->findBlock(pos);
  for (auto it = b.begin(); b.isValid() && !it.atEnd(); ++it) {
    QTextFragment fr = it.fragment();
    if (pos >= fr.position() && pos < fr.position() + fr.length() && fr.charFormat().isImageFormat())
      return static_cast<uint16_t>(fr.charFormat().intProperty(kPictureProp));
  }
  return 0;
}

bool TextControl::MovePicture(int32_t from, int32_t to) {
  uint16_t id = from >= 0 ? ImageAt(from) : 0;
  // Dropping the picture directly before or behind itself would change nothing, so both positions
  // are refused, as is a start position without a picture.
  if (!id || to < 0 || to > TextLength() || to == from || to == from + 1) return false;
  // Between two characters of one field the picture would split it.
  if (uint16_t f = to > 0 ? FieldAt(to - 1) : 0; f && f == FieldAt(to)) return false;
  QTextCursor c(doc_.get());
  c.beginEditBlock();
  c.setPosition(from);
  c.setPosition(from + 1, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  // Taking the picture out moves everything behind it up by one: from 3 to 8 it is inserted at 7,
  // but from 8 to 3 it goes in at 3.
  int32_t at = to > from ? to - 1 : to;
  c.setPosition(at);
  c.insertImage(ImageFormatFor(id));
  c.endEditBlock();
  // Leaves the moved picture selected.
  cursor_.setPosition(at);
  cursor_.setPosition(at + 1, QTextCursor::KeepAnchor);
  cacheValid_ = false;
  return true;
}

bool TextControl::ImageInfo(uint16_t index, TxImageRecord& rec) const {
  auto it = pictures_.find(index);
  if (it == pictures_.end()) {
    SetLastError(kTxNoPicture);
    return false;
  }
  const txf::Picture& m = it->second.meta;
  rec.version = TXGETVERSION();
  // The record has 16-bit fields, so a larger size is reported as 65535, not wrapped round to a
  // small one.
  rec.widthTwips = static_cast<uint16_t>(std::min<uint32_t>(m.widthTwips, 0xFFFF));
  rec.heightTwips = static_cast<uint16_t>(std::min<uint32_t>(m.heightTwips, 0xFFFF));
  rec.scaleX = m.scaleX;
  rec.scaleY = m.scaleY;
  rec.attr = m.attr;
  // The caller sets nameSize beforehand; it limits how much of the name is returned.
  rec.fileName = m.name.substr(0, rec.nameSize);
  return true;
}

bool TextControl::SetImageScale(uint16_t index, uint16_t sx, uint16_t sy) {
  auto it = pictures_.find(index);
  if (it == pictures_.end() || sx < 10 || sx > 250 || sy < 10 || sy > 250) {
    SetLastError(it == pictures_.end() ? kTxNoPicture : kTxBadArgument);
    return false;
  }
  txf::Picture& m = it->second.meta;
  // The picture must fit the page's text area; without a page size set
  // every size fits.
  double w = m.widthTwips * sx / 100.0, h = m.heightTwips * sy / 100.0;
  int32_t tw = page_.pageWidth - page_.marginLeft - page_.marginRight;
  int32_t th = page_.pageHeight - page_.marginTop - page_.marginBottom;
  if ((page_.pageWidth > 0 && w > tw) || (page_.pageHeight > 0 && h > th)) {
    SetLastError(kTxPictureTooLarge);
    return false;
  }
  m.scaleX = sx;
  m.scaleY = sy;
  // Every character showing the picture takes the new size.
  QTextImageFormat nf = ImageFormatFor(index);
  for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next())
    for (auto fit = b.begin(); !fit.atEnd(); ++fit) {
      QTextFragment fr = fit.fragment();
      if (fr.charFormat().isImageFormat() && fr.charFormat().intProperty(kPictureProp) == index) {
        QTextCursor c(doc_.get());
        c.setPosition(fr.position());
        c.setPosition(fr.position() + fr.length(), QTextCursor::KeepAnchor);
        c.setCharFormat(nf);
      }
    }
  cacheValid_ = false;
  return true;
}

// ---- documents ------------------------------------------------------------

txf::Document TextControl::ToTxf(QTextDocument& d) const {
  // D may be the control's own document or the scratch copy of a selection. Picture data is looked
  // up in pictures_ either way, so the picture ids in D must be this control's.
  txf::Document out;
  out.settings = page_;
  out.formats.clear();
  out.paragraphs.clear();
  std::map<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t, std::string>, uint16_t> index;
  auto formatIndex = [&](const QTextCharFormat& f) -> uint16_t {
    TxCharAttr a = AttrOf(f);
    txf::CharFormat cf;
    cf.flags = a.flags | (a.hasBackground ? txf::kHasBackground : 0);
    cf.size20 = a.size20;
    cf.color = a.textColor;
    // Zeroed when unused, so that formats that look alike share one key and one table entry.
    cf.background = a.hasBackground ? a.background : 0;
    QByteArray face = CleanFace(QString::fromStdString(a.face)).toUtf8();
    cf.face = face.isEmpty() ? std::string("Arial") : face.toStdString();
    auto key = std::make_tuple(cf.flags, cf.size20, cf.color, cf.background, cf.face);
    auto it = index.find(key);
    if (it != index.end()) return it->second;
    // Indices have 16 bits; once the table is full, further looks fall back to the first format.
    if (out.formats.size() >= 0xFFFF) return 0;
    uint16_t i = static_cast<uint16_t>(out.formats.size());
    out.formats.push_back(std::move(cf));
    index.emplace(std::move(key), i);
    return i;
  };
  std::set<uint16_t> usedPictures, closedFields;
  uint16_t openField = 0;
  // The writer never emits a field in two stretches (the reader refuses that).
  auto fieldOf = [&](const QTextCharFormat& cf) -> uint16_t {
    // Remembers the open field between calls, so it must see the fragments in document order, once
    // each, including those that are then left out.
    uint16_t id = FieldOf(cf);
    if (id != openField) {
      if (openField) closedFields.insert(openField);
      openField = id;
    }
    return id && closedFields.count(id) ? 0 : id;
  };
  // Empty paragraphs take the first format: an empty first paragraph gives
  // it its own, the font of an empty document.
  if (d.begin().length() <= 1) formatIndex(d.begin().charFormat());
  for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
    txf::Paragraph p;
    QTextBlockFormat bf = b.blockFormat();
    p.align = AlignCode(bf.alignment());
    p.frameFlags = static_cast<uint16_t>(bf.intProperty(kFrameFlagsProp));
    p.frameWidth = static_cast<uint16_t>(bf.intProperty(kFrameWidthProp));
    p.frameDistance = static_cast<uint16_t>(bf.intProperty(kFrameDistProp));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment fr = it.fragment();
      QTextCharFormat cf = fr.charFormat();
      uint16_t field = fieldOf(cf);
      uint16_t attr = field ? static_cast<uint16_t>(cf.intProperty(kFieldAttrProp)) : 0;
      if (cf.isImageFormat()) {
        uint16_t pid = static_cast<uint16_t>(cf.intProperty(kPictureProp));
        // A picture is written once: a second character showing the same id is skipped, and so is
        // an id without data.
        if (!pictures_.count(pid) || usedPictures.count(pid)) continue;
        usedPictures.insert(pid);
        txf::Run r;
        r.kind = txf::Run::Picture;
        r.format = formatIndex(cf);
        r.fieldId = field;
        r.fieldAttr = attr;
        r.picture = pid;
        p.runs.push_back(std::move(r));
        continue;
      }
      QString t = fr.text();
      t.replace(kLineSep, QChar('\n'));
      t.remove(kObject);
      // Line separators have become newlines by now, which are allowed; other control characters
      // turn into blanks so that the words around them stay apart.
      for (QChar& ch : t)
        if (IsStrayControl(ch)) ch = QChar(' ');
      if (t.isEmpty()) continue;
      txf::Run r;
      r.format = formatIndex(cf);
      r.fieldId = field;
      r.fieldAttr = field ? attr : 0;
      r.text = t.toStdString();
      // Qt may split one field into neighbouring fragments; one run each.
      if (!p.runs.empty() && p.runs.back().kind == txf::Run::Text && p.runs.back().format == r.format &&
          p.runs.back().fieldId == r.fieldId && p.runs.back().fieldAttr == r.fieldAttr)
        p.runs.back().text += r.text;
      else
        p.runs.push_back(std::move(r));
    }
    out.paragraphs.push_back(std::move(p));
  }
  // The result holds at least one format and one paragraph, even for an empty document.
  if (out.formats.empty()) formatIndex(DefaultCharFormat());
  if (out.paragraphs.empty()) out.paragraphs.emplace_back();
  // Takes only pictures that were met in the text. Deleted ones remain in pictures_ but do not
  // enlarge the saved document.
  for (uint16_t pid : usedPictures) out.pictures.push_back(pictures_.at(pid).meta);
  return out;
}

void TextControl::FromTxf(const txf::Document& src, QTextDocument& d, std::map<uint16_t, Pic>& pics,
                          std::map<uint16_t, uint16_t>* pictureMap) {
  // Without PICTUREMAP the pictures keep their document ids; with it they get ids free in PICS,
  // and the map tells old from new. Precondition: the format index of each run lies within the
  // format table.
  std::vector<QTextCharFormat> formats;
  formats.reserve(src.formats.size());
  for (const auto& cf : src.formats) {
    TxCharAttr a;
    a.flags = cf.flags & 0x0F;
    a.hasBackground = cf.flags & txf::kHasBackground;
    a.background = cf.background;
    a.textColor = cf.color;
    a.size20 = cf.size20;
    a.face = cf.face.empty() ? "Arial" : cf.face;
    QTextCharFormat f;
    SetAttr(f, a);
    formats.push_back(f);
  }
  // Pictures: decoded once; one that cannot be decoded shows as an empty box.
  std::map<uint16_t, uint16_t> ids;  // document id -> id in PICS
  for (const auto& p : src.pictures) {
    Pic pic;
    pic.meta = p;
    QImage img;
    QByteArray data(p.data.data(), static_cast<qsizetype>(p.data.size()));
    if (!DecodePicture(data, QByteArray::fromStdString(p.format), img, nullptr)) {
      img = QImage(16, 16, QImage::Format_RGB32);
      img.fill(Qt::lightGray);
    }
    pic.image = img;
    // Brings a stored scale outside the permitted range back to 100, so that the box has a
    // sensible size.
    if (pic.meta.scaleX < 10 || pic.meta.scaleX > 250) pic.meta.scaleX = 100;
    if (pic.meta.scaleY < 10 || pic.meta.scaleY > 250) pic.meta.scaleY = 100;
    uint16_t id = p.id;
    if (pictureMap) {
      id = 0;
      for (uint16_t k = 1; k < 0xFFFF; ++k)
        if (!pics.count(k)) {
          id = k;
          break;
        }
      // With no id left the picture is dropped, and runs that refer to it are skipped below.
      if (id == 0) continue;
      (*pictureMap)[p.id] = id;
    }
    pic.meta.id = id;
    ids[p.id] = id;
    pics[id] = std::move(pic);
  }
  QTextCursor c(&d);
  bool first = true;
  for (const auto& p : src.paragraphs) {
    QTextBlockFormat bf;
    bf.setAlignment(AlignOf(p.align));
    if (p.frameFlags) {
      bf.setProperty(kFrameFlagsProp, p.frameFlags);
      bf.setProperty(kFrameWidthProp, p.frameWidth);
      bf.setProperty(kFrameDistProp, p.frameDistance);
      SetFrameRoom(bf, p.frameFlags, p.frameWidth, p.frameDistance);
    }
    QTextCharFormat blockChar = formats.empty() ? DefaultCharFormat() : formats[0];
    if (!p.runs.empty()) blockChar = formats[p.runs.front().format];
    if (first)
      c.setBlockFormat(bf), c.setBlockCharFormat(blockChar);
    else
      c.insertBlock(bf, blockChar);
    // A new document already has one block, so the first paragraph formats that one; inserting a
    // block for it would leave an empty line on top.
    first = false;
    for (const auto& r : p.runs) {
      QTextCharFormat f = formats[r.format];
      if (r.fieldId) {
        f.setProperty(kFieldIdProp, r.fieldId);
        f.setProperty(kFieldAttrProp, r.fieldAttr);
      }
      if (r.kind == txf::Run::Picture) {
        auto it = ids.find(r.picture);
        if (it == ids.end()) continue;
        uint16_t id = it->second;
        const Pic& pic = pics.at(id);
        d.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("kelvo-img:%1").arg(id)), QVariant(pic.image));
        QTextImageFormat imf;
        // Merged before the picture's own properties are set, so that a picture inside a field
        // keeps the field's id and attributes.
        imf.merge(f);
        imf.setName(QStringLiteral("kelvo-img:%1").arg(id));
        imf.setWidth(TwipsToPx(pic.meta.widthTwips) * pic.meta.scaleX / 100.0);
        imf.setHeight(TwipsToPx(pic.meta.heightTwips) * pic.meta.scaleY / 100.0);
        imf.setProperty(kPictureProp, id);
        c.insertImage(imf);
      } else {
        QString t = QString::fromUtf8(r.text.data(), static_cast<qsizetype>(r.text.size()));
        // insertText would start a new paragraph at a newline; the line separator keeps the run in
        // its own.
        t.replace(QChar('\n'), kLineSep);
        c.insertText(t, f);
      }
    }
  }
}

std::string TextControl::SaveDocument() {
  if (!cacheValid_) {
    cache_ = txf::Write(ToTxf(*doc_));
    cacheValid_ = true;
  }
  return cache_;
}

std::size_t TextControl::DocumentSize() { return SaveDocument().size(); }

bool TextControl::LoadDocument(std::string_view bytes) {
  txf::Document d;
  txf::ReadError e = txf::Read(bytes, d);
  // The bytes are parsed completely before the control is touched, so a bad document leaves the
  // current text and pictures as they were.
  if (e != txf::ReadError::None) {
    SetLastError(kTxBadDocument);
    return false;
  }
  std::map<uint16_t, Pic> pics;
  auto fresh = std::make_unique<QTextDocument>();
  fresh->setDefaultFont(doc_->defaultFont());
  fresh->setDocumentMargin(doc_->documentMargin());
  FromTxf(d, *fresh, pics, nullptr);
  // The page settings of the form stay: a document does not resize the window
  // it is shown in, except where the form has set none.
  if (page_.pageWidth == 0 && page_.pageHeight == 0) page_ = d.settings;
  doc_->clear();
  // The images are registered before the text that refers to them is inserted, so Qt can find them
  // by name.
  for (auto& [id, p] : pics) doc_->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("kelvo-img:%1").arg(id)), QVariant(p.image));
  QTextCursor all(doc_.get());
  all.beginEditBlock();
  all.insertFragment(QTextDocumentFragment(fresh.get()));
  // insertFragment merges the first paragraph into the current one: copy its format.
  QTextCursor first(doc_.get());
  first.setBlockFormat(fresh->begin().blockFormat());
  first.setBlockCharFormat(fresh->begin().charFormat());
  all.endEditBlock();
  // Loading cannot be undone; the user's undo starts from the loaded text.
  doc_->clearUndoRedoStacks();
  pictures_ = std::move(pics);
  cursor_ = QTextCursor(doc_.get());
  ResetInsertFormat();
  // Fields that came with the document count as known, so loading reports none as created or
  // deleted.
  knownFields_ = FieldIds();
  ApplyPageWidth();
  cacheValid_ = false;
  if (OnViewChanged) OnViewChanged();
  return true;
}

std::string TextControl::SelectionDocument() {
  QTextDocument tmp;
  QTextCursor c(&tmp);
  // An empty selection still yields a valid document with one empty paragraph.
  c.insertFragment(cursor_.selection());
  // the first paragraph of the selection keeps its block format
  QTextCursor src(doc_.get());
  src.setPosition(std::min(cursor_.anchor(), cursor_.position()));
  QTextCursor(&tmp).setBlockFormat(src.blockFormat());
  return txf::Write(ToTxf(tmp));
}

bool TextControl::InsertDocumentFragment(std::string_view bytes) {
  txf::Document d;
  if (txf::Read(bytes, d) != txf::ReadError::None) {
    SetLastError(kTxBadDocument);
    return false;
  }
  if (!RoomFor(bytes.size())) return false;
  // Fields of the clipboard get fresh ids here, in document order.
  std::set<uint16_t> used = FieldIds();
  std::map<uint16_t, uint16_t> remap;
  std::vector<uint16_t> created;
  for (auto& p : d.paragraphs)
    for (auto& r : p.runs) {
      if (!r.fieldId) continue;
      // Runs that shared an id must share the new one. With 1 and 2 in use, pasted runs with ids
      // 3, 3 and 1 become 3, 3 and 4.
      auto it = remap.find(r.fieldId);
      if (it == remap.end()) {
        uint16_t id = 0;
        for (uint16_t k = 1; k <= txf::kMaxFieldId; ++k)
          if (!used.count(k)) {
            id = k;
            break;
          }
        it = remap.emplace(r.fieldId, id).first;
        if (id) {
          used.insert(id);
          created.push_back(id);
        }
      }
      r.fieldId = it->second;  // 0 when none is free: the text stays plain
      if (!r.fieldId) r.fieldAttr = 0;
    }
  QTextDocument tmp;
  std::map<uint16_t, uint16_t> picMap;
  // Adds the pasted pictures straight to pictures_ under fresh ids. Their images are registered
  // with the scratch document only, so the next step registers them with doc_ too.
  FromTxf(d, tmp, pictures_, &picMap);
  for (auto& [old, id] : picMap) AddPictureResource(id);
  cursor_.beginEditBlock();
  if (cursor_.hasSelection()) cursor_.removeSelectedText();
  cursor_.insertFragment(QTextDocumentFragment(&tmp));
  cursor_.endEditBlock();
  ResetInsertFormat();
  // The pasted fields are reported here, in document order, after the
  // fields the paste replaced.
  knownFields_.insert(created.begin(), created.end());
  // The new ids were added to the known ones first, or this call would report them as fields that
  // came back and the loop below would report them a second time.
  ReportRemovedFields();
  for (uint16_t id : created)
    if (knownFields_.count(id)) Notify(TN_FIELDCREATED, id);
  return true;
}

QMimeData* TextControl::CreateMimeData() {
  auto* m = new QMimeData;
  std::string doc = SelectionDocument();
  m->setData(kMimeType, QByteArray(doc.data(), static_cast<qsizetype>(doc.size())));
  QString t = cursor_.selectedText();
  // Other programs get CR LF for paragraph and line breaks, and no placeholder where a picture
  // stood.
  t.replace(QChar(0x2029), QStringLiteral("\r\n"));
  t.replace(kLineSep, QStringLiteral("\r\n"));
  t.remove(kObject);
  m->setText(t);
  return m;
}

bool TextControl::InsertFromMime(const QMimeData* m) {
  if (!m || readOnly_) return false;
  // The control's own format comes first because it alone keeps fields, frames and picture scales;
  // an image is preferred to plain text.
  if (m->hasFormat(kMimeType)) {
    QByteArray b = m->data(kMimeType);
    return InsertDocumentFragment(std::string_view(b.constData(), static_cast<size_t>(b.size())));
  }
  if (m->hasImage()) {
    QImage img = qvariant_cast<QImage>(m->imageData());
    if (img.isNull()) return false;
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Measured on the PNG bytes, since those are what the document will store.
    if (!RoomFor(static_cast<std::size_t>(png.size()))) return false;
    uint16_t id = FreePictureId();
    if (id == 0) return false;
    Pic p;
    p.meta.id = id;
    p.meta.format = "png";
    NaturalTwips(img, p.meta.widthTwips, p.meta.heightTwips);
    p.meta.attr = 16;
    p.meta.data.assign(png.constData(), static_cast<size_t>(png.size()));
    p.image = img;
    pictures_[id] = std::move(p);
    AddPictureResource(id);
    cursor_.insertImage(ImageFormatFor(id));
    ResetInsertFormat();
    ReportRemovedFields();
    return true;
  }
  if (m->hasText()) {
    // Text of other programs as it comes: a document holds every character,
    // not only those of the Windows code page.
    InsertPlain(m->text());
    return true;
  }
  return false;
}

void TextControl::Copy() {
  // The clipboard needs a QGuiApplication; in a program without one, copying and pasting do
  // nothing.
  if (!cursor_.hasSelection() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QGuiApplication::clipboard()->setMimeData(CreateMimeData());
}

void TextControl::Cut() {
  if (readOnly_ || !cursor_.hasSelection()) return;
  Copy();
  Clear();
}

void TextControl::Clear() {
  if (!cursor_.hasSelection()) return;
  cursor_.removeSelectedText();
  ResetInsertFormat();
  ReportRemovedFields();
}

void TextControl::Paste() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  InsertFromMime(QGuiApplication::clipboard()->mimeData());
}

void TextControl::ApplyPageWidth() {
  int32_t w = page_.pageWidth - page_.marginLeft - page_.marginRight;
  // Qt's text width includes the document margin on both sides, so it is added back: 9360 twips
  // give 624 + 2 * 4 = 632 pixels. Without a positive page width, -1 lets lines run on unwrapped.
  doc_->setTextWidth(w > 0 ? TwipsToPx(w) + 2 * doc_->documentMargin() : -1);
}

}  // namespace tx
