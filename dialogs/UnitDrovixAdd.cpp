/*
 * Lets the user type, browse to or drop a folder, and colours the box green or red by whether that
 * folder exists. A single-shot 500 ms timer is restarted on each edit and runs CheckFolder, so the
 * check follows the last keystroke. Absolute resolves relative paths against BaseFolder, both for
 * the check and for the browser's start folder. On Add the text is cleaned, folders holding any of
 * ForbiddenChars are refused, and otherwise saved_ is set from the emptiness rule before
 * accepting.
 */
#include "dialogs/UnitDrovixAdd.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"
#include "dialogs/FtpEntry.h"

namespace {

// Trailing separators removed, repeatedly, after trimming.
QString CleanFolder(const QString& text) {
    QString folder = QString::fromStdString(TrimText(text.toStdString()));
    while (folder.endsWith('\\') || (folder.endsWith('/') && folder.size() > 1)) folder.chop(1);
    return folder;
}

}  // namespace

TfrmDrovixAdd::TfrmDrovixAdd(const QString& initialFolder, bool allowEmpty, QWidget* parent)
    : QDialog(parent), allowEmpty_(allowEmpty) {
    setObjectName(QStringLiteral("frmDrovixAdd"));
    setWindowTitle(QStringLiteral(" Add/Upd Directory (Drag & Drop)"));
    setAcceptDrops(true);

    edtDirectory = new QLineEdit(initialFolder);
    edtDirectory->setObjectName(QStringLiteral("edtDirectory"));
    edtDirectory->setMinimumWidth(380);
    btnBrowse = new QPushButton(QStringLiteral("..."));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setToolTip(QStringLiteral("Select Directory, you can use Drag & Drop"));
    btnBrowse->setMaximumWidth(btnBrowse->sizeHint().height() * 2);
    btnAdd = new QPushButton(QStringLiteral("  &Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setToolTip(QStringLiteral("Add/Update Directory"));
    btnAdd->setDefault(true);
    btnClose = new QPushButton(QStringLiteral(" &Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("Close Add/Update Directory"));

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Select Directory:"));
    title->setObjectName(QStringLiteral("lblSelectDirectory"));
    layout->addWidget(title);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(edtDirectory, 1);
    folderRow->addWidget(btnBrowse);
    layout->addLayout(folderRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    tmrCheck = new QTimer(this);
    tmrCheck->setSingleShot(true);
    tmrCheck->setInterval(500);
    connect(tmrCheck, &QTimer::timeout, this, [this] { CheckFolder(); });
    connect(edtDirectory, &QLineEdit::textChanged, this, [this] { tmrCheck->start(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, windowTitle(), Absolute(edtDirectory->text()));
        if (!chosen.isEmpty()) edtDirectory->setText(QDir::toNativeSeparators(chosen));
    });
    // Starting the timer once here colours the initial folder without waiting for an edit.
    tmrCheck->start();
}

QString TfrmDrovixAdd::Folder() const { return edtDirectory->text(); }

QString TfrmDrovixAdd::Absolute(const QString& folder) const {
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes become "/" first; with BaseFolder "/opt/app", "data\in" gives
    // "/opt/app/data/in", while an empty or absolute path comes back unjoined.
    if (BaseFolder.isEmpty() || path.isEmpty() || QDir::isAbsolutePath(path)) return path;
    return QDir(BaseFolder).filePath(path);
}

void TfrmDrovixAdd::btnAddClick() {
    const QString folder = CleanFolder(edtDirectory->text());
    // The cleaned text is written back so Folder() returns it after the dialog closes.
    edtDirectory->setText(folder);
    for (const QChar c : ForbiddenChars) {
        if (!folder.contains(c)) continue;
        // Stored, the list would split the folder into several entries.
        const QString text = DialogWidgets::Translated(
            Text, "DestinationChars",
            "A destination cannot contain \";\": it separates the entries of the list");
        if (Message)
            Message(text);
        else
            QMessageBox::information(this, windowTitle(), text);
        // On a forbidden character saved_ is left unchanged and the dialog stays open with the box
        // focused.
        edtDirectory->setFocus();
        return;
    }
    // Both outcomes accept: an empty folder without allowEmpty closes the dialog with Saved()
    // false.
    saved_ = !folder.isEmpty() || allowEmpty_;
    accept();
}

void TfrmDrovixAdd::CheckFolder() {
    const QString folder = QString::fromStdString(TrimText(edtDirectory->text().toStdString()));
    // Empty text counts as a missing folder and shows red.
    const bool exists = !folder.isEmpty() && QFileInfo(Absolute(folder)).isDir();
    QPalette palette = edtDirectory->palette();
    palette.setColor(QPalette::Text, exists ? QColor(0, 128, 0) : QColor(Qt::red));
    edtDirectory->setPalette(palette);
}

void TfrmDrovixAdd::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted; whether it names a folder is left to the colour check.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmDrovixAdd::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // Only the first dropped URL is used; a URL that is not a local file yields an empty path.
    edtDirectory->setText(urls.first().toLocalFile());
    event->acceptProposedAction();
}
