// The time schedule dialog: the stored text it reads and writes, adding, deleting and moving
// entries, the time check, and both openers writing their keys.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>

#include "DesktopTestSupport.h"
#include "dialogs/UnitShedule.h"
#include "engine/UnitDMDrovix.h"

namespace {

TEST(ScheduleTextTest, SplitAndJoin) {
    struct TCase {
        std::string Stored;
        QStringList Entries;
    };
    const TCase splits[] = {
        {"|Monday 08:00:00 17:00:00|", {"Monday 08:00:00 17:00:00"}},
        {"|Monday 08:00:00 12:00:00|;|!Sunday 00:00:00 23:59:00|",
         {"Monday 08:00:00 12:00:00", "!Sunday 00:00:00 23:59:00"}},
        // Not enclosed: every blank separates.
        {"Monday 08:00:00 17:00:00", {"Monday", "08:00:00", "17:00:00"}},
        {"", {}},
        {" ;;|Friday 01:00:00 02:00:00|; ", {"Friday 01:00:00 02:00:00"}},
        {"|a||b c|", {"a|b c"}},
    };
    for (const TCase& c : splits)
        EXPECT_EQ(SplitScheduleText(QString::fromStdString(c.Stored)), c.Entries) << c.Stored;

    EXPECT_EQ(JoinScheduleText({"Monday 08:00:00 17:00:00"}), "|Monday 08:00:00 17:00:00|");
    EXPECT_EQ(JoinScheduleText({"Monday 08:00:00 12:00:00", "Monday 13:00:00 17:00:00"}),
              "|Monday 08:00:00 12:00:00|;|Monday 13:00:00 17:00:00|");
    EXPECT_EQ(JoinScheduleText({}), "");
    for (const TCase& c : splits)
        EXPECT_EQ(SplitScheduleText(JoinScheduleText(c.Entries)), c.Entries) << c.Stored;
}

class ScheduleDialogTest : public TDesktopTest {
  protected:
    static void Pick(TfrmShedule& dialog, int day, const QTime& from, const QTime& until,
                     bool invert = false) {
        dialog.cmbxDay->setCurrentIndex(day);
        dialog.dtpTimeFrom->setTime(from);
        dialog.dtpTimeUntil->setTime(until);
        dialog.cbxInvert->setChecked(invert);
    }
    static bool Red(const QTimeEdit* picker) {
        return picker->palette().color(QPalette::Base) == QColor(Qt::red);
    }
};

TEST_F(ScheduleDialogTest, AddsEachWindowOnceAndOnlyWhenItIsValid) {
    TfrmShedule dialog;
    EXPECT_EQ(dialog.cmbxDay->currentIndex(), -1);
    EXPECT_EQ(dialog.dtpTimeFrom->time(), QTime(0, 0, 0));
    EXPECT_EQ(dialog.dtpTimeUntil->time(), QTime(23, 59, 0));
    EXPECT_FALSE(Red(dialog.dtpTimeFrom));

    // No day chosen: nothing.
    dialog.btnAdd->click();
    EXPECT_TRUE(dialog.Entries().isEmpty());

    Pick(dialog, 1, QTime(8, 0), QTime(17, 0));
    dialog.btnAdd->click();
    dialog.btnAdd->click();
    Pick(dialog, 1, QTime(8, 0), QTime(17, 0), true);
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.Entries(),
              QStringList({"Monday 08:00:00 17:00:00", "!Monday 08:00:00 17:00:00"}));

    // Equal times: both pickers red, nothing added.
    Pick(dialog, 2, QTime(9, 0), QTime(9, 0));
    EXPECT_TRUE(Red(dialog.dtpTimeFrom));
    EXPECT_TRUE(Red(dialog.dtpTimeUntil));
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.Entries().size(), 2);
    dialog.dtpTimeUntil->setTime(QTime(9, 0, 1));
    EXPECT_FALSE(Red(dialog.dtpTimeFrom));

    // A language file may show other day names; the entry keeps the English one.
    dialog.cmbxDay->setItemText(3, QStringLiteral("Mittwoch"));
    Pick(dialog, 3, QTime(1, 0), QTime(2, 0));
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.Entries().last(), "Wednesday 01:00:00 02:00:00");
}

TEST_F(ScheduleDialogTest, DeletesAndMovesTheSelectedEntry) {
    TfrmShedule dialog;
    dialog.SetSchedule("|a 1 2|;|b 1 2|;|c 1 2|", true);
    EXPECT_TRUE(dialog.cbxEnableOtherDays->isChecked());

    dialog.btnDel->click();  // nothing selected
    dialog.MoveEntry(-1);
    EXPECT_EQ(dialog.Entries().size(), 3);

    dialog.LBTimeSchedule->setCurrentRow(0);
    dialog.Up1->trigger();  // the first stays
    dialog.Down1->trigger();
    EXPECT_EQ(dialog.Entries(), QStringList({"b 1 2", "a 1 2", "c 1 2"}));
    dialog.Down1->trigger();
    dialog.Down1->trigger();  // the last stays
    EXPECT_EQ(dialog.Entries(), QStringList({"b 1 2", "c 1 2", "a 1 2"}));
    dialog.btnDel->click();
    EXPECT_EQ(dialog.Schedule(), "|b 1 2|;|c 1 2|");
}

TEST_F(ScheduleDialogTest, RuleScheduleIsSavedFromTheEditorAndUsedAtOnce) {
    Set("Options", "Qty", "1");
    Set("FrameDrovix1Common", "TimeSchedule", "|Monday 08:00:00 17:00:00|");
    Set("FrameDrovix1Common", "TSEnableDays", "1");
    TMainForm& form = MakeForm();
    form.SelectRule(0);

    // Closed without saving: nothing changes.
    runDialog_ = [](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        EXPECT_EQ(schedule.windowTitle(), " Time Schedule");
        EXPECT_EQ(schedule.Entries(), QStringList({"Monday 08:00:00 17:00:00"}));
        EXPECT_TRUE(schedule.cbxEnableOtherDays->isChecked());
        schedule.LBTimeSchedule->setCurrentRow(0);
        schedule.btnDel->click();
        schedule.btnClose->click();
    };
    form.btnTimeSchedule->click();
    EXPECT_EQ(Written()->ReadString("FrameDrovix1Common", "TimeSchedule", ""),
              "|Monday 08:00:00 17:00:00|");

    runDialog_ = [](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        schedule.cmbxDay->setCurrentIndex(0);
        schedule.btnAdd->click();
        schedule.btnSave->click();
    };
    form.btnTimeSchedule->click();
    const std::string expected = "|Monday 08:00:00 17:00:00|;|Sunday 00:00:00 23:59:00|";
    const auto written = Written();
    EXPECT_EQ(written->ReadString("FrameDrovix1Common", "TimeSchedule", ""), expected);
    EXPECT_TRUE(written->ReadBool("FrameDrovix1Common", "TSEnableDays", false));
    const auto settings = form.Host().Workers()[0]->DMDrovix()->Settings();
    EXPECT_EQ(settings->TimeSchedule, expected);
    EXPECT_TRUE(settings->TSEnableDays);

    // The button is locked with the rule.
    form.cbxEnableRule->click();
    EXPECT_FALSE(form.btnTimeSchedule->isEnabled());
}

TEST_F(ScheduleDialogTest, CommonScheduleIsSavedFromTheRulePanel) {
    Set("Options", "Qty", "1");
    TMainForm& form = MakeForm();
    runDialog_ = [](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        schedule.cmbxDay->setCurrentIndex(6);
        schedule.btnAdd->click();
        schedule.cbxEnableOtherDays->setChecked(true);
        schedule.btnSave->click();
    };
    form.btnCommonTimeShedule->click();
    EXPECT_EQ(dialogsRun_, 1);
    EXPECT_EQ(form.Host().TimeSchedule, "|Saturday 00:00:00 23:59:00|");
    EXPECT_TRUE(form.Host().TSEnableDays);
    auto written = Written();
    EXPECT_EQ(written->ReadString("Options", "TimeSchedule", ""), "|Saturday 00:00:00 23:59:00|");
    EXPECT_TRUE(written->ReadBool("Options", "TSEnableDays", false));
    const auto keys = written->ReadSection("Options");
    EXPECT_LT(std::find(keys.begin(), keys.end(), "TimeSchedule"),
              std::find(keys.begin(), keys.end(), "TSEnableDays"));

    // Saving an empty list stores the empty text (every time allowed).
    runDialog_ = [](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        schedule.LBTimeSchedule->setCurrentRow(0);
        schedule.btnDel->click();
        schedule.btnSave->click();
    };
    form.btnCommonTimeShedule->click();
    EXPECT_EQ(form.Host().TimeSchedule, "");
    written = Written();
    EXPECT_EQ(written->ReadString("Options", "TimeSchedule", "<none>"), "");
}

}  // namespace
