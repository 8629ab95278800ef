// The worker-to-GUI bridge and the thread view, the wait window, and the waiting shutdown.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QPlainTextEdit>

#include "DesktopTestSupport.h"
#include "desktop/ImageList.h"
#include "desktop/RuleActivity.h"
#include "desktop/RuleIcons.h"
#include "desktop/WorkerEventBridge.h"
#include "dialogs/UnitDisableThread.h"

namespace {

using ThreadViewTest = TDesktopTest;

// Reports made on a worker thread reach TRuleActivity on the GUI thread, queued and in the order
// they were sent.
TEST_F(ThreadViewTest, WorkerReportsReachTheGuiThreadInOrder) {
    Set("Options", "Qty", "1");
    TMainForm& form = MakeForm({}, ScriptedFactory());
    std::vector<bool> onGuiThread;
    // Records, for every Changed signal, whether it ran on the form's thread.
    QObject::connect(&form.Activity(), &TRuleActivity::Changed, &form, [&] {
        onGuiThread.push_back(QThread::currentThread() == form.thread());
    });
    // The bridge for rule index 0 forwards worker callbacks to the activity.
    TWorkerEventBridge bridge(form.Activity(), 0);

    std::thread pass([&] {
        bridge.PassStarted({7, 1000});
        // Sequence 3 is never sent, so the activity counts one missed line.
        for (std::uint64_t sequence : {1, 2, 4}) {
            TWorkerLogLine line;
            line.Sequence = sequence;
            line.Line = "line " + std::to_string(sequence);
            bridge.LogLine(line);
        }
        bridge.TransferProgress({"/in/big.iso", "/out/big.iso", 250, 1000, false});
    });
    // Joining the thread before pumping shows that the reports are queued, not delivered while the
    // worker calls.
    pass.join();
    EXPECT_FALSE(form.Activity().Rule(0).PassRunning);  // nothing arrives before the loop turns
    // Five reports are expected: the pass start, three lines and one progress update.
    ASSERT_TRUE(PumpUntil([&] { return onGuiThread.size() == 5; }));
    EXPECT_EQ(std::count(onGuiThread.begin(), onGuiThread.end(), true), 5);

    const TRuleActivityState& rule = form.Activity().Rule(0);
    EXPECT_TRUE(rule.PassRunning);
    EXPECT_EQ(rule.LastLine, "line 4");
    EXPECT_EQ(rule.MissedLines, 1u);
    EXPECT_EQ(form.lblLastLine->text(), "line 4");
    EXPECT_FALSE(form.pgbrTransfer->isHidden());
    // Progress of 250 out of 1000 shows as bar value 250.
    EXPECT_EQ(form.pgbrTransfer->value(), 250);
    EXPECT_TRUE(form.lblTransfer->text().contains("big.iso"));

    TPassEnded ended;
    ended.PassNumber = 7;
    ended.Delivered = 3;
    ended.Skipped = 1;
    // Failed is left unset in the end report and shows as 0 in the pass summary.
    bridge.PassEnded(ended);
    ASSERT_TRUE(PumpUntil([&] { return !form.Activity().Rule(0).PassRunning; }));
    EXPECT_TRUE(form.pgbrTransfer->isHidden());
    EXPECT_TRUE(form.lblLastPass->text().contains("3 delivered, 0 failed, 1 skipped"))
        << form.lblLastPass->text().toStdString();
}

// A destination below a regular file: the rule's icon and the tray show the failure with the
// system's reason in the thread view and the run-time log, until a pass goes through.
TEST_F(ThreadViewTest, FailingRuleShowsItsStateAndReasonUntilAGoodPass) {
    // The rule's output folder lies below a regular file, so delivery fails with the system's "Not
    // a directory".
    const fs::path in = ProgramFolder() / "in", blocker = ProgramFolder() / "blocker";
    MakeFileWithText(in / "a.txt", "x");
    MakeFileWithText(blocker, "a file where a folder should be");
    Set("Options", "Qty", "1");
    Set("FrameDrovix1Common", "Logging", "1");
    Set("FrameDrovix1Common", "LogName", "rule.log");
    Set("FrameDrovix1Input", "ReadDir", "in");
    Set("FrameDrovix1Output", "WriteDirList", "blocker/out;");
    Set("FrameDrovix1Output", "EnaDrovix", "1");
    TMainForm& form = MakeForm();
    // Number of the last finished pass, or 0 before any pass.
    const auto passes = [&form] {
        return form.Activity().Rule(0).LastPass ? form.Activity().Rule(0).LastPass->PassNumber
                                                : std::uint64_t{0};
    };
    // Starts a pass and pumps until a newer pass is recorded and no rule is running.
    const auto runPass = [&] {
        const std::uint64_t before = passes();
        form.btnRunMovingRules->click();
        return PumpUntil([&] { return passes() > before && !form.Host().AnyRuleRunning(); });
    };
    // Compares the tray icon with an image-list picture by cache key.
    const auto trayShows = [&form](int picture) {
        return form.TrayIcon->icon().cacheKey() == ImageListIcon(picture).cacheKey();
    };

    ASSERT_TRUE(runPass());
    EXPECT_TRUE(form.Activity().Rule(0).Failing);
    EXPECT_EQ(RuleEntryIcon(form.RuleEntry(0)), kIconFailed);
    EXPECT_TRUE(trayShows(kIconTrayFailed));
    EXPECT_FALSE(form.lblLastFailure->isHidden());
    const std::string reason = form.lblLastFailure->text().toStdString();
    EXPECT_NE(reason.find("a.txt not delivered: Move Error: "), std::string::npos) << reason;
    EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;
    const std::string runTimeLog = form.mmRunTimeLog->toPlainText().toStdString();
    EXPECT_NE(runTimeLog.find("Not a directory"), std::string::npos) << runTimeLog;
    // The rule log's line is as it always was.
    const std::string ruleLog = ReadFile(ProgramFolder() / "rule.log");
    // The rule log keeps its [Win32] line and does not carry the system's reason text.
    EXPECT_NE(ruleLog.find("[Win32] Move Error " + (in / "a.txt").string() + " to "),
              std::string::npos) << ruleLog;
    EXPECT_EQ(ruleLog.find("Not a directory"), std::string::npos) << ruleLog;

    // Putting a real folder in place of the blocker lets the next pass deliver, which clears the
    // failure display.
    fs::remove(blocker);
    fs::create_directories(blocker / "out");
    ASSERT_TRUE(runPass());
    EXPECT_TRUE(fs::exists(blocker / "out" / "a.txt"));
    EXPECT_FALSE(form.Activity().Rule(0).Failing);
    EXPECT_NE(RuleEntryIcon(form.RuleEntry(0)), kIconFailed);
    EXPECT_TRUE(trayShows(kIconTrayScanning));
    EXPECT_TRUE(form.lblLastFailure->isHidden());
}

// The wait window returns true as soon as the worker stops, and false after its last tick if the
// worker never stops.
TEST_F(ThreadViewTest, WaitWindowEndsWithTheThreadOrAfterItsLastTick) {
    TScriptedWorker worker;
    // The stop takes 100 ms, so the thread ends before the window's ticks run out.
    worker.StopDelay = std::chrono::milliseconds(100);
    worker.StartRuleThread();
    worker.RequestTerminate();
    {
        TfrmDisableThread wait(worker, nullptr, 5);
        // Neither Escape nor a close request ends it early.
        QTimer::singleShot(20, &wait, [&] {
            QTest::keyClick(&wait, Qt::Key_Escape);
            wait.close();
        });
        // Execute returns true once the thread has ended, with Position still below kMaxTicks.
        EXPECT_TRUE(wait.Execute());
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_LT(wait.Position(), TfrmDisableThread::kMaxTicks);
    }

    // This worker ignores the stop, so the window runs all its ticks and returns false; Finish
    // then ends the thread.
    worker.HonoursStop = false;
    worker.StartRuleThread();
    worker.RequestTerminate();
    TfrmDisableThread wait(worker, nullptr, 1);
    EXPECT_FALSE(wait.Execute());
    EXPECT_EQ(wait.Position(), TfrmDisableThread::kMaxTicks);
    EXPECT_TRUE(worker.IsRunning());
    worker.Finish();
}

// FormDestroy waits for running rules while still handling events. It shows the terminating state
// on the button, status bar and tray, then empties the worker list.
TEST_F(ThreadViewTest, ShutdownWaitsForRunningRulesWhileTheWindowKeepsWorking) {
    Set("Options", "Qty", "2");
    Set("Options", "MinTray", "1");
    trayAvailable_ = true;
    // The first worker takes 400 ms to stop; the second is disabled.
    scripts_ = {[](TScriptedWorker& w) { w.StopDelay = std::chrono::milliseconds(400); },
                [](TScriptedWorker& w) { w.Enabled = false; }};
    TMainForm& form = MakeForm({}, ScriptedFactory());
    form.btnRunMovingRules->click();
    ASSERT_TRUE(workers_[0]->IsRunning());

    bool firedDuringWait = false;
    QString statusDuringWait;
    // Fires 100 ms in, inside FormDestroy's wait, to record that events are handled while the rule
    // still runs.
    QTimer::singleShot(100, &form, [&] {
        firedDuringWait = workers_[0]->IsRunning();
        statusDuringWait = form.StatusText();
    });
    form.FormDestroy();
    EXPECT_TRUE(firedDuringWait);  // events were handled while the rule was still running
    EXPECT_EQ(statusDuringWait, "Terminating Threads..");
    EXPECT_EQ(form.btnScan->text(), "Exit Scanning");
    EXPECT_FALSE(form.btnScan->isEnabled());
    EXPECT_FALSE(form.btnRunMovingRules->isEnabled());
    EXPECT_EQ(form.TrayIcon->toolTip(), "Terminating Threads..");
    EXPECT_TRUE(form.Host().Workers().empty());
}

}  // namespace
