// TfrmOutputDirSetup: picks a placeholder for a sub-directory option.
#pragma once

#include "dialogs/ParamPicker.h"

class TfrmOutputDirSetup : public TParamPicker {
    Q_OBJECT
  public:
    // currentOption: the option box's text, shown above the list (may be empty).
    TfrmOutputDirSetup(const std::vector<std::string>& params, const QString& currentOption,
                       QWidget* parent = nullptr);
};
