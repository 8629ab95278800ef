#include "dialogs/LanguageFile.h"

#include <QWidget>

bool ApplyLanguageFile(QWidget& form, const QString& fileName) {
    (void)form;
    (void)fileName;
    return false;
}
