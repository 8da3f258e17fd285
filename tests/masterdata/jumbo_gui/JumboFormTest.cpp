#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/controls/Mokoutln.h"
#include "core/options/KeIni.h"
#include "core/records/Records.h"
#include "core/service/Requests.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "components/controls/Mokdbctl.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"
#include "masterdata/catalogue_gui/PricePage.h"
#include "masterdata/jumbo/Recalc.h"
#include "masterdata/jumbo_gui/JumboForm.h"
#include "masterdata/leistung_gui/LeistungForm.h"
#include "masterdata/material_gui/MaterialForm.h"
#include "tools/kelvosetup/SampleFirm.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Table.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::jumbo;
using Order = std::vector<std::string>;

struct Reply {
  uint16_t msg;
  win16::WPARAM w;
  win16::LPARAM l;
};

class JumboFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\n";
    dos::SetProgramDir(dir_.path());
    kelvo::TKeIniFile ini(dir_ / "tarvo.INI");
    auto dirOf = [&](const kelvo::TTableDesc& d) {
      std::string p = dos::ToLinux(kelvo::TableDirectory(d, ini));
      std::filesystem::create_directories(p);
      return p;
    };
    formtest::Create(dirOf(kelvo::kKONTO), kelvo::kKONTO, {{{"NR", "8400"}, {"BEZ", "Erlöse 16 %"}}});
    formtest::Create(dirOf(kelvo::kGEWERK), kelvo::kGEWERK, {{{"NR", "040"}, {"BEZ", "Sanitär und Heizung"}}});
    formtest::Create(dirOf(kelvo::kLEISTUNG), kelvo::kLEISTUNG,
                     {{{"GEWERK", "040"}, {"LSTNR", "00010"}, {"SUCH", "MONTAGE"},
                       {"KURZTEXT", "Heizkörper montieren"}, {"ME", "Stck."}, {"ZEIT", "45"},
                       {"LOHNSATZEK", "40"}, {"EULOHNSEK", "20.45"}, {"LOHNSATZ1", "60"}, {"EULOHNS1", "30.68"}}});
    formtest::Create(
        dirOf(kelvo::kJUMBO), kelvo::kJUMBO,
        {{{"ID", "J"}, {"JUMBONR", "HK11-500-600"}, {"SUCH", "HEIZKOERPER"}, {"POSNR", "3"}, {"ME", "Stck."},
          {"KURZTEXT", "Heizkörper Typ 11, 500 x 600, komplett montiert"}},
         {{"ID", "M"}, {"JUMBONR", "HK11-500-600"}, {"POSNR", "1"}, {"GEW_LIEF", "WTH"}, {"ARTNR", "100146-20"},
          {"MENGE", "1"}, {"ME", "Stck."}, {"KURZTEXT", "Flachheizkörper Typ 11 500 x 600"}, {"MATEK", "48.20"},
          {"MATVK1", "72.30"}},
         {{"ID", "M"}, {"JUMBONR", "HK11-500-600"}, {"POSNR", "3"}, {"GEW_LIEF", "WTH"}, {"ARTNR", "100200-01"},
          {"MENGE", "2"}, {"ME", "Stck."}, {"KURZTEXT", "Konsole"}, {"MATEK", "3.10"}, {"MATVK1", "4.65"}},
         {{"ID", "L"}, {"JUMBONR", "HK11-500-600"}, {"POSNR", "5"}, {"GEW_LIEF", "040"}, {"ARTNR", "00010"},
          {"MENGE", "1.5"}, {"ME", "Std."}, {"KURZTEXT", "Montage"}, {"ZEIT", "60"}, {"LOHNSATZEK", "40"}}});
    caller_ = win16::RegisterWindow("Kalkulation", "KALK", [this](win16::HWND, uint16_t m, win16::WPARAM w,
                                                                  win16::LPARAM l) -> win16::LRESULT {
      replies_.push_back({m, w, l});
      return 0;
    });
  }
  void TearDown() override {
    win16::DestroyWindow(caller_);
    dos::SetProgramDir("");
  }
  static void Shot(QWidget& w, const char* name) {
    QApplication::processEvents();
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name + ".png"));
  }
  static Order Lines(const TJumboForm& f) {
    Order out;
    for (const TOutlineItem& i : f.OutlineModel()) out.push_back(i.Text);
    return out;
  }
  // The positions as stored; the form's position cursor is back on its row
  // afterwards, and the form is not told of the walk.
  static Order Stored(TJumboForm& f) {
    Order out;
    db::TTable& t = f.Positions().Table();
    const std::uint32_t back = f.Positions().RecNo();
    t.DisableControls();
    for (t.First(); !t.Eof(); t.Next())
      out.push_back(t.FieldByName("ARTNR").AsString() + "@" + t.FieldByName("POSNR").AsString());
    if (back != 0) f.Positions().GoTo(back);
    t.EnableControls();
    return out;
  }
  std::vector<uint8_t> Bytes(win16::HGLOBAL h) {
    std::vector<uint8_t> out(win16::GlobalSize(h));
    std::memcpy(out.data(), win16::GlobalLock(h), out.size());
    win16::GlobalUnlock(h);
    return out;
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir dir_{"jumboform"};
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::ScopedMessageBox scope_{boxes_};
  win16::HWND caller_ = 0;
  std::vector<Reply> replies_;
};

TEST_F(JumboFormTest, OutlineDragAndDropAndTheHandOverOfHeaderAndPositions) {
  std::unique_ptr<kelvo::KeptForm> slot;
  uint16_t idle = 0;
  kelvo::TFormRequest req;
  req.FormMode = 2;
  TJumboForm* f = nullptr;
  ASSERT_TRUE(kelvo::catalogue::OpenDataFormIn(slot, &idle, caller_, &req, [&] {
    f = new TJumboForm;
    return f;
  })) << boxes_.Texts();
  ASSERT_NE(f, nullptr);
  f->resize(820, 600);
  QApplication::processEvents();
  EXPECT_EQ(f->windowTitle().toStdString(), "tarvo - Jumbostamm");
  EXPECT_EQ(Lines(*f), (Order{"je Stck. Heizkörper Typ 11, 500 x 600, komplett montiert:",
                              "1 Stck. Flachheizkörper Typ 11 500 x 600", "2 Stck. Konsole", "1,5 Std. Montage"}));
  EXPECT_EQ(f->Outline().ItemCount(), 4);
  EXPECT_EQ(f->GesamtpreisText(), "Gesamtpreis   Preis 1:  0,00");  // the header's totals are 0 here
  f->Outline().SetSelectedItem(3);
  EXPECT_EQ(f->GesamtpreisText(), "Material-Nr. WTH 100200-01   Menge 2 Stck. = 9,30");
  f->PrepareOutlineMenu();
  EXPECT_EQ(f->OutlineMenu().actions()[0]->text().toStdString(), "Material einfügen");
  Shot(*f, "jumbo-outline");

  // The service dragged up onto the first position, the mouse going down
  // first: the stored order is the one shown.
  f->DragOver(4, 3);
  f->DragOver(3, 2);
  f->DragDrop();
  EXPECT_EQ(Stored(*f), (Order{"00010@1", "100146-20@3", "100200-01@5"}));
  EXPECT_EQ(Lines(*f)[1], "1,5 Std. Montage");
  EXPECT_EQ(f->Core().Table_Main.FieldByName("POSNR").AsInteger(), 3);

  // OK hands over the header and its positions in their new order.
  f->Core().Button_OkClick();
  win16::ProcessPostedMessages();
  ASSERT_GE(replies_.size(), 4u);
  std::string ids;
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(replies_[i].msg, 3025);
    ASSERT_EQ(replies_[i].l, 3039);
    kelvo::TPosUebernahme p;
    std::vector<uint8_t> b = Bytes(replies_[i].w);
    ASSERT_TRUE(p.Read(b.data(), b.size()));
    ids += p.ID;
    if (i == 1) EXPECT_EQ(p.MATNR, "00010");
    if (i == 1) EXPECT_DOUBLE_EQ(p.MENGE, 1.5);
    if (i == 0) EXPECT_EQ(p.MATNR, "HK11-500-600");
    win16::GlobalFree(replies_[i].w);
  }
  EXPECT_EQ(ids, "Jlmm");

  // Deleting the Jumbo deletes its positions with it.
  EXPECT_FALSE(f->isVisible());  // single mode: the hand-over closed the form
  f->show();
  QApplication::processEvents();
  ASSERT_EQ(f->Outline().ItemCount(), 4);
  boxes_.SetDefault(kelvo::ui::MsgResult::Yes);
  f->Core().Button_LoeschenClick();
  EXPECT_TRUE(f->Core().Empty());
  db::TTable& p = f->Positions().Table();
  f->Positions().Query("");
  EXPECT_TRUE(p.Bof() && p.Eof());
  slot.reset();
}

// The mouse: pressing on a position, moving it up over another and
// releasing stores the order the outline shows; a click alone moves nothing.
TEST_F(JumboFormTest, DraggingWithTheMouse) {
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.resize(820, 600);
  f.show();
  QApplication::processEvents();
  ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();
  QWidget* vp = f.Outline().viewport();
  auto yOf = [&](int item) {
    for (int y = 0; y < vp->height(); ++y) {
      QPoint p = vp->mapTo(&f.Outline(), QPoint(40, y));
      if (f.Outline().GetItem(p.x(), p.y()) == item) return y + 2;
    }
    return -1;
  };
  auto send = [&](QEvent::Type t, int y, Qt::MouseButtons buttons) {
    QPointF local(40, y);
    QMouseEvent ev(t, local, vp->mapToGlobal(local), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                   buttons, Qt::NoModifier);
    QApplication::sendEvent(vp, &ev);
  };
  const int y4 = yOf(4), y2 = yOf(2);
  ASSERT_GT(y4, 0);
  ASSERT_GT(y2, 0);
  // A click: no drag.
  send(QEvent::MouseButtonPress, y4, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, y4, Qt::NoButton);
  EXPECT_EQ(Stored(f), (Order{"100146-20@1", "100200-01@3", "00010@5"}));
  // Press on the service, move up in steps, release over the first position.
  send(QEvent::MouseButtonPress, y4, Qt::LeftButton);
  for (int y = y4; y >= y2; y -= 3) send(QEvent::MouseMove, y, Qt::LeftButton);
  send(QEvent::MouseMove, y2, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, y2, Qt::NoButton);
  EXPECT_EQ(Stored(f), (Order{"00010@1", "100146-20@3", "100200-01@5"}));
  EXPECT_EQ(Lines(f)[1], "1,5 Std. Montage");
  EXPECT_EQ(f.Outline().SelectedItem(), 2);
  f.hide();
}

// Neu with the current Jumbo as template: saving the new Jumbo copies the
// template's positions to it. A position's text becomes the header's.
TEST_F(JumboFormTest, ANewJumboFromATemplateAndAPositionsTextForTheHeader) {
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = f.Core();
  ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();
  boxes_.SetDefault(kelvo::ui::MsgResult::Yes);  // "als Vorlage": Ja
  core.Button_NeuClick();
  ASSERT_TRUE(core.EditMode());
  core.MutableViewState().SearchText[0] = "HK11-NEU";
  core.MutableViewState().SearchText[1] = "NEU";
  EXPECT_EQ(core.Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  EXPECT_EQ(core.Table_Main.FieldByName("JUMBONR").AsString(), "HK11-NEU");
  EXPECT_EQ(Lines(f).size(), 4u);
  EXPECT_EQ(Stored(f), (Order{"100146-20@1", "100200-01@3", "00010@5"}));
  EXPECT_EQ(core.Table_Main.FieldByName("POSNR").AsInteger(), 3);

  // Ctrl+Down and Ctrl+End from outside the outline (editing turned to
  // the description page: back to the positions).
  f.TabbedNotebook->setCurrentIndex(0);
  f.Outline().SetSelectedItem(1);
  EXPECT_TRUE(f.OutlineKey(Qt::Key_Down));
  EXPECT_TRUE(f.OutlineKey(Qt::Key_Down));
  EXPECT_EQ(f.Outline().SelectedItem(), 3);
  EXPECT_TRUE(f.OutlineKey(Qt::Key_End));
  EXPECT_EQ(f.Outline().SelectedItem(), 4);
  EXPECT_TRUE(f.OutlineKey(Qt::Key_Down));
  EXPECT_EQ(f.Outline().SelectedItem(), 4);
  EXPECT_TRUE(f.OutlineKey(Qt::Key_Home));
  EXPECT_EQ(f.Outline().SelectedItem(), 1);
  EXPECT_FALSE(f.OutlineKey(Qt::Key_Left));

  f.Outline().SetSelectedItem(3);
  f.PrepareOutlineMenu();
  f.TextToKopfClick();
  EXPECT_EQ(core.Table_Main.FieldByName("KURZTEXT").AsString(), "Konsole");
  EXPECT_EQ(Lines(f)[0], "je Stck. Konsole:");
  f.hide();
}

// More than 8000 records: moving the header cursor clears the outline, and
// the positions come once the cursor stayed 260 ms on a Jumbo.
TEST_F(JumboFormTest, ALargeTableBuildsTheOutlineWhenTheCursorStops) {
  {
    std::vector<formtest::Row> rows;
    for (int i = 0; i < 8000; ++i)
      rows.push_back({{"ID", "M"}, {"JUMBONR", "ZZ-FILL"}, {"POSNR", std::to_string(2 * i + 1)}});
    kelvo::TKeIniFile ini(dir_ / "tarvo.INI");
    formtest::AppendRows(dos::ToLinux(kelvo::TableDirectory(kelvo::kJUMBO, ini)) + "/JUMBO.DBF", rows);
  }
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.show();
  QApplication::processEvents();
  ASSERT_TRUE(f.Core().Table_Main.Active()) << boxes_.Texts();
  f.Core().Table_Main.First();
  EXPECT_EQ(f.Outline().ItemCount(), 0);
  QElapsedTimer t;
  t.start();
  while (f.Outline().ItemCount() == 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(f.Outline().ItemCount(), 4);
  f.hide();
}

// The service form opened by the Jumbo form in this program: the service
// chosen there (with a quantity) becomes a position before the selected
// one; another program's 3025 gets nowhere.
TEST_F(JumboFormTest, PositionsComeFromThePickersOfThisProgram) {
  std::unique_ptr<kelvo::KeptForm> pickSlot;
  uint16_t pickIdle = 0;
  kelvo::leistung::TLeistungForm* picker = nullptr;
  const kelvo::FormOpener* registered = kelvo::Services().Opener(3038);
  kelvo::FormOpener previous = registered ? *registered : kelvo::FormOpener();
  kelvo::Services().SetOpener(3038, [&](const kelvo::FormCall& c) {
    return kelvo::catalogue::OpenDataFormIn(pickSlot, &pickIdle, c.Caller, c.Request ? &*c.Request : nullptr, [&] {
      picker = new kelvo::leistung::TLeistungForm;
      picker->QuantityDialog = [](const kelvo::catalogue::TQuantityDialogText&) { return 2.0; };
      return picker;
    });
  });
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.show();
  QApplication::processEvents();
  ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();

  // A block from another program while no pick is open: ignored.
  kelvo::TPosUebernahme foreign;
  foreign.ID = 'L';
  auto fb = foreign.ToBytes();
  win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE, 337);
  std::memcpy(win16::GlobalLock(h), fb.data(), fb.size());
  win16::GlobalUnlock(h);
  f.WMUebernahme(h, 3038, static_cast<int>(::getpid()) + 1);
  EXPECT_EQ(f.Outline().ItemCount(), 4);
  win16::GlobalFree(h);

  f.Outline().SetSelectedItem(3);  // before the second position
  f.LeistungEinfuegenClick();
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_FALSE(f.isEnabled());
  EXPECT_TRUE(f.Pick().IsOpen());
  EXPECT_EQ(picker->windowTitle().toStdString(), "Leistungsübernahme in Jumbo HK11-500-600");
  picker->Core().Button_OkClick();  // multiple mode: the quantity dialog says 2
  win16::ProcessPostedMessages();
  QApplication::processEvents();
  EXPECT_TRUE(picker->isVisible());  // stays open for the next choice
  EXPECT_EQ(Stored(f), (Order{"100146-20@1", "00010@3", "100200-01@5", "00010@7"}));
  EXPECT_EQ(Lines(f)[2], "2 Stck. Heizkörper montieren");
  EXPECT_EQ(f.Outline().SelectedItem(), 4);  // the position that was selected
  // The header's totals: 45 minutes twice and the old 90 minutes.
  EXPECT_DOUBLE_EQ(f.Core().Table_Main.FieldByName("ZEIT").AsFloat(), 180);
  EXPECT_EQ(f.Core().Table_Main.FieldByName("POSNR").AsInteger(), 4);

  picker->hide();  // its hide answers 3025 (0, 3038): the pick ends
  win16::ProcessPostedMessages();
  EXPECT_TRUE(f.isEnabled());
  EXPECT_FALSE(f.Pick().IsOpen());
  Shot(f, "jumbo-outline-after-pick");
  f.hide();
  pickSlot.reset();
  kelvo::Services().SetOpener(3038, previous);
}

}  // namespace

namespace {

// A Jumbo composed of two materials and a service chosen in the real
// material and service forms, which the Jumbo form opens in this program;
// a drag puts the service first; the pick hands over the header and the
// positions in that order, the material's long text stored byte for byte.
TEST_F(JumboFormTest, ComposedFromTheRealPickersReorderedAndPicked) {
  kelvo::TKeIniFile ini(dir_ / "tarvo.INI");
  auto dirOf = [&](const kelvo::TTableDesc& d) {
    std::string p = dos::ToLinux(kelvo::TableDirectory(d, ini));
    std::filesystem::create_directories(p);
    return p;
  };
  const std::string longText = kelvosetup::LongText({"Kupferrohr 15 x 1 mm", "Halbhart, in Stangen zu 5 m."}, true);
  formtest::Create(dirOf(kelvo::kLIEFERER), kelvo::kLIEFERER, {{{"NR", "SBF"}, {"NAME", "Sanitär-Bauer"}}});
  formtest::Create(dirOf(kelvo::kMATERIAL), kelvo::kMATERIAL,
                   {{{"LIEFERANT", "SBF"}, {"MATNR", "100000-01"}, {"SUCH", "KUPFERROHR"},
                     {"KURZTEXT", "Kupferrohr 15 x 1 mm"}, {"ME", "m"}, {"MATVK1", "5.46"}, {"TXDATA", longText}},
                    {{"LIEFERANT", "SBF"}, {"MATNR", "100000-02"}, {"SUCH", "KUPFERROHR"},
                     {"KURZTEXT", "Kupferrohr 18 x 1 mm"}, {"ME", "m"}, {"MATVK1", "6.10"}}});
  std::unique_ptr<kelvo::KeptForm> matSlot, lstSlot;
  uint16_t idle = 0;
  kelvo::material::TMaterialForm* mat = nullptr;
  kelvo::leistung::TLeistungForm* lst = nullptr;
  const kelvo::FormOpener* m0 = kelvo::Services().Opener(3037);
  const kelvo::FormOpener* l0 = kelvo::Services().Opener(3038);
  kelvo::FormOpener prevMat = m0 ? *m0 : kelvo::FormOpener(), prevLst = l0 ? *l0 : kelvo::FormOpener();
  kelvo::Services().SetOpener(3037, [&](const kelvo::FormCall& c) {
    return kelvo::catalogue::OpenDataFormIn(matSlot, &idle, c.Caller, c.Request ? &*c.Request : nullptr, [&] {
      mat = new kelvo::material::TMaterialForm;
      mat->QuantityDialog = [](const kelvo::catalogue::TQuantityDialogText&) { return 3.0; };
      return mat;
    });
  });
  kelvo::Services().SetOpener(3038, [&](const kelvo::FormCall& c) {
    return kelvo::catalogue::OpenDataFormIn(lstSlot, &idle, c.Caller, c.Request ? &*c.Request : nullptr, [&] {
      lst = new kelvo::leistung::TLeistungForm;
      lst->QuantityDialog = [](const kelvo::catalogue::TQuantityDialogText&) { return 1.0; };
      return lst;
    });
  });
  {
    TJumboForm f;
    f.LoadIni(dir_ / "tarvo.INI");
    f.show();
    QApplication::processEvents();
    ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();
    f.Outline().SetSelectedItem(1);  // the header line: append
    f.MaterialEinfuegenClick();
    ASSERT_NE(mat, nullptr);
    ASSERT_TRUE(mat->isVisible()) << boxes_.Texts();
    mat->Core().Button_OkClick();
    win16::ProcessPostedMessages();
    mat->Core().Table_Main.Next();
    mat->Core().Button_OkClick();
    win16::ProcessPostedMessages();
    mat->hide();
    win16::ProcessPostedMessages();
    ASSERT_TRUE(f.isEnabled());
    f.Outline().SetSelectedItem(1);
    f.LeistungEinfuegenClick();
    ASSERT_NE(lst, nullptr);
    lst->Core().Button_OkClick();
    win16::ProcessPostedMessages();
    lst->hide();
    win16::ProcessPostedMessages();
    EXPECT_EQ(Stored(f), (Order{"100146-20@1", "100200-01@3", "00010@5", "100000-01@7", "100000-02@9", "00010@11"}));
    // The first material's long text, as the material form handed it over.
    f.Positions().GoTo(f.OutlineModel()[4].RecNo);
    EXPECT_EQ(f.Positions().GetBlob("TXDATA"), longText);

    // The new service dragged to the top.
    f.DragOver(7, 5);
    f.DragOver(5, 2);
    f.DragDrop();
    EXPECT_EQ(Stored(f), (Order{"00010@1", "100146-20@3", "100200-01@5", "00010@7", "100000-01@9", "100000-02@11"}));

    // The pick.
    f.SetCallerWnd(caller_);
    f.SetReadOnly(false);
    f.FormMode = 2;
    f.Core().Button_OkClick();
    win16::ProcessPostedMessages();
    std::string ids, nrs;
    for (const Reply& r : replies_) {
      if (r.msg != 3025 || r.w == 0) continue;
      kelvo::TPosUebernahme p;
      std::vector<uint8_t> b = Bytes(r.w);
      ASSERT_TRUE(p.Read(b.data(), b.size()));
      ids += p.ID;
      if (p.ID != 'J') nrs += p.MATNR + " ";
      if (p.MATNR == "100000-01") EXPECT_DOUBLE_EQ(p.MENGE, 3);
      if (p.hText) win16::GlobalFree(p.hText);
      win16::GlobalFree(r.w);
    }
    EXPECT_EQ(ids, "Jlmmlmm");
    EXPECT_EQ(nrs, "00010 100146-20 100200-01 00010 100000-01 100000-02 ");
    f.hide();
  }
  matSlot.reset();
  lstSlot.reset();
  kelvo::Services().SetOpener(3037, prevMat);
  kelvo::Services().SetOpener(3038, prevLst);
}

// Position mode: selecting a position shows it on the record pages (its
// key, text, quantity and prices); Aendern, OK and Abbruch work on that
// position, and a save recomputes the header's totals while the pages
// stay on the position. The header line shows the header again.
TEST_F(JumboFormTest, ThePagesShowAndEditTheSelectedPosition) {
  using C = kelvo::catalogue::TPriceControl;
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.resize(820, 600);
  f.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = f.Core();
  ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();
  EXPECT_FALSE(f.PosMode());
  EXPECT_EQ(f.MOKEdit_FindIndex1->text().toStdString(), "HK11-500-600");
  auto priceEdit = [&](C c) { return static_cast<ctl::TNumDBEdit*>(f.Prices->Edits[c]); };
  auto shownPrice = [&](C c) { return static_cast<ctl::TNumEdit*>(f.Prices->Edits[c])->CurrentValue(); };

  const QRect outlineAt(f.Outline().mapTo(&f, QPoint(0, 0)), f.Outline().size());
  f.activateWindow();
  f.MOKEdit_FindIndex1->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), f.MOKEdit_FindIndex1);
  f.Outline().SetSelectedItem(3);  // "2 Stck. Konsole"
  QApplication::processEvents();
  ASSERT_TRUE(f.PosMode());
  EXPECT_EQ(QApplication::focusWidget(), &f.Outline()) << "the keys go to the outline, not the grid";
  EXPECT_EQ(QRect(f.Outline().mapTo(&f, QPoint(0, 0)), f.Outline().size()), outlineAt)
      << "the outline stays where the user clicked";
  EXPECT_EQ(f.MOKEdit_FindIndex1->text().toStdString(), "100200-01");
  EXPECT_FALSE(f.MOKEdit_FindIndex1->isEnabled()) << "the search edits seek headers";
  EXPECT_EQ(f.Label_FindIndex1->text().toStdString(), "Material-Nr.");
  EXPECT_EQ(f.DBMemo_Kurztext->toPlainText().toStdString(), "Konsole");
  EXPECT_FALSE(f.Panel_Menge->isHidden());
  EXPECT_FALSE(f.Panel_MengeVK->isHidden());
  EXPECT_TRUE(f.ComboBox_ErloesKto->isHidden()) << "the account is the header's";
  EXPECT_DOUBLE_EQ(f.NumDBEdit_Menge1->CurrentValue(), 2.0);
  EXPECT_FALSE(f.NumDBEdit_Menge1->isEnabled()) << "browse mode";
  EXPECT_EQ(f.DBText_ME->text().toStdString(), "Stck.");
  EXPECT_DOUBLE_EQ(priceEdit(C::MatEK)->CurrentValue(), 3.10);
  EXPECT_DOUBLE_EQ(shownPrice(C::GesVK), 4.65);
  EXPECT_DOUBLE_EQ(f.NumEdit_PreisMenge->CurrentValue(), 9.30);
  EXPECT_DOUBLE_EQ(f.NumEdit_Preis->CurrentValue(), 9.30);
  EXPECT_EQ(f.Button_Aendern->toolTip().toStdString(), "diese Position ändern");
  f.TabbedNotebook->setCurrentIndex(1);
  Shot(f, "jumbo-position-browse");
  f.TabbedNotebook->setCurrentIndex(0);

  // Aendern edits the position, on the description page.
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode()) << boxes_.Texts();
  EXPECT_EQ(f.Positions().Table().State(), db::TDataSetState::dsEdit);
  EXPECT_EQ(core.Table_Main.State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(f.TabbedNotebook->currentIndex(), 1);
  EXPECT_EQ(f.TabbedNotebook->tabText(1).toStdString(), "&Bezeich.");
  EXPECT_FALSE(f.Outline().isEnabled());
  EXPECT_TRUE(f.NumDBEdit_Menge1->isEnabled());
  // A new quantity.
  f.NumDBEdit_Menge1->SetValue(4);
  f.NumDBEdit_Menge1ChangeValue();
  EXPECT_DOUBLE_EQ(f.NumDBEdit_Menge->CurrentValue(), 4.0);
  EXPECT_DOUBLE_EQ(f.NumEdit_PreisMenge->CurrentValue(), 18.60) << "the price of the new quantity";
  ASSERT_TRUE(core.PriceChange(C::MatEK, 5.0).Ok);
  f.TabbedNotebook->setCurrentWidget(f.Prices->Page_Preise);
  QApplication::processEvents();
  Shot(f, "jumbo-position-prices");
  core.Button_OkClick();  // save
  EXPECT_FALSE(core.EditMode());
  ASSERT_TRUE(f.PosMode()) << "the pages stay on the position";
  db::TTable& p = f.Positions().Table();
  EXPECT_EQ(p.FieldByName("ARTNR").AsString(), "100200-01");
  EXPECT_DOUBLE_EQ(p.FieldByName("MENGE").AsFloat(), 4.0);
  EXPECT_DOUBLE_EQ(p.FieldByName("MATEK").AsFloat(), 5.0);
  EXPECT_EQ(Lines(f)[2], "4 Stck. Konsole");
  EXPECT_EQ(f.Outline().SelectedItem(), 3);
  {
    // The header's totals, read as another program reads them.
    kelvo::TTableSet header;
    ASSERT_TRUE(kelvo::OpenSecondCursor(core.Apollo_Main, header));
    header.Apollo->GoTo(core.Apollo_Main.RecNo());
    EXPECT_DOUBLE_EQ(header.Table->FieldByName("MATEK").AsFloat(), 68.20);   // 1 x 48,20 + 4 x 5,00
    EXPECT_DOUBLE_EQ(header.Table->FieldByName("MATVK1").AsFloat(), 90.90);  // 1 x 72,30 + 4 x 4,65
  }

  // Abbruch: the position as it was.
  core.Button_AendernClick();
  ASSERT_TRUE(core.PriceChange(C::MatEK, 9.0).Ok);
  core.Button_CancelClick();
  EXPECT_FALSE(core.EditMode());
  EXPECT_TRUE(f.PosMode());
  EXPECT_DOUBLE_EQ(p.FieldByName("MATEK").AsFloat(), 5.0);

  // A position another user edits: the Jumbo's lock message.
  {
    kelvo::TTableSet other;
    ASSERT_TRUE(kelvo::OpenSecondCursor(f.Positions(), other));
    other.Apollo->GoTo(f.Positions().RecNo());
    other.Table->Edit();
    core.Button_AendernClick();
    EXPECT_FALSE(core.EditMode());
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown.back().text, kLockText);
    other.Table->Cancel();
  }
  EXPECT_TRUE(boxes_.shown.size() == 1) << boxes_.Texts();

  // The header line: the header again.
  f.Outline().SetSelectedItem(1);
  QApplication::processEvents();
  EXPECT_FALSE(f.PosMode());
  EXPECT_EQ(f.MOKEdit_FindIndex1->text().toStdString(), "HK11-500-600");
  EXPECT_EQ(f.Label_FindIndex1->text().toStdString(), "Jumbo-&Nr.");
  EXPECT_TRUE(f.Panel_Menge->isHidden());
  EXPECT_DOUBLE_EQ(priceEdit(C::MatEK)->CurrentValue(), 68.20);

  // Loeschen in position mode deletes that position, after its own question.
  f.Outline().SetSelectedItem(2);
  boxes_.answers.push_back(kelvo::ui::MsgResult::Yes);
  core.Button_LoeschenClick();
  EXPECT_EQ(boxes_.shown.back().text, kAskDeletePosition);
  EXPECT_EQ(Stored(f), (Order{"100200-01@1", "00010@3"}));
  EXPECT_FALSE(core.Empty()) << "the Jumbo stays";
  f.hide();
}

// The price page of a Jumbo header: the chosen price group's totals below
// the outline and on the description page; in groups 2 and 3 the quantity
// of a position is not edited.
TEST_F(JumboFormTest, ThePriceGroupsOfTheHeaderAndOfAPosition) {
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = f.Core();
  ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();
  // The header's totals as RecalcJumbo keeps them, group 2 dearer.
  kelvo::jumbo::RecalcJumbo(TRecalcMode::Totals, core.Apollo_Main, f.Positions());
  core.Table_Main.Edit();
  core.Table_Main.FieldByName("MATVK2").SetAsFloat(100.0);
  core.Table_Main.Post();
  EXPECT_EQ(f.GesamtpreisText(), "Gesamtpreis   Preis 1:  81,60");  // 72,30 + 2 x 4,65
  core.RadioGroup_PreiseClick(2);
  EXPECT_EQ(f.Label_Preis->text().toStdString(), "Preis 2:");
  EXPECT_EQ(f.GesamtpreisText(), "Gesamtpreis   Preis 2:  100,00");
  EXPECT_DOUBLE_EQ(f.NumEdit_Preis->CurrentValue(), 100.0);
  // A position in group 2: its own group-2 price (none) times its quantity.
  f.Outline().SetSelectedItem(3);
  EXPECT_EQ(f.GesamtpreisText(), "Material-Nr. WTH 100200-01   Menge 2 Stck. = 0,00");
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode());
  EXPECT_FALSE(f.NumDBEdit_Menge->isEnabled()) << "group 2";
  EXPECT_TRUE(f.NumDBEdit_Menge1->isEnabled());
  core.RadioGroup_PreiseClick(1);
  EXPECT_TRUE(f.NumDBEdit_Menge->isEnabled());
  EXPECT_EQ(f.GesamtpreisText(), "Material-Nr. WTH 100200-01   Menge 2 Stck. = 9,30");
  core.Button_CancelClick();
  f.hide();
}

// The long-text view of a position: the navigator steps through the
// positions, the outline follows; back in the overview it moves the headers.
TEST_F(JumboFormTest, InTheLongTextViewTheNavigatorStepsThroughThePositions) {
  TJumboForm f;
  f.LoadIni(dir_ / "tarvo.INI");
  f.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = f.Core();
  ASSERT_EQ(f.Outline().ItemCount(), 4) << boxes_.Texts();
  f.Outline().SetSelectedItem(2);
  ASSERT_TRUE(f.PosMode());
  core.Button_LangtextClick();
  ASSERT_TRUE(core.LongTextMode());
  EXPECT_EQ(f.DBMyNavigator->DataSource(), f.Positions().DataSource());
  f.DBMyNavigator->BtnClick(ctl::TNavigateBtn::nbNext);
  EXPECT_EQ(f.Outline().SelectedItem(), 3);
  EXPECT_EQ(f.MOKEdit_FindIndex1->text().toStdString(), "100200-01");
  EXPECT_TRUE(f.PosMode());
  core.Button_LangtextClick();
  EXPECT_FALSE(core.LongTextMode());
  EXPECT_EQ(f.DBMyNavigator->DataSource(), &core.DataSource_Main);
  f.hide();
}

}  // namespace
