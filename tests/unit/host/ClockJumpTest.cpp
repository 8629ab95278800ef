// The wall clock set back while a rule's schedule window is open: passes go on while the
// moment is inside the window, stop outside it and come back when the clock reaches it again.
#include <atomic>
#include <cstdlib>

#include "engine/UnitDMDrovix.h"
#include "host/Drovix2Host.h"
#include "platform/FileDate.h"
#include "support/TestSupport.h"

namespace {

// 2024-01-01 00:00 UTC, a Monday.
constexpr std::time_t kMonday = 1704067200;

std::time_t At(int hour, int minute) {
    return kMonday + hour * 3600 + minute * 60;
}

class ClockJumpTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        SetClockSource([this] { return now_.load(); });
    }
    void TearDown() override {
        SetClockSource(nullptr);
        TSandboxTest::TearDown();
    }
    std::atomic<std::time_t> now_{At(10, 30)};
};

TEST_F(ClockJumpTest, ScheduleWindowFollowsTheClockBackAndForth) {
    const fs::path in = Root() / "in";
    const fs::path out = Root() / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=1\n[FrameDrovix1Common]\nLogging=1\n"
                     "TimeSchedule=|Monday 08:00:00 12:00:00|\n[FrameDrovix1Input]\nReadDir=" +
                         in.string() + "\n[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" +
                         out.string() + "\n");
    {
        TDrovix2Host host;
        host.SetUp(ProgramFolder().string(), "Drovix2Srv", true, false, false);
        host.LoadGlobalSettings();
        host.BuildRuleWorkers();
        ASSERT_EQ(host.Workers().size(), 1u);
        TDMDrovix& rule = *host.Workers()[0]->DMDrovix();

        struct TStep {
            std::time_t moment;
            const char* file;
            bool delivered;
        };
        const TStep steps[] = {
            {At(10, 30), "a.txt", true},  // inside the window
            {At(10, 5), "b.txt", true},   // set back, still inside
            {At(7, 30), "c.txt", false},  // set back before the window opens
            {At(7, 45), "d.txt", false},
            {At(8, 1), "e.txt", true},  // the window reached again: the rest goes
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.file);
            now_ = step.moment;
            MakeFileWithText(in / step.file, step.file);
            host.CycleTick();
            ASSERT_TRUE(rule.WaitForPass(std::chrono::seconds(10)));
            EXPECT_EQ(fs::exists(out / step.file), step.delivered);
            EXPECT_EQ(fs::exists(in / step.file), !step.delivered);
        }
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
            EXPECT_EQ(ReadFile(out / name), name);

        // The rule log carries the clock's moments as they were, set back or not.
        int moved = 0;
        for (const auto& line : rule.DMLogFile().Lines())
            if (line.Text.find("[Win32] Moved ") != std::string::npos)
                ++moved;
        EXPECT_EQ(moved, 5);
        host.TerminateDrovix2Threads();
        host.FreeWorkers();
    }
}

}  // namespace
