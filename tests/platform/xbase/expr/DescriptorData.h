/*
 * Supplies one shared, read-only list of sixteen table layouts, built on the first call and handed
 * out by reference after that. Each table nests its fields and its tags, and each tag carries both
 * the text to compile and the result expected of it, so a test can walk the list without knowing
 * the tables. Field order matters, because a record is laid out by adding up the widths behind a
 * one-byte deletion mark. Tag expressions name fields of their own table. Nothing is checked while
 * the list is built: a wrong name or width shows up when an expression is compiled or evaluated
 * against it.
 */
#pragma once
// The structure of every table of the system: fields, key expressions and
// conditions, as the table registry creates them. Kept here as plain data so
// that the expression tests do not depend on the layers above the engine.
#include <vector>

namespace xb_test {

// One column of a table. The entries below fill the members by position, as in {"MENGE", 'N', 12,
// 3}, so the order of the members is part of the data format. Width and dec are both int, so
// exchanging them would still compile and silently change every numeric field.
struct FieldSpec {
  // Unique within one table but not across tables, and the same name can have another width
  // elsewhere: NAME is 80 wide in ARLIST, 40 in ADRESSEN and 8 in DOKUMENT. Renaming a field means
  // changing the keys and conditions of the same table that mention it, or they no longer find it.
  const char* name;
  // One of five letters: 'C' text, 'N' number, 'D' date, 'L' logical, 'M' memo. In this data dates
  // are 8 wide, logicals 1 and memo references 10. No key is built on an 'M' field, which fits the
  // tests' mapping of letters to value types, where 'M' has no type of its own.
  char type;
  // Bytes the field takes in the record. For numbers this includes the decimal point and the
  // decimals, so 'N' 9,2 leaves six places before the point (9 - 1 - 2). The widths plus one byte
  // for the deletion mark give the record length: GEWERK has 1 + 3 + 50 = 54. Changing the width
  // of a text field also changes the expected length of the keys that use it in full.
  int width;
  // Digits after the decimal point, counted inside the width; 0 for whole numbers and for all
  // other types. The tightest case is EURODIFF with 'N' 4,2, which has room for just one digit
  // before the point, as in "1.55". The value carries over into numeric keys, so it must agree
  // with keyDecimals of the tags built on the field.
  int dec;
};

// One index tag of a table. The first three members say what is indexed, the last three what
// compiling the key must report. The expectations are written out by hand and not derived from the
// fields, so a changed field width has to be followed up here, and a mistake on either side makes
// the test fail.
struct TagSpec {
  // Unique within its table only; SNR, for example, occurs in several. The first letter has a
  // meaning that the tests check: 'S' tags have a condition, 'Q' tags have none. A new tag must
  // follow this or the test fails.
  const char* name;
  // Text fields enter a key at full width, blanks included, so each part has a fixed place: in
  // UPPER(LIEFERANT+MATNR+KZ) the parts start at 0, 3 and 18. The order of the parts decides the
  // sorting. MATERIAL's SNR groups by LIEFERANT first, while SNR1 uses the same fields but starts
  // with MATNR. UPPER makes upper and lower case give the same key.
  const char* key;
  // Must not be null, because the test reads the first character to see whether there is a
  // condition. Where there is one, it has to be false for a deleted record, whichever way it is
  // written: SPOSNR puts deleted() inside a negated .or., the others start with .not.deleted().
  // Tags may share a key and differ only here, as SNR and SLANR do in MATERIAL, where SLANR also
  // requires INLAGER.
  const char* condition;  // "" = none
  // Uses the letters of FieldSpec::type, but describes the whole expression and not the field in
  // it. In DOKUMENT, SDATUM is DTOS(DATUM) and gives 'C', while SPRJDATUM is plain DATUM and gives
  // 'D'. Both are 8 long, so the length alone would not tell them apart.
  char keyType;           // expected result type of the key
  // For text this is the sum of the parts: 3 + 15 + 1 = 19 for MATERIAL's SNR, and 40 for
  // LEFT(KURZTEXT, 40) although the field has 80. SEXPORT states its longest form, 15 + 3 = 18.
  // Only the three calculated keys QMINBEST, QBESTWERT and QOFFEN use -1. A 'C' tag needs a real
  // length, since the test also compares it with the size of the evaluated text.
  int keyLength;          // expected length (-1: not checked)
  // Decimals of a numeric key, 0 for the other types. A difference of two fields with 2 decimals
  // keeps 2, as in BESTAND-MINBEST, while a product adds them up: BESTAND*BESTWERT has 2 + 2 = 4.
  // This is compared even where keyLength is -1.
  int keyDecimals;
};

// A table with everything needed to build its record schema and compile its tags. The vectors own
// their entries, but the names and expressions inside are bare pointers to string literals, so
// copying a TableSpec copies the entries and not the text.
struct TableSpec {
  // The tests look a table up by comparing this text exactly, case included. Most names are in
  // capitals, "Object" is not.
  const char* name;
  // In record order. A field's offset follows from the widths before it: in GEWERK the deletion
  // mark is at 0, NR at 1 and BEZ at 4. Inserting or moving an entry therefore shifts every field
  // behind it, while expressions still find their fields by name.
  std::vector<FieldSpec> fields;
  // May be empty, as for Object and ARLIST; loops over the tags then simply do nothing for that
  // table. The tests find a tag by its name, so the order of the entries does not affect what they
  // look up.
  std::vector<TagSpec> tags;
};

// Being inline, it can be included in several source files and they still share one list. The
// reference and pointers to entries stay valid until the static data is destroyed at program end,
// which is why tests may keep a TableSpec pointer instead of a copy.
inline const std::vector<TableSpec>& AllTables() {
  // Built when the function is first called, and that first call is thread-safe, so no other
  // static object has to be initialised before it. Adding or removing a table or tag also means
  // changing the totals the registry test expects, 16 tables and 131 tags.
  static const std::vector<TableSpec> kTables = {
      {"Object",
       {
           {"ID", 'C', 1, 0}, {"LineID", 'N', 5, 0}, {"Flags", 'C', 4, 0}, {"PosNr", 'C', 15, 0},
           {"H_Ebene", 'N', 1, 0}, {"Lief_Gew", 'C', 3, 0}, {"Nummer", 'C', 15, 0}, {"Kennzahl", 'C', 1, 0},
           {"Kurztext", 'C', 80, 0}, {"ME", 'C', 5, 0}, {"Menge", 'N', 12, 5}, {"Zeit", 'N', 12, 3},
           {"LohnsatzEK", 'N', 9, 2}, {"LohnSVK_0", 'N', 9, 2}, {"LohnSVK_1", 'N', 9, 2}, {"LohnSVK_2", 'N', 9, 2},
           {"LohnSVK_G", 'N', 9, 2}, {"MatVK_0", 'N', 11, 2}, {"MatVK_1", 'N', 11, 2}, {"MatVK_2", 'N', 11, 2},
           {"MatEK", 'N', 11, 2}, {"MatVK_G", 'N', 11, 2}, {"GerEK", 'N', 11, 2}, {"GerVK", 'N', 11, 2},
           {"RabattSatz", 'N', 12, 5}, {"RabattWert", 'N', 11, 2}, {"UStKz", 'C', 1, 0}, {"CuKennZ", 'N', 3, 0},
           {"CuGewicht", 'N', 11, 3}, {"CuPreis", 'N', 11, 3}, {"LARMenge", 'N', 12, 5}, {"SARMenge", 'N', 12, 5},
           {"Zusatz_1", 'C', 16, 0}, {"Zusatz_2", 'C', 16, 0}, {"LinkFields", 'N', 2, 0}, {"TextData", 'M', 10, 0},
           {"AddData", 'M', 10, 0}, {"Abschlag", 'M', 10, 0}, {"L_Aufmass", 'M', 10, 0},
       },
       {
       }},
      {"ARLIST",
       {
           {"R_NUMMER", 'C', 15, 0}, {"TYP", 'C', 15, 0}, {"ABSCHLAG", 'N', 3, 0}, {"NAME", 'C', 80, 0},
           {"BETREFF", 'C', 80, 0}, {"DATUM", 'D', 8, 0}, {"FAELLIG", 'D', 8, 0}, {"BETRAG", 'N', 11, 2},
           {"MWST", 'N', 11, 2}, {"BEZAHLUNG", 'N', 11, 2}, {"RECHBEZ", 'L', 1, 0}, {"MAHNST", 'N', 1, 0},
           {"MAHNDAT", 'D', 8, 0}, {"SKONTOGEW", 'N', 11, 2}, {"SKONTOIST", 'N', 11, 2}, {"SKONTOBIS", 'D', 8, 0},
           {"MINDERUNG", 'N', 11, 2}, {"EINBEHALT", 'N', 11, 2}, {"EINBEHBIS", 'D', 8, 0}, {"ISEURO", 'L', 1, 0},
       },
       {
       }},
      {"ADRESSEN",
       {
           {"KU_NR", 'C', 5, 0}, {"SUCH", 'C', 15, 0}, {"FA_TITEL", 'C', 40, 0}, {"NAME", 'C', 40, 0},
           {"NAME2", 'C', 40, 0}, {"STRASSE", 'C', 40, 0}, {"PLZ", 'C', 9, 0}, {"ORT", 'C', 40, 0},
           {"TEL", 'C', 20, 0}, {"FAX", 'C', 20, 0}, {"FUNK_PRIV", 'C', 20, 0}, {"KONTO", 'C', 10, 0},
           {"BLZ", 'C', 8, 0}, {"BANK", 'C', 27, 0}, {"HERRFRAU", 'C', 4, 0}, {"ANSPRECH", 'C', 30, 0},
           {"BRANCHE", 'C', 20, 0}, {"RABATT", 'N', 5, 2}, {"SKONTO", 'N', 5, 2}, {"PREISGRP", 'C', 2, 0},
           {"LASTRECH", 'C', 8, 0}, {"LASTRDATE", 'D', 8, 0}, {"UMSATZ", 'N', 10, 2}, {"OFFEN", 'N', 10, 2},
           {"ART", 'C', 12, 0}, {"KM", 'N', 4, 0}, {"ZUSATZ_1", 'C', 30, 0}, {"ZUSATZ_2", 'C', 30, 0},
           {"ZUSATZ_3", 'C', 30, 0}, {"ZUSATZ_4", 'C', 30, 0}, {"RECHANSCHR", 'C', 5, 0}, {"EMAIL", 'C', 50, 0},
           {"WWW", 'C', 50, 0}, {"EIGENKDNR", 'C', 18, 0}, {"FAELLIG", 'C', 3, 0}, {"AENDERDAT", 'D', 8, 0},
           {"BEMERKUNG", 'M', 10, 0},
       },
       {
           {"SNR", "UPPER(KU_NR)", ".not.deleted()", 'C', 5, 0},
           {"SSUCH", "UPPER(SUCH)", ".not.deleted()", 'C', 15, 0},
           {"SFA_TITEL", "UPPER(FA_TITEL)", ".not.deleted()", 'C', 40, 0},
           {"SNAME", "UPPER(NAME)", ".not.deleted()", 'C', 40, 0},
           {"SPLZ", "UPPER(PLZ)", ".not.deleted()", 'C', 9, 0},
           {"SORT", "UPPER(ORT)", ".not.deleted()", 'C', 40, 0},
           {"SAENDER", "AENDERDAT", ".not.deleted()", 'D', 8, 0},
           {"QNR", "UPPER(KU_NR)", "", 'C', 5, 0},
           {"QSUCH", "UPPER(SUCH)", "", 'C', 15, 0},
           {"QPLZ", "UPPER(PLZ)", "", 'C', 9, 0},
           {"QORT", "UPPER(ORT)", "", 'C', 40, 0},
           {"QTEL", "UPPER(TEL)", "", 'C', 20, 0},
           {"QBRANCHE", "UPPER(BRANCHE)", "", 'C', 20, 0},
           {"QART", "UPPER(ART)", "", 'C', 12, 0},
       }},
      {"ADR_INFO",
       {
           {"NR", 'C', 5, 0}, {"FELD1", 'C', 30, 0}, {"FELD2", 'C', 30, 0}, {"FELD3", 'C', 30, 0},
           {"FELD4", 'C', 30, 0}, {"FELD5", 'C', 30, 0}, {"FELD6", 'C', 30, 0}, {"FELD7", 'C', 30, 0},
           {"FELD8", 'C', 30, 0}, {"FELD9", 'C', 30, 0}, {"FELD10", 'C', 30, 0},
       },
       {
           {"SFELD1", "UPPER(FELD1)", ".not.deleted()", 'C', 30, 0},
           {"QNR", "UPPER(NR)", "", 'C', 5, 0},
       }},
      {"TERMIN",
       {
           {"DATUM", 'D', 8, 0}, {"ZEIT", 'C', 9, 0}, {"KUNDE", 'C', 5, 0}, {"KURZTEXT", 'C', 40, 0},
           {"LANGTEXT", 'M', 10, 0},
       },
       {
           {"SDATUM", "DATUM", ".not.deleted()", 'D', 8, 0},
           {"SKUNDE", "UPPER(KUNDE)", ".not.deleted()", 'C', 5, 0},
           {"QDATUM", "DATUM", "", 'D', 8, 0},
           {"QKUNDE", "UPPER(KUNDE)", "", 'C', 5, 0},
       }},
      {"FLOSKEL",
       {
           {"NR", 'C', 3, 0}, {"DOKTYP", 'C', 1, 0}, {"BEZ", 'C', 50, 0}, {"TXDATA", 'M', 10, 0},
           {"TXFIELDS", 'M', 10, 0},
       },
       {
           {"SNR", "UPPER(NR)", ".not.deleted()", 'C', 3, 0},
           {"QDOKTYP", "UPPER(DOKTYP)", "", 'C', 1, 0},
       }},
      {"LIEFERER",
       {
           {"NR", 'C', 3, 0}, {"ADRNR", 'C', 5, 0}, {"NAME", 'C', 50, 0}, {"KDNR", 'C', 18, 0},
       },
       {
           {"SNR", "UPPER(NR)", ".not.deleted()", 'C', 3, 0},
       }},
      {"MATERIAL",
       {
           {"LIEFERANT", 'C', 3, 0}, {"MATNR", 'C', 15, 0}, {"KZ", 'C', 1, 0}, {"SUCH", 'C', 15, 0},
           {"KURZTEXT", 'C', 80, 0}, {"ME", 'C', 5, 0}, {"MATEK", 'N', 9, 2}, {"EUMATEK", 'N', 9, 2},
           {"MATVK1", 'N', 9, 2}, {"EUMATVK1", 'N', 9, 2}, {"MATVK2", 'N', 9, 2}, {"EUMATVK2", 'N', 9, 2},
           {"MATVK3", 'N', 9, 2}, {"EUMATVK3", 'N', 9, 2}, {"ZEIT", 'N', 9, 2}, {"LOHNSATZEK", 'N', 7, 2},
           {"EULOHNSEK", 'N', 7, 2}, {"LOHNSATZ1", 'N', 7, 2}, {"EULOHNS1", 'N', 7, 2}, {"LOHNSATZ2", 'N', 7, 2},
           {"EULOHNS2", 'N', 7, 2}, {"LOHNSATZ3", 'N', 7, 2}, {"EULOHNS3", 'N', 7, 2}, {"ALTLIEF1", 'C', 3, 0},
           {"ALTLIEF2", 'C', 3, 0}, {"ALTMATNR1", 'C', 15, 0}, {"ALTMATNR2", 'C', 15, 0}, {"ALTKZ1", 'C', 1, 0},
           {"ALTKZ2", 'C', 1, 0}, {"CUKENNZ", 'N', 3, 0}, {"CUGEWICHT", 'N', 7, 2}, {"VERPEINH", 'C', 10, 0},
           {"MEJEVERP", 'N', 8, 2}, {"PREISEINH", 'N', 1, 0}, {"RABGR", 'C', 4, 0}, {"WG", 'C', 4, 0},
           {"EANNR", 'C', 15, 0}, {"ERLOESKTO", 'C', 7, 0}, {"USTKZ", 'N', 3, 0}, {"INLAGER", 'L', 1, 0},
           {"TXDATA", 'M', 10, 0},
       },
       {
           {"SNR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted()", 'C', 19, 0},
           {"SSUCH", "UPPER(SUCH+LIEFERANT+MATNR+KZ)", ".not.deleted()", 'C', 34, 0},
           {"SBEZ", "UPPER(LEFT(KURZTEXT, 40))", ".not.deleted()", 'C', 40, 0},
           {"SNR1", "UPPER(MATNR+KZ+LIEFERANT)", ".not.deleted()", 'C', 19, 0},
           {"SDRAV", "UPPER(LIEFERANT+ALTMATNR1)", ".not.deleted()", 'C', 18, 0},
           {"SLANR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted().and.INLAGER", 'C', 19, 0},
           {"SLASUCH", "UPPER(SUCH+LIEFERANT+MATNR+KZ)", ".not.deleted().and.INLAGER", 'C', 34, 0},
           {"SLABEZ", "UPPER(LEFT(KURZTEXT, 40))", ".not.deleted().and.INLAGER", 'C', 40, 0},
           {"SLANR1", "UPPER(MATNR+KZ+LIEFERANT)", ".not.deleted().and.INLAGER", 'C', 19, 0},
           {"SLADRAV", "UPPER(LIEFERANT+ALTMATNR1)", ".not.deleted().and.INLAGER", 'C', 18, 0},
           {"SEANNR", "UPPER(EANNR+LIEFERANT)", ".not.deleted()", 'C', 18, 0},
           {"QLIEF", "UPPER(LIEFERANT)", "", 'C', 3, 0},
           {"QSUCH", "UPPER(SUCH)", "", 'C', 15, 0},
           {"QWG", "UPPER(WG)", "", 'C', 4, 0},
           {"QRABGR", "UPPER(RABGR)", "", 'C', 4, 0},
       }},
      {"LEISTUNG",
       {
           {"GEWERK", 'C', 3, 0}, {"LSTNR", 'C', 15, 0}, {"SUCH", 'C', 15, 0}, {"KURZTEXT", 'C', 80, 0},
           {"ME", 'C', 5, 0}, {"MATEK", 'N', 9, 2}, {"EUMATEK", 'N', 9, 2}, {"MATVK1", 'N', 9, 2},
           {"EUMATVK1", 'N', 9, 2}, {"MATVK2", 'N', 9, 2}, {"EUMATVK2", 'N', 9, 2}, {"MATVK3", 'N', 9, 2},
           {"EUMATVK3", 'N', 9, 2}, {"ZEIT", 'N', 9, 2}, {"LOHNSATZEK", 'N', 7, 2}, {"EULOHNSEK", 'N', 7, 2},
           {"LOHNSATZ1", 'N', 7, 2}, {"EULOHNS1", 'N', 7, 2}, {"LOHNSATZ2", 'N', 7, 2}, {"EULOHNS2", 'N', 7, 2},
           {"LOHNSATZ3", 'N', 7, 2}, {"EULOHNS3", 'N', 7, 2}, {"GEREK", 'N', 9, 2}, {"EUGEREK", 'N', 9, 2},
           {"GERVK", 'N', 9, 2}, {"EUGERVK", 'N', 9, 2}, {"ERLOESKTO", 'C', 7, 0}, {"USTKZ", 'N', 3, 0},
           {"TXDATA", 'M', 10, 0},
       },
       {
           {"SNR", "UPPER(GEWERK+LSTNR)", ".not.deleted()", 'C', 18, 0},
           {"SSUCH", "UPPER(SUCH+GEWERK+LSTNR)", ".not.deleted()", 'C', 33, 0},
           {"SBEZ", "UPPER(LEFT(KURZTEXT, 40))", ".not.deleted()", 'C', 40, 0},
           {"QSUCH", "UPPER(SUCH)", "", 'C', 15, 0},
       }},
      {"GEWERK",
       {
           {"NR", 'C', 3, 0}, {"BEZ", 'C', 50, 0},
       },
       {
           {"SNR", "UPPER(NR)", ".not.deleted()", 'C', 3, 0},
       }},
      {"JUMBO",
       {
           {"ID", 'C', 1, 0}, {"JUMBONR", 'C', 15, 0}, {"POSNR", 'N', 3, 0}, {"GEW_LIEF", 'C', 3, 0},
           {"ARTNR", 'C', 15, 0}, {"SUCH", 'C', 15, 0}, {"KURZTEXT", 'C', 80, 0}, {"MENGE", 'N', 12, 3},
           {"EINMALIG", 'L', 1, 0}, {"ME", 'C', 5, 0}, {"MATEK", 'N', 9, 2}, {"EUMATEK", 'N', 9, 2},
           {"MATVK1", 'N', 9, 2}, {"EUMATVK1", 'N', 9, 2}, {"MATVK2", 'N', 9, 2}, {"EUMATVK2", 'N', 9, 2},
           {"MATVK3", 'N', 9, 2}, {"EUMATVK3", 'N', 9, 2}, {"ZEIT", 'N', 9, 2}, {"LOHNSATZEK", 'N', 7, 2},
           {"EULOHNSEK", 'N', 7, 2}, {"LOHNSATZ1", 'N', 7, 2}, {"EULOHNS1", 'N', 7, 2}, {"LOHNSATZ2", 'N', 7, 2},
           {"EULOHNS2", 'N', 7, 2}, {"LOHNSATZ3", 'N', 7, 2}, {"EULOHNS3", 'N', 7, 2}, {"GEREK", 'N', 9, 2},
           {"EUGEREK", 'N', 9, 2}, {"GERVK", 'N', 9, 2}, {"EUGERVK", 'N', 9, 2}, {"CUKENNZ", 'N', 3, 0},
           {"CUGEWICHT", 'N', 7, 3}, {"INDIV", 'L', 1, 0}, {"ERLOESKTO", 'C', 7, 0}, {"TXDATA", 'M', 10, 0},
       },
       {
           {"SNR", "UPPER(JUMBONR)", ".not.deleted().and.(ID=\"J\")", 'C', 15, 0},
           {"SSUCH", "UPPER(SUCH+JUMBONR)", ".not.deleted().and.(ID=\"J\")", 'C', 30, 0},
           {"SBEZ", "UPPER(LEFT(KURZTEXT,40))", ".not.deleted().and.(ID=\"J\")", 'C', 40, 0},
           {"SPOSNR", "POSNR", ".not.(deleted().or.(ID=\"J\"))", 'N', 3, 0},
           {"SNRMAT", "UPPER(JUMBONR)", ".not.deleted().and.(ID=\"M\")", 'C', 15, 0},
           {"SEXPORT", "UPPER(JUMBONR)+IF(ID<>\"J\",STR(POSNR,3,0),\"\")", ".not.deleted()", 'C', 18, 0},
           {"QNR", "UPPER(JUMBONR)", "", 'C', 15, 0},
           {"QSUCH", "UPPER(SUCH)", "", 'C', 15, 0},
       }},
      {"LAGER",
       {
           {"LIEF_MATNR", 'C', 19, 0}, {"LAGERNR", 'C', 3, 0}, {"BESTAND", 'N', 9, 2}, {"ABGANG", 'N', 9, 2},
           {"MINBEST", 'N', 9, 2}, {"BESTWERT", 'N', 9, 2}, {"LETZTEREK", 'N', 9, 2}, {"ZUGANGDAT", 'D', 8, 0},
       },
       {
           {"SLAGERNR", "UPPER(LAGERNR)", ".not.deleted().and..not.(LAGERNR=\"000\")", 'C', 3, 0},
           {"SMAT", "UPPER(LIEF_MATNR)", ".not.deleted().and..not.(LAGERNR=\"000\")", 'C', 19, 0},
           {"SLAGERMAT", "UPPER(LAGERNR+LIEF_MATNR)", ".not.deleted().and..not.(LAGERNR=\"000\")", 'C', 22, 0},
           {"SMATLAGER", "UPPER(LIEF_MATNR+LAGERNR)", ".not.deleted().and..not.(LAGERNR=\"000\")", 'C', 22, 0},
           {"SGESMAT", "UPPER(LIEF_MATNR)", ".not.deleted().and.(LAGERNR=\"000\")", 'C', 19, 0},
           {"QLAGERNR", "UPPER(LAGERNR)", "", 'C', 3, 0},
           {"QMAT", "UPPER(LIEF_MATNR)", "", 'C', 19, 0},
           {"QBESTAND", "BESTAND", "", 'N', 9, 2},
           {"QABGANG", "ABGANG", "", 'N', 9, 2},
           {"QMINBEST", "BESTAND-MINBEST", "", 'N', -1, 2},
           {"QBESTWERT", "BESTAND*BESTWERT", "", 'N', -1, 4},
       }},
      {"LAORT",
       {
           {"NR", 'C', 3, 0}, {"BEZ", 'C', 50, 0},
       },
       {
           {"SNR", "UPPER(NR)", ".not.deleted()", 'C', 3, 0},
       }},
      {"BESTELL",
       {
           {"LIEFERANT", 'C', 3, 0}, {"MATNR", 'C', 15, 0}, {"MENGE", 'N', 9, 2}, {"USEVERP", 'L', 1, 0},
       },
       {
           {"SMAT", "UPPER(LIEFERANT+MATNR)", ".not.deleted()", 'C', 18, 0},
           {"QLIEFERANT", "UPPER(LIEFERANT)", "", 'C', 3, 0},
       }},
      {"DOKUMENT",
       {
           {"ID", 'C', 1, 0}, {"NAME", 'C', 8, 0}, {"PROJNAME", 'C', 8, 0}, {"BEZUGID", 'C', 1, 0},
           {"BEZUGNAME", 'C', 8, 0}, {"KUNDE", 'C', 8, 0}, {"TYPUNDNR", 'C', 80, 0}, {"BETREFF", 'C', 80, 0},
           {"DATUM", 'D', 8, 0}, {"BETRAG", 'N', 11, 2}, {"MWST", 'N', 11, 2}, {"FAELLIG", 'D', 8, 0},
           {"BEZAHLUNG", 'N', 11, 2}, {"RECHBEZ", 'L', 1, 0}, {"MAHNST", 'N', 1, 0}, {"MAHNDAT", 'D', 8, 0},
           {"KONTONR", 'C', 7, 0}, {"KST", 'C', 7, 0}, {"SKONTOGEW", 'N', 11, 2}, {"SKONTOIST", 'N', 11, 2},
           {"SKONTOBIS", 'D', 8, 0}, {"MINDERUNG", 'N', 11, 2}, {"EINBEHALT", 'N', 11, 2}, {"EINBEHBIS", 'D', 8, 0},
           {"QAV", 'L', 1, 0}, {"FREMD", 'L', 1, 0}, {"DONTMAHN", 'L', 1, 0}, {"LABUCHDAT", 'D', 8, 0},
           {"BESTELLDAT", 'D', 8, 0}, {"LOHNEK", 'N', 11, 2}, {"MATEK", 'N', 11, 2}, {"GEREK", 'N', 11, 2},
           {"LOHNEKIST", 'N', 11, 2}, {"MATEKIST", 'N', 11, 2}, {"GEREKIST", 'N', 11, 2}, {"SONSTEKIST", 'N', 11, 2},
           {"MAHNGEB", 'N', 9, 2}, {"ISEURO", 'L', 1, 0}, {"EURODIFF", 'N', 4, 2}, {"LASTZAHL", 'D', 8, 0},
           {"AENDERDAT", 'D', 8, 0}, {"BEMERKUNG", 'M', 10, 0},
       },
       {
           {"SIDNAME", "UPPER(ID+NAME)", ".not.deleted()", 'C', 9, 0},
           {"SDATUM", "DTOS(DATUM)", ".not.deleted()", 'C', 8, 0},
           {"SPRJNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"0\")", 'C', 8, 0},
           {"SPRJKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"0\")", 'C', 8, 0},
           {"SPRJBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"0\")", 'C', 40, 0},
           {"SPRJDATUM", "DATUM", ".not.deleted().and.(ID=\"0\")", 'D', 8, 0},
           {"SPRBETRAG", "BETRAG", ".not.deleted().and.(ID=\"0\")", 'N', 11, 2},
           {"SANGNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"1\")", 'C', 8, 0},
           {"SANGKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"1\")", 'C', 8, 0},
           {"SANGBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"1\")", 'C', 40, 0},
           {"SANGDATUM", "DATUM", ".not.deleted().and.(ID=\"1\")", 'D', 8, 0},
           {"SANGBETRAG", "BETRAG", ".not.deleted().and.(ID=\"1\")", 'N', 11, 2},
           {"SBSTNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"2\")", 'C', 8, 0},
           {"SBSTKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"2\")", 'C', 8, 0},
           {"SBSTBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"2\")", 'C', 40, 0},
           {"SBSTDATUM", "DATUM", ".not.deleted().and.(ID=\"2\")", 'D', 8, 0},
           {"SBSTBETRAG", "BETRAG", ".not.deleted().and.(ID=\"2\")", 'N', 11, 2},
           {"SRNGNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"3\").and..not.FREMD", 'C', 8, 0},
           {"SRNGKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"3\").and..not.FREMD", 'C', 8, 0},
           {"SRNGBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"3\").and..not.FREMD", 'C', 40, 0},
           {"SRNGDATUM", "DATUM", ".not.deleted().and.(ID=\"3\").and..not.FREMD", 'D', 8, 0},
           {"SRNGBETRAG", "BETRAG", ".not.deleted().and.(ID=\"3\").and..not.FREMD", 'N', 11, 2},
           {"SBNGNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"4\")", 'C', 8, 0},
           {"SBNGKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"4\")", 'C', 8, 0},
           {"SBNGBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"4\")", 'C', 40, 0},
           {"SBNGDATUM", "DATUM", ".not.deleted().and.(ID=\"4\")", 'D', 8, 0},
           {"SBNGBETRAG", "BETRAG", ".not.deleted().and.(ID=\"4\")", 'N', 11, 2},
           {"SRAENAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"3\")", 'C', 8, 0},
           {"SRAEKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"3\")", 'C', 8, 0},
           {"SRAEBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"3\")", 'C', 40, 0},
           {"SRAEDATUM", "DATUM", ".not.deleted().and.(ID=\"3\")", 'D', 8, 0},
           {"SRAEBETRAG", "BETRAG", ".not.deleted().and.(ID=\"3\")", 'N', 11, 2},
           {"SRABNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)", 'C', 8, 0},
           {"SRABKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)", 'C', 8, 0},
           {"SRABBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)", 'C', 40, 0},
           {"SRABDATUM", "DATUM", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)", 'D', 8, 0},
           {"SRABBETRAG", "BETRAG", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG>=0.01)", 'N', 11, 2},
           {"SRADNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)", 'C', 8, 0},
           {"SRADKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)", 'C', 8, 0},
           {"SRADBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)", 'C', 40, 0},
           {"SRADDATUM", "DATUM", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)", 'D', 8, 0},
           {"SRADBETRAG", "BETRAG", ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG)", 'N', 11, 2},
           {"SNKNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"6\")", 'C', 8, 0},
           {"SNKKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"6\")", 'C', 8, 0},
           {"SNKBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"6\")", 'C', 40, 0},
           {"SNKDATUM", "DATUM", ".not.deleted().and.(ID=\"6\")", 'D', 8, 0},
           {"SNKBETRAG", "BETRAG", ".not.deleted().and.(ID=\"6\")", 'N', 11, 2},
           {"STXTNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"G\")", 'C', 8, 0},
           {"STXTKUNDE", "UPPER(KUNDE)", ".not.deleted().and.(ID=\"G\")", 'C', 8, 0},
           {"STXTBETR", "UPPER(LEFT(BETREFF,40))", ".not.deleted().and.(ID=\"G\")", 'C', 40, 0},
           {"STXTDATUM", "DATUM", ".not.deleted().and.(ID=\"G\")", 'D', 8, 0},
           {"SQAVNAME", "UPPER(NAME)", ".not.deleted().and.(ID=\"3\").and.QAV", 'C', 8, 0},
           {"QBEZUG", "UPPER(BEZUGID+BEZUGNAME)", "", 'C', 9, 0},
           {"QKUNDE", "UPPER(KUNDE)", "", 'C', 8, 0},
           {"QDATUM", "DATUM", "", 'D', 8, 0},
           {"QRECHBEZ", "RECHBEZ", "", 'L', 1, 0},
           {"QEINBEHALT", "EINBEHALT", "", 'N', 11, 2},
           {"QOFFEN", "BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG", "", 'N', -1, 2},
           {"QKONTONR", "UPPER(KONTONR)", "", 'C', 7, 0},
           {"QKST", "UPPER(KST)", "", 'C', 7, 0},
           {"QMAHNDAT", "MAHNDAT", "", 'D', 8, 0},
           {"QPROJEKT", "UPPER(PROJNAME)", "", 'C', 8, 0},
       }},
      {"KONTO",
       {
           {"ID", 'C', 1, 0}, {"NR", 'C', 7, 0}, {"BEZ", 'C', 50, 0},
       },
       {
           {"SERLOES", "UPPER(NR)", ".not.deleted().and.(ID=\"0\")", 'C', 7, 0},
           {"SKOSTEN", "UPPER(NR)", ".not.deleted().and.(ID=\"1\")", 'C', 7, 0},
           {"SKST", "UPPER(NR)", ".not.deleted().and.(ID=\"2\")", 'C', 7, 0},
           {"SKONTO", "UPPER(NR)", ".not.deleted().and.(ID<>\"2\")", 'C', 7, 0},
       }},
  };
  // The same object on each call, so addresses of entries taken in different calls can be
  // compared.
  return kTables;
}

}  // namespace xb_test
