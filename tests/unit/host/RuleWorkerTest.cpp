// The host's rule worker: its reports reach the host's pop-up presenter and added listeners.
#include "host/RuleWorker.h"

#include <chrono>
#include <thread>
#include <vector>

#include "engine/Events.h"
#include "host/Drovix2Host.h"
#include "support/TestSupport.h"

namespace {

class TRecordingPresenter : public TPopupPresenter {
  public:
    bool Show(TDMDrovix& worker, const TPopup& popup) override {
        shownBy.push_back(&worker);
        titles.push_back(popup.Title);
        return true;
    }
    void CloseAll(TDMDrovix&) override {}
    std::vector<TDMDrovix*> shownBy;
    std::vector<std::string> titles;
};

class TOutcomes : public TWorkerEvents {
  public:
    void FileOutcome(const TFileOutcome& outcome) override { names.push_back(outcome.Name); }
    std::vector<std::string> names;
};

class RuleWorkerTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        const std::string in = (Root() / "in").string();
        const std::string out = (Root() / "out").string();
        fs::create_directories(out);
        MakeFile(in + "/a.txt", 3);
        MakeFileWithText(ProgramFolder() / "Drovix2.ini",
                         "[Options]\nQty=1\n[FrameDrovix1Common]\nEMEnablePopupOnSuccess=1\n"
                         "[FrameDrovix1Input]\nReadDir=" + in +
                             "\nDrovix2Function=1\n[FrameDrovix1Output]\nWriteDirList=" + out +
                             "\n");
        host_.SetUp(ProgramFolder().string(), "Drovix2", false, false, false);
        host_.LoadGlobalSettings();
        host_.BuildRuleWorkers();
    }
    TDrovix2Host host_;
};

TEST_F(RuleWorkerTest, PopupsGoToTheHostPresenterAndListenersHearEveryFile) {
    auto presenter = std::make_shared<TRecordingPresenter>();
    host_.Context.Popups = presenter;
    auto outcomes = std::make_shared<TOutcomes>();
    TCycleWorker& worker = *host_.Workers()[0];
    worker.AddEventListener(outcomes);
    ASSERT_TRUE(worker.DMDrovix()->RunPass());

    EXPECT_EQ(presenter->titles, std::vector<std::string>{"Drovix 1\r\nSuccess"});
    EXPECT_EQ(presenter->shownBy, std::vector<TDMDrovix*>{worker.DMDrovix()});
    EXPECT_EQ(outcomes->names, std::vector<std::string>{"a.txt"});

    // Without a presenter (the service) nothing is shown; the listener still hears.
    host_.Context.Popups.reset();
    MakeFile(Root() / "in" / "b.txt", 3);
    ASSERT_TRUE(worker.DMDrovix()->RunPass());
    EXPECT_EQ(presenter->titles.size(), 1u);
    EXPECT_EQ(outcomes->names.size(), 3u);  // a.txt again (copied), b.txt
}

TEST_F(RuleWorkerTest, OnlyALocalInputWithWatchInputIsWatched) {
    TCycleWorker& worker = *host_.Workers()[0];
    EXPECT_FALSE(worker.WatchTarget());  // off by default
    const auto change = [&](std::string readDir, bool incSubDir) {
        worker.DMDrovix()->ChangeSettings([&](TRuleSettings& s) {
            s.WatchInput = true;
            s.ReadDir = readDir;
            s.IncSubDir = incSubDir;
        });
    };
    change("inbox", true);  // relative to the program folder, as the pass reads it
    const auto target = worker.WatchTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Folder, ResolveLocalPath(ProgramFolderText(), "inbox"));
    EXPECT_TRUE(target->Recursive);
    change("[FTP]user:pw@127.0.0.1/in", false);  // the cycle polls the server
    EXPECT_FALSE(worker.WatchTarget());
}

// A rule that logs into its own watched input and keeps failing a file: its log lines must
// not start it again, or it runs passes back to back for ever.
class RuleWorkerWatchTest : public TSandboxTest {};

TEST_F(RuleWorkerWatchTest, OwnLogLinesInTheWatchedInputDoNotStartTheRuleAgain) {
    const fs::path in = Root() / "in";
    const fs::path blocked = Root() / "blocked";  // a file where a folder should be
    MakeFileWithText(blocked, "x");
    MakeFile(in / "stuck.txt", 3);
    MakeFileWithText(
        ProgramFolder() / "Drovix2.ini",
        "[Options]\nQty=1\n[FrameDrovix1Common]\nLogging=1\nLogName=" + (in / "rule.log").string() +
            "\n[FrameDrovix1Input]\nReadDir=" + in.string() +
            "\nWatchInput=1\n[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" + (blocked / "out").string() +
            "\n");
    TDrovix2Host host;
    host.SetUp(ProgramFolder().string(), "Drovix2", false, false, false);
    host.LoadGlobalSettings();
    host.BuildRuleWorkers();
    TCycleWorker& worker = *host.Workers()[0];
    host.StartWatching();

    // Ticks for a while as the service does, counting the passes started.
    const auto tickFor = [&](std::chrono::milliseconds span) {
        int started = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            started += host.WatchTick(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
        return started;
    };
    EXPECT_EQ(tickFor(std::chrono::milliseconds(300)), 1);  // the first look at the folder
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(in / "rule.log").find("stuck.txt") != std::string::npos; }));
    EXPECT_EQ(tickFor(std::chrono::milliseconds(1500)), 0);

    MakeFile(in / "new.txt", 3);  // a real arrival still starts it
    EXPECT_EQ(tickFor(std::chrono::milliseconds(500)), 1);
    host.FreeWorkers();
}

}  // namespace
