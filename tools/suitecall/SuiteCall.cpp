#include "tools/suitecall/SuiteCall.h"

#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/Messages.h"
#include "tools/suitecall/RecordText.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

namespace suitecall {
namespace {

using suitelink::Reply;

template <class T>
bool ParseNumber(const std::string& s, T& out) {
  std::string_view v = s;
  int base = 10;
  bool neg = false;
  if (!v.empty() && v[0] == '-') {
    neg = true;
    v.remove_prefix(1);
  }
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return false;
  if (neg) n = -n;
  if (n < static_cast<long long>(std::numeric_limits<T>::min()) ||
      n > static_cast<long long>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(n);
  return true;
}

struct Options {
  std::string command;
  std::vector<std::string> positional;
  std::optional<RecordType> record;
  std::string file;
  std::optional<std::string> lparam;
  std::optional<std::string> cstring;
  std::optional<std::string> pstring;
  win16::HWND to = 0;
  int timeoutMs = 10000;
  std::size_t replies = 0;  // 0: until the end of the answer
};

// Blocks nested in a hand-over record belong to the receiver as well.
void TakeNested(RecordType t, std::span<const uint8_t> bytes, std::ostream& out) {
  std::vector<std::pair<std::string, win16::HGLOBAL>> nested;
  if (t == RecordType::TPosUebernahme && bytes.size() >= kelvo::TPosUebernahme::Size) {
    kelvo::TPosUebernahme r;
    r.Read(bytes.data(), bytes.size());
    nested.emplace_back("hText", r.hText);
  } else if (t == RecordType::TFloskelUebernahme && bytes.size() >= kelvo::TFloskelUebernahme::Size) {
    kelvo::TFloskelUebernahme r;
    r.Read(bytes.data(), bytes.size());
    nested.emplace_back("hText", r.hText);
    nested.emplace_back("hFields", r.hFields);
  }
  for (const auto& [name, h] : nested) {
    if (h == 0) continue;
    auto block = suitelink::TakeBlock(h);
    if (!block) {
      out << name << " " << h << ": kein gültiger Block\n";
      continue;
    }
    out << name << " " << h << ": " << block->size() << " Bytes\n" << HexDump(*block);
  }
}

void PrintBlock(const std::vector<uint8_t>& block, std::optional<RecordType> type, std::ostream& out) {
  out << "block " << block.size() << " bytes";
  if (type) out << " (" << RecordName(*type) << ")";
  out << "\n" << HexDump(block);
  if (type) {
    out << DecodeRecord(*type, block);
    TakeNested(*type, block, out);
  }
}

void PrintReply(const Reply& r, std::ostream& out) {
  out << "reply msg=" << r.msg << " wParam=" << r.wParam << " lParam=" << r.lParam << "\n";
  if (r.block) {
    std::optional<RecordType> type = RecordTypeBySize(r.block->size());
    if (r.msg == suitelink::msg::TransferToJournal) type = RecordType::TDokumentUebernahme;
    PrintBlock(*r.block, type, out);
  } else if (r.msg == suitelink::msg::Reply && r.wParam != 0) {
    out << "block " << r.wParam << ": kein gültiger Block\n";
  }
}

// The answer to a posted request is complete with the zero reply 3025 (the
// form has gone or nothing was chosen), or with the single answer of 3105
// and 3106.
bool IsLastReply(const Reply& r) {
  return (r.msg == suitelink::msg::Reply && r.wParam == 0) || r.msg == suitelink::msg::StoreDokument ||
         r.msg == suitelink::msg::TransferToJournal;
}

bool ParseArgs(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        err << "suitecall: " << a << " braucht einen Wert\n";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--record") {
      if (!value(v)) return false;
      o.record = RecordTypeByName(v);
      if (!o.record) {
        err << "suitecall: unbekannter Datensatz " << v << " (bekannt: " << RecordNames() << ")\n";
        return false;
      }
    } else if (a == "--file") {
      if (!value(o.file)) return false;
    } else if (a == "--lparam") {
      if (!value(v)) return false;
      o.lparam = v;
    } else if (a == "--cstring") {
      if (!value(v)) return false;
      o.cstring = v;
    } else if (a == "--pstring") {
      if (!value(v)) return false;
      o.pstring = v;
    } else if (a == "--to") {
      if (!value(v) || !ParseNumber(v, o.to) || o.to == 0) {
        err << "suitecall: ungültiges Fenster " << v << "\n";
        return false;
      }
    } else if (a == "--timeout") {
      if (!value(v) || !ParseNumber(v, o.timeoutMs) || o.timeoutMs < 0) {
        err << "suitecall: ungültige Wartezeit " << v << "\n";
        return false;
      }
    } else if (a == "--replies") {
      if (!value(v) || !ParseNumber(v, o.replies)) {
        err << "suitecall: ungültige Anzahl " << v << "\n";
        return false;
      }
    } else if (a.rfind("--", 0) == 0) {
      err << "suitecall: unbekannte Option " << a << "\n";
      return false;
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.positional.push_back(a);
    }
  }
  return true;
}

}  // namespace

std::string Usage() {
  return "Aufruf:\n"
         "  suitecall [Optionen] find\n"
         "  suitecall [Optionen] post MSG WPARAM [FELD=Wert ...]\n"
         "  suitecall [Optionen] send MSG WPARAM [FELD=Wert ...]\n"
         "WPARAM ist eine Zahl oder \"self\" (das Fenster von suitecall, das die Antworten empfängt).\n"
         "Optionen:\n"
         "  --record TYP     Datensatz hinter LParam: " + RecordNames() + "\n"
         "  --file DATEI     die Bytes des Datensatzes aus einer Datei\n"
         "  --lparam WERT    LParam unverändert, ohne Datensatz\n"
         "  --cstring TEXT   LParam zeigt auf einen nullterminierten Text (3029)\n"
         "  --pstring TEXT   LParam zeigt auf einen Text mit Längenbyte (3054 - 3056)\n"
         "  --to HWND        an dieses Fenster statt an den Stammdaten-Dienst\n"
         "  --timeout MS     Wartezeit auf Antworten (Vorgabe 10000)\n"
         "  --replies N      nach N Antworten aufhören\n"
         "Felder mit fernem Zeiger (FilterText, KundeNr) nehmen den Text selbst; \"@0x...\" gibt den Zeiger roh.\n";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!ParseArgs(args, o, err)) return kUsage;

  if (o.command == "find") {
    if (!o.positional.empty()) {
      err << Usage();
      return kUsage;
    }
    const win16::HWND h = suitelink::FindMasterDataWindow();
    if (h == 0) {
      err << "suitecall: kein Fenster des Moduls \"QUELM\" mit \"Stammdaten\" im Titel\n";
      return kNotFound;
    }
    out << h << "\n";
    return kOk;
  }
  if (o.command != "post" && o.command != "send") {
    err << Usage();
    return kUsage;
  }
  if (o.positional.size() < 2) {
    err << Usage();
    return kUsage;
  }
  uint16_t msg = 0;
  if (!ParseNumber(o.positional[0], msg)) {
    err << "suitecall: ungültige Nachricht " << o.positional[0] << "\n";
    return kUsage;
  }
  const std::vector<std::string> assignments(o.positional.begin() + 2, o.positional.end());
  const int sources = (o.record || !o.file.empty() ? 1 : 0) + (o.lparam ? 1 : 0) + (o.cstring ? 1 : 0) +
                      (o.pstring ? 1 : 0);
  if (sources > 1 || (!assignments.empty() && !o.record)) {
    err << "suitecall: LParam entweder aus --record/--file, --lparam, --cstring oder --pstring; "
           "FELD=Wert nur mit --record\n";
    return kUsage;
  }

  const win16::HWND target = o.to != 0 ? o.to : suitelink::FindMasterDataWindow();
  if (target == 0 || !win16::IsWindow(target)) {
    err << "suitecall: Stammdaten-Dienst nicht gefunden\n";
    return kNotFound;
  }

  suitelink::ReplyWindow replies;
  win16::WPARAM wParam = 0;
  if (o.positional[1] == "self") {
    wParam = replies.Handle();
  } else if (!ParseNumber(o.positional[1], wParam)) {
    err << "suitecall: ungültiger WPARAM " << o.positional[1] << "\n";
    return kUsage;
  }

  // The record and the strings it points to, in one shared block.
  std::unique_ptr<suitelink::SharedRecord> rec;
  win16::LPARAM lParam = 0;
  if (!o.file.empty() || o.record) {
    std::vector<uint8_t> bytes;
    if (!o.file.empty()) {
      std::ifstream in(o.file, std::ios::binary);
      if (!in) {
        err << "suitecall: Datei " << o.file << " kann nicht gelesen werden\n";
        return kUsage;
      }
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t size = o.record ? std::max(RecordSize(*o.record), bytes.size()) : bytes.size();
    rec = std::make_unique<suitelink::SharedRecord>(size == 0 ? 1 : size, 1024);
    if (!rec->ok()) {
      err << "suitecall: Datensatz zu groß oder kein Speicher\n";
      return kFailed;
    }
    std::copy(bytes.begin(), bytes.end(), rec->Record().begin());
    std::string why;
    if (o.record && !BuildRecord(*o.record, assignments, *rec, &why)) {
      err << "suitecall: " << why << "\n";
      return kUsage;
    }
    lParam = static_cast<win16::LPARAM>(rec->FarPointer());
  } else if (o.cstring || o.pstring) {
    rec = std::make_unique<suitelink::SharedRecord>(0, 300);
    // The service reads these texts in the Windows character set, as the suite's programs send them.
    const std::string ansi = charset::Utf8ToAnsi(o.cstring ? *o.cstring : *o.pstring);
    lParam = static_cast<win16::LPARAM>(o.cstring ? rec->AddCString(ansi) : rec->AddPascalString(ansi, 255));
  } else if (o.lparam) {
    if (!ParseNumber(*o.lparam, lParam)) {
      uint32_t u = 0;
      if (!ParseNumber(*o.lparam, u)) {
        err << "suitecall: ungültiger LPARAM " << *o.lparam << "\n";
        return kUsage;
      }
      lParam = static_cast<win16::LPARAM>(u);
    }
  }

  if (o.command == "send") {
    auto result = win16::TrySendMessage(target, msg, wParam, lParam, o.timeoutMs);
    if (!result) {
      err << "suitecall: keine Antwort von Fenster " << target << "\n";
      return kFailed;
    }
    out << "result=" << *result << "\n";
    if (rec && rec->Record().size() > 0) {
      out << "record";
      if (o.record) out << " " << RecordName(*o.record);
      out << " " << rec->Record().size() << " bytes\n" << HexDump(rec->Record());
      if (o.record) {
        out << DecodeRecord(*o.record, rec->Record());
        // Texts the service put into the record (3076, 3081) are ours now.
        TakeNested(*o.record, rec->Record(), out);
      }
    }
    // 3082 answers with a block of its own: one document row.
    if (msg == suitelink::msg::ReadDokument && *result != 0) {
      if (auto block = suitelink::TakeBlock(static_cast<win16::HGLOBAL>(*result))) {
        PrintBlock(*block, RecordTypeBySize(block->size()), out);
      }
    }
    // What the service posted meanwhile (a block for 3082 comes as result).
    replies.WaitFor(o.replies, o.replies == 0 ? 0 : o.timeoutMs);
    for (const Reply& r : replies.Take()) PrintReply(r, out);
    return kOk;
  }

  if (!win16::PostMessage(target, msg, wParam, lParam)) {
    err << "suitecall: Fenster " << target << " nimmt keine Nachricht an\n";
    return kFailed;
  }
  out << "posted msg=" << msg << " wParam=" << wParam << " lParam=" << lParam << "\n";
  std::size_t shown = 0;
  bool done = false;
  replies.WaitUntil(
      [&](const std::vector<Reply>& got) {
        for (; shown < got.size(); ++shown) {
          PrintReply(got[shown], out);
          if (IsLastReply(got[shown]) || (o.replies != 0 && shown + 1 >= o.replies)) done = true;
        }
        out.flush();
        return done;
      },
      o.timeoutMs);
  if (!done && o.timeoutMs > 0) err << "suitecall: nach " << o.timeoutMs << " ms keine weitere Antwort\n";
  return kOk;
}

}  // namespace suitecall
