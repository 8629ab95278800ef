// Attempts on an unreachable FTP server: spaced out by passes, bounded in time, logged twice.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/FtpBackOff.h"

namespace {

using namespace std::chrono_literals;
using TClock = TFtpBackOff::TClock;

TEST(FtpBackOffTest, RetriesAfterOneThenDoublingPassesAndLogsOnlyTheFirstFailure) {
    TFtpBackOff backOff;
    const std::string key = "get|h|21|u|plain";
    const TClock::time_point start{};
    std::vector<std::uint64_t> attempts;
    int logged = 0;
    // One pass a second, the server down throughout.
    for (std::uint64_t pass = 1; pass <= 40; ++pass) {
        const auto now = start + std::chrono::seconds(pass);
        if (!backOff.MayTry(key, pass, now))
            continue;
        attempts.push_back(pass);
        logged += backOff.Failed(key, pass, now);
        EXPECT_FALSE(backOff.MayTry(key, pass, now));  // not twice in one pass
    }
    EXPECT_EQ(attempts, (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(logged, 1);
    // Other locations and rules keep their own state.
    EXPECT_TRUE(backOff.MayTry("put|h|21|u|plain", 33, start + 33s));
    EXPECT_EQ(backOff.PassesToWait(key, 40), 24u);

    EXPECT_EQ(backOff.Succeeded(key, start + 64s + 500ms), "after 1 min 3 s (6 failed attempts)");
    EXPECT_EQ(backOff.Succeeded(key, start + 65s), "");  // said once
    EXPECT_TRUE(backOff.MayTry(key, 41, start + 65s));
}

TEST(FtpBackOffTest, NeverWaitsLongerThanTheLimit) {
    TFtpBackOff backOff;
    const std::string key = "put|h|21|u|tls";
    const TClock::time_point start{};
    // Passes a minute apart: by passes the waits would reach 8, 16 ... minutes.
    std::vector<std::uint64_t> attempts;
    for (std::uint64_t pass = 1; pass <= 30; ++pass) {
        const auto now = start + std::chrono::minutes(pass);
        if (!backOff.MayTry(key, pass, now))
            continue;
        attempts.push_back(pass);
        (void)backOff.Failed(key, pass, now);
    }
    EXPECT_EQ(attempts, (std::vector<std::uint64_t>{1, 2, 4, 8, 13, 18, 23, 28}));
    EXPECT_EQ(backOff.Succeeded(key, start + std::chrono::minutes(30)),
              "after 29 min 0 s (8 failed attempts)");
}

TEST(FtpBackOffTest, OutageLengthsReadAsTime) {
    EXPECT_EQ(OutageText(0s), "0 s");
    EXPECT_EQ(OutageText(59s), "59 s");
    EXPECT_EQ(OutageText(61s), "1 min 1 s");
    EXPECT_EQ(OutageText(2h + 5min + 3s), "2 h 5 min");
    EXPECT_EQ(OutageText(-3s), "0 s");
}

}  // namespace
