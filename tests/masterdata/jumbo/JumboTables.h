#pragma once
// A JUMBO table in a temporary directory with the form's two cursors on it:
// the header cursor (order SNR) and the position cursor (order SPOSNR,
// filtered to the current header's positions).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tables/TableRegistry.h"
#include "masterdata/jumbo/JumboModel.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace jumbotest {

using Row = std::vector<std::pair<const char*, std::string>>;

struct Cursor {
  db::TApolloEnv env;
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  Cursor(const std::string& dir) {
    env.SetCentury(true);
    env.SetDateFormat(xb::DateFormat::German);
    env.SetExact(true);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    apollo.SetApolloEnv(&env);
    table.SetDatabaseName(dir);
    table.SetTableName("JUMBO.DBF");
  }
};

class JumboTables {
 public:
  JumboTables() { kelvo::testing::CreateFromDesc(dir.path(), kelvo::kJUMBO); }

  std::string Path() const { return dir.path() + "/JUMBO.DBF"; }

  // Appends ROW and returns its record number.
  std::uint32_t Append(const Row& row) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(Path());
    a.Append();
    for (const auto& [field, value] : row) {
      int f = a.F(field);
      switch (a.Field(f).type) {
        case 'N': a.SetNumber(f, std::stod(value)); break;
        case 'L': a.SetLogical(f, value == "T"); break;
        default: a.SetRaw(f, charset::Utf8ToAnsi(value)); break;
      }
    }
    std::uint32_t r = a.Post();
    a.Close();
    return r;
  }
  std::uint32_t Header(const std::string& nr, const Row& more = {}) {
    Row r = {{"ID", "J"}, {"JUMBONR", nr}, {"SUCH", nr}, {"ME", "m2"}, {"KURZTEXT", "Wand streichen"}};
    r.insert(r.end(), more.begin(), more.end());
    return Append(r);
  }
  std::uint32_t Position(const std::string& nr, const char* id, int posnr, const std::string& artnr,
                         const Row& more = {}) {
    Row r = {{"ID", id}, {"JUMBONR", nr}, {"POSNR", std::to_string(posnr)}, {"ARTNR", artnr}, {"ME", "Stck."}};
    r.insert(r.end(), more.begin(), more.end());
    return Append(r);
  }

  // Opens both cursors, the header cursor on Jumbo NR and the positions
  // filtered to it.
  void Open(const std::string& nr) {
    header = std::make_unique<Cursor>(dir.path());
    positions = std::make_unique<Cursor>(dir.path());
    header->table.Open();
    header->apollo.SetOrder(1);
    header->apollo.Seek(charset::Utf8Upper(nr));
    positions->table.Open();
    positions->apollo.SetOrder(kelvo::jumbo::kPositionOrder);
    positions->apollo.Query(kelvo::jumbo::PositionFilter(nr));
  }

  // The positions of the current Jumbo in POSNR order: (ARTNR, POSNR).
  std::vector<std::pair<std::string, int>> Order() {
    std::vector<std::pair<std::string, int>> out;
    db::TTable& t = positions->table;
    for (t.First(); !t.Eof(); t.Next())
      out.emplace_back(t.FieldByName("ARTNR").AsString(), t.FieldByName("POSNR").AsInteger());
    return out;
  }

  double H(const char* field) { return header->table.FieldByName(field).AsFloat(); }

  testsupport::TempDir dir{"jumbo"};
  std::unique_ptr<Cursor> header, positions;
};

}  // namespace jumbotest
