// The rule editor: selecting and showing a rule, the control-to-key handlers, the display
// name, the folder, parameter and option pickers.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "desktop/MainUnit.h"
#include "desktop/RadioGroup.h"
#include "desktop/RuleBindings.h"
#include "desktop/RuleIcons.h"
#include "dialogs/FtpEntry.h"
#include "dialogs/UnitCommandPar.h"
#include "dialogs/UnitDrovixAdd.h"
#include "dialogs/UnitOutputDirSetup.h"
#include "engine/UnitDMDrovix.h"
#include "toolkit/FileOps.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Templates.h"

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }
std::string ToStd(const QString& text) { return text.toStdString(); }

// Text colour of a valid value; ApplyBindingLook uses red for an invalid one.
const QColor kValidColour(0, 128, 0);

// Changes only the Text role of the widget's palette, leaving the other colours as they are.
void SetTextColour(QWidget* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

// Longest display name, in characters; edtMovingRuleShortnameChange cuts anything longer.
constexpr int kDisplayNameLength = 20;

}  // namespace

// Null when there is no worker at selectedRule_ or the worker has no engine; every handler checks
// for this before it uses the engine.
TDMDrovix* TMainForm::SelectedEngine() const {
    TCycleWorker* worker = Worker(selectedRule_);
    return worker != nullptr ? worker->DMDrovix() : nullptr;
}

// Picks the ini write by the type the variant holds: bool, int, or otherwise string. The section
// name comes from RuleSection for the selected rule. A failed write puts the file name in the
// status bar and returns false.
bool TMainForm::WriteRuleKey(const char* section, const char* key, const TRuleKeyValue& value) {
    TIniStore& ini = host_->AppIniCtrl();
    const std::string name = RuleSection(selectedRule_, section);
    bool written = false;
    if (const bool* on = std::get_if<bool>(&value))
        written = ini.WriteBool(name, key, *on);
    else if (const int* number = std::get_if<int>(&value))
        written = ini.WriteInteger(name, key, *number);
    else
        written = ini.WriteString(name, key, std::get<std::string>(value));
    if (!written) SetStatusText("Cannot write " + ini.FileName());
    return written;
}

// --- Selecting and showing a rule ---

void TMainForm::SelectRule(int index) {
    // An index with no worker is ignored and the selection stays as it was.
    TCycleWorker* worker = Worker(index);
    if (worker == nullptr) return;
    selectedRule_ = index;
    {
        // Blocked so that setting the row does not run the list's own selection handler again.
        const QSignalBlocker blocker(lstbxMovingRule);
        lstbxMovingRule->setCurrentRow(index);
    }
    const std::string entry = RuleEntry(index);
    // The display name is the entry text before the first ';', or the whole entry when it has
    // none.
    const std::string name = entry.substr(0, entry.find(';'));
    {
        // The handler runs once below, also when the text stays the same.
        const QSignalBlocker blocker(edtMovingRuleShortname);
        edtMovingRuleShortname->setText(FromStd(name));
    }
    edtMovingRuleShortnameChange();
    ShowRule(index);
    UpdateRunTimeLogPanel(true);
    UpdateThreadView();
}

// loadingRule_ stays true while the controls are filled, so the change handlers this fires still
// update the engine but write no keys. The rule's controls are unlocked only when the worker is
// not enabled, so an enabled rule cannot be edited.
void TMainForm::ShowRule(int index) {
    TCycleWorker* worker = Worker(index);
    if (worker == nullptr) return;
    loadingRule_ = true;
    if (const TDMDrovix* engine = worker->DMDrovix()) {
        const auto s = engine->Settings();
        ShowRunTimeLogMenu();
        PgCtrlInput->setCurrentIndex(s->InputTabId);
        lblInputFtpTempDir->setToolTip(Variables_.Text(QStringLiteral("UniqueFtpExtention")) +
                                       FromStd(s->TempExt));
        PgCtrlOutput->setCurrentIndex(s->OutputTabId);
        RefillDestinations();
        // Every binding is filled from the same snapshot s.
        for (const TRuleBinding& binding : RuleBindings()) ShowBinding(binding, *s);
        ApplyFunctionVisibility();
        ApplyCryptoVisibility();
    }
    cbxEnableRule->setChecked(worker->IsEnabled());
    SetRuleControlsEnabled(!worker->IsEnabled());
    loadingRule_ = false;
}

// The binding's member pointer picks the kind of value: Bool for a check box, Int for a combo box,
// radio group or spin box found by the control's runtime type, and text otherwise. A combo value
// out of range shows no item (-1). A masked text keeps the real value in the stored-text property
// and shows only the masked form; RuleControlChange reads the property back.
void TMainForm::ShowBinding(const TRuleBinding& binding, const TRuleSettings& s) {
    QWidget* control = BindingControl(binding);
    if (control == nullptr) return;
    if (binding.Bool != nullptr) {
        static_cast<QCheckBox*>(control)->setChecked(s.*binding.Bool);
    } else if (binding.Int != nullptr) {
        const int value = s.*binding.Int;
        if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
        else if (auto* group = qobject_cast<TRadioGroup*>(control))
            group->SetItemIndex(value);
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            spin->setValue(value);
    } else if (binding.Effects & beMasked) {
        control->setProperty(kStoredTextProperty, FromStd(s.*binding.Text));
        static_cast<QLineEdit*>(control)->setText(FromStd(ShownDestination(s.*binding.Text)));
    } else {
        static_cast<QLineEdit*>(control)->setText(FromStd(s.*binding.Text));
    }
    // Colours and hints also when the text did not change.
    ApplyBindingLook(binding, control);
}

// Looks up the edtInput binding. Signals are blocked while the masked text is set, and the handler
// is then run once on its own with the stored property. Nothing happens when no binding names
// edtInput.
void TMainForm::SetInputLocation(const std::string& location) {
    for (const TRuleBinding& binding : RuleBindings()) {
        if (std::string_view(binding.Control) != "edtInput") continue;
        edtInput->setProperty(kStoredTextProperty, FromStd(location));
        {
            const QSignalBlocker quiet(edtInput);
            edtInput->setText(FromStd(ShownDestination(location)));
        }
        // Also when only the hidden password changed.
        RuleControlChange(binding);
        return;
    }
}

// Finds the control by object name; null when the window has no child of that name.
QWidget* TMainForm::BindingControl(const TRuleBinding& binding) const {
    return findChild<QWidget*>(QString::fromLatin1(binding.Control));
}

void TMainForm::ConnectBindings() {
    for (const TRuleBinding& binding : RuleBindings()) {
        QWidget* control = BindingControl(binding);
        if (control == nullptr) continue;
        // binding is captured by reference, so the elements RuleBindings returns must outlive the
        // window's connections.
        const auto changed = [this, &binding] { RuleControlChange(binding); };
        // The signal is chosen by the control's runtime type in this order; a control of any other
        // type gets no connection.
        if (auto* check = qobject_cast<QCheckBox*>(control))
            connect(check, &QCheckBox::toggled, this, changed);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        else if (auto* group = qobject_cast<TRadioGroup*>(control))
            connect(group, &TRadioGroup::ItemIndexChanged, this, changed);
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            connect(spin, &QSpinBox::valueChanged, this, changed);
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            connect(edit, &QLineEdit::textChanged, this, changed);
    }
}

// --- The change handler of every bound control ---

void TMainForm::RuleControlChange(const TRuleBinding& binding) {
    // Reads the control into a value of the binding's type, cleans text, hands a changed value to
    // the engine as a new snapshot, then runs the follow-up steps its effect flags ask for and
    // writes the key unless a rule is being shown.
    TDMDrovix* engine = SelectedEngine();
    QWidget* control = BindingControl(binding);
    if (engine == nullptr || control == nullptr) return;

    TRuleKeyValue value;
    if (binding.Bool != nullptr) {
        value = static_cast<QCheckBox*>(control)->isChecked();
    } else if (binding.Int != nullptr) {
        if (auto* combo = qobject_cast<QComboBox*>(control))
            value = combo->currentIndex();
        else if (auto* group = qobject_cast<TRadioGroup*>(control))
            value = group->ItemIndex();
        else
            value = static_cast<QSpinBox*>(control)->value();
        // -1 means no combo item or radio button is chosen; nothing is applied or written.
        if (std::get<int>(value) < 0) return;  // nothing chosen
    } else {
        auto* edit = static_cast<QLineEdit*>(control);
        // A pasted line break cannot be stored in the configuration file: it goes, so the box
        // shows what is stored.
        if (edit->text().contains(QLatin1Char('\n')) || edit->text().contains(QLatin1Char('\r'))) {
            QString cleaned = edit->text();
            cleaned.remove(QLatin1Char('\r'));
            cleaned.remove(QLatin1Char('\n'));
            edit->setText(cleaned);  // runs this handler again with the result
            return;
        }
        // For masked boxes the real value is in the stored-text property, not in the shown text.
        std::string text = (binding.Effects & beMasked)
                               ? ToStd(edit->property(kStoredTextProperty).toString())
                               : ToStd(edit->text());
        if (binding.Effects & beNoDots) {
            std::string trimmed = TrimText(text);
            // Leading dots are removed and the box is set again, so "..tmp" becomes "tmp" and the
            // handler runs once more with the cleaned text.
            if (!trimmed.empty() && trimmed.front() == '.') {
                while (!trimmed.empty() && trimmed.front() == '.') trimmed.erase(0, 1);
                edit->setText(FromStd(trimmed));  // runs this handler again with the result
                return;
            }
        }
        if (binding.Trim) text = TrimText(text);
        // An address that fails the test is used as "0.0.0.0"; the box keeps what was typed.
        if ((binding.Effects & beBoundIp) && IsInvalidIP(TrimText(text)))
            text = "0.0.0.0";
        else if (binding.Effects & beBoundIp)
            text = TrimText(text);
        value = std::move(text);
    }

    // The worker gets the value as a whole new settings snapshot, so a running pass sees
    // either the old or the new one.
    const bool ftpClients = (binding.Effects & beFtpClients) != 0;
    const auto apply = [&binding, &value, ftpClients](TRuleSettings& s) {
        if (binding.Bool != nullptr)
            s.*binding.Bool = std::get<bool>(value);
        else if (binding.Int != nullptr)
            s.*binding.Int = std::get<int>(value);
        else
            s.*binding.Text = std::get<std::string>(value);
        // SetUpFtpClients works on the new snapshot, after the value is in it.
        if (ftpClients) SetUpFtpClients(s);
    };
    const auto current = engine->Settings();
    // Compares with the current snapshot so an unchanged value makes no new snapshot; the
    // follow-up steps and the write still run.
    const bool same =
        binding.Bool != nullptr  ? current.get()->*binding.Bool == std::get<bool>(value)
        : binding.Int != nullptr ? current.get()->*binding.Int == std::get<int>(value)
                                 : current.get()->*binding.Text == std::get<std::string>(value);
    if (!same) engine->ChangeSettings(apply);

    // Read again so the follow-up steps see the new values.
    const auto s = engine->Settings();
    if (binding.Effects & beFileMasks) engine->UpdateFileMasks();
    if (binding.Effects & beDirMasks) engine->UpdateDirMasks();
    if (binding.Effects & beRenameList) {
        (void)engine->EditRenameList([&](TXmlDataset& dataset, TRegExEngine&) {
            // The rename list is opened from its file when renaming is on and closed when it is
            // off; the file memory below works the same way.
            if (s->RenameFiles)
                engine->OpenDataSet(*s, s->RenameListFile, dataset);
            else
                engine->CloseDataSet(dataset);
        });
    }
    if (binding.Effects & beFileMemory) {
        (void)engine->EditFileMemory([&](TXmlDataset& dataset) {
            if (s->FileMem)
                engine->OpenDataSet(*s, s->FileMemFile, dataset);
            else
                engine->CloseDataSet(dataset);
        });
    }
    if (binding.Effects & beFunction) ApplyFunctionVisibility();
    if (binding.Effects & beCryptoMode) ApplyCryptoVisibility();
    ApplyBindingLook(binding, control);

    if (!loadingRule_) (void)WriteRuleKey(binding.Section, binding.Key, value);
}

void TMainForm::ApplyBindingLook(const TRuleBinding& binding, QWidget* control) {
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (edit == nullptr) return;
    const std::string text = ToStd(edit->text());
    if (binding.Effects & beHint) edit->setToolTip(edit->text());
    if (binding.Effects & beBoundIp) {
        const std::string trimmed = TrimText(text);
        const bool valid = !IsInvalidIP(trimmed) || trimmed == "0.0.0.0";
        SetTextColour(edit, valid ? kValidColour : QColor(Qt::red));
    }
    if (binding.Effects & (beBackupOption | beOutputOption)) {
        const TParamList& params =
            (binding.Effects & beBackupOption) ? BackupSubDirParams() : DestinationSubDirParams();
        SetTextColour(edit, CheckSubDirOption(text, params) ? kValidColour : QColor(Qt::red));
    }
}

void TMainForm::ApplyFunctionVisibility() {
    // Choice 2 is the delete-only function: the output pages are hidden and the delete panel is
    // shown in their place.
    const bool deleting = rgpDrovix2Function->ItemIndex() == 2;
    PgCtrlOutput->setVisible(!deleting);
    pnlDeleteOnly->setVisible(deleting);
}

void TMainForm::ApplyCryptoVisibility() {
    auto* group = findChild<TRadioGroup*>(QStringLiteral("rgpCryptoEncDec"));
    // A missing group counts as encrypting, so the extension controls stay visible.
    const bool encrypting = group == nullptr || group->ItemIndex() != 1;
    lblCryptoEncExt->setVisible(encrypting);
    lblCryptoEncExtDot->setVisible(encrypting);
    findChild<QLineEdit*>(QStringLiteral("edtCryptoEncExt"))->setVisible(encrypting);
}

void TMainForm::SetRuleControlsEnabled(bool enabled) {
    // The pages' scroll bars stay usable.
    for (QWidget* page : editorPages_) page->setEnabled(enabled);
    for (QWidget* control : std::initializer_list<QWidget*>{cbxLoadBalanced, cbxOutputDebug,
                                                            cmbxThreadPriority, rgpDrovix2Function,
                                                            btnTimeSchedule, btnEventManager})
        control->setEnabled(enabled);
    // The lock label shows exactly when the controls are disabled.
    lblRuleLocked->setVisible(!enabled);
}

// Stores the shown tab of the input or output pages in the settings only when it differs; the key
// is written unless a rule is being shown.
void TMainForm::TabChange(bool input) {
    TDMDrovix* engine = SelectedEngine();
    if (engine == nullptr) return;
    const int tab = (input ? PgCtrlInput : PgCtrlOutput)->currentIndex();
    const auto s = engine->Settings();
    if ((input ? s->InputTabId : s->OutputTabId) != tab)
        engine->ChangeSettings([input, tab](TRuleSettings& changed) {
            (input ? changed.InputTabId : changed.OutputTabId) = tab;
        });
    if (!loadingRule_) (void)WriteRuleKey(input ? "Input" : "Output", "TabId", tab);
}

// --- Display name ---

void TMainForm::edtMovingRuleShortnameChange() {
    // ';' is replaced by ',' because it separates the name from the icon part of the rule entry.
    // Text longer than 20 characters is cut and the handler returns; the setText call runs it
    // again with the shortened text, so a 25-character name ends as its first 20.
    QString text = edtMovingRuleShortname->text();
    if (text.contains(';')) {
        text.replace(';', ',');
        edtMovingRuleShortname->setText(text);  // runs this handler again
    }
    if (text.size() > kDisplayNameLength) {
        edtMovingRuleShortname->setText(text.left(kDisplayNameLength));
        return;
    }
    TCycleWorker* worker = Worker(selectedRule_);
    if (worker == nullptr) return;
    const std::string name = ToStd(text);
    if (TDMDrovix* engine = worker->DMDrovix())
        engine->ChangeSettings([&name](TRuleSettings& s) { s.DisplayName = name; });
    const std::string entry = RuleEntry(selectedRule_);
    const size_t iconStart = entry.rfind(';');
    // Keeps the part after the last ';' of the old entry; an entry without ';' becomes the name
    // followed by ";".
    SetRuleEntry(selectedRule_,
                 name + ";" + (iconStart == std::string::npos ? "" : entry.substr(iconStart + 1)));
    lblRuleName->setText(text);
    (void)WriteRuleKey("Common", "DisplayName", name);
}

// --- Pickers ---

void TMainForm::RunDialog(QDialog& dialog) {
    // options_.RunDialog, when set, runs the dialog instead of a modal exec.
    if (options_.RunDialog)
        options_.RunDialog(dialog);
    else
        dialog.exec();
}

// With allowEmpty the box follows the dialog even when it is closed without Add, which empties it;
// otherwise only a saved choice changes the box.
void TMainForm::PickFolder(QLineEdit* box, const QString& initial, bool allowEmpty) {
    TfrmDrovixAdd dialog(initial, allowEmpty, this);
    PrepareEntryDialog(dialog, false);
    RunDialog(dialog);
    if (allowEmpty) {
        // Closing without Add also empties the box.
        box->setText(dialog.Saved() ? dialog.Folder() : QString());
        return;
    }
    if (dialog.Saved()) box->setText(dialog.Folder());
}

void TMainForm::btnInputFtpTempDirClick() {
    auto* box = findChild<QLineEdit*>(QStringLiteral("edtInputFtpTempDir"));
    const QString current = box->text();
    // An FTP location is not a local folder, so the picker then starts in the temp folder.
    PickFolder(box, IsFtpLocation(current.toStdString()) ? QDir::tempPath() : current,
               false);
}

void TMainForm::btnInputBkpAddBackupClick() {
    auto* box = findChild<QLineEdit*>(QStringLiteral("EdtInputBkp"));
    PickFolder(box, box->text(), false);
}

void TMainForm::btnInputCmdAddDefaultDirClick() {
    auto* box = findChild<QLineEdit*>(QStringLiteral("edtInputCmdDefaultDir"));
    PickFolder(box, box->text(), true);
}

void TMainForm::PickParameter(QLineEdit* box, const QString& caption) {
    TfrmCommandPar dialog(CommandParams(), caption, this);
    RunDialog(dialog);
    // The chosen parameter is added to the end of the box text, not put in its place.
    if (dialog.Saved()) box->setText(box->text() + dialog.Choice());
}

void TMainForm::PickSubDirOption(QLineEdit* box, bool backup) {
    // The backup picker starts empty; the destination pickers start from the box text.
    TfrmOutputDirSetup dialog(backup ? BackupSubDirParams() : DestinationSubDirParams(),
                              backup ? QString() : box->text(), this);
    TranslateDialog(dialog);
    RunDialog(dialog);
    if (!dialog.Saved()) return;
    const QString current = FromStd(TrimText(ToStd(box->text())));
    // The choice is added after a backslash unless the trimmed box is empty, so "Year" plus
    // "Month" gives "Year\Month".
    box->setText(current.isEmpty() ? dialog.Choice() : current + '\\' + dialog.Choice());
}

void TMainForm::ConnectPickers() {
    // Looks up a line edit by object name.
    const auto box = [this](const char* name) {
        return findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    connect(btnInputFtpTempDir, &QPushButton::clicked, this, [this] { btnInputFtpTempDirClick(); });
    connect(btnInputBkpAddBackup, &QPushButton::clicked, this,
            [this] { btnInputBkpAddBackupClick(); });
    connect(btnInputCmdAddDefaultDir, &QPushButton::clicked, this,
            [this] { btnInputCmdAddDefaultDirClick(); });
    connect(btnInputCmdAddAppParam, &QPushButton::clicked, this, [this, box] {
        PickParameter(box("edtInputCmd"), QStringLiteral(" Application Parameters"));
    });
    connect(btnInputCmdAddCmdParam, &QPushButton::clicked, this, [this, box] {
        PickParameter(box("edtInputCmdParam"), QStringLiteral(" Command Parameters"));
    });
    connect(btnInputBkpSubDirSetup, &QPushButton::clicked, this,
            [this, box] { PickSubDirOption(box("edtInputBkpSubDirSetup"), true); });
    connect(btnOutputWin32SubdirSetup, &QPushButton::clicked, this,
            [this, box] { PickSubDirOption(box("edtOutputWin32SubdirSetup"), false); });
    connect(btnOutputFtpSubdirSetup, &QPushButton::clicked, this,
            [this, box] { PickSubDirOption(box("edtOutputFtpSubdirSetup"), false); });
    connect(btnClearFileMemory, &QPushButton::clicked, this, [this] {
        if (TDMDrovix* engine = SelectedEngine())
            (void)engine->EditFileMemory(
                [engine](TXmlDataset& dataset) { engine->EmptyDataSet(dataset); });
    });
    // A double click on these boxes opens their picker.
    for (const char* name : {"edtInputCmd", "edtInputCmdParam", "edtInputBkpSubDirSetup",
                             "edtOutputWin32SubdirSetup", "edtOutputFtpSubdirSetup"})
        box(name)->installEventFilter(this);
}

// A double click on an enabled watched box opens its picker: the two command boxes get the
// parameter picker and every other watched box the sub-folder picker. The event is consumed; a
// disabled box, as in a locked rule, passes the click on.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit != nullptr && edit->isEnabled()) {
            const QString name = edit->objectName();
            if (name == QStringLiteral("edtInputCmd"))
                PickParameter(edit, QStringLiteral(" Application Parameters"));
            else if (name == QStringLiteral("edtInputCmdParam"))
                PickParameter(edit, QStringLiteral(" Command Parameters"));
            else
                PickSubDirOption(edit, name == QStringLiteral("edtInputBkpSubDirSetup"));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
