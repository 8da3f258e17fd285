#include "platform/textcontrol/widgets/TxWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>

#include <map>
#include <mutex>

#include "platform/charset/Charset.h"
#include "platform/textcontrol/Picture.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

namespace tx {

namespace {

std::mutex gToolMutex;
std::map<HWND, ToolWindow*>& Tools() {
  static std::map<HWND, ToolWindow*> m;
  return m;
}
std::map<HWND, QWidget*>& Widgets() {
  static std::map<HWND, QWidget*> m;
  return m;
}

void Place(QWidget* w, const TxRect* r, int defW, int defH) {
  if (r && r->right > r->left && r->bottom > r->top)
    w->setGeometry(r->left, r->top, r->right - r->left, r->bottom - r->top);
  else
    w->setGeometry(0, 0, defW, defH);
}

}  // namespace

// ---- tool windows ---------------------------------------------------------

ToolWindow::~ToolWindow() {
  std::lock_guard lock(gToolMutex);
  Tools().erase(hwnd_);
  Widgets().erase(hwnd_);
  if (hwnd_) win16::DestroyWindow(hwnd_);
}

void ToolWindow::Register(HWND parent) {
  parent_ = parent;
  hwnd_ = win16::RegisterWindow("TXTOOL", "QUELM", [this](HWND, uint16_t msg, WPARAM w, LPARAM l) -> LRESULT {
    TxArg none;
    return Message(msg, w, l, none);
  });
  std::lock_guard lock(gToolMutex);
  Tools()[hwnd_] = this;
  if (auto* qw = dynamic_cast<QWidget*>(this)) Widgets()[hwnd_] = qw;
}

ToolWindow* ToolFromHandle(HWND h) {
  std::lock_guard lock(gToolMutex);
  auto it = Tools().find(h);
  return it == Tools().end() ? nullptr : it->second;
}

QWidget* WidgetFromHandle(HWND h) {
  {
    std::lock_guard lock(gToolMutex);
    auto it = Widgets().find(h);
    if (it != Widgets().end()) return it->second;
  }
  return WindowFromHandle(h);
}

LRESULT SendTool(HWND h, uint16_t msg, WPARAM w, LPARAM l, TxArg arg) {
  ToolWindow* t = ToolFromHandle(h);
  return t ? t->Message(msg, w, l, arg) : 0;
}

// ---- text window ------------------------------------------------------------

namespace {
std::map<HWND, TextWindow*>& TextWindows() {
  static std::map<HWND, TextWindow*> m;
  return m;
}
}  // namespace

TextWindow::TextWindow(QWidget* host, HWND parent, uint16_t id)
    : QTextEdit(host), control_(std::make_unique<TextControl>(parent, id)) {
  setDocument(control_->Document());
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setTextCursor(control_->Cursor());
  RegisterControl(control_.get());
  {
    std::lock_guard lock(gToolMutex);
    TextWindows()[control_->Handle()] = this;
  }
  control_->OnViewChanged = [this] { SyncFromControl(); };
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
    if (syncing_) return;
    SyncToControl();
    control_->Notify(TN_POSCHANGE, 0);
  });
  connect(this, &QTextEdit::selectionChanged, this, [this] {
    if (!syncing_) SyncToControl();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { control_->Notify(TN_HSCROLL, 0); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { control_->Notify(TN_VSCROLL, 0); });
}

TextWindow::~TextWindow() {
  {
    std::lock_guard lock(gToolMutex);
    TextWindows().erase(control_->Handle());
  }
  control_->OnViewChanged = nullptr;
  control_->OnNotify = nullptr;
  // The editor still refers to the document until its own destructor ran:
  // it becomes the document's owner and deletes it last.
  disconnect(this, nullptr, this, nullptr);
  control_->ReleaseDocument()->setParent(this);
}

TextWindow* WindowFromHandle(HWND h) {
  std::lock_guard lock(gToolMutex);
  auto it = TextWindows().find(h);
  return it == TextWindows().end() ? nullptr : it->second;
}

void TextWindow::SyncToControl() {
  syncing_ = true;
  QTextCursor c = textCursor();
  control_->SetSelection(c.anchor(), c.position());
  syncing_ = false;
}

void TextWindow::SyncFromControl() {
  if (syncing_) return;
  syncing_ = true;
  setTextCursor(control_->Cursor());
  setReadOnly(control_->ReadOnly());
  setOverwriteMode((control_->ModeBits() & 4) && !(control_->ModeBits() & 0x2000));
  uint16_t sb = control_->ScrollBits();
  setVerticalScrollBarPolicy((sb & 0x4000) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy((sb & 0x8000) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  const txf::Settings& p = control_->Page();
  int32_t w = p.pageWidth - p.marginLeft - p.marginRight;
  setLineWrapMode(w > 0 ? QTextEdit::FixedPixelWidth : QTextEdit::WidgetWidth);
  if (w > 0) setLineWrapColumnOrWidth(static_cast<int>(w / 15.0 * control_->Zoom() / 100.0));
  QPalette pal = palette();
  uint32_t bc = control_->BackColor();
  pal.setColor(QPalette::Base, QColor(bc & 0xFF, (bc >> 8) & 0xFF, (bc >> 16) & 0xFF));
  setPalette(pal);
  setUpdatesEnabled(control_->Redraw());
  if (control_->Redraw()) viewport()->update();
  syncing_ = false;
}

int TextWindow::CharAt(const QPoint& vp) const {
  QPointF docPos(vp.x() + horizontalScrollBar()->value(), vp.y() + verticalScrollBar()->value());
  int p = document()->documentLayout()->hitTest(docPos, Qt::ExactHit);
  if (p < 0) return -1;
  // hitTest gives the nearest boundary: the character is the one on the
  // point's side of it.
  QTextCursor c(document());
  c.setPosition(p);
  QRect r = cursorRect(c);
  if (vp.x() < r.x() && p > 0) return p - 1;
  return p < control_->TextLength() ? p : p - 1;
}

void TextWindow::keyPressEvent(QKeyEvent* e) {
  SyncToControl();
  const QString t = e->text();
  bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (plain && !t.isEmpty() && t.at(0).isPrint()) {
    if (control_->TypeText(t)) {
      SyncFromControl();
      control_->Notify(TN_CHANGE, 0);
    }
    return;
  }
  int before = document()->revision();
  QTextEdit::keyPressEvent(e);
  SyncToControl();
  if (document()->revision() != before) control_->UserEdited();
}

void TextWindow::mousePressEvent(QMouseEvent* e) {
  QTextEdit::mousePressEvent(e);
  SyncToControl();
  if (e->button() != Qt::LeftButton) return;
  int p = CharAt(e->position().toPoint());
  if (p < 0) return;
  if (uint16_t img = control_->ImageAt(p)) {
    control_->Notify(TN_OBJECTCLICKED, img);
  } else if (uint16_t f = control_->FieldAt(p)) {
    control_->Notify(TN_FIELDCLICKED, f);
  }
}

void TextWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  int p = CharAt(e->position().toPoint());
  uint16_t img = p >= 0 ? control_->ImageAt(p) : 0;
  uint16_t f = p >= 0 ? control_->FieldAt(p) : 0;
  if (!img && !f) QTextEdit::mouseDoubleClickEvent(e);
  SyncToControl();
  if (img)
    control_->Notify(TN_OBJECTDBLCLICKED, img);
  else if (f)
    control_->Notify(TN_FIELDDBLCLICKED, f);
  else
    control_->Notify(TN_DBLCLICK, 0);
}

void TextWindow::mouseMoveEvent(QMouseEvent* e) {
  QTextEdit::mouseMoveEvent(e);
  int p = CharAt(e->position().toPoint());
  uint16_t f = p >= 0 ? control_->FieldAt(p) : 0;
  if (f) control_->Notify(TN_FIELDSETCURSOR, f);
  hoverField_ = f;
}

void TextWindow::paintEvent(QPaintEvent* e) {
  QTextEdit::paintEvent(e);
  // Paragraph frames: lines on the chosen sides, joined between framed
  // neighbours unless the frames are separate.
  QPainter pt(viewport());
  QAbstractTextDocumentLayout* lay = document()->documentLayout();
  QPointF off(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    QTextBlockFormat bf = b.blockFormat();
    int flags = bf.intProperty(QTextFormat::UserProperty + 10);
    if (!(flags & 0x1F)) continue;
    double width = std::max(1.0, bf.intProperty(QTextFormat::UserProperty + 11) / 15.0);
    double dist = bf.intProperty(QTextFormat::UserProperty + 12) / 15.0;
    // The frame runs in the room the block's margins leave around the text:
    // vertically around the block's lines as laid out, horizontally around
    // the text width between the margins.
    QRectF br = lay->blockBoundingRect(b);
    QRectF lines;
    if (QTextLayout* tl = b.layout())
      for (int i = 0; i < tl->lineCount(); ++i) lines |= tl->lineAt(i).rect().translated(tl->position());
    if (lines.isNull()) lines = br.adjusted(0, bf.topMargin(), 0, -bf.bottomMargin());
    QRectF r(br.left() + bf.leftMargin(), lines.top(), br.width() - bf.leftMargin() - bf.rightMargin(), lines.height());
    r = r.translated(off).adjusted(-dist - width / 2, -dist - width / 2, dist + width / 2, dist + width / 2);
    auto sameFrame = [&](const QTextBlock& o) {
      return o.isValid() && !(flags & 0x80) && o.blockFormat().intProperty(QTextFormat::UserProperty + 10) == flags;
    };
    pt.setPen(QPen(Qt::black, width));
    auto line = [&](QPointF a, QPointF z, QPointF step) {
      pt.drawLine(a, z);
      if (flags & 0x40) pt.drawLine(a + step, z + step);
    };
    double s = width + 2;
    if (flags & 1) line(r.topLeft(), r.bottomLeft(), {-s, 0});
    if (flags & 2) line(r.topRight(), r.bottomRight(), {s, 0});
    if ((flags & 4) && !sameFrame(b.previous())) line(r.topLeft(), r.topRight(), {0, -s});
    if ((flags & 8) && !sameFrame(b.next())) line(r.bottomLeft(), r.bottomRight(), {0, s});
    if (flags & 0x10) {
      // Tab lines: a vertical line at each TAB of the paragraph, splitting it into columns.
      const QString t = b.text();
      for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != QChar('\t')) continue;
        QTextCursor c(b);
        c.setPosition(b.position() + static_cast<int>(i) + 1);
        double x = cursorRect(c).x() - 2;
        pt.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
      }
    }
  }
}

QMimeData* TextWindow::createMimeDataFromSelection() const {
  const_cast<TextWindow*>(this)->SyncToControl();
  return control_->CreateMimeData();
}

bool TextWindow::canInsertFromMimeData(const QMimeData* m) const {
  return m && (m->hasFormat("application/x-kelvo-txd") || m->hasImage() || m->hasText());
}

void TextWindow::insertFromMimeData(const QMimeData* m) {
  SyncToControl();
  if (control_->InsertFromMime(m)) {
    SyncFromControl();
    control_->Notify(TN_CHANGE, 0);
  }
}

HWND CREATETEXTCONTROL(QWidget* host, HWND parent, uint16_t id, const TxRect* rect, int, int) {
  auto* w = new TextWindow(host, parent, id);
  if (!w->Handle()) {
    delete w;
    return 0;
  }
  Place(w, rect, 1000, 500);
  w->show();
  return w->Handle();
}

// ---- button bar -----------------------------------------------------------

ButtonBar::ButtonBar(QWidget* host, HWND parent, uint32_t flags, std::vector<Button> table)
    : QWidget(host), flags_(flags) {
  Register(parent);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(2, 1, 2, 1);
  lay->setSpacing(2);
  auto tool = [&](const QString& text, const QString& tip, bool checkable) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setToolTip(tip);
    b->setCheckable(checkable);
    b->setAutoRaise(!(flags_ & 2));
    lay->addWidget(b);
    return b;
  };
  for (const Button& bt : table) {
    switch (bt.id) {
      case 1:
        font_ = new QComboBox(this);
        font_->setEditable(true);
        font_->addItems({"Arial", "Courier New", "Times New Roman"});
        lay->addWidget(font_);
        connect(font_, &QComboBox::textActivated, this, [this](const QString& f) {
          QByteArray a = QByteArray::fromStdString(charset::Utf8ToAnsi(f.toStdString()));
          Apply(TX_SETFONT, 0, std::string_view(a.constData(), static_cast<size_t>(a.size())));
        });
        break;
      case 2:
        size_ = new QComboBox(this);
        for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36}) size_->addItem(QString::number(s));
        lay->addWidget(size_);
        connect(size_, &QComboBox::textActivated, this, [this](const QString& s) { Apply(TX_SETFONT, s.toUShort()); });
        break;
      case 11:
        bold_ = tool("F", "Fett", true);
        connect(bold_, &QToolButton::clicked, this, [this](bool on) { Apply(TX_SETSTYLE, on ? 4 : 0x0400); });
        break;
      case 12:
        italic_ = tool("K", "Kursiv", true);
        connect(italic_, &QToolButton::clicked, this, [this](bool on) { Apply(TX_SETSTYLE, on ? 8 : 0x0800); });
        break;
      case 13:
        underline_ = tool("U", "Unterstrichen", true);
        connect(underline_, &QToolButton::clicked, this, [this](bool on) { Apply(TX_SETSTYLE, on ? 16 : 0x1000); });
        break;
      case 21:
      case 22:
      case 23: {
        static const char* names[] = {"Linksbündig", "Zentriert", "Rechtsbündig"};
        static const char* marks[] = {"\u2590L", "\u2590Z", "\u2590R"};
        int k = bt.id - 21;
        WPARAM code = k == 0 ? 1 : k == 1 ? 3 : 2;
        auto* b = tool(QString::fromUtf8(marks[k]).mid(1), QString::fromUtf8(names[k]), false);
        connect(b, &QToolButton::clicked, this, [this, code] { Apply(TX_SETALIGN, code); });
        break;
      }
      default:
        if (bt.command) {
          // The program's own buttons send their command to the bar's parent.
          auto* b = tool(bt.command == BB_COLOR ? "Farbe" : bt.command == BB_PGFRAME ? "Rahmen" : "?",
                         bt.command == BB_COLOR ? "Textfarbe" : "Absatzrahmen", false);
          uint16_t cmd = bt.command;
          connect(b, &QToolButton::clicked, this, [this, cmd] {
            if (parent_) win16::SendMessage(parent_, win16::WM_COMMAND, cmd, MakeLong(hwnd_, 0));
          });
        }
        break;
    }
  }
  lay->addStretch(1);
}

void ButtonBar::SetTarget(HWND t) {
  target_ = t;
  UpdateState();
}

void ButtonBar::Apply(uint16_t msg, WPARAM w, TxArg arg) {
  if (!target_) return;
  SendTx(target_, msg, w, 0, std::move(arg));
  if (QWidget* tw = WindowFromHandle(target_)) tw->setFocus();
}

void ButtonBar::UpdateState() {
  TextControl* c = FromHandle(target_);
  if (!c) return;
  TxCharAttr a = c->CaretAttributes();
  if (bold_) bold_->setChecked(a.flags & txf::kBold);
  if (italic_) italic_->setChecked(a.flags & txf::kItalic);
  if (underline_) underline_->setChecked(a.flags & txf::kUnderline);
  if (font_) font_->setCurrentText(QString::fromStdString(a.face));
  if (size_) size_->setCurrentText(QString::number(a.size20 / 20));
}

LRESULT ButtonBar::Message(uint16_t msg, WPARAM, LPARAM l, TxArg&) {
  if (msg == win16::WM_COMMAND) {
    // Notifications of a text window, passed on by its host.
    if (FromHandle(LoWord(l))) target_ = LoWord(l);
    UpdateState();
  }
  return 0;
}

HWND CREATEBUTTONBARCONTROL(QWidget* host, HWND parent, uint16_t, const TxRect* rect, int32_t flags, int count,
                            const uint16_t (*table)[4]) {
  std::vector<ButtonBar::Button> t;
  for (int i = 0; table && i < count && i < 64; ++i) t.push_back({table[i][0], table[i][1], table[i][2], table[i][3]});
  auto* b = new ButtonBar(host, parent, static_cast<uint32_t>(flags), std::move(t));
  Place(b, rect, 300, 28);
  b->show();
  return b->Handle();
}

// ---- ruler ------------------------------------------------------------------

Ruler::Ruler(QWidget* host, HWND parent, HWND bar, uint32_t style) : QWidget(host), bar_(bar), style_(style) {
  Register(parent);
}

LRESULT Ruler::Message(uint16_t msg, WPARAM w, LPARAM l, TxArg&) {
  if (msg == TX_RULERLINK) {
    bar_ = w;
    return 1;
  }
  if (msg == win16::WM_COMMAND && FromHandle(LoWord(l))) {
    target_ = LoWord(l);
    update();
  }
  return 0;
}

void Ruler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!(style_ & 32)) p.drawRect(rect().adjusted(0, 0, -1, -1));
  // a centimetre scale over the text width of the linked window
  double pxPerCm = 1440.0 / 2.54 / 15.0;
  int textWidth = width();
  int left = 4;
  if (TextControl* c = FromHandle(target_)) {
    const txf::Settings& s = c->Page();
    if (s.pageWidth > 0) textWidth = static_cast<int>((s.pageWidth - s.marginLeft - s.marginRight) / 15.0);
  }
  QRect band(left, 4, std::min(textWidth, width() - 8), height() - 10);
  p.fillRect(band, Qt::white);
  p.setPen(Qt::black);
  QFont f = font();
  f.setPointSize(7);
  p.setFont(f);
  for (int cm = 0; cm * pxPerCm <= band.width(); ++cm) {
    int x = band.left() + static_cast<int>(cm * pxPerCm);
    p.drawLine(x, band.bottom() - 4, x, band.bottom());
    if (cm > 0) p.drawText(QRect(x - 10, band.top(), 20, band.height() - 4), Qt::AlignCenter, QString::number(cm));
    int half = x + static_cast<int>(pxPerCm / 2);
    if (half < band.right()) p.drawLine(half, band.bottom() - 2, half, band.bottom());
  }
}

HWND CREATERULERCONTROL(QWidget* host, HWND parent, uint16_t, const TxRect* rect, HWND bar, int32_t style) {
  auto* r = new Ruler(host, parent, bar, static_cast<uint32_t>(style));
  Place(r, rect, 300, 31);
  r->show();
  return r->Handle();
}

// ---- status bar -------------------------------------------------------------

StatusBar::StatusBar(QWidget* host, HWND parent, const TxLogFont* lf, uint32_t style)
    : QWidget(host), style_(static_cast<uint16_t>(style)) {
  Register(parent);
  if (lf) {
    QFont f(QString::fromStdString(lf->face));
    f.setPixelSize(std::max<int>(1, lf->height < 0 ? -lf->height : lf->height));
    f.setBold(lf->weight >= 700);
    f.setItalic(lf->italic);
    f.setUnderline(lf->underline);
    f.setStrikeOut(lf->strikeOut);
    setFont(f);
  }
}

QString StatusBar::Shown() const {
  QStringList parts;
  int line = 0, col = 0, page = 1;
  if (TextControl* c = FromHandle(target_)) std::tie(line, col) = c->CaretLineColumn();
  auto fmt = [](QString cap, int v) {
    cap.replace(QStringLiteral("%3d"), QString::number(v).rightJustified(3, ' '));
    return cap;
  };
  if (!(style_ & 8) && captions_.size() > 0) parts << fmt(captions_[0], page);
  if (!(style_ & 16) && captions_.size() > 1) parts << fmt(captions_[1], line);
  if (!(style_ & 32) && captions_.size() > 2) parts << fmt(captions_[2], col);
  if (!(style_ & 64)) {
    TextControl* c = FromHandle(target_);
    parts << QStringLiteral("%1%").arg(c ? c->Zoom() : 100);
  }
  if (!status_.isEmpty()) parts << status_;
  return parts.join(QStringLiteral("   "));
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!(style_ & 4)) p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | ((style_ & 2) ? Qt::AlignRight : Qt::AlignLeft), Shown());
}

LRESULT StatusBar::Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) {
  switch (msg) {
    case TX_STATUSSTYLE:
      style_ = static_cast<uint16_t>(l);
      update();
      return 1;
    case TX_STATUSCAPTIONS:
      if (auto* s = std::get_if<std::string_view>(&arg)) {
        // NUL-separated, ending with an empty string; within its length.
        QStringList caps;
        std::string_view rest = *s;
        while (!rest.empty()) {
          std::size_t z = rest.find('\0');
          std::string_view one = rest.substr(0, z);
          if (one.empty()) break;
          caps << QString::fromStdString(charset::AnsiToUtf8(one));
          if (z == std::string_view::npos) break;
          rest.remove_prefix(z + 1);
        }
        captions_ = caps;
        update();
        return 1;
      }
      return 0;
    case WM_SETTEXT:
      if (auto* s = std::get_if<std::string_view>(&arg)) {
        std::string_view t = s->substr(0, std::min<std::size_t>(s->find('\0'), 255));
        status_ = QString::fromStdString(charset::AnsiToUtf8(t));
        update();
        return 1;
      }
      return 0;
    case win16::WM_COMMAND:
      if (HiWord(l) == TN_HIDESTATUS) status_.clear();
      if (FromHandle(LoWord(l))) target_ = LoWord(l);
      update();
      return 0;
    default:
      (void)w;
      return 0;
  }
}

HWND CREATESTATUSBAR(QWidget* host, HWND parent, uint16_t, const TxRect* rect, const TxLogFont* font, int, int,
                     int32_t style) {
  auto* s = new StatusBar(host, parent, font, static_cast<uint32_t>(style));
  Place(s, rect, 300, 20);
  s->show();
  return s->Handle();
}

// ---- picture preview --------------------------------------------------------

ImageControl::ImageControl(QWidget* host, HWND parent) : QWidget(host) { Register(parent); }

LRESULT ImageControl::Message(uint16_t msg, WPARAM, LPARAM l, TxArg& arg) {
  if (msg == IC_LOADFILE) {
    image_ = QImage();
    if (auto* s = std::get_if<std::string_view>(&arg)) {
      QFile f(QString::fromStdString(std::string(*s)));
      if (f.open(QIODevice::ReadOnly) && f.size() <= 32 * 1024 * 1024) DecodePicture(f.readAll(), QByteArray(), image_, nullptr);
    }
    update();
    if (image_.isNull() || image_.width() > 0xFFFF || image_.height() > 0xFFFF) return 0;
    return MakeLong(static_cast<uint16_t>(image_.width()), static_cast<uint16_t>(image_.height()));
  }
  if (msg == IC_SETZOOM) {
    zoomX_ = std::max<int>(1, LoWord(l));
    zoomY_ = std::max<int>(1, HiWord(l));
    update();
    return 1;
  }
  return 0;
}

void ImageControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (image_.isNull()) return;
  QSize s(image_.width() * zoomX_ / 100, image_.height() * zoomY_ / 100);
  p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), image_);
}

HWND CREATEIMAGECONTROL(QWidget* host, HWND parent, uint16_t, const TxRect* rect) {
  auto* c = new ImageControl(host, parent);
  Place(c, rect, 200, 150);
  c->show();
  return c->Handle();
}

HGLOBAL GETFILTERSTRINGS() {
  // The formats the image plugins read, and metafiles through our player.
  std::string s;
  QList<QByteArray> have = QImageReader::supportedImageFormats();
  auto add = [&](const char* name, const char* ext, const char* fmt) {
    if (!have.contains(fmt)) return;
    s += name;
    s += '\0';
    s += ext;
    s += '\0';
  };
  add("Windows Bitmap", "*.bmp", "bmp");
  add("CompuServe GIF", "*.gif", "gif");
  add("TIFF", "*.tif;*.tiff", "tiff");
  s += std::string("Windows Metafile\0*.wmf\0", 23);
  s += '\0';
  HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, static_cast<uint32_t>(s.size()));
  if (auto* p = static_cast<char*>(win16::GlobalLock(h))) {
    std::copy(s.begin(), s.end(), p);
    win16::GlobalUnlock(h);
  }
  return h;
}

}  // namespace tx
