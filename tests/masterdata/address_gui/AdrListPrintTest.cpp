// The address list of a selection of 500 addresses printed to PDF and read
// back with pdftotext; the preview opened offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPrintPreviewDialog>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "masterdata/address/AdressLogic.h"
#include "masterdata/address/Auswahl.h"
#include "masterdata/address_gui/AdrRepForm.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/support/QtTestApp.h"

namespace kelvo::address {
namespace {

// Adds its 600 addresses for each test, prints through TAdrRepForm and checks the text that
// pdftotext gets back out of the PDF.
class AdrListPrint : public adrtest::AdrFixture {
 protected:
  void SetUp() override {
    AdrFixture::SetUp();
    // 600 addresses, every sixth a supplier: the selection "Typ = Kunde"
    // keeps 500. Postcodes run against the numbers.
    for (int i = 0; i < 600; ++i) {
      char nr[8], plz[8];
      // Numbers run from 20001 to 20600, five digits starting with 2, which the row search in the
      // PDF text relies on.
      std::snprintf(nr, sizeof nr, "%05d", 20001 + i);
      // Gives 89999 for i = 0, 89962 for i = 1 and 81008 for i = 243, then wraps to 89971 for i =
      // 244. 37 and 9000 share no factor, so all 600 postcodes differ and the order by postcode
      // has no ties.
      std::snprintf(plz, sizeof plz, "%05d", 89999 - (i * 37) % 9000);
      Insert("ADRESSEN", {{"KU_NR", nr},
                          {"FA_TITEL", "Bäckerei Müller " + std::to_string(i)},
                          {"NAME", "Inh. Jörg Weiß"},
                          {"STRASSE", "Hauptstraße " + std::to_string(i % 90 + 1)},
                          {"PLZ", plz},
                          {"ORT", i % 2 ? "München" : "Straßlach"},
                          {"HERRFRAU", "Herr"},
                          {"ANSPRECH", "Hr. Übel"},
                          {"TEL", "089 " + std::to_string(4000 + i)},
                          {"FAX", "089 " + std::to_string(5000 + i)},
                          {"ART", i % 6 == 5 ? "Lieferant" : "Kunde"}});
    }
  }

  // -layout keeps the columns of a printed row on one text line. If the tool fails, the check is
  // reported and the text comes back empty or incomplete, so later searches fail too.
  static std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    const std::string cmd = "pdftotext -layout '" + pdf + "' '" + txt + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "pdftotext (poppler-utils) missing?";
    std::ifstream f(txt);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(AdrListPrint, SelectionOf500ToPdfHasTheColumnsAndOneRowPerAddress) {
  adrtest::Set adr(dir_, "ADRESSEN.DBF"), termin(dir_, "TERMIN.DBF");
  const TAuswahlErgebnis a = BuildAuswahl({.Art = "Kunde"});
  ASSERT_TRUE(a.Ok);
  // Set before the rows are read, because the list takes them in table order. Order 5 goes with
  // caption index 4 handed to the report below.
  adr.apollo.SetOrder(5);  // SPLZ: "       PLZ      "
  ASSERT_EQ(ApplyAuswahl(adr.apollo, &termin.apollo, a.Auswahl), 500u);
  const std::vector<TAdrListRow> rows = ReadAdrListRows(adr.table);
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_TRUE(adr.table.Bof());  // the table is back on its first record
  // Postcodes have five digits each, so comparing them as text is comparing them as numbers.
  for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_LE(rows[i - 1].PLZ, rows[i].PLZ);

  TAdrRepForm rep({"Heizung Sanitär Huber GmbH, Miesbach", a.Auswahl.Lines, kSortTabCaptions[4]}, rows);
  // Rounds up: at 40 rows a page, say, 539 / 40 gives 13 pages, where 500 / 40 would lose the last
  // 20 rows.
  EXPECT_EQ(rep.PageCount(), (500 + kRowsPerPage - 1) / kRowsPerPage);
  const std::string pdf = tmp_.path() + "/liste.pdf";
  ASSERT_TRUE(rep.PrintPdf(QString::fromStdString(pdf)));
  const std::string text = PdfText(pdf);

  // Address 0 is a customer in Straßlach, so its firm name must survive the selection; no other
  // firm name ends in a lone 0.
  for (const char* s : {"Heizung Sanitär Huber GmbH, Miesbach", "Kunden-Stamm", "Seite", "Auswahlbedingungen:",
                        "Adr.-Art = Kunde", "sortiert nach", "PLZ", "500", "Positionen", "Kd-Nr", "Firma", "Name",
                        "Anschrift", "Ansprechpartner", "Telefon", "Fax", "Bäckerei Müller 0", "Hauptstraße",
                        "Straßlach", "Hr. Übel", "Inh. Jörg Weiß"})
    EXPECT_NE(text.find(s), std::string::npos) << s;

  // Every selected number once, in the list's order; the suppliers not at all.
  std::vector<std::string> seen;
  // Blanks or line ends must enclose the number, so postcodes (8....), the four-digit phone
  // numbers and house numbers don't match. Group 2 is the number without its blanks.
  const std::regex nr(R"((^|\s)(2\d{4})(\s|$))");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    for (std::sregex_iterator it(line.begin(), line.end(), nr), end; it != end; ++it) seen.push_back((*it)[2]);
  ASSERT_EQ(seen.size(), 500u);
  // Equal length and equal entries at each position rule out missing, repeated and reordered rows,
  // across page breaks too.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(seen[i], rows[i].KU_NR) << i;
  EXPECT_EQ(text.find("Lieferant"), std::string::npos);
  EXPECT_NE(text.find("Seite " + std::to_string(rep.PageCount())), std::string::npos);
  // The count stands on every page's head.
  std::size_t heads = 0;
  // Searching on from p + 1 finds the next head; the word has to appear exactly once per page.
  for (std::size_t p = text.find("Positionen"); p != std::string::npos; p = text.find("Positionen", p + 1)) ++heads;
  EXPECT_EQ(heads, static_cast<std::size_t>(rep.PageCount()));
}

TEST_F(AdrListPrint, EmptyFirmAndNoSelectionPrintTheHeadOnly) {
  // Rounding up as above would give 0 pages for no rows; the report still has one, for its head.
  TAdrRepForm rep({"", {}, kSortTabCaptions[0]}, {});
  EXPECT_EQ(rep.PageCount(), 1);
  const std::string pdf = tmp_.path() + "/leer.pdf";
  ASSERT_TRUE(rep.PrintPdf(QString::fromStdString(pdf)));
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Kunden-Stamm"), std::string::npos);
  EXPECT_NE(text.find("Kunden-Nr"), std::string::npos);
  EXPECT_NE(text.find("0"), std::string::npos);
}

TEST_F(AdrListPrint, PreviewOpens) {
  adrtest::Set adr(dir_, "ADRESSEN.DBF");
  // The condition lines are only text for the head here: no selection is applied, so the rows are
  // not narrowed to them.
  TAdrRepForm rep({"Heizung Sanitär Huber GmbH", {"PLZ = 8", "Ort = MÜNCHEN"}, kSortTabCaptions[0]},
                  ReadAdrListRows(adr.table));
  auto dlg = rep.Preview(nullptr);
  dlg->resize(900, 1000);
  dlg->show();
  // Lets the preview handle its show, layout and paint events before it is grabbed.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  QDir().mkpath(KELVO_BINARY_DIR "/screenshots");
  EXPECT_TRUE(dlg->grab().save(KELVO_BINARY_DIR "/screenshots/adressen-liste-vorschau.png"));
  dlg->close();
}

}  // namespace
}  // namespace kelvo::address
