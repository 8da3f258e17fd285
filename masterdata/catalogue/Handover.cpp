/*
 * Turns the current row of a catalogue table into a fixed-size record, copies it into a global
 * memory block and posts the block's handle to the calling window. ConfirmChoice settles the
 * quantity and branches by request number to HandOverPosition or HandOverJumbo. These fetch the
 * long text while the cursor stands on the row, build the record in the newer or older layout,
 * flatten it with Encode and pass the bytes to PostBlock. Ownership changes there: after a
 * successful post the block and its text are the receiver's, after a failure PostBlock has freed
 * both, so the callers have nothing to clean up.
 */
#include "masterdata/catalogue/Handover.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/syncservices/AnswerColumns.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

namespace kelvo::catalogue {

namespace {

std::string Str(const db::TTable& t, const char* name) { return t.FieldByName(name).AsString(); }
double Num(const db::TTable& t, const char* name) { return t.FieldByName(name).AsFloat(); }
// Narrows to 16 bits, so only column values from -32768 to 32767 come through unchanged.
int16_t Int(const db::TTable& t, const char* name) { return static_cast<int16_t>(t.FieldByName(name).AsInteger()); }

// The variant letter: its first character, a blank when it is empty.
std::string Letter(const db::TTable& t, const char* name) {
  std::string s = Str(t, name);
  return s.empty() ? std::string(" ") : s.substr(0, 1);
}

// Frees a block this program still owns (one that never reached the caller).
void Release(win16::HGLOBAL h) {
  if (h == 0) return;
  // GlobalUnlock returns nonzero while locks remain, so this runs the lock count down to 0 first;
  // GlobalFree must not be given a locked block.
  while (win16::GlobalUnlock(h)) {
  }
  win16::GlobalFree(h);
}

// Puts BYTES into a block and posts it to the caller; on failure the block
// and the long text TEXT made for it are freed (nobody else would).
THandOverResult PostBlock(const std::vector<uint8_t>& bytes, const THandOverRequest& r, win16::HGLOBAL text) {
  THandOverResult res;
  win16::HGLOBAL h = AllocBlock(bytes.data(), bytes.size());
  if (h == 0) {
    Release(text);
    res.Outcome = THandOverOutcome::NoBlock;
    res.Message = kNoBlockText;
    return res;
  }
  // Success means the message is queued, not that the caller has read it. From then on neither the
  // block nor the text may be freed or written here.
  if (!win16::PostMessage(r.Caller, kReplyHandOver, h, r.RequestNr)) {
    // Not delivered: the block and its long text are still ours.
    Release(h);
    Release(text);
    res.Outcome = THandOverOutcome::NotPosted;
    res.Message = kNotPostedText;
    return res;
  }
  res.Outcome = THandOverOutcome::Posted;
  // Kept so the result can name the block; it no longer gives this program a right to it.
  res.Block = h;
  return res;
}

template <class R>
std::vector<uint8_t> Encode(const R& rec) {
  // The buffer is exactly R::Size long and starts as zeros, so a record whose Write skips a gap or
  // an unset field sends 0 there, not leftover memory.
  std::vector<uint8_t> bytes(R::Size, 0);
  rec.Write(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

TPosUebernahme MaterialPosition(const db::TTable& t, double menge, bool lohnMode, TTextHandle text) {
  TPosUebernahme p;
  p.ID = 'M';
  p.LIEFERANT = Str(t, "LIEFERANT");
  p.MATNR = Str(t, "MATNR");
  p.KZ = Letter(t, "KZ");
  p.SUCH = Str(t, "SUCH");
  p.KURZTEXT = Str(t, "KURZTEXT");
  p.MENGE = menge;
  p.ME = Str(t, "ME");
  // Without the wage calculation these nine fields keep the values a new TPosUebernahme starts
  // with. The material prices below are copied in both cases.
  if (lohnMode) {
    p.ZEIT = Num(t, "ZEIT");
    p.LOHNSATZEK = Num(t, "LOHNSATZEK");
    p.LOHNSATZ1 = Num(t, "LOHNSATZ1");
    p.LOHNSATZ2 = Num(t, "LOHNSATZ2");
    p.LOHNSATZ3 = Num(t, "LOHNSATZ3");
    p.EULOHNSEK = Num(t, "EULOHNSEK");
    p.EULOHNS1 = Num(t, "EULOHNS1");
    p.EULOHNS2 = Num(t, "EULOHNS2");
    p.EULOHNS3 = Num(t, "EULOHNS3");
  }
  p.MATEK = Num(t, "MATEK");
  p.MATVK1 = Num(t, "MATVK1");
  p.MATVK2 = Num(t, "MATVK2");
  p.MATVK3 = Num(t, "MATVK3");
  p.USTKZ = Int(t, "USTKZ");
  p.CUKENNZ = Int(t, "CUKENNZ");
  // Handed over as a tenth of the column: 125 in the table becomes 12.5 in the block. The Jumbo
  // records take the same column undivided.
  p.CUGEWICHT = Num(t, "CUGEWICHT") / 10;
  p.hText = text.Handle;
  // Without a text handle this is false whatever IsPlain says, so the receiver is not told of
  // formatting in a text that does not exist.
  p.IsFormatted = text.Handle != 0 && !text.IsPlain;
  p.INLAGER = t.FieldByName("INLAGER").AsBoolean();
  p.VERPEINH = Str(t, "VERPEINH");
  p.MEJEVERP = Num(t, "MEJEVERP");
  p.EUMATEK = Num(t, "EUMATEK");
  p.EUMATVK1 = Num(t, "EUMATVK1");
  p.EUMATVK2 = Num(t, "EUMATVK2");
  p.EUMATVK3 = Num(t, "EUMATVK3");
  return p;
}

TPosUebernahme LeistungPosition(const db::TTable& t, double menge, TTextHandle text) {
  TPosUebernahme p;
  p.ID = 'L';
  p.GEWERK() = Str(t, "GEWERK");
  p.LSTNR() = Str(t, "LSTNR");
  // A service row has no variant letter to read, so the field gets the same blank that Letter
  // returns for an empty column.
  p.KZ = " ";
  p.SUCH = Str(t, "SUCH");
  p.KURZTEXT = Str(t, "KURZTEXT");
  p.MENGE = menge;
  p.ME = Str(t, "ME");
  p.ZEIT = Num(t, "ZEIT");
  p.LOHNSATZEK = Num(t, "LOHNSATZEK");
  p.LOHNSATZ1 = Num(t, "LOHNSATZ1");
  p.LOHNSATZ2 = Num(t, "LOHNSATZ2");
  p.LOHNSATZ3 = Num(t, "LOHNSATZ3");
  p.MATEK = Num(t, "MATEK");
  p.MATVK1 = Num(t, "MATVK1");
  p.MATVK2 = Num(t, "MATVK2");
  p.MATVK3 = Num(t, "MATVK3");
  p.GEREK = Num(t, "GEREK");
  p.GERVK = Num(t, "GERVK");
  // The service form hands over no VAT code, copper data or packaging.
  p.hText = text.Handle;
  p.IsFormatted = text.Handle != 0 && !text.IsPlain;
  p.EULOHNSEK = Num(t, "EULOHNSEK");
  p.EULOHNS1 = Num(t, "EULOHNS1");
  p.EULOHNS2 = Num(t, "EULOHNS2");
  p.EULOHNS3 = Num(t, "EULOHNS3");
  p.EUMATEK = Num(t, "EUMATEK");
  p.EUMATVK1 = Num(t, "EUMATVK1");
  p.EUMATVK2 = Num(t, "EUMATVK2");
  p.EUMATVK3 = Num(t, "EUMATVK3");
  p.EUGEREK = Num(t, "EUGEREK");
  p.EUGERVK = Num(t, "EUGERVK");
  return p;
}

TAltMaterial AltMaterialBlock(const db::TTable& t, double menge, TTextHandle text) {
  // The same columns as the synchronous 3077: the older block carries the
  // time and wage rate with or without the wage calculation.
  TAltMaterial a;
  sync::columns::Copy(sync::columns::kAltMaterial, t, a);
  // Handle, flag and quantity are set after the column copy, so these values stand whatever the
  // column list fills in.
  a.hText = text.Handle;
  // The older layout states the opposite of IsFormatted: true for plain text and also when there
  // is no text at all.
  a.IsPlainText = text.Handle == 0 || text.IsPlain;
  a.MENGE = menge;
  return a;
}

TAltLeistung AltLeistungBlock(const db::TTable& t, double menge, TTextHandle text) {
  TAltLeistung a;
  sync::columns::Copy(sync::columns::kAltLeistung, t, a);
  a.hText = text.Handle;
  a.IsPlainText = text.Handle == 0 || text.IsPlain;
  a.MENGE = menge;
  return a;
}

win16::HGLOBAL AllocBlock(const uint8_t* bytes, std::size_t size) {
  // A moveable block is known by a handle, not an address, so it has to be locked before the copy.
  // GMEM_DDESHARE is set because another program will use the handle.
  win16::HGLOBAL h =
      win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT | win16::GMEM_DDESHARE, static_cast<uint32_t>(size));
  if (h == 0) return 0;
  void* p = win16::GlobalLock(h);
  if (p == nullptr) {
    // A block that cannot be locked cannot be filled. It is freed here, so for the caller 0 means
    // that nothing is left to release.
    win16::GlobalFree(h);
    return 0;
  }
  std::memcpy(p, bytes, size);
  // Unlocked completely before the handle leaves this program.
  while (win16::GlobalUnlock(h)) {
  }
  return h;
}

THandOverResult HandOverPosition(const db::TTable& t, const THandOverRequest& r, const TLongTextFn& longText) {
  THandOverResult res;
  // Leaves with Skipped before the long text is requested; later there would be a text block that
  // someone had to free.
  if (r.ReadOnly || r.Caller == 0) return res;

  // Any number other than 3037 is treated as a service, so Jumbo requests must go to HandOverJumbo
  // instead.
  const bool material = r.RequestNr == kRequestMaterial;
  const bool posBlock = (r.FormMode & TFormRequest::FormPosBlocks) != 0;
  TTextHandle text;
  if (longText) text = longText((r.FormMode & TFormRequest::FormPlainExport) != 0, r.ShortText);

  // The record is encoded first; every byte it does not set is zero.
  std::vector<uint8_t> bytes;
  if (posBlock) {
    // Both builders return a TPosUebernahme and can share one Encode call; the older records are
    // two different types and need a branch each.
    bytes = Encode(material ? MaterialPosition(t, r.Menge, r.LohnMode, text) : LeistungPosition(t, r.Menge, text));
  } else if (material) {
    bytes = Encode(AltMaterialBlock(t, r.Menge, text));
  } else {
    bytes = Encode(AltLeistungBlock(t, r.Menge, text));
  }

  return PostBlock(bytes, r, text.Handle);
}

namespace {

// The money and copper fields a Jumbo header and its positions share.
void JumboValues(const db::TTable& t, TPosUebernahme& p) {
  p.KZ = " ";
  p.SUCH = Str(t, "SUCH");
  p.KURZTEXT = Str(t, "KURZTEXT");
  p.ME = Str(t, "ME");
  p.ZEIT = Num(t, "ZEIT");
  p.LOHNSATZEK = Num(t, "LOHNSATZEK");
  p.LOHNSATZ1 = Num(t, "LOHNSATZ1");
  p.LOHNSATZ2 = Num(t, "LOHNSATZ2");
  p.LOHNSATZ3 = Num(t, "LOHNSATZ3");
  p.MATEK = Num(t, "MATEK");
  p.MATVK1 = Num(t, "MATVK1");
  p.MATVK2 = Num(t, "MATVK2");
  p.MATVK3 = Num(t, "MATVK3");
  p.GEREK = Num(t, "GEREK");
  p.GERVK = Num(t, "GERVK");
  // Set outright instead of read from the row: Jumbo blocks carry 0 here for the header and for
  // each position.
  p.USTKZ = 0;
  p.CUKENNZ = Int(t, "CUKENNZ");
  p.CUGEWICHT = Num(t, "CUGEWICHT");  // as stored
  p.EULOHNSEK = Num(t, "EULOHNSEK");
  p.EULOHNS1 = Num(t, "EULOHNS1");
  p.EULOHNS2 = Num(t, "EULOHNS2");
  p.EULOHNS3 = Num(t, "EULOHNS3");
  p.EUMATEK = Num(t, "EUMATEK");
  p.EUMATVK1 = Num(t, "EUMATVK1");
  p.EUMATVK2 = Num(t, "EUMATVK2");
  p.EUMATVK3 = Num(t, "EUMATVK3");
  p.EUGEREK = Num(t, "EUGEREK");
  p.EUGERVK = Num(t, "EUGERVK");
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Turns the position cursor's controls off for the walk.
struct ControlsOff {
  db::TTable& t;
  explicit ControlsOff(db::TTable& table) : t(table) { t.DisableControls(); }
  // Runs on every way out of HandOverJumbo, early returns and exceptions included, so the form's
  // controls do not stay switched off.
  ~ControlsOff() { t.EnableControls(); }
};

}  // namespace

TPosUebernahme JumboHeaderPosition(const db::TTable& header, double menge, TTextHandle text) {
  TPosUebernahme p;
  std::string id = Str(header, "ID");
  // The first character of the column wins; 'J' is used only when the column is empty.
  p.ID = id.empty() ? 'J' : id[0];
  p.LIEFERANT = "   ";
  p.JUMBONR() = Str(header, "JUMBONR");
  JumboValues(header, p);
  p.MENGE = menge;
  p.hText = text.Handle;
  p.IsFormatted = text.Handle != 0 && !text.IsPlain;
  return p;
}

TPosUebernahme JumboPosPosition(const db::TTable& pos, TTextHandle text) {
  TPosUebernahme p;
  std::string id = Str(pos, "ID");
  // Lower case marks a position inside a Jumbo: 'M' becomes 'm' and 'L' becomes 'l', while a
  // material or service handed over by itself keeps the capital. An empty ID counts as a material
  // and gives 'm'.
  p.ID = Lower(id.empty() ? 'M' : id[0]);
  p.LIEFERANT = Str(pos, "GEW_LIEF");
  p.MATNR = Str(pos, "ARTNR");
  JumboValues(pos, p);
  p.MENGE = Num(pos, "MENGE");
  p.hText = text.Handle;
  p.IsFormatted = text.Handle != 0 && !text.IsPlain;
  return p;
}

TAltJumbo AltJumboBlock(const db::TTable& t, bool isHeader, double menge, TTextHandle text) {
  // The header keeps its number of positions in POSNR.
  TAltJumbo a;
  sync::columns::Copy(sync::columns::kAltJumbo, t, a);
  // The position columns are copied only for position rows; for a header they would be read from a
  // table that serves another purpose.
  if (!isHeader) sync::columns::Copy(sync::columns::kAltJumboPos, t, a);
  a.MENGE = isHeader ? menge : Num(t, "MENGE");
  a.hText = text.Handle;
  a.IsPlainText = text.Handle == 0 || text.IsPlain;
  return a;
}

THandOverResult HandOverJumbo(const db::TTable& header, db::TTable& positions, const THandOverRequest& r,
                              const TLongTextFn& longText) {
  THandOverResult res;
  if (r.ReadOnly || r.Caller == 0) return res;
  const bool posBlock = (r.FormMode & TFormRequest::FormPosBlocks) != 0;
  const bool wantPlain = (r.FormMode & TFormRequest::FormPlainExport) != 0;
  // Must be called anew for each block, with the cursor already on its row: every block takes its
  // own text handle along, and PostBlock frees that handle if the post fails.
  auto text = [&]() { return longText ? longText(wantPlain, r.ShortText) : TTextHandle{}; };

  ControlsOff off(positions);
  // A block that fails ends the walk: going on would hand the caller a
  // Jumbo with a hole in it.
  if (posBlock) {
    TTextHandle h = text();
    // This result is kept and returned after the walk, which is why a successful Jumbo reports the
    // header's block and not the last position's.
    res = PostBlock(Encode(JumboHeaderPosition(header, r.Menge, h)), r, h.Handle);
    if (!res.Picked()) return res;
    for (positions.First(); !positions.Eof(); positions.Next()) {
      TTextHandle ph = text();
      THandOverResult p = PostBlock(Encode(JumboPosPosition(positions, ph)), r, ph.Handle);
      if (!p.Picked()) {
        p.Block = 0;
        return p;
      }
    }
    return res;
  }
  // The older blocks: the positions from the last to the first, then the header.
  positions.Last();
  // Relies on Bof turning true only once Prior runs past the first row, so the first row is still
  // sent. With rows 1, 2, 3 the caller gets 3, 2, 1 and then the header; if row 2 fails, it has
  // received 3 and no header.
  while (!positions.Bof()) {
    TTextHandle ph = text();
    THandOverResult p = PostBlock(Encode(AltJumboBlock(positions, false, 0, ph)), r, ph.Handle);
    if (!p.Picked()) return p;
    positions.Prior();
  }
  TTextHandle h = text();
  return PostBlock(Encode(AltJumboBlock(header, true, r.Menge, h)), r, h.Handle);
}


TQuantityDialogText QuantityDialogText(uint16_t requestNr, std::string unit) {
  switch (requestNr) {
    case kRequestMaterial: return {"Materialübernahme", "Das ausgewählte Material wird mit der", std::move(unit)};
    case kRequestJumbo: return {"Jumboübernahme", "Der ausgewählte Jumbo wird mit der", std::move(unit)};
    default: return {"Leistungsübernahme", "Die ausgewählte Leistung wird mit der", std::move(unit)};
  }
}

TChoiceResult ConfirmChoice(const db::TTable& t, THandOverRequest r, bool multiMode, const std::string& unit,
                            const TQuantityFn& quantity, const TLongTextFn& longText, db::TTable* positions) {
  TChoiceResult res;
  if (r.ReadOnly || r.Caller == 0) return res;
  // Checked before the dialog, so the user is not asked for a quantity that could not be used.
  if (r.RequestNr == kRequestJumbo && positions == nullptr) return res;
  // r is a by-value copy, so overwriting the quantity does not reach the caller's request.
  r.Menge = 1.0;
  if (multiMode) {
    // A missing dialog function counts as a cancelled dialog. The test below asks whether there is
    // a value, not whether it is nonzero, so a confirmed 0 is handed over.
    std::optional<double> q = quantity ? quantity(QuantityDialogText(r.RequestNr, unit)) : std::nullopt;
    res.Next = TAfterChoice::StayOpen;  // also after Abbruch
    if (!q) return res;
    r.Menge = *q;
  }
  res.HandOver = r.RequestNr == kRequestJumbo ? HandOverJumbo(t, *positions, r, longText)
                                               : HandOverPosition(t, r, longText);
  // In multiple mode Next stays StayOpen even when the hand-over failed; the form learns of the
  // failure from HandOver.
  if (!multiMode) res.Next = res.HandOver.Picked() ? TAfterChoice::Close : TAfterChoice::Nothing;
  return res;
}

}  // namespace kelvo::catalogue
