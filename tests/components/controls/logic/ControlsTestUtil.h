#pragma once
// A small material table for the tests of the data-aware controls: a
// private directory, MAT.DBF with a text, a DM price with its EUR twin, a
// date and a quantity, opened through a data source as the forms do it.
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace ctltest {

struct MatTable {
  testsupport::TempDir dir{"kelvo-controls"};
  std::string path;
  db::TTable table;
  db::TDataSource source;

  // N records: NR "M0001".., MATEK i * 19.5583, EUMATEK its EUR value,
  // DATUM empty, PREIS with three decimals empty.
  explicit MatTable(int n = 3) {
    path = dir.File("MAT.DBF");
    xb::CreateTable(path, {{"NR", 'C', 5, 0, 0},
                           {"KURZTEXT", 'C', 7, 0, 0},
                           {"MATEK", 'N', 10, 2, 0},
                           {"EUMATEK", 'N', 10, 2, 0},
                           {"DATUM", 'D', 8, 0, 0},
                           {"MENGE", 'N', 5, 0, 0},
                           {"PREIS", 'N', 12, 3, 0}});
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    wa.Open(path);
    for (int i = 1; i <= n; ++i) {
      wa.Append();
      char nr[16];
      std::snprintf(nr, sizeof nr, "M%04d", i);
      wa.SetString(wa.F("NR"), nr);
      wa.SetString(wa.F("KURZTEXT"), "Text" + std::to_string(i));
      wa.SetNumber(wa.F("MATEK"), i * 19.56);
      wa.SetNumber(wa.F("EUMATEK"), i * 10.0);
      wa.SetNumber(wa.F("MENGE"), i);
      wa.Post();
    }
    wa.Close();
    table.SetDatabaseName(dir.path());
    table.SetTableName("MAT.DBF");
    source.SetDataSet(&table);
  }
  double Stored(const char* field) { return table.FieldByName(field).AsFloat(); }
};

}  // namespace ctltest
