// The real Drovix2 program: the single-instance guard and the run-once path.
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <csignal>

#include "DesktopTestSupport.h"
#include "desktop/QuitSignals.h"
#include "desktop/SingleInstance.h"
#include "support/ChildProcess.h"

namespace {

// The built program under test; each test starts it as a child process.
const fs::path kProgram = fs::path(DROVIX2_BINARY_DIR) / "Drovix2";

class DesktopProgramTest : public TDesktopTest {
protected:
    // Puts --home with the test's program folder before the given arguments, runs Qt offscreen,
    // and keeps the runtime, config and trace locations under Root(), which is also the working
    // folder.
    std::unique_ptr<TChildProcess> Start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--home", ProgramFolder().string()});
        auto child = std::make_unique<TChildProcess>(
            kProgram, arguments,
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "DROVIX2_HOME",
                                     "XDG_RUNTIME_DIR=" + (Root() / "run").string(),
                                     "XDG_CONFIG_HOME=" + (Root() / "config").string(),
                                     "DROVIX2_TRACE=" + (Root() / "trace.txt").string()},
            Root());
        EXPECT_TRUE(child->Started());
        return child;
    }
};

// This process takes the single-instance guard first, so the child meets a running copy. The child
// must exit with status 0 within 10 seconds and leave neither RegExLastId nor a log file behind.
TEST_F(DesktopProgramTest, SecondInstanceEndsAtOnceWithoutTouchingAnything) {
    Set("Options", "Qty", "1");
    TSingleInstance first("Drovix2");  // this process plays the running program
    ASSERT_TRUE(first.First());
    auto second = Start({"/RUNONCE"});
    EXPECT_EQ(second->Wait(std::chrono::seconds(10)), 0);
    EXPECT_FALSE(Written()->ValueExists("Options", "RegExLastId"));  // no settings were read
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2.log"));
}

// Rule 1 is enabled and reads in; rule 2 is disabled and reads idle. The run must move all 200
// files, empty in, leave idle untouched and log both Started and Stopped.
TEST_F(DesktopProgramTest, RunOnceFinishesEveryPassOfTheEnabledRulesThenEnds) {
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i)
        MakeFileWithText(ProgramFolder() / "in" / ("file" + std::to_string(i) + ".txt"), "x");
    MakeFileWithText(ProgramFolder() / "idle" / "stays.txt", "x");
    fs::create_directories(ProgramFolder() / "out");
    Set("Options", "Qty", "2");
    Set("Options", "MinTray", "0");  // the tray is used all the same, the window never shows
    Set("FrameDrovix1Input", "ReadDir", "in");
    Set("FrameDrovix1Output", "WriteDirList", "out");
    Set("FrameDrovix1Output", "EnaDrovix", "1");
    Set("FrameDrovix2Input", "ReadDir", "idle");
    Set("FrameDrovix2Output", "WriteDirList", "out");
    Set("FrameDrovix2Output", "EnaDrovix", "0");

    // Lower case here and upper case in the other tests; both spellings must work.
    auto program = Start({"/runonce"});
    EXPECT_EQ(program->Wait(std::chrono::seconds(60)), 0) << program->Stderr();
    int moved = 0;
    // Counts every entry that arrived in out, whatever its name.
    for (const auto& entry : fs::directory_iterator(ProgramFolder() / "out")) {
        (void)entry;
        ++moved;
    }
    EXPECT_EQ(moved, kFiles);
    EXPECT_TRUE(fs::is_empty(ProgramFolder() / "in"));
    EXPECT_TRUE(fs::exists(ProgramFolder() / "idle" / "stays.txt"));
    const std::string log = ReadFile(ProgramFolder() / "Drovix2.log");
    EXPECT_NE(log.find("Started"), std::string::npos);
    EXPECT_NE(log.find("Stopped"), std::string::npos);
}

// With three rules and none enabled, the run still ends in time and saves RegExLastId as "3".
TEST_F(DesktopProgramTest, RunOnceWithoutEnabledRulesEndsAtOnce) {
    Set("Options", "Qty", "3");
    auto program = Start({"/RUNONCE"});
    EXPECT_EQ(program->Wait(std::chrono::seconds(10)), 0) << program->Stderr();
    EXPECT_EQ(Written()->ReadString("Options", "RegExLastId", ""), "3");
}

// Without /RUNONCE the program keeps running. After Started is logged, SIGTERM must give exit
// status 0 and a Stopped line.
TEST_F(DesktopProgramTest, TerminationSignalRunsTheShutdown) {
    Set("Options", "Qty", "1");
    auto program = Start({});
    const fs::path log = ProgramFolder() / "Drovix2.log";
    ASSERT_TRUE(WaitUntil([&] {
        return fs::exists(log) && ReadFile(log).find("Started") != std::string::npos;
    }));
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(std::chrono::seconds(10)), 0) << program->Stderr();
    EXPECT_NE(ReadFile(log).find("Stopped"), std::string::npos);
}

// Unattended, a missing language file is a line in the application log, not a box that waits
// for a click; the rules run and the program ends.
TEST_F(DesktopProgramTest, RunOnceWithoutItsLanguageFileLogsAndEnds) {
    MakeFileWithText(ProgramFolder() / "in" / "a.txt", "x");
    fs::create_directories(ProgramFolder() / "out");
    Set("Options", "Qty", "1");
    Set("Options", "Language", "7");  // no such language file anywhere
    Set("FrameDrovix1Input", "ReadDir", "in");
    Set("FrameDrovix1Output", "WriteDirList", "out");
    Set("FrameDrovix1Output", "EnaDrovix", "1");
    auto program = Start({"/RUNONCE"});
    EXPECT_EQ(program->Wait(std::chrono::seconds(30)), 0) << program->Stderr();
    // The rule still ran, because the file arrived even though the language file was missing.
    EXPECT_TRUE(fs::exists(ProgramFolder() / "out" / "a.txt"));
    const std::string log = ReadFile(ProgramFolder() / "Drovix2.log");
    // The line is checked in two pieces, so the text between them is not fixed.
    EXPECT_NE(log.find("Language File "), std::string::npos) << log;
    EXPECT_NE(log.find(".xml not available"), std::string::npos) << log;
    EXPECT_NE(log.find("Stopped"), std::string::npos) << log;
}

// A termination signal ends a modal box's loop too, and is remembered for the main loop that
// has not started yet.
TEST_F(DesktopProgramTest, TerminationSignalEndsAnOpenModalBox) {
    // Runs inside the test process: the handlers go on this application, and SIGTERM is raised 200
    // ms into the box's modal loop.
    QuitOnTerminationSignals(QCoreApplication::instance());
    QTimer::singleShot(200, [] { std::raise(SIGTERM); });
    QMessageBox box(QMessageBox::Critical, "Drovix2", "waiting", QMessageBox::Ok);
    QTimer::singleShot(20000, &box, [&box] { box.done(-2); });  // bounded: never hangs the run
    const int result = box.exec();
    // Only the 20-second fallback timer gives -2, so any other result means the signal closed the
    // box.
    EXPECT_NE(result, -2);
    EXPECT_TRUE(TerminationRequested());
    // Restores the default actions so that the handlers do not outlive this test in the shared
    // process.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

}  // namespace
