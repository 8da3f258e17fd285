// The data-aware edits' behaviour over a real table: read-only outside the
// edit state, the first key puts the data set into edit state, Escape
// reloads, the DM/EUR twin is written with every change, ShowAsEuro,
// HoldValue, MaxLength; and the Euro field.
#include "components/controls/logic/DBEditCore.h"
#include "components/controls/logic/Eurfield.h"

#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "core/money/Money.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Input.h"

namespace {

// The tests bind edit cores to a real table and watch both ends: what a core pushes into this
// recording view, and what arrives in the table's fields. The test plays the window: it changes
// `view.text`, reports that with `TextChanged`, and passes keys to `KeyPress`. `Exit` carries the
// text of a plain or date edit into the field, while the numeric edit writes as soon as its value
// changes. Data source notifications carry record moves and state changes back to the view, so the
// order is open, bind, edit, then post or cancel.
class FakeView : public ctl::TDBEditView {
 public:
  std::string text;
  bool readOnly = false;
  // Starts at -1 so that a pushed 0, as for a numeric field, can be told from a limit that was not
  // set at all.
  int maxLength = -1;
  bool selectedAll = false;
  std::string ViewText() const override { return text; }
  void SetViewText(const std::string& t) override { text = t; }
  void SetViewReadOnly(bool r) override { readOnly = r; }
  void SetViewMaxLength(int l) override { maxLength = l; }
  void SelectAllText() override { selectedAll = true; }
  bool enabled = true;
  void SetViewEnabled(bool e) override { enabled = e; }
};

// The German settings and the money factors are set up before the table and restored after it is
// gone. Each core is a local of its test, so it is destroyed before the view and the data source
// it refers to.
struct DBEditTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  kelvo::MoneyFactorsScope money;
  ctltest::MatTable mat;
  FakeView view;
  int beeps = 0;
  win16::BeepHook oldBeep;
  DBEditTest() {
    // The lambda captures this fixture, so the destructor must put the previous hook back;
    // otherwise a later beep would count into a destroyed object.
    oldBeep = win16::SetMessageBeepHook([this](unsigned) { ++beeps; });
  }
  ~DBEditTest() override { win16::SetMessageBeepHook(oldBeep); }
};

TEST_F(DBEditTest, StringFieldReadOnlyUntilFirstKey) {
  mat.table.Open();
  ctl::TDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("KURZTEXT");
  EXPECT_EQ(view.text, "Text1");
  EXPECT_EQ(view.maxLength, 7);
  EXPECT_TRUE(view.readOnly);
  // Pass only clears the key for the window. The core has put the table into edit state by then,
  // but inserts no character, which is why the test sets the new text itself.
  EXPECT_EQ(e.KeyPress("x"), ctl::TDBKey::Pass);
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsEdit);
  EXPECT_FALSE(view.readOnly);
  view.text = "Neu";
  e.TextChanged();
  // Escape reloads the stored text and selects it
  EXPECT_EQ(e.KeyPress("\x1b"), ctl::TDBKey::Reset);
  EXPECT_EQ(view.text, "Text1");
  EXPECT_TRUE(view.selectedAll);
  view.text = "Neu";
  e.TextChanged();
  // The field is checked before `Post`, which shows that leaving the edit is what hands over the
  // text.
  e.Exit();
  EXPECT_EQ(mat.table.FieldByName("KURZTEXT").AsString(), "Neu");
  mat.table.Post();
  // Posting ends the edit state, and the view locks again without any call on the core.
  EXPECT_TRUE(view.readOnly);
}

TEST_F(DBEditTest, NumericFieldMaxLengthAndRefusedCharacters) {
  mat.table.Open();
  ctl::TDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("MATEK");
  // The field width of 10 is not passed on as a limit for a number; only the text field above
  // delivers its width.
  EXPECT_EQ(view.maxLength, 0);
  EXPECT_EQ(e.KeyPress("a"), ctl::TDBKey::Beep);
  EXPECT_EQ(e.KeyPress("."), ctl::TDBKey::Beep);  // the decimal separator is a comma
  EXPECT_EQ(beeps, 2);
  // A refused key must be sorted out before the table is asked to edit, or a mere typing error
  // would take the record into edit state.
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsBrowse);
}

TEST_F(DBEditTest, HoldValueKeepsTheText) {
  mat.table.Open();
  ctl::TDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("KURZTEXT");
  e.HoldValue = true;
  mat.table.Next();
  EXPECT_EQ(view.text, "Text1");
  e.HoldValue = false;
  // Record 2 was skipped while the text was held, so the first move after releasing it shows
  // record 3.
  mat.table.Next();
  EXPECT_EQ(view.text, "Text3");
}

TEST_F(DBEditTest, ReadOnlyEditNeverEdits) {
  mat.table.Open();
  ctl::TDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("KURZTEXT");
  e.SetReadOnly(true);
  EXPECT_EQ(e.KeyPress("x"), ctl::TDBKey::Dropped);
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsBrowse);
}

TEST_F(DBEditTest, LockHeldElsewhereChangesNothing) {
  mat.table.Open();
  // A separate environment makes this work area act like a second user. It edits record 1, the one
  // the table stands on after opening, so the core's attempt to edit must fail.
  xb::WorkArea other(std::make_shared<xb::Environment>());
  other.Open(mat.path);
  other.GoTo(1);
  other.Edit();
  ctl::TDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("KURZTEXT");
  // The lock error leaves `KeyPress` as an exception, and the checks below make sure that no
  // half-done switch to edit state remains.
  EXPECT_THROW(e.KeyPress("x"), db::ELockError);
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsBrowse);
  EXPECT_TRUE(view.readOnly);
  EXPECT_EQ(view.text, "Text1");
  other.Cancel();
}

struct NumCase {
  bool useEuro;
  bool syncEuroFromDM;
  bool syncDMFromEuro;
  double typed;           // the value the edit gets
  double matek, eumatek;  // stored afterwards
};

TEST_F(DBEditTest, TwinFieldWrites) {
  // Each case starts from MATEK 19.56 and EUMATEK 10. With `useEuro` the typed value goes to
  // EUMATEK, otherwise to MATEK, and the matching sync flag decides whether the twin follows: 25
  // EUR gives 48.90 DM, or leaves 19.56 when `syncDMFromEuro` is off.
  const NumCase cases[] = {
      {false, true, true, 39.12, 39.12, kelvo::DMToEuro(39.12)},
      {false, false, true, 39.12, 39.12, 10.0},  // EUMATEK untouched
      {true, true, true, 25.0, kelvo::EuroToDM(25.0), 25.0},
      {true, true, false, 25.0, 19.56, 25.0},    // MATEK untouched
  };
  for (const NumCase& c : cases) {
    mat.table.Open();
    ctl::TNumDBEditCore e(view);
    e.SetDataSource(&mat.source);
    e.SetDataField("MATEK");
    e.SetDataFieldEuro("EUMATEK");
    e.SyncEuroFromDM = c.syncEuroFromDM;
    e.SyncDMFromEuro = c.syncDMFromEuro;
    // The twin's name has to be set first, because the switch stays off without one.
    e.SetUseEuroField(c.useEuro);
    EXPECT_EQ(e.UseEuroField(), c.useEuro);
    EXPECT_EQ(mat.Stored("MATEK"), 19.56);  // the switch wrote nothing
    EXPECT_EQ(mat.Stored("EUMATEK"), 10.0);
    EXPECT_EQ(view.text, c.useEuro ? "10" : "19,56");
    mat.table.Edit();
    e.SetValue(c.typed);
    EXPECT_DOUBLE_EQ(mat.Stored("MATEK"), c.matek) << c.useEuro << c.syncEuroFromDM << c.syncDMFromEuro;
    EXPECT_DOUBLE_EQ(mat.Stored("EUMATEK"), c.eumatek) << c.useEuro << c.syncEuroFromDM << c.syncDMFromEuro;
    // Cancelling drops both writes, so the next case finds the starting values again.
    mat.table.Cancel();
    mat.table.Close();
  }
}

TEST_F(DBEditTest, TypingWritesAtOnce) {
  mat.table.Open();
  ctl::TNumDBEditCore e(view);
  e.Num().SetDecimals(ctl::TNumEditDecimals::edTwo);
  e.SetDataSource(&mat.source);
  e.SetDataField("MATEK");
  e.SetDataFieldEuro("EUMATEK");
  e.Num().SetFocused(true);
  ASSERT_EQ(e.KeyPress("5"), ctl::TDBKey::Pass);
  // With two fixed decimals digits enter from the right: "19,56" plus "5" becomes 195,65. Field
  // and twin are both written in this call, without waiting for `Exit`.
  const auto out = e.Edit({view.text, static_cast<int>(view.text.size()), 0}, ctl::TEditOp::Char, "5");
  EXPECT_TRUE(out.valueChanged);
  EXPECT_EQ(view.text, "195,65");
  EXPECT_DOUBLE_EQ(mat.Stored("MATEK"), 195.65);
  EXPECT_DOUBLE_EQ(mat.Stored("EUMATEK"), kelvo::DMToEuro(195.65));
}

TEST_F(DBEditTest, ShowAsEuro) {
  mat.table.Open();
  mat.table.Edit();
  mat.table.FieldByName("MATEK").SetAsFloat(195.583);
  mat.table.Post();
  ctl::TNumDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("MATEK");
  e.SetShowAsEuro(true);
  // MATEK keeps two decimals, so 195.58 is stored. That is 99.998 EUR, and only rounding to cents
  // makes it show as 100.
  EXPECT_EQ(view.text, "100");
  mat.table.Edit();
  e.SetValue(200);
  e.Exit();
  // No twin is involved here: 200 EUR are converted back to 391.166 DM and rounded.
  EXPECT_DOUBLE_EQ(mat.Stored("MATEK"), 391.17);
}

TEST_F(DBEditTest, FieldTextThatIsNoNumberShowsStars) {
  mat.table.Open();
  ctl::TNumDBEditCore e(view);
  e.Num().SetSelfDisable(true);
  e.SetDataSource(&mat.source);
  e.SetDataField("KURZTEXT");  // "Text1" is no number
  EXPECT_EQ(view.text, "*****");
  EXPECT_EQ(e.Num().CurrentValue(), 0);
  EXPECT_FALSE(view.enabled);
  // Binding a readable field must also undo the self-disabling, not just replace the stars.
  e.SetDataField("MATEK");
  EXPECT_EQ(view.text, "19,56");
  EXPECT_TRUE(view.enabled);
}

TEST_F(DBEditTest, UseEuroFieldWithoutTwinStaysOff) {
  mat.table.Open();
  ctl::TNumDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("MATEK");
  e.SetUseEuroField(true);
  EXPECT_FALSE(e.UseEuroField());
}

TEST_F(DBEditTest, WrongTwinNameRaisesFieldNotFound) {
  mat.table.Open();
  ctl::TNumDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("MATEK");
  // An unknown name is accepted here; the error comes with the first write that needs the twin.
  e.SetDataFieldEuro("GIBTSNICHT");
  mat.table.Edit();
  EXPECT_THROW(e.SetValue(5), db::EDatabaseError);
  mat.table.Cancel();
}

TEST_F(DBEditTest, DateField) {
  mat.table.Open();
  ctl::TDateDBEditCore e(view);
  e.SetDataSource(&mat.source);
  e.SetDataField("DATUM");
  // Date 0 stands for an empty field and is shown as empty text.
  EXPECT_EQ(e.Date(), 0);
  EXPECT_EQ(view.text, "");
  mat.table.Edit();
  view.text = "1.2.05";
  e.TextChanged();
  e.ParseText();
  EXPECT_EQ(e.Date(), rtl::EncodeDate(2005, 2, 1));
  e.Exit();
  EXPECT_EQ(view.text, "01.02.2005");  // rewritten in the short date format
  EXPECT_EQ(mat.table.FieldByName("DATUM").AsDateTime(), rtl::EncodeDate(2005, 2, 1));
  mat.table.Post();
  mat.table.Next();
  EXPECT_EQ(e.Date(), 0);
  mat.table.Prior();
  EXPECT_EQ(e.Date(), rtl::EncodeDate(2005, 2, 1));
  // a text that is no date: the field's conversion error
  mat.table.Edit();
  view.text = "31.02.05";
  e.TextChanged();
  // The edit does not turn an impossible date into an empty one; the error reaches the caller, who
  // still has to cancel.
  EXPECT_THROW(e.Exit(), rtl::EConvertError);
  mat.table.Cancel();
}

// ---- TEuroField

struct EuroFieldTest : DBEditTest {};

TEST_F(EuroFieldTest, ConvertsOnTheFly) {
  // The field object is added before `Open`. PREIS has three decimals, so 195.583 is kept exactly
  // and reads as 100 EUR.
  auto& f = mat.table.AddField<ctl::TEuroField>("PREIS");
  mat.table.Open();
  mat.table.Edit();
  f.SetAsFloat(195.583);
  EXPECT_DOUBLE_EQ(f.AsFloat(), 195.583);
  f.SetValueAsEuro(true);
  EXPECT_DOUBLE_EQ(f.AsFloat(), 100.0);
  f.SetAsFloat(10);
  // In euro mode a write converts and rounds to two decimals: 10 becomes 19.56 rather than 19.558,
  // although PREIS could hold a third.
  EXPECT_DOUBLE_EQ(f.GetStoredFloat(), 19.56);
  f.SetAsString("5");
  EXPECT_DOUBLE_EQ(f.GetStoredFloat(), kelvo::EuroToDM(5));
  EXPECT_EQ(f.AsString(), "5");
  f.SetAsString("");
  // Empty text stores null, which is distinct from a stored zero even though both read as 0.
  EXPECT_TRUE(f.IsNull());
  EXPECT_EQ(f.AsFloat(), 0);
  try {
    f.SetAsString("abc");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.code(), db::kErrInvalidFloat);
    EXPECT_STREQ(e.what(), "'abc' ist kein gültiger Gleitkommawert für Feld 'PREIS'");
  }
  mat.table.Cancel();
}

TEST_F(EuroFieldTest, RangeAndIntegerRounding) {
  auto& f = mat.table.AddField<ctl::TEuroField>("MATEK");
  mat.table.Open();
  mat.table.Edit();
  f.SetAsFloat(-3);  // both limits 0: no check
  f.MinValue = 1;
  f.MaxValue = 1000;
  try {
    f.SetAsFloat(0.5);
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.code(), db::kErrFieldRange);
  }
  f.MinValue = f.MaxValue = 0;
  f.SetAsFloat(2.5);
  EXPECT_EQ(f.AsInteger(), 2);  // ties to even
  f.SetAsFloat(3.5);
  EXPECT_EQ(f.AsInteger(), 4);
  // Precision is clamped to 2..15 instead of being refused.
  f.SetPrecision(20);
  EXPECT_EQ(f.Precision(), 15);
  f.SetPrecision(1);
  EXPECT_EQ(f.Precision(), 2);
  mat.table.Cancel();
}

}  // namespace
