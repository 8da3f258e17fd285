/*
 * Keeps the program's national and current currency and the state of a button that toggles between
 * EUR and its own short name. A switch renews the bitmap names and, with SetCurrencyString set,
 * passes the currency to the shared object, which also rewrites the runtime's format settings.
 */
#include "components/controls/logic/Currency.h"

#include <cctype>

#include "platform/rtl/FormatSettings.h"

namespace ctl {

namespace {

std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

// The casts matter because tolower is undefined for negative char values.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// current_ may copy national_ because national_ is declared first and so initialised first.
TProgramCurrency::TProgramCurrency()
    : national_(Cut(rtl::FormatSettings().CurrencyString, 7)), current_(national_) {}

void TProgramCurrency::SetNational(std::string_view s) { national_ = Cut(s, 7); }

void TProgramCurrency::SetCurrent(std::string_view s) {
  current_ = Cut(s, 7);
  rtl::FormatSettings().CurrencyString = current_;
}

TProgramCurrency& ProgramCurrency() {
  static TProgramCurrency c;
  return c;
}

std::string CurrencyLabelCaption(bool isEuro, const TProgramCurrency& c) { return isEuro ? "EUR" : c.National(); }

TCurrencyButtonCore::TCurrencyButtonCore(TProgramCurrency& currency)
    : currency_(currency), curStr_(Cut(currency.National(), 3)) {
  LoadBitmaps();
}

// Clears both names first, so a currency outside the list, such as USD, ends up with none.
void TCurrencyButtonCore::LoadBitmaps() {
  up_.clear();
  down_.clear();
  std::string base;
  if (isEuro_) base = "EURO";
  else if (SameText(curStr_, "DM")) base = "DM";
  else if (SameText(curStr_, "ATS")) base = "ATS";
  else if (SameText(Cut(curStr_, 3), "SFr")) base = "SFr";
  if (base.empty()) return;
  up_ = base + "_Up";
  down_ = base + "_Down";
}

void TCurrencyButtonCore::SetIsEuro(bool on) {
  isEuro_ = on;
  if (SetCurrencyString) currency_.SetCurrent(on ? "EUR" : curStr_);
  LoadBitmaps();
}

void TCurrencyButtonCore::SetCurStr(std::string_view s) {
  curStr_ = Cut(s, 3);
  // While EUR is shown the new name is only stored; it takes effect on the next switch back.
  if (isEuro_) return;
  LoadBitmaps();
  if (SetCurrencyString) currency_.SetCurrent(curStr_);
}

bool TCurrencyButtonCore::LeftPress() {
  pressed_ = true;
  SetIsEuro(!isEuro_);
  return true;
}

}  // namespace ctl
