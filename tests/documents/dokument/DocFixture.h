/*
 * Gives a test its own small installation and plays the program that calls a document form. SetUp
 * resets the process-wide settings, creates the tables and starts the service; a test then fills
 * rows with Insert, builds a request with Call and reads what the form sent back with Replies.
 * Insert and Stored open the table files in an environment of their own, apart from the form's.
 * Bus, heap, drive map and services are global, so TearDown has to give them back before the next
 * test.
 */
#pragma once
// A firm in a temp directory: ADRESSEN, DOKUMENT and KONTO from their
// descriptors, a main INI beside the program that names it, the in-process
// message bus and heap, the hidden main window and a client window that
// records what it receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/keform/Keform.h"
#include "core/keform/Params.h"
#include "core/options/KeIni.h"
#include "core/money/Money.h"
#include "core/service/Quelmain.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace doctest {

using Msg = std::tuple<uint16_t, win16::WPARAM, win16::LPARAM>;
using Row = std::vector<std::pair<const char*, std::string>>;  // UTF-8; dates "yyyymmdd"

class DocFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<rtl::FormatSettingsScope>(rtl::TFormatSettings::German());
    prog_ = tmp_.path();
    dos::ResetDriveMap();
    // Names a file that the fixture does not create, so no drive mapping comes from the machine
    // the test runs on.
    dos::SetDriveMapFile(prog_ + "/none.ini");
    dos::SetProgramDir(prog_);
    kelvo::SetProgramParams({});
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    kelvo::Services().Clear();
    std::filesystem::create_directory(prog_ + "/QUELM");
    std::filesystem::create_directory(prog_ + "/DATEN");
    kelvo::testing::CreateFromDesc(prog_ + "/QUELM", kelvo::kADRESSEN);
    kelvo::testing::CreateFromDesc(prog_ + "/DATEN", kelvo::kDOKUMENT);
    kelvo::testing::CreateFromDesc(prog_ + "/DATEN", kelvo::kKONTO);
    // Has to stand before the service and the forms, which find their directories through this
    // INI.
    WriteIni("");
    boxes_scope_ = std::make_unique<kelvo::ui::ScopedMessageBox>(boxes_);
    client_ = std::make_unique<win16::Window>("Client", "CLIENT",
                                              [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                                got_.emplace_back(m, w, l);
                                                return win16::LRESULT{0};
                                              });
    service_ = std::make_unique<kelvo::THiddenMainForm>();
  }
  // The service and the client window go first, while the message bus and the heap they work with
  // are still set.
  void TearDown() override {
    service_.reset();
    client_.reset();
    boxes_scope_.reset();
    kelvo::Services().Clear();
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
    dos::ResetDriveMap();
  }

  // The main INI "tarvo.INI" beside the program, with EXTRA lines.
  void WriteIni(const std::string& extra) {
    // Replaces the whole file, so a second call drops the earlier extra lines. Unless EXTRA opens
    // a section itself, its lines fall under [Konstanten]; they need their own "\r\n", as binary
    // mode adds none.
    std::ofstream f(prog_ + "/tarvo.INI", std::ios::binary);
    f << "[Konstanten]\r\nLaufwerk=" << prog_ << "\r\n" << charset::Utf8ToAnsi(extra);
  }
  // A key of the state INI, as an earlier run left it.
  void WriteState(const std::string& section, const std::string& key, const std::string& value) {
    kelvo::TKeIniFile state(kelvo::StateIniFileName());
    state.WriteString(section, key, value);
  }
  std::string IniPath() const { return prog_ + "/tarvo.INI"; }

  // Compares the address of the descriptor, not its name: pass the registry's own object, as a
  // copy of kADRESSEN would lead to DATEN.
  std::string Path(const kelvo::TTableDesc& d) const {
    return prog_ + (&d == &kelvo::kADRESSEN ? "/QUELM/" : "/DATEN/") + d.Name + ".DBF";
  }

  // Appends one row and returns its record number, by which tests find it again. Fields not named
  // in the row keep what Append gave them.
  std::uint32_t Insert(const kelvo::TTableDesc& d, const Row& row) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(d));
    a.Append();
    for (const auto& [name, value] : row) {
      int f = a.F(name);
      std::string ansi = charset::Utf8ToAnsi(value);
      // Numbers use a decimal point, as in "1955.83", and a logical is true for "T" alone.
      // Character and date fields take the default branch, so a date must already have its stored
      // form "20050301".
      switch (a.Field(f).type) {
        case 'N': a.SetNumber(f, std::stod(value)); break;
        case 'L': a.SetLogical(f, value == "T"); break;
        case 'M': a.SetMemo(f, ansi); break;
        default: a.SetRaw(f, ansi); break;
      }
    }
    std::uint32_t recno = a.Post();
    a.Close();
    return recno;
  }

  // Reads the row from the file through a fresh work area, so it shows what was really posted and
  // not what a form still holds. Trailing blanks are cut, because character fields are padded to
  // their width.
  std::string Stored(const kelvo::TTableDesc& d, std::uint32_t recno, const char* field) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(d));
    a.GoTo(recno);
    std::string s = charset::AnsiToUtf8(a.GetString(a.F(field)));
    a.Close();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // A request record as the service hands it to an opener.
  kelvo::FormCall Call(uint16_t number, bool withRequest = true, uint8_t flags = 0) {
    kelvo::FormCall c;
    c.Service = service_.get();
    c.Number = number;
    c.Caller = client_->Handle();
    c.DocType = kelvo::DocTypeOfRequest(number);
    // Without a request the call still has a caller and a number; the openers treat that as a case
    // of its own, such as a read-only list.
    if (withRequest) {
      kelvo::TFormRequest r;
      r.Flags = flags;
      r.IniName = IniPath();
      c.Request = r;
    }
    return c;
  }

  // Delivers what is still posted, then returns a copy of everything the client received since
  // SetUp. The list is not emptied, so a second call returns the earlier messages again.
  std::vector<Msg> Replies() {
    win16::ProcessPostedMessages();
    return got_;
  }

  std::unique_ptr<rtl::FormatSettingsScope> settings_;
  testsupport::TempDir tmp_{"docs"};
  std::string prog_;
  // Declared before the scope that refers to it, so it outlives that scope.
  kelvo::ui::RecordingMessageBox boxes_;
  std::unique_ptr<kelvo::ui::ScopedMessageBox> boxes_scope_;
  std::unique_ptr<win16::Window> client_;
  std::unique_ptr<kelvo::THiddenMainForm> service_;
  std::vector<Msg> got_;
};

}  // namespace doctest
