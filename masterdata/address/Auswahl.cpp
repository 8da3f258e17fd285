/*
 * Turns the dialog's input into an engine filter plus a date range, and narrows the address table
 * to the rows that match. BuildAuswahl touches no table: it checks, quotes and joins the values,
 * and hands back an empty selection at the first refusal. ApplyAuswahl runs the filter as a query
 * and, when there is a date range, clears the query bits of addresses without an appointment in
 * it. Small guard objects put back Exact, the appointment accessor and the controls, also when an
 * exception passes through.
 */
#include "masterdata/address/Auswahl.h"

#include <cstdio>

#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/DateTime.h"
#include "platform/xbase/expr/Expr.h"

namespace kelvo::address {

namespace {

// The engine's UPPER (a-z, ä ö ü), so that the literal meets the keys the
// same way UPPER(field) does.
std::string EngineUpper(const std::string& utf8) {
  // The case mapping works on single bytes, so the text has to be in the table's one-byte
  // character set first; in UTF-8 an ä takes two bytes.
  std::string ansi = charset::Utf8ToAnsi(utf8);
  for (char& c : ansi) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
  return charset::AnsiToUtf8(ansi);
}

// Checks one value against its column: it must fit and survive the table's
// character set unchanged.
bool Fits(const std::string& value, int width, const char* label, std::string& message) {
  const std::string ansi = charset::Utf8ToAnsi(value);
  if (charset::AnsiToUtf8(ansi) != value) {
    message = std::string("Die Eingabe im Feld \"") + label +
              "\" enthält Zeichen, die in den Adressen nicht gespeichert werden können.";
    return false;
  }
  // The width counts bytes of the table's character set, not of UTF-8: "Köln" has 5 bytes in UTF-8
  // but takes 4 places in ORT.
  if (static_cast<int>(ansi.size()) > width) {
    message = std::string("Die Eingabe im Feld \"") + label + "\" ist zu lang (höchstens " + std::to_string(width) +
              " Zeichen).";
    return false;
  }
  return true;
}

// Writes the date in the fixed form dd.mm.yyyy that goes into CTOD: day 1, month 2, year 2024
// gives 01.02.2024. The year limits keep it to four digits. On false, out is left as it was.
bool NormaliseDate(const std::string& text, std::string& out) {
  rtl::TDateTime d{};
  if (!rtl::TryStrToDate(text, d)) return false;
  int y = 0, m = 0, day = 0;
  rtl::DecodeDate(d, y, m, day);
  if (y < 1 || y > 9999) return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, m, y);
  out = buf;
  return true;
}

// Holds Exact off for one scope and then restores the value it found, whatever that was. Without
// an environment it does nothing. It can't be copied, since each copy would restore the setting
// once more.
class ExactOff {
 public:
  explicit ExactOff(db::TApollo& a) : env_(a.ApolloEnv()) {
    if (env_) {
      was_ = env_->Exact();
      env_->SetExact(false);
    }
  }
  ~ExactOff() {
    if (env_) env_->SetExact(was_);
  }
  ExactOff(const ExactOff&) = delete;
  ExactOff& operator=(const ExactOff&) = delete;

 private:
  db::TApolloEnv* env_;
  bool was_ = true;
};

}  // namespace

TAuswahlErgebnis BuildAuswahl(const TAuswahlEingabe& in) {
  TAuswahlErgebnis r;
  TAuswahl& a = r.Auswahl;

  // Von and Bis are set together or not at all, which is why HasDates can test Von alone.
  if (!in.TermineVon.empty() && !in.TermineBis.empty()) {
    if (!NormaliseDate(in.TermineVon, a.Von)) {
      r.Message = "\"" + in.TermineVon + "\" ist kein gültiges Datum (Termine vom).";
      r.Auswahl = {};
      return r;
    }
    if (!NormaliseDate(in.TermineBis, a.Bis)) {
      r.Message = "\"" + in.TermineBis + "\" ist kein gültiges Datum (bis zum).";
      // Von is already filled in at this point, so the whole selection is reset and no half range
      // gets out.
      r.Auswahl = {};
      return r;
    }
    a.Lines.push_back("Termine vom " + in.TermineVon + " bis zum " + in.TermineBis);
  }

  struct Cond {
    const std::string& value;
    int width;
    const char* label;   // the dialog's label, for messages
    const char* field;
    const char* line;
    bool padded;         // "==" against PADR(value, width)
  };
  const Cond conds[] = {
      {in.KuNr, kWidthKuNr, "Kunden-Nr", "KU_NR", "Kunden-Nr = ", false},
      {in.Such, kWidthSuch, "Suchbegriff", "SUCH", "Suchbegriff = ", false},
      {in.Plz, kWidthPlz, "PLZ", "PLZ", "PLZ = ", false},
      {in.Ort, kWidthOrt, "Ort", "ORT", "Ort = ", false},
      {in.Tel, kWidthTel, "Tel (Vorwahl)", "TEL", "Tel-Vorwahl = ", false},
      {in.Branche, kWidthBranche, "Branche", "BRANCHE", "Branche = ", true},
      {in.Art, kWidthArt, "Typ", "ART", "Adr.-Art = ", true},
  };
  // Conditions are joined in table order. PLZ 70 and Branche Bau give UPPER(PLZ)= with the literal
  // 70, then .and., then UPPER(BRANCHE)==PADR of the literal BAU to 20 places. The description
  // lines keep the user's spelling, "Branche = Bau".
  for (const Cond& c : conds) {
    if (c.value.empty()) continue;
    if (!Fits(c.value, c.width, c.label, r.Message)) {
      r.Auswahl = {};
      return r;
    }
    if (!a.Filter.empty()) a.Filter += ".and.";
    const std::string literal = db::QuoteString(EngineUpper(c.value));
    a.Filter += std::string("UPPER(") + c.field + ")";
    if (c.padded)
      a.Filter += "==PADR(" + literal + "," + std::to_string(c.width) + ",\" \")";
    else
      a.Filter += "=" + literal;
    a.Lines.push_back(c.line + c.value);
  }
  r.Ok = true;
  return r;
}

std::string TerminRangeExpr(const std::string& von, const std::string& bis) {
  return "(DATUM>=CTOD(" + db::QuoteString(von) + ")).and.(DATUM<=CTOD(" + db::QuoteString(bis) + "))";
}

std::uint32_t ApplyAuswahl(db::TApollo& adr, db::TApollo* termin, const TAuswahl& auswahl) {
  db::TTable& t = adr.Table();
  t.DisableControls();
  // Declared before the other guards and so destroyed last: the address controls come back only
  // after Exact and the appointment table have been restored.
  struct Enable {
    db::TTable& t;
    ~Enable() { t.EnableControls(); }
  } enable{t};

  std::uint32_t count = 0;
  {
    ExactOff off(adr);
    // Deleted addresses are visible to the engine but not in the browse
    // orders: left out here, so that the count is what the list shows.
    const std::string filter =
        auswahl.Filter.empty() ? std::string("UPPER(KU_NR)>") + db::QuoteString(" ") : auswahl.Filter;
    // The parentheses make the DELETED test apply to the filter as a whole, however its conditions
    // are joined.
    count = adr.Query("(" + filter + ").and..not.DELETED()");
  }
  if (count > 0 && auswahl.HasDates() && termin != nullptr) {
    db::TTable& tt = termin->Table();
    tt.DisableControls();
    // Runs on every way out of the block. Errors are swallowed because an exception leaving a
    // destructor would end the program; the controls are enabled again even then.
    struct EnableT {
      db::TApollo& a;
      int order;
      ~EnableT() {
        try {
          a.Query("");
          a.SetOrder(order);
        } catch (...) {
        }
        a.Table().EnableControls();
      }
    } restore{*termin, 1};
    termin->SetOrder(2);  // SKUNDE
    termin->Query(TerminRangeExpr(auswahl.Von, auswahl.Bis));
    adr.SetOrder(1);
    // Collect first, then clear the bits: the walk must not see its own
    // changes to the set it walks.
    std::vector<std::uint32_t> drop;
    t.First();
    while (!t.Eof()) {
      const std::string key = adr.Evaluate("UPPER(KU_NR)").str;
      // The range query on TERMIN is active during the seek, so a hit means that this customer has
      // an appointment within the range, not just any appointment.
      if (!termin->Seek(key)) drop.push_back(adr.RecNo());
      t.Next();
    }
    for (std::uint32_t r : drop) adr.SetQueryBit(r, false);
    // Counted anew after the bits are cleared: 12 addresses from the filter with 5 dropped give 7.
    count = adr.QueryCount();
  }
  // Reached when the filter finds nothing and also when the dates dropped every address. Removing
  // the query brings the full list back instead of an empty one.
  if (count == 0) {
    adr.Query("");
    t.First();
    return 0;
  }
  t.Resync();
  t.First();
  return count;
}

std::string RecordsLabel(std::uint32_t count) { return "Ausgewählte Datensätze: " + std::to_string(count); }

}  // namespace kelvo::address
