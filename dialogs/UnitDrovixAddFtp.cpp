/*
 * Collects an FTP destination (host, port, folder, user, password, passive mode) and can test it
 * before it is stored as one entry string. Connect reads the boxes, locks them and starts a
 * detached thread. The thread connects, asks for resume and checksum support, changes into the
 * folder and reads the working folder. Its TFtpProbeOutcome is queued to the GUI thread and
 * applied by ProbeDone. A shared TFtpProbeJob is the only link between thread and dialog, and
 * AbandonProbe cuts it on cancel, disconnect, close or destruction. Add validates and normalizes
 * the fields without needing a connection.
 */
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
#include <mutex>
#include <thread>

#include "dialogs/DialogWidgets.h"
#include "dialogs/FtpEntry.h"
#include "platform/FtpClient.h"
#include "platform/TextCase.h"

// What a try found out, handed from its thread to the dialog.
struct TFtpProbeOutcome {
    // False when the connect failed; then only Error is filled.
    bool Connected = false;
    std::string Error;  // of the connect, or of the change into the folder
    bool Resume = false;
    bool Sha1 = false;
    bool Md5 = false;
    bool Crc = false;
    // Changed and Printed report whether the change into the folder and the folder query
    // succeeded.
    bool Changed = false;
    bool Printed = false;
    std::string Current;  // the server's folder after the change
};

// Shared by the dialog and the try's thread. Under the lock the thread reports only while the
// dialog still waits; the dialog lets go under the same lock, so no report reaches a dialog
// that is gone.
struct TFtpProbeJob {
    std::mutex Mutex;
    // Set to the dialog in Connect and cleared in AbandonProbe, both under Mutex.
    TfrmDrovixAddFtp* Receiver = nullptr;  // null once abandoned
};

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }
std::string ToStd(const QString& text) { return text.toStdString(); }

// Changes only the text colour role, in the box's own palette.
void SetTextColour(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

const QColor kGreen(0, 128, 0);

// An indicator that only the dialog sets.
QCheckBox* Indicator(const char* caption, const char* name) {
    // Mouse events pass through and the box takes no focus, so only ProbeDone and Disconnect
    // change its tick.
    auto* box = new QCheckBox(QString::fromLatin1(caption));
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

}  // namespace

TfrmDrovixAddFtp::TfrmDrovixAddFtp(QWidget* parent)
    : QDialog(parent) {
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
    // This range also bounds ports coming from SetEntry, since setValue clamps to it.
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
    btnFtpCancel = new QPushButton(QStringLiteral("Cancel"));
    btnFtpCancel->setObjectName(QStringLiteral("btnFtpCancel"));
    btnFtpCancel->setToolTip(QStringLiteral("Stop waiting for the server"));
    // Cancel is shown only while a probe runs.
    btnFtpCancel->hide();
    btnFtpAdd = new QPushButton(QStringLiteral("Add Ftp"));
    btnFtpAdd->setObjectName(QStringLiteral("btnFtpAdd"));
    btnFtpAdd->setDefault(true);
    lblFtpStatus = new QLabel(QStringLiteral("Disconnected"));
    lblFtpStatus->setObjectName(QStringLiteral("lblFtpStatus"));
    // Plain text keeps server error messages from being read as markup.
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
    buttons->addWidget(btnFtpCancel);
    buttons->addStretch(1);
    buttons->addWidget(btnFtpAdd);
    layout->addLayout(buttons);
    layout->addWidget(lblFtpStatus);

    connect(btnFtpCancel, &QPushButton::clicked, this, [this] { btnFtpCancelClick(); });
    connect(btnFtpConnect, &QPushButton::clicked, this, [this] { btnFtpConnectClick(); });
    connect(btnFtpAdd, &QPushButton::clicked, this, [this] { btnFtpAddClick(); });
}

// Cuts the link to a running probe so its thread never posts to a destroyed dialog.
TfrmDrovixAddFtp::~TfrmDrovixAddFtp() { AbandonProbe(); }

QString TfrmDrovixAddFtp::Tr(const char* key, const char* english) const {
    return DialogWidgets::Translated(Text, key, english);
}

void TfrmDrovixAddFtp::SetEntry(const std::string& entry) {
    const TFtpEntryFields fields = ReadFtpEntry(entry);
    edtFtpHost->setText(FromStd(fields.Host));
    edtFtpPort->setValue(std::stoi(fields.Port));
    edtFtpDirectory->setText(FromStd(fields.Directory));
    edtFtpUsername->setText(FromStd(fields.User));
    edtFtpPassword->setText(FromStd(fields.Password));
    // editing_ switches the Add button to the update caption, now and on every show.
    editing_ = true;
    ApplyAddCaption();
}

void TfrmDrovixAddFtp::ApplyAddCaption() {
    if (editing_) btnFtpAdd->setText(Tr("FtpUpdate", " Upd. Ftp"));
}

void TfrmDrovixAddFtp::showEvent(QShowEvent* event) {
    // A language file applied after SetEntry names the button "Add Ftp" again.
    ApplyAddCaption();
    QDialog::showEvent(event);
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
    // One button toggles: it connects when not connected and disconnects otherwise.
    if (connected_)
        Disconnect();
    else
        Connect();
}

// The boxes stay read-only through a probe and, after a success, for as long as the connection
// lasts; only a failure, Cancel or Disconnect unlocks them.
void TfrmDrovixAddFtp::SetBoxesLocked(bool locked) {
    for (QLineEdit* edit : {edtFtpHost, edtFtpDirectory, edtFtpUsername, edtFtpPassword})
        edit->setReadOnly(locked);
    edtFtpPort->setReadOnly(locked);
    cbxFtpPassive->setEnabled(!locked);
}

void TfrmDrovixAddFtp::Connect() {
    // While a probe is running, a second Connect does nothing.
    if (job_) return;
    const std::string host = NormalizeFtpHost(ToStd(edtFtpHost->text()));
    TFtpSettings settings;
    settings.Host = host;
    settings.Port = static_cast<std::uint16_t>(edtFtpPort->value());
    settings.User = TrimText(ToStd(edtFtpUsername->text()));
    settings.Password = TrimText(ToStd(edtFtpPassword->text()));
    settings.Passive = cbxFtpPassive->isChecked();
    settings.ConnectTimeoutMs = connectTimeout_;
    // A server that accepts and never answers is given up after the same time.
    settings.ReadTimeoutMs = connectTimeout_;
    const std::string directory = NormalizeFtpDirectory(ToStd(edtFtpDirectory->text()));
    // The normalized folder is written back so ProbeDone compares the server's folder with the
    // same text that was sent.
    edtFtpDirectory->setText(FromStd(directory));

    // The first caption is remembered so Disconnect can restore it after ProbeDone renames the
    // button.
    if (connectCaption_.isEmpty()) connectCaption_ = btnFtpConnect->text();
    SetBoxesLocked(true);
    // Connect and Add stay disabled until AbandonProbe re-enables them, so no second probe or
    // entry can start meanwhile.
    btnFtpConnect->setEnabled(false);
    btnFtpAdd->setEnabled(false);
    btnFtpCancel->show();
    SetStatus(Tr("FtpConnecting", "Connecting to ") + FromStd(host));

    // A fresh job for each probe lets the GUI side recognise and drop reports from earlier,
    // abandoned probes.
    job_ = std::make_shared<TFtpProbeJob>();
    job_->Receiver = this;
    // The thread owns its session; it ends within the time-outs whether or not anybody waits.
    std::thread([job = job_, settings, directory] {
        TFtpProbeOutcome outcome;
        TFtpClient client;
        client.Settings() = settings;
        const TFtpResult connected = client.Connect();
        if (!connected) {
            outcome.Error = connected.Message;
        } else {
            outcome.Connected = true;
            outcome.Resume = client.CanResume();
            outcome.Sha1 = client.SupportsExtension("XSHA1");
            outcome.Md5 = client.SupportsExtension("XMD5");
            outcome.Crc = client.SupportsExtension("XCRC");
            // The folder change is tried only after a successful connect; if it fails, its message
            // fills Error while Connected stays true.
            const TFtpResult changed = client.ChangeDir(directory);
            outcome.Changed = changed.Ok();
            if (!changed) outcome.Error = changed.Message;
            // The working folder is read even when the change failed, giving the folder the server
            // stayed in.
            outcome.Printed = client.PrintWorkingDir(outcome.Current).Ok();
            (void)client.Quit();
        }
        client.Disconnect();
        // The lock is held until the report is posted, so AbandonProbe cannot clear Receiver, and
        // let the dialog be destroyed, between the check and the post.
        const std::lock_guard<std::mutex> lock(job->Mutex);
        if (job->Receiver == nullptr) return;
        TfrmDrovixAddFtp* dialog = job->Receiver;
        QMetaObject::invokeMethod(
            dialog,
            [dialog, job, outcome] {
                // This runs in the GUI thread; a report that arrives after Cancel, Disconnect or a
                // newer Connect finds a different or empty job_ and is dropped.
                if (dialog->job_ == job) dialog->ProbeDone(outcome);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TfrmDrovixAddFtp::AbandonProbe() {
    // Without a running probe nothing changes, the buttons included.
    if (!job_) return;
    {
        const std::lock_guard<std::mutex> lock(job_->Mutex);
        job_->Receiver = nullptr;
    }
    // Dropping the dialog's pointer leaves the thread's copy alive until the thread ends; the
    // boxes stay locked, and each caller decides whether to unlock them.
    job_.reset();
    btnFtpCancel->hide();
    btnFtpConnect->setEnabled(true);
    btnFtpAdd->setEnabled(true);
}

void TfrmDrovixAddFtp::btnFtpCancelClick() {
    if (!job_) return;
    AbandonProbe();
    SetBoxesLocked(false);
    SetStatus(Tr("FtpCancelled", "Cancelled"));
}

void TfrmDrovixAddFtp::ProbeDone(const TFtpProbeOutcome& outcome) {
    // AbandonProbe runs first to clear job_ and restore the buttons; on success the boxes remain
    // locked.
    AbandonProbe();
    const QString error = Tr("FtpError", "Err: ");
    if (!outcome.Connected) {
        SetBoxesLocked(false);
        SetTextColour(edtFtpHost, Qt::red);
        SetStatus(error + FromStd(outcome.Error));
        return;  // the host stays red, so the user sees what to check
    }
    connected_ = true;
    SetTextColour(edtFtpHost, kGreen);
    btnFtpConnect->setText(Tr("FtpDisconnect", "Disconnect Ftp"));
    cbxResumeSupported->setChecked(outcome.Resume);
    cbxSha1Supported->setChecked(outcome.Sha1);
    cbxMd5Supported->setChecked(outcome.Md5);
    cbxCrcSupported->setChecked(outcome.Crc);
    // The status shows the change error if the change failed, else the server's folder if it was
    // read, else just the connected text.
    if (!outcome.Changed)
        SetStatus(error + FromStd(outcome.Error));
    else if (outcome.Printed)
        SetStatus(Tr("FtpCurrentDir", "Current Directory: ") + FromStd(outcome.Current));
    else
        SetStatus(Tr("FtpConnected", "Connected"));
    const std::string directory = ToStd(edtFtpDirectory->text());
    // The check is a substring search on the LowerCase forms: a server folder "/pub/data/in" makes
    // "/pub/data" green, and an empty folder text is always found.
    const bool inside = outcome.Changed && outcome.Printed &&
                        LowerCase(outcome.Current).find(LowerCase(directory)) != std::string::npos;
    SetTextColour(edtFtpDirectory, inside ? kGreen : QColor(Qt::red));
}

void TfrmDrovixAddFtp::Disconnect(bool resetColours) {
    AbandonProbe();
    // The old state decides the status: a probe error or the Cancel text stays when nothing was
    // connected.
    const bool wasConnected = connected_;
    connected_ = false;
    for (QCheckBox* indicator :
         {cbxResumeSupported, cbxSha1Supported, cbxMd5Supported, cbxCrcSupported})
        indicator->setChecked(false);
    // With resetColours the host and folder boxes take the dialog's text colour again.
    if (resetColours) {
        SetTextColour(edtFtpHost, palette().color(QPalette::Text));
        SetTextColour(edtFtpDirectory, palette().color(QPalette::Text));
    }
    // The caption is restored only if Connect ever saved one.
    if (!connectCaption_.isEmpty()) btnFtpConnect->setText(connectCaption_);
    if (wasConnected) SetStatus(Tr("FtpDisconnected", "Disconnected"));
    SetBoxesLocked(false);
}

// Nothing here needs a connection. The fields are normalized, written back into the boxes and
// checked in turn; the first failing check shows its message and keeps the dialog open.
void TfrmDrovixAddFtp::btnFtpAddClick() {
    TFtpEntryFields fields;
    fields.Host = NormalizeFtpHost(ToStd(edtFtpHost->text()));
    edtFtpHost->setText(FromStd(fields.Host));
    if (fields.Host.empty()) {
        ShowMessage(Tr("FtpCheckHost", "Check Ftp Host"));
        return;
    }
    fields.Directory = NormalizeFtpDirectory(ToStd(edtFtpDirectory->text()));
    edtFtpDirectory->setText(FromStd(fields.Directory));
    fields.User = TrimText(ToStd(edtFtpUsername->text()));
    if (fields.User.empty()) {
        ShowMessage(Tr("FtpCheckUser", "Check Ftp UserName"));
        return;
    }
    // The entry separates user and password at the first ":", so such a name cannot be read back.
    if (fields.User.find(':') != std::string::npos) {
        ShowMessage(Tr("FtpUserColon", "Check Ftp UserName: a user name cannot contain \":\""));
        return;
    }
    // The password may be empty; only host and user are required.
    fields.Password = TrimText(ToStd(edtFtpPassword->text()));
    fields.Port = std::to_string(edtFtpPort->value());
    // Each forbidden character is looked for in the host, folder, user and password boxes; the
    // first box holding one gets the focus.
    for (const QChar c : ForbiddenChars) {
        for (QLineEdit* box : {edtFtpHost, edtFtpDirectory, edtFtpUsername, edtFtpPassword}) {
            if (!box->text().contains(c)) continue;
            // Stored, the list would split the entry into several.
            ShowMessage(Tr("DestinationChars",
                           "A destination cannot contain \";\": it separates the entries of the "
                           "list"));
            box->setFocus();
            return;
        }
    }
    entry_ = BuildFtpEntry(fields);
    saved_ = true;
    accept();
}

void TfrmDrovixAddFtp::done(int result) {
    // Every accept or reject passes here, so the probe link is cut and the connection state
    // cleared before the dialog ends.
    Disconnect();
    QDialog::done(result);
}

void TfrmDrovixAddFtp::closeEvent(QCloseEvent* event) {
    // A close request ends the probe and the connection in the same way as done().
    Disconnect();
    QDialog::closeEvent(event);
}
