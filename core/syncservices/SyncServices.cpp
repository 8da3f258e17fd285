#include "core/syncservices/SyncServices.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include "core/docregister/DocRegister.h"
#include "core/fts/Fts16.h"
#include "core/numbers/Numbers.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Errors.h"
#include "platform/dos/DosPath.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/Gaugform.h"
#include "core/tablemaint/OpenFault.h"
#include "core/records/RecordLayouts.h"
#include "core/syncservices/AnswerColumns.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/xbase/base/Error.h"

namespace kelvo::sync {

namespace {

const TTableDesc* const kSetDescs[kTableSetCount] = {&kADRESSEN, &kFLOSKEL, &kMATERIAL, &kLEISTUNG,
                                                     &kJUMBO,    &kJUMBO,   &kDOKUMENT, &kBESTELL};

// Orders of JUMBO used by number.
constexpr int kJumboOrderNr = 1;
constexpr int kJumboOrderNrMat = 5;  // SNRMAT: material positions by Jumbo number
constexpr int kJumboOrderExport = 6; // SEXPORT: Jumbo number + position number in 3 digits

void Report(const char* request, const char* what) {
  std::cerr << "QUELM " << request << ": " << what << '\n';
}

// The set the running request works on (one request at a time, on the GUI
// thread), for the line of a failure after its table has opened, and its
// slot, which a stale or damaged index empties at once.
const TableSet* g_current = nullptr;
TableSetSlot* g_currentSlot = nullptr;

// An index that a killed writer left half-written, or a damaged file.
bool IndexFault(const std::exception& e) {
  auto* engine = dynamic_cast<const db::EDBEngineError*>(&e);
  return engine != nullptr && (engine->ErrorCode() == xb::kErrIndexStale || engine->ErrorCode() == xb::kErrCorrupt);
}

// What a request on a table with a stale or damaged index adds to its line.
// The set is closed at once: a QUELM that kept the table open (every
// request renews its idle time) would keep every user, itself included,
// from the exclusive use that rebuilding the index needs; once the last
// one has let go, the next open reorganises the table.
constexpr const char* kClosedForRepair =
    "; die Tabelle wird geschlossen, damit sie neu organisiert werden kann, sobald kein Programm sie mehr offen "
    "hält";

void CloseCurrentSet() {
  if (g_currentSlot != nullptr) g_currentSlot->Set.reset();
  g_current = nullptr;
  g_currentSlot = nullptr;
}

// A table the opener could not open; the text is the whole line.
class TableOpenError : public db::EDatabaseError {
 public:
  explicit TableOpenError(const std::string& line) : db::EDatabaseError(line) {}
};

// "Tabelle ..., <path>: <reason> (<the engine's text>)" for an error on an
// open table.
std::string FailureLine(const TableSet& s, const std::exception& e) {
  OpenFault f;
  f.table = s.Table.TableName();
  if (auto dot = f.table.rfind('.'); dot != std::string::npos) f.table.resize(dot);
  f.path = TableFile(s.Table, s.Table.TableName());
  f.detail = e.what();
  if (dynamic_cast<const db::ELockError*>(&e) != nullptr) {
    f.reason = OpenFault::Reason::Locked;
  } else if (auto* engine = dynamic_cast<const db::EDBEngineError*>(&e)) {
    const int c = engine->ErrorCode();
    if (c == xb::kErrCorrupt || c == xb::kErrRead || c == xb::kErrIndexStale) f.reason = OpenFault::Reason::Damaged;
    if (c == xb::kErrLock || c == xb::kErrExclusive) f.reason = OpenFault::Reason::Locked;
  }
  return FaultLine(f);
}

// Runs a request; any exception answers 0 with one line on stderr that
// names the table, its Linux path and the reason. The sender waits in
// SendMessage, so nothing may be shown: message boxes go to stderr too.
template <class F>
win16::LRESULT Guarded(const char* request, F&& f) {
  g_current = nullptr;
  g_currentSlot = nullptr;
  // Whatever a routine or a hook would show (the long-text routines of the
  // text component, say) becomes a line on stderr as well.
  ui::StderrMessageBox quiet;
  ui::ScopedMessageBox scope(quiet);
  try {
    return f();
  } catch (const TableOpenError& e) {
    Report(request, e.what());
  } catch (const std::exception& e) {
    std::string line = g_current ? FailureLine(*g_current, e) : std::string(e.what());
    if (g_current && IndexFault(e)) {
      line += kClosedForRepair;
      CloseCurrentSet();
    }
    Report(request, line.c_str());
  } catch (...) {
    Report(request, "unbekannter Fehler");
  }
  return 0;
}

// The raw bytes of the s[cap] string at OFF; nullopt when its length byte
// is above the capacity (a malformed key is refused, not cut).
std::optional<std::string> RawStr(std::span<const uint8_t> d, std::size_t off, uint8_t cap) {
  uint8_t n = d[off];
  if (n > cap) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d.data() + off + 1), n);
}

// The same for the s[n] field F of the record's layout.
template <class R>
std::optional<std::string> RawStr(std::span<const uint8_t> d, const layout::Field<R>& f) {
  return RawStr(d, f.offset, f.n);
}

// The fields the requests read from the caller's records.
namespace key {
using layout::Named;
constexpr auto kAdrKuNr = Named(layout::kAdressUebernahme, "KU_NR");
constexpr auto kFloNr = Named(layout::kFloskelUebernahme, "NR");
constexpr auto kMatLieferant = Named(layout::kAltMaterial, "LIEFERANT");
constexpr auto kMatNr = Named(layout::kAltMaterial, "MATNR");
constexpr auto kMatKz = Named(layout::kAltMaterial, "KZ");
constexpr auto kLstGewerk = Named(layout::kAltLeistung, "GEWERK");
constexpr auto kLstNr = Named(layout::kAltLeistung, "LSTNR");
constexpr auto kJumId = Named(layout::kAltJumbo, "ID");
constexpr auto kJumNr = Named(layout::kAltJumbo, "JUMBONR");
constexpr auto kJumGewLief = Named(layout::kAltJumbo, "GEW_LIEF");
constexpr auto kJumArtNr = Named(layout::kAltJumbo, "ARTNR");
constexpr auto kPosId = Named(layout::kPosUebernahme, "ID");
constexpr auto kPosFirst = Named(layout::kPosUebernahme, "LIEFERANT");  // supplier, trade, position index
constexpr auto kPosNr = Named(layout::kPosUebernahme, "MATNR");
constexpr auto kPosKz = Named(layout::kPosUebernahme, "KZ");
constexpr auto kBestLieferant = Named(layout::kBestellEintrag, "LIEFERANT");
constexpr auto kBestMatNr = Named(layout::kBestellEintrag, "MATNR");
}  // namespace key

bool LenIn(const std::optional<std::string>& s, std::size_t lo, std::size_t hi) {
  return s && s->size() >= lo && s->size() <= hi;
}

// Blanks appended, cut to N bytes.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string Up(std::string_view ansi) { return charset::AnsiUpper(ansi); }

bool SeekAnsi(TableSet& s, const std::string& ansiKey) { return s.Apollo.Seek(charset::AnsiToUtf8(ansiKey)); }

std::string Str(const db::TTable& t, const char* f) { return t.FieldByName(f).AsString(); }
double Num(const db::TTable& t, const char* f) { return t.FieldByName(f).AsFloat(); }
template <class R>
bool Fits(std::span<uint8_t> rec) {
  return !rec.empty() && rec.size() >= R::Size;
}

// The answer into the caller's record; the bytes its layout leaves unused
// stay as the caller had them.
template <class R>
void Store(const R& r, std::span<uint8_t> rec) {
  WriteKeepingGaps(r, rec.data(), rec.size());
}

// Restores an order switched for one request, on every way out.
class OrderGuard {
 public:
  OrderGuard(db::TApollo& a, int order) : a_(a), previous_(a.SetOrder(order)) {}
  ~OrderGuard() {
    try {
      if (a_.Order() != previous_) a_.SetOrder(previous_);
    } catch (...) {
    }
  }
  OrderGuard(const OrderGuard&) = delete;
  OrderGuard& operator=(const OrderGuard&) = delete;

 private:
  db::TApollo& a_;
  int previous_;
};

// The document set is held at 0 while a request runs and gets its idle
// time at the end, so that the timer cannot release it in between.
class DokumentHold {
 public:
  explicit DokumentHold(SyncContext& ctx) : slot_(ctx.Sets[kSetDokument]) { slot_.IdleCount = 0; }
  ~DokumentHold() { slot_.IdleCount = kSetIdleSeconds; }
  DokumentHold(const DokumentHold&) = delete;
  DokumentHold& operator=(const DokumentHold&) = delete;

 private:
  TableSetSlot& slot_;
};

uint16_t MemoHandle(SyncContext& ctx, TableSet& s, const char* fallbackField, bool formatted, bool& isFormatted) {
  isFormatted = false;
  if (!ctx.MemoText) return 0;
  return ctx.MemoText(s, "TXDATA", fallbackField, formatted, isFormatted);
}

}  // namespace

const TTableDesc& DescOfSet(int set) { return *kSetDescs[set]; }

TableSet::TableSet() {
  Source.SetDataSet(&Table);
  Apollo.SetDataSource(&Source);
}
TableSet::~TableSet() = default;

void DefaultOpenTable(TableSet& set, const TTableDesc& desc, const TKeIniFile* ini, TFts* fts) {
  // The sender waits inside SendMessage: an upgrade or reorganisation runs
  // without its progress window (which would let other requests in), and
  // its boxes become lines on stderr.
  // The last box's text completes the line of a failure whose files look
  // sound (an upgrade that could not be finished, say).
  struct Quiet : ui::StderrMessageBox {
    std::string last;
    ui::MsgResult Show(const std::string& text, ui::MsgIcon icon, ui::MsgButtons buttons) override {
      last = text;
      return StderrMessageBox::Show(text, icon, buttons);
    }
  } quiet;
  ui::ScopedMessageBox scope(quiet);
  struct NoGauge {
    GaugeViewFactory previous = SetGaugeViewFactory(nullptr);
    ~NoGauge() { SetGaugeViewFactory(std::move(previous)); }
  } noGauge;
  if (!OpenTable(set.Apollo, fts, desc, ini)) {
    OpenFault fault = DiagnoseOpenFailure(set.Table);
    if (fault.table.empty()) fault.table = desc.Name;
    if (fault.reason == OpenFault::Reason::Other && fault.detail.empty()) fault.detail = quiet.last;
    throw TableOpenError(FaultLine(fault));
  }
}

uint16_t PlainMemoText(TableSet& set, const char* memoField, const char* fallbackField, bool /*formatted*/,
                       bool& isFormatted) {
  isFormatted = false;
  std::string text = set.Apollo.GetBlob(memoField);
  std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
  if (text.empty()) {
    text = charset::Utf8ToAnsi(set.Table.FieldByName(fallbackField).AsString());
    std::size_t b = text.find_first_not_of(' ');
    text = b == std::string::npos ? std::string() : text.substr(b);
    if (text.size() > 79) text.resize(79);
    size = 80;
  }
  win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT | win16::GMEM_DDESHARE, size);
  if (h == 0) return 0;
  if (void* p = win16::GlobalLock(h)) {
    std::memcpy(p, text.data(), text.size());
    while (win16::GlobalUnlock(h)) {
    }
  }
  return h;
}

namespace {
MemoTextFn& DefaultMemoText() {
  static MemoTextFn hook = PlainMemoText;
  return hook;
}
}  // namespace

void SetDefaultMemoText(MemoTextFn hook) { DefaultMemoText() = hook ? std::move(hook) : MemoTextFn(PlainMemoText); }

void DeleteFtsEntry(TableSet& set, const TTableDesc& desc, std::uint32_t recno) {
  if (!desc.HasFullText || recno == 0) return;
  std::filesystem::path p(set.Table.FilePath());
  p.replace_extension(".TS1");
  std::string file = dos::ToLinux(p.string());
  if (!dos::FileExists(file)) return;
  TFts fts;
  if (fts.Open(file, TFtsMode::Update) < 0) {
    Report("Volltext", fts.LastError().c_str());
    return;
  }
  if (!fts.Delete(static_cast<std::int32_t>(recno))) Report("Volltext", fts.LastError().c_str());
  fts.Close();
}

SyncContext::SyncContext(std::span<TableSetSlot, kTableSetCount> sets)
    : Sets(sets),
      Open(DefaultOpenTable),
      MemoText(DefaultMemoText()),
      FtsDelete(DeleteFtsEntry),
      fts_(std::make_unique<TFts>()) {}
SyncContext::~SyncContext() = default;

TableSet& SyncContext::Use(int set) {
  TableSetSlot& slot = Sets[static_cast<std::size_t>(set)];
  slot.IdleCount = set == kSetDokument ? 0 : kSetIdleSeconds;
  if (!env_) env_ = std::make_unique<db::TApolloEnv>();
  auto* ts = dynamic_cast<TableSet*>(slot.Set.get());
  if (ts == nullptr) {
    slot.Set = std::make_unique<TableSet>();
    ts = static_cast<TableSet*>(slot.Set.get());
  }
  if (ts->Source.DataSet() != &ts->Table) ts->Source.SetDataSet(&ts->Table);
  if (ts->Apollo.DataSource() != &ts->Source) ts->Apollo.SetDataSource(&ts->Source);
  if (ts->Apollo.ApolloEnv() != env_.get()) ts->Apollo.SetApolloEnv(env_.get());
  env_->SetCentury(true);
  env_->SetDateFormat(xb::DateFormat::German);
  env_->SetDeleted(false);
  env_->SetExact(true);
  env_->SetSoftSeek(false);
  g_current = nullptr;
  g_currentSlot = &slot;
  if (!ts->Table.Active()) {
    const TTableDesc& desc = DescOfSet(set);
    Open(*ts, desc, MainIni, desc.HasFullText ? fts_.get() : nullptr);
  }
  g_current = ts;
  return *ts;
}

TableSet* SyncContext::Existing(int set) const {
  auto* ts = dynamic_cast<TableSet*>(Sets[static_cast<std::size_t>(set)].Set.get());
  return ts && ts->Table.Active() ? ts : nullptr;
}

// ---------------------------------------------------------------------------

win16::LRESULT ReadAdresse(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3075 ReadAdresse", [&]() -> win16::LRESULT {
    if (!Fits<TAdressUebernahme>(rec)) return 0;
    auto nr = RawStr(rec, key::kAdrKuNr);
    if (!nr || (nr->size() != 5 && nr->size() != 8)) return 0;
    TableSet& s = ctx.Use(kSetAdressen);
    if (!SeekAnsi(s, Up(*nr))) return 0;
    TAdressUebernahme a;
    columns::Copy(columns::kAdresse, s.Table, a);
    Store(a, rec);
    return 1;
  });
}

win16::LRESULT ReadFloskel(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3076 ReadFloskel", [&]() -> win16::LRESULT {
    if (!Fits<TFloskelUebernahme>(rec)) return 0;
    auto nr = RawStr(rec, key::kFloNr);
    if (!nr || nr->size() != 3) return 0;
    TFloskelUebernahme in;
    in.Read(rec.data(), rec.size());
    TableSet& s = ctx.Use(kSetFloskel);
    if (!SeekAnsi(s, Up(*nr))) return 0;
    TFloskelUebernahme f;
    columns::Copy(columns::kFloskel, s.Table, f);
    bool formatted = false;
    f.hText = MemoHandle(ctx, s, "BEZ", in.IsFormatted, formatted);
    f.IsFormatted = formatted;
    std::string fields = s.Apollo.GetBlob("TXFIELDS");
    if (!fields.empty()) {
      win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT | win16::GMEM_DDESHARE,
                                            static_cast<uint32_t>(fields.size()));
      if (h != 0) {
        if (void* p = win16::GlobalLock(h)) {
          std::memcpy(p, fields.data(), fields.size());
          while (win16::GlobalUnlock(h)) {
          }
        }
        f.hFields = h;
        f.FieldCount = static_cast<uint16_t>(fields.size() / 65);
      }
    }
    Store(f, rec);
    return 1;
  });
}

win16::LRESULT ReadAltMaterial(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3077 ReadAltMaterial", [&]() -> win16::LRESULT {
    if (!Fits<TAltMaterial>(rec)) return 0;
    auto lief = RawStr(rec, key::kMatLieferant), nr = RawStr(rec, key::kMatNr), kz = RawStr(rec, key::kMatKz);
    if (!LenIn(lief, 3, 3) || !LenIn(nr, 1, 15) || !kz) return 0;
    TableSet& s = ctx.Use(kSetMaterial);
    if (!SeekAnsi(s, Up(*lief + Pad(*nr, 15) + Pad(*kz, 1)))) return 0;
    TAltMaterial m;
    columns::Copy(columns::kAltMaterial, s.Table, m);
    m.hText = 0;
    m.IsPlainText = true;
    m.MENGE = 1.0;
    Store(m, rec);
    return 1;
  });
}

win16::LRESULT ReadAltLeistung(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3078 ReadAltLeistung", [&]() -> win16::LRESULT {
    if (!Fits<TAltLeistung>(rec)) return 0;
    auto gew = RawStr(rec, key::kLstGewerk), nr = RawStr(rec, key::kLstNr);
    if (!LenIn(gew, 3, 3) || !LenIn(nr, 1, 15)) return 0;
    TableSet& s = ctx.Use(kSetLeistung);
    if (!SeekAnsi(s, Up(*gew + Pad(*nr, 15)))) return 0;
    TAltLeistung l;
    columns::Copy(columns::kAltLeistung, s.Table, l);
    l.hText = 0;
    l.IsPlainText = true;
    l.MENGE = 1.0;
    Store(l, rec);
    return 1;
  });
}

namespace {

TAltJumbo AltJumboOf(const db::TTable& t, bool position) {
  TAltJumbo j;
  columns::Copy(columns::kAltJumbo, t, j);
  if (position) columns::Copy(columns::kAltJumboPos, t, j);
  j.MENGE = 1.0;
  j.hText = 0;
  j.IsPlainText = true;
  return j;
}

std::string AnsiField(const db::TTable& t, const char* f) { return charset::Utf8ToAnsi(Str(t, f)); }

}  // namespace

win16::LRESULT ReadAltJumbo(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3079 ReadAltJumbo", [&]() -> win16::LRESULT {
    if (!Fits<TAltJumbo>(rec)) return 0;
    auto nr = RawStr(rec, key::kJumNr);
    if (!LenIn(nr, 1, 15)) return 0;
    TableSet& s = ctx.Use(kSetJumbo);
    if (!SeekAnsi(s, Up(Pad(*nr, 15)))) return 0;
    Store(AltJumboOf(s.Table, false), rec);
    return 1;
  });
}

win16::LRESULT ReadAltJumboPos(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3080 ReadAltJumboPos", [&]() -> win16::LRESULT {
    if (!Fits<TAltJumbo>(rec)) return 0;
    auto id = RawStr(rec, key::kJumId), nr = RawStr(rec, key::kJumNr), gl = RawStr(rec, key::kJumGewLief),
         art = RawStr(rec, key::kJumArtNr);
    if (!LenIn(id, 1, 1) || !LenIn(nr, 1, 15) || !LenIn(gl, 3, 3) || !LenIn(art, 1, 15)) return 0;
    TableSet& s = ctx.Use(kSetJumboPos);
    // The material positions' order carries the Jumbo number only: seek the
    // number, then find the position among that Jumbo's rows.
    if (s.Apollo.Order() != kJumboOrderNrMat) s.Apollo.SetOrder(kJumboOrderNrMat);
    const std::string number = Up(Pad(*nr, 15));
    const std::string rest = Up(*id + *gl + Pad(*art, 15));
    if (!SeekAnsi(s, number)) return 0;
    db::TTable& t = s.Table;
    for (; !t.Eof(); t.Next()) {
      if (Up(Pad(AnsiField(t, "JUMBONR"), 15)) != number) break;
      if (Up(Pad(AnsiField(t, "ID"), 1) + Pad(AnsiField(t, "GEW_LIEF"), 3) + Pad(AnsiField(t, "ARTNR"), 15)) ==
          rest) {
        Store(AltJumboOf(t, true), rec);
        return 1;
      }
      if (t.Eof()) break;
    }
    return 0;
  });
}

win16::LRESULT ReadPosition(SyncContext& ctx, std::span<uint8_t> rec, LongText longText) {
  return Guarded("3081 ReadPosition", [&]() -> win16::LRESULT {
    if (!Fits<TPosUebernahme>(rec)) return 0;
    const char id = static_cast<char>(rec[key::kPosId.offset]);
    auto first = RawStr(rec, key::kPosFirst), nr = RawStr(rec, key::kPosNr);
    if (!first || !LenIn(nr, 1, 15)) return 0;

    int set = 0;
    std::string key;
    int jumboOrder = 0;  // 0: the current order
    switch (id) {
      case 'M': {
        if (first->size() != 3) return 0;
        char kz = static_cast<char>(rec[key::kPosKz.offset]);
        if (kz == '\0') kz = ' ';
        key = Up(*first + Pad(*nr, 15) + std::string(1, kz));
        set = kSetMaterial;
        break;
      }
      case 'L':
        if (first->size() != 3) return 0;
        key = Up(*first + Pad(*nr, 15));
        set = kSetLeistung;
        break;
      case 'J': {
        key = Up(Pad(*nr, 15));
        if (!first->empty()) {
          // The position index: the key gets 2k - 1 right-aligned in three
          // characters. Computed before any order is switched.
          std::size_t used = 0;
          int k = 0;
          try {
            k = std::stoi(*first, &used);
          } catch (const std::exception&) {
            used = 0;
          }
          if (used == 0 || used != first->size() || k < 1 || k > 500) {
            Report("3081 ReadPosition", ("'" + charset::AnsiToUtf8(*first) + "' ist kein gültiger Positionsindex").c_str());
            return 0;
          }
          char pos[16];
          std::snprintf(pos, sizeof pos, "%3d", 2 * k - 1);
          key += pos;
          jumboOrder = kJumboOrderExport;
        }
        set = kSetJumbo;
        break;
      }
      default:
        return 0;
    }

    TableSet& s = ctx.Use(set);
    std::memset(rec.data(), 0, TPosUebernahme::Size);
    bool found = false;
    if (set == kSetJumbo) {
      // Order 1 is current again afterwards, whatever happens.
      struct Restore {
        db::TApollo& a;
        ~Restore() {
          try {
            if (a.Order() != kJumboOrderNr) a.SetOrder(kJumboOrderNr);
          } catch (...) {
          }
        }
      } restore{s.Apollo};
      if (jumboOrder != 0) s.Apollo.SetOrder(jumboOrder);
      found = SeekAnsi(s, key);
      if (!found) return 0;
      // fall through with the row current; the guard restores order 1 only
      // after the row has been read
      const db::TTable& t = s.Table;
      TPosUebernahme p;
      columns::Copy(columns::kPosJumbo, t, p);
      std::string rowId = Up(AnsiField(t, "ID"));
      p.ID = rowId.empty() ? 'J' : rowId[0];
      p.KZ = " ";
      p.MENGE = p.ID == 'J' ? 1.0 : Num(t, "MENGE");
      p.USTKZ = 0;
      if (longText != LongText::None) {
        bool formatted = false;
        p.hText = MemoHandle(ctx, s, "KURZTEXT", longText == LongText::Formatted, formatted);
        p.IsFormatted = formatted;
      }
      Store(p, rec);
      return 1;
    }

    if (!SeekAnsi(s, key)) return 0;
    const db::TTable& t = s.Table;
    TPosUebernahme p;
    if (id == 'M') {
      columns::Copy(columns::kPosMaterial, t, p);
    } else {
      columns::Copy(columns::kPosLeistung, t, p);
      p.KZ = " ";
    }
    p.ID = id;
    p.MENGE = 1.0;
    if (longText != LongText::None) {
      bool formatted = false;
      p.hText = MemoHandle(ctx, s, "KURZTEXT", longText == LongText::Formatted, formatted);
      p.IsFormatted = formatted;
    }
    Store(p, rec);
    return 1;
  });
}

std::optional<std::string> DokumentSeekKey(std::string_view key) {
  if (key.size() != 7 && key.size() != 8) return std::nullopt;
  std::string up = Up(key);
  // The first type whose letter matches: "R" is the invoice, not the
  // credit note.
  for (int t = 0; t < docreg::kMaskedTypeCount; ++t)
    if (DocTypeLetter(t) == up[0]) return DocTypeToChar(t) + Pad(up + " ", 8);
  return std::nullopt;
}

win16::LRESULT ReadDokument(SyncContext& ctx, const std::optional<std::string>& key) {
  return Guarded("3082 ReadDokument", [&]() -> win16::LRESULT {
    if (!key) return 0;
    auto seek = DokumentSeekKey(*key);
    if (!seek) return 0;
    DokumentHold hold(ctx);
    TableSet& s = ctx.Use(kSetDokument);
    if (s.Apollo.Order() != docreg::kOrderIdName) s.Apollo.SetOrder(docreg::kOrderIdName);
    if (!SeekAnsi(s, *seek)) return 0;
    return docreg::AllocDokumentBlock(docreg::BuildDokumentUebernahme(s.Table));
  });
}

win16::LRESULT DeleteDokument(SyncContext& ctx, const std::optional<std::string>& key) {
  return Guarded("3083 DeleteDokument", [&]() -> win16::LRESULT {
    if (!key) return 0;
    auto seek = DokumentSeekKey(*key);
    if (!seek) return 0;
    DokumentHold hold(ctx);
    TableSet& s = ctx.Use(kSetDokument);
    if (s.Apollo.Order() != docreg::kOrderIdName) s.Apollo.SetOrder(docreg::kOrderIdName);
    if (!SeekAnsi(s, *seek)) return 0;
    std::uint32_t recno = s.Apollo.RecNo();
    s.Table.Delete();
    // The entry goes with its row, as every delete of the forms does, so a
    // deleted header cannot come back as a full-text hit.
    if (ctx.FtsDelete) ctx.FtsDelete(s, DescOfSet(kSetDokument), recno);
    return 1;
  });
}

win16::LRESULT AddBestellEintrag(SyncContext& ctx, std::span<uint8_t> rec) {
  return Guarded("3095 AddBestellEintrag", [&]() -> win16::LRESULT {
    if (!Fits<TBestellEintrag>(rec)) return 0;
    auto lief = RawStr(rec, key::kBestLieferant), nr = RawStr(rec, key::kBestMatNr);
    if (!LenIn(lief, 3, 3) || !LenIn(nr, 1, 15)) return 0;
    TBestellEintrag e;
    e.Read(rec.data(), rec.size());
    TableSet& s = ctx.Use(kSetBestell);
    db::TTable& t = s.Table;
    // A view restricted by a query could hide the row of this key and make
    // a second one.
    if (s.Apollo.QueryActive()) s.Apollo.Query("");
    if (s.Apollo.Order() != 1) s.Apollo.SetOrder(1);
    // Several QUELMs (one per workstation) add to one data directory at
    // once, so the amount is read only under the row's lock (Edit re-reads
    // the row), and a key found missing is sought again under the append
    // lock, which is held until the new row and its key are written: a
    // second user's row for the same key, or units added meanwhile, can
    // never be lost.
    const std::string key = Up(*lief + Pad(*nr, 15));
    xb::WorkArea& area = s.Apollo.WorkArea();
    // On the row found: true when it was still live under its lock (a
    // 3096 may have deleted it since the seek).
    auto addToFound = [&]() -> bool {
      t.Edit();  // ELockError at once while another program holds the row
      if (area.Deleted()) {
        t.Cancel();
        return false;
      }
      t.FieldByName("MENGE").SetAsFloat(Num(t, "MENGE") + e.MENGE);
      t.FieldByName("USEVERP").SetAsBoolean(e.USEVERP);
      t.Post();
      return true;
    };
    try {
      if (SeekAnsi(s, key) && addToFound()) return 1;
      struct AppendLock {
        xb::WorkArea& a;
        explicit AppendLock(xb::WorkArea& area) : a(area) { a.LockAppend(); }
        ~AppendLock() { a.UnlockAppend(); }
        AppendLock(const AppendLock&) = delete;
        AppendLock& operator=(const AppendLock&) = delete;
      } appendLock(area);
      if (SeekAnsi(s, key)) {
        if (!addToFound()) throw db::EDatabaseError("Die Bestellzeile wurde gerade gelöscht.");
        return 1;
      }
      t.Append();
      t.FieldByName("LIEFERANT").SetAsString(charset::AnsiToUtf8(*lief));
      t.FieldByName("MATNR").SetAsString(charset::AnsiToUtf8(*nr));
      t.FieldByName("MENGE").SetAsFloat(e.MENGE);
      t.FieldByName("USEVERP").SetAsBoolean(e.USEVERP);
      t.Post();
    } catch (...) {
      t.Cancel();
      throw;
    }
    return 1;
  });
}

win16::LRESULT DeleteBestellung(SyncContext& ctx, uint32_t lparam) {
  return Guarded("3096 DeleteBestellung", [&]() -> win16::LRESULT {
    if ((lparam & 0xFF) != 3) return 0;
    std::string lief;
    for (int i = 1; i <= 3; ++i) lief += static_cast<char>((lparam >> (8 * i)) & 0xFF);
    TableSet& s = ctx.Use(kSetBestell);
    db::TTable& t = s.Table;
    if (s.Apollo.Order() != 1) s.Apollo.SetOrder(1);
    // The supplier enters the expression only as a quoted literal, and the
    // query never outlives the request.
    struct ClearQuery {
      db::TApollo& a;
      ~ClearQuery() {
        try {
          if (a.QueryActive()) a.Query("");
        } catch (...) {
        }
      }
    } clear{s.Apollo};
    std::uint32_t hits =
        s.Apollo.Query("UPPER(LIEFERANT)==" + db::QuoteString(charset::AnsiToUtf8(Up(lief))));
    if (hits == 0 || (t.Bof() && t.Eof())) return 0;
    // Each delete drops the row from the view (the order leaves deleted rows
    // out); the count bounds the loop should a row stay.
    std::uint32_t deleted = 0;
    std::uint32_t limit = hits + 1;
    while (!(t.Bof() && t.Eof()) && deleted < limit) {
      t.Delete();
      ++deleted;
    }
    return deleted > 0 ? 1 : 0;
  });
}

}  // namespace kelvo::sync
