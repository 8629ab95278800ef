/*
 * Tests TDrovix2Service, which reads its ini file from the program folder on ServiceStart, makes
 * one rule worker per configured rule and drives them with the TimerCyclus timer. The Make helper
 * passes a factory that creates TFakeRuleWorker objects and records their pointers, so a test can
 * count the workers made. Without a factory, the service uses the engine's real workers. Status
 * lines are checked both in the trace and in the service's log file.
 */
#include "service/MainUnitSrv.h"

#include "engine/UnitDMDrovix.h"
#include "support/FakeRuleWorker.h"
#include "support/TestSupport.h"

namespace {

class Drovix2ServiceTest : public TSandboxTest {
protected:
    // The factory lambda captures this and keeps raw pointers, while the service owns each worker
    // through the returned unique_ptr; an entry in workers_ is valid only while its service lives.
    std::unique_ptr<TDrovix2Service> Make(std::vector<std::string> arguments = {}) {
        return std::make_unique<TDrovix2Service>(
            ProgramFolderText(), std::move(arguments),
            [this](TDrovix2Host&) {
                auto worker = std::make_unique<TFakeRuleWorker>();
                workers_.push_back(worker.get());
                return worker;
            });
    }
    // Non-owning pointers; entries stay here even after the service that owns the workers is
    // destroyed.
    std::vector<TFakeRuleWorker*> workers_;
};

TEST_F(Drovix2ServiceTest, ControlHandlersWriteTheFourStatusLinesInOrder) {
    // Qty sets how many workers are made, and CyclusTime sets the timer interval count checked
    // below.
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", "[Options]\nQty=3\nCyclusTime=2500\n");
    auto service = Make();
    service->ServiceStart();
    EXPECT_TRUE(service->Host().ServiceMode);
    EXPECT_EQ(service->Host().Context.BaseName, "Drovix2Srv");
    EXPECT_EQ(workers_.size(), 3u);
    EXPECT_TRUE(service->TimerCyclus.Enabled());
    EXPECT_EQ(service->TimerCyclus.Interval().count(), 2500);
    // Pausing must leave the timer not due, and Continue makes it due at once.
    service->ServicePause();
    EXPECT_FALSE(service->TimerCyclus.Due());
    service->ServiceContinue();
    EXPECT_TRUE(service->TimerCyclus.Due());
    service->ServiceStop();

    // Each status line starts with this prefix, which holds the version text twice; only the text
    // after the prefix is compared.
    const std::string prefix = "Drovix2 " + VersionText() + ": Service Drovix2Srv v" +
                               VersionText();
    std::vector<std::string> status;
    for (const auto& line : trace_->Lines())
        if (line.starts_with(prefix)) status.push_back(line.substr(prefix.size()));
    // The leading space in each expected word belongs to the text after the prefix.
    EXPECT_EQ(status, (std::vector<std::string>{" Started", " Paused", " Continued", " Stopped"}));

    const std::string log = ReadFile(ProgramFolder() / "Drovix2Srv.log");
    const auto started = log.find("Service Drovix2Srv v" + VersionText() + " Started");
    const auto stopped = log.find("Service Drovix2Srv v" + VersionText() + " Stopped");
    EXPECT_NE(started, std::string::npos) << log;
    EXPECT_NE(stopped, std::string::npos) << log;
    // The log must show Started before Stopped.
    EXPECT_LT(started, stopped);
}

TEST_F(Drovix2ServiceTest, KeepsEachRulesStatusFromItsWorkersReports) {
    const std::string in = (Root() / "in").string();
    const std::string out = (Root() / "out").string();
    fs::create_directories(out);
    MakeFile(in + "/a.txt", 3);
    // Two rules are configured, but only the first has input and output folders, so only its pass
    // can deliver a.txt.
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=2\n[FrameDrovix1Input]\nReadDir=" + in +
                         "\nDrovix2Function=1\n[FrameDrovix1Output]\nWriteDirList=" + out +
                         "\n");
    TDrovix2Service service(ProgramFolderText(), {});  // the engine's workers
    service.ServiceStart();
    EXPECT_EQ(service.RuleStatus(0).PassesEnded, 0u);
    // Runs one pass of rule 0's worker directly instead of waiting for the timer; RuleStatus then
    // reflects what that worker reported.
    ASSERT_TRUE(service.Host().Workers()[0]->DMDrovix()->RunPass());
    const TRuleStatusSnapshot status = service.RuleStatus(0);
    EXPECT_EQ(status.PassesEnded, 1u);
    EXPECT_EQ(status.Delivered, 1);
    EXPECT_FALSE(status.Running);
    // Rule 1 never ran, and rule 2 lies past Qty=2, yet RuleStatus still answers both with zero
    // passes.
    EXPECT_EQ(service.RuleStatus(1).PassesEnded, 0u);
    EXPECT_EQ(service.RuleStatus(2).PassesEnded, 0u);  // no such rule
    service.ServiceStop();
}

TEST_F(Drovix2ServiceTest, SwitchesAreReadInAnyLetterCase) {
    // "--once" does not set RunOnce or the leak report here; only the slash switches below do.
    auto plain = Make({"--once"});
    plain->ServiceStart();
    EXPECT_FALSE(plain->Host().Context.RunOnce);
    EXPECT_FALSE(plain->Host().LeakReport);
    plain->ServiceStop();

    // Slash switches match in any letter case: "/memleak" is in lower case and "/RunOnce" in mixed
    // case.
    auto switched = Make({"/memleak", "/RunOnce"});
    switched->ServiceStart();
    EXPECT_TRUE(switched->Host().Context.RunOnce);
    EXPECT_TRUE(switched->Host().LeakReport);
    switched->ServiceStop();
}

TEST_F(Drovix2ServiceTest, RunOnceStartsEnabledRulesWithoutSchedulesWaitsAndStops) {
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=2\nTimeSchedule=|Monday 00:00:00 00:00:01|\n");
    std::vector<int> starts(2, 0);
    int made = 0;
    TDrovix2Service service(ProgramFolderText(), {}, [&](TDrovix2Host&) {
        auto worker = std::make_unique<TFakeRuleWorker>();
        // Only the first worker made is enabled; each worker reports busy for three polls, so
        // RunOnce must wait, and StartsOut points each worker at its own counter in starts.
        worker->Enabled = made == 0;  // rule 1 only
        worker->OwnScheduleOpen = false;
        worker->BusyPolls = 3;
        worker->StartsOut = &starts[static_cast<size_t>(made++)];
        return worker;
    });
    // RunOnce returns 0 after the busy worker finishes, having started only the enabled rule, and
    // only once; it leaves the timer off and traces Stopped last.
    EXPECT_EQ(service.RunOnce(), 0);
    EXPECT_EQ(starts, (std::vector<int>{1, 0}));
    EXPECT_FALSE(service.TimerCyclus.Enabled());
    const auto lines = trace_->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" Stopped"));
}

}  // namespace
