#include "core/money/Money.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Rounding.h"

namespace kelvo {

namespace {

std::atomic<uint16_t> g_rounding{100};
std::atomic<double> g_euro{1.95583};

double RoundTo(double x, double factor) {
  const double whole = rtl::Int(x);
  const double steps = static_cast<double>(rtl::Round((rtl::Frac(x) + 0.00000001) * factor));
  // Int(x) + steps / factor, added up in whole steps and divided once, so
  // that 7.94 comes out as the double nearest to 7.94. Adding the two doubles would be an ulp off
  // for many amounts, and a stored amount would change when rounded again.
  // While the steps count is an exact integer (below 2^53) that is what we do.
  const double total = whole * factor;
  if (std::fabs(total) < 9007199254740992.0) return (total + steps) / factor;
  return whole + steps / factor;
}

}  // namespace

uint16_t RoundingFactor() { return g_rounding.load(); }

bool SetRoundingFactor(long value) {
  if (value < 1 || value > 100) return false;
  g_rounding.store(static_cast<uint16_t>(value));
  return true;
}

double EuroFactor() { return g_euro.load(); }

bool SetEuroFactor(double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) return false;
  g_euro.store(factor);
  return true;
}

MoneyFactorsScope::MoneyFactorsScope() : rounding_(RoundingFactor()), euro_(EuroFactor()) {}

MoneyFactorsScope::~MoneyFactorsScope() {
  g_rounding.store(rounding_);
  g_euro.store(euro_);
}

double RoundMoney(double x) { return RoundTo(x, RoundingFactor()); }

double RoundCents(double x) { return RoundTo(x, 100.0); }

double DMToEuro(double x) { return RoundMoney(x / EuroFactor()); }

double EuroToDM(double x) { return RoundMoney(x * EuroFactor()); }

double SafeDivide(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

double MarkupPercent(double ek, double vk) { return ek == 0.0 ? 0.0 : (vk / ek - 1.0) * 100.0; }

double MarginPercent(double ek, double vk) { return vk == 0.0 ? 0.0 : (1.0 - ek / vk) * 100.0; }

double PriceWithMarkup(double price, double percent) { return RoundMoney(price * (percent / 100.0 + 1.0)); }

double PriceFromMargin(double price, double percent) {
  double divisor = 100.0 - percent;
  // A margin of 100 % leaves no price: an error, never INF.
  if (divisor == 0.0) throw rtl::EZeroDivide();
  return RoundMoney(100.0 * price / divisor);
}

double PriceLessPercent(double price, double percent) { return RoundMoney(price - price * percent / 100.0); }

double WageCost(double rate, double minutes) { return RoundMoney(rate * minutes / 60.0); }

double HourlyRate(double minutes, double cost) { return minutes == 0.0 ? 0.0 : RoundMoney(cost * 60.0 / minutes); }

double ParseNumber(std::string_view text) {
  if (text.empty()) return 0.0;
  const char thousand = rtl::FormatSettings().ThousandSeparator;
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != thousand) digits.push_back(c);
  return rtl::StrToFloat(digits);
}

std::string FormatNumber(double value, int decimals) {
  std::string s = rtl::Format("%.*n", std::abs(decimals), value);
  if (!s.empty() && s[0] == '-') s = "- " + s.substr(1);
  // A text in scientific notation (beyond 18 integer digits) has no
  // fraction to trim; its exponent's zeros must stay.
  const char sep = rtl::FormatSettings().DecimalSeparator;
  if (decimals < 0 && s.find(sep) != std::string::npos && s.find('E') == std::string::npos) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.size() > 1 && s.back() == sep) s.pop_back();
  }
  return s;
}

}  // namespace kelvo
