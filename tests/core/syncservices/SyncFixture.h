/*
 * Builds a small database for each test and gives it a ready context for the synchronous services.
 * SetUp creates the tables first, then an INI that points to them, then the context that reads the
 * INI and keeps its open sets in the fixture's slots. The helpers write and read rows through a
 * work area of their own, which they close again, so they see what is stored in the files and not
 * what a cached set holds.
 */
#pragma once
// The tables of the synchronous services in a temp directory, a main INI
// that names it, and a context on eight slots of its own.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/options/KeIni.h"
#include "core/syncservices/SyncServices.h"
#include "platform/charset/Charset.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace synctest {

using Row = std::vector<std::pair<const char*, std::string>>;  // UTF-8 values

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // German settings, on which the dates in the answers, such as 31.03.2026, depend.
    settings_ = std::make_unique<rtl::FormatSettingsScope>(rtl::TFormatSettings::German());
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    base_ = tmp_.path();
    dir_ = base_ + "/T";
    std::filesystem::create_directory(dir_);
    for (const kelvo::TTableDesc* d : {&kelvo::kADRESSEN, &kelvo::kFLOSKEL, &kelvo::kMATERIAL, &kelvo::kLEISTUNG,
                                       &kelvo::kJUMBO, &kelvo::kDOKUMENT, &kelvo::kBESTELL})
      kelvo::testing::CreateFromDesc(dir_, *d);
    std::string ini = base_ + "/tarvo.INI";
    {
      std::ofstream f(ini, std::ios::binary);
      f << "[Konstanten]\r\nLaufwerk=" << base_ << "\r\n";
      // All directory keys name the same \T, which together with Laufwerk gives dir_.
      for (const char* k : {"DIR_ADR", "DIR_FLO", "DIR_MAT", "DIR_STA", "DIR_JUM", "DIR_DATEN"})
        f << k << "=\\T\r\n";
    }
    ini_ = std::make_unique<kelvo::TKeIniFile>(ini);
    // The context works on slots_ directly, so tests can look at the idle counts there or release
    // a set by hand.
    ctx_ = std::make_unique<kelvo::sync::SyncContext>(slots_);
    ctx_->MainIni = ini_.get();
  }
  void TearDown() override {
    // Context and sets go while the heap is still installed and the table files still exist.
    ctx_.reset();
    for (auto& s : slots_) s.Set.reset();
    win16::SetGlobalHeap(nullptr);
  }

  std::string Path(const kelvo::TTableDesc& d) const { return dir_ + "/" + d.Name + ".DBF"; }

  // Appends a row: text and dates raw ("yyyymmdd"), numbers parsed, memos as bytes.
  std::uint32_t Insert(const kelvo::TTableDesc& d, const Row& row) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(d));
    a.Append();
    for (const auto& [name, value] : row) {
      int f = a.F(name);
      std::string ansi = charset::Utf8ToAnsi(value);
      switch (a.Field(f).type) {
        // Numbers are written with a point here, as in "1234.5".
        case 'N': a.SetNumber(f, std::stod(value)); break;
        // Only "T" is true; any other text stores false.
        case 'L': a.SetLogical(f, value == "T"); break;
        case 'M': a.SetMemo(f, ansi); break;
        default: a.SetRaw(f, ansi); break;
      }
    }
    // The number of the new record, counted from 1, as Stored takes it.
    std::uint32_t recno = a.Post();
    a.Close();
    return recno;
  }

  // One field of record RECNO as stored (trimmed text).
  std::string Stored(const kelvo::TTableDesc& d, std::uint32_t recno, const char* field, bool* deleted = nullptr) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(d));
    // Goes by record number and not through an index, so a deleted row can still be read and its
    // mark reported.
    a.GoTo(recno);
    std::string s = a.GetString(a.F(field));
    if (deleted) *deleted = a.Deleted();
    a.Close();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
  }
  std::uint32_t RecCount(const kelvo::TTableDesc& d) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(d));
    // Deleted rows count too, so a test can tell a reused row from an added one.
    std::uint32_t n = a.RecCount();
    a.Close();
    return n;
  }

  std::unique_ptr<rtl::FormatSettingsScope> settings_;
  // Declared before the INI, the slots and the context, so it is destroyed after them.
  testsupport::TempDir tmp_{"syncsvc"};  // removed with the fixture
  std::string base_, dir_;
  std::unique_ptr<kelvo::TKeIniFile> ini_;
  std::array<kelvo::TableSetSlot, kelvo::kTableSetCount> slots_;
  std::unique_ptr<kelvo::sync::SyncContext> ctx_;
};

template <class R>
std::array<uint8_t, R::Size> Bytes(const R& r) {
  return r.ToBytes();
}

}  // namespace synctest
