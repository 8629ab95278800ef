// The file memory, rename list, rule log and note dialogs, each opened from the rule editor:
// what each writes, and that the datasets a pass uses are never edited under it.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "DesktopTestSupport.h"
#include "dialogs/UnitCommandPar.h"
#include "dialogs/UnitFileMem.h"
#include "dialogs/UnitFileMemCfg.h"
#include "dialogs/UnitFileRename.h"
#include "dialogs/UnitInfo.h"
#include "dialogs/UnitLogSetup.h"
#include "engine/FileMemory.h"
#include "engine/UnitDMDrovix.h"
#include "toolkit/Rename.h"

namespace {

// Keeps a worker from editing its datasets, as a running pass does, until it goes out of scope.
class TBusyWorker {
  public:
    // Starts the thread first and then blocks until that thread is inside the EditFileMemory
    // callback. So once the constructor returns, the worker's file memory is certainly taken, just
    // as during a pass. The callback's result is discarded with (void).
    explicit TBusyWorker(TDMDrovix& engine)
        : thread_([this, &engine] {
              (void)engine.EditFileMemory([this](TXmlDataset&) {
                  // Takes the mutex the constructor waits on, so held_ and released_ are only read
                  // and written under it.
                  std::unique_lock lock(mutex_);
                  held_ = true;
                  changed_.notify_all();
                  // Stays inside the edit callback until the destructor sets released_. For that
                  // whole time EditFileMemory has not returned and the dataset stays held.
                  changed_.wait(lock, [this] { return released_; });
              });
          }) {
        std::unique_lock lock(mutex_);
        // The predicate covers the case where the thread already set held_ before this wait began.
        // It also covers spurious wake-ups.
        changed_.wait(lock, [this] { return held_; });
    }
    // Lets the thread leave the callback, then joins it. Joining is required, because destroying a
    // joinable std::thread calls std::terminate.
    ~TBusyWorker() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        // Notifies after the lock is released, so the woken thread can take the mutex at once.
        // notify_all is used because both waits share this one condition variable.
        changed_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Set by the worker thread once it is inside the callback; the constructor waits for it.
    bool held_ = false;
    // Set only by the destructor; the worker thread waits for it.
    bool released_ = false;
    // Declared after the mutex, the condition variable and both flags. Members are built in
    // declaration order, so these all exist before the thread starts using them.
    std::thread thread_;
};

class MemoryDialogsTest : public TDesktopTest {
  protected:
    // The rule count is written before MakeForm, so the window is built with that many rules, and
    // rule 0 is then put on show.
    TMainForm& MakeRules(int rules) {
        Set("Options", "Qty", std::to_string(rules));
        TMainForm& form = MakeForm();
        form.SelectRule(0);
        return form;
    }
    // index must be below the rule count given to MakeRules; the vector is indexed without a
    // check.
    TDMDrovix& Engine(TMainForm& form, int index = 0) {
        return *form.Host().Workers()[static_cast<size_t>(index)]->DMDrovix();
    }
    std::string Key(const std::string& section, const std::string& key) const {
        return Written()->ReadString(section, key, "<none>");
    }
    // Plays the user in each dialog of type T.
    template <class T>
    void Answer(std::function<void(T&)> play) {
        // Replaces any earlier runDialog_, so only the last Answer is in effect. Dialogs of any
        // other type are left alone by the lambda.
        runDialog_ = [play](QDialog& dialog) {
            if (auto* wanted = dynamic_cast<T*>(&dialog))
                play(*wanted);
        };
    }
    // Changes a key behind the editor's back, through the window's own store.
    void SetLive(TMainForm& form, const std::string& section, const std::string& key,
                 const std::string& value) {
        // ASSERT_TRUE in a helper returns only from this helper on failure; the calling test goes
        // on running.
        ASSERT_TRUE(form.Host().AppIniCtrl().WriteString(section, key, value));
    }
    std::vector<std::string> Messages() const {
        // Drops the icon of each message and keeps the order the messages were shown in.
        std::vector<std::string> texts;
        for (const auto& [icon, text] : messages_)
            texts.push_back(text);
        return texts;
    }
};

TEST_F(MemoryDialogsTest, FileMemoryOptionIsWrittenOnSaveAndOnClose) {
    TMainForm& form = MakeRules(1);
    Answer<TfrmFileMemCfg>([](TfrmFileMemCfg& dialog) {
        // A fresh rule starts with option 0.
        EXPECT_EQ(dialog.Option(), 0);
        dialog.SetOption(3);
        dialog.btnSave->click();
    });
    form.btnSetupFileMemory->click();
    // Saving reaches both the engine's settings and the written key.
    EXPECT_EQ(Engine(form).Settings()->FMConfig, 3);
    EXPECT_EQ(Key("FrameDrovix1Input", "FMConfig"), "3");

    // Closed without saving: the unchanged option is written all the same.
    SetLive(form, "FrameDrovix1Input", "FMConfig", "x");
    // The key now holds "x". Finding "3" afterwards shows the close path rewrote the key rather
    // than leaving it as it was.
    Answer<TfrmFileMemCfg>([](TfrmFileMemCfg& dialog) {
        // The dialog opens with the engine's value, not with the "x" written to the store behind
        // its back.
        EXPECT_EQ(dialog.Option(), 3);
        dialog.SetOption(1);
        dialog.btnClose->click();
    });
    form.btnSetupFileMemory->click();
    // The option chosen before closing, 1, is dropped: the engine keeps 3.
    EXPECT_EQ(Engine(form).Settings()->FMConfig, 3);
    EXPECT_EQ(Key("FrameDrovix1Input", "FMConfig"), "3");
}

TEST_F(MemoryDialogsTest, FileMemoryViewerShowsACopyAndDuringAPassTheLastWrittenFile) {
    // Turns the file memory on for rule 1 before the window is made.
    Set("FrameDrovix1Input", "FileMem", "1");
    TMainForm& form = MakeRules(1);
    TDMDrovix& engine = Engine(form);
    // Two rows go straight into the live dataset. One name holds an apostrophe, and the viewer is
    // expected to show it unchanged.
    ASSERT_TRUE(engine.EditFileMemory([](TXmlDataset& memory) {
        for (const char* name : {"a.txt", "it's.txt"}) {
            const std::size_t row = memory.Append();
            memory.SetText(row, kMemFilename, name);
            memory.SetNumber(row, kMemFilesize, 12);
            memory.SetNumber(row, kMemFiledate, 0x5A8C6000);
        }
    }));
    std::vector<std::string> shown;
    QString note;
    Answer<TfrmFileMem>([&](TfrmFileMem& dialog) {
        // Cleared on each run, so the second opening replaces the first result instead of adding
        // to it.
        shown.clear();
        QAbstractItemModel* model = dialog.grdFileMem->model();
        // Each row is shown as "name;size", from grid columns 0 and 1.
        for (int row = 0; row < model->rowCount(); ++row)
            shown.push_back(model->index(row, 0).data().toString().toStdString() + ";" +
                            model->index(row, 1).data().toString().toStdString());
        EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Filedate");
        // The viewer grid must not allow editing.
        EXPECT_EQ(dialog.grdFileMem->editTriggers(), QAbstractItemView::NoEditTriggers);
        note = dialog.lblNote->text();
        dialog.btnClose->click();
    });
    form.btnFileMemoryContent->click();
    EXPECT_EQ(shown, (std::vector<std::string>{"a.txt;12", "it's.txt;12"}));
    // An empty note marks that the live table itself was shown.
    EXPECT_TRUE(note.isEmpty());

    // While a pass holds the table the viewer reads the file instead (none written yet).
    {
        // While busy lives, the file memory is held by another thread, so the viewer has to fall
        // back to FileMemFile.
        TBusyWorker busy(engine);
        form.btnFileMemoryContent->click();
    }
    // No file has been written yet, so the fallback shows no rows and a non-empty note instead.
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(note.isEmpty());
    EXPECT_FALSE(fs::exists(engine.Settings()->FileMemFile));  // the viewer writes nothing
}

TEST_F(MemoryDialogsTest, RenameEditorNeedsRenamingSwitchedOn) {
    TMainForm& form = MakeRules(1);
    form.btnRenameFilterSetup->click();
    // The editor dialog is never opened; a single message is shown instead.
    EXPECT_EQ(dialogsRun_, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Enable Rename Files First.."});
    // Nothing is written when the editor is refused.
    EXPECT_EQ(Key("FrameDrovix1Input", "RegExCheckSubject"), "<none>");
}

TEST_F(MemoryDialogsTest, RenameEditorTriesTheListLiveAndSavesItWhenClosed) {
    Set("FrameDrovix1Input", "RenameFiles", "1");
    Set("FrameDrovix1Input", "RegExCheckSubject", "Report.TXT");
    TMainForm& form = MakeRules(1);
    TDMDrovix& engine = Engine(form);
    // Starts as true, so a false afterwards proves RunPass was actually called and refused.
    bool passStarted = true;
    std::string titleHint;
    // One handler serves both the parameter picker, opened from inside the rename editor, and the
    // rename editor itself.
    runDialog_ = [&](QDialog& dialog) {
        if (auto* picker = dynamic_cast<TfrmCommandPar*>(&dialog)) {
            EXPECT_EQ(picker->windowTitle(), " Replacement Parameters");
            picker->btnSave->click();  // the first parameter
            return;
        }
        // A reference dynamic_cast throws std::bad_cast for any other dialog type, which fails the
        // test.
        auto& rename = dynamic_cast<TfrmFileRename&>(dialog);
        titleHint = rename.sttsbarFileRename->toolTip().toStdString();
        EXPECT_FALSE(rename.ReadOnly());
        EXPECT_EQ(rename.Sample(), "Report.TXT");
        EXPECT_EQ(rename.Result(), "Report.TXT");  // an empty list renames nothing
        rename.btnAddRegEx->click();
        // Row 0 captures the stem of a ".txt" name. Column 2 then shows that row's result and
        // column 3 is expected to read "CE".
        rename.grdRegEx->item(0, 0)->setText("^(.*)\\.txt$");
        rename.grdRegEx->item(0, 1)->setText("$1.csv");
        EXPECT_EQ(rename.Result(), "Report.csv");
        EXPECT_EQ(rename.grdRegEx->item(0, 2)->text(), "Report.csv");
        EXPECT_EQ(rename.grdRegEx->item(0, 3)->text(), "CE");
        // A row inserted before the first works on the name first.
        rename.btnInsertRegEx->click();
        // "^" matches the empty start of the name, so this row's replacement becomes a prefix.
        rename.grdRegEx->item(0, 0)->setText("^");
        rename.grdRegEx->setCurrentCell(0, 1);
        // The picker's save puts a "%" token into the selected replacement cell; the test then
        // overwrites it with a plain prefix.
        rename.btnReplacementParameters->click();
        const std::string token = rename.grdRegEx->item(0, 1)->text().toStdString();
        EXPECT_EQ(token.substr(0, 1), "%");
        rename.grdRegEx->item(0, 1)->setText("x_");
        rename.edtInputFilename->setText("  notes.txt ");
        // The surrounding spaces are trimmed to "notes.txt". Row 0 makes that "x_notes.txt", and
        // row 1 turns it into "x_notes.csv".
        EXPECT_EQ(rename.Result(), "x_notes.csv");
        // No pass starts while the editor holds the list.
        passStarted = engine.RunPass();
        rename.btnClose->click();
    };
    form.btnRenameFilterSetup->click();
    EXPECT_FALSE(passStarted);
    // The status bar tooltip names the file the list is saved to.
    EXPECT_EQ(titleHint, "RegEx Settings: " + engine.Settings()->RenameListFile);

    // The trimmed sample name is stored in the key and in the settings.
    EXPECT_EQ(Key("FrameDrovix1Input", "RegExCheckSubject"), "notes.txt");
    EXPECT_EQ(engine.Settings()->RegExCheckSubject, "notes.txt");
    // The live list and its file hold the edited rows.
    ASSERT_EQ(engine.DmCdsRegEx().RowCount(), 2u);
    EXPECT_EQ(engine.DmCdsRegEx().Text(1, kRenameReplacement), "$1.csv");
    std::ifstream file(engine.Settings()->RenameListFile);
    std::stringstream text;
    text << file.rdbuf();
    // The saved file is parsed back with the rename list's own fields, to compare its rows.
    TXmlDataset saved(RenameListFields());
    saved.OpenInMemory();
    ASSERT_TRUE(saved.FromXml(text.str()));
    ASSERT_EQ(saved.RowCount(), 2u);
    EXPECT_EQ(saved.Text(0, kRenameReplacement), "x_");
    // With the editor closed, a pass can start again.
    EXPECT_TRUE(engine.RunPass());
}

TEST_F(MemoryDialogsTest, RenameEditorReportsBadRowsLoudlyOnlyOnCheck) {
    Set("FrameDrovix1Input", "RenameFiles", "1");
    TMainForm& form = MakeRules(1);
    Answer<TfrmFileRename>([&](TfrmFileRename& rename) {
        rename.btnAddRegEx->click();
        // "(a" has an unbalanced parenthesis and cannot compile; row 1 replaces "b" with "c".
        rename.grdRegEx->item(0, 0)->setText("(a");
        rename.btnAddRegEx->click();
        rename.grdRegEx->item(1, 0)->setText("b");
        rename.grdRegEx->item(1, 1)->setText("c");
        rename.edtInputFilename->setText("ab.txt");
        // The broken row is skipped, the next one still applies; typing shows no message.
        EXPECT_EQ(rename.Result(), "ac.txt");
        EXPECT_TRUE(messages_.empty());
        // Typing only puts the error, with its offset, into the status bar.
        EXPECT_NE(rename.sttsbarFileRename->currentMessage().indexOf("offset"), -1);
        rename.btnCheckRegEx->click();
        // The check button turns the same error into one critical message box.
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].first, QMessageBox::Critical);
        EXPECT_NE(messages_[0].second.find("Error in regex at offset"), std::string::npos);
        rename.grdRegEx->setCurrentCell(0, 0);
        rename.btnDelRegEx->click();
        EXPECT_EQ(rename.grdRegEx->rowCount(), 1);
        // Deleting the broken row clears the status bar error.
        EXPECT_TRUE(rename.sttsbarFileRename->currentMessage().isEmpty());
        rename.btnClose->click();
    });
    form.btnRenameFilterSetup->click();
    // Only the good row reaches the live list after closing.
    EXPECT_EQ(Engine(form).DmCdsRegEx().RowCount(), 1u);
}

TEST_F(MemoryDialogsTest, RenameEditorIsReadOnlyWhileAPassRuns) {
    Set("FrameDrovix1Input", "RenameFiles", "1");
    TMainForm& form = MakeRules(1);
    TDMDrovix& engine = Engine(form);
    // One a→b row is put into the live rename list directly.
    ASSERT_TRUE(engine.EditRenameList([](TXmlDataset& list, TRegExEngine&) {
        const std::size_t row = list.Append();
        list.SetText(row, kRenameRegularExpression, "a");
        list.SetText(row, kRenameReplacement, "b");
    }));
    Answer<TfrmFileRename>([](TfrmFileRename& rename) {
        // With the file memory held by another thread, the editor opens read-only: no adding, no
        // deleting and no cell editing.
        EXPECT_TRUE(rename.ReadOnly());
        EXPECT_FALSE(rename.btnAddRegEx->isEnabled());
        EXPECT_FALSE(rename.btnDelRegEx->isEnabled());
        EXPECT_EQ(rename.grdRegEx->editTriggers(), QAbstractItemView::NoEditTriggers);
        rename.edtInputFilename->setText("a.txt");
        EXPECT_EQ(rename.Result(), "b.txt");  // still tried
        rename.btnClose->click();
    });
    {
        // busy holds the dataset only for this block, so the checks after it run with the worker
        // free again.
        TBusyWorker busy(engine);
        form.btnRenameFilterSetup->click();
    }
    ASSERT_EQ(engine.DmCdsRegEx().RowCount(), 1u);
    // The editor's trial results are not written into the live list's result column.
    EXPECT_EQ(engine.DmCdsRegEx().Text(0, kRenameResult), "");  // the live list is untouched
    // The sample name is saved even though the editor was read-only.
    EXPECT_EQ(Key("FrameDrovix1Input", "RegExCheckSubject"), "a.txt");
}

TEST_F(MemoryDialogsTest, LogNameOfAnotherRuleFallsBackToTheCopyNameWithOneWarning) {
    // Rule 2 is given this log path, so rule 1 choosing the same one is a clash.
    const std::string shared = (Root() / "logs" / "shared.log").string();
    Set("FrameDrovix2Common", "LogName", shared);
    Set("FrameDrovix1Common", "LogMaxCnt", "300");
    TMainForm& form = MakeRules(2);
    TDMDrovix& engine = Engine(form);
    Answer<TfrmLogSetup>([&](TfrmLogSetup& dialog) {
        // Replaces the file browser, so picking a log name needs no real dialog.
        dialog.BrowseFile = [&](const QString&) { return QString::fromStdString(shared); };
        dialog.btnLogName->click();
        // Rule 2 made the folder when it set up its log.
        EXPECT_EQ(dialog.edtLogName->palette().color(QPalette::Text), QColor(0, 128, 0));
        dialog.edtLogSize->setValue(3);
        dialog.btnSave->click();
    });
    form.btnSetupLog->click();
    // The engine's DefaultLogName is the name the clash is expected to fall back to.
    const std::string copyName = engine.Settings()->DefaultLogName;
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"LogName already exists, changing to " + copyName});
    EXPECT_EQ(engine.Settings()->LogName, copyName);
    EXPECT_EQ(Key("FrameDrovix1Common", "LogName"), copyName);
    EXPECT_EQ(Key("FrameDrovix1Common", "LogSize"), "3");
    // A key the dialog did not change keeps its earlier value.
    EXPECT_EQ(Key("FrameDrovix1Common", "LogMaxCnt"), "300");
    EXPECT_EQ(engine.DMLogFile().FileName(), copyName);
    // The size box is read in mebibytes: 3 gives 3 × 1048576 bytes.
    EXPECT_EQ(engine.DMLogFile().SizeLimit(), 3 * 1048576);
    EXPECT_TRUE(engine.DMLogFile().Active());

    // A free name in a missing folder: taken, the folder made, the log on.
    const std::string own = (Root() / "rule1" / "moves.log").string();
    // Cleared so the next check sees only what this opening adds.
    messages_.clear();
    Answer<TfrmLogSetup>([&](TfrmLogSetup& dialog) {
        dialog.SetLogName(QString::fromStdString(own));
        // Red marks a name whose folder does not exist yet.
        EXPECT_EQ(dialog.edtLogName->palette().color(QPalette::Text), QColor(Qt::red));
        dialog.btnSave->click();
    });
    form.btnSetupLog->click();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Key("FrameDrovix1Common", "LogName"), own);
    // Saving made the missing folder.
    EXPECT_TRUE(fs::is_directory(Root() / "rule1"));
    EXPECT_TRUE(engine.DMLogFile().Active());

    // Closed unsaved: nothing changes.
    SetLive(form, "FrameDrovix1Common", "LogSize", "9");
    // Closing without saving writes nothing: the key stays at the "9" written behind the editor,
    // and the engine keeps 3.
    Answer<TfrmLogSetup>([](TfrmLogSetup& dialog) {
        EXPECT_EQ(dialog.edtLogName->palette().color(QPalette::Text), QColor(0, 128, 0));
        dialog.edtLogSize->setValue(5);
        dialog.btnClose->click();
    });
    form.btnSetupLog->click();
    EXPECT_EQ(Key("FrameDrovix1Common", "LogSize"), "9");
    EXPECT_EQ(engine.Settings()->LogSize, 3);
}

TEST_F(MemoryDialogsTest, NoteWritesItsLinesAndLeavesKeysOfALongerOne) {
    // Five stored lines, more than the two about to be saved.
    Set("FrameDrovix1Common", "ThreadInfoCnt", "5");
    for (int index = 0; index < 5; ++index)
        Set("FrameDrovix1Common", "ThreadInfo" + std::to_string(index),
            "old " + std::to_string(index));
    TMainForm& form = MakeRules(2);
    QString title;
    Answer<TfrmInfo>([&](TfrmInfo& dialog) {
        title = dialog.windowTitle();
        EXPECT_EQ(dialog.mmInfo->toPlainText(), "old 0\nold 1\nold 2\nold 3\nold 4");
        // The trailing line break adds no third line, so two lines are written.
        dialog.mmInfo->setPlainText("first\nsecond\n");
        dialog.btnSave->click();
    });
    form.btnInfo->click();
    EXPECT_EQ(title, " Drovix2: 'Drovix 1' Info");
    EXPECT_EQ(Key("FrameDrovix1Common", "ThreadInfoCnt"), "2");
    EXPECT_EQ(Key("FrameDrovix1Common", "ThreadInfo0"), "first");
    EXPECT_EQ(Key("FrameDrovix1Common", "ThreadInfo1"), "second");
    EXPECT_EQ(Key("FrameDrovix1Common", "ThreadInfo4"), "old 4");
    EXPECT_EQ(Engine(form).Settings()->ThreadInfo, (std::vector<std::string>{"first", "second"}));

    // A rule without a note, saved untouched: the invitation becomes its note. Closing
    // without saving writes the note unchanged. The button works while the rule runs.
    form.SelectRule(1);
    // Enabling rule 2 makes it run; the note button is still expected to work.
    form.cbxEnableRule->click();
    EXPECT_TRUE(form.btnInfo->isEnabled());
    // Saved untouched, the invitation text is stored as a one-line note.
    Answer<TfrmInfo>([](TfrmInfo& dialog) { dialog.btnSave->click(); });
    form.btnInfo->click();
    EXPECT_EQ(Key("FrameDrovix2Common", "ThreadInfoCnt"), "1");
    EXPECT_EQ(Key("FrameDrovix2Common", "ThreadInfo0"),
              "Enter your information about this moving rule here..");
    // The count is zeroed behind the editor. Reading "1" afterwards shows that closing rewrote the
    // stored note and dropped the typed "dropped".
    SetLive(form, "FrameDrovix2Common", "ThreadInfoCnt", "0");
    Answer<TfrmInfo>([](TfrmInfo& dialog) {
        dialog.mmInfo->setPlainText("dropped");
        dialog.btnClose->click();
    });
    form.btnInfo->click();
    EXPECT_EQ(Key("FrameDrovix2Common", "ThreadInfoCnt"), "1");
    EXPECT_EQ(Key("FrameDrovix2Common", "ThreadInfo0"),
              "Enter your information about this moving rule here..");
}

}  // namespace
