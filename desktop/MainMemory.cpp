// The rule editor's openers of the file memory, rename list, rule log and note dialogs, and
// the keys each writes afterwards.
//
// The rename list and the file memory are datasets a running pass also uses. The dialogs work
// on copies: the file memory viewer copies the table while no pass runs (or, during a pass,
// reads the file the last pass wrote); the rename editor copies the list while no pass runs,
// keeps passes from starting while it is open, and puts the edited rows back and saves the
// file before it lets them start again. During a pass the rename editor opens read-only.
#include <QMessageBox>
#include <QPushButton>

#include "desktop/MainUnit.h"
#include "dialogs/FtpEntry.h"
#include "dialogs/LanguageFile.h"
#include "dialogs/UnitFileMem.h"
#include "dialogs/UnitFileMemCfg.h"
#include "dialogs/UnitFileRename.h"
#include "dialogs/UnitInfo.h"
#include "dialogs/UnitLogSetup.h"
#include "engine/RuleSettings.h"
#include "engine/UnitDMDrovix.h"
#include "toolkit/Rename.h"
#include "toolkit/RunTimeLog.h"

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Replaces the rows of a live list by those of the edited copy. Changed rows are written to
// the file at the next save or close.
void PutRowsBack(const TXmlDataset& copy, TXmlDataset& list) {
    list.Clear();
    const std::size_t fields = copy.Fields().size();
    for (std::size_t row = 0; row < copy.RowCount(); ++row) {
        const std::size_t added = list.Append();
        for (std::size_t field = 0; field < fields; ++field)
            list.SetText(added, field, copy.Text(row, field));
    }
}

}  // namespace

void TMainForm::ConnectMemoryDialogs() {
    connect(btnSetupFileMemory, &QPushButton::clicked, this, [this] { btnSetupFileMemoryClick(); });
    connect(btnFileMemoryContent, &QPushButton::clicked, this,
            [this] { btnFileMemoryContentClick(); });
    connect(btnRenameFilterSetup, &QPushButton::clicked, this,
            [this] { btnRenameFilterSetupClick(); });
    connect(btnSetupLog, &QPushButton::clicked, this, [this] { btnSetupLogClick(); });
    connect(btnInfo, &QPushButton::clicked, this, [this] { btnInfoClick(); });
}

void TMainForm::btnSetupFileMemoryClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    TfrmFileMemCfg dialog(engine->Settings()->FMConfig, this);
    RunDialog(dialog);
    const int option = dialog.Option();
    if (dialog.Saved() && option >= 0)
        engine->ChangeSettings([option](TRuleSettings& s) { s.FMConfig = option; });
    // Written whether or not it changed.
    if (!loadingRule_)
        (void)WriteRuleKey("Input", "FMConfig", engine->Settings()->FMConfig);
}

void TMainForm::btnFileMemoryContentClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    std::vector<TFileMemRecord> records;
    QString note;
    if (!engine->EditFileMemory(
            [&records](TXmlDataset& memory) { records = FileMemRecords(memory); })) {
        // A pass is changing the table: show what the last pass wrote, which is whole.
        const auto s = engine->Settings();
        if (s->FileMem)
            records = FileMemRecordsFromFile(s->FileMemFile);
        note = Variables_.Text(QStringLiteral("FileMemLastPass"));
    }
    TfrmFileMem dialog(std::move(records), note, this);
    (void)ApplyLanguageFile(dialog, FromStd(LanguageFileName()));
    RunDialog(dialog);
}

void TMainForm::btnRenameFilterSetupClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    const auto s = engine->Settings();
    if (!s->RenameFiles) {
        ShowMessage(QMessageBox::Information, Variables_.Text(QStringLiteral("EnableRename")));
        return;
    }
    QString sample;
    std::string saveError;
    const auto run = [&](const TXmlDataset& list, bool readOnly) {
        TfrmFileRename dialog(list, FromStd(list.FileName()), readOnly, this);
        (void)ApplyLanguageFile(dialog, FromStd(LanguageFileName()));
        if (readOnly)
            dialog.SetNote(Variables_.Text(QStringLiteral("RenameReadOnly")));
        dialog.RunDialog = [this](QDialog& picker) { RunDialog(picker); };
        dialog.ErrorMessage = [this](const QString& text) {
            ShowMessage(QMessageBox::Critical, text);
        };
        dialog.SetSample(FromStd(s->RegExCheckSubject));
        RunDialog(dialog);
        sample = dialog.Sample();
        return dialog.List().ToXml();
    };
    // No pass starts while the editor holds the list.
    const bool edited = engine->EditRenameList([&](TXmlDataset& list, TRegExEngine&) {
        TXmlDataset copy(RenameListFields());
        copy.OpenInMemory();
        (void)copy.FromXml(run(list, false));
        if (!list.Active())
            return;
        PutRowsBack(copy, list);
        if (!list.Save(&saveError) && saveError.empty())
            saveError = "unknown error";
    });
    // A running pass only reads the list, so a copy taken now is whole; it is not put back.
    if (!edited)
        (void)run(engine->DmCdsRegEx(), true);
    if (!saveError.empty()) {
        const std::string file = engine->DmCdsRegEx().FileName();
        engine->AddLogLine("Cannot save " + file + ": " + saveError);
        ShowMessage(QMessageBox::Critical, Variables_.Text(QStringLiteral("CannotSave")) +
                                               FromStd(file + ": " + saveError));
    }

    const std::string trimmed = TrimText(sample.toStdString());
    engine->ChangeSettings(
        [&trimmed](TRuleSettings& changed) { changed.RegExCheckSubject = trimmed; });
    if (!loadingRule_)
        (void)WriteRuleKey("Input", "RegExCheckSubject", trimmed);
}

void TMainForm::btnSetupLogClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    const auto s = engine->Settings();
    const std::string& folder = host_->Context.ProgramFolder;
    TfrmLogSetup dialog(s->LogSize, FromStd(s->LogName), FromStd(folder), this);
    (void)ApplyLanguageFile(dialog, FromStd(LanguageFileName()));
    RunDialog(dialog);
    if (!dialog.Saved())
        return;

    const int size = dialog.LogSize();
    std::string name = dialog.LogName().toStdString();
    if (LogNameExist(s->DisplayName + " LogSetup: ", s->Debug, s->FileId,
                     host_->Context.LogNameRegistry, RealLogPath(ResolveLocalPath(folder, name)))) {
        name = s->DefaultLogName;
        ShowMessage(QMessageBox::Warning,
                    Variables_.Text(QStringLiteral("LogNameAlreadyExists")) + FromStd(name));
    }
    engine->ChangeSettings([size, &name](TRuleSettings& changed) {
        changed.LogSize = size;
        changed.LogName = name;
    });
    // Off, new limit and file, folder made, on again when the folder is there.
    engine->SetUpRuleLog(*engine->Settings());
    if (loadingRule_)
        return;
    (void)WriteRuleKey("Common", "LogSize", size);
    (void)WriteRuleKey("Common", "LogMaxCnt", engine->Settings()->LogMaxCnt);
    (void)WriteRuleKey("Common", "LogName", name);
}

void TMainForm::btnInfoClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr)
        return;
    const auto s = engine->Settings();
    TfrmInfo dialog(FromStd(s->DisplayName), s->ThreadInfo, this);
    (void)ApplyLanguageFile(dialog, FromStd(LanguageFileName()));
    RunDialog(dialog);
    if (dialog.Saved()) {
        std::vector<std::string> lines = dialog.Lines();
        engine->ChangeSettings(
            [&lines](TRuleSettings& changed) { changed.ThreadInfo = std::move(lines); });
    }
    if (loadingRule_)
        return;
    // Keys of a longer earlier note stay; the count says how many are read.
    const auto note = engine->Settings();
    (void)WriteRuleKey("Common", "ThreadInfoCnt", static_cast<int>(note->ThreadInfo.size()));
    for (std::size_t index = 0; index < note->ThreadInfo.size(); ++index)
        (void)WriteRuleKey("Common", ("ThreadInfo" + std::to_string(index)).c_str(),
                           note->ThreadInfo[index]);
}
