// The FTP dialog TfrmDrovixAddFtp: builds an FTP entry and can try it against the server.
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
class TFtpClient;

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
    bool Connected() const { return connected_; }
    QString StatusText() const;

    // Shows a message with an OK button; empty: a modal message box.
    std::function<void(const QString& text)> Message;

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
    QPushButton* btnFtpAdd = nullptr;
    QLabel* lblFtpStatus = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

  private:
    void btnFtpConnectClick();
    void btnFtpAddClick();
    void Connect();
    void Disconnect(bool resetColours = true);
    void SetStatus(const QString& text);
    void ShowMessage(const QString& text);
    void CheckConnection();

    std::unique_ptr<TFtpClient> client_;
    QTimer* tmrConnection_ = nullptr;  // notices a lost connection
    int connectTimeout_ = 60000;
    bool connected_ = false;
    bool saved_ = false;
    std::string entry_;
};
