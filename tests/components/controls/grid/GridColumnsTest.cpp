// The stored column layouts over real INI files and a real table, the
// dialog's lists, the width formulas, the scroll-bar positions and the
// field map, without a widget.
#include "components/controls/GridColumns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dataset/Errors.h"
#include "platform/ini/IniFile.h"
#include "tests/components/controls/grid/GridTestUtil.h"

using ctl::TColumnDialogModel;
using gridtest::Kunden;

namespace {

// The field names in field-list order, hidden ones in brackets.
std::string Order(const db::TTable& t) {
  std::string s;
  for (int i = 0; i < t.FieldCount(); ++i) {
    const db::TField& f = t.Fields(i);
    if (!s.empty()) s += ' ';
    s += f.Visible() ? f.FieldName() : "[" + f.FieldName() + "]";
  }
  return s;
}

}  // namespace

TEST(GridColumns, ParsesStoredEntries) {
  struct Case {
    const char* value;
    bool ok;
    bool visible;
    const char* name;
    const char* title;
    int width;
  };
  const Case cases[] = {
      {"true;KU_NR;Kunden-Nr;8", true, true, "KU_NR", "Kunden-Nr", 8},
      {"TRUE;KU_NR;Kunden-Nr;8", true, true, "KU_NR", "Kunden-Nr", 8},
      {"FaLsE;ORT;Ort;0", true, false, "ORT", "Ort", 0},
      {"true;NAME;Ein Titel mit 25 Zeichen;12", true, true, "NAME", "Ein Titel mit 25 Zei", 12},
      {"true;NAME;Größenangabe in Metern;3", true, true, "NAME", "Größenangabe in Mete", 3},
      {"true;NAME;Mit;Semikolon;3", false, false, "", "", 0},  // the width would be "Semikolon;3"
      {"yes;KU_NR;Kunden-Nr;8", false, false, "", "", 0},
      {"true;KU_NR;Kunden-Nr", false, false, "", "", 0},
      {"true;KU_NR;Kunden-Nr;acht", false, false, "", "", 0},
      {"true;KU_NR;Kunden-Nr;", false, false, "", "", 0},
      {"", false, false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto e = ctl::ParseColumnEntry(c.value);
    ASSERT_EQ(e.has_value(), c.ok);
    if (!e) continue;
    EXPECT_EQ(e->Visible, c.visible);
    EXPECT_EQ(e->FieldName, c.name);
    EXPECT_EQ(e->Title, c.title);
    EXPECT_EQ(e->Width, c.width);
  }
  EXPECT_EQ(ctl::FormatColumnEntry(true, "KU_NR", "Kunden-Nr", 8), "true;KU_NR;Kunden-Nr;8");
  EXPECT_EQ(ctl::FormatColumnEntry(false, "ORT", "Ein Titel mit 25 Zeichen", 4), "false;ORT;Ein Titel mit 25 Zei;4");
}

TEST(GridColumns, AppliesTheStoredLayoutUpToTheFirstBadEntry) {
  struct Case {
    const char* what;
    std::string section;
    std::string order;  // field list afterwards
    int applied;
  };
  const Case cases[] = {
      {"the whole layout", "000=true;ORT;Wohnort;10\r\n001=false;NAME;Name;20\r\n002=true;KU_NR;Nr.;5\r\n",
       "ORT [NAME] KU_NR [UMSATZ] BEMERK", 3},
      {"an absent field ends the reading",
       "000=true;ORT;Wohnort;10\r\n001=true;FEHLT;x;5\r\n002=false;NAME;Name;20\r\n", "ORT KU_NR NAME [UMSATZ] BEMERK",
       1},
      {"a flag of another word ends it", "000=true;ORT;Wohnort;10\r\n001=yes;NAME;Name;20\r\n",
       "ORT KU_NR NAME [UMSATZ] BEMERK", 1},
      {"a gap ends it", "000=true;ORT;Wohnort;10\r\n002=false;NAME;Name;20\r\n", "ORT KU_NR NAME [UMSATZ] BEMERK", 1},
      {"names in any case", "000=TRUE;bemerk;Bemerkung;10\r\n", "BEMERK KU_NR NAME ORT [UMSATZ]", 1},
      {"a field the form keeps to itself is passed over",
       "000=true;ORT;Wohnort;10\r\n001=true;UMSATZ;Umsatz;10\r\n002=false;BEMERK;B;3\r\n",
       "ORT [BEMERK] KU_NR NAME [UMSATZ]", 2},
      {"no section", "", "KU_NR NAME ORT [UMSATZ] BEMERK", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kunden k(3);
    db::TField& umsatz = k.table.FieldByName("UMSATZ");
    umsatz.Tag = 1;  // the form keeps it hidden and out of the dialog
    umsatz.SetVisible(false);
    gridtest::WriteFile(k.Ini(), "[Andere]\r\n000=true;NAME;Falsch;1\r\n" +
                                     (c.section.empty() ? std::string() : "[Adressen]\r\n" + c.section));
    ini::IniFile ini(k.Ini());
    EXPECT_EQ(ctl::ApplyColumnSettings(k.table, ini, "Adressen"), c.applied);
    EXPECT_EQ(Order(k.table), c.order);
  }
  // label, width and a title of 25 characters
  Kunden k(3);
  gridtest::WriteFile(k.Ini(), "[Adressen]\r\n000=true;NAME;Name des Kunden mit Zusatz;12\r\n");
  ini::IniFile ini(k.Ini());
  ctl::ApplyColumnSettings(k.table, ini, "Adressen");
  EXPECT_EQ(k.table.FieldByName("NAME").DisplayLabel(), "Name des Kunden mit ");
  EXPECT_EQ(k.table.FieldByName("NAME").DisplayWidth(), 12);
}

TEST(GridColumns, KeysCountUpToNineHundredNinetyNine) {
  // Keys count with carry: "009" is followed by "010"; nothing after "999".
  Kunden k(1);
  std::string s = "[L]\r\n";
  const char* names[] = {"KU_NR", "NAME", "ORT", "UMSATZ", "BEMERK"};
  for (int i = 0; i < 12; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%03d", i);
    s += std::string(key) + "=true;" + names[(4 - i % 5 + 5) % 5] + ";t;3\r\n";
  }
  gridtest::WriteFile(k.Ini(), s);
  ini::IniFile ini(k.Ini());
  EXPECT_EQ(ctl::ApplyColumnSettings(k.table, ini, "L"), 12);
}

TEST(GridColumns, DialogListsAndOkRewriteTheSectionWhole) {
  Kunden k(2);
  k.table.FieldByName("UMSATZ").Tag = 1;
  k.table.FieldByName("ORT").SetVisible(false);
  // an older layout with more keys, and a section after it
  gridtest::WriteFile(k.Ini(),
                      "[Adressen]\r\n000=true;KU_NR;Nr;5\r\n001=true;NAME;N;5\r\n002=true;ORT;O;5\r\n"
                      "003=true;BEMERK;B;5\r\n004=true;UMSATZ;U;5\r\n\r\n[Jumbo]\r\n000=true;X;Y;1\r\n");
  TColumnDialogModel m;
  m.Fill(k.table);
  ASSERT_EQ(m.VisibleFields.size(), 3u);  // KU_NR NAME BEMERK; UMSATZ is the form's
  EXPECT_EQ(m.VisibleFields[2].FieldName, "BEMERK");
  ASSERT_EQ(m.InvisibleFields.size(), 1u);
  EXPECT_EQ(m.InvisibleFields[0].FieldName, "ORT");
  EXPECT_EQ(m.VisibleFields[0].Data.Width, 5);
  // hide BEMERK, show nothing else; NAME first with a new title and width
  m.SetInvisible({2});
  EXPECT_FALSE(m.MoveVisible(5, 5));
  EXPECT_TRUE(m.MoveVisible(0, 7));  // past the end: to the last place
  m.SetTitle(0, "Name des Kunden mit Zusatz");
  m.SetWidth(0, 14);
  // two visible, two hidden here; ORT leaves the dialog: two visible and one hidden
  m.SetVisible({});
  m.InvisibleFields.erase(m.InvisibleFields.begin());  // ORT gone from the dialog
  ini::IniFile ini(k.Ini());
  m.Apply(k.table, ini, "Adressen");
  EXPECT_EQ(gridtest::ReadFile(k.Ini()),
            "[Adressen]\r\n000=true;NAME;Name des Kunden mit ;14\r\n001=true;KU_NR;KU_NR;5\r\n"
            "002=false;BEMERK;BEMERK;12\r\n\r\n[Jumbo]\r\n000=true;X;Y;1\r\n");
  EXPECT_EQ(Order(k.table), "NAME KU_NR [ORT] UMSATZ [BEMERK]");
  EXPECT_EQ(k.table.FieldByName("NAME").DisplayWidth(), 14);
  // what was written reads back as the same layout
  Kunden again(2);
  again.table.FieldByName("UMSATZ").Tag = 1;
  gridtest::WriteFile(again.Ini(), gridtest::ReadFile(k.Ini()));
  ini::IniFile ini2(again.Ini());
  EXPECT_EQ(ctl::ApplyColumnSettings(again.table, ini2, "Adressen"), 3);
  EXPECT_EQ(Order(again.table), "NAME KU_NR [BEMERK] ORT UMSATZ");
}

TEST(GridColumns, FailuresOfOkChangeNothing) {
  const std::string before = "[Adressen]\r\n000=true;KU_NR;Nr;5\r\n001=true;NAME;N;5\r\n";
  {
    // a field that no longer exists: neither fields nor file change
    Kunden k(1);
    gridtest::WriteFile(k.Ini(), before);
    TColumnDialogModel m;
    m.Fill(k.table);
    m.InvisibleFields.push_back({"WEG", {"Weg", 3}});
    m.SetInvisible({0});
    ini::IniFile ini(k.Ini());
    EXPECT_THROW(m.Apply(k.table, ini, "Adressen"), db::EDatabaseError);
    EXPECT_EQ(Order(k.table), "KU_NR NAME ORT UMSATZ BEMERK");
    EXPECT_EQ(gridtest::ReadFile(k.Ini()), before);
  }
  {
    // the INI cannot be written: the old section stays whole
    Kunden k(1);
    gridtest::WriteFile(k.Ini(), before);
    std::filesystem::create_directory(k.dir.File(".TATEMP.INI.lock"));
    TColumnDialogModel m;
    m.Fill(k.table);
    m.SetInvisible({0, 1});
    ini::IniFile ini(k.Ini());
    EXPECT_THROW(m.Apply(k.table, ini, "Adressen"), ini::IniError);
    EXPECT_EQ(gridtest::ReadFile(k.Ini()), before);
  }
}

TEST(GridColumns, WidthFormulas) {
  struct Case {
    int zero, displayWidth, title;
    bool titles;
    int pixels;
  };
  const Case cases[] = {
      {7, 8, 40, true, 60},   // 7 * 8 + 4
      {7, 1, 52, true, 56},   // "Kunden-Nr" wider than one character: title + 4
      {7, 1, 52, false, 11},  // without titles the title does not count
      {6, 0, 0, true, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ctl::ColumnPixelWidth(c.zero, c.displayWidth, c.title, c.titles), c.pixels);
  struct Back {
    int column, zero, width;
  };
  const Back backs[] = {{60, 7, 8}, {59, 7, 8}, {57, 7, 8}, {56, 7, 8}, {52, 7, 7}, {11, 7, 1}, {4, 7, 0}, {3, 7, 0}};
  for (const Back& b : backs) EXPECT_EQ(ctl::DisplayWidthOfColumn(b.column, b.zero), b.width) << b.column;
}

TEST(GridColumns, ScrollBarPositions) {
  EXPECT_EQ(ctl::ScrollBarPosition(true, false), 0);
  EXPECT_EQ(ctl::ScrollBarPosition(false, false), 2);
  EXPECT_EQ(ctl::ScrollBarPosition(false, true), 4);
  EXPECT_EQ(ctl::ScrollBarPosition(true, true), 0);  // an empty view stands at its start
  using M = ctl::TScrollMove;
  const M moves[] = {M::Top, M::PageUp, M::None, M::PageDown, M::Bottom};
  for (int pos = 0; pos <= 4; ++pos) EXPECT_EQ(ctl::ThumbMove(pos), moves[pos]) << pos;
}

TEST(GridColumns, FieldMapLimit) {
  ctl::TGridFieldMap map;
  map.Add(0);
  EXPECT_EQ(map.Capacity(), 8u);
  for (int i = 1; i < 9; ++i) map.Add(static_cast<int16_t>(i));
  EXPECT_EQ(map.Capacity(), 16u);
  EXPECT_EQ(map.At(8), 8);
  EXPECT_EQ(map.At(9), -1);
  EXPECT_EQ(map.At(-1), -1);
  while (map.Count() < ctl::kMaxFieldMap) map.Add(1);
  try {
    map.Add(1);
    FAIL() << "no error past the limit";
  } catch (const ctl::EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "Gitter soll mehr als 256 Spalten darstellen");
  }
  EXPECT_EQ(map.Count(), ctl::kMaxFieldMap);
}
