// Watch mode in the host: arrivals start rules through the cycle's gates, coalesced.
#include "host/RuleWatch.h"

#include <poll.h>

#include <cstdlib>
#include <fstream>

#include "platform/FileDate.h"
#include "support/FakeRuleWorker.h"
#include "support/TestSupport.h"

namespace {

// 2024-01-01 10:00 UTC, a Monday.
constexpr std::time_t kMondayTen = 1704067200 + 10 * 3600;
// The evening window does not hold the fixed 10:00 moment, so it closes the common schedule.
constexpr const char* kMondayEvening = "|Monday 18:00:00 20:00:00|";

class RuleWatchTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        // With TZ set to UTC, every schedule gate sees the same Monday 10:00 moment.
        SetClockSource([] { return kMondayTen; });
        in_ = Root() / "in";
        fs::create_directories(in_);
    }
    void TearDown() override {
        SetClockSource(nullptr);
        TSandboxTest::TearDown();
    }
    // The rule is enabled by default and watches the given folder. Recursive decides whether
    // sub-folders are watched too.
    TFakeRuleWorker& Add(const fs::path& folder, bool recursive = false) {
        auto worker = std::make_unique<TFakeRuleWorker>();
        auto& ref = *worker;
        ref.Name = "Drovix " + std::to_string(workers_.size() + 1);
        ref.Enabled = true;
        ref.Watch = TWatchTarget{folder.string(), recursive};
        workers_.push_back(std::move(worker));
        return ref;
    }
    // Reads events until the worker has noted count arrivals (bounded).
    bool ReadUntil(const TFakeRuleWorker& worker, std::size_t count) {
        // Stops after at most 200 polls of 10 ms each, about two seconds.
        for (int round = 0; round < 200 && worker.Arrivals.size() < count; ++round) {
            pollfd entry{watch_.Fd(), POLLIN, 0};
            if (poll(&entry, 1, 10) > 0)
                watch_.ReadEvents(workers_);
        }
        return worker.Arrivals.size() >= count;
    }
    int Start(bool scanOn = true, const char* common = "") {
        // Passes whether scanning is on and the common schedule text, and returns how many rules
        // were started.
        return watch_.StartMarked(scanOn, common, false, workers_);
    }
    fs::path in_;
    TWorkerList workers_;
    TRuleWatch watch_;
};

TEST_F(RuleWatchTest, BurstDuringAPassMakesExactlyOneMorePass) {
    auto& rule = Add(in_);
    auto& other = Add(Root() / "other");  // missing folder: not watched, not started
    watch_.Sync(workers_);
    EXPECT_EQ(Start(), 1);  // files may predate the watch: one pass at once
    EXPECT_EQ(other.Starts, 0);
    // From here on the rule stays busy, so the whole burst arrives during a pass.
    rule.MakeBusy(-1);

    constexpr int kFiles = 500;
    for (int i = 0; i < kFiles; ++i)
        MakeFile(in_ / ("f" + std::to_string(i)), 1);
    // All 500 arrivals are noted while the rule is busy. None of them starts a pass, but Waiting
    // shows that one more pass is owed.
    ASSERT_TRUE(ReadUntil(rule, kFiles));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Start(), 0);  // still busy
    EXPECT_TRUE(watch_.Waiting());

    rule.MakeBusy(0);  // the pass ends
    // One start for the whole burst and none after it, so the 500 arrivals make a single pass.
    EXPECT_EQ(Start(), 1);
    EXPECT_EQ(Start(), 0);
    EXPECT_FALSE(watch_.Waiting());
    EXPECT_EQ(rule.Starts, 2);
    // Arrivals are kept in order, with f0 first.
    EXPECT_EQ(rule.Arrivals.front(), (in_ / "f0").string());
}

TEST_F(RuleWatchTest, ClosedGatesDropTheArrivalAndLeaveItToTheCycle) {
    struct TCase {
        const char* name;
        bool scanOn;
        const char* common;
        bool enabled;
        bool ownOpen;
    };
    // Each case closes a single gate: scanning paused, the common schedule closed, the rule
    // disabled, or the rule's own schedule closed.
    const TCase cases[] = {{"paused", false, "", true, true},
                           {"common schedule closed", true, kMondayEvening, true, true},
                           {"rule disabled", true, "", false, true},
                           {"own schedule closed", true, "", true, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        workers_.clear();
        watch_.Clear();
        auto& rule = Add(in_);
        rule.Enabled = c.enabled;
        rule.OwnScheduleOpen = c.ownOpen;
        watch_.Sync(workers_);
        // With a gate closed, even the first start after Sync gives no pass.
        EXPECT_EQ(Start(c.scanOn, c.common), 0);
        MakeFile(in_ / c.name, 1);
        ASSERT_TRUE(ReadUntil(rule, 1));
        EXPECT_EQ(Start(c.scanOn, c.common), 0);
        EXPECT_FALSE(watch_.Waiting());
        EXPECT_EQ(Start(), 0);  // opening the gates later does not replay the arrival
        EXPECT_EQ(rule.Starts, 0);
    }
}

TEST_F(RuleWatchTest, SubFoldersMadeAfterTheStartAreWatched) {
    auto& rule = Add(in_, true);
    auto& flat = Add(in_, false);
    watch_.Sync(workers_);
    EXPECT_EQ(Start(), 2);
    // A new folder starts a pass by itself: files may be in it before its watch is.
    fs::create_directories(in_ / "new" / "deeper");
    // Three watches are expected: in, shared by both rules, plus new and deeper.
    ASSERT_TRUE(WaitUntil([&] {
        watch_.ReadEvents(workers_);
        return watch_.WatchCount() == 3;
    }));
    // Only the recursive rule starts for the new folders.
    EXPECT_EQ(Start(), 1);
    MakeFile(in_ / "new" / "deeper" / "x.txt", 1);
    ASSERT_TRUE(ReadUntil(rule, 1));
    EXPECT_EQ(rule.Arrivals, std::vector<std::string>{(in_ / "new" / "deeper" / "x.txt").string()});
    EXPECT_EQ(Start(), 1);
    EXPECT_EQ(rule.Starts, 3);
    // The flat rule watches only in itself, so the file two levels down never reaches it, and it
    // keeps its single first start.
    EXPECT_TRUE(flat.Arrivals.empty());
    EXPECT_EQ(flat.Starts, 1);
}

TEST_F(RuleWatchTest, OverflowedQueueStartsEveryWatchedRuleAndIsTracedOnce) {
    auto& busy = Add(in_);
    fs::create_directories(Root() / "quiet");
    auto& quiet = Add(Root() / "quiet");
    auto& unwatched = Add(Root() / "missing");
    watch_.Sync(workers_);
    Start();
    int queueLimit = 16384;
    // If the kernel limit cannot be read, the default of 16384 stays.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    // Each new file queues two events (created, closed after writing).
    for (int round = 0; round < 2; ++round) {
        // queueLimit / 2 + 1 files queue more than queueLimit events, so the queue overflows in
        // each round.
        for (int i = 0; i <= queueLimit / 2; ++i)
            MakeFile(in_ / ("r" + std::to_string(round) + "-" + std::to_string(i)));
        watch_.ReadEvents(workers_);
        // After an overflow both watched rules start. The rule whose folder is missing has no
        // watch and does not start.
        EXPECT_EQ(Start(), 2);
    }
    EXPECT_EQ(trace_->Count("Watch: the event queue overflowed"), 1);
    // Three starts each: the first Start plus one for each round.
    EXPECT_EQ(busy.Starts, 3);
    EXPECT_EQ(quiet.Starts, 3);
    EXPECT_EQ(unwatched.Starts, 0);
}

TEST_F(RuleWatchTest, FolderThatCannotBeWatchedIsTracedOnceAndWatchedOnceItExists) {
    const fs::path later = Root() / "later";
    auto& rule = Add(later);
    watch_.Sync(workers_);
    watch_.Sync(workers_);  // the cycle tries again at each tick
    // The failed watch is traced once, not on every Sync.
    EXPECT_EQ(trace_->Count("Drovix 1 Watch: cannot watch " + later.string()), 1);
    EXPECT_EQ(Start(), 0);
    CycleTick("", false, workers_);  // the cycle still runs the rule
    EXPECT_EQ(rule.Starts, 1);
    // 0 makes the rule idle again, so the watch can start it.
    rule.MakeBusy(0);

    fs::create_directories(later);
    watch_.Sync(workers_);
    EXPECT_TRUE(trace_->Contains("Drovix 1 Watch: watching " + later.string()));
    // Once its folder is watched, the rule gets one start at once for files that may predate the
    // watch.
    EXPECT_EQ(Start(), 1);
    MakeFile(later / "a.txt", 1);
    ASSERT_TRUE(ReadUntil(rule, 1));
    EXPECT_EQ(Start(), 1);
    // The three starts are the cycle's tick, the first look after the watch began, and the arrival
    // of a.txt.
    EXPECT_EQ(rule.Starts, 3);

    fs::remove_all(later);  // the watch ends with its folder
    // The end of the watch shows up as a trace line only once the removal events have been read.
    ASSERT_TRUE(WaitUntil([&] {
        watch_.ReadEvents(workers_);
        return trace_->Contains("Drovix 1 Watch: the watch of " + later.string() + " ended");
    }));
}

}  // namespace
