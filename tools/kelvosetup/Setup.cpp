/*
 * Sets up a data directory in one pass. Run hands the options to a Preparer, which picks the INI,
 * looks for tables already there, makes the directories, builds the sample firm, removes old
 * tables when forced, and then creates, fills and indexes one table after another. The order
 * matters: nothing is deleted before the directories exist and the firm is built, and the position
 * tables follow those of the registry. The first failure ends the run with kFailed, without taking
 * back what was made until then. ParseArgs fills the options beforehand and refuses combinations
 * that contradict each other.
 */
#include "tools/kelvosetup/Setup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string_view>

#include "core/fts/Fts16.h"
#include "core/money/Money.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/dos/DosPath.h"
#include "platform/xbase/Engine.h"
#include "tools/kelvosetup/ManyAddresses.h"
#include "tools/kelvosetup/ManyDocuments.h"
#include "tools/kelvosetup/ManyMaterials.h"
#include "tools/kelvosetup/SampleFirm.h"

namespace kelvosetup {
namespace {

using kelvo::TKeIniFile;
using kelvo::TTableDesc;

// The further directories of [Konstanten] besides those of the tables: the
// forms, texts, orders, contracts and info files of the suite.
struct DirKey {
  // Run copies key and def into IniKey and DefaultDir of a blank TTableDesc, so these directories
  // are resolved by the same TableDirectory as those of the tables.
  const char* key;
  const char* def;
};
constexpr DirKey kOtherDirs[] = {
    {"DIR_FORMS", "\\FORMS"}, {"DIR_TEXTE", "\\TEXTE"},     {"DIR_AUFTRAG", "\\AUFTRAG"},
    {"DIR_VERTRAG", "\\VERTRAG"}, {"DIR_INFO", "\\INFO"},
};

// The main INI's file name as QUELM takes it: a name with a drive or a
// Linux path stands alone, any other lies beside the program.
std::string BesideProgram(const std::string& name) {
  // Only the first two characters decide: "C:\X.INI" has its colon at index 1 and "/etc/x.ini" its
  // slash at index 0, so both come back unchanged, while "sub/x.ini" is put below ProgramDir().
  if ((name.size() >= 2 && name[1] == ':') || (!name.empty() && name[0] == '/')) return name;
  return dos::ProgramDir() + "/" + name;
}

std::string Directory(const TTableDesc& d, const TKeIniFile& ini) {
  return dos::ToLinux(kelvo::TableDirectory(d, ini));
}

// NAME is passed apart from the descriptor because the position tables share the directory of
// kOBJECT but have file names of their own.
std::string DataFile(const TTableDesc& d, const TKeIniFile& ini, const std::string& name) {
  return Directory(d, ini) + "/" + name + ".DBF";
}

// The files of one table, as they lie in its directory.
std::vector<std::string> FilesOf(const std::string& dbf) {
  // Each extension is looked for on its own, so a leftover .NSX or .SMT without its .DBF still
  // counts as a table that is there. Run's check for existing data and RemoveTable both rely on
  // this.
  std::vector<std::string> files;
  for (const char* ext : {".DBF", ".NSX", ".SMT", ".TS1"}) {
    const std::string f = dos::ToLinux(kelvo::WithExtension(dbf, ext));
    if (dos::FileExists(f)) files.push_back(f);
  }
  return files;
}

// Removes a table's files while holding it exclusively, so that no program
// of the suite loses a table it has open. False with the reason in *why.
bool RemoveTable(const std::string& dbf, std::string* why) {
  const std::vector<std::string> files = FilesOf(dbf);
  // Nothing to remove counts as success, so Run can pass the names of tables that were never
  // created.
  if (files.empty()) return true;
  xb::WorkArea raw(std::make_shared<xb::Environment>());
  bool held = false;
  // Only a .DBF can be opened for the exclusive hold; companion files left without one are deleted
  // directly.
  if (dos::FileExists(dbf)) {
    xb::OpenOptions opt;
    opt.exclusive = true;
    opt.openIndex = false;
    try {
      raw.Open(dbf, opt);
      held = true;
    } catch (const xb::EngineError& e) {
      // Just this code means that another program has the table, so it alone stops the removal.
      // After any other error held stays false and the files are deleted without the hold.
      if (e.code() == xb::kErrExclusive) {
        *why = dbf + " wird von einem anderen Programm benutzt";
        return false;
      }
      // a damaged file is replaced like any other
    }
  }
  // The files go while raw still has the table open: closing it first would leave a gap in which
  // another program could open the table. If one deletion fails, the files before it in the list
  // are already gone.
  for (const std::string& f : files) {
    if (!dos::DeleteFile(f)) {
      *why = f + ": " + std::strerror(errno);
      return false;
    }
  }
  if (held) raw.Close();
  return true;
}

// The type held in V picks the setter, not the declared type of the field, so a row must carry a
// std::string for a character field and a double for a numeric one. Text is converted on the way;
// memo bytes go in as they are.
void WriteValue(xb::WorkArea& a, const char* name, const Value& v) {
  const int f = a.F(name);
  if (const auto* s = std::get_if<std::string>(&v)) {
    a.SetRaw(f, charset::Utf8ToAnsi(*s));
  } else if (const auto* n = std::get_if<double>(&v)) {
    a.SetNumber(f, *n);
  } else if (const auto* d = std::get_if<Date>(&v)) {
    char buf[16];
    // xBase keeps a date as eight characters YYYYMMDD: {2001, 3, 7} becomes "20010307". An empty
    // date has to be eight blanks, as zeros would not be blank.
    if (d->y > 0) {
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->y, d->m, d->d);
    } else {
      std::snprintf(buf, sizeof buf, "        ");
    }
    a.SetRaw(f, buf);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    a.SetLogical(f, *b);
  } else if (const auto* m = std::get_if<Memo>(&v)) {
    a.SetMemo(f, m->bytes);
  }
}

// Appends ROWS to the open table; returns the record numbers to delete.
std::vector<std::uint32_t> Append(xb::WorkArea& a, const Rows& rows) {
  // Rows marked deleted are appended like the others, and only their record numbers are noted.
  // Table deletes them later, when the index exists.
  std::vector<std::uint32_t> deleted;
  for (const Row& r : rows) {
    a.Append();
    for (const auto& [name, value] : r.fields) WriteValue(a, name, value);
    const std::uint32_t recno = a.Post();
    if (r.deleted) deleted.push_back(recno);
  }
  return deleted;
}

// A table set as the forms use it.
struct TableSet {
  // The order of the members matters: apollo refers to source and source to table, and since C++
  // destroys members in reverse order, each goes before the one it points to.
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  TableSet() {
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
  }
};

// Holds the state of one run. ini_ is set by ChooseIni and read by the later steps; customers_ is
// taken from the sample firm and used for the generated documents. The options and streams are
// held by reference and must outlive the object, which is why the free Run uses it as a temporary
// within one expression.
class Preparer {
 public:
  Preparer(const Options& o, std::ostream& out, std::ostream& err) : o_(o), out_(out), err_(err) {}

  int Run() {
    // Has to come first: ini_ is null until ChooseIni has set it, and the paths below are resolved
    // through it.
    if (!ChooseIni()) return kFailed;
    TKeIniFile& ini = *ini_;
    kelvo::MoneyFactorsScope factors;
    // Both factors are set before the firm is built and the tables are opened, so that amounts
    // worked out from here on follow the INI. Without the keys the present EuroFactor() and 100
    // apply.
    kelvo::SetEuroFactor(kelvo::IniReadFloat("Konstanten", "EuroFaktor", kelvo::EuroFactor(), ini));
    kelvo::SetRoundingFactor(ini.ReadInteger("Konstanten", "Rundungsfaktor", 100));

    // What is there already.
    std::vector<std::string> present;
    // Only the registry's tables are looked for, since the names of the position tables come from
    // the firm, which is not built yet. One leftover file of one table is enough to count as
    // existing data.
    for (const TTableDesc* d : kelvo::kAllTables)
      if (!FilesOf(DataFile(*d, ini, d->Name)).empty()) present.push_back(DataFile(*d, ini, d->Name));
    if (!present.empty()) {
      // ifMissing is asked before force, so a caller who sets both in Options gets the harmless
      // way out with kOk; on the command line ParseArgs refuses the pair.
      if (o_.ifMissing) {
        Say("Die Tabellen sind schon da (" + dos::ExtractFilePath(present.front()) + "...), nichts zu tun.");
        return kOk;
      }
      if (!o_.force) {
        err_ << "kelvosetup: im Datenverzeichnis liegen schon Tabellen, z. B. " << present.front()
             << "\nkelvosetup: nichts geändert; --force ersetzt die Tabellen des Verzeichnisses\n";
        return kExists;
      }
    }

    // The directories.
    std::set<std::string> dirs;
    // Tables may share a directory; the set keeps each path once.
    for (const TTableDesc* d : kelvo::kAllTables) dirs.insert(Directory(*d, ini));
    for (const DirKey& k : kOtherDirs) {
      TTableDesc d{};
      d.IniKey = k.key;
      d.DefaultDir = k.def;
      dirs.insert(Directory(d, ini));
    }
    // The directories are made before --force deletes anything, so one that cannot be created ends
    // the run with the old tables still in place.
    for (const std::string& dir : dirs) {
      if (!dos::DirectoryExists(dir) && !dos::ForceDirectories(dir)) {
        err_ << "kelvosetup: Verzeichnis " << dir << " kann nicht angelegt werden: " << std::strerror(errno) << "\n";
        return kFailed;
      }
    }

    // Stays null with --empty. The registry tables are then created with kNone as their rows, and
    // no position tables are made.
    std::unique_ptr<SampleFirm> firm;
    if (!o_.empty) firm = std::make_unique<SampleFirm>(o_.seed);
    // Customers marked deleted are left out, so that no generated document is given the number of
    // a customer who is gone in the finished table. KU_NR has to hold text in the sample rows, as
    // std::get throws for any other type.
    if (firm) {
      // The generated documents belong to the firm's customers.
      for (const Row& r : firm->RowsOf("ADRESSEN"))
        for (const auto& [name, value] : r.fields)
          if (std::string_view(name) == "KU_NR" && !r.deleted) customers_.push_back(std::get<std::string>(value));
    }

    // The list holds the registry tables and the position tables that this firm is about to write;
    // other files in the directories are not touched.
    if (o_.force) {
      std::vector<std::string> names;
      for (const TTableDesc* d : kelvo::kAllTables) names.push_back(DataFile(*d, ini, d->Name));
      if (firm)
        for (const PositionTable& p : firm->PositionTables()) names.push_back(DataFile(kelvo::kOBJECT, ini, p.name));
      // All removals come before the first creation. A table in use ends the run here, and those
      // earlier in the list are gone by then.
      for (const std::string& n : names) {
        std::string why;
        if (!RemoveTable(n, &why)) {
          err_ << "kelvosetup: " << why << "\n";
          return kFailed;
        }
      }
    }

    // The table maintenance reports its problems in message boxes. They are recorded instead of
    // shown, so the tool does not wait for a user, and Table reads them as a sign of failure. One
    // recorder serves all tables, so a single box ends the run.
    kelvo::ui::RecordingMessageBox boxes;
    kelvo::ui::ScopedMessageBox scope(boxes);
    kelvo::TFts fts;
    // A named object lets both branches of the conditional below be references to const Rows, so
    // the firm's rows are passed on without a copy.
    static const Rows kNone;
    for (const TTableDesc* d : kelvo::kAllTables) {
      if (!Table(*d, firm ? firm->RowsOf(d->Name) : kNone, &fts, boxes)) return kFailed;
    }
    if (firm) {
      for (const PositionTable& p : firm->PositionTables()) {
        // A position table has the structure of kOBJECT under its own name. Name only points into
        // p.name, which lives as long as firm, until the end of Run.
        TTableDesc d = kelvo::kOBJECT;
        d.Name = p.name.c_str();
        if (!Table(d, p.rows, nullptr, boxes)) return kFailed;
      }
    }
    Say("Fertig. QUELM findet die Daten über " + ini.FileName() + (dos::FileExists(dos::ToLinux(ini.FileName()))
                                                                         ? ""
                                                                         : " (eingebaute Vorgaben)") + ".");
    return kOk;
  }

 private:
  // Sets ini_ either to tarvo.INI inside the directory of --dir or to the file that BesideProgram
  // finds for the given name. In the second case a missing file is no error, and nothing is
  // written.
  bool ChooseIni() {
    std::string file;
    if (!o_.dir.empty()) {
      std::error_code ec;
      // The path is made absolute because it is stored in the INI as Laufwerk and must still hold
      // when a program is started from another directory. lexically_normal turns "/a/../b" into
      // "/b" without looking at the disk.
      const std::string dir = std::filesystem::absolute(o_.dir, ec).lexically_normal().string();
      if (ec || (!dos::DirectoryExists(dir) && !dos::ForceDirectories(dir))) {
        err_ << "kelvosetup: Verzeichnis " << o_.dir << " kann nicht angelegt werden: " << std::strerror(errno)
             << "\n";
        return false;
      }
      // Trailing slashes are dropped, so "/srv/x/" gives "/srv/x/tarvo.INI"; the size check keeps
      // the root "/" from becoming empty.
      std::string base = dir;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      file = base + "/tarvo.INI";
      ini_ = std::make_unique<TKeIniFile>(file);
      // An INI that exists is left as it is. Its own Laufwerk then decides where the tables go,
      // even when it names another place than --dir.
      if (!dos::FileExists(file)) {
        try {
          ini_->WriteString("Konstanten", "Laufwerk", base);
        } catch (const std::exception& e) {
          err_ << "kelvosetup: " << file << " kann nicht geschrieben werden: " << e.what() << "\n";
          return false;
        }
        Say("Haupt-INI " + file + " angelegt (Laufwerk=" + base + ").");
      }
      return true;
    }
    file = BesideProgram(o_.mainIni.empty() ? "tarvo.INI" : o_.mainIni);
    ini_ = std::make_unique<TKeIniFile>(file);
    return true;
  }

  // Takes one table through all its stages: create, append the firm's rows, append generated ones,
  // close, reopen to build the index, delete the marked rows, close. FTS may be null, and is
  // passed on only for a table with HasFullText.
  bool Table(const TTableDesc& d, const Rows& rows, kelvo::TFts* fts, kelvo::ui::RecordingMessageBox& boxes) {
    TableSet set;
    const std::string path = DataFile(d, *ini_, d.Name);
    auto failed = [&](const std::string& what) {
      err_ << "kelvosetup: " << path << ": " << what << "\n";
      for (const auto& e : boxes.shown) err_ << "  " << e.text << "\n";
      return false;
    };
    if (!kelvo::CreateTable(set.apollo, d, ini_.get())) return failed("kann nicht angelegt werden");
    std::vector<std::uint32_t> deleted;
    try {
      deleted = Append(set.table.Cursor(), rows);
      const std::string_view name = d.Name;
      const auto more = [&](std::uint32_t wanted) {
        // The wanted total includes the firm's rows: with 200 of them, --materials 1000 generates
        // 800 and --materials 150 none, so the firm's rows are never cut. Comparing first keeps
        // the unsigned subtraction from wrapping.
        return wanted > rows.size() ? wanted - static_cast<std::uint32_t>(rows.size()) : 0u;
      };
      const std::uint32_t many = name == "MATERIAL"   ? more(o_.materials)
                                 : name == "ADRESSEN" ? more(o_.addresses)
                                 : name == "DOKUMENT" ? more(o_.documents)
                                                      : 0u;
      if (many > 0) {
        // The generated rows go in with the table held exclusively: no record
        // locks and no header round trip per row (the table is new and ours).
        set.table.Close();
        // The table had to be closed just above, or its own cursor would stand in the way of the
        // exclusive open.
        xb::WorkArea bulk(std::make_shared<xb::Environment>());
        xb::OpenOptions exclusive;
        exclusive.exclusive = true;
        exclusive.openIndex = false;
        bulk.Open(path, exclusive);
        // The generated rows are added behind the firm's, so the record numbers noted in deleted
        // stay valid.
        if (name == "MATERIAL") AppendManyMaterials(bulk, many, o_.seed);
        if (name == "ADRESSEN") AppendManyAddresses(bulk, many, o_.seed);
        if (name == "DOKUMENT") AppendManyDocuments(bulk, many, o_.seed, customers_);
        bulk.Close();
      }
    } catch (const std::exception& e) {
      return failed(std::string("Datensatz nicht geschrieben: ") + e.what());
    }
    set.table.Close();
    // The opener builds the index tags and the full text, as on a first
    // start of the program.
    if (!kelvo::OpenTable(set.apollo, d.HasFullText ? fts : nullptr, d, ini_.get()) || !boxes.shown.empty())
      return failed("kann nicht indiziert werden");
    // The rows are reached by the record number that Append noted, which does not depend on the
    // order of the index just built.
    for (std::uint32_t r : deleted) {
      set.apollo.GoTo(r);
      kelvo::DeleteRecord(set.apollo, d.HasFullText ? fts : nullptr);
    }
    if (!boxes.shown.empty()) return failed("Datensätze nicht gelöscht");
    set.table.Close();
    if (!o_.quiet) {
      char line[160];
      // Repeats the rule of more(): the larger of the wanted total and the firm's rows. Deleted
      // rows are included, and their number follows in brackets.
      std::size_t count = std::string_view(d.Name) == "MATERIAL" && o_.materials > rows.size()
                              ? o_.materials
                              : rows.size();
      if (std::string_view(d.Name) == "ADRESSEN" && o_.addresses > rows.size()) count = o_.addresses;
      if (std::string_view(d.Name) == "DOKUMENT" && o_.documents > rows.size()) count = o_.documents;
      // The string put together for the deleted rows lives until the end of this whole statement,
      // so its c_str() holds during the call. Longer lines are cut at 159 characters.
      std::snprintf(line, sizeof line, "%-8s %5zu Datensätze%s  %s", d.Name, count,
                    deleted.empty() ? "" : (" (" + std::to_string(deleted.size()) + " gelöscht)").c_str(),
                    path.c_str());
      out_ << line << "\n";
    }
    return true;
  }

  // Only progress goes through here; errors are written to err_ directly and appear with --quiet
  // too.
  void Say(const std::string& s) {
    if (!o_.quiet) out_ << s << "\n";
  }

  const Options& o_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<TKeIniFile> ini_;
  std::vector<std::string> customers_;
};

}  // namespace

// The limits, the default seed and the exit codes stand here as plain words and must be kept in
// step with ParseArgs and Setup.h.
std::string Usage() {
  return "Aufruf: kelvosetup [Optionen] [NAME.INI]\n"
         "Legt die Verzeichnisse an, die die Haupt-INI nennt, darin alle Tabellen des Programms mit Index und\n"
         "Volltext, und füllt sie mit einer Beispielfirma (Adressen, Material, Leistungen, Jumbos, Floskeln,\n"
         "Dokumente, Lager, Konten, Lieferanten).\n"
         "Ohne NAME.INI: tarvo.INI im Programmverzeichnis (KELVO_PROGDIR), sonst die eingebauten Vorgaben\n"
         "(Laufwerk C:\\KELVOWIN, Laufwerk C: laut drives.ini oder ~/.local/share/kelvo/drive_c).\n"
         "Optionen:\n"
         "  --dir VERZ     VERZ als Laufwerk: schreibt VERZ/tarvo.INI (wenn sie fehlt) und legt darunter an\n"
         "  --force        vorhandene Tabellen ersetzen (nur die Dateien der Tabellen)\n"
         "  --if-missing   nichts tun, wenn schon Tabellen da sind\n"
         "  --empty        nur Verzeichnisse und leere Tabellen\n"
         "  --seed N       andere Beispieldaten (Vorgabe 1)\n"
         "  --materials N  N Materialien: die der Beispielfirma, dazu erzeugte (für Messungen)\n"
         "  --addresses N  N Adressen: die der Beispielfirma, dazu erzeugte (für Messungen)\n"
         "  --documents N  N Dokumente: die der Beispielfirma, dazu erzeugte aller Typen (für Messungen)\n"
         "  --quiet        keine Fortschrittszeilen\n"
         "  --help         diese Hilfe\n"
         "Ende: 0 fertig (oder nichts zu tun), 1 Fehler, 2 Aufruf falsch, 3 Daten vorhanden (ohne --force).\n";
}

// Reads the arguments once from left to right. A repeated option takes its last value, while a
// second NAME.INI is refused. --help does not end the reading, so a mistake after it still gives
// false. O is filled as the reading goes on and may be half set after an error.
bool ParseArgs(const std::vector<std::string>& args, Options& o, bool& help, std::string& error) {
  help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like: "--dir --force" names a directory "--force".
    // Moving i on keeps that argument from being read again as an option.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " braucht einen Wert";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--if-missing") {
      o.ifMissing = true;
    } else if (a == "--empty") {
      o.empty = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--dir") {
      if (!value(o.dir)) return false;
    } else if (a == "--seed") {
      std::string s;
      if (!value(s)) return false;
      char* end = nullptr;
      // strtoull sets errno on overflow but does not clear it, so an old value would look like an
      // error. It also takes "-1" and wraps it to the largest number, hence the check for the
      // minus sign; *end catches "12x".
      errno = 0;
      const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
      if (s.empty() || *end != 0 || errno != 0 || s[0] == '-') {
        error = "--seed braucht eine Zahl, nicht \"" + s + "\"";
        return false;
      }
      o.seed = n;
    } else if (a == "--materials") {
      std::string s;
      if (!value(s)) return false;
      char* end = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
      // The upper limit also keeps the number within 32 bits, so the cast below loses nothing. 0
      // is accepted and means the same as leaving the option out.
      if (s.empty() || *end != 0 || errno != 0 || s[0] == '-' || n > 100000000ull) {
        error = "--materials braucht eine Anzahl bis 100000000, nicht \"" + s + "\"";
        return false;
      }
      o.materials = static_cast<std::uint32_t>(n);
    } else if (a == "--addresses") {
      std::string s;
      if (!value(s)) return false;
      char* end = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
      if (s.empty() || *end != 0 || errno != 0 || s[0] == '-' || n > 40000000ull) {
        error = "--addresses braucht eine Anzahl bis 40000000, nicht \"" + s + "\"";
        return false;
      }
      o.addresses = static_cast<std::uint32_t>(n);
    } else if (a == "--documents") {
      std::string s;
      if (!value(s)) return false;
      char* end = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
      if (s.empty() || *end != 0 || errno != 0 || s[0] == '-' || n > 1000000ull) {
        error = "--documents braucht eine Anzahl bis 1000000, nicht \"" + s + "\"";
        return false;
      }
      o.documents = static_cast<std::uint32_t>(n);
    } else if (!a.empty() && a[0] == '-') {
      error = "unbekannte Option " + a;
      return false;
    } else if (o.mainIni.empty()) {
      o.mainIni = a;
    } else {
      error = "nur ein NAME.INI, nicht auch " + a;
      return false;
    }
  }
  // Such pairs can only be judged after the loop, as their two parts may come in either order.
  if (!o.dir.empty() && !o.mainIni.empty()) {
    error = "entweder --dir oder NAME.INI";
    return false;
  }
  if (o.force && o.ifMissing) {
    error = "entweder --force oder --if-missing";
    return false;
  }
  return true;
}

int Run(const Options& options, std::ostream& out, std::ostream& err) { return Preparer(options, out, err).Run(); }

}  // namespace kelvosetup
