// The rename list and the rule's command in the local pipeline (steps 7 and 10).
#include <signal.h>

#include <chrono>

#include "EngineTestSupport.h"

namespace {

class TRenameCommandStepsTest : public TRuleInputTest {
protected:
    void SetUp() override {
        TRuleInputTest::SetUp();
        Set("Common", "RegExFileId", "4");
    }
    std::string ListFile() const { return ProgramFolderText() + "Drovix2.RegEx4.xml"; }
    void WriteList(const std::vector<std::pair<std::string, std::string>>& rows) {
        TXmlDataset list(RenameListFields());
        (void)list.Open(ListFile());
        for (const auto& [pattern, replacement] : rows) {
            const auto row = list.Append();
            list.SetText(row, kRenameRegularExpression, pattern);
            list.SetText(row, kRenameReplacement, replacement);
        }
        ASSERT_TRUE(list.Close());
    }
};

TEST_F(TRenameCommandStepsTest, RenamingOnRenamesTheOutputName) {
    // The rows apply in order: "Report.TXT" becomes "Report.csv" through the first row, then the
    // second row puts "%FN:1-3:_" (here "Rep_") at the start, giving the expected
    // "Rep_Report.csv".
    WriteList({{R"(^(.*)\.txt$)", "$1.csv"}, {"^", "%FN:1-3:_"}});
    Set("Input", "RenameFiles", "1");
    MakeFile(fs::path(input_) / "Report.TXT", 3);
    auto worker = ReadRule(1);
    // The dataset is created while the rule is read, before any pass runs.
    EXPECT_TRUE(trace_->Contains("Drovix 1 Create DataSet.."));
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 10: RenameFile, RegExFile: " + ListFile()));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 10: RenameFile, Output: Rep_Report.csv"));
    // Renaming changes only the output name; the input file keeps its own name in the input
    // folder.
    EXPECT_TRUE(fs::exists(fs::path(input_) / "Report.TXT"));
}

TEST_F(TRenameCommandStepsTest, RenamingOffLeavesNamesAndListAlone) {
    WriteList({{"txt", "csv"}});
    // Adds a comment to the written list, so the final check finds it only if the worker never
    // rewrote the file.
    MakeFileWithText(ListFile(), ReadFile(ListFile()) + "<!-- mine -->");
    MakeFile(fs::path(input_) / "a.txt", 3);
    {
        auto worker = ReadRule(1);
        ASSERT_TRUE(worker->RunPass());
        EXPECT_FALSE(worker->DmCdsRegEx().Active());
    }
    EXPECT_FALSE(trace_->Contains("Create DataSet"));
    EXPECT_FALSE(trace_->Contains("RenameFile"));
    EXPECT_NE(ReadFile(ListFile()).find("<!-- mine -->"), std::string::npos);
}

TEST_F(TRenameCommandStepsTest, DamagedListIsSetAsideAndReported) {
    // An XML start cut off mid-element, which cannot be read as a list.
    MakeFileWithText(ListFile(), "<DATAPACKET><ROWDATA><ROW");
    Set("Input", "RenameFiles", "1");
    {
        auto worker = ReadRule(1);
        const auto lines = worker->RunTimeLog().Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("set aside as " + ListFile() + ".bad"), std::string::npos)
            << lines[0];
        // The dataset is still active after the damaged file is moved to ".bad", now holding an
        // empty list.
        EXPECT_TRUE(worker->DmCdsRegEx().Active());
    }
    EXPECT_EQ(ReadFile(ListFile() + ".bad"), "<DATAPACKET><ROWDATA><ROW");
    EXPECT_TRUE(fs::exists(ListFile()));  // the empty list is written when the worker ends
    EXPECT_TRUE(trace_->Contains("Drovix 1 Close DataSet.."));
}

TEST_F(TRenameCommandStepsTest, CommandBeforeDeliveryRunsInItsWorkingFolder) {
    // A relative working folder is taken in the program folder.
    fs::create_directories(ProgramFolder() / "work");
    Set("Input", "InputExecute", "1");
    // %FN expands to the file name "a b.txt"; the quotes keep the blank, so touch makes one file
    // named "seen a b.txt".
    Set("Input", "InputParameters", "touch \"seen %FN\"");
    Set("Input", "InputDefaultDir", "work");
    // InputWait makes step 7 wait for the command to exit, which is what lets its exit code be
    // traced.
    Set("Input", "InputWait", "1");
    MakeFile(fs::path(input_) / "a b.txt", 3);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(ProgramFolder() / "work" / "seen a b.txt"));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 7: Execute Command, Exit Code 0"));
}

TEST_F(TRenameCommandStepsTest, EveryTriggerRunsTheCommandInTheSameWorkingFolder) {
    // A relative working folder is the program folder's, never the process's current one.
    fs::create_directories(ProgramFolder() / "work");
    const fs::path out = Root() / "out";
    fs::create_directories(out);
    Set("Input", "Drovix2Function", "1");
    Set("Input", "InputParameters", "touch ran");
    Set("Input", "InputDefaultDir", "work");
    Set("Input", "InputWait", "1");
    MakeFile(fs::path(input_) / "a.txt", 3);
    struct TCase {
        const char* trigger;
        fs::path destination;
        fs::path backupDir;  // empty: no backup
        bool createBackup;
    };
    // The error trigger fires through a destination that does not exist; the backup-error trigger
    // fires through a backup folder that does not exist while CreateBackup is off.
    const TCase cases[] = {
        {"InputExecuteAfterSuccess", out, {}, false},
        {"InputExecuteAfterError", Root() / "missing", {}, false},
        {"InputExecuteAfterBkpSuccess", out, Root() / "bak", true},
        {"InputExecuteAfterBkpError", out, Root() / "no-bak", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // Settings stay in the ini across cases, so every trigger is switched off first and only
        // this case's trigger runs the command.
        for (const auto& other : cases) Set("Input", other.trigger, "0");
        Set("Input", c.trigger, "1");
        Set("Output", "WriteDirList", c.destination.string());
        Set("Input", "BackupInput", c.backupDir.empty() ? "0" : "1");
        Set("Input", "BackupDir", c.backupDir.string());
        Set("Input", "CreateBackup", c.createBackup ? "1" : "0");
        // The input is copied, not moved, so it stays; removing the earlier copy keeps each case
        // from meeting an existing target.
        fs::remove(out / "a.txt");
        auto worker = ReadRule(1);
        ASSERT_TRUE(worker->RunPass());
        EXPECT_TRUE(fs::exists(ProgramFolder() / "work" / "ran"));
        EXPECT_TRUE(trace_->Contains("Execute Command, Exit Code 0"));
        fs::remove(ProgramFolder() / "work" / "ran");
        trace_->Clear();
    }
}

TEST_F(TRenameCommandStepsTest, StopDuringACommandBeforeDeliveryKeepsTheFile) {
    const fs::path out = Root() / "out";
    fs::create_directories(out);
    Set("Output", "WriteDirList", out.string());
    Set("Input", "InputWait", "1");
    Set("Input", "BackupDir", (Root() / "bak").string());
    Set("Input", "CreateBackup", "1");
    // The command tells its pid, then works on the file far longer than the test runs.
    const std::string pidFile = (Root() / "pid").string();
    // The pid goes to a ".new" file that is then renamed, so the wait below never reads a
    // half-written number. exec lets sleep keep that pid, so the kill reaches the process that is
    // doing the waiting.
    Set("Input", "InputParameters", "sh -c \"echo $$ > '" + pidFile + ".new'; mv '" + pidFile +
                                        ".new' '" + pidFile + "'; exec sleep 30\"");
    MakeFile(fs::path(input_) / "a.txt", 3);
    struct TCase {
        const char* trigger;
        const char* label;
        bool backup;
    };
    // The plain trigger runs at step 7; the backup-success trigger runs at step 6, right after the
    // backup.
    const TCase cases[] = {{"InputExecute", " Step 7: ", false},
                           {"InputExecuteAfterBkpSuccess", " Step 6: ", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        for (const auto& other : cases) Set("Input", other.trigger, "0");
        Set("Input", c.trigger, "1");
        Set("Input", "BackupInput", c.backup ? "1" : "0");
        fs::remove(pidFile);
        trace_->Clear();
        auto worker = ReadRule(1);
        // The pass runs on the rule thread, so this thread stays free to call Terminate while the
        // command is running.
        worker->StartRuleThread();
        pid_t pid = 0;
        const bool started = WaitUntil([&] {
            if (!fs::exists(pidFile)) return false;
            pid = std::stoi(ReadFile(pidFile));
            return true;
        });
        // Terminate, the wait and the kill all come before the assertions, so a failed check never
        // leaves the sleeping command behind.
        worker->Terminate();
        const bool ended = worker->WaitForPass(std::chrono::seconds(10));
        if (pid > 0) ::kill(pid, SIGKILL);
        ASSERT_TRUE(started);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(trace_->Contains(std::string("Drovix 1") + c.label +
                                     "Execute Command, Wait ended: rule stopping"));
        EXPECT_TRUE(
            trace_->Contains("Drovix 1 Step 7: Rule stopping, file left for the next pass"));
        // No step 12 trace and no file in the output folder: the stop left the file undelivered,
        // still in the input.
        EXPECT_FALSE(trace_->Contains(" Step 12: "));
        EXPECT_TRUE(fs::exists(fs::path(input_) / "a.txt"));
        EXPECT_FALSE(fs::exists(out / "a.txt"));
    }
}

}  // namespace
