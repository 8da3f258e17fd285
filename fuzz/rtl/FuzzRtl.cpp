// Feeds arbitrary text to the run-time layer's readers and pattern writers.
// Byte 0 chooses the routine and the settings (decimal comma or point); the
// rest is the text. Besides "no crash, no undefined behaviour", checks:
// - Format raises only EConvertError;
// - a float that TextToFloat reads survives FloatToStr and back;
// - a date that StrToDate reads is written and read back unchanged;
// - FormatFloat and FormatDateTime never raise for any pattern.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

namespace {

double ValueFrom(std::string_view text) {
  // A value made of the input's first bytes, finite and of any magnitude.
  uint64_t bits = 0;
  std::memcpy(&bits, text.data(), text.size() < 8 ? text.size() : 8);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return std::isfinite(v) ? v : static_cast<double>(bits % 1000003) / 7.0;
}

void CheckFloatRoundTrip(std::string_view text) {
  double v = 0;
  if (!rtl::TextToFloat(text, v)) return;
  std::string written = rtl::FloatToStr(v);
  double back = 0;
  // 15 digits of the largest doubles round up beyond the range.
  if (!rtl::TextToFloat(written, back)) {
    if (std::fabs(v) < 1.7976931348623e308) std::abort();
    return;
  }
  if (v != 0 && std::fabs(back - v) > std::fabs(v) * 1e-14 && std::fabs(v) > 1e-300) std::abort();
}

void CheckDateRoundTrip(std::string_view text) {
  rtl::TDateTime d = 0;
  if (!rtl::TryStrToDate(text, d)) return;
  std::string written = rtl::DateToStr(d);
  rtl::TDateTime back = -1;
  // Years 1..99 are written with four digits and read back as 1900 + year:
  // only dates from 1900 on must survive.
  bool ok = rtl::TryStrToDate(written, back);
  if (d >= 2 && (!ok || back != d)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  rtl::TFormatSettings s = (data[0] & 0x80) ? rtl::TFormatSettings::Neutral() : rtl::TFormatSettings::German();
  rtl::FormatSettingsScope pin(s);
  rtl::FixedClockScope clock(46000.25);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      try {
        rtl::Format(text, {3, -7, 2.5, "abc", 'x', static_cast<const void*>(data), uint64_t{9}, 1e300});
      } catch (const rtl::EConvertError&) {
      }
      break;
    case 1: (void)rtl::FormatFloat(text, ValueFrom(text)); break;
    case 2: {
      CheckFloatRoundTrip(text);
      double v = 1;
      int code = rtl::Val(text, v);
      if (code < 0 || static_cast<size_t>(code) > text.size() + 1 || (code != 0 && v != 0)) std::abort();
      break;
    }
    case 3: CheckDateRoundTrip(text); break;
    case 4: (void)rtl::FormatDateTime(text, std::fmod(std::fabs(ValueFrom(text)), 2958465.0)); break;
    case 5: {
      int v = 0;
      if (rtl::TryStrToInt(text, v) && rtl::StrToInt(rtl::IntToStr(v)) != v) std::abort();
      int w = 1;
      if ((rtl::Val(text, w) == 0) != rtl::TryStrToInt(text, v)) std::abort();
      (void)rtl::FloatToStrF(ValueFrom(text), static_cast<rtl::TFloatFormat>(data[0] % 5),
                             static_cast<int>(size % 20), static_cast<int>(size % 7));
      break;
    }
  }
  return 0;
}
