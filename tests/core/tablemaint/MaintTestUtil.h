#pragma once
// Fixtures of the table-maintenance and number tests: a temporary base
// directory with a main INI, table sets, the message and key hooks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "platform/dataset/Apollo.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Input.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace mainttest {

using TempDir = testsupport::TempDir;

// Ctrl and Shift as a test holds them.
class Keys {
 public:
  Keys() {
    previous_ = win16::SetKeyStateProvider([this](int vk) -> int16_t {
      if (vk == 0x11 && ctrl) return static_cast<int16_t>(0x8000);
      if (vk == 0x10 && shift) return static_cast<int16_t>(0x8000);
      return 0;
    });
  }
  ~Keys() { win16::SetKeyStateProvider(previous_); }
  bool ctrl = false;
  bool shift = false;

 private:
  win16::KeyStateProvider previous_;
};

// A table set as the forms have one.
struct Set {
  db::TApolloEnv env;
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  Set() {
    env.SetCentury(true);
    env.SetDateFormat(xb::DateFormat::German);
    env.SetExact(true);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    apollo.SetApolloEnv(&env);
  }
};

// Base directory with "QUELM" and "DATEN" and a main INI naming it.
class Base {
 public:
  Base() {
    std::filesystem::create_directories(dir / "QUELM");
    std::filesystem::create_directories(dir / "DATEN");
    std::ofstream(dir / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir.path() << "\r\n";
    ini = std::make_unique<kelvo::TKeIniFile>(dir / "tarvo.INI");
  }
  std::string Quelm(const std::string& f) const { return dir / ("QUELM/" + f); }
  std::string Daten(const std::string& f) const { return dir / ("DATEN/" + f); }

  TempDir dir;
  std::unique_ptr<kelvo::TKeIniFile> ini;
};

inline std::vector<xb::FieldDef> FieldsOf(const kelvo::TTableDesc& d) {
  std::vector<xb::FieldDef> f;
  for (int i = 0; i < d.FieldCount; ++i) {
    xb::FieldDef x;
    x.name = d.Fields[i].Name;
    x.type = d.Fields[i].FieldType;
    x.len = d.Fields[i].Width;
    x.dec = d.Fields[i].DecimalPlaces;
    f.push_back(x);
  }
  return f;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::shared_ptr<xb::Environment> Env() {
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  return env;
}

// The verification of xbtool on the files of PATH: no problem, and the tag
// names of DESC in order.
inline void ExpectVerified(const std::string& path, const kelvo::TTableDesc& desc) {
  xb::WorkArea wa(Env());
  xb::OpenOptions opt;
  opt.readOnly = true;
  wa.Open(path, opt);
  ASSERT_EQ(wa.GetIndexState(), desc.TagCount ? xb::IndexState::Ok : xb::IndexState::None) << path;
  ASSERT_EQ(wa.OrderCount(), desc.TagCount) << path;
  for (int i = 0; i < desc.TagCount; ++i) {
    EXPECT_EQ(wa.OrderName(i + 1), desc.Tags[i].Name);
    EXPECT_EQ(wa.OrderKey(i + 1), desc.Tags[i].KeyExpr);
    EXPECT_EQ(wa.OrderInfo(i + 1).condition, desc.Tags[i].Condition);
    EXPECT_EQ(wa.OrderInfo(i + 1).unique, desc.Tags[i].Unique);
  }
  const auto problems = xb::VerifyIndex(wa);
  EXPECT_TRUE(problems.empty()) << path << ": " << (problems.empty() ? "" : problems[0]);
}

inline void SetMTime(const std::string& path, time_t t) {
  struct utimbuf b{t, t};
  ::utime(path.c_str(), &b);
}

}  // namespace mainttest
