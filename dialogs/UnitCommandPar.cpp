/*
 * Sets up the parameter picker with the captions and tool tips for adding a command parameter, and
 * names the dialog.
 */
#include "dialogs/UnitCommandPar.h"

TfrmCommandPar::TfrmCommandPar(const std::vector<std::string>& params, const QString& caption,
                               QWidget* parent)
    : TParamPicker(params, caption, QStringLiteral(" Add"), QStringLiteral("Add Command Parameter"),
                   QStringLiteral("Close Command Parameters"), parent) {
    setObjectName(QStringLiteral("frmCommandPar"));
}
