/*
 * Tests of a TDMDrovix worker: its run-time log, the trace lines each search and filter step
 * writes, the stabilisation list, and how passes run on the worker's thread. Two trace sinks stand
 * in for the fixture's capture so a test can act from inside a pass: TTerminateAfter calls
 * Terminate on the n-th matching line, and TBlockAt parks the pass thread on the first match until
 * the test releases it. A test that swaps in such a sink calls SetTraceSink(trace_) again before
 * it ends. Event sinks record pass numbers, forwarded log lines and the kernel thread id and nice
 * value each pass runs with.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "EngineTestSupport.h"

namespace {

// Requests termination of a worker when the n-th line containing a text is traced.
class TTerminateAfter : public TTraceCapture {
  public:
    // worker_ is atomic because the test thread sets it while the pass thread reads it here; it is
    // loaded once per line.
    TTerminateAfter(std::string text, int count) : text_(std::move(text)), count_(count) {}
    void WriteLine(std::string_view line) override {
        TTraceCapture::WriteLine(line);
        TDMDrovix* worker = worker_;
        // The && order counts down only on matching lines, even before worker_ is set; with count
        // 10 the 10th match calls Terminate, and later matches go below zero, so it never fires
        // again.
        if (line.find(text_) != std::string_view::npos && --count_ == 0 && worker != nullptr)
            worker->Terminate();
    }
    std::atomic<TDMDrovix*> worker_{nullptr};

  private:
    std::string text_;
    std::atomic<int> count_;
};

// Holds the tracing thread at the first line containing a text until released.
class TBlockAt : public TTraceCapture {
  public:
    // The line is recorded before blocking, so Count includes it; used_ makes only the first match
    // block, and the notify wakes WaitBlocked before this thread waits for Release.
    explicit TBlockAt(std::string text) : text_(std::move(text)) {}
    void WriteLine(std::string_view line) override {
        TTraceCapture::WriteLine(line);
        if (line.find(text_) == std::string_view::npos)
            return;
        std::unique_lock lock(mutex_);
        if (used_)
            return;
        used_ = blocked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !blocked_; });
    }
    bool WaitBlocked() {
        std::unique_lock lock(mutex_);
        // Gives up after 10 s and returns false, so a pass that never reaches the text fails the
        // ASSERT instead of hanging the test.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return blocked_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        blocked_ = false;
        changed_.notify_all();
    }

  private:
    std::string text_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool used_ = false;
    bool blocked_ = false;
};

}  // namespace

class TWorkerTest : public TRuleInputTest {};

TEST_F(TWorkerTest, RunTimeLogKeepsNewestLogMaxCntLines) {
    Set("Common", "LogMaxCnt", "3");
    auto worker = ReadRule(1);
    for (int i = 1; i <= 5; ++i)
        worker->AddLogLine("line " + std::to_string(i));
    const auto lines = worker->RunTimeLog().Lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string expected[] = {"line 5", "line 4", "line 3"};
    for (int i = 0; i < 3; ++i) {
        const auto comma = lines[i].find(", ");
        ASSERT_NE(comma, std::string::npos) << lines[i];
        EXPECT_GT(comma, 0u);
        EXPECT_EQ(lines[i].substr(comma + 2), expected[i]);
    }
    // Without Logging the rule log file is not written.
    EXPECT_FALSE(fs::exists(worker->Settings()->LogName));
}

// The prefix turns the search into IN_*, which finds IN_a.txt, in_empty.txt and IN_b.pdf (three
// found lines and three findnext calls), but not a.txt or the IN_folder.txt directory.
TEST_F(TWorkerTest, PassTracesTheStepsOfEachFile) {
    Set("Input", "ReadExt", "*.txt");
    Set("Input", "ReadPreFix", "IN_");
    MakeFile(input_ + "/IN_a.txt", 10);
    MakeFile(input_ + "/in_empty.txt", 0);
    MakeFile(input_ + "/IN_b.pdf", 10);
    MakeFile(input_ + "/a.txt", 10);
    fs::create_directories(input_ + "/IN_folder.txt");
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());

    const std::string name = ": Drovix 1";
    EXPECT_TRUE(trace_->Contains(name + " Step 2: Search in " + input_ + "/IN_*"));
    EXPECT_EQ(trace_->Count(" Step 2: File found "), 3);
    EXPECT_FALSE(trace_->Contains("File found a.txt"));
    EXPECT_FALSE(trace_->Contains("File found IN_folder.txt"));
    EXPECT_TRUE(trace_->Contains(name + " Step 2: File found IN_a.txt, Size 10, Time "));
    EXPECT_TRUE(trace_->Contains(
        name +
        " Step 3a: Check Include - Exclude File FilterCheckFileMasks, Check File: IN_a.txt OK"));
    // Only names passing the masks reach the empty-file test; the empty one stops there.
    EXPECT_EQ(trace_->Count(" Step 4: Check Empty Files"), 2);
    EXPECT_EQ(trace_->Count(" Search next file, result:=findnext(sr)"), 3);
}

// All three files reach the date filter (3c); old.txt, 48 hours old against a 1-day limit, drops
// there, so the size filter (3d) sees two, and small.txt at 3 bytes fails the limit of 5.
TEST_F(TWorkerTest, DateAndSizeFiltersTraceTheirTitles) {
    Set("Input", "InclFSFFLarger", "1");
    Set("Input", "InclFSFFLargerB", "5");
    Set("Input", "ExclDTFFOlder", "1");
    Set("Input", "ExclDTFFOlderDays", "1");
    MakeFile(input_ + "/small.txt", 3);
    SetAge(MakeFile(input_ + "/old.txt", 10), std::chrono::hours(48));
    MakeFile(input_ + "/new.txt", 10);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    // The date filters come first: old.txt is out before the size is looked at.
    EXPECT_EQ(trace_->Count(" Step 3c: Check Exclude FileDate Filter"), 3);
    EXPECT_EQ(trace_->Count(" Step 3d: Check Include FileSize Filter"), 2);
    EXPECT_EQ(trace_->Count(" Step 4: Check Empty Files"), 1);  // only new.txt passes
}

TEST_F(TWorkerTest, FtpInputPicksOnlyItsOwnDownloads) {
    const std::string download = (Root() / "download").string();
    Set("Common", "RegExFileId", "5");
    Set("Input", "ReadDir", "[FTP]user:pw@127.0.0.1/in");
    Set("Input", "ReadExt", "*.pdf");
    Set("Input", "InclFSFFLarger", "1");
    Set("Input", "InclFSFFLargerMB", "100");
    Set("Ftp", "FtpGetDir", download);
    // Only the download whose name ends in the RegExFileId value, 5, passes the FTP mask check;
    // the search runs in FtpGetDir, not in the ReadDir address.
    MakeFile(download + "/report.pdf.$5$", 10);
    MakeFile(download + "/report.pdf.$6$", 10);
    MakeFile(download + "/report.pdf", 10);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains(" Step 2: Search in " + download + "/*"));
    EXPECT_TRUE(trace_->Contains(
        "Check Ftp Include - Exclude File FilterCheckFileMasks, Check File: report.pdf.$5$ OK"));
    // Size filters never act on FTP input: the one download reaches the empty-file test.
    EXPECT_EQ(trace_->Count(" Step 4: Check Empty Files"), 1);
    EXPECT_FALSE(trace_->Contains("Step 3d"));
}

// *.none leaves the pass nothing to do, which empties the list, seeded here with a "path;size"
// entry.
TEST_F(TWorkerTest, PassWithoutWorkClearsTheStabilisationList) {
    Set("Input", "Stabilize", "1");
    Set("Input", "ReadExt", "*.none");
    MakeFile(input_ + "/a.txt", 5);
    auto worker = ReadRule(1);
    worker->Lists().LocalStabilize.push_back(input_ + "/gone.txt;5");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(worker->Lists().LocalStabilize.empty());

    // UpdateFileMasks is called after ReadExt changes and before the next pass; once a.txt is
    // delivered, the seeded entry is kept.
    worker->ChangeSettings([](TRuleSettings& s) { s.ReadExt = "*.txt"; });
    worker->UpdateFileMasks();
    worker->Lists().LocalStabilize.push_back(input_ + "/other.txt;5");
    ASSERT_TRUE(worker->RunPass());  // a.txt reaches delivery: the list stays
    EXPECT_EQ(worker->Lists().LocalStabilize.front(), input_ + "/other.txt;5");
}

// The first pass is parked at its first file; a second StartRuleThread adds no pass and RunPass on
// the test thread is refused, as the single Step 0 and Step 2 search lines show. ThreadPriorty 1
// is traced as tpLowest.
TEST_F(TWorkerTest, StartRuleThreadNeverRunsTwoPasses) {
    MakeFile(input_ + "/a.txt", 1);
    Set("Common", "ThreadPriorty", "1");
    auto gate = std::make_shared<TBlockAt>(" Step 2: File found ");
    SetTraceSink(gate);
    auto worker = ReadRule(1);
    worker->StartRuleThread();
    ASSERT_TRUE(gate->WaitBlocked());
    worker->StartRuleThread();
    EXPECT_FALSE(worker->RunPass());
    EXPECT_TRUE(worker->ThreadRunning());
    EXPECT_FALSE(worker->AllTerminated());
    EXPECT_FALSE(worker->WaitForPass(std::chrono::milliseconds(50)));
    gate->Release();
    ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    EXPECT_FALSE(worker->ThreadRunning());
    EXPECT_EQ(gate->Count(" Step 0: Start Moving Rule Thread, priority: tpLowest"), 1);
    EXPECT_EQ(gate->Count(" Step 2: Search in "), 1);
    worker->StartRuleThread();  // a finished pass does not block the next one
    ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    EXPECT_EQ(gate->Count(" Step 0: Start Moving Rule Thread"), 2);
    SetTraceSink(trace_);
}

// The 10th found line asks for termination; exactly 10 found lines means the pass ends after the
// current file out of 3000, and Terminated stays set until the next pass.
TEST_F(TWorkerTest, TerminationEndsAPassOverALargeFolderAfterTheCurrentFile) {
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        MakeFile(input_ + "/f" + std::to_string(i) + ".dat", 1);
    auto stopper = std::make_shared<TTerminateAfter>(" Step 2: File found ", 10);
    SetTraceSink(stopper);
    auto worker = ReadRule(1);
    // Set before StartRuleThread, so the pass thread sees it from its first line.
    stopper->worker_ = worker.get();
    worker->StartRuleThread();
    ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    EXPECT_TRUE(worker->Terminated());
    EXPECT_EQ(stopper->Count(" Step 2: File found "), 10);
    SetTraceSink(trace_);
    // The next pass starts afresh and walks the whole folder.
    stopper->worker_ = nullptr;
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(worker->Terminated());
    EXPECT_EQ(trace_->Count(" Step 2: File found "), kFiles);
}

// An editor thread keeps flipping ReadExt and DisplayName and rebuilding the masks while 20 passes
// run; the check at the end is a starts-with test on the last DisplayName.
TEST_F(TWorkerTest, SettingsChangedDuringPassesAreNeverTorn) {
    for (int i = 0; i < 50; ++i)
        MakeFile(input_ + "/f" + std::to_string(i) + ".txt", 1);
    Set("Common", "Debug", "0");
    auto worker = ReadRule(1);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop; ++i) {
            worker->ChangeSettings([i](TRuleSettings& s) {
                s.ReadExt = i % 2 ? "*.txt;*.doc" : "*.pdf";
                s.DisplayName = "Rule " + std::to_string(i);
            });
            worker->UpdateFileMasks();
        }
    });
    for (int pass = 0; pass < 20; ++pass) {
        worker->StartRuleThread();
        ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    }
    stop = true;
    editor.join();
    EXPECT_EQ(worker->Settings()->DisplayName.rfind("Rule ", 0), 0u);
}

// The reset runs on another thread because the destructor waits for the parked pass, and only the
// test thread can release it; the single found line shows the pass stopped after its current file
// out of 100.
TEST_F(TWorkerTest, DestroyingAWorkerStopsItsPass) {
    for (int i = 0; i < 100; ++i)
        MakeFile(input_ + "/f" + std::to_string(i) + ".txt", 1);
    auto gate = std::make_shared<TBlockAt>(" Step 2: File found ");
    SetTraceSink(gate);
    auto worker = ReadRule(1);
    TDMDrovix* raw = worker.get();
    worker->StartRuleThread();
    ASSERT_TRUE(gate->WaitBlocked());
    std::thread destroyer([&] { worker.reset(); });
    // The destructor asks the pass to stop, then waits for it.
    ASSERT_TRUE(WaitUntil([&] { return raw->Terminated(); }));
    gate->Release();
    destroyer.join();
    EXPECT_EQ(gate->Count(" Step 2: File found "), 1);
    SetTraceSink(trace_);
}

namespace {

// Records what a worker reports, as a host's sink would.
class TRecordingEvents : public TWorkerEvents {
  public:
    // Locked because passes report from the worker's thread.
    void LogLine(const TWorkerLogLine& line) override {
        std::lock_guard lock(mutex_);
        lines.push_back(line);
    }
    void PassStarted(const TPassStarted& pass) override {
        std::lock_guard lock(mutex_);
        started.push_back(pass.PassNumber);
    }
    void PassEnded(const TPassEnded& pass) override {
        std::lock_guard lock(mutex_);
        ended.push_back(pass.PassNumber);
    }
    std::vector<TWorkerLogLine> lines;
    std::vector<std::uint64_t> started;
    std::vector<std::uint64_t> ended;

  private:
    std::mutex mutex_;
};

}  // namespace

// Passes are numbered 1 and 2; log lines added between passes are forwarded with consecutive
// Sequence values, and the forwarded Line equals the newest run-time log entry, which is front.
TEST_F(TWorkerTest, EventSinkSeesPassesAndNumberedLogLinesAsTheRunTimeLogDoes) {
    auto worker = ReadRule(1);
    auto events = std::make_shared<TRecordingEvents>();
    worker->SetEvents(events);
    ASSERT_TRUE(worker->RunPass());
    worker->AddLogLine("first");
    worker->AddLogLine("second");
    ASSERT_TRUE(worker->RunPass());

    EXPECT_EQ(events->started, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(events->ended, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_EQ(events->lines.size(), 2u);
    EXPECT_EQ(events->lines[0].Text, "first");
    EXPECT_EQ(events->lines[1].Sequence, events->lines[0].Sequence + 1);
    EXPECT_EQ(worker->RunTimeLog().Lines().front(), events->lines[1].Line);
}

namespace {

// The kernel thread id and that thread's own nice value, read with getpriority on the thread id.
pid_t OwnThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }
int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(OwnThreadId())); }

// Records the thread each pass runs on (its kernel id: a library thread id may be reused at
// once for a new thread) and that thread's nice value.
class TPassThreads : public TWorkerEvents {
  public:
    void PassStarted(const TPassStarted&) override {
        std::lock_guard lock(mutex_);
        ids.push_back(OwnThreadId());
        nices.push_back(OwnNice());
    }
    std::vector<pid_t> ids;
    std::vector<int> nices;

  private:
    std::mutex mutex_;
};

}  // namespace

// Priority 1 gives nice 10; all 20 passes run on one kernel thread that is not the test thread.
TEST_F(TWorkerTest, PassesShareOneThreadUntilThePriorityChanges) {
    Set("Common", "ThreadPriorty", "1");
    auto worker = ReadRule(1);
    auto threads = std::make_shared<TPassThreads>();
    worker->SetEvents(threads);
    constexpr int kPasses = 20;
    for (int pass = 0; pass < kPasses; ++pass) {
        worker->StartRuleThread();
        ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    }
    ASSERT_EQ(threads->ids.size(), static_cast<std::size_t>(kPasses));
    for (int pass = 0; pass < kPasses; ++pass) {
        EXPECT_EQ(threads->ids[pass], threads->ids[0]);
        EXPECT_EQ(threads->nices[pass], 10);
    }
    EXPECT_NE(threads->ids[0], OwnThreadId());

    // Back to normal: a lowered thread cannot be raised again, so a fresh one runs.
    worker->ChangeSettings([](TRuleSettings& s) { s.ThreadPriorty = 3; });
    // After the change, both passes run on one new thread whose nice equals the test thread's.
    for (int pass = 0; pass < 2; ++pass) {
        worker->StartRuleThread();
        ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    }
    ASSERT_EQ(threads->ids.size(), static_cast<std::size_t>(kPasses + 2));
    EXPECT_NE(threads->ids[kPasses], threads->ids[0]);
    EXPECT_EQ(threads->ids[kPasses + 1], threads->ids[kPasses]);
    EXPECT_EQ(threads->nices[kPasses], OwnNice());
}

// While a pass is parked, both edit calls return false without running their callback.
TEST_F(TWorkerTest, DatasetEditsAreRefusedWhileAPassRunsAndHoldPassesOff) {
    MakeFile(input_ + "/a.txt", 1);
    auto gate = std::make_shared<TBlockAt>(" Step 2: File found ");
    SetTraceSink(gate);
    auto worker = ReadRule(1);
    int edits = 0;
    const auto renameEdit = [&](TXmlDataset&, TRegExEngine&) { ++edits; };
    const auto memoryEdit = [&](TXmlDataset&) { ++edits; };
    worker->StartRuleThread();
    ASSERT_TRUE(gate->WaitBlocked());
    EXPECT_FALSE(worker->EditRenameList(renameEdit));
    EXPECT_FALSE(worker->EditFileMemory(memoryEdit));
    EXPECT_EQ(edits, 0);
    gate->Release();
    ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(30)));
    SetTraceSink(trace_);

    bool passDuringEdit = true;
    // Inside an edit, StartRuleThread starts nothing and RunPass is refused; after the edits
    // return, RunPass works again.
    EXPECT_TRUE(worker->EditFileMemory([&](TXmlDataset&) {
        ++edits;
        worker->StartRuleThread();
        passDuringEdit = worker->RunPass() || worker->ThreadRunning();
    }));
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(passDuringEdit);
    EXPECT_TRUE(worker->EditRenameList(renameEdit));
    EXPECT_EQ(edits, 2);
    EXPECT_TRUE(worker->RunPass());
}
