/*
 * Tests the text-control components in two ways. The first tests call pure functions that turn
 * settings, keys and notification codes into message words or routes, and compare the results with
 * rows written out by hand. The later ones build a form with a text control, button bar, ruler and
 * status bar, type or click into the inner window, and read the effect back from the control, the
 * status line or the recorded commands. Commands travel through the message queue, so a test has
 * to ask Posted, which runs that queue, before it can judge them.
 */
#include "components/text/MokTx.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/textcontrol/widgets/TxWidgets.h"
#include "platform/win16/Messages.h"

using namespace txt;

// ---- the tables

TEST(MokTxTables, ModeWord) {
  // The border swaps the base word: 0x1201 without it, 0x0209 with it. The other four settings add
  // four bits in either state, so "off" is also stated as a bit. Insert and replace on with the
  // last two off add 0x2000, 0x4000, 0x0800 and 0x0400; the reverse adds 4, 2, 16 and 0x20.
  struct Case {
    bool bordered, insert, replace, white, selNotActive;
    uint16_t word;
  } cases[] = {
      {false, true, true, false, false, 0x1201 | 0x2000 | 0x4000 | 0x0800 | 0x0400},
      {true, true, true, false, false, 0x0209 | 0x2000 | 0x4000 | 0x0800 | 0x0400},
      {false, false, false, true, true, 0x1201 | 4 | 2 | 16 | 0x20},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextModeWord(c.bordered, c.insert, c.replace, c.white, c.selNotActive), c.word);
}

TEST(MokTxTables, PageMessage) {
  // lParam packs the printable area, width in the low word and height in the high word. In the
  // first row 11906 - 1134 - 1134 = 9638 and 16838 - 1417 - 1134 = 14287. In wParam the vertical
  // bar chooses between 6 and 0x4004, the horizontal one between 1 and 0x8000. A page of size zero
  // stays zero.
  struct Case {
    bool vert, horz;
    int16_t w, h, l, r, t, b;
    uint16_t wParam;
    uint32_t lParam;
  } cases[] = {
      {true, true, 11906, 16838, 1134, 1134, 1417, 1134, 6 | 1, (9638u) | (14287u << 16)},
      {false, true, 1000, 500, 0, 0, 0, 0, 0x4004 | 1, 1000u | (500u << 16)},
      {true, false, 1000, 500, 100, 0, 0, 50, 6 | 0x8000, 900u | (450u << 16)},
      {false, false, 0, 0, 0, 0, 0, 0, 0x4004 | 0x8000, 0},
  };
  for (const auto& c : cases) {
    PageMessage m = MakePageMessage(c.vert, c.horz, c.w, c.h, c.l, c.r, c.t, c.b);
    EXPECT_EQ(m.wParam, c.wParam);
    EXPECT_EQ(m.lParam, c.lParam);
  }
}

TEST(MokTxTables, StatusStyleWordAndCaptions) {
  // Apart from the alignment and border bits, a set bit hides a part. Showing all five parts
  // therefore leaves just 2 for right alignment, while hiding them all on the left gives 1 + 8 +
  // 16 + 32 + 64 + 128. The 4 appears in the row without a border.
  struct Case {
    bool right, noBorder, page, line, col, zoom, keys;
    uint16_t word;
  } cases[] = {
      {false, true, false, true, true, false, false, 1 + 4 + 8 + 64 + 128},  // the defaults
      {true, false, true, true, true, true, true, 2},
      {false, false, false, false, false, false, false, 1 + 8 + 16 + 32 + 64 + 128},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusStyleWord(c.right, c.noBorder, c.page, c.line, c.col, c.zoom, c.keys), c.word);
  // The captions form a list in which a zero byte ends each entry and one more ends the list: 10 +
  // 10 + 8 + 1 = 29 bytes. The length must be passed, because a std::string built from the bare
  // literal would stop after the first entry.
  EXPECT_EQ(StatusCaptionList("Seite", "Zeile", "Pos"), std::string("Seite %3d\0Zeile %3d\0Pos %3d\0\0", 29));
}

TEST(MokTxTables, KeyCommands) {
  // Keys are Windows virtual-key codes. The older clipboard keys share codes with the letter keys:
  // Shift+Delete and Ctrl+X both give 2421, Ctrl+Insert and Ctrl+C 2422, Shift+Insert and Ctrl+V
  // 2423. Modifiers count, so Ctrl+Shift+C gives nothing although Ctrl+C does. F2 keeps a command
  // of its own, with or without Shift, while F1, Ctrl+F3 and F12 are handed on as function keys
  // with code 0.
  struct Case {
    int vk;
    uint8_t state;
    bool fkey;
    uint16_t code;
  } cases[] = {
      {0x1B, 0, false, 2387},      {0x1B, kCtrl, false, 2387},  {0x2E, 0, false, 2400},
      {0x2E, kShift, false, 2421}, {0x2E, kCtrl, false, 0},     {0x0D, kAlt, false, 2401},
      {0x20, 0, false, 2402},      {0x2D, 0, false, 2403},      {0x2D, kCtrl, false, 2422},
      {0x2D, kShift, false, 2423}, {0x24, 0, false, 2404},      {0x21, kCtrl, false, 2410},
      {0x21, 0, false, 2405},      {0x21, kShift, false, 2405}, {0x26, 0, false, 2406},
      {0x25, 0, false, 2407},      {0x27, 0, false, 2408},      {0x28, 0, false, 2409},
      {0x22, kCtrl, false, 2411},  {0x22, 0, false, 2416},      {0x23, 0, false, 2417},
      {0x71, 0, false, 2418},      {0x71, kShift, false, 2418}, {0x70, 0, true, 0},
      {0x72, kCtrl, true, 0},      {0x7B, 0, true, 0},          {'A', kCtrl, false, 2419},
      {'F', kCtrl, false, 2420},   {'X', kCtrl, false, 2421},   {'C', kCtrl, false, 2422},
      {'V', kCtrl, false, 2423},   {'K', kCtrl | kShift, false, 2424}, {'K', kCtrl, false, 0},
      {'P', kCtrl, false, 2432},   {'T', kCtrl, false, 2434},   {'C', kCtrl | kShift, false, 0},
      {'C', 0, false, 0},
  };
  for (const auto& c : cases) {
    KeyCommand k = KeyCommandFor(c.vk, c.state);
    EXPECT_EQ(k.postFunctionKey, c.fkey) << c.vk << " " << int(c.state);
    EXPECT_EQ(k.command, c.code) << c.vk << " " << int(c.state);
  }
}

TEST(MokTxTables, NotificationRouting) {
  // A route says which of the three tool windows hear of a notification and which event the
  // component fires. Both can apply at once, as for 1800, or neither, as for 1801.
  struct Case {
    uint16_t code;
    TxRoute route;
  } cases[] = {
      {1796, {true, true, true, TxEvent::None}},      {1797, {true, true, true, TxEvent::None}},
      {1798, {false, false, false, TxEvent::ErrorCode}}, {1799, {false, false, false, TxEvent::Change}},
      {1800, {false, true, true, TxEvent::PosChange}}, {1803, {true, false, false, TxEvent::None}},
      {1827, {true, false, false, TxEvent::None}},     {1804, {true, true, false, TxEvent::None}},
      {1815, {true, true, false, TxEvent::None}},      {1806, {false, false, false, TxEvent::FieldSetCursor}},
      {1807, {true, false, true, TxEvent::None}},      {1811, {false, false, false, TxEvent::FieldCreated}},
      {1813, {false, false, false, TxEvent::FieldDeleted}}, {1817, {true, false, false, TxEvent::HScroll}},
      {1818, {false, false, false, TxEvent::VScroll}}, {1819, {false, false, true, TxEvent::None}},
      {1823, {false, false, false, TxEvent::ObjectMoved}}, {1824, {false, false, false, TxEvent::ObjectSized}},
      {1825, {false, false, false, TxEvent::DblClick}}, {1831, {false, false, false, TxEvent::ObjectCreated}},
      {1801, {false, false, false, TxEvent::None}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RouteNotification(c.code, true), c.route) << c.code;
    // With the second argument false the three tool windows drop out but the event stays. The form
    // must still learn of a change made while drawing is switched off.
    TxRoute off = c.route;
    off.ruler = off.bar = off.status = false;
    EXPECT_EQ(RouteNotification(c.code, false), off) << c.code;
  }
}

// ---- the components on a form

struct Form {
  // Declared first because the four components take it as parent in their initialisers. Qt deletes
  // them together with it, so nothing here frees them.
  QWidget form;
  TMOKTXButtonBar* bar = new TMOKTXButtonBar(&form);
  TMOKTXRuler* ruler = new TMOKTXRuler(&form);
  TMOKTextControl* text = new TMOKTextControl(&form);
  TMOKTXStatusBar* status = new TMOKTXStatusBar(&form);
  // Grows for the whole test. Posted does not remove what it finds, so an old entry keeps
  // answering until the test clears the list.
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  Form() {
    auto* lay = new QVBoxLayout(&form);
    lay->addWidget(bar);
    lay->addWidget(ruler);
    lay->addWidget(text, 1);
    lay->addWidget(status);
    text->SetButtonBar(bar);
    text->SetRuler(ruler);
    text->SetStatusBar(status);
    // The lambda holds this, so a Form must stay where it was built; a copy would go on writing to
    // the first one's list.
    text->OnCommand = [this](WPARAM w, LPARAM l) { commands.emplace_back(w, l); };
    form.resize(600, 400);
    form.show();
  }
  // True if a command with this code has arrived since the list was last cleared. The queue has to
  // run first, since posted commands are not in the list before that. The code sits in the high
  // word of lParam.
  bool Posted(uint16_t code) {
    win16::ProcessMessages();
    for (auto& [w, l] : commands)
      if (tx::HiWord(l) == code) return true;
    return false;
  }
};

TEST(MokTextControl, AFormHostsControlBarRulerAndStatusBar) {
  Form f;
  ASSERT_NE(f.text->Handle(), 0);
  // Writing both references linked the ruler to the bar.
  EXPECT_EQ(f.ruler->ButtonBar(), f.bar);
  EXPECT_EQ(f.ruler->LinkedBarWindow(), f.bar->Handle());
  ASSERT_TRUE(f.status->Bar());
  f.text->Window()->setFocus();
  QTest::keyClicks(f.text->Window(), "Hallo");
  EXPECT_EQ(f.text->Text(), "Hallo");
  // The caption pads the number to three places, hence the three blanks before the 6. Columns
  // count from 1, so five typed letters leave the caret at 6.
  EXPECT_TRUE(f.status->Bar()->Shown().contains("Pos   6")) << f.status->Bar()->Shown().toStdString();
  QTest::keyClick(f.text->Window(), Qt::Key_Return);
  QTest::keyClicks(f.text->Window(), "Welt");
  EXPECT_TRUE(f.status->Bar()->Shown().contains("Zeile   2")) << f.status->Bar()->Shown().toStdString();
  EXPECT_TRUE(f.status->Bar()->Shown().contains("Pos   5"));
  EXPECT_TRUE(f.Posted(2401));  // Enter, posted to the form
}

TEST(MokTextControl, PropertiesReachTheTextWindow) {
  Form f;
  // The inner control is read directly, so each check proves that a property went through to the
  // window and was not just stored in the component.
  tx::TextControl& c = f.text->Window()->Control();
  f.text->SetReadOnly(true);
  EXPECT_TRUE(c.ReadOnly());
  f.text->SetReadOnly(false);
  EXPECT_FALSE(c.ReadOnly());
  f.text->SetZoom(150);
  EXPECT_EQ(c.Zoom(), 150);
  f.text->SetInsertMode(false);
  // The same bits as in the ModeWord table: 4 stands for insert mode off, 0x2000 for on.
  EXPECT_TRUE(c.ModeBits() & 4);
  f.text->SetInsertMode(true);
  EXPECT_TRUE(c.ModeBits() & 0x2000);
  f.text->SetShowWhiteSpace(true);
  EXPECT_TRUE(c.ModeBits() & 16);
  f.text->SetPageMargins(1134, 1417, 1134, 1134);
  f.text->SetPageWidth(11906);
  f.text->SetPageHeight(16838);
  EXPECT_EQ(c.Page().marginLeft, 1134);
  // These are the wParam values of MakePageMessage: 6 | 1 with both scroll bars, 0x4004 | 1 once
  // the vertical one is gone.
  EXPECT_EQ(c.ScrollBits(), 6 | 1);
  f.text->SetShowVertScrollBar(false);
  EXPECT_EQ(c.ScrollBits(), 0x4004 | 1);
  f.text->SetText("Kurz");
  EXPECT_EQ(f.text->Text(), "Kurz");
  f.text->SetRedraw(false);
  EXPECT_FALSE(f.text->Redraw());  // follows what the window reports
  f.text->SetRedraw(true);
  EXPECT_TRUE(f.text->Redraw());

  // The font reaches the whole document, also past 65,535 characters.
  f.text->SetText("");
  std::string longText(70000, 'x');
  c.SetAll(longText);
  QFont big(QStringLiteral("Courier New"));
  big.setPointSize(14);
  big.setBold(true);
  f.text->setFont(big);
  // Position 69990 lies past the 16-bit limit, so a font applied through a 16-bit range would not
  // show up here.
  c.SetSelection(69990, 69990);
  tx::TxCharAttr a = c.CaretAttributes();
  // The size is kept in twentieths of a point: 14 * 20 = 280.
  EXPECT_EQ(a.size20, 280);
  EXPECT_TRUE(a.flags & txf::kBold);
}

TEST(MokTextControl, NotificationsWithoutRedrawReachNoToolWindow) {
  Form f;
  int changes = 0;
  f.text->OnChange = [&](TMOKTextControl*) { ++changes; };
  // Switching drawing off cuts the tool windows off, while OnChange still fires once for each of
  // the two letters.
  f.text->SetRedraw(false);
  QTest::keyClicks(f.text->Window(), "ab");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(f.status->Bar()->Shown().contains("Pos   0"));  // the bar never heard of the window
  f.text->SetRedraw(true);
  QTest::keyClicks(f.text->Window(), "c");
  // The next notification brings the bar up to date in one step: three letters are in the text by
  // now, so the caret is at 4.
  EXPECT_TRUE(f.status->Bar()->Shown().contains("Pos   4"));
}

TEST(MokTextControl, FunctionKeysAndClipboardKeys) {
  Form f;
  // Stands in for the form's window procedure and records function-key messages under the code
  // 9999, which no row of the key table uses. MakeLong puts it in the high word because Posted
  // looks there.
  win16::Window formWindow("Form", "QUELM", [&](HWND, uint16_t m, WPARAM w, LPARAM) -> LRESULT {
    if (m == MT_FUNCTIONKEY) f.commands.emplace_back(w, tx::MakeLong(0, 9999));
    return 0;
  });
  // Function keys go to this window as messages, while commands such as the one for F2 still
  // arrive through OnCommand.
  f.text->ParentWindow = formWindow.Handle();
  QTest::keyClick(f.text->Window(), Qt::Key_F2);
  EXPECT_TRUE(f.Posted(2418));
  EXPECT_FALSE(f.Posted(9999));
  QTest::keyClick(f.text->Window(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_TRUE(f.Posted(9999));
  f.commands.clear();
  QTest::keyClick(f.text->Window(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(f.Posted(2422));
}

TEST(MokTextControl, FreedBarReadsNilAndPopupOnlyWhenEditable) {
  Form f;
  // Deleting a child widget also takes it out of its parent, so the form will not free it again.
  // The control and the ruler both held a reference to the bar and must read null afterwards.
  delete f.bar;
  f.bar = nullptr;
  EXPECT_EQ(f.text->ButtonBar(), nullptr);
  EXPECT_EQ(f.ruler->ButtonBar(), nullptr);

  QMenu menu;
  menu.addAction("Einfügen");
  f.text->SetPopupMenu(&menu);
  int rightClicks = 0;
  f.text->OnRightMouseDown = [&](TMOKTextControl*, int, int, int) { ++rightClicks; };
  f.text->SetReadOnly(true);
  // The click goes to the viewport, the part of a Qt scroll area that receives mouse events. The
  // handler runs in both states; the menu opens just when the text can be edited.
  QTest::mouseClick(f.text->Window()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(rightClicks, 1);
  EXPECT_FALSE(menu.isVisible());
  f.text->SetReadOnly(false);
  QTest::mouseClick(f.text->Window()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(rightClicks, 2);
  EXPECT_TRUE(menu.isVisible());
  // Closes the pop-up before the menu on the stack goes out of scope.
  menu.hide();
}

TEST(MokTextControl, ButtonBarCommandsGoToTheLinkedControl) {
  Form f;
  QWidget other;  // a text window elsewhere has the focus
  TMOKTextControl elsewhere(&other);
  other.show();
  elsewhere.Window()->setFocus();
  f.text->Window()->Control().SetAll("Absatz");
  // The two callbacks replace modal dialogs: they fill in a choice and return true as OK would, so
  // the test never waits for a user.
  f.bar->ColorDialog = [](uint32_t& c) {
    c = 0x0000FF;
    return true;
  };
  f.bar->FrameDialog = [](uint16_t, int32_t& wd, uint16_t& out) {
    out = 0x000F;
    wd = tx::MakeLong(20, 40);
    return true;
  };
  // From 0 to -1 selects the whole text, so the colour and the frame apply to all of it.
  f.text->Window()->Control().SetSelection(0, -1);
  // Sent rather than posted, so the command has been carried out when the next line checks the
  // result.
  win16::SendMessage(f.bar->OwnWindow(), win16::WM_COMMAND, tx::BB_COLOR, 0);
  EXPECT_EQ(f.text->Window()->Control().CaretAttributes().textColor, 0x0000FFu);
  win16::SendMessage(f.bar->OwnWindow(), win16::WM_COMMAND, tx::BB_PGFRAME, 0);
  int32_t wd = 0;
  EXPECT_EQ(f.text->Window()->Control().FrameFlags(&wd) & 0x0F, 0x0F);
  // The control with the focus stays unframed, which shows that the link decides and not the
  // focus.
  EXPECT_EQ(elsewhere.Window()->Control().FrameFlags(&wd) & 0x0F, 0);
}

TEST(MokTextControl, FieldStatusTextShowsAndHides) {
  Form f;
  tx::TextControl& c = f.text->Window()->Control();
  uint16_t id = c.CreateField("{Name1}");
  f.text->OnGetFieldStatusText = [](TMOKTextControl*, int& index, std::string& text) {
    text = "Datenfeld: " + std::to_string(index);
  };
  // Raises the notification directly, without having to place the mouse over the field. The
  // handler sees index 1 because this is the first field in a new control.
  c.Notify(tx::TN_FIELDSETCURSOR, id);
  EXPECT_TRUE(f.status->Bar()->Shown().contains("Datenfeld: 1"));
  EXPECT_EQ(f.text->ShownFieldIndex(), id);
  // Two moves without a field: the first clears the seen flag, the second hides.
  QTest::mouseMove(f.text->Window()->viewport(), QPoint(300, 200));
  QTest::mouseMove(f.text->Window()->viewport(), QPoint(310, 210));
  EXPECT_EQ(f.text->ShownFieldIndex(), 0);
  EXPECT_FALSE(f.status->Bar()->Shown().contains("Datenfeld"));
}

// The bar's format buttons act on the linked control even before it sent a
// notification and while a text window elsewhere has the focus; the status
// bar shows the zoom as soon as it changes.
TEST(MokTextControl, BarButtonsActOnTheLinkedControlAndTheZoomIsShown) {
  Form f;
  QWidget other;
  TMOKTextControl elsewhere(&other);
  other.show();
  elsewhere.Window()->setFocus();
  tx::TextControl& c = f.text->Window()->Control();
  c.SetAll("Absatz");
  c.SetSelection(0, -1);
  // The cast gives null if the handle belongs to another kind of tool window, and the assertion
  // then ends the test before the pointer is used.
  auto* bar = dynamic_cast<tx::ButtonBar*>(tx::ToolFromHandle(f.bar->Handle()));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Target(), f.text->Handle());
  ASSERT_TRUE(bar->ButtonOf(23));
  bar->ButtonOf(23)->click();  // right-aligned
  bar->ButtonOf(11)->click();  // bold
  EXPECT_TRUE(c.Document()->begin().blockFormat().alignment() & Qt::AlignRight);
  EXPECT_TRUE(c.CaretAttributes().flags & txf::kBold);
  // The bar shows the new state straight after the click, with no message loop in between.
  EXPECT_TRUE(bar->ButtonOf(23)->isChecked());
  EXPECT_FALSE(bar->ButtonOf(21)->isChecked());
  EXPECT_FALSE(elsewhere.Window()->Control().Document()->begin().blockFormat().alignment() & Qt::AlignRight);

  // The zoom part is hidden by default, so it has to be switched on before a percentage can
  // appear.
  f.status->SetShowZoom(true);
  f.text->SetZoom(200);
  EXPECT_TRUE(f.status->Bar()->Shown().contains("200%")) << f.status->Bar()->Shown().toStdString();
  f.status->SetShowZoom(false);
  EXPECT_FALSE(f.status->Bar()->Shown().contains("%"));
}

// A picture sized and moved with the mouse reaches the form as
// OnObjectSized and OnObjectMoved with its index.
TEST(MokTextControl, PictureSizedAndMovedByTheMouseFireTheObjectEvents) {
  Form f;
  testsupport::TempDir dir{"mokpic"};
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::blue);
  std::string file = dir / "bild.bmp";
  img.save(QString::fromStdString(file));
  tx::TextWindow* w = f.text->Window();
  tx::TextControl& c = w->Control();
  // The text is six characters long, so the picture takes position 6 as a single character. That
  // is why the selection runs from 6 to 7 and PictureRect is asked for 6.
  c.SetAll("Bild: ");
  c.SetSelection(-1, -1);
  uint16_t pic = c.InsertImageFile(file);
  ASSERT_NE(pic, 0);
  c.InsertAnsi(" Ende");
  std::vector<std::pair<char, int>> events;
  f.text->OnObjectSized = [&](TMOKTextControl*, int& i) { events.emplace_back('s', i); };
  f.text->OnObjectMoved = [&](TMOKTextControl*, int& i) { events.emplace_back('m', i); };
  c.SetSelection(6, 7);
  // The selection was set on the control behind the window's back. It has to reach the window, and
  // pending events have to run, before the picture's rectangle is used for the mouse.
  w->SyncFromControl();
  QApplication::processEvents();
  QPoint corner = w->ToViewport(w->PictureRect(6).bottomRight()).toPoint();
  QTest::mousePress(w->viewport(), Qt::LeftButton, {}, corner);
  // Dragging the corner by 20 pixels widens the picture from 40 to 60, which is 150 percent; 15 on
  // a height of 30 keeps the proportions.
  QTest::mouseMove(w->viewport(), corner + QPoint(20, 15));
  QTest::mouseRelease(w->viewport(), Qt::LeftButton, {}, corner + QPoint(20, 15));
  tx::TxImageRecord rec;
  c.ImageInfo(pic, rec);
  EXPECT_EQ(rec.scaleX, 150);
  QTextCursor end(c.Document());
  end.setPosition(c.TextLength());
  QRect r = w->cursorRect(end);
  // The drop point lies one pixel left of the caret at the very end, at mid-height of that line.
  // The rectangle is asked for again because the picture has grown.
  QPoint from = w->ToViewport(w->PictureRect(6).center()).toPoint(), to(r.x() - 1, r.center().y());
  QTest::mousePress(w->viewport(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 3; ++i) QTest::mouseMove(w->viewport(), from + (to - from) * i / 3);
  QTest::mouseRelease(w->viewport(), Qt::LeftButton, {}, to);
  // The text holds 6 + 1 + 5 = 12 characters, so after the move the picture is the last one, at
  // 11.
  EXPECT_EQ(c.ImageAt(c.TextLength() - 1), pic);
  // One event per finished drag: the presses and the moves on the way must not add any.
  EXPECT_EQ(events, (std::vector<std::pair<char, int>>{{'s', pic}, {'m', pic}}));
}
