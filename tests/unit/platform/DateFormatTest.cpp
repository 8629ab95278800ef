/*
 * Checks FormatDateTime and its relatives against a fixed Saturday afternoon in UTC. The pattern
 * table covers date, time, 12-hour, quoted and fallback tokens. Further tests cover hour edges,
 * milliseconds, the midnight short form, unclosed quotes and other format settings.
 */
#include "platform/DateFormat.h"

#include <array>
#include <cstdlib>

#include "support/TestSupport.h"

class DateFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Saturday 2026-03-07 14:05:09 UTC.
    static std::time_t Moment(int hour = 14, int minute = 5, int second = 9) {
        return UtcTime(2026, 3, 7, hour, minute, second);
    }
};

TEST_F(DateFormatTest, PatternTable) {
    struct TCase {
        const char* pattern;
        const char* expected;
    };
    // "mm" gives minutes when the token before it is an hour and the month otherwise. "/" prints
    // as the date separator, "-" by default. An am/pm token turns 14 into 02, and letters that
    // form no token are copied as they are.
    const std::array<TCase, 26> cases{{
        {"yyyy-mm-dd", "2026-03-07"},
        {"mmddyyyy", "03072026"},
        {"yy", "26"},
        {"YYYYMMDD", "20260307"},
        {"m/d/yyyy", "3-7-2026"},
        {"mmm mmmm", "Mar March"},
        {"ddd dddd", "Sat Saturday"},
        {"hh:mm", "14:05"},
        {"hh:nn:ss", "14:05:09"},
        {"h:n:s", "14:5:9"},
        {"hh'h'mm", "14h05"},
        {"hh.mm.ss", "14.05.09"},
        {"mm", "03"},
        {"hh dd mm", "14 07 03"},
        {"hh:mm am/pm", "02:05 pm"},
        {"h AM/PM", "2 PM"},
        {"h a/p", "2 p"},
        {"ampm", "PM"},
        {"'yyyy' \"dd\"", "yyyy dd"},
        {"c", "2026-03-07 14:05:09"},
        {"", "2026-03-07 14:05:09"},
        {"ddddd", "2026-03-07"},
        {"dddddd", "Saturday, 7 March 2026"},
        {"t|tt", "14:05|14:05:09"},
        {"zzz z", "000 0"},
        {"x_q#", "x_q#"},
    }};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, Moment()), c.expected) << "pattern " << c.pattern;
}

TEST_F(DateFormatTest, TwelveHourClockEdgesAndMilliseconds) {
    // Hour 0 shows as 12 am and hour 12 as 12 pm, never as 0.
    EXPECT_EQ(FormatDateTime("h am/pm", Moment(0, 0, 0)), "12 am");
    EXPECT_EQ(FormatDateTime("h am/pm", Moment(12, 0, 0)), "12 pm");
    // The third argument is milliseconds, padded to three digits: 7 gives 007.
    EXPECT_EQ(TryFormatDateTime("ss.zzz", Moment(), 7).value(), "09.007");
}

TEST_F(DateFormatTest, MidnightOmitsTimeInDefaultPattern) {
    EXPECT_EQ(FormatDateTime("c", Moment(0, 0, 0)), "2026-03-07");
}

TEST_F(DateFormatTest, UnclosedQuoteIsRejected) {
    EXPECT_FALSE(TryFormatDateTime("yyyy'abc", Moment()).has_value());
    EXPECT_FALSE(TryFormatDateTime("\"dd", Moment()).has_value());
    // When the pattern is rejected, FormatDateTime yields an empty string instead.
    EXPECT_EQ(FormatDateTime("yyyy'abc", Moment()), "");
}

TEST_F(DateFormatTest, OtherSettingsAndLogText) {
    TFormatSettings german;
    german.DateSeparator = '.';
    german.ShortDateFormat = "dd/mm/yyyy";
    // The short date pattern's slashes take the settings' separator, so dd/mm/yyyy becomes
    // 07.03.2026, followed by the time.
    EXPECT_EQ(DateTimeText(Moment(), german), "07.03.2026 14:05:09");
    EXPECT_EQ(DateTimeText(Moment()), "2026-03-07 14:05:09");
}
