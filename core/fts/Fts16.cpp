/*
 * Turns text into the normalised bytes that go into an index and its queries, and drives one index
 * file with them. CreateIndex and Open first close whatever is held, then hand the new index or
 * its failure to Adopt, which sets the handle, error text and ownership together. Add, Replace,
 * Delete and SetQuery work on the held index and record their outcome through Check; NextRec then
 * delivers the hits. Close lets go of the index, so further work needs a new open.
 */
#include "core/fts/Fts16.h"

#include <atomic>
#include <filesystem>

#include "platform/charset/Charset.h"

namespace kelvo {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Shared by all TFts objects and atomic, so that opens on different threads draw different
// numbers; failures use the negative range.
std::atomic<int> g_nextHandle{1};

}  // namespace

FtsText FtsNormalizeAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case ',':
      case '.':
        out += 'p';
        continue;
      case '-':
      case '/':
      case '\\':
        out += 's';
        continue;
      case ':':
        // "Plan C:\tmp" becomes "PLAN ": the "C" already written is taken back and moving i to the
        // end stops the loop.
        if (i + 1 < s.size() && s[i + 1] == '\\') {
          if (!out.empty()) out.pop_back();
          i = s.size();  // a drive prefix: the rest is a path
          continue;
        }
        out += 'p';
        continue;
      case 0xC4:  // Ä
      case 0xE4:  // ä
        out += "AE";
        continue;
      case 0xD6:  // Ö
      case 0xF6:  // ö
        out += "OE";
        continue;
      case 0xDC:  // Ü
      case 0xFC:  // ü
        out += "UE";
        continue;
      case 0xDF:  // ß
        out += "SS";
        continue;
      default:
        break;
    }
    if (IsDigit(c)) {
      // Both ends of a run are found in the input, not in the output. The marks make numbers match
      // as a whole: "8" becomes "n8n", which does not occur in "n18n".
      if (i == 0 || !IsDigit(static_cast<unsigned char>(s[i - 1]))) out += 'n';
      out += static_cast<char>(c);
      if (i + 1 == s.size() || !IsDigit(static_cast<unsigned char>(s[i + 1]))) out += 'n';
    } else if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else {
      out += static_cast<char>(c);
    }
  }
  // Cut after the expansion, so a text with many umlauts or numbers keeps fewer than kFtsMaxText
  // of its own characters.
  if (out.size() > kFtsMaxText) out.resize(kFtsMaxText);
  return FtsText(std::move(out));
}

FtsText FtsNormalize(std::string_view utf8) { return FtsNormalizeAnsi(charset::Utf8ToAnsi(utf8)); }

std::string FtsText::Utf8() const { return charset::AnsiToUtf8(ansi_); }

// ---------------------------------------------------------------------------
// TFts

TFts::TFts() = default;
// The result of Close is lost here; a caller that must know whether its changes were written calls
// Close itself.
TFts::~TFts() { Close(); }

// Callers have closed the old index before, so on failure index_ stays empty and the handle tells
// the kind of failure.
int TFts::Adopt(std::unique_ptr<fts::Index> index, fts::Status status) {
  if (!index) {
    lastError_ = fts::StatusText(status);
    switch (status) {
      case fts::Status::Locked: return handle_ = -2;
      case fts::Status::Damaged: return handle_ = -3;
      case fts::Status::IoError: return handle_ = -4;
      default: return handle_ = -1;
    }
  }
  index_ = std::move(index);
  lastError_.clear();
  handle_ = g_nextHandle.fetch_add(1);
  if (handle_ <= 0) handle_ = g_nextHandle = 1;  // wrapped after two billion opens
  return handle_;
}

// Success clears the text of an earlier failure, so lastError_ describes the latest checked call.
bool TFts::Check(bool ok) {
  lastError_ = ok || !index_ ? std::string() : index_->LastError();
  return ok;
}

int TFts::CreateIndex(const std::string& fileName) {
  Close();
  fts::Status st = fts::Status::Ok;
  auto ix = fts::Index::Create(fileName, &st, options_);
  return Adopt(std::move(ix), st);
}

int TFts::Open(const std::string& fileName, TFtsMode mode) {
  Close();
  fts::Status st = fts::Status::Ok;
  auto ix = fts::Index::Open(fileName, mode == TFtsMode::Update ? fts::Mode::Update : fts::Mode::Search, &st,
                             options_);
  return Adopt(std::move(ix), st);
}

std::int32_t TFts::Add(const FtsText& text) {
  if (!index_) return 0;
  const std::uint32_t n = index_->Add(text.Ansi());
  Check(n != 0);
  return static_cast<std::int32_t>(n);
}

bool TFts::Replace(const FtsText& text, std::int32_t entry) {
  // Tested before the cast, since -1 would turn into entry 4294967295. A refused number leaves
  // lastError_ as it was.
  if (!index_ || entry <= 0) return false;
  return Check(index_->Replace(text.Ansi(), static_cast<std::uint32_t>(entry)));
}

bool TFts::Delete(std::int32_t entry) {
  if (!index_ || entry <= 0) return false;
  return Check(index_->Delete(static_cast<std::uint32_t>(entry)));
}

// No hits is a success with 0; only a negative result counts as a failure.
std::int32_t TFts::SetQuery(const FtsText& query) {
  if (!index_) return -1;
  const std::int64_t n = index_->SetQuery(query.Ansi());
  Check(n >= 0);
  return n < 0 ? -1 : static_cast<std::int32_t>(n);
}

// A closed index looks like the end of the hits, so a loop over NextRec ends by itself.
std::int32_t TFts::NextRec() { return index_ ? static_cast<std::int32_t>(index_->NextRec()) : 0; }

std::int32_t TFts::NumRecs() const { return index_ ? static_cast<std::int32_t>(index_->NumRecs()) : 0; }

bool TFts::Verify(const FtsText& text, const FtsText& query, int /*mode*/) const {
  return fts::Verify(text.Ansi(), query.Ansi());
}

bool TFts::Close() {
  handle_ = -1;
  if (!index_) return true;
  const bool ok = index_->Close();
  // The message is fetched before the reset because it comes from the index object. A second Close
  // returns true, so only the first one reports a failed commit.
  if (!ok) lastError_ = index_->LastError();
  index_.reset();
  return ok;
}

// ---------------------------------------------------------------------------
// Record texts

std::string FtsIndexPath(const std::string& dataFilePath) {
  return std::filesystem::path(dataFilePath).replace_extension(".TS1").string();
}

// The order counts too, since it fixes the record text. After a change here existing indexes still
// hold the old texts and must be built anew.
std::vector<std::string> FtsFieldsOf(std::string_view tableFileName) {
  if (tableFileName == "ADRESSEN.DBF") return {"FA_TITEL", "NAME", "NAME2", "ANSPRECH", "ORT"};
  if (tableFileName == "DOKUMENT.DBF") return {"BETREFF", "TYPUNDNR"};
  return {"KURZTEXT"};
}

}  // namespace kelvo
