// TfrmLogSetup: the rule log's size limit and file.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmLogSetup : public QDialog {
    Q_OBJECT
  public:
    // programFolder: where a relative log name lies.
    TfrmLogSetup(int logSizeMBytes, const QString& logName, const QString& programFolder,
                 QWidget* parent = nullptr);

    // True after " &Save".
    bool Saved() const { return result() == QDialog::Accepted; }
    int LogSize() const;
    QString LogName() const;
    // Puts a file into the box (as the browse button does) and colours it.
    void SetLogName(const QString& name);
    // Whether the folder of the chosen file exists (the box is green then, red otherwise).
    bool FolderExists() const;

    // Asks for a log file, starting at the current one (a relative name taken in the program
    // folder); returns "" when cancelled. Empty: a save dialog with the filter "Log files (*.log)".
    std::function<QString(const QString& current)> BrowseFile;

    QSpinBox* edtLogSize = nullptr;
    QLineEdit* edtLogName = nullptr;
    QPushButton* btnLogName = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    void btnLogNameClick();
    QString StartPath() const;

    QString programFolder_;
};
