#pragma once
// Money rules of the whole program: rounding to the firm's rounding unit,
// the DM/EUR conversion, markup and margin, and the number texts of the
// forms. Money is stored in DM with two decimals; every computed amount
// passes through RoundMoney. Comparisons with zero are exact (== 0.0).
//
// The rounding factor R and the Euro factor F are program-wide; they are
// read by any thread and set from the main thread while the INI is loaded.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// R: amounts are rounded to 1/R (100 = cents, 20 = five cents). Starts at 100.
uint16_t RoundingFactor();
// Takes the INI value "Rundungsfaktor" only when it lies from 1 to 100;
// otherwise R stays as it is. Returns whether the value was taken.
bool SetRoundingFactor(long value);

// F: DM per EUR. Starts at 1.95583.
double EuroFactor();
// Takes a new factor ("EUROFaktor", "EuroFaktor"). A factor that is not a
// positive finite number is refused (it would turn every converted amount
// into garbage) and F stays; returns whether the value was taken.
bool SetEuroFactor(double factor);

// Keeps R and F for the life of the guard and restores them afterwards.
class MoneyFactorsScope {
 public:
  MoneyFactorsScope();
  ~MoneyFactorsScope();
  MoneyFactorsScope(const MoneyFactorsScope&) = delete;
  MoneyFactorsScope& operator=(const MoneyFactorsScope&) = delete;

 private:
  uint16_t rounding_;
  double euro_;
};

// Int(x) + Round((Frac(x) + 0.00000001) * R) / R, Round with ties to even.
// The small constant makes a value stored just below a 5 at the rounding
// digit round up (1.005 -> 1.01, 2.675 -> 2.68) and moves a negative
// fraction toward zero (-1.235 -> -1.23). Raises rtl::EInvalidOp for NaN.
double RoundMoney(double x);
// The same with 100 in place of R.
double RoundCents(double x);

// RoundMoney(x / F) and RoundMoney(x * F).
double DMToEuro(double x);
double EuroToDM(double x);

// a / b; 0 when b = 0. Not rounded.
double SafeDivide(double a, double b);
// (vk / ek - 1) * 100; 0 when ek = 0. Not rounded.
double MarkupPercent(double ek, double vk);
// (1 - ek / vk) * 100; 0 when vk = 0. Not rounded.
double MarginPercent(double ek, double vk);
// RoundMoney(price * (percent / 100 + 1)).
double PriceWithMarkup(double price, double percent);
// RoundMoney(100 * price / (100 - percent)); raises rtl::EZeroDivide for a
// percentage of 100.
double PriceFromMargin(double price, double percent);
// RoundMoney(price - price * percent / 100).
double PriceLessPercent(double price, double percent);
// RoundMoney(rate * minutes / 60): the wage of a working time.
double WageCost(double rate, double minutes);
// RoundMoney(cost * 60 / minutes); 0 when minutes = 0.
double HourlyRate(double minutes, double cost);

// The number of a text as the user typed it: "" is 0; otherwise every blank
// and every ThousandSeparator is dropped and the rest read with
// DecimalSeparator ("1 234,50" -> 1234.5). Raises rtl::EConvertError for a
// text that is not a number.
double ParseNumber(std::string_view text);

// The display text of a number: "%.*n" with |decimals| decimals; a leading
// "-" gets a blank after it ("- 1 234,50"). With negative decimals trailing
// zeros of the fraction and then a bare decimal separator are removed
// (FormatNumber(1234.5, -3) = "1 234,5", FormatNumber(2, -2) = "2").
std::string FormatNumber(double value, int decimals);

}  // namespace kelvo
