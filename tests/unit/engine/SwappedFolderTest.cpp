// A local user who can write to a rule's folders swaps sub-folders for links, or an input for
// a link, while a pass runs: the pass never acts on anything outside the rule's folders.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "EngineTestSupport.h"
#include "platform/AtomicFile.h"

namespace {

// Name, content and mode of every entry below a folder.
struct TEntryState {
    std::string Content;
    unsigned Mode = 0;
    bool operator==(const TEntryState&) const = default;
};
std::map<std::string, TEntryState> Snapshot(const fs::path& folder) {
    std::map<std::string, TEntryState> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        entries[fs::relative(entry.path(), folder).string()] = {
            S_ISREG(info.st_mode) ? ReadFile(entry.path()) : std::string(), info.st_mode};
    }
    return entries;
}

// Exchanges a folder with a link to elsewhere every 0 to 2 ms until stopped, and leaves the
// folder in its place.
class TFolderSwapper {
  public:
    TFolderSwapper(fs::path folder, fs::path link)
        : folder_(std::move(folder)), link_(std::move(link)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~TFolderSwapper() {
        stop_ = true;
        thread_.join();
        if (swapped_)
            Exchange();
    }
    int Swaps() const { return swaps_; }

  private:
    bool Exchange() {
        return ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) ==
               0;
    }
    void Run() {
        std::minstd_rand random(std::random_device{}());
        while (!stop_) {
            if (Exchange()) {
                swapped_ = !swapped_;
                ++swaps_;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    }

    fs::path folder_;
    fs::path link_;
    std::atomic<bool> stop_{false};
    bool swapped_ = false;
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

}  // namespace

class TSwappedFolderTest : public TEngineTest {
  protected:
    void SetUp() override {
        TEngineTest::SetUp();
        in_ = Root() / "in";
        out_ = Root() / "out";
        outside_ = Root() / "outside";
        fs::create_directories(in_);
        fs::create_directories(out_);
        Set("Input", "ReadDir", in_.string());
        Set("Output", "WriteDirList", out_.string());
    }
    std::unique_ptr<TDMDrovix> RunPass() {
        auto worker = ReadRule(1);
        EXPECT_TRUE(worker->RunPass());
        return worker;
    }
    static bool Logged(TDMDrovix& worker, const std::string& text) {
        for (const auto& line : worker.RunTimeLog().Lines())
            if (line.find(", " + text) != std::string::npos)
                return true;
        return false;
    }
    // count files named prefix + number, every third one read-only.
    void MakeFiles(const fs::path& folder, const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            const auto path = MakeFileWithText(folder / (prefix + std::to_string(i)), prefix);
            if (i % 3 == 0)
                ::chmod(path.c_str(), 0444);
        }
    }

    fs::path in_;
    fs::path out_;
    fs::path outside_;
};

// in/sub (or in/a/b) is exchanged with a link to a folder outside while passes move, copy or
// delete its files: no outside file is moved, copied, deleted or made writable.
TEST_F(TSwappedFolderTest, FolderSwappedForALinkDuringAPassLeavesOutsideFilesAlone) {
    struct TCase {
        const char* Function;  // Drovix2Function
        const char* Sub;       // the folder swapped, below in/
    };
    const TCase cases[] = {{"0", "sub"}, {"0", "a/b"}, {"1", "sub"}, {"2", "sub"}};
    constexpr int kTrials = 8;
    Set("Input", "IncSubDir", "1");
    Set("Output", "SubDir", "1");
    Set("Output", "OutputDirSetup", "%IS");
    MakeFiles(outside_, "o", 150);
    const auto outsideBefore = Snapshot(outside_);
    for (const TCase& c : cases) {
        Set("Input", "Drovix2Function", c.Function);
        const fs::path sub = in_ / c.Sub;
        const fs::path link = Root() / "swap";
        int swaps = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(::testing::Message()
                         << "function " << c.Function << " " << c.Sub << " trial " << trial);
            fs::remove_all(in_);
            fs::remove_all(out_);
            fs::remove(link);
            fs::create_directories(out_);
            MakeFiles(sub, "f", 150);
            fs::create_directory_symlink(outside_, link);
            {
                const TFolderSwapper swapper(sub, link);
                // A fast pass can end before the racer's first exchange; let it start first.
                (void)WaitUntil([&] { return swapper.Swaps() > 0; }, std::chrono::seconds(2));
                (void)RunPass();
                swaps += swapper.Swaps();
            }
            ASSERT_EQ(Snapshot(outside_), outsideBefore);
            for (const auto& [name, state] : Snapshot(out_))
                ASSERT_EQ(name.find('o'), std::string::npos) << name << " came from outside";
        }
        EXPECT_GE(swaps, kTrials);  // the race really ran, in every trial
    }
}

// A destination or backup sub-folder that is a link is refused: nothing reaches the folder it
// points to, and the input stays.
TEST_F(TSwappedFolderTest, LinkedDestinationOrBackupSubFolderIsRefused) {
    Set("Common", "Debug", "1");
    Set("Input", "IncSubDir", "1");
    const fs::path elsewhere = Root() / "elsewhere";
    fs::create_directories(elsewhere);
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "backup" : "destination");
        const fs::path base = backup ? Root() / "bak" : out_;
        Set("Output", "SubDir", backup ? "0" : "1");
        Set("Output", "OutputDirSetup", "%IS");
        Set("Input", "BackupInput", backup ? "1" : "0");
        Set("Input", "BackupDir", (Root() / "bak").string());
        Set("Input", "BackupSubDir", "1");
        Set("Input", "BackupSubDirSetup", "%IS");
        fs::create_directories(base);
        fs::create_directory_symlink(elsewhere, base / "sub");
        const auto input = MakeFileWithText(in_ / "sub" / "a.txt", "abc");

        auto worker = RunPass();
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_EQ(ReadFile(input), "abc");
        EXPECT_FALSE(fs::exists(out_ / "a.txt"));
        EXPECT_TRUE(Logged(*worker, backup
                                        ? "Backup Dir Error " + base.string() + "/sub/"
                                        : "[Win32] Output Dir Error " + base.string() + "/sub/"));
        fs::remove(base / "sub");
    }
}

namespace {

// Runs an action once, on the first trace line that holds a text.
class TTraceHook : public TTraceCapture {
  public:
    TTraceHook(std::string text, std::function<void()> action)
        : text_(std::move(text)), action_(std::move(action)) {}
    void WriteLine(std::string_view line) override {
        TTraceCapture::WriteLine(line);
        if (action_ && line.find(text_) != std::string_view::npos)
            std::exchange(action_, nullptr)();
    }

  private:
    std::string text_;
    std::function<void()> action_;
};

}  // namespace

// The input is swapped for a link after the move opened and read it: the link is not moved
// into the destination, and the outside file stays where it is.
TEST_F(TSwappedFolderTest, InputSwappedForALinkAfterItsOpenIsNotMoved) {
    Set("Common", "Debug", "1");
    const auto input = MakeFileWithText(in_ / "a.txt", "abc");
    const auto secret = MakeFileWithText(outside_ / "secret", "secret");
    auto hook = std::make_shared<TTraceHook>(" Step 12: Copy " + input.string(), [&] {
        fs::rename(input, Root() / "kept.txt");
        fs::create_symlink(secret, input);
    });
    SetTraceSink(hook);
    (void)RunPass();
    SetTraceSink(trace_);

    EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / "a.txt")));
    EXPECT_TRUE(fs::is_symlink(input));
    EXPECT_EQ(ReadFile(secret), "secret");
}
