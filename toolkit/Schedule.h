// Time schedules: weekday windows that gate the cycle for the whole program and for each rule.
#pragma once

#include <string>
#include <string_view>

// Whether the present moment (ClockNow, local time) is allowed by the schedule text.
// The text is a ";"-separated list of entries, each optionally quoted with "|":
// ["!"]weekday HH:mm:ss HH:mm:ss. An empty text allows everything; a weekday without a
// usable entry answers enableOtherDays. Entries that cannot be read, empty pieces and
// windows whose start is not before their end are ignored. Any thread.
[[nodiscard]] bool IsInTimeSchedule(std::string_view schedule, bool enableOtherDays);

// Why the schedule text has entries IsInTimeSchedule ignores: the first such entry and what is
// wrong with it; "" when every entry can be read (or the text is empty).
[[nodiscard]] std::string TimeScheduleProblem(std::string_view schedule);
