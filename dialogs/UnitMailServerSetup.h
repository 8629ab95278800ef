// The mail server dialog TfrmMailServerSetup: host, port and login of an SMTP server, and for a
// rule whether it uses the common mail server instead.
#pragma once

#include <QDialog>

#include "toolkit/Mail.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmMailServerSetup : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmMailServerSetup(QWidget* parent = nullptr);

    void SetServer(const TSmtpServer& server, bool useCommon);
    // For the common mail server itself: the use-common box is unchecked and disabled.
    void SetCommonServerMode();
    TSmtpServer Server() const;
    bool UseCommon() const;
    bool Saved() const { return result() == QDialog::Accepted; }

    QLineEdit* edtSmtpHost = nullptr;
    QLineEdit* edtSmtpUsername = nullptr;
    QLineEdit* edtSmtpPassword = nullptr;
    QSpinBox* edtSmtpPort = nullptr;
    QCheckBox* cbxSmtpUseCommon = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    void cbxSmtpUseCommonChange();

};
