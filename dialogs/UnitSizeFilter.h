// TfrmFilesizeFilter: edits one size filter of a rule (include or exclude): a larger-than and a
// smaller-than size in megabytes, kilobytes and bytes.
#pragma once

#include "dialogs/BoundsFilterDialog.h"
#include "engine/RuleSettings.h"

class TfrmFilesizeFilter : public TBoundsFilterDialog {
    Q_OBJECT
  public:
    explicit TfrmFilesizeFilter(QWidget* parent = nullptr);

    void SetFilter(const TSizeFilterSetup& filter);
    TSizeFilterSetup Filter() const;

    QCheckBox* cbxFSFFLarger = nullptr;
    QSpinBox* SedtFSFFLargerMB = nullptr;
    QSpinBox* SedtFSFFLargerKB = nullptr;
    QSpinBox* SedtFSFFLargerB = nullptr;
    QCheckBox* cbxFSFFSmaller = nullptr;
    QSpinBox* SedtFSFFSmallerMB = nullptr;
    QSpinBox* SedtFSFFSmallerKB = nullptr;
    QSpinBox* SedtFSFFSmallerB = nullptr;
};
