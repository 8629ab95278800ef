// The FTP dialog TfrmDrovixAddFtp: builds an FTP entry and can try it against the server. The
// try runs on a thread of its own: the window (and every rule) goes on while a server is slow.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
struct TFtpProbeJob;
struct TFtpProbeOutcome;

class TfrmDrovixAddFtp : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmDrovixAddFtp(QWidget* parent = nullptr);
    ~TfrmDrovixAddFtp() override;

    // Fills the boxes from an existing entry; the add button then reads " Upd. Ftp".
    void SetEntry(const std::string& entry);
    // The side's FTP settings the test connection uses.
    void SetPassive(bool passive);
    void SetConnectTimeout(int milliseconds);

    bool Saved() const { return saved_; }
    std::string Entry() const { return entry_; }
    bool Passive() const;
    // The server answered the last try (until "Disconnect Ftp" or a change of the boxes).
    bool Connected() const { return connected_; }
    // A try is under way ("Cancel" ends the wait).
    bool Probing() const { return job_ != nullptr; }
    QString StatusText() const;

    // Shows a message with an OK button; empty: a modal message box.
    std::function<void(const QString& text)> Message;
    // Translation texts by key; empty: the built-in English texts.
    std::function<QString(const QString& key)> Text;
    // Characters no box may hold here (";" when the entry goes into the destination list).
    QString ForbiddenChars;

    QLineEdit* edtFtpHost = nullptr;
    QSpinBox* edtFtpPort = nullptr;
    QLineEdit* edtFtpDirectory = nullptr;
    QLineEdit* edtFtpUsername = nullptr;
    QLineEdit* edtFtpPassword = nullptr;
    QCheckBox* cbxFtpPassive = nullptr;
    QCheckBox* cbxResumeSupported = nullptr;
    QCheckBox* cbxSha1Supported = nullptr;
    QCheckBox* cbxMd5Supported = nullptr;
    QCheckBox* cbxCrcSupported = nullptr;
    QPushButton* btnFtpConnect = nullptr;
    QPushButton* btnFtpCancel = nullptr;  // shown while a try is under way
    QPushButton* btnFtpAdd = nullptr;
    QLabel* lblFtpStatus = nullptr;

    void btnFtpCancelClick();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

  private:
    void btnFtpConnectClick();
    void btnFtpAddClick();
    void Connect();
    void ProbeDone(const TFtpProbeOutcome& outcome);
    void Disconnect(bool resetColours = true);
    // Lets go of a try under way; its thread ends on its own and reports to nobody.
    void AbandonProbe();
    void SetBoxesLocked(bool locked);
    void ApplyAddCaption();
    void SetStatus(const QString& text);
    void ShowMessage(const QString& text);
    QString Tr(const char* key, const char* english) const;

    std::shared_ptr<TFtpProbeJob> job_;
    int connectTimeout_ = 60000;
    bool connected_ = false;
    bool editing_ = false;
    bool saved_ = false;
    QString connectCaption_;  // "Connect Ftp" as the language file has it
    std::string entry_;
};
