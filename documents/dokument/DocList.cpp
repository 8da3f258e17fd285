/*
 * Runs a document list without widgets: a main cursor on the documents narrowed by one query, an
 * address table, and a second address cursor for lookups. The caller's filter, the customer filter
 * and the full-text hits share that one query; flags track the last two, and starting one of them
 * ends the other. Picking a customer is asynchronous: StartKundenFilter disables the form and
 * passes a request to another form, and OnReply enables it again when the answer reaches the
 * window. Hide answers the caller, resets the filters and closes the tables, so OpenTables must
 * run again before the next use.
 */
#include "documents/dokument/DocList.h"

#include <cstdio>
#include <exception>

#include "core/docregister/DocRegister.h"
#include "core/numbers/Numbers.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Errors.h"
#include "platform/rtl/DateTime.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/xbase/base/Error.h"

namespace kelvo::docs {

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Upper(const std::string& s) { return charset::Utf8Upper(s); }

// The first N characters (not bytes) of a UTF-8 text.
std::string FirstChars(const std::string& s, std::size_t n) {
  // Counts the bytes that start a character; UTF-8 continuation bytes (10xxxxxx) are passed over.
  // For "Müller" and n = 2 the third character starts at byte 3, so the result is the three bytes
  // of "Mü".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// The search's boxes through the core's message boxes.
class FtsBoxes : public FtsMessages {
 public:
  explicit FtsBoxes(db::TTable& table) : table_(table) {}
  bool ConfirmWarning(const std::string& text) override { return ui::AskYesNo(text, ui::MsgIcon::Warning); }
  void Warning(const std::string& text) override { ui::WarningBox(text); }
  void Information(const std::string& text) override { ui::InfoBox(text); }
  void BeginBusy() override { table_.DisableControls(); }
  void EndBusy() override { table_.EnableControls(); }

 private:
  db::TTable& table_;
};

// The first character alone carries the type. -1 stands for no reference, which the range checks
// of both callers turn into "nicht abgeleitet".
int TypeOfBezugId(const std::string& bezugId) {
  if (bezugId.empty() || bezugId[0] == ' ') return -1;
  return CharToDocType(bezugId.substr(0, 1));
}

}  // namespace

std::string ProjektText(const std::string& projName, const std::array<std::string, 8>& masks) {
  if (TrimRight(projName).empty()) return "nicht zugeordnet";
  return FormatDocNumber(projName, masks[0]);
}

std::string BezugText(const std::string& bezugId, const std::string& bezugName,
                      const std::array<std::string, 8>& masks) {
  const int t = TypeOfBezugId(bezugId);
  // Must come before DocType(t) and the mask index below, as both rely on t being in range. Type 0
  // counts as not derived, too.
  if (t <= 0 || t >= docreg::kDocTypeCount) return "nicht abgeleitet";
  const char* name = docreg::DocType(t).Name;
  // Text documents and the types beyond 7 (which have no mask) show their
  // stored name as it stands.
  if (t == 6 || t >= docreg::kMaskedTypeCount) return std::string(name) + TrimRight(bezugName);
  return std::string(name) + FormatDocNumber(bezugName, masks[static_cast<std::size_t>(t)]);
}

std::string TextBezugText(const std::string& bezugId, const std::string& bezugName,
                          const std::array<std::string, 8>& masks) {
  // The letter is tested ahead of the type lookup, so what CharToDocType makes of it plays no part
  // here. Unlike in BezugText, type 6 goes through its mask below, and types above 15 count as not
  // derived.
  if (!bezugId.empty() && (bezugId[0] == 'G' || bezugId[0] == 'g'))
    return std::string(docreg::DocType(docreg::kTextDokument).Name) + " " + bezugName;
  const int t = TypeOfBezugId(bezugId);
  if (t >= 1 && t <= 7) return std::string(docreg::DocType(t).Name) + FormatDocNumber(bezugName, masks[t]);
  if (t >= 8 && t <= 15) return docreg::DocType(t).Name;
  return "nicht abgeleitet";
}

// Trimming first keeps the number of blanks fixed: "K12" and "K12  " both give K12 followed by
// three blanks.
std::string KundenFilterExpression(const std::string& kuNr) {
  return "UPPER(KUNDE)==" + db::QuoteString(TrimRight(kuNr) + "   ");
}

// The added blank ends a short key: A with 1234/24 gives "A1234/24 ", nine characters with the
// blank. With 12345/24 the key alone fills the nine characters and the blank is cut off. Names
// that agree in the characters kept give the same expression.
std::string PostCalcExpression(const std::string& id, const std::string& name) {
  return "UPPER(BEZUGID+BEZUGNAME)==" + db::QuoteString(FirstChars(Upper(id + name + " "), 9));
}

// ---- ApolloAccessor

bool ApolloAccessor::Active() const { return apollo_.DataSource() != nullptr && apollo_.Table().Active(); }
int ApolloAccessor::IndexOrd() const { return apollo_.Order(); }
int ApolloAccessor::SetOrder(int order) { return apollo_.SetOrder(order); }
std::string ApolloAccessor::Order1KeyValue() {
  if (apollo_.Table().Eof() && apollo_.Table().Bof()) return {};
  return apollo_.KeyValue(apollo_.TagName(1)).str;
}
bool ApolloAccessor::Seek(const std::string& key) { return apollo_.Seek(key); }
void ApolloAccessor::GoTop() { apollo_.Table().First(); }

// ---- TDocListForm

TDocListForm::TDocListForm(std::string className, uint16_t blockReply, uint16_t zeroReply)
    : TKeForm(std::move(className)), blockReply_(blockReply), zeroReply_(zeroReply) {
  // Both accessors share ApolloEnv1, so the settings of ConfigureEnv apply to both tables. The
  // lookup cursor gets the same environment in OpenTables, once it exists.
  DataSource_Main.SetDataSet(&Table_Main);
  Apollo_Main.SetDataSource(&DataSource_Main);
  Apollo_Main.SetApolloEnv(&ApolloEnv1);
  DataSource_Adressen.SetDataSet(&Table_Adressen);
  Apollo_Adressen.SetDataSource(&DataSource_Adressen);
  Apollo_Adressen.SetApolloEnv(&ApolloEnv1);
  ConfigureEnv();
  window_ = std::make_unique<win16::Window>(FormClassName(), "QUELM",
                                            [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                              if (m == suitelink::msg::Reply) OnReply(w, l);
                                              return win16::LRESULT{0};
                                            });
}

TDocListForm::~TDocListForm() {
  // The window goes first: its handler captures this, and no reply may arrive while the tables are
  // being closed.
  window_.reset();
  // An exception leaving a destructor would end the program.
  try {
    CloseTables();
  } catch (...) {
  }
}

// Runs in the constructor and again in each OpenTables, so a setting changed in between does not
// carry over into the next opening.
void TDocListForm::ConfigureEnv() {
  ApolloEnv1.SetExact(true);
  ApolloEnv1.SetCentury(true);
  ApolloEnv1.SetDateFormat(xb::DateFormat::German);
  ApolloEnv1.SetDeleted(false);
  ApolloEnv1.SetSoftSeek(false);
}

// Needs MainIni to be set. A mask keeps at most 15 characters.
void TDocListForm::ReadMasks() {
  for (std::size_t t = 0; t < FMasks.size(); ++t)
    FMasks[t] = FirstChars(MainIni->ReadString("Konstanten", NumberMaskKeys()[t], "nnnnnb/jj"), 15);
}

// The order is fixed: the second cursor is derived from the address table and needs it open. On
// failure the tables opened so far stay open until CloseTables, which Hide calls.
bool TDocListForm::OpenTables() {
  ConfigureEnv();
  if (!OpenTable(Apollo_Adressen, nullptr, kADRESSEN, MainIni.get())) return false;
  if (!OpenTable(Apollo_Main, &Fts_Main, kDOKUMENT, MainIni.get())) return false;
  if (!OpenSecondCursor(Apollo_Adressen, lookup_)) return false;
  lookup_.Apollo->SetApolloEnv(&ApolloEnv1);
  return true;
}

void TDocListForm::CloseTables() {
  // Each table is tested for itself, so this may run after a partly failed OpenTables or twice in
  // a row. The lookup set is dropped whole, as OpenTables builds it anew.
  if (lookup_.Table && lookup_.Table->Active()) lookup_.Table->Close();
  lookup_ = TTableSet{};
  if (Table_Main.Active()) Table_Main.Close();
  if (Table_Adressen.Active()) Table_Adressen.Close();
}

bool TDocListForm::Empty() const {
  // The data set sets Eof on the last row too (a one-row view is Bof and Eof):
  // the view is empty when the cursor stands on no row.
  return !Table_Main.Active() || Apollo_Main.WorkArea().Eof();
}

std::uint32_t TDocListForm::ApplyExternalFilter(const std::string& expr) {
  try {
    return Apollo_Main.Query(expr);
  } catch (const std::exception& e) {
    // The caller's text is not ours to fix: the list stays empty (an empty
    // hit set, not the unfiltered table) and the program goes on.
    std::fprintf(stderr, "QUELM: Filterausdruck abgelehnt (%s): %s\n", FormClassName().c_str(), e.what());
    try {
      xb::WorkArea& area = Apollo_Main.WorkArea();
      area.SetQuery("");
      area.SetQueryBit(1, false);
      // The hit set was changed on the work area, beneath the data set, so the data set must be
      // brought in line with it.
      Table_Main.Resync();
      Table_Main.First();
    } catch (const std::exception&) {
    }
    return 0;
  }
}

void TDocListForm::PositionOnKey(const std::string& key) {
  Table_Main.DisableControls();
  // Enables the controls again on each way out, also when the order change or the seek throws.
  struct On {
    db::TTable& t;
    ~On() { t.EnableControls(); }
  } on{Table_Main};
  const int old = Apollo_Main.SetOrder(docreg::kOrderIdName);
  const bool found = Apollo_Main.Seek(key);
  // Restored before Last(), so that a missing key leads to the last row in the view's order and
  // not in that of ID + NAME.
  Apollo_Main.SetOrder(old);
  if (!found) Table_Main.Last();
}

int TDocListForm::CurrentOrder() const { return Table_Main.Active() ? Apollo_Main.Order() : 0; }

void TDocListForm::SoftSeekText(const std::string& key) {
  if (!Table_Main.Active()) return;
  Apollo_Main.SoftSeek(key);
}

void TDocListForm::StartKundenFilter() {
  if (ftsActive_) SetFtsQuery(false);
  FRequest = TFormRequest{};
  FRequest.Caption = kKundeCaption;
  if (!Empty()) FRequest.SeekKey = TrimRight(Table_Main.FieldByName("KUNDE").AsString());
  FRequest.FormMode = 2;
  if (MainIni) FRequest.IniName = FirstChars(MainIni->FileName(), 79);
  // Must precede the opener: OnReply is what enables the form again, and disabling it after an
  // early answer would leave it locked.
  SetFormEnabled(false);
  // Stays false when no opener is registered, when the opener declines and when it throws. In
  // these cases the form posts itself an empty reply and is enabled again on the usual path
  // through OnReply.
  bool taken = false;
  if (const FormOpener* opener = Services().Opener(suitelink::msg::Adressen)) {
    FormCall call;
    call.Service = service_;
    call.Number = suitelink::msg::Adressen;
    call.Caller = Handle();
    call.Request = FRequest;
    call.Sender = 0;
    try {
      taken = (*opener)(call);
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
  }
  // Without an address form the answer never comes: as the service answers
  // a form it cannot create.
  if (!taken) win16::PostMessage(Handle(), suitelink::msg::Reply, 0, suitelink::msg::Adressen);
}

void TDocListForm::EndKundenFilter() {
  if (kundenFilter_ && Table_Main.Active()) ClearFilter(Apollo_Main);
  kundenFilter_ = false;
  StateChanged();
  FocusFindEdit();
}

void TDocListForm::OnReply(win16::WPARAM block, win16::LPARAM lParam) {
  // Comes before the checks, because even an empty or unusable answer ends the wait begun in
  // StartKundenFilter.
  SetFormEnabled(true);
  const uint32_t l = static_cast<uint32_t>(lParam);
  if (block != 0) {
    std::optional<TAdressUebernahme> adr;
    // The low word names the answering form and the high word must be 0: 3035 is accepted, while
    // the same low word with a high word of 1 is not read, though its block is still freed.
    if ((l & 0xFFFF) == suitelink::msg::Adressen && (l >> 16) == 0) {
      if (void* p = win16::GlobalLock(block)) {
        TAdressUebernahme a;
        // adr is used after the block has been freed, so Read must copy what it keeps.
        if (a.Read(static_cast<const uint8_t*>(p), win16::GlobalSize(block))) adr = std::move(a);
        win16::GlobalUnlock(block);
      }
    }
    // Ours whatever it held: a block that is not used is freed as well.
    win16::GlobalFree(block);
    if (adr && Table_Main.Active()) {
      if (ftsActive_) SetFtsQuery(false);
      const std::uint32_t hits = Apollo_Main.Query(KundenFilterExpression(adr->KU_NR));
      // Hits of the query outside the view (another type, a foreign row)
      // show nothing: only a row in the list counts.
      if (hits > 0 && !Empty()) {
        kundenFilter_ = true;
      } else {
        ui::InfoBox(kNichtsGefunden);
        ClearFilter(Apollo_Main);
        kundenFilter_ = false;
      }
      StateChanged();
    }
    return;
  }
  // No choice was made. A customer filter already in force stays, and the focus is then left
  // alone.
  if ((l >> 16) == 0 && !kundenFilter_) FocusFindEdit();
}

bool TDocListForm::SetFtsQuery(bool on, const std::string& text) {
  if (!Table_Main.Active()) return false;
  bool result = false;
  if (on) {
    if (kundenFilter_) EndKundenFilter();
    FtsBoxes boxes(Table_Main);
    try {
      result = FtsSearch(Apollo_Main.WorkArea(), Table_Main.TableName(), Fts_Main, text, true, boxes);
    } catch (const std::exception& e) {
      ui::ShowException(e);
      result = false;
    }
    // Needed after a failed search as well, since the search works on the work area and may have
    // moved it before it threw.
    Table_Main.Resync();
    if (result) Table_Main.First();
  }
  if (!result) {
    // A search that fails or finds nothing clears the query even if no full-text filter was active
    // before. Switching off without an active one leaves the query untouched, so a caller's or
    // customer filter survives.
    if (ftsActive_ || on) ClearFilter(Apollo_Main);
  }
  ftsActive_ = result;
  StateChanged();
  return result;
}

std::string TDocListForm::Remark() const {
  if (Empty()) return {};
  return Table_Main.FieldByName("BEMERKUNG").AsString();
}

bool TDocListForm::PostRemark(const std::string& text) {
  if (Empty()) return false;
  // Unchanged text counts as success without a write, so AENDERDAT keeps its old date.
  if (Remark() == text) return true;
  try {
    // Takes the row lock before a field is touched. Only EDBEngineError is read as a lock held
    // elsewhere; other exceptions go on to the caller.
    Table_Main.Edit();
  } catch (const db::EDBEngineError&) {
    // Another user holds the row: nothing of the typed text is written.
    ui::WarningBox(kLockMessage);
    return false;
  }
  try {
    Table_Main.FieldByName("BEMERKUNG").SetAsString(text);
    Table_Main.FieldByName("AENDERDAT").SetAsDateTime(rtl::Date());
    Table_Main.Post();
  } catch (const std::exception& e) {
    // Leaves edit mode so that the row does not stay half changed; when Post has already returned
    // to browsing there is nothing to cancel.
    if (Table_Main.State() != db::TDataSetState::dsBrowse) Table_Main.Cancel();
    ui::ShowException(e);
    return false;
  }
  return true;
}

void TDocListForm::SetLangtextMode(bool on) {
  langtextMode_ = on;
  StateChanged();
}

std::string TDocListForm::KundeSuch(const std::string& kunde) {
  if (!lookup_.Table || !lookup_.Table->Active() || TrimRight(kunde).empty()) return {};
  try {
    if (!lookup_.Apollo->Seek(TrimRight(kunde))) return {};
    return TrimRight(lookup_.Table->FieldByName("SUCH").AsString());
  } catch (const std::exception&) {
    return {};
  }
}

bool TDocListForm::SeekKundeOfRow() {
  if (Empty() || !Table_Adressen.Active()) return false;
  const std::string kunde = TrimRight(Table_Main.FieldByName("KUNDE").AsString());
  if (kunde.empty()) return false;
  return Apollo_Adressen.Seek(kunde);
}

bool TDocListForm::PostBlock(const TDokumentUebernahme& block) {
  const uint16_t h = docreg::AllocDokumentBlock(block);
  // Memory short: nothing is posted, the hide answers the caller.
  if (h == 0) return false;
  // Once posted, the block belongs to the receiver and must not be touched here. If posting fails
  // it is still ours and has to be freed.
  if (!win16::PostMessage(CallerWnd, suitelink::msg::Reply, h, blockReply_)) {
    win16::GlobalFree(h);
    return false;
  }
  return true;
}

bool TDocListForm::Show() {
  // Set before FormShow, because Hide returns at once for a form that is not visible; a failed
  // FormShow would otherwise leave the caller without an answer and the tables open.
  visible_ = true;
  if (!FormShow()) {
    Hide();
    return false;
  }
  ShowWindow();
  return true;
}

void TDocListForm::Hide() {
  if (!visible_) return;
  // Cleared first, so that a nested or second Hide does nothing and the caller gets one zero reply
  // per showing.
  visible_ = false;
  HideWindow();
  if (CallerWnd != 0) win16::PostMessage(CallerWnd, suitelink::msg::Reply, 0, zeroReply_);
  // A failing FormHide must not keep the filters from being reset and the tables from being
  // closed.
  try {
    FormHide();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QUELM: %s\n", e.what());
  }
  // The flags are reset directly, not through SetFtsQuery or EndKundenFilter, which would refresh
  // and focus a window that is already hidden. The one empty query below lifts whichever filter
  // was set.
  if (ftsActive_) ftsActive_ = false;
  kundenFilter_ = false;
  try {
    if (Table_Main.Active()) Apollo_Main.Query("");
  } catch (const std::exception&) {
  }
  CloseTables();
}

}  // namespace kelvo::docs
