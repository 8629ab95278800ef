/*
 * Runs the host cycle functions against fake rule workers, with the clock fixed at Monday 10:00
 * UTC. The tests expect CycleTick to start a worker that is enabled, not busy and has its own
 * schedule open, while the common schedule covers that moment. An empty common schedule counts as
 * open. StartEnabledRules starts enabled workers whatever their schedules. TerminateDrovix2Threads
 * is checked for which workers it asks to stop, how long it waits, and what it traces and saves on
 * each pass.
 */
#include "host/HostCycle.h"

#include <chrono>
#include <cstdlib>

#include "platform/FileDate.h"
#include "support/FakeRuleWorker.h"
#include "support/TestSupport.h"
#include "toolkit/RunTimeLog.h"

namespace {

// 2024-01-01 10:00 UTC, a Monday.
constexpr std::time_t kMondayTen = 1704067200 + 10 * 3600;
// The morning window holds the fixed 10:00 moment and the evening window does not.
constexpr const char* kMondayMorning = "|Monday 08:00:00 12:00:00|";
constexpr const char* kMondayEvening = "|Monday 18:00:00 20:00:00|";

class HostCycleTest : public TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        // Every clock read returns Monday 10:00. TZ is set to UTC just before, so that moment also
        // reads as 10:00 in local time.
        SetClockSource([] { return kMondayTen; });
    }
    void TearDown() override {
        // Clearing the clock source lets later tests read the real clock again.
        SetClockSource(nullptr);
        TSandboxTest::TearDown();
    }
    TFakeRuleWorker& Add() {
        auto worker = std::make_unique<TFakeRuleWorker>();
        auto& ref = *worker;
        // Names count up from Drovix 1 in the order the workers are added, which is the order the
        // trace checks below use.
        ref.Name = "Drovix " + std::to_string(workers_.size() + 1);
        workers_.push_back(std::move(worker));
        return ref;
    }
    TWorkerList workers_;
};

TEST_F(HostCycleTest, TickStartsEnabledRulesWhoseSchedulesAreOpen) {
    auto& enabled = Add();
    enabled.Enabled = true;
    auto& disabled = Add();
    auto& ownClosed = Add();
    ownClosed.Enabled = true;
    ownClosed.OwnScheduleOpen = false;

    CycleTick(kMondayMorning, false, workers_);
    EXPECT_EQ(enabled.Starts, 1);
    EXPECT_EQ(disabled.Starts, 0);
    EXPECT_EQ(ownClosed.Starts, 0);
}

TEST_F(HostCycleTest, ClosedCommonScheduleBlocksEveryRule) {
    auto& rule = Add();
    rule.Enabled = true;
    CycleTick(kMondayEvening, true, workers_);
    EXPECT_EQ(rule.Starts, 0);
    CycleTick("", false, workers_);  // no common schedule: open
    EXPECT_EQ(rule.Starts, 1);
}

TEST_F(HostCycleTest, BusyRuleIsNotRestartedAndOthersStillStart) {
    auto& busy = Add();
    busy.Enabled = true;
    // -1 keeps this worker busy through both ticks.
    busy.MakeBusy(-1);
    auto& idle = Add();
    idle.Enabled = true;
    CycleTick("", false, workers_);
    CycleTick("", false, workers_);
    EXPECT_EQ(busy.Starts, 0);
    EXPECT_EQ(idle.Starts, 2);
}

TEST_F(HostCycleTest, StartEnabledRulesIgnoresSchedules) {
    auto& closed = Add();
    closed.Enabled = true;
    closed.OwnScheduleOpen = false;
    Add();
    EXPECT_EQ(StartEnabledRules(workers_), 1);
    EXPECT_EQ(closed.Starts, 1);
}

TEST_F(HostCycleTest, TerminateWaitsForBusyWorkersAndTracesEachPass) {
    auto& first = Add();
    first.MakeBusy(2);
    Add();
    auto& third = Add();
    third.MakeBusy(1);
    third.KeepLog = true;
    third.Id = 7;
    third.Log.Insert(0, "line one");

    // The expected counts fit three passes: both busy workers are traced on the first pass, only
    // the first worker on the second, and none on the third. The lower bound on the wait assumes
    // at least 200 ms per pass.
    const auto started = std::chrono::steady_clock::now();
    TerminateDrovix2Threads(workers_, ProgramFolderText(), "Drovix2Srv");
    const auto waited = std::chrono::steady_clock::now() - started;

    // Only workers with a thread are asked to stop.
    EXPECT_TRUE(first.TerminateRequested);
    EXPECT_FALSE(static_cast<TFakeRuleWorker&>(*workers_[1]).TerminateRequested);
    EXPECT_TRUE(third.TerminateRequested);
    // The thread number in a trace line is the worker's zero-based index in the list.
    EXPECT_EQ(trace_->Count("Drovix 1 Thread 0 is terminating.."), 2);
    EXPECT_EQ(trace_->Count("Drovix 2 Thread 1"), 0);
    EXPECT_EQ(trace_->Count("Drovix 3 Thread 2 is terminating.."), 1);
    EXPECT_GE(waited, std::chrono::milliseconds(3 * 200));
    // The kept run-time log is saved on every pass (three here).
    EXPECT_EQ(trace_->Count("SaveRunTimeLog "), 3);
    // The saved file holds the log's one line with a CRLF ending, under the file name built from
    // id 7.
    EXPECT_EQ(ReadFile(RunTimeLogFileName(7, ProgramFolderText(), "Drovix2Srv")), "line one\r\n");
}

TEST_F(HostCycleTest, TerminateWithoutWorkersReturnsAtOnce) {
    TerminateDrovix2Threads(workers_, ProgramFolderText(), "Drovix2Srv");
    // With no workers, not a single line is traced.
    EXPECT_TRUE(trace_->Lines().empty());
}

}  // namespace
