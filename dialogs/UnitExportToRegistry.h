// Export to the service: copies the desktop's configuration and each rule's rename list and
// file memory into the service's folder under the service's names, stopping the service first
// and offering to start it afterwards.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "host/ServiceControl.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

struct TExportSetup {
    std::string ProgramFolder;  // the desktop's, with trailing "/"
    std::string BaseName;       // the desktop's base name
    std::vector<int> FileIds;   // every rule's file id, in rule order
    std::string Directory;      // the service folder the box starts with
    // The translation text of a key.
    std::function<QString(const QString& key)> Text;
    // An information question with Yes and No; empty: a message box.
    std::function<bool(const QString& question)> Ask;
    // A message with one button; empty: a message box.
    std::function<void(QMessageBox::Icon icon, const QString& text,
                       QMessageBox::StandardButton button)>
        Message;
    // Stops the desktop's status server when it runs and returns its report; "" when it did
    // not run.
    std::function<std::string()> StopStatusServer;
    TServiceTarget Service;  // Folder is taken from the box at each export
};

class TfrmExportToRegistry : public QDialog {
public:
    explicit TfrmExportToRegistry(TExportSetup setup, QWidget* parent = nullptr);

    // The folder box exactly as typed.
    QString Directory() const;
    const TExportSetup& Setup() const { return setup_; }
    void btnExportClick();

    QLineEdit* BEdtDirectory = nullptr;
    QPlainTextEdit* MmInfo = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnBrowse = nullptr;

private:
    QString Text(const char* key) const;
    bool Ask(const QString& question);
    void Message(QMessageBox::Icon icon, const QString& text,
                 QMessageBox::StandardButton button = QMessageBox::Ok);
    void Append(const QString& line);
    void CopyOne(const std::string& source, const std::string& target);
    // In the exported configuration (only there): relative folders of the rules made absolute
    // against the desktop's program folder, one log line each.
    void MakePathsAbsolute(const std::string& exported);

    TExportSetup setup_;
};
