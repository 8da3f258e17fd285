#pragma once
// The full-text index of the tables ADRESSEN, DOKUMENT, MATERIAL, LEISTUNG
// and JUMBO: the component TFts on one index file (".TS1" beside the table),
// the normalisation of the texts, the build from the table and the search
// whose hits become the table's visible records.
//
// Entry n of an index belongs to record n of its table. Keep it that way when
// saving: after posting record R, call Replace(text, R) whether the record is
// new or edited; Replace creates the entry when the index does not reach R
// yet (another program appended without indexing, or an earlier save could
// not open the index), where Add would number the entry after the last one
// and shift it off its record. Deleting record R: Delete(R).
//
// NumRecs counts entry slots, deleted ones included, so it equals the table's
// record count until the next pack (after which the index is built anew).
//
// The query language of the index: the normalised search text is split at
// blanks, and a record is a hit when every part occurs somewhere in its
// normalised record text ("schraub verz" finds "Schraube M8 verzinkt").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fts/Fts.h"

namespace xb {
class WorkArea;
}

namespace kelvo {

// A normalised text: Windows-1252 bytes, at most kFtsMaxText of them. Only
// FtsNormalize makes one, so that a text cannot be normalised twice (which
// would change it: "n5n" would become "Nn5nN").
class FtsText {
 public:
  FtsText() = default;
  const std::string& Ansi() const { return ansi_; }
  std::string Utf8() const;
  bool Empty() const { return ansi_.empty(); }
  bool operator==(const FtsText&) const = default;

 private:
  friend FtsText FtsNormalizeAnsi(std::string_view ansi);
  explicit FtsText(std::string ansi) : ansi_(std::move(ansi)) {}
  std::string ansi_;
};

inline constexpr std::size_t kFtsMaxText = 255;

// The normalisation, character by character:
//   "," "." -> "p";  "-" "/" "\" -> "s";  a run of digits is enclosed in "n";
//   ":" -> "p", except before "\": then the character written last is removed
//   and the text ends there (a drive prefix and the path after it drop out);
//   Ä ä -> AE, Ö ö -> OE, Ü ü -> UE, ß -> SS; a-z upper case; everything else
//   as it is. The result is cut to kFtsMaxText bytes.
FtsText FtsNormalizeAnsi(std::string_view ansi);
// The same on UTF-8 text (converted to Windows-1252 first).
FtsText FtsNormalize(std::string_view utf8);

enum class TFtsMode { Search, Update };

// One index handle, opened for one operation and closed right after it.
// Failures never throw: the handle is negative, the results say so, and
// LastError() tells why (German).
class TFts {
 public:
  TFts();
  ~TFts();
  TFts(const TFts&) = delete;
  TFts& operator=(const TFts&) = delete;

  // Creates FILENAME empty (replacing an index there) and opens it for
  // update. Returns the handle: positive, negative on failure.
  int CreateIndex(const std::string& fileName);
  // Opens FILENAME for searching (shared with other programs) or updating
  // (exclusive; waits a while for others). Returns the handle as above.
  int Open(const std::string& fileName, TFtsMode mode);
  int Handle() const { return handle_; }

  // Appends an entry after the last one; returns its number, 0 on failure.
  std::int32_t Add(const FtsText& text);
  std::int32_t Add(std::string_view utf8) { return Add(FtsNormalize(utf8)); }
  // Entry ENTRY gets TEXT (created, with empty entries before it, when the
  // index is shorter). Returns success.
  bool Replace(const FtsText& text, std::int32_t entry);
  bool Replace(std::string_view utf8, std::int32_t entry) { return Replace(FtsNormalize(utf8), entry); }
  bool Delete(std::int32_t entry);
  // Runs the query; returns the number of hits, negative on failure.
  std::int32_t SetQuery(const FtsText& query);
  std::int32_t SetQuery(std::string_view utf8) { return SetQuery(FtsNormalize(utf8)); }
  // The next hit; 0 when there is none left.
  std::int32_t NextRec();
  // Entry slots (see above); 0 when not open.
  std::int32_t NumRecs() const;
  // Whether TEXT matches QUERY, by the predicate of SetQuery. MODE is
  // accepted for the callers' sake; every mode applies the same predicate.
  // Needs no open index.
  bool Verify(const FtsText& text, const FtsText& query, int mode) const;
  // Commits and closes; returns whether every change reached the file.
  // Harmless when closed.
  bool Close();

  bool IsOpen() const { return index_ != nullptr; }
  std::string LastError() const { return lastError_; }

  // Tests switch off syncing and shorten lock waits.
  void SetOptions(const fts::Options& options) { options_ = options; }

 private:
  int Adopt(std::unique_ptr<fts::Index> index, fts::Status status);
  bool Check(bool ok);

  std::unique_ptr<fts::Index> index_;
  int handle_ = -1;
  fts::Options options_;
  std::string lastError_;
};

// The index file of a table: the data file's path with the extension ".TS1".
std::string FtsIndexPath(const std::string& dataFilePath);

// The fields whose texts make a record's text, by the table's file name
// (compared exactly): ADRESSEN.DBF "FA_TITEL" "NAME" "NAME2" "ANSPRECH"
// "ORT"; DOKUMENT.DBF "BETREFF" "TYPUNDNR"; any other "KURZTEXT".
std::vector<std::string> FtsFieldsOf(std::string_view tableFileName);

// The record text of the current record: the fields' values, trailing
// blanks removed, joined by one blank, cut to kFtsMaxText (Windows-1252).
// Throws the engine's error for a field the table lacks.
std::string FtsRecordText(const xb::WorkArea& area, const std::vector<std::string>& fields);

// Builds a new index FILENAME for the table of AREA (as the reorganisation
// does after packing): one entry per record in natural order, entry number
// = record number. PROGRESS receives the progress keys (minus the report
// number, about once per percent of the records). Returns whether the index
// was created and has as many entries as the table has records; the index
// is closed on every path.
bool BuildFtsIndex(xb::WorkArea& area, TFts& fts, const std::vector<std::string>& fields,
                   const std::string& fileName, const std::function<void(int key)>& progress = {});

// The dialogs of the search, behind an interface so that the search runs
// without a screen (tests record the messages).
class FtsMessages {
 public:
  virtual ~FtsMessages() = default;
  // Warning with the buttons Yes and No; true only for Yes.
  virtual bool ConfirmWarning(const std::string& text) = 0;
  // Warning with OK.
  virtual void Warning(const std::string& text) = 0;
  // Information with OK.
  virtual void Information(const std::string& text) = 0;
  // Around the search proper: hourglass on and the table's controls off,
  // then controls on and the cursor back.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
};

// Searches the table of AREA (file name TABLEFILENAME, as the table object
// holds it) for TEXT (UTF-8, normalised here) and makes the hits its visible
// records through the engine's query bits. With VERIFY each hit is checked
// against the record's own text, and a record whose text no longer matches
// is dropped. Returns true when at least one record is visible afterwards;
// otherwise (and when the index cannot be opened) tells "Nichts gefunden.".
// A text of one or two characters asks first; any answer but Yes returns
// false without another message. The engine's errors pass through (the
// index is closed and EndBusy called first).
bool FtsSearch(xb::WorkArea& area, const std::string& tableFileName, TFts& fts, std::string_view text,
               bool verify, FtsMessages& messages);

}  // namespace kelvo
