/*
 * Holds the material form's rules apart from its widgets: the mapping between tabs, orders and
 * search fields, the two alternative materials of a record, the key's parts, the texts, and the
 * price calculation without wages. An alternative is stored as supplier, number and KZ in the
 * record and found by building the same upper-case key that the number order holds. The price page
 * keeps each amount in DM and euro and derives one of purchase price, percentage and selling price
 * from the other two.
 */
#include "masterdata/material/MaterialLogic.h"

#include "core/money/Money.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xbase/expr/Expr.h"

namespace kelvo::material {

namespace {

// Keys are compared as the table's bytes: lengths and cuts count bytes of
// Windows-1252, not UTF-8.
std::string Ansi(std::string_view utf8) { return charset::Utf8ToAnsi(utf8); }
std::string Utf8(std::string_view ansi) { return charset::AnsiToUtf8(ansi); }

// The key as the orders' UPPER(...) expressions hold it.
std::string UpperAnsi(std::string s) {
  for (char& c : s) c = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(c)));
  return s;
}

std::string PadAnsi(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The fourth letter of the base name picks the row: L for ALTLIEF, M for ALTMATNR, anything else
// gives ALTKZ. ("ALTMATNR", 2) gives ALTMATNR2; any position other than 2 means the first
// alternative.
const char* AltField(const char* base, int pos) {
  static const char* const kNames[3][2] = {
      {"ALTLIEF1", "ALTLIEF2"}, {"ALTMATNR1", "ALTMATNR2"}, {"ALTKZ1", "ALTKZ2"}};
  const int i = pos == 2 ? 1 : 0;
  if (base[3] == 'L') return kNames[0][i];
  if (base[3] == 'M') return kNames[1][i];
  return kNames[2][i];
}

// A result that is not text becomes an empty key instead of an error.
std::string Text(const xb::Value& v) { return v.type == xb::ValueType::Char ? v.str : std::string(); }

}  // namespace

// ---- tabs and search

std::vector<std::string> SortTabs(bool altNrMode) {
  std::vector<std::string> tabs = {"  Material-Nr   ", "  Suchbegriff  ", " Bezeichnung ",
                                   "Mat-Nr unabhängig vom Lieferant"};
  if (altNrMode) tabs.emplace_back(" Alternativ-Nr ");
  return tabs;
}

// Order 2 gives tab 1. An order without a tab falls back to the number tab: with four tabs, order
// 5 would be tab 4, which exists only in alternative-number mode.
int TabOfOrder(int order, int tabCount) {
  const int tab = order - 1;
  return tab >= 0 && tab < tabCount ? tab : kTabNr;
}

int TabOfSearchEdit(TSearchEdit edit, int currentTab) {
  switch (edit) {
    // Both number tabs share this field, so typing in it must not leave the supplier-independent
    // tab.
    case TSearchEdit::Nr: return currentTab == kTabNr || currentTab == kTabNr1 ? currentTab : kTabNr;
    case TSearchEdit::Such: return kTabSuch;
    case TSearchEdit::AltNr: return kTabAltNr;
  }
  return kTabNr;
}

TSearchEdit SearchEditOfOrder(int order, bool altPageShown) {
  if (order == kOrderSuch) return TSearchEdit::Such;
  return altPageShown ? TSearchEdit::AltNr : TSearchEdit::Nr;
}

TSearchKey SearchKey(int tab, std::string_view currentLieferant, std::string_view text) {
  // On these tabs the search stays within the current record's supplier, whose 3 characters
  // precede the text; the next two tabs search the text alone.
  if (tab == kTabNr || tab == kTabAltNr) return catalogue::MakeSearchKey(currentLieferant, 3, text);
  if (tab == kTabSuch || tab == kTabNr1) return catalogue::MakeSearchKey({}, 0, text);
  return {};
}

bool SeekSearchKey(db::TApollo& apollo, db::TApolloEnv& env, const TSearchKey& key) {
  return catalogue::SeekSearchKey(apollo, env, key, "LIEFERANT");
}

std::string OpenerSeekKey(std::string_view requestKey) { return std::string(requestKey) + " "; }

// ---- alternative numbers

bool AltNrMode(std::string_view altMatNrSuche, std::string_view lieferant) {
  // The supplier need only occur somewhere in the setting's text. The test for empty is needed
  // because an empty string is found in every text and would switch the mode on.
  return !lieferant.empty() && altMatNrSuche.find(lieferant) != std::string_view::npos;
}

// Position 2 gives UPPER(ALTLIEF2+PADR(ALTMATNR2, 15, " ")+ALTKZ2). The number is padded so that
// KZ always stands at the same place in the key; PositionAlternative builds the same layout by
// hand, so change both together.
std::string AltKeyExpr(int pos) {
  const char n = pos == 2 ? '2' : '1';
  return std::string("UPPER(ALTLIEF") + n + "+PADR(ALTMATNR" + n + ", 15, \" \")+ALTKZ" + n + ")";
}

std::array<TAltShown, 2> ShowAlternatives(db::TApollo& main, db::TApollo& alt) {
  std::array<TAltShown, 2> shown;
  // With soft seek on, a missing alternative could land on a neighbour. It stays off for both
  // environments after the call.
  if (main.ApolloEnv() != nullptr) main.ApolloEnv()->SetSoftSeek(false);
  if (alt.ApolloEnv() != nullptr) alt.ApolloEnv()->SetSoftSeek(false);
  if (!alt.Table().Active() || !main.Table().Active()) return shown;
  // Bof and Eof together mean an empty table: there is no record to take a key from.
  if (main.Table().Bof() && main.Table().Eof()) return shown;
  for (int pos = 1; pos <= 2; ++pos) {
    // The key comes from MAIN's current record but is sought in ALT, so the record on the form
    // does not move.
    const std::string key = Text(main.Evaluate(AltKeyExpr(pos)));
    TAltShown& s = shown[static_cast<std::size_t>(pos - 1)];
    if (alt.Seek(key)) {
      s.Found = true;
      s.Kurztext = alt.Table().FieldByName("KURZTEXT").AsString();
    }
  }
  return shown;
}

bool GoToAlternative(db::TApollo& main, int pos) {
  const std::uint32_t recno = main.RecNo();
  const int order = main.SetOrder(kOrderNr);
  // The key must be evaluated before the seek, while the cursor is still on the record that names
  // the alternative.
  const std::string key = Text(main.Evaluate(AltKeyExpr(pos)));
  const bool found = main.Seek(key);
  // A failed seek may have moved the cursor, so the old record is restored. The former order comes
  // back in both cases; after a hit the cursor stays on the alternative.
  if (!found) main.GoTo(recno);
  main.SetOrder(order);
  return found;
}

std::string TakeAlternative(db::TTable& main, const db::TTable& alt, int pos) {
  main.FieldByName(AltField("ALTLIEF", pos)).SetAsString(alt.FieldByName("LIEFERANT").AsString());
  main.FieldByName(AltField("ALTMATNR", pos)).SetAsString(alt.FieldByName("MATNR").AsString());
  main.FieldByName(AltField("ALTKZ", pos)).SetAsString(alt.FieldByName("KZ").AsString());
  return alt.FieldByName("KURZTEXT").AsString();
}

// Each part is padded to its width in the key, 3 + 15 + 1 bytes: a number "M1" gets 13 blanks.
// When the alternative is not found, ALT goes to its first record so that the selection starts at
// a defined place.
void PositionAlternative(const db::TTable& main, db::TApollo& alt, int pos) {
  // The key of the record being edited, from its fields (not the stored row).
  std::string key = PadAnsi(Ansi(main.FieldByName(AltField("ALTLIEF", pos)).AsString()), 3) +
                    PadAnsi(Ansi(main.FieldByName(AltField("ALTMATNR", pos)).AsString()), 15) +
                    PadAnsi(Ansi(main.FieldByName(AltField("ALTKZ", pos)).AsString()), 1);
  if (alt.ApolloEnv() != nullptr) alt.ApolloEnv()->SetSoftSeek(false);
  if (!alt.Seek(Utf8(UpperAnsi(key)))) alt.Table().First();
}

// ---- saving and numbers

bool KeyComplete(std::string_view lieferant, std::string_view matnr) {
  return Ansi(lieferant).size() == 3 && !matnr.empty();
}

// An empty KZ still takes up its one place in the key, as a blank. The cut is made on the ANSI
// form so that an umlaut is not split.
std::string KzSuffix(std::string_view kz) { return kz.empty() ? std::string(" ") : Utf8(Ansi(kz).substr(0, 1)); }

std::string LieferantPrefix(std::string_view lieferant) { return Utf8(PadAnsi(Ansi(lieferant), 3)); }

// ---- texts

std::string DeleteQuestion(bool inLager) {
  return inLager ? "Dieses Material wird auch im Lager geführt.\r\nSoll es wirklich gelöscht werden?"
                 : "Dieses Material wirklich löschen?";
}

std::string AufschlagLabel(bool discountMode) { return discountMode ? "Einkaufsrabatt" : "Aufschlag"; }

std::string AufschlagHint(bool discountMode) {
  return std::string("Hier klicken, um ") + (discountMode ? "Aufschlag" : "Einkaufsrabatt") + " anzuzeigen!";
}

std::string WagePageCaption(bool lohnMode) { return lohnMode ? "Lö&hne" : "(Löhne)"; }

std::string AlternativButtonCaption(bool editMode) { return editMode ? "auswählen" : "gehe dorthin"; }

// ---- "ohne Lohn"

void TOhneLohnPage::Put(TTwin& t, double v) {
  if (EuroShown) {
    t.EU = v;
    if (SyncDMFromEuro) t.DM = EuroToDM(v);
  } else {
    t.DM = v;
    if (SyncEuroFromDM) t.EU = DMToEuro(v);
  }
}

// Only group 1 knows the discount mode. With a purchase price of 80 and a selling price of 100 the
// markup is 25 percent, but the discount, measured from the selling price, is 20.
double TOhneLohnPage::GroupOnePercent() const {
  return DiscountMode ? MarginPercent(EK(), VK(1)) : MarkupPercent(EK(), VK(1));
}

void TOhneLohnPage::ShowCalculation() {
  p_[0] = GroupOnePercent();
  p_[1] = MarkupPercent(EK(), VK(2));
  p_[2] = MarkupPercent(EK(), VK(3));
}

// A new purchase price, typed directly or derived from a discount, also affects groups 2 and 3;
// the other inputs stay within their own group.
TPriceResult TOhneLohnPage::Change(TOhneLohnControl c, double value) {
  // Worked on a copy: an arithmetic error changes nothing.
  TOhneLohnPage w = *this;
  // Group numbers start at 1. The reference points into the copy W, not into this object.
  auto vk = [&w](int g) -> TTwin& { return w.Fields.MatVK[static_cast<std::size_t>(g - 1)]; };
  try {
    bool spread = false;
    switch (c) {
      case TOhneLohnControl::EK:
        w.Put(w.Fields.MatEK, value);
        if (!w.KeepMarkup) {
          w.p_[0] = w.GroupOnePercent();
        } else if (w.DiscountMode) {
          w.Put(vk(1), PriceFromMargin(w.EK(), w.p_[0]));
        } else {
          // Percentage and price both 0 count as not yet set and take the default markup. A markup
          // of 0 beside an existing price is kept.
          if (w.p_[0] == 0 && w.VK(1) == 0) w.p_[0] = w.defaults_.AufschlagMaterial[0];
          w.Put(vk(1), PriceWithMarkup(w.EK(), w.p_[0]));
        }
        spread = true;
        break;
      case TOhneLohnControl::P1:
        w.p_[0] = value;
        if (w.DiscountMode) {
          // In discount mode the selling price is the fixed list price, so a new percentage
          // changes the purchase price, and the other groups must follow.
          w.Put(w.Fields.MatEK, PriceLessPercent(w.VK(1), w.p_[0]));
          spread = true;
        } else {
          w.Put(vk(1), PriceWithMarkup(w.EK(), w.p_[0]));
        }
        break;
      case TOhneLohnControl::P2:
        w.p_[1] = value;
        w.Put(vk(2), PriceWithMarkup(w.EK(), value));
        break;
      case TOhneLohnControl::P3:
        w.p_[2] = value;
        w.Put(vk(3), PriceWithMarkup(w.EK(), value));
        break;
      case TOhneLohnControl::VK1:
        w.Put(vk(1), value);
        w.p_[0] = w.GroupOnePercent();
        break;
      case TOhneLohnControl::VK2:
        w.Put(vk(2), value);
        w.p_[1] = MarkupPercent(w.EK(), w.VK(2));
        break;
      case TOhneLohnControl::VK3:
        w.Put(vk(3), value);
        w.p_[2] = MarkupPercent(w.EK(), w.VK(3));
        break;
    }
    if (spread) {
      // Without KeepMarkup the selling prices stay and the percentages are recalculated; with it
      // the percentages stay and the prices follow. If the purchase price goes from 100 to 200
      // with a selling price of 150, the first gives -25 percent, the second a price of 300.
      if (!w.KeepMarkup) {
        w.p_[1] = MarkupPercent(w.EK(), w.VK(2));
        w.p_[2] = MarkupPercent(w.EK(), w.VK(3));
      } else {
        if (w.p_[1] == 0 && w.VK(2) == 0) w.p_[1] = w.defaults_.AufschlagMaterial[1];
        if (w.p_[2] == 0 && w.VK(3) == 0) w.p_[2] = w.defaults_.AufschlagMaterial[2];
        w.Put(vk(2), PriceWithMarkup(w.EK(), w.p_[1]));
        w.Put(vk(3), PriceWithMarkup(w.EK(), w.p_[2]));
      }
    }
  } catch (const rtl::EMathError& e) {
    // Only arithmetic errors become a result for the caller to show; other exceptions pass
    // through.
    return {false, e.what()};
  }
  *this = w;
  return {};
}

}  // namespace kelvo::material
