// The language list: applying a language file to the window and its dialogs.
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <filesystem>

#include "InstallDirs.h"
#include "desktop/MainColumns.h"
#include "desktop/MainUnit.h"
#include "dialogs/LanguageFile.h"

std::string TMainForm::FindLanguageFile(const QString& language) const {
    const std::string leaf = language.toStdString() + ".xml";
    const std::string inProgramFolder = host_->Context.ProgramFolder + leaf;
    std::vector<std::string> candidates{inProgramFolder};
    // The build puts the files next to the programs; an installed program finds them in its
    // data folder, since its program folder is each user's own.
    std::string executableFolder =
        std::filesystem::path(options_.ExecutablePath).parent_path().string() + '/';
    candidates.push_back(executableFolder + leaf);
    for (const std::string_view installed : kInstalledProgramFolders)
        if (executableFolder == installed)
            candidates.push_back(std::string(kInstalledLanguageFolder) + leaf);
    std::error_code ec;
    for (const std::string& candidate : candidates)
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    return inProgramFolder;
}

void TMainForm::ApplyLanguage() {
    languageFileName_ = FindLanguageFile(cmbxLanguage->currentText());
    const QString fileName = QString::fromStdString(languageFileName_);
    if (!QFileInfo::exists(fileName)) {
        ShowMessage(QMessageBox::Critical,
                    QStringLiteral("Language File ") + fileName + QStringLiteral(" not available"));
        return;
    }
    // The file replaces these lists' items, and the title carries the base name and version.
    const QString title = windowTitle();
    QComboBox* lists[] = {cmbxThreadPriority,
                          findChild<QComboBox*>(QStringLiteral("cmbxInputBkpOption")),
                          findChild<QComboBox*>(QStringLiteral("cbxInputCmdShowWindow"))};
    int selected[3] = {-1, -1, -1};
    for (int index = 0; index < 3; ++index)
        if (lists[index] != nullptr)
            selected[index] = lists[index]->currentIndex();

    // The file names the menu entry without the number it shows.
    RTLogMaxLines->setTitle(rtLogMaxLinesCaption_);
    (void)ApplyLanguageFile(*this, fileName);
    rtLogMaxLinesCaption_ = RTLogMaxLines->title();
    QHash<QString, QString> texts;
    if (ReadLanguageTexts(fileName, texts))
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            Variables_.Replace(it.key(), it.value());

    setWindowTitle(title);
    FitFilterButtons();
    FitMainColumns(*this);
    // Texts the window set from the translation table follow the new language at once.
    if (windowCreated_ && !shutDown_) {
        const QString caption = Variables_.Text(scanning_ ? QStringLiteral("StopScanTxt")
                                                          : QStringLiteral("StartScanTxt"));
        btnScan->setText(caption);
        StartStop1->setText(caption);
        UpdateThreadView();
    }
    for (int index = 0; index < 3; ++index)
        if (lists[index] != nullptr)
            lists[index]->setCurrentIndex(selected[index]);
    ShowRunTimeLogMenu();
}

void TMainForm::TranslateDialog(QWidget& dialog) const {
    // A missing file leaves the dialog's built-in texts, without a message.
    (void)ApplyLanguageFile(dialog, QString::fromStdString(languageFileName_));
}
