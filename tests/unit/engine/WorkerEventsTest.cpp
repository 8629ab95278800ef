// What a worker reports through its event sink: file outcomes, pass counts, and the fan-out
// that hands each report to the host's listeners.
#include <mutex>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/EventFanOut.h"
#include "engine/TransferReporter.h"

namespace {

// Records outcomes, pass ends and pop-ups; can show pop-ups when asked to.
class TRecorder : public TWorkerEvents {
  public:
    // The screen flag, fixed at construction, is all CanShowPopups returns; the three report lists
    // are locked because a pass may call in from its own thread, while popups and closed are only
    // touched in the fan-out test's single thread.
    explicit TRecorder(bool screen = false) : screen_(screen) {}
    void LogLine(const TWorkerLogLine& line) override {
        std::lock_guard lock(mutex_);
        lines.push_back(line.Text);
    }
    void PassEnded(const TPassEnded& pass) override {
        std::lock_guard lock(mutex_);
        ended.push_back(pass);
    }
    void FileOutcome(const TFileOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        outcomes.push_back(outcome);
    }
    bool CanShowPopups() const override { return screen_; }
    bool ShowPopup(const TPopup& popup) override {
        popups.push_back(popup.Title);
        return true;
    }
    void CloseAllPopups() override { ++closed; }

    std::vector<std::string> lines;
    std::vector<TPassEnded> ended;
    std::vector<TFileOutcome> outcomes;
    std::vector<std::string> popups;
    int closed = 0;

  private:
    bool screen_;
    std::mutex mutex_;
};

class TWorkerEventsTest : public TRuleInputTest {
  protected:
    std::string Out() const { return (Root() / "out").string(); }
};

// Five inputs: the *.txt mask drops skip.pdf, the empty-file test drops empty.txt, and the
// remaining three each give one outcome, in the order a.txt, bad.txt, busy.txt; ExclFileInUse
// makes busy.txt a skip rather than a failure.
TEST_F(TWorkerEventsTest, EveryFileThatPassedTheFiltersHasOneOutcomeAndThePassCountsThem) {
    Set("Input", "ReadExt", "*.txt");
    Set("Input", "Drovix2Function", "1");
    Set("Input", "ExclFileInUse", "1");
    Set("Output", "WriteDirList", Out());
    fs::create_directories(Out());
    MakeFile(input_ + "/a.txt", 5);
    MakeFile(input_ + "/bad.txt", 5);
    MakeFile(input_ + "/busy.txt", 5);
    MakeFile(input_ + "/empty.txt", 0);  // kept out by the empty-file test
    MakeFile(input_ + "/skip.pdf", 5);   // kept out by the masks
    // A read-only target cannot be replaced; a read-only input counts as in use.
    fs::permissions(MakeFile(Out() + "/bad.txt", 1), fs::perms(0444));
    fs::permissions(input_ + "/busy.txt", fs::perms(0444));

    auto worker = ReadRule(1);
    auto events = std::make_shared<TRecorder>();
    worker->SetEvents(events);
    ASSERT_TRUE(worker->RunPass());

    struct TExpected {
        const char* name;
        TFileOutcomeKind kind;
        const char* reason;
    };
    // The loop compares outcomes by index, so this order must match the order the pass reports
    // them.
    const TExpected expected[] = {{"a.txt", TFileOutcomeKind::Delivered, ""},
                                  {"bad.txt", TFileOutcomeKind::Failed, "Copy Error"},
                                  {"busy.txt", TFileOutcomeKind::Skipped, "in use"}};
    ASSERT_EQ(events->outcomes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TFileOutcome& outcome = events->outcomes[i];
        EXPECT_EQ(outcome.Name, expected[i].name);
        EXPECT_EQ(outcome.Kind, expected[i].kind) << outcome.Name;
        EXPECT_EQ(outcome.Reason, expected[i].reason) << outcome.Name;
        EXPECT_EQ(outcome.Folder, input_ + "/");
        EXPECT_EQ(outcome.Size, 5);
    }
    ASSERT_EQ(events->ended.size(), 1u);
    const TPassEnded& ended = events->ended[0];
    EXPECT_EQ(ended.Delivered, 1);
    EXPECT_EQ(ended.Failed, 1);
    EXPECT_EQ(ended.Skipped, 1);
    EXPECT_FALSE(ended.Stopped);
}

// With Stabilize on, the first pass only records a.txt and skips it; the second pass sees it
// unchanged and delivers it, and ended[1] holds that pass's counts alone.
TEST_F(TWorkerEventsTest, AFileWaitingToBeStableIsSkippedUntilItIs) {
    Set("Input", "Stabilize", "1");
    Set("Input", "Drovix2Function", "1");
    Set("Output", "WriteDirList", Out());
    fs::create_directories(Out());
    MakeFile(input_ + "/a.txt", 5);
    auto worker = ReadRule(1);
    auto events = std::make_shared<TRecorder>();
    worker->SetEvents(events);
    ASSERT_TRUE(worker->RunPass());
    ASSERT_TRUE(worker->RunPass());
    ASSERT_EQ(events->outcomes.size(), 2u);
    EXPECT_EQ(events->outcomes[0].Kind, TFileOutcomeKind::Skipped);
    EXPECT_EQ(events->outcomes[0].Reason, "not stable yet");
    EXPECT_EQ(events->outcomes[1].Kind, TFileOutcomeKind::Delivered);
    EXPECT_EQ(events->ended[1].Delivered, 1);
    EXPECT_EQ(events->ended[1].Skipped, 0);  // counts are per pass
}

// CanShowPopups is false for an empty fan-out or one with only non-screen listeners and turns true
// once a screen listener is added; log lines go to every listener, a popup only to the first
// screen listener in Add order.
TEST_F(TWorkerEventsTest, FanOutHandsReportsToEveryListenerAndPopupsToTheFirstScreen) {
    TWorkerEventFanOut fanOut;
    auto plain = std::make_shared<TRecorder>();
    auto screen = std::make_shared<TRecorder>(true);
    auto second = std::make_shared<TRecorder>(true);
    EXPECT_FALSE(fanOut.CanShowPopups());
    fanOut.Add(plain);
    EXPECT_FALSE(fanOut.CanShowPopups());
    fanOut.Add(screen);
    fanOut.Add(second);
    EXPECT_TRUE(fanOut.CanShowPopups());

    fanOut.LogLine(TWorkerLogLine{1, 0, "one", "t, one"});
    TPopup popup;
    popup.Title = "Rule\r\nSuccess";
    EXPECT_TRUE(fanOut.ShowPopup(popup));
    fanOut.CloseAllPopups();
    for (const auto& listener : {plain, screen, second})
        EXPECT_EQ(listener->lines, std::vector<std::string>{"one"});
    EXPECT_EQ(screen->popups, std::vector<std::string>{"Rule\r\nSuccess"});
    EXPECT_TRUE(second->popups.empty());
    EXPECT_EQ(plain->closed, 0);  // it shows none, so it has none to close

    // After Remove, the removed listener gets no more lines and second becomes the first screen
    // listener, so it takes the next popup.
    fanOut.Remove(screen);
    fanOut.LogLine(TWorkerLogLine{2, 0, "two", "t, two"});
    EXPECT_EQ(screen->lines.size(), 1u);
    EXPECT_EQ(plain->lines.size(), 2u);
    EXPECT_TRUE(fanOut.ShowPopup(popup));
    EXPECT_EQ(second->popups.size(), 1u);
}

}  // namespace

namespace {

// Overrides only TransferProgress, so TWorkerEvents must give its other members bodies; reports is
// unlocked and is read after the pass has returned.
class TProgressRecorder : public TWorkerEvents {
  public:
    void TransferProgress(const TTransferProgress& progress) override {
        reports.push_back(progress);
    }
    std::vector<TTransferProgress> reports;
};

}  // namespace

// big.bin is 12345 bytes past kLongTransferBytes so it reports; small.txt at 100 bytes sends
// nothing, so every report here belongs to big.bin, starting at Done 0 and ending with the one
// Finished report at the full size.
TEST_F(TWorkerEventsTest, ALongCopyReportsItsStartItsProgressAndItsEnd) {
    Set("Input", "Drovix2Function", "1");
    Set("Output", "WriteDirList", Out());
    fs::create_directories(Out());
    const std::int64_t size = kLongTransferBytes + 12345;
    MakeFile(input_ + "/big.bin", static_cast<std::uintmax_t>(size));
    MakeFile(input_ + "/small.txt", 100);
    auto worker = ReadRule(1);
    auto events = std::make_shared<TProgressRecorder>();
    worker->SetEvents(events);
    ASSERT_TRUE(worker->RunPass());

    const auto& reports = events->reports;
    ASSERT_GE(reports.size(), 2u);  // small.txt is too short to report
    EXPECT_EQ(reports.front().Done, 0);
    EXPECT_FALSE(reports.front().Finished);
    EXPECT_TRUE(reports.back().Finished);
    EXPECT_EQ(reports.back().Done, size);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].Source, input_ + "/big.bin");
        EXPECT_EQ(reports[i].Target, Out() + "/big.bin");
        EXPECT_EQ(reports[i].Total, size);
        EXPECT_EQ(reports[i].Finished, i + 1 == reports.size());
        if (i > 0) {
            EXPECT_GE(reports[i].Done, reports[i - 1].Done);
        }
    }
}

// quiet: the one-hour interval holds back both Progress calls, and the destructor still sends a
// Finished report carrying the last Done, 20.
TEST_F(TWorkerEventsTest, TransferReportsAreThrottledAndAlwaysEnd) {
    TProgressRecorder sink;
    {
        TTransferReporter quiet(sink, "s", "t", kLongTransferBytes, std::chrono::hours(1));
        quiet.Progress(10);
        quiet.Progress(20);
    }  // ended without Finish: a failed copy
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_EQ(sink.reports[1].Done, 20);
    EXPECT_TRUE(sink.reports[1].Finished);

    sink.reports.clear();
    {
        // every: a zero interval lets each call through, giving four reports; the second Finish
        // adds nothing, nor does the destructor, and Finish sets Done to the total.
        TTransferReporter every(sink, "s", "t", kLongTransferBytes, std::chrono::seconds(0));
        every.Progress(10);
        every.Progress(20);
        every.Finish(true);
        every.Finish(true);
    }
    ASSERT_EQ(sink.reports.size(), 4u);
    EXPECT_EQ(sink.reports[3].Done, kLongTransferBytes);

    sink.reports.clear();
    { TTransferReporter shortCopy(sink, "s", "t", kLongTransferBytes - 1); }
    EXPECT_TRUE(sink.reports.empty());
}
