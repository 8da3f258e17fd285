#pragma once
// Our text control: the editing model behind every long-text window of the
// suite, on Qt's rich-text engine, driven through the numbered messages its
// callers use (TxMessages.h) or through the typed calls below.
//
// A TextControl is widget-less: it needs QtGui only, so conversions and
// tests run without a screen. The window of a form (widgets/TextWindow.h)
// shows one TextControl and feeds it the user's typing and clicks.
//
// Positions are 0-based character positions in the document as Qt counts
// them: a paragraph break counts 1, a picture 1, every other character 1
// (UTF-16 unit). The selection has an anchor (Start) and a caret (End); End
// may lie before Start.
//
// Field positions (message 1228) are reported 1-based and inclusive: a field
// covering the 0-based characters [a, b) reads back as {a + 1, b}. The
// callers select a field with {start - 1, end} and read its text as
// end - start + 1 characters whose last one sits at index end - start.
//
// Notifications go to OnNotify (tests, hosts) and, when the parent is a
// window of the message layer, as WM_COMMAND (wParam the field or object
// index, lParam the control's window in the low word and the code in the
// high word) to the parent. Message-driven changes send none, except that
// a field removed by 1193 or WM_CLEAR/WM_CUT reports 1813 as user editing does,
// and that a zoom change (2030) reports 1819, which only the status bar hears.
#include <QImage>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/textcontrol/TxMessages.h"
#include "platform/textcontrol/format/TxFormat.h"
#include "platform/win16/Types.h"

class QMimeData;

namespace tx {

using win16::HWND;
using win16::LPARAM;
using win16::LRESULT;
using win16::WPARAM;

struct TxSelection {
  int32_t start = 0;
  int32_t end = 0;
};

// Character attributes (1150 with 1 reads, 1168 with 16 applies them).
// +0 text colour and +4 background, as the callers address them.
struct TxCharAttr {
  uint32_t textColor = 0;        // COLORREF
  uint32_t background = 0xFFFFFF;
  bool hasBackground = false;
  uint16_t flags = 0;            // txf::kBold ...
  uint16_t size20 = 200;
  std::string face = "Arial";    // UTF-8
};

// The picture record of 1234 / 1235 / 1236.
struct TxImageRecord {
  uint16_t version = 0;
  uint16_t widthTwips = 0;   // read: natural size
  uint16_t heightTwips = 0;
  uint16_t scaleX = 100;     // percent
  uint16_t scaleY = 100;
  uint16_t attr = 16;
  std::string fileName;      // 1234: the file to insert (UTF-8 path); 1235: its name
  std::size_t nameSize = 255;  // 1235: the name is cut to this many bytes
};

struct TxRect {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// The pointer argument of a message, typed. Input texts are Windows-1252
// (as the suite's blocks hold them), documents raw bytes. Output buffers
// carry their length: a std::string grows, a span is filled up to its size
// less one byte for the NUL.
using TxArg = std::variant<std::monostate, TxSelection*, std::string_view, std::string*, std::span<char>, TxCharAttr*,
                           TxImageRecord*, TxRect*, int32_t*>;

// Last error of the text layer; reading clears it (GETERRORCODE).
enum TxError : uint16_t {
  kTxOk = 0,
  kTxBadWindow = 1,
  kTxBadArgument = 2,
  kTxBadDocument = 3,
  kTxNoField = 4,
  kTxNoFreeField = 5,
  kTxNoPicture = 6,
  kTxPictureTooLarge = 7,
  kTxBufferTooSmall = 8,
};
void SetLastError(uint16_t code);

class TextControl {
 public:
  // PARENT may be 0 (a hidden conversion window). The control registers a
  // window of its own with the message layer.
  TextControl(HWND parent, uint16_t id);
  ~TextControl();
  TextControl(const TextControl&) = delete;
  TextControl& operator=(const TextControl&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND Parent() const { return parent_; }
  uint16_t Id() const { return id_; }
  QTextDocument* Document() { return doc_.get(); }
  // Hands the document to a window that outlives the control (its Qt parent
  // then deletes it); the control must not be used afterwards.
  QTextDocument* ReleaseDocument() { return doc_.release(); }
  const QTextCursor& Cursor() const { return cursor_; }

  // Dispatches a numbered message (TxMessages.h); see there for each one.
  LRESULT Send(uint16_t msg, WPARAM wParam, LPARAM lParam, TxArg arg = {});

  // ---- selection and text
  TxSelection Selection() const;
  void SetSelection(int32_t start, int32_t end);  // -1 or beyond: the end
  int32_t TextLength() const;
  // ANSI text with CR LF (or CR, LF) line breaks at the caret, replacing
  // the selection.
  void InsertAnsi(std::string_view ansi);
  // The same for Unicode text (the clipboard's): line breaks of any kind.
  void InsertPlain(QString text);
  // Plain text, paragraphs separated by LF, pictures left out; UTF-8.
  QString PlainText() const;
  void SetAll(std::string_view ansi);
  // Typing by the user (the window): inserts with the insertion format and
  // never grows a field at its edge; a protected field refuses it.
  bool TypeText(const QString& text);
  // The line (1-based) and column (1-based) of the caret, for the status bar.
  std::pair<int, int> CaretLineColumn() const;

  // ---- character and paragraph attributes (selection, or the insertion
  // format when nothing is selected)
  TxCharAttr CaretAttributes() const;
  void ApplyAttributes(const TxCharAttr& attr, uint16_t mask);
  void SetStyleBits(uint16_t bits);
  void SetFont(int points, std::string_view faceUtf8);
  void SetAlignment(int align);
  uint16_t FrameFlags(int32_t* widthDistance) const;
  void SetFrame(uint16_t flags, int32_t widthDistance);

  // ---- documents
  std::string SaveDocument();
  bool LoadDocument(std::string_view bytes);  // false: error code set, control unchanged
  std::size_t DocumentSize();
  // Selection as a document of our format (clipboard) and its insertion:
  // every field of the fragment gets a fresh id and a 1811.
  std::string SelectionDocument();
  bool InsertDocumentFragment(std::string_view bytes);
  void Cut();
  void Copy();
  void Paste();
  void Clear();
  QMimeData* CreateMimeData();
  bool InsertFromMime(const QMimeData* mime);

  // ---- fields
  uint16_t CreateField(std::string_view ansiText);  // 0: none free
  bool FieldRange(uint16_t id, int32_t& start0, int32_t& end0) const;  // [start0, end0)
  bool FieldPosition(uint16_t id, TxSelection& pos) const;            // 1-based inclusive
  bool SetFieldText(uint16_t id, std::string_view ansiText);
  std::optional<std::string> FieldText(uint16_t id) const;  // ANSI
  bool SetFieldAttr(uint16_t id, uint16_t attr);
  uint16_t FieldAttr(uint16_t id) const;
  bool DeleteField(uint16_t id, bool withText);
  std::set<uint16_t> FieldIds() const;
  uint16_t FieldAt(int32_t pos) const;  // field of the character at pos, 0 none

  // ---- pictures
  uint16_t InsertImageFile(const std::string& path, uint16_t scaleX = 100, uint16_t scaleY = 100);
  bool ImageInfo(uint16_t index, TxImageRecord& rec) const;
  bool SetImageScale(uint16_t index, uint16_t scaleX, uint16_t scaleY);
  uint16_t ImageAt(int32_t pos) const;  // picture id of the character at pos
  // Moves the picture at FROM to the text position TO (counted before the
  // move), keeping its index, and selects it there. Refused (false) without
  // a picture at FROM, for a TO inside a merge field or out of the text, and
  // for a move that leaves it where it is.
  bool MovePicture(int32_t from, int32_t to);

  // ---- modes and page
  uint16_t ModeBits() const { return modes_; }
  bool ReadOnly() const { return readOnly_; }
  int Zoom() const { return zoom_; }
  const txf::Settings& Page() const { return page_; }
  bool Redraw() const { return redraw_; }
  uint32_t BackColor() const { return backColor_; }
  uint16_t ScrollBits() const { return scrollBits_; }

  // ---- notifications
  std::function<void(uint16_t code, uint16_t index)> OnNotify;
  // Sees every message before the control acts on it (the component that
  // hosts the window: WM_CLEAR and WM_SETREDRAW); optional.
  std::function<void(uint16_t msg, WPARAM wParam, LPARAM lParam)> OnBeforeMessage;
  // The window showing the control (repaint, scroll, focus); optional.
  std::function<void()> OnViewChanged;
  void Notify(uint16_t code, uint16_t index);
  // Called by the window after the user changed the text.
  void UserEdited();

 private:
  struct Pic {
    txf::Picture meta;
    QImage image;
  };
  friend class DocConverter;
  QTextCharFormat InsertFormat() const;
  void ResetInsertFormat();
  void ApplyCharFormat(const QTextCharFormat& f, bool replace = false);
  void SelectRange(int32_t a, int32_t b);
  QString AnsiToQt(std::string_view ansi) const;
  static std::string QtToAnsi(const QString& s);
  void ReportRemovedFields();
  std::set<uint16_t> NormalizeFields();
  uint16_t FreeFieldId() const;
  uint16_t FreePictureId() const;
  bool RoomFor(std::size_t bytes);
  void AddPictureResource(uint16_t id);
  QTextImageFormat ImageFormatFor(uint16_t id) const;
  void ApplyPageWidth();
  txf::Document ToTxf(QTextDocument& d) const;
  void FromTxf(const txf::Document& src, QTextDocument& d, std::map<uint16_t, Pic>& pics,
               std::map<uint16_t, uint16_t>* pictureMap);
  LRESULT SendImpl(uint16_t msg, WPARAM wParam, LPARAM lParam, TxArg& arg);
  bool WriteOut(TxArg& arg, std::string_view bytes, std::size_t* copied);

  HWND hwnd_ = 0;
  HWND parent_ = 0;
  uint16_t id_ = 0;
  std::unique_ptr<QTextDocument> doc_;
  QTextCursor cursor_;
  std::optional<QTextCharFormat> insertFormat_;
  std::map<uint16_t, Pic> pictures_;
  std::set<uint16_t> knownFields_;
  uint16_t modes_ = 0;
  bool readOnly_ = false;
  int zoom_ = 100;
  bool redraw_ = true;
  uint32_t backColor_ = 0xFFFFFF;
  uint16_t scrollBits_ = 6 | 1;
  txf::Settings page_;
  int batchDepth_ = 0;
  std::string cache_;
  bool cacheValid_ = false;
};

// ---- the functions of the text library

// Creates a widget-less text control; returns its window, 0 on failure.
// RECT may be null. The last two arguments are reserved (0).
HWND CREATETEXTCONTROL(HWND parent, uint16_t id, const TxRect* rect, int reserved1 = 0, int reserved2 = 0);
// Destroys a control made by CREATETEXTCONTROL (or the window library).
bool DestroyTextControl(HWND hwnd);
uint16_t GETERRORCODE();
// The word heading every picture record.
uint16_t TXGETVERSION();
// The control behind a window, nullptr for any other handle.
TextControl* FromHandle(HWND hwnd);
// Registers a control made elsewhere (the window library) under its handle.
void RegisterControl(TextControl* control);
void UnregisterControl(TextControl* control);
// Sends a message to the control of HWND; 0 and kTxBadWindow for others.
LRESULT SendTx(HWND hwnd, uint16_t msg, WPARAM wParam, LPARAM lParam, TxArg arg = {});

inline LPARAM MakeLong(uint16_t lo, uint16_t hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}
inline uint16_t LoWord(LPARAM l) { return static_cast<uint16_t>(static_cast<uint32_t>(l) & 0xFFFF); }
inline uint16_t HiWord(LPARAM l) { return static_cast<uint16_t>(static_cast<uint32_t>(l) >> 16); }

}  // namespace tx
