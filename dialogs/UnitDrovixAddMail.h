// The mail output dialog TfrmDrovixAddMail: builds an "[SMTP]" entry of a rule's output list.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmDrovixAddMail : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmDrovixAddMail(QWidget* parent = nullptr);

    // Fills the boxes from an existing entry (a field that cannot be read shows its default).
    void SetEntry(const std::string& entry);
    // "[SMTP]" + the twelve fields; empty when host, sender or every recipient is missing.
    std::string Entry() const;
    bool Saved() const { return saved_; }

    // Runs the parameter picker; empty: exec().
    std::function<void(QDialog& dialog)> RunDialog;
    // The translation text of a key; empty: the built-in English texts.
    std::function<QString(const QString& key)> Text;
    // Shows a message with an OK button; empty: a message box.
    std::function<void(const QString& text)> Message;

    QLineEdit* edtHost = nullptr;
    QLineEdit* edtUsername = nullptr;
    QLineEdit* edtPassword = nullptr;
    QSpinBox* edtPort = nullptr;
    QLineEdit* edtFrom = nullptr;
    QLineEdit* edtTo = nullptr;
    QLineEdit* edtCc = nullptr;
    QLineEdit* edtBcc = nullptr;
    QLineEdit* edtSubject = nullptr;
    QPushButton* btnSubjectParam = nullptr;
    QLineEdit* edtBody = nullptr;
    QPushButton* btnBodyParam = nullptr;
    QCheckBox* cbxAttachment = nullptr;
    QSpinBox* edtMaxAttachment = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    void AddParameter(QLineEdit* box);
    void btnAddClick();

    bool saved_ = false;
};
