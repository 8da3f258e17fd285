/*
 * Exercises paragraph frames and picture sizing from the flag word up to the painted pixel. A
 * plain model turns frame flags into lines and options and back, and the dialogs put that model,
 * or a picture's size, behind clickable controls. The dialog tests read a state from a text
 * control, change it through the dialog, write it back and read it again. The painting tests grab
 * the control's viewport and compare dark pixel rows with the laid-out text line. One test writes
 * screenshots to the build directory.
 */
#include "components/text/TxFrames.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

#include <cstdlib>
#include <string>

#include "components/controls/Mok_edit.h"
#include "platform/textcontrol/TextControl.h"
#include "tests/support/TempDir.h"

using namespace txt;
using win16::HWND;

// The word read and the word written differ: a line that is on is written as its low bit, one that
// is off as a separate "off" bit. Reading 0x41 gives left and double, so the result holds 0x0001
// for left, 0x0200, 0x0400 and 0x0800 for the other three lines, 0x1000 for no tab lines, 0x40 for
// double and 0x80 for separate.
TEST(TxFrameModel, FlagWordsInAndOut) {
  struct Case {
    uint16_t read;
    bool l, r, t, b, tab, dbl, sep;
    uint16_t write;
  } cases[] = {
      {0x00, false, false, false, false, false, false, true, 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x1000 | 0x20 | 0x80},
      {0x0F, true, true, true, true, false, false, false, 0x000F | 0x1000 | 0x20},
      {0x8F, true, true, true, true, false, false, true, 0x000F | 0x1000 | 0x20 | 0x80},
      {0x4F, true, true, true, true, false, true, false, 0x000F | 0x1000 | 0x40},
      {0x41, true, false, false, false, false, true, true, 0x0001 | 0x0200 | 0x0400 | 0x0800 | 0x1000 | 0x40 | 0x80},
      {0x50, false, false, false, false, true, false, true, 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x0010 | 0x20 | 0x80},
      {0x07, true, true, true, false, false, false, true, 0x0007 | 0x0800 | 0x1000 | 0x20 | 0x80},
  };
  for (const auto& c : cases) {
    TTXFrameModel m;
    m.LoadFlags(c.read);
    EXPECT_EQ(m.LeftLine(), c.l) << c.read;
    EXPECT_EQ(m.RightLine(), c.r) << c.read;
    EXPECT_EQ(m.TopLine(), c.t) << c.read;
    EXPECT_EQ(m.BottomLine(), c.b) << c.read;
    EXPECT_EQ(m.TabLines(), c.tab) << c.read;
    EXPECT_EQ(m.DoubleLine(), c.dbl) << c.read;
    // Frames count as joined only when all four lines are on and 0x80 is clear: 0x0F gives false,
    // while 0x07 gives true although its 0x80 bit is clear too.
    EXPECT_EQ(m.SeparateFrames(), c.sep) << c.read;
    EXPECT_EQ(m.WriteFlags(), c.write) << c.read;
  }
}

TEST(TxFrameModel, SwitchingOffTheLastLineAndDoubleClicks) {
  TTXFrameModel m;
  m.LoadFlags(0x4F);
  // Left, right and top go off one by one. Bottom is still on, so the double line survives, but
  // joined frames need all four lines and fall back to separate.
  for (auto l : {TTXFrameModel::Left, TTXFrameModel::Right, TTXFrameModel::Top}) m.ClickLine(l, false);
  EXPECT_TRUE(m.DoubleLine());
  EXPECT_TRUE(m.SeparateFrames());  // no longer all four
  // Asking rfind to search at position 0 only makes it a "starts with" test, so the rest of the
  // hint may change without breaking this.
  EXPECT_EQ(m.ConnectedHint().rfind("Um aufeinander folgende", 0), 0u);
  // With the last line gone there is nothing left to double, so the model drops that option by
  // itself.
  m.ClickLine(TTXFrameModel::Bottom, false);
  EXPECT_FALSE(m.DoubleLine());
  EXPECT_EQ(m.DoubleHint().rfind("Um die doppelte Rahmenlinie", 0), 0u);
  EXPECT_EQ(m.LineHint(TTXFrameModel::Left), "linke Rahmenlinien ein");
  // With no line on, both option clicks must have no effect: double stays off and the frames stay
  // separate.
  m.ClickDouble();
  EXPECT_FALSE(m.DoubleLine());
  m.ClickConnected();
  EXPECT_TRUE(m.SeparateFrames());

  // A double click on a line that is on switches all four on.
  m.ClickLine(TTXFrameModel::Top, false);
  // The single click before it has already toggled Top, and the double click acts on that new
  // state. Here Top went from off to on, so all four lines follow it on; in the second pair Top
  // goes from on to off, and all four follow it off.
  m.ClickLine(TTXFrameModel::Top, true);
  EXPECT_TRUE(m.AllLines());
  EXPECT_EQ(m.LineHint(TTXFrameModel::Bottom), "untere Rahmenlinien aus");
  m.ClickConnected();
  // Joining takes effect now because all four lines are on; the same click left the frames
  // separate while no line was on.
  EXPECT_FALSE(m.SeparateFrames());
  EXPECT_EQ(m.ConnectedHint(), "Aufeinander folgende Absatzrahmen trennen");
  // ... and on a line that is off, all off.
  m.ClickLine(TTXFrameModel::Top, false);
  m.ClickLine(TTXFrameModel::Top, true);
  EXPECT_FALSE(m.AnyLine());
}

TEST(TxFrameMaths, ConversionsHotSpotsAndPercent) {
  struct Conv {
    int tenths, twips;
  } conv[] = {{0, 0}, {1, 6}, {5, 28}, {10, 57}, {99, 561}};
  // A tenth of a millimetre is about 5.67 twips, and the result is rounded to whole twips: 5
  // tenths are 28.35 and give 28, 10 tenths are 56.69 and give 57.
  for (const auto& c : conv) EXPECT_EQ(TwipsFromTenths(c.tenths), c.twips) << c.tenths;
  EXPECT_EQ(TenthsFromTwips(57), 10);
  EXPECT_EQ(TenthsFromTwips(561), 99);
  // Rounded to the nearest tenth, not cut off: 20 twips are about 3.53 tenths and give 4.
  EXPECT_EQ(TenthsFromTwips(20), 4);

  auto b = FrameHotSpotBounds(QRect(10, 20, 233, 77));
  // Spots 0 to 3 form an outer ring, in the order left, right, top, bottom. Each is 7 pixels thick
  // and starts 6 pixels inside the rectangle, so the side spots are 77 - 12 = 65 high.
  EXPECT_EQ(b[0], QRect(16, 26, 7, 65));
  EXPECT_EQ(b[1], QRect(10 + 233 - 12, 26, 7, 65));
  EXPECT_EQ(b[2], QRect(23, 26, 207, 7));
  EXPECT_EQ(b[3], QRect(23, 20 + 77 - 12, 207, 7));
  // Spots 4 to 9 form an inner set starting 12 pixels in: left, a vertical one between the sides,
  // right, top, a horizontal one at half height (77 / 2 = 38), bottom. The order matters, as the
  // dialog test picks its spots by these indexes.
  EXPECT_EQ(b[4], QRect(22, 32, 7, 53));
  EXPECT_EQ(b[5], QRect(10 + 93 - 3, 32, 7, 53));
  EXPECT_EQ(b[6], QRect(10 + 233 - 18, 32, 7, 53));
  EXPECT_EQ(b[7], QRect(29, 32, 195, 7));
  EXPECT_EQ(b[8], QRect(29, 20 + 38 - 3, 195, 7));
  EXPECT_EQ(b[9], QRect(29, 20 + 77 - 18, 195, 7));

  struct Pct {
    double mm, size;
    int percent;
  } pct[] = {{50, 100, 50}, {1.25, 1, 125}, {0.125, 0.1, 125}, {10.05, 20, 50}, {0.5, 100, 0}, {1.5, 100, 2},
             {2.5, 100, 2}, {3.5, 100, 4}, {300, 100, 300}, {10, 0, 0}};
  // Exact halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2 and 3.5 gives 4.
  // A size of 0 yields 0 percent instead of a division.
  for (const auto& c : pct) EXPECT_EQ(PercentOfSize(c.mm, c.size), c.percent) << c.mm << "/" << c.size;
}

TEST(TTXFrameDlg, ClicksSetAFrameThatIsSavedAndLoadedWithTheText) {
  HWND h = tx::CREATETEXTCONTROL(0, 1000, nullptr);
  tx::TextControl& c = *tx::FromHandle(h);
  c.SetAll("Erster Absatz\r\nZweiter Absatz");
  c.SetSelection(0, 0);
  int32_t wd = 0;
  // The flags come back as the return value, while line width and distance arrive packed in wd.
  // The dialog needs both halves of the answer to load.
  auto flags = static_cast<uint16_t>(tx::SendTx(h, tx::TX_GETFRAME, 0, 0, &wd));
  TTXFrameDlg dlg;
  dlg.Load(flags, wd);
  dlg.show();
  QTest::mouseClick(dlg.Spot(4), Qt::LeftButton);        // left line on
  QTest::mouseDClick(dlg.Spot(4), Qt::LeftButton);       // all four like the left one
  // The double line can be chosen only after some line is on, so this click has to follow the two
  // on spot 4.
  QTest::mouseClick(dlg.Spot(0), Qt::LeftButton);        // double line
  dlg.LineWidth()->setValue(5);
  dlg.Distance()->setValue(10);
  EXPECT_TRUE(dlg.Model().AllLines());
  EXPECT_TRUE(dlg.Model().DoubleLine());
  tx::SendTx(h, tx::TX_SETFRAME, dlg.WriteFlags(), dlg.WidthDistance());
  QImage shot(dlg.size(), QImage::Format_RGB32);
  dlg.render(&shot);
  EXPECT_FALSE(shot.isNull());
  dlg.hide();

  std::string doc = c.SaveDocument();
  HWND h2 = tx::CREATETEXTCONTROL(0, 1000, nullptr);
  ASSERT_TRUE(tx::FromHandle(h2)->LoadDocument(doc));
  tx::FromHandle(h2)->SetSelection(0, 0);
  int32_t wd2 = 0;
  auto flags2 = static_cast<uint16_t>(tx::SendTx(h2, tx::TX_GETFRAME, 0, 0, &wd2));
  // Only the four line bits and the double bit are compared; other bits in the word that was read
  // are left out of the check.
  EXPECT_EQ(flags2 & 0x4F, 0x4F);
  // Line width sits in the low word and distance in the high word, both in twips: 28 and 57 here.
  EXPECT_EQ(tx::LoWord(wd2), TwipsFromTenths(5));
  EXPECT_EQ(tx::HiWord(wd2), TwipsFromTenths(10));
  TTXFrameDlg again;
  again.Load(flags2, wd2);
  // The round trip through twips has to give back what was typed: 28 twips are 4.94 tenths and
  // round to 5, 57 are 10.05 and round to 10.
  EXPECT_EQ(again.LineWidth()->value(), 5);
  EXPECT_EQ(again.Distance()->value(), 10);
  tx::DestroyTextControl(h);
  tx::DestroyTextControl(h2);
}

namespace {
// A 200 x 100 pixel picture in the text.
struct PictureText {
  testsupport::TempDir dir{"txframes"};
  // The members are initialised in the order they are declared, and c is looked up from h, so h
  // must stay above it.
  HWND h = tx::CREATETEXTCONTROL(0, 1000, nullptr);
  tx::TextControl& c = *tx::FromHandle(h);
  uint16_t index = 0;
  PictureText() {
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::blue);
    std::string path = dir / "bild.bmp";
    img.save(QString::fromStdString(path));
    index = c.InsertImageFile(path);
  }
  // This body runs before the members are destroyed, so the control is gone before the temporary
  // directory is removed. The reference c must not be used after it.
  ~PictureText() { tx::DestroyTextControl(h); }
};
}  // namespace

TEST(TTXObjectSizeDlg, SizesAPictureAndRefusesOneTooLarge) {
  PictureText pic;
  ASSERT_NE(pic.index, 0);
  TTXObjectSizeDlg dlg;
  dlg.TextWindow = pic.h;
  dlg.ObjectIndex = pic.index;
  dlg.Prepare();
  EXPECT_EQ(dlg.SpE_Breite->value(), 100);
  EXPECT_TRUE(dlg.CB_Proportional->isChecked());
  tx::TxImageRecord rec;
  pic.c.ImageInfo(pic.index, rec);
  double widthMm = TwipsToMm(rec.widthTwips);
  // The margin of 0.06 mm leaves room for a value rounded to one decimal, which can be off by up
  // to 0.05.
  EXPECT_NEAR(dlg.E_Breite->CurrentValue(), widthMm, 0.06);

  // Half the width in millimetres: both sides follow at 50 %.
  dlg.E_Breite->SetValue(widthMm / 2);
  // The change handler is called by hand, with true choosing the width. As the proportional box is
  // checked, the height takes the same percentage.
  dlg.SizeChanged(true);
  EXPECT_EQ(dlg.SpE_Breite->value(), 50);
  EXPECT_EQ(dlg.SpE_Hoehe->value(), 50);
  dlg.OkClick();
  pic.c.ImageInfo(pic.index, rec);
  EXPECT_EQ(rec.scaleX, 50);
  EXPECT_EQ(rec.scaleY, 50);

  // 300 %: shown out of range; leaving the edit resets the millimetres.
  TTXObjectSizeDlg big;
  big.TextWindow = pic.h;
  big.ObjectIndex = pic.index;
  big.Prepare();
  big.E_Breite->SetValue(widthMm * 3);
  big.SizeChanged(true);
  // The picture stands at 50 % by now, yet three times widthMm reads as 300: percentages refer to
  // the unscaled size, not to the current one.
  EXPECT_EQ(big.SpE_Breite->value(), 300);
  EXPECT_FALSE(big.SpinInRange(true));
  big.SizeLeft(true);
  EXPECT_TRUE(big.SpinInRange(true));
  EXPECT_NEAR(big.E_Breite->CurrentValue(), widthMm * 3, 0.06);

  // Too large for the text: refused, the old size stays, the message shows.
  std::string shown;
  // The message goes into a string instead of a box, so the refusal can be checked without anyone
  // answering it.
  big.ShowMessage = [&](const std::string& m) { shown = m; };
  big.SpE_Breite->setValue(250);
  big.SpE_Hoehe->setValue(250);
  // The page shrinks to 1440 by 1440 twips, one inch each way, before OK is pressed, so the
  // picture at 250 % no longer fits.
  pic.c.Send(tx::TX_SETPAGE, 6 | 1, tx::MakeLong(1440, 1440));
  big.OkClick();
  pic.c.ImageInfo(pic.index, rec);
  EXPECT_EQ(rec.scaleX, 50);
  EXPECT_EQ(shown.rfind("Das Textfeld ist kleiner als die\r\n", 0), 0u);
}

TEST(TTXObjectSizeDlg, APictureWithoutSizeNeverDividesByZero) {
  HWND h = tx::CREATETEXTCONTROL(0, 1000, nullptr);
  TTXObjectSizeDlg dlg;
  dlg.TextWindow = h;
  dlg.ObjectIndex = 7;  // no such picture: size 0
  dlg.Prepare();
  dlg.E_Breite->SetValue(12.5);
  dlg.SizeChanged(true);
  // With a size of 0 the percentage falls back to 0 whatever millimetres are entered, and 0 lies
  // outside the range the spin box accepts.
  EXPECT_EQ(dlg.SpE_Breite->value(), 0);
  EXPECT_FALSE(dlg.SpinInRange(true));
  tx::DestroyTextControl(h);
}

// Screenshots of the hosted control (a field, framed paragraphs, a picture
// at 150 % zoom, the same text at 50 % and 200 %) and of the dialogs,
// written to <build>/screenshots.
#include <QDir>
#include <QListWidget>
#include <QVBoxLayout>

#include "components/text/FieldDialogs.h"
#include "components/text/MokTx.h"
#include "components/text/TxFields.h"
#include "platform/textcontrol/widgets/TxWidgets.h"

namespace {
// The form comes first because the bars and the text control take it as their parent. As Qt
// children they are deleted with it, so the raw pointers need no delete here.
struct HostedForm {
  QWidget form;
  TMOKTXButtonBar* bar = new TMOKTXButtonBar(&form);
  TMOKTXRuler* ruler = new TMOKTXRuler(&form);
  TMOKTextControl* text = new TMOKTextControl(&form);
  TMOKTXStatusBar* status = new TMOKTXStatusBar(&form);
  uint16_t picture = 0;
  HostedForm(const testsupport::TempDir& dir) {
    auto* lay = new QVBoxLayout(&form);
    lay->addWidget(bar);
    lay->addWidget(ruler);
    lay->addWidget(text, 1);
    lay->addWidget(status);
    text->SetButtonBar(bar);
    text->SetRuler(ruler);
    text->SetStatusBar(status);
    status->SetShowZoom(true);
    // A text 8 cm wide between 1 cm margins.
    text->SetPageMargins(567, 567, 567, 567);
    // 5670 twips are 10 cm; taking off two margins of 567 leaves 4536, the 8 cm of text.
    text->SetPageWidth(5670);
    form.resize(640, 480);
    form.show();
    tx::TextControl& c = text->Window()->Control();
    c.SetAll("Angebot Nr. 4711\r\nSehr geehrte ");
    c.SetSelection(0, 0);
    // A caret without a selection is enough to frame its whole paragraph. The flags switch on four
    // single lines, and the long packs line width below distance.
    c.SetFrame(0x000F, tx::MakeLong(TwipsFromTenths(5), TwipsFromTenths(10)));
    // Moves the caret to the end, so that the field lands after "Sehr geehrte " and not at the
    // start of the text.
    c.SetSelection(-1, -1);
    TTXFields fields(text->Handle());
    TxFieldRecord rec{0, "", 0, 24};
    fields.InsertField(rec);
    c.InsertAnsi(",\r\nein gerahmter Absatz mit Doppellinie.\r\nBild: ");
    c.SetSelection(45, 45);
    c.SetFrame(0x004F, tx::MakeLong(TwipsFromTenths(5), TwipsFromTenths(10)));
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 200));
    std::string pic = dir / "bild.bmp";
    img.save(QString::fromStdString(pic));
    c.SetSelection(-1, -1);
    // The picture goes in last, which lets the screenshot test find it as the final character.
    picture = c.InsertImageFile(pic);
  }
  bool Shot(int zoom, const QString& name) {
    text->SetZoom(zoom);
    // Pending layout and paint events have to run before the grab, or the image could still show
    // the previous zoom. A failed save is returned as false.
    QApplication::processEvents();
    return form.grab().save(name);
  }
};
}  // namespace

TEST(TxScreenshots, HostedControlAndDialogs) {
  testsupport::TempDir dir{"txshots"};
  const QString out = QStringLiteral(KELVO_BINARY_DIR "/screenshots/");
  // Saving an image does not create missing directories, so the path has to exist before the first
  // shot.
  QDir().mkpath(out);
  HostedForm hosted(dir);
  ASSERT_NE(hosted.picture, 0);
  // The picture selected: its handles show.
  tx::TextControl& c = hosted.text->Window()->Control();
  int32_t end = c.TextLength();
  // The picture takes up one position at the very end, so the range from end - 1 to end selects
  // just that.
  c.SetSelection(end - 1, end);
  // The selection was set on the control itself, behind the window's back, so the window has to
  // take it over before it is drawn.
  hosted.text->Window()->SyncFromControl();
  EXPECT_TRUE(hosted.Shot(150, out + "hosted_control_150.png"));
  EXPECT_TRUE(hosted.Shot(50, out + "hosted_control_50.png"));
  EXPECT_TRUE(hosted.Shot(200, out + "hosted_control_200.png"));

  TTXFrameDlg frame;
  frame.Load(0x004F, tx::MakeLong(TwipsFromTenths(5), TwipsFromTenths(10)));
  frame.show();
  QApplication::processEvents();
  EXPECT_TRUE(frame.grab().save(out + "frame_dialog.png"));
  TTXObjectSizeDlg size;
  size.TextWindow = hosted.text->Handle();
  size.ObjectIndex = hosted.picture;
  size.show();
  QApplication::processEvents();
  EXPECT_TRUE(size.grab().save(out + "size_dialog.png"));

  TFieldSelectForm select;
  select.show();
  QApplication::processEvents();
  // An empty list would still make a valid image, so the content is checked before the picture is
  // taken.
  ASSERT_GT(select.RecipientList()->count(), 0);
  select.Choose(select.UserList(), 12);
  QApplication::processEvents();
  EXPECT_TRUE(select.grab().save(out + "field_select.png"));
  TFieldOptDlg options;
  options.HasParams = true;
  options.SetFieldType(75);
  options.SetOffset(14);
  options.show();
  QApplication::processEvents();
  EXPECT_TRUE(options.grab().save(out + "field_options.png"));
  TTXFieldInsertDlg insert;
  insert.show();
  QApplication::processEvents();
  EXPECT_TRUE(insert.grab().save(out + "field_insert.png"));
}

// The frame lines of a paragraph run around its text, not through it.
TEST(TxFramePainting, TheFrameLeavesTheTextInside) {
  QWidget host;
  host.resize(400, 200);
  HWND h = tx::CREATETEXTCONTROL(&host, 0, 1000, nullptr);
  auto* w = tx::WindowFromHandle(h);
  ASSERT_TRUE(w);
  w->setGeometry(0, 0, 400, 200);
  host.show();
  tx::TextControl& c = w->Control();
  c.SetAll("Vorher\r\nMMMMMMMM\r\nNachher");
  c.SetSelection(8, 8);
  c.SetFrame(0x0F | 0x80, tx::MakeLong(TwipsFromTenths(3), TwipsFromTenths(10)));
  w->SyncFromControl();
  QApplication::processEvents();
  QImage img = w->viewport()->grab().toImage();
  // Grey runs from 0 for black to 255 for white; a limit of 180 also catches lines that are drawn
  // softened.
  auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 180; };
  // Rows of the horizontal lines, in a column right of the text.
  int col = img.width() - 60;
  std::vector<int> lineRows;
  for (int y = 0; y < img.height(); ++y)
    if (dark(col, y)) lineRows.push_back(y);
  // The column must miss both the text and the frame's vertical sides, so that only the horizontal
  // lines show up in it. Rows are collected from top to bottom, which makes the first one the
  // upper line and the last one the lower.
  ASSERT_GE(lineRows.size(), 2u);
  int top = lineRows.front(), bottom = lineRows.back();
  // The framed paragraph's line as laid out, in viewport pixels.
  QTextBlock block = c.Document()->findBlock(8);
  QTextLayout* tl = block.layout();
  ASSERT_TRUE(tl && tl->lineCount() == 1);
  // The line's rectangle is relative to its layout, so the layout's position is added. That
  // matches viewport pixels here because the view is neither zoomed nor scrolled.
  QRectF line = tl->lineAt(0).rect().translated(tl->position());
  int glyphTop = static_cast<int>(line.top()), glyphBottom = static_cast<int>(line.bottom()) - 1;
  EXPECT_LT(top, glyphTop);
  EXPECT_GT(bottom, glyphBottom);
}

// A frame on the first paragraph keeps off the window's top edge, at any
// zoom: the first paragraph has no top margin of its own to hold it.
TEST(TxFramePainting, AFrameOnTheFirstParagraphKeepsOffTheTopEdge) {
  for (int zoom : {100, 200}) {
    SCOPED_TRACE(zoom);
    QWidget host;
    host.resize(400, 200);
    HWND h = tx::CREATETEXTCONTROL(&host, 0, 1000, nullptr);
    auto* w = tx::WindowFromHandle(h);
    ASSERT_TRUE(w);
    w->setGeometry(0, 0, 400, 200);
    w->setFrameShape(QFrame::NoFrame);
    host.show();
    tx::TextControl& c = w->Control();
    c.SetAll("Erste Zeile\r\nZweite Zeile");
    c.SetSelection(0, 0);
    // 0x40 doubles the four lines, so the column should cross two lines above the text and two
    // below.
    c.SetFrame(0x0F | 0x40, tx::MakeLong(TwipsFromTenths(5), TwipsFromTenths(10)));
    c.SetSelection(-1, -1);
    c.Send(tx::TX_SETZOOM, static_cast<WPARAM>(zoom), 0);
    QApplication::processEvents();
    QImage img = w->viewport()->grab().toImage();
    int col = img.width() / 2 + 60;  // right of the text, left of the frame's side
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(col, y)) < 180) rows.push_back(y);
    ASSERT_GE(rows.size(), 4u);  // two lines above, two below
    // Row 0 has to stay free, or the upper line would touch the window's edge.
    EXPECT_GE(rows.front(), 1);
    QTextLayout* tl = c.Document()->begin().layout();
    QRectF line = tl->lineAt(0).rect().translated(tl->position());
    // Layout coordinates do not include the zoom, so they are mapped to the viewport before being
    // compared with pixel rows, which matters at 200 %.
    double textTop = w->ToViewport(line.topLeft()).y();
    // Counting just the rows above the text shows whether both upper lines are visible; the total
    // alone could be reached by thick lines below.
    int above = static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](int y) { return y < textTop; }));
    EXPECT_GE(above, 2);
  }
}
