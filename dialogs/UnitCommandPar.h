// TfrmCommandPar: picks a placeholder for a command, mail or replacement text.
#pragma once

#include "dialogs/ParamPicker.h"

class TfrmCommandPar : public TParamPicker {
    Q_OBJECT
  public:
    // caption: " Application Parameters", " Command Parameters" or " Replacement Parameters".
    TfrmCommandPar(const std::vector<std::string>& params,
                   const QString& caption = QStringLiteral(" Command Parameters"),
                   QWidget* parent = nullptr);
};
