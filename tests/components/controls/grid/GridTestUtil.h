/*
 * Writes a numbered customer table into a temporary directory and opens it through the dataset
 * layer. Kunden's constructor fixes the order: the file is written and closed first, then table is
 * pointed at it, source is linked, and only then is the table opened. Columns are filled by
 * position, so the column list and the Set calls must change together.
 */
#pragma once
// A small customer table for the data grid's tests: KU_NR "00001".., NAME,
// ORT, UMSATZ, BEMERK; written through the engine, opened as the forms open
// their tables.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/charset/Charset.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace gridtest {

// Five digits fill KU_NR exactly: 7 gives "00007"; past 99999 the number outgrows the column.
inline std::string Nr(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", i);
  return buf;
}

inline void MakeKunden(const std::string& dir, int n) {
  const std::string path = dir + "/KUNDEN.DBF";
  xb::CreateTable(path, {{"KU_NR", 'C', 5, 0, 0},
                         {"NAME", 'C', 20, 0, 0},
                         {"ORT", 'C', 15, 0, 0},
                         {"UMSATZ", 'N', 10, 2, 0},
                         {"BEMERK", 'C', 12, 0, 0}});
  xb::WorkArea wa(std::make_shared<xb::Environment>());
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(path, o);
  for (int i = 1; i <= n; ++i) {
    wa.Append();
    wa.SetString(0, Nr(i));
    wa.SetString(1, "Kunde " + std::to_string(i));
    wa.SetString(2, charset::Utf8ToAnsi(i % 2 ? "Bremen" : "Köln"));  // the table holds Windows-1252
    wa.SetNumber(3, i * 100.25);
    wa.Post();
  }
  // The exclusive open has to end here, because Kunden opens the same file next.
  wa.Close();
}

struct Kunden {
  // Declared first and so destroyed last: table and source are gone before the directory object.
  testsupport::TempDir dir{"kelvo-grid"};
  db::TTable table;
  db::TDataSource source;
  explicit Kunden(int n) {
    MakeKunden(dir.path(), n);
    table.SetDatabaseName(dir.path());
    table.SetTableName("KUNDEN.DBF");
    source.SetDataSet(&table);
    table.Open();
  }
  std::string Ini() const { return dir.File("TATEMP.INI"); }
  std::string Nr() const { return table.FieldByName("KU_NR").AsString(); }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace gridtest
