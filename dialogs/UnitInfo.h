// TfrmInfo: a free-text note about a rule.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

class TfrmInfo : public QDialog {
    Q_OBJECT
  public:
    // lines: the rule's note; none shows an invitation to write one.
    TfrmInfo(const QString& displayName, const std::vector<std::string>& lines,
             QWidget* parent = nullptr);

    // True after " Save".
    bool Saved() const { return result() == QDialog::Accepted; }
    // The memo's lines; a final line break adds no empty line, an empty memo has none.
    std::vector<std::string> Lines() const;

    QPlainTextEdit* mmInfo = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
};
