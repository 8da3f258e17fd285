#include "core/numbers/Numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xbase/expr/Expr.h"

namespace kelvo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

std::string Ansi(std::string_view utf8) { return charset::Utf8ToAnsi(utf8); }
std::string Utf8(std::string_view ansi) { return charset::AnsiToUtf8(ansi); }

// ---- year codes

constexpr int kFirstYear = 1990;
constexpr int kLastYear = 2099;

std::array<unsigned char, kLastYear - kFirstYear + 1> BuildYearCodes() {
  std::array<unsigned char, kLastYear - kFirstYear + 1> codes{};
  int i = 0;
  for (char c = '0'; c <= '9'; ++c) codes[static_cast<std::size_t>(i++)] = static_cast<unsigned char>(c);
  for (char c = 'A'; c <= 'Z'; ++c) codes[static_cast<std::size_t>(i++)] = static_cast<unsigned char>(c);
  for (unsigned char c : std::string_view("[]^_`{}~")) codes[static_cast<std::size_t>(i++)] = c;
  // 2034 on: bytes above 0x7F in byte order, without the undefined bytes,
  // small letters, the no-break space and soft hyphen, and the umlauts
  // (which the collation sorts among the capitals).
  constexpr std::string_view kSkip =
      "\x81\x8D\x8F\x90\x9D"
      "\x83\x9A\x9C\x9E\xAA\xB5\xBA"
      "\xA0\xAD"
      "\xC4\xD6\xDC";
  for (int b = 0x80; b < 0xDF && i < static_cast<int>(codes.size()); ++b) {
    if (kSkip.find(static_cast<char>(b)) != std::string_view::npos) continue;
    codes[static_cast<std::size_t>(i++)] = static_cast<unsigned char>(b);
  }
  return codes;
}

const std::array<unsigned char, kLastYear - kFirstYear + 1>& YearCodes() {
  static const auto codes = BuildYearCodes();
  return codes;
}

TodayFn& Clock() {
  static TodayFn clock;
  return clock;
}

// Two-digit year of a display text to the full year (see ParseDocNumber).
int FullYearOfTwoDigits(int yy, int today) {
  if (yy >= 90) {
    const int a = 1900 + yy, b = 2000 + yy;
    return (today - a <= b - today) ? a : b;
  }
  return 2000 + yy;
}

int FullYearOfDigit(int d, int today) {
  if (today < 2006) return d >= 6 ? 1990 + d : 2000 + d;
  return today - today % 10 + d;
}

// The in-process holders of number locks: path -> descriptor and count.
struct LockEntry {
  int fd = -1;
  int count = 0;
};
std::mutex g_lockMutex;
std::map<std::string, LockEntry>& Locks() {
  static std::map<std::string, LockEntry> m;
  return m;
}

std::string PadNumber(std::string text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return text;
  if (width > 8) return text + std::string(w - text.size(), ' ');
  return std::string(w - text.size(), '0') + text;
}

// A number's text (UTF-8) as the number routines see it: at most 15 bytes,
// padded to FIELD's width.
std::string PaddedNumber(const db::TField& field, std::string_view text) {
  std::string t = Ansi(text);
  if (t.size() > 15) t.resize(15);
  return PadNumber(t, field.Size());
}

// The field's text as the number routines see it.
std::string FieldNumber(const db::TField& field) { return PaddedNumber(field, field.AsString()); }

bool UpperOrder(const std::string& expr) {
  return charset::SameTextAnsi(std::string_view(expr).substr(0, std::min<std::size_t>(expr.size(), 6)), "UPPER(");
}

void UpperBytes(std::string& key) {
  for (char& c : key) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
}

// Whether prefix + NUMBER + suffix is a key of order 1. The orders 1 of the
// number tables are UPPER(...) keys and the seek compares bytes, so the key
// sought is upper-cased the same way: "wc1" is taken when "WC1" is.
bool Taken(db::TApollo& second, std::string_view prefix, const std::string& number, std::string_view suffix) {
  std::string key = Ansi(prefix) + number + Ansi(suffix);
  if (UpperOrder(second.OrderKey(second.Order()))) UpperBytes(key);
  return second.Seek(Utf8(key));
}

}  // namespace

// ---------------------------------------------------------------------------

bool IncrementDigit(std::string& text, int pos) {
  if (pos < 0 || pos >= static_cast<int>(text.size())) return false;
  char& c = text[static_cast<std::size_t>(pos)];
  if (c >= '0' && c <= '8') {
    ++c;
    return true;
  }
  if (c != '9') return false;
  if (!IncrementDigit(text, pos - 1)) return false;
  c = '0';
  return true;
}

bool IncrementDocNumber(std::string& text, int maxLength) {
  std::size_t end = text.find('/');
  if (end == std::string::npos) end = text.find(' ');
  if (end == std::string::npos) end = text.size();
  if (maxLength >= 0 && end > static_cast<std::size_t>(maxLength)) end = static_cast<std::size_t>(maxLength);
  if (end == 0) return false;
  std::string work = text;
  if (!IncrementDigit(work, static_cast<int>(end) - 1)) return false;
  text = std::move(work);
  return true;
}

bool NextFreeNumber(db::TField& field, std::string_view prefix, std::string_view suffix, db::TApollo& apollo) {
  try {
    TNumberLock lock(apollo.Table());
    TTableSet second;
    if (!OpenSecondCursor(apollo, second)) return false;
    std::string text = FieldNumber(field);
    for (;;) {
      if (!IncrementDocNumber(text, 15)) return false;
      if (!Taken(*second.Apollo, prefix, text, suffix)) break;
    }
    field.SetAsString(Utf8(text));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CheckNumber(db::TField& field, std::string_view prefix, std::string_view suffix, db::TApollo& apollo) {
  try {
    TNumberLock lock(apollo.Table());
    TTableSet second;
    if (!OpenSecondCursor(apollo, second)) return false;
    const std::string entered = Ansi(field.AsString());
    if (entered.empty()) {
      ui::ErrorBox("Die Nummer " + Utf8(entered) + " ist ungültig.");
      return false;
    }
    std::string text = FieldNumber(field);
    field.SetAsString(Utf8(text));
    if (!Taken(*second.Apollo, prefix, text, suffix)) return true;

    std::string next = text;
    bool free = false;
    while (IncrementDocNumber(next, 15)) {
      if (!Taken(*second.Apollo, prefix, next, suffix)) {
        free = true;
        break;
      }
    }
    const std::string shown = field.AsString();
    if (free) {
      const std::string nextShown = Utf8(next.substr(0, next.find_last_not_of(' ') + 1));
      if (ui::Messages().Show("Es existiert bereits ein Datensatz mit der Nummer " + shown + ".\r\n" +
                                  " Die nächste verfügbare Nummer ist " + nextShown + ".\r\n" +
                                  "Möchten Sie diese benutzen?",
                              ui::MsgIcon::Error, ui::MsgButtons::YesNo) == ui::MsgResult::Yes) {
        field.SetAsString(Utf8(next));
        return true;
      }
      return false;
    }
    // No successor is free (also when every later number is taken: a taken
    // number is never offered).
    ui::ErrorBox("Es existiert bereits ein Datensatz mit der Nummer " + shown + ".\r\n" +
                 "Bitte wählen Sie eine noch freie Nummer.");
    return false;
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
}

bool SameNumber(const db::TField& field, std::string_view typed, std::string_view stored, db::TApollo& apollo) {
  // Trailing blanks are the field's padding, not part of the number.
  auto trimmed = [](std::string_view v) {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
  };
  // Nothing typed is no number (padding would make it "00000").
  if (trimmed(typed).empty() || trimmed(stored).empty()) return trimmed(typed).empty() && trimmed(stored).empty();
  std::string a = PaddedNumber(field, trimmed(typed)), b = PaddedNumber(field, trimmed(stored));
  if (apollo.Table().Active() && UpperOrder(apollo.OrderKey(1))) {
    UpperBytes(a);
    UpperBytes(b);
  }
  return a == b;
}

char YearCode(int year) {
  if (year < kFirstYear || year > kLastYear) return 0;
  return static_cast<char>(YearCodes()[static_cast<std::size_t>(year - kFirstYear)]);
}

int YearOfCode(char code) {
  const auto& codes = YearCodes();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == static_cast<unsigned char>(code)) return kFirstYear + static_cast<int>(i);
  }
  return -1;
}

char MonthCode(int month) {
  if (month >= 1 && month <= 9) return static_cast<char>('0' + month);
  if (month >= 10 && month <= 12) return static_cast<char>('A' + month - 10);
  return 0;
}

TodayFn SetDocNumberClock(TodayFn clock) {
  TodayFn prev = std::move(Clock());
  Clock() = std::move(clock);
  return prev;
}

YearMonth DocNumberToday() {
  if (Clock()) return Clock()();
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1};
}

char DocTypeLetter(int docType) {
  static constexpr char kLetters[] = "PABRSRDN";
  return docType >= 0 && docType <= 7 ? kLetters[docType] : 0;
}

const char* DocMaskKey(int docType) {
  static constexpr const char* kKeys[] = {"FormatProjektNr",  "FormatAngebotNr",    "FormatAuftBestNr",
                                          "FormatRechnungNr", "FormatBestellungNr", "FormatRechnungNr",
                                          "FormatTextNr",     "FormatNachkalkNr"};
  return docType >= 0 && docType <= 7 ? kKeys[docType] : "";
}

const char* DocLastKeyOrder(int docType) {
  // Credit notes are stored with ID "3" like invoices and share their
  // keys: their last key is the last of all invoices, the FREMD ones
  // included (SRNGNAME leaves those out and would hand out a FREMD
  // invoice's number again).
  static constexpr const char* kOrders[] = {"SPRJNAME", "SANGNAME", "SBSTNAME", "SRAENAME",
                                            "SBNGNAME", "SRAENAME", "STXTNAME", "SNKNAME"};
  return docType >= 0 && docType <= 7 ? kOrders[docType] : "";
}

std::string FormatDocNumber(std::string_view keyUtf8, std::string_view maskUtf8) {
  const std::string key = Ansi(keyUtf8);
  std::string out = Ansi(maskUtf8);
  std::size_t len = key.find(' ');
  if (len == std::string::npos) len = key.size();
  if (len == 0) return "";
  std::size_t k = 1;  // 0-based position of the next code in the key

  const std::size_t pj = out.find('j');
  if (pj != std::string::npos) {
    if (k >= key.size()) return Utf8(out);
    const char c = key[k];
    int yy;
    if (IsDigit(c)) {
      yy = 90 + (c - '0');
    } else {
      const int year = YearOfCode(c);
      yy = year >= 0 ? year % 100 : static_cast<unsigned char>(c) - 65;
      if (yy < 0 || yy > 99) return Utf8(out);
    }
    const char d1 = static_cast<char>('0' + yy / 10), d2 = static_cast<char>('0' + yy % 10);
    if (pj + 1 < out.size() && out[pj + 1] == 'j') {
      out[pj] = d1;
      out[pj + 1] = d2;
    } else {
      out[pj] = d2;
    }
    ++k;
  }

  const std::size_t pm = out.find("mm");
  if (pm != std::string::npos && k + 1 < len) {  // a month code before the serial
    const char c = key[k];
    if (c == 'A' || c == 'B' || c == 'C') {
      out[pm] = '1';
      out[pm + 1] = static_cast<char>('0' + (c - 'A'));
    } else {
      out[pm] = '0';
      out[pm + 1] = c;
    }
    ++k;
  }

  const std::size_t firstN = out.find('n');
  if (firstN != std::string::npos) {
    std::size_t lastN = firstN;
    while (lastN + 1 < out.size() && out[lastN + 1] == 'n') ++lastN;
    long kp = static_cast<long>(len) - 1;
    if (kp >= 0 && !IsDigit(key[static_cast<std::size_t>(kp)])) --kp;
    for (long i = static_cast<long>(lastN); i >= static_cast<long>(firstN); --i) {
      if (kp >= static_cast<long>(k)) {
        out[static_cast<std::size_t>(i)] = key[static_cast<std::size_t>(kp)];
        --kp;
      } else {
        out[static_cast<std::size_t>(i)] = '0';
      }
    }
  }

  const std::size_t pb = out.find('b');
  if (pb != std::string::npos) {
    const char last = key[len - 1];
    if (len >= 2 && IsCapital(last) && len > k) {
      out[pb] = last;
    } else {
      out.erase(pb, 1);
    }
  }
  return Utf8(out);
}

std::string ParseDocNumber(std::string_view textUtf8, int docType, std::string_view maskUtf8) {
  std::string text = Ansi(textUtf8);
  const std::string mask = Ansi(maskUtf8);
  const int today = DocNumberToday().year;
  std::string key(1, DocTypeLetter(docType));

  const std::size_t pb = mask.find('b');
  if (pb != std::string::npos) {
    if (pb >= text.size()) {
      text.resize(pb, ' ');
      text += ' ';
    } else if (!IsCapital(text[pb])) {
      text.insert(pb, 1, ' ');
    }
  }
  auto at = [&](std::size_t p) { return p < text.size() ? text[p] : ' '; };

  const std::size_t pj = mask.find('j');
  if (pj != std::string::npos) {
    const char a = at(pj);
    if (pj + 1 < mask.size() && mask[pj + 1] == 'j') {
      const char b = at(pj + 1);
      if (!IsDigit(a) || !IsDigit(b)) {
        throw rtl::EConvertError("'" + Utf8(std::string{a, b}) + "' ist kein gültiges Jahr");
      }
      key += YearCode(FullYearOfTwoDigits((a - '0') * 10 + (b - '0'), today));
    } else {
      if (!IsDigit(a)) throw rtl::EConvertError("'" + Utf8(std::string(1, a)) + "' ist kein gültiges Jahr");
      key += YearCode(FullYearOfDigit(a - '0', today));
    }
  }

  const std::size_t pm = mask.find("mm");
  if (pm != std::string::npos) {
    const char a = at(pm), b = at(pm + 1);
    if (a == '1' && b >= '0' && b <= '2') {
      key += static_cast<char>('A' + (b - '0'));
    } else if (a == '0' && b >= '1' && b <= '9') {
      key += b;
    } else {
      throw rtl::EConvertError("'" + Utf8(std::string{a, b}) + "' ist kein gültiger Monat");
    }
  }

  if (key.size() < 7) key.append(7 - key.size(), '0');
  const std::size_t firstN = mask.find('n');
  if (firstN != std::string::npos) {
    std::size_t lastN = firstN;
    while (lastN + 1 < mask.size() && mask[lastN + 1] == 'n') ++lastN;
    long kp = 6;
    for (long i = static_cast<long>(lastN); i >= static_cast<long>(firstN) && kp >= 1; --i, --kp) {
      key[static_cast<std::size_t>(kp)] = at(static_cast<std::size_t>(i));
    }
  }
  if (pb != std::string::npos && at(pb) != ' ') key += at(pb);
  return Utf8(key);
}

std::string NewDocumentName(std::string_view maskUtf8, int docType, db::TApollo& apollo) {
  const std::string mask = Ansi(maskUtf8);
  const YearMonth today = DocNumberToday();
  const bool hasYear = mask.find('j') != std::string::npos;
  const bool hasMonth = mask.find('m') != std::string::npos;
  std::string prefix(1, DocTypeLetter(docType));
  if (hasYear) {
    const char code = YearCode(today.year);
    if (!code) throw rtl::EConvertError("Für das Jahr " + std::to_string(today.year) + " gibt es keinen Schlüssel");
    prefix += code;
  }
  if (hasMonth) prefix += MonthCode(today.month);

  TNumberLock lock(apollo.Table());
  db::TTable& t = apollo.Table();
  const int order = apollo.WorkArea().OrderByName(DocLastKeyOrder(docType));
  if (order <= 0) throw db::EDatabaseError(std::string("Index ") + DocLastKeyOrder(docType) + " nicht gefunden");
  const int previous = apollo.SetOrder(order);
  struct Restore {
    db::TApollo& a;
    int order;
    ~Restore() {
      try {
        a.SetOrder(order);
      } catch (const std::exception&) {
      }
    }
  } restore{apollo, previous};

  // The last key of the prefix: a soft seek just past the highest serial
  // of the prefix, then one step back. Independent of where the prefix's
  // year code sorts among the others.
  std::string probe = prefix;
  if (probe.size() < 7) probe.append(7 - probe.size(), '9');
  probe += 'Z';
  const bool found = apollo.SoftSeek(Utf8(probe));
  if (!found && !t.Eof()) t.Prior();
  std::string name = Ansi(t.FieldByName("NAME").AsString());
  if (name.size() < 8) name.append(8 - name.size(), ' ');

  std::string key;
  if (name.compare(0, prefix.size(), prefix) == 0) {
    std::string rest = name.substr(1 + (hasYear ? 1 : 0) + (hasMonth ? 1 : 0));
    std::string digits;
    for (char c : rest) {
      if (IsDigit(c)) digits += c;
    }
    if (digits.empty() || digits.size() > 9) {
      throw rtl::EConvertError("'" + Utf8(rest) + "' ist kein gültiger ganzzahliger Wert");
    }
    const std::string number = std::to_string(std::stol(digits) + 1);
    if (prefix.size() + number.size() > 7) {
      throw rtl::EConvertError("Die Nummern " + Utf8(prefix) + " sind vergeben");
    }
    key = prefix + std::string(7 - prefix.size() - number.size(), '0') + number;
  } else {
    key = prefix;
    if (key.size() < 6) key.append(6 - key.size(), '0');
    key += '1';
  }
  return Utf8(key);
}

std::string DocTypeToChar(int docType) {
  if (docType >= 0 && docType <= 5) return std::string(1, static_cast<char>('0' + docType));
  if (docType == 6) return "G";
  const int v = docType - 1;
  if (v >= 0 && v < 10) return std::string(1, static_cast<char>('0' + v));
  if (v >= 10 && v < 36) return std::string(1, static_cast<char>('A' + v - 10));
  return "";
}

int CharToDocType(std::string_view text) {
  if (text.size() != 1) return 0;
  const char c = static_cast<char>(charset::AnsiUpperChar(static_cast<unsigned char>(text[0])));
  int r;
  if (IsDigit(c)) {
    r = c - '0';
  } else if (IsCapital(c)) {
    r = c - 'A' + 10;
  } else {
    return 0;
  }
  if (r >= 6) ++r;
  if (r == 17) r = 6;
  return r;
}

int IndexOfKey(const TStringList& strings, std::string_view keyUtf8) {
  if (keyUtf8.empty()) return -1;
  const std::string key = Ansi(keyUtf8);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    const std::string item = Ansi(strings[i].Text);
    if (item.size() < key.size()) continue;
    if (!charset::SameTextAnsi(std::string_view(item).substr(0, key.size()), key)) continue;
    if (item.size() == key.size() || item[key.size()] == ' ') return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The number lock. flock on a separate small file: independent of the
// engine's locks on the table's own files, held by the open file
// description, so the lock of this process is shared by its lock objects
// through one descriptor (a second flock on another descriptor of the same
// process would wait for the first). The file is never deleted: deleting it
// while another process waits on its descriptor would let a third lock a
// new file of the same name at the same time.
// The data directory may be writable by other users, so the lock file is
// opened without following a link (else O_CREAT would make a file wherever
// a planted link points) and must be a regular file.

TNumberLock::TNumberLock(const db::TTable& table, int timeoutMs)
    : path_(TableFile(table, WithExtension(table.TableName(), ".LCK"))) {
  std::lock_guard<std::mutex> guard(g_lockMutex);
  LockEntry& e = Locks()[path_];
  if (e.count > 0) {
    ++e.count;
    return;
  }
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool link = fd < 0 && errno == ELOOP;
    if (fd >= 0) ::close(fd);
    Locks().erase(path_);
    throw rtl::Exception("Die Sperrdatei " + path_ + " kann nicht angelegt werden" +
                         (link ? ": sie ist ein symbolischer Verweis." : fd >= 0 ? ": sie ist keine gewöhnliche Datei." : "."));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      Locks().erase(path_);
      throw rtl::Exception("Die Nummernvergabe ist zur Zeit von einem anderen Anwender gesperrt. Bitte versuchen "
                           "Sie es gleich noch einmal.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  e.fd = fd;
  e.count = 1;
}

TNumberLock::~TNumberLock() {
  std::lock_guard<std::mutex> guard(g_lockMutex);
  auto it = Locks().find(path_);
  if (it == Locks().end()) return;
  if (--it->second.count > 0) return;
  ::flock(it->second.fd, LOCK_UN);
  ::close(it->second.fd);
  Locks().erase(it);
}

}  // namespace kelvo
