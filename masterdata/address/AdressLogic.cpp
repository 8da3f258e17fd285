/*
 * Holds the rules of the address form and the changes that reach from an address into its info and
 * appointment rows. The small functions build search keys, queries and links from UTF-8 text,
 * going through ANSI where characters must be counted or put in upper case. DeleteAddress and
 * RenumberAddress share one course: collect record numbers, lift the queries, probe the locks,
 * then change row by row and note each change first. If a step fails, UndoRowChanges takes that
 * list backwards and counts what it could not restore. HandOverAddress passes an address to
 * another window in a global memory block.
 */
#include "masterdata/address/AdressLogic.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fts/Fts16.h"
#include "core/syncservices/AnswerColumns.h"
#include "core/tablemaint/TableMaint.h"
#include "masterdata/address/PickBlocks.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/xbase/expr/Expr.h"

namespace kelvo::address {

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Trim(std::string_view v) {
  std::size_t b = 0, e = v.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (b < e && blank(v[b])) ++b;
  while (e > b && blank(v[e - 1])) --e;
  return std::string(v.substr(b, e - b));
}

// The cast matters where char is signed: the bytes of a UTF-8 umlaut would be negative and pass
// for control characters.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// UpperChar takes one byte at a time, so the text must be ANSI, where an umlaut is one byte and
// not two. Queries compare the result with the engine's own UPPER().
std::string EngineUpper(std::string_view utf8) {
  std::string ansi = charset::Utf8ToAnsi(utf8);
  for (char& c : ansi) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
  return charset::AnsiToUtf8(ansi);
}

std::string TrimmedField(const db::TTable& t, const char* name) {
  const db::TField* f = t.FindField(name);
  if (!f) return {};
  std::string s = f->AsString();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The length counts ANSI characters, so an umlaut counts once and is never cut in half: "Müller"
// cut to 2 gives "Mü".
std::string CutChars(std::string_view utf8, std::size_t n) {
  std::string ansi = charset::Utf8ToAnsi(utf8);
  if (ansi.size() > n) ansi.resize(n);
  return charset::AnsiToUtf8(ansi);
}

std::string InfoQueryExpr(std::string_view kuNr) {
  return "UPPER(NR)==" + db::QuoteString(EngineUpper(TrimRight(std::string(kuNr))));
}

std::string TerminQueryExpr(std::string_view kuNr) {
  return "UPPER(KUNDE)==" + db::QuoteString(EngineUpper(TrimRight(std::string(kuNr))));
}

// Three blanks are added before the cut to 8, so a five-character number such as 10001 is compared
// with its three trailing blanks. The other queries compare without them.
std::string DokumentQueryExpr(std::string_view kuNr) {
  return "UPPER(KUNDE)==" + db::QuoteString(CutChars(EngineUpper(std::string(kuNr)) + "   ", 8));
}

// Finds the rows filed under the billing address that name this address in FELD1.
std::string BillingInfoQueryExpr(std::string_view rechAnschr, std::string_view kuNr) {
  return InfoQueryExpr(rechAnschr) + ".and.UPPER(FELD1)==" +
         db::QuoteString(EngineUpper(TrimRight(std::string(kuNr))));
}

std::string SearchKey(std::string_view text, int edit) {
  return CutChars(text, edit == 0 ? kKuNrEditWidth : kSuchEditWidth);
}

// The table moves to where the soft seek lands even if the result is false. True means that the
// key found there begins with the typed text; an empty key therefore matches in any table that has
// rows.
bool IncrementalSeek(db::TApollo& apollo, const std::string& key) {
  apollo.SoftSeek(key);
  const db::TTable& t = apollo.Table();
  if (t.Eof() && t.Bof()) return false;
  const xb::Value v = apollo.CurrentKey();
  return v.str.compare(0, key.size(), key) == 0;
}

const char* const kSortTabCaptions[kSortTabCount] = {"  Kunden-Nr  ", "  Suchbegriff  ", "      Firma      ",
                                                     "       Name     ", "       PLZ      ", "       Ort       "};

// Orders count from 1 and tabs from 0: order 3 selects tab 2, and order 0 falls back to the first
// tab.
int SortTabForOrder(int order) { return std::clamp(order - 1, 0, kSortTabCount - 1); }

std::string InfoCaption(std::string_view text) { return CutChars(text, 10); }

// ---- the salutation edit

bool RemarkHasText(const db::TTable& t) {
  const db::TField* f = t.Active() ? t.FindField("BEMERKUNG") : nullptr;
  if (!f || f->IsNull()) return false;
  for (char c : f->AsString())
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') return true;
  return false;
}

std::string NextSalutation(std::string_view current) {
  if (current.empty()) return "Herr";
  if (current == "Herr") return "Frau";
  if (current == "Frau") return "Herr";
  return std::string(current);
}

// ---- appointments

rtl::TDateTime TerminDate(rtl::TDateTime date) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  // Years 1 to 1949 are taken as typed a century too early: 1924 becomes 2024, while 1950 stays.
  if (y <= 0 || y >= 1950) return date;
  rtl::TDateTime moved = 0;
  // Fails for a 29 February whose year loses its leap day by the move: 1600 has one and 1700 has
  // none, so the date becomes the 28th.
  if (!rtl::TryEncodeDate(y + 100, m, d, moved)) moved = rtl::EncodeDate(y + 100, m, 28);
  return moved;  // DATUM holds no time of day
}

// Null fields, missing fields and fields of blanks only do not count as text.
bool TerminRowHasText(const db::TTable& termin) {
  for (const char* name : {"DATUM", "ZEIT", "KURZTEXT"}) {
    const db::TField* f = termin.FindField(name);
    if (!f || f->IsNull()) continue;
    const std::string text = f->AsString();
    if (text.find_first_not_of(' ') != std::string::npos) return true;
  }
  return false;
}

void InstallTerminDateRule(db::TTable& termin) {
  db::TField* f = termin.FindField("DATUM");
  if (!f) return;
  // The flag lives in the handler's own closure and so keeps its value from one call to the next.
  f->OnChange = [busy = false](db::TField& datum) mutable {
    // The corrected write fires again: 100 years are added once.
    if (busy) return;
    const db::TDataSetState st = datum.DataSet()->State();
    if (st != db::TDataSetState::dsEdit && st != db::TDataSetState::dsInsert) return;
    // An emptied date is no year 1899.
    if (datum.IsNull()) return;
    const rtl::TDateTime v = datum.AsDateTime();
    const rtl::TDateTime moved = TerminDate(v);
    if (moved == v) return;
    // Without the flag a date in 1840 would move to 1940 and, when that write fires, on to 2040.
    busy = true;
    try {
      datum.SetAsDateTime(moved);
    } catch (...) {
      // The flag must drop here too, or the handler would ignore every later change of the field.
      busy = false;
      throw;
    }
    busy = false;
  };
}

// ---- select mode

bool TSelectState::BeginShow() {
  // The skip set by Hide is good for one show only; the show after that initialises again.
  const bool init = !skipInit_;
  skipInit_ = false;
  tablesKept_ = false;
  return init;
}

bool TSelectState::Hide() {
  // A form hidden in select mode comes back as it was: its tables are kept and the next BeginShow
  // returns false.
  if (selectMode_) {
    skipInit_ = true;
    tablesKept_ = true;
    return true;
  }
  tablesKept_ = false;
  return false;
}

bool TSelectState::EndSelectMode(bool visible) {
  selectMode_ = false;
  // While the form is visible the marks stay for BeginShow or Hide to settle. A hidden form loses
  // both, so its next show initialises in full.
  if (visible) return false;
  skipInit_ = false;
  tablesKept_ = false;
  return true;
}

// ---- links

TLink MailLink(std::string_view email) {
  TLink l;
  std::string e = Trim(email);
  if (e.empty()) {
    l.Message = "Es ist keine e-Mail-Adresse eingetragen.";
    return l;
  }
  if (HasControl(e)) {
    l.Message = "Die e-Mail-Adresse enthält Steuerzeichen und wird nicht geöffnet.";
    return l;
  }
  // A prefix in any spelling is taken off and put back in lower case, so that it does not appear
  // twice and OpenLink recognises it.
  if (LowerAscii(e.substr(0, 7)) == "mailto:") e = e.substr(7);
  l.Address = "mailto:" + e;
  l.Ok = true;
  return l;
}

TLink WebLink(std::string_view www) {
  TLink l;
  std::string w = Trim(www);
  if (w.empty()) {
    l.Message = "Es ist keine WWW-Adresse eingetragen.";
    return l;
  }
  if (HasControl(w)) {
    l.Message = "Die WWW-Adresse enthält Steuerzeichen und wird nicht geöffnet.";
    return l;
  }
  const std::size_t p = w.find("://");
  if (p == std::string::npos) {
    l.Address = "http://" + w;
  } else {
    const std::string scheme = LowerAscii(w.substr(0, p));
    if (scheme != "http" && scheme != "https") {
      l.Message = "Die WWW-Adresse \"" + w +
                  "\" wird nicht geöffnet: nur Adressen mit http:// oder https:// sind erlaubt.";
      return l;
    }
    l.Address = w;
  }
  l.Ok = true;
  return l;
}

std::string OpenLink(const TLink& link) {
  if (!link.Ok) return link.Message;
  // ShellExecute reports success by a value above 32. An empty result of OpenLink means that the
  // link was opened.
  if (win16::ShellExecute(link.Address, win16::SW_SHOWNORMAL) > 32) return {};
  const bool mail = link.Address.rfind("mailto:", 0) == 0;
  return mail ? "Das e-Mail-Programm konnte nicht gestartet werden."
              : "Der WWW-Browser konnte nicht gestartet werden.";
}

// ---- delete

namespace {

// The record numbers are gathered before anything changes, because deleting or rewriting rows
// would alter the result set during the walk. The query stays on; the caller lifts it.
std::vector<std::uint32_t> Hits(db::TApollo& a, const std::string& expr) {
  std::vector<std::uint32_t> r;
  db::TTable& t = a.Table();
  if (a.Query(expr) == 0) return r;
  t.First();
  while (!t.Eof()) {
    r.push_back(a.RecNo());
    t.Next();
  }
  return r;
}

// Another user's lock on a row raises ELockError; our probe releases at once.
void ProbeLocks(db::TApollo& a, const std::vector<std::uint32_t>& rows) {
  db::TTable& t = a.Table();
  // A lock found here stops the work before the first change, with nothing to undo. A row can
  // still be locked afterwards, which is why the changes are noted as well.
  for (std::uint32_t r : rows) {
    a.GoTo(r);
    t.Edit();
    t.Cancel();
  }
}

// The empty field name marks the entry as a deletion; UndoRowChanges recalls such a row instead of
// writing a value.
void DeleteRows(db::TApollo& a, const std::vector<std::uint32_t>& rows, std::vector<TRowChange>& done) {
  db::TTable& t = a.Table();
  for (std::uint32_t r : rows) {
    a.GoTo(r);
    // Noted first: a delete that fails half-way is recalled as well.
    done.push_back({&a, r, {}, {}});
    t.Delete();
  }
}

// Accepts null for a table that is not there. UndoRowChanges takes a second one on tables its
// callers already hold, so the off and on calls must nest.
struct ControlsOff {
  explicit ControlsOff(db::TApollo* a) : t(a ? &a->Table() : nullptr) {
    if (t) t->DisableControls();
  }
  ~ControlsOff() {
    if (t) t->EnableControls();
  }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;
  db::TTable* t;
};

// After a failed cascade: the info and appointment tables show all rows
// again; a failure here must not hide the one that ended the cascade.
void ClearQueries(const TAdressTables& tabs) {
  try {
    if (tabs.Info) tabs.Info->Query("");
    if (tabs.Termin) tabs.Termin->Query("");
  } catch (...) {
  }
}

// A row left in edit state by a write that failed goes back to browse
// state, so that the rows can be put back.
void CancelPending(const TAdressTables& tabs) {
  for (db::TApollo* a : {tabs.Info, tabs.Termin}) {
    if (!a) continue;
    // Each table has its own try, so a failure on one does not keep the other from being
    // cancelled.
    try {
      a->Table().Cancel();
    } catch (...) {
    }
  }
}

// The text of a failure for the message box.
std::string Reason(const std::exception& e) {
  std::string w = Trim(e.what());
  if (w.empty()) w = "unbekannter Fehler";
  // The messages go on with further sentences after the reason, so it must end like one. back()
  // needs the text that was filled in above for an empty reason.
  if (w.back() != '.' && w.back() != '!' && w.back() != '?') w += '.';
  return w;
}

// "1 Zeile" / "3 Zeilen".
std::string RowCount(std::size_t n) { return n == 1 ? "1 Zeile" : std::to_string(n) + " Zeilen"; }

}  // namespace

namespace {

// The rules a form puts on its rows' posts (a new appointment gets the
// current address's number ...) do not apply to a row put back: it gets
// its old values exactly.
struct PostRulesOff {
  explicit PostRulesOff(db::TTable& table) : t(table), before(std::move(t.BeforePost)), after(std::move(t.AfterPost)) {
    // A handler that was moved from need not be empty, so both are cleared explicitly.
    t.BeforePost = nullptr;
    t.AfterPost = nullptr;
  }
  ~PostRulesOff() {
    t.BeforePost = std::move(before);
    t.AfterPost = std::move(after);
  }
  PostRulesOff(const PostRulesOff&) = delete;
  PostRulesOff& operator=(const PostRulesOff&) = delete;
  // Must stay ahead of the two handlers: members are initialised in this order, and theirs are
  // read through t.
  db::TTable& t;
  db::TTable::TDataSetNotifyEvent before, after;
};

}  // namespace

std::size_t UndoRowChanges(const std::vector<TRowChange>& changes) {
  std::vector<std::unique_ptr<ControlsOff>> off;
  std::vector<std::unique_ptr<PostRulesOff>> rules;
  std::vector<db::TApollo*> seen;
  for (const TRowChange& c : changes) {
    // One guard per table is a must: a second PostRulesOff would save the handlers already cleared
    // and might put those back last.
    if (!c.Apollo || std::find(seen.begin(), seen.end(), c.Apollo) != seen.end()) continue;
    seen.push_back(c.Apollo);
    off.push_back(std::make_unique<ControlsOff>(c.Apollo));
    rules.push_back(std::make_unique<PostRulesOff>(c.Apollo->Table()));
  }
  std::size_t failed = 0;
  // Newest first, so that a row changed twice ends with its oldest value.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (!it->Apollo) continue;
    db::TTable& t = it->Apollo->Table();
    try {
      // A failed write may have left the table in edit state, which has to end before moving to
      // another row.
      t.Cancel();
      it->Apollo->GoTo(it->RecNo);
      if (it->Field.empty()) {
        // A delete that did not happen leaves nothing to recall.
        if (db::EngineCall([&] { return t.Cursor().Deleted(); })) {
          db::EngineCall([&] { t.Cursor().Recall(); });
          t.Resync();
        }
      } else if (t.FieldByName(it->Field).AsString() != it->Old) {
        t.Edit();
        t.FieldByName(it->Field).SetAsString(it->Old);
        t.Post();
        // The value is read back after the post; one that did not stick counts as not restored.
        if (t.FieldByName(it->Field).AsString() != it->Old) ++failed;
      }
    } catch (const std::exception&) {
      // The failure is counted and the loop goes on, so the remaining rows still get their turn.
      ++failed;
      try {
        t.Cancel();
      } catch (...) {
      }
    }
  }
  return failed;
}

TDeleteResult DeleteAddress(const TAdressTables& tabs) {
  TDeleteResult res;
  db::TApollo& main = *tabs.Main;
  db::TTable& t = main.Table();
  if (t.Bof() && t.Eof()) return res;

  ControlsOff offInfo(tabs.Info), offTermin(tabs.Termin);
  try {
    t.Edit();  // the address's lock, held until it is deleted
  } catch (const db::ELockError&) {
    res.Locked = true;
    res.Message = kLockMessage;
    return res;
  }
  const std::string kuNr = TrimRight(t.FieldByName("KU_NR").AsString());
  const std::string rech = TrimRight(t.FieldByName("RECHANSCHR").AsString());
  // Needed after the row is gone: for its undo entry and for its entry in the full-text index.
  const std::uint32_t recno = main.RecNo();

  std::vector<TRowChange> done;
  // A failure once rows went: they come back, and the box says so.
  auto fail = [&](const std::string& why, bool locked) {
    // Gives up the address's own lock; CancelPending covers only the other two tables. The queries
    // are lifted before the undo, which must reach rows that they might hide.
    if (t.State() == db::TDataSetState::dsEdit) t.Cancel();
    CancelPending(tabs);
    ClearQueries(tabs);
    const std::size_t left = UndoRowChanges(done);
    res.Changed = left > 0;
    // The plain lock message is used only if everything is back. If three rows went and one cannot
    // be recalled, left is 1, Changed is true, Locked is false and the text names the one row.
    res.Locked = locked && left == 0;
    if (locked && left == 0) {
      res.Message = kLockMessage;
    } else if (left == 0) {
      res.Message = "Die Adresse " + kuNr + " wurde nicht gelöscht: " + why +
                    "\r\nIhre Info-Zeilen und Termine sind unverändert.";
    } else {
      res.Message = "Die Adresse " + kuNr + " wurde nicht gelöscht: " + why + "\r\nAchtung: " + RowCount(left) +
                    (left == 1 ? " konnte" : " konnten") +
                    " nicht wiederhergestellt werden; die Adresse ist nur zum Teil gelöscht.";
    }
    try {
      t.Resync();
    } catch (...) {
    }
  };
  try {
    std::vector<std::uint32_t> info, billing, termine;
    if (tabs.Info) {
      info = Hits(*tabs.Info, InfoQueryExpr(kuNr));
      // Looked up only for a billing number of exactly five characters, counted in ANSI so that an
      // umlaut counts once.
      if (charset::Utf8ToAnsi(rech).size() == 5) billing = Hits(*tabs.Info, BillingInfoQueryExpr(rech, kuNr));
      // The query set last need not cover the rows of both lists, so it goes before they are
      // visited by number.
      tabs.Info->Query("");
      ProbeLocks(*tabs.Info, info);
      ProbeLocks(*tabs.Info, billing);
    }
    if (tabs.Termin) {
      termine = Hits(*tabs.Termin, TerminQueryExpr(kuNr));
      tabs.Termin->Query("");
      ProbeLocks(*tabs.Termin, termine);
    }
    // The first row goes only after the rows of both tables have been probed. The address itself
    // comes last, so it is still there if one of its rows fails.
    if (tabs.Info) {
      DeleteRows(*tabs.Info, info, done);
      DeleteRows(*tabs.Info, billing, done);
    }
    if (tabs.Termin) DeleteRows(*tabs.Termin, termine, done);
    // Still in edit state: the delete uses the lock taken above.
    done.push_back({&main, recno, {}, {}});
    t.Delete();
  } catch (const db::ELockError&) {
    fail("eine ihrer Zeilen wird gerade von einem anderen Anwender bearbeitet.", true);
    return res;
  } catch (const std::exception& e) {
    fail(Reason(e), false);
    return res;
  } catch (...) {
    // The rows are put back, but the exception travels on and the caller gets no result.
    fail("unbekannter Fehler.", false);
    throw;
  }
  res.Changed = true;
  if (tabs.Fts) {
    const std::string path = TableFile(t, WithExtension(t.TableName(), ".TS1"));
    // The index is brought up to date after the deletion and does not affect the result: if it
    // cannot be opened, Ok still becomes true.
    if (tabs.Fts->Open(path, TFtsMode::Update) >= 0) {
      tabs.Fts->Delete(static_cast<std::int32_t>(recno));
      tabs.Fts->Close();
    }
  }
  t.Resync();
  res.Ok = true;
  return res;
}

// The current row of the main table must already hold the new number, since it is read from there;
// only the old one is passed in. The address row itself is not written here.
TDeleteResult RenumberAddress(const TAdressTables& tabs, const std::string& oldNumber) {
  TDeleteResult res;
  db::TTable& t = tabs.Main->Table();
  const std::string oldNr = TrimRight(oldNumber);
  const std::string newNr = EngineUpper(TrimRight(t.FieldByName("KU_NR").AsString()));
  const std::string oldUpper = EngineUpper(oldNr);
  ControlsOff offInfo(tabs.Info), offTermin(tabs.Termin);
  std::vector<TRowChange> done;
  auto fail = [&](const std::string& why, bool locked) {
    CancelPending(tabs);
    ClearQueries(tabs);
    const std::size_t left = UndoRowChanges(done);
    res.Changed = left > 0;
    res.Locked = locked && left == 0;
    if (locked && left == 0) {
      res.Message = kLockMessage;
    } else if (left == 0) {
      res.Message = "Die Adresse " + oldNr + " hat ihre Nummer behalten: " + why +
                    "\r\nIhre Info-Zeilen und Termine tragen weiter die Nummer " + oldNr + ".";
    } else {
      res.Message = "Die Adresse " + oldNr + " hat ihre Nummer behalten: " + why + "\r\nAchtung: " + RowCount(left) +
                    (left == 1 ? " trägt" : " tragen") + " schon die Nummer " + newNr + " und " +
                    (left == 1 ? "konnte" : "konnten") + " nicht zurückgesetzt werden.";
    }
  };
  try {
    std::vector<std::uint32_t> info, billing, termine;
    if (tabs.Info) {
      info = Hits(*tabs.Info, InfoQueryExpr(oldNr));
      // Takes in rows under any NR, the address's own lines among them; rewrite sorts those out by
      // its skip field.
      billing = Hits(*tabs.Info, "UPPER(FELD1)==" + db::QuoteString(oldUpper));
      tabs.Info->Query("");
      ProbeLocks(*tabs.Info, info);
      ProbeLocks(*tabs.Info, billing);
    }
    if (tabs.Termin) {
      termine = Hits(*tabs.Termin, TerminQueryExpr(oldNr));
      tabs.Termin->Query("");
      ProbeLocks(*tabs.Termin, termine);
    }
    auto rewrite = [&done](db::TApollo& a, const std::vector<std::uint32_t>& rows, const char* field,
                           const std::string& from, const std::string& to, const char* skipField) {
      db::TTable& r = a.Table();
      for (std::uint32_t n : rows) {
        a.GoTo(n);
        // Looked at under the row's lock: another station may have changed it since the query.
        r.Edit();
        // The address's own lines are moved by their NR, not as a billing line.
        if (EngineUpper(TrimRight(r.FieldByName(field).AsString())) != from ||
            (skipField && EngineUpper(TrimRight(r.FieldByName(skipField).AsString())) == from)) {
          // Ends the edit without a note in done, so an undo leaves the row alone.
          r.Cancel();
          continue;
        }
        // Kept untrimmed, because the undo compares with it and writes it back exactly.
        const std::string before = r.FieldByName(field).AsString();
        // Noted before the write: one that fails half-way is put back too.
        done.push_back({&a, n, field, before});
        r.FieldByName(field).SetAsString(to);
        r.Post();
      }
    };
    if (tabs.Info) {
      // FELD1 must come before NR. A row with 10001 in both is skipped here and then gets 10002 in
      // NR alone; the other way round its NR would no longer match the skip test and FELD1 would
      // change too.
      rewrite(*tabs.Info, billing, "FELD1", oldUpper, newNr, "NR");
      rewrite(*tabs.Info, info, "NR", oldUpper, newNr, nullptr);
    }
    if (tabs.Termin) rewrite(*tabs.Termin, termine, "KUNDE", oldUpper, newNr, nullptr);
  } catch (const db::ELockError&) {
    fail("eine ihrer Zeilen wird gerade von einem anderen Anwender bearbeitet.", true);
    return res;
  } catch (const std::exception& e) {
    fail(Reason(e), false);
    return res;
  } catch (...) {
    fail("unbekannter Fehler.", false);
    throw;
  }
  // Read before the move empties the list. Done gives the caller the means to take the rows back
  // through UndoRowChanges if a later step fails.
  res.Changed = !done.empty();
  res.Done = std::move(done);
  res.Ok = true;
  return res;
}

// ---- hand-over

TAdressUebernahme AddressBlock(const db::TTable& t) {
  TAdressUebernahme a;
  sync::columns::Copy(sync::columns::kAdresse, t, a);
  return a;
}

THandOver HandOverAddress(const db::TTable& t, win16::HWND caller) {
  THandOver r;
  const auto bytes = AddressBlock(t).ToBytes();
  win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT | win16::GMEM_DDESHARE,
                                        static_cast<std::uint32_t>(bytes.size()));
  if (h == 0) {
    r.Message = "Für die Übergabe der Adresse ist kein Speicher frei.";
    return r;
  }
  if (void* p = win16::GlobalLock(h)) {
    std::memcpy(p, bytes.data(), bytes.size());
    win16::GlobalUnlock(h);
  }
  // Registered before the post, because the receiver may handle the message before PostMessage
  // returns.
  RegisterPickBlock(h, TBlockKind::Adresse, static_cast<std::uint32_t>(bytes.size()), caller);
  if (!win16::PostMessage(caller, kReplyHandOver, h, kRequestAdresse)) {
    ForgetPickBlock(h);
    // Freed only if the post failed, and after the registration is gone, so that no entry names a
    // freed block. After a successful post it must stay alive, as the receiver reads it later.
    win16::GlobalFree(h);
    r.Message = "Die Adresse konnte nicht übergeben werden: das aufrufende Programm antwortet nicht.";
    return r;
  }
  r.Posted = true;
  r.Block = h;
  return r;
}

}  // namespace kelvo::address
