/*
 * Parameterised tests of IsInTimeSchedule(schedule, enableOtherDays) at moments fixed through the
 * clock source. A schedule is a ";"-separated list of "Day start end" entries, with optional "|"
 * around each and "!" to invert one. Each case names its scenario and expected answer. The suite
 * runs in UTC so At moments fall on the intended weekday and hour, and TearDown restores the real
 * clock.
 */
#include "toolkit/Schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/FileDate.h"

namespace {

// 2024-01-01 was a Monday; the tests run in UTC.
constexpr std::time_t kMondayMidnight = 1704067200;
// Seconds in one day, used by At to step whole days from the Monday.
constexpr std::time_t kDay = 86400;

// Example: At(-1, 5, 0, 0) is Sunday 05:00 just before the Monday, and At(1, 10, 0, 0) is Tuesday
// 10:00.
std::time_t At(int dayOffset, int hour, int minute, int second) {
    return kMondayMidnight + dayOffset * kDay + hour * 3600 + minute * 60 + second;
}

struct TScheduleCase {
    const char* name;
    const char* schedule;
    bool enableOtherDays;
    std::time_t moment;
    bool expected;
};

class ScheduleTest : public ::testing::TestWithParam<TScheduleCase> {
protected:
    // Runs once for the whole suite, so every case reads local time as UTC.
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Restores the real clock so later suites do not see a case's fixed moment.
    void TearDown() override { SetClockSource(nullptr); }
};

// These cases show the rules. An empty schedule always allows. Both window ends are inclusive. A
// day with no valid entry follows enableOtherDays. A "!" entry forbids its window and allows the
// rest of that day. Any matching window on the day allows. Entries with start at or after end, or
// with unreadable times, are dropped as if absent.
const TScheduleCase kCases[] = {
    {"EmptyAllowsWhateverTheSwitch", "", false, At(0, 3, 0, 0), true},
    {"WindowStartIncluded", "|Monday 08:00:00 17:00:00|", false, At(0, 8, 0, 0), true},
    {"WindowEndIncluded", "|Monday 08:00:00 17:00:00|", false, At(0, 17, 0, 0), true},
    {"AfterWindowForbidden", "|Monday 08:00:00 17:00:00|", true, At(0, 17, 0, 1), false},
    {"BeforeWindowForbidden", "|Monday 08:00:00 17:00:00|", true, At(0, 7, 59, 59), false},
    {"OtherDayFollowsSwitchOn", "|Monday 08:00:00 17:00:00|", true, At(1, 10, 0, 0), true},
    {"OtherDayFollowsSwitchOff", "|Monday 08:00:00 17:00:00|", false, At(1, 10, 0, 0), false},
    {"InvertedInsideForbidden", "|!Sunday 00:00:00 06:00:00|", true, At(-1, 5, 0, 0), false},
    {"InvertedOutsideAllowed", "|!Sunday 00:00:00 06:00:00|", false, At(-1, 7, 0, 0), true},
    {"GapBetweenTwoWindows", "|Monday 08:00:00 12:00:00|;|Monday 13:00:00 17:00:00|", true,
     At(0, 12, 30, 0), false},
    {"SecondWindowAllows", "|Monday 08:00:00 12:00:00|;|Monday 13:00:00 17:00:00|", false,
     At(0, 13, 30, 0), true},
    {"StartAfterEndIgnored", "|Monday 17:00:00 08:00:00|", true, At(0, 20, 0, 0), true},
    {"StartEqualEndIgnored", "|Monday 08:00:00 08:00:00|", false, At(0, 8, 0, 0), false},
    {"DayNameIgnoresCase", "|MONDAY 08:00:00 17:00:00|", false, At(0, 9, 0, 0), true},
    {"UnquotedWithTrailingSemicolon", "Monday 08:00:00 17:00:00;", false, At(0, 9, 0, 0), true},
    {"OtherDayEntriesDoNotForbid", "|Tuesday 08:00:00 09:00:00|;|Monday 08:00:00 17:00:00|",
     false, At(0, 9, 30, 0), true},
    {"MidnightSplitFirstDay", "|Monday 22:00:00 23:59:59|;|Tuesday 00:00:00 06:00:00|", false,
     At(0, 23, 30, 0), true},
    {"MidnightSplitNextDay", "|Monday 22:00:00 23:59:59|;|Tuesday 00:00:00 06:00:00|", false,
     At(1, 5, 0, 0), true},
    {"UnreadableTimeIgnored", "|Monday 8h 17:00:00|;;|Monday 25:00:00 26:00:00|", true,
     At(0, 9, 0, 0), true},
    {"EmptyPiecesIgnored", ";;|Monday 08:00:00 17:00:00|;;", false, At(0, 9, 0, 0), true},
    {"GarbageIgnored", "nonsense;|Friday|;!", false, At(0, 9, 0, 0), false},
};

// The moment is captured by value, so the clock lambda stays valid for the whole call.
TEST_P(ScheduleTest, Answers) {
    const auto& c = GetParam();
    SetClockSource([moment = c.moment] { return moment; });
    EXPECT_EQ(IsInTimeSchedule(c.schedule, c.enableOtherDays), c.expected) << c.schedule;
}

// Case names become test names, so each one must be unique and use only identifier characters.
INSTANTIATE_TEST_SUITE_P(Cases, ScheduleTest, ::testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
