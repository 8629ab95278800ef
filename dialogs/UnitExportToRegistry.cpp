/*
 * Exports a rule set's configuration from the desktop program folder into the folder of the
 * service, under the service's base name. btnExportClick reads the service state and, after
 * asking, stops the service if it is not stopped. It then checks the folder and the service's
 * file, and copies the .ini and each existing .RegEx/.Mem xml per file id. Next it rewrites local
 * paths in the copied .ini to absolute ones, and finally starts the service if the user agrees.
 * Progress goes to MmInfo through Append, and the setup_ callbacks, when set, replace translation,
 * questions and messages.
 */
#include "dialogs/UnitExportToRegistry.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/RuleSettings.h"
#include "platform/AtomicFile.h"
#include "platform/IniStore.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Masks.h"
#include "toolkit/PathFunctions.h"

namespace {

// Turns a service state into its translation key. Any value not listed, including kServiceUnknown,
// becomes "SrvUnknown".
QString StateText(int state) {
    switch (state) {
        case kServiceStopped: return QStringLiteral("SrvStopped");
        case kServiceStartPending: return QStringLiteral("SrvStartPending");
        case kServiceStopPending: return QStringLiteral("SrvStopPending");
        case kServiceRunning: return QStringLiteral("SrvRunning");
        case kServiceContinuePending: return QStringLiteral("SrvContinuePending");
        case kServicePausePending: return QStringLiteral("SrvPausePending");
        case kServicePaused: return QStringLiteral("SrvPaused");
        default: return QStringLiteral("SrvUnknown");
    }
}

// A failed stat, such as for a missing path, counts as not a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The rule keys that hold a local folder or file, by section suffix; WriteDirList holds a list.
struct TPathKey {
    const char* Suffix;
    const char* Key;
};
// A pair applies to sections that begin with "FrameDrovix" and end with the suffix. For example,
// WriteDir is rewritten only in sections ending in "Output".
constexpr TPathKey kPathKeys[] = {
    {"Input", "ReadDir"},       {"Input", "BackupDir"}, {"Input", "InputDefaultDir"},
    {"Output", "WriteDirList"}, {"Output", "WriteDir"}, {"Ftp", "FtpGetDir"},
    {"Common", "LogName"},
};

// A value as the service must read it: every local path absolute against the desktop's
// program folder (the service would resolve a relative one in its own folder).
std::string AbsolutePaths(const std::string& programFolder, const std::string& key,
                          const std::string& value) {
    // Empty values, FTP locations and "[SMTP]" mail entries are returned unchanged. Every other
    // value is resolved against the program folder.
    const auto one = [&programFolder](const std::string& path) {
        if (path.empty() || IsFtpLocation(path) || path.rfind("[SMTP]", 0) == 0) return path;
        return ResolveLocalPath(programFolder, path);
    };
    // Every key except WriteDirList holds one path. The list is split, each entry is resolved and
    // the list is joined again. If joining yields nothing, the original value is kept.
    if (key != "WriteDirList") return one(value);
    std::vector<std::string> entries = SplitMaskList(value);
    for (std::string& entry : entries) entry = one(entry);
    std::string joined;
    JoinMaskList(entries, joined);
    return joined.empty() ? value : joined;
}

// Only a regular file counts, so a folder with the same name fails the check.
bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The folder box starts at setup_.Directory, and the label names the service's base name.
TfrmExportToRegistry::TfrmExportToRegistry(TExportSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("frmExportToRegistry"));
    setWindowTitle(QStringLiteral(" Export to Drovix2 Service"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Drovix2 Service ( %1 ) Directory:")
                                 .arg(Q(setup_.Service.BaseName)));
    label->setObjectName(QStringLiteral("lblDirectory"));
    layout->addWidget(label);
    auto* folderRow = new QHBoxLayout;
    BEdtDirectory = new QLineEdit(Q(setup_.Directory));
    BEdtDirectory->setObjectName(QStringLiteral("BEdtDirectory"));
    label->setBuddy(BEdtDirectory);
    btnBrowse = new QPushButton(QStringLiteral("..."));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setToolTip(QStringLiteral("Choose the service's folder"));
    btnBrowse->setFixedWidth(btnBrowse->sizeHint().height() * 2);
    folderRow->addWidget(BEdtDirectory, 1);
    folderRow->addWidget(btnBrowse);
    layout->addLayout(folderRow);
    MmInfo = new QPlainTextEdit;
    MmInfo->setObjectName(QStringLiteral("MmInfo"));
    MmInfo->setReadOnly(true);
    layout->addWidget(MmInfo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnExport = new QPushButton(QStringLiteral("  &Export"));
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setToolTip(QStringLiteral("Export Settings to Drovix2 Service"));
    btnClose = new QPushButton(QStringLiteral(" &Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("Close Export to Drovix2 Service"));
    buttons->addWidget(btnExport);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    setFixedSize(680, 400);

    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, windowTitle(), BEdtDirectory->text(), QFileDialog::ShowDirsOnly);
        if (!chosen.isEmpty()) BEdtDirectory->setText(chosen);
    });
}

// The path is read from the box on every call, so edits apply to the next export.
QString TfrmExportToRegistry::Directory() const { return BEdtDirectory->text(); }

QString TfrmExportToRegistry::Text(const char* key) const {
    const QString name = QString::fromLatin1(key);
    return setup_.Text ? setup_.Text(name) : name;
}

// Only a Yes answer returns true. No, or closing the box, counts as a refusal.
bool TfrmExportToRegistry::Ask(const QString& question) {
    if (setup_.Ask) return setup_.Ask(question);
    return QMessageBox::information(this, windowTitle(), question,
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmExportToRegistry::Message(QMessageBox::Icon icon, const QString& text,
                                   QMessageBox::StandardButton button) {
    if (setup_.Message) {
        setup_.Message(icon, text, button);
        return;
    }
    QMessageBox box(icon, windowTitle(), text, button, this);
    box.exec();
}

// The event pump lets each line appear, and the window repaint, before the next step that blocks.
void TfrmExportToRegistry::Append(const QString& line) {
    MmInfo->appendPlainText(line);
    QApplication::processEvents();  // the waits below block the window
}

// Replaces the target as a whole: the service never reads half a configuration.
void TfrmExportToRegistry::CopyOne(const std::string& source, const std::string& target) {
    std::string bytes;
    struct stat info {};
    // stat supplies the source's permission bits (masked to 0777) for the target. The chain stops
    // at its first failing step, and then the ExportError line is written instead.
    const bool copied = ::stat(source.c_str(), &info) == 0 && ReadWholeFile(source, bytes).Ok() &&
                        WriteFileAtomically(target, bytes, info.st_mode & 0777);
    if (copied)
        Append(Text("Export") + " " + Q(source) + " " + Text("To") + " " + Q(target) + " " +
               Text("Successful"));
    else
        Append(Text("ExportError") + " " + Q(source) + " " + Text("To") + " " + Q(target));
}

// Returns at once when the copied .ini is not there. The change lines are written only after the
// batch ends successfully, so a failed write logs one error line and no changes.
void TfrmExportToRegistry::MakePathsAbsolute(const std::string& exported) {
    if (!IsFile(exported)) return;
    TIniStore ini(exported);
    std::vector<std::pair<std::string, std::string>> changed;  // "[section] key", new value
    {
        TIniBatch batch(ini);
        for (const std::string& section : ini.ReadSections()) {
            if (section.rfind("FrameDrovix", 0) != 0) continue;
            for (const TPathKey& path : kPathKeys) {
                const std::string suffix = path.Suffix;
                // The section must end with the suffix and already hold the key. Keys that are
                // missing are not added.
                if (section.size() <= suffix.size() ||
                    section.compare(section.size() - suffix.size(), suffix.size(), suffix) != 0 ||
                    !ini.ValueExists(section, path.Key))
                    continue;
                const std::string value = ini.ReadString(section, path.Key, "");
                const std::string absolute = AbsolutePaths(setup_.ProgramFolder, path.Key, value);
                // Values that are already absolute are neither written again nor logged.
                if (absolute == value) continue;
                (void)ini.WriteString(section, path.Key, absolute);
                changed.emplace_back("[" + section + "] " + path.Key, absolute);
            }
        }
        if (!batch.End()) {
            Append(Text("ExportError") + " " + Q(exported));
            return;
        }
    }
    for (const auto& [where, value] : changed)
        Append(Text("ExportAbsolute") + " " + Q(where) + " = " + Q(value));
}

void TfrmExportToRegistry::btnExportClick() {
    // The log is cleared on each click. The service target is copied so that the folder typed in
    // the box applies to this export only.
    MmInfo->clear();
    TServiceTarget service = setup_.Service;
    service.Folder = Directory().toStdString();
    const int state = QueryServiceState(service);
    Append(QStringLiteral("Drovix2Service, ") + Text(StateText(state).toLatin1().constData()));
    // An unknown state stops the export before anything is stopped or copied.
    if (state == kServiceUnknown) {
        Message(QMessageBox::Critical, Text("SrvStatusUnknown"));
        return;
    }
    // Any state other than stopped, pending states included, leads to the stop question. A No ends
    // the export with nothing copied.
    if (state != kServiceStopped) {
        if (!Ask(Text("SrvStopService"))) {
            Append(Text("ExitExportToSrv"));
            return;
        }
        Append(Text("SrvStoppingService"));
        if (!StopServiceAndWait(service)) {
            Append(Text("SrvStopError"));
            return;
        }
        Append(Text("SrvStopped"));
    }
    // The folder and file checks come after the stop, so a service may end up stopped even when
    // the export goes no further.
    if (!IsFolder(service.Folder)) {
        Message(QMessageBox::Critical, Text("SrvDirNone"));
        return;
    }
    const std::string folder = LocalDir(service.Folder);
    if (!IsFile(folder + service.BaseName)) {
        Message(QMessageBox::Critical, Text("SrvNone"));
        return;
    }
    const std::string& home = setup_.ProgramFolder;
    // The .ini is copied first and only the copy is rewritten with absolute paths. The desktop's
    // own .ini stays as it was.
    CopyOne(home + setup_.BaseName + ".ini", folder + service.BaseName + ".ini");
    MakePathsAbsolute(folder + service.BaseName + ".ini");
    // All .RegEx files are handled before all .Mem files. Ids with no source file are skipped
    // without a log line.
    for (const char* kind : {".RegEx", ".Mem"}) {
        for (const int id : setup_.FileIds) {
            const std::string source =
                home + setup_.BaseName + kind + std::to_string(id) + ".xml";
            if (IsFile(source))
                CopyOne(source, folder + service.BaseName + kind + std::to_string(id) + ".xml");
        }
    }
    // A No here leaves the service stopped with the new files in place.
    if (!Ask(Text("StartSrvAfterExport"))) {
        Append(Text("SrvStoppedAfterExport"));
        return;
    }
    // The StopStatusServer callback runs before the start. A non-empty report is shown in a
    // message with a Yes button.
    if (setup_.StopStatusServer) {
        const std::string report = setup_.StopStatusServer();
        if (!report.empty()) Message(QMessageBox::Information, Q(report), QMessageBox::Yes);
    }
    Append(Text("StartingSrvAfterExport"));
    // One line reports whether the start succeeded.
    Append(StartServiceAndWait(service) ? Text("SrvStarted") : Text("SrvStartError"));
}
