// TfrmFileFilter: edits a rule's include or exclude list of file name masks.
#pragma once

#include "dialogs/NameFilterDialog.h"

class TfrmFileFilter : public TNameFilterDialog {
    Q_OBJECT
  public:
    explicit TfrmFileFilter(QWidget* parent = nullptr);
};
