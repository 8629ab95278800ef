/*
 * Lets the user set a rule log's size limit in megabytes and pick its file. The file box is
 * read-only and is filled only through SetLogName, from the constructor or the browse button.
 * SetLogName also colours the box green or red by whether the file's folder exists. Relative names
 * are resolved against the program folder, both for that check and as the browse dialog's start.
 * Save accepts and Close rejects; the caller reads LogSize() and LogName() afterwards.
 */
#include "dialogs/UnitLogSetup.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "dialogs/DialogWidgets.h"

namespace {

using DialogWidgets::Button;
using DialogWidgets::ButtonRow;
using DialogWidgets::Label;
using DialogWidgets::Spin;
using DialogWidgets::WithButton;

}  // namespace

TfrmLogSetup::TfrmLogSetup(int logSizeMBytes, const QString& logName, const QString& programFolder,
                           QWidget* parent)
    : QDialog(parent), programFolder_(programFolder) {
    setObjectName(QStringLiteral("frmLogSetup"));
    setWindowTitle(QStringLiteral(" Log Setup"));

    // Bytes are size x 1048576 in 64 bits; the largest int stays a sane limit there.
    edtLogSize = Spin("edtLogSize", 1, std::numeric_limits<int>::max());
    // Values below 1, such as 0 or -5, start at 1, the spin box's minimum.
    edtLogSize->setValue(logSizeMBytes < 1 ? 1 : logSizeMBytes);
    edtLogName = new QLineEdit;
    edtLogName->setObjectName(QStringLiteral("edtLogName"));
    edtLogName->setReadOnly(true);
    edtLogName->setMinimumWidth(380);
    btnLogName = Button("btnLogName", "...", "Select Log File");
    btnLogName->setAutoDefault(false);
    // Keeps the browse button narrow: it is never wider than twice its own preferred height.
    btnLogName->setMaximumWidth(btnLogName->sizeHint().height() * 2);

    btnSave = Button("btnSave", " &Save", "Save Log Size");
    btnSave->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close Log Setup");
    btnClose->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(Label("lblLogSize", "Logsize (MByte)", edtLogSize), edtLogSize);
    form->addRow(Label("lblLogName", "Logname:", btnLogName), WithButton(edtLogName, btnLogName));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({btnSave, btnClose}));

    setTabOrder(edtLogSize, btnLogName);
    setTabOrder(btnLogName, btnSave);
    setTabOrder(btnSave, btnClose);
    // With click focus only, Tab skips the read-only box, matching the tab order set above.
    edtLogName->setFocusPolicy(Qt::ClickFocus);
    SetLogName(logName);

    connect(btnLogName, &QPushButton::clicked, this, [this] { btnLogNameClick(); });
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

int TfrmLogSetup::LogSize() const {
    return edtLogSize->value();
}

QString TfrmLogSetup::LogName() const {
    return edtLogName->text();
}

bool TfrmLogSetup::FolderExists() const {
    QString name = edtLogName->text().trimmed();
    // Backslashes become slashes so that a name written with them still splits into folders for
    // QDir.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty())
        return false;
    // QFileInfo with a QDir resolves a relative name inside the program folder and ignores that
    // folder for an absolute name. For example, folder "/opt/app" and "logs\rule.log" give
    // "/opt/app/logs/rule.log", so "/opt/app/logs" is the folder checked.
    const QFileInfo file(QDir(programFolder_), name);
    return file.absoluteDir().exists();
}

void TfrmLogSetup::SetLogName(const QString& name) {
    edtLogName->setText(name);
    edtLogName->setToolTip(name);
    QPalette palette = edtLogName->palette();
    palette.setColor(QPalette::Text, FolderExists() ? QColor(0, 128, 0) : QColor(Qt::red));
    edtLogName->setPalette(palette);
}

QString TfrmLogSetup::StartPath() const {
    // A relative name lives in the program folder, as the rule writes it there.
    QString name = edtLogName->text().trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // QDir::filePath returns an absolute name unchanged, so only relative names are placed under
    // the program folder.
    return name.isEmpty() ? programFolder_ : QDir(programFolder_).filePath(name);
}

void TfrmLogSetup::btnLogNameClick() {
    const QString chosen =
        BrowseFile ? BrowseFile(StartPath())
                   : QFileDialog::getSaveFileName(this, windowTitle(), StartPath(),
                                                  QStringLiteral("Log files (*.log)"));
    // An empty choice means the dialog was cancelled, so the current name and its colour stay.
    if (!chosen.isEmpty())
        SetLogName(chosen);
}
