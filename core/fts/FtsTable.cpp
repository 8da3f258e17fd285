// The parts of the full-text index that work on the table: record texts,
// the build and the search.
#include <cmath>
#include <filesystem>

#include "core/fts/Fts16.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"

namespace kelvo {

namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

long RoundHalfEven(double v) { return std::lrint(v); }  // the default rounding mode: to nearest, ties to even

}  // namespace

std::string FtsRecordText(const xb::WorkArea& area, const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // An empty field still gets its separator: "Huber", "" and "Wien" are joined with two blanks
    // before "Wien".
    if (i > 0) text += ' ';
    text += TrimRight(area.GetString(area.F(fields[i])));
  }
  // This cuts the raw text; normalising can lengthen it again and then applies the same limit once
  // more.
  if (text.size() > kFtsMaxText) text.resize(kFtsMaxText);
  return text;
}

bool BuildFtsIndex(xb::WorkArea& area, TFts& fts, const std::vector<std::string>& fields,
                   const std::string& fileName, const std::function<void(int key)>& progress) {
  if (fts.CreateIndex(fileName) < 0) {
    // Sets the handle to -1 but keeps the error text, so LastError still tells why the creation
    // failed.
    fts.Close();
    return false;
  }
  bool ok = true;
  try {
    const int oldOrder = area.SetOrder(0);
    area.GoTop();
    const std::uint32_t records = area.RecCount();
    const double step = records / 100.0;
    long counter = 1;
    long report = 1;
    // With 1000 records step is 10 and next is 10. The counter starts at 1, so the first report
    // (-1) comes when record 10 becomes current.
    long next = RoundHalfEven(step);
    while (!area.Eof()) {
      // By record number rather than by position, so that a record the
      // environment hides cannot shift the entries after it.
      const std::uint32_t recno = area.RecNo();
      if (!fts.Replace(FtsNormalizeAnsi(FtsRecordText(area, fields)), static_cast<std::int32_t>(recno))) {
        ok = false;
        // Leaves only the loop, so the old order is still restored and the index closed below.
        break;
      }
      area.Skip(1);
      ++counter;
      if (counter == next) {
        if (progress) progress(static_cast<int>(-report));
        ++report;
        counter = 0;
        // Measured from the current record to the next percent mark, so rounding errors do not add
        // up: with 150 records the marks 1.5, 3 and 4.5 are reported at records 2, 3 and 5 or 4 by
        // the rounding of each distance.
        next = RoundHalfEven(step * static_cast<double>(report) - static_cast<double>(area.RecNo()));
      }
    }
    area.SetOrder(oldOrder);
    // Must come before Close, because a closed TFts reports 0 entries.
    ok = ok && fts.NumRecs() == static_cast<std::int32_t>(records);
  } catch (const std::exception&) {
    ok = false;
  }
  // Closing commits the entries, so a failure here makes the whole build fail even when every
  // Replace succeeded.
  if (!fts.Close()) ok = false;
  return ok;
}

bool FtsSearch(xb::WorkArea& area, const std::string& tableFileName, TFts& fts, std::string_view text,
               bool verify, FtsMessages& messages) {
  // Counted in Windows-1252, where each character is one byte: "Öl" has three bytes in UTF-8 but
  // counts as two. The question is asked only for such short texts.
  if (charset::Utf8ToAnsi(text).size() <= 2 &&
      !messages.ConfirmWarning("Es ist günstiger, mehrere bzw. längere Suchbegriffe zu verwenden.\r\n"
                               "Auswahl trotzdem ausführen?"))
    return false;
  const std::vector<std::string> fields = FtsFieldsOf(tableFileName);
  const std::filesystem::path dataPath(area.Path());
  // The folder comes from the open data file, the name from tableFileName.
  const std::string indexPath =
      (dataPath.parent_path() / std::filesystem::path(tableFileName).replace_extension(".TS1")).string();

  bool result = false;
  if (fts.Open(indexPath, TFtsMode::Search) >= 0) {
    const std::uint32_t records = area.RecCount();
    const std::int32_t entries = fts.NumRecs();
    // A mismatch only warns; the search goes on with the entries there are.
    if (entries != static_cast<std::int32_t>(records))
      messages.Warning("Der Index für die Textsuche\r\nstimmt nicht mehr mit der Datenbank überein.\r\n"
                       "Eine Reorganisation wird empfohlen!\n\r(" +
                       std::to_string(entries) + ", " + std::to_string(records) + ")");
    // Closes the index and ends the busy state on every way out, the
    // engine's exceptions included.
    struct Guard {
      TFts& fts;
      FtsMessages& messages;
      ~Guard() {
        fts.Close();
        // Runs at the end of the block, so the busy state is over before "Nichts gefunden."
        // appears.
        messages.EndBusy();
      }
    } guard{fts, messages};
    messages.BeginBusy();
    area.SetQuery("");
    area.SetQueryBit(1, false);  // starts an empty hit set
    // Verifying jumps from record to record, which is done in natural order; without it the table
    // is not moved during the loop and keeps its order.
    const int oldOrder = verify ? area.SetOrder(0) : area.Order();
    bool success = false;
    const FtsText query = FtsNormalize(text);
    if (fts.SetQuery(query) > 0) {
      for (std::int32_t r; (r = fts.NextRec()) > 0;) {
        const auto recno = static_cast<std::uint32_t>(r);
        if (recno > records) continue;  // an entry without a record cannot be shown
        // Set for every hit within the table and taken back below when the record's own text no
        // longer matches.
        area.SetQueryBit(recno, true);
        if (!verify) {
          success = true;
          continue;
        }
        area.GoTo(recno);
        // The record text is built and normalised as in BuildFtsIndex, so an unchanged record
        // compares equal to its entry.
        if (fts.Verify(FtsNormalizeAnsi(FtsRecordText(area, fields)), query, 2))
          success = true;
        else
          area.SetQueryBit(recno, false);
      }
    }
    // Releases the index as soon as the hits are read; the guard's second Close then finds nothing
    // to do.
    fts.Close();
    if (verify) area.SetOrder(oldOrder);
    area.GoTop();
    // Bof and Eof together after GoTop mean that no record is visible, which can be so even though
    // hits were found.
    result = success && !(area.Bof() && area.Eof());
  }
  if (!result) messages.Information("Nichts gefunden.");
  return result;
}

}  // namespace kelvo
