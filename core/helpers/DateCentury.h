#pragma once
// Reading a date typed with a two-digit year.
#include "platform/rtl/DateTime.h"

#include <string_view>

namespace kelvo {

// Reads the date as rtl::StrToDate does (order and separator of the format
// settings; a year below 100 is 1900 + year; day and month alone take the
// current year). When the year is below 1950 and its digits are not written
// out in the text, the date moves on by 100 years: two-digit years stand for
// 1950 to 2049 ("01.01.30" is 2030, "01.01.1930" stays 1930). The century
// is settled before the date is checked, so "29.02.00" is 29.02.2000.
// Raises rtl::EConvertError for a text that is not a date.
rtl::TDateTime StrToDateCentury(std::string_view text);

}  // namespace kelvo
