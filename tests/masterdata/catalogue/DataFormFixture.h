/*
 * Gives the form tests a complete small installation to run against. SetUp puts a message bus, an
 * INI file, three tables and recorded message boxes in place. A test then adds rows with Service
 * and calls Show, which builds the core on the fixture's variant, port and view. From there the
 * test drives the core directly and reads the results from the core's view state, the tables and
 * the lists kept by the recording doubles. Rows needed at opening must be added before Show, and
 * posted replies arrive only once the test processes the message queue.
 */
#pragma once
// A data form on a real LEISTUNG table in a temporary base directory: the
// test variant, a long-text port that keeps the text control's document as
// bytes, a view that records what the core asks of the window, the message
// boxes recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/keform/Keform.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "masterdata/catalogue/DataForm.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace dataformtest {

using namespace kelvo::catalogue;

// The service form's keys and texts, as a minimal variant.
class TestVariant : public TDataFormVariant {
 public:
  const kelvo::TTableDesc& TableDesc() const override { return kelvo::kLEISTUNG; }
  uint16_t RequestNumber() const override { return kRequestLeistung; }
  TDataFormTexts Texts() const override {
    TDataFormTexts t;
    t.DefaultCaption = "tarvo - Leistungsstamm";
    t.LockMessage = std::string("Diese Leistungsposition  wird gerade von einem anderen Anwender bearbeitet.") +
                    kLockMessageTail;
    t.IncompleteKey = "Gewerk und Leistungs-Nr müssen angegeben werden!";
    t.DeleteQuestion = "Diese Leistung wirklich löschen?";
    t.TemplateQuestion = "Soll die gegenwärtig ausgewählte Leistung als Vorlage für die neue dienen?";
    t.OkHint = "diese Leistung übernehmen";
    t.CloseHint = "Leistungsfenster schließen";
    t.GridSection = "Leistung";
    t.SortTabs = {"Nummer", "Suchbegriff", "Bezeichnung"};
    t.SearchLabel1 = "&Nr.";
    t.SearchLabel2 = "Such&begriff";
    return t;
  }
  std::string KeyPrefixField() const override { return "GEWERK"; }
  std::string NumberField() const override { return "LSTNR"; }
  // The list shows BEZ and hands back NR. With the rows of SetUp, index 0 is HEI and index 1 is
  // SAN, which is what the tests mean when they select 1.
  std::optional<TPickListDesc> FirstKeyList() const override {
    TPickListDesc d;
    d.Desc = &kelvo::kGEWERK;
    d.KeyField = "NR";
    d.TextField = "BEZ";
    return d;
  }
  // Writes only in edit mode, because in browse mode the field may not be set. An index of -1
  // means no selection and must not reach FirstKeyItems. The counter goes up either way, so a test
  // can count list changes while browsing.
  void FirstKeyListChanged(TDataFormCore& form) override {
    // The service form writes the trade of the list into a new record.
    const auto& s = form.ViewState();
    if (form.EditMode() && s.FirstKeyIndex >= 0)
      form.Table_Main.FieldByName("GEWERK").SetAsString(s.FirstKeyItems[s.FirstKeyIndex].Key);
    ++listChanges;
  }
  void NewRecordDefaults(TDataFormCore& form) override { ++defaults; }
  void ConfigureFields(db::TTable& t) override {
    // The grid shows the key, the short text and the unit.
    for (int i = 0; i < t.FieldCount(); ++i) {
      db::TField& f = t.Fields(i);
      const std::string n = f.FieldName();
      f.SetVisible(n == "GEWERK" || n == "LSTNR" || n == "BROWSTEXT" || n == "ME");
    }
    t.FieldByName("GEWERK").SetDisplayLabel("Gew.");
    t.FieldByName("LSTNR").SetDisplayLabel("Nummer");
    // The order of these two calls matters: LSTNR goes to the front first, then GEWERK is put
    // before it, which leaves the trade in column 0 and the number in column 1.
    t.FieldByName("LSTNR").SetIndex(0);
    t.FieldByName("GEWERK").SetIndex(0);
  }
  int listChanges = 0;
  int defaults = 0;
};

// The text control's document as bytes: Load reads TXDATA, Save writes it.
class BytesPort : public TLongTextPort {
 public:
  // An empty blob gives false but still replaces the document, so no text of the record before
  // stays behind.
  bool Load(db::TApollo& apollo) override {
    ++loads;
    document = apollo.GetBlob("TXDATA");
    return !document.empty();
  }
  bool Save(db::TApollo& apollo) override {
    // Noted before the failure switch is looked at, so a refused save leaves its record number
    // here too.
    savedAt.push_back(apollo.RecNo());
    if (failSave) return false;
    apollo.PutBlob("TXDATA", document);
    return true;
  }
  void Reset() override { document.clear(); }
  bool MemoIsEmpty(db::TApollo& apollo) override { return apollo.BlobLength("TXDATA") == 0; }
  TTextHandle HandOverText(db::TApollo& apollo, bool, bool) override { return {}; }
  void SetReadOnly(bool on) override { readOnly = on; }
  std::string document;
  std::vector<std::uint32_t> savedAt;
  bool failSave = false;
  bool readOnly = true;
  int loads = 0;
};

// Stands in for the window without acting on anything. CloseForm in particular just notes the
// result, so a test that needs the hide after a close must call FormHide itself.
class RecordingView : public TDataFormView {
 public:
  void StateChanged() override { ++changes; }
  void SetFocus(TFocusTarget t) override { focus = t; }
  void Beep() override { ++beeps; }
  void CloseSoon() override { ++closeSoon; }
  void CloseForm(bool ok) override { closed.push_back(ok); }
  std::optional<double> AskQuantity(const TQuantityDialogText& t) override {
    asked.push_back(t);
    return quantity;
  }
  void RecordSourceChanged(db::TDataSource* s) override { sources.push_back(s); }
  std::vector<db::TDataSource*> sources;
  int changes = 0, beeps = 0, closeSoon = 0;
  TFocusTarget focus = TFocusTarget::None;
  std::vector<bool> closed;
  std::vector<TQuantityDialogText> asked;
  // The answer AskQuantity gives at once; a test can set another number, or none.
  std::optional<double> quantity = 1.0;
};

struct Reply {
  uint16_t msg;
  win16::WPARAM w;
  win16::LPARAM l;
};

class DataFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    // The window procedure captures the fixture and stores what it receives, so the bus must not
    // outlive the test; TearDown takes it away.
    caller_ = win16::RegisterWindow("Kalkulation", "KALK",
                                    [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
                                      replies.push_back({m, w, l});
                                      return 0;
                                    });
    std::filesystem::create_directories(dir / "QUELM");
    std::filesystem::create_directories(dir / "DATEN");
    // Must be on disk before LoadIni below, and the tables are created with the INI that LoadIni
    // opens.
    std::ofstream(dir / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir.path() << "\r\n";
    dos::SetProgramDir(dir.path());
    previous_ = kelvo::ui::SetMessageBoxService(&boxes);
    // A question for which a test queues no answer is answered Yes. Tests that need No push it to
    // boxes.answers before the call that asks.
    boxes.SetDefault(kelvo::ui::MsgResult::Yes);
    form = std::make_unique<kelvo::TKeForm>("TLeistungForm");
    form->LoadIni(dir / "tarvo.INI");
    Create(kelvo::kLEISTUNG);
    Create(kelvo::kGEWERK);
    Create(kelvo::kKONTO);
    AppendRow(kelvo::kGEWERK, {{"NR", "HEI"}, {"BEZ", "Heizung"}});
    AppendRow(kelvo::kGEWERK, {{"NR", "SAN"}, {"BEZ", "Sanitär"}});
    // Added with the higher number first, so the account list, which shows 8300 before 8400,
    // cannot simply be in record order.
    AppendRow(kelvo::kKONTO, {{"ID", "0"}, {"NR", "8400"}, {"BEZ", "Erlöse 16 %"}});
    AppendRow(kelvo::kKONTO, {{"ID", "0"}, {"NR", "8300"}, {"BEZ", "Erlöse 7 %"}});
  }
  void TearDown() override {
    // The core was built on a reference to the form and goes first. The message box service is put
    // back because the recorder is a member of this fixture and ends with it.
    core.reset();
    form.reset();
    kelvo::ui::SetMessageBoxService(previous_);
    win16::SetMessageBus(nullptr);
    dos::SetProgramDir("");
  }

  // Works on a cursor of its own and closes it again. A failed ASSERT leaves just this helper, not
  // the calling test.
  void Create(const kelvo::TTableDesc& d) {
    db::TTable t;
    db::TDataSource s;
    db::TApollo a;
    s.SetDataSet(&t);
    a.SetDataSource(&s);
    ASSERT_TRUE(kelvo::CreateTable(a, d, form->MainIni.get())) << d.Name;
    t.Close();
  }
  // Opens the table separately from the core's cursors, so a row can also be added while the form
  // is shown. Values are set as text and converted by the field.
  void AppendRow(const kelvo::TTableDesc& d, const std::vector<std::pair<std::string, std::string>>& row) {
    db::TTable t;
    db::TDataSource s;
    db::TApollo a;
    s.SetDataSet(&t);
    a.SetDataSource(&s);
    ASSERT_TRUE(kelvo::OpenTable(a, nullptr, d, form->MainIni.get()));
    t.Append();
    for (const auto& [f, v] : row) t.FieldByName(f).SetAsString(v);
    t.Post();
    t.Close();
  }
  // The two prices are one amount in both currencies: 10.5 DM / 1.95583 = 5.3685, rounded 5.37
  // Euro.
  void Service(const std::string& gewerk, const std::string& nr, const std::string& such, const std::string& text,
               const std::string& me = "Stck.") {
    AppendRow(kelvo::kLEISTUNG,
              {{"GEWERK", gewerk}, {"LSTNR", nr}, {"SUCH", such}, {"KURZTEXT", text}, {"ME", me}, {"MATEK", "10.5"},
               {"EUMATEK", "5.37"}});
  }
  // The form made and shown; the caller registered unless CALLER is 0.
  void Show(bool withCaller = true) {
    // The assignment builds the new core before it destroys the old one. A test that shows the
    // form twice calls core.reset() first, so that two cores don't overlap on the same tables.
    core = std::make_unique<TDataFormCore>(*form, variant, &view, &port);
    kelvo::TFormRequest r;
    r.FormMode = 2;
    core->PrepareRequest(withCaller ? caller_ : 0, withCaller ? &r : nullptr);
    ASSERT_TRUE(core->FormShow()) << boxes.Texts();
  }
  std::string Field(const char* name) const { return core->Table_Main.FieldByName(name).AsString(); }
  std::string Key() const { return Field("GEWERK") + "/" + Field("LSTNR"); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& e : boxes.shown) t.push_back(e.text);
    return t;
  }

  testsupport::TempDir dir;
  kelvo::ui::RecordingMessageBox boxes;
  std::unique_ptr<kelvo::TKeForm> form;
  TestVariant variant;
  BytesPort port;
  RecordingView view;
  std::unique_ptr<TDataFormCore> core;
  std::vector<Reply> replies;
  win16::HWND caller_ = 0;

 private:
  kelvo::ui::MessageBoxService* previous_ = nullptr;
};

}  // namespace dataformtest
