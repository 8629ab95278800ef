/*
 * A parameter picker for a sub-directory option, with directory-option captions, that shows the
 * current option above the list when there is one.
 */
#include "dialogs/UnitOutputDirSetup.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmOutputDirSetup::TfrmOutputDirSetup(const std::vector<std::string>& params,
                                       const QString& currentOption, QWidget* parent)
    : TParamPicker(params, QStringLiteral(" Directory Options"), QStringLiteral(" &Save"),
                   QStringLiteral("Save Directory Options"),
                   QStringLiteral("Close Directory Options"), parent) {
    setObjectName(QStringLiteral("frmOutputDirSetup"));
    if (!currentOption.isEmpty()) {
        auto* current = new QLabel(QStringLiteral("Current option: ") + currentOption);
        current->setObjectName(QStringLiteral("lblCurrentOption"));
        current->setTextFormat(Qt::PlainText);
        // The static_cast needs the picker's top-level layout to be a QVBoxLayout; index 0 puts
        // the label above everything else.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, current);
    }
}
