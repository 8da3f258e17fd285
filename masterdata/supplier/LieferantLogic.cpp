/*
 * Works on the ";" separated supplier list as plain text and returns results instead of storing or
 * showing them. Adding and removing share one way of splitting and comparing entries, and a
 * refused or needless edit hands the old list back. The delete removes the table record first and
 * the list entry only after that has worked. The address reply is accepted in steps, and its
 * memory block is freed only once it has been taken over.
 */
#include "masterdata/supplier/LieferantLogic.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/records/Records.h"
#include "masterdata/address/AdressLogic.h"
#include "masterdata/address/PickBlocks.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"

namespace kelvo::supplier {

namespace {

// Cuts blanks only, not tabs or line ends. A text of blanks becomes empty, which the callers treat
// as no number.
std::string Trim(std::string_view v) {
  std::size_t b = 0, e = v.size();
  while (b < e && v[b] == ' ') ++b;
  while (e > b && v[e - 1] == ' ') --e;
  return std::string(v.substr(b, e - b));
}

// Empty entries are kept: "1;;2" gives "1", "" and "2". An empty list gives no entries at all.
// Blanks stay in the entries, so that AltNrRemove can write the others back unchanged.
std::vector<std::string> Split(std::string_view list) {
  std::vector<std::string> r;
  if (list.empty()) return r;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = list.find(';', start);
    r.emplace_back(list.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return r;
}

// The limit counts ANSI characters, not UTF-8 bytes: "ä" has two bytes in UTF-8 but counts as one.
std::size_t AnsiLength(std::string_view utf8) { return charset::Utf8ToAnsi(utf8).size(); }

}  // namespace

bool AltNrContains(std::string_view list, std::string_view nr) {
  const std::string n = Trim(nr);
  if (n.empty()) return false;
  for (const std::string& e : Split(list))
    if (Trim(e) == n) return true;
  return false;
}

TAltNrEdit AltNrAdd(std::string_view list, std::string_view nr) {
  TAltNrEdit r;
  r.List = std::string(list);
  const std::string n = Trim(nr);
  // An empty number or one already listed is no error: Ok stays true and Changed false.
  if (n.empty() || AltNrContains(list, n)) return r;
  std::string next = r.List;
  if (!next.empty()) next += ";";
  next += n;
  // The separator counts too: 250 characters plus ";" and a number of 4 make 255 and fit, a number
  // of 5 is refused. r.List still holds the old list then.
  if (AnsiLength(next) > kAltNrMaxLength) {
    r.Ok = false;
    r.Message = "Der Lieferant " + n +
                " kann nicht als Lieferant mit Alternativnummern eingetragen werden: die Liste "
                "\"AltMatNrSuche\" fasst höchstens " +
                std::to_string(kAltNrMaxLength) + " Zeichen.";
    return r;
  }
  r.List = next;
  r.Changed = true;
  return r;
}

TAltNrEdit AltNrRemove(std::string_view list, std::string_view nr) {
  TAltNrEdit r;
  r.List = std::string(list);
  const std::string n = Trim(nr);
  if (n.empty() || !AltNrContains(list, n)) return r;
  std::string out;
  // A flag instead of a test for empty text, because the first entry kept may itself be empty:
  // ";5;7" without "5" stays ";7".
  bool first = true;
  for (const std::string& e : Split(list)) {
    if (Trim(e) == n) continue;
    if (!first) out += ";";
    out += e;
    first = false;
  }
  r.List = out;
  r.Changed = true;
  return r;
}

TAltNrEdit AltNrApply(std::string_view list, std::string_view nr, bool checked) {
  return checked ? AltNrAdd(list, nr) : AltNrRemove(list, nr);
}

TSupplierDelete DeleteSupplier(db::TApollo& apollo, std::string_view list) {
  TSupplierDelete r;
  db::TTable& t = apollo.Table();
  r.List.List = std::string(list);
  // An empty table is at both ends at once. The result is then not Ok, but without a message.
  if (t.Bof() && t.Eof()) return r;
  r.Nr = Trim(t.FieldByName("NR").AsString());  // before the delete moves on
  try {
    t.Delete();
  } catch (const db::ELockError&) {
    r.Message = kLockMessage;
    return r;
  }
  r.Ok = true;
  r.List = AltNrRemove(list, r.Nr);
  return r;
}

TAddressReply ReceiveAddressReply(bool waiting, win16::HWND self, win16::WPARAM wParam, win16::LPARAM lParam) {
  TAddressReply r;
  if (!waiting) return r;
  if (lParam == 0x00010000) {
    r.EndsWait = true;
    return r;
  }
  if (lParam != address::kRequestAdresse) return r;
  r.EndsWait = true;
  const win16::HGLOBAL h = wParam;
  // An answer without a block ends the wait with no address.
  if (h == 0) return r;
  if (!address::TakePickBlock(h, address::TBlockKind::Adresse, TAdressUebernahme::Size, self)) {
    // The block was not taken over, so it is neither read nor freed, and the form goes on waiting.
    r.EndsWait = false;  // not the answer we wait for
    return r;
  }
  // The bytes are copied out because the pointer is valid only while the block is locked.
  if (const void* p = win16::GlobalLock(h)) {
    std::array<std::uint8_t, TAdressUebernahme::Size> bytes{};
    std::memcpy(bytes.data(), p, bytes.size());
    win16::GlobalUnlock(h);
    const TAdressUebernahme a = TAdressUebernahme::FromBytes(bytes);
    r.HasAddress = true;
    r.KuNr = a.KU_NR;
    r.FaTitel = a.FA_TITEL;
  }
  // Once taken over, the block is ours to free, even if it could not be locked.
  win16::GlobalFree(h);
  return r;
}

}  // namespace kelvo::supplier
