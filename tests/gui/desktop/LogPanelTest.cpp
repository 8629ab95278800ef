// The run-time log panel, its menu, printing, and the rule log's viewer and clearing.
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DesktopTestSupport.h"
#include "engine/UnitDMDrovix.h"
#include "toolkit/RunTimeLog.h"

namespace {

using LogPanelTest = TDesktopTest;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& command) {
    std::string output;
    // If popen fails the output stays empty, so a command that could not start looks the same as
    // one that printed nothing.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop; only the bytes actually
        // read are appended.
        while (const size_t read = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

TEST_F(LogPanelTest, PanelShowsTheSelectedRulesLogNewestFirst) {
    Set("Options", "Qty", "2");
    // Insert(0, ...) puts each line at the front, so "newest", inserted last, is row 0 and the
    // panel lists it first; the second, empty script leaves rule 1 with no lines.
    scripts_ = {[](TScriptedWorker& worker) {
                    worker.RunTimeLog().Insert(0, "older");
                    worker.RunTimeLog().Insert(0, "newest");
                },
                [](TScriptedWorker&) {}};
    TMainForm& form = MakeForm({}, ScriptedFactory());
    EXPECT_EQ(form.mmRunTimeLog->toPlainText(), "newest\nolder");
    // Lines kept from the last run are not "none yet" in the thread view.
    EXPECT_EQ(form.lblLastLine->text(), "newest");

    // An empty log shows as an empty panel as soon as its rule is selected.
    form.SelectRule(1);
    EXPECT_EQ(form.mmRunTimeLog->toPlainText(), "");
    workers_[1]->RunTimeLog().Insert(0, "first line");
    // Calling the timer handler directly performs one refresh at once, which picks up the line
    // just added to rule 1's log.
    form.TmrLogUpdTimer();
    EXPECT_EQ(form.mmRunTimeLog->toPlainText(), "first line");

    // A tick leaves the panel alone while the rule's log is empty.
    workers_[1]->RunTimeLog().Clear();
    form.TmrLogUpdTimer();
    EXPECT_EQ(form.mmRunTimeLog->toPlainText(), "first line");
}

TEST_F(LogPanelTest, ClearEmptiesListFileAndPanelAndReportsNothing) {
    Set("Options", "Qty", "1");
    scripts_ = {[](TScriptedWorker& worker) { worker.RunTimeLog().Insert(0, "a line"); }};
    TMainForm& form = MakeForm({}, ScriptedFactory());
    messages_.clear();
    TThreadStringList kept;
    kept.Insert(0, "kept line");
    const std::string file =
        RunTimeLogFileName(workers_[0]->FileId(), ProgramFolderText(), "Drovix2");
    // Saving a known line first, and asserting that the file exists, means the file's later
    // absence can only be the work of Clear.
    ASSERT_TRUE(SaveRunTimeLog(false, workers_[0]->FileId(), kept, ProgramFolderText(), "Drovix2"));
    ASSERT_TRUE(fs::exists(file));

    // One trigger of the Clear menu action empties the worker's list, deletes the saved file and
    // blanks the panel.
    form.Clear1->trigger();
    EXPECT_EQ(workers_[0]->RunTimeLog().Count(), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(form.mmRunTimeLog->toPlainText(), "");

    // Without a file: the same, and no message.
    workers_[0]->RunTimeLog().Insert(0, "again");
    // The tick puts "again" back in the panel, so the second Clear has visible text to remove
    // while no file exists.
    form.TmrLogUpdTimer();
    form.Clear1->trigger();
    EXPECT_EQ(form.mmRunTimeLog->toPlainText(), "");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LogPanelTest, MenuSetsTheRulesSaveFlagAndMaximumLines) {
    Set("Options", "Qty", "2");
    Set("FrameDrovix2Common", "LogMaxCnt", "400");
    Set("FrameDrovix2Common", "SaveRTLog", "1");
    TMainForm& form = MakeForm();
    EXPECT_FALSE(form.SavebeforeExit1->isChecked());
    EXPECT_EQ(form.RTLogMaxLines->title(), "Maximum Lines 100");

    // Both menu actions act on the selected rule 0, whose keys live under FrameDrovix1Common, and
    // both are written to the settings file at once.
    form.SavebeforeExit1->trigger();
    form.MaxLines300->trigger();
    const TDMDrovix* rule = form.Host().Workers()[0]->DMDrovix();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->Settings()->SaveRTLog);
    EXPECT_EQ(rule->Settings()->LogMaxCnt, 300);
    EXPECT_TRUE(form.SavebeforeExit1->isChecked());
    EXPECT_EQ(form.RTLogMaxLines->title(), "Maximum Lines 300");
    EXPECT_TRUE(Written()->ReadBool("FrameDrovix1Common", "SaveRTLog", false));
    EXPECT_EQ(Written()->ReadInteger("FrameDrovix1Common", "LogMaxCnt", 0), 300);

    // Another rule shows its own values; selecting it writes neither key.
    form.SelectRule(1);
    EXPECT_TRUE(form.SavebeforeExit1->isChecked());
    EXPECT_EQ(form.RTLogMaxLines->title(), "Maximum Lines 400");
    form.SavebeforeExit1->trigger();
    // Because ReadBool is given true as its default, this passes only if the key was written as
    // false, not if it was merely left missing.
    EXPECT_FALSE(Written()->ReadBool("FrameDrovix2Common", "SaveRTLog", true));
}

TEST_F(LogPanelTest, ALowerMaximumTrimsTheLogWhenTheRuleNextAddsALine) {
    Set("Options", "Qty", "1");
    Set("FrameDrovix1Common", "LogMaxCnt", "300");
    TMainForm& form = MakeForm();
    TDMDrovix* rule = form.Host().Workers()[0]->DMDrovix();
    for (int line = 0; line < 300; ++line)
        rule->AddLogLine("line " + std::to_string(line));
    form.MaxLines100->trigger();
    form.TmrLogUpdTimer();
    // Lowering the maximum to 100 does not trim the log by itself: after a tick all 300 lines are
    // still shown.
    EXPECT_EQ(form.mmRunTimeLog->document()->blockCount(), 300);
    rule->AddLogLine("next");
    form.TmrLogUpdTimer();
    // The limit is applied when AddLogLine runs, so the 301 lines drop to 100 only at this point.
    EXPECT_EQ(form.mmRunTimeLog->document()->blockCount(), 100);
}

TEST_F(LogPanelTest, PrintsEveryLineInOrderOnAsManyPagesAsNeeded) {
    // command -v prints nothing for a tool that is not on the PATH, so an empty answer for any one
    // of the three skips the test.
    for (const char* tool : {"pdftoppm", "pdftotext", "pdfinfo"})
        if (Shell(std::string("command -v ") + tool).empty())
            GTEST_SKIP() << "poppler-utils is not installed (scripts/setup.sh installs it)";
    Set("Options", "Qty", "1");
    // 120 lines are enough to need more than one page; because kLines is constexpr, the lambda can
    // use it without capturing it.
    constexpr int kLines = 120;
    scripts_ = {[](TScriptedWorker& worker) {
        for (int line = 1; line <= kLines; ++line)
            worker.RunTimeLog().Insert(0, "[Win32] Moved /in/report-" + std::to_string(line) +
                                              ".pdf to /out/report-" + std::to_string(line) +
                                              ".pdf;" + std::to_string(1000 + line));
    }};
    TMainForm& form = MakeForm({}, ScriptedFactory());

    const fs::path pdf = Root() / "runtime-log.pdf";
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ASSERT_TRUE(form.PrintRunTimeLog(printer));

    const std::string info = Shell("pdfinfo '" + pdf.string() + "'");
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    // "Pages:" is six characters long, so substr starts just before the count and stoi skips the
    // spaces in front of it.
    EXPECT_GE(std::stoi(info.substr(pages + 6)), 2) << info;
    // The text, in the panel's order: newest first.
    const std::string text = Shell("pdftotext -layout '" + pdf.string() + "' -");
    const size_t newest = text.find("report-120.pdf;1120");
    const size_t oldest = text.find("report-1.pdf;1001");
    ASSERT_NE(newest, std::string::npos) << text;
    ASSERT_NE(oldest, std::string::npos);
    EXPECT_LT(newest, text.find("report-60.pdf;1060"));
    EXPECT_LT(text.find("report-60.pdf;1060"), oldest);
    // A picture of the first page, for a look (kept when DROVIX2_KEEP_PRINT names a folder).
    const fs::path picture = Root() / "page";
    // -f 1 -l 1 renders only the first page at 60 dpi; pdftoppm names the file from the prefix and
    // the page number, which gives page-1.png.
    Shell("pdftoppm -r 60 -f 1 -l 1 -png '" + pdf.string() + "' '" + picture.string() + "'");
    EXPECT_TRUE(fs::exists(Root() / "page-1.png"));
    if (const char* keep = std::getenv("DROVIX2_KEEP_PRINT"))
        fs::copy_file(Root() / "page-1.png", fs::path(keep) / "runtime-log-page-1.png",
                      fs::copy_options::overwrite_existing);
}

TEST_F(LogPanelTest, RuleLogIsShownAndClearedOnlyAfterYes) {
    Set("Options", "Qty", "1");
    // With Logging on and LogName set, AddLogLine also appends each line to rule.log in the
    // program folder.
    Set("FrameDrovix1Common", "Logging", "1");
    Set("FrameDrovix1Common", "LogName", "rule.log");
    TMainForm& form = MakeForm();
    TDMDrovix* rule = form.Host().Workers()[0]->DMDrovix();
    rule->AddLogLine("[Win32] Moved a.txt to b.txt;5");
    rule->AddLogLine("[Win32] Moved c.txt to d.txt;7");
    const fs::path file = ProgramFolder() / "rule.log";
    ASSERT_NE(ReadAll(file).find("c.txt"), std::string::npos);

    std::string title;
    std::string shown;
    // Each dialog the form runs reaches this hook, which records its title and the text of its
    // plain-text box.
    runDialog_ = [&](QDialog& dialog) {
        title = dialog.windowTitle().toStdString();
        shown = dialog.findChild<QPlainTextEdit*>()->toPlainText().toStdString();
    };
    form.btnShowLogClick();
    EXPECT_EQ(title, file.string());
    // The viewer shows the file oldest first, the reverse of the run-time panel's order.
    EXPECT_LT(shown.find("a.txt to b.txt;5"), shown.find("c.txt to d.txt;7"));
    EXPECT_NE(shown.find("]Drovix 1>"), std::string::npos) << shown;

    // With answer_ false the question is asked and refused, so both lines stay in the rule's log
    // list.
    answer_ = false;
    form.btnClearLogClick();
    ASSERT_EQ(questions_, std::vector<std::string>{"Are you sure ?"});
    EXPECT_EQ(rule->DMLogFile().Count(), 2u);

    answer_ = true;
    // Answering yes empties both the rule's log list and the file on disk.
    form.btnClearLogClick();
    EXPECT_EQ(rule->DMLogFile().Count(), 0u);
    EXPECT_EQ(ReadAll(file), "");
    EXPECT_EQ(rule->RunTimeLog().Count(), 2);  // the run-time log is another log
}

}  // namespace
