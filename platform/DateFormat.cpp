/*
 * Turns a moment into text by walking a pattern of letter runs, quoted text and separators, using
 * the names and sub-patterns of a TFormatSettings. TryFormatDateTime converts the moment to local
 * time with localtime_r, clamps the milliseconds, and hands both to a TFormatter. Its Append reads
 * the pattern one run at a time. Runs that stand for whole sub-patterns (ddddd, dddddd, t, tt, c)
 * call Append again with the depth raised by one. Whether hours use a 12-hour clock is decided
 * once per pattern, by scanning for an am/pm marker outside quotes.
 */
#include "platform/DateFormat.h"

#include <cstdio>

namespace {

// ASCII-only upper-casing, independent of the C locale.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Case-insensitive prefix test at position at. Callers pass an at inside text.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Upper(text[at + i]) != Upper(word[i]))
            return false;
    return true;
}

// Zero-pads to at least digits places: 7 with 2 gives "07", with 1 gives "7". Longer numbers are
// never cut.
void AppendNumber(std::string& out, int value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
    out += buffer;
}

// True when an am/pm marker outside quotes asks for a 12-hour clock.
bool UsesTwelveHours(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Quoted text is skipped, so a quoted "am/pm" stays literal. An unclosed quote ends the
        // scan with 24-hour time, and Append then rejects the pattern.
        if (c == '\'' || c == '"') {
            const size_t close = pattern.find(c, i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close;
        } else if (Upper(c) == 'A' &&
                   (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p") ||
                    StartsWithNoCase(pattern, i, "ampm"))) {
            return true;
        }
    }
    return false;
}

class TFormatter {
  public:
    TFormatter(const std::tm& local, int milliseconds, const TFormatSettings& settings)
        : local_(local), milliseconds_(milliseconds), settings_(settings) {}

    // Returns false only for an unclosed quote, whether in this pattern or in a sub-pattern it
    // expands.
    bool Append(std::string& out, std::string_view pattern, int depth) {
        // Nesting deeper than three levels expands to nothing. A settings format that contains "c"
        // or "t" therefore stops instead of recursing forever.
        if (depth > 3)
            return true;  // settings that refer to themselves
        const bool twelveHours = UsesTwelveHours(pattern);
        // lastToken survives separators. In "hh:mm" the m run follows an H run and means minutes,
        // while in "mm/dd" it stays the month.
        char lastToken = 0;
        size_t i = 0;
        while (i < pattern.size()) {
            const char c = pattern[i];
            char token = Upper(c);
            size_t count = 1;
            if (token >= 'A' && token <= 'Z') {
                // Runs are counted case-insensitively, so "yyYY" is one run of four.
                while (i + count < pattern.size() && Upper(pattern[i + count]) == token)
                    ++count;
                if (token == 'M' && lastToken == 'H')
                    token = 'N';
                lastToken = token;
            }
            switch (token) {
                case 'Y':
                    // One or two letters give the year modulo 100 (2026 gives "26"). Three or more
                    // give four digits.
                    if (count <= 2)
                        AppendNumber(out, (local_.tm_year + 1900) % 100, 2);
                    else
                        AppendNumber(out, local_.tm_year + 1900, 4);
                    break;
                case 'M':
                    if (count == 1)
                        AppendNumber(out, local_.tm_mon + 1, 1);
                    else if (count == 2)
                        AppendNumber(out, local_.tm_mon + 1, 2);
                    else if (count == 3)
                        out += settings_.ShortMonthNames[local_.tm_mon];
                    else
                        out += settings_.LongMonthNames[local_.tm_mon];
                    break;
                case 'D':
                    // The count of 1 or 2 is the padding width: day 5 gives "5" or "05".
                    if (count <= 2)
                        AppendNumber(out, local_.tm_mday, static_cast<int>(count));
                    else if (count == 3)
                        out += settings_.ShortDayNames[local_.tm_wday];
                    else if (count == 4)
                        out += settings_.LongDayNames[local_.tm_wday];
                    else if (count == 5) {
                        if (!Append(out, settings_.ShortDateFormat, depth + 1))
                            return false;
                    } else if (!Append(out, settings_.LongDateFormat, depth + 1)) {
                        return false;
                    }
                    break;
                case 'H': {
                    int hour = local_.tm_hour;
                    if (twelveHours)
                        hour = hour % 12 == 0 ? 12 : hour % 12;
                    AppendNumber(out, hour, count == 1 ? 1 : 2);
                    break;
                }
                case 'N':
                    AppendNumber(out, local_.tm_min, count == 1 ? 1 : 2);
                    break;
                case 'S':
                    AppendNumber(out, local_.tm_sec, count == 1 ? 1 : 2);
                    break;
                case 'Z':
                    // Any run longer than one gives three digits, so 45 ms shows as "045".
                    AppendNumber(out, milliseconds_, count == 1 ? 1 : 3);
                    break;
                case 'T':
                    if (!Append(out,
                                count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat,
                                depth + 1))
                        return false;
                    break;
                case 'C':
                    if (!Append(out, settings_.ShortDateFormat, depth + 1))
                        return false;
                    // The long time is added only when the moment is not exactly midnight with
                    // zero milliseconds, so a bare date prints as the short date alone.
                    if (local_.tm_hour != 0 || local_.tm_min != 0 || local_.tm_sec != 0 ||
                        milliseconds_ != 0) {
                        out += ' ';
                        if (!Append(out, settings_.LongTimeFormat, depth + 1))
                            return false;
                    }
                    break;
                case 'A': {
                    const bool pm = local_.tm_hour >= 12;
                    // am/pm copies the pattern's own letters and keeps their case. "AM/PM" at
                    // 15:00 copies "PM" from i + 3, and "a/p" copies one letter the same way.
                    if (StartsWithNoCase(pattern, i, "am/pm")) {
                        out.append(pattern.substr(pm ? i + 3 : i, 2));
                        count = 5;
                    } else if (StartsWithNoCase(pattern, i, "a/p")) {
                        out += pattern[pm ? i + 2 : i];
                        count = 3;
                    } else if (StartsWithNoCase(pattern, i, "ampm")) {
                        out += pm ? settings_.TimePMString : settings_.TimeAMString;
                        count = 4;
                    } else {
                        // An A run that starts none of the markers is copied as it stands.
                        out.append(pattern.substr(i, count));
                    }
                    break;
                }
                case '/':
                    out += settings_.DateSeparator;
                    break;
                case ':':
                    out += settings_.TimeSeparator;
                    break;
                case '\'':
                case '"': {
                    // Text between matching quotes is copied without interpretation. count then
                    // spans both quote characters.
                    const size_t close = pattern.find(c, i + 1);
                    if (close == std::string_view::npos)
                        return false;
                    out.append(pattern.substr(i + 1, close - i - 1));
                    count = close - i + 1;
                    break;
                }
                default:
                    // Any other character or letter run is copied whole.
                    out.append(pattern.substr(i, count));
                    break;
            }
            i += count;
        }
        return true;
    }

  private:
    const std::tm& local_;
    int milliseconds_;
    const TFormatSettings& settings_;
};

}  // namespace

const TFormatSettings& DefaultFormatSettings() {
    // Built once, on first use. Initialization of a function-local static is thread-safe in C++.
    static const TFormatSettings settings;
    return settings;
}

std::optional<std::string> TryFormatDateTime(std::string_view pattern, std::time_t moment,
                                             int milliseconds, const TFormatSettings& settings) {
    std::tm local{};
    // Moments that localtime_r cannot convert give no text.
    if (localtime_r(&moment, &local) == nullptr)
        return std::nullopt;
    // Out-of-range milliseconds are shown as 0 instead of failing.
    if (milliseconds < 0 || milliseconds > 999)
        milliseconds = 0;
    std::string out;
    TFormatter formatter(local, milliseconds, settings);
    // An empty pattern is read as "c": the short date, plus the long time unless it is midnight.
    if (!formatter.Append(out, pattern.empty() ? std::string_view("c") : pattern, 0))
        return std::nullopt;
    return out;
}

std::string FormatDateTime(std::string_view pattern, std::time_t moment,
                           const TFormatSettings& settings) {
    return TryFormatDateTime(pattern, moment, 0, settings).value_or(std::string());
}

std::string DateTimeText(std::time_t moment, const TFormatSettings& settings) {
    // With the default settings the pattern is "yyyy/mm/dd hh:nn:ss", and "/" prints as "-".
    return FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, moment,
                          settings);
}
