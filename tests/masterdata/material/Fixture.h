#pragma once
// Catalogue tables for the form-logic tests: a table of the registry created
// empty with its tags in a temporary directory, rows appended through the
// engine, and a table set (data set, data source, accessor, environment) on
// it as the forms hold one.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tables/TableRegistry.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"

namespace formtest {

using Row = std::vector<std::pair<const char*, std::string>>;

inline void AppendRows(const std::string& path, const std::vector<Row>& rows) {
  xb::WorkArea a(std::make_shared<xb::Environment>());
  a.Open(path);
  for (const Row& row : rows) {
    a.Append();
    for (const auto& [field, value] : row) {
      const int f = a.F(field);
      switch (a.Field(f).type) {
        case 'N': a.SetNumber(f, std::stod(value)); break;
        case 'L': a.SetLogical(f, value == "T"); break;
        case 'M': a.SetMemo(f, value); break;  // the stored bytes
        default: a.SetRaw(f, charset::Utf8ToAnsi(value)); break;
      }
    }
    a.Post();
  }
  a.Close();
}

// A table set on DIR/<desc.Name>.DBF, opened in order 1 on its first record.
struct TableSet {
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  db::TApolloEnv env;
  TableSet(const std::string& dir, const kelvo::TTableDesc& desc) {
    env.SetExact(true);
    env.SetCentury(true);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    apollo.SetApolloEnv(&env);
    table.SetDatabaseName(dir);
    table.SetTableName(std::string(desc.Name) + ".DBF");
    table.Open();
    apollo.SetOrder(1);
    table.First();
  }
  std::string S(const char* field) const { return table.FieldByName(field).AsString(); }
};

inline void Create(const std::string& dir, const kelvo::TTableDesc& desc, const std::vector<Row>& rows) {
  kelvo::testing::CreateFromDesc(dir, desc);
  AppendRows(dir + "/" + desc.Name + ".DBF", rows);
}

}  // namespace formtest
