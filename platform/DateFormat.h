// Date-time texts from patterns ("yyyy-mm-dd", "hh:nn:ss", 'dddd', ...), in local time.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The format settings the pattern language refers to. The defaults are this program's fixed
// "locale": ISO-like dates ("/" in a pattern gives "-"), 24-hour times, English names.
struct TFormatSettings {
    char DateSeparator = '-';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "yyyy/mm/dd";
    std::string LongDateFormat = "dddd, d mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};

const TFormatSettings& DefaultFormatSettings();

// Formats a moment (local time) by pattern. Letters (any case): y/yy two-digit year,
// yyy/yyyy four-digit; m mm month, mmm mmmm month name; d dd day, ddd dddd day name,
// ddddd short date, dddddd long date; h hh hour; n nn minute; s ss second; z zzz millisecond;
// t short time, tt long time; c short date + long time; "am/pm", "a/p", "ampm" switch to a
// 12-hour clock; m/mm directly after an hour letter means minutes; "/" the date separator,
// ":" the time separator; text in '...' or "..." is copied; other characters are copied.
// An empty pattern means "c". Returns nothing when the pattern is malformed (an unclosed quote).
std::optional<std::string> TryFormatDateTime(
    std::string_view pattern, std::time_t moment, int milliseconds = 0,
    const TFormatSettings& settings = DefaultFormatSettings());
// As above; a malformed pattern gives an empty text.
std::string FormatDateTime(std::string_view pattern, std::time_t moment,
                           const TFormatSettings& settings = DefaultFormatSettings());

// The date-time of log and trace lines: short date + " " + long time ("2026-12-13 09:05:25").
std::string DateTimeText(std::time_t moment,
                         const TFormatSettings& settings = DefaultFormatSettings());
