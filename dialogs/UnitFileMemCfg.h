// TfrmFileMemCfg: chooses what makes a remembered file the same file (the rule's FMConfig).
#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;

class TfrmFileMemCfg : public QDialog {
    Q_OBJECT
  public:
    // option: the rule's FMConfig; a value outside 0..4 shows no choice.
    explicit TfrmFileMemCfg(int option, QWidget* parent = nullptr);

    // True after " &Save".
    bool Saved() const { return result() == QDialog::Accepted; }
    // The chosen index 0..4, or -1 when none is chosen.
    int Option() const;
    void SetOption(int option);

    QGroupBox* rgpFileMemCfg = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    QButtonGroup* options_ = nullptr;
};
