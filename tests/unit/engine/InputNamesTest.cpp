// Names read from the input folder: they stay single path components, links are never
// followed, template folders stay inside their root and names cannot forge log lines.
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/RuleLog.h"

class InputNamesTest : public TRuleInputTest {
  protected:
    void SetUp() override {
        TRuleInputTest::SetUp();
        out_ = (Root() / "out").string();
        fs::create_directories(out_);
        Set("Output", "WriteDirList", out_);
    }
    std::unique_ptr<TDMDrovix> RunPass() {
        auto worker = ReadRule(1);
        EXPECT_TRUE(worker->RunPass());
        return worker;
    }
    std::string out_;
};

// A folder "x\..\..\victim" beside "x" is one name: scanning, moving and deleting stay in it.
TEST_F(InputNamesTest, BackslashInAFolderNameNeverLeadsOutOfTheInput) {
    struct TCase {
        const char* function;  // Drovix2Function
        bool delivered;
    };
    for (const TCase c : {TCase{"0", true}, TCase{"2", false}}) {
        SCOPED_TRACE(std::string("function ") + c.function);
        fs::remove_all(input_);
        fs::remove_all(out_);
        fs::create_directories(out_);
        fs::create_directories(input_ + "/x");
        const std::string odd = input_ + "/x\\..\\..\\victim";
        MakeFileWithText(odd + "/inside.txt", "in");
        const auto secret = MakeFileWithText(Root() / "victim" / "secret.txt", "secret");
        Set("Input", "IncSubDir", "1");
        Set("Input", "Drovix2Function", c.function);
        auto worker = RunPass();
        EXPECT_EQ(worker->Lists().DirList,
                  (std::vector<std::string>{input_, input_ + "/x", odd}));
        EXPECT_EQ(ReadFile(secret), "secret");
        EXPECT_FALSE(fs::exists(out_ + "/secret.txt"));
        EXPECT_FALSE(fs::exists(odd + "/inside.txt"));
        EXPECT_EQ(fs::exists(out_ + "/inside.txt"), c.delivered);
    }
}

// A file name with "\" used as a sub-folder makes one folder of that name in the destination.
TEST_F(InputNamesTest, BackslashInAFileNameMakesNoFolderOutsideTheDestination) {
    const std::string name = "..\\evil";
    MakeFileWithText(input_ + "/" + name, "x");
    Set("Output", "SubDir", "1");
    Set("Output", "OutputDirSetup", "%FN");
    auto worker = RunPass();
    EXPECT_FALSE(fs::exists(Root() / "evil"));
    EXPECT_EQ(ReadFile(out_ + "/" + name + "/" + name), "x");
}

// Links to a file and to a folder outside the input: never changed, copied, moved or deleted
// through, whatever the function; each is traced once per pass.
TEST_F(InputNamesTest, SymbolicLinksInTheInputAreSkipped) {
    const fs::path outside = Root() / "private";
    const auto secret = MakeFileWithText(outside / "secret.txt", "secret");
    fs::permissions(secret, fs::perms(0444));
    fs::create_symlink(secret, input_ + "/link.txt");
    fs::create_directory_symlink(outside, input_ + "/folder");
    MakeFileWithText(input_ + "/plain.txt", "plain");
    Set("Input", "IncSubDir", "1");
    for (const char* function : {"0", "1", "2"}) {  // move, copy, delete
        SCOPED_TRACE(std::string("function ") + function);
        Set("Input", "Drovix2Function", function);
        trace_->Clear();
        auto worker = RunPass();
        EXPECT_EQ(trace_->Count(" Step 2: Symbolic link skipped: " + input_ + "/link.txt"), 1);
        EXPECT_EQ(trace_->Count(" Step 2: Symbolic link skipped: " + input_ + "/folder"), 1);
        EXPECT_FALSE(trace_->Contains(" Step 2: File found link.txt"));
        EXPECT_EQ(worker->Lists().DirList, std::vector<std::string>{input_});
        EXPECT_TRUE(fs::is_symlink(input_ + "/link.txt"));
        EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms(0444));
        EXPECT_EQ(ReadFile(secret), "secret");
        EXPECT_FALSE(fs::exists(out_ + "/link.txt"));
        EXPECT_FALSE(fs::exists(out_ + "/secret.txt"));
    }
    EXPECT_FALSE(fs::exists(input_ + "/plain.txt"));  // the plain file went its way
}

// "%IS:2-4" of the sub-folder "x../y" is "../": the destination (even with DelIfFail) or the
// backup fails, nothing is written outside its folder and the input stays.
TEST_F(InputNamesTest, TemplateFolderLeadingOutOfItsRootFailsAndKeepsTheInput) {
    struct TCase {
        const char* name;
        const char* section;
        std::vector<std::pair<std::string, std::string>> keys;
        const char* logged;
    };
    const std::vector<TCase> cases{
        {"destination",
         "Output",
         {{"SubDir", "1"}, {"OutputDirSetup", "%IS:2-4"}, {"DelIfFail", "1"}},
         "[Win32] Output Dir Error "},
        {"backup",
         "Input",
         {{"BackupInput", "1"},
          {"BackupDir", (Root() / "bak").string()},
          {"CreateBackup", "1"},
          {"BackupSubDir", "1"},
          {"BackupSubDirSetup", "%IS:2-4"}},
         "Backup Dir Error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ini_ = std::make_unique<TIniStore>(IniPath());
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", input_);
        Set("Output", "WriteDirList", out_);
        Set("Input", "IncSubDir", "1");
        for (const auto& [key, value] : c.keys) Set(c.section, key, value);
        const auto input = MakeFileWithText(input_ + "/x../y/a.txt", "a");
        auto worker = RunPass();
        EXPECT_TRUE(fs::exists(input));
        EXPECT_FALSE(fs::exists(Root() / "a.txt"));
        EXPECT_FALSE(fs::exists(out_ + "/a.txt"));
        const std::string outsidePath = std::string(c.section) == "Output"
                                            ? out_ + "/../a.txt"
                                            : (Root() / "bak").string() + "/../a.txt";
        bool logged = false;
        for (const auto& line : worker->RunTimeLog().Lines())
            logged = logged || line.find(c.logged + outsidePath) != std::string::npos;
        EXPECT_TRUE(logged);
        EXPECT_TRUE(trace_->Contains(c.logged + outsidePath));
        fs::remove(IniPath());
    }
}

// A line break in a file name cannot forge a rule log entry, a run-time log line or a trace
// line; the file still moves under its real name.
TEST_F(InputNamesTest, ControlCharactersOfNamesAreEscapedInEveryLog) {
    const std::string name = "evil\n[2020-01-01 00:00:00]Drovix 1>Deleted fake.txt;1\r\x1b";
    const std::string shown = "evil\\n[2020-01-01 00:00:00]Drovix 1>Deleted fake.txt;1\\r\\x1B";
    MakeFileWithText(input_ + "/" + name, "x");
    Set("Common", "Logging", "1");
    Set("Common", "LogName", "logs/rule.log");
    auto worker = RunPass();
    EXPECT_EQ(ReadFile(out_ + "/" + name), "x");
    EXPECT_FALSE(fs::exists(input_ + "/" + name));

    TRuleLog reloaded;
    reloaded.SetFileName((ProgramFolder() / "logs/rule.log").string());
    const auto entries = reloaded.Lines();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Text, "[Win32] Moved " + input_ + "/" + shown + " to " + out_ + "/" +
                                   shown + ";1");
    for (const auto& line : worker->RunTimeLog().Lines())
        EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
    EXPECT_TRUE(trace_->Contains(" Step 2: File found " + shown + ", Size 1"));
    for (const auto& line : trace_->Lines())
        EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
}
