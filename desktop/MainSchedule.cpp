// The schedule buttons: the common time schedule on the rule panel and the selected rule's own
// in the editor.
#include <QComboBox>

#include "desktop/MainUnit.h"
#include "dialogs/LanguageFile.h"
#include "dialogs/UnitShedule.h"
#include "engine/UnitDMDrovix.h"

// Nothing is changed unless the dialog reports that it was saved.
void TMainForm::btnCommonTimeSheduleClick() {
    TfrmShedule dialog(this);
    (void)ApplyLanguageFile(dialog, QString::fromStdString(LanguageFileName()));
    dialog.cmbxDay->setPlaceholderText(Variables_.Text(QStringLiteral("SelectDay")));
    dialog.SetSchedule(host_->TimeSchedule, host_->TSEnableDays);
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    host_->TimeSchedule = dialog.Schedule();
    host_->TSEnableDays = dialog.EnableOtherDays();
    TIniStore& ini = host_->AppIniCtrl();
    bool written = ini.WriteString("Options", "TimeSchedule", host_->TimeSchedule);
    // Because the write comes before "&& written", the second key is written even when the first
    // write failed. One status message names the ini file.
    written = ini.WriteBool("Options", "TSEnableDays", host_->TSEnableDays) && written;
    if (!written) SetStatusText("Cannot write " + ini.FileName());
}

void TMainForm::btnTimeScheduleClick() {
    // There is no engine when no rule is selected, and then no dialog opens.
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    TfrmShedule dialog(this);
    (void)ApplyLanguageFile(dialog, QString::fromStdString(LanguageFileName()));
    dialog.cmbxDay->setPlaceholderText(Variables_.Text(QStringLiteral("SelectDay")));
    const auto settings = engine->Settings();
    dialog.SetSchedule(settings->TimeSchedule, settings->TSEnableDays);
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    const std::string schedule = dialog.Schedule();
    const bool otherDays = dialog.EnableOtherDays();
    // The rule's next schedule test uses them.
    engine->ChangeSettings([&](TRuleSettings& s) {
        s.TimeSchedule = schedule;
        s.TSEnableDays = otherDays;
    });
    if (loadingRule_) return;
    // TSEnableDays is written only when writing TimeSchedule worked. WriteRuleKey already reports
    // a failure in the status bar.
    if (WriteRuleKey("Common", "TimeSchedule", schedule))
        (void)WriteRuleKey("Common", "TSEnableDays", otherDays);
}
