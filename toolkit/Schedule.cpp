/*
 * Decides whether the current local time lies in a weekly schedule, and reports the first
 * malformed entry of one. A schedule is a ";"-separated list of entries "Day start stop", with
 * every "|" dropped first. Day is an English weekday name in any letter case, optionally led by
 * "!", and times read as H:mm or H:mm:ss. IsInTimeSchedule quietly skips entries it cannot read,
 * while TimeScheduleProblem returns the first such entry as a message, so it is the check that
 * shows why an entry has no effect.
 */
#include "toolkit/Schedule.h"

#include <array>
#include <optional>
#include <string>
#include <strings.h>

#include "platform/FileDate.h"

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Reads one or two decimal digits; advances text past them.
std::optional<int> ReadField(std::string_view& text) {
    size_t digits = 0;
    int value = 0;
    // Stops after two digits, so "123" yields 12 and leaves "3".
    while (digits < text.size() && digits < 2 && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

// Seconds since midnight of "H:mm[:ss]" (24-hour clock), or nothing when unreadable.
std::optional<int> ReadTimeOfDay(std::string_view text) {
    text = TrimBlanks(text);
    std::array<int, 3> fields = {0, 0, 0};
    size_t count = 0;
    // "8:5" reads as 8:05, which is 29100 seconds; a lone "8", a trailing ":" or a fourth field
    // fails.
    while (count < fields.size()) {
        const auto field = ReadField(text);
        if (!field) return std::nullopt;
        fields[count++] = *field;
        if (text.empty()) break;
        if (text.front() != ':') return std::nullopt;
        text.remove_prefix(1);
    }
    if (!text.empty() || count < 2) return std::nullopt;
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
    return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool IsInTimeSchedule(std::string_view schedule, bool enableOtherDays) {
    // Only a truly empty text returns true here; a schedule of just "|" yields enableOtherDays
    // instead.
    if (schedule.empty()) return true;

    std::string text;
    text.reserve(schedule.size() + 1);
    for (char c : schedule)
        if (c != '|') text.push_back(c);
    if (text.empty() || text.back() != ';') text.push_back(';');

    const std::time_t moment = ClockNow();
    std::tm local{};
    localtime_r(&moment, &local);
    const int now = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // tm_wday 0 is Sunday, matching the order of kDayNames.
    const std::string_view today = kDayNames[static_cast<size_t>(local.tm_wday % 7)];

    // Stays enableOtherDays when no readable entry names today.
    bool result = enableOtherDays;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view piece = TrimBlanks(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (piece.empty()) continue;

        const auto dayEnd = piece.find(' ');
        if (dayEnd == std::string_view::npos) continue;
        std::string_view day = piece.substr(0, dayEnd);
        const bool inverted = !day.empty() && day.front() == '!';
        if (inverted) day.remove_prefix(1);
        const std::string_view times = TrimBlanks(piece.substr(dayEnd + 1));
        const auto timesSplit = times.find(' ');
        if (timesSplit == std::string_view::npos) continue;
        const auto start = ReadTimeOfDay(times.substr(0, timesSplit));
        const auto stop = ReadTimeOfDay(times.substr(timesSplit + 1));
        if (!start || !stop) continue;

        // Entries for other days are skipped, and so is any with start at or after stop, so a span
        // cannot cross midnight.
        if (!SameTextIgnoringCase(day, today) || *start >= *stop) continue;
        // Both ends count: "Monday 08:00 17:00" admits 17:00:00 but not 17:00:01.
        const bool inside = *start <= now && now <= *stop;
        // The first of today's entries that admits the moment wins, and "!" admits times outside
        // its span. At Monday 18:00, "Monday 08:00 17:00" sets result to false, while "!Monday
        // 08:00 17:00" returns true.
        if (inside != inverted) return true;
        result = false;
    }
    return result;
}

std::string TimeScheduleProblem(std::string_view schedule) {
    std::string text;
    for (char c : schedule)
        if (c != '|') text.push_back(c);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view piece = TrimBlanks(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (piece.empty()) continue;
        const std::string quoted = "entry \"" + std::string(piece) + "\" ";
        const auto dayEnd = piece.find(' ');
        // Without a blank the whole entry is taken as the day, so a bare "Monday" passes the name
        // check and then fails on its times.
        std::string_view day = piece.substr(0, dayEnd);
        if (!day.empty() && day.front() == '!') day.remove_prefix(1);
        bool known = false;
        // Names must match in full, so "Mon" is not accepted.
        for (const auto name : kDayNames) known = known || SameTextIgnoringCase(day, name);
        if (!known) return quoted + "does not start with a weekday name";
        const std::string_view times = dayEnd == std::string_view::npos
                                           ? std::string_view()
                                           : TrimBlanks(piece.substr(dayEnd + 1));
        const auto timesSplit = times.find(' ');
        if (timesSplit == std::string_view::npos)
            return quoted + "needs a start and an end time (HH:mm:ss HH:mm:ss)";
        const auto start = ReadTimeOfDay(times.substr(0, timesSplit));
        const auto stop = ReadTimeOfDay(times.substr(timesSplit + 1));
        if (!start || !stop) return quoted + "has a time that cannot be read (HH:mm:ss)";
        if (*start >= *stop) return quoted + "ends before it starts";
    }
    // An empty string means every entry can be read.
    return {};
}
