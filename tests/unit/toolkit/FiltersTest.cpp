#include "toolkit/Filters.h"

#include <cstdlib>
#include <ctime>

#include "platform/FileDate.h"
#include "support/TestSupport.h"

class DateFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        SetNow(LocalTime(2026, 6, 15, 12, 0));
    }
    void TearDown() override { SetClockSource(nullptr); }

    void SetNow(std::time_t moment) {
        now_ = moment;
        SetClockSource([moment] { return moment; });
    }
    // Packed date of a moment the given seconds before now.
    std::int32_t Ago(std::int64_t seconds) const {
        return PackFileDate(now_ - static_cast<std::time_t>(seconds));
    }
    static bool Older(std::int32_t minutes, std::int32_t hours, std::int32_t days,
                      std::int32_t item) {
        return CheckDateFilter(true, minutes, hours, days, false, 0, 0, 0, item);
    }
    static bool Younger(std::int32_t minutes, std::int32_t hours, std::int32_t days,
                        std::int32_t item) {
        return CheckDateFilter(false, 0, 0, 0, true, minutes, hours, days, item);
    }

    std::time_t now_ = 0;
};

TEST_F(DateFilterTest, LimitsAreStrictAtPackedResolution) {
    constexpr std::int64_t kDay = 86400;
    EXPECT_FALSE(Older(0, 0, 1, Ago(kDay)));  // same packed value as the limit
    EXPECT_TRUE(Older(0, 0, 1, Ago(kDay + 2)));
    EXPECT_FALSE(Older(0, 0, 1, Ago(kDay - 2)));
    EXPECT_FALSE(Younger(0, 1, 0, Ago(3600)));
    EXPECT_TRUE(Younger(0, 1, 0, Ago(3598)));
    // Minutes, hours and days add up.
    const std::int64_t limit = kDay + 3600 + 30 * 60;
    EXPECT_FALSE(Older(30, 1, 1, Ago(limit)));
    EXPECT_TRUE(Older(30, 1, 1, Ago(limit + 2)));
    EXPECT_TRUE(Younger(30, 1, 1, Ago(limit - 2)));
}

TEST_F(DateFilterTest, SwitchesAndZeroAmounts) {
    const std::int32_t fresh = Ago(60);
    // Switched on with all amounts zero sets no limit: passes, so as an exclude filter it
    // excludes everything.
    EXPECT_TRUE(CheckDateFilter(true, 0, 0, 0, true, 0, 0, 0, fresh));
    // Switched off ignores the amounts.
    EXPECT_TRUE(CheckDateFilter(false, 0, 0, 5, false, 0, 0, 1, fresh));
    // Both halves: older than 1 day and younger than 3 days.
    struct TCase {
        std::int64_t age;
        bool passes;
    };
    const TCase window[] = {{3600, false}, {2 * 86400, true}, {4 * 86400, false}};
    for (const auto& c : window)
        EXPECT_EQ(CheckDateFilter(true, 0, 0, 1, true, 0, 0, 3, Ago(c.age)), c.passes) << c.age;
}

TEST_F(DateFilterTest, DaysCountOnTheLocalCalendar) {
    // Summer time began at 02:00 on 29 March 2026: one calendar day back from noon is only
    // 23 real hours.
    SetNow(LocalTime(2026, 3, 29, 12, 0));
    EXPECT_FALSE(Older(0, 0, 1, PackFileDate(LocalTime(2026, 3, 28, 12, 0))));
    EXPECT_TRUE(Older(0, 0, 1, PackFileDate(LocalTime(2026, 3, 28, 11, 58))));
    EXPECT_TRUE(Younger(0, 0, 1, PackFileDate(LocalTime(2026, 3, 28, 12, 2))));
}

TEST_F(DateFilterTest, OrdersDatesPastTheSignBitOfThePackedValue) {
    // From 2044 on the packed value has its top bit set.
    SetNow(LocalTime(2050, 1, 10, 8, 0));
    const std::int32_t before2044 = PackFileDate(LocalTime(2040, 5, 1, 8, 0));
    const std::int32_t after2044 = PackFileDate(LocalTime(2050, 1, 10, 7, 30));
    EXPECT_TRUE(Older(0, 0, 1, before2044));
    EXPECT_FALSE(Younger(0, 0, 1, before2044));
    EXPECT_TRUE(Younger(0, 0, 1, after2044));
    EXPECT_FALSE(Older(0, 0, 1, after2044));
}

TEST_F(DateFilterTest, HugeAmountsDoNotOverflow) {
    EXPECT_FALSE(Older(INT32_MAX, INT32_MAX, INT32_MAX, Ago(3600)));
    EXPECT_TRUE(Younger(INT32_MAX, INT32_MAX, INT32_MAX, Ago(3600)));
    // Negative amounts put the limit in the future, at most at the end of the packed range.
    EXPECT_TRUE(Older(INT32_MIN, INT32_MIN, INT32_MIN, Ago(3600)));
    EXPECT_FALSE(Younger(INT32_MIN, INT32_MIN, INT32_MIN, Ago(3600)));
}

TEST(SizeFilterTest, LimitsAreStrict) {
    struct TCase {
        bool larger;
        std::int32_t largerMB, largerKB, largerBytes;
        bool smaller;
        std::int32_t smallerMB, smallerKB, smallerBytes;
        std::int64_t size;
        bool passes;
    };
    const TCase cases[] = {
        {true, 0, 0, 1, false, 0, 0, 0, 1, false},
        {true, 0, 0, 1, false, 0, 0, 0, 2, true},
        {true, 0, 1, 0, true, 1, 0, 0, 1024, false},
        {true, 0, 1, 0, true, 1, 0, 0, 1025, true},
        {true, 0, 1, 0, true, 1, 0, 0, 1048575, true},
        {true, 0, 1, 0, true, 1, 0, 0, 1048576, false},
        {false, 0, 0, 0, true, 0, 0, 10, 9, true},
        {false, 0, 0, 0, true, 0, 0, 10, 10, false},
        {true, 1, 1, 1, false, 0, 0, 0, 1049601, false},  // MB + KB + bytes add up
        {true, 1, 1, 1, false, 0, 0, 0, 1049602, true},
        {true, 0, 0, 0, true, 0, 0, 0, 0, true},                // zero amounts set no limit
        {false, 0, 0, 5, false, 0, 0, 1, 3, true},              // switched off
        {true, 4096, 0, 0, false, 0, 0, 0, 4294967296, false},  // beyond 32 bits
        {true, 4096, 0, 0, false, 0, 0, 0, 4294967297, true},
        {true, INT32_MAX, INT32_MAX, INT32_MAX, false, 0, 0, 0, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckSizeFilter(c.larger, c.largerMB, c.largerKB, c.largerBytes, c.smaller,
                                  c.smallerMB, c.smallerKB, c.smallerBytes, c.size),
                  c.passes)
            << "size " << c.size << " larger " << c.largerMB << "/" << c.largerKB << "/"
            << c.largerBytes << " smaller " << c.smallerMB << "/" << c.smallerKB << "/"
            << c.smallerBytes;
    }
}
