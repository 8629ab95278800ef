// The filter dialogs: name mask lists edited entry by entry with the live check of a sample
// name, the directory sample's forbidden characters, and the date and size bounds; each opened
// from the rule editor, writing its keys (and only on "Save").
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "DesktopTestSupport.h"
#include "dialogs/UnitDateFilter.h"
#include "dialogs/UnitDirFilter.h"
#include "dialogs/UnitDrovixAdd.h"
#include "dialogs/UnitFileFilter.h"
#include "dialogs/UnitSizeFilter.h"
#include "engine/UnitDMDrovix.h"

namespace {

// Expected text colours of the sample field: green means the sample passes the current mask list,
// and red means it does not. Colours are compared exactly, so (0, 128, 0) is required, not any
// other green.
const QColor kGreen(0, 128, 0);
const QColor kRed(Qt::red);

// Reads the text colour from the sample field's palette, because that colour is how the dialog
// shows the result of its live check.
QColor CheckColour(const TNameFilterDialog& dialog) {
    return dialog.edtCheck->palette().color(QPalette::Text);
}

// Collects the list box rows in display order, so that a test can compare the parsed entries with
// a plain vector.
std::vector<std::string> Entries(const TNameFilterDialog& dialog) {
    std::vector<std::string> entries;
    for (int row = 0; row < dialog.LBFilter->count(); ++row)
        entries.push_back(dialog.LBFilter->item(row)->text().toStdString());
    return entries;
}

// A dialog as the opener fills it.
void Fill(TNameFilterDialog& dialog, const QString& filter, const QString& defaultMask,
          const QString& check = QString()) {
    // Follows the opener's order: the filter text and the default mask come first, then Refresh
    // builds the list, and the sample comes last. The sample is therefore checked against the list
    // that Refresh built, and the tests expect its colour to be set right after Fill.
    dialog.SetFilterText(filter);
    dialog.SetDefaultMask(defaultMask);
    dialog.Refresh();
    dialog.SetCheckText(check);
}

// Sets both the current row and the selection flag. Del, Up and Down act on a selected entry, and
// with nothing selected Del removes nothing.
void Select(TNameFilterDialog& dialog, int row) {
    dialog.LBFilter->setCurrentRow(row);
    dialog.LBFilter->item(row)->setSelected(true);
}

class NameFilterDialogTest : public TSandboxTest {};

// With an empty list, the default mask decides: "*" lets report.pdf pass, while an empty default
// (the exclude case) passes nothing.
TEST_F(NameFilterDialogTest, EmptyListPassesEverythingOnlyWithTheIncludeDefault) {
    TfrmFileFilter include;
    Fill(include, QString(), QStringLiteral("*"), QStringLiteral("report.pdf"));
    EXPECT_EQ(include.LBFilter->count(), 0);
    EXPECT_EQ(CheckColour(include), kGreen);

    TfrmFileFilter exclude;
    Fill(exclude, QString(), QString(), QStringLiteral("report.pdf"));
    EXPECT_EQ(CheckColour(exclude), kRed);
    // The check follows the filter box as it is typed, and the sample as it is typed.
    exclude.edtFilter->setText(QStringLiteral("*.pdf"));
    EXPECT_EQ(CheckColour(exclude), kGreen);
    // Typed text is kept verbatim, with no ";" appended. Only Add, Del, Up and Down re-join the
    // list with a trailing separator.
    EXPECT_EQ(exclude.FilterText(), "*.pdf");
    exclude.edtCheck->setText(QStringLiteral("report.doc"));
    EXPECT_EQ(CheckColour(exclude), kRed);
}

TEST_F(NameFilterDialogTest, AddRefusesOnlyExactDuplicatesAndDelRejoins) {
    TfrmFileFilter dialog;
    Fill(dialog, QString(), QString(), QStringLiteral("SCAN.PDF"));
    dialog.edtAddFilter->setText(QStringLiteral("*.pdf"));
    dialog.btnAdd->click();
    EXPECT_EQ(CheckColour(dialog), kGreen);  // checked again after the add
    // The same "*.pdf" a second time is an exact duplicate and is refused, so the list keeps one
    // entry.
    dialog.btnAdd->click();
    EXPECT_EQ(Entries(dialog), (std::vector<std::string>{"*.pdf"}));
    // Capitals with blanks around them: trimmed, and a second entry, since the test is exact.
    dialog.edtAddFilter->setText(QStringLiteral("  *.PDF "));
    dialog.btnAdd->click();
    // A blank-only entry trims to nothing and adds no row.
    dialog.edtAddFilter->setText(QStringLiteral("   "));
    dialog.btnAdd->click();
    EXPECT_EQ(Entries(dialog), (std::vector<std::string>{"*.pdf", "*.PDF"}));
    // The re-joined text puts ";" after every entry, so two entries give "*.pdf;*.PDF;", both in
    // FilterText and in the filter box.
    EXPECT_EQ(dialog.FilterText(), "*.pdf;*.PDF;");
    EXPECT_EQ(dialog.edtFilter->text(), "*.pdf;*.PDF;");

    // Nothing selected: nothing removed.
    dialog.btnDel->click();
    EXPECT_EQ(dialog.LBFilter->count(), 2);
    Select(dialog, 0);
    dialog.btnDel->click();
    EXPECT_EQ(dialog.FilterText(), "*.PDF;");
    // "*.PDF" alone still passes SCAN.PDF. Earlier, "*.pdf" alone also passed it, so matching
    // ignores case even though the duplicate test on Add does not.
    EXPECT_EQ(CheckColour(dialog), kGreen);
    Select(dialog, 0);
    dialog.btnDel->click();
    EXPECT_EQ(dialog.FilterText(), "");
    EXPECT_EQ(CheckColour(dialog), kRed);  // an exclude list without entries passes nothing
}

TEST_F(NameFilterDialogTest, UpAndDownRejoinTheList) {
    TfrmFileFilter dialog;
    Fill(dialog, QString(), QStringLiteral("*"));
    // Typed with a leading and a doubled separator.
    dialog.edtFilter->setText(QStringLiteral(";*.pdf;; *.eps"));
    // The leading and doubled separators give no empty entries, and " *.eps" is trimmed, which
    // leaves exactly two rows.
    EXPECT_EQ(Entries(dialog), (std::vector<std::string>{"*.pdf", "*.eps"}));
    // Moving row 1 up gives "*.eps;*.pdf;", and afterwards no row is selected, so a second Up
    // would need a new selection.
    Select(dialog, 1);
    dialog.Up1->trigger();
    EXPECT_EQ(dialog.edtFilter->text(), "*.eps;*.pdf;");
    EXPECT_EQ(dialog.FilterText(), "*.eps;*.pdf;");
    EXPECT_TRUE(dialog.LBFilter->selectedItems().isEmpty());

    // At the ends nothing moves, but an untidy text is still re-joined.
    dialog.edtFilter->setText(QStringLiteral(";;*.a ;*.b"));
    Select(dialog, 0);
    dialog.Up1->trigger();
    // Up on the first row and Down on the last row keep the order, yet ";;*.a ;*.b" still comes
    // back as "*.a;*.b;".
    EXPECT_EQ(dialog.FilterText(), "*.a;*.b;");
    Select(dialog, 1);
    dialog.Down1->trigger();
    EXPECT_EQ(dialog.FilterText(), "*.a;*.b;");
    Select(dialog, 0);
    // Down on the first row swaps the two entries.
    dialog.Down1->trigger();
    EXPECT_EQ(dialog.FilterText(), "*.b;*.a;");
}

TEST_F(NameFilterDialogTest, InvalidMaskStaysListedAndTheRestStillWorks) {
    TfrmFileFilter dialog;
    // With Debug on, mask compilation is written to the trace, and each trace line is prefixed
    // with TraceTag.
    dialog.Debug = true;
    dialog.TraceTag = "Scans Setup Include Masks, ";
    // "[abc" fails to compile while "*.txt" compiles. Both stay listed, and a.txt passes through
    // "*.txt".
    Fill(dialog, QStringLiteral("[abc;*.txt"), QStringLiteral("*"), QStringLiteral("a.txt"));
    EXPECT_EQ(Entries(dialog), (std::vector<std::string>{"[abc", "*.txt"}));
    EXPECT_EQ(CheckColour(dialog), kGreen);
    dialog.edtCheck->setText(QStringLiteral("abc"));
    EXPECT_EQ(CheckColour(dialog), kRed);  // the default does not apply: one mask compiled
    EXPECT_TRUE(
        trace_->Contains("Scans Setup Include Masks, CreateFileMasks, Exception Error "
                         "'[abc' is an invalid mask at (5)"));

    // With only the invalid mask, no mask compiles, so the default "*" applies and "abc" turns
    // green. The typed text is kept as it is.
    dialog.edtFilter->setText(QStringLiteral("[abc"));
    EXPECT_EQ(CheckColour(dialog), kGreen);  // nothing compiled: the default "*"
    EXPECT_EQ(dialog.FilterText(), "[abc");
}

TEST_F(NameFilterDialogTest, DirectorySampleRefusesForbiddenCharacters) {
    // Each character is typed into the middle of the sample "ab", at cursor 1. The expected
    // message text is the same whichever character was typed.
    const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar character : forbidden) {
        TfrmDirFilter dialog;
        std::vector<QString> messages;
        // The hook collects messages instead of showing a box, so the test can count exactly one
        // per refused character.
        dialog.Message = [&](const QString& text) { messages.push_back(text); };
        Fill(dialog, QStringLiteral("a*"), QStringLiteral("*"));
        dialog.edtCheck->setText(QStringLiteral("ab"));
        dialog.edtCheck->setCursorPosition(1);
        dialog.edtCheck->insert(QString(character));
        ASSERT_EQ(messages.size(), 1u) << QString(character).toStdString();
        EXPECT_EQ(messages[0],
                  "A directory name cannot contain any of the following characters: "
                  "\\ / : ? \" < > |");
        // The refused character is taken back: the text returns to "ab" and the cursor stays at 1.
        // "ab" still matches "a*", so the colour stays green.
        EXPECT_EQ(dialog.CheckText(), "ab");
        EXPECT_EQ(dialog.edtCheck->cursorPosition(), 1);
        EXPECT_EQ(CheckColour(dialog), kGreen);
    }

    // Add checks the sample again, with the character test.
    TfrmDirFilter dialog;
    std::vector<QString> messages;
    dialog.Message = [&](const QString& text) { messages.push_back(text); };
    // With empty text and an empty default, only entries that are added can make the sample pass.
    Fill(dialog, QString(), QString());
    {
        // Blocking signals puts "in:box" in place without the per-keystroke check, so the colon is
        // caught only when Add checks the sample again.
        const QSignalBlocker blocker(dialog.edtCheck);
        dialog.edtCheck->setText(QStringLiteral("in:box"));
    }
    dialog.edtAddFilter->setText(QStringLiteral("in*"));
    // Add stores "in*" and checks the sample again: the colon is removed, which gives "inbox" and
    // one message, and "inbox" matches "in*".
    dialog.btnAdd->click();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(dialog.CheckText(), "inbox");
    EXPECT_EQ(CheckColour(dialog), kGreen);
}

TEST_F(NameFilterDialogTest, KeyboardAddsWithReturnAndMovesWithControlArrows) {
    TfrmFileFilter dialog;
    Fill(dialog, QStringLiteral("*.a;"), QStringLiteral("*"));
    // The window must be shown and active so that QTest key events reach its widgets.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClicks(dialog.edtAddFilter, QStringLiteral("*.b"));
    // Return in the add field acts as Add and does not close the dialog: nothing is saved and the
    // dialog stays visible.
    QTest::keyClick(dialog.edtAddFilter, Qt::Key_Return);
    EXPECT_EQ(dialog.FilterText(), "*.a;*.b;");
    EXPECT_FALSE(dialog.Saved());
    EXPECT_TRUE(dialog.isVisible());

    Select(dialog, 1);
    dialog.LBFilter->setFocus();
    // Ctrl+Up with row 1 selected and the list focused moves "*.b" in front of "*.a", like the Up
    // action.
    QTest::keyClick(dialog.LBFilter, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(dialog.FilterText(), "*.b;*.a;");
    // Return in the sample field saves the dialog.
    QTest::keyClick(dialog.edtCheck, Qt::Key_Return);
    EXPECT_TRUE(dialog.Saved());
}

TEST_F(NameFilterDialogTest, OnlySaveSetsTheSavedFlag) {
    TfrmFileFilter saved;
    // Save on the file dialog sets the flag, while Close on the directory dialog and on the size
    // dialog leaves it unset.
    saved.btnSave->click();
    EXPECT_TRUE(saved.Saved());
    TfrmDirFilter closed;
    closed.btnClose->click();
    EXPECT_FALSE(closed.Saved());
    TfrmFilesizeFilter closedSize;
    closedSize.btnClose->click();
    EXPECT_FALSE(closedSize.Saved());
}

// --- Opened from the rule editor ---

class FilterDialogsTest : public TDesktopTest {
  protected:
    TMainForm& MakeRules() {
        // One rule in the options makes rule 0 exist, so Start can select it, and the editor
        // buttons then act on the FrameDrovix1 sections.
        Set("Options", "Qty", "1");
        return Start();
    }
    // A start on the configuration file as it is (the fixture's own store is stale by then).
    TMainForm& Start() {
        TMainForm& form = MakeForm();
        form.SelectRule(0);
        return form;
    }
    // The first worker's engine is used to see whether saved values reached the running side, not
    // just the file.
    TDMDrovix& Engine(TMainForm& form) { return *form.Host().Workers()[0]->DMDrovix(); }
    std::string Key(const std::string& key) const {
        return Written()->ReadString("FrameDrovix1Input", key, "<none>");
    }
    // The keys of the rule's input section that begin with prefix, in file order.
    std::vector<std::string> KeysInOrder(const std::string& prefix) const {
        std::vector<std::string> keys;
        // ReadSection returns the keys in file order, and rfind(prefix, 0) == 0 tests whether a
        // key begins with the prefix.
        for (const std::string& key : Written()->ReadSection("FrameDrovix1Input"))
            if (key.rfind(prefix, 0) == 0)
                keys.push_back(key);
        return keys;
    }
    template <class TDialog>
    void Answer(std::function<void(TDialog&)> fill) {
        // Installs the hook that runs in place of the modal dialog. It fails the test if a dialog
        // of another type opens, and otherwise lets fill act on the typed dialog.
        runDialog_ = [fill](QDialog& dialog) {
            auto* typed = dynamic_cast<TDialog*>(&dialog);
            ASSERT_NE(typed, nullptr);
            fill(*typed);
        };
    }
};

TEST_F(FilterDialogsTest, NameFilterSavedFromTheEditor) {
    // ReadExt holds the include file masks and InclCheckFile holds the sample. Debug on makes mask
    // creation traced under the dialog's TraceTag.
    Set("FrameDrovix1Input", "ReadExt", "*.pdf;");
    Set("FrameDrovix1Input", "InclCheckFile", "old.doc");
    Set("FrameDrovix1Common", "Debug", "1");
    TMainForm& form = MakeRules();
    std::string title, tag;
    Answer<TfrmFileFilter>([&](TfrmFileFilter& dialog) {
        title = dialog.windowTitle().toStdString();
        tag = dialog.TraceTag;
        EXPECT_EQ(Entries(dialog), (std::vector<std::string>{"*.pdf"}));
        EXPECT_EQ(dialog.CheckText(), "old.doc");
        // old.doc does not match "*.pdf", so the loaded sample shows red.
        EXPECT_EQ(CheckColour(dialog), kRed);
        dialog.edtAddFilter->setText(QStringLiteral("*.eps"));
        dialog.btnAdd->click();
        dialog.edtCheck->setText(QStringLiteral("cover.eps"));
        dialog.btnSave->click();
    });
    form.btnIncFileFilter->click();
    // Exactly one dialog ran for the click.
    EXPECT_EQ(dialogsRun_, 1);
    EXPECT_EQ(title, " Include Filename Filter.");
    EXPECT_EQ(tag, "Drovix 1 Setup Include Masks, ");
    EXPECT_TRUE(
        trace_->Contains("Drovix 1 Setup Include Masks, CreateFileMasks, Create Mask: *.eps"));
    // One Save reaches the edit box, both keys and the engine settings.
    EXPECT_EQ(form.findChild<QLineEdit*>("edtInputInclFileFilter")->text(), "*.pdf;*.eps;");
    EXPECT_EQ(Key("ReadExt"), "*.pdf;*.eps;");
    EXPECT_EQ(Key("InclCheckFile"), "cover.eps");
    const auto s = Engine(form).Settings();
    EXPECT_EQ(s->ReadExt, "*.pdf;*.eps;");
    EXPECT_EQ(s->InclCheckFile, "cover.eps");
}

TEST_F(FilterDialogsTest, DirectoryFilterClosedWritesOnlyTheCheckKeySavedWritesBoth) {
    Set("FrameDrovix1Input", "ReadExclDir", "tmp*;");
    TMainForm& form = MakeRules();
    std::string title;
    Answer<TfrmDirFilter>([&](TfrmDirFilter& dialog) {
        title = dialog.windowTitle().toStdString();
        dialog.edtAddFilter->setText(QStringLiteral("cache"));
        dialog.btnAdd->click();
        dialog.edtCheck->setText(QStringLiteral("cache"));
        // The dialog is closed, not saved, after the same edits.
        dialog.btnClose->click();
    });
    // Before the dialog runs, the sample key is absent.
    ASSERT_EQ(Key("ExclCheckDir"), "<none>");
    form.btnExclDirFilter->click();
    EXPECT_EQ(title, " Exclude Directory Name Filter");
    EXPECT_EQ(Key("ReadExclDir"), "tmp*;");
    EXPECT_EQ(Engine(form).Settings()->ReadExclDir, "tmp*;");
    // After Close, the mask key and the engine keep "tmp*;", but the sample key now exists with an
    // empty value, not with the typed "cache".
    EXPECT_TRUE(Written()->ValueExists("FrameDrovix1Input", "ExclCheckDir"));
    EXPECT_EQ(Key("ExclCheckDir"), "");

    // The same saved: both keys, and the include directory dialog's own caption.
    Answer<TfrmDirFilter>([&](TfrmDirFilter& dialog) {
        title = dialog.windowTitle().toStdString();
        dialog.edtAddFilter->setText(QStringLiteral("cache"));
        dialog.btnAdd->click();
        dialog.edtCheck->setText(QStringLiteral("cache"));
        dialog.btnSave->click();
    });
    form.btnIncDirFilter->click();
    EXPECT_EQ(title, " Include Directory Name Filter");
    // The include directory button writes its own pair of keys and leaves the exclude list as it
    // was.
    EXPECT_EQ(Key("ReadInclDir"), "cache;");
    EXPECT_EQ(Key("InclCheckDir"), "cache");
    EXPECT_EQ(Key("ReadExclDir"), "tmp*;");
}

// Each date and size opener: its caption, the values loaded, and the keys written in order.
TEST_F(FilterDialogsTest, DateAndSizeFiltersWriteTheirKeysInOrder) {
    struct TCase {
        // Member pointer to the opener button, so one loop can click each of the six openers on
        // the same form.
        QPushButton* TMainForm::*Button;
        const char* Title;
        std::vector<std::string> Keys;  // as written; the last value of the row is 7
    };
    // Each date dialog writes its prefix followed by these eight suffixes, in this order.
    const std::vector<std::string> dateSuffixes{"Older",        "OlderMinutes", "OlderHours",
                                                "OlderDays",    "Younger",      "YoungerMinutes",
                                                "YoungerHours", "YoungerDays"};
    const auto dateKeys = [&](const std::string& prefix) {
        std::vector<std::string> keys;
        for (const std::string& suffix : dateSuffixes)
            keys.push_back(prefix + suffix);
        return keys;
    };
    // The include size dialog's fifth key is InclFSFFYounger, where the exclude size dialog has
    // ExclFSFFSmaller.
    const TCase cases[] = {
        {&TMainForm::btnIncDateFilter, " Include Filedate Filter", dateKeys("InclDTFF")},
        {&TMainForm::btnExclDateFilter, " Exclude Filedate Filter", dateKeys("ExclDTFF")},
        {&TMainForm::btnIncDirDateFilter, " Include Directory date Filter", dateKeys("InclDTDF")},
        {&TMainForm::btnExclDirDateFilter, " Exclude Directory Filter", dateKeys("ExclDTDF")},
        {&TMainForm::btnIncSizeFilter,
         " Include Filesize Filter",
         {"InclFSFFLarger", "InclFSFFLargerMB", "InclFSFFLargerKB", "InclFSFFLargerB",
          "InclFSFFYounger", "InclFSFFSmallerMB", "InclFSFFSmallerKB", "InclFSFFSmallerB"}},
        {&TMainForm::btnExclSizeFilter,
         " Exclude Filesize Filter",
         {"ExclFSFFLarger", "ExclFSFFLargerMB", "ExclFSFFLargerKB", "ExclFSFFLargerB",
          "ExclFSFFSmaller", "ExclFSFFSmallerMB", "ExclFSFFSmallerKB", "ExclFSFFSmallerB"}},
    };
    TMainForm& form = MakeRules();
    for (const TCase& c : cases) {
        // Every prefix is eight characters, so "InclDTFFOlder" gives "InclDTFF" and
        // "InclFSFFLarger" gives "InclFSFF".
        const std::string prefix = c.Keys[0].substr(0, 8);
        std::string title;
        // First bound on with all amounts zero, second bound off with 7 in its last column.
        runDialog_ = [&](QDialog& dialog) {
            title = dialog.windowTitle().toStdString();
            auto& bounds = dynamic_cast<TBoundsFilterDialog&>(dialog);
            bounds.Switch[0]->setChecked(true);
            bounds.Number[1][2]->setValue(7);
            bounds.btnSave->click();
        };
        (form.*c.Button)->click();
        EXPECT_EQ(title, c.Title);
        EXPECT_EQ(KeysInOrder(prefix), c.Keys) << c.Title;
        // The expected values by key position: the first switch "1", three zero amounts, the
        // second switch "0", two zeros, and then the 7.
        const std::vector<std::string> values{"1", "0", "0", "0", "0", "0", "0", "7"};
        for (size_t i = 0; i < c.Keys.size(); ++i)
            EXPECT_EQ(Key(c.Keys[i]), values[i]) << c.Keys[i];
    }
    // After the loop, the engine holds every dialog's save, which the test checks on one date
    // filter and one size filter.
    const auto s = Engine(form).Settings();
    EXPECT_TRUE(s->ExclDTDF.Older);
    EXPECT_EQ(s->ExclDTDF.YoungerDays, 7);
    EXPECT_EQ(s->InclFSFF.SmallerB, 7);
}

TEST_F(FilterDialogsTest, IncludeSmallerSwitchRoundTripsThroughItsOddKey) {
    {
        TMainForm& form = MakeRules();
        Answer<TfrmFilesizeFilter>([](TfrmFilesizeFilter& dialog) {
            // The smaller bound of the include size dialog is switched on with 100 MB.
            dialog.cbxFSFFSmaller->setChecked(true);
            dialog.SedtFSFFSmallerMB->setValue(100);
            dialog.btnSave->click();
        });
        form.btnIncSizeFilter->click();
        EXPECT_EQ(Key("InclFSFFYounger"), "1");
        EXPECT_EQ(Key("InclFSFFSmallerMB"), "100");
        // That switch is stored under InclFSFFYounger, and no InclFSFFSmaller key is written.
        EXPECT_EQ(Key("InclFSFFSmaller"), "<none>");
        // The form is dropped so that the next Start reads everything back from the file.
        form_.reset();
    }
    // Read back by a new start: the dialog shows the box checked and the 100 MB.
    TMainForm& form = Start();
    bool smaller = false;
    int megabytes = 0;
    Answer<TfrmFilesizeFilter>([&](TfrmFilesizeFilter& dialog) {
        smaller = dialog.cbxFSFFSmaller->isChecked();
        megabytes = dialog.SedtFSFFSmallerMB->value();
        // The box is unchecked and the dialog closed, so nothing is written: the engine keeps
        // Smaller and the key stays "1".
        dialog.cbxFSFFSmaller->setChecked(false);
        dialog.btnClose->click();
    });
    form.btnIncSizeFilter->click();
    EXPECT_TRUE(smaller);
    EXPECT_EQ(megabytes, 100);
    EXPECT_TRUE(Engine(form).Settings()->InclFSFF.Smaller);  // closed: unchanged
    EXPECT_EQ(Key("InclFSFFYounger"), "1");
}

TEST_F(FilterDialogsTest, ClosedDateFilterChangesNothing) {
    Set("FrameDrovix1Input", "InclDTFFOlderDays", "3");
    TMainForm& form = MakeRules();
    // A snapshot of the whole file, because a closed dialog must leave it byte for byte the same.
    const std::string before = ReadFile(IniPath());
    int shownDays = -1;
    Answer<TfrmDateFilter>([&](TfrmDateFilter& dialog) {
        shownDays = dialog.SedtDTFFOlderDays->value();
        dialog.cbxDTFFOlder->setChecked(true);
        dialog.SedtDTFFOlderDays->setValue(9);
        dialog.btnClose->click();
    });
    form.btnIncDateFilter->click();
    // The dialog loaded 3 from the key; the 9 and the checked Older box are discarded on Close.
    EXPECT_EQ(shownDays, 3);
    EXPECT_EQ(ReadFile(IniPath()), before);
    EXPECT_FALSE(Engine(form).Settings()->InclDTFF.Older);
    EXPECT_EQ(Engine(form).Settings()->InclDTFF.OlderDays, 3);
}

// Filters set through the dialogs select the files of the rule's next pass.
TEST_F(FilterDialogsTest, SavedFiltersSelectTheNextPassFiles) {
    const fs::path in = Root() / "in", out = Root() / "out";
    // small.txt is 5 bytes, large.txt is 4096 bytes, and small.doc is a non-matching name.
    MakeFileWithText(in / "small.txt", "small");
    MakeFile(in / "large.txt", 4096);
    MakeFileWithText(in / "small.doc", "other");
    fs::create_directories(out);
    TMainForm& form = MakeRules();
    const std::pair<fs::path, QPushButton*> folders[] = {{in, form.btnAddInputWin32},
                                                         {out, form.btnAddOutputWin32}};
    for (const auto& [path, button] : folders) {
        // The init-capture copies the structured-binding name into the lambda, since such names
        // cannot always be captured directly.
        Answer<TfrmDrovixAdd>([path = path](TfrmDrovixAdd& dialog) {
            dialog.edtDirectory->setText(QString::fromStdString(path.string()));
            dialog.btnAdd->click();
        });
        button->click();
    }
    // Only names matching "*.txt" are included, which leaves out small.doc.
    Answer<TfrmFileFilter>([](TfrmFileFilter& dialog) {
        dialog.edtFilter->setText(QStringLiteral("*.txt"));
        dialog.btnSave->click();
    });
    form.btnIncFileFilter->click();
    // Excluding files larger than 1 KB removes large.txt (4096 bytes) and keeps small.txt (5
    // bytes).
    Answer<TfrmFilesizeFilter>([](TfrmFilesizeFilter& dialog) {
        dialog.cbxFSFFLarger->setChecked(true);
        dialog.SedtFSFFLargerKB->setValue(1);
        dialog.btnSave->click();
    });
    form.btnExclSizeFilter->click();

    form.cbxEnableRule->click();
    form.btnRunMovingRules->click();
    // The test waits until the file has arrived and no rule is running, so the later checks see a
    // finished pass.
    ASSERT_TRUE(
        PumpUntil([&] { return fs::exists(out / "small.txt") && !form.Host().AnyRuleRunning(); }));
    // Only small.txt is moved: the others remain in the input folder and none reaches the output
    // folder.
    EXPECT_FALSE(fs::exists(in / "small.txt"));
    EXPECT_TRUE(fs::exists(in / "large.txt"));
    EXPECT_TRUE(fs::exists(in / "small.doc"));
    EXPECT_FALSE(fs::exists(out / "large.txt"));
}

}  // namespace
