// The rename list and the rule's command in the local pipeline (steps 7 and 10).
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
    WriteList({{R"(^(.*)\.txt$)", "$1.csv"}, {"^", "%FN:1-3:_"}});
    Set("Input", "RenameFiles", "1");
    MakeFile(fs::path(input_) / "Report.TXT", 3);
    auto worker = ReadRule(1);
    EXPECT_TRUE(trace_->Contains("Drovix 1 Create DataSet.."));
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 10: RenameFile, RegExFile: " + ListFile()));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 10: RenameFile, Output: Rep_Report.csv"));
    EXPECT_TRUE(fs::exists(fs::path(input_) / "Report.TXT"));
}

TEST_F(TRenameCommandStepsTest, RenamingOffLeavesNamesAndListAlone) {
    WriteList({{"txt", "csv"}});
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
    MakeFileWithText(ListFile(), "<DATAPACKET><ROWDATA><ROW");
    Set("Input", "RenameFiles", "1");
    {
        auto worker = ReadRule(1);
        const auto lines = worker->RunTimeLog().Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("set aside as " + ListFile() + ".bad"), std::string::npos)
            << lines[0];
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
    Set("Input", "InputParameters", "touch \"seen %FN\"");
    Set("Input", "InputDefaultDir", "work");
    Set("Input", "InputWait", "1");
    MakeFile(fs::path(input_) / "a b.txt", 3);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(ProgramFolder() / "work" / "seen a b.txt"));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 7: Execute Command, Exit Code 0"));
}

}  // namespace
