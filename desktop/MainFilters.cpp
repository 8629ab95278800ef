// The rule editor's filter dialogs: file and directory name masks, file and directory dates,
// file sizes, each include and exclude.
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "desktop/MainUnit.h"
#include "dialogs/LanguageFile.h"
#include "dialogs/UnitDateFilter.h"
#include "dialogs/UnitDirFilter.h"
#include "dialogs/UnitFileFilter.h"
#include "dialogs/UnitSizeFilter.h"
#include "engine/UnitDMDrovix.h"

namespace {

using S = TRuleSettings;

// One row per name filter dialog, read by EditNameFilter.
struct TNameFilterOpener {
    // Chooses TfrmDirFilter when true and TfrmFileFilter when false.
    bool Directory;
    // Translation key for the dialog's window title.
    const char* CaptionKey;
    // Appended to the rule's DisplayName to form the dialog's TraceTag.
    const char* TagSuffix;
    // "*" for the include filters and empty for the exclude ones.
    const char* DefaultMask;
    const char* Box;  // the editor's read-only box; its handler stores the filter key
    // Member of TRuleSettings that holds the filter text shown when the dialog opens.
    std::string S::*Filter;
    // Key in the "Input" section that receives the check text.
    const char* CheckKey;
    std::string S::*CheckText;
};

// The order is fixed because the click handlers pass 0 to 3 as indexes: file include, file
// exclude, directory include, directory exclude.
const TNameFilterOpener kNameFilters[] = {
    {false, "IncludeFilenameFilter", " Setup Include Masks, ", "*", "edtInputInclFileFilter",
     &S::ReadExt, "InclCheckFile", &S::InclCheckFile},
    {false, "ExcludeFilenameFilter", " Setup Exclude Masks, ", "", "edtInputExclFileFilter",
     &S::ReadExcl, "ExclCheckFile", &S::ExclCheckFile},
    {true, "IncludeDirNameFilter", " Setup Include Masks, ", "*", "edtInputInclDirFilter",
     &S::ReadInclDir, "InclCheckDir", &S::InclCheckDir},
    {true, "ExcludeDirNameFilter", " Setup Exclude Masks, ", "", "edtInputExclDirFilter",
     &S::ReadExclDir, "ExclCheckDir", &S::ExclCheckDir},
};

// One row per date filter dialog; KeyPrefix starts each of the eight ini keys that EditDateFilter
// writes.
struct TDateFilterOpener {
    const char* CaptionKey;
    const char* KeyPrefix;
    TDateFilterSetup S::*Filter;
};

// Indexed 0 to 3 by the date filter buttons, in this order.
const TDateFilterOpener kDateFilters[] = {
    {"IncludeFiledateFilter", "InclDTFF", &S::InclDTFF},
    {"ExcludeFiledateFilter", "ExclDTFF", &S::ExclDTFF},
    {"IncludeDirdateFilter", "InclDTDF", &S::InclDTDF},
    {"ExcludeDirdateFilter", "ExclDTDF", &S::ExclDTDF},
};

// One row per size filter dialog, read by EditSizeFilter.
struct TSizeFilterOpener {
    const char* CaptionKey;
    const char* KeyPrefix;
    const char* SmallerSwitchKey;  // the include filter's is stored as "InclFSFFYounger"
    TSizeFilterSetup S::*Filter;
};

// Index 0 is the include filter and index 1 the exclude filter.
const TSizeFilterOpener kSizeFilters[] = {
    {"IncludeFilesizeFilter", "InclFSFF", "InclFSFFYounger", &S::InclFSFF},
    {"ExcludeFilesizeFilter", "ExclFSFF", "ExclFSFFSmaller", &S::ExclFSFF},
};

}  // namespace

void TMainForm::btnIncFileFilterClick() {
    EditNameFilter(0);
}
void TMainForm::btnExclFileFilterClick() {
    EditNameFilter(1);
}
void TMainForm::btnIncDirFilterClick() {
    EditNameFilter(2);
}
void TMainForm::btnExclDirFilterClick() {
    EditNameFilter(3);
}
void TMainForm::btnIncDateFilterClick() {
    EditDateFilter(0);
}
void TMainForm::btnExclDateFilterClick() {
    EditDateFilter(1);
}
void TMainForm::btnIncDirDateFilterClick() {
    EditDateFilter(2);
}
void TMainForm::btnExclDirDateFilterClick() {
    EditDateFilter(3);
}
void TMainForm::btnIncSizeFilterClick() {
    EditSizeFilter(0);
}
void TMainForm::btnExclSizeFilterClick() {
    EditSizeFilter(1);
}

// Pairs each filter button with its handler and connects them all in one loop.
void TMainForm::ConnectFilterDialogs() {
    const std::pair<QPushButton*, void (TMainForm::*)()> openers[] = {
        {btnIncFileFilter, &TMainForm::btnIncFileFilterClick},
        {btnExclFileFilter, &TMainForm::btnExclFileFilterClick},
        {btnIncDirFilter, &TMainForm::btnIncDirFilterClick},
        {btnExclDirFilter, &TMainForm::btnExclDirFilterClick},
        {btnIncDateFilter, &TMainForm::btnIncDateFilterClick},
        {btnExclDateFilter, &TMainForm::btnExclDateFilterClick},
        {btnIncDirDateFilter, &TMainForm::btnIncDirDateFilterClick},
        {btnExclDirDateFilter, &TMainForm::btnExclDirDateFilterClick},
        {btnIncSizeFilter, &TMainForm::btnIncSizeFilterClick},
        {btnExclSizeFilter, &TMainForm::btnExclSizeFilterClick},
    };
    // The init-capture copies the member-function pointer, since a lambda cannot capture a
    // structured binding before C++20.
    for (const auto& [button, handler] : openers)
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { (this->*handler)(); });
}

// Opens the file or directory name filter for row which (0 to 3) of kNameFilters. On save, the
// filter text goes into the editor's box and the check text into the rule. The check key is
// written after every close unless loadingRule_ is set.
void TMainForm::EditNameFilter(int which) {
    const TNameFilterOpener& opener = kNameFilters[which];
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    // The settings are read once, before the dialog runs. The key write at the end calls
    // engine->Settings() again, so it sees any change made on save.
    const auto s = engine->Settings();
    {
        // Held through the common base so both dialog kinds share the setup below. The block ends
        // the dialog's life before the key write.
        std::unique_ptr<TNameFilterDialog> dialog;
        if (opener.Directory)
            dialog = std::make_unique<TfrmDirFilter>(this);
        else
            dialog = std::make_unique<TfrmFileFilter>(this);
        (void)ApplyLanguageFile(*dialog, QString::fromStdString(LanguageFileName()));
        dialog->setWindowTitle(Variables_.Text(QString::fromLatin1(opener.CaptionKey)));
        dialog->Text = [this](const QString& key) { return Variables_.Text(key); };
        if (options_.Message)
            dialog->Message = [this](const QString& text) {
                ShowMessage(QMessageBox::Critical, text);
            };
        dialog->Debug = s->Debug;
        dialog->TraceTag = s->DisplayName + opener.TagSuffix;
        // For row 0, for example, the dialog gets the rule's ReadExt as filter text and "*" as the
        // default mask.
        dialog->SetFilterText(QString::fromStdString(s.get()->*opener.Filter));
        dialog->SetDefaultMask(QString::fromLatin1(opener.DefaultMask));
        dialog->Refresh();
        dialog->SetCheckText(QString::fromStdString(s.get()->*opener.CheckText));

        RunDialog(*dialog);

        if (dialog->Saved()) {
            // The box's handler stores the filter, rebuilds the rule's masks and writes the key.
            findChild<QLineEdit*>(QString::fromLatin1(opener.Box))->setText(dialog->FilterText());
            const std::string check = dialog->CheckText().toStdString();
            // Only the check text is stored here; the filter text reaches the rule through the
            // box's handler.
            engine->ChangeSettings(
                [&opener, &check](TRuleSettings& changed) { changed.*opener.CheckText = check; });
        }
    }
    // Also after "Close": the key then gets the rule's value again.
    if (!loadingRule_)
        (void)WriteRuleKey("Input", opener.CheckKey, engine->Settings().get()->*opener.CheckText);
}

// Opens the date filter for row which of kDateFilters, seeded with the rule's current setup. On
// save it stores the setup in the rule and writes its eight fields under "Input".
void TMainForm::EditDateFilter(int which) {
    const TDateFilterOpener& opener = kDateFilters[which];
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    TfrmDateFilter dialog(this);
    (void)ApplyLanguageFile(dialog, QString::fromStdString(LanguageFileName()));
    dialog.setWindowTitle(Variables_.Text(QString::fromLatin1(opener.CaptionKey)));
    dialog.SetFilter(engine->Settings().get()->*opener.Filter);
    RunDialog(dialog);
    if (!dialog.Saved())
        return;

    const TDateFilterSetup filter = dialog.Filter();
    engine->ChangeSettings([&](TRuleSettings& changed) { changed.*opener.Filter = filter; });
    const std::string prefix = opener.KeyPrefix;
    // Each key is the row's prefix plus the field name; for example, "InclDTFF" and "OlderMinutes"
    // give "InclDTFFOlderMinutes".
    const auto write = [this, &prefix](const char* name, const TRuleKeyValue& value) {
        (void)WriteRuleKey("Input", (prefix + name).c_str(), value);
    };
    write("Older", filter.Older);
    write("OlderMinutes", filter.OlderMinutes);
    write("OlderHours", filter.OlderHours);
    write("OlderDays", filter.OlderDays);
    write("Younger", filter.Younger);
    write("YoungerMinutes", filter.YoungerMinutes);
    write("YoungerHours", filter.YoungerHours);
    write("YoungerDays", filter.YoungerDays);
}

// Opens the size filter for row which of kSizeFilters. On save it stores the filter in the rule
// and writes its eight fields under "Input".
void TMainForm::EditSizeFilter(int which) {
    const TSizeFilterOpener& opener = kSizeFilters[which];
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    TfrmFilesizeFilter dialog(this);
    (void)ApplyLanguageFile(dialog, QString::fromStdString(LanguageFileName()));
    dialog.setWindowTitle(Variables_.Text(QString::fromLatin1(opener.CaptionKey)));
    dialog.SetFilter(engine->Settings().get()->*opener.Filter);
    RunDialog(dialog);
    if (!dialog.Saved())
        return;

    const TSizeFilterSetup filter = dialog.Filter();
    engine->ChangeSettings([&](TRuleSettings& changed) { changed.*opener.Filter = filter; });
    const std::string prefix = opener.KeyPrefix;
    // Takes the full key, since one of the eight keys is not built from the prefix.
    const auto write = [this](const std::string& key, const TRuleKeyValue& value) {
        (void)WriteRuleKey("Input", key.c_str(), value);
    };
    write(prefix + "Larger", filter.Larger);
    write(prefix + "LargerMB", filter.LargerMB);
    write(prefix + "LargerKB", filter.LargerKB);
    write(prefix + "LargerB", filter.LargerB);
    // This key comes whole from SmallerSwitchKey instead of being the prefix plus "Smaller". The
    // other seven keys are built, such as "ExclFSFF" plus "SmallerKB".
    write(opener.SmallerSwitchKey, filter.Smaller);
    write(prefix + "SmallerMB", filter.SmallerMB);
    write(prefix + "SmallerKB", filter.SmallerKB);
    write(prefix + "SmallerB", filter.SmallerB);
}
