// The about box: program file name, purpose and version.
#pragma once

#include <QDialog>

class TAboutBox : public QDialog {
public:
    TAboutBox(const QString& programFileName, const QString& versionText, QWidget* parent = nullptr);
};
