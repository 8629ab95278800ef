#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/RuleLog.h"

using TRuleLogTest = TEngineTest;

TEST(TRuleLogLine, TitleHasDoubledGreaterThanAndParsesBack) {
    const TRuleLogLine line{"2026-12-13 09:05:25", "a>b>>c", "Moved x > y;12"};
    const std::string text = TRuleLog::FormatLine(line);
    EXPECT_EQ(text, "[2026-12-13 09:05:25]a>>b>>>>c>Moved x > y;12\r\n");
    TRuleLogLine parsed;
    ASSERT_TRUE(TRuleLog::ParseLine(text.substr(0, text.size() - 2), parsed));
    EXPECT_EQ(parsed.DateTime, line.DateTime);
    EXPECT_EQ(parsed.Title, line.Title);
    EXPECT_EQ(parsed.Text, line.Text);
    EXPECT_FALSE(TRuleLog::ParseLine("no brackets here", parsed));
}

TEST_F(TRuleLogTest, SizeLimitKeepsNewestLinesAndReloads) {
    const std::string path = ProgramFolderText() + "rule.log";
    MakeFileWithText(path, "junk without brackets\r\n[d0]T>old\r\n");
    TRuleLog log;
    log.SetFileName(path);
    ASSERT_EQ(log.Count(), 1u);  // the junk line is skipped
    // Each line "[dN]T>line-N....." + CR LF is 19 bytes; 40 bytes keep three lines: the two
    // newest make 38, the third reaches the limit.
    log.SetSizeLimit(40);
    log.SetAutoSave(true);
    log.SetActive(true);
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(log.Add("d" + std::to_string(i), "T", "line-" + std::to_string(i) + "....."));
    ASSERT_EQ(log.Count(), 3u);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto reload = [&] {
        TRuleLog reloaded;
        reloaded.SetSizeLimit(40);
        reloaded.SetFileName(path);
        return reloaded.Lines();
    };
    auto lines = reload();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front().Text, "line-3.....");
    EXPECT_EQ(lines.back().DateTime, "d5");

    // Lines are appended to the same file; once it grows well past its limit it is rewritten
    // with the newest lines only.
    const std::string appended = ReadFile(path);
    EXPECT_NE(appended.find("[d2]T>line-2.....\r\n[d3]"), std::string::npos);
    std::uintmax_t largest = 0;
    bool compacted = false;
    for (int i = 6; i <= 400 && !compacted; ++i) {
        ASSERT_TRUE(log.Add("d" + std::to_string(i), "T", "line-" + std::string(9, '.')));
        const auto size = fs::file_size(path);
        compacted = size < largest;
        largest = std::max(largest, size);
    }
    EXPECT_TRUE(compacted);
    EXPECT_LE(largest, 40u + 4096u + 32u);
    lines = reload();
    EXPECT_EQ(lines.size(), 2u);  // two lines of 23 bytes reach the limit
    EXPECT_LE(fs::file_size(path), 60u);
}

TEST_F(TRuleLogTest, DeferredLinesAreWrittenTogetherWhenTheBatchEnds) {
    const std::string path = ProgramFolderText() + "rule.log";
    TRuleLog log;
    log.SetFileName(path);
    log.SetSizeLimit(1 << 24);  // no line dropped here
    log.SetAutoSave(true);
    log.SetActive(true);
    ASSERT_TRUE(log.Add("d0", "T", "before"));
    const std::string before = ReadFile(path);
    ASSERT_TRUE(log.DeferSaves(true));
    ASSERT_TRUE(log.Add("d1", "T", "one"));
    ASSERT_TRUE(log.Add("d2", "T", "two"));
    EXPECT_EQ(ReadFile(path), before);  // held back, the lines are still shown
    EXPECT_EQ(log.Count(), 3u);
    ASSERT_TRUE(log.DeferSaves(false));
    EXPECT_EQ(ReadFile(path), before + "[d1]T>one\r\n[d2]T>two\r\n");

    // A long batch never holds back more than the gathering limit.
    ASSERT_TRUE(log.DeferSaves(true));
    const std::string text(200, 'x');
    const std::size_t lines = TRuleLog::kDeferredBytes / text.size() + 2;
    for (std::size_t i = 0; i < lines; ++i)
        ASSERT_TRUE(log.Add("d", "T", text));
    EXPECT_GE(fs::file_size(path), TRuleLog::kDeferredBytes);
    ASSERT_TRUE(log.FlushDeferred());
    TRuleLog reloaded;
    reloaded.SetSizeLimit(1 << 24);
    reloaded.SetFileName(path);
    EXPECT_EQ(reloaded.Count(), log.Count());
    // Clearing drops what was held back with the lines.
    ASSERT_TRUE(log.Add("d", "T", "dropped"));
    log.Clear();
    ASSERT_TRUE(log.DeferSaves(false));
    reloaded.SetFileName(path);
    EXPECT_EQ(reloaded.Count(), lines + 3);
}

// A batch's lines are written by the thread that commits it while the pass adds the next
// ones: every line lands once, in order, through compactions too.
TEST_F(TRuleLogTest, LinesAddedWhileAnotherThreadWritesLandOnceInOrder) {
    const std::string path = ProgramFolderText() + "rule.log";
    TRuleLog log;
    log.SetFileName(path);
    log.SetSizeLimit(64 * 1024);
    log.SetAutoSave(true);
    log.SetActive(true);
    ASSERT_TRUE(log.DeferSaves(true));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done)
            (void)log.FlushDeferred();
    });
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(log.Add("d", "T", std::to_string(i)));
    done = true;
    writer.join();
    ASSERT_TRUE(log.DeferSaves(false));
    TRuleLog reloaded;
    reloaded.SetSizeLimit(1 << 24);
    reloaded.SetFileName(path);
    const auto lines = reloaded.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().Text, "19999");
    EXPECT_LE(fs::file_size(path), 64u * 1024 * 5 / 4 + 64);
    for (std::size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(std::stoi(lines[i].Text), std::stoi(lines[i - 1].Text) + 1) << i;
}

TEST_F(TRuleLogTest, InactiveLogDropsLines) {
    TRuleLog log;
    log.SetFileName(ProgramFolderText() + "never.log");
    EXPECT_FALSE(log.Add("d", "T", "dropped"));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_FALSE(fs::exists(ProgramFolder() / "never.log"));
}

TEST_F(TRuleLogTest, WorkerLogsLinesWithTitleAndStaysInactiveWithoutFolder) {
    // A regular file where the log's folder should be: the folder cannot be made.
    MakeFileWithText(ProgramFolder() / "blocked", "x");
    const std::string common = "FrameDrovix1Common";
    ASSERT_TRUE(ini_->WriteBool(common, "Logging", true));
    ASSERT_TRUE(ini_->WriteString(common, "DisplayName", "In>Box"));
    ASSERT_TRUE(ini_->WriteString(common, "LogName", "logs/inbox.log"));  // program folder
    ASSERT_TRUE(ini_->WriteBool("FrameDrovix2Common", "Logging", true));
    ASSERT_TRUE(ini_->WriteString("FrameDrovix2Common", "LogName", "blocked/rule2.log"));

    auto worker = ReadRule(1);
    worker->AddLogLine("Copied a to b;3");
    const std::string text = ReadFile(ProgramFolder() / "logs/inbox.log");
    EXPECT_NE(text.find("]In>>Box>Copied a to b;3\r\n"), std::string::npos) << text;

    auto blocked = ReadRule(2);
    EXPECT_FALSE(blocked->DMLogFile().Active());
    blocked->AddLogLine("lost");
    EXPECT_FALSE(blocked->DMLogFile().Active());
    EXPECT_EQ(blocked->RunTimeLog().Count(), 1);  // the run-time log always gets the line
}

TEST_F(TRuleLogTest, LogBecomesActiveWhenItsFolderAppears) {
    MakeFileWithText(ProgramFolder() / "later", "x");
    ASSERT_TRUE(ini_->WriteBool("FrameDrovix1Common", "Logging", true));
    ASSERT_TRUE(ini_->WriteString("FrameDrovix1Common", "LogName", "later/rule.log"));
    auto worker = ReadRule(1);
    ASSERT_FALSE(worker->DMLogFile().Active());
    fs::remove(ProgramFolder() / "later");
    worker->AddLogLine("first");  // makes the folder; this line is not written
    worker->AddLogLine("second");
    const std::string text = ReadFile(ProgramFolder() / "later/rule.log");
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("Drovix 1>second\r\n"), std::string::npos) << text;
}

TEST_F(TRuleLogTest, KeptRunTimeLogIsLoadedWhenTheRuleIsRead) {
    ASSERT_TRUE(ini_->WriteInteger("FrameDrovix1Common", "RegExFileId", 3));
    ASSERT_TRUE(ini_->WriteBool("FrameDrovix1Common", "SaveRTLog", true));
    MakeFileWithText(ProgramFolder() / "RTLog/Drovix2.RT3.log", "newest\r\nolder\r\n");
    auto worker = ReadRule(1);
    EXPECT_EQ(worker->RunTimeLog().Lines(), (std::vector<std::string>{"newest", "older"}));
}
