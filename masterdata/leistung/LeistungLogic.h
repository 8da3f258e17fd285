#pragma once
// What the service form (TLeistungForm) does beyond the shared data form:
// its key (trade + service number), the sort tabs, the search key, the trade
// list and the texts. The service form is the plain instance of the data
// form with the full price page.
//
// One thread: the GUI thread.
#include <string>
#include <string_view>
#include <vector>

#include "core/tablemaint/TableMaint.h"
#include "masterdata/catalogue/IncrementalSeek.h"

namespace db {
class TApollo;
class TApolloEnv;
}  // namespace db

namespace kelvo::leistung {

inline constexpr int kOrderNr = 1;    // SNR: trade + number
inline constexpr int kOrderSuch = 2;  // SSUCH
inline constexpr int kOrderBez = 3;   // SBEZ

// The captions of TabSet_Sortierung; tab t selects order t + 1.
std::vector<std::string> SortTabs();

using catalogue::TSearchKey;

// Order 1: the current record's trade (3 characters) followed by TEXT, cut
// to 18 characters; order 2: TEXT cut to 18; order 3: nothing is sought.
TSearchKey SearchKey(int order, std::string_view currentGewerk, std::string_view text);
// SearchKey sought on the current order (catalogue::SeekSearchKey with the
// prefix field "GEWERK"); returns whether to beep.
bool SeekSearchKey(db::TApollo& apollo, db::TApolloEnv& env, const TSearchKey& key);

// The trade list (GEWERK "NR"/"BEZ", order 1, no empty item): the item
// whose key equals GEWERK, -1 when none.
int TradeItemOf(const TStringList& trades, std::string_view gewerk);
// ComboBox_GewerkChange in edit mode: the trade number of the list's text.
std::string TradeOfText(std::string_view listText);
// In browse mode a trade chosen in the list: soft seek of its number on
// order 1 (the first service of the trade, or where it would stand).
void SeekTrade(db::TApollo& apollo, db::TApolloEnv& env, std::string_view listText);

// Trade of exactly 3 characters and a service number.
bool KeyComplete(std::string_view gewerk, std::string_view lstnr);
// The trade as the key's prefix: padded to its 3 characters.
std::string GewerkPrefix(std::string_view gewerk);

inline constexpr const char* kDefaultCaption = "tarvo - Leistungsstamm";
inline constexpr const char* kClassName = "TLeistungForm";
inline constexpr const char* kSectionTitle = "Leistung";
inline constexpr int kHelpContext = 5;
inline constexpr const char* kTemplateQuestion =
    "Soll die gegenwärtig ausgewählte Leistung als Vorlage für die neue dienen?";
inline constexpr const char* kLockMessage =
    "Diese Leistungsposition  wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";
inline constexpr const char* kKeyIncomplete = "Gewerk und Leistungs-Nr müssen angegeben werden!";
inline constexpr const char* kDeleteQuestion = "Diese Leistung wirklich löschen?";
inline constexpr const char* kOkHint = "diese Leistung übernehmen";
inline constexpr const char* kCloseHint = "Leistungsfenster schließen";

}  // namespace kelvo::leistung
