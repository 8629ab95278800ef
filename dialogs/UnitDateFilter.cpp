/*
 * Edits an older-than and a younger-than age, each given in minutes, hours and days, on a form
 * that TBoundsFilterDialog builds from the kDateForm description. The constructor maps the base's
 * generic switch and number widgets to named fields. SetFilter copies a TDateFilterSetup into
 * those fields, and Filter reads them back into a new one.
 */
#include "dialogs/UnitDateFilter.h"

#include <QCheckBox>
#include <QSpinBox>

namespace {

// Names and captions are listed in row order (older, then younger) and unit order (minutes, hours,
// days); the constructor's indexes depend on this order.
const TBoundsFilterForm kDateForm{
    "frmDateFilter",
    " Filedate Filter",
    {"cbxDTFFOlder", "cbxDTFFYounger"},
    {"Older then", "Younger then"},
    {"lblMinutes", "lblHours", "lblDays"},
    {"Minutes", "Hours", "Days"},
    {{{"SedtDTFFOlderMinutes", "SedtDTFFOlderHours", "SedtDTFFOlderDays"},
      {"SedtDTFFYoungerMinutes", "SedtDTFFYoungerHours", "SedtDTFFYoungerDays"}}},
    {59, 23, 365},
    "Save Filedate Filter",
    "Close Filedate Filter",
};

}  // namespace

TfrmDateFilter::TfrmDateFilter(QWidget* parent) : TBoundsFilterDialog(kDateForm, parent) {
    // Switch[0] and Number[0][k] belong to the older row, Switch[1] and Number[1][k] to the
    // younger row, with k being 0 for minutes, 1 for hours and 2 for days.
    cbxDTFFOlder = Switch[0];
    SedtDTFFOlderMinutes = Number[0][0];
    SedtDTFFOlderHours = Number[0][1];
    SedtDTFFOlderDays = Number[0][2];
    cbxDTFFYounger = Switch[1];
    SedtDTFFYoungerMinutes = Number[1][0];
    SedtDTFFYoungerHours = Number[1][1];
    SedtDTFFYoungerDays = Number[1][2];
}

void TfrmDateFilter::SetFilter(const TDateFilterSetup& filter) {
    cbxDTFFOlder->setChecked(filter.Older);
    SedtDTFFOlderMinutes->setValue(filter.OlderMinutes);
    SedtDTFFOlderHours->setValue(filter.OlderHours);
    SedtDTFFOlderDays->setValue(filter.OlderDays);
    cbxDTFFYounger->setChecked(filter.Younger);
    SedtDTFFYoungerMinutes->setValue(filter.YoungerMinutes);
    SedtDTFFYoungerHours->setValue(filter.YoungerHours);
    SedtDTFFYoungerDays->setValue(filter.YoungerDays);
}

TDateFilterSetup TfrmDateFilter::Filter() const {
    TDateFilterSetup filter;
    filter.Older = cbxDTFFOlder->isChecked();
    filter.OlderMinutes = SedtDTFFOlderMinutes->value();
    filter.OlderHours = SedtDTFFOlderHours->value();
    filter.OlderDays = SedtDTFFOlderDays->value();
    filter.Younger = cbxDTFFYounger->isChecked();
    filter.YoungerMinutes = SedtDTFFYoungerMinutes->value();
    filter.YoungerHours = SedtDTFFYoungerHours->value();
    filter.YoungerDays = SedtDTFFYoungerDays->value();
    return filter;
}
