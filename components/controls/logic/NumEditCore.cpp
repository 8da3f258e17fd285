#include "components/controls/logic/NumEditCore.h"

#include <algorithm>

#include "core/money/Money.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace ctl {

int DecimalsCount(TNumEditDecimals d) { return static_cast<int>(d) - 1; }

TNumEditDecimals DecimalsFromCount(int count) {
  if (count < 0) return TNumEditDecimals::edLikeInput;
  return static_cast<TNumEditDecimals>(std::min(count, 9) + 1);
}

double ParseNumberOrZero(std::string_view text) {
  try {
    return kelvo::ParseNumber(text);
  } catch (const rtl::EConvertError&) {
    return 0.0;
  }
}

TNumEditCore::TNumEditCore(bool allowBlank) : allowBlank_(allowBlank) {}

void TNumEditCore::SetDecimals(TNumEditDecimals d) {
  decimals_ = d;
  SetValue(value_);
}

void TNumEditCore::SetMaxSetDec(int n) {
  if (n >= 0 && n <= 9) maxSetDec_ = n;
}

bool TNumEditCore::SetMinusEnabled(bool on) {
  minusEnabled_ = on;
  if (on) return false;
  const std::size_t at = text_.find("- ");
  if (at == std::string::npos) return false;
  text_.erase(at, 2);
  value_ = value_ < 0 ? -value_ : value_;
  return true;
}

std::string TNumEditCore::FormatValue(double v) const {
  const int d = DecimalsCount(decimals_);
  if (d < 0) return kelvo::FormatNumber(v, focused_ ? -9 : (maxSetDec_ == 0 ? 0 : -maxSetDec_));
  return kelvo::FormatNumber(v, d);
}

bool TNumEditCore::SetValue(double v) {
  if (v < 0 && !minusEnabled_) return false;
  value_ = v;
  text_ = FormatValue(v);
  if (selfDisable_) enabled_ = true;
  return true;
}

void TNumEditCore::SetText(std::string_view s) {
  try {
    SetValue(kelvo::ParseNumber(s));
    if (selfDisable_) enabled_ = true;
  } catch (const rtl::EConvertError&) {
    value_ = 0.0;
    text_ = "*****";
    if (selfDisable_) enabled_ = false;
  }
}

bool TNumEditCore::Allowed(char c) const {
  if (c >= '0' && c <= '9') return true;
  if (c == '-') return minusEnabled_;
  if (c == ' ') return allowBlank_;
  if (c == rtl::FormatSettings().DecimalSeparator) return decimals_ == TNumEditDecimals::edLikeInput;
  return false;
}

TNumEditOutcome TNumEditCore::Edit(const TEditState& before, TEditOp op, std::string_view ch) {
  TNumEditOutcome out;
  const auto& fs = rtl::FormatSettings();
  const char dec = fs.DecimalSeparator;
  const char th = fs.ThousandSeparator;
  const int fixed = DecimalsCount(decimals_);

  std::string t = before.text;
  const int size = static_cast<int>(t.size());
  int s = std::clamp(before.selStart, 0, size);
  int l = std::clamp(before.selLength, 0, size - s);
  const int tail = size - s - l;
  const double oldValue = value_;

  switch (op) {
    case TEditOp::Char: {
      if (ch.size() != 1) {
        out.discarded = true;
        break;
      }
      char c = ch[0];
      if (c == ',' || c == '.') c = dec;
      if (!Allowed(c)) {
        out.discarded = true;
        break;
      }
      if (c == '-' && l == 0) s = std::min(1, size);
      t.replace(static_cast<std::size_t>(s), static_cast<std::size_t>(l), 1, c);
      break;
    }
    case TEditOp::Backspace:
      if (l == 0 && s >= 2) {
        const char prev = t[static_cast<std::size_t>(s - 1)];
        if (prev == ' ' || prev == th || (prev == dec && fixed > 0)) {
          s -= 2;
          l = 2;
        }
      }
      if (l > 0) t.erase(static_cast<std::size_t>(s), static_cast<std::size_t>(l));
      else if (s > 0) t.erase(static_cast<std::size_t>(s - 1), 1);
      else out.discarded = true;
      break;
    case TEditOp::Delete:
      if (l > 0) t.erase(static_cast<std::size_t>(s), static_cast<std::size_t>(l));
      else if (s < size) t.erase(static_cast<std::size_t>(s), 1);
      else out.discarded = true;
      break;
    case TEditOp::Cut:
      if (l > 0) t.erase(static_cast<std::size_t>(s), static_cast<std::size_t>(l));
      else out.discarded = true;
      break;
    case TEditOp::Paste:
      t.replace(static_cast<std::size_t>(s), static_cast<std::size_t>(l), ch);
      break;
  }
  if (out.discarded) {
    out.state = before;
    return out;
  }

  // The rebuild: digits without leading zeros, the sign, one separator.
  std::string d;
  bool neg = false;
  int decPos = 0;  // 1-based position of the separator in d, 0 = none
  for (char c : t) {
    if (c >= '1' && c <= '9') {
      d.push_back(c);
    } else if (c == '0') {
      if (!d.empty()) d.push_back(c);
    } else if (c == '-' && minusEnabled_) {
      neg = !neg;
    } else if (c == dec) {
      if (fixed < 0 && decPos == 0) {
        if (d.empty()) d = "0";
        d.push_back(dec);
        decPos = static_cast<int>(d.size());
      }
    } else if (c == ' ' || c == th) {
      // grouping is rebuilt below
    } else {
      out.restored = true;
      out.state = before;
      text_ = before.text;
      return out;
    }
  }
  if (fixed > 0) {
    while (static_cast<int>(d.size()) <= fixed) d.insert(d.begin(), '0');
    d.insert(d.size() - static_cast<std::size_t>(fixed), 1, dec);
    decPos = static_cast<int>(d.size()) - fixed;
  }
  const int p = decPos > 0 ? decPos : static_cast<int>(d.size()) + 1;
  for (int k : {3, 6, 9})
    if (p > k + 1) d.insert(static_cast<std::size_t>(p - k - 1), 1, th);
  if (neg) d.insert(0, "- ");

  value_ = ParseNumberOrZero(d);
  text_ = d;
  out.state.text = d;
  out.state.selStart = std::max(0, static_cast<int>(d.size()) - tail);
  out.state.selLength = 0;
  out.valueChanged = value_ != oldValue;
  return out;
}

bool TNumEditCore::KillFocus() {
  if (decimals_ != TNumEditDecimals::edLikeInput) return false;
  if (text_.empty() || text_.back() != rtl::FormatSettings().DecimalSeparator) return false;
  text_.pop_back();
  return true;
}

}  // namespace ctl
