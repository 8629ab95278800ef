/*
 * Shows a rule's note in a plain-text memo and hands it back line by line. The constructor joins
 * the given lines with line breaks, or puts an invitation in the memo when there are none. Save,
 * its shortcut and Close only accept or reject, and the caller reads Saved() and Lines()
 * afterwards.
 */
#include "dialogs/UnitInfo.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"

TfrmInfo::TfrmInfo(const QString& displayName, const std::vector<std::string>& lines,
                   QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral(" Drovix2: '") + displayName + QStringLiteral("' Info"));

    mmInfo = new QPlainTextEdit;
    mmInfo->setObjectName(QStringLiteral("mmInfo"));
    mmInfo->setTabChangesFocus(true);  // Tab reaches the buttons
    if (lines.empty()) {
        mmInfo->setPlainText(
            QStringLiteral("Enter your information about this moving rule here.."));
    } else {
        QStringList text;
        for (const std::string& line : lines)
            text << QString::fromStdString(line);
        mmInfo->setPlainText(text.join(QLatin1Char('\n')));
    }

    btnSave = DialogWidgets::Button("btnSave", " Save", "Save Info");
    btnClose = DialogWidgets::Button("btnClose", " &Close", "Close Info");
    // Enter belongs to the memo; Ctrl+S saves from anywhere.
    btnSave->setAutoDefault(false);
    btnClose->setAutoDefault(false);
    // QKeySequence::Save is the platform's standard save key, and activating it accepts the dialog
    // just as the button does.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmInfo, 1);
    layout->addLayout(DialogWidgets::ButtonRow({btnSave, btnClose}));
    resize(480, 320);

    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(saveKey, &QShortcut::activated, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

std::vector<std::string> TfrmInfo::Lines() const {
    QString text = mmInfo->toPlainText();
    std::vector<std::string> lines;
    if (text.isEmpty())
        return lines;
    // Only one final line break is dropped: "a\nb\n" gives {"a", "b"}, while "a\n\n" keeps a
    // trailing empty line, {"a", ""}.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}
