/*
 * Tests the run-time log helpers. LogNameExist checks a registry of "id;name" entries for a log
 * name that a different id already uses, and appends the name when it is free. RunTimeLogFileName,
 * SaveRunTimeLog, LoadRunTimeLog and DelRunTimeLog work on one file per id in the RTLog folder
 * under a base folder. Line builds the expected trace text with the version prefix, and LogFile
 * builds the expected path for an id.
 */
#include "toolkit/RunTimeLog.h"

#include "platform/TraceSink.h"
#include "support/TestSupport.h"

class RunTimeLogTest : public TSandboxTest {
  protected:
    std::string Line(const std::string& text) const {
        return "Drovix2 " + VersionText() + ": " + text;
    }
    fs::path LogFile(int fileId) const {
        return ProgramFolder() / "RTLog" / ("Drovix2.RT" + std::to_string(fileId) + ".log");
    }
};

// With debug on, each entry is traced before it is compared, and a free name is appended as
// "2;/logs/b.log". The second call finds "/logs/a.log" held by id 1 while the caller is id 3. It
// reports true, appends nothing and checks no more entries.
TEST_F(RunTimeLogTest, LogNameExistTracesAndRegisters) {
    TLogNameRegistry registry{"1;/logs/a.log"};
    EXPECT_FALSE(LogNameExist("Rule 2 ", true, 2, registry, "/logs/b.log"));
    EXPECT_EQ(trace_->Lines(), (std::vector<std::string>{
                                   Line("Rule 2 LogNameExist, LogName to check /logs/b.log"),
                                   Line("Rule 2 LogNameExist, check entry 0 1;/logs/a.log"),
                                   Line("Rule 2 LogNameExist, check LogName with /logs/a.log"),
                                   Line("Rule 2 LogNameExist, append /logs/b.log"),
                               }));
    EXPECT_EQ(registry, (TLogNameRegistry{"1;/logs/a.log", "2;/logs/b.log"}));

    trace_->Clear();
    EXPECT_TRUE(LogNameExist("Rule 3 ", true, 3, registry, "/logs/a.log"));
    EXPECT_EQ(trace_->Lines().back(), Line("Rule 3 LogNameExist, LogName already exists"));
    EXPECT_EQ(trace_->Count("check entry"), 1) << "stops at the first conflict";
    EXPECT_EQ(registry.size(), 2u);
}

// Each case lists the entries before the call, the caller's id and name, the expected answer and
// the registry size after the call. Size 2 from 1 means the name was appended, and size 1 means it
// was not.
TEST_F(RunTimeLogTest, LogNameExistConflictRules) {
    struct TCase {
        TLogNameRegistry registry;
        int fileId;
        const char* name;
        bool exists;
        size_t sizeAfter;
    };
    // The same id with the same name is still appended. An entry with no ";" or with a non-numeric
    // id counts as id 0, so only callers with a nonzero id conflict with it. An empty registry
    // takes even an empty name.
    const std::vector<TCase> cases{
        {{"4;x.log"}, 4, "x.log", false, 2},  // the same rule read again: no conflict
        {{"4;x.log"}, 5, "y.log", false, 2},
        {{"4;x.log"}, 5, "X.LOG", false, 2},  // another file: names compare exactly
        {{"x.log"}, 5, "x.log", true, 1},  // no ";": number 0, all name
        {{"x.log"}, 0, "x.log", false, 2},
        {{"abc;x.log"}, 5, "x.log", true, 1},  // not a number: 0
        {{"abc;x.log"}, 0, "x.log", false, 2},
        {{"7;a;b"}, 8, "a;b", true, 1},  // split at the first ";"
        {{}, 1, "", false, 1},
    };
    for (const auto& c : cases) {
        TLogNameRegistry registry = c.registry;
        EXPECT_EQ(LogNameExist("", false, c.fileId, registry, c.name), c.exists)
            << c.registry.front() << " vs " << c.fileId << ";" << c.name;
        EXPECT_EQ(registry.size(), c.sizeAfter);
    }
    // With debug off, not one of the calls above traces anything.
    EXPECT_TRUE(trace_->Lines().empty()) << "Debug off traces nothing";
}

// Insert at 0 puts the newest line first, and the file keeps that order with CRLF after every
// line. Loading replaces "replaced" with the file's lines, and deleting removes the file.
TEST_F(RunTimeLogTest, SaveLoadDeleteRoundTrip) {
    TThreadStringList list;
    list.Insert(0, "2026-03-07 14:00:00, first");
    list.Insert(0, "2026-03-07 14:00:01, second");
    const std::string path = LogFile(3).string();
    EXPECT_EQ(RunTimeLogFileName(3, ProgramFolderText(), "Drovix2"), path);

    ASSERT_TRUE(SaveRunTimeLog(true, 3, list, ProgramFolder().string(), "Drovix2"));
    EXPECT_EQ(ReadFile(path), "2026-03-07 14:00:01, second\r\n2026-03-07 14:00:00, first\r\n");
    EXPECT_EQ(trace_->Lines(), (std::vector<std::string>{Line("SaveRunTimeLog " + path)}));

    TThreadStringList loaded;
    loaded.Insert(0, "replaced");
    ASSERT_TRUE(LoadRunTimeLog(true, 3, loaded, ProgramFolderText(), "Drovix2"));
    EXPECT_EQ(loaded.Lines(), list.Lines());
    EXPECT_EQ(trace_->Lines().back(), Line("LoadRunTimeLog " + path));

    ASSERT_TRUE(DelRunTimeLog(true, 3, ProgramFolderText(), "Drovix2"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(trace_->Lines().back(), Line("DelRunTimeLog " + path));
}

// Saving an empty list reports success but leaves the earlier file untouched and traces nothing.
// Load with debug off then reads the kept line back.
TEST_F(RunTimeLogTest, EmptyListKeepsEarlierFile) {
    MakeFileWithText(LogFile(5), "kept\r\n");
    TThreadStringList empty;
    EXPECT_TRUE(SaveRunTimeLog(true, 5, empty, ProgramFolderText(), "Drovix2"));
    EXPECT_EQ(ReadFile(LogFile(5)), "kept\r\n");
    EXPECT_TRUE(trace_->Lines().empty());
    EXPECT_TRUE(LoadRunTimeLog(false, 5, empty, ProgramFolderText(), "Drovix2"));
    EXPECT_EQ(empty.Get(0), "kept");
}

// A missing file makes load and delete return false and leaves the list unchanged. Save fails when
// the RTLog folder cannot be created, and none of these failures trace, even with debug on.
TEST_F(RunTimeLogTest, MissingFileOrFolderFailsWithoutTrace) {
    TThreadStringList list;
    list.Insert(0, "x");
    EXPECT_FALSE(LoadRunTimeLog(true, 9, list, ProgramFolderText(), "Drovix2"));
    EXPECT_FALSE(DelRunTimeLog(true, 9, ProgramFolderText(), "Drovix2"));
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"x"}));

    MakeFile(Root() / "notafolder");  // the RTLog folder cannot be made under a file
    EXPECT_FALSE(SaveRunTimeLog(true, 9, list, (Root() / "notafolder").string(), "Drovix2"));
    EXPECT_TRUE(trace_->Lines().empty());
}

// A folder where the log file should be makes the write fail. Only with debug on are two lines
// traced. The second holds the path, " , exception error: " and the error text.
TEST_F(RunTimeLogTest, WriteErrorIsTracedOnlyWithDebug) {
    fs::create_directories(LogFile(4) / "blocker");  // a folder where the file should be
    TThreadStringList list;
    list.Insert(0, "x");
    EXPECT_FALSE(SaveRunTimeLog(false, 4, list, ProgramFolderText(), "Drovix2"));
    EXPECT_TRUE(trace_->Lines().empty());

    EXPECT_FALSE(SaveRunTimeLog(true, 4, list, ProgramFolderText(), "Drovix2"));
    ASSERT_EQ(trace_->Lines().size(), 2u);
    EXPECT_TRUE(trace_->Lines()[1].starts_with(
        Line("SaveRunTimeLog " + LogFile(4).string() + " , exception error: ")));
}
