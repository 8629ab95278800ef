#include "dialogs/UnitDrovixAddFtp.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/FtpEntry.h"
#include "platform/FtpClient.h"
#include "platform/TextCase.h"

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }
std::string ToStd(const QString& text) { return text.toStdString(); }

void SetTextColour(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

const QColor kGreen(0, 128, 0);

// An indicator that only the dialog sets.
QCheckBox* Indicator(const char* caption, const char* name) {
    auto* box = new QCheckBox(QString::fromLatin1(caption));
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

}  // namespace

TfrmDrovixAddFtp::TfrmDrovixAddFtp(QWidget* parent)
    : QDialog(parent), client_(std::make_unique<TFtpClient>()) {
    setObjectName(QStringLiteral("frmDrovixAddFtp"));
    setWindowTitle(QStringLiteral(" Add/Upd Ftp Directory"));

    const auto box = [](const char* name) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    edtFtpHost = box("edtFtpHost");
    edtFtpHost->setMinimumWidth(260);
    edtFtpPort = new QSpinBox;
    edtFtpPort->setObjectName(QStringLiteral("edtFtpPort"));
    edtFtpPort->setRange(1, 65535);
    edtFtpPort->setValue(21);
    edtFtpDirectory = box("edtFtpDirectory");
    edtFtpUsername = box("edtFtpUsername");
    edtFtpPassword = box("edtFtpPassword");
    edtFtpPassword->setEchoMode(QLineEdit::Password);
    cbxFtpPassive = new QCheckBox(QStringLiteral("Passive (Connection Method)"));
    cbxFtpPassive->setObjectName(QStringLiteral("cbxFtpPassive"));

    cbxResumeSupported = Indicator("Resume Operations Supported", "cbxResumeSupported");
    cbxSha1Supported = Indicator("SHA1 File Verification Supported", "cbxSha1Supported");
    cbxMd5Supported = Indicator("MD5 File Verification Supported", "cbxMd5Supported");
    cbxCrcSupported = Indicator("CRC32 File Verification Supported", "cbxCrcSupported");

    btnFtpConnect = new QPushButton(QStringLiteral("Connect Ftp"));
    btnFtpConnect->setObjectName(QStringLiteral("btnFtpConnect"));
    btnFtpAdd = new QPushButton(QStringLiteral("Add Ftp"));
    btnFtpAdd->setObjectName(QStringLiteral("btnFtpAdd"));
    btnFtpAdd->setDefault(true);
    lblFtpStatus = new QLabel(QStringLiteral("Disconnected"));
    lblFtpStatus->setObjectName(QStringLiteral("lblFtpStatus"));
    lblFtpStatus->setTextFormat(Qt::PlainText);
    lblFtpStatus->setWordWrap(true);
    lblFtpStatus->setFrameShape(QFrame::StyledPanel);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Select Ftp Directory:"));
    title->setObjectName(QStringLiteral("lblSelectFtpDirectory"));
    layout->addWidget(title);
    auto* form = new QFormLayout;
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(edtFtpHost, 1);
    auto* port = new QLabel(QStringLiteral("Port"));
    port->setObjectName(QStringLiteral("lblFtpPort"));
    port->setBuddy(edtFtpPort);
    hostRow->addWidget(port);
    hostRow->addWidget(edtFtpPort);
    form->addRow(QStringLiteral("Host"), hostRow);
    form->addRow(QStringLiteral("Directory"), edtFtpDirectory);
    form->addRow(QStringLiteral("Username"), edtFtpUsername);
    form->addRow(QStringLiteral("Password"), edtFtpPassword);
    form->addRow(QString(), cbxFtpPassive);
    layout->addLayout(form);

    auto* features = new QGroupBox(QStringLiteral(" Server "));
    features->setObjectName(QStringLiteral("grpbxServer"));
    auto* featureLayout = new QGridLayout(features);
    featureLayout->addWidget(cbxResumeSupported, 0, 0);
    featureLayout->addWidget(cbxSha1Supported, 1, 0);
    featureLayout->addWidget(cbxMd5Supported, 0, 1);
    featureLayout->addWidget(cbxCrcSupported, 1, 1);
    layout->addWidget(features);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnFtpConnect);
    buttons->addStretch(1);
    buttons->addWidget(btnFtpAdd);
    layout->addLayout(buttons);
    layout->addWidget(lblFtpStatus);

    tmrConnection_ = new QTimer(this);
    tmrConnection_->setInterval(1000);
    connect(tmrConnection_, &QTimer::timeout, this, [this] { CheckConnection(); });
    connect(btnFtpConnect, &QPushButton::clicked, this, [this] { btnFtpConnectClick(); });
    connect(btnFtpAdd, &QPushButton::clicked, this, [this] { btnFtpAddClick(); });
}

TfrmDrovixAddFtp::~TfrmDrovixAddFtp() { client_->Disconnect(); }

void TfrmDrovixAddFtp::SetEntry(const std::string& entry) {
    const TFtpEntryFields fields = ReadFtpEntry(entry);
    edtFtpHost->setText(FromStd(fields.Host));
    edtFtpPort->setValue(std::stoi(fields.Port));
    edtFtpDirectory->setText(FromStd(fields.Directory));
    edtFtpUsername->setText(FromStd(fields.User));
    edtFtpPassword->setText(FromStd(fields.Password));
    btnFtpAdd->setText(QStringLiteral(" Upd. Ftp"));
}

void TfrmDrovixAddFtp::SetPassive(bool passive) { cbxFtpPassive->setChecked(passive); }
void TfrmDrovixAddFtp::SetConnectTimeout(int milliseconds) { connectTimeout_ = milliseconds; }
bool TfrmDrovixAddFtp::Passive() const { return cbxFtpPassive->isChecked(); }
QString TfrmDrovixAddFtp::StatusText() const { return lblFtpStatus->text(); }

void TfrmDrovixAddFtp::SetStatus(const QString& text) { lblFtpStatus->setText(text); }

void TfrmDrovixAddFtp::ShowMessage(const QString& text) {
    if (Message) {
        Message(text);
        return;
    }
    QMessageBox::information(this, windowTitle(), text);
}

void TfrmDrovixAddFtp::btnFtpConnectClick() {
    if (connected_)
        Disconnect();
    else
        Connect();
}

void TfrmDrovixAddFtp::Connect() {
    const std::string host = NormalizeFtpHost(ToStd(edtFtpHost->text()));
    TFtpSettings& settings = client_->Settings();
    settings.Host = host;
    settings.Port = static_cast<std::uint16_t>(edtFtpPort->value());
    settings.User = TrimText(ToStd(edtFtpUsername->text()));
    settings.Password = TrimText(ToStd(edtFtpPassword->text()));
    settings.Passive = cbxFtpPassive->isChecked();
    settings.ConnectTimeoutMs = connectTimeout_;
    SetStatus(QStringLiteral("Connecting to ") + FromStd(host));
    repaint();

    const TFtpResult result = client_->Connect();
    if (!result) {
        SetTextColour(edtFtpHost, Qt::red);
        SetStatus(QStringLiteral("Err: ") + FromStd(result.Message));
        Disconnect(false);  // the host stays red, so the user sees what to check
        return;
    }
    connected_ = true;
    SetTextColour(edtFtpHost, kGreen);
    btnFtpConnect->setText(QStringLiteral("Disconnect Ftp"));
    SetStatus(QStringLiteral("Connected"));
    for (QLineEdit* edit : {edtFtpHost, edtFtpDirectory, edtFtpUsername, edtFtpPassword})
        edit->setReadOnly(true);
    edtFtpPort->setReadOnly(true);
    cbxFtpPassive->setEnabled(false);
    cbxResumeSupported->setChecked(client_->CanResume());
    cbxSha1Supported->setChecked(client_->SupportsExtension("XSHA1"));
    cbxMd5Supported->setChecked(client_->SupportsExtension("XMD5"));
    cbxCrcSupported->setChecked(client_->SupportsExtension("XCRC"));

    const std::string directory = NormalizeFtpDirectory(ToStd(edtFtpDirectory->text()));
    edtFtpDirectory->setText(FromStd(directory));
    std::string current;
    const TFtpResult changed = client_->ChangeDir(directory);
    const TFtpResult printed = client_->PrintWorkingDir(current);
    if (!changed)
        SetStatus(QStringLiteral("Err: ") + FromStd(changed.Message));
    else if (printed)
        SetStatus(QStringLiteral("Current Directory: ") + FromStd(current));
    const bool inside =
        changed && printed && LowerCase(current).find(LowerCase(directory)) != std::string::npos;
    SetTextColour(edtFtpDirectory, inside ? kGreen : QColor(Qt::red));
    tmrConnection_->start();
}

void TfrmDrovixAddFtp::Disconnect(bool resetColours) {
    tmrConnection_->stop();
    if (connected_) (void)client_->Quit();
    client_->Disconnect();
    connected_ = false;
    for (QCheckBox* indicator :
         {cbxResumeSupported, cbxSha1Supported, cbxMd5Supported, cbxCrcSupported})
        indicator->setChecked(false);
    if (resetColours) {
        SetTextColour(edtFtpHost, palette().color(QPalette::Text));
        SetTextColour(edtFtpDirectory, palette().color(QPalette::Text));
    }
    btnFtpConnect->setText(QStringLiteral("Connect Ftp"));
    if (!lblFtpStatus->text().contains(QStringLiteral("Err")))
        SetStatus(QStringLiteral("Disconnected"));
    for (QLineEdit* edit : {edtFtpHost, edtFtpDirectory, edtFtpUsername, edtFtpPassword})
        edit->setReadOnly(false);
    edtFtpPort->setReadOnly(false);
    cbxFtpPassive->setEnabled(true);
}

void TfrmDrovixAddFtp::CheckConnection() {
    if (connected_ && !client_->Connected()) Disconnect();
}

void TfrmDrovixAddFtp::btnFtpAddClick() {
    TFtpEntryFields fields;
    fields.Host = NormalizeFtpHost(ToStd(edtFtpHost->text()));
    edtFtpHost->setText(FromStd(fields.Host));
    if (fields.Host.empty()) {
        ShowMessage(QStringLiteral("Check Ftp Host"));
        return;
    }
    fields.Directory = NormalizeFtpDirectory(ToStd(edtFtpDirectory->text()));
    edtFtpDirectory->setText(FromStd(fields.Directory));
    fields.User = TrimText(ToStd(edtFtpUsername->text()));
    if (fields.User.empty()) {
        ShowMessage(QStringLiteral("Check Ftp UserName"));
        return;
    }
    // The entry separates user and password at the first ":", so such a name cannot be read back.
    if (fields.User.find(':') != std::string::npos) {
        ShowMessage(QStringLiteral("Check Ftp UserName: a user name cannot contain \":\""));
        return;
    }
    fields.Password = TrimText(ToStd(edtFtpPassword->text()));
    fields.Port = std::to_string(edtFtpPort->value());
    entry_ = BuildFtpEntry(fields);
    saved_ = true;
    accept();
}

void TfrmDrovixAddFtp::done(int result) {
    Disconnect();
    QDialog::done(result);
}

void TfrmDrovixAddFtp::closeEvent(QCloseEvent* event) {
    Disconnect();
    QDialog::closeEvent(event);
}
