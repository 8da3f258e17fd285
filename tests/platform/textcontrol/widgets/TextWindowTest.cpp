// The text window offscreen: clicks and double clicks on fields and
// pictures, pasting fields, typing at a field's edge, and a screenshot of a
// window with its tool bars (written to the build directory).
#include "platform/textcontrol/widgets/TxWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

using namespace tx;

namespace {

// One text control of 640 x 360 in a shown host window, with its notifications recorded. The tests
// below change the control through Send, act on the widget with QTest events, and then compare the
// control's state and the recorded notifications with what they expect.
struct TextWindowTest : ::testing::Test {
  QWidget host;
  TextWindow* win = nullptr;
  // Notifications in order of arrival: the code first, then the id that came with it, such as a
  // field's or picture's. Tests clear this before a step so that the counts afterwards belong to
  // that step alone.
  std::vector<std::pair<uint16_t, uint16_t>> notes;
  testsupport::TempDir tmp{"txwin"};  // removed with the fixture
  std::string dir;
  TextWindowTest() {
    dir = tmp.path();
    host.resize(640, 360);
    TxRect r{0, 0, 640, 360};
    HWND h = CREATETEXTCONTROL(&host, 0, 1001, &r);
    win = WindowFromHandle(h);
    // Hooked up before any test sends text, so notifications from the very first insert are
    // recorded too.
    win->Control().OnNotify = [this](uint16_t c, uint16_t i) { notes.emplace_back(c, i); };
    host.show();
    // Mouse positions and grabs need a laid out, exposed window. EXPECT is used because the ASSERT
    // macros return from the function, which a constructor does not allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  // Goes straight to the control and past the widget. After putting in text or pictures this way,
  // the tests call SyncFromControl before they aim the mouse at anything. A carries what does not
  // fit a number: text as a string_view, or a pointer to a record or string to be read or filled.
  LRESULT Send(uint16_t msg, WPARAM w, LPARAM l, TxArg a = {}) { return win->Control().Send(msg, w, l, std::move(a)); }
  std::string PictureFile(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(30, 90, 200));
    // One yellow pixel per row on blue, running down from the top left. At 60 x 40 row 39 gets
    // column 39 * 60 / 40 = 58, so the index stays below the width. Every outer row and column
    // keeps some blue, which lets BlueBox find the full size of the picture.
    for (int y = 0; y < h; ++y) img.setPixelColor(y * w / h, y, Qt::yellow);
    // The name is fixed, so a second call in the same test overwrites the first picture.
    std::string p = dir + "/bild.bmp";
    img.save(QString::fromStdString(p));
    return p;
  }
  // The viewport point in the middle of the character at POS.
  QPoint CharPoint(int pos, int dx = 4) {
    // cursorRect gives the caret's place in front of the character, and DX moves the point from
    // there into it. Zoom is not applied here, so the result fits the viewport at 100 % only;
    // zoomed tests go through ToViewport.
    QTextCursor c(win->document());
    c.setPosition(pos);
    QRect r = win->cursorRect(c);
    return QPoint(r.x() + dx, r.center().y());
  }
  // Picks the notifications with one of CODES and keeps their order of arrival, so a test that
  // passes two codes can also check which of them came first.
  std::vector<std::pair<uint16_t, uint16_t>> Of(std::initializer_list<uint16_t> codes) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (auto& n : notes)
      for (uint16_t c : codes)
        if (n.first == c) out.push_back(n);
    return out;
  }
};

TEST_F(TextWindowTest, ClickAndDoubleClickOnAField) {
  Send(TX_INSERTTEXT, 0, 0, std::string_view("Kunde: "));
  // The returned id is what the notifications must carry. "Kunde: " takes positions 0 to 6, so the
  // field covers 7 to 13 and the clicks at 9 fall inside it.
  uint16_t id = static_cast<uint16_t>(Send(TX_FIELDINSERT, 3, 0, std::string_view("{Name1}")));
  Send(TX_INSERTTEXT, 0, 0, std::string_view(" Ende"));
  win->SyncFromControl();
  QTest::mouseClick(win->viewport(), Qt::LeftButton, {}, CharPoint(9));
  // Taken before the double click, so clicks that belong to the double click cannot disturb the
  // count of one.
  auto clicks = Of({TN_FIELDCLICKED});
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].second, id);
  QTest::mouseDClick(win->viewport(), Qt::LeftButton, {}, CharPoint(9));
  auto dbl = Of({TN_FIELDDBLCLICKED});
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(dbl[0].second, id);
  // off the field: no field notification, a plain double click
  notes.clear();
  QTest::mouseClick(win->viewport(), Qt::LeftButton, {}, CharPoint(1));
  QTest::mouseDClick(win->viewport(), Qt::LeftButton, {}, CharPoint(1));
  EXPECT_TRUE(Of({TN_FIELDCLICKED, TN_FIELDDBLCLICKED}).empty());
  EXPECT_EQ(Of({TN_DBLCLICK}).size(), 1u);
  // hovering over the field reports it
  notes.clear();
  QTest::mouseMove(win->viewport(), CharPoint(10));
  // The move is also sent directly to the viewport, so its handler runs whatever the simulated
  // pointer does offscreen. Both moves may report, which is why the check asks for at least one
  // notification and not for an exact number.
  QMouseEvent move(QEvent::MouseMove, CharPoint(10), win->viewport()->mapToGlobal(CharPoint(10)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(win->viewport(), &move);
  EXPECT_FALSE(Of({TN_FIELDSETCURSOR}).empty());
}

TEST_F(TextWindowTest, ClickAndDoubleClickOnAPicture) {
  Send(TX_INSERTTEXT, 0, 0, std::string_view("Bild: "));
  TxImageRecord rec;
  rec.fileName = PictureFile(60, 40);
  uint16_t pic = static_cast<uint16_t>(Send(TX_IMAGEINSERT, 0, 0, &rec));
  ASSERT_EQ(pic, 1);
  win->SyncFromControl();
  // The picture is a single character at position 6, right behind "Bild: ". An offset of 20 lies
  // well within its 60 pixels.
  QTest::mouseClick(win->viewport(), Qt::LeftButton, {}, CharPoint(6, 20));
  auto c = Of({TN_OBJECTCLICKED});
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].second, pic);
  QTest::mouseDClick(win->viewport(), Qt::LeftButton, {}, CharPoint(6, 20));
  auto d = Of({TN_OBJECTDBLCLICKED});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].second, pic);
}

TEST_F(TextWindowTest, PastingFieldsGivesFreshIds) {
  Send(TX_FIELDINSERT, 3, 0, std::string_view("{Ort}"));
  Send(TX_INSERTTEXT, 0, 0, std::string_view(" und "));
  Send(TX_FIELDINSERT, 3, 0, std::string_view("{PLZ}"));
  win->SyncFromControl();
  win->selectAll();
  win->copy();
  QTextCursor c = win->textCursor();
  // The caret has to leave the selection first: pasting over the selected text would replace the
  // two original fields instead of adding copies.
  c.movePosition(QTextCursor::End);
  win->setTextCursor(c);
  QTest::keyClick(win, Qt::Key_V, Qt::ControlModifier);
  auto created = Of({TN_FIELDCREATED});
  ASSERT_EQ(created.size(), 2u);
  // The originals hold ids 1 and 2, so the copies get the next two, in text order. Id 4 is
  // therefore the second copy, and its text is read back to show that id and content belong
  // together.
  EXPECT_EQ(created[0].second, 3);
  EXPECT_EQ(created[1].second, 4);
  std::string t;
  Send(TX_FIELDGETTEXT, 4, 0, &t);
  EXPECT_EQ(t, "{PLZ}");
  EXPECT_EQ(win->toPlainText(), "{Ort} und {PLZ}{Ort} und {PLZ}");
}

TEST_F(TextWindowTest, TypingAtTheEdgeAndDeletingAField) {
  uint16_t id = static_cast<uint16_t>(Send(TX_FIELDINSERT, 3, 0, std::string_view("FELD")));
  win->SyncFromControl();
  // The caret stands right behind the field after the insert. Text typed there must stay outside
  // it.
  QTest::keyClicks(win, "ab");
  TxSelection pos;
  Send(TX_FIELDPOSITION, id, 0, &pos);
  // TX_FIELDPOSITION counts characters from 1 and includes the last one: a field of four
  // characters at the start of the text is 1 to 4. Had "ab" gone into the field, the end would be
  // 6.
  EXPECT_EQ(pos.start, 1);
  EXPECT_EQ(pos.end, 4);
  EXPECT_EQ(win->toPlainText(), "FELDab");
  // Backspace over the whole field removes it: 1813
  for (int i = 0; i < 6; ++i) QTest::keyClick(win, Qt::Key_Backspace);
  auto del = Of({TN_FIELDDELETED});
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(del[0].second, id);
  // undo brings it back, reported as a new field
  notes.clear();
  // How many key presses one undo step covers is left open: the loop stops as soon as the text is
  // back and gives up after six. Unlike a pasted copy, the restored field must have its old id.
  for (int i = 0; i < 6 && win->toPlainText() != "FELDab"; ++i) QTest::keyClick(win, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(win->toPlainText(), "FELDab");
  auto back = Of({TN_FIELDCREATED});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].second, id);
}

TEST(TextWindowScreenshot, FormattedParagraphFieldPictureAndToolBars) {
  QWidget host;
  host.resize(640, 420);
  host.setAutoFillBackground(true);
  // One row per button; the first number is the id under which ButtonBar::ButtonOf finds it. The
  // row count is passed separately to CREATEBUTTONBARCONTROL and has to match the table.
  static const uint16_t table[15][4] = {{1, 0, 0, 5},     {2, 0, 0, 5},     {11, 0, 0, 5},   {12, 0, 0, 0},
                                        {13, 0, 0, 0},    {21, 0, 0, 5},    {22, 0, 0, 0},   {23, 0, 0, 0},
                                        {24, 0, 0, 0},    {25, 0, 0, 5},    {26, 0, 0, 0},   {27, 0, 0, 0},
                                        {28, 0, 0, 0},    {18765, 2433, 1, 5}, {18766, 2439, 1, 5}};
  // Four strips from top to bottom, each starting where the one above ends: 0, 28, 59 and 390,
  // down to the host's height of 420.
  TxRect barR{0, 0, 640, 28}, rulerR{0, 28, 640, 59}, textR{0, 59, 640, 390}, statR{0, 390, 640, 420};
  HWND bar = CREATEBUTTONBARCONTROL(&host, 0, 1003, &barR, 1, 15, table);
  // The ruler is given the bar's handle, so the bar has to exist first.
  HWND ruler = CREATERULERCONTROL(&host, 0, 1002, &rulerR, bar, 31);
  TxLogFont lf;
  HWND status = CREATESTATUSBAR(&host, 0, 1004, &statR, &lf, 0, 0, 1 | 8 | 128);
  HWND text = CREATETEXTCONTROL(&host, 0, 1001, &textR);
  ASSERT_TRUE(bar && ruler && status && text);
  TextControl& c = WindowFromHandle(text)->Control();
  TxRect m{0, 0, 0, 0};
  c.Send(TX_SETMARGINS, 0, 0, &m);
  // The width is in twips, 15 to a pixel here: 8790 / 15 = 586 pixels, which fits the 640 pixel
  // window.
  c.Send(TX_SETPAGE, 6 | 1, MakeLong(8790, 0));
  c.Send(TX_SETFONT, 12, 0, std::string_view("Arial"));
  c.Send(TX_SETSTYLE, 4, 0);
  c.Send(TX_SETALIGN, 3, 0);
  // Text reaches the control as single-byte characters, so the umlaut is the byte FC. The hex
  // escape ends at the "r" because that is no hex digit; a letter from a to f in its place would
  // be read as part of the number.
  c.Send(TX_INSERTTEXT, 0, 0, std::string_view("Angebot f\xFCr Elektroinstallation\r\n"));
  c.Send(TX_SETSTYLE, 0x0400, 0);
  c.Send(TX_SETALIGN, 1, 0);
  c.Send(TX_SETFRAME, 0x0001 | 0x0002 | 0x0004 | 0x0008, MakeLong(20, 60));
  c.Send(TX_INSERTTEXT, 0, 0, std::string_view("Sehr geehrte Damen und Herren, wir danken f\xFCr Ihre Anfrage vom "));
  TxCharAttr grey;
  // Set before the field goes in, so that the field's text takes on the grey. C0C0C0 is 192, 192,
  // 192, the colour looked for in the screenshot below.
  grey.background = 0xC0C0C0;
  grey.hasBackground = true;
  c.Send(TX_SETCHARATTR, 8, 0, &grey);
  c.Send(TX_FIELDINSERT, 3, 0, std::string_view("{heutiges Datum}"));
  c.Send(TX_SETCHARATTR, 1, 0);
  c.Send(TX_INSERTTEXT, 0, 0, std::string_view(" und bieten Ihnen an:\r\n"));
  c.Send(TX_SETFRAME, 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0080, MakeLong(15, 30));
  c.Send(TX_INSERTTEXT, 0, 0, std::string_view("Pos. 1\tKabel NYM 3x1,5\t100 m\r\n"));
  c.Send(TX_SETFRAME, 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x1000, 0);
  const testsupport::TempDir tmp("txshot");
  const std::string d = tmp.path();
  QImage img(120, 80, QImage::Format_RGB32);
  img.fill(QColor(240, 200, 60));
  // Squares of 20 pixels, alternately yellow and blue. The solid areas keep their exact colour on
  // screen, so the search below can compare for equality.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      if ((x / 20 + y / 20) % 2) img.setPixelColor(x, y, QColor(40, 90, 180));
  std::string pic = d + "/logo.bmp";
  img.save(QString::fromStdString(pic));
  TxImageRecord rec;
  rec.fileName = pic;
  ASSERT_GT(c.Send(TX_IMAGEINSERT, 0, 0, &rec), 0);
  WindowFromHandle(text)->SyncFromControl();
  // the host passes the text window's notifications on to the tool windows
  for (HWND t : {bar, ruler, status}) win16::SendMessage(t, win16::WM_COMMAND, 0, MakeLong(text, TN_POSCHANGE));
  SendTool(status, WM_SETTEXT, 1, 0, std::string_view("Datenfeld: System - heutiges Datum"));
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QApplication::processEvents();
  QImage shot = host.grab().toImage();
  // Written outside the temporary directory, so the screenshot is still there after the test while
  // the picture file is removed.
  std::string out = std::string(KELVO_BINARY_DIR) + "/textcontrol_screenshot.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(out)));
  // the picture and the field's grey are on screen
  bool grey_ = false, blue = false;
  // Looking at every second pixel in both directions is enough, since the blue squares are 20
  // pixels wide.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) {
      QColor px = shot.pixelColor(x, y);
      grey_ |= px == QColor(192, 192, 192);
      blue |= px == QColor(40, 90, 180);
    }
  EXPECT_TRUE(grey_);
  EXPECT_TRUE(blue);
  auto* sb = dynamic_cast<StatusBar*>(ToolFromHandle(status));
  ASSERT_NE(sb, nullptr);
  EXPECT_TRUE(sb->Shown().contains("Zeile"));
}

TEST(ToolWindows, StatusBarStyleCaptionsAndText) {
  QWidget host;
  HWND h = CREATESTATUSBAR(&host, 0, 1004, nullptr, nullptr, 0, 0, 1 | 4 | 8 | 64 | 128);
  auto* sb = dynamic_cast<StatusBar*>(ToolFromHandle(h));
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->Shown(), "Zeile   0   Pos   0");
  static const char capList[] = "Seite %3d\0Z %3d\0Spalte %3d\0\0";
  // The captions are separated by NULs and the list ends with an empty one. The explicit length
  // keeps the embedded NULs, and the minus 1 leaves out only the terminator the compiler adds to
  // the literal.
  std::string caps(capList, sizeof capList - 1);
  SendTool(h, TX_STATUSCAPTIONS, 1, 0, std::string_view(caps));
  SendTool(h, WM_SETTEXT, 1, 0, std::string_view("Datenfeld"));
  // The captions replace the built-in ones in the order page, line, column; the page is not among
  // the parts this style shows. "%3d" pads the 0 to three places, and three more spaces separate
  // the parts.
  EXPECT_EQ(sb->Shown(), "Z   0   Spalte   0   Datenfeld");
  // With 16 in place of 4 in the style, the line number goes. The column and the field text stay,
  // so a change of style does not lose the text set before.
  SendTool(h, TX_STATUSSTYLE, 1, 1 | 8 | 16 | 64 | 128);
  EXPECT_EQ(sb->Shown(), "Spalte   0   Datenfeld");
  // 1796 clears the field text
  win16::SendMessage(h, win16::WM_COMMAND, 1001, MakeLong(0, TN_HIDESTATUS));
  EXPECT_EQ(sb->Shown(), "Spalte   0");
}

TEST(ToolWindows, ButtonBarActsOnItsTextWindow) {
  QWidget host;
  HWND text = CREATETEXTCONTROL(&host, 0, 1001, nullptr);
  static const uint16_t table[3][4] = {{11, 0, 0, 5}, {22, 0, 0, 0}, {18765, 2433, 1, 5}};
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  HWND parent = win16::RegisterWindow("Form", "QUELM", [&](HWND, uint16_t msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == win16::WM_COMMAND) commands.emplace_back(w, l);
    return 0;
  });
  HWND bar = CREATEBUTTONBARCONTROL(&host, parent, 1003, nullptr, 1, 3, table);
  auto* bb = dynamic_cast<ButtonBar*>(ToolFromHandle(bar));
  // The bar was created without a text window and takes the one named in the first notification it
  // gets.
  win16::SendMessage(bar, win16::WM_COMMAND, 0, MakeLong(text, TN_POSCHANGE));
  EXPECT_EQ(bb->Target(), text);
  // The buttons come in the order of the table: 11, 22, 18765.
  auto buttons = bb->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 3);
  buttons[0]->click();  // bold
  buttons[1]->click();  // centre
  buttons[2]->click();  // colour: command to the parent
  TextControl* c = FromHandle(text);
  // The style and alignment were set with no text in the window, so a character is typed to show
  // that new text takes them on.
  c->Send(TX_INSERTTEXT, 0, 0, std::string_view("x"));
  EXPECT_TRUE(c->CaretAttributes().flags & txf::kBold);
  EXPECT_TRUE(c->Document()->begin().blockFormat().alignment() & Qt::AlignHCenter);
  // Exactly one command: the bar carries out bold and centre itself on its text window and passes
  // only the colour button on to the parent.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, BB_COLOR);
  win16::DestroyWindow(parent);
}

TEST(ToolWindows, ImageControlAndFilterStrings) {
  QWidget host;
  HWND h = CREATEIMAGECONTROL(&host, 0, 5000, nullptr);
  const testsupport::TempDir tmp("txic");
  const std::string d = tmp.path();
  QImage img(30, 20, QImage::Format_RGB32);
  img.fill(Qt::red);
  std::string p = d + "/a.tif";
  ASSERT_TRUE(img.save(QString::fromStdString(p), "tiff"));
  // A successful load returns the size in pixels, width in the low word and height in the high
  // word. A file that does not exist gives 0.
  EXPECT_EQ(SendTool(h, IC_LOADFILE, 0, 0, std::string_view(p)), MakeLong(30, 20));
  EXPECT_EQ(SendTool(h, IC_LOADFILE, 0, 0, std::string_view(d + "/fehlt.gif")), 0);
  EXPECT_EQ(SendTool(h, IC_SETZOOM, 0x4000, MakeLong(250, 250)), 1);
  win16::HGLOBAL f = GETFILTERSTRINGS();
  // The bytes are copied with the block's own size, so the NULs inside survive and the copy stays
  // valid after the block is freed. The caller owns the handle and has to free it.
  std::string s(static_cast<const char*>(win16::GlobalLock(f)), win16::GlobalSize(f));
  win16::GlobalUnlock(f);
  win16::GlobalFree(f);
  // Name and pattern pairs, each string ended by a NUL, with one more NUL to close the list: 84
  // bytes in all. Without the explicit length the expected string would end after "Windows
  // Bitmap".
  EXPECT_EQ(s, std::string("Windows Bitmap\0*.bmp\0CompuServe GIF\0*.gif\0TIFF\0*.tif;*.tiff\0Windows Metafile\0*.wmf\0\0", 84));
}

}  // namespace

// ---- zoom, and pictures under the mouse

namespace {
// The bounding box of the picture's blue in an image of the viewport.
QRect BlueBox(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QColor c = img.pixelColor(x, y);
      // Wide limits around the picture's 30, 90, 200, so that pixels blended a little by scaling
      // still count. The yellow diagonal, black text and white paper all fail the test for blue or
      // for red.
      if (c.blue() > 150 && c.red() < 90 && c.green() < 140) box |= QRect(x, y, 1, 1);
    }
  return box;
}
}  // namespace

TEST_F(TextWindowTest, ZoomScalesThePaintingButNotTheLayout) {
  TxRect m{0, 0, 0, 0};
  Send(TX_SETMARGINS, 0, 0, &m);
  Send(TX_SETPAGE, 6 | 1, MakeLong(4500, 0));  // a text 300 pixels wide
  Send(TX_INSERTTEXT, 0, 0,
       std::string_view("Sehr geehrte Damen und Herren, wir danken Ihnen f\xFCr Ihre Anfrage und bieten "
                        "Ihnen die folgenden Leistungen an.\r\n"));
  TxImageRecord rec;
  rec.fileName = PictureFile(60, 40);
  ASSERT_EQ(Send(TX_IMAGEINSERT, 0, 0, &rec), 1);
  Send(TX_SETSEL, 0, MakeLong(0, 0));
  win->SyncFromControl();
  QApplication::processEvents();
  // Document positions at which the laid out lines begin, over all paragraphs. If zoom changed the
  // wrapping anywhere, at least one of these numbers would change.
  auto lineStarts = [&] {
    std::vector<int> v;
    for (QTextBlock b = win->document()->begin(); b.isValid(); b = b.next())
      for (int i = 0; i < b.layout()->lineCount(); ++i) v.push_back(b.position() + b.layout()->lineAt(i).textStart());
    return v;
  };
  const std::vector<int> starts = lineStarts();
  // A paragraph broken at least once gives two starts and the picture's line gives the third.
  // Without a wrap, the comparison after zooming would prove little.
  ASSERT_GE(starts.size(), 3u);  // the paragraph wraps
  const QSizeF size = win->document()->size();
  const QRect box100 = BlueBox(win->viewport()->grab().toImage());
  ASSERT_EQ(box100.size(), QSize(60, 40));
  for (int zoom : {50, 200}) {
    SCOPED_TRACE(zoom);
    notes.clear();
    Send(TX_SETZOOM, static_cast<WPARAM>(zoom), 0);
    QApplication::processEvents();
    EXPECT_EQ(lineStarts(), starts);
    EXPECT_EQ(win->document()->size(), size);
    QRect box = BlueBox(win->viewport()->grab().toImage());
    // At 50 % the 60 x 40 picture must appear as 30 x 20, at 200 % as 120 x 80. The two pixels of
    // tolerance allow for rounding and blended edges.
    EXPECT_NEAR(box.width(), 60 * zoom / 100, 2);
    EXPECT_NEAR(box.height(), 40 * zoom / 100, 2);
    EXPECT_NEAR(box.left(), box100.left() * zoom / 100.0, 2);
    EXPECT_EQ(Of({TN_ZOOMCHANGED}).size(), 1u);
    // A click lands on the character painted under the pointer.
    QTextCursor c(win->document());
    c.setPosition(20);
    QRect r = win->cursorRect(c);
    // cursorRect is unzoomed and relative to the scrolled view, so adding the scroll values gives
    // document pixels, which ToViewport then turns into the painted place. The extra 1 puts the
    // click just right of the gap at 20, so that this gap is the nearest.
    QPointF doc(r.x() + 1 + win->horizontalScrollBar()->value(), r.center().y() + win->verticalScrollBar()->value());
    QTest::mouseClick(win->viewport(), Qt::LeftButton, {}, win->ToViewport(doc).toPoint());
    EXPECT_EQ(win->textCursor().position(), 20);
  }
  // Keys keep the caret in view at 200 %, in a text taller than the window.
  Send(TX_SETZOOM, 200, 0);
  for (int i = 0; i < 12; ++i) Send(TX_INSERTTEXT, 0, 0, std::string_view("Noch eine Zeile.\r\n"));
  win->setFocus();
  // Home comes last, which is why the caret is expected at position 0 after the loop.
  for (auto key : {Qt::Key_End, Qt::Key_Home}) {
    QTest::keyClick(win, key, Qt::ControlModifier);
    QPointF s(win->horizontalScrollBar()->value(), win->verticalScrollBar()->value());
    QRectF caret = QRectF(win->cursorRect()).translated(s);  // document pixels
    QRectF shown(win->ToViewport(caret.topLeft()), win->ToViewport(caret.bottomRight()));
    // Only the caret's centre has to be in view, so rounding at its ends does not matter.
    EXPECT_TRUE(QRectF(win->viewport()->rect()).contains(shown.center())) << key;
  }
  EXPECT_EQ(win->textCursor().position(), 0);
  // Out of 10..250 %: held at the nearest end.
  for (auto [asked, held] : {std::pair{5, 10}, {300, 250}, {250, 250}}) {
    Send(TX_SETZOOM, static_cast<WPARAM>(asked), 0);
    EXPECT_EQ(win->Control().Zoom(), held);
  }
}

TEST_F(TextWindowTest, APictureIsSizedAtItsHandles) {
  Send(TX_INSERTTEXT, 0, 0, std::string_view("Bild: "));
  TxImageRecord rec;
  rec.fileName = PictureFile(60, 40);
  uint16_t pic = static_cast<uint16_t>(Send(TX_IMAGEINSERT, 0, 0, &rec));
  ASSERT_EQ(pic, 1);
  // handle: 2 bottom right, 5 right, 6 bottom, 0 top left; DRAG in
  // document pixels.
  struct Case {
    int zoom, handle;
    QPointF drag;
    // Expected scales in percent of the original 60 x 40. Dragging the right edge by 30 gives 90 /
    // 60 = 150 across and leaves the height at 100. Corners keep the proportions: the top left one
    // pulled 30 to the right and not down at all still gives 50 for both.
    uint16_t sx, sy;
  } cases[] = {
      {100, 2, {30, 20}, 150, 150}, {100, 5, {30, 0}, 150, 100},  {100, 6, {0, -20}, 100, 50},
      {100, 0, {30, 0}, 50, 50},    {200, 2, {30, 20}, 150, 150}, {50, 5, {-30, 0}, 50, 100},
      {100, 2, {-59, -39}, 10, 10},  // never below 10 %
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << k.zoom << " handle " << k.handle);
    // Every case starts from the original size, since the previous one left the picture scaled.
    ASSERT_TRUE(win->Control().SetImageScale(pic, 100, 100));
    Send(TX_SETZOOM, static_cast<WPARAM>(k.zoom), 0);
    // The picture is the one character between 6 and 7. Selecting exactly that makes it the
    // selected picture, whose handles can be dragged.
    Send(TX_SETSEL, 0, MakeLong(6, 7));
    win->SyncFromControl();
    ASSERT_EQ(win->SelectedPicture(), 6);
    QRectF r = win->PictureRect(6);
    // PictureRect is in document pixels and so stays 60 x 40 at any zoom.
    ASSERT_EQ(r.size(), QSizeF(60, 40));
    QPointF handle = k.handle == 2 ? r.bottomRight()
                     : k.handle == 5 ? QPointF(r.right(), r.center().y())
                     : k.handle == 6 ? QPointF(r.center().x(), r.bottom())
                                     : r.topLeft();
    notes.clear();
    // The drag is added before the conversion, so the pointer's way grows with the zoom: 30
    // document pixels are 60 on screen at 200 % and 15 at 50 %. The resulting scale must be the
    // same as at 100 %.
    QPoint from = win->ToViewport(handle).toPoint(), to = win->ToViewport(handle + k.drag).toPoint();
    QTest::mousePress(win->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(win->viewport(), (from + to) / 2);
    QTest::mouseMove(win->viewport(), to);
    QTest::mouseRelease(win->viewport(), Qt::LeftButton, {}, to);
    TxImageRecord now;
    ASSERT_TRUE(win->Control().ImageInfo(pic, now));
    EXPECT_EQ(now.scaleX, k.sx);
    EXPECT_EQ(now.scaleY, k.sy);
    auto sized = Of({TN_OBJECTSIZED, TN_CHANGE});
    // The whole drag gives one pair of notifications, first the sizing and then the change. The
    // stop halfway must not be reported on its own.
    ASSERT_EQ(sized.size(), 2u);
    EXPECT_EQ(sized[0], std::make_pair(uint16_t{TN_OBJECTSIZED}, pic));
    EXPECT_EQ(sized[1].first, TN_CHANGE);
  }
  // Larger than the page's text area: the picture keeps its size, unreported.
  Send(TX_SETZOOM, 100, 0);
  ASSERT_TRUE(win->Control().SetImageScale(pic, 100, 100));
  Send(TX_SETPAGE, 6 | 1, MakeLong(1000, 0));  // 66 pixels wide
  Send(TX_SETSEL, 0, MakeLong(6, 7));
  win->SyncFromControl();
  QRectF r = win->PictureRect(6);
  notes.clear();
  // The drag asks for 60 + 40 = 100 pixels of width where the page has only 66.
  QPoint from = win->ToViewport(r.bottomRight()).toPoint(), to = from + QPoint(40, 30);
  QTest::mousePress(win->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(win->viewport(), to);
  QTest::mouseRelease(win->viewport(), Qt::LeftButton, {}, to);
  TxImageRecord now;
  win->Control().ImageInfo(pic, now);
  EXPECT_EQ(now.scaleX, 100);
  EXPECT_TRUE(Of({TN_OBJECTSIZED}).empty());
}

TEST_F(TextWindowTest, APictureIsDraggedToAnotherPlace) {
  Send(TX_INSERTTEXT, 0, 0, std::string_view("Vorher "));
  TxImageRecord rec;
  rec.fileName = PictureFile(30, 20);
  uint16_t pic = static_cast<uint16_t>(Send(TX_IMAGEINSERT, 0, 0, &rec));
  Send(TX_INSERTTEXT, 0, 0, std::string_view(" und nachher "));
  uint16_t field = static_cast<uint16_t>(Send(TX_FIELDINSERT, 3, 0, std::string_view("{Name1}")));
  ASSERT_TRUE(pic && field);
  win->SyncFromControl();
  // A click selects the picture and reports it.
  QPoint centre = win->ToViewport(win->PictureRect(7).center()).toPoint();
  QTest::mouseClick(win->viewport(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(win->SelectedPicture(), 7);
  ASSERT_EQ(Of({TN_OBJECTCLICKED}).size(), 1u);
  // Drags the selected picture by its centre to the gap at POSITION, in four steps so that the
  // window sees a movement and not a single jump. A picture has to be selected beforehand, and the
  // target is unzoomed, so this works at 100 % only.
  auto dragTo = [&](int position) {
    QTextCursor c(win->document());
    c.setPosition(position);
    QRect r = win->cursorRect(c);
    QPoint from = win->ToViewport(win->PictureRect(win->SelectedPicture()).center()).toPoint();
    QPoint to(r.x() + 1, r.center().y());
    QTest::mousePress(win->viewport(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(win->viewport(), from + (to - from) * i / 4);
    QTest::mouseRelease(win->viewport(), Qt::LeftButton, {}, to);
  };
  // Into the middle of the field: refused.
  int32_t fs = 0, fe = 0;
  ASSERT_TRUE(win->Control().FieldRange(field, fs, fe));
  notes.clear();
  // The field covers 21 to 27, so this is position 24, between its characters. A picture dropped
  // there would split it.
  dragTo(fs + 3);
  EXPECT_EQ(win->Control().ImageAt(7), pic);
  EXPECT_TRUE(Of({TN_OBJECTMOVED}).empty());
  // Behind "und": the picture goes there and keeps its index.
  Send(TX_SETSEL, 0, MakeLong(7, 8));
  win->SyncFromControl();
  notes.clear();
  dragTo(12);
  EXPECT_EQ(win->Control().ImageAt(7), 0);
  // The drop was at 12, counted with the picture still at 7. Taking it out moves everything behind
  // it forward by one, so it ends up at 11. ImageAt gives 0 where no picture stands.
  EXPECT_EQ(win->Control().ImageAt(11), pic);
  EXPECT_EQ(win->SelectedPicture(), 11);
  EXPECT_EQ(win->Control().PlainText(), QString("Vorher  und nachher {Name1}"));
  auto moved = Of({TN_OBJECTMOVED, TN_CHANGE});
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], std::make_pair(uint16_t{TN_OBJECTMOVED}, pic));
  // The field is whole still.
  ASSERT_TRUE(win->Control().FieldRange(field, fs, fe));
  EXPECT_EQ(fe - fs, 7);
  // Esc during a drag leaves the picture where it is.
  notes.clear();
  {
    QPoint from = win->ToViewport(win->PictureRect(11).center()).toPoint();
    QTest::mousePress(win->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(win->viewport(), from + QPoint(-30, 0));
    QTest::mouseMove(win->viewport(), from + QPoint(-60, 0));
    // Pressed while the button is still down, so the release that follows must no longer drop the
    // picture.
    QTest::keyClick(win, Qt::Key_Escape);
    QTest::mouseRelease(win->viewport(), Qt::LeftButton, {}, from + QPoint(-60, 0));
    EXPECT_EQ(win->Control().ImageAt(11), pic);
    EXPECT_TRUE(Of({TN_OBJECTMOVED}).empty());
  }
  // Read-only: a drag only selects.
  Send(TX_SETREADONLY, 1, 0);
  notes.clear();
  QPoint from = win->ToViewport(win->PictureRect(11).center()).toPoint();
  QTest::mousePress(win->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(win->viewport(), from + QPoint(-60, 0));
  QTest::mouseRelease(win->viewport(), Qt::LeftButton, {}, from + QPoint(-60, 0));
  EXPECT_EQ(win->Control().ImageAt(11), pic);
  EXPECT_TRUE(Of({TN_OBJECTMOVED}).empty());
}

// Pictures on the bar's buttons, and the buttons pressed while the whole
// selection has the style or alignment.
TEST(ToolWindows, ButtonBarPicturesAndTheStateOfTheSelection) {
  QWidget host;
  HWND text = CREATETEXTCONTROL(&host, 0, 1001, nullptr);
  // A second text window, used at the end to show that the bar stays with the first.
  HWND other = CREATETEXTCONTROL(&host, 0, 1002, nullptr);
  static const uint16_t table[15][4] = {{1, 0, 0, 5},  {2, 0, 0, 5},  {11, 0, 0, 5}, {12, 0, 0, 0}, {13, 0, 0, 0},
                                        {21, 0, 0, 5}, {22, 0, 0, 0}, {23, 0, 0, 0}, {24, 0, 0, 0}, {25, 0, 0, 5},
                                        {26, 0, 0, 0}, {27, 0, 0, 0}, {28, 0, 0, 0}, {18765, 2433, 1, 5},
                                        {18766, 2439, 1, 5}};
  HWND bar = CREATEBUTTONBARCONTROL(&host, 0, 1003, nullptr, 1, 15, table);
  auto* bb = dynamic_cast<ButtonBar*>(ToolFromHandle(bar));
  ASSERT_TRUE(bb);
  for (uint16_t id : {11, 12, 13, 21, 22, 23, 18765, 18766}) {
    QToolButton* b = bb->ButtonOf(id);
    ASSERT_TRUE(b) << id;
    EXPECT_FALSE(b->icon().isNull()) << id;
    EXPECT_FALSE(b->icon().pixmap(18, 18).toImage().isNull()) << id;
    EXPECT_TRUE(b->text().isEmpty()) << id;
    EXPECT_FALSE(b->toolTip().isEmpty()) << id;
  }
  // These ids are in the table too, but they get no button.
  for (uint16_t id : {24, 25, 26, 27, 28}) EXPECT_EQ(bb->ButtonOf(id), nullptr) << id;

  bb->SetTarget(text);
  TextControl* c = FromHandle(text);
  // The line break counts as one position: "fett normal" covers 0 to 10, the break is at 11 and
  // "Mitte" starts at 12. The first word is then made bold and the second paragraph centred, which
  // gives the cases below both mixed and uniform selections.
  c->Send(TX_INSERTTEXT, 0, 0, std::string_view("fett normal\r\nMitte"));
  c->Send(TX_SETSEL, 0, MakeLong(0, 4));
  c->Send(TX_SETSTYLE, 4, 0);
  c->Send(TX_SETSEL, 0, MakeLong(13, 13));
  c->Send(TX_SETALIGN, 3, 0);
  struct Case {
    int32_t a, b;
    bool bold;
    int align;  // 21, 22 or 0 for none pressed
  } cases[] = {
      {0, 4, true, 21},    // the bold word
      {0, 11, false, 21},  // bold and plain
      {2, 2, true, 21},    // the caret in the bold word
      {15, 15, false, 22}, // the centred paragraph
      {0, 15, false, 0},   // a left and a centred paragraph
      {5, 12, false, 21},  // ending at the start of the next paragraph
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << ".." << k.b);
    c->SetSelection(k.a, k.b);
    // The bar is told after each change of selection, as a host would pass it on, and its buttons
    // are checked against the new selection.
    win16::SendMessage(bar, win16::WM_COMMAND, 0, MakeLong(text, TN_POSCHANGE));
    EXPECT_EQ(bb->ButtonOf(11)->isChecked(), k.bold);
    EXPECT_FALSE(bb->ButtonOf(12)->isChecked());
    EXPECT_EQ(bb->ButtonOf(21)->isChecked(), k.align == 21);
    EXPECT_EQ(bb->ButtonOf(22)->isChecked(), k.align == 22);
    EXPECT_FALSE(bb->ButtonOf(23)->isChecked());
  }
  // Linked to its window: another window's notification does not take it.
  win16::SendMessage(bar, win16::WM_COMMAND, 0, MakeLong(other, TN_POSCHANGE));
  // SetTarget has fixed the text window, unlike in the test above where the bar had none and took
  // it from the message.
  EXPECT_EQ(bb->Target(), text);
  c->SetSelection(0, 0);
  bb->ButtonOf(23)->click();
  EXPECT_TRUE(c->Document()->begin().blockFormat().alignment() & Qt::AlignRight);
  // No notification is sent after this click: the bar has to update its buttons itself, and the
  // alignments exclude one another.
  EXPECT_TRUE(bb->ButtonOf(23)->isChecked());
  EXPECT_FALSE(bb->ButtonOf(21)->isChecked());
  EXPECT_FALSE(FromHandle(other)->Document()->begin().blockFormat().alignment() & Qt::AlignRight);
}
