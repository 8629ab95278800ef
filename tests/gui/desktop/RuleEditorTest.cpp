// The rule editor: every bound control writes its worker field and its key (never while a rule
// is being shown), the display name, visibility rules, address checks, the destination list and
// the folder pickers, and a rule set up through the widgets end to end.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>
#include <atomic>
#include <set>
#include <thread>

#include "DesktopTestSupport.h"
#include "desktop/RadioGroup.h"
#include "desktop/RuleBindings.h"
#include "dialogs/ParamPicker.h"
#include "dialogs/UnitDrovixAdd.h"
#include "dialogs/UnitDrovixAddFtp.h"
#include "engine/UnitDMDrovix.h"
#include "toolkit/Templates.h"

namespace {

class RuleEditorTest : public TDesktopTest {
  protected:
    // The window over engine rule workers.
    TMainForm& MakeRules(int rules) {
        // The rule count is written before the window reads its settings.
        Set("Options", "Qty", std::to_string(rules));
        return MakeForm();
    }
    TDMDrovix& Engine(TMainForm& form, int index) {
        return *form.Host().Workers()[static_cast<size_t>(index)]->DMDrovix();
    }
    std::string Key(const std::string& section, const std::string& key) const {
        return Written()->ReadString(section, key, "<none>");
    }
    // The folder dialog answers with folder and "Add" (or is closed when add is false).
    void AnswerFolder(const std::string& folder, bool add = true) {
        // The reference dynamic_cast throws on any other dialog, failing the test.
        runDialog_ = [folder, add](QDialog& dialog) {
            auto& folderDialog = dynamic_cast<TfrmDrovixAdd&>(dialog);
            folderDialog.edtDirectory->setText(QString::fromStdString(folder));
            (add ? folderDialog.btnAdd : folderDialog.btnClose)->click();
        };
    }
    template <class T>
    T* Control(TMainForm& form, const char* name) {
        // Looks the control up by object name; returns nullptr when none of type T has that name.
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    std::vector<std::string> ListShown(TMainForm& form) {
        std::vector<std::string> entries;
        for (int row = 0; row < form.lbxOutputDestination->count(); ++row)
            entries.push_back(form.lbxOutputDestination->item(row)->text().toStdString());
        return entries;
    }
};

// A value different from the control's current one, set through the control; returns the
// text the key must then hold.
std::string ChangeControl(QWidget* control, const TRuleBinding& binding) {
    // A checkbox is simply toggled.
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        check->setChecked(!check->isChecked());
        return check->isChecked() ? "1" : "0";
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // Picks the last entry, or entry 0 when the last is already chosen, so the index always
        // changes when the box has at least two entries.
        combo->setCurrentIndex(combo->currentIndex() == combo->count() - 1 ? 0
                                                                           : combo->count() - 1);
        return std::to_string(combo->currentIndex());
    }
    if (auto* group = qobject_cast<TRadioGroup*>(control)) {
        // Switches between items 0 and 1.
        group->SetItemIndex(group->ItemIndex() == 1 ? 0 : 1);
        return std::to_string(group->ItemIndex());
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        // Moves to the minimum, or to minimum + 8 when already there. For example, with minimum 0
        // and value 0 the box becomes 8.
        spin->setValue(spin->value() == spin->minimum() ? spin->minimum() + 8 : spin->minimum());
        return std::to_string(spin->value());
    }
    // Any control that matched none of the types above is taken to be a line edit.
    auto* edit = qobject_cast<QLineEdit*>(control);
    std::string text = "v-" + std::string(binding.Key);
    // The later flags win: a binding with both beBoundIp and beHint gets the path.
    if (binding.Effects & beBoundIp) text = "10.1.2.3";
    if (binding.Effects & beHint) text = "/data/" + std::string(binding.Key);
    if (binding.Effects & beMasked)
        edit->setProperty(kStoredTextProperty, QString::fromStdString(text));
    edit->setText(QString::fromStdString(text));
    return text;
}

std::string FieldText(const TRuleSettings& s, const TRuleBinding& binding) {
    // Bool is checked first, then Int; only when both are null is the Text member read.
    if (binding.Bool != nullptr) return s.*binding.Bool ? "1" : "0";
    if (binding.Int != nullptr) return std::to_string(s.*binding.Int);
    return s.*binding.Text;
}

TEST_F(RuleEditorTest, EveryControlSetsItsFieldAndKeyAndShowsItAgain) {
    TMainForm& form = MakeRules(2);
    std::vector<std::string> expected;
    for (const TRuleBinding& binding : RuleBindings()) {
        QWidget* control = Control<QWidget>(form, binding.Control);
        // A binding whose control is missing from the window stops the test, naming that control.
        ASSERT_NE(control, nullptr) << binding.Control;
        const std::string value = ChangeControl(control, binding);
        expected.push_back(value);
        const std::string section = std::string("FrameDrovix1") + binding.Section;
        EXPECT_EQ(FieldText(*Engine(form, 0).Settings(), binding), value) << binding.Control;
        // The key lives in rule 1's section for the binding's part.
        EXPECT_EQ(Key(section, binding.Key), value) << binding.Control;
        // The other rule is untouched.
        EXPECT_EQ(Key(std::string("FrameDrovix2") + binding.Section, binding.Key), "<none>")
            << binding.Control;
    }
    // Shown again after another rule was on show.
    form.lstbxMovingRule->setCurrentRow(1);
    // Moving to rule 1 and back reloads every control from rule 0.
    form.lstbxMovingRule->setCurrentRow(0);
    size_t index = 0;
    for (const TRuleBinding& binding : RuleBindings()) {
        // Relies on RuleBindings() giving the same order as in the first loop.
        const std::string& value = expected[index++];
        QWidget* control = Control<QWidget>(form, binding.Control);
        std::string shown;
        if (auto* check = qobject_cast<QCheckBox*>(control))
            shown = check->isChecked() ? "1" : "0";
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            shown = std::to_string(combo->currentIndex());
        else if (auto* group = qobject_cast<TRadioGroup*>(control))
            shown = std::to_string(group->ItemIndex());
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            shown = std::to_string(spin->value());
        else
            shown = qobject_cast<QLineEdit*>(control)->text().toStdString();
        EXPECT_EQ(shown, value) << binding.Control;
    }
    // FTP client set-ups follow their keys.
    const auto s = Engine(form, 0).Settings();
    // The valid address typed into the bound-address boxes reaches both FTP clients.
    EXPECT_EQ(s->FtpGetClient.BoundIp, "10.1.2.3");
    EXPECT_EQ(s->FtpPutClient.BoundIp, "10.1.2.3");
    EXPECT_EQ(s->FtpGetClient.ConnectTimeoutMs, s->GetConnectTimeout);
    EXPECT_EQ(s->FtpPutClient.Passive, s->PutPassive);
}

TEST_F(RuleEditorTest, SelectingARuleWritesNothingButItsDisplayName) {
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Stabilize", "1"}, {"ReadExt", "*.pdf"}, {"Drovix2Function", "2"}, {"TabId", "3"}})
        Set("FrameDrovix2Input", key, value);
    Set("FrameDrovix2Output", "CryptoEncDec", "1");
    Set("FrameDrovix2Ftp", "GetBoundIP", "300.1.1.1");
    Set("FrameDrovix2Common", "DisplayName", "Second");
    TMainForm& form = MakeRules(2);
    // A snapshot of the whole file, to prove showing a rule writes nothing.
    const std::string before = ReadFile(IniPath());

    form.lstbxMovingRule->setCurrentRow(1);
    EXPECT_EQ(ReadFile(IniPath()), before);
    EXPECT_TRUE(Control<QCheckBox>(form, "cbxStabilizeFile")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(form, "edtInputInclFileFilter")->text(), "*.pdf");
    // The stored TabId picks the input page on show.
    EXPECT_EQ(form.PgCtrlInput->currentIndex(), 3);
    // Function 2 hides the output pages.
    EXPECT_TRUE(form.PgCtrlOutput->isHidden());
    EXPECT_TRUE(Control<QLineEdit>(form, "edtCryptoEncExt")->isHidden());
    EXPECT_EQ(form.edtMovingRuleShortname->text(), "Second");
    // The stored invalid address is used as "0.0.0.0" but not written back.
    EXPECT_EQ(Engine(form, 1).Settings()->GetBoundIP, "0.0.0.0");

    // Returning to rule 1 shows its output pages again.
    form.lstbxMovingRule->setCurrentRow(0);
    EXPECT_FALSE(form.PgCtrlOutput->isHidden());
    // The invalid address stays in the file as written.
    EXPECT_EQ(Key("FrameDrovix2Ftp", "GetBoundIP"), "300.1.1.1");
    EXPECT_EQ(Key("FrameDrovix1Input", "Stabilize"), "<none>");
}

// Scrolling the editor over a list or number box changes nothing; the box takes the wheel
// once the user has put the focus in it.
TEST_F(RuleEditorTest, WheelChangesOnlyTheFocusedBox) {
    TMainForm& form = MakeRules(1);
    // The window is shown and activated so that focus can really move into a box.
    form.show();
    form.activateWindow();
    const std::string before = ReadFile(IniPath());
    auto* cipher = Control<QComboBox>(form, "CmbxCryptoCipherAlg");
    auto* timeout = Control<QSpinBox>(form, "edtInputFtpReadTimeOut");
    ASSERT_NE(cipher, nullptr);
    ASSERT_NE(timeout, nullptr);
    const int cipherBefore = cipher->currentIndex();
    const int timeoutBefore = timeout->value();
    auto wheel = [](QWidget* box) {
        // One wheel notch downwards, over the box's corner.
        QWheelEvent event(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(box, &event);
    };
    for (QWidget* box : {static_cast<QWidget*>(cipher), static_cast<QWidget*>(timeout)}) {
        // StrongFocus means the box is not focused by the wheel alone, so an unfocused box must
        // ignore the wheel.
        EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus) << box->objectName().toStdString();
        wheel(box);
    }
    EXPECT_EQ(cipher->currentIndex(), cipherBefore);
    EXPECT_EQ(timeout->value(), timeoutBefore);
    EXPECT_EQ(ReadFile(IniPath()), before);

    timeout->setFocus();
    // If the box cannot get focus within two seconds, the last check is skipped rather than
    // failed.
    if (PumpUntil([timeout] { return timeout->hasFocus(); }, std::chrono::seconds(2))) {
        wheel(timeout);
        EXPECT_NE(timeout->value(), timeoutBefore);
    }
}

TEST_F(RuleEditorTest, DisplayNameHasNoSemicolonAndAtMostTwentyCharacters) {
    Set("FrameDrovix2Common", "DisplayName", "A name that is much too long");
    // A stored name holding ";" is expected to be cut there when the rule is shown.
    Set("FrameDrovix3Common", "DisplayName", "cut;here");
    TMainForm& form = MakeRules(3);
    QLineEdit* name = form.edtMovingRuleShortname;

    name->setText("a;b");
    // Typed semicolons become commas.
    EXPECT_EQ(name->text(), "a,b");
    EXPECT_EQ(Key("FrameDrovix1Common", "DisplayName"), "a,b");
    EXPECT_EQ(Engine(form, 0).Settings()->DisplayName, "a,b");
    EXPECT_EQ(form.RuleEntry(0), "a,b;4");

    name->setText("12345678901234567890");
    // A 21st character is refused and the 20-character text stays.
    name->setText("123456789012345678901");
    EXPECT_EQ(name->text(), "12345678901234567890");
    EXPECT_EQ(Key("FrameDrovix1Common", "DisplayName"), "12345678901234567890");

    form.lstbxMovingRule->setCurrentRow(1);
    // Selecting the rule writes its corrected name, cut to its first 20 characters.
    EXPECT_EQ(Key("FrameDrovix2Common", "DisplayName"), "A name that is much ");
    form.lstbxMovingRule->setCurrentRow(2);
    EXPECT_EQ(Key("FrameDrovix3Common", "DisplayName"), "cut");
    EXPECT_EQ(form.RuleEntry(2), "cut;4");
}

TEST_F(RuleEditorTest, FunctionCryptoAndBoundAddressBehaviour) {
    TMainForm& form = MakeRules(1);
    auto* function = form.rgpDrovix2Function;
    // Function 2 hides the output pages and shows the delete-only panel.
    function->SetItemIndex(2);
    EXPECT_TRUE(form.PgCtrlOutput->isHidden());
    EXPECT_FALSE(form.pnlDeleteOnly->isHidden());
    function->SetItemIndex(1);
    EXPECT_FALSE(form.PgCtrlOutput->isHidden());

    auto* mode = Control<TRadioGroup>(form, "rgpCryptoEncDec");
    auto* extension = Control<QLineEdit>(form, "edtCryptoEncExt");
    // Mode 1 hides the extension box and its label, and writes no extension key.
    mode->SetItemIndex(1);
    EXPECT_TRUE(extension->isHidden());
    EXPECT_TRUE(form.lblCryptoEncExt->isHidden());
    EXPECT_EQ(Key("FrameDrovix1Output", "CryptoExtention"), "<none>");
    mode->SetItemIndex(0);
    EXPECT_FALSE(extension->isHidden());
    // Leading dots are stripped from the extension.
    extension->setText("..gpg");
    EXPECT_EQ(extension->text(), "gpg");
    EXPECT_EQ(Key("FrameDrovix1Output", "CryptoExtention"), "gpg");

    auto* address = Control<QLineEdit>(form, "edtOutputFtpBoundIP");
    address->setText("10.0.0.300");
    EXPECT_EQ(address->text(), "10.0.0.300");
    EXPECT_EQ(address->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(Key("FrameDrovix1Ftp", "PutBoundIP"), "0.0.0.0");
    EXPECT_EQ(Engine(form, 0).Settings()->FtpPutClient.BoundIp, "0.0.0.0");
    address->setText("192.168.7.1");
    // Green marks a valid address.
    EXPECT_EQ(address->palette().color(QPalette::Text), QColor(0, 128, 0));
    EXPECT_EQ(Key("FrameDrovix1Ftp", "PutBoundIP"), "192.168.7.1");

    auto* option = Control<QLineEdit>(form, "edtOutputWin32SubdirSetup");
    option->setText("%XX");
    EXPECT_EQ(option->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(Key("FrameDrovix1Output", "OutputDirSetup"), "%XX");  // stored all the same
}

TEST_F(RuleEditorTest, RenameListAndFileMemoryOpenAndClose) {
    TMainForm& form = MakeRules(1);
    TDMDrovix& engine = Engine(form, 0);
    auto* rename = Control<QCheckBox>(form, "cbxRenameFiles");
    // Turning renaming on opens the rename list; turning it off closes it.
    rename->setChecked(true);
    EXPECT_TRUE(engine.DmCdsRegEx().Active());
    rename->setChecked(false);
    EXPECT_FALSE(engine.DmCdsRegEx().Active());
    EXPECT_TRUE(fs::exists(engine.Settings()->RenameListFile));  // created empty at closing

    // Turning the file memory on opens its dataset.
    Control<QCheckBox>(form, "cbxFileMemory")->setChecked(true);
    EXPECT_TRUE(engine.DmCdsMem().Active());
    ASSERT_TRUE(engine.EditFileMemory([](TXmlDataset& dataset) { (void)dataset.Append(); }));
    EXPECT_EQ(engine.DmCdsMem().RowCount(), 1u);
    // The clear button empties the live file memory.
    form.btnClearFileMemory->click();
    EXPECT_EQ(engine.DmCdsMem().RowCount(), 0u);
}

TEST_F(RuleEditorTest, EnabledRuleLocksEditingButNotNameAndTabs) {
    TMainForm& form = MakeRules(1);
    // An enabled rule locks the input and output editing, but not the name, the tabs or the enable
    // box itself.
    form.cbxEnableRule->click();
    EXPECT_FALSE(Control<QWidget>(form, "tbshtInput")->isEnabled());
    EXPECT_FALSE(Control<QWidget>(form, "tbshtOutputDestination")->isEnabled());
    EXPECT_FALSE(form.rgpDrovix2Function->isEnabled());
    EXPECT_FALSE(form.btnAddOutputWin32->isEnabled());
    EXPECT_TRUE(form.edtMovingRuleShortname->isEnabled());
    EXPECT_TRUE(form.PgCtrlInput->isEnabled());
    EXPECT_TRUE(form.cbxEnableRule->isEnabled());

    // Tabs and the name still reach the running rule, as whole new settings.
    form.PgCtrlOutput->setCurrentIndex(2);
    EXPECT_EQ(Key("FrameDrovix1Output", "TabId"), "2");
    // A tab change reaches the running rule's settings too.
    EXPECT_EQ(Engine(form, 0).Settings()->OutputTabId, 2);
}

TEST_F(RuleEditorTest, NameChangesReachAReadingPassWhole) {
    TMainForm& form = MakeRules(1);
    TDMDrovix& engine = Engine(form, 0);
    const std::set<std::string> names{"Drovix 1", "first name", "a second, longer one"};
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // Each read takes one settings snapshot. A name outside the set would mean a half-written
    // value was seen.
    std::thread reader([&] {
        while (!stop) {
            const auto s = engine.Settings();
            if (names.count(s->DisplayName) == 0) ++torn;
        }
    });
    for (int round = 0; round < 200; ++round) {
        {
            // Blocking signals keeps the clear from publishing an empty name, which is not in the
            // set.
            const QSignalBlocker blocker(form.edtMovingRuleShortname);
            form.edtMovingRuleShortname->clear();
        }
        // Alternates between the two names, 200 times.
        form.edtMovingRuleShortname->setText(round % 2 ? "first name" : "a second, longer one");
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(RuleEditorTest, DestinationListAddsDeletesAndMoves) {
    TMainForm& form = MakeRules(1);
    const std::string a = (Root() / "A").string(), b = (Root() / "B").string();
    // The trailing separator is dropped: the list shows a, without it.
    AnswerFolder(a + "/");
    form.btnAddOutputWin32->click();
    AnswerFolder(b);
    form.btnAddOutputWin32->click();
    EXPECT_EQ(ListShown(form), (std::vector<std::string>{a, b}));
    // Each entry is followed by ";". WriteDir holds the entry added last.
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), a + ";" + b + ";");
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDir"), b);

    // Same folder in other letter case: refused with the message.
    AnswerFolder((Root() / "a").string());
    // The same folder in another letter case counts as a duplicate.
    form.btnAddOutputWin32->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].second, "Output Directory already in Listbox..");
    EXPECT_EQ(ListShown(form).size(), 2u);

    // Nothing selected: "Del", "Up" and "Down" do nothing.
    form.lbxOutputDestination->setCurrentRow(-1);
    // A snapshot, to prove the three actions with nothing selected write nothing.
    const std::string before = ReadFile(IniPath());
    form.btnOutputDel->click();
    form.UPOD->trigger();
    form.DownOD->trigger();
    EXPECT_EQ(ReadFile(IniPath()), before);

    form.lbxOutputDestination->setCurrentRow(0);
    form.UPOD->trigger();  // first stays first
    EXPECT_EQ(ReadFile(IniPath()), before);
    // Moving the first entry down swaps the two.
    form.DownOD->trigger();
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), b + ";" + a + ";");
    EXPECT_EQ(Engine(form, 0).Settings()->Destinations, (std::vector<std::string>{b, a}));

    // An edit by double click replaces in place, without a duplicate test.
    form.lbxOutputDestination->setCurrentRow(1);
    AnswerFolder(b);
    // Editing in place skips the duplicate test, so b can appear twice.
    form.lbxOutputDestinationDblClick();
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), b + ";" + b + ";");

    form.lbxOutputDestination->setCurrentRow(0);
    form.btnOutputDel->click();
    EXPECT_EQ(ListShown(form), (std::vector<std::string>{b}));
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), b + ";");
}

TEST_F(RuleEditorTest, FtpEntriesForInputAndDestinations) {
    TMainForm& form = MakeRules(1);
    // Sets the output side's passive flag before the FTP dialog is opened.
    Control<QCheckBox>(form, "cbxOutputFtpPassive")->setChecked(true);
    bool passiveOffered = false;
    std::string host = "files.example.org";
    // The handler reads the host from the captured string each time, so changing host changes the
    // next entry.
    runDialog_ = [&](QDialog& dialog) {
        auto& ftp = dynamic_cast<TfrmDrovixAddFtp&>(dialog);
        passiveOffered = ftp.Passive();
        ftp.edtFtpHost->setText(QString::fromStdString(host));
        ftp.edtFtpUsername->setText("scan");
        ftp.edtFtpPassword->setText("p@ss");
        ftp.edtFtpDirectory->setText("in");
        ftp.cbxFtpPassive->setChecked(true);
        ftp.btnFtpAdd->click();
    };
    form.btnAddOutputFtp->click();
    EXPECT_TRUE(passiveOffered);  // the output side's setting
    // The stored entry keeps the password and gets port 21; the list shows it masked.
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), "[FTP]scan:p@ss@files.example.org:21/in;");
    EXPECT_EQ(ListShown(form),
              (std::vector<std::string>{"[FTP]scan:****@files.example.org:21/in"}));
    host = "FILES.example.org";
    // The host differs only in case, so the entry is refused as a duplicate.
    form.btnAddOutputFtp->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].second, "Output Ftp Directory already in Listbox..");
    // PutPassive comes from the output checkbox set at the start.
    EXPECT_EQ(Key("FrameDrovix1Ftp", "PutPassive"), "1");

    // The input takes the entry and the dialog's passive setting.
    form.btnAddInputFtp->click();
    // The input side's passive flag was never set, so the dialog offers false.
    EXPECT_FALSE(passiveOffered);  // the input side's setting
    // The dialog's passive choice is written to GetPassive.
    EXPECT_EQ(Key("FrameDrovix1Input", "ReadDir"), "[FTP]scan:p@ss@FILES.example.org:21/in");
    EXPECT_EQ(Key("FrameDrovix1Ftp", "GetPassive"), "1");
    EXPECT_TRUE(Engine(form, 0).Settings()->FtpGetClient.Passive);
    // Shown like the destination list: without the password.
    EXPECT_EQ(form.edtInput->text(), "[FTP]scan:****@FILES.example.org:21/in");
    EXPECT_EQ(form.edtInput->toolTip(), form.edtInput->text());

    // Opened again the dialog has the whole entry; a new password alone is stored.
    std::string offered;
    runDialog_ = [&](QDialog& dialog) {
        auto& ftp = dynamic_cast<TfrmDrovixAddFtp&>(dialog);
        offered = ftp.edtFtpPassword->text().toStdString();
        // The language file does not name the button back to "Add Ftp".
        EXPECT_EQ(ftp.btnFtpAdd->text(), " Upd. Ftp");
        ftp.edtFtpPassword->setText("new");
        ftp.btnFtpAdd->click();
    };
    form.btnAddInputFtp->click();
    // The dialog opens with the stored, unmasked password.
    EXPECT_EQ(offered, "p@ss");
    EXPECT_EQ(Key("FrameDrovix1Input", "ReadDir"), "[FTP]scan:new@FILES.example.org:21/in");
    EXPECT_EQ(Engine(form, 0).Settings()->ReadDir, "[FTP]scan:new@FILES.example.org:21/in");
    EXPECT_EQ(form.edtInput->text(), "[FTP]scan:****@FILES.example.org:21/in");
    // and after another rule was on show
    form.SelectRule(0);
    EXPECT_EQ(form.edtInput->text(), "[FTP]scan:****@FILES.example.org:21/in");
}

// ";" separates the destination list: a folder or FTP entry holding one is refused with a
// message (and a list read back after a restart has the entries that were added).
TEST_F(RuleEditorTest, DestinationsCannotHoldTheListSeparator) {
    TMainForm& form = MakeRules(1);
    const std::string good = (Root() / "archive").string();
    // A folder holding ";" is refused and nothing is written.
    AnswerFolder((Root() / "arch;ive").string());
    form.btnAddOutputWin32->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].second.find("cannot contain \";\""), std::string::npos);
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), "<none>");

    struct TFtpCase {
        const char* User;
        const char* Password;
        const char* Folder;
        bool Refused;
    };
    // A ";" in the password, the user or the folder is refused; a "|" is accepted.
    for (const TFtpCase c : {TFtpCase{"semi", "a;b", "in", true}, {"se;mi", "ab", "in", true},
                             {"semi", "ab", "i;n", true}, {"semi", "a|b", "in", false}}) {
        messages_.clear();
        // c is captured by reference; it lives through the click that runs this handler.
        runDialog_ = [&c](QDialog& dialog) {
            auto& ftp = dynamic_cast<TfrmDrovixAddFtp&>(dialog);
            ftp.edtFtpHost->setText("h");
            ftp.edtFtpUsername->setText(c.User);
            ftp.edtFtpPassword->setText(c.Password);
            ftp.edtFtpDirectory->setText(c.Folder);
            ftp.btnFtpAdd->click();
            // Saved() is false when the dialog refuses the entry.
            EXPECT_EQ(ftp.Saved(), !c.Refused) << c.User << c.Password << c.Folder;
        };
        form.btnAddOutputFtp->click();
        EXPECT_EQ(messages_.size(), c.Refused ? 1u : 0u) << c.User << c.Password << c.Folder;
    }
    AnswerFolder(good);
    form.btnAddOutputWin32->click();
    const std::string stored = Key("FrameDrovix1Output", "WriteDirList");
    // Only the accepted FTP entry and the good folder were stored, in the order they were added.
    EXPECT_EQ(stored, "[FTP]semi:a|b@h:21/in;" + good + ";");

    // The input is one value, not a list: ";" is kept there.
    AnswerFolder("/data/a;b");
    form.btnAddInputWin32->click();
    EXPECT_EQ(Key("FrameDrovix1Input", "ReadDir"), "/data/a;b");

    // Destroys the window so the next one reads the list back from the file.
    form_.reset();
    TMainForm& again = MakeRules(1);
    EXPECT_EQ(ListShown(again), (std::vector<std::string>{"[FTP]semi:****@h:21/in", good}));
}

// A pasted line break cannot be stored: it is taken out, and box, rule and file agree.
TEST_F(RuleEditorTest, LineBreaksInATextBoxAreTakenOut) {
    TMainForm& form = MakeRules(1);
    auto* box = Control<QLineEdit>(form, "edtInputExclDirFilter");
    // Both "\r\n" and "\n" are taken out.
    box->setText("tmp;\r\nold;\n");
    EXPECT_EQ(box->text(), "tmp;old;");
    EXPECT_EQ(Key("FrameDrovix1Input", "ReadExclDir"), "tmp;old;");
    EXPECT_EQ(Engine(form, 0).Settings()->ReadExclDir, "tmp;old;");
    // The stored text has no break, so the write does not fail.
    EXPECT_FALSE(form.StatusText().contains("Cannot write")) << form.StatusText().toStdString();
}

// The list shows every entry, but no password: the stored entry keeps it.
TEST(ShownDestinationTest, PasswordsAreMasked) {
    // An FTP password is masked up to the last "@", a missing password still shows "****", and an
    // SMTP entry masks its third "|" field unless that field is empty.
    const std::pair<std::string, std::string> cases[] = {
        {"/data/out", "/data/out"},
        {"[FTP]u:p@ss:w@rd@h:21/in", "[FTP]u:****@h:21/in"},
        {"[FTP]u@h:21/", "[FTP]u:****@h:21/"},
        {"[FTPS]u:pw@h:990/in", "[FTPS]u:****@h:990/in"},
        {"[SMTP]mail.example.org|me|secret|25|a@b|c@d||||body|-1|0",
         "[SMTP]mail.example.org|me|****|25|a@b|c@d||||body|-1|0"},
        {"[SMTP]mail.example.org|||25|a@b|c@d||||body|-1|0",
         "[SMTP]mail.example.org|||25|a@b|c@d||||body|-1|0"},
        {"[SMTP]host|user|pw", "[SMTP]host|user|****"},
    };
    for (const auto& [entry, shown] : cases) EXPECT_EQ(ShownDestination(entry), shown) << entry;
}

TEST_F(RuleEditorTest, FolderAndOptionPickers) {
    TMainForm& form = MakeRules(1);
    auto* defaultDir = Control<QLineEdit>(form, "edtInputCmdDefaultDir");
    AnswerFolder("/srv/work");
    Control<QPushButton>(form, "btnInputCmdAddDefaultDir")->click();
    // Picking a folder with Add stores it.
    EXPECT_EQ(Key("FrameDrovix1Input", "InputDefaultDir"), "/srv/work");
    // Closed without "Add": the default folder is emptied.
    AnswerFolder("/srv/other", false);
    Control<QPushButton>(form, "btnInputCmdAddDefaultDir")->click();
    EXPECT_EQ(defaultDir->text(), "");
    EXPECT_EQ(Key("FrameDrovix1Input", "InputDefaultDir"), "");

    // The backup folder keeps its value when the dialog is closed.
    auto* backup = Control<QLineEdit>(form, "EdtInputBkp");
    const QString backupBefore = backup->text();
    // Unlike the default folder box, the backup box keeps its value when the same closing answer
    // is given.
    form.btnInputBkpAddBackup->click();  // runDialog_ still closes without Add
    EXPECT_EQ(backup->text(), backupBefore);

    // Option picker: the chosen token is appended after "\".
    runDialog_ = [](QDialog& dialog) {
        // Row 1 is chosen and saved.
        auto& picker = dynamic_cast<TParamPicker&>(dialog);
        picker.grdParams->setCurrentCell(1, 0);
        picker.btnSave->click();
    };
    auto* option = Control<QLineEdit>(form, "edtOutputWin32SubdirSetup");
    option->setText("%IS");
    form.btnOutputWin32SubdirSetup->click();
    // The token is row 1's text up to its first ";", appended after "\".
    const std::string expected =
        "%IS\\" + DestinationSubDirParams()[1].substr(0, DestinationSubDirParams()[1].find(';'));
    EXPECT_EQ(Key("FrameDrovix1Output", "OutputDirSetup"), expected);
    // Parameter picker: appended without separator.
    Control<QLineEdit>(form, "edtInputCmdParam")->setText("cp ");
    form.btnInputCmdAddCmdParam->click();
    // The command parameter token is added straight after "cp ".
    EXPECT_EQ(Key("FrameDrovix1Input", "InputParameters"),
              "cp " + CommandParams()[1].substr(0, CommandParams()[1].find(';')));
}

// A user's first rule on an empty program folder, made only through the window.
TEST_F(RuleEditorTest, RuleMadeThroughTheWidgetsMovesAFileToBothDestinations) {
    const fs::path in = Root() / "in", one = Root() / "one", two = Root() / "two";
    // Creates the input folder and both destinations.
    for (const fs::path& folder : {in, one, two}) fs::create_directories(folder);
    MakeFileWithText(in / "report.txt", "quarterly");
    // Not matched by "*.txt", so it must stay behind.
    MakeFileWithText(in / "skip.doc", "other");
    TMainForm& form = MakeForm();

    AnswerFolder(in.string());
    form.btnAddInputWin32->click();
    // What the file name filter dialog puts into its box.
    Control<QLineEdit>(form, "edtInputInclFileFilter")->setText("*.txt");
    AnswerFolder(one.string());
    form.btnAddOutputWin32->click();
    AnswerFolder(two.string());
    form.btnAddOutputWin32->click();
    // The detour through copy makes the final move choice a change; the key is expected to hold
    // "0" afterwards.
    form.rgpDrovix2Function->findChildren<QRadioButton*>()[1]->click();  // copy ..
    form.rgpDrovix2Function->findChildren<QRadioButton*>()[0]->click();  // .. then move
    form.cbxEnableRule->click();
    form.btnRunMovingRules->click();

    ASSERT_TRUE(PumpUntil([&] {
        // Waits until both copies exist, the source is gone and no rule is still running.
        return fs::exists(one / "report.txt") && fs::exists(two / "report.txt") &&
               !fs::exists(in / "report.txt") && !form.Host().AnyRuleRunning();
    }));
    EXPECT_EQ(ReadFile(one / "report.txt"), "quarterly");
    EXPECT_EQ(ReadFile(two / "report.txt"), "quarterly");
    EXPECT_TRUE(fs::exists(in / "skip.doc"));

    const auto ini = Written();
    using TKeys = std::vector<std::string>;
    // ReadSection gives the keys in order. Only the keys the user set are written, besides
    // RegExFileId and DisplayName.
    EXPECT_EQ(ini->ReadSection("FrameDrovix1Common"), (TKeys{"RegExFileId", "DisplayName"}));
    EXPECT_EQ(ini->ReadSection("FrameDrovix1Input"),
              (TKeys{"ReadDir", "ReadExt", "Drovix2Function"}));
    EXPECT_EQ(ini->ReadSection("FrameDrovix1Output"),
              (TKeys{"WriteDir", "WriteDirList", "EnaDrovix"}));
    EXPECT_FALSE(ini->SectionExists("FrameDrovix1Ftp"));
    EXPECT_EQ(ini->ReadString("FrameDrovix1Input", "ReadDir", ""), in.string());
    EXPECT_EQ(ini->ReadString("FrameDrovix1Input", "Drovix2Function", ""), "0");
    EXPECT_EQ(ini->ReadString("FrameDrovix1Output", "WriteDirList", ""),
              one.string() + ";" + two.string() + ";");
    EXPECT_EQ(ini->ReadString("FrameDrovix1Output", "EnaDrovix", ""), "1");
    // Every other rule section holds only RegExFileId, and no Input, Output or Ftp section.
    for (int rule = 2; rule <= 20; ++rule) {
        const std::string prefix = "FrameDrovix" + std::to_string(rule);
        EXPECT_EQ(ini->ReadSection(prefix + "Common"), (TKeys{"RegExFileId"})) << rule;
        for (const char* part : {"Input", "Output", "Ftp"})
            EXPECT_FALSE(ini->SectionExists(prefix + part)) << rule;
    }
}

}  // namespace
