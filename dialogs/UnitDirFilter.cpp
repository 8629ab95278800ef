/*
 * Specializes the name-filter dialog for directory masks. It supplies the widget names and texts,
 * strips characters a directory name cannot contain from the sample name, and tests that name with
 * CheckDirMasks.
 */
#include "dialogs/UnitDirFilter.h"

#include <QLineEdit>

#include "dialogs/DialogWidgets.h"

namespace {

constexpr TNameFilterForm kDirForm{
    .FormName = "frmDirFilter",
    .Caption = " Directory Filter",
    .FilterBox = "edtDirFilter",
    .List = "LBDirFilter",
    .CheckBox = "edtCheckDir",
    .Heading = "Directory Filter",
    .CheckLabel = "Check Directory",
    .CheckHint = "Directory to check with Filter List",
    .SaveHint = "Save Directory Filter",
    .CloseHint = "Close Directory Filter",
};

const QString kForbidden = QStringLiteral("\\/:*?\"<>|");

}  // namespace

TfrmDirFilter::TfrmDirFilter(QWidget* parent) : TNameFilterDialog(kDirForm, parent) {}

void TfrmDirFilter::CheckBoxChanged() {
    QString text = edtCheck->text();
    int cursor = edtCheck->cursorPosition();
    for (const QChar forbidden : kForbidden) {
        if (!text.contains(forbidden))
            continue;
        ShowMessage(DialogWidgets::Translated(
            Text, "DirNameChars",
            "A directory name cannot contain any of the following characters: \\ / : ? \" < > |"));
        // For each forbidden character found, the message is shown and the cursor moves left by
        // that character's count before it: "a/b|c" with the cursor at 5 gives 4 after "/", then 3
        // after "|", leaving "abc".
        cursor -= static_cast<int>(text.left(cursor).count(forbidden));
        text.remove(forbidden);
    }
    if (text != edtCheck->text()) {
        // Blocking the box's signals keeps the rewrite from emitting textChanged and running this
        // handler again.
        const QSignalBlocker blocker(edtCheck);
        edtCheck->setText(text);
        edtCheck->setCursorPosition(cursor);
    }
    Check();
}

bool TfrmDirFilter::MatchesMasks(const std::string& name) const {
    return CheckDirMasks(TraceTag, Debug, name, nullptr, Masks());
}
