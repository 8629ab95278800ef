// What /health and /metrics read of the host: the cycle's heartbeat and the rules' counters.
#include "host/HostHttpRules.h"

#include <gtest/gtest.h>

#include "support/FakeRuleWorker.h"

namespace {

using namespace std::chrono_literals;

TEST(CycleHeartbeat, UnhealthyWhenPausedOrSilentForThreeCycleTimes) {
    TCycleHeartbeat heartbeat;
    // With a 1000 ms cycle time, three cycle times are 3000 ms of silence: 3000 ms still counts as
    // healthy and 3500 ms does not.
    heartbeat.SetCycleTime(1000ms);
    const auto start = TCycleHeartbeat::TClock::now();
    heartbeat.Beat(start);
    EXPECT_TRUE(heartbeat.Health(start + 3000ms).Ok);
    const THttpHealth silent = heartbeat.Health(start + 3500ms);
    EXPECT_FALSE(silent.Ok);
    EXPECT_EQ(silent.Reason, "the host cycle has not ticked for 3 s (cycle time 1000 ms)");
    // A beat at 3400 ms brings the silence at 3500 ms down to 100 ms.
    heartbeat.Beat(start + 3400ms);
    EXPECT_TRUE(heartbeat.Health(start + 3500ms).Ok);
    // Pausing wins over a fresh beat, and clearing the pause restores health right away.
    heartbeat.SetPaused(true);
    EXPECT_EQ(heartbeat.Health(start + 3500ms).Reason, "paused");
    heartbeat.SetPaused(false);
    EXPECT_TRUE(heartbeat.Health(start + 3500ms).Ok);
}

TEST(HostHttpRules, MetricsComeFromEachRulesStatusAndHealthFromTheHeartbeat) {
    TWorkerList workers;
    workers.push_back(std::make_unique<TFakeRuleWorker>());
    workers.push_back(std::make_unique<TFakeRuleWorker>());
    // Only the second worker has a status; its slot in the list below pairs it with that worker,
    // and the null in the first slot makes the first worker's metrics read as zero.
    auto second = std::make_shared<TRuleStatus>();
    second->FileOutcome({TFileOutcomeKind::Delivered, "/in/", "a", 10, ""});
    TCycleHeartbeat heartbeat;
    heartbeat.SetPaused(true);
    const THostHttpRules rules(workers, {nullptr, second}, &heartbeat);
    EXPECT_EQ(rules.Metrics(0).Delivered, 0u);
    EXPECT_EQ(rules.Metrics(1).BytesDelivered, 10u);
    EXPECT_EQ(rules.Health().Reason, "paused");
    // Without listeners and heartbeat (the desktop): zeros, and healthy.
    const THostHttpRules bare(workers);
    EXPECT_EQ(bare.Metrics(1).Delivered, 0u);
    EXPECT_TRUE(bare.Health().Ok);
}

}  // namespace
