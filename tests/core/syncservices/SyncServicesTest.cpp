/*
 * Calls the service routines directly on byte records, as a caller would lay them out, and checks
 * the answer, the bytes written back, the stored rows and the state of the cached table sets. A
 * routine checks the key, opens its set on first use or takes the cached one, seeks, fills the
 * record in place and renews the idle count. Later tests break that path on purpose with stale
 * indexes, rows and tables held by a second process, missing or damaged files and random bytes.
 * Child processes are used where a lock or a permission must belong to somebody else.
 */
#include "core/syncservices/SyncServices.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <variant>
#include <set>
#include <map>
#include <iostream>
#include <random>

#include "core/fts/Fts16.h"
#include "core/money/Money.h"
#include "core/records/RecordLayouts.h"
#include "core/tablemaint/Gaugform.h"
#include "core/ui/MessageBox.h"
#include "platform/xbase/index/Nsx.h"
#include "tests/core/syncservices/SyncFixture.h"

namespace synctest {
namespace {

using namespace kelvo;
using namespace kelvo::sync;

// A view of the caller's own array: the routines answer in place, so the array must outlive the
// call and is decoded afterwards.
std::span<uint8_t> Span(auto& bytes) { return std::span<uint8_t>(bytes.data(), bytes.size()); }

// Two materials, a service, a Jumbo with three positions, an address, two
// phrases, two documents.
class Services : public SyncFixture {
 protected:
  void SetUp() override {
    // The rows below are chosen to be mistaken for each other: two materials share supplier and
    // number and differ only in KZ, and the Jumbo header has the same POSNR as its last position,
    // whose ID is in lower case.
    SyncFixture::SetUp();
    Insert(kADRESSEN, {{"KU_NR", "10020"}, {"SUCH", "MUELLER"}, {"NAME", "Müller GmbH"}, {"ORT", "Köln"},
                       {"LASTRDATE", "20260331"}, {"UMSATZ", "1234.5"}, {"KM", "42"}, {"RECHANSCHR", "10021"}});
    Insert(kFLOSKEL, {{"NR", "001"}, {"BEZ", "Gruß"}, {"TXDATA", "Mit freundlichen Grüßen"},
                      {"TXFIELDS", std::string(130, 'f')}});
    Insert(kFLOSKEL, {{"NR", "002"}, {"BEZ", "Ohne Text"}});
    Insert(kMATERIAL, {{"LIEFERANT", "ABC"}, {"MATNR", "SCHR8"}, {"KZ", "V"}, {"SUCH", "SCHRAUBE"},
                       {"KURZTEXT", "Schraube M8 verzinkt"}, {"ME", "Stk"}, {"MATEK", "0.25"}, {"EUMATEK", "0.13"},
                       {"MATVK1", "0.5"}, {"CUKENNZ", "1"}, {"CUGEWICHT", "12.5"}, {"USTKZ", "2"},
                       {"INLAGER", "T"}, {"VERPEINH", "Karton"}, {"MEJEVERP", "100"}, {"TXDATA", "Langtext M8"}});
    Insert(kMATERIAL, {{"LIEFERANT", "ABC"}, {"MATNR", "SCHR8"}, {"KURZTEXT", "Schraube M8 blank"}});
    Insert(kLEISTUNG, {{"GEWERK", "SAN"}, {"LSTNR", "WC1"}, {"KURZTEXT", "WC montieren"}, {"ZEIT", "90"},
                       {"GEREK", "3"}, {"EUGEREK", "1.53"}, {"USTKZ", "1"}});
    Insert(kJUMBO, {{"ID", "J"}, {"JUMBONR", "BAD1"}, {"POSNR", "3"}, {"KURZTEXT", "Bad komplett"},
                    {"MENGE", "7"}, {"CUGEWICHT", "1.5"}});
    Insert(kJUMBO, {{"ID", "M"}, {"JUMBONR", "BAD1"}, {"POSNR", "1"}, {"GEW_LIEF", "ABC"}, {"ARTNR", "SCHR8"},
                    {"KURZTEXT", "Schrauben"}, {"MENGE", "12"}});
    Insert(kJUMBO, {{"ID", "L"}, {"JUMBONR", "BAD1"}, {"POSNR", "2"}, {"GEW_LIEF", "SAN"}, {"ARTNR", "WC1"},
                    {"KURZTEXT", "WC"}, {"MENGE", "1"}});
    Insert(kJUMBO, {{"ID", "l"}, {"JUMBONR", "BAD1"}, {"POSNR", "3"}, {"GEW_LIEF", "SAN"}, {"ARTNR", "WB1"},
                    {"KURZTEXT", "Waschbecken"}, {"MENGE", "2.5"}, {"MATEK", "80"}});
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "R012A26"}, {"BETREFF", "Bad Müller"}, {"DATUM", "20260331"},
                       {"BETRAG", "1955.83"}, {"MWST", "19.56"}, {"ISEURO", "T"}});
    Insert(kDOKUMENT, {{"ID", "6"}, {"NAME", "N007A26"}, {"BETREFF", "Nachkalk"}, {"BETRAG", "10"}});
  }
};

// ---- keys of the wrong length answer 0 and open nothing

TEST_F(Services, WrongKeysAnswerZeroWithoutOpeningTheTable) {
  struct Case {
    const char* what;
    int set;
    // Returns the answer of the routine under test; the record it works on is captured by
    // reference and lives until the loop ends.
    std::function<win16::LRESULT(SyncContext&)> call;
  };
  // Turns a record into bytes and then lets PATCH change them, for keys that the string fields of
  // the record types cannot express, such as a length byte beyond the field.
  auto rec = [](auto r, std::function<void(decltype(r.ToBytes())&)> patch = {}) {
    auto b = r.ToBytes();
    if (patch) patch(b);
    return b;
  };
  // Number keys need exactly 5 or 8 characters, so 6 must be refused.
  TAdressUebernahme a6;
  a6.KU_NR = "100200";
  TFloskelUebernahme f2;
  f2.NR = "01";
  // Suppliers have exactly three characters. Here the number is valid, so that only the supplier
  // can be the reason for the refusal.
  TAltMaterial m2;
  m2.LIEFERANT = "AB";
  m2.MATNR = "SCHR8";
  // The reverse: a valid supplier with an empty number.
  TAltMaterial mEmpty;
  mEmpty.LIEFERANT = "ABC";
  TAltLeistung l4;
  l4.GEWERK = "SAN";
  l4.LSTNR = "WC1";
  TAltJumbo j0;
  TAltJumbo jp;
  jp.ID = "M";
  jp.JUMBONR = "BAD1";
  jp.GEW_LIEF = "AB";
  jp.ARTNR = "SCHR8";
  TPosUebernahme pm;
  pm.ID = 'M';
  pm.LIEFERANT = "AB";
  pm.MATNR = "SCHR8";
  TPosUebernahme px;
  px.ID = 'X';
  px.MATNR = "SCHR8";
  TBestellEintrag b2;
  b2.LIEFERANT = "AB";
  b2.MATNR = "SCHR8";
  TBestellEintrag bEmpty;
  bEmpty.LIEFERANT = "ABC";

  auto a6b = rec(a6);
  auto f2b = rec(f2);
  auto m2b = rec(m2);
  auto mEb = rec(mEmpty);
  // Offsets in the record: the supplier's length at 0, the number's at 4 and that of KZ at 20.
  // Supplier and number are valid, so only the 2 at offset 20 makes the key wrong.
  auto mKz = rec(TAltMaterial{}, [](auto& b) {  // KZ with a length byte of 2
    b[0] = 3;
    std::memcpy(&b[1], "ABC", 3);
    b[4] = 5;
    std::memcpy(&b[5], "SCHR8", 5);
    b[20] = 2;
  });
  auto l4b = rec(l4, [](auto& b) { b[0] = 4; });  // GEWERK length 4 inside s[3]
  auto j0b = rec(j0);
  auto jpb = rec(jp);
  auto pmb = rec(pm);
  auto pxb = rec(px);
  auto b2b = rec(b2);
  auto b4b = rec(b2, [](auto& b) { b[0] = 4; });
  auto bEb = rec(bEmpty);
  // The supplier's length is set right to 3, so the refusal comes from the number's length of 16,
  // one more than the 15 allowed.
  auto b16 = rec(b2, [](auto& b) {
    b[0] = 3;
    b[4] = 16;
  });

  const Case cases[] = {
      {"3075 6-character number", kSetAdressen, [&](SyncContext& c) { return ReadAdresse(c, Span(a6b)); }},
      {"3075 nil", kSetAdressen, [&](SyncContext& c) { return ReadAdresse(c, {}); }},
      {"3076 2-character number", kSetFloskel, [&](SyncContext& c) { return ReadFloskel(c, Span(f2b)); }},
      {"3077 2-character supplier", kSetMaterial, [&](SyncContext& c) { return ReadAltMaterial(c, Span(m2b)); }},
      {"3077 empty number", kSetMaterial, [&](SyncContext& c) { return ReadAltMaterial(c, Span(mEb)); }},
      {"3077 KZ of 2", kSetMaterial, [&](SyncContext& c) { return ReadAltMaterial(c, Span(mKz)); }},
      {"3078 trade of 4", kSetLeistung, [&](SyncContext& c) { return ReadAltLeistung(c, Span(l4b)); }},
      {"3079 empty number", kSetJumbo, [&](SyncContext& c) { return ReadAltJumbo(c, Span(j0b)); }},
      {"3080 2-character supplier", kSetJumboPos, [&](SyncContext& c) { return ReadAltJumboPos(c, Span(jpb)); }},
      {"3081 M 2-character supplier", kSetMaterial,
       [&](SyncContext& c) { return ReadPosition(c, Span(pmb), LongText::Plain); }},
      {"3081 unknown ID", kSetMaterial, [&](SyncContext& c) { return ReadPosition(c, Span(pxb), LongText::Plain); }},
      {"3082 6 characters", kSetDokument, [&](SyncContext& c) { return ReadDokument(c, std::string("R12A26")); }},
      {"3082 9 characters", kSetDokument, [&](SyncContext& c) { return ReadDokument(c, std::string("R012A2600")); }},
      {"3082 no type letter", kSetDokument, [&](SyncContext& c) { return ReadDokument(c, std::string("X012A26")); }},
      {"3082 nil", kSetDokument, [&](SyncContext& c) { return ReadDokument(c, std::nullopt); }},
      {"3083 6 characters", kSetDokument, [&](SyncContext& c) { return DeleteDokument(c, std::string("R12A26")); }},
      {"3095 2-character supplier", kSetBestell, [&](SyncContext& c) { return AddBestellEintrag(c, Span(b2b)); }},
      {"3095 4-character supplier", kSetBestell, [&](SyncContext& c) { return AddBestellEintrag(c, Span(b4b)); }},
      {"3095 empty number", kSetBestell, [&](SyncContext& c) { return AddBestellEintrag(c, Span(bEb)); }},
      {"3095 number of 16", kSetBestell, [&](SyncContext& c) { return AddBestellEintrag(c, Span(b16)); }},
      {"3096 length 2", kSetBestell, [&](SyncContext& c) { return DeleteBestellung(c, 0x00424102u); }},
  };
  // All cases share one context, so a set opened by mistake in one case would also show in later
  // ones that use the same slot.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(*ctx_), 0) << c.what;
    // No set in the slot shows that the key is checked before the table is opened.
    EXPECT_EQ(ctx_->Existing(c.set), nullptr) << c.what;
  }
  EXPECT_EQ(RecCount(kBESTELL), 0u);
}

// ---- 3075 / 3076

TEST_F(Services, ReadAdresseByFiveAndEightCharacters) {
  // Five characters, or the same number padded with blanks to eight; the answer gives the number
  // without the blanks.
  for (const char* key : {"10020", "10020   "}) {
    TAdressUebernahme a;
    a.KU_NR = key;
    auto b = a.ToBytes();
    ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1) << key;
    TAdressUebernahme got = TAdressUebernahme::FromBytes(b);
    EXPECT_EQ(got.KU_NR, "10020");
    EXPECT_EQ(got.NAME, "Müller GmbH");
    EXPECT_EQ(got.ORT, "Köln");
    // Stored as 20260331 and answered in the German form.
    EXPECT_EQ(got.LASTRDATE, "31.03.2026");
    EXPECT_DOUBLE_EQ(got.UMSATZ, 1234.5);
    EXPECT_EQ(got.KM, 42);
    EXPECT_EQ(got.RECHANSCHR, "10021");
  }
  EXPECT_EQ(slots_[kSetAdressen].IdleCount, kSetIdleSeconds);

  TAdressUebernahme missing;
  missing.KU_NR = "99999";
  // A name that no table holds: on a miss the whole record must come back byte for byte, including
  // fields that a hit would overwrite.
  missing.NAME = "unverändert";
  auto b = missing.ToBytes();
  EXPECT_EQ(ReadAdresse(*ctx_, Span(b)), 0);
  EXPECT_EQ(b, missing.ToBytes());
}

TEST_F(Services, ReadFloskelWithAndWithoutMergeFields) {
  TFloskelUebernahme f;
  f.NR = "001";
  auto b = f.ToBytes();
  ASSERT_EQ(ReadFloskel(*ctx_, Span(b)), 1);
  TFloskelUebernahme got = TFloskelUebernahme::FromBytes(b);
  EXPECT_EQ(got.BEZ, "Gruß");
  // The 130 bytes of TXFIELDS are handed over as they are, in a block of 130, and count as 2
  // fields.
  EXPECT_EQ(got.FieldCount, 2);
  ASSERT_NE(got.hFields, 0);
  EXPECT_EQ(win16::GlobalSize(got.hFields), 130u);
  ASSERT_NE(got.hText, 0);
  auto* text = static_cast<const char*>(win16::GlobalLock(got.hText));
  EXPECT_STREQ(text, charset::Utf8ToAnsi("Mit freundlichen Grüßen").c_str());
  win16::GlobalUnlock(got.hText);
  EXPECT_FALSE(got.IsFormatted);
  // Both blocks belong to the caller after the answer, so the test frees them.
  win16::GlobalFree(got.hText);
  win16::GlobalFree(got.hFields);

  TFloskelUebernahme g;
  g.NR = "002";
  auto c = g.ToBytes();
  ASSERT_EQ(ReadFloskel(*ctx_, Span(c)), 1);
  got = TFloskelUebernahme::FromBytes(c);
  EXPECT_EQ(got.hFields, 0);
  EXPECT_EQ(got.FieldCount, 0);
  ASSERT_NE(got.hText, 0);  // the title stands in for the missing text
  // The block has 80 bytes for a title of 9 characters: the length of the text comes from its zero
  // byte, not from the size of the block.
  EXPECT_EQ(win16::GlobalSize(got.hText), 80u);
  EXPECT_STREQ(static_cast<const char*>(win16::GlobalLock(got.hText)), "Ohne Text");
  win16::GlobalUnlock(got.hText);
  win16::GlobalFree(got.hText);
}

TEST_F(Services, ABoxInsideASentRequestGoesToStderr) {
  ui::RecordingMessageBox screen;  // the program's boxes
  ui::ScopedMessageBox installed(screen);
  // The hook takes the place of the routine that loads the long text, which gives the test a box
  // right in the middle of a request.
  ctx_->MemoText = [](TableSet&, const char*, const char*, bool, bool& isFormatted) -> uint16_t {
    isFormatted = false;
    ui::ErrorBox("Der Langtext ist beschädigt.");
    return 0;
  };
  TFloskelUebernahme f;
  f.NR = "001";
  auto b = f.ToBytes();
  ::testing::internal::CaptureStderr();
  // The missing long text does not fail the request: the phrase was found, so the answer is still
  // 1.
  EXPECT_EQ(ReadFloskel(*ctx_, Span(b)), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(screen.shown.empty()) << screen.Texts();
  EXPECT_NE(err.find("Der Langtext ist beschädigt."), std::string::npos) << err;
  ui::ErrorBox("danach");
  EXPECT_EQ(screen.shown.size(), 1u);  // the program's boxes are back
}

// The wish for formatted text comes from IsFormatted in the caller's record and is passed to the
// hook; what the hook reports goes back in the same field.
TEST_F(Services, PhraseAsksTheLongTextHookForWhatTheCallerWants) {
  struct Call {
    std::string memo, fallback;
    bool formatted;
  };
  std::vector<Call> calls;
  ctx_->MemoText = [&](TableSet& s, const char* memo, const char* fallback, bool formatted, bool& isFormatted) {
    calls.push_back({memo, fallback, formatted});
    // The hook is called with the table standing on the record found, so it can read the memo
    // without a search of its own.
    EXPECT_EQ(s.Table.FieldByName("NR").AsString(), "001");
    isFormatted = formatted;
    return uint16_t{0};
  };
  for (bool wanted : {false, true}) {
    TFloskelUebernahme f;
    f.NR = "001";
    f.IsFormatted = wanted;
    auto b = f.ToBytes();
    ASSERT_EQ(ReadFloskel(*ctx_, Span(b)), 1);
    EXPECT_EQ(TFloskelUebernahme::FromBytes(b).IsFormatted, wanted);
    // The hook returned 0 for the text, so the merge fields are the only block to free.
    win16::GlobalFree(TFloskelUebernahme::FromBytes(b).hFields);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].memo, "TXDATA");
  EXPECT_EQ(calls[0].fallback, "BEZ");
  EXPECT_FALSE(calls[0].formatted);
  EXPECT_TRUE(calls[1].formatted);
}

// ---- 3077 - 3080

TEST_F(Services, OlderRecordsFoundWithLowerCaseKeys) {
  // Keys are compared in upper case, and the answer carries the stored spelling: abc comes back as
  // ABC and v as V.
  TAltMaterial m;
  m.LIEFERANT = "abc";
  m.MATNR = "schr8";
  m.KZ = "v";
  auto mb = m.ToBytes();
  ASSERT_EQ(ReadAltMaterial(*ctx_, Span(mb)), 1);
  TAltMaterial gm = TAltMaterial::FromBytes(mb);
  EXPECT_EQ(gm.LIEFERANT, "ABC");
  EXPECT_EQ(gm.KZ, "V");
  EXPECT_EQ(gm.KURZTEXT, "Schraube M8 verzinkt");
  // This field is a tenth of the column: 12.5 is answered as 1.25.
  EXPECT_DOUBLE_EQ(gm.CUGEWICHT, 1.25);
  // The quantity is no column here; the answer sets it to 1.
  EXPECT_DOUBLE_EQ(gm.MENGE, 1.0);
  EXPECT_TRUE(gm.IsPlainText);
  EXPECT_EQ(gm.hText, 0);

  // An empty KZ must match only the row without a letter, although the row with V has the same
  // supplier and number and was stored first.
  TAltMaterial blank;  // KZ empty: the variant without letter
  blank.LIEFERANT = "ABC";
  blank.MATNR = "SCHR8";
  auto bb = blank.ToBytes();
  ASSERT_EQ(ReadAltMaterial(*ctx_, Span(bb)), 1);
  EXPECT_EQ(TAltMaterial::FromBytes(bb).KURZTEXT, "Schraube M8 blank");

  TAltLeistung l;
  l.GEWERK = "san";
  l.LSTNR = "wc1";
  auto lb = l.ToBytes();
  ASSERT_EQ(ReadAltLeistung(*ctx_, Span(lb)), 1);
  TAltLeistung gl = TAltLeistung::FromBytes(lb);
  EXPECT_EQ(gl.KURZTEXT, "WC montieren");
  EXPECT_DOUBLE_EQ(gl.ZEIT, 90);
  EXPECT_DOUBLE_EQ(gl.GEREK, 3);

  // The ID is left empty, as this request looks for the header alone. The column MENGE holds 7,
  // but a header is answered with the quantity 1.
  TAltJumbo j;
  j.JUMBONR = "bad1";
  auto jb = j.ToBytes();
  ASSERT_EQ(ReadAltJumbo(*ctx_, Span(jb)), 1);
  TAltJumbo gj = TAltJumbo::FromBytes(jb);
  EXPECT_EQ(gj.ID, "J");
  EXPECT_EQ(gj.KURZTEXT, "Bad komplett");
  EXPECT_EQ(gj.GEW_LIEF, "");
  EXPECT_DOUBLE_EQ(gj.MENGE, 1.0);

  // A position is found by its kind, the Jumbo number, the supplier and the article number
  // together.
  TAltJumbo p;
  p.ID = "m";
  p.JUMBONR = "BAD1";
  p.GEW_LIEF = "abc";
  p.ARTNR = "SCHR8";
  auto pb = p.ToBytes();
  ASSERT_EQ(ReadAltJumboPos(*ctx_, Span(pb)), 1);
  TAltJumbo gp = TAltJumbo::FromBytes(pb);
  EXPECT_EQ(gp.KURZTEXT, "Schrauben");
  EXPECT_EQ(gp.GEW_LIEF, "ABC");
  EXPECT_EQ(gp.ARTNR, "SCHR8");
  EXPECT_EQ(gp.POSNR, 1);

  // The bytes are built anew, because the answer has overwritten the key. Only the article number
  // differs now, so the miss comes from that part.
  p.ARTNR = "SCHR9";
  pb = p.ToBytes();
  EXPECT_EQ(ReadAltJumboPos(*ctx_, Span(pb)), 0);
}

// ---- every number of an answer comes from the column of its own name

// The doubles of record bytes B, by field name, read through R's layout.
template <class R, std::size_t N>
std::map<std::string, double> DoublesOf(const std::array<layout::Field<R>, N>& lay, const std::vector<uint8_t>& b) {
  // Reads the bytes through the record type and then walks its layout table. An entry counts only
  // if its member pointer is one to a double; that pointer then fetches the value from the decoded
  // record.
  R r;
  r.Read(b.data(), b.size());
  std::map<std::string, double> out;
  for (const auto& f : lay)
    if (auto m = std::get_if<double R::*>(&f.member)) out[std::string(f.name)] = r.**m;
  return out;
}

// Every numeric column that the answer has a field for is filled with a number of its own, so a
// value taken from a wrong column cannot agree by chance. The names come from the table descriptor
// and the record layout, so a new column of that kind is covered without a change here.
TEST_F(Services, EveryNumberOfAnAnswerComesFromItsOwnColumn) {
  struct Case {
    const char* what;
    const TTableDesc& desc;
    Row key;                                       // the row's key columns
    std::function<std::vector<uint8_t>()> record;  // the caller's record
    // Fills the bytes it is given, which are decoded again afterwards.
    std::function<win16::LRESULT(std::span<uint8_t>)> call;
    std::function<std::map<std::string, double>(const std::vector<uint8_t>&)> doubles;
    std::map<std::string, double> constants;  // fields that no column fills
    std::set<std::string> tenth;              // a tenth of the column
  };
  auto vec = [](const auto& a) { return std::vector<uint8_t>(a.begin(), a.end()); };
  auto pos = [&](char id, const char* first, const char* nr) {
    // The inner function runs only after this one has returned, so it captures its arguments by
    // value.
    return [=] {
      TPosUebernahme p;
      p.ID = id;
      p.LIEFERANT = first;
      p.MATNR = nr;
      p.KZ = " ";
      return vec(p.ToBytes());
    };
  };
  // LongText::None asks for no text, so these cases get no block that would have to be freed.
  auto read = [&](LongText lt) {
    return [this, lt](std::span<uint8_t> r) { return ReadPosition(*ctx_, r, lt); };
  };
  auto posDoubles = [](const std::vector<uint8_t>& b) { return DoublesOf(layout::kPosUebernahme, b); };
  const Case cases[] = {
      {"3077", kMATERIAL, {{"LIEFERANT", "NUM"}, {"MATNR", "N1"}},
       [&] {
         TAltMaterial m;
         m.LIEFERANT = "NUM";
         m.MATNR = "N1";
         return vec(m.ToBytes());
       },
       [&](std::span<uint8_t> r) { return ReadAltMaterial(*ctx_, r); },
       [](const std::vector<uint8_t>& b) { return DoublesOf(layout::kAltMaterial, b); }, {{"MENGE", 1.0}},
       {"CUGEWICHT"}},
      {"3078", kLEISTUNG, {{"GEWERK", "NUM"}, {"LSTNR", "N1"}},
       [&] {
         TAltLeistung l;
         l.GEWERK = "NUM";
         l.LSTNR = "N1";
         return vec(l.ToBytes());
       },
       [&](std::span<uint8_t> r) { return ReadAltLeistung(*ctx_, r); },
       [](const std::vector<uint8_t>& b) { return DoublesOf(layout::kAltLeistung, b); }, {{"MENGE", 1.0}}, {}},
      {"3079", kJUMBO, {{"ID", "J"}, {"JUMBONR", "NUMJ"}},
       [&] {
         TAltJumbo j;
         j.JUMBONR = "NUMJ";
         return vec(j.ToBytes());
       },
       [&](std::span<uint8_t> r) { return ReadAltJumbo(*ctx_, r); },
       [](const std::vector<uint8_t>& b) { return DoublesOf(layout::kAltJumbo, b); }, {{"MENGE", 1.0}}, {}},
      {"3081 M", kMATERIAL, {{"LIEFERANT", "NUM"}, {"MATNR", "N2"}}, pos('M', "NUM", "N2"), read(LongText::None),
       posDoubles, {{"MENGE", 1.0}, {"GEREK", 0}, {"GERVK", 0}, {"EUGEREK", 0}, {"EUGERVK", 0}}, {"CUGEWICHT"}},
      {"3081 L", kLEISTUNG, {{"GEWERK", "NUM"}, {"LSTNR", "N2"}}, pos('L', "NUM", "N2"), read(LongText::None),
       posDoubles, {{"MENGE", 1.0}, {"CUGEWICHT", 0}}, {}},
      {"3081 J", kJUMBO, {{"ID", "J"}, {"JUMBONR", "NUMK"}}, pos('J', "", "NUMK"), read(LongText::None), posDoubles,
       {{"MENGE", 1.0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each numeric column of the table that the answer has a field for
    // gets a value of its own.
    std::vector<uint8_t> record = c.record();
    // Read before the request: only the names matter here, to tell which columns have a field in
    // the answer.
    const std::map<std::string, double> fields = c.doubles(record);
    Row row = c.key;
    std::map<std::string, double> stored;
    // The columns get 11, 12, 13 and so on, none of them 0 or 1, so a real column value cannot be
    // taken for an empty field or a fixed quantity.
    double next = 11;
    for (int i = 0; i < c.desc.FieldCount; ++i) {
      const TFieldDesc& f = c.desc.Fields[i];
      // Leaves out text columns, columns without a field in the answer and fields with a fixed
      // value.
      if (f.FieldType != 'N' || !fields.count(f.Name) || c.constants.count(f.Name)) continue;
      stored[f.Name] = next;
      row.push_back({f.Name, std::to_string(static_cast<int>(next))});
      next += 1;
    }
    // Keeps the test from passing with hardly anything compared, should the names in table and
    // record no longer match.
    ASSERT_GE(stored.size(), 5u);
    Insert(c.desc, row);
    for (auto& slot : slots_) slot.Set.reset();  // the new row through a fresh open
    ASSERT_EQ(c.call(std::span<uint8_t>(record)), 1);
    for (const auto& [name, got] : c.doubles(record)) {
      // A fixed value comes first, then the stored column, and a field with neither must be 0. For
      // a tenth, a stored 15 is expected as 1.5.
      double expected = 0;
      if (auto k = c.constants.find(name); k != c.constants.end()) {
        expected = k->second;
      } else if (auto v = stored.find(name); v != stored.end()) {
        expected = c.tenth.count(name) ? v->second / 10 : v->second;
      }
      EXPECT_DOUBLE_EQ(got, expected) << name;
    }
  }
}

// ---- 3077 - 3080 change only the fields they answer

TEST_F(Services, OlderRecordsKeepTheBytesTheyDoNotWrite) {
  using Range = std::pair<std::size_t, std::size_t>;  // offset, length
  // Every case uses a key that is found, so the routine goes through its whole answer.
  struct Case {
    const char* what;
    std::vector<uint8_t> record;  // the key, as the caller sends it
    std::function<win16::LRESULT(std::span<uint8_t>)> call;
    std::vector<Range> kept;      // the ranges no answer writes
    std::function<std::string(const std::vector<uint8_t>&)> shortText;
  };
  auto vec = [](const auto& a) { return std::vector<uint8_t>(a.begin(), a.end()); };
  TAltMaterial m;
  m.LIEFERANT = "ABC";
  m.MATNR = "SCHR8";
  m.KZ = "V";
  TAltLeistung l;
  l.GEWERK = "SAN";
  l.LSTNR = "WC1";
  TAltJumbo j;
  j.JUMBONR = "BAD1";
  TAltJumbo jp;
  jp.ID = "M";
  jp.JUMBONR = "BAD1";
  jp.GEW_LIEF = "ABC";
  jp.ARTNR = "SCHR8";
  // The argument only supplies the record type; the function returned decodes the bytes as that
  // type and gives its short text.
  auto text = [](auto r) {
    return [](const std::vector<uint8_t>& b) {
      decltype(r) out;
      out.Read(b.data(), b.size());
      return out.KURZTEXT;
    };
  };
  const Case cases[] = {
      {"3077", vec(m.ToBytes()), [&](std::span<uint8_t> r) { return ReadAltMaterial(*ctx_, r); },
       {{228, 5}, {236, 4}}, text(TAltMaterial{})},
      {"3078", vec(l.ToBytes()), [&](std::span<uint8_t> r) { return ReadAltLeistung(*ctx_, r); },
       {{195, 5}, {203, 4}}, text(TAltLeistung{})},
      {"3079", vec(j.ToBytes()), [&](std::span<uint8_t> r) { return ReadAltJumbo(*ctx_, r); }, {{207, 5}},
       text(TAltJumbo{})},
      {"3080", vec(jp.ToBytes()), [&](std::span<uint8_t> r) { return ReadAltJumboPos(*ctx_, r); }, {{207, 5}},
       text(TAltJumbo{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = c.record;
    // Marks the kept bytes with a pattern that depends on the offset: 228 % 16 is 4, so bytes 228
    // to 232 become 0xA4 to 0xA8. Zeroing or shifting them would both show.
    for (auto [off, len] : c.kept)
      for (std::size_t i = off; i < off + len; ++i) b[i] = static_cast<uint8_t>(0xA0 + i % 16);
    const std::vector<uint8_t> before = b;
    ASSERT_EQ(c.call(std::span<uint8_t>(b)), 1);
    // A filled short text proves that the record was really answered; otherwise untouched bytes
    // would prove nothing.
    EXPECT_FALSE(c.shortText(b).empty());
    for (auto [off, len] : c.kept)
      for (std::size_t i = off; i < off + len; ++i) EXPECT_EQ(b[i], before[i]) << "byte " << i;
  }
}

// ---- 3081

TEST_F(Services, ReadPositionOfEachKind) {
  // Checks each kind with its own table: 'M' reads materials and 'L' services, both into the same
  // record type.
  TPosUebernahme m;
  m.ID = 'M';
  m.LIEFERANT = "ABC";
  m.MATNR = "schr8";
  m.KZ = "V";
  auto mb = m.ToBytes();
  ASSERT_EQ(ReadPosition(*ctx_, Span(mb), LongText::Plain), 1);
  TPosUebernahme gm = TPosUebernahme::FromBytes(mb);
  EXPECT_EQ(gm.ID, 'M');
  EXPECT_EQ(gm.MATNR, "SCHR8");
  EXPECT_EQ(gm.KZ, "V");
  EXPECT_EQ(gm.USTKZ, 2);
  // A tenth of the stored 12.5, as in the older record.
  EXPECT_DOUBLE_EQ(gm.CUGEWICHT, 1.25);
  EXPECT_DOUBLE_EQ(gm.EUMATEK, 0.13);
  EXPECT_DOUBLE_EQ(gm.MEJEVERP, 100);
  EXPECT_TRUE(gm.INLAGER);
  EXPECT_EQ(gm.VERPEINH, "Karton");
  // LongText::Plain hands over the text in a block, which the caller reads as a zero-terminated
  // string and frees.
  ASSERT_NE(gm.hText, 0);
  EXPECT_STREQ(static_cast<const char*>(win16::GlobalLock(gm.hText)), "Langtext M8");
  win16::GlobalUnlock(gm.hText);
  win16::GlobalFree(gm.hText);

  // KZ 0 counts as blank: the variant without letter.
  TPosUebernahme m0 = m;
  m0.KZ = "";
  auto m0b = m0.ToBytes();
  // Byte 21 is KZ. It is set by hand so that the record holds a zero byte whatever ToBytes writes
  // for an empty string.
  m0b[21] = 0;
  ASSERT_EQ(ReadPosition(*ctx_, Span(m0b), LongText::None), 1);
  TPosUebernahme g0 = TPosUebernahme::FromBytes(m0b);
  EXPECT_EQ(g0.KURZTEXT, "Schraube M8 blank");
  // Answered as a blank, not as the zero that was sent.
  EXPECT_EQ(g0.KZ, " ");
  EXPECT_EQ(g0.hText, 0);

  TPosUebernahme l;
  l.ID = 'L';
  l.LIEFERANT = "SAN";
  l.MATNR = "WC1";
  auto lb = l.ToBytes();
  ASSERT_EQ(ReadPosition(*ctx_, Span(lb), LongText::None), 1);
  TPosUebernahme gl = TPosUebernahme::FromBytes(lb);
  EXPECT_EQ(gl.USTKZ, 1);
  // A service has no such column, so the field is 0 and not a leftover from the caller.
  EXPECT_EQ(gl.CUKENNZ, 0);
  EXPECT_DOUBLE_EQ(gl.EUGEREK, 1.53);
  EXPECT_EQ(gl.hText, 0);
  EXPECT_EQ(gl.KZ, " ");

  // A key that is valid but missing: the record is zeroed.
  TPosUebernahme miss = l;
  // Unlike the older requests, which leave the record alone on a miss, this one clears it, ID
  // included. A refused key is a different matter and never reaches the table.
  miss.MATNR = "WC9";
  auto missb = miss.ToBytes();
  EXPECT_EQ(ReadPosition(*ctx_, Span(missb), LongText::None), 0);
  for (uint8_t byte : missb) ASSERT_EQ(byte, 0);
}

// The supplier field carries an index here. Index n asks for POSNR 2n - 1: 1 gives 1, 2 gives 3
// and 3 gives 5, which no row has. The row with POSNR 2 is therefore not reached by any index.
TEST_F(Services, JumboHeaderAndPositionByIndex) {
  struct Case {
    const char* index;
    win16::LRESULT r;
    char id;
    const char* kurztext;
    double menge;
  };
  const Case cases[] = {
      {"", 1, 'J', "Bad komplett", 1.0},  // the header: quantity 1, its POSNR 3 is no position
      {"1", 1, 'M', "Schrauben", 12},     // POSNR 1
      {"2", 1, 'L', "Waschbecken", 2.5},  // POSNR 3, its ID upper-cased
      {"3", 0, 0, "", 0},                 // POSNR 5: none
      {"x", 0, 0, "", 0},                 // not a number
      {"-1", 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    TPosUebernahme j;
    j.ID = 'J';
    j.LIEFERANT = c.index;
    j.MATNR = "bad1";
    auto b = j.ToBytes();
    EXPECT_EQ(ReadPosition(*ctx_, Span(b), LongText::None), c.r) << c.index;
    // The set is there on a miss too, because even an index that is no number is noticed only
    // after the table was opened.
    TableSet* set = ctx_->Existing(kSetJumbo);
    ASSERT_NE(set, nullptr);
    // Later searches on the cached set rely on order 1, so a miss must not leave another order
    // behind.
    EXPECT_EQ(set->Apollo.Order(), 1) << c.index;  // restored on every path
    if (c.r == 0) continue;
    TPosUebernahme g = TPosUebernahme::FromBytes(b);
    EXPECT_EQ(g.ID, c.id) << c.index;
    EXPECT_EQ(g.KURZTEXT, c.kurztext);
    EXPECT_DOUBLE_EQ(g.MENGE, c.menge);
    // The answer names the Jumbo as its number, even for a position that has a supplier and an
    // article number of its own.
    EXPECT_EQ(g.LIEFERANT, "");
    EXPECT_EQ(g.MATNR, "BAD1");
    EXPECT_EQ(g.USTKZ, 0);
  }
}

// ---- 3082 / 3083

TEST_F(Services, DocumentKeys) {
  // The seek key is one ID character for the type letter, then the name in upper case padded with
  // blanks to eight: R gives 3, N gives 6, S gives 4 and D gives G. Names of 7 and of 8 characters
  // thus both make keys of 9.
  EXPECT_EQ(DokumentSeekKey("R012A26"), std::optional<std::string>("3R012A26 "));
  EXPECT_EQ(DokumentSeekKey("r012a26"), std::optional<std::string>("3R012A26 "));
  EXPECT_EQ(DokumentSeekKey("N007A26"), std::optional<std::string>("6N007A26 "));
  EXPECT_EQ(DokumentSeekKey("S0012A26"), std::optional<std::string>("4S0012A26"));
  EXPECT_EQ(DokumentSeekKey("D0012A26"), std::optional<std::string>("GD0012A26"));
  // Six characters are too short, and in the next line the length is right but Z is no type
  // letter.
  EXPECT_EQ(DokumentSeekKey("P12A26"), std::nullopt);
  EXPECT_EQ(DokumentSeekKey("Z012A26"), std::nullopt);
}

TEST_F(Services, ReadDokumentHandsOverABlockInEuro) {
  // Amounts are converted with the factors that are in force while this object lives.
  MoneyFactorsScope money;
  win16::LRESULT h = ReadDokument(*ctx_, std::string("r012a26"));
  ASSERT_NE(h, 0);
  auto hg = static_cast<win16::HGLOBAL>(h);
  EXPECT_EQ(win16::GlobalSize(hg), TDokumentUebernahme::Size);
  // The block must be handed over unlocked; the caller locks and unlocks it himself.
  EXPECT_EQ(win16::GlobalFlags(hg) & win16::GMEM_LOCKCOUNT, 0);
  TDokumentUebernahme d;
  ASSERT_TRUE(d.Read(static_cast<const uint8_t*>(win16::GlobalLock(hg)), TDokumentUebernahme::Size));
  win16::GlobalUnlock(hg);
  win16::GlobalFree(hg);
  EXPECT_EQ(d.ID, "3");
  EXPECT_EQ(d.NAME, "R012A26");
  EXPECT_EQ(d.DATUM, "31.03.2026");
  EXPECT_EQ(d.ISEURO, 1);
  // The stored 1955.83 divided by 1.95583 gives 1000; the tax of 19.56 divided by the same factor
  // gives 10.0009, rounded to 10.00.
  EXPECT_DOUBLE_EQ(d.BETRAG, 1000.0);
  EXPECT_DOUBLE_EQ(d.MWST, 10.0);
  EXPECT_EQ(slots_[kSetDokument].IdleCount, kSetIdleSeconds);

  EXPECT_NE(ReadDokument(*ctx_, std::string("N007A26")), 0);  // sought with ID "6"
  // The same digits with another type letter make another key, so the N document must not be
  // found.
  EXPECT_EQ(ReadDokument(*ctx_, std::string("A007A26")), 0);
}

TEST_F(Services, DeleteDokumentRemovesItsFullTextEntry) {
  std::string ts1 = dir_ + "/DOKUMENT.TS1";
  {
    // The entries are stored under the record numbers of the two documents, 1 and 2, which is how
    // the delete finds the right one. The index is closed before the service needs it.
    TFts fts;
    ASSERT_GT(fts.CreateIndex(ts1), 0);
    ASSERT_TRUE(fts.Replace("Bad Müller Rechnung", 1));
    ASSERT_TRUE(fts.Replace("Nachkalk", 2));
    ASSERT_TRUE(fts.Close());
  }
  // Removes the row and its full-text entry in one request; the query for the other document's
  // text shows that its entry stayed.
  EXPECT_EQ(DeleteDokument(*ctx_, std::string("R012A26")), 1);
  bool deleted = false;
  Stored(kDOKUMENT, 1, "NAME", &deleted);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(DeleteDokument(*ctx_, std::string("R012A26")), 0);  // gone from order 1
  TFts fts;
  ASSERT_GT(fts.Open(ts1, TFtsMode::Search), 0);
  // SetQuery answers the number of hits: none for the deleted document, one for the other.
  EXPECT_EQ(fts.SetQuery("Müller"), 0);
  EXPECT_EQ(fts.SetQuery("Nachkalk"), 1);
  fts.Close();
}

// ---- 3095 / 3096

TEST_F(Services, OrderListSumsOneRowPerKey) {
  TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "SCHR8";
  // The two quantities, 2.5 and 4, must end up as 6.50 in a single row.
  e.MENGE = 2.5;
  auto b = e.ToBytes();
  EXPECT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  e.LIEFERANT = "abc";  // the same row whatever the case
  e.MATNR = "schr8";
  e.MENGE = 4;
  e.USEVERP = true;
  b = e.ToBytes();
  EXPECT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  EXPECT_EQ(RecCount(kBESTELL), 1u);
  EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "6.50");
  // The first entry left the flag unset; the second sets it on the existing row.
  EXPECT_EQ(Stored(kBESTELL, 1, "USEVERP"), "T");
  EXPECT_EQ(Stored(kBESTELL, 1, "LIEFERANT"), "ABC");
}

// A writer killed inside an index update leaves the index marked "in
// update" (what a crash between two page writes leaves; written here by
// hand). Two QUELMs that keep the table open must both let go of it, so
// that the next open can rebuild the index.
TEST_F(Services, AStaleIndexClosesTheCachedSetSoThatTheLastUserCanRebuildIt) {
  // A second context with slots of its own plays the second program. Both read the same INI, so
  // they open the same files.
  std::array<TableSetSlot, kTableSetCount> otherSlots;
  SyncContext other(otherSlots);
  other.MainIni = ini_.get();
  TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "SCHR8";
  e.MENGE = 2;
  auto b = e.ToBytes();
  // Each context adds 2, so the row stands at 4 before the index is marked.
  ASSERT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  ASSERT_EQ(AddBestellEintrag(other, Span(b)), 1);
  {
    // The mark is written past both open sets, straight into the file, so they learn of it only
    // with their next access.
    std::fstream nsx(dir_ + "/BESTELL.NSX", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(nsx.is_open());
    nsx.seekp(xb::kUpdateMarkOffset);
    nsx.write("KXUP", 4);
  }
  // The first context lets go while the other still has the table open, so nothing can be rebuilt
  // yet. Each has to notice the mark itself, answer 0, report the file on stderr and empty its
  // slot.
  for (SyncContext* c : {ctx_.get(), &other}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AddBestellEintrag(*c, Span(b)), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("BESTELL.NSX"), std::string::npos) << err;
    EXPECT_NE(err.find("beschädigt"), std::string::npos) << err;
    EXPECT_NE(err.find("geschlossen"), std::string::npos) << err;
    EXPECT_EQ(c->Existing(kSetBestell), nullptr) << "still held open";
  }
  // Nobody holds it now: the next request's open rebuilds the index, and
  // the row keeps what was added before.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(RecCount(kBESTELL), 1u);
  // 4 from before and 2 from this request: the two refused requests have added nothing. The next
  // one, from the other context, makes it 8.
  EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "6.00");
  EXPECT_EQ(AddBestellEintrag(other, Span(b)), 1);
  EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "8.00");
}

// While another QUELM still holds the table, an open that finds the index
// stale cannot rebuild it: it says so and keeps nothing open.
TEST_F(Services, AnOpenThatFindsTheIndexStaleHoldsNothing) {
  TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "SCHR8";
  e.MENGE = 2;
  auto b = e.ToBytes();
  // Creates the row and brings the index into use before the mark is written.
  ASSERT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  {
    std::fstream nsx(dir_ + "/BESTELL.NSX", std::ios::in | std::ios::out | std::ios::binary);
    nsx.seekp(xb::kUpdateMarkOffset);
    nsx.write("KXUP", 4);
  }
  {
    // Another user holds the table open (as a QUELM with the set cached).
    xb::WorkArea holder(std::make_shared<xb::Environment>());
    // Opened for shared use and kept to the end of the block, so the other context can open the
    // table but never has it to itself.
    holder.Open(Path(kBESTELL));
    std::array<TableSetSlot, kTableSetCount> otherSlots;
    SyncContext other(otherSlots);
    other.MainIni = ini_.get();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AddBestellEintrag(other, Span(b)), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("BESTELL.NSX: beschädigt"), std::string::npos) << err;
    // An open that failed halfway must not stay in the slot, or this context would itself keep the
    // next one from rebuilding.
    EXPECT_EQ(other.Existing(kSetBestell), nullptr);
  }
}

// Packs a supplier as the request expects it: the length 3 in the lowest byte, then the characters
// upwards, so "ABC" becomes 0x43424103. The casts to uint8_t keep a byte above 127 from spreading
// its sign into the higher bytes. The text must have at least three characters.
uint32_t SupplierParam(const char* s) {
  return 3u | uint32_t(uint8_t(s[0])) << 8 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 24;
}

TEST_F(Services, DeleteBestellungClearsItsQuery) {
  for (const char* nr : {"A1", "A2", "A3"}) Insert(kBESTELL, {{"LIEFERANT", "ABC"}, {"MATNR", nr}, {"MENGE", "1"}});
  Insert(kBESTELL, {{"LIEFERANT", "XYZ"}, {"MATNR", "B1"}, {"MENGE", "1"}});

  // One request deletes all rows of the supplier, here records 1 to 3; the lower-case spelling
  // must match them as well.
  EXPECT_EQ(DeleteBestellung(*ctx_, SupplierParam("abc")), 1);
  for (std::uint32_t r = 1; r <= 3; ++r) {
    bool deleted = false;
    Stored(kBESTELL, r, "MATNR", &deleted);
    EXPECT_TRUE(deleted) << r;
  }
  // Starts as true, so the check passes only if Stored really reports the row as not deleted.
  bool deleted = true;
  Stored(kBESTELL, 4, "MATNR", &deleted);
  EXPECT_FALSE(deleted);
  TableSet* set = ctx_->Existing(kSetBestell);
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->Apollo.QueryActive());

  // A 3095 right after finds the other supplier's row instead of adding one.
  TBestellEintrag e;
  e.LIEFERANT = "XYZ";
  e.MATNR = "B1";
  e.MENGE = 2;
  auto b = e.ToBytes();
  EXPECT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  // The three deleted rows still count, so 4 means that nothing was appended; the quantity became
  // 1 + 2.
  EXPECT_EQ(RecCount(kBESTELL), 4u);
  EXPECT_EQ(Stored(kBESTELL, 4, "MENGE"), "3.00");

  EXPECT_EQ(DeleteBestellung(*ctx_, SupplierParam("ABC")), 0);  // nothing left
  EXPECT_EQ(DeleteBestellung(*ctx_, SupplierParam("QQQ")), 0);  // never had rows
}

TEST_F(Services, DeleteBestellungTakesQuotesAsText) {
  Insert(kBESTELL, {{"LIEFERANT", "XYZ"}, {"MATNR", "B1"}, {"MENGE", "1"}});
  // Texts that would close the literal and widen the expression.
  for (const char* s : {"\"or", "\".T", "x\"'", "'+'", "]]["}) {
    // The one row belongs to XYZ, so each of these must answer 0 and leave it alone.
    EXPECT_EQ(DeleteBestellung(*ctx_, SupplierParam(s)), 0) << s;
    bool deleted = true;
    Stored(kBESTELL, 1, "MATNR", &deleted);
    EXPECT_FALSE(deleted) << s;
  }
  // Zero bytes and bytes above 127 make no expression either.
  for (uint32_t raw : {3u, 0x00220003u, 0xFFFEFD03u, 0x5C5C5C03u}) {
    ::testing::internal::CaptureStderr();
    // The low byte 3 is the length in each of them. The value 3 has three zero bytes as text,
    // 0x00220003 a quote between two zeros, and 0x5C5C5C03 three backslashes. What goes to stderr
    // meanwhile is dropped.
    EXPECT_EQ(DeleteBestellung(*ctx_, raw), 0) << raw;
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(ctx_->Existing(kSetBestell)->Apollo.QueryActive());
  // The other side of the rule: a supplier that really contains quotes can be stored, found in
  // lower case and deleted.
  Insert(kBESTELL, {{"LIEFERANT", "\"A\""}, {"MATNR", "B1"}, {"MENGE", "1"}});
  EXPECT_EQ(DeleteBestellung(*ctx_, SupplierParam("\"a\"")), 1);
  bool deleted = false;
  Stored(kBESTELL, 2, "MATNR", &deleted);
  EXPECT_TRUE(deleted);

  // Upper-cased as the tag upper-cases: Windows-1252 letters too.
  Insert(kBESTELL, {{"LIEFERANT", "ÄBC"}, {"MATNR", "B1"}, {"MENGE", "1"}});
  // The parameter carries Windows-1252 bytes, one per letter; as UTF-8 the first letter would take
  // two of the three places.
  std::string lower = charset::Utf8ToAnsi("äbc");
  EXPECT_EQ(DeleteBestellung(*ctx_, SupplierParam(lower.c_str())), 1);
  Stored(kBESTELL, 3, "MATNR", &deleted);
  EXPECT_TRUE(deleted);
}

// ---- any bytes

TEST_F(Services, AnyRecordBytesAnswerWithoutHarm) {
  // Seeded noise plus records whose keys are nearly right: every routine
  // answers, a refused record stays as it came (3081 zeroes it only for a
  // valid key), and the order list gets no row from a refused entry.
  std::mt19937 rng(20261227);
  auto noise = [&](std::span<uint8_t> b, int keyLen) {
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    // Short length bytes so that some keys are valid.
    for (std::size_t off : {0u, 1u, 2u, 4u, 5u, 20u, 24u})
      if (off < b.size() && rng() % 2) b[off] = static_cast<uint8_t>(rng() % keyLen);
  };
  using Fn = std::function<win16::LRESULT(std::span<uint8_t>)>;
  struct Target {
    const char* name;
    std::size_t size;
    Fn call;
    // Set for 3081 alone, which may clear the record when a valid key is not found.
    bool zeroesValidKey;
    std::vector<uint8_t> found;  // a record whose key is there
    std::size_t keyEnd;          // its key bytes lie before this offset
  };
  auto vec = [](const auto& arr) { return std::vector<uint8_t>(arr.begin(), arr.end()); };
  TAdressUebernahme fa;
  fa.KU_NR = "10020";
  TFloskelUebernahme ff;
  ff.NR = "002";
  TAltMaterial fm;
  fm.LIEFERANT = "ABC";
  fm.MATNR = "SCHR8";
  fm.KZ = "V";
  TAltLeistung fl;
  fl.GEWERK = "SAN";
  fl.LSTNR = "WC1";
  TAltJumbo fj;
  fj.JUMBONR = "BAD1";
  TAltJumbo fjp;
  fjp.ID = "M";
  fjp.JUMBONR = "BAD1";
  fjp.GEW_LIEF = "ABC";
  fjp.ARTNR = "SCHR8";
  TPosUebernahme fp;
  fp.ID = 'L';
  fp.LIEFERANT = "SAN";
  fp.MATNR = "WC1";
  const Target targets[] = {
      {"3075", TAdressUebernahme::Size, [&](auto b) { return ReadAdresse(*ctx_, b); }, false, vec(fa.ToBytes()), 9},
      {"3076", TFloskelUebernahme::Size, [&](auto b) { return ReadFloskel(*ctx_, b); }, false, vec(ff.ToBytes()), 4},
      {"3077", TAltMaterial::Size, [&](auto b) { return ReadAltMaterial(*ctx_, b); }, false, vec(fm.ToBytes()), 22},
      {"3078", TAltLeistung::Size, [&](auto b) { return ReadAltLeistung(*ctx_, b); }, false, vec(fl.ToBytes()), 20},
      {"3079", TAltJumbo::Size, [&](auto b) { return ReadAltJumbo(*ctx_, b); }, false, vec(fj.ToBytes()), 18},
      {"3080", TAltJumbo::Size, [&](auto b) { return ReadAltJumboPos(*ctx_, b); }, false, vec(fjp.ToBytes()), 40},
      {"3081", TPosUebernahme::Size, [&](auto b) { return ReadPosition(*ctx_, b, LongText::Plain); }, true,
       vec(fp.ToBytes()), 22},
  };
  int hits = 0;
  ::testing::internal::CaptureStderr();
  for (const Target& t : targets) {
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> b(t.size);
      noise(b, 17);
      // The first byte is the kind: three that exist and X, which must be refused.
      if (t.zeroesValidKey) b[0] = "MLJX"[rng() % 4];
      // Every second record starts with a key that exists. In each sixth one a byte of that key is
      // overwritten, which leaves 100 intact keys per target.
      if (i % 2 == 0) {
        // The found key with noise behind it, sometimes one key byte changed.
        std::copy(t.found.begin(), t.found.begin() + static_cast<long>(t.keyEnd), b.begin());
        if (i % 6 == 0) b[rng() % t.keyEnd] = static_cast<uint8_t>(rng());
      }
      std::vector<uint8_t> before = b;
      win16::LRESULT r = t.call(b);
      ASSERT_TRUE(r == 0 || r == 1) << t.name;
      hits += r == 1;
      // After an answer of 0 the record must equal what was sent; 3081 is left out because of its
      // clearing.
      if (r == 0 && !t.zeroesValidKey) ASSERT_EQ(b, before) << t.name;
      if (r == 1 && t.zeroesValidKey) {
        // This request hands over a text block with each hit, so the test frees it here. The
        // vector has exactly the size of the array it is read as.
        TPosUebernahme p = TPosUebernahme::FromBytes(*reinterpret_cast<std::array<uint8_t, TPosUebernahme::Size>*>(b.data()));
        if (p.hText) win16::GlobalFree(p.hText);
      }
    }
  }
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> b(TBestellEintrag::Size);
    noise(b, 17);
    // Length of the supplier and of the number, noted before the call, because they decide which
    // answer is right.
    auto lief = b[0], nr = b[4];
    // Most quantities are ones the MENGE column can hold; the rest stay noise, which the column may refuse
    // (then the request answers 0 and stores nothing).
    const bool saneQuantity = i % 4 != 0;
    if (saneQuantity) {
      // Gives 0 to 148.5 in steps of 1.5. The quantity lies at offset 20 as a double.
      const double menge = (i % 100) * 1.5;
      std::memcpy(&b[20], &menge, sizeof menge);
    }
    win16::LRESULT r = AddBestellEintrag(*ctx_, b);
    // The rule that the routine must keep: a supplier of exactly 3 characters and a number of 1 to
    // 15, whatever bytes they consist of.
    const bool validKey = lief == 3 && nr >= 1 && nr <= 15;
    if (saneQuantity || !validKey) {
      ASSERT_EQ(r == 1, validKey) << int(lief) << " " << int(nr);
    } else {
      ASSERT_TRUE(r == 0 || r == 1);
    }
    // The supplier of the entry just sent, packed as a parameter, so that some of the deletes find
    // rows and the list does not only grow.
    std::string key(reinterpret_cast<const char*>(&b[1]), 3);
    uint32_t l = 3u | uint32_t(uint8_t(key[0])) << 8 | uint32_t(uint8_t(key[1])) << 16 |
                 uint32_t(uint8_t(key[2])) << 24;
    if (i % 7 == 0) DeleteBestellung(*ctx_, l);
    // A random parameter mostly has a wrong length; the answer does not matter, only that the
    // request returns.
    DeleteBestellung(*ctx_, static_cast<uint32_t>(rng()));
    // Document keys of 0 to 9 random bytes, which covers lengths below, inside and above the valid
    // 7 and 8. A block that does come back is freed.
    std::string dkey(static_cast<std::size_t>(rng() % 10), 'R');
    for (auto& c : dkey) c = static_cast<char>(rng());
    win16::LRESULT h = ReadDokument(*ctx_, dkey);
    if (h != 0) win16::GlobalFree(static_cast<win16::HGLOBAL>(h));
  }
  ::testing::internal::GetCapturedStderr();
  // The seven targets send 700 records with an intact key between them, so the limit leaves plenty
  // of room.
  EXPECT_GT(hits, 300);  // the found keys were found despite the noise
  TableSet* set = ctx_->Existing(kSetBestell);
  ASSERT_NE(set, nullptr);
  // After hundreds of deletes with odd suppliers none may have left its filter on the cached set.
  EXPECT_FALSE(set->Apollo.QueryActive());
}

// ---- the idle count

TEST_F(Services, SetReleasedAfterItsIdleTimeAndReopened) {
  TAdressUebernahme a;
  a.KU_NR = "10020";
  auto b = a.ToBytes();
  ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1);
  TableSetSlot& slot = slots_[kSetAdressen];
  ASSERT_EQ(slot.IdleCount, kSetIdleSeconds);
  // The idle timer's rule: count down, release at 0.
  auto tick = [&] {
    // A count of 0 is not counted further, so a set that a running request holds is never released
    // here.
    if (slot.IdleCount > 0 && --slot.IdleCount == 0) slot.Set.reset();
  };
  // Starting from 10, nine ticks leave 1. The next request sets it back to 10, so the set survives
  // nine more ticks and goes with the tenth.
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_NE(ctx_->Existing(kSetAdressen), nullptr);
  ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1);  // renewed
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_NE(ctx_->Existing(kSetAdressen), nullptr);
  tick();
  EXPECT_EQ(slot.Set, nullptr);
  b = a.ToBytes();
  ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1);
  EXPECT_NE(ctx_->Existing(kSetAdressen), nullptr);
  EXPECT_EQ(TAdressUebernahme::FromBytes(b).NAME, "Müller GmbH");
}

TEST_F(Services, TableThatCannotBeOpenedAnswersZero) {
  // The data file goes before the first request, so the open itself must fail.
  std::filesystem::remove(Path(kLEISTUNG));
  TAltLeistung l;
  l.GEWERK = "SAN";
  l.LSTNR = "WC1";
  auto b = l.ToBytes();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReadAltLeistung(*ctx_, Span(b)), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The line on stderr names the request by its number, and the caller's record stays as it was.
  EXPECT_NE(err.find("3078"), std::string::npos) << err;
  EXPECT_EQ(b, l.ToBytes());
}

TEST_F(Services, ReorganisingOpenShowsNoProgressWindow) {
  // LEISTUNG has full text and no index file for it yet: the opener
  // reorganises it.
  struct CountingView : GaugeView {
    // Counts the views that are made; the other methods do nothing.
    explicit CountingView(int& n) { ++n; }
    void SetLabels(const std::string&, const std::string&) override {}
    void Show() override {}
    void SetPosition(int) override {}
    void Close() override {}
  };
  int made = 0;
  // The old factory is kept and put back at the end, as the new one refers to the local counter.
  GaugeViewFactory previous = SetGaugeViewFactory([&] { return std::make_unique<CountingView>(made); });
  ASSERT_FALSE(std::filesystem::exists(dir_ + "/LEISTUNG.TS1"));
  TAltLeistung l;
  l.GEWERK = "SAN";
  l.LSTNR = "WC1";
  auto b = l.ToBytes();
  EXPECT_EQ(ReadAltLeistung(*ctx_, Span(b)), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/LEISTUNG.TS1"));
  // The index file now exists, so the reorganisation did run, and yet no view was made for it.
  EXPECT_EQ(made, 0);
  // Makes a view outside a request: the counter goes to 1, so the silence ended with the request.
  MakeGaugeForm();  // the program's own factory is back
  EXPECT_EQ(made, 1);
  SetGaugeViewFactory(std::move(previous));
}

// ---- a lock held by another process

// Runs WHILELOCKED while a second process holds the lock of record RECNO
// of DESC; returns whether the child held and released it cleanly.
bool WithRowLockedElsewhere(const std::string& path, std::uint32_t recno, const std::function<void()>& whileLocked) {
  // Two pipes keep the processes in step: the child reports on the first when it holds the lock,
  // and waits on the second until it may let go.
  int locked[2], release[2];
  if (pipe(locked) != 0 || pipe(release) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int rc = 1;
    try {
      xb::WorkArea a(std::make_shared<xb::Environment>());
      a.Open(path);
      a.GoTo(recno);
      // Edit takes the lock on the row, which lasts until Cancel; nothing is written to the table.
      a.Edit();
      char c = 'L';
      if (write(locked[1], &c, 1) == 1 && read(release[0], &c, 1) == 1) rc = 0;
      a.Cancel();
      a.Close();
    } catch (...) {
    }
    // Leaves without running destructors or exit handlers: the child has a copy of the fixture,
    // and its end must not remove the temporary directory that the parent still uses.
    _exit(rc);
  }
  char c = 0;
  bool ok = read(locked[0], &c, 1) == 1;
  // The work is done only if the child has reported its lock. If it failed instead, the read
  // returns 0 and the function answers false.
  if (ok) {
    ::testing::internal::CaptureStderr();
    whileLocked();
    ::testing::internal::GetCapturedStderr();
  }
  // The write stands before "&& ok" so that it happens in any case; otherwise the child would wait
  // for ever and waitpid with it.
  ok = write(release[1], "R", 1) == 1 && ok;
  int status = 0;
  ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
  return ok;
}

TEST_F(Services, LockedOrderRowAnswersZeroAndLosesNothing) {
  Insert(kBESTELL, {{"LIEFERANT", "ABC"}, {"MATNR", "SCHR8"}, {"MENGE", "5"}});
  TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "SCHR8";
  e.MENGE = 2;
  auto b = e.ToBytes();
  ASSERT_TRUE(WithRowLockedElsewhere(Path(kBESTELL), 1, [&] {
    // The locked row exists, so the entry can neither be added to it nor appended as a second row
    // with the same key.
    EXPECT_EQ(AddBestellEintrag(*ctx_, Span(b)), 0);
    EXPECT_EQ(RecCount(kBESTELL), 1u);
    EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "5.00");
    TableSet* set = ctx_->Existing(kSetBestell);
    ASSERT_NE(set, nullptr);
    // The failed edit must be undone in the cached set, or the next request would find it in the
    // wrong state.
    EXPECT_EQ(set->Table.State(), db::TDataSetState::dsBrowse);
  }));
  // With the lock gone the same bytes work: 5 + 2 = 7, so nothing of the refused request was kept.
  EXPECT_EQ(AddBestellEintrag(*ctx_, Span(b)), 1);
  EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "7.00");
  EXPECT_EQ(RecCount(kBESTELL), 1u);
}

TEST_F(Services, LockedDocumentIsNotDeleted) {
  ASSERT_TRUE(WithRowLockedElsewhere(Path(kDOKUMENT), 1, [&] {
    EXPECT_EQ(DeleteDokument(*ctx_, std::string("R012A26")), 0);
    // The failed request also renews the idle count, so the set does not stay held at 0.
    EXPECT_EQ(slots_[kSetDokument].IdleCount, kSetIdleSeconds);
  }));
  bool deleted = true;
  Stored(kDOKUMENT, 1, "NAME", &deleted);
  EXPECT_FALSE(deleted);
  // The document was left whole, so a second try after the release succeeds.
  EXPECT_EQ(DeleteDokument(*ctx_, std::string("R012A26")), 1);
}

TEST_F(Services, DocumentSetHeldWhileARequestRuns) {
  int seen = -1;
  // The hook runs in the middle of the delete and sees the count as it stands then. Record 2 is
  // the document N007A26.
  ctx_->FtsDelete = [&](TableSet&, const TTableDesc&, std::uint32_t recno) {
    seen = slots_[kSetDokument].IdleCount;
    EXPECT_EQ(recno, 2u);
  };
  EXPECT_EQ(DeleteDokument(*ctx_, std::string("N007A26")), 1);
  // A count of 0 marks the set as held, so that an idle tick during the request cannot release it;
  // the full value comes back at the end.
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(slots_[kSetDokument].IdleCount, kSetIdleSeconds);
}

// The context on its own; the hidden window releases the sets on 3029
// (ServiceWiringTest).
TEST_F(Services, ASwitchedIniReachesOnlyTablesOpenedLater) {
  std::string other = base_ + "/U";
  std::filesystem::create_directory(other);
  kelvo::testing::CreateFromDesc(other, kADRESSEN);
  {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(other + "/ADRESSEN.DBF");
    a.Append();
    a.SetRaw(a.F("KU_NR"), "10020");
    a.SetRaw(a.F("NAME"), "Anderer Mandant");
    a.Post();
    a.Close();
  }
  std::string iniPath = base_ + "/other.INI";
  {
    std::ofstream f(iniPath, std::ios::binary);
    f << "[Konstanten]\r\nLaufwerk=" << base_ << "\r\nDIR_ADR=\\U\r\n";
  }
  TKeIniFile otherIni(iniPath);
  TAdressUebernahme a;
  a.KU_NR = "10020";
  auto b = a.ToBytes();
  ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1);
  // Changes only where later opens look; the set already open still reads the first firm's table.
  ctx_->MainIni = &otherIni;
  b = a.ToBytes();
  ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1);
  EXPECT_EQ(TAdressUebernahme::FromBytes(b).NAME, "Müller GmbH");  // still open
  // Releasing the set makes the next request open its table again, now by the new INI.
  slots_[kSetAdressen].Set.reset();
  b = a.ToBytes();
  ASSERT_EQ(ReadAdresse(*ctx_, Span(b)), 1);
  EXPECT_EQ(TAdressUebernahme::FromBytes(b).NAME, "Anderer Mandant");
  // The second INI is a local object, while the context lives until TearDown, so the old pointer
  // is put back.
  ctx_->MainIni = ini_.get();
  slots_[kSetAdressen].Set.reset();
}

// ---- the line of a request that cannot be served

// Runs BODY in a child process (as the user "nobody" when this is root, so
// that file permissions count) and returns what it wrote to stderr.
std::string StderrOfChild(const std::function<void()>& body, bool asNobody) {
  int out[2];
  if (pipe(out) != 0) return "pipe";
  // The child's stderr is tied to stdout: nothing of ours may be flushed twice.
  std::cout.flush();
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) return "fork";
  if (child == 0) {
    close(out[0]);
    // From here on, whatever BODY writes to stderr goes into the pipe.
    dup2(out[1], STDERR_FILENO);
    // The group has to change first, because a process that has given up root may no longer change
    // it. If either step fails, the child stops rather than run BODY as root.
    if (asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    body();
    // Skips the fixture's destructors, as the files belong to the parent.
    _exit(0);
  }
  // The parent's own writing end must be closed, or the read below would never see the end of the
  // data.
  close(out[1]);
  std::string text;
  char buf[512];
  // Reads until the child is gone, so output larger than the buffer or the pipe is taken in whole.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

// The first line of TEXT that holds every one of PARTS.
std::string LineWith(const std::string& text, std::initializer_list<std::string> parts) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line counts even without a line break at its end.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    bool all = true;
    for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return line;
    at = end + 1;
  }
  // Empty when no line has all the parts, which is what the callers test for.
  return {};
}

TEST_F(Services, UnservedRequestNamesTableLinuxPathAndReason) {
  const std::string dbf = Path(kLEISTUNG), smt = dir_ + "/LEISTUNG.SMT";
  struct Case {
    const char* what;
    // Damages the table just before the request; the loop rebuilds it after each case.
    std::function<void()> spoil;
    std::string path;
    const char* reason;
    bool inChild = false;  // as "nobody", when run as root
  };
  const Case cases[] = {
      {"data file missing", [&] { std::filesystem::remove(dbf); }, dbf, "nicht gefunden"},
      {"memo file missing", [&] { std::filesystem::remove(smt); }, smt, "nicht gefunden"},
      {"damaged header",
       [&] {
         std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites the first 32 bytes, the header of the data file, and leaves its size as it
         // is.
         f.write(std::string(32, '\xFF').data(), 32);
       },
       dbf, "beschädigt"},
      {"no permission",
       [&] {
         std::filesystem::permissions(dbf, std::filesystem::perms::none);
         // As root the child is "nobody": it reaches the INI, not the table's directory.
         if (geteuid() == 0) {
           using std::filesystem::perms;
           // Others may enter and read the base directory, but the table directory is closed to
           // all but its owner, so the child fails at the table and not earlier at the INI.
           std::filesystem::permissions(base_, perms::owner_all | perms::group_read | perms::group_exec |
                                                   perms::others_read | perms::others_exec);
           std::filesystem::permissions(dir_, perms::owner_all);
         }
       },
       dbf, "keine Berechtigung", true},
      {"directory missing", [&] { std::filesystem::remove_all(dir_); }, dir_, "nicht gefunden"},
  };
  TAltLeistung l;
  l.GEWERK = "SAN";
  l.LSTNR = "WC1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A cached set would still have the old files open and hide the damage.
    slots_[kSetLeistung].Set.reset();
    c.spoil();
    auto b = l.ToBytes();
    std::string err;
    if (c.inChild) {
      // The request runs in the child's memory, so its answer and the record bytes cannot be
      // compared here; only the text on stderr comes back.
      err = StderrOfChild([&] { ReadAltLeistung(*ctx_, Span(b)); }, true);
      // The rights are restored before the clean-up, which has to remove the files and create them
      // again.
      std::filesystem::permissions(base_, std::filesystem::perms::owner_all);
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
      std::filesystem::permissions(dbf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } else {
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(ReadAltLeistung(*ctx_, Span(b)), 0);
      err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(b, l.ToBytes());
    }
    // All four parts must stand in one line: the request number, the table, the path followed by a
    // colon, and the reason.
    EXPECT_NE(LineWith(err, {"3078", "Tabelle LEISTUNG", c.path + ":", c.reason}), "") << err;
    // The suite's own box text is there as well.
    EXPECT_NE(err.find("[Fehler]"), std::string::npos) << err;
    slots_[kSetLeistung].Set.reset();
    // Needed after the case that removed the whole directory. Old index, memo and full-text files
    // go too, so each case starts from a new, empty table.
    std::filesystem::create_directories(dir_);
    for (const char* ext : {".DBF", ".SMT", ".NSX", ".TS1"}) std::filesystem::remove(dir_ + "/LEISTUNG" + ext);
    kelvo::testing::CreateFromDesc(dir_, kLEISTUNG);
  }
}

// Runs WHILEHELD while a second process has PATH open exclusively (RECNO
// 0) or holds the lock of row RECNO; returns what went to stderr meanwhile.
std::string StderrWhileHeldElsewhere(const std::string& path, std::uint32_t recno,
                                     const std::function<void()>& whileHeld) {
  // The same exchange over two pipes as for a locked row, but the text on stderr is kept and
  // returned.
  int held[2], release[2];
  if (pipe(held) != 0 || pipe(release) != 0) return "pipe";
  std::cout.flush();
  pid_t child = fork();
  if (child < 0) return "fork";
  if (child == 0) {
    int rc = 1;
    try {
      xb::WorkArea a(std::make_shared<xb::Environment>());
      xb::OpenOptions o;
      // Records are numbered from 1, so 0 is free to mean the whole table.
      o.exclusive = recno == 0;
      a.Open(path, o);
      if (recno != 0) {
        a.GoTo(recno);
        a.Edit();
      }
      char c = 'H';
      if (write(held[1], &c, 1) == 1 && read(release[0], &c, 1) == 1) rc = 0;
      a.Close();
    } catch (...) {
    }
    _exit(rc);
  }
  // Returned if the child never reported, so that the failed check shows the cause.
  std::string err = "child did not hold";
  char c = 0;
  if (read(held[0], &c, 1) == 1) {
    ::testing::internal::CaptureStderr();
    whileHeld();
    err = ::testing::internal::GetCapturedStderr();
  }
  // Sent in every case, as the child waits for this byte before it ends.
  if (write(release[1], "R", 1) != 1) err += " (no release)";
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
  return err;
}

TEST_F(Services, TableOrRowHeldElsewhereIsReportedLocked) {
  Insert(kBESTELL, {{"LIEFERANT", "ABC"}, {"MATNR", "SCHR8"}, {"MENGE", "5"}});
  TAltLeistung l;
  l.GEWERK = "SAN";
  l.LSTNR = "WC1";
  TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "SCHR8";
  e.MENGE = 2;
  auto lb = l.ToBytes();
  auto eb = e.ToBytes();
  struct Case {
    const char* what;
    const TTableDesc& desc;
    std::uint32_t recno;
    std::function<win16::LRESULT()> call;
    const char* request;
    const char* table;
  };
  const Case cases[] = {
      {"table open exclusively", kLEISTUNG, 0, [&] { return ReadAltLeistung(*ctx_, Span(lb)); }, "3078",
       "Tabelle LEISTUNG"},
      {"row locked", kBESTELL, 1, [&] { return AddBestellEintrag(*ctx_, Span(eb)); }, "3095", "Tabelle BESTELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value that no answer has, so the check below also fails if the request was never made.
    win16::LRESULT r = -1;
    std::string err = StderrWhileHeldElsewhere(Path(c.desc), c.recno, [&] { r = c.call(); });
    EXPECT_EQ(r, 0);
    // Both kinds must give the same reason, with the request and the table that were affected, in
    // a single line.
    EXPECT_NE(LineWith(err, {c.request, c.table, Path(c.desc) + ":", "gesperrt"}), "") << err;
  }
}

}  // namespace
}  // namespace synctest
