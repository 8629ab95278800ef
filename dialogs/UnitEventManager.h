// The event manager TfrmEventManager: pop-up, sound and mail of a rule's six events, the rule's
// mail server, and buttons that try each notification at once.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/RuleSettings.h"
#include "engine/WorkerEvents.h"
#include "toolkit/Mail.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// What the dialog edits: the rule's event keys.
struct TEventManagerValues {
    std::array<TEventSetup, kEventCount> Events;
    bool EMErrorOnce = false;
    bool EMEventAfterScan = false;
    TSmtpServer Server;  // EMSmtpHost, EMSmtpPort, EMSmtpUsername, EMSmtpPassword
    bool EMSmtpUseCommon = false;
};

// The folder, file name and checksum a test mail puts in place of "%ID", "%FN" and "%FC".
inline constexpr const char* kTestMailFolder = "/TestDir/";
inline constexpr const char* kTestMailFile = "TestFile.pdf";
inline constexpr const char* kTestMailChecksum = "Test Checksum";

class TfrmEventManager : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmEventManager(QWidget* parent = nullptr);
    // Waits for test mails still on their way.
    ~TfrmEventManager() override;

    void SetValues(const TEventManagerValues& values);
    TEventManagerValues Values() const;
    bool Saved() const { return result() == QDialog::Accepted; }

    // For the test buttons: the rule's name and Debug flag, and the common mail server.
    std::string DisplayName;
    bool Debug = false;
    TSmtpServer CommonServer;
    // The translation text of a key; empty: the key itself.
    std::function<QString(const QString& key)> Text;
    // Called on the mail setup and mail server dialogs before they are shown.
    std::function<void(QDialog& dialog)> PrepareDialog;
    // Runs those dialogs; empty: exec().
    std::function<void(QDialog& dialog)> RunDialog;
    // Shows a test pop-up, closing an earlier one first; empty: nothing is shown.
    std::function<void(const TPopup& popup)> ShowPopup;
    // Plays a wave file without blocking; empty: played on a thread of the dialog.
    std::function<void(const std::string& fileName)> PlaySound;
    // Picks a wave file starting from the current one; empty: a file dialog.
    std::function<QString(const QString& current)> ChooseSoundFile;

    void BtnBodyClick(int event);
    void SbtnMailSrvSetupClick();
    void TestPopup(int event);
    void TestSound(int event);
    // Sends the event's test mail on a thread of its own; the result goes to the trace only.
    void TestMail(int event);
    // Blocks until every test mail sent so far is done.
    void WaitForTestMails();

    std::array<QCheckBox*, kEventCount> cbxEMPopup{};
    std::array<QPushButton*, kEventCount> btnTestPopup{};
    std::array<QCheckBox*, kEventCount> cbxEMSound{};
    std::array<QLineEdit*, kEventCount> FlEdtSound{};
    std::array<QPushButton*, kEventCount> btnSoundFile{};
    std::array<QPushButton*, kEventCount> btnTestSound{};
    std::array<QCheckBox*, kEventCount> cbxEMMail{};
    std::array<QLineEdit*, kEventCount> EdtSubjectMail{};
    std::array<QPushButton*, kEventCount> BtnBody{};
    std::array<QPushButton*, kEventCount> btnTestMail{};
    QCheckBox* cbxEMErrorOnce = nullptr;
    QCheckBox* cbxEMEventAfterScan = nullptr;
    QPushButton* SbtnMailSrvSetup = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    QString Translated(const char* key) const;
    void Run(QDialog& dialog);
    void ShowSubjects();

    TEventManagerValues values_;  // the values without a control of their own
    std::vector<std::thread> workers_;  // test mails and sounds
};
