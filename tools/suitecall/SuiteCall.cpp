/*
 * Delivers one request message to the master-data window, or to a window given by number, and
 * prints what comes back. Run has ParseArgs fill Options, checks that the sources of WPARAM and
 * LPARAM fit together, connects, finds the target and only then builds the shared block the
 * message refers to. Replies from both send and post pass through PrintReply, which leads to
 * PrintBlock and TakeNested, so that nested blocks are taken along with the record naming them.
 * Ownership fixes the order of steps: a block handed over is released before delivery and freed
 * here only if posting fails, while any other block stays in rec until Run ends.
 */
#include "tools/suitecall/SuiteCall.h"

#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tools/suitecall/RecordText.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

namespace suitecall {
namespace {

namespace msg = suitelink::msg;
using suitelink::Reply;

// Reads a whole string as decimal, or as hex after 0x, with an optional leading minus, and refuses
// what T cannot hold. The digits are collected as an unsigned 64-bit number first, so one range
// check per sign serves both signed and unsigned targets. On failure out keeps its old value.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
  std::string_view v = s;
  int base = 10;
  bool neg = false;
  if (!v.empty() && v[0] == '-') {
    neg = true;
    v.remove_prefix(1);
  }
  // A bare "0x" has only two characters and stays decimal; it then fails below, because the scan
  // stops at the x.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  unsigned long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
  // The scan must end exactly at the end of the text: "12ab" yields 12 but leaves "ab" over and is
  // refused. An empty text, a lone minus and a number beyond 64 bits fail here too.
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return false;
  // Compared without a cast to a signed type, which would turn the limits
  // of the unsigned types into -1.
  if (neg) {
    // An unsigned target accepts "-0" and no other negative number.
    if constexpr (std::is_unsigned_v<T>) {
      if (n != 0) return false;
    } else {
      // The negative range reaches one further than the positive: for a 16-bit signed T, 32768 is
      // still accepted after a minus, 32769 is not.
      if (n > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1) return false;
    }
    out = static_cast<T>(-static_cast<long long>(n));
    return true;
  }
  if (n > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(n);
  return true;
}

// The command line after ParseArgs, with each value checked alone but not yet against the others;
// Run checks the combinations.
struct Options {
  bool help = false;
  std::string command;
  std::vector<std::string> positional;
  std::optional<RecordType> record;
  // For file and raw an empty name counts as not given.
  std::string file;
  std::string raw;
  // These three are optional rather than empty by default, so that --cstring with an empty text
  // still counts as a source of LParam.
  std::optional<std::string> lparam;
  std::optional<std::string> cstring;
  std::optional<std::string> pstring;
  // 0 means that Run looks for the service window itself, which is why --to 0 is refused.
  win16::HWND to = 0;
  int timeoutMs = 10000;
  // Without a value, post stops at the reply IsLastReply recognises, and send shows just what has
  // already arrived.
  std::optional<std::size_t> replies;
  bool hex = false;
  bool handle = false;
  std::optional<uint16_t> flags;
};

// A command line that cannot be carried out: the reason, and whether the
// usage helps (a wrong structure) or only the reason does (a wrong value).
struct Refusal {
  std::string why;
  bool usage = false;
};

// Requests the service answers with nothing: their delivery is the success.
bool AnswersNothing(uint16_t m) {
  return m == msg::Shutdown || m == msg::Reply || m == msg::SwitchIni || m == msg::HideAdressForm;
}

// Indents each line by two blanks. A line feed at the very end adds no empty line, and an empty
// text prints nothing.
void PrintText(const std::string& text, std::ostream& out) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
}

// Blocks nested in a hand-over record belong to the receiver as well.
void TakeNested(RecordType t, std::span<const uint8_t> bytes, bool hex, std::ostream& out) {
  // One handle found in a record; text tells whether the block is shown as long text or only by
  // its size.
  struct Nested {
    const char* name;
    win16::HGLOBAL h;
    bool text;
  };
  std::vector<Nested> nested;
  // The size is checked before reading, so a block shorter than its record type yields no handles.
  // Record types other than these two are passed over.
  if (t == RecordType::TPosUebernahme && bytes.size() >= kelvo::TPosUebernahme::Size) {
    kelvo::TPosUebernahme r;
    r.Read(bytes.data(), bytes.size());
    nested.push_back({"hText", r.hText, true});
  } else if (t == RecordType::TFloskelUebernahme && bytes.size() >= kelvo::TFloskelUebernahme::Size) {
    kelvo::TFloskelUebernahme r;
    r.Read(bytes.data(), bytes.size());
    nested.push_back({"hText", r.hText, true});
    nested.push_back({"hFields", r.hFields, false});
  }
  for (const Nested& n : nested) {
    // 0 stands for no nested block.
    if (n.h == 0) continue;
    auto block = suitelink::TakeBlock(n.h);
    // A bad handle is reported and the loop goes on, so an invalid hText does not keep hFields
    // from being taken.
    if (!block) {
      out << n.name << " " << n.h << ": kein gültiger Block\n";
      continue;
    }
    out << n.name << " " << n.h << ": " << block->size() << " Bytes";
    if (!n.text) {
      out << " Feldbeschreibungen\n";
    } else if (auto text = LongText(*block)) {
      out << " Text:\n";
      PrintText(*text, out);
    } else {
      out << ", weder Text noch lesbares Dokument\n";
    }
    if (hex) out << HexDump(*block);
  }
}

// Shows a block, decoded field by field only if its type is known; without a type just the size
// and, on request, the hex dump appear. Nested blocks come last, after the record whose handles
// name them.
void PrintBlock(const std::vector<uint8_t>& block, std::optional<RecordType> type, bool hex, std::ostream& out) {
  out << "Block " << block.size() << " Bytes";
  if (type) out << " (" << RecordName(*type) << ")";
  out << "\n";
  if (type) out << DecodeRecord(*type, block);
  if (hex) out << HexDump(block);
  if (type) TakeNested(*type, block, hex, out);
}

// True when the reply hands something over.
bool PrintReply(const Reply& r, bool hex, std::ostream& out) {
  out << "Antwort " << r.msg << ": WParam=" << r.wParam << " LParam=" << r.lParam << "\n";
  if (r.block) {
    std::optional<RecordType> type = RecordTypeBySize(r.block->size());
    if (r.msg == msg::TransferToJournal) type = RecordType::TDokumentUebernahme;
    PrintBlock(*r.block, type, hex, out);
    return true;
  }
  // A reply 3025 with a handle but no block is reported as invalid and does not count as a
  // hand-over.
  if (r.msg == msg::Reply && r.wParam != 0) out << "Block " << r.wParam << ": kein gültiger Block\n";
  // 3105 hands over without a block: its nonzero WParam alone is the sign of success.
  return r.msg == msg::StoreDokument && r.wParam != 0;
}

// The answer to a posted request is complete with the zero reply 3025 (the
// form has gone or nothing was chosen), or with the single answer of 3105
// and 3106.
bool IsLastReply(const Reply& r) {
  return (r.msg == msg::Reply && r.wParam == 0) || r.msg == msg::StoreDokument || r.msg == msg::TransferToJournal;
}

// Fills o from left to right and returns the first refusal, or nothing when the line is usable.
// Options may stand before, between or after the positional arguments; the first positional is the
// command, the rest are MSG, WPARAM and the assignments.
std::optional<Refusal> ParseArgs(const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    // Takes the next argument whatever it looks like, so "--lparam -1" works. It moves i on, which
    // keeps the loop from reading the value again as an option; a still refers to the option's own
    // name.
    auto value = [&]() {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    auto missing = [&]() { return Refusal{a + " braucht einen Wert", true}; };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--hex") {
      o.hex = true;
    } else if (a == "--handle") {
      o.handle = true;
    } else if (a == "--record") {
      if (!value()) return missing();
      o.record = RecordTypeByName(v);
      if (!o.record) return Refusal{"unbekannter Datensatz " + v + " (bekannt: " + RecordNames() + ")"};
    } else if (a == "--file") {
      if (!value()) return missing();
      o.file = v;
    } else if (a == "--raw") {
      if (!value()) return missing();
      o.raw = v;
    } else if (a == "--lparam") {
      if (!value()) return missing();
      o.lparam = v;
    } else if (a == "--cstring") {
      if (!value()) return missing();
      o.cstring = v;
    } else if (a == "--pstring") {
      if (!value()) return missing();
      o.pstring = v;
    } else if (a == "--to") {
      if (!value()) return missing();
      if (!ParseNumber(v, o.to) || o.to == 0) return Refusal{"ungültiges Fenster " + v};
    } else if (a == "--timeout") {
      if (!value()) return missing();
      if (!ParseNumber(v, o.timeoutMs) || o.timeoutMs < 0) return Refusal{"ungültige Wartezeit " + v};
    } else if (a == "--replies") {
      if (!value()) return missing();
      std::size_t n = 0;
      if (!ParseNumber(v, n) || n == 0) return Refusal{"ungültige Anzahl " + v + " (ab 1)"};
      o.replies = n;
    } else if (a == "--flags") {
      if (!value()) return missing();
      uint16_t f = 0;
      if (!ParseNumber(v, f)) return Refusal{"ungültige Kennzeichen " + v + " (0 bis 65535)"};
      // A minus followed by a digit is a positional argument, so that a negative WPARAM such as -1
      // is not mistaken for an option.
      o.flags = f;
    } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
      return Refusal{"unbekannte Option " + a, true};
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.positional.push_back(a);
    }
  }
  // Help needs no command, so it leaves before those checks. A wrong option anywhere on the line
  // has already been refused by then, even next to --help.
  if (o.help) return std::nullopt;
  if (o.command.empty()) return Refusal{"Befehl fehlt", true};
  if (o.command == "find") {
    if (!o.positional.empty()) return Refusal{"find nimmt keine Argumente: " + o.positional[0], true};
    return std::nullopt;
  }
  if (o.command != "post" && o.command != "send") return Refusal{"unbekannter Befehl " + o.command, true};
  // Only the presence of MSG and WPARAM is checked here; Run parses them, since WPARAM may also be
  // a word.
  if (o.positional.size() < 2)
    return Refusal{o.command + " braucht " + (o.positional.empty() ? "MSG und WPARAM" : "WPARAM"), true};
  return std::nullopt;
}

// Reads the file in binary mode, so that no byte is translated. An empty file gives an empty
// vector, not a failure; the callers decide what that means.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "suitecall: Datei " << path << " kann nicht gelesen werden\n";
    return std::nullopt;
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Serves both --help and refusals of a wrong structure. The exit codes and the default waiting
// time are written out in the text, so they have to be changed together with the constants Run
// returns and with Options.
std::string Usage() {
  return "Aufruf:\n"
         "  suitecall [Optionen] find\n"
         "  suitecall [Optionen] post MSG WPARAM [FELD=Wert ...]\n"
         "  suitecall [Optionen] send MSG WPARAM [FELD=Wert ...]\n"
         "find zeigt das Fenster des Stammdaten-Dienstes; post schickt eine Anforderung ab und zeigt die\n"
         "Antworten, send wartet auf das Ergebnis und zeigt den Datensatz, wie der Dienst ihn füllte.\n"
         "WPARAM ist eine Zahl, \"self\" (das Fenster von suitecall, das die Antworten empfängt) oder \"block\"\n"
         "(der Block des Datensatzes geht in WParam an den Empfänger über, wie bei 3025).\n"
         "Optionen:\n"
         "  --record TYP     Datensatz hinter LParam: " +
         RecordNames() +
         "\n"
         "  --file DATEI     die Bytes des Datensatzes aus einer Datei, ergänzt um FELD=Wert\n"
         "  --raw DATEI      die Bytes einer Datei unverändert als Block, in ihrer Länge (für fehlerhafte\n"
         "                   Datensätze); --record TYP zeigt dann nur die Antwort an\n"
         "  --lparam WERT    LParam unverändert, ohne Datensatz\n"
         "  --cstring TEXT   LParam zeigt auf einen nullterminierten Text (3029)\n"
         "  --pstring TEXT   LParam zeigt auf einen Text mit Längenbyte (3054 - 3056, 3082, 3083, 3106)\n"
         "  --handle         LParam ist der Handle des Blocks statt eines Zeigers (3105, 3106)\n"
         "  --flags N        mit --handle: das obere Wort von LParam (3105: 1 = Ableitung fest)\n"
         "  --to HWND        an dieses Fenster statt an den Stammdaten-Dienst\n"
         "  --timeout MS     Wartezeit auf Antworten (Vorgabe 10000; 0 = nicht warten)\n"
         "  --replies N      auf N Antworten warten und dann aufhören\n"
         "  --hex            Datensätze und Blöcke zusätzlich als Hexdump\n"
         "  --help           diese Hilfe\n"
         "Felder mit fernem Zeiger (FilterText, KundeNr) nehmen den Text selbst; \"@0x...\" gibt den Zeiger roh.\n"
         "Ein Text, der länger ist als sein Feld, wird abgelehnt, nicht gekürzt.\n"
         "Auf Antworten wartet post nur mit WPARAM \"self\" und nicht bei 3024, 3025, 3029 und 3115, die\n"
         "nichts beantworten (außer mit --replies). Ein Datensatz in LParam lebt, solange suitecall läuft:\n"
         "ohne Antworten wartet post darum die Wartezeit ab; ein übergebener Block, bis der Empfänger ihn nimmt.\n"
         "Rückgabewerte:\n"
         "  0  beantwortet: Ergebnis ungleich 0, eine Übergabe (Block, 3105 mit 1), oder zugestellt, wo\n"
         "     nichts beantwortet wird\n"
         "  1  mit 0 beantwortet: Ergebnis 0, oder nur Antworten ohne Übergabe\n"
         "  2  Aufruf falsch (auch ein Wert, der länger ist als sein Feld)\n"
         "  3  kein Stammdaten-Dienst, oder das Fenster von --to gibt es nicht\n"
         "  4  nicht zugestellt, oder keine (letzte) Antwort innerhalb der Wartezeit\n"
         "  5  keine Sitzung oder kein gemeinsamer Speicher\n";
}

// Carries out one command line and returns its exit code. Structure, numbers and combinations are
// checked before connect is called, so such mistakes are reported without a session; files, field
// values and --lparam are examined only after the target window has been found.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Connect& connect) {
  Options o;
  if (auto refusal = ParseArgs(args, o)) {
    err << "suitecall: " << refusal->why << "\n";
    if (refusal->usage) err << Usage();
    return kUsage;
  }
  if (o.help) {
    out << Usage();
    return kOk;
  }

  uint16_t number = 0;
  win16::WPARAM wParam = 0;
  bool selfCaller = false, blockInWParam = false;
  std::vector<std::string> assignments;
  if (o.command != "find") {
    if (!ParseNumber(o.positional[0], number)) {
      err << "suitecall: ungültige Nachricht " << o.positional[0] << " (0 bis 65535)\n";
      return kUsage;
    }
    // Both words leave wParam at 0 for now: the window handle and the block handle exist only
    // further down.
    selfCaller = o.positional[1] == "self";
    blockInWParam = o.positional[1] == "block";
    if (!selfCaller && !blockInWParam && !ParseNumber(o.positional[1], wParam)) {
      err << "suitecall: ungültiger WPARAM " << o.positional[1] << " (Zahl, self oder block)\n";
      return kUsage;
    }
    assignments.assign(o.positional.begin() + 2, o.positional.end());
    const bool recordSource = o.record || !o.file.empty() || !o.raw.empty();
    // Counts what would fill LParam. --record with --file is one source, as the file is only the
    // record's starting bytes; with --raw, --record names just the type for display and is not
    // counted. So --raw with --record gives 1, --cstring with --pstring gives 2.
    const int lparamSources = ((o.record || !o.file.empty()) && o.raw.empty() ? 1 : 0) + (!o.raw.empty() ? 1 : 0) +
                              (o.cstring ? 1 : 0) + (o.pstring ? 1 : 0) + (o.lparam ? 1 : 0);
    const char* conflict = nullptr;
    if (!o.raw.empty() && !o.file.empty()) {
      conflict = "--raw und --file schließen einander aus";
    } else if (lparamSources > 1 && !(blockInWParam && o.lparam && lparamSources == 2 && recordSource)) {
      conflict = "LParam entweder aus --record/--file, --raw, --lparam, --cstring oder --pstring";
    } else if (!assignments.empty() && (!o.record || !o.raw.empty())) {
      conflict = "FELD=Wert nur mit --record (und nicht mit --raw, das die Bytes unverändert schickt)";
    } else if (blockInWParam && !recordSource) {
      conflict = "WPARAM block braucht einen Datensatz (--record, --file oder --raw)";
    } else if (o.handle && (blockInWParam || o.lparam || lparamSources == 0)) {
      conflict = "--handle braucht einen Block in LParam (--record, --file, --raw, --cstring oder --pstring)";
    } else if (o.flags && !o.handle) {
      conflict = "--flags nur mit --handle";
    }
    if (conflict) {
      err << "suitecall: " << conflict << "\n";
      return kUsage;
    }
  }

  std::string why;
  if (connect && !connect(&why)) {
    err << "suitecall: " << why << "\n";
    return kFailed;
  }

  // find ends here, before a reply window or a block is created.
  if (o.command == "find") {
    const win16::HWND h = suitelink::FindMasterDataWindow();
    if (h == 0) {
      err << "suitecall: kein Fenster des Moduls \"QUELM\" mit \"Stammdaten\" im Titel\n";
      return kNotFound;
    }
    out << h << "\n";
    return kOk;
  }

  win16::HWND target = o.to;
  if (target != 0) {
    if (!win16::IsWindow(target)) {
      err << "suitecall: das Fenster " << target << " (--to) gibt es nicht\n";
      return kNotFound;
    }
  } else if ((target = suitelink::FindMasterDataWindow()) == 0) {
    err << "suitecall: kein Fenster des Moduls \"QUELM\" mit \"Stammdaten\" im Titel\n";
    return kNotFound;
  }

  // Created even when the caller is not "self", because the waits further down run through it.
  // Only with "self" does the receiver learn its handle.
  suitelink::ReplyWindow replies;
  if (selfCaller) wParam = replies.Handle();

  // The record and the strings it points to, in one shared block.
  std::unique_ptr<suitelink::SharedRecord> rec;
  win16::LPARAM lParam = 0;
  if (!o.raw.empty()) {
    auto bytes = ReadFile(o.raw, err);
    if (!bytes) return kUsage;
    if (bytes->empty()) {
      err << "suitecall: Datei " << o.raw << " ist leer (LParam 0 gibt --lparam 0)\n";
      return kUsage;
    }
    // Exactly the file's bytes: no room behind them, nothing filled in.
    rec = std::make_unique<suitelink::SharedRecord>(bytes->size(), 0);
    if (!rec->ok()) {
      err << "suitecall: Datei " << o.raw << " zu groß für einen Block (höchstens 65535 Bytes)\n";
      return kFailed;
    }
    std::copy(bytes->begin(), bytes->end(), rec->Record().begin());
  } else if (!o.file.empty() || o.record) {
    std::vector<uint8_t> bytes;
    if (!o.file.empty()) {
      auto read = ReadFile(o.file, err);
      if (!read) return kUsage;
      bytes = std::move(*read);
    }
    // A file shorter than the type is given the full record size, a longer one keeps its own: for
    // the 412 bytes of a document record, a 400-byte file gets 412 and a 500-byte file gets 500.
    const std::size_t size = o.record ? std::max(RecordSize(*o.record), bytes.size()) : bytes.size();
    // Room behind the record only for the texts a request record points to:
    // a block of any other record has the record's size, as the suite's
    // programs allocate it.
    const bool pointers = o.record == RecordType::TFormRequest;
    rec = std::make_unique<suitelink::SharedRecord>(size == 0 ? 1 : size, pointers ? 1024 : 0);
    if (!rec->ok()) {
      err << "suitecall: Datensatz zu groß oder kein Speicher\n";
      return kFailed;
    }
    // The file's bytes go in before the assignments, so that FELD=Wert overrides what the file
    // holds.
    std::copy(bytes.begin(), bytes.end(), rec->Record().begin());
    if (o.record && !BuildRecord(*o.record, assignments, *rec, &why)) {
      err << "suitecall: " << why << "\n";
      return kUsage;
    }
  } else if (o.cstring || o.pstring) {
    // The service reads these texts in the Windows character set, as the suite's programs send them.
    const std::string ansi = charset::Utf8ToAnsi(o.cstring ? *o.cstring : *o.pstring);
    // Counted after the conversion, since the length byte counts Windows characters: 200 umlauts
    // are 400 bytes in UTF-8 but pass here as 200. 255 is the largest value a length byte can
    // hold.
    if (o.pstring && ansi.size() > 255) {
      err << "suitecall: Text für --pstring zu lang: " << ansi.size() << " Zeichen, höchstens 255\n";
      return kUsage;
    }
    // At least the 101 bytes of the request block of 3106.
    rec = std::make_unique<suitelink::SharedRecord>(0, std::max<std::size_t>(ansi.size() + 1, 256));
    const uint32_t p = o.cstring ? rec->AddCString(ansi) : rec->AddPascalString(ansi, 255);
    if (p == 0) {
      err << "suitecall: Text zu lang für einen Block\n";
      return kUsage;
    }
    lParam = static_cast<win16::LPARAM>(p);
  }
  // The following steps override one another in this order: far pointer, then handle, then WPARAM
  // block with LParam 0, and last an explicit --lparam. The texts have already set their own
  // pointer.
  if (rec && !o.cstring && !o.pstring) lParam = static_cast<win16::LPARAM>(rec->FarPointer());
  // The flags form the high word and the handle the low one: flags 1 with handle 0x1234 gives
  // 0x00011234.
  if (o.handle) lParam = static_cast<win16::LPARAM>(uint32_t{o.flags.value_or(0)} << 16 | rec->Handle());
  if (blockInWParam) {
    wParam = rec->Handle();
    lParam = 0;
  }
  if (o.lparam && !ParseNumber(*o.lparam, lParam)) {
    // A value above the signed range, such as 0xFFFF0000, is read as an unsigned 32-bit number and
    // its bit pattern passed on.
    uint32_t u = 0;
    if (!ParseNumber(*o.lparam, u)) {
      err << "suitecall: ungültiger LPARAM " << *o.lparam << "\n";
      return kUsage;
    }
    lParam = static_cast<win16::LPARAM>(u);
  }
  // A block in WParam of 3025, and the request block of 3106, belong to
  // the receiver once delivered.
  // It is unlocked before the delivery, so that the receiver can free it.
  const win16::HGLOBAL given =
      blockInWParam || (o.handle && number == msg::TransferToJournal) ? rec->Release() : 0;

  if (o.command == "send") {
    auto result = win16::TrySendMessage(target, number, wParam, lParam, o.timeoutMs);
    if (!result) {
      // A block handed over may have been taken meanwhile: it is left alone,
      // since freeing it could hit another block of the same number.
      err << "suitecall: keine Antwort von Fenster " << target << " innerhalb von " << o.timeoutMs << " ms\n";
      return kNoReply;
    }
    out << "Ergebnis=" << *result << "\n";
    // The block of --cstring or --pstring has no record part and is not shown.
    if (rec && rec->ok() && rec->Record().size() > 0) {
      out << "Datensatz";
      if (o.record) out << " " << RecordName(*o.record);
      out << ", " << rec->Record().size() << " Bytes\n";
      if (o.record) out << DecodeRecord(*o.record, rec->Record());
      if (o.hex) out << HexDump(rec->Record());
      // Texts the service put into the record (3076, 3081) are ours now.
      if (o.record) TakeNested(*o.record, rec->Record(), o.hex, out);
    }
    // 3082 answers with a block of its own: one document row.
    if (number == msg::ReadDokument && *result != 0) {
      if (auto block = suitelink::TakeBlock(static_cast<win16::HGLOBAL>(*result))) {
        PrintBlock(*block, RecordTypeBySize(block->size()), o.hex, out);
      }
    }
    // What the service posted meanwhile.
    int rc = AnswersNothing(number) || *result != 0 ? kOk : kAnsweredZero;
    // Without --replies this asks for 0 replies within 0 ms, so it only collects what is already
    // there and does not delay the end.
    const bool all = replies.WaitFor(o.replies.value_or(0), o.replies ? o.timeoutMs : 0);
    const std::vector<Reply> got = replies.Take();
    // Whether a reply hands something over is ignored here: for send the exit code comes from the
    // result, and from missing replies below.
    for (const Reply& r : got) PrintReply(r, o.hex, out);
    if (!all) {
      err << "suitecall: nach " << o.timeoutMs << " ms " << got.size() << " von " << *o.replies << " Antworten\n";
      rc = kNoReply;
    }
    return rc;
  }

  if (!win16::PostMessage(target, number, wParam, lParam)) {
    err << "suitecall: Fenster " << target << " nimmt keine Nachricht an\n";
    // Nothing was delivered, so no receiver will ever free the block. This differs from a send
    // that timed out, where the receiver may already have it.
    if (given != 0) win16::GlobalFree(given);
    return kNoReply;
  }
  out << "abgeschickt " << number << ": WParam=" << wParam << " LParam=" << lParam << "\n";
  // Flushed so that the line is visible during the waits that follow.
  out.flush();
  // A block handed over survives us only once the receiver has locked it
  // (it then owns it); one that is still ours when we end goes with us.
  if (given != 0) {
    // The owner of a block is compared with our process number; as soon as it differs, the
    // receiver has taken the block over. Replies arriving meanwhile do not end this wait.
    const int self = ::getpid();
    if (!replies.WaitUntil([&](const std::vector<Reply>&) { return win16::GlobalOwner(given) != self; },
                           o.timeoutMs)) {
      err << "suitecall: Fenster " << target << " hat den Block " << given << " nach " << o.timeoutMs
          << " ms nicht übernommen\n";
      return kNoReply;
    }
  }
  // Replies come to our window only when it is the caller; some requests
  // answer nothing at all.
  if (!o.replies && (o.timeoutMs == 0 || !selfCaller || AnswersNothing(number))) {
    // The service reads our record when it handles the request, which we
    // cannot see: it is kept for the waiting time.
    if (rec && rec->ok() && o.timeoutMs > 0)
      replies.WaitUntil([](const std::vector<Reply>&) { return false; }, o.timeoutMs);
    // The code says only that the request was delivered; its outcome is unknown here.
    return kOk;
  }
  // Kept outside the condition below, which is called repeatedly with the list of replies so far:
  // shown is the index of the first one not yet printed, so none is printed twice.
  std::size_t shown = 0;
  bool done = false, handOver = false;
  replies.WaitUntil(
      [&](const std::vector<Reply>& got) {
        for (; shown < got.size(); ++shown) {
          // PrintReply stands first in the expression because it also prints; behind handOver it
          // would be skipped after the first hand-over.
          handOver = PrintReply(got[shown], o.hex, out) || handOver;
          // shown is not yet increased here, hence the + 1: with --replies 2 the wait ends at
          // index 1. With a given number IsLastReply is not asked, so a zero reply 3025 does not
          // end the wait early.
          if (o.replies ? shown + 1 >= *o.replies : IsLastReply(got[shown])) done = true;
        }
        out.flush();
        return done;
      },
      o.timeoutMs);
  if (!done) {
    if (o.replies) {
      err << "suitecall: nach " << o.timeoutMs << " ms " << shown << " von " << *o.replies << " Antworten\n";
      return kNoReply;
    }
    err << "suitecall: nach " << o.timeoutMs << " ms keine " << (shown == 0 ? "Antwort" : "letzte Antwort") << "\n";
    // A hand-over followed by no closing reply, perhaps because the form is still open, is
    // reported on err but still returns kOk below.
    if (!handOver) return kNoReply;
  }
  return handOver ? kOk : kAnsweredZero;
}

}  // namespace suitecall
