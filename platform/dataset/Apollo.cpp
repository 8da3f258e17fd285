/*
 * Runs one table's engine cursor for the program: calls find the table through the data link, hand
 * it the chosen engine environment, recode texts between UTF-8 and Windows-1252 and mostly run the
 * engine work inside EngineCall. Calls that move or refilter the cursor then report it through
 * CursorMoved or Resync, without which the table would go on showing the rows it read before. Blob
 * bytes and the NTX path pass without recoding.
 */
#include "platform/dataset/Apollo.h"

#include "platform/charset/Charset.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xbase/expr/Expr.h"

namespace db {
namespace {

// Recodes what goes to the engine, which compares keys byte for byte: "ü" is 0xC3 0xBC in UTF-8
// but 0xFC in the table, so an unconverted key would miss.
std::string Ansi(std::string_view utf8) { return charset::Utf8ToAnsi(utf8); }

// Only Char values are recoded; values of other types pass through unchanged.
xb::Value ToUtf8(xb::Value v) {
  if (v.type == xb::ValueType::Char) v.str = charset::AnsiToUtf8(v.str);
  return v;
}

}  // namespace

// ---- TApolloEnv ------------------------------------------------------------

TApolloEnv::TApolloEnv() : env_(std::make_shared<xb::Environment>()) {}
TApolloEnv::~TApolloEnv() = default;

// The engine format belongs to this environment, but the rtl settings are program-wide, so
// choosing German here affects date texts everywhere.
void TApolloEnv::SetDateFormat(xb::DateFormat format) {
  env_->SetDateFormat(format);
  if (format == xb::DateFormat::German) {
    rtl::FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    rtl::FormatSettings().DateSeparator = '.';
  }
}

// ---- TApollo -----------------------------------------------------------------

TApollo::TApollo() = default;
TApollo::~TApollo() = default;

// ApplyEnv is called directly because the link raises ActiveChanged only for open data sets; a
// closed table would otherwise wait for its environment.
void TApollo::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  ApplyEnv();
}

void TApollo::SetApolloEnv(TApolloEnv* env) {
  env_ = env;
  envShared_ = env ? env->Shared() : nullptr;
  ApplyEnv();
}

// Cheap to repeat, and const because Table() calls it on every access. That repetition also covers
// a table exchanged behind the data source without a notification to the link.
void TApollo::ApplyEnv() const {
  if (!envShared_) return;
  if (TTable* t = link_.DataSet()) t->SetEnvironment(envShared_);
}

TTable& TApollo::Table() const {
  TTable* t = link_.DataSet();
  if (!t) throw EDatabaseError("Der Datenzugriff hat keine Tabelle (keine Datenquelle oder keine Datenmenge).");
  ApplyEnv();
  return *t;
}

TTable& TApollo::OpenTable() const {
  TTable& t = Table();
  if (!t.Active()) throw EDatabaseError("Die Tabelle '" + t.TableName() + "' ist nicht geöffnet.");
  return t;
}

// Goes through Table(), so the work area can be reached while the table is closed.
xb::WorkArea& TApollo::WorkArea() const { return Table().Cursor(); }

int TApollo::FieldOf(std::string_view name) const {
  TTable& t = OpenTable();
  const int i = t.Cursor().FieldIndex(Ansi(name));
  if (i < 0) FieldNotFound(std::string(name));
  return i;
}

// ---- seek ----------------------------------------------------------------

bool TApollo::Seek(std::string_view key) {
  TTable& t = OpenTable();
  // Must come before the engine moves, while the cursor still stands on the record being edited.
  t.CheckBrowseMode();
  if (t.BeforeScroll) t.BeforeScroll(t);
  // If the engine throws, found_ keeps its old value and CursorMoved does not run.
  found_ = EngineCall([&] { return t.Cursor().Seek(Ansi(key)); });
  t.CursorMoved();
  return found_;
}

// Soft seek is a flag of the environment, which other tables may share, so it is put back on the
// normal and on the throwing path. A landing on the next higher key still returns false.
bool TApollo::SoftSeek(std::string_view key) {
  TTable& t = OpenTable();
  xb::Environment& env = *t.Environment();
  const bool old = env.SoftSeek();
  env.SetSoftSeek(true);
  try {
    Seek(key);
  } catch (...) {
    env.SetSoftSeek(old);
    throw;
  }
  env.SetSoftSeek(old);
  return found_;
}

// ---- orders --------------------------------------------------------------

int TApollo::SetOrder(int n) {
  TTable& t = OpenTable();
  const int previous = EngineCall([&] { return t.Cursor().SetOrder(n); });
  // In edit or insert state only the engine's order changes here; the rows are not re-read.
  if (t.State() == TDataSetState::dsBrowse) t.Resync();
  return previous;
}

int TApollo::Order() const { return OpenTable().Cursor().Order(); }
int TApollo::OrderCount() const { return OpenTable().Cursor().OrderCount(); }

std::string TApollo::TagName(int n) const {
  return charset::AnsiToUtf8(OpenTable().Cursor().OrderName(n));
}

std::string TApollo::OrderKey(int n) const { return charset::AnsiToUtf8(OpenTable().Cursor().OrderKey(n)); }

int TApollo::CreateTag(std::string_view name, std::string_view key, bool unique, std::string_view condition,
                       bool descending) {
  TTable& t = OpenTable();
  xb::TagDef tag;
  tag.name = Ansi(name);
  tag.key = Ansi(key);
  tag.condition = Ansi(condition);
  tag.unique = unique;
  tag.descending = descending;
  const int n = EngineCall([&] { return t.Cursor().CreateTag(tag, gauge_); });
  return n;
}

int TApollo::OpenNtx(const std::string& path) {
  TTable& t = OpenTable();
  return EngineCall([&] { return t.Cursor().OpenNtx(path); });
}

// Works on a closed table too, so the translation can be chosen before opening. An open table in
// browse state re-reads its rows, since their texts now decode differently.
void TApollo::SetTranslate(bool on) {
  TTable& t = Table();
  t.Cursor().SetOemTranslation(on);
  if (t.Active() && t.State() == TDataSetState::dsBrowse) t.Resync();
}

// ---- queries -------------------------------------------------------------

std::uint32_t TApollo::Query(std::string_view expr) {
  TTable& t = OpenTable();
  t.CheckBrowseMode();
  const std::uint32_t hits = EngineCall([&] { return t.Cursor().SetQuery(Ansi(expr)); });
  // Clearing the query keeps the record, so a re-read is enough; a new query has moved the cursor
  // to its first hit and is reported as a move.
  if (expr.empty())
    t.Resync();
  else
    t.CursorMoved();
  return hits;
}

bool TApollo::QueryActive() const { return OpenTable().Cursor().QueryActive(); }
std::uint32_t TApollo::QueryCount() const { return OpenTable().Cursor().QueryCount(); }

// Does not refresh the table, so a loop over many records needs a single Resync at its end.
void TApollo::SetQueryBit(std::uint32_t recno, bool on) {
  TTable& t = OpenTable();
  EngineCall([&] { t.Cursor().SetQueryBit(recno, on); });
}

bool TApollo::QueryBit(std::uint32_t recno) const { return OpenTable().Cursor().QueryBit(recno); }

// ---- records -------------------------------------------------------------

std::uint32_t TApollo::RecNo() const { return OpenTable().Cursor().RecNo(); }

void TApollo::GoTo(std::uint32_t recno) {
  TTable& t = OpenTable();
  t.CheckBrowseMode();
  if (t.BeforeScroll) t.BeforeScroll(t);
  EngineCall([&] { t.Cursor().GoTo(recno); });
  // The new position is not the result of a seek. Query and SetOrder leave found_ alone.
  found_ = false;
  t.CursorMoved();
}

std::uint32_t TApollo::RecCount() const {
  TTable& t = OpenTable();
  return EngineCall([&] { return t.Cursor().RecCount(); });
}

void TApollo::Pack() {
  TTable& t = OpenTable();
  // An edit in progress is refused here instead of being settled through CheckBrowseMode.
  if (t.State() != TDataSetState::dsBrowse) throw EDatabaseError("Packen ist nur im Blättermodus möglich.");
  EngineCall([&] { t.Cursor().Pack(gauge_); });
  // Packing renumbers the records behind each removed one, so the old position means nothing any
  // more.
  t.First();
}

// ---- expressions ---------------------------------------------------------

xb::Value TApollo::Evaluate(std::string_view expr) const {
  TTable& t = OpenTable();
  return ToUtf8(EngineCall([&] { return t.Cursor().Evaluate(Ansi(expr)); }));
}

xb::Value TApollo::CurrentKey() const {
  TTable& t = OpenTable();
  return ToUtf8(EngineCall([&] { return t.Cursor().CurrentKey(); }));
}

xb::Value TApollo::KeyValue(std::string_view tag) const {
  TTable& t = OpenTable();
  return ToUtf8(EngineCall([&] { return t.Cursor().KeyValue(Ansi(tag)); }));
}

// ---- blobs ---------------------------------------------------------------

std::uint32_t TApollo::BlobLength(std::string_view field) const {
  // The name is resolved outside EngineCall, so an unknown field is reported by FieldNotFound and
  // not as an engine failure.
  const int i = FieldOf(field);
  return EngineCall([&] { return OpenTable().Cursor().MemoLength(i); });
}

std::string TApollo::GetBlob(std::string_view field) const {
  const int i = FieldOf(field);
  return EngineCall([&] { return OpenTable().Cursor().GetMemo(i); });
}

void TApollo::PutBlob(std::string_view field, std::string_view bytes) {
  const int i = FieldOf(field);
  // The bytes must skip Ansi(): a binary pair 0xC3 0xBC would shrink to the single byte 0xFC.
  EngineCall([&] { OpenTable().Cursor().SetMemo(i, bytes); });
}

// Uses Table() because callers set properties before the table is opened.
xb::Value TApollo::SetSystemProperty(int id, const xb::Value& value) {
  return Table().Cursor().SetSystemProperty(id, value);
}

// Quotes the Windows-1252 form, the one the engine will parse, and returns UTF-8 because Query and
// Evaluate convert once more. A character without an ANSI code, such as "Ω", is already "?" in the
// literal.
std::string QuoteString(std::string_view text) { return charset::AnsiToUtf8(xb::QuoteString(Ansi(text))); }

}  // namespace db
