// The input and destination dialogs.
#include <QPushButton>

#include "DialogShots.h"

namespace {

// Registered during static initialisation into DialogShots(); main only runs a shot when no
// PICTURE is given or its file name is listed.
TRegisterShot addFolder{{"dialog-add-folder.png", [](TMainForm& form) {
    form.SelectRule(0);
    form.btnAddInputWin32->click();
}}};

TRegisterShot addFtp{{"dialog-add-ftp.png", [](TMainForm& form) {
    form.SelectRule(0);
    form.btnAddInputFtp->click();
}}};

}  // namespace
