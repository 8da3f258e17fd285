/*
 * Holds the form-independent rules for text phrases and their hand-over to another window. The
 * first functions turn stored strings into a document type, a filter expression or a page width,
 * and give an empty result for input that does not fit. PostPhrase returns a record number, the
 * kind of key StoreFields needs to write the phrase's data fields. HandOverPhrase packs the
 * current record into global memory blocks and posts them to the caller.
 */
#include "masterdata/floskel/Floskel.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/helpers/Helpers.h"
#include "core/records/Records.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

namespace kelvo::floskel {

namespace {

// StrToInt: optional blanks, an optional sign, digits, nothing after them.
std::optional<int> ToInt(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // std::from_chars accepts a minus but no plus, so the plus is removed by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters and overflow fail too: " 12" gives 12, while "12 " and "12a" give nothing.
  if (ec != std::errc() || s.empty() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<int> DokTypIndex(std::string_view dokTyp) { return ToInt(dokTyp); }

std::string VerwendungText(std::string_view dokTyp) {
  std::optional<int> i = DokTypIndex(dokTyp);
  if (!i || *i < 0 || *i >= kDokTypCount) return {};
  return kDokTypItems[static_cast<std::size_t>(*i)];
}

// Phrases of type 0 appear under every tab: tab 2 gives DOKTYP=="0".or.DOKTYP=="2". Tab 0 or below
// gives an empty expression.
std::string TabQuery(int tab) {
  if (tab <= 0) return {};
  return "DOKTYP==\"0\".or.DOKTYP==\"" + std::to_string(tab) + "\"";
}

std::optional<int> FilterTab(const std::optional<std::string>& filterText) {
  // Type 5 ("Text") is not among the types a caller may preselect.
  if (!filterText || filterText->size() != 1) return std::nullopt;
  char c = (*filterText)[0];
  // "3" gives 3, while "5", "12" and an empty text give nothing.
  if (c < '0' || c > '4') return std::nullopt;
  return c - '0';
}

std::optional<int> PageWidthTwips(std::string_view gesamtpreis) {
  // Just the first three characters count, and they must form a number: "180" followed by anything
  // gives 180 * 56.7 = 10206 twips.
  std::optional<int> mm = ToInt(gesamtpreis.substr(0, 3));
  if (!mm) return std::nullopt;
  return static_cast<int>(std::nearbyint(*mm * 56.7));
}

std::string PageWidthError(std::string_view gesamtpreis) {
  return "Die Floskeln können nicht angezeigt werden: Der Eintrag \"Gesamtpreis\" im Abschnitt "
         "\"Feldbeschreibung\" der Programmeinstellungen (\"" +
         std::string(gesamtpreis) + "\") beginnt nicht mit einer Breite in Millimetern.";
}

TButtons Buttons(bool editMode, bool readOnly, bool empty) {
  TButtons b;
  // Edit mode enables OK even for a read-only or empty table; otherwise OK needs a record and a
  // caller that may receive it.
  b.Ok = editMode || (!readOnly && !empty);
  b.Neu = !editMode;
  b.Aendern = !editMode && !empty;
  return b;
}

std::uint32_t PostPhrase(db::TApollo& apollo) {
  apollo.Table().Post();
  // Read after Post, so that it is the number of the record just written.
  return apollo.RecNo();
}

bool StoreFields(db::TApollo& apollo, std::uint32_t recno, std::string_view fields, std::string* message) {
  try {
    apollo.GoTo(recno);
    // Checks where GoTo really landed, so the blob is not written into a different record.
    if (apollo.RecNo() != recno) {
      if (message) *message = "Die Datenfelder der Floskel können nicht gespeichert werden: Der Datensatz fehlt.";
      return false;
    }
    apollo.PutBlob("TXFIELDS", fields);
    apollo.Table().Refresh();
    return true;
  } catch (const db::EDatabaseError& e) {
    // Database errors become a message and false; other exceptions pass through. MESSAGE may be
    // null.
    if (message) *message = std::string("Die Datenfelder der Floskel können nicht gespeichert werden: ") + e.what();
    return false;
  }
}

// Until the post succeeds, this function has to free the blocks on failure; afterwards they are
// left to the receiver.
THandOverResult HandOverPhrase(db::TApollo& apollo, win16::HWND caller, bool readOnly, std::uint8_t formMode,
                               const TPhraseTextFn& text) {
  THandOverResult res;
  if (readOnly || caller == 0) return res;
  db::TTable& t = apollo.Table();
  TFloskelUebernahme f;
  f.NR = t.FieldByName("NR").AsString();
  f.BEZ = t.FieldByName("BEZ").AsString();

  std::string fields = apollo.BlobLength("TXFIELDS") > 0 ? apollo.GetBlob("TXFIELDS") : std::string();
  win16::HGLOBAL hFields = 0;
  if (!fields.empty()) {
    hFields = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT | win16::GMEM_DDESHARE,
                                 static_cast<std::uint32_t>(fields.size()));
    // The text has not been fetched yet, so there is nothing to free on this path.
    if (hFields == 0) {
      res.Outcome = THandOverOutcome::NoBlock;
      res.Message = kNoFieldsText;
      return res;
    }
    std::memcpy(win16::GlobalLock(hFields), fields.data(), fields.size());
    win16::GlobalUnlock(hFields);
    f.hFields = hFields;
    // Counts whole records; a remainder at the end of the blob is copied but not counted.
    f.FieldCount = static_cast<std::uint16_t>(fields.size() / kFieldRecordSize);
  }

  TPhraseText tx = text ? text((formMode & 0x01) != 0) : TPhraseText{};
  f.hText = tx.Handle;
  // A missing text is never marked as formatted.
  f.IsFormatted = tx.Handle != 0 && !tx.IsPlain;

  auto bytes = f.ToBytes();
  win16::HGLOBAL block =
      win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, static_cast<std::uint32_t>(bytes.size()));
  if (block == 0) {
    FreeGlobal(tx.Handle);
    FreeGlobal(hFields);
    res.Outcome = THandOverOutcome::NoBlock;
    res.Message = kNoBlockText;
    return res;
  }
  std::memcpy(win16::GlobalLock(block), bytes.data(), bytes.size());
  win16::GlobalUnlock(block);
  // PostMessage returns before the receiver has read the block, so the memory must outlive this
  // call and is freed here only if posting fails.
  if (!win16::PostMessage(caller, kReplyHandOver, block, kRequestFloskel)) {
    FreeGlobal(tx.Handle);
    FreeGlobal(hFields);
    FreeGlobal(block);
    res.Outcome = THandOverOutcome::NotPosted;
    res.Message = kNotPostedText;
    return res;
  }
  res.Outcome = THandOverOutcome::Posted;
  res.Block = block;
  return res;
}

}  // namespace kelvo::floskel
