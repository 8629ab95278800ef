// Faults of the local file system during whole passes: a full destination, folders that refuse
// writing, a destination deleted between files. After each the input is still there or
// delivered completely, no partial file lies under a final name, the rule log tells, and the
// next pass succeeds once the fault is gone.
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "unit/engine/EngineTestSupport.h"

namespace {

// A mount made by the test, undone when it goes. Needs root (CI runs as root).
class TTestMount {
  public:
    // A tmpfs of the given size on the (existing) folder.
    static TTestMount Tmpfs(const fs::path& folder, const std::string& size) {
        TTestMount m(folder);
        m.mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                             ("size=" + size + ",mode=0755").c_str()) == 0;
        m.error_ = m.mounted_ ? "" : std::strerror(errno);
        return m;
    }
    // The folder bound onto itself, read-only.
    static TTestMount ReadOnly(const fs::path& folder) {
        TTestMount m(folder);
        m.mounted_ = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m.mounted_ && ::mount(nullptr, folder.c_str(), nullptr,
                                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            m.error_ = std::strerror(errno);
            m.Unmount();
            return m;
        }
        m.error_ = m.mounted_ ? "" : std::strerror(errno);
        return m;
    }
    TTestMount(TTestMount&& other) noexcept
        : folder_(std::move(other.folder_)), mounted_(other.mounted_), error_(other.error_) {
        other.mounted_ = false;
    }
    TTestMount& operator=(TTestMount&&) = delete;
    ~TTestMount() { Unmount(); }

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    bool Remount(const std::string& options) {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }
    void Unmount() {
        if (mounted_)
            (void)::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

  private:
    explicit TTestMount(fs::path folder) : folder_(std::move(folder)) {}
    fs::path folder_;
    bool mounted_ = false;
    std::string error_;
};

#define SKIP_UNLESS_MOUNTED(m) \
    if (!(m).Mounted())        \
    GTEST_SKIP() << "cannot mount here (" << (m).Error() << "); the test needs root"

class TLocalFaultsTest : public TRuleInputTest {
  protected:
    void SetUp() override {
        TRuleInputTest::SetUp();
        out_ = Root() / "out";
        fs::create_directories(out_);
        Set("Common", "Logging", "1");
        Set("Output", "WriteDirList", out_.string());
    }
    fs::path Input(const std::string& name, std::uintmax_t size = 3) {
        auto path = MakeFile(fs::path(input_) / name, size);
        SetAge(path, std::chrono::hours(2));
        return path;
    }
    void RunPass() {
        worker_ = ReadRule(1);
        logLinesBefore_ = worker_->DMLogFile().Count();
        ASSERT_TRUE(worker_->RunPass());
    }
    // True when a line the last pass added to the rule log file contains the text.
    bool RuleLogHas(const std::string& text) const {
        const auto lines = worker_->DMLogFile().Lines();
        for (std::size_t i = logLinesBefore_; i < lines.size(); ++i)
            if (lines[i].Text.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every input file is either still in the input folder whole, or in the destination whole
    // (and then no longer in the input when moving); nothing else lies in the destination.
    void ExpectNothingLostOrPartial(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> expectedOut;
        for (const auto& [name, bytes] : files) {
            const fs::path in = fs::path(input_) / name;
            const fs::path out = out_ / name;
            const bool inThere = fs::exists(in);
            const bool outThere = fs::exists(out);
            EXPECT_TRUE(inThere || outThere) << name << " lost";
            if (inThere) {
                EXPECT_EQ(ReadFile(in), bytes) << name;
            }
            if (outThere) {
                EXPECT_EQ(ReadFile(out), bytes) << name << " partial under its final name";
                expectedOut.push_back(name);
            }
        }
        std::sort(expectedOut.begin(), expectedOut.end());
        EXPECT_EQ(Names(out_), expectedOut);
    }

    fs::path out_;
    std::unique_ptr<TDMDrovix> worker_;
    std::size_t logLinesBefore_ = 0;
};

TEST_F(TLocalFaultsTest, FullDestinationKeepsTheInputAndTheNextPassDeliversIt) {
    auto mount = TTestMount::Tmpfs(out_, "256k");
    SKIP_UNLESS_MOUNTED(mount);
    const std::vector<std::string> names = {"big.bin", "small.txt"};
    Input("big.bin", 600 * 1024);  // more than the file system holds
    Input("small.txt", 1000);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : names)
        files.emplace_back(name, ReadFile(fs::path(input_) / name));

    RunPass();
    ExpectNothingLostOrPartial(files);
    EXPECT_TRUE(fs::exists(fs::path(input_) / "big.bin"));
    EXPECT_FALSE(fs::exists(fs::path(input_) / "small.txt"));
    EXPECT_TRUE(RuleLogHas("[Win32] Move Error " + input_ + "/big.bin to " + out_.string() +
                           "/big.bin;" + std::to_string(600 * 1024)));
    EXPECT_TRUE(trace_->Contains("No space left on device"));

    // Room again: the file goes.
    ASSERT_TRUE(mount.Remount("size=4m"));
    RunPass();
    ExpectNothingLostOrPartial(files);
    EXPECT_FALSE(fs::exists(fs::path(input_) / "big.bin"));
    EXPECT_TRUE(RuleLogHas("[Win32] Moved " + input_ + "/big.bin to "));
}

// Input, destination or backup folder mounted read-only (root ignores file modes).
TEST_F(TLocalFaultsTest, ReadOnlyFoldersLoseNothingAndTheNextPassSucceeds) {
    const fs::path bak = Root() / "bak";
    fs::create_directories(bak);
    Set("Input", "BackupInput", "1");
    Set("Input", "BackupDir", bak.string());
    Set("Input", "BackupNoOutputOnFailure", "1");
    struct TCase {
        fs::path folder;
        std::string logged;  // in the rule log while the fault lasts
        bool delivered;      // a copy reaches the destination despite the fault
    };
    const TCase cases[] = {
        {input_, "[Delete File] Delete Input File ", true},
        {out_, "[Win32] Move Error ", false},
        {bak, "Backup Error " + input_ + "/a.txt to " + bak.string() + "/a.txt;5000, not delivered",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        for (const auto& folder : {out_, bak})
            for (const auto& name : Names(folder))
                fs::remove(folder / name);
        Input("a.txt", 5000);
        const std::string bytes = ReadFile(fs::path(input_) / "a.txt");
        {
            auto mount = TTestMount::ReadOnly(c.folder);
            SKIP_UNLESS_MOUNTED(mount);
            RunPass();
            EXPECT_EQ(ReadFile(fs::path(input_) / "a.txt"), bytes);
            EXPECT_EQ(Names(out_),
                      c.delivered ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
            if (c.delivered) {
                EXPECT_EQ(ReadFile(out_ / "a.txt"), bytes);
            }
            EXPECT_TRUE(RuleLogHas(c.logged)) << c.logged;
        }
        RunPass();
        EXPECT_FALSE(fs::exists(fs::path(input_) / "a.txt"));
        EXPECT_EQ(ReadFile(out_ / "a.txt"), bytes);
        EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});
        EXPECT_TRUE(RuleLogHas("[Win32] Moved " + input_ + "/a.txt to " + out_.string()));
    }
}

// A command run before each file removes the destination folder once, at the second file: with
// CreateDestination the folder comes back, without it the rest waits for the next pass.
TEST_F(TLocalFaultsTest, DestinationDeletedBetweenFiles) {
    const std::string marker = (Root() / "marker").string();
    Set("Input", "InputExecute", "1");
    Set("Input", "InputWait", "1");
    Set("Input", "InputParameters",
        "sh -c \"if [ ! -e '" + marker + "1' ]; then touch '" + marker + "1'; elif [ ! -e '" +
            marker + "2' ]; then touch '" + marker + "2'; rm -rf '" + out_.string() + "'; fi\"");
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "CreateDestination" : "no CreateDestination");
        Set("Output", "CreateDestination", create ? "1" : "0");
        fs::remove(marker + "1");
        fs::remove(marker + "2");
        fs::remove_all(out_);
        fs::create_directories(out_);
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            Input(name, 2000);
            files.emplace_back(name, ReadFile(fs::path(input_) / name));
        }
        RunPass();
        if (create) {
            // Only the file delivered before the removal went with the folder; the others
            // were delivered into the folder made again.
            EXPECT_EQ(Names(out_).size(), 2u);
            EXPECT_TRUE(Names(fs::path(input_)).empty());
        } else {
            EXPECT_FALSE(fs::exists(out_));
            EXPECT_EQ(Names(fs::path(input_)).size(), 2u);
            EXPECT_TRUE(RuleLogHas("[Win32] Move Error "));
        }
        for (const auto& [name, bytes] : files) {
            if (fs::exists(fs::path(input_) / name)) {
                EXPECT_EQ(ReadFile(fs::path(input_) / name), bytes);
            }
        }

        // The folder back and no more removals: what stayed goes.
        Set("Input", "InputExecute", "0");
        fs::create_directories(out_);
        const auto left = Names(fs::path(input_));
        RunPass();
        EXPECT_TRUE(Names(fs::path(input_)).empty());
        if (!create) {
            EXPECT_EQ(Names(out_), left);
            for (const auto& [name, bytes] : files) {
                if (fs::exists(out_ / name)) {
                    EXPECT_EQ(ReadFile(out_ / name), bytes);
                }
            }
        }
        Set("Input", "InputExecute", "1");
    }
}

}  // namespace
