// Pictures of the desktop's dialogs, opened from the main window the way a user opens them.
// Each area registers its shots in a file of its own (ShotsEntries.cpp, ...):
//
//   static TRegisterShot shot{{"dialog-add-folder.png", [](TMainForm& form) {
//       form.SelectRule(0);
//       form.btnAddInputWin32->click();   // the opener runs the dialog through RunDialog
//   }}};
//
// The dialog is grabbed when it is shown and then closed with "Cancel" (rejected). A Fill that
// opens a dialog from the first one (a nested dialog) makes the nested one the picture.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/MainUnit.h"

struct TDialogShot {
    std::string Picture;                     // file name in the output folder
    std::function<void(TMainForm&)> Open;    // selects what is needed and presses the opener
    std::function<void(QDialog&)> Fill = {}; // optional: types into the dialog before the grab
};

std::vector<TDialogShot>& DialogShots();

struct TRegisterShot {
    explicit TRegisterShot(TDialogShot shot) { DialogShots().push_back(std::move(shot)); }
};
