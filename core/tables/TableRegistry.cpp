// The structure of every table of the system: file name, directory key,
// fields in file order and index tags in order. These are the data format of
// the firm's files; change them only together with the upgrade path.
#include "core/tables/TableRegistry.h"

#include <cstddef>

namespace kelvo {
namespace {

// Number of entries of a field or tag list, as a descriptor stores it.
template <typename T, std::size_t N>
constexpr std::uint8_t CountOf(const T (&)[N]) {
  // The counts in a descriptor are one byte wide. Without this check a list of 256 entries would
  // be cast to 0 and one of 257 to 1, and the routines would silently see an almost empty
  // structure; here such a list stops the build instead.
  static_assert(N <= 255, "a descriptor counts at most 255 fields or tags");
  // N is taken from the array type, so adding or removing a row corrects the count by itself. The
  // parameter is a reference to an array, so a plain pointer, whose length is unknown, does not
  // compile here.
  return static_cast<std::uint8_t>(N);
}

// Each row is name, type, width and decimals. A numeric width includes the decimal point and the
// sign: N 11,2 holds 99999999.99 but only -9999999.99, and N 12,5 holds 999999.99999. DBF fixes
// the width of D at 8, L at 1 and M at 10 (the reference into the memo file). Field names may have
// at most ten characters, which LohnsatzEK uses up.
const TFieldDesc kOBJECTFields[] = {
    {"ID", 'C', 1, 0},
    {"LineID", 'N', 5, 0},
    {"Flags", 'C', 4, 0},
    {"PosNr", 'C', 15, 0},
    {"H_Ebene", 'N', 1, 0},
    {"Lief_Gew", 'C', 3, 0},
    {"Nummer", 'C', 15, 0},
    {"Kennzahl", 'C', 1, 0},
    {"Kurztext", 'C', 80, 0},
    {"ME", 'C', 5, 0},
    {"Menge", 'N', 12, 5},
    {"Zeit", 'N', 12, 3},
    {"LohnsatzEK", 'N', 9, 2},
    {"LohnSVK_0", 'N', 9, 2},
    {"LohnSVK_1", 'N', 9, 2},
    {"LohnSVK_2", 'N', 9, 2},
    {"LohnSVK_G", 'N', 9, 2},
    {"MatVK_0", 'N', 11, 2},
    {"MatVK_1", 'N', 11, 2},
    {"MatVK_2", 'N', 11, 2},
    {"MatEK", 'N', 11, 2},
    {"MatVK_G", 'N', 11, 2},
    {"GerEK", 'N', 11, 2},
    {"GerVK", 'N', 11, 2},
    {"RabattSatz", 'N', 12, 5},
    {"RabattWert", 'N', 11, 2},
    {"UStKz", 'C', 1, 0},
    {"CuKennZ", 'N', 3, 0},
    {"CuGewicht", 'N', 11, 3},
    {"CuPreis", 'N', 11, 3},
    {"LARMenge", 'N', 12, 5},
    {"SARMenge", 'N', 12, 5},
    {"Zusatz_1", 'C', 16, 0},
    {"Zusatz_2", 'C', 16, 0},
    {"LinkFields", 'N', 2, 0},
    {"TextData", 'M', 10, 0},
    {"AddData", 'M', 10, 0},
    {"Abschlag", 'M', 10, 0},
    {"L_Aufmass", 'M', 10, 0},
};

// Fields named as in DOKUMENT have the same type and width there, so their values can be carried
// over unchanged. NAME is the exception: 80 characters here, 8 in DOKUMENT. MAHNST has one digit
// and ends at 9.
const TFieldDesc kARLISTFields[] = {
    {"R_NUMMER", 'C', 15, 0},
    {"TYP", 'C', 15, 0},
    {"ABSCHLAG", 'N', 3, 0},
    {"NAME", 'C', 80, 0},
    {"BETREFF", 'C', 80, 0},
    {"DATUM", 'D', 8, 0},
    {"FAELLIG", 'D', 8, 0},
    {"BETRAG", 'N', 11, 2},
    {"MWST", 'N', 11, 2},
    {"BEZAHLUNG", 'N', 11, 2},
    {"RECHBEZ", 'L', 1, 0},
    {"MAHNST", 'N', 1, 0},
    {"MAHNDAT", 'D', 8, 0},
    {"SKONTOGEW", 'N', 11, 2},
    {"SKONTOIST", 'N', 11, 2},
    {"SKONTOBIS", 'D', 8, 0},
    {"MINDERUNG", 'N', 11, 2},
    {"EINBEHALT", 'N', 11, 2},
    {"EINBEHBIS", 'D', 8, 0},
    {"ISEURO", 'L', 1, 0},
};

const TFieldDesc kADRESSENFields[] = {
    {"KU_NR", 'C', 5, 0},
    {"SUCH", 'C', 15, 0},
    {"FA_TITEL", 'C', 40, 0},
    {"NAME", 'C', 40, 0},
    {"NAME2", 'C', 40, 0},
    {"STRASSE", 'C', 40, 0},
    {"PLZ", 'C', 9, 0},
    {"ORT", 'C', 40, 0},
    {"TEL", 'C', 20, 0},
    {"FAX", 'C', 20, 0},
    {"FUNK_PRIV", 'C', 20, 0},
    {"KONTO", 'C', 10, 0},
    {"BLZ", 'C', 8, 0},
    {"BANK", 'C', 27, 0},
    {"HERRFRAU", 'C', 4, 0},
    {"ANSPRECH", 'C', 30, 0},
    {"BRANCHE", 'C', 20, 0},
    {"RABATT", 'N', 5, 2},
    {"SKONTO", 'N', 5, 2},
    {"PREISGRP", 'C', 2, 0},
    {"LASTRECH", 'C', 8, 0},
    {"LASTRDATE", 'D', 8, 0},
    {"UMSATZ", 'N', 10, 2},
    {"OFFEN", 'N', 10, 2},
    {"ART", 'C', 12, 0},
    {"KM", 'N', 4, 0},
    {"ZUSATZ_1", 'C', 30, 0},
    {"ZUSATZ_2", 'C', 30, 0},
    {"ZUSATZ_3", 'C', 30, 0},
    {"ZUSATZ_4", 'C', 30, 0},
    {"RECHANSCHR", 'C', 5, 0},
    {"EMAIL", 'C', 50, 0},
    {"WWW", 'C', 50, 0},
    {"EIGENKDNR", 'C', 18, 0},
    {"FAELLIG", 'C', 3, 0},
    {"AENDERDAT", 'D', 8, 0},
    {"BEMERKUNG", 'M', 10, 0},
};
// Position matters: the first tag is order 1, which OpenTable selects, and callers that choose an
// order by number count in this sequence. By its description, OpenTable notices a changed list
// from the first key or a missing last tag, so a tag inserted in the middle is not noticed on
// opening while the last one exists. The text keys are in upper case, so a search value must be
// too: "mei" does not find the key "MEI". SAENDER is keyed on the date itself and needs a date
// value.
const TTagDesc kADRESSENTags[] = {
    {"SNR", "UPPER(KU_NR)", true, ".not.deleted()"},
    {"SSUCH", "UPPER(SUCH)", false, ".not.deleted()"},
    {"SFA_TITEL", "UPPER(FA_TITEL)", false, ".not.deleted()"},
    {"SNAME", "UPPER(NAME)", false, ".not.deleted()"},
    {"SPLZ", "UPPER(PLZ)", false, ".not.deleted()"},
    {"SORT", "UPPER(ORT)", false, ".not.deleted()"},
    {"SAENDER", "AENDERDAT", false, ".not.deleted()"},
    {"QNR", "UPPER(KU_NR)", false, ""},
    {"QSUCH", "UPPER(SUCH)", false, ""},
    {"QPLZ", "UPPER(PLZ)", false, ""},
    {"QORT", "UPPER(ORT)", false, ""},
    {"QTEL", "UPPER(TEL)", false, ""},
    {"QBRANCHE", "UPPER(BRANCHE)", false, ""},
    {"QART", "UPPER(ART)", false, ""},
};

// The FELD columns have equal widths, so a value can move from one to another without being cut.
// NR is as wide as ADRESSEN.KU_NR.
const TFieldDesc kADR_INFOFields[] = {
    {"NR", 'C', 5, 0},
    {"FELD1", 'C', 30, 0},
    {"FELD2", 'C', 30, 0},
    {"FELD3", 'C', 30, 0},
    {"FELD4", 'C', 30, 0},
    {"FELD5", 'C', 30, 0},
    {"FELD6", 'C', 30, 0},
    {"FELD7", 'C', 30, 0},
    {"FELD8", 'C', 30, 0},
    {"FELD9", 'C', 30, 0},
    {"FELD10", 'C', 30, 0},
};
// Order 1 sorts by FELD1, not by number. To find the record for a number, switch to QNR first; a
// number searched in order 1 would be compared with the text of FELD1.
const TTagDesc kADR_INFOTags[] = {
    {"SFELD1", "UPPER(FELD1)", false, ".not.deleted()"},
    {"QNR", "UPPER(NR)", false, ""},
};

// ZEIT is text, so times sort correctly as strings only when written with leading zeros: "9:00"
// comes after "10:00", "09:00" before it.
const TFieldDesc kTERMINFields[] = {
    {"DATUM", 'D', 8, 0},
    {"ZEIT", 'C', 9, 0},
    {"KUNDE", 'C', 5, 0},
    {"KURZTEXT", 'C', 40, 0},
    {"LANGTEXT", 'M', 10, 0},
};
// SDATUM orders by day alone. ZEIT is not part of the key, so the index does not put the entries
// of one day in order of time.
const TTagDesc kTERMINTags[] = {
    {"SDATUM", "DATUM", false, ".not.deleted()"},
    {"SKUNDE", "UPPER(KUNDE)", false, ".not.deleted()"},
    {"QDATUM", "DATUM", false, ""},
    {"QKUNDE", "UPPER(KUNDE)", false, ""},
};

// Two memo fields share the one memo file of the table. NR is text of three characters and sorts
// from left to right: "10" comes before "2", while "002" comes before "010".
const TFieldDesc kFLOSKELFields[] = {
    {"NR", 'C', 3, 0},
    {"DOKTYP", 'C', 1, 0},
    {"BEZ", 'C', 50, 0},
    {"TXDATA", 'M', 10, 0},
    {"TXFIELDS", 'M', 10, 0},
};
// QDOKTYP has a key of one character, so many records can share it; within one DOKTYP the key
// gives no further order by NR.
const TTagDesc kFLOSKELTags[] = {
    {"SNR", "UPPER(NR)", true, ".not.deleted()"},
    {"QDOKTYP", "UPPER(DOKTYP)", false, ""},
};

// NR has the three characters of MATERIAL.LIEFERANT and BESTELL.LIEFERANT, and ADRNR the five of
// ADRESSEN.KU_NR. NAME is ten characters wider than ADRESSEN.NAME, so copying back can cut it.
const TFieldDesc kLIEFERERFields[] = {
    {"NR", 'C', 3, 0},
    {"ADRNR", 'C', 5, 0},
    {"NAME", 'C', 50, 0},
    {"KDNR", 'C', 18, 0},
};
// This single tag is both the first and the last of the list, so the two index checks of OpenTable
// look at the same entry.
const TTagDesc kLIEFERERTags[] = {
    {"SNR", "UPPER(NR)", true, ".not.deleted()"},
};

// The amounts come in pairs, a field and its EU twin with the same width and decimals, as MATEK
// and EUMATEK; change both together. The N 9,2 amounts end at 999999.99, the N 7,2 rates at
// 9999.99. USTKZ is a number here and in LEISTUNG but one character in OBJECT, so copying between
// them needs a conversion.
const TFieldDesc kMATERIALFields[] = {
    {"LIEFERANT", 'C', 3, 0},
    {"MATNR", 'C', 15, 0},
    {"KZ", 'C', 1, 0},
    {"SUCH", 'C', 15, 0},
    {"KURZTEXT", 'C', 80, 0},
    {"ME", 'C', 5, 0},
    {"MATEK", 'N', 9, 2},
    {"EUMATEK", 'N', 9, 2},
    {"MATVK1", 'N', 9, 2},
    {"EUMATVK1", 'N', 9, 2},
    {"MATVK2", 'N', 9, 2},
    {"EUMATVK2", 'N', 9, 2},
    {"MATVK3", 'N', 9, 2},
    {"EUMATVK3", 'N', 9, 2},
    {"ZEIT", 'N', 9, 2},
    {"LOHNSATZEK", 'N', 7, 2},
    {"EULOHNSEK", 'N', 7, 2},
    {"LOHNSATZ1", 'N', 7, 2},
    {"EULOHNS1", 'N', 7, 2},
    {"LOHNSATZ2", 'N', 7, 2},
    {"EULOHNS2", 'N', 7, 2},
    {"LOHNSATZ3", 'N', 7, 2},
    {"EULOHNS3", 'N', 7, 2},
    {"ALTLIEF1", 'C', 3, 0},
    {"ALTLIEF2", 'C', 3, 0},
    {"ALTMATNR1", 'C', 15, 0},
    {"ALTMATNR2", 'C', 15, 0},
    {"ALTKZ1", 'C', 1, 0},
    {"ALTKZ2", 'C', 1, 0},
    {"CUKENNZ", 'N', 3, 0},
    {"CUGEWICHT", 'N', 7, 2},
    {"VERPEINH", 'C', 10, 0},
    {"MEJEVERP", 'N', 8, 2},
    {"PREISEINH", 'N', 1, 0},
    {"RABGR", 'C', 4, 0},
    {"WG", 'C', 4, 0},
    {"EANNR", 'C', 15, 0},
    {"ERLOESKTO", 'C', 7, 0},
    {"USTKZ", 'N', 3, 0},
    {"INLAGER", 'L', 1, 0},
    {"TXDATA", 'M', 10, 0},
};
// Orders 6 to 10 repeat the keys of orders 1 to 5 in the same sequence, with INLAGER added to the
// condition: SSUCH is 2 and SLASUCH is 7. Keep both groups parallel. The joined keys rely on the
// fixed field widths, blanks included: LIEFERANT+MATNR+KZ has 3+15+1 = 19 characters, so a search
// value must pad LIEFERANT to 3 and MATNR to 15 before the next part. SBEZ uses 40 of the 80
// characters of KURZTEXT, so texts that differ only after that have equal keys.
const TTagDesc kMATERIALTags[] = {
    {"SNR", "UPPER(LIEFERANT+MATNR+KZ)", true, ".not.deleted()"},
    {"SSUCH", "UPPER(SUCH+LIEFERANT+MATNR+KZ)", false, ".not.deleted()"},
    {"SBEZ", "UPPER(LEFT(KURZTEXT, 40))", false, ".not.deleted()"},
    {"SNR1", "UPPER(MATNR+KZ+LIEFERANT)", false, ".not.deleted()"},
    {"SDRAV", "UPPER(LIEFERANT+ALTMATNR1)", false, ".not.deleted()"},
    {"SLANR", "UPPER(LIEFERANT+MATNR+KZ)", true, ".not.deleted().and.INLAGER"},
    {"SLASUCH", "UPPER(SUCH+LIEFERANT+MATNR+KZ)", false, ".not.deleted().and.INLAGER"},
    {"SLABEZ", "UPPER(LEFT(KURZTEXT, 40))", false, ".not.deleted().and.INLAGER"},
    {"SLANR1", "UPPER(MATNR+KZ+LIEFERANT)", false, ".not.deleted().and.INLAGER"},
    {"SLADRAV", "UPPER(LIEFERANT+ALTMATNR1)", false, ".not.deleted().and.INLAGER"},
    {"SEANNR", "UPPER(EANNR+LIEFERANT)", false, ".not.deleted()"},
    {"QLIEF", "UPPER(LIEFERANT)", false, ""},
    {"QSUCH", "UPPER(SUCH)", false, ""},
    {"QWG", "UPPER(WG)", false, ""},
    {"QRABGR", "UPPER(RABGR)", false, ""},
};

// The price and rate fields shared with MATERIAL have the same widths and the same EU pairs; GEREK
// and GERVK are added with their twins. GEWERK has the width of GEWERK.NR.
const TFieldDesc kLEISTUNGFields[] = {
    {"GEWERK", 'C', 3, 0},
    {"LSTNR", 'C', 15, 0},
    {"SUCH", 'C', 15, 0},
    {"KURZTEXT", 'C', 80, 0},
    {"ME", 'C', 5, 0},
    {"MATEK", 'N', 9, 2},
    {"EUMATEK", 'N', 9, 2},
    {"MATVK1", 'N', 9, 2},
    {"EUMATVK1", 'N', 9, 2},
    {"MATVK2", 'N', 9, 2},
    {"EUMATVK2", 'N', 9, 2},
    {"MATVK3", 'N', 9, 2},
    {"EUMATVK3", 'N', 9, 2},
    {"ZEIT", 'N', 9, 2},
    {"LOHNSATZEK", 'N', 7, 2},
    {"EULOHNSEK", 'N', 7, 2},
    {"LOHNSATZ1", 'N', 7, 2},
    {"EULOHNS1", 'N', 7, 2},
    {"LOHNSATZ2", 'N', 7, 2},
    {"EULOHNS2", 'N', 7, 2},
    {"LOHNSATZ3", 'N', 7, 2},
    {"EULOHNS3", 'N', 7, 2},
    {"GEREK", 'N', 9, 2},
    {"EUGEREK", 'N', 9, 2},
    {"GERVK", 'N', 9, 2},
    {"EUGERVK", 'N', 9, 2},
    {"ERLOESKTO", 'C', 7, 0},
    {"USTKZ", 'N', 3, 0},
    {"TXDATA", 'M', 10, 0},
};
// GEWERK+LSTNR makes a key of 3+15 = 18 characters. GEWERK "E" with LSTNR "100" gives "E", two
// blanks, then "100" filled up to 15; leaving out the two blanks would miss the record.
const TTagDesc kLEISTUNGTags[] = {
    {"SNR", "UPPER(GEWERK+LSTNR)", true, ".not.deleted()"},
    {"SSUCH", "UPPER(SUCH+GEWERK+LSTNR)", false, ".not.deleted()"},
    {"SBEZ", "UPPER(LEFT(KURZTEXT, 40))", false, ".not.deleted()"},
    {"QSUCH", "UPPER(SUCH)", false, ""},
};

// A change to the width of NR must also be made in LEISTUNG.GEWERK, which is the first part of the
// keys SNR and, after SUCH, of SSUCH there.
const TFieldDesc kGEWERKFields[] = {
    {"NR", 'C', 3, 0},
    {"BEZ", 'C', 50, 0},
};
// NR is compared as upper-case text, so "e1" and "E1" are the same key.
const TTagDesc kGEWERKTags[] = {
    {"SNR", "UPPER(NR)", true, ".not.deleted()"},
};

// One table holds two kinds of record, told apart by ID: "J" and the others, which share JUMBONR.
// POSNR ends at 999. CUGEWICHT has three decimals in seven characters and ends at 999.999, while
// MATERIAL.CUGEWICHT has two and reaches 9999.99; a weight of 1234.50 fits there but not here.
const TFieldDesc kJUMBOFields[] = {
    {"ID", 'C', 1, 0},
    {"JUMBONR", 'C', 15, 0},
    {"POSNR", 'N', 3, 0},
    {"GEW_LIEF", 'C', 3, 0},
    {"ARTNR", 'C', 15, 0},
    {"SUCH", 'C', 15, 0},
    {"KURZTEXT", 'C', 80, 0},
    {"MENGE", 'N', 12, 3},
    {"EINMALIG", 'L', 1, 0},
    {"ME", 'C', 5, 0},
    {"MATEK", 'N', 9, 2},
    {"EUMATEK", 'N', 9, 2},
    {"MATVK1", 'N', 9, 2},
    {"EUMATVK1", 'N', 9, 2},
    {"MATVK2", 'N', 9, 2},
    {"EUMATVK2", 'N', 9, 2},
    {"MATVK3", 'N', 9, 2},
    {"EUMATVK3", 'N', 9, 2},
    {"ZEIT", 'N', 9, 2},
    {"LOHNSATZEK", 'N', 7, 2},
    {"EULOHNSEK", 'N', 7, 2},
    {"LOHNSATZ1", 'N', 7, 2},
    {"EULOHNS1", 'N', 7, 2},
    {"LOHNSATZ2", 'N', 7, 2},
    {"EULOHNS2", 'N', 7, 2},
    {"LOHNSATZ3", 'N', 7, 2},
    {"EULOHNS3", 'N', 7, 2},
    {"GEREK", 'N', 9, 2},
    {"EUGEREK", 'N', 9, 2},
    {"GERVK", 'N', 9, 2},
    {"EUGERVK", 'N', 9, 2},
    {"CUKENNZ", 'N', 3, 0},
    {"CUGEWICHT", 'N', 7, 3},
    {"INDIV", 'L', 1, 0},
    {"ERLOESKTO", 'C', 7, 0},
    {"TXDATA", 'M', 10, 0},
};
// The conditions split the table by ID: SNR, SSUCH and SBEZ hold the "J" records, SNRMAT the "M"
// records, and SPOSNR the records other than "J". The key of SPOSNR is POSNR alone, so records of
// different JUMBONR are mixed in it. SEXPORT keeps them together: for records other than "J" it
// appends POSNR as three characters filled with blanks on the left, so 2 (two blanks and "2")
// sorts before 10 (one blank and "10").
const TTagDesc kJUMBOTags[] = {
    {"SNR", "UPPER(JUMBONR)", false, ".not.deleted().and.(ID=\"J\")"},
    {"SSUCH", "UPPER(SUCH+JUMBONR)", false, ".not.deleted().and.(ID=\"J\")"},
    {"SBEZ", "UPPER(LEFT(KURZTEXT,40))", false, ".not.deleted().and.(ID=\"J\")"},
    {"SPOSNR", "POSNR", false, ".not.(deleted().or.(ID=\"J\"))"},
    {"SNRMAT", "UPPER(JUMBONR)", false, ".not.deleted().and.(ID=\"M\")"},
    {"SEXPORT", "UPPER(JUMBONR)+IF(ID<>\"J\",STR(POSNR,3,0),\"\")", false, ".not.deleted()"},
    {"QNR", "UPPER(JUMBONR)", false, ""},
    {"QSUCH", "UPPER(SUCH)", false, ""},
};

// LIEF_MATNR has 19 characters, exactly the length of LIEFERANT+MATNR+KZ in MATERIAL (3+15+1). If
// one of those widths changes, this field and its keys must follow, or the values no longer line
// up.
const TFieldDesc kLAGERFields[] = {
    {"LIEF_MATNR", 'C', 19, 0},
    {"LAGERNR", 'C', 3, 0},
    {"BESTAND", 'N', 9, 2},
    {"ABGANG", 'N', 9, 2},
    {"MINBEST", 'N', 9, 2},
    {"BESTWERT", 'N', 9, 2},
    {"LETZTEREK", 'N', 9, 2},
    {"ZUGANGDAT", 'D', 8, 0},
};
const TTagDesc kLAGERTags[] = {
    {"SLAGERNR", "UPPER(LAGERNR)", false, ".not.deleted().and..not.(LAGERNR=\"000\")"},
    {"SMAT", "UPPER(LIEF_MATNR)", false, ".not.deleted().and..not.(LAGERNR=\"000\")"},
    {"SLAGERMAT", "UPPER(LAGERNR+LIEF_MATNR)", false, ".not.deleted().and..not.(LAGERNR=\"000\")"},
    {"SMATLAGER", "UPPER(LIEF_MATNR+LAGERNR)", false, ".not.deleted().and..not.(LAGERNR=\"000\")"},
    {"SGESMAT", "UPPER(LIEF_MATNR)", false, ".not.deleted().and.(LAGERNR=\"000\")"},
    {"QLAGERNR", "UPPER(LAGERNR)", false, ""},
    {"QMAT", "UPPER(LIEF_MATNR)", false, ""},
    {"QBESTAND", "BESTAND", false, ""},
    {"QABGANG", "ABGANG", false, ""},
    {"QMINBEST", "BESTAND-MINBEST", false, ""},
    {"QBESTWERT", "BESTAND*BESTWERT", false, ""},
};

// NR is as wide as LAGER.LAGERNR. The structure equals that of GEWERK, but the two tables are
// described separately and can change independently.
const TFieldDesc kLAORTFields[] = {
    {"NR", 'C', 3, 0},
    {"BEZ", 'C', 50, 0},
};
// Sorts as text: "2" comes after "10" unless the numbers are written with leading zeros.
const TTagDesc kLAORTTags[] = {
    {"SNR", "UPPER(NR)", true, ".not.deleted()"},
};

// LIEFERANT and MATNR have the widths of the MATERIAL fields, but there is no KZ: materials that
// differ only in KZ cannot be told apart here.
const TFieldDesc kBESTELLFields[] = {
    {"LIEFERANT", 'C', 3, 0},
    {"MATNR", 'C', 15, 0},
    {"MENGE", 'N', 9, 2},
    {"USEVERP", 'L', 1, 0},
};
// The key has 3+15 = 18 characters, one fewer than SNR of MATERIAL. A MATERIAL key must be cut to
// its first 18 characters before it is searched here.
const TTagDesc kBESTELLTags[] = {
    {"SMAT", "UPPER(LIEFERANT+MATNR)", true, ".not.deleted()"},
    {"QLIEFERANT", "UPPER(LIEFERANT)", false, ""},
};

// Records of several kinds share this table, and ID says which kind one is; the tag conditions
// depend on its values. A document is named by ID and NAME together, and BEZUGID and BEZUGNAME
// have the same widths so that they can hold such a pair. EURODIFF, with four characters and two
// decimals, ends at 9.99.
const TFieldDesc kDOKUMENTFields[] = {
    {"ID", 'C', 1, 0},
    {"NAME", 'C', 8, 0},
    {"PROJNAME", 'C', 8, 0},
    {"BEZUGID", 'C', 1, 0},
    {"BEZUGNAME", 'C', 8, 0},
    {"KUNDE", 'C', 8, 0},
    {"TYPUNDNR", 'C', 80, 0},
    {"BETREFF", 'C', 80, 0},
    {"DATUM", 'D', 8, 0},
    {"BETRAG", 'N', 11, 2},
    {"MWST", 'N', 11, 2},
    {"FAELLIG", 'D', 8, 0},
    {"BEZAHLUNG", 'N', 11, 2},
    {"RECHBEZ", 'L', 1, 0},
    {"MAHNST", 'N', 1, 0},
    {"MAHNDAT", 'D', 8, 0},
    {"KONTONR", 'C', 7, 0},
    {"KST", 'C', 7, 0},
    {"SKONTOGEW", 'N', 11, 2},
    {"SKONTOIST", 'N', 11, 2},
    {"SKONTOBIS", 'D', 8, 0},
    {"MINDERUNG", 'N', 11, 2},
    {"EINBEHALT", 'N', 11, 2},
    {"EINBEHBIS", 'D', 8, 0},
    {"QAV", 'L', 1, 0},
    {"FREMD", 'L', 1, 0},
    {"DONTMAHN", 'L', 1, 0},
    {"LABUCHDAT", 'D', 8, 0},
    {"BESTELLDAT", 'D', 8, 0},
    {"LOHNEK", 'N', 11, 2},
    {"MATEK", 'N', 11, 2},
    {"GEREK", 'N', 11, 2},
    {"LOHNEKIST", 'N', 11, 2},
    {"MATEKIST", 'N', 11, 2},
    {"GEREKIST", 'N', 11, 2},
    {"SONSTEKIST", 'N', 11, 2},
    {"MAHNGEB", 'N', 9, 2},
    {"ISEURO", 'L', 1, 0},
    {"EURODIFF", 'N', 4, 2},
    {"LASTZAHL", 'D', 8, 0},
    {"AENDERDAT", 'D', 8, 0},
    {"BEMERKUNG", 'M', 10, 0},
};
// Tags with a common prefix share one condition and differ in the key, so a changed condition must
// be changed in the whole group. The ID "3" groups overlap: SRAE holds them all, SRNG leaves out
// FREMD, SRAD needs a FAELLIG date, and SRAB also needs an open rest of at least 0.01. With BETRAG
// 1000, BEZAHLUNG 950 and SKONTOIST 30 the rest is 20 and the record is in SRAB; a MINDERUNG of 20
// makes it 0 and takes it out. EINBEHALT is not subtracted. SDATUM is keyed on the text of DTOS
// ("20240315"), but QDATUM on a date, so their search values differ in type.
const TTagDesc kDOKUMENTTags[] = {
    {"SIDNAME", "UPPER(ID+NAME)", false, ".not.deleted()"},
    {"SDATUM", "DTOS(DATUM)", false, ".not.deleted()"},
    {"SPRJNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"0\")"},
    {"SPRJKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"0\")"},
    {"SPRJBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"0\")"},
    {"SPRJDATUM", "DATUM", false, ".not.deleted().and.(ID=\"0\")"},
    {"SPRBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"0\")"},
    {"SANGNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"1\")"},
    {"SANGKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"1\")"},
    {"SANGBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"1\")"},
    {"SANGDATUM", "DATUM", false, ".not.deleted().and.(ID=\"1\")"},
    {"SANGBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"1\")"},
    {"SBSTNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"2\")"},
    {"SBSTKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"2\")"},
    {"SBSTBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"2\")"},
    {"SBSTDATUM", "DATUM", false, ".not.deleted().and.(ID=\"2\")"},
    {"SBSTBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"2\")"},
    {"SRNGNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"3\").and..not.FREMD"},
    {"SRNGKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"3\").and..not.FREMD"},
    {"SRNGBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"3\").and..not.FREMD"},
    {"SRNGDATUM", "DATUM", false, ".not.deleted().and.(ID=\"3\").and..not.FREMD"},
    {"SRNGBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"3\").and..not.FREMD"},
    {"SBNGNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"4\")"},
    {"SBNGKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"4\")"},
    {"SBNGBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"4\")"},
    {"SBNGDATUM", "DATUM", false, ".not.deleted().and.(ID=\"4\")"},
    {"SBNGBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"4\")"},
    {"SRAENAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"3\")"},
    {"SRAEKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"3\")"},
    {"SRAEBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"3\")"},
    {"SRAEDATUM", "DATUM", false, ".not.deleted().and.(ID=\"3\")"},
    {"SRAEBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"3\")"},
    {"SRABNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)"},
    {"SRABKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)"},
    {"SRABBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)"},
    {"SRABDATUM", "DATUM", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)"},
    {"SRABBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)"},
    {"SRADNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)"},
    {"SRADKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)"},
    {"SRADBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)"},
    {"SRADDATUM", "DATUM", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)"},
    {"SRADBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)"},
    {"SNKNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"6\")"},
    {"SNKKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"6\")"},
    {"SNKBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"6\")"},
    {"SNKDATUM", "DATUM", false, ".not.deleted().and.(ID=\"6\")"},
    {"SNKBETRAG", "BETRAG", false, ".not.deleted().and.(ID=\"6\")"},
    {"STXTNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"G\")"},
    {"STXTKUNDE", "UPPER(KUNDE)", false, ".not.deleted().and.(ID=\"G\")"},
    {"STXTBETR", "UPPER(LEFT(BETREFF,40))", false, ".not.deleted().and.(ID=\"G\")"},
    {"STXTDATUM", "DATUM", false, ".not.deleted().and.(ID=\"G\")"},
    {"SQAVNAME", "UPPER(NAME)", false, ".not.deleted().and.(ID=\"3\").and.QAV"},
    {"QBEZUG", "UPPER(BEZUGID+BEZUGNAME)", false, ""},
    {"QKUNDE", "UPPER(KUNDE)", false, ""},
    {"QDATUM", "DATUM", false, ""},
    {"QRECHBEZ", "RECHBEZ", false, ""},
    {"QEINBEHALT", "EINBEHALT", false, ""},
    {"QOFFEN", "BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG", false, ""},
    {"QKONTONR", "UPPER(KONTONR)", false, ""},
    {"QKST", "UPPER(KST)", false, ""},
    {"QMAHNDAT", "MAHNDAT", false, ""},
    {"QPROJEKT", "UPPER(PROJNAME)", false, ""},
};

// NR and DOKUMENT.KONTONR and DOKUMENT.KST have the same width of seven characters. ID separates
// the kinds of record, so the same NR can stand under more than one ID.
const TFieldDesc kKONTOFields[] = {
    {"ID", 'C', 1, 0},
    {"NR", 'C', 7, 0},
    {"BEZ", 'C', 50, 0},
};
// SKONTO takes every ID except "2" and so covers SERLOES and SKOSTEN together; a new ID value
// would appear there at once. A number that exists under both "0" and "1" is found twice in
// SKONTO, so the caller must look at ID to tell which one it has.
const TTagDesc kKONTOTags[] = {
    {"SERLOES", "UPPER(NR)", false, ".not.deleted().and.(ID=\"0\")"},
    {"SKOSTEN", "UPPER(NR)", false, ".not.deleted().and.(ID=\"1\")"},
    {"SKST", "UPPER(NR)", false, ".not.deleted().and.(ID=\"2\")"},
    {"SKONTO", "UPPER(NR)", false, ".not.deleted().and.(ID<>\"2\")"},
};

}  // namespace

// There is no tag list: TagCount and Tags are left out and take their defaults from TTableDesc.
// C++ requires the named members in the order of their declaration, so they cannot be rearranged
// here. FieldCount and Fields must name the same array; a count from a longer one would lead the
// routines past its end.
const TTableDesc kOBJECT = {
    .Name = "OBJECT",
    .IniKey = "DIR_DATEN",
    .DefaultDir = "\\DATEN",
    .TableType = 6,
    .FieldCount = CountOf(kOBJECTFields),
    .Fields = kOBJECTFields,
    .HasMemo = true,
    .HasFullText = false,
};

// The directory is the base directory with the value of IniKey, or else DefaultDir, put directly
// behind it: "C:\KELVOWIN" and "\DATEN" give "C:\KELVOWIN\DATEN". This is why DefaultDir begins
// with a backslash.
const TTableDesc kARLIST = {
    .Name = "ARLIST",
    .IniKey = "DIR_DATEN",
    .DefaultDir = "\\DATEN",
    .TableType = 6,
    .FieldCount = CountOf(kARLISTFields),
    .Fields = kARLISTFields,
    .HasMemo = false,
    .HasFullText = false,
};

// HasFullText makes a missing full-text file a reason to reorganise on opening, provided the
// caller passes a TFts. The fields that go into the text are looked up through Name, so a new name
// here must also be known to FullTextFields.
const TTableDesc kADRESSEN = {
    .Name = "ADRESSEN",
    .IniKey = "DIR_ADR",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kADRESSENFields),
    .TagCount = CountOf(kADRESSENTags),
    .Fields = kADRESSENFields,
    .Tags = kADRESSENTags,
    .HasMemo = true,
    .HasFullText = true,
};

// Uses the same IniKey as ADRESSEN, so one INI entry moves both tables together.
const TTableDesc kADR_INFO = {
    .Name = "ADR_INFO",
    .IniKey = "DIR_ADR",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kADR_INFOFields),
    .TagCount = CountOf(kADR_INFOTags),
    .Fields = kADR_INFOFields,
    .Tags = kADR_INFOTags,
    .HasMemo = false,
    .HasFullText = false,
};

// Has an INI key of its own although its default directory is that of DOKUMENT, so it can be moved
// separately.
const TTableDesc kTERMIN = {
    .Name = "TERMIN",
    .IniKey = "DIR_TERMIN",
    .DefaultDir = "\\DATEN",
    .TableType = 6,
    .FieldCount = CountOf(kTERMINFields),
    .TagCount = CountOf(kTERMINTags),
    .Fields = kTERMINFields,
    .Tags = kTERMINTags,
    .HasMemo = true,
    .HasFullText = false,
};

// HasMemo must be true as soon as the field list has an M field, because CreateTable makes the
// memo file along with the data file; here TXDATA and TXFIELDS need it.
const TTableDesc kFLOSKEL = {
    .Name = "FLOSKEL",
    .IniKey = "DIR_FLO",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kFLOSKELFields),
    .TagCount = CountOf(kFLOSKELTags),
    .Fields = kFLOSKELFields,
    .Tags = kFLOSKELTags,
    .HasMemo = true,
    .HasFullText = false,
};

// DIR_MAT is shared with MATERIAL, LAGER, LAORT and BESTELL; changing that INI entry moves the
// five tables at once, so their files must be moved together.
const TTableDesc kLIEFERER = {
    .Name = "LIEFERER",
    .IniKey = "DIR_MAT",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kLIEFERERFields),
    .TagCount = CountOf(kLIEFERERTags),
    .Fields = kLIEFERERFields,
    .Tags = kLIEFERERTags,
    .HasMemo = false,
    .HasFullText = false,
};

// Both memo and full text are in use, so a reorganisation builds the full-text file as well as the
// 15 tags. If the full text fails, the tags are still built.
const TTableDesc kMATERIAL = {
    .Name = "MATERIAL",
    .IniKey = "DIR_MAT",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kMATERIALFields),
    .TagCount = CountOf(kMATERIALTags),
    .Fields = kMATERIALFields,
    .Tags = kMATERIALTags,
    .HasMemo = true,
    .HasFullText = true,
};

// DIR_STA also places GEWERK, which keeps the two tables in one directory.
const TTableDesc kLEISTUNG = {
    .Name = "LEISTUNG",
    .IniKey = "DIR_STA",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kLEISTUNGFields),
    .TagCount = CountOf(kLEISTUNGTags),
    .Fields = kLEISTUNGFields,
    .Tags = kLEISTUNGTags,
    .HasMemo = true,
    .HasFullText = true,
};

// A new field belongs at the end of the field list and needs nothing here, since the count
// follows; OpenTable then finds fewer fields in the file and upgrades it.
const TTableDesc kGEWERK = {
    .Name = "GEWERK",
    .IniKey = "DIR_STA",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kGEWERKFields),
    .TagCount = CountOf(kGEWERKTags),
    .Fields = kGEWERKFields,
    .Tags = kGEWERKTags,
    .HasMemo = false,
    .HasFullText = false,
};

// The only table with the key DIR_JUM, so its directory can change without touching the others.
const TTableDesc kJUMBO = {
    .Name = "JUMBO",
    .IniKey = "DIR_JUM",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kJUMBOFields),
    .TagCount = CountOf(kJUMBOTags),
    .Fields = kJUMBOFields,
    .Tags = kJUMBOTags,
    .HasMemo = true,
    .HasFullText = true,
};

// With no M field and no full text, its maintenance concerns the data file and the index tags
// alone.
const TTableDesc kLAGER = {
    .Name = "LAGER",
    .IniKey = "DIR_MAT",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kLAGERFields),
    .TagCount = CountOf(kLAGERTags),
    .Fields = kLAGERFields,
    .Tags = kLAGERTags,
    .HasMemo = false,
    .HasFullText = false,
};

// Name, field list and tag list must belong together; the compiler accepts the arrays of GEWERK
// here as well, as both have the same types.
const TTableDesc kLAORT = {
    .Name = "LAORT",
    .IniKey = "DIR_MAT",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kLAORTFields),
    .TagCount = CountOf(kLAORTTags),
    .Fields = kLAORTFields,
    .Tags = kLAORTTags,
    .HasMemo = false,
    .HasFullText = false,
};

// Widening a field without adding one does not change the field count, so by its description
// OpenTable does not start an upgrade for it; UpgradeTable does recognise the narrower field.
const TTableDesc kBESTELL = {
    .Name = "BESTELL",
    .IniKey = "DIR_MAT",
    .DefaultDir = "\\QUELM",
    .TableType = 6,
    .FieldCount = CountOf(kBESTELLFields),
    .TagCount = CountOf(kBESTELLTags),
    .Fields = kBESTELLFields,
    .Tags = kBESTELLTags,
    .HasMemo = false,
    .HasFullText = false,
};

// The largest descriptor, with 42 fields and 62 tags. Every tag is built anew in a reorganisation,
// during which the table is held exclusively and other programs cannot open it.
const TTableDesc kDOKUMENT = {
    .Name = "DOKUMENT",
    .IniKey = "DIR_DATEN",
    .DefaultDir = "\\DATEN",
    .TableType = 6,
    .FieldCount = CountOf(kDOKUMENTFields),
    .TagCount = CountOf(kDOKUMENTTags),
    .Fields = kDOKUMENTFields,
    .Tags = kDOKUMENTTags,
    .HasMemo = true,
    .HasFullText = true,
};

// Shares DIR_DATEN with DOKUMENT, OBJECT and ARLIST, so the accounts stay beside the documents
// that carry their numbers.
const TTableDesc kKONTO = {
    .Name = "KONTO",
    .IniKey = "DIR_DATEN",
    .DefaultDir = "\\DATEN",
    .TableType = 6,
    .FieldCount = CountOf(kKONTOFields),
    .TagCount = CountOf(kKONTOTags),
    .Fields = kKONTOFields,
    .Tags = kKONTOTags,
    .HasMemo = false,
    .HasFullText = false,
};

}  // namespace kelvo
