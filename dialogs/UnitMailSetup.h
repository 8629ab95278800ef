// The mail setup dialog TfrmMailSetup: addresses, subject, body and attachment of the mail of
// one event.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The mail of one event as the dialog shows it; several addresses in a box are separated
// by ";".
struct TMailSetupValues {
    std::string From;
    std::string To;
    std::string Cc;
    std::string Bcc;
    std::string Subject;
    std::string Body;
    bool Attach = false;
    int MaxAttachmentKB = 0;  // 0 = unlimited
};

class TfrmMailSetup : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmMailSetup(QWidget* parent = nullptr);

    void SetValues(const TMailSetupValues& values);
    TMailSetupValues Values() const;
    bool Saved() const { return result() == QDialog::Accepted; }

    // Runs the parameter picker; empty: exec(). Tests choose a parameter here.
    std::function<void(QDialog& dialog)> RunDialog;

    QLineEdit* edtFrom = nullptr;
    QLineEdit* edtTo = nullptr;
    QLineEdit* edtCC = nullptr;
    QLineEdit* edtBCC = nullptr;
    QLineEdit* edtSubject = nullptr;
    QPushButton* btnSubjectParam = nullptr;
    QPlainTextEdit* mmBody = nullptr;
    QPushButton* btnBodyParam = nullptr;
    QCheckBox* cbxAttachment = nullptr;
    QSpinBox* edtMaxAttachment = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    void AddParameter(bool body);

};
