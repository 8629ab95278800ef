// TfrmDirFilter: edits a rule's include or exclude list of directory name masks; characters a
// directory name cannot hold are refused in the sample name.
#pragma once

#include "dialogs/NameFilterDialog.h"

class TfrmDirFilter : public TNameFilterDialog {
    Q_OBJECT
  public:
    explicit TfrmDirFilter(QWidget* parent = nullptr);

  protected:
    void CheckBoxChanged() override;
    bool MatchesMasks(const std::string& name) const override;
};
