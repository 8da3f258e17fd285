/*
 * Drives the phrase form with its real Qt widgets against a small FLOSKEL table in a temporary
 * directory, while a registered window plays the calling program. A test builds a form call, opens
 * the form with it, works the form through its button handlers or simulated keys and clicks, and
 * then looks at the current record, the recorded message boxes or the replies the caller received.
 * The program directory, the INI file and the table are set up before the form is constructed. In
 * the single mode used here, one button saves in edit mode and hands the phrase over otherwise.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/text/MokTx.h"
#include "components/text/TxFields.h"
#include "components/controls/Mokdbctl.h"
#include "core/records/Records.h"
#include "core/service/Quelmain.h"
#include "platform/charset/Charset.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "masterdata/floskel/Floskel.h"
#include "masterdata/floskel_gui/FloskelForm.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::floskel;

// One message as the caller window received it. A nonzero w is the handle of a global block that
// now belongs to the caller.
struct Reply {
  uint16_t msg;
  win16::WPARAM w;
  win16::LPARAM l;
};

class FloskelForm : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KELVO_PROGDIR", dir_.path().c_str(), 1);
    std::ofstream(dir_.File("tarvo.INI")) << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\nDIR_FLO="
                                          << dir_.path() << "\r\n[Feldbeschreibung]\r\nGesamtpreis=120\r\n";
    kelvo::testing::CreateFromDesc(dir_.path(), kelvo::kFLOSKEL);
    Append("001", "0", "Grußformel");
    Append("002", "1", "Angebotseinleitung");
    Append("003", "3", "Zahlungsbedingungen");
    Append("004", "5", "Textbaustein");
    // The box service is shared by the process and boxes_ dies with the fixture, so the previous
    // service is kept and put back in TearDown. The default answer Yes lets a test run on when a
    // question comes up that it did not plan for.
    previousBox_ = kelvo::ui::SetMessageBoxService(&boxes_);
    boxes_.hasDefault = true;
    boxes_.defaultAnswer = kelvo::ui::MsgResult::Yes;
    caller_ = win16::RegisterWindow("Kalkulation", "KALK", [this](win16::HWND, uint16_t m, win16::WPARAM w,
                                                                  win16::LPARAM l) -> win16::LRESULT {
      replies_.push_back({m, w, l});
      return 0;
    });
    form_ = std::make_unique<TFloskelForm>();
  }
  void TearDown() override {
    // Hiding the form can itself post an answer, so the form goes first and the caller window is
    // destroyed after it.
    form_->hide();
    form_.reset();
    win16::DestroyWindow(caller_);
    // This frees only the record blocks. The text and field handles stored inside a record are
    // separate blocks, which the test that reads them has to free.
    for (const Reply& r : replies_)
      if (r.w != 0) win16::GlobalFree(r.w);
    kelvo::ui::SetMessageBoxService(previousBox_);
    unsetenv("KELVO_PROGDIR");
  }
  void Append(const std::string& nr, const std::string& typ, const std::string& bez) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(dir_.File("FLOSKEL.DBF"));
    a.Append();
    a.SetRaw(a.F("NR"), nr);
    a.SetRaw(a.F("DOKTYP"), typ);
    a.SetRaw(a.F("BEZ"), charset::Utf8ToAnsi(bez));
    a.Post();
    a.Close();
  }
  // Builds a request for the phrase form with the fixture's window as caller. The defaults mean no
  // phrase sought, no filter and single mode. The filter text travels beside the request record,
  // not in it.
  kelvo::FormCall Call(const std::string& seek = "", std::optional<std::string> filter = std::nullopt,
                       uint8_t multi = 0) {
    kelvo::FormCall c;
    c.Number = kRequestFloskel;
    c.Caller = caller_;
    kelvo::TFormRequest r;
    r.IniName = dir_.File("tarvo.INI");
    r.SeekKey = seek;
    r.MultiMode = multi;
    c.Request = r;
    c.FilterText = filter;
    return c;
  }
  std::string Current() { return form_->Table().FieldByName("NR").AsString(); }
  // Returns a copy, so the result stays valid after the block is unlocked or freed.
  std::vector<uint8_t> Bytes(win16::HGLOBAL h) {
    std::vector<uint8_t> out(win16::GlobalSize(h));
    std::memcpy(out.data(), win16::GlobalLock(h), out.size());
    win16::GlobalUnlock(h);
    return out;
  }
  void Screenshot(const char* name) {
    QDir().mkpath(KELVO_BINARY_DIR "/screenshots");
    // Pending layout and paint events are handled first, so the picture shows the current state of
    // the form.
    QApplication::processEvents();
    EXPECT_TRUE(form_->grab().save(QString(KELVO_BINARY_DIR "/screenshots/") + name));
  }
  // Writes a new phrase through the form: a text with a recipient field and
  // a free-text field.
  void NewPhraseWithFields() {
    form_->Button_NeuClick();
    ASSERT_TRUE(form_->EditMode());
    form_->BezEdit().setText(QString::fromUtf8("Anrede mit Feldern"));
    // The title is put into the edit and into the table field, so the save finds it whichever of
    // the two it reads.
    form_->Table().FieldByName("BEZ").SetAsString("Anrede mit Feldern");
    tx::TextControl& c = *tx::FromHandle(form_->TextControl().Handle());
    // The control takes ANSI text, hence \xfc for the umlaut; the escape ends before "r", which is
    // no hex digit. The Qt edit above gets its text decoded from UTF-8 instead.
    c.SetAll("Sehr geehrte Damen und Herren, wir danken Ihnen f\xfcr Ihre Anfrage.");
    c.SetSelection(0, 0);
    txt::TxFieldRecord name{0, "", 0, 22};
    // InsertField returns the number of the new field, here counting from 1 in order of insertion.
    // The first field has type 22 and no parameter, the second type 74 and the parameter
    // "Hinweis".
    ASSERT_EQ(form_->Fields().InsertField(name), 1);
    c.SetSelection(-1, -1);
    txt::TxFieldRecord hinweis{0, "Hinweis", 0, 74};
    ASSERT_EQ(form_->Fields().InsertField(hinweis), 2);
    form_->Button_OKClick();
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir dir_{"floskelform"};
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::MessageBoxService* previousBox_ = nullptr;
  win16::HWND caller_ = 0;
  std::vector<Reply> replies_;
  std::unique_ptr<TFloskelForm> form_;
};

TEST_F(FloskelForm, FilterTextAndSeekKeyChooseTabAndPhrase) {
  struct Case {
    const char* seek;
    std::optional<std::string> filter;
    int tab;
    const char* current;
  };
  const Case cases[] = {
      {"003", "3", 3, "003"},  // an invoice phrase under the invoice tab
      {"", "3", 3, "001"},     // the general phrases come first
      {"004", "1", 0, "004"},  // hidden by the filter: the filter ends
      {"999", "1", 0, "001"},  // unknown: the filter ends, the first phrase
      {"", "5", 0, "001"},     // "5" is not among the types a caller preselects
      {"", "12", 0, "001"},
      {"03", std::nullopt, 0, "001"},  // two characters are not sought
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seek) + "/" + c.filter.value_or("-"));
    // The same form object is opened again for each case, so a tab left over from one case could
    // affect the next; the reset to tab 0 at the end of the loop prevents that. In the first case
    // the filter leaves 001 and 003 visible and the key then selects 003.
    ASSERT_TRUE(form_->Open(Call(c.seek, c.filter)));
    EXPECT_EQ(form_->Tab(), c.tab);
    EXPECT_EQ(Current(), c.current);
    form_->hide();
    form_->TabSet_DokTypChange(0);
  }
}

TEST_F(FloskelForm, ANewPhraseWithFieldsIsStoredAndHandedOverByteForByte) {
  ASSERT_TRUE(form_->Open(Call()));
  form_->resize(632, 453);
  NewPhraseWithFields();
  ASSERT_FALSE(form_->EditMode()) << (boxes_.shown.empty() ? "" : boxes_.shown.back().text);
  // 001 to 004 are taken by the fixture, so the new phrase gets the next number.
  EXPECT_EQ(Current(), "005");
  // Stored at the record the engine gave it, with the field names in braces.
  std::string fields = form_->Apollo().GetBlob("TXFIELDS");
  // Two inserted fields make two records of 65 bytes. The type is the last byte of each, at
  // offsets 64 and 129, in the order the fields stand in the text.
  ASSERT_EQ(fields.size(), 2 * 65u);
  EXPECT_EQ(static_cast<uint8_t>(fields[64]), 22);
  EXPECT_EQ(static_cast<uint8_t>(fields[129]), 74);
  EXPECT_GT(form_->Apollo().BlobLength("TXDATA"), 0u);
  Screenshot("floskel-text-with-fields.png");

  form_->Button_OKClick();  // hand over; single mode: the form closes
  EXPECT_FALSE(form_->isVisible());
  // Both answers are posted, so neither is visible to the test before this call.
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_EQ(replies_[0].msg, 3025);
  EXPECT_EQ(replies_[0].l, 3036);
  ASSERT_NE(replies_[0].w, 0);
  EXPECT_EQ(replies_[1].w, 0);  // the hide answers as well
  kelvo::TFloskelUebernahme f;
  std::vector<uint8_t> b = Bytes(replies_[0].w);
  ASSERT_TRUE(f.Read(b.data(), b.size()));
  EXPECT_EQ(f.NR, "005");
  EXPECT_EQ(f.BEZ, "Anrede mit Feldern");
  EXPECT_TRUE(f.IsFormatted);
  EXPECT_EQ(f.FieldCount, 2);
  ASSERT_NE(f.hFields, 0);
  std::vector<uint8_t> fb = Bytes(f.hFields);
  // The caller gets the same bytes that were read from TXFIELDS before the hand-over, with no
  // conversion in between.
  EXPECT_EQ(std::string(fb.begin(), fb.end()), fields);
  ASSERT_NE(f.hText, 0);
  std::vector<uint8_t> tb = Bytes(f.hText);
  std::string doc(tb.begin(), tb.end());
  EXPECT_NE(doc.find("Name1"), std::string::npos);  // the stored text shows the names
  win16::GlobalFree(f.hFields);
  win16::GlobalFree(f.hText);
}

TEST_F(FloskelForm, BrowseAndEditModeScreens) {
  ASSERT_TRUE(form_->Open(Call("", "3")));
  form_->resize(632, 453);
  Screenshot("floskel-browse.png");
  EXPECT_EQ(form_->OkButton().text(), "OK");
  form_->Button_AendernClick();
  ASSERT_TRUE(form_->EditMode());
  EXPECT_EQ(form_->OkButton().text(), "&Sichern");
  Screenshot("floskel-edit.png");
  // An empty title keeps edit mode.
  form_->BezEdit().setText("");
  // As when a phrase is created, edit and field are both changed, so no old title is left for the
  // save to pick up.
  form_->Table().FieldByName("BEZ").SetAsString("");
  form_->Button_OKClick();
  EXPECT_TRUE(form_->EditMode());
  // Cancel is the way out here, since the save was refused and left the form in edit mode.
  form_->Button_CancelClick();
  EXPECT_FALSE(form_->EditMode());
}

// Saving a phrase whose number was edited: its own number typed without
// the leading zeros or in small letters is its own number, another taken
// number is refused (the user declines the next free one), a free number
// is taken padded. Typed into the number edit and saved with Enter there
// (the edit not yet left) or with the save button clicked.
TEST_F(FloskelForm, AnEditedNumberIsCheckedAsTypedAndItsOwnIsNoOther) {
  // Added before the form is opened. A number with a letter is needed to show that case makes no
  // difference when numbers are compared.
  Append("A01", "0", "Briefschluss");
  boxes_.SetDefault(kelvo::ui::MsgResult::No);
  enum class Way { Enter, Click };
  struct Case {
    Way way;
    const char* phrase;
    const char* typed;
    bool saved;
    const char* number;  // of the phrase afterwards
    const char* box;     // the start of the one box shown, or none
  };
  // The cases run on one table and build on each other. "2" typed for 001 becomes "002", which is
  // taken: one box, edit mode stays, and the number is 001 again. "3" must be tried for 002 before
  // the last case renames 003 to 008, or it would be free. Renaming 004 to 009 likewise holds for
  // all later cases.
  const Case cases[] = {
      {Way::Enter, "001", "1", true, "001", nullptr},
      {Way::Enter, "001", "01", true, "001", nullptr},
      {Way::Enter, "001", "001", true, "001", nullptr},
      {Way::Enter, "A01", "a01", true, "A01", nullptr},  // order 1 is UPPER(NR)
      {Way::Enter, "001", "2", false, "001", "Es existiert bereits ein Datensatz mit der Nummer 002."},
      {Way::Enter, "004", "9", true, "009", nullptr},
      {Way::Click, "001", "1", true, "001", nullptr},
      {Way::Click, "001", "01", true, "001", nullptr},
      {Way::Click, "A01", "a01", true, "A01", nullptr},
      {Way::Click, "002", "3", false, "002", "Es existiert bereits ein Datensatz mit der Nummer 003."},
      {Way::Click, "003", "8", true, "008", nullptr},
  };
  ASSERT_TRUE(form_->Open(Call()));
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));  // the click takes the focus from the edit
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.way == Way::Enter ? "Enter " : "Click ") + c.phrase + " <- " + c.typed);
    boxes_.shown.clear();
    // The phrase is sought by number under order 1, then the form's own order is restored so that
    // the edit runs under the order the form chose.
    const int order = form_->Apollo().SetOrder(1);
    ASSERT_TRUE(form_->Apollo().Seek(c.phrase));
    form_->Apollo().SetOrder(order);
    // The title identifies the phrase when its number changes. Comparing it at the end shows that
    // the cursor is still on the same record.
    const std::string bez = form_->Table().FieldByName("BEZ").AsString();
    form_->Button_AendernClick();
    ASSERT_TRUE(form_->EditMode());
    ctl::TMOKDBEdit& nr = form_->NrEdit();
    nr.setFocus();
    // With everything selected, the typed characters replace the old number instead of being added
    // to it.
    nr.selectAll();
    QTest::keyClicks(&nr, c.typed);
    if (c.way == Way::Enter)
      QTest::keyClick(&nr, Qt::Key_Return);
    else
      QTest::mouseClick(&form_->OkButton(), Qt::LeftButton);
    QApplication::processEvents();
    if (c.box) {
      ASSERT_EQ(boxes_.shown.size(), 1u) << boxes_.Texts();
      // rfind with start position 0 can match only at the beginning, so this is a prefix test.
      EXPECT_EQ(boxes_.shown[0].text.rfind(c.box, 0), 0u) << boxes_.shown[0].text;
    } else {
      EXPECT_TRUE(boxes_.shown.empty()) << boxes_.Texts();
    }
    EXPECT_EQ(form_->EditMode(), !c.saved);
    EXPECT_EQ(Current(), c.number);
    if (!c.saved) form_->Button_CancelClick();
    ASSERT_FALSE(form_->EditMode());
    // Checked again after the cancel: a refused number must leave neither the record nor the
    // cursor changed.
    EXPECT_EQ(Current(), c.number);
    EXPECT_EQ(form_->Table().FieldByName("BEZ").AsString(), bez);
  }
  // Every phrase once, under its number as stored.
  std::vector<std::string> numbers;
  for (form_->Table().First(); !form_->Table().Eof(); form_->Table().Next()) numbers.push_back(Current());
  // 003 became 008 and 004 became 009; the other three kept their numbers. The full list also
  // shows that no save added a second record.
  EXPECT_EQ(numbers, (std::vector<std::string>{"001", "002", "008", "009", "A01"}));
}

TEST_F(FloskelForm, WithoutACallerTheFormIsReadOnly) {
  kelvo::FormCall c = Call();
  c.Caller = 0;
  ASSERT_TRUE(form_->Open(c));
  EXPECT_TRUE(form_->ReadOnly);
  EXPECT_FALSE(form_->OkButton().isVisible());
  // The handler is called directly although its button is hidden, to show that it sends nothing by
  // itself. The posted messages are processed before the check, so an answer still waiting would
  // be found.
  form_->Button_OKClick();
  win16::ProcessPostedMessages();
  EXPECT_TRUE(replies_.empty());
}

TEST_F(FloskelForm, AGesamtpreisThatIsNoNumberIsReported) {
  // Replaces the valid width of 120 from SetUp with a word, before the form is opened through the
  // function that reports errors.
  std::ofstream(dir_.File("tarvo.INI")) << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\nDIR_FLO="
                                        << dir_.path() << "\r\n[Feldbeschreibung]\r\nGesamtpreis=breit\r\n";
  std::vector<std::string> reported;
  kelvo::SetServiceErrorReporter([&](const std::string& t) { reported.push_back(t); });
  EXPECT_FALSE(OpenFloskelForm(Call()));
  // The reporter refers to a local vector, so it is removed before the first ASSERT could leave
  // the test early.
  kelvo::SetServiceErrorReporter(nullptr);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("Gesamtpreis"), std::string::npos);
}

}  // namespace
