/*
 * Opens the address form against a private copy of the sample firm and lets tests compare what the
 * form does with what the tables hold. SetUp starts the firm, registers the caller window and
 * swaps in the recording message box; Open then builds the form into slot and returns its widget.
 * Tests drive that widget, while Scan and Rows read the DBF files through a work area of their
 * own, not the form's tables. TearDown takes the form down first and the services it may use after
 * it.
 */
#pragma once
// The address form offscreen on the sample firm's data (kelvosetup in a
// private directory), with a caller window that records the replies and a
// message box service that records what the form shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/Adressen.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/SampleFirm.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace adrtest {

class AdrFormFixture : public ::testing::Test {
 protected:
  struct Reply {
    uint16_t msg;
    win16::WPARAM w;
    win16::LPARAM l;
  };
  void SetUp() override {
    // A fatal failure in a helper only leaves the helper; the macro makes SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(testsupport::StartSampleFirm(tmp_.path()));
    caller_ = win16::RegisterWindow("Auftrag", "KELVO97",
                                    [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
                                      replies.push_back({m, w, l});
                                      return 0;
                                    });
    previous_ = kelvo::ui::SetMessageBoxService(&boxes);
    // Questions without a queued answer get Yes; a test that wants Nein pushes one No into
    // boxes.answers beforehand.
    boxes.SetDefault(kelvo::ui::MsgResult::Yes);
    request.IniName = tmp_.path() + "/tarvo.INI";
  }
  void TearDown() override {
    // idle and request are declared after slot and would be destroyed before it, so the form is
    // released here while they still exist.
    slot.reset();
    QApplication::processEvents();
    kelvo::ui::SetMessageBoxService(previous_);
    // The window's handler captures this, so it must be gone before the fixture is.
    win16::DestroyWindow(caller_);
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }
  // Hands out pointers to members, not locals, so they stay valid after the return. Gives null
  // when slot is empty or holds another kind of form, hence the null check in the tests.
  kelvo::address::TAdressForm* Open(const std::string& seekKey) {
    request.SeekKey = seekKey;
    const bool ok = kelvo::catalogue::OpenDataFormIn(slot, &idle, caller_, &request, [] {
      auto* w = new kelvo::address::TAdressForm;
      w->resize(1000, 680);
      return w;
    });
    EXPECT_TRUE(ok) << boxes.Texts();
    QApplication::processEvents();
    auto* kept = dynamic_cast<kelvo::catalogue::TKeptDataForm*>(slot.get());
    return kept ? dynamic_cast<kelvo::address::TAdressForm*>(kept->Widget()) : nullptr;
  }
  static void Shot(QWidget* w, const std::string& name) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QString dir = QString(KELVO_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + QString::fromStdString(name) + ".png"));
  }
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string Dir() const { return tmp_.path(); }
  // The sample firm's directory of TABLE (TERMIN lies with the documents).
  std::string TableDir(const std::string& table) const {
    return tmp_.path() + (table == "TERMIN" ? "/DATEN" : "/QUELM");
  }
  // Every live row of the sample firm's TABLE (e.g. "ADR_INFO") as stored:
  // field -> trimmed UTF-8 text (raw bytes for dates), "#" = record number.
  std::vector<std::map<std::string, std::string>> Scan(const char* table) const {
    std::vector<std::map<std::string, std::string>> rows;
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(TableDir(table) + "/" + table + ".DBF");
    for (std::uint32_t r = 1; r <= a.RecCount(); ++r) {
      a.GoTo(r);
      // Deleting a DBF record only marks it; it still counts in RecCount.
      if (a.Deleted()) continue;
      std::map<std::string, std::string> m;
      for (int f = 0; f < a.FieldCount(); ++f) {
        // A memo field's raw bytes are a reference into the memo file, not text.
        if (a.Field(f).type == 'M') continue;
        m[a.Field(f).name] = Trim(charset::AnsiToUtf8(a.GetRaw(f)));
      }
      m["#"] = std::to_string(r);
      rows.push_back(std::move(m));
    }
    return rows;
  }
  // The rows of TABLE whose FIELD is VALUE.
  std::vector<std::map<std::string, std::string>> Rows(const char* table, const char* field,
                                                       const std::string& value) const {
    std::vector<std::map<std::string, std::string>> out;
    // operator[] adds an empty entry for an unknown or memo field, so such a field matches only an
    // empty VALUE.
    for (auto& r : Scan(table))
      if (r[field] == value) out.push_back(r);
    return out;
  }

  // Declared first and so destroyed last: German formats hold for the life of every other member.
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"adrgrids"};
  kelvo::ui::RecordingMessageBox boxes;
  kelvo::ui::MessageBoxService* previous_ = nullptr;
  win16::HWND caller_ = 0;
  std::vector<Reply> replies;
  std::unique_ptr<kelvo::KeptForm> slot;
  uint16_t idle = 0;
  kelvo::TFormRequest request;
};

}  // namespace adrtest
