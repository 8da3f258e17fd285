#pragma once
// What the material form (TMaterialForm) does beyond the shared data form:
// its keys (supplier, number and variant letter), the sort tabs and the
// search keys they build, the alternative-number mode of the suppliers that
// work with alternative numbers, the two alternative positions, the price
// page without wage part ("ohne Lohn"), the copper weight and the texts.
//
// Plain logic over the data sets; the Qt form shows its results.
//
// One thread: the GUI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "masterdata/catalogue/IncrementalSeek.h"
#include "masterdata/catalogue/PriceModel.h"

namespace db {
class TApollo;
class TApolloEnv;
class TTable;
class TField;
}  // namespace db

namespace kelvo::material {

using catalogue::TPriceDefaults;
using catalogue::TSearchKey;
using catalogue::TPriceFields;
using catalogue::TPriceResult;
using catalogue::TTwin;

// ---- index orders and sort tabs

inline constexpr int kOrderNr = 1;      // SNR: supplier + number + variant
inline constexpr int kOrderSuch = 2;    // SSUCH
inline constexpr int kOrderBez = 3;     // SBEZ
inline constexpr int kOrderNr1 = 4;     // SNR1: number + variant + supplier
inline constexpr int kOrderAltNr = 5;   // SDRAV: supplier + first alternative number

inline constexpr int kTabNr = 0;
inline constexpr int kTabSuch = 1;
inline constexpr int kTabBez = 2;
inline constexpr int kTabNr1 = 3;
inline constexpr int kTabAltNr = 4;  // only while the alternative-number mode is on

// The captions of TabSet_Sortierung: four tabs, a fifth in alternative-number mode.
std::vector<std::string> SortTabs(bool altNrMode);
inline int OrderOfTab(int tab) { return tab + 1; }
// The tab of ORDER when it has one (tabs 0..tabCount-1), else tab 0.
int TabOfOrder(int order, int tabCount);

// The search edits: MOKEdit_FindIndex1 (number), MOKEdit_FindIndex2
// (search term), MOKEdit_FindIndex3 (alternative number).
enum class TSearchEdit { Nr, Such, AltNr };
// The tab that typing into EDIT switches to while CURRENTTAB is selected:
// the number edit keeps tab 0 or 3 (both are number orders), else tab 0.
int TabOfSearchEdit(TSearchEdit edit, int currentTab);
// FocusSearchEdit: order 2 the search-term edit; otherwise the number edit,
// or the alternative-number edit while its page of Notebook_MatNr is shown.
TSearchEdit SearchEditOfOrder(int order, bool altPageShown);

// The key the incremental search seeks (catalogue::SeekSearchKey with the
// prefix field "LIEFERANT"). Tabs 0 and 4: the current record's supplier
// (padded to 3 characters) followed by TEXT, cut to 18 characters; tabs 1
// and 3: TEXT cut to 18; other tabs: no seek (an empty key: the form beeps).
TSearchKey SearchKey(int tab, std::string_view currentLieferant, std::string_view text);
// SearchKey sought on the current order (see catalogue::SeekSearchKey);
// returns whether to beep.
bool SeekSearchKey(db::TApollo& apollo, db::TApolloEnv& env, const TSearchKey& key);

// The opener's seek: the request's key with one blank for the empty variant
// letter, on order 1.
std::string OpenerSeekKey(std::string_view requestKey);

// ---- alternative numbers

// Whether the supplier works with alternative numbers: LIEFERANT occurs in
// the main INI's "AltMatNrSuche" ("ABC;XYZ"). A plain substring test, so
// "BC" is found in "ABC;XYZ" as well; an empty supplier is never found.
bool AltNrMode(std::string_view altMatNrSuche, std::string_view lieferant);

// The key expressions of the two alternative positions (1 or 2), as order 1
// of MATERIAL expects them.
std::string AltKeyExpr(int pos);

// What the "&Alternativ" page shows of position POS.
struct TAltShown {
  bool Found = false;     // Button_Alternativ enabled
  std::string Kurztext;   // Label_AltBez
};
// ShowAlternatives: the positions of the current record of MAIN sought in
// ALT (the second cursor on MATERIAL, order 1). Soft seek is off for it.
std::array<TAltShown, 2> ShowAlternatives(db::TApollo& main, db::TApollo& alt);

// "gehe dorthin": MAIN goes to alternative POS of its current record (order
// 1 for the seek, the order restored). False when it is not there: MAIN back
// on the record it was on.
bool GoToAlternative(db::TApollo& main, int pos);

// The choice of an alternative in edit mode: the record being edited (in
// MAIN, edit or insert state) takes the current record of ALT as position
// POS (ALTLIEFn, ALTMATNRn, ALTKZn); returns that material's short text.
std::string TakeAlternative(db::TTable& main, const db::TTable& alt, int pos);
// Positions ALT on the alternative POS of the record being edited (the
// first record when it is not there).
void PositionAlternative(const db::TTable& main, db::TApollo& alt, int pos);

// ---- saving and numbers

// Supplier of exactly 3 characters and a number.
bool KeyComplete(std::string_view lieferant, std::string_view matnr);
// The suffix CheckNumber and NextFreeNumber take: the variant letter, a
// blank when it is empty.
std::string KzSuffix(std::string_view kz);
// The supplier as the key's prefix: padded to its 3 characters.
std::string LieferantPrefix(std::string_view lieferant);
// The copper weight: kilograms shown, tenths stored.
inline double CuGewichtStored(double kg) { return kg * 10; }
inline double CuGewichtShown(double stored) { return stored / 10; }

// ---- the texts

inline constexpr const char* kDefaultCaption = "tarvo - Materialstamm";
inline constexpr const char* kClassName = "TMaterialForm";
inline constexpr const char* kSectionTitle = "Material";
inline constexpr int kHelpContext = 4;
inline constexpr const char* kTemplateQuestion =
    "Soll das gegenwärtig ausgewählte Material als Vorlage für das neue dienen?";
inline constexpr const char* kLockMessage =
    "Dieses Material wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";
inline constexpr const char* kKeyIncomplete = "Lieferant und Material-Nr müssen angegeben werden!";
inline constexpr const char* kNotThere = "Das angegebene Material ist nicht vorhanden.";
inline constexpr const char* kOkHint = "dieses Material übernehmen";
inline constexpr const char* kCloseHint = "Materialfenster schließen";
// Loeschen: the one question, by INLAGER.
std::string DeleteQuestion(bool inLager);
// The discount toggle: the label and the hot spots' hint.
std::string AufschlagLabel(bool discountMode);
std::string AufschlagHint(bool discountMode);
// The wage page's caption: "Lö&hne" with the wage calculation, else "(Löhne)".
std::string WagePageCaption(bool lohnMode);
// The alternative buttons: "gehe dorthin" in browse mode, "auswählen" in edit mode.
std::string AlternativButtonCaption(bool editMode);

// ---- the price page without wage part ("ohne Lohn")

// The edits of the page: purchase price, the percentages P1..P3 of the
// groups and the sales prices VK1..VK3.
enum class TOhneLohnControl : uint8_t { EK, P1, P2, P3, VK1, VK2, VK3 };

// The page's values in the shown currency, over the twin fields of the
// record (MATEK/EUMATEK, MATVK1..3/EUMATVK1..3). The percentages have no
// field: the model keeps them.
class TOhneLohnPage {
 public:
  explicit TOhneLohnPage(const TPriceDefaults& defaults) : defaults_(defaults) {}

  // The record's price fields (only MatEK and MatVK are used here).
  TPriceFields Fields;
  bool EuroShown = false;
  bool SyncDMFromEuro = true;
  bool SyncEuroFromDM = true;
  bool KeepMarkup = false;    // CheckBox_ConstPMatAuf
  bool DiscountMode = false;  // the group-1 percentage is a purchase discount

  double EK() const { return Get(Fields.MatEK); }
  double VK(int group) const { return Get(Fields.MatVK[static_cast<std::size_t>(group - 1)]); }
  double P(int group) const { return p_[static_cast<std::size_t>(group - 1)]; }

  // The percentages of the record (ShowCalculation).
  void ShowCalculation();
  // NumEdit_Preis_oLChangeValue: the edit C now holds VALUE. An arithmetic
  // error (a discount of 100 %) leaves the values as they were and carries
  // its text.
  TPriceResult Change(TOhneLohnControl c, double value);

 private:
  double Get(const TTwin& t) const { return EuroShown ? t.EU : t.DM; }
  void Put(TTwin& t, double v);
  double GroupOnePercent() const;

  TPriceDefaults defaults_;
  std::array<double, 3> p_{};
};

}  // namespace kelvo::material
