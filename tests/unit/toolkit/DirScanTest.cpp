/*
 * Tests ScanDir, which lists the accepted subfolders under a folder and can remove empty ones, and
 * DirSizeEmpty. The fixture makes an in folder inside the sandbox. Scan runs ScanDir on that
 * folder with the given include and exclude masks and date filters, then returns the listed paths
 * relative to in. The tests check the listing order, that masks match bare names, and that a
 * rejected folder hides its subtree. They also check date filters, removal of one empty level per
 * scan, and the trace lines.
 */
#include "toolkit/DirScan.h"

#include "support/TestSupport.h"

class DirScanTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        in_ = Root() / "in";
        fs::create_directories(in_);
    }

    std::vector<std::string> Scan(bool delEmpty, const char* include = "*",
                                  const char* exclude = "", TScanDateFilter includeDates = {},
                                  TScanDateFilter excludeDates = {}) {
        std::vector<std::string> list;
        ScanDir("R1 Step 1: ", true, in_.string(), list, delEmpty,
                CreateFileMasks("", false, include, ""), CreateFileMasks("", false, exclude, ""),
                includeDates, excludeDates);
        // ScanDir gives full paths; relative ones keep the expected lists independent of where the
        // sandbox lies.
        for (auto& path : list)
            path = fs::path(path).lexically_relative(in_).string();
        return list;
    }

    fs::path in_;
};

using TList = std::vector<std::string>;

TEST_F(DirScanTest, ListsAcceptedSubDirsInPreOrderAndNeverDotNames) {
    for (const char* dir : {"b/y", "a/x/deep", "a/w", ".git/objects", "a/.cache"})
        fs::create_directories(in_ / dir);
    MakeFile(in_ / "a" / "file.txt", 1);
    fs::create_directory_symlink(in_ / "a", in_ / "link");
    // The list is in pre-order, with a, then its children, then b; the dot folders, the file and
    // the link to a are absent.
    EXPECT_EQ(Scan(false), (TList{"a", "a/w", "a/x", "a/x/deep", "b", "b/y"}));
    EXPECT_TRUE(
        trace_->Contains("R1 Step 1: ScanDir, Searching for SubDirs in: " + in_.string() + "/a/"));
    EXPECT_TRUE(trace_->Contains("R1 Step 1: ScanDir, Found SubDir: " + in_.string() + "/a/x"));
    EXPECT_FALSE(trace_->Contains(".git"));
}

TEST_F(DirScanTest, MasksApplyToTheBareNameAndARejectedDirHidesItsSubTree) {
    for (const char* dir : {"2024-01/2024-02", "2024-03/other", "skip/2024-04", "x/2024-05"})
        fs::create_directories(in_ / dir);
    EXPECT_EQ(Scan(false, "2024*"), (TList{"2024-01", "2024-01/2024-02", "2024-03"}));
    EXPECT_EQ(Scan(false, "*", "skip"),
              (TList{"2024-01", "2024-01/2024-02", "2024-03", "2024-03/other", "x", "x/2024-05"}));
    // Masks see only the bare name, which has no slash, so this matches nothing.
    EXPECT_TRUE(Scan(false, "*/2024*").empty());
    EXPECT_TRUE(Scan(false, "").empty());  // an empty include list passes nothing
}

TEST_F(DirScanTest, EmptyFoldersAreRemovedOneLevelPerScan) {
    fs::create_directories(in_ / "a" / "b");
    fs::create_directories(in_ / "keep");
    MakeFile(in_ / "keep" / "f", 1);
    // b is removed, but a still held b when it was checked, so a stays and is listed; removed
    // folders are not listed.
    EXPECT_EQ(Scan(true), (TList{"a", "keep"}));
    EXPECT_FALSE(fs::exists(in_ / "a" / "b"));
    const std::string a = in_.string() + "/a";
    EXPECT_TRUE(trace_->Contains("R1 Step 1: ScanDir, RemoveDir: " + a + " Not Empty"));
    EXPECT_TRUE(trace_->Contains("R1 Step 1: DirSizeEmpty found: b"));
    EXPECT_TRUE(trace_->Contains("R1 Step 1: ScanDir, RemoveDir : " + a + "/b successful"));
    EXPECT_EQ(Scan(true), (TList{"keep"}));
    EXPECT_FALSE(fs::exists(in_ / "a"));
    EXPECT_TRUE(fs::exists(in_ / "keep"));
}

TEST_F(DirScanTest, OnlyAcceptedEmptyFoldersAreRemoved) {
    fs::create_directories(in_ / "excluded");
    fs::create_directories(in_ / "new");
    fs::create_directories(in_ / "dotonly");
    MakeFile(in_ / "dotonly" / ".hidden", 1);
    TScanDateFilter older;  // older than one day
    older.Older = true;
    older.OlderDays = 1;
    // The folder is aged after .hidden was made inside it, since a new entry refreshes a folder's
    // date.
    SetAge(in_ / "dotonly", std::chrono::hours(48));
    SetAge(in_ / "excluded", std::chrono::hours(48));
    // "new" fails the date filter, "excluded" the masks: both stay.
    EXPECT_EQ(Scan(true, "*", "excluded", older), TList{"dotonly"});
    EXPECT_TRUE(fs::exists(in_ / "new"));
    EXPECT_TRUE(fs::exists(in_ / "excluded"));
    // Only dot entries inside: counts as empty, cannot be removed, listed all the same.
    EXPECT_TRUE(trace_->Contains("ScanDir, RemoveDir: " + in_.string() + "/dotonly error"));
    EXPECT_TRUE(trace_->Contains("ScanDir, Check Directory Date Include Filter"));
}

TEST_F(DirScanTest, DirectoryDateFiltersUseTheFoldersOwnDate) {
    fs::create_directories(in_ / "old" / "young");
    SetAge(in_ / "old", std::chrono::hours(48));
    TScanDateFilter older;
    older.Older = true;
    older.OlderDays = 1;
    // young is fresh but never reached, because its parent old is excluded.
    EXPECT_EQ(Scan(false, "*", "", {}, older), TList{});  // excluded: old hides young
    EXPECT_TRUE(trace_->Contains("ScanDir, Check Directory Date Exclude Filter"));
    EXPECT_EQ(Scan(false, "*", "", older), TList{"old"});
    MakeFile(in_ / "old" / "new.txt", 1);  // a new entry refreshes the folder's date
    // old is no longer older than a day, and young never was.
    EXPECT_EQ(Scan(false, "*", "", older), TList{});
}

TEST_F(DirScanTest, EmptinessAndUnreadableFolders) {
    EXPECT_TRUE(DirSizeEmpty("", false, in_.string()));
    MakeFile(in_ / ".profile", 1);
    // Dot entries do not count, so the folder still reads as empty.
    EXPECT_TRUE(DirSizeEmpty("", false, in_.string()));
    MakeFile(in_ / "x", 1);
    EXPECT_FALSE(DirSizeEmpty("", false, in_.string()));
    std::vector<std::string> list{"root"};
    ScanDir("", false, (Root() / "missing").string(), list, true,
            CreateFileMasks("", false, "*", ""), nullptr, {}, {});
    // A missing folder adds nothing, and entries already in the list are kept.
    EXPECT_EQ(list, TList{"root"});
}
