// Moves delivered in batches: renames within one file system, staged copies published and
// flushed together, and a kill at any moment of a batch.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <random>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/Delivery.h"
#include "platform/AtomicFile.h"

namespace {

constexpr const char* kChildProgram = "DROVIX2_MOVE_CHILD_PROGRAM";
constexpr const char* kChildRename = "DROVIX2_MOVE_CHILD_RENAME";

struct TRenameMode {
    explicit TRenameMode(bool on) { UseRenameForMoves(on); }
    ~TRenameMode() { UseRenameForMoves(true); }
};

struct TBatchLimits {
    TBatchLimits(std::size_t files, std::int64_t bytes) { SetMoveBatchLimits(files, bytes); }
    ~TBatchLimits() { SetMoveBatchLimits(0, 0); }
};

// The names of the files reported, in report order.
class TOutcomes : public TWorkerEvents {
  public:
    void FileOutcome(const TFileOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        names.push_back(outcome.Name);
    }
    std::vector<std::string> names;

  private:
    std::mutex mutex_;
};

// Files of a folder by name and content, our own temporary files left out.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!IsOwnTempName(entry.path().filename().string()))
            files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

}  // namespace

class TMoveBatchTest : public TEngineTest {
  protected:
    void SetUp() override {
        TEngineTest::SetUp();
        in_ = Root() / "in";
        out_ = Root() / "out";
        fs::create_directories(in_);
        fs::create_directories(out_);
        Set("Input", "ReadDir", in_.string());
        Set("Output", "WriteDirList", out_.string());
    }
    void RunPass() {
        auto worker = ReadRule(1);
        EXPECT_TRUE(worker->RunPass());
    }
    static std::uintmax_t Inode(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // count files "f0000" ... whose contents tell them apart.
    std::map<std::string, std::string> MakeInputs(int count, std::size_t size) {
        std::map<std::string, std::string> inputs;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d", i);
            std::string text(size, static_cast<char>('a' + i % 26));
            text.replace(0, std::min(text.size(), std::strlen(name)), name);
            MakeFileWithText(in_ / name, text);
            inputs[name] = text;
        }
        return inputs;
    }

    fs::path in_;
    fs::path out_;
};

// Within one file system a move is a rename (the input's own file, mode included); copying
// as between file systems gives a new file. Either way an existing target is replaced or,
// with FailIfExist, kept together with the input.
TEST_F(TMoveBatchTest, MoveRenamesWithinOneFileSystemAndCopiesOtherwise) {
    for (const bool rename : {true, false}) {
        for (const bool failIfExist : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "rename " << rename << " FailIfExist "
                                              << failIfExist);
            const TRenameMode mode(rename);
            Set("Output", "FailIfExist", failIfExist ? "1" : "0");
            fs::remove_all(out_);
            fs::create_directories(out_);
            MakeFileWithText(out_ / "old.txt", "existing");
            const auto input = MakeFileWithText(in_ / "a.txt", "abc");
            const auto taken = MakeFileWithText(in_ / "old.txt", "new");
            ::chmod(input.c_str(), 0640);
            const auto inode = Inode(input);
            RunPass();
            EXPECT_FALSE(fs::exists(input));
            EXPECT_EQ(ReadFile(out_ / "a.txt"), "abc");
            EXPECT_EQ(Inode(out_ / "a.txt") == inode, rename);
            EXPECT_EQ(fs::status(out_ / "a.txt").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_EQ(ReadFile(out_ / "old.txt"), failIfExist ? "existing" : "new");
            EXPECT_EQ(fs::exists(taken), failIfExist);
            EXPECT_EQ(Contents(out_).size(), 2u);
            fs::remove(taken);
        }
    }
}

// Several destinations: the first gets a copy, the last the input itself.
TEST_F(TMoveBatchTest, SeveralDestinationsCopyAndRenameIntoTheLast) {
    const fs::path first = Root() / "first";
    fs::create_directories(first);
    Set("Output", "WriteDirList", first.string() + ";" + out_.string());
    const auto input = MakeFileWithText(in_ / "a.txt", "abc");
    const auto inode = Inode(input);
    RunPass();
    EXPECT_FALSE(fs::exists(input));
    EXPECT_EQ(ReadFile(first / "a.txt"), "abc");
    EXPECT_NE(Inode(first / "a.txt"), inode);
    EXPECT_EQ(Inode(out_ / "a.txt"), inode);
}

// Many batches, each committing while the next is gathered: all files arrive, no temporary
// file stays, and every file is reported once, in the order found, with a rule log line.
TEST_F(TMoveBatchTest, CopiedBatchesLeaveEveryFileOnceAndNoTemporaryFile) {
    const TRenameMode mode(false);
    const TBatchLimits limits(50, 2000);
    Set("Common", "Logging", "1");
    Set("Common", "LogName", (Root() / "rule.log").string());
    Set("Common", "FileMem", "1");
    const auto inputs = MakeInputs(1100, 64);
    auto worker = ReadRule(1);
    auto events = std::make_shared<TOutcomes>();
    worker->SetEvents(events);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::is_empty(in_));
    EXPECT_EQ(Contents(out_), inputs);
    std::size_t all = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out_))
        ++all;
    EXPECT_EQ(all, inputs.size());
    ASSERT_EQ(events->names.size(), inputs.size());
    EXPECT_TRUE(std::is_sorted(events->names.begin(), events->names.end()));
    EXPECT_EQ(std::set<std::string>(events->names.begin(), events->names.end()).size(),
              inputs.size());
    const std::string log = ReadFile(Root() / "rule.log");
    for (const char* name : {"f0000", "f0549", "f1099"})
        EXPECT_NE(log.find(name), std::string::npos) << name;
}

// The pass a kill test runs in a child process (disabled: only the kill test starts it).
TEST_F(TMoveBatchTest, DISABLED_ChildPass) {
    const char* program = std::getenv(kChildProgram);
    if (program == nullptr)
        GTEST_SKIP() << "runs only as the child of the kill test";
    UseRenameForMoves(std::getenv(kChildRename) != nullptr);
    const TBatchLimits limits(40, 256 * 1024);  // several batches, committing behind each other
    THostContext host;
    host.ProgramFolder = program;
    host.BaseName = "Drovix2";
    TIniStore ini(host.ProgramFolder + "Drovix2.ini");
    TDMDrovix worker(host);
    (void)worker.ReadSettings(ini, 1, host.LogNameRegistry);
    (void)worker.RunPass();
    std::_Exit(0);
}

// kill -9 at random moments of a batched move: every input is afterwards complete in the
// input folder or under its name in the destination (maybe both), never partial; the next
// pass leaves each exactly once in the destination.
TEST_F(TMoveBatchTest, KillAtAnyMomentLosesNothing) {
    Set("Common", "Logging", "1");
    Set("Common", "LogName", (Root() / "rule.log").string());
    std::mt19937 random(std::random_device{}());
    for (const bool rename : {false, true}) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(::testing::Message() << "rename " << rename << " trial " << trial);
            fs::remove_all(out_);
            fs::create_directories(out_);
            const auto inputs = MakeInputs(300, 16 * 1024);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::setenv(kChildProgram, ProgramFolderText().c_str(), 1);
                if (rename)
                    ::setenv(kChildRename, "1", 1);
                const std::string filter = "--gtest_filter=TMoveBatchTest.DISABLED_ChildPass";
                ::execl("/proc/self/exe", "child", filter.c_str(), "--gtest_also_run_disabled_tests",
                        "--gtest_brief=1", static_cast<char*>(nullptr));
                std::_Exit(127);
            }
            // Start-up takes some milliseconds; the pass a few hundred.
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::uniform_int_distribution<int>(5, rename ? 150 : 600)(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);

            const auto left = Contents(in_);
            const auto arrived = Contents(out_);
            for (const auto& [name, text] : inputs) {
                const auto inInput = left.find(name);
                const auto inOutput = arrived.find(name);
                ASSERT_TRUE(inInput != left.end() || inOutput != arrived.end()) << name;
                if (inInput != left.end()) {
                    ASSERT_EQ(inInput->second, text) << name;
                }
                if (inOutput != arrived.end()) {
                    ASSERT_EQ(inOutput->second, text) << name;
                }
            }
            EXPECT_EQ(left.size() + arrived.size() >= inputs.size(), true);
            EXPECT_LE(arrived.size(), inputs.size());

            RunPass();
            EXPECT_TRUE(Contents(in_).empty());
            EXPECT_EQ(Contents(out_), inputs);
        }
    }
}
