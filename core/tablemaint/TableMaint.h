#pragma once
// Opening, creating, upgrading and reorganising the tables of the registry,
// and the small table routines of the forms.
//
// A table is always a table set: a db::TTable, a data source on it and a
// db::TApollo on the data source; the routines take the accessor and reach
// the table through it. None of them throws: failures are shown through
// the message boxes of core/ui and reported by the result.
//
// Crash and sharing rules of the maintenance (the suite's other programs
// use the same files at the same time):
//  * A table's files are deleted, renamed or replaced only while this
//    process holds the table exclusively (the engine's exclusive open,
//    which every other open of the suite respects). A table in use
//    elsewhere gets the "wird zur Zeit ... benutzt" box and stays as it is.
//  * A data file is never replaced to make a table open: creating (Ctrl
//    held while a table cannot be opened) happens only when no data file
//    exists.
//  * An upgrade writes the new structure into TEMP.DBF first, copies the
//    old files into "SAVE" with their time stamps, and only then puts the
//    new file in place; a failed copy leaves the old table as it was.
//  * A failed full-text build does not stop the index tags: the tags are
//    built, the failure is shown, and the next open builds the full text
//    again (its file is missing).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/KeIni.h"
#include "core/tables/TableRegistry.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"

namespace kelvo {

class TFts;  // core/fts/Fts16.h

// ---- names

// The table's directory from the main INI: the base directory ("Laufwerk"
// in [Konstanten], default "C:\KELVOWIN") followed by the value of the
// descriptor's IniKey (default: DefaultDir); a value with a drive ("D:\ADR")
// or a Linux path ("/srv/adr") stands alone. A trailing separator is removed.
std::string TableDirectory(const TTableDesc& desc, const TKeIniFile& ini);

// True for a plain file name: not empty, no directory part (no "\", "/",
// ":"), not "." or "..", no control characters and none of <>"|?*. Names
// that come from data (a document key naming its position table) must pass
// this before they become a file name.
bool IsPlainFileName(std::string_view name);

// The Linux path of a file of the table's directory ("ADRESSEN.NSX").
std::string TableFile(const db::TTable& table, std::string_view fileName);
// The table's data file name with another extension (".NSX", ".SMT", ".TS1").
std::string WithExtension(std::string_view fileName, std::string_view ext);

// ---- the routines

// Opens the table of APOLLO from DESC: names (from DESC.Path, or with INI
// from the main INI, else as already set), open, upgrade when the file has
// fewer fields, reorganise when the last tag is missing, the first key
// differs (not only in case), FTS is given and the full-text file of a
// table with full text is missing, or Ctrl and Shift are held; order 1
// and the first record. A table that cannot be opened is reported; with
// Ctrl held and no data file there it is created, indexed and opened.
// Returns whether it is open.
bool OpenTable(db::TApollo& apollo, TFts* fts, const TTableDesc& desc, const TKeIniFile* ini);

// Creates the data file of DESC empty (with its memo file) and opens it.
// An existing data file is never replaced: it is opened as it is. Returns
// whether the table is open.
bool CreateTable(db::TApollo& apollo, const TTableDesc& desc, const TKeIniFile* ini);

// Brings the table to the structure of DESC (missing, narrower or
// less precise fields) through TEMP.DBF, with the old files in "SAVE";
// then reorganises and opens it. Returns whether the table is open after
// an upgrade; false (the table as it was) when nothing needs to change.
bool UpgradeTable(db::TApollo& apollo, TFts* fts, const TTableDesc& desc);

// Packs the table exclusively, builds the full-text index (DESC.HasFullText
// and FTS given) and every tag of DESC anew. Returns whether every step
// succeeded. With INI the names are set first as OpenTable does.
bool Reorganise(db::TApollo& apollo, TFts* fts, const TTableDesc& desc, const TKeIniFile* ini);

// A second, independent table set on the table of APOLLO (same file, type
// and environment), opened, in order 1 (type 6; the ".NT1" index for type
// 4). The members are filled even when the open fails (Table->Active()).
struct TTableSet {
  std::unique_ptr<db::TTable> Table;
  std::unique_ptr<db::TDataSource> DataSource;
  std::unique_ptr<db::TApollo> Apollo;
};
bool OpenSecondCursor(db::TApollo& apollo, TTableSet& out);

// A pick-list item: its text and the key it stands for (at most 7
// characters; empty for the empty item).
struct TStringItem {
  std::string Text;
  std::string Key;
};
using TStringList = std::vector<TStringItem>;

// Fills STRINGS from the table of DESC in index order ORDER: per record the
// key (the first 7 characters of KEYFIELD padded to its width) and the text
// (WITHKEY: key, blank, TEXTFIELD padded; else TEXTFIELD padded); WITHEMPTY
// puts an empty item first. False (STRINGS unchanged) when the table does
// not open.
bool FillStrings(const TTableDesc& desc, int order, const TKeIniFile* ini, std::string_view keyField,
                 std::string_view textField, TStringList& strings, bool withKey, bool withEmpty);

// Deletes the current record, moves to the one that followed it and, with
// FTS, empties the record's full-text entry. A failure (a record locked by
// another user: ELockError) is shown with the standard exception box, or
// given to ONERROR when set (the forms show their own lock message); the
// record and its entry then stay. Returns whether the record was deleted.
bool DeleteRecord(db::TApollo& apollo, TFts* fts,
                  const std::function<void(const std::exception& e)>& onError = {});

// Removes the query and returns to the record that was current.
void ClearFilter(db::TApollo& apollo);

// ---- hooks

// The full-text calls the maintenance needs: by default BuildFtsIndex and
// TFts of core/fts; a test installs others. Without a build hook a
// full-text build fails (and is reported); without a delete hook
// DeleteRecord leaves the index alone.
struct FullTextHooks {
  // Builds the index file PATH (Linux) for the records of AREA, entry n =
  // record n; PROGRESS takes the progress keys (negative numbers).
  std::function<bool(TFts& fts, xb::WorkArea& area, const std::vector<std::string>& fields,
                     const std::string& path, const std::function<void(int key)>& progress)>
      build;
  // Empties entry ENTRY of the index file PATH.
  std::function<bool(TFts& fts, const std::string& path, std::uint32_t entry)> deleteEntry;
};
FullTextHooks SetFullTextHooks(FullTextHooks hooks);

// The fields of a table's full-text record text, by its descriptor name.
std::vector<std::string> FullTextFields(std::string_view tableName);

// Enables or disables the application's main window around a
// reorganisation (the GUI installs it; default: nothing).
std::function<void(bool enabled)> SetMainWindowEnabler(std::function<void(bool enabled)> f);

// Shows the hourglass (true) and the normal cursor again (false) around a
// reorganisation (the GUI installs it; default: nothing).
std::function<void(bool busy)> SetBusyCursorHook(std::function<void(bool busy)> f);

// The messages, as shown.
std::string MsgCannotOpen(std::string_view name, std::string_view dir);
std::string MsgInUse(std::string_view name, std::string_view dir);
std::string MsgBackupFailed();
std::string MsgFullTextFailed(std::string_view name);

}  // namespace kelvo
