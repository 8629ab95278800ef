// Scan control and the thread view: scan button and tray entry, run-now, the enable switch
// with its wait window, state icons, lamps and the thread status line.
#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ctime>

#include "DesktopTestSupport.h"
#include "desktop/Indicators.h"
#include "desktop/RuleIcons.h"
#include "platform/FileDate.h"

namespace {

// A common schedule that is closed all of today: one window on tomorrow only.
std::string ClosedToday() {
    // Indexed by tm_wday, which counts from 0 for Sunday, so the array order must start at Sunday.
    static const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
    const std::time_t now = ClockNow();
    std::tm local{};
    // localtime_r gives the local weekday, so "today" matches the local day the schedule is
    // checked against.
    localtime_r(&now, &local);
    // Picks tomorrow's name and gives it a window covering the whole day, which leaves today
    // closed; Saturday (6) wraps to (6 + 1) % 7 = 0, Sunday.
    return std::string(kDays[(local.tm_wday + 1) % 7]) + " 00:00:00 23:59:59";
}

// Each row fixes which input decides the icon: disabled wins even when running and scanning,
// running wins over scanning off and closed schedules, and scanning with either schedule closed
// gives the schedule icon.
TEST(RuleStateIconTest, EveryStateHasItsIcon) {
    struct TCase {
        bool Enabled, Running, Scanning, OwnOpen, CommonOpen;
        int Icon;
    };
    for (const TCase& c : {TCase{false, true, true, true, true, kIconDisabled},
                           TCase{true, true, false, false, false, kIconRunning},
                           TCase{true, false, false, true, true, kIconNotScanning},
                           TCase{true, false, true, true, true, kIconScanning},
                           TCase{true, false, true, false, true, kIconSchedule},
                           TCase{true, false, true, true, false, kIconSchedule}})
        EXPECT_EQ(RuleStateIcon(c.Enabled, c.Running, c.Scanning, c.OwnOpen, c.CommonOpen), c.Icon)
            << c.Enabled << c.Running << c.Scanning << c.OwnOpen << c.CommonOpen;
}

// Entries hold text and an icon number joined by ';'. For "a;b;22" the prefix keeps up to and
// including the first ';' ("a;"), the name is everything before the last ';' ("a;b"), and the icon
// is the number after it (22), or -1 without a ';'.
TEST(RuleEntryTest, PrefixNameAndIcon) {
    EXPECT_EQ(RuleEntryPrefix("Inbox;3"), "Inbox;");
    EXPECT_EQ(RuleEntryPrefix("a;b;3"), "a;");
    EXPECT_EQ(RuleEntryName("a;b;3"), "a;b");
    EXPECT_EQ(RuleEntryIcon("a;b;22"), 22);
    EXPECT_EQ(RuleEntryIcon("no icon"), -1);
}

class ScanControlTest : public TDesktopTest {
protected:
    // The rule count goes into Options/Qty before the form is built, so the form creates that many
    // rules through ScriptedFactory.
    TMainForm& MakeScripted(int rules) {
        Set("Options", "Qty", std::to_string(rules));
        return MakeForm({}, ScriptedFactory());
    }
    // Reads the state icon back from the rule's list entry text, the same way the form encodes it.
    int IconOf(TMainForm& form, int index) { return RuleEntryIcon(form.RuleEntry(index)); }
};

TEST_F(ScanControlTest, ScanButtonAndTrayEntryToggleTheCycle) {
    // The first click turning scanning off shows the form starts with scanning on and the cycle
    // timer active.
    TMainForm& form = MakeScripted(1);
    form.btnScan->click();
    EXPECT_FALSE(form.Scanning());
    EXPECT_FALSE(form.tmrCyclus->isActive());
    EXPECT_EQ(form.btnScan->text(), "Start Scanning");
    EXPECT_EQ(form.StartStop1->text(), "Start Scanning");

    form.StartStop1->trigger();
    EXPECT_TRUE(form.Scanning());
    EXPECT_TRUE(form.tmrCyclus->isActive());
    EXPECT_EQ(form.btnScan->text(), "Stop Scanning");
    EXPECT_EQ(form.StartStop1->text(), "Stop Scanning");
}

TEST_F(ScanControlTest, StoppingScanningLetsRunningPassesFinish) {
    Set("Options", "CyclusTime", "1000");
    TMainForm& form = MakeScripted(2);
    ASSERT_TRUE(PumpUntil([&] { return workers_[0]->IsRunning() && workers_[1]->IsRunning(); }));
    // Icons are only refreshed by this timer handler, so it is called directly before each icon
    // check.
    form.TmrLogUpdTimer();
    EXPECT_EQ(IconOf(form, 0), kIconRunning);

    // Stopping the scan cycle leaves running passes alone: no stop is requested of the worker.
    form.btnScan->click();
    EXPECT_TRUE(workers_[0]->IsRunning());
    EXPECT_FALSE(workers_[0]->StopRequested());
    for (auto* worker : workers_) worker->Finish();
    form.TmrLogUpdTimer();
    EXPECT_EQ(IconOf(form, 0), kIconNotScanning);
    EXPECT_EQ(IconOf(form, 1), kIconNotScanning);
    // Two more cycle periods: nothing starts again.
    QTest::qWait(2200);
    // 2200 ms covers more than two 1000 ms cycle periods, yet the start count stays at the single
    // initial start.
    EXPECT_EQ(workers_[0]->Starts, 1);
}

TEST_F(ScanControlTest, RunNowStartsEveryEnabledRuleWhateverTheSchedules) {
    Set("Options", "TimeSchedule", ClosedToday());
    // Rule 0 has its own schedule closed, rule 1 is plain and rule 2 is disabled.
    scripts_ = {[](TScriptedWorker& w) { w.OwnScheduleOpen = false; },
                [](TScriptedWorker&) {},
                [](TScriptedWorker& w) { w.Enabled = false; }};
    TMainForm& form = MakeScripted(3);
    form.btnScan->click();  // scanning off does not matter either
    form.tmrCyclusTimer();  // the cycle starts nothing under the closed common schedule
    EXPECT_EQ(workers_[1]->Starts, 0);

    // Run-now ignores the scan switch and both schedules but still skips the disabled rule.
    form.btnRunMovingRules->click();
    EXPECT_EQ(workers_[0]->Starts, 1);
    EXPECT_EQ(workers_[1]->Starts, 1);
    EXPECT_EQ(workers_[2]->Starts, 0);
    form.btnRunMovingRules->click();  // still running: not started twice
    EXPECT_EQ(workers_[0]->Starts, 1);
    // Workers are finished so no thread is still running when the test ends.
    for (auto* worker : workers_) worker->Finish();
}

TEST_F(ScanControlTest, IconsLampsAndStatusLineFollowTheRules) {
    Set("Options", "TimeSchedule", ClosedToday());
    scripts_ = {[](TScriptedWorker& w) { w.Enabled = false; },
                [](TScriptedWorker&) {},
                [](TScriptedWorker& w) { w.Name = "Cut;here"; }};
    TMainForm& form = MakeScripted(3);
    form.TmrLogUpdTimer();
    // The common schedule lamp is off because the window is only open tomorrow.
    EXPECT_FALSE(form.LEDGTimeSchedule->Lit());
    EXPECT_EQ(IconOf(form, 0), kIconDisabled);
    // Rule 1 is enabled and scanning, but the common schedule is closed, so it shows the schedule
    // icon.
    EXPECT_EQ(IconOf(form, 1), kIconSchedule);
    EXPECT_EQ(form.RuleEntry(2), "Cut;22");  // shown cut before its ";"
    // The list shows only the name part, without the ";22" icon suffix.
    EXPECT_EQ(form.lstbxMovingRule->item(2)->text(), "Cut");

    // The schedule is cleared both in the ini and in the host, after which the common lamp is lit.
    ini_->WriteString("Options", "TimeSchedule", "");
    form.Host().TimeSchedule.clear();
    workers_[1]->OwnScheduleOpen = false;
    // Selecting rule 1 makes the rule lamp and the thread status line follow that rule.
    form.SelectRule(1);
    form.TmrLogUpdTimer();
    EXPECT_TRUE(form.LEDGTimeSchedule->Lit());
    EXPECT_FALSE(form.LEDTimeSchedule->Lit());
    EXPECT_EQ(IconOf(form, 1), kIconSchedule);  // its own schedule is closed
    EXPECT_EQ(IconOf(form, 2), kIconScanning);
    EXPECT_EQ(form.tlnDrovix2Status->Colour(), kThreadIdleColour);

    workers_[1]->OwnScheduleOpen = true;
    workers_[1]->StartRuleThread();
    form.TmrLogUpdTimer();
    EXPECT_TRUE(form.LEDTimeSchedule->Lit());
    EXPECT_EQ(IconOf(form, 1), kIconRunning);
    EXPECT_EQ(form.tlnDrovix2Status->Colour(), kThreadRunningColour);
    // With HonoursStop off, the thread keeps running after the terminate request, so the line
    // shows the stopping colour.
    workers_[1]->HonoursStop = false;
    workers_[1]->RequestTerminate();
    form.TmrLogUpdTimer();
    EXPECT_EQ(form.tlnDrovix2Status->Colour(), kThreadStoppingColour);
    workers_[1]->Finish();

    // Scanning off turns the idle rule's icon to not-scanning.
    form.btnScan->click();
    form.TmrLogUpdTimer();
    EXPECT_EQ(IconOf(form, 1), kIconNotScanning);
}

TEST_F(ScanControlTest, EnableSwitchWaitsUntilTheRunningThreadStops) {
    // A one-hour cycle keeps the cycle timer from starting the worker during the test.
    Set("Options", "CyclusTime", "3600000");
    scripts_ = {[](TScriptedWorker& w) { w.StopDelay = std::chrono::milliseconds(150); }};
    TMainForm& form = MakeScripted(1);
    EXPECT_FALSE(form.cbxLoadBalanced->isEnabled());  // editing locked while enabled
    form.btnRunMovingRules->click();
    ASSERT_TRUE(workers_[0]->IsRunning());

    const auto started = std::chrono::steady_clock::now();
    // Unchecking blocks until the worker stops. The 140 ms bound is slightly under the 150 ms stop
    // delay.
    form.cbxEnableRule->setChecked(false);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(140));
    EXPECT_TRUE(workers_[0]->StopRequested());
    EXPECT_FALSE(workers_[0]->IsRunning());
    // No message appears because the thread stopped within the wait window.
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(workers_[0]->Enabled);
    EXPECT_EQ(Written()->ReadString("FrameDrovix1Output", "EnaDrovix", ""), "0");
    EXPECT_EQ(IconOf(form, 0), kIconDisabled);
    EXPECT_TRUE(form.cbxLoadBalanced->isEnabled());

    // Re-enabling writes "1" but starts nothing: the start count stays at the one run-now start.
    form.cbxEnableRule->setChecked(true);
    EXPECT_EQ(Written()->ReadString("FrameDrovix1Output", "EnaDrovix", ""), "1");
    EXPECT_EQ(workers_[0]->Starts, 1);
}

TEST_F(ScanControlTest, ThreadThatDoesNotStopInTimeIsReportedAndTheSwitchStillApplies) {
    waitTick_ = 2;  // 180 ticks in well under a second
    scripts_ = {[](TScriptedWorker& w) { w.HonoursStop = false; }};
    TMainForm& form = MakeScripted(1);
    form.btnRunMovingRules->click();

    // The worker ignores the stop, so the wait runs out after 180 ticks and a critical message is
    // shown. The rule is still disabled and written as "0".
    form.cbxEnableRule->setChecked(false);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, QMessageBox::Critical);
    EXPECT_EQ(messages_[0].second, "Thread did not terminate !");
    EXPECT_FALSE(workers_[0]->Enabled);
    EXPECT_EQ(Written()->ReadString("FrameDrovix1Output", "EnaDrovix", ""), "0");
    form.TmrLogUpdTimer();
    // The thread is still running after the timeout, yet the disabled icon takes precedence, while
    // the status line shows stopping.
    EXPECT_TRUE(workers_[0]->IsRunning());
    EXPECT_EQ(IconOf(form, 0), kIconDisabled);
    EXPECT_EQ(form.tlnDrovix2Status->Colour(), kThreadStoppingColour);
    workers_[0]->Finish();
}

}  // namespace
