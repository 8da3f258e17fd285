/*
 * Opens, creates, reorganises and upgrades database tables, and adds helpers for second cursors,
 * string lists, record deletion and filters. OpenTable is the main path: it sets names, opens the
 * table, and calls UpgradeTable or ReorganiseImpl when structure or index do not fit. UpgradeTable
 * copies the records into TEMP.DBF, swaps the files and then lets ReorganiseImpl build the index.
 * ReorganiseImpl needs exclusive use and hands the table back in shared mode. Failures are mostly
 * shown in message boxes and reported as false. Full-text calls, busy cursor and main window go
 * through process-wide hooks.
 */
#include "core/tablemaint/TableMaint.h"

#include <cmath>
#include <utility>

#include "core/fts/Fts16.h"
#include "core/helpers/CopyFileKeepTime.h"
#include "core/money/Money.h"
#include "core/tablemaint/Gaugform.h"
#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/Input.h"
#include "platform/xbase/Engine.h"
#include "platform/xbase/Lock.h"

namespace kelvo {

namespace {

constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kPropNil = 1009;

bool KeyHeld(int vk) { return win16::IsKeyDown(win16::GetKeyState(vk)); }

// The full-text library's own calls, unless a test installs others.
FullTextHooks DefaultHooks() {
  FullTextHooks h;
  h.build = [](TFts& fts, xb::WorkArea& area, const std::vector<std::string>& fields, const std::string& path,
               const std::function<void(int)>& progress) { return BuildFtsIndex(area, fts, fields, path, progress); };
  // The number passed as entry is the record number, as DeleteRecord calls it.
  h.deleteEntry = [](TFts& fts, const std::string& path, std::uint32_t entry) {
    if (fts.Open(path, TFtsMode::Update) < 0) return false;
    const bool ok = fts.Delete(static_cast<std::int32_t>(entry));
    // Close stands first in the expression so that it also runs when the delete failed; the result
    // is true only when both worked.
    return fts.Close() && ok;
  };
  return h;
}

// A function-local static is built at its first use, so a hook can be installed from any start-up
// code without depending on the order of initialisation.
FullTextHooks& Hooks() {
  static FullTextHooks h = DefaultHooks();
  return h;
}

// Empty until SetMainWindowEnabler fills it; EnableMainWindow then does nothing.
std::function<void(bool)>& MainWindowEnabler() {
  static std::function<void(bool)> f;
  return f;
}

void EnableMainWindow(bool on) {
  if (MainWindowEnabler()) MainWindowEnabler()(on);
}

std::function<void(bool)>& BusyCursor() {
  static std::function<void(bool)> f;
  return f;
}

void SetBusy(bool on) {
  if (BusyCursor()) BusyCursor()(on);
}

std::string Upper(std::string_view s) { return charset::AnsiUpper(s); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && charset::SameTextAnsi(s.substr(0, prefix.size()), prefix);
}

// The size test keeps a lone "/" whole, while "C:\DATEN\" becomes "C:\DATEN".
std::string StripTrailingSeparator(std::string s) {
  while (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

std::string JoinDir(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '\\' || dir.back() == '/') return dir + std::string(name);
  // Only a directory with slashes and no backslash counts as a Linux path: "/srv/kelvo" is joined
  // with "/", but "C:" or "C:\DATEN" with a backslash.
  const bool linux = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  return dir + (linux ? "/" : "\\") + std::string(name);
}

// Cuts at the last dot only, so "A.B.DBF" gives "A.B"; a name without a dot comes back whole.
std::string BaseName(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

// The descriptor as one call uses it: OpenTable renames a copy after Path.
struct Desc {
  TTableDesc d;
  std::string name;
  explicit Desc(const TTableDesc& in) : d(in), name(in.Name ? in.Name : "") {}
};

// Sets directory, file name and type on the table object before it is
// opened. False when DESC.Path names no plain file.
bool SetNames(db::TTable& t, Desc& desc, const TKeIniFile* ini) {
  // Path counts only while the table object has neither directory nor name. A table that was named
  // before takes the INI branch, or with no INI keeps its names untouched.
  if (desc.d.Path && *desc.d.Path && t.DatabaseName().empty() && t.TableName().empty()) {
    const std::string path = desc.d.Path;
    const std::string file = dos::ExtractFileName(path);
    if (!IsPlainFileName(file)) return false;
    t.SetDatabaseName(StripTrailingSeparator(dos::ExtractFilePath(path)));
    t.SetTableName(file);
    t.SetTableType(desc.d.TableType);
    // From here on messages and the choice of full-text fields follow the file's name, not the
    // descriptor's.
    desc.name = BaseName(file);
  } else if (ini) {
    t.SetDatabaseName(TableDirectory(desc.d, *ini));
    t.SetTableName(desc.name + ".DBF");
    t.SetTableType(desc.d.TableType);
  }
  return true;
}

void SetNilProperty(db::TApollo& apollo) {
  try {
    apollo.SetSystemProperty(kPropNil, xb::Value{});
  } catch (const std::exception&) {
    // no table linked yet: nothing to set
  }
}

void SelectOrder1(db::TApollo& apollo) {
  if (apollo.Table().Active() && apollo.OrderCount() >= 1) apollo.SetOrder(1);
}

void FirstRecord(db::TTable& t) {
  if (t.Active()) t.First();
}

// Switches the bound controls off for a scope. The destructor switches them on again on every way
// out, early returns and exceptions included.
class ControlsOff {
 public:
  explicit ControlsOff(db::TTable& t) : t_(t) { t_.DisableControls(); }
  ~ControlsOff() { t_.EnableControls(); }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  db::TTable& t_;
};

std::string DataPath(const db::TTable& t) { return TableFile(t, t.TableName()); }

// Proves exclusive use with the engine's exclusive open (without the index,
// which may be damaged or of another structure) and, while it is held,
// deletes the index file. Throws the data-set errors: EDatabaseError 11025
// when someone else has the table open, EDBEngineError 11011 when the data
// file cannot be opened.
void DeleteIndexExclusively(const db::TTable& t) {
  // Shares the table's engine environment when it has one, so that the raw open works under the
  // same settings; otherwise a fresh one is made for this call.
  auto env = t.Environment() ? t.Environment() : std::make_shared<xb::Environment>();
  xb::WorkArea raw(env);
  xb::OpenOptions opt;
  opt.exclusive = true;
  opt.openIndex = false;
  db::EngineCall([&] { raw.Open(DataPath(t), opt); });
  const std::string nsx = TableFile(t, WithExtension(t.TableName(), ".NSX"));
  // Deleted while RAW still holds the table, so nobody else can have it open with this index.
  if (dos::FileExists(nsx)) dos::DeleteFile(nsx);
  raw.Close();
}

std::vector<xb::FieldDef> FieldDefsOf(const TTableDesc& d) {
  std::vector<xb::FieldDef> fields;
  for (int i = 0; i < d.FieldCount; ++i) {
    xb::FieldDef f;
    f.name = d.Fields[i].Name;
    f.type = d.Fields[i].FieldType;
    f.len = d.Fields[i].Width;
    f.dec = d.Fields[i].DecimalPlaces;
    fields.push_back(f);
  }
  return fields;
}

// Creates the files of D at the table's names. REPLACE: the caller holds
// the right to the names (the work file TEMP.DBF under the old table's
// exclusive lock); otherwise an existing data file is left alone.
void CreateFiles(const db::TTable& t, const TTableDesc& d, bool replace) {
  const std::string path = DataPath(t);
  // Returns before the index is touched: an existing table keeps its .NSX together with its data
  // file.
  if (!replace && dos::FileExists(path)) return;
  const std::string nsx = TableFile(t, WithExtension(t.TableName(), ".NSX"));
  // An index left from an earlier file of this name would not match the new, empty table.
  if (dos::FileExists(nsx)) dos::DeleteFile(nsx);
  db::EngineCall([&] { xb::CreateTable(path, FieldDefsOf(d)); });
}

// Makes a closed set with the same directory, name and type as LIKE. The caller can still change
// the name or the exclusive switch before opening, as UpgradeTable does for TEMP.DBF.
std::unique_ptr<TTableSet> NewTableSet(db::TApollo& like) {
  auto set = std::make_unique<TTableSet>();
  set->Table = std::make_unique<db::TTable>();
  set->DataSource = std::make_unique<db::TDataSource>();
  set->Apollo = std::make_unique<db::TApollo>();
  const db::TTable& t = like.Table();
  set->Table->SetDatabaseName(t.DatabaseName());
  set->Table->SetTableName(t.TableName());
  set->Table->SetTableType(t.TableType());
  set->DataSource->SetDataSet(set->Table.get());
  set->Apollo->SetDataSource(set->DataSource.get());
  if (like.ApolloEnv()) set->Apollo->SetApolloEnv(like.ApolloEnv());
  return set;
}

// Opens a second set; throws what the open throws.
void OpenSet(TTableSet& set, bool exclusive) {
  set.Table->SetExclusive(exclusive);
  SetNilProperty(*set.Apollo);
  set.Table->Open();
  // Type 4 keeps its index in separate files that must be opened by name; for the other types it
  // is enough to select order 1 if there is one.
  if (set.Table->TableType() == 4) {
    set.Apollo->SetTranslate(true);
    set.Apollo->OpenNtx(TableFile(*set.Table, WithExtension(set.Table->TableName(), ".NT1")));
    set.Apollo->SetOrder(1);
  } else {
    SelectOrder1(*set.Apollo);
  }
}

// Turns every standard exception into false, so that ReorganiseImpl can go on to the tags after a
// failed full text.
bool BuildFullText(db::TApollo& apollo, TFts& fts, const Desc& desc, TGaugeForm* gauge) {
  if (!Hooks().build) return false;
  db::TTable& t = apollo.Table();
  const std::string path = TableFile(t, WithExtension(t.TableName(), ".TS1"));
  auto progress = [gauge](int key) {
    if (!gauge) return;
    auto k = static_cast<std::uint16_t>(key);
    gauge->FormKeyDown(k);
  };
  try {
    return Hooks().build(fts, t.Cursor(), FullTextFields(desc.name), path, progress);
  } catch (const std::exception&) {
    return false;
  }
}

// TAGSBUILT (optional) tells whether every tag was built, even when the
// full text failed.
bool ReorganiseImpl(db::TApollo& apollo, TFts* fts, Desc& desc, const TKeIniFile* ini, int depth,
                    bool* tagsBuilt = nullptr);

// The Ctrl path of a table that cannot be opened: create it (only when no
// data file is there), index it and open it.
void CreateOnRequest(db::TApollo& apollo, TFts* fts, Desc& desc, int depth) {
  db::TTable& t = apollo.Table();
  // DEPTH ends the recursion: ReorganiseImpl, called below with depth 1, may come back here after
  // a failed open and then returns at once.
  if (!KeyHeld(kVkControl) || depth > 0) return;
  if (dos::FileExists(DataPath(t))) return;  // never replaced to make it open
  if (!CreateTable(apollo, desc.d, nullptr)) return;
  ReorganiseImpl(apollo, fts, desc, nullptr, depth + 1);
  // The table was open after CreateTable, so a successful reorganisation has reopened it. It is
  // closed here only after a failure, and then one plain open is tried.
  if (!t.Active()) {
    try {
      SetNilProperty(apollo);
      t.Open();
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
  }
  SelectOrder1(apollo);
  FirstRecord(t);
}

// Closes the table, deletes its index under exclusive use, opens it exclusively, packs it, and
// builds full text and tags. It is reopened in shared mode only if it was open on entry. After an
// exception it is left closed, unless CreateOnRequest opens it, so callers check Active().
bool ReorganiseImpl(db::TApollo& apollo, TFts* fts, Desc& desc, const TKeIniFile* ini, int depth,
                    bool* tagsBuilt) {
  if (tagsBuilt) *tagsBuilt = false;
  db::TTable& t = apollo.Table();
  const bool wasOpen = t.Active();
  t.Close();
  if (ini && !SetNames(t, desc, ini)) return false;
  t.SetExclusive(true);

  std::unique_ptr<TGaugeForm> gauge;
  bool mainDisabled = false;
  bool controlsOff = false;
  // Can run twice: if the reopening after a successful run throws, the handler calls it again, and
  // the cleared flags and empty gauge make the second pass harmless. The gauge hook goes first
  // because it holds a raw pointer to the form destroyed below.
  auto undo = [&] {
    apollo.SetGaugeHook({});
    if (mainDisabled) EnableMainWindow(true);
    mainDisabled = false;
    if (gauge) gauge->Close();
    gauge.reset();
    GaugeForm = nullptr;
    if (controlsOff) t.EnableControls();
    controlsOff = false;
  };
  // Exclusive use ends with the close (the switch cannot change while open).
  auto closeShared = [&] {
    t.Close();
    t.SetExclusive(false);
  };

  bool ok = false;
  try {
    SetBusy(true);
    // Comes before the open so that the table does not meet a damaged or outdated index.
    DeleteIndexExclusively(t);
    SetNilProperty(apollo);
    t.Open();
    t.DisableControls();
    controlsOff = true;

    gauge = MakeGaugeForm();
    GaugeForm = gauge.get();
    gauge->SetLabels(
        "Aus der Datenbank werden gelöschte Datensätze endgültig entfernt, und die Indexdateien werden neu "
        "angelegt.",
        t.TableName());
    EnableMainWindow(false);
    mainDisabled = true;
    gauge->Show();
    TGaugeForm* g = gauge.get();
    apollo.SetGaugeHook([g](int percent) { g->Report(percent); });
    // Scales the progress bar to the number of steps: three tags and a full text without a memo
    // give 3 + 1 + 0 + 1 = 5 phases.
    gauge->PhaseCount = desc.d.TagCount + (desc.d.HasFullText ? 1 : 0) + (desc.d.HasMemo ? 1 : 0) + 1;

    // Packing renumbers the records, and full-text entries are addressed by record number, so the
    // full text has to be built after this step.
    apollo.Pack();

    bool fullTextOk = true;
    if (desc.d.HasFullText && fts) fullTextOk = BuildFullText(apollo, *fts, desc, g);

    // The tags are built even when the full text failed: a table without
    // its tags is of no use to the forms, the full text is only a search.
    ok = true;
    // Stops at the first tag that fails, since OK is part of the loop condition.
    for (int i = 0; i < desc.d.TagCount && ok; ++i) {
      const TTagDesc& tag = desc.d.Tags[i];
      ok = apollo.CreateTag(tag.Name, tag.KeyExpr, tag.Unique, tag.Condition ? tag.Condition : "") > 0;
    }
    // Taken before the full-text result is mixed in, so that UpgradeTable can tell a table without
    // tags from one that lacks only its text search.
    if (tagsBuilt) *tagsBuilt = ok;
    if (!fullTextOk) ui::ErrorBox(MsgFullTextFailed(desc.name));
    ok = ok && fullTextOk;

    undo();
    closeShared();
    if (wasOpen) {
      SetNilProperty(apollo);
      t.Open();
    }
    SetBusy(false);
  } catch (const db::EDBEngineError& e) {
    // The busy cursor is reset and the main window enabled before any box appears, so the user can
    // answer it normally.
    SetBusy(false);
    undo();
    closeShared();
    if (e.ErrorCode() == xb::kErrOpen) {
      ui::ErrorBox(MsgCannotOpen(desc.name, t.DatabaseName()));
      CreateOnRequest(apollo, fts, desc, depth);
    } else {
      ui::ShowException(e);
    }
    return false;
  } catch (const std::exception&) {
    SetBusy(false);
    undo();
    closeShared();
    ui::ErrorBox(MsgInUse(desc.name, t.DatabaseName()));
    return false;
  }
  return ok;
}

// Whether the file of OLD needs the structure of D.
bool NeedsUpgrade(const xb::WorkArea& old, const TTableDesc& d) {
  // Fewer fields always mean an upgrade, more fields never do. With equal counts, each wanted
  // field must exist by name and be at least as wide: an old width of 5 against a wanted 8 gives
  // true, 10 against 8 does not. A differing type alone is not a reason.
  if (old.FieldCount() < d.FieldCount) return true;
  if (old.FieldCount() > d.FieldCount) return false;
  for (int i = 0; i < d.FieldCount; ++i) {
    const int k = old.FieldIndex(d.Fields[i].Name);
    if (k < 0) return true;
    if (old.Field(k).len < d.Fields[i].Width) return true;
    if (old.Field(k).dec < d.Fields[i].DecimalPlaces) return true;
  }
  return false;
}

// Maps an old field name to its name in the new structure; names without a rule come back
// unchanged and are looked up as they are.
std::string TargetName(std::string_view table, const std::string& oldName) {
  const std::string n = Upper(oldName);
  if (table == "MATERIAL") {
    if (n == "LOHNSATZ") return "LOHNSATZ1";
  } else if (table == "LEISTUNG" || table == "JUMBO") {
    if (n == "MATVK") return "MATVK1";
    // The numbers shift by one because MATVK takes the first place: VK_GR1 becomes MATVK2 and
    // VK_GR2 becomes MATVK3.
    if (n == "VK_GR1") return "MATVK2";
    if (n == "VK_GR2") return "MATVK3";
    if (n == "LOHNSATZVK") return "LOHNSATZ1";
  }
  return oldName;
}

// Holds names of the new structure, as MapFields looks them up after renaming: an old VK_GR1 is
// checked as MATVK2.
constexpr std::string_view kEuroList =
    "MATEK;MATVK;MATVK1;MATVK2;MATVK3;LOHNSATZEK;LOHNSATZ1;LOHNSATZ2;LOHNSATZ3;LOHNEK;LOHNVK;LOHNVK1;LOHNVK2;"
    "LOHNVK3;GEREK;GERVK";

// One field to copy, as column numbers in the old and the new table. MapFields keeps only entries
// with a target, so TO is valid in CopyRecord; a EUROTWIN of -1 means there is nothing to compute.
struct FieldMap {
  int from = -1;
  int to = -1;
  bool zeroPad = false;  // ADRESSEN: an old 5-wide number that became 8 wide
  int euroTwin = -1;     // the EUR twin to compute from this DM field
};

// Resolves all names once before the copy, so that CopyRecord works with column numbers for every
// record.
std::vector<FieldMap> MapFields(const xb::WorkArea& old, const xb::WorkArea& neu, std::string_view table) {
  const bool euroTable = table == "MATERIAL" || table == "LEISTUNG" || table == "JUMBO" || table == "AUFTRPOS";
  std::vector<FieldMap> map;
  for (int i = 0; i < old.FieldCount(); ++i) {
    const xb::FieldDef& of = old.Field(i);
    FieldMap m;
    m.from = i;
    m.to = neu.FieldIndex(TargetName(table, of.name));
    // A field that the new structure no longer has is dropped; its values remain in the copy under
    // SAVE.
    if (m.to < 0) continue;
    const xb::FieldDef& nf = neu.Field(m.to);
    // By name only: the field that keeps its name and grew from 5 to 8.
    m.zeroPad = table == "ADRESSEN" && of.type == 'C' && nf.type == 'C' && of.len == 5 && nf.len == 8;
    if (euroTable && of.type == 'N' && of.dec > 0 && nf.type == 'N' &&
        kEuroList.find(Upper(nf.name)) != std::string_view::npos && m.to + 1 < neu.FieldCount()) {
      const xb::FieldDef& twin = neu.Field(m.to + 1);
      // The twin is the numeric field directly behind the DM field. If the old table already has
      // it, its own map entry copies the stored value, and computing it here would overwrite that.
      if (twin.type == 'N' && old.FieldIndex(twin.name) < 0) m.euroTwin = m.to + 1;
    }
    map.push_back(m);
  }
  return map;
}

// Each field has its own try block, so one value that does not fit costs that field and not the
// whole record.
void CopyRecord(const xb::WorkArea& old, xb::WorkArea& neu, const std::vector<FieldMap>& map) {
  for (const FieldMap& m : map) {
    const xb::FieldDef& of = old.Field(m.from);
    const xb::FieldDef& nf = neu.Field(m.to);
    try {
      // Fields of different types go across as text. Two memo fields of different kinds are exempt
      // and reach the memo branch below.
      if (of.type != nf.type && !(xb::IsMemoField(of) && xb::IsMemoField(nf))) {
        neu.SetString(m.to, old.GetString(m.from));
        continue;
      }
      switch (of.type) {
        case 'C': {
          std::string raw = old.GetRaw(m.from);
          // Fills the old 5 characters up to the new width of 8: "12345" becomes "00012345".
          if (m.zeroPad) raw = "000" + raw;
          neu.SetRaw(m.to, raw);
          break;
        }
        case 'D': neu.SetDate(m.to, old.GetDate(m.from)); break;
        case 'L': neu.SetLogical(m.to, old.GetLogical(m.from)); break;
        case 'N': {
          const double v = old.GetNumber(m.from);
          if (of.dec > 0) {
            neu.SetNumber(m.to, v);
            if (m.euroTwin >= 0) neu.SetNumber(m.euroTwin, DMToEuro(v));
          } else {
            // A field without decimals is copied as a whole number; the cast cuts off any fraction
            // towards zero.
            neu.SetNumber(m.to, static_cast<double>(static_cast<long long>(v)));
          }
          break;
        }
        default:
          // Empty memos are skipped, so nothing is written to the memo file for them. A type
          // without a branch here leaves the new field empty.
          if (xb::IsMemoField(of) && old.MemoLength(m.from) > 0) neu.SetMemo(m.to, old.GetMemo(m.from));
          break;
      }
    } catch (const xb::EngineError&) {
      // a value the new field cannot take stays empty, as a missing field does
    }
  }
}

// Copies rather than moves: the source stays in place until UpgradeTable replaces it. A missing
// source counts as success because there is nothing to back up.
bool MoveIntoSave(const db::TTable& t, const std::string& fileName) {
  const std::string src = TableFile(t, fileName);
  if (!dos::FileExists(src)) return true;
  const std::string saveDir = TableFile(t, "SAVE");
  dos::CreateDir(saveDir);  // an existing directory is fine
  return CopyFileKeepTime(src, JoinDir(saveDir, fileName), false);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string TableDirectory(const TTableDesc& desc, const TKeIniFile& ini) {
  const std::string base = ini.ReadString("Konstanten", "Laufwerk", "C:\\KELVOWIN");
  const std::string value = ini.ReadString("Konstanten", desc.IniKey ? desc.IniKey : "",
                                           desc.DefaultDir ? desc.DefaultDir : "");
  // A value with a drive is absolute, as the options object reads it.
  const bool absolute = value.find(':') != std::string::npos || (!value.empty() && value[0] == '/');
  // No separator is inserted, so a relative value must begin with its own: "C:\KELVOWIN" and
  // "\DATEN" give "C:\KELVOWIN\DATEN", while "D:\DB\" stands alone and becomes "D:\DB".
  return StripTrailingSeparator(absolute ? value : base + value);
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Read as unsigned because umlauts are bytes above 0x7F; as signed values they would be negative
  // and fail the test for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      // Rejecting separators and the colon keeps the name inside its directory: "..\X.DBF" fails
      // here on the backslash.
      case '\\': case '/': case ':': case '<': case '>': case '"': case '|': case '?': case '*': return false;
      default: break;
    }
  }
  return true;
}

// Joins the table's directory with the name and converts the result from DOS to Linux form; the
// file operations of this unit get their paths this way.
std::string TableFile(const db::TTable& table, std::string_view fileName) {
  return dos::ToLinux(JoinDir(table.DatabaseName(), fileName));
}

// EXT brings its own dot: "ADRESSEN.DBF" with ".NSX" gives "ADRESSEN.NSX".
std::string WithExtension(std::string_view fileName, std::string_view ext) { return BaseName(fileName) + std::string(ext); }

std::string MsgCannotOpen(std::string_view name, std::string_view dir) {
  return "Die " + std::string(name) + "-Datenbank im Pfad " + std::string(dir) +
         " kann nicht geöffnet werden. Wenn es sich um einen Netzwerkpfad handelt, überprüfen Sie bitte die "
         "Verbindung zum Server bzw. schalten Sie ihn ein!";
}

std::string MsgInUse(std::string_view name, std::string_view dir) {
  return "Die " + std::string(name) + "-Datenbank im Pfad " + std::string(dir) +
         " wird zur Zeit von einem anderen Anwender oder einer anderen KELVO-Komponente benutzt. Schließen Sie "
         "alle anderen KELVO-Komponenten, bevor Sie diese Funktion ausführen!";
}

std::string MsgBackupFailed() {
  return "Fehler beim Erstellen der Sicherheitskopie.\r\nEventuell ist die Datenbank noch in Benutzung.";
}

std::string MsgFullTextFailed(std::string_view name) {
  return "Der Index für die Textsuche der " + std::string(name) +
         "-Datenbank konnte nicht angelegt werden. Die übrigen Indexdateien wurden neu angelegt.";
}

// Replaces both hooks at once and returns the old pair for restoring later. A hook left empty
// switches its step off: BuildFullText then reports failure, and DeleteRecord leaves the full text
// alone.
FullTextHooks SetFullTextHooks(FullTextHooks hooks) {
  FullTextHooks prev = std::move(Hooks());
  Hooks() = std::move(hooks);
  return prev;
}

std::function<void(bool)> SetBusyCursorHook(std::function<void(bool)> f) {
  auto prev = std::move(BusyCursor());
  BusyCursor() = std::move(f);
  return prev;
}

std::function<void(bool)> SetMainWindowEnabler(std::function<void(bool)> f) {
  auto prev = std::move(MainWindowEnabler());
  MainWindowEnabler() = std::move(f);
  return prev;
}

// The name is compared without regard to case; a table not listed here is indexed by KURZTEXT
// alone.
std::vector<std::string> FullTextFields(std::string_view tableName) {
  if (charset::SameTextAnsi(tableName, "ADRESSEN")) return {"FA_TITEL", "NAME", "NAME2", "ANSPRECH", "ORT"};
  if (charset::SameTextAnsi(tableName, "DOKUMENT")) return {"BETREFF", "TYPUNDNR"};
  return {"KURZTEXT"};
}

// The result is whether the table is open at the end, not whether every step worked: a failed tag
// or full text can still give true.
bool OpenTable(db::TApollo& apollo, TFts* fts, const TTableDesc& descIn, const TKeIniFile* ini) {
  Desc desc(descIn);
  db::TTable& t = apollo.Table();
  if (!SetNames(t, desc, ini)) {
    ui::ErrorBox(MsgCannotOpen(desc.name, t.DatabaseName()));
    return false;
  }
  SetNilProperty(apollo);
  ControlsOff off(t);
  try {
    t.Open();
    // An upgrade reorganises the table itself; its tags are not built a
    // second time in this call (also when only its full text failed).
    bool upgraded = false;
    // Only the field count is compared here, as a cheap first test; UpgradeTable does the full
    // comparison under its exclusive lock.
    if (t.TableType() == 6 && t.Cursor().FieldCount() < desc.d.FieldCount)
      upgraded = UpgradeTable(apollo, fts, desc.d);
    // A failed upgrade can leave the table closed, and the steps below need an open cursor.
    if (t.Active()) {
      if (t.TableType() == 6) {
        SelectOrder1(apollo);
        bool reorganise = false;
        // Tags are numbered from 1, so TagCount asks for the last one; if that is missing, the
        // index is incomplete.
        if (desc.d.TagCount > 0 && apollo.TagName(desc.d.TagCount).empty()) {
          reorganise = true;
        } else if (desc.d.TagCount > 0 && !charset::SameTextUtf8(apollo.OrderKey(1), desc.d.Tags[0].KeyExpr)) {
          reorganise = true;
        } else if (fts && desc.d.HasFullText &&
                   !dos::FileExists(TableFile(t, WithExtension(t.TableName(), ".TS1")))) {
          // Only a table that keeps a full text misses its file: for the
          // others the reorganisation builds none, and every open would
          // reorganise again.
          reorganise = true;
        } else if (KeyHeld(kVkControl) && KeyHeld(kVkShift) && (fts != nullptr) == desc.d.HasFullText) {
          reorganise = true;
        }
        if (reorganise && !upgraded) {
          ReorganiseImpl(apollo, fts, desc, nullptr, 0);
          SelectOrder1(apollo);
        }
      } else if (t.TableType() == 4) {
        apollo.SetTranslate(true);
        const std::string base = BaseName(t.TableName());
        for (int i = 1; i <= desc.d.TagCount; ++i) {
          const std::string a = TableFile(t, base + ".NT" + std::to_string(i));
          // Seven characters of the name plus the tag number keep to the 8.3 form: tag 1 of
          // ADRESSEN pairs ADRESSEN.NT1 with ADRESSE1.NTX.
          const std::string b = TableFile(t, base.substr(0, 7) + std::to_string(i) + ".NTX");
          // The .NTX file is renewed only when the .NTn file is the newer of the two.
          if (dos::FileAge(a) > dos::FileAge(b)) CopyFileKeepTime(a, b, false);
          apollo.OpenNtx(b);
        }
        SelectOrder1(apollo);
      }
      FirstRecord(t);
    }
  } catch (const db::EDBEngineError& e) {
    SetBusy(false);  // the box under the normal cursor
    if (e.ErrorCode() == xb::kErrOpen) {
      ui::ErrorBox(MsgCannotOpen(desc.name, t.DatabaseName()));
      CreateOnRequest(apollo, fts, desc, 0);
    } else {
      ui::ShowException(e);
    }
  } catch (const db::EDatabaseError& e) {
    // An open that fails for other reasons may be due to an old structure. UpgradeTable returns
    // true only with the table open, so the cursor can be placed right away; otherwise the first
    // error is shown.
    if (t.TableType() == 6 && UpgradeTable(apollo, fts, desc.d)) {
      SetNilProperty(apollo);
      SelectOrder1(apollo);
      FirstRecord(t);
    } else {
      ui::ShowException(e);
    }
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return t.Active();
}

// A data file that already exists is kept and simply opened, so true does not prove that a new
// table was made. No tags are built here; CreateOnRequest has the reorganisation do that.
bool CreateTable(db::TApollo& apollo, const TTableDesc& descIn, const TKeIniFile* ini) {
  Desc desc(descIn);
  db::TTable& t = apollo.Table();
  if (!SetNames(t, desc, ini)) return false;
  try {
    CreateFiles(t, desc.d, false);
    SetNilProperty(apollo);
    t.Open();
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return t.Active();
}

// Returns true only if the table was converted and is open again. False also covers a table that
// needs no upgrade; the earlier open state is then restored.
bool UpgradeTable(db::TApollo& apollo, TFts* fts, const TTableDesc& descIn) {
  Desc desc(descIn);
  db::TTable& t = apollo.Table();
  // The file name must begin with the descriptor's name, as ADRESSEN.DBF does for ADRESSEN, so
  // that a table is not converted to another table's structure.
  if (!StartsWithNoCase(t.TableName(), desc.name)) return false;
  const bool wasOpen = t.Active();
  t.Close();
  // Every caller must first release the exclusive OLD set, or this open would meet the upgrade's
  // own lock.
  auto reopen = [&] {
    if (!wasOpen || t.Active()) return;
    try {
      SetNilProperty(apollo);
      t.Open();
    } catch (const std::exception&) {
    }
  };

  // The old table is held exclusively from the first look at its structure
  // to the moment the new file is in place, so that no other program writes
  // records that the copy would miss, and no other upgrade runs at once.
  std::unique_ptr<TTableSet> old = NewTableSet(apollo);
  try {
    old->Table->SetExclusive(true);
    SetNilProperty(*old->Apollo);
    old->Table->Open();
  } catch (const db::EDBEngineError&) {
    reopen();
    return false;
  } catch (const db::EDatabaseError& e) {
    if (e.code() == xb::kErrExclusive) ui::ErrorBox(MsgInUse(desc.name, t.DatabaseName()));
    reopen();
    return false;
  }
  xb::WorkArea& oa = old->Table->Cursor();
  if (!NeedsUpgrade(oa, desc.d)) {
    old.reset();
    reopen();
    return false;
  }

  const std::string fileName = t.TableName();
  const std::string base = BaseName(fileName);
  std::unique_ptr<TTableSet> neu = NewTableSet(apollo);
  neu->Table->SetTableName("TEMP.DBF");
  bool copied = false;
  try {
    // TEMP.DBF is the work file of every table of the directory: one left
    // over is deleted only when no other upgrade has it open.
    {
      std::vector<std::string> work;
      for (const char* ext : {".DBF", ".SMT", ".NSX"}) work.push_back(TableFile(*neu->Table, std::string("TEMP") + ext));
      std::unique_ptr<xb::ExclusiveUse> use;
      db::EngineCall([&] { use = xb::TryLockExclusive(work); });
      // Raised with the exclusive-use code so that the handler below shows the "in use" message.
      if (!use) throw db::EDatabaseError("TEMP.DBF wird benutzt", xb::kErrExclusive);
      for (const std::string& f : work) {
        if (dos::FileExists(f)) dos::DeleteFile(f);
      }
    }
    CreateFiles(*neu->Table, desc.d, true);
    neu->Table->SetExclusive(true);
    SetNilProperty(*neu->Apollo);
    neu->Table->Open();
    xb::WorkArea& na = neu->Table->Cursor();

    std::unique_ptr<TGaugeForm> gauge = MakeGaugeForm();
    gauge->SetLabels("\r\nDie Struktur der Datenbank wird aktualisiert.", fileName);
    gauge->Show();
    gauge->PhaseCount = 1;

    const std::vector<FieldMap> map = MapFields(oa, na, desc.name);
    const std::uint32_t n = oa.RecCount();
    // Records per percent: 250 records give 2.5, so after 5 records the gauge shows 2. An empty
    // table never enters the loop.
    const double step = n / 100.0;
    // Order 0 reads in record order, so a damaged index or one with a condition cannot hide
    // records from the copy.
    oa.SetOrder(0);
    oa.GoTop();
    std::uint32_t count = 0;
    long lastReport = 0;
    while (!oa.Eof()) {
      if (!oa.Deleted()) {
        na.Append();
        CopyRecord(oa, na, map);
        na.Post();
      }
      oa.Skip(1);
      // Counts deleted records too, because RecCount includes them; otherwise the gauge would stop
      // short of 100.
      ++count;
      long p = step > 0 ? std::lround(count / step) : 100;
      if (p < 1) p = 1;
      if (p > 100) p = 100;
      if (p != lastReport) {  // about once per percent, not per record
        lastReport = p;
        // The percentage travels as a negated 16-bit key code: 37 becomes 65499.
        auto key = static_cast<std::uint16_t>(-p);
        gauge->FormKeyDown(key);
      }
    }
    gauge->Close();
    gauge.reset();
    neu->Table->Close();
    // Set only after the new table has closed without an error, since files still open must not
    // replace the old ones.
    copied = true;
  } catch (const db::EDBEngineError& e) {
    ui::ShowException(e);
  } catch (const db::EDatabaseError& e) {
    if (e.code() == xb::kErrExclusive) {
      ui::ErrorBox(MsgInUse(desc.name, t.DatabaseName()));
    } else {
      ui::ShowException(e);
    }
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  if (!copied) {
    // Both sets are released before the reopening, which their exclusive use would block.
    neu.reset();
    old.reset();
    reopen();
    return false;
  }

  // Backups first; the old files are replaced only when both copies exist.
  const bool hadMemo = dos::FileExists(TableFile(t, base + ".SMT"));
  if (!MoveIntoSave(t, fileName) || (hadMemo && !MoveIntoSave(t, base + ".SMT"))) {
    ui::ErrorBox(MsgBackupFailed());
    neu.reset();
    old.reset();
    reopen();
    return false;
  }
  // The old data file is not deleted first; the rename puts the new one in its place while OLD
  // still holds the exclusive lock.
  bool placed = dos::RenameFile(TableFile(t, "TEMP.DBF"), TableFile(t, fileName));
  if (placed) {
    if (dos::FileExists(TableFile(t, "TEMP.SMT"))) {
      placed = dos::RenameFile(TableFile(t, "TEMP.SMT"), TableFile(t, base + ".SMT"));
    } else if (hadMemo) {
      dos::DeleteFile(TableFile(t, base + ".SMT"));  // its copy is in SAVE
    }
    // The index of the old structure goes; the reorganisation builds it.
    dos::DeleteFile(TableFile(t, base + ".NSX"));
    dos::DeleteFile(TableFile(t, "TEMP.NSX"));
  }
  // The reorganisation below takes exclusive use itself, so the upgrade's own sets must be gone by
  // then.
  neu.reset();
  old.reset();
  if (!placed) {
    ui::ErrorBox(MsgBackupFailed());
    reopen();
    return false;
  }
  Desc named(desc.d);
  named.name = desc.name;
  // A full text that could not be built is no reason to leave the table
  // closed: its tags are there (the failure was shown), and the next open
  // builds the full text again.
  bool tagsBuilt = false;
  if (!ReorganiseImpl(apollo, fts, named, nullptr, 0, &tagsBuilt) && !tagsBuilt) return false;
  // ReorganiseImpl found the table closed and therefore left it closed, so it is opened here, now
  // in shared mode.
  try {
    SetNilProperty(apollo);
    t.Open();
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return t.Active();
}

bool Reorganise(db::TApollo& apollo, TFts* fts, const TTableDesc& desc, const TKeIniFile* ini) {
  // Works on its own copy because setting the names may change it. With a null INI, the names
  // already on the table object apply.
  Desc d(desc);
  return ReorganiseImpl(apollo, fts, d, ini, 0);
}

bool OpenSecondCursor(db::TApollo& apollo, TTableSet& out) {
  // The set's objects live on the heap, so the links between table, data source and Apollo object
  // survive the move.
  out = std::move(*NewTableSet(apollo));
  try {
    OpenSet(out, false);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return out.Table->Active();
}

// Opens the table with local objects, apart from any form's cursor. STRINGS is replaced only after
// all records were read; on failure it keeps its old content.
bool FillStrings(const TTableDesc& desc, int order, const TKeIniFile* ini, std::string_view keyField,
                 std::string_view textField, TStringList& strings, bool withKey, bool withEmpty) {
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  source.SetDataSet(&table);
  apollo.SetDataSource(&source);
  if (!OpenTable(apollo, nullptr, desc, ini)) return false;
  try {
    apollo.SetOrder(order);
    db::TField& kf = table.FieldByName(keyField);
    db::TField& tf = table.FieldByName(textField);
    auto padded = [](const db::TField& f) {
      // Padding is done in ANSI, where a character is one byte: "Müller" has 6 bytes there but 7
      // in UTF-8. In a field of width 8 it gets two spaces, and the columns line up.
      std::string ansi = charset::Utf8ToAnsi(f.AsString());
      const std::size_t w = static_cast<std::size_t>(f.Size());
      if (ansi.size() < w) ansi.append(w - ansi.size(), ' ');
      return ansi;
    };
    TStringList items;
    if (withEmpty) items.push_back({"", ""});
    table.First();
    while (!table.Eof()) {
      // Cut after padding, so keys from a field at least 7 wide all have 7 characters and the text
      // behind them starts in the same column.
      const std::string key = padded(kf).substr(0, 7);
      const std::string text = padded(tf);
      // The first string is the one shown; the second carries the key even when WITHKEY leaves it
      // out of the text.
      items.push_back({charset::AnsiToUtf8(withKey ? key + " " + text : text), charset::AnsiToUtf8(key)});
      table.Next();
    }
    table.Close();
    strings = std::move(items);
    return true;
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
}

// Deletes the current record and moves to the one that followed it in the active order. The
// full-text entry goes only after the record's delete succeeded, and a failure there does not
// change the result.
bool DeleteRecord(db::TApollo& apollo, TFts* fts, const std::function<void(const std::exception& e)>& onError) {
  db::TTable& t = apollo.Table();
  ControlsOff off(t);
  std::uint32_t r = 0;
  try {
    r = apollo.RecNo();
    xb::WorkArea& a = apollo.WorkArea();
    a.Skip(1);
    // Record numbers start at 1, so 0 can stand for "no following record".
    const std::uint32_t f = a.Eof() ? 0 : a.RecNo();
    // The look ahead moved the cursor, so it must return to the record before the delete.
    apollo.GoTo(r);
    t.Delete();
    if (f > 0) apollo.GoTo(f);
  } catch (const std::exception& e) {
    if (onError)
      onError(e);
    else
      ui::ShowException(e);
    // The cursor was moved through the engine, past the data set; Resync brings the data set back
    // in line with it.
    t.Resync();
    return false;
  }
  if (fts && Hooks().deleteEntry) {
    Hooks().deleteEntry(*fts, TableFile(t, WithExtension(t.TableName(), ".TS1")), r);
  }
  t.Resync();
  return true;
}

void ClearFilter(db::TApollo& apollo) {
  db::TTable& t = apollo.Table();
  ControlsOff off(t);
  try {
    // Remembered before the query is cleared, so that the user stays on the same record instead of
    // where the query leaves the cursor.
    const std::uint32_t r = apollo.RecNo();
    apollo.Query("");
    apollo.GoTo(r);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
}

}  // namespace kelvo
