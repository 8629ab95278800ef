// TfrmDateFilter: edits one date filter of a rule (file or directory date, include or exclude):
// an older-than and a younger-than age in minutes, hours and days.
#pragma once

#include "dialogs/BoundsFilterDialog.h"
#include "engine/RuleSettings.h"

class TfrmDateFilter : public TBoundsFilterDialog {
    Q_OBJECT
  public:
    explicit TfrmDateFilter(QWidget* parent = nullptr);

    void SetFilter(const TDateFilterSetup& filter);
    TDateFilterSetup Filter() const;

    QCheckBox* cbxDTFFOlder = nullptr;
    QSpinBox* SedtDTFFOlderMinutes = nullptr;
    QSpinBox* SedtDTFFOlderHours = nullptr;
    QSpinBox* SedtDTFFOlderDays = nullptr;
    QCheckBox* cbxDTFFYounger = nullptr;
    QSpinBox* SedtDTFFYoungerMinutes = nullptr;
    QSpinBox* SedtDTFFYoungerHours = nullptr;
    QSpinBox* SedtDTFFYoungerDays = nullptr;
};
