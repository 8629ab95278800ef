/*
 * Tests BackupFile, which copies an input file into a backup folder and returns brMade,
 * brNothingToDo or brFailed. The fixture fixes the time zone to UTC and makes the input file. The
 * Backup helper passes fixed names and folders, so each test varies only the collision option, the
 * first-extension flag, only-newer and enabled. The collision options keep one plain name, add a
 * number or a 14-digit time stamp after or before the name, or fail; BackupNames masks the stamps
 * so that results can be compared.
 */
#include "toolkit/Backup.h"

#include <chrono>
#include <cstdlib>
#include <regex>

#include "platform/FileDate.h"
#include "support/TestSupport.h"

namespace {

// BackupFile receives this prefix and puts it at the start of each trace line it writes.
const std::string kPrefix = "Rule 1 Step 6: ";

}  // namespace

class BackupTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        // UTC makes time stamp names the same on any machine's time zone.
        setenv("TZ", "UTC", 1);
        tzset();
        in_ = Root() / "in";
        bak_ = Root() / "bak";
        fs::create_directories(bak_);
        input_ = MakeFileWithText(in_ / "a.txt", "one");
        SetAge(input_, std::chrono::hours(1));
    }

    int Backup(int option, int firstExt, bool onlyNewer = false, bool enabled = true) {
        return BackupFile(kPrefix, true, enabled, option, "a.txt", in_.string() + "/", "a.txt",
                          bak_.string() + "/", onlyNewer, firstExt);
    }
    // Backup names, sorted, with every 14-digit time stamp shown as "T".
    std::vector<std::string> BackupNames() const {
        // Any run of 14 digits counts as a time stamp.
        static const std::regex stamp("[0-9]{14}");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bak_))
            names.push_back(std::regex_replace(entry.path().filename().string(), stamp, "T"));
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path in_, bak_, input_;
};

TEST_F(BackupTest, CollisionOptionsNameThreeBackups) {
    struct TCase {
        int Option;
        int FirstExt;
        std::array<int, 3> Results;
        std::vector<std::string> Names;
    };
    // Options 0 overwrites the one name; 1 and unknown values stop once that name exists; 2 and 3
    // add a number or stamp after the name; 4 and 5 put it before. With FirstExt 1 even the first
    // copy is numbered or stamped, and numbering starts at 1.
    const TCase cases[] = {
        {0, 0, {1, 1, 1}, {"a.txt"}},
        {0, 1, {1, 1, 1}, {"a.txt"}},
        {1, 0, {1, 0, 0}, {"a.txt"}},
        {1, 1, {1, 0, 0}, {"a.txt"}},
        {7, 0, {1, 0, 0}, {"a.txt"}},  // unknown options behave as "fail"
        {2, 0, {1, 1, 1}, {"a.txt", "a.txt.1", "a.txt.2"}},
        {2, 1, {1, 1, 1}, {"a.txt.1", "a.txt.2", "a.txt.3"}},
        {3, 0, {1, 1, 1}, {"a.txt", "a.txt.T", "a.txt.T"}},
        {3, 1, {1, 1, 1}, {"a.txt.T", "a.txt.T", "a.txt.T"}},
        {4, 0, {1, 1, 1}, {"1.a.txt", "2.a.txt", "a.txt"}},
        {4, 1, {1, 1, 1}, {"1.a.txt", "2.a.txt", "3.a.txt"}},
        {5, 0, {1, 1, 1}, {"T.a.txt", "T.a.txt", "a.txt"}},
        {5, 1, {1, 1, 1}, {"T.a.txt", "T.a.txt", "T.a.txt"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "option " << item.Option << " first " << item.FirstExt);
        // A clock that moves one second per reading, so every time stamp is new.
        std::time_t now = 1'800'000'000;
        SetClockSource([&now] { return now++; });
        for (const int expected : item.Results)
            EXPECT_EQ(Backup(item.Option, item.FirstExt), expected);
        EXPECT_EQ(BackupNames(), item.Names);
        // Recreates the backup folder empty so that each case starts with no copies.
        fs::remove_all(bak_);
        fs::create_directories(bak_);
    }
}

TEST_F(BackupTest, TracesTheCopyAndKeepsTheInputDate) {
    SetClockSource([] { return std::time_t{1'800'000'000}; });  // 2027-01-15 08:00:00 UTC
    // Option 3 with FirstExt 1 stamps even the first copy, so its name is the input name, a dot
    // and the 14-digit stamp.
    ASSERT_EQ(Backup(3, 1), brMade);
    const std::string target = (bak_ / "a.txt.20270115080000").string();
    EXPECT_TRUE(trace_->Contains(kPrefix + "BackupFile, Check Backup Input"));
    EXPECT_TRUE(
        trace_->Contains(kPrefix + "BackupFile, Backup " + input_.string() + " to " + target));
    EXPECT_EQ(ReadFile(target), "one");
    // The copy keeps the input's last write date.
    EXPECT_EQ(FileAge(target), FileAge(input_.string()));
}

// Two date-time backups within one second: the second waits for the next second.
TEST_F(BackupTest, DateTimeNameWaitsForTheNextSecond) {
    // Options 3 and 5, twice each; four separate files result, so the second copy for each option
    // got a stamp different from the first.
    for (const int option : {3, 5}) {
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(Backup(option, 1), brMade);
    }
    const auto names = BackupNames();
    EXPECT_EQ(names, (std::vector<std::string>{"T.a.txt", "T.a.txt", "a.txt.T", "a.txt.T"}));
}

TEST_F(BackupTest, OnlyNewerComparesLastWriteDates) {
    // The first backup with only-newer is made because no copy exists yet.
    ASSERT_EQ(Backup(0, 0, true), brMade);
    trace_->Clear();
    // The backup carries the input's date: not newer, nothing done.
    EXPECT_EQ(Backup(0, 0, true), brNothingToDo);
    EXPECT_TRUE(trace_->Contains(kPrefix + "BackupFile, Input File Age " +
                                 std::to_string(FileAge(input_.string()))));
    EXPECT_TRUE(trace_->Contains(kPrefix + "BackupFile, Input File not newer"));
    // A changed input is backed up again.
    MakeFileWithText(input_, "two");
    EXPECT_EQ(Backup(0, 0, true), brMade);
    EXPECT_EQ(ReadFile(bak_ / "a.txt"), "two");
}

TEST_F(BackupTest, OnlyNewerVersionScanStopsAtAnUnchangedCopy) {
    // An older plain backup and a version with the input's own date.
    MakeFileWithText(bak_ / "a.txt", "old");
    SetAge(bak_ / "a.txt", std::chrono::hours(5));
    // Option 2 with FirstExt 1 numbers the copy even though the plain a.txt is there.
    ASSERT_EQ(Backup(2, 1), brMade);  // a.txt.1, same date as the input
    // With only-newer, option 2 finds that a.txt.1 carries the input's date and stops, although
    // the plain a.txt is older.
    EXPECT_EQ(Backup(2, 0, true), brNothingToDo);
    EXPECT_EQ(BackupNames(), (std::vector<std::string>{"a.txt", "a.txt.1"}));
    // With an older version only, the next free number is taken.
    SetAge(bak_ / "a.txt.1", std::chrono::hours(5));
    // Now every copy is older, so a new copy takes 2, the next free number after a.txt.1.
    EXPECT_EQ(Backup(2, 0, true), brMade);
    EXPECT_EQ(BackupNames(), (std::vector<std::string>{"a.txt", "a.txt.1", "a.txt.2"}));
}

TEST_F(BackupTest, FailuresAndBackupOff) {
    // With backup off, the call returns nothing to do and traces only the input check line.
    EXPECT_EQ(Backup(0, 0, false, false), brNothingToDo);
    EXPECT_EQ(trace_->Lines().size(), 1u);
    EXPECT_TRUE(trace_->Contains(kPrefix + "BackupFile, Check Backup Input"));

    // A read-only backup is not overwritten.
    MakeFileWithText(bak_ / "a.txt", "keep");
    // A read-only copy makes the overwrite under option 0 fail; the copy keeps its content, and
    // the error line names both paths.
    fs::permissions(bak_ / "a.txt", fs::perms(0444));
    EXPECT_EQ(Backup(0, 0), brFailed);
    EXPECT_EQ(ReadFile(bak_ / "a.txt"), "keep");
    EXPECT_TRUE(trace_->Contains(kPrefix + "BackupFile, Backup Error " + input_.string() + " to " +
                                 (bak_ / "a.txt").string()));

    // A missing backup folder.
    fs::remove_all(bak_);
    // Without a backup folder the copy fails, and the input is left as it was.
    EXPECT_EQ(Backup(2, 0), brFailed);
    EXPECT_EQ(ReadFile(input_), "one");
}
