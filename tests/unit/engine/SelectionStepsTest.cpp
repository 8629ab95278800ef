// The local pipeline's sub-folder scan, stabilisation, in-use test and output-name edits.
#include <fcntl.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "toolkit/FileOps.h"

// The fixture supplies the input folder input_ and Set, which writes one key of rule 1.
class SelectionStepsTest : public TRuleInputTest {};

TEST_F(SelectionStepsTest, SubFoldersAreSearchedWhenIncluded) {
    MakeFile(input_ + "/top.txt", 1);
    MakeFile(input_ + "/keep/deep/d.txt", 1);
    MakeFile(input_ + "/skip/s.txt", 1);
    fs::create_directories(input_ + "/empty");
    Set("Input", "ReadExclDir", "skip");
    Set("Input", "DelEmptyFolders", "1");
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    // The count is 1 because with sub-folders off only top.txt is seen. The empty folder stays,
    // even with DelEmptyFolders on.
    EXPECT_EQ(trace_->Count(" Step 2: File found "), 1);  // sub-folders off
    EXPECT_TRUE(fs::exists(input_ + "/empty"));

    trace_->Clear();
    worker->ChangeSettings([](TRuleSettings& s) { s.IncSubDir = true; });
    ASSERT_TRUE(worker->RunPass());
    // Parents are listed before children. "skip" is left out by ReadExclDir, and "empty" is not
    // listed because it is removed.
    EXPECT_EQ(worker->Lists().DirList,
              (std::vector<std::string>{input_, input_ + "/keep", input_ + "/keep/deep"}));
    EXPECT_TRUE(
        trace_->Contains(": Drovix 1 Step 1: ScanDir, Searching for SubDirs in: " + input_ + "/"));
    EXPECT_TRUE(trace_->Contains(" Step 2: File found d.txt"));
    EXPECT_FALSE(trace_->Contains(" Step 2: File found s.txt"));
    // Empty folders are removed only once sub-folders are searched.
    EXPECT_FALSE(fs::exists(input_ + "/empty"));
}

// The first sighting stores "path;size" and stops the file before step 6b. At 150 the size differs
// from 100, so it is stored again. The third pass sees 150 unchanged and lets the file go on.
TEST_F(SelectionStepsTest, StabilizedFileGoesOnAtItsSecondPassUnlessItGrew) {
    Set("Input", "Stabilize", "1");
    MakeFile(input_ + "/a.txt", 100);
    auto worker = ReadRule(1);
    const auto reachedInUseTest = [&] { return trace_->Count(" Step 6b: Check FileInUse"); };

    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 5a: CheckStabilized, add " + input_ + "/a.txt"));
    EXPECT_EQ(reachedInUseTest(), 0);
    MakeFile(input_ + "/a.txt", 150);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(reachedInUseTest(), 0);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(reachedInUseTest(), 1);
    // Step order: 5a, then 6b, then the later steps.
    const auto lines = trace_->Lines();
    // Returns the index of the first trace line that holds the text, or -1 when none does.
    const auto at = [&](std::string_view text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_LT(at(" Stabilized;150"), at(" Step 6b: Check FileInUse"));
    EXPECT_LT(at(" Step 6b: Check FileInUse"), at(" Step 8: DelFileExt, Controle"));
}

// A pass that finds no candidates empties LocalStabilize, so a removed file leaves no entry
// behind.
TEST_F(SelectionStepsTest, PassWithoutCandidatesForgetsHalfStabilizedFiles) {
    Set("Input", "Stabilize", "1");
    MakeFile(input_ + "/a.txt", 100);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(worker->Lists().LocalStabilize.size(), 1u);
    fs::remove(input_ + "/a.txt");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(worker->Lists().LocalStabilize.empty());
}

// closed.txt was noted as closed at 100 bytes and still has 100, so it skips the wait despite the
// older ";7" entry. grew.txt now has 150 instead of 100 and is stabilised as usual. skip.log never
// passes the masks.
TEST_F(SelectionStepsTest, FileTheWatchSawClosedIsStableAtOnceWhileItKeepsItsSize) {
    Set("Input", "Stabilize", "1");
    Set("Input", "ReadExcl", "*.log");
    MakeFile(input_ + "/closed.txt", 100);
    MakeFile(input_ + "/grew.txt", 150);
    MakeFile(input_ + "/plain.txt", 100);
    MakeFile(input_ + "/skip.log", 100);
    auto worker = ReadRule(1);
    worker->Lists().LocalStabilize.push_back(input_ + "/closed.txt;7");  // an older sighting
    worker->ClosedFiles().Note(input_ + "/closed.txt", 100);
    worker->ClosedFiles().Note(input_ + "//grew.txt", 100);  // written again after closing
    worker->ClosedFiles().Note(input_ + "/skip.log", 100);   // never taken by the masks

    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains(" Step 5a: " + input_ + "/closed.txt closed by its writer"));
    // Only closed.txt reaches the in-use test in this pass.
    EXPECT_EQ(trace_->Count(" Step 6b: Check FileInUse"), 1);
    EXPECT_TRUE(trace_->Contains("CheckStabilized, add " + input_ + "/grew.txt"));
    EXPECT_TRUE(trace_->Contains("CheckStabilized, add " + input_ + "/plain.txt"));
    // The old closed.txt entry is gone, and only the two files that still wait remain, each stored
    // as "path;size".
    EXPECT_EQ(worker->Lists().LocalStabilize,
              (std::vector<std::string>{input_ + "/grew.txt;150", input_ + "/plain.txt;100"}));
    EXPECT_EQ(worker->ClosedFiles().Size(), 0u);  // what the pass could see is forgotten
}

// With RunOnce there is no later pass to confirm a size, so the file goes straight to the in-use
// test.
TEST_F(SelectionStepsTest, RunOnceSkipsStabilisation) {
    host_.RunOnce = true;
    Set("Input", "Stabilize", "1");
    MakeFile(input_ + "/a.txt", 100);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(trace_->Count(" Step 6b: Check FileInUse"), 1);
    EXPECT_TRUE(worker->Lists().LocalStabilize.empty());
}

// An open descriptor is reported as in use. The file still goes on unless ExclFileInUse is set,
// and once the descriptor is closed it goes on again.
TEST_F(SelectionStepsTest, FileInUseIsSkippedOnlyWhenExcluded) {
    const auto file = MakeFile(input_ + "/open.txt", 5);
    const int fd = ::open(file.c_str(), O_RDONLY);  // another descriptor: counts as in use
    ASSERT_GE(fd, 0);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(
        trace_->Contains("IsFileInUse, " + file.string() + " File in use by another process"));
    EXPECT_EQ(trace_->Count(" Step 8: DelFileExt, Controle"), 1);

    trace_->Clear();
    worker->ChangeSettings([](TRuleSettings& s) { s.ExclFileInUse = true; });
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(trace_->Count(" Step 8: DelFileExt, Controle"), 0);
    ::close(fd);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(trace_->Count(" Step 8: DelFileExt, Controle"), 1);
}

// From "IN_report.tar.gz" only the last extension ".gz" is removed, then the "IN_" prefix. The
// code is computed from "report.tar" with key 77 and put before a ".".
TEST_F(SelectionStepsTest, OutputNameLosesExtensionAndPrefixAndGainsSecurityCode) {
    Set("Input", "ReadPreFix", "IN_");
    Set("Output", "DelExtention", "1");
    Set("Output", "DelPrefix", "1");
    Set("Output", "SecurityCode", "1");
    Set("Output", "SecCodeBaseKey", "77");
    MakeFile(input_ + "/IN_report.tar.gz", 5);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 8: DelFileExt, Delete Extention"));
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 9: DelFilePrefix, Delete Prefix"));
    EXPECT_TRUE(
        trace_->Contains(": Drovix 1 Step 11: AddSecCodePrefix, Add Security Code Prefix result: " +
                         std::to_string(SecurityCode("report.tar", 77)) + ".report.tar"));
}

// "*" matches any run and "?" matches one character. Matching starts at the name's first character
// and ignores case, also for "ä"/"Ä". "[a]" matches literally.
TEST_F(SelectionStepsTest, ReadPrefixIsAWildcardPatternIgnoringCase) {
    struct TCase {
        const char* prefix;
        std::vector<std::string> found;
        std::vector<std::string> missed;
    };
    const TCase cases[] = {
        {"rep*_", {"report_1.txt", "REP_2.txt"}, {"report.txt", "xreport_1.txt"}},
        {"a?c", {"abc.txt", "AXC"}, {"ac.txt", "bac.txt"}},
        {"äp", {"ÄPFEL.txt", "äpfel.txt"}, {"apfel.txt"}},
        {"[a]", {"[a]b.txt"}, {"ab.txt"}},  // only "*" and "?" are wildcards
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // The input folder is rebuilt in each case so that files from the earlier cases are not
        // found.
        fs::remove_all(input_);
        fs::create_directories(input_);
        for (const auto& name : c.found) MakeFile(input_ + "/" + name, 1);
        for (const auto& name : c.missed) MakeFile(input_ + "/" + name, 1);
        Set("Input", "ReadPreFix", c.prefix);
        trace_->Clear();
        auto worker = ReadRule(1);
        ASSERT_TRUE(worker->RunPass());
        for (const auto& name : c.found)
            EXPECT_TRUE(trace_->Contains(" Step 2: File found " + name + ",")) << name;
        for (const auto& name : c.missed)
            EXPECT_FALSE(trace_->Contains(" Step 2: File found " + name + ",")) << name;
    }
}
