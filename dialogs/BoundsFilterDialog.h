// The common form of the date and size filter dialogs: two bounds, each a switch and three
// whole numbers in columns (for instance minutes, hours and days).
#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Object names, captions and ranges that make one of the two forms.
struct TBoundsFilterForm {
    const char* FormName;
    const char* Caption;
    std::array<const char*, 2> Switches;  // object names, first bound first
    std::array<const char*, 2> SwitchCaptions;
    std::array<const char*, 3> ColumnLabels;  // object names of the column headings
    std::array<const char*, 3> ColumnCaptions;
    std::array<std::array<const char*, 3>, 2> Numbers;  // object names per bound and column
    std::array<int, 3> Maximum;                         // per column; every minimum is 0
    const char* SaveHint;
    const char* CloseHint;
};

class TBoundsFilterDialog : public QDialog {
    Q_OBJECT
  public:
    TBoundsFilterDialog(const TBoundsFilterForm& form, QWidget* parent);

    // True only after "&Save".
    bool Saved() const { return result() == QDialog::Accepted; }

    std::array<QCheckBox*, 2> Switch{};                // first bound, second bound
    std::array<std::array<QSpinBox*, 3>, 2> Number{};  // per bound, per column
    std::array<QLabel*, 3> ColumnLabel{};
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
};
