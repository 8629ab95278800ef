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
#include "platform/FileDate.h"
#include "toolkit/Schedule.h"

namespace {

// Checks SplitScheduleText on stored texts, then JoinScheduleText on entry lists, then that
// joining and splitting each expected list gives the same list back. Entries are enclosed in "|"
// and separated by ";". The last case shows that a doubled bar inside an entry stands for one
// literal bar.
TEST(ScheduleTextTest, SplitAndJoin) {
    struct TCase {
        std::string Stored;
        QStringList Entries;
    };
    // Each case pairs a stored text with its expected entries. The cases cover enclosed, bare and
    // mixed forms and empty text. They also cover stray blanks and empty parts between separators,
    // which give no entry.
    const TCase splits[] = {
        {"|Monday 08:00:00 17:00:00|", {"Monday 08:00:00 17:00:00"}},
        {"|Monday 08:00:00 12:00:00|;|!Sunday 00:00:00 23:59:00|",
         {"Monday 08:00:00 12:00:00", "!Sunday 00:00:00 23:59:00"}},
        // Not enclosed (written by hand): one entry up to ";", blank runs made single.
        {"Monday 08:00:00 17:00:00", {"Monday 08:00:00 17:00:00"}},
        {" Monday  07:00:00 19:00:00;!Friday 01:00:00 02:00:00 ",
         {"Monday 07:00:00 19:00:00", "!Friday 01:00:00 02:00:00"}},
        {"Monday 01:00:00 02:00:00;|Friday 01:00:00 02:00:00|",
         {"Monday 01:00:00 02:00:00", "Friday 01:00:00 02:00:00"}},
        {"", {}},
        {" ;;|Friday 01:00:00 02:00:00|; ", {"Friday 01:00:00 02:00:00"}},
        {"|a||b c|", {"a|b c"}},
    };
    // The stored text is streamed on failure so the failing case can be named.
    for (const TCase& c : splits)
        EXPECT_EQ(SplitScheduleText(QString::fromStdString(c.Stored)), c.Entries) << c.Stored;

    // A single entry is written enclosed in bars, with no separator.
    EXPECT_EQ(JoinScheduleText({"Monday 08:00:00 17:00:00"}), "|Monday 08:00:00 17:00:00|");
    EXPECT_EQ(JoinScheduleText({"Monday 08:00:00 12:00:00", "Monday 13:00:00 17:00:00"}),
              "|Monday 08:00:00 12:00:00|;|Monday 13:00:00 17:00:00|");
    // An empty list joins to the empty text, which the "" case shows splits back to an empty list.
    EXPECT_EQ(JoinScheduleText({}), "");
    // Round trip for every case: joining the expected entries and splitting again must give the
    // same list, so the "a|b c" entry shows the bar escaping survives both ways.
    for (const TCase& c : splits)
        EXPECT_EQ(SplitScheduleText(JoinScheduleText(c.Entries)), c.Entries) << c.Stored;
}

// Fixture for the schedule dialog, built on TDesktopTest's desktop set-up.
class ScheduleDialogTest : public TDesktopTest {
  protected:
    // Sets the day index, both times and the invert box in that order. Each setter fires the
    // dialog's own change handling, so the time check runs as it would when the user edits the
    // pickers.
    static void Pick(TfrmShedule& dialog, int day, const QTime& from, const QTime& until,
                     bool invert = false) {
        dialog.cmbxDay->setCurrentIndex(day);
        dialog.dtpTimeFrom->setTime(from);
        dialog.dtpTimeUntil->setTime(until);
        dialog.cbxInvert->setChecked(invert);
    }
    // True when the picker's base colour is plain red, which is how the dialog marks a rejected
    // time range.
    static bool Red(const QTimeEdit* picker) {
        return picker->palette().color(QPalette::Base) == QColor(Qt::red);
    }
};

// Walks the add path: the defaults, refusal without a day, duplicate entries, inverted entries,
// rejection of equal times, and the English day name.
TEST_F(ScheduleDialogTest, AddsEachWindowOnceAndOnlyWhenItIsValid) {
    TfrmShedule dialog;
    // A new dialog has no day selected and a window from midnight to 23:59.
    EXPECT_EQ(dialog.cmbxDay->currentIndex(), -1);
    EXPECT_EQ(dialog.dtpTimeFrom->time(), QTime(0, 0, 0));
    EXPECT_EQ(dialog.dtpTimeUntil->time(), QTime(23, 59, 0));
    EXPECT_FALSE(Red(dialog.dtpTimeFrom));

    // No day chosen: nothing.
    dialog.btnAdd->click();
    // With day index -1 the add button creates no entry.
    EXPECT_TRUE(dialog.Entries().isEmpty());

    // Index 1 gives Monday, as the expected entry shows; index 0 gives Sunday in a later test.
    Pick(dialog, 1, QTime(8, 0), QTime(17, 0));
    dialog.btnAdd->click();
    // The second click offers the same entry again and it is not added, so one Monday entry
    // remains.
    dialog.btnAdd->click();
    // The inverted window counts as a different entry and is written with a leading "!".
    Pick(dialog, 1, QTime(8, 0), QTime(17, 0), true);
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.Entries(),
              QStringList({"Monday 08:00:00 17:00:00", "!Monday 08:00:00 17:00:00"}));

    // Equal times: both pickers red, nothing added.
    Pick(dialog, 2, QTime(9, 0), QTime(9, 0));
    // From equal to Until fails the check as soon as the times are set, before any click.
    EXPECT_TRUE(Red(dialog.dtpTimeFrom));
    EXPECT_TRUE(Red(dialog.dtpTimeUntil));
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.Entries().size(), 2);
    // One second later is enough to clear the red mark, so the check needs Until strictly after
    // From.
    dialog.dtpTimeUntil->setTime(QTime(9, 0, 1));
    EXPECT_FALSE(Red(dialog.dtpTimeFrom));

    // A language file may show other day names; the entry keeps the English one.
    dialog.cmbxDay->setItemText(3, QStringLiteral("Mittwoch"));
    // The entry is built from the index, so it reads Wednesday although the item now shows another
    // name.
    Pick(dialog, 3, QTime(1, 0), QTime(2, 0));
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.Entries().last(), "Wednesday 01:00:00 02:00:00");
}

// Delete and move act only on the list's current row, and a move past either end leaves the list
// as it is.
TEST_F(ScheduleDialogTest, DeletesAndMovesTheSelectedEntry) {
    TfrmShedule dialog;
    // The entries need not be real windows here; the second argument sets the other-days box, as
    // the next check shows.
    dialog.SetSchedule("|a 1 2|;|b 1 2|;|c 1 2|", true);
    EXPECT_TRUE(dialog.cbxEnableOtherDays->isChecked());

    // With no current row, both delete and MoveEntry(-1) leave all three entries in place.
    dialog.btnDel->click();  // nothing selected
    dialog.MoveEntry(-1);
    EXPECT_EQ(dialog.Entries().size(), 3);

    dialog.LBTimeSchedule->setCurrentRow(0);
    // Moving up from row 0 changes nothing. Moving down swaps rows 0 and 1, and the selection
    // follows the moved entry, as the later moves show.
    dialog.Up1->trigger();  // the first stays
    dialog.Down1->trigger();
    EXPECT_EQ(dialog.Entries(), QStringList({"b 1 2", "a 1 2", "c 1 2"}));
    dialog.Down1->trigger();
    dialog.Down1->trigger();  // the last stays
    EXPECT_EQ(dialog.Entries(), QStringList({"b 1 2", "c 1 2", "a 1 2"}));
    dialog.btnDel->click();
    // Schedule() joins the remaining entries back into the stored form.
    EXPECT_EQ(dialog.Schedule(), "|b 1 2|;|c 1 2|");
}

// Opens the dialog from the rule editor and checks that it is filled from the rule's keys. Only
// the save button writes those keys, and saving also updates the running worker's settings.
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
    // Deleting the only entry and then closing leaves the stored key as it was.
    EXPECT_EQ(Written()->ReadString("FrameDrovix1Common", "TimeSchedule", ""),
              "|Monday 08:00:00 17:00:00|");

    runDialog_ = [](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        // Index 0 with the default times gives the whole-day Sunday window, appended after the
        // kept Monday entry.
        schedule.cmbxDay->setCurrentIndex(0);
        schedule.btnAdd->click();
        schedule.btnSave->click();
    };
    form.btnTimeSchedule->click();
    const std::string expected = "|Monday 08:00:00 17:00:00|;|Sunday 00:00:00 23:59:00|";
    const auto written = Written();
    EXPECT_EQ(written->ReadString("FrameDrovix1Common", "TimeSchedule", ""), expected);
    EXPECT_TRUE(written->ReadBool("FrameDrovix1Common", "TSEnableDays", false));
    // The first worker's settings already hold the new text and flag, without reading the ini
    // again.
    const auto settings = form.Host().Workers()[0]->DMDrovix()->Settings();
    EXPECT_EQ(settings->TimeSchedule, expected);
    EXPECT_TRUE(settings->TSEnableDays);

    // The button is locked with the rule.
    form.cbxEnableRule->click();
    // The click switches the rule on, and while it is enabled the schedule button is disabled.
    EXPECT_FALSE(form.btnTimeSchedule->isEnabled());
}

// The shipped example's schedule, opened and saved unchanged, still opens the rule on a weekday
// morning and closes it at night.
TEST_F(ScheduleDialogTest, ExampleScheduleSurvivesOpenAndSave) {
    // Starts from the example ini in the source tree, copied over the fixture's file. The store is
    // then reopened on that file so that MakeForm reads it.
    fs::copy_file(fs::path(DROVIX2_SOURCE_DIR) / "examples/desktop/Drovix2.ini", IniPath(),
                  fs::copy_options::overwrite_existing);
    ini_ = std::make_unique<TIniStore>(IniPath());
    TMainForm& form = MakeForm();
    // Rule index 2 is stored under the FrameDrovix3Common section.
    form.SelectRule(2);
    form.cbxEnableRule->click();  // switched off, so its settings can be changed
    // Holds the entry count seen inside the dialog; it stays -1 if the dialog never ran.
    int shown = -1;
    runDialog_ = [&shown](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        shown = static_cast<int>(schedule.Entries().size());
        schedule.btnSave->click();
    };
    form.btnTimeSchedule->click();
    EXPECT_EQ(shown, 5);
    const std::string saved = Written()->ReadString("FrameDrovix3Common", "TimeSchedule", "");
    // The saved text still splits into five entries.
    EXPECT_EQ(SplitScheduleText(QString::fromStdString(saved)).size(), 5) << saved;

    struct TMoment {
        int Day, Hour;  // of 2026-12, local time; the 14th is a Monday
        bool Open;
    };
    // Each moment gives a day, an hour, and whether the saved schedule should let the rule run
    // then.
    for (const TMoment m : {TMoment{14, 9, true}, TMoment{18, 18, true}, TMoment{14, 22, false},
                            TMoment{13, 9, false}}) {
        std::tm local{};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 11;
        local.tm_mday = m.Day;
        local.tm_hour = m.Hour;
        // A tm_isdst of -1 lets mktime decide daylight saving for the local zone.
        local.tm_isdst = -1;
        const std::time_t moment = std::mktime(&local);
        // Pins the clock that IsInTimeSchedule reads to this moment. It is reset to nullptr after
        // the loop so later code uses the real clock.
        SetClockSource([moment] { return moment; });
        EXPECT_EQ(IsInTimeSchedule(saved, false), m.Open) << m.Day << " " << m.Hour;
    }
    SetClockSource(nullptr);
}

// The same dialog opened from the common button writes the Options keys and the host's own copies
// of them.
TEST_F(ScheduleDialogTest, CommonScheduleIsSavedFromTheRulePanel) {
    Set("Options", "Qty", "1");
    TMainForm& form = MakeForm();
    runDialog_ = [](QDialog& dialog) {
        auto& schedule = dynamic_cast<TfrmShedule&>(dialog);
        // Index 6 gives Saturday, and the default times make the entry cover the whole day.
        schedule.cmbxDay->setCurrentIndex(6);
        schedule.btnAdd->click();
        schedule.cbxEnableOtherDays->setChecked(true);
        schedule.btnSave->click();
    };
    form.btnCommonTimeShedule->click();
    // dialogsRun_ counts modal runs, so exactly one dialog was opened.
    EXPECT_EQ(dialogsRun_, 1);
    EXPECT_EQ(form.Host().TimeSchedule, "|Saturday 00:00:00 23:59:00|");
    EXPECT_TRUE(form.Host().TSEnableDays);
    auto written = Written();
    EXPECT_EQ(written->ReadString("Options", "TimeSchedule", ""), "|Saturday 00:00:00 23:59:00|");
    EXPECT_TRUE(written->ReadBool("Options", "TSEnableDays", false));
    // Checks the key order in the section: TimeSchedule must come before TSEnableDays.
    const auto keys = written->ReadSection("Options");
    // Both keys were read above, so neither find returns end and the comparison reflects their
    // order in the section.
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
