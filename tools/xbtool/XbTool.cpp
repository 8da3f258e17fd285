#include "tools/xbtool/XbTool.h"

#include "core/tables/TableRegistry.h"
#include "platform/charset/Charset.h"
#include "platform/textcontrol/format/TxFormat.h"
#include "platform/xbase/Engine.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace xbtool {
namespace {

enum class CodePage { Ansi, Oem };

// What reading the first bytes of a file found.
struct FileState {
  int rc = kOk;         // kOk, kUnreadable
  std::string problem;  // German, for the message
  std::string head;     // up to the bytes asked for
};

const char* TypeName(mode_t mode) {
  if (S_ISFIFO(mode)) return "eine FIFO";
  if (S_ISDIR(mode)) return "ein Verzeichnis";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "ein Gerät";
  if (S_ISSOCK(mode)) return "ein Socket";
  return "keine gewöhnliche Datei";
}

// Opens PATH without blocking and accepts only a regular file. An ordinary
// open of a FIFO put in place of a table waits for a writer that never comes
// (and reading a device never ends), so the type is checked on the
// descriptor before a single byte is read. missingOk: a file that does not
// exist is fine (an index or memo file that the table may lack).
FileState CheckFile(const std::string& path, std::size_t headBytes, bool missingOk) {
  FileState s;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if ((e == ENOENT || e == ENOTDIR) && missingOk) return s;
    s.rc = kUnreadable;
    if (e == ENOENT || e == ENOTDIR) {
      s.problem = "gibt es nicht";
    } else if (e == EACCES || e == EPERM) {
      s.problem = "darf nicht gelesen werden (keine Berechtigung)";
    } else if (e == ENXIO) {
      s.problem = "ist keine gewöhnliche Datei";
    } else {
      s.problem = std::string("kann nicht geöffnet werden: ") + std::strerror(e);
    }
    return s;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    s.rc = kUnreadable;
    s.problem = std::string("kann nicht gelesen werden: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    s.rc = kUnreadable;
    s.problem = std::string("ist ") + TypeName(st.st_mode) + ", keine Tabellendatei";
  } else if (headBytes > 0) {
    s.head.resize(headBytes);
    ssize_t n;
    do {
      n = ::pread(fd, s.head.data(), headBytes, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      s.rc = kUnreadable;
      s.problem = std::string("kann nicht gelesen werden: ") + std::strerror(errno);
      n = 0;
    }
    s.head.resize(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

// The file beside a table as the engine names it: same base name, the
// extension in the case of the table's (".NSX" beside ".DBF", ".nsx" beside
// ".dbf").
std::string Sibling(const std::string& path, std::string_view upper, std::string_view lower) {
  std::string base = path;
  std::string_view ext = upper;
  const std::size_t dot = base.find_last_of('.');
  const std::size_t slash = base.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    if (dot + 1 < base.size() && base[dot + 1] >= 'a' && base[dot + 1] <= 'z') ext = lower;
    base.resize(dot);
  }
  return base + std::string(ext);
}

// The version bytes of the DBF writers we know, and a plausible date of the
// last update: enough to tell a table (perhaps damaged) from a file that
// never was one.
bool LooksLikeDbf(std::string_view h) {
  if (h.size() < 32) return false;
  static constexpr unsigned char kVersions[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43, 0x63,
                                                0x7B, 0x83, 0x8B, 0x8E, 0xB3, 0xCB, 0xE5, 0xF5, 0xFB};
  const auto v = static_cast<unsigned char>(h[0]);
  bool known = false;
  for (unsigned char k : kVersions) known = known || k == v;
  const auto month = static_cast<unsigned char>(h[2]);
  const auto day = static_cast<unsigned char>(h[3]);
  return known && month <= 12 && day <= 31;
}

// The code page mark of the header (byte 29): 1 and 2 are the DOS code pages
// 437 and 850, which agree on every German letter; everything else,
// unmarked tables included, is taken as Windows-1252.
CodePage CodePageOf(std::string_view head) {
  const auto mark = head.size() > 29 ? static_cast<unsigned char>(head[29]) : 0;
  return mark == 0x01 || mark == 0x02 ? CodePage::Oem : CodePage::Ansi;
}

std::string ToUtf8(CodePage cp, std::string_view bytes) {
  return cp == CodePage::Oem ? charset::OemToUtf8(bytes) : charset::AnsiToUtf8(bytes);
}

std::size_t Chars(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string PadRight(std::string s, std::size_t width) {
  const std::size_t n = Chars(s);
  if (n < width) s.append(width - n, ' ');
  return s;
}

// Control characters would move the terminal's cursor: shown as '.'.
std::string Printable(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return s;
}

// One line of at most WIDTH characters: line breaks shown as "¶", tabs as
// blanks, a longer text cut with "…".
std::string OneLine(std::string_view text, std::size_t width) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += "¶";
    } else if (c == '\t') {
      line += ' ';
    } else if (static_cast<unsigned char>(c) < 0x20) {
      line += '.';
    } else {
      line += c;
    }
  }
  if (Chars(line) <= width) return line;
  std::string cut;
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (lead && ++n > (width == 0 ? 0 : width - 1)) break;
    cut += line[i];
  }
  return width == 0 ? std::string() : cut + "…";
}

std::string PlainText(const txf::Document& doc) {
  std::string text;
  for (std::size_t p = 0; p < doc.paragraphs.size(); ++p) {
    if (p > 0) text += '\n';
    for (const txf::Run& r : doc.paragraphs[p].runs)
      if (r.kind == txf::Run::Text) text += r.text;
  }
  return text;
}

// A memo for the listing: the text of a formatted document, plain text in
// the table's code page, other bytes (merge-field records, pictures) by
// their length.
std::string MemoCell(xb::WorkArea& wa, int field, std::size_t width, CodePage cp) {
  try {
    const std::uint32_t length = wa.MemoLength(field);
    if (length == 0) return {};
    if (length > txf::kMaxDocumentSize) return "<" + std::to_string(length) + " Bytes>";
    const std::string bytes = wa.GetMemo(field);
    if (txf::IsFormattedDocument(bytes)) {
      txf::Document doc;
      const txf::ReadError e = txf::Read(bytes, doc);
      if (e != txf::ReadError::None)
        return "<Dokument nicht lesbar: " + std::string(txf::ReadErrorText(e)) + ">";
      return OneLine(PlainText(doc), width);
    }
    for (char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\r' && c != '\n' && c != '\t') return "<" + std::to_string(bytes.size()) + " Bytes>";
    }
    return OneLine(ToUtf8(cp, bytes), width);
  } catch (const xb::EngineError& e) {
    if (e.code() != xb::kErrCorrupt && e.code() != xb::kErrRead) throw;
    return "<beschädigt>";
  }
}

void PrintStruct(xb::WorkArea& wa, CodePage cp, std::ostream& out) {
  out << wa.Path() << ": " << wa.RecCount() << " Datensätze, " << wa.RecordLength() << " Bytes je Satz, Zeichensatz "
      << (cp == CodePage::Oem ? "DOS (Codepage 850)" : "Windows-1252") << "\n";
  out << " Nr  Feld       Typ Breite\n";
  char buf[64];
  for (int i = 0; i < wa.FieldCount(); ++i) {
    const xb::FieldDef& f = wa.Field(i);
    std::snprintf(buf, sizeof buf, "%3d  ", i + 1);
    out << buf << PadRight(ToUtf8(cp, f.name), 10);
    std::snprintf(buf, sizeof buf, " %c   %5d", f.type, f.len);
    out << buf;
    if (f.dec > 0) out << "," << f.dec;
    out << "\n";
  }
}

void PrintTag(int n, const xb::TagDef& t, CodePage cp, std::ostream& out) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d  ", n);
  out << buf << PadRight(ToUtf8(cp, t.name), 10) << " Schlüssel: " << ToUtf8(cp, t.key);
  if (!t.condition.empty()) out << "  für: " << ToUtf8(cp, t.condition);
  if (t.unique) out << "  eindeutig";
  if (t.descending) out << "  absteigend";
  out << "\n";
}

int PrintTags(xb::WorkArea& wa, CodePage cp, std::ostream& out) {
  if (wa.GetIndexState() == xb::IndexState::None) {
    out << "kein Index\n";
    return kOk;
  }
  if (wa.GetIndexState() == xb::IndexState::Stale) {
    out << "Index nicht benutzbar: " << wa.IndexProblem() << "\n";
    return kProblems;
  }
  for (int n = 1; n <= wa.OrderCount(); ++n) PrintTag(n, wa.OrderInfo(n), cp, out);
  return kOk;
}

std::string DateCell(const xb::WorkArea& wa, int field, const std::string& raw) {
  if (raw.find_first_not_of(' ') == std::string::npos) return std::string(10, ' ');
  try {
    if (const std::int32_t julian = wa.GetDate(field); julian != 0)
      return wa.GetEnvironment()->FormatDate(julian);
  } catch (const xb::EngineError&) {
  }
  return Printable(raw);  // not a date: the stored bytes
}

void PrintRecords(xb::WorkArea& wa, CodePage cp, std::size_t memoWidth, std::ostream& out) {
  const int count = wa.FieldCount();
  std::vector<std::size_t> widths(static_cast<std::size_t>(count));
  out << "   Satz ";
  for (int i = 0; i < count; ++i) {
    const xb::FieldDef& f = wa.Field(i);
    const std::string name = ToUtf8(cp, f.name);
    std::size_t w = static_cast<std::size_t>(f.len);
    if (xb::IsMemoField(f)) w = memoWidth;
    if (f.type == 'D') w = 10;
    w = std::max(w, Chars(name));
    widths[static_cast<std::size_t>(i)] = w;
    out << "|" << (i + 1 < count ? PadRight(name, w) : name);
  }
  out << "\n";
  char buf[16];
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) {
    std::snprintf(buf, sizeof buf, "%7u%c", wa.RecNo(), wa.Deleted() ? '*' : ' ');
    out << buf;
    for (int i = 0; i < count; ++i) {
      const xb::FieldDef& f = wa.Field(i);
      std::string cell;
      if (xb::IsMemoField(f)) {
        cell = MemoCell(wa, i, memoWidth, cp);
      } else if (f.type == 'D') {
        cell = DateCell(wa, i, wa.GetRaw(i));
      } else {
        cell = Printable(ToUtf8(cp, wa.GetRaw(i)));
      }
      out << "|" << (i + 1 < count ? PadRight(cell, widths[static_cast<std::size_t>(i)]) : cell);
    }
    out << "\n";
  }
}

// The registry's descriptor of the table at PATH, found by its file name
// (without case, as data copied from Windows keeps upper-case names);
// nothing for a table that is not one of the registry's.
const kelvo::TTableDesc* RegistryTable(const std::string& path) {
  std::string stem = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos) stem.resize(dot);
  for (const kelvo::TTableDesc* d : kelvo::kAllTables)
    if (charset::SameTextUtf8(d->Name, stem)) return d;
  return nullptr;
}

int Verify(xb::WorkArea& wa, std::ostream& out) {
  if (wa.GetIndexState() == xb::IndexState::Stale) {
    out << "Index nicht benutzbar: " << wa.IndexProblem() << "\n";
    return kProblems;
  }
  std::vector<std::string> problems = xb::VerifyIndex(wa);
  // The table opener rebuilds an index that lacks a tag of the registry;
  // until then the forms that use that order fail.
  if (const kelvo::TTableDesc* d = RegistryTable(wa.Path())) {
    for (int t = 0; t < d->TagCount; ++t)
      if (wa.OrderByName(d->Tags[t].Name) == 0)
        problems.push_back("Tag " + std::string(d->Tags[t].Name) + " der Tabelle " + d->Name + " fehlt im Index");
  }
  for (const std::string& p : problems) out << p << "\n";
  if (!problems.empty()) {
    out << problems.size() << (problems.size() == 1 ? " Problem\n" : " Probleme\n");
    return kProblems;
  }
  out << wa.OrderCount() << (wa.OrderCount() == 1 ? " Tag, " : " Tags, ") << wa.RecCount()
      << " Datensätze: in Ordnung\n";
  return kOk;
}

struct Options {
  std::string command;
  std::string file;
  std::size_t memoWidth = kDefaultMemoWidth;
  bool help = false;
};

// On failure the reason, in German; empty on success.
std::string ParseArgs(const std::vector<std::string>& args, Options& o) {
  std::vector<std::string> positional;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      o.help = true;
    } else if (options && a == "--width") {
      if (i + 1 >= args.size()) return "--width braucht eine Zahl";
      const std::string& v = args[++i];
      unsigned n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 10000)
        return "ungültige Breite " + v + " (1 bis 10000)";
      o.memoWidth = n;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return "unbekannte Option " + a;
    } else {
      positional.push_back(a);
    }
  }
  if (o.help) return {};
  if (positional.empty()) return "Befehl und Datei fehlen";
  o.command = positional[0];
  if (o.command != "struct" && o.command != "tags" && o.command != "list" && o.command != "verify")
    return "unbekannter Befehl " + o.command;
  if (positional.size() < 2) return "die Datei fehlt";
  if (positional.size() > 2) return "zu viele Argumente ab " + positional[2];
  o.file = positional[1];
  return {};
}

}  // namespace

std::string Usage() {
  return "Aufruf: xbtool [--width N] BEFEHL DATEI.DBF\n"
         "Befehle:\n"
         "  struct  die Felder der Tabelle\n"
         "  tags    die Tags ihres Index (Name, Schlüssel, Bedingung, eindeutig)\n"
         "  list    die Datensätze in natürlicher Reihenfolge, mit Kopfzeile; * = gelöscht\n"
         "  verify  prüft jeden Tag gegen die Tabelle und, bei einer Tabelle des Programms,\n"
         "          ob der Index jeden Tag ihrer Beschreibung hat\n"
         "Optionen:\n"
         "  --width N  Memotexte in list auf N Zeichen kürzen (Vorgabe " +
         std::to_string(kDefaultMemoWidth) +
         ")\n"
         "  --help     diese Hilfe\n"
         "Texte erscheinen in UTF-8, umgesetzt aus dem Zeichensatz der Tabelle.\n"
         "Rückgabewerte:\n"
         "  0  in Ordnung\n"
         "  1  verify fand Probleme, oder der Index ist nicht benutzbar\n"
         "  2  Aufruf falsch\n"
         "  3  Datei fehlt, ist keine gewöhnliche Datei, darf nicht gelesen werden, ist beschädigt\n"
         "     oder wird exklusiv benutzt\n"
         "  4  die Datei ist keine DBF-Tabelle\n";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (const std::string why = ParseArgs(args, o); !why.empty()) {
    err << "xbtool: " << why << "\n" << Usage();
    return kUsage;
  }
  if (o.help) {
    out << Usage();
    return kOk;
  }

  // The table, its index and its memo file are checked before the engine
  // opens any of them.
  FileState table = CheckFile(o.file, 32, false);
  if (table.rc != kOk) {
    err << "xbtool: " << o.file << " " << table.problem << "\n";
    return table.rc;
  }
  if (!LooksLikeDbf(table.head)) {
    err << "xbtool: " << o.file << " ist keine DBF-Tabelle\n";
    return kNotDbf;
  }
  for (const std::string& sibling : {Sibling(o.file, ".NSX", ".nsx"), Sibling(o.file, ".SMT", ".smt")}) {
    const FileState s = CheckFile(sibling, 0, true);
    if (s.rc != kOk) {
      err << "xbtool: " << sibling << " " << s.problem << "\n";
      return s.rc;
    }
  }
  const CodePage cp = CodePageOf(table.head);

  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  xb::WorkArea wa(env);
  try {
    xb::OpenOptions opt;
    opt.readOnly = true;
    wa.Open(o.file, opt);
    if (o.command == "struct") {
      PrintStruct(wa, cp, out);
      return kOk;
    }
    if (o.command == "tags") return PrintTags(wa, cp, out);
    if (o.command == "list") {
      PrintRecords(wa, cp, o.memoWidth, out);
      return kOk;
    }
    return Verify(wa, out);
  } catch (const xb::EngineError& e) {
    out.flush();
    err << "xbtool: " << e.what() << "\n";
    return kUnreadable;
  }
}

}  // namespace xbtool
