#pragma once
// The synchronous data services: requests 3075 - 3083, 3095 and 3096, which
// the suite's programs send to read and change single records without a
// form. Each routine works on a context (the cached table sets, the main INI,
// the engine settings) and answers the message result.
//
// The sender waits inside SendMessage while a routine runs, so no routine
// shows anything: every failure (a nil record, a key of the wrong length, a
// table that cannot be opened, a key not found, an engine error, a lock held
// by another program) answers 0. A table that cannot be opened or an engine
// error leaves one line on standard error, after the opener's own message
// text: "QUELM <request>: Tabelle <name>, <Linux path>: <reason>", the reason
// one of "nicht gefunden", "keine Berechtigung", "beschädigt", "gesperrt"
// (see core/tablemaint/OpenFault.h). A record is written back only when the request
// succeeds (ReadPosition zeroes it once its key is valid and the table open),
// and then only its fields: the ranges the older records leave unused keep
// the caller's bytes.
//
// Keys are built from the Windows-1252 bytes of the records' s[n] strings: a
// text "padded to n" is the text with blanks appended and cut to n bytes.
// Every key sought on an UPPER(...) tag is upper-cased first, so that a
// lower-case key finds its row and the order list never gets a second row
// for one key.
//
// Threads: the GUI thread of the hidden window, one request at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/service/Quelmain.h"
#include "core/tables/TableRegistry.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/win16/Types.h"

namespace kelvo {
class TFts;
class TKeIniFile;
}  // namespace kelvo

namespace kelvo::sync {

// The eight cached table sets, in slot order.
enum SetIndex : int {
  kSetAdressen = 0,
  kSetFloskel = 1,
  kSetMaterial = 2,
  kSetLeistung = 3,
  kSetJumbo = 4,
  kSetJumboPos = 5,  // a second cursor on JUMBO
  kSetDokument = 6,
  kSetBestell = 7,
};
const TTableDesc& DescOfSet(int set);
// Seconds a set stays open after its last use (the idle timer counts down).
inline constexpr uint16_t kSetIdleSeconds = 10;

// One cached table set: table, data source and accessor, linked. Destroying
// it frees the accessor, then the source, then closes and frees the table.
class TableSet : public CachedTableSet {
 public:
  TableSet();
  ~TableSet() override;
  db::TTable Table;
  db::TDataSource Source;
  db::TApollo Apollo;
};

// Opens SET's table for DESC with the full-text component FTS (nullptr for
// the tables without full text). Throws when the table cannot be opened;
// leaves order 1 current.
using TableOpener =
    std::function<void(TableSet& set, const TTableDesc& desc, const TKeIniFile* mainIni, TFts* fts)>;

// A long text handed over in a new global block: the memo MEMOFIELD of the
// current row of SET, or, when it is empty, the text of FALLBACKFIELD.
// FORMATTED asks for a formatted document instead of plain text. Sets
// ISFORMATTED to what the block holds; returns the handle, 0 for none.
using MemoTextFn = std::function<uint16_t(TableSet& set, const char* memoField, const char* fallbackField,
                                          bool formatted, bool& isFormatted)>;

// Removes entry RECNO from the full-text index beside SET's table.
using FtsDeleteFn = std::function<void(TableSet& set, const TTableDesc& desc, std::uint32_t recno)>;

// The table maintenance's OpenTable (which creates, upgrades and
// reorganises as needed), with its message boxes going to standard error:
// a sent request shows nothing.
void DefaultOpenTable(TableSet& set, const TTableDesc& desc, const TKeIniFile* mainIni, TFts* fts);
// The long-text hook of a program without the text control (the long-text
// routines live in a GUI library): the memo's bytes as stored with a
// terminating zero, counted as plain text; an empty memo gives an 80-byte
// block with at most 79 characters of the fallback field, trimmed.
uint16_t PlainMemoText(TableSet& set, const char* memoField, const char* fallbackField, bool formatted,
                       bool& isFormatted);
// The hook every context starts with (QUELM installs the long-text
// routines of the text component here before the first request); an empty
// function restores PlainMemoText.
void SetDefaultMemoText(MemoTextFn hook);
// Deletes the entry in "<table>.TS1" beside the table, when that file exists.
void DeleteFtsEntry(TableSet& set, const TTableDesc& desc, std::uint32_t recno);

class SyncContext {
 public:
  // SETS: the hidden window's slots (or a test's). The opener, long-text
  // and full-text hooks start with the defaults above.
  explicit SyncContext(std::span<TableSetSlot, kTableSetCount> sets);
  ~SyncContext();

  std::span<TableSetSlot, kTableSetCount> Sets;
  // The main INI in force; nullptr: the defaults. Tables already open keep
  // their directories: the hidden window releases its sets when 3029
  // switches the INI.
  const TKeIniFile* MainIni = nullptr;
  TableOpener Open;
  MemoTextFn MemoText;
  FtsDeleteFn FtsDelete;

  // The shared engine settings, created on first use.
  db::TApolloEnv* Env() const { return env_.get(); }
  // The full-text component handed to the opener of the tables with full
  // text.
  TFts& Fts1() { return *fts_; }

  // Steps before every request on SET: renew its idle count (the document
  // set: 0, the caller sets 10 at the end), create and link what is missing,
  // set the engine environment, open the table when closed. Throws when
  // the table cannot be opened.
  TableSet& Use(int set);
  // The set when it exists and its table is open (tests), else nullptr.
  TableSet* Existing(int set) const;

 private:
  std::unique_ptr<db::TApolloEnv> env_;
  std::unique_ptr<TFts> fts_;
};

// Each routine: RECORD is the caller's record (empty span: nil), at least
// the record's size, filled in place on success. Returns the message result.
win16::LRESULT ReadAdresse(SyncContext& ctx, std::span<uint8_t> record);       // 3075
win16::LRESULT ReadFloskel(SyncContext& ctx, std::span<uint8_t> record);       // 3076
win16::LRESULT ReadAltMaterial(SyncContext& ctx, std::span<uint8_t> record);   // 3077
win16::LRESULT ReadAltLeistung(SyncContext& ctx, std::span<uint8_t> record);   // 3078
win16::LRESULT ReadAltJumbo(SyncContext& ctx, std::span<uint8_t> record);      // 3079
win16::LRESULT ReadAltJumboPos(SyncContext& ctx, std::span<uint8_t> record);   // 3080

enum class LongText { None, Plain, Formatted };
// 3081 (WParam non-zero: LongText::Plain) and the supplier-CD import
// (LongText::Formatted).
win16::LRESULT ReadPosition(SyncContext& ctx, std::span<uint8_t> record, LongText longText);

// 3082 / 3083. KEY: the raw bytes of the caller's document key (nullopt:
// nil). ReadDokument answers the handle of a new shared 412-byte block.
win16::LRESULT ReadDokument(SyncContext& ctx, const std::optional<std::string>& key);
win16::LRESULT DeleteDokument(SyncContext& ctx, const std::optional<std::string>& key);

win16::LRESULT AddBestellEintrag(SyncContext& ctx, std::span<uint8_t> record);  // 3095
// 3096: LPARAM holds a string[3] in its four bytes (length in the low byte).
win16::LRESULT DeleteBestellung(SyncContext& ctx, uint32_t lparam);

// The key 3082 / 3083 seek under order 1 (ID character of the type whose
// letter the key begins with, then the upper-cased key with a blank, cut to
// 8), Windows-1252; nullopt when the key has the wrong length or no type
// letter matches.
std::optional<std::string> DokumentSeekKey(std::string_view key);

// Puts the routines into the request service's registry, each reading and
// filling the record behind the request's far pointer. The context of the
// hidden window is made on the first request and follows its main INI.
void RegisterSyncServices(ServiceRegistry& registry);
// The context those handlers use for FORM: for the other users of the same
// sets (the document header store and the journal transfer on the document
// set, the supplier-CD import on the material set with ReadPosition).
SyncContext& ServiceContext(THiddenMainForm& form);

}  // namespace kelvo::sync
