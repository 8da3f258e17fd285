// Field values: conversions and their errors, texts, the EUR twin pattern, a
// derived number field, calculated fields and OnGetText.
#include <cmath>
#include <functional>
#include <limits>

#include "DataSetTestUtil.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/xbase/expr/Expr.h"

namespace {

using db::TDataSetState;
using dstest::MakeAdr;
using dstest::Nr;
using dstest::Set;
using dstest::TempDir;

// Gives the tests a table of three records in a directory of its own. Members are destroyed in
// reverse order, which matters here: s_ goes first, then the directory with the table's files, and
// the German format settings last, so they are in force for as long as the table lives.
class FieldTest : public ::testing::Test {
 protected:
  // Builds the data and the objects around it but leaves the table closed: a test that wants its
  // own field classes must add them before Open, so each test calls Open itself.
  void SetUp() override {
    MakeAdr(dir_, 3);
    s_ = std::make_unique<Set>(dir_);
  }
  db::TTable& T() { return s_->table; }
  // Looks the field up anew on each call. Fields that Open created are dropped by Close, so a
  // reference taken from here must not be kept across a Close; call F again after the reopen.
  db::TField& F(const char* name) { return T().FieldByName(name); }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  TempDir dir_;
  std::unique_ptr<Set> s_;
};

// Writes through SetAsString and reads back, one row per case; an expected
// error leaves the record unchanged.
TEST_F(FieldTest, StringConversions) {
  T().Open();
  // All rows share this one edit of the first record and nothing is posted, so a field starts a
  // row with whatever the previous row for the same field left in it.
  T().Edit();
  struct Case {
    const char* field;
    const char* input;
    const char* asString;  // nullptr: the write raises EDatabaseError
    bool null;
  };
  // Some rows traced: " 1234,567 " loses its blanks and is rounded to 1234,57; "1E3" reads back as
  // plain 1000. A date of just blanks and dots counts as empty, like the empty text. A name of 24
  // characters is cut to the column's 20 without an error, while an unreadable number or boolean
  // raises.
  const std::vector<Case> cases = {
      {"BETRAG", "12,5", "12,5", false},
      {"BETRAG", " 1234,567 ", "1234,57", false},  // the column has 2 decimals
      {"BETRAG", "-0,5", "-0,5", false},
      {"BETRAG", "1E3", "1000", false},
      {"BETRAG", "", "", true},
      {"BETRAG", "12.5", nullptr, false},  // not the decimal separator
      {"BETRAG", "abc", nullptr, false},
      {"MENGE", "42", "42", false},
      {"MENGE", " -7", "-7", false},
      {"MENGE", "", "", true},
      {"MENGE", "4x", nullptr, false},
      {"DATUM", "24.12.2024", "24.12.2024", false},
      {"DATUM", "1.2.2005", "01.02.2005", false},
      {"DATUM", "", "", true},
      {"DATUM", "  .  .    ", "", true},
      {"AKTIV", "Ja", "True", false},
      {"AKTIV", "f", "False", false},
      {"AKTIV", ".T.", "True", false},
      {"AKTIV", "", "", true},
      {"AKTIV", "vielleicht", nullptr, false},
      {"NAME", "Müller", "Müller", false},
      {"NAME", "  führend  ", "  führend", false},  // trailing blanks dropped, leading kept
      {"NAME", "123456789012345678901234", "12345678901234567890", false},
      {"NAME", "", "", true},
      {"BEMERK", "Zeile 1\r\nÄrger € µ", "Zeile 1\r\nÄrger € µ", false},
      {"BEMERK", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.input + "'");
    db::TField& f = F(c.field);
    // The rows that expect an error follow an empty row for the same field, so for them the text
    // kept here is the empty one.
    const std::string before = f.AsString();
    if (!c.asString) {
      EXPECT_THROW(f.SetAsString(c.input), db::EDatabaseError);
      EXPECT_EQ(f.AsString(), before);
      continue;
    }
    // The error rows have left the loop by now, so asString is not null and can be compared as
    // text.
    f.SetAsString(c.input);
    EXPECT_EQ(f.AsString(), c.asString);
    EXPECT_EQ(f.IsNull(), c.null);
  }
  T().Cancel();
}

TEST_F(FieldTest, ErrorMessagesAndNumbers) {
  T().Open();
  T().Edit();
  // FAIL returns from the test function, so a write that raises nothing ends the test here and the
  // handler needs no flag to tell whether it ran.
  try {
    F("BETRAG").SetAsString("abc");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.code(), db::kErrInvalidFloat);
    // The message quotes the rejected input and then the field; the integer field below has its
    // own wording, so both texts are compared whole.
    EXPECT_STREQ(e.what(), "'abc' ist kein gültiger Gleitkommawert für Feld 'BETRAG'");
  }
  try {
    F("MENGE").SetAsString("4x");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "'4x' ist kein gültiger Integerwert für Feld 'MENGE'");
  }
  // A date that does not exist: the class library's date conversion error.
  EXPECT_THROW(F("DATUM").SetAsString("31.02.2024"), rtl::EConvertError);
  // A read through an accessor that does not suit the field type raises too, instead of returning
  // false or 0: a date has no boolean, a boolean no number.
  EXPECT_THROW(F("DATUM").AsBoolean(), db::EDatabaseError);
  EXPECT_THROW(F("AKTIV").AsFloat(), db::EDatabaseError);
  // The display name appears in the message.
  F("BETRAG").SetDisplayLabel("Betrag");
  try {
    F("BETRAG").SetAsString("x");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "'x' ist kein gültiger Gleitkommawert für Feld 'Betrag'");
  }
  T().Cancel();
}

TEST_F(FieldTest, FloatRangeAndPrecision) {
  T().Open();
  T().Edit();
  auto& betrag = dynamic_cast<db::TFloatField&>(F("BETRAG"));
  betrag.SetAsFloat(0.5);  // no range while both bounds are 0
  // Setting one bound is enough to switch the check on. MaxValue is still 0, so the range runs
  // from 1 to 0 and the 0.5 accepted a line earlier is now refused.
  betrag.MinValue = 1;
  try {
    betrag.SetAsFloat(0.5);
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.code(), db::kErrFieldRange);
    // Value and bounds are written with the German decimal comma. The two blanks before the lower
    // bound belong to the text.
    EXPECT_STREQ(e.what(), "0,5 ist kein gültiger Wert für das Feld 'BETRAG'. Der zulässige Bereich ist  1 bis 0");
  }
  betrag.MaxValue = 100;
  betrag.SetAsFloat(50);
  // 100.5 lies above the new upper bound of 100. The refused write must leave the 50 in place,
  // which the next line reads back.
  EXPECT_THROW(betrag.SetAsFloat(100.5), db::EDatabaseError);
  EXPECT_DOUBLE_EQ(betrag.AsFloat(), 50.0);
  // Precision is clamped to 2 through 15 without an error: 20 becomes 15, and 1 becomes 2.
  betrag.SetPrecision(20);
  EXPECT_EQ(betrag.Precision(), 15);
  betrag.SetPrecision(1);
  EXPECT_EQ(betrag.Precision(), 2);
  T().Cancel();
}

TEST_F(FieldTest, TypedAccessors) {
  T().Open();
  T().Edit();
  // 2.5 is the telling case: ties to even gives 2 where rounding half up would give 3. With 3.5
  // both rules give 4.
  F("MENGE").SetAsFloat(2.5);
  EXPECT_EQ(F("MENGE").AsInteger(), 2) << "Round: ties to even";
  F("MENGE").SetAsFloat(3.5);
  EXPECT_EQ(F("MENGE").AsInteger(), 4);
  F("BETRAG").SetAsInteger(7);
  EXPECT_DOUBLE_EQ(F("BETRAG").AsFloat(), 7.0);
  F("BETRAG").SetAsFloat(2.25);
  EXPECT_EQ(F("BETRAG").AsString(), "2,25");
  EXPECT_EQ(F("BETRAG").AsInteger(), 2);
  auto& datum = dynamic_cast<db::TDateField&>(F("DATUM"));
  // The same day is checked in three forms: as a date-time value going in, as a Julian day number
  // and as German text coming out.
  datum.SetAsDateTime(rtl::EncodeDate(2002, 1, 1));
  EXPECT_EQ(datum.AsJulian(), xb::JulianFromYmd(2002, 1, 1));
  EXPECT_EQ(datum.AsString(), "01.01.2002");
  // Julian day 0 stands for the empty date. It reads back as the date-time 0.0, and writing 0.0
  // has to give an empty date again, or copying a field onto itself would invent a day.
  datum.SetAsJulian(0);
  EXPECT_TRUE(datum.IsNull());
  EXPECT_EQ(datum.AsDateTime(), 0.0);
  datum.SetAsDateTime(datum.AsDateTime());
  EXPECT_TRUE(datum.IsNull()) << "an empty date read and written back stays empty";
  F("AKTIV").SetAsBoolean(true);
  EXPECT_TRUE(F("AKTIV").AsBoolean());
  // A character field converts numbers through the format settings in both directions, so the
  // decimal sign is the comma: "12,5" reads as 12.5 and 3.25 is stored as "3,25".
  F("NAME").SetAsString("12,5");
  EXPECT_DOUBLE_EQ(F("NAME").AsFloat(), 12.5);
  F("NAME").SetAsFloat(3.25);
  EXPECT_EQ(F("NAME").AsString(), "3,25");
  T().Post();
  // What the engine stored: Windows-1252, padded to the width.
  T().Edit();
  F("NAME").SetAsString("Größe");
  // Reads the bytes of the column while the edit is still open, so the write must already have
  // reached the record. Five characters become five bytes, F6 for ö and DF for ß, and 15 blanks
  // fill the 20. The literal is split before the e because "\xDFe" would be read as one longer hex
  // escape.
  EXPECT_EQ(T().Cursor().GetRaw(T().Cursor().F("NAME")), std::string("Gr\xF6\xDF" "e") + std::string(15, ' '));
  T().Cancel();
}

TEST_F(FieldTest, TextsAndFormats) {
  T().Open();
  T().Edit();
  auto& betrag = dynamic_cast<db::TFloatField&>(F("BETRAG"));
  betrag.SetAsFloat(1234.5);
  // Text is the form for editing, DisplayText the one for showing. Without a pattern both give the
  // plain number, with no added zero.
  EXPECT_EQ(betrag.Text(), "1234,5");
  EXPECT_EQ(betrag.DisplayText(), "1234,5");
  betrag.SetDisplayFormat("# ### ##0.00");
  // The pattern's own rules are FormatFloat's.
  EXPECT_EQ(betrag.DisplayText(), rtl::FormatFloat("# ### ##0.00", 1234.5));
  EXPECT_NE(betrag.DisplayText().find("1 234,50"), std::string::npos);
  EXPECT_EQ(betrag.Text(), betrag.DisplayText()) << "the edit text falls back to DisplayFormat";
  // An edit pattern of its own takes precedence over the display pattern for Text, so the grouping
  // blank is gone: "1234,50".
  betrag.SetEditFormat("0.00");
  EXPECT_EQ(betrag.Text(), "1234,50");
  // Both patterns are emptied first, so the texts that follow come from the currency flag:
  // grouping and unit for display, the bare two decimals for editing.
  betrag.SetDisplayFormat("");
  betrag.SetEditFormat("");
  betrag.SetCurrency(true);
  EXPECT_EQ(betrag.DisplayText(), "1 234,50 DM");
  EXPECT_EQ(betrag.Text(), "1234,50");
  betrag.Clear();
  // A null amount shows as empty text, not as a formatted zero.
  EXPECT_EQ(betrag.DisplayText(), "");
  // A memo's display text is a placeholder, not its content, and its case tells the two states
  // apart: "(Memo)" before the write, "(MEMO)" once the field holds "x".
  EXPECT_EQ(F("BEMERK").DisplayText(), "(Memo)");
  F("BEMERK").SetAsString("x");
  EXPECT_EQ(F("BEMERK").DisplayText(), "(MEMO)");
  EXPECT_EQ(F("BETRAG").Alignment(), db::TAlignment::taRightJustify);
  EXPECT_EQ(F("NAME").Alignment(), db::TAlignment::taLeftJustify);
  // Size is the character count of a text field and 0 for a number. The display width of a date is
  // 10, the length of "24.12.2024".
  EXPECT_EQ(F("NAME").Size(), 20);
  EXPECT_EQ(F("BETRAG").Size(), 0);
  EXPECT_EQ(F("NAME").DisplayWidth(), 20);
  EXPECT_EQ(F("DATUM").DisplayWidth(), 10);
  EXPECT_EQ(F("NAME").DataType(), db::TFieldType::ftString);
  EXPECT_EQ(F("BEMERK").DataType(), db::TFieldType::ftMemo);
  // The accepted characters follow field type and format settings: the comma is the decimal sign
  // here, so the float field takes it and refuses the point, while the integer field takes a sign
  // but no comma.
  EXPECT_TRUE(F("BETRAG").IsValidChar(","));
  EXPECT_FALSE(F("BETRAG").IsValidChar("."));
  EXPECT_TRUE(F("MENGE").IsValidChar("-"));
  EXPECT_FALSE(F("MENGE").IsValidChar(","));
  T().Cancel();
}

TEST_F(FieldTest, MemoTextAndBytesRoundTrip) {
  T().Open();
  T().Edit();
  // The length is passed because the text starts with a zero byte, where a plain C string would
  // end. Four control or high bytes and the five characters of " text" make 9.
  const std::string binary("\x00\x01\xFF\x1A text", 9);
  auto& memo = dynamic_cast<db::TBlobField&>(F("BEMERK"));
  memo.SetAsBytes(binary);
  T().Post();
  T().Close();
  T().Open();
  // Fetched again since Close dropped the field that memo refers to. Comparing after the reopen
  // shows that the bytes went through the file unchanged, without the character conversion that
  // text gets.
  auto& again = dynamic_cast<db::TBlobField&>(F("BEMERK"));
  EXPECT_EQ(again.AsBytes(), binary);
  EXPECT_EQ(again.BlobSize(), 9u);
  EXPECT_EQ(s_->apollo.BlobLength("BEMERK"), 9u);
  EXPECT_EQ(s_->apollo.GetBlob("BEMERK"), binary);
  // Written past the field object, directly through apollo; the table is refreshed before the
  // field is read.
  s_->apollo.PutBlob("BEMERK", "direkt");
  T().Refresh();
  EXPECT_EQ(F("BEMERK").AsString(), "direkt");
}

// The money pattern: a DM field and its EUR twin written in one record,
// stored, and read back after a reopen.
TEST_F(FieldTest, EurTwinRoundTrip) {
  constexpr double kFactor = 1.95583;
  T().Open();
  T().Edit();
  const double dm = 391.17;
  F("BETRAG").SetAsFloat(dm);
  // 391.17 / 1.95583 is about 200.002; times 100, rounded and divided by 100 it gives exactly
  // 200.00, which fits the two decimals of the column. The rounding is done here, before the
  // write.
  F("EUBETRAG").SetAsFloat(std::round(dm / kFactor * 100) / 100);
  T().Post();
  T().Close();
  T().Open();
  // The table has been closed and reopened, so these values come from the file and not from the
  // edited record. The text form drops trailing zeros, hence "200" for 200.00.
  EXPECT_DOUBLE_EQ(F("BETRAG").AsFloat(), 391.17);
  EXPECT_DOUBLE_EQ(F("EUBETRAG").AsFloat(), 200.00);
  EXPECT_EQ(F("BETRAG").AsString(), "391,17");
  EXPECT_EQ(F("EUBETRAG").AsString(), "200");
}

// A number field with its own view, derived as the Euro field derives: the
// stored value stays DM, the accessors read and write EUR while switched.
class EuroView : public db::TNumericField {
 public:
  // The parameters after the table are those a test hands to AddField; kind defaults to a field
  // stored in the file.
  EuroView(db::TTable* t, std::string name, db::TFieldKind kind = db::TFieldKind::fkData)
      : TNumericField(t, std::move(name), db::TFieldType::ftFloat, kind) {}
  // Selects the currency for the accessors and texts. Switching it touches no stored data, so it
  // may change at any time, also outside an edit.
  bool ValueAsEuro = false;
  static constexpr double kFactor = 1.95583;

 protected:
  // StoredNumber is in DM; the other getters go through here, so the conversion is done in one
  // place. SetAsFloatImpl is the counterpart for the setters.
  double GetAsFloat() const override { return ValueAsEuro ? StoredNumber() / kFactor : StoredNumber(); }
  void SetAsFloatImpl(double v) override { StoreNumber(ValueAsEuro ? v * kFactor : v); }
  // lround takes halves away from zero, so 2.5 would give 3 here, unlike the ties to even of the
  // stock number field.
  std::int32_t GetAsInteger() const override { return static_cast<std::int32_t>(std::lround(GetAsFloat())); }
  void SetAsIntegerImpl(std::int32_t v) override { SetAsFloatImpl(v); }
  // Null is tested first, as the number alone could not tell an empty field from a stored 0.
  std::string GetAsString() const override { return IsNull() ? "" : rtl::FloatToStr(GetAsFloat()); }
  void SetAsStringImpl(std::string_view s) override {
    // Empty text means null. It has to be caught before StrToFloat, which expects a number.
    if (s.empty()) return Clear();
    SetAsFloatImpl(rtl::StrToFloat(s));
  }
  // The flag is ignored, so display and edit text are the same, with two fixed decimals in the
  // currency selected.
  std::string GetText(bool) const override {
    return IsNull() ? "" : rtl::FloatToStrF(GetAsFloat(), rtl::ffFixed, 15, 2);
  }
};

TEST_F(FieldTest, DerivedNumberFieldConvertsOnTheFly) {
  // Added before Open, so the table uses these objects for the two columns instead of creating
  // fields of its own classes.
  auto& preis = T().AddField<EuroView>("PREIS");
  auto& betrag = T().AddField<EuroView>("BETRAG");
  T().Open();
  T().Edit();
  preis.SetAsFloat(195.583);
  preis.ValueAsEuro = true;
  // 195.583 / 1.95583 is 100 but for the last binary digits, hence a tolerance here and exact
  // equality for the stored DM value below.
  EXPECT_NEAR(preis.AsFloat(), 100.0, 1e-9);
  EXPECT_EQ(preis.DisplayText(), "100,00");
  preis.ValueAsEuro = false;
  EXPECT_DOUBLE_EQ(preis.AsFloat(), 195.583);
  betrag.ValueAsEuro = true;
  // 10 EUR times 1.95583 is 19.5583 DM; the column rounds that to 19.56.
  betrag.SetAsFloat(10);
  EXPECT_DOUBLE_EQ(betrag.StoredNumber(), 19.56) << "stored in DM with the column's two decimals";
  betrag.SetAsString("");
  EXPECT_TRUE(betrag.IsNull());
  T().Cancel();
}

// Calculated fields: computed per record when first read (the grid's rows
// each with their own values), recomputed after each write while editing;
// OnGetText replaces the text of any field.
TEST_F(FieldTest, CalculatedAndGetTextFields) {
  auto& netto = T().AddField<db::TFloatField>("NETTO", db::TFieldKind::fkCalculated);
  auto& browstext = T().AddField<db::TStringField>("BROWSTEXT", 30, db::TFieldKind::fkCalculated);
  int calcs = 0;
  T().OnCalcFields = [&](db::TTable& t) {
    ++calcs;
    // The special state is what lets the handler write NETTO while the table is merely browsing;
    // the same write from outside is refused further down.
    EXPECT_EQ(t.State(), TDataSetState::dsCalcFields);
    t.FieldByName("NETTO").SetAsFloat(t.FieldByName("BETRAG").AsFloat() * 2);
  };
  // Reads NAME through the data set, so the text follows whichever record is active at the moment
  // of the call. The field itself stores nothing.
  browstext.OnGetText = [](db::TField& f, std::string& text, bool) {
    text = "[" + f.DataSet()->FieldByName("NAME").AsString() + "]";
  };
  T().Open();
  EXPECT_TRUE(netto.Calculated());
  // A calculated field has no column in the file, hence number 0.
  EXPECT_EQ(netto.FieldNo(), 0);
  // BETRAG is 10.5 in the first record, so NETTO is 21. The second read must come from the kept
  // result, as the call count shows.
  EXPECT_DOUBLE_EQ(netto.AsFloat(), 21.0);
  EXPECT_DOUBLE_EQ(netto.AsFloat(), 21.0);
  EXPECT_EQ(calcs, 1) << "computed once per record";
  EXPECT_EQ(browstext.DisplayText(), "[N03]");
  EXPECT_EQ(browstext.AsString(), "") << "OnGetText changes the texts only";
  EXPECT_FALSE(netto.CanModify());
  EXPECT_THROW(netto.SetAsFloat(1), db::EDatabaseError) << "only OnCalcFields writes in browse state";

  dstest::RecordingLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&s_->source);
  std::vector<double> values;
  std::vector<std::string> texts;
  // Choosing a buffer row redirects all field reads to that row without moving the table. The old
  // row must be put back after the loop, or later reads would stay on the last one.
  const int old = grid.ActiveRecord();
  for (int r = 0; r < grid.RecordCount(); ++r) {
    grid.SetActiveRecord(r);
    values.push_back(netto.AsFloat());
    texts.push_back(browstext.DisplayText());
  }
  grid.SetActiveRecord(old);
  EXPECT_EQ(values, (std::vector<double>{21.0, 42.0, 63.0}));
  EXPECT_EQ(texts, (std::vector<std::string>{"[N03]", "[N02]", "[N01]"}));
  EXPECT_EQ(s_->Nr(), Nr(1));

  T().Edit();
  F("BETRAG").SetAsFloat(100);
  // The write to BETRAG makes the earlier result stale: 100 * 2 gives 200. Cancel brings back 10.5
  // and with it 21, and the second record has 21 * 2.
  EXPECT_DOUBLE_EQ(netto.AsFloat(), 200.0) << "recalculated after the write";
  T().Cancel();
  EXPECT_DOUBLE_EQ(netto.AsFloat(), 21.0);
  T().Next();
  EXPECT_DOUBLE_EQ(netto.AsFloat(), 42.0);
}

TEST_F(FieldTest, FieldChangeEventAndPresentationProperties) {
  T().Open();
  std::vector<std::string> log;
  // Set after Open, because this field object exists only while the table is open.
  F("DATUM").OnChange = [&](db::TField& f) {
    log.push_back(f.AsString());
    // The appointment rule: a year before 1950 gets 100 years (writes back).
    int y = 0, m = 0, d = 0;
    xb::YmdFromJulian(dynamic_cast<db::TDateField&>(f).AsJulian(), y, m, d);
    // The write fires OnChange again, nested in this call. It ends there because 2005 is no longer
    // below 1950. The handler logs before it corrects, so the log has 1905 first and then 2005. A
    // year of 0 is left alone.
    if (y > 0 && y < 1950) dynamic_cast<db::TDateField&>(f).SetAsJulian(xb::JulianFromYmd(y + 100, m, d));
  };
  T().Edit();
  F("DATUM").SetAsString("1.2.05");
  EXPECT_EQ(F("DATUM").AsString(), "01.02.2005");
  EXPECT_EQ(log, (std::vector<std::string>{"01.02.1905", "01.02.2005"}));
  T().Cancel();

  db::TField& nr = F("NR");
  // Without a label of its own the field shows its name; DisplayName follows the label once one is
  // set.
  EXPECT_EQ(nr.DisplayLabel(), "NR");
  nr.SetDisplayLabel("Kd-Nr");
  nr.SetDisplayWidth(8);
  nr.Tag = 1;
  EXPECT_EQ(nr.DisplayName(), "Kd-Nr");
  EXPECT_EQ(nr.DisplayWidth(), 8);
  EXPECT_EQ(nr.Index(), 0);
  // Moving NR from place 0 to 5 shifts the fields between forward by one, so NAME takes place 0.
  // An index past the end, as with 99 below, is clamped to the last place.
  nr.SetIndex(5);
  EXPECT_EQ(nr.Index(), 5);
  EXPECT_EQ(&T().Fields(5), &nr);
  EXPECT_EQ(T().Fields(0).FieldName(), "NAME");
  nr.SetIndex(99);
  EXPECT_EQ(nr.Index(), T().FieldCount() - 1);
}

}  // namespace

namespace {

// A number too wide for its column would be stored as asterisks and read
// back as 0: the write is refused with the range error and the field keeps
// its value. BETRAG is N(10,2), MENGE N(5,0).
TEST_F(FieldTest, NumberTooWideForItsColumnIsRefused) {
  T().Open();
  T().Edit();
  struct Case {
    const char* field;
    double value;
    bool fits;
    // Empty for values that fit; null where the code of the error is checked but not its text.
    const char* message;
  };
  // The width counts sign and decimal separator. In ten characters with two decimals that leaves
  // seven digits before the comma, 9999999,99, or six after a minus, -999999,99. Five characters
  // hold 99999 or -9999. NaN needs a row because comparisons with it are false, so a plain test
  // against the bounds would not catch it.
  const std::vector<Case> cases = {
      {"BETRAG", 9999999.99, true, ""},
      {"BETRAG", -999999.99, true, ""},
      {"BETRAG", 10000000.0, false,
       "10000000 ist kein gültiger Wert für das Feld 'BETRAG'. Der zulässige Bereich ist  -999999,99 bis 9999999,99"},
      {"BETRAG", -1000000.0, false, nullptr},
      {"BETRAG", 1e300, false, nullptr},
      {"BETRAG", 1e308, false,  // infinite once scaled to two decimals
       "1E308 ist kein gültiger Wert für das Feld 'BETRAG'. Der zulässige Bereich ist  -999999,99 bis 9999999,99"},
      {"BETRAG", -1e308, false, nullptr},
      {"BETRAG", std::numeric_limits<double>::infinity(), false, nullptr},
      {"BETRAG", std::nan(""), false, nullptr},
      {"MENGE", 99999, true, ""},
      {"MENGE", 100000, false,
       "100000 ist kein gültiger Wert für das Feld 'MENGE'. Der zulässige Bereich ist  -9999 bis 99999"},
      {"MENGE", -10000, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
    db::TField& f = F(c.field);
    // Starts each row from 12, which fits both columns, so a refused write can be seen to leave it
    // there.
    f.SetAsFloat(12);
    if (c.fits) {
      f.SetAsFloat(c.value);
      EXPECT_DOUBLE_EQ(f.AsFloat(), c.value);
      continue;
    }
    try {
      f.SetAsFloat(c.value);
      ADD_FAILURE() << "no error";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.code(), db::kErrFieldRange);
      if (c.message) EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_DOUBLE_EQ(f.AsFloat(), 12.0) << "the value before stays";
  }
  // Typed text takes the same way.
  EXPECT_THROW(F("BETRAG").SetAsString("123456789"), db::EDatabaseError);
  // The refusals must not spoil the edit: it can still be posted and stores the 12 set by the last
  // BETRAG row.
  T().Post();
  EXPECT_DOUBLE_EQ(F("BETRAG").AsFloat(), 12.0);
}

}  // namespace
