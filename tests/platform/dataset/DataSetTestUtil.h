#pragma once
// Helpers of the data-set tests: a private directory per test with a small
// address-like table, and a data link that writes down what it is told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace dstest {

using TempDir = testsupport::TempDir;

// NR "00001".., NAME in the opposite order of NR, money with its EUR twin,
// a whole number, a date, a logical and a memo.
inline std::vector<xb::FieldDef> AdrFields() {
  return {{"NR", 'C', 5, 0, 0},       {"NAME", 'C', 20, 0, 0},    {"BETRAG", 'N', 10, 2, 0},
          {"EUBETRAG", 'N', 10, 2, 0}, {"MENGE", 'N', 5, 0, 0},    {"DATUM", 'D', 8, 0, 0},
          {"AKTIV", 'L', 1, 0, 0},     {"BEMERK", 'M', 10, 0, 0}, {"PREIS", 'N', 12, 3, 0}};
}

inline std::string Nr(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", i);
  return buf;
}

// Name of record i of n: "N<n-i+1>" two digits, so that the NAME order runs
// backwards.
inline std::string NameOf(int i, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%02d", n - i + 1);
  return buf;
}

// Creates ADR.DBF with N records and the tags SNR (NR, .not.deleted()) and
// SNAME (UPPER(NAME)), written through the engine.
inline std::string MakeAdr(const TempDir& dir, int n, bool tags = true) {
  const std::string path = dir.File("ADR.DBF");
  xb::CreateTable(path, AdrFields());
  auto env = std::make_shared<xb::Environment>();
  xb::WorkArea wa(env);
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(path, o);
  if (tags) {
    wa.CreateTag({"SNR", "NR", ".not.deleted()", false, false});
    wa.CreateTag({"SNAME", "UPPER(NAME)", "", false, false});
  }
  for (int i = 1; i <= n; ++i) {
    wa.Append();
    wa.SetString(wa.F("NR"), Nr(i));
    wa.SetString(wa.F("NAME"), NameOf(i, n));
    wa.SetNumber(wa.F("BETRAG"), i * 10.5);
    wa.SetNumber(wa.F("MENGE"), i);
    wa.Post();
  }
  wa.Close();
  return path;
}

// A table, a data source and an accessor linked as the forms link them.
struct Set {
  db::TTable table;
  db::TDataSource source;
  db::TApolloEnv env;
  db::TApollo apollo;

  explicit Set(const TempDir& dir, const std::string& name = "ADR.DBF") {
    table.SetDatabaseName(dir.path());
    table.SetTableName(name);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    env.SetCentury(true);
    env.SetDateFormat(xb::DateFormat::German);
    env.SetDeleted(false);
    env.SetExact(true);
    env.SetSoftSeek(false);
    apollo.SetApolloEnv(&env);
  }
  std::string Nr() { return table.FieldByName("NR").AsString(); }
};

// Writes down every notification, one short text each.
class RecordingLink : public db::TDataLink {
 public:
  std::vector<std::string> log;
  void Clear() { log.clear(); }

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  void LayoutChanged() override { log.push_back("layout"); }
  void RecordChanged(db::TField* field) override {
    log.push_back(field ? "record " + field->FieldName() : "record");
  }
  void UpdateData() override { log.push_back("update"); }
};

// The rows a link shows, by NR, read as a grid reads them.
inline std::vector<std::string> Rows(db::TDataLink& link) {
  std::vector<std::string> out;
  const int old = link.ActiveRecord();
  for (int r = 0; r < link.RecordCount(); ++r) {
    link.SetActiveRecord(r);
    out.push_back(link.DataSet()->FieldByName("NR").AsString());
  }
  link.SetActiveRecord(old);
  return out;
}

inline std::vector<std::string> Nrs(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(Nr(i));
  return out;
}

}  // namespace dstest
