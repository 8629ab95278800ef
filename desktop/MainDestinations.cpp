// The rule's input location and its destination list: add, update, delete and reorder.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "desktop/MainUnit.h"
#include "dialogs/FtpEntry.h"
#include "dialogs/UnitDrovixAdd.h"
#include "dialogs/UnitDrovixAddFtp.h"
#include "engine/UnitDMDrovix.h"
#include "platform/TextCase.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Mail.h"

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// A plain FTP entry, its tag in any letter case ("[FTPS]" has no dialog of its own yet).
bool IsFtpEntry(const std::string& entry) { return SameText(entry.substr(0, 5), "[FTP]"); }

}  // namespace

// Returns the text the list shows for a stored entry: FTP locations go through MaskFtpLocation,
// SMTP entries get their third bar-separated field replaced by four stars, and anything else is
// shown as stored. For example "[SMTP]mail|me|secret|x" becomes "[SMTP]mail|me|****|x". An SMTP
// entry with fewer than two bars is returned unchanged.
std::string ShownDestination(const std::string& entry) {
    if (IsFtpLocation(entry)) return MaskFtpLocation(entry);  // "[FTPS]" too
    if (entry.rfind(kSmtpEntryTag, 0) != 0) return entry;
    // "[SMTP]host|user|password|...": only the third field changes.
    const std::size_t first = entry.find('|');
    // With no first bar, second stays npos and the entry is returned as it is.
    const std::size_t second = first == std::string::npos ? first : entry.find('|', first + 1);
    if (second == std::string::npos) return entry;
    const std::size_t third = entry.find('|', second + 1);
    const std::size_t end = third == std::string::npos ? entry.size() : third;
    if (end == second + 1) return entry;  // no password
    return entry.substr(0, second + 1) + "****" + entry.substr(end);
}

namespace {

// Every entry is followed by ';', so {"a", "b"} gives "a;b;" and an empty list gives "". This is
// why destination dialogs forbid ';' in their text.
std::string JoinDestinations(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + ";";
    return text;
}

}  // namespace

// Connects the dialog's text lookup and messages to the window. Only destinations forbid ';',
// because they are joined with it into WriteDirList; the input location is stored on its own.
void TMainForm::PrepareEntryDialog(TfrmDrovixAdd& dialog, bool destination) {
    TranslateDialog(dialog);
    dialog.BaseFolder = FromStd(host_->Context.ProgramFolder);
    dialog.Text = [this](const QString& key) { return Variables_.Text(key); };
    dialog.Message = [this](const QString& text) { ShowMessage(QMessageBox::Information, text); };
    if (destination) dialog.ForbiddenChars = QStringLiteral(";");
}

// The FTP variant sets no base folder; everything else matches the folder variant.
void TMainForm::PrepareEntryDialog(TfrmDrovixAddFtp& dialog, bool destination) {
    TranslateDialog(dialog);
    dialog.Text = [this](const QString& key) { return Variables_.Text(key); };
    dialog.Message = [this](const QString& text) { ShowMessage(QMessageBox::Information, text); };
    if (destination) dialog.ForbiddenChars = QStringLiteral(";");
}

// Rebuilds the list from the engine's stored Destinations, one row per entry in the same order, so
// a row number is also an index into Destinations. The old row is restored only if it is still in
// range, and the list stays empty when no rule engine is selected.
void TMainForm::RefillDestinations() {
    const int row = lbxOutputDestination->currentRow();
    lbxOutputDestination->clear();
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    for (const std::string& entry : engine->Settings()->Destinations)
        lbxOutputDestination->addItem(FromStd(ShownDestination(entry)));
    if (row >= 0 && row < lbxOutputDestination->count()) lbxOutputDestination->setCurrentRow(row);
}

// The joined string and the vector change in one ChangeSettings call so they always match. The
// lambda moves entries, leaving the caller's vector empty afterwards; the list is then rebuilt and
// the key written.
void TMainForm::SetDestinations(std::vector<std::string> entries) {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    engine->ChangeSettings([&entries](TRuleSettings& s) {
        s.WriteDirList = JoinDestinations(entries);
        s.Destinations = std::move(entries);
    });
    RefillDestinations();
    StoreDestinationList();
}

// Nothing is written while a rule is being shown, so filling the controls does not write back what
// was just read.
void TMainForm::StoreDestinationList() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr || loadingRule_) return;
    (void)WriteRuleKey("Output", "WriteDirList", engine->Settings()->WriteDirList);
}

// Compares whole stored entries after LowerCase, so "C:\Out" and "c:\out" count as the same; the
// masked text shown in the list plays no part.
bool TMainForm::DestinationListed(const std::string& entry) const {
    const TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return false;
    const std::string wanted = LowerCase(entry);
    for (const std::string& listed : engine->Settings()->Destinations)
        if (LowerCase(listed) == wanted) return true;
    return false;
}

// --- Input ---

void TMainForm::btnAddInputWin32Click() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    const std::string current = engine->Settings()->ReadDir;
    // An FTP input location cannot seed a folder picker, so the dialog then starts in the temp
    // folder.
    TfrmDrovixAdd dialog(IsFtpEntry(current) ? QDir::tempPath() : FromStd(current), false, this);
    PrepareEntryDialog(dialog, false);
    RunDialog(dialog);
    if (dialog.Saved()) SetInputLocation(dialog.Folder().toStdString());
}

void TMainForm::btnAddInputFtpClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    const auto s = engine->Settings();
    TfrmDrovixAddFtp dialog(this);
    PrepareEntryDialog(dialog, false);
    dialog.SetPassive(s->GetPassive);
    dialog.SetConnectTimeout(s->GetConnectTimeout);
    // An existing FTP input is loaded for editing; a folder input opens an empty FTP dialog.
    if (IsFtpEntry(s->ReadDir)) dialog.SetEntry(s->ReadDir);
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    SetInputLocation(dialog.Entry());
    // The passive choice made in the dialog is copied into the rule's passive check box.
    findChild<QCheckBox*>(QStringLiteral("cbxInputFtpPassive"))->setChecked(dialog.Passive());
}

// --- Destinations ---

void TMainForm::btnAddOutputWin32Click() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    // Starts in WriteDir, the folder added last.
    TfrmDrovixAdd dialog(FromStd(engine->Settings()->WriteDir), false, this);
    PrepareEntryDialog(dialog, true);
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    const std::string folder = dialog.Folder().toStdString();
    // The duplicate check comes before any change, so a rejected folder leaves WriteDir as it was.
    if (DestinationListed(folder)) {
        ShowMessage(QMessageBox::Information, Variables_.Text(QStringLiteral("Win32InListBox")));
        return;
    }
    // The copy is taken before WriteDir changes; SetDestinations then stores the extended list.
    std::vector<std::string> entries = engine->Settings()->Destinations;
    entries.push_back(folder);
    // WriteDir is saved as the starting folder for the next add.
    engine->ChangeSettings([&folder](TRuleSettings& s) { s.WriteDir = folder; });
    (void)WriteRuleKey("Output", "WriteDir", folder);
    SetDestinations(std::move(entries));
}

void TMainForm::btnAddOutputFtpClick() {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    // Snapshot from before the dialog; the new list is built from it.
    const auto s = engine->Settings();
    TfrmDrovixAddFtp dialog(this);
    PrepareEntryDialog(dialog, true);
    dialog.SetPassive(s->PutPassive);
    dialog.SetConnectTimeout(s->PutConnectTimeout);
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    if (DestinationListed(dialog.Entry())) {
        ShowMessage(QMessageBox::Information, Variables_.Text(QStringLiteral("FtpInListBox")));
        return;
    }
    std::vector<std::string> entries = s->Destinations;
    entries.push_back(dialog.Entry());
    SetDestinations(std::move(entries));
}

// Edits a copy of the entry at the current row and opens the dialog that fits its tag: plain FTP,
// SMTP, or a folder for anything else. The row is checked against the stored list before indexing.
// A cancelled dialog leaves the entry as it was, but SetDestinations still rewrites the list and
// the key.
void TMainForm::lbxOutputDestinationDblClick() {
    TDMDrovix* engine = SelectedEngine();
    const int row = lbxOutputDestination->currentRow();
    if (engine == nullptr || row < 0) return;
    const auto s = engine->Settings();
    if (row >= static_cast<int>(s->Destinations.size())) return;
    std::vector<std::string> entries = s->Destinations;
    std::string& entry = entries[static_cast<size_t>(row)];
    if (IsFtpEntry(entry)) {
        TfrmDrovixAddFtp dialog(this);
        PrepareEntryDialog(dialog, true);
        dialog.SetPassive(s->PutPassive);
        dialog.SetConnectTimeout(s->PutConnectTimeout);
        dialog.SetEntry(entry);
        RunDialog(dialog);
        if (dialog.Saved()) entry = dialog.Entry();
    } else if (entry.rfind("[SMTP]", 0) == 0) {
        (void)EditMailDestination(entry);
    } else {
        TfrmDrovixAdd dialog(FromStd(entry), false, this);
        PrepareEntryDialog(dialog, true);
        RunDialog(dialog);
        if (dialog.Saved()) entry = dialog.Folder().toStdString();
    }
    SetDestinations(std::move(entries));
}

// Removes the current entry. The refill keeps the same row number, so the entry after it becomes
// selected, or none when the last one was removed.
void TMainForm::btnOutputDelClick() {
    TDMDrovix* engine = SelectedEngine();
    const int row = lbxOutputDestination->currentRow();
    if (engine == nullptr || row < 0) return;
    std::vector<std::string> entries = engine->Settings()->Destinations;
    if (row >= static_cast<int>(entries.size())) return;
    entries.erase(entries.begin() + row);
    SetDestinations(std::move(entries));
}

// step is -1 to move up and 1 to move down. A move past either end does nothing, for example
// moving row 0 up. The selection is set after SetDestinations, because the refill restores the old
// row and the selection must follow the moved entry.
void TMainForm::MoveDestination(int step) {
    TDMDrovix* engine = SelectedEngine();
    const int row = lbxOutputDestination->currentRow();
    if (engine == nullptr || row < 0) return;
    std::vector<std::string> entries = engine->Settings()->Destinations;
    const int target = row + step;
    if (target < 0 || target >= static_cast<int>(entries.size())) return;
    std::swap(entries[static_cast<size_t>(row)], entries[static_cast<size_t>(target)]);
    SetDestinations(std::move(entries));
    lbxOutputDestination->setCurrentRow(target);
}

void TMainForm::ConnectDestinations() {
    connect(btnAddInputWin32, &QPushButton::clicked, this, [this] { btnAddInputWin32Click(); });
    connect(btnAddInputFtp, &QPushButton::clicked, this, [this] { btnAddInputFtpClick(); });
    connect(btnAddOutputWin32, &QPushButton::clicked, this, [this] { btnAddOutputWin32Click(); });
    connect(btnAddOutputFtp, &QPushButton::clicked, this, [this] { btnAddOutputFtpClick(); });
    connect(btnOutputDel, &QPushButton::clicked, this, [this] { btnOutputDelClick(); });
    // The buttons and the menu actions UPOD and DownOD share MoveDestination.
    connect(btnOutputUp, &QPushButton::clicked, this, [this] { MoveDestination(-1); });
    connect(btnOutputDown, &QPushButton::clicked, this, [this] { MoveDestination(1); });
    connect(UPOD, &QAction::triggered, this, [this] { MoveDestination(-1); });
    connect(DownOD, &QAction::triggered, this, [this] { MoveDestination(1); });
    connect(lbxOutputDestination, &QListWidget::itemDoubleClicked, this,
            [this] { lbxOutputDestinationDblClick(); });
    connect(lbxOutputDestination, &QListWidget::currentTextChanged, this,
            [this](const QString& text) {
                // The hint shows the current row's shown text, which is masked for FTP and SMTP
                // entries, or a default text when no row is current.
                lbxOutputDestination->setToolTip(
                    text.isEmpty() ? QStringLiteral("Output Directory List") : text);
            });
    connect(lbxOutputDestination, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                // The click position comes in list coordinates and is mapped to the screen for the
                // menu.
                mnOutputDestination->popup(lbxOutputDestination->mapToGlobal(at));
            });
}
