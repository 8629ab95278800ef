/*
 * Turns the text of an FTP directory listing into TFtpListItem records. ParseFtpListing splits the
 * text into lines and sends each one to ParseMlsdLine for MLSD output or to ParseListLine for LIST
 * output; lines that parse to nothing are skipped. ParseListLine picks the DOS/IIS format when a
 * line starts with a digit and the Unix format otherwise. Both LIST parsers share the
 * blank-splitting tokenizer and the number, month and clock helpers, and build times with timegm.
 * Entries named "." or ".." are dropped, as are MLSD cdir and pdir entries.
 */
#include "platform/FtpListParser.h"

#include <array>
#include <cctype>
#include <charconv>

#include "platform/FtpReply.h"

namespace {

// End is the offset just past the word in the line, so a parser can take the name from there to
// the end of the line with its inner blanks kept.
struct TToken {
    std::string_view Text;
    size_t End = 0;
};

// Stops after limit words, leaving the rest of the line unsplit; Tokens("a  b c", 2) gives "a"
// with End 1 and "b" with End 4.
std::vector<TToken> Tokens(std::string_view line, size_t limit) {
    std::vector<TToken> tokens;
    size_t pos = 0;
    while (pos < line.size() && tokens.size() < limit) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size()) break;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        tokens.push_back({line.substr(pos, end - pos), end});
        pos = end;
    }
    return tokens;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

template <typename T>
bool Number(std::string_view text, T& value) {
    // Only plain decimal digits pass, so signs, blanks and empty text fail; from_chars also fails
    // when the value overflows T, for example eleven nines read into an int.
    if (!AllDigits(text)) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Returns a 0-based index matched case-insensitively, so "Mar" and "MAR" both give 2; anything not
// three letters long gives -1.
int MonthIndex(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3) return -1;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        bool same = true;
        for (size_t j = 0; j < 3; ++j)
            if (std::tolower(static_cast<unsigned char>(text[j])) != kMonths[i][j]) same = false;
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// month is 0-based; timegm reads the fields as UTC and normalizes out-of-range values, so day 31
// of month 1 rolls into the next month.
std::time_t UtcTime(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return timegm(&parts);
}

// "hh:mm" -> hour, minute.
bool ClockTime(std::string_view text, int& hour, int& minute) {
    // "9:05" gives hour 9 and minute 5; "24:00", "12:60" and text without a colon fail.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    return Number(text.substr(0, colon), hour) && Number(text.substr(colon + 1), minute) &&
           hour < 24 && minute < 60;
}

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

// Unix: permissions, links, owner, [group], size, month, day, time-or-year, name.
std::optional<TFtpListItem> ParseUnixLine(std::string_view line, std::time_t now) {
    // Only 9 tokens are needed to reach the date even when the group column is missing.
    auto tokens = Tokens(line, 9);
    // The first token must be a permission string at least 10 characters long, such as
    // "drwxr-xr-x".
    if (tokens.size() < 6 || tokens[0].Text.size() < 10) return std::nullopt;
    TFtpListItem item;
    switch (tokens[0].Text[0]) {
    case 'd': item.Type = TFtpItemType::Directory; break;
    case '-': item.Type = TFtpItemType::File; break;
    case 'l': item.Type = TFtpItemType::SymbolicLink; break;
    case 'b': case 'c': case 'p': case 's': item.Type = TFtpItemType::Other; break;
    default: return std::nullopt;
    }
    // The date is the first "Mon dd time-or-year" after the size; the size is the token before.
    for (size_t i = 2; i + 2 < tokens.size(); ++i) {
        int month = MonthIndex(tokens[i].Text);
        int day = 0;
        if (month < 0 || !Number(tokens[i + 1].Text, day) || day < 1 || day > 31) continue;
        // A non-numeric size only rules out this position for a file; other types accept the date
        // anyway.
        if (!Number(tokens[i - 1].Text, item.Size) && item.Type == TFtpItemType::File) continue;
        // For device entries the token before the month is the minor number, not a size.
        if (item.Type == TFtpItemType::Other) item.Size = 0;  // devices show major and minor
        int hour = 0, minute = 0, year = 0;
        if (ClockTime(tokens[i + 2].Text, hour, minute)) {
            std::tm nowParts{};
            gmtime_r(&now, &nowParts);
            year = nowParts.tm_year + 1900;
            item.ModTime = UtcTime(year, month, day, hour, minute);
            // Without a year the date lies in the past twelve months (allow a day of clock skew).
            if (item.ModTime > now + 86400) item.ModTime = UtcTime(year - 1, month, day, hour, minute);
        } else if (Number(tokens[i + 2].Text, year) && year > 1900) {
            item.ModTime = UtcTime(year, month, day, 0, 0);
        } else {
            continue;
        }
        // The name follows the time after exactly one blank; it may hold further blanks.
        size_t nameStart = tokens[i + 2].End + 1;
        if (nameStart >= line.size()) return std::nullopt;
        item.Name = std::string(line.substr(nameStart));
        // "lnk -> /x" becomes name "lnk" and target "/x"; a name that itself holds " -> " is split
        // at the first one.
        if (item.Type == TFtpItemType::SymbolicLink) {
            auto arrow = item.Name.find(" -> ");
            if (arrow != std::string::npos) {
                item.LinkTarget = item.Name.substr(arrow + 4);
                item.Name.resize(arrow);
            }
        }
        // An empty or dot name rejects the whole line rather than letting the scan try a later
        // date.
        if (item.Name.empty() || IsDotName(item.Name)) return std::nullopt;
        return item;
    }
    return std::nullopt;
}

// DOS/IIS: "MM-DD-YY[YY]  hh:mm[AM|PM]  <DIR>|size  name".
std::optional<TFtpListItem> ParseDosLine(std::string_view line) {
    // Three tokens are enough, because the name is taken from the line itself after the size
    // column.
    auto tokens = Tokens(line, 3);
    if (tokens.size() < 3) return std::nullopt;
    std::string_view date = tokens[0].Text;
    // The date must be 8 or 10 characters long, with the same separator ('-' or '/') at offsets 2
    // and 5.
    if (date.size() != 8 && date.size() != 10) return std::nullopt;
    if (date[2] != '-' && date[2] != '/') return std::nullopt;
    int month = 0, day = 0, year = 0;
    if (!Number(date.substr(0, 2), month) || !Number(date.substr(3, 2), day) ||
        date[5] != date[2] || !Number(date.substr(6), year))
        return std::nullopt;
    // Two-digit years below 70 fall in the 2000s, others in the 1900s: "05" becomes 2005 and "98"
    // becomes 1998.
    if (date.size() == 8) year += year < 70 ? 2000 : 1900;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    std::string_view clock = tokens[1].Text;
    bool pm = false, am = false;
    if (clock.size() > 2) {
        auto suffix = clock.substr(clock.size() - 2);
        pm = suffix == "PM" || suffix == "pm";
        am = suffix == "AM" || suffix == "am";
        if (pm || am) clock.remove_suffix(2);
    }
    int hour = 0, minute = 0;
    if (!ClockTime(clock, hour, minute)) return std::nullopt;
    // 12-hour clock: "12:30AM" becomes 0:30, "01:15PM" becomes 13:15 and "12:10PM" stays 12:10;
    // hours 0 or 13 and up with a suffix are refused.
    if ((am || pm) && (hour < 1 || hour > 12)) return std::nullopt;
    if (am && hour == 12) hour = 0;
    if (pm && hour != 12) hour += 12;
    TFtpListItem item;
    item.ModTime = UtcTime(year, month - 1, day, hour, minute);
    std::string_view sizeText = tokens[2].Text;
    if (sizeText == "<DIR>") {
        item.Type = TFtpItemType::Directory;
    } else if (sizeText == "<JUNCTION>" || sizeText == "<SYMLINK>") {
        item.Type = TFtpItemType::SymbolicLink;
    } else {
        // IIS may group digits ("1,234").
        std::string digits;
        for (char c : sizeText)
            if (c != ',' && c != '.') digits += c;
        if (!Number(std::string_view(digits), item.Size)) return std::nullopt;
        item.Type = TFtpItemType::File;
    }
    // The name starts after the blanks that pad the size column.
    size_t nameStart = tokens[2].End;
    while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t'))
        ++nameStart;
    if (nameStart >= line.size()) return std::nullopt;
    item.Name = std::string(line.substr(nameStart));
    if (IsDotName(item.Name)) return std::nullopt;
    return item;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::optional<TFtpListItem> ParseMlsdLine(std::string_view line) {
    // RFC 3659 7.2: "fact=value;fact=value; name" - the name follows the first blank.
    auto blank = line.find(' ');
    // The name is everything after the first blank and may hold blanks and semicolons; a line with
    // nothing after the blank gives no entry.
    if (blank == std::string_view::npos || blank + 1 >= line.size()) return std::nullopt;
    std::string_view facts = line.substr(0, blank);
    TFtpListItem item;
    item.Name = std::string(line.substr(blank + 1));
    bool typeKnown = false;
    // The trailing ';' leaves empty text, which ends the loop; facts without '=' are skipped, keys
    // are case-insensitive, and a repeated fact overwrites the earlier one.
    while (!facts.empty()) {
        auto end = facts.find(';');
        std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        auto equals = fact.find('=');
        if (equals == std::string_view::npos) continue;
        std::string key = Lower(fact.substr(0, equals));
        std::string_view value = fact.substr(equals + 1);
        if (key == "type") {
            std::string type = Lower(value);
            typeKnown = true;
            if (type == "cdir" || type == "pdir") return std::nullopt;
            if (type == "file") {
                item.Type = TFtpItemType::File;
            } else if (type == "dir") {
                item.Type = TFtpItemType::Directory;
            } else if (type.starts_with("os.unix=slink") || type == "os.unix=symlink") {
                item.Type = TFtpItemType::SymbolicLink;
                auto colon = value.find(':');
                if (colon != std::string_view::npos) item.LinkTarget = value.substr(colon + 1);
            } else {
                item.Type = TFtpItemType::Other;
            }
        } else if (key == "size" || key == "sizd") {
            std::int64_t size = 0;
            // sizd is used only while Size is still 0, so size wins in either order:
            // "size=10;sizd=4096;" and "sizd=4096;size=10;" both give 10.
            if (Number(value, size) && (key == "size" || item.Size == 0)) item.Size = size;
        } else if (key == "modify") {
            if (auto time = ParseFtpTime(value)) item.ModTime = *time;
        }
    }
    // An entry without a type fact counts as Other rather than as a file.
    if (!typeKnown) item.Type = TFtpItemType::Other;
    if (IsDotName(item.Name)) return std::nullopt;
    return item;
}

std::optional<TFtpListItem> ParseListLine(std::string_view line, std::time_t now) {
    if (line.empty()) return std::nullopt;
    auto item = std::isdigit(static_cast<unsigned char>(line[0])) ? ParseDosLine(line)
                                                                  : ParseUnixLine(line, now);
    // LIST times were built as if the listed clock were UTC, so the flag marks them as the
    // server's own clock time.
    if (item) item->ServerLocalTime = true;
    return item;
}

std::vector<TFtpListItem> ParseFtpListing(std::string_view text, bool mlsd, std::time_t now) {
    std::vector<TFtpListItem> items;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Strips the CR of CRLF line ends; a missing final newline still yields the last line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto item = mlsd ? ParseMlsdLine(line) : ParseListLine(line, now);
        if (item) items.push_back(std::move(*item));
    }
    return items;
}
