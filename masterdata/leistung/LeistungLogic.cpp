/*
 * Turns trades and typed search texts into keys of the service table and seeks them. Trades are
 * cut, padded and measured as Windows-1252 bytes and handed back as UTF-8, because an umlaut is
 * one byte there but two in UTF-8. The seeks for typed text go through the shared catalogue code,
 * with the trade as prefix on the number order only.
 */
#include "masterdata/leistung/LeistungLogic.h"

#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"

namespace kelvo::leistung {

std::vector<std::string> SortTabs() { return {" Leistungs-Nr  ", "  Suchbegriff  ", " Bezeichnung "}; }

TSearchKey SearchKey(int order, std::string_view currentGewerk, std::string_view text) {
  if (order == kOrderNr) return catalogue::MakeSearchKey(currentGewerk, 3, text);
  if (order == kOrderSuch) return catalogue::MakeSearchKey({}, 0, text);
  return {};
}

bool SeekSearchKey(db::TApollo& apollo, db::TApolloEnv& env, const TSearchKey& key) {
  return catalogue::SeekSearchKey(apollo, env, key, "GEWERK");
}

namespace {
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

int TradeItemOf(const TStringList& trades, std::string_view gewerk) {
  const std::string want = TrimRight(std::string(gewerk));
  // A blank trade matches nothing, even if the list held an item with a blank key.
  if (want.empty()) return -1;
  for (std::size_t i = 0; i < trades.size(); ++i)
    if (TrimRight(trades[i].Key) == want) return static_cast<int>(i);
  return -1;
}

std::string TradeOfText(std::string_view listText) {
  const std::string a = charset::Utf8ToAnsi(listText);
  return TrimRight(charset::AnsiToUtf8(a.substr(0, 3)));
}

void SeekTrade(db::TApollo& apollo, db::TApolloEnv& env, std::string_view listText) {
  const std::string a = charset::Utf8ToAnsi(listText);
  // Soft seek stays set on ENV, so it is on for this one seek and goes off again even when the
  // seek throws.
  env.SetSoftSeek(true);
  try {
    apollo.Seek(charset::AnsiToUtf8(a.substr(0, 3)));
  } catch (...) {
    env.SetSoftSeek(false);
    throw;
  }
  env.SetSoftSeek(false);
}

bool KeyComplete(std::string_view gewerk, std::string_view lstnr) {
  return charset::Utf8ToAnsi(gewerk).size() == 3 && !lstnr.empty();
}

std::string GewerkPrefix(std::string_view gewerk) {
  std::string a = charset::Utf8ToAnsi(gewerk);
  if (a.size() < 3) a.append(3 - a.size(), ' ');
  return charset::AnsiToUtf8(a);
}

}  // namespace kelvo::leistung
