/*
 * Creates empty tables for each test and offers two ways to them: the engine directly, for writing
 * and reading back rows, and a linked table set such as the form's rules work on. A test usually
 * fills tables with Insert, runs the code on a Set and compares what Scan finds in the files.
 * Insert and Scan open and close the file on each call, so they work beside a Set that is still
 * open.
 */
#pragma once
// ADRESSEN, ADR_INFO and TERMIN from their descriptors in a private
// directory, rows written through the engine, and table sets linked as the
// address form links them (Exact on, German dates).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tables/TableRegistry.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace adrtest {

using Row = std::vector<std::pair<std::string, std::string>>;  // field, UTF-8 value (dates "yyyymmdd")

// The members hold pointers to one another, so a Set must stay where it was built. The order of
// declaration lets apollo go before the env and source it points to, and the table last.
struct Set {
  db::TTable table;
  db::TDataSource source;
  db::TApolloEnv env;
  db::TApollo apollo;
  // FS: the files go through it (faults injected), else the real ones.
  Set(const std::string& dir, const std::string& file, xb::FileSystem* fs = nullptr) {
    table.SetDatabaseName(dir);
    table.SetTableName(file);
    table.SetFileSystem(fs);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    env.SetCentury(true);
    env.SetDateFormat(xb::DateFormat::German);
    env.SetDeleted(false);
    env.SetExact(true);
    env.SetSoftSeek(false);
    apollo.SetApolloEnv(&env);
    table.Open();
    apollo.SetOrder(1);
    // Comes after SetOrder, so the set starts on the first row of that order and not on the first
    // record of the file.
    table.First();
  }
  std::string Field(const char* name) {
    std::string s = table.FieldByName(name).AsString();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

class AdrFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<rtl::FormatSettingsScope>(rtl::TFormatSettings::German());
    dir_ = tmp_.path();
    for (const kelvo::TTableDesc* d : {&kelvo::kADRESSEN, &kelvo::kADR_INFO, &kelvo::kTERMIN, &kelvo::kLIEFERER})
      kelvo::testing::CreateFromDesc(dir_, *d);
  }

  std::string Path(const char* table) const { return dir_ + "/" + table + ".DBF"; }

  // Returns the record number. Fields missing from ROW stay as Append left them.
  std::uint32_t Insert(const char* table, const Row& row, bool deleted = false) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(table));
    a.Append();
    for (const auto& [name, value] : row) {
      const int f = a.F(name);
      const std::string ansi = charset::Utf8ToAnsi(value);
      switch (a.Field(f).type) {
        // A numeric value needs a decimal point, as in "3.5"; stod throws on empty or non-numeric
        // text. Other types are stored as given, which is why dates must come as "yyyymmdd".
        case 'N': a.SetNumber(f, std::stod(value)); break;
        default: a.SetRaw(f, ansi); break;
      }
    }
    const std::uint32_t r = a.Post();
    // The row is posted first and then marked, so it stays in the file under its number and Scan
    // passes over it.
    if (deleted) {
      a.GoTo(r);
      a.Delete();
    }
    a.Close();
    return r;
  }

  // Every live row of TABLE: field -> trimmed UTF-8 text (raw bytes for dates).
  std::vector<std::map<std::string, std::string>> Scan(const char* table) {
    std::vector<std::map<std::string, std::string>> rows;
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path(table));
    // Goes by record number, not by an index, so rows come in the order they were appended.
    for (std::uint32_t r = 1; r <= a.RecCount(); ++r) {
      a.GoTo(r);
      if (a.Deleted()) continue;
      std::map<std::string, std::string> m;
      for (int f = 0; f < a.FieldCount(); ++f) {
        // A memo field holds only a reference to its text in the record.
        if (a.Field(f).type == 'M') continue;
        std::string s = charset::AnsiToUtf8(a.GetRaw(f));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        m[a.Field(f).name] = s;
      }
      // With the record number in the map, comparing two scans also notices a row that came back
      // in another place.
      m["#"] = std::to_string(r);
      rows.push_back(std::move(m));
    }
    a.Close();
    return rows;
  }
  std::size_t Live(const char* table) { return Scan(table).size(); }

  std::unique_ptr<rtl::FormatSettingsScope> settings_;
  testsupport::TempDir tmp_{"adrtest"};
  std::string dir_;
};

}  // namespace adrtest
