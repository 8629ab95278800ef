/*
 * Tests CopyFileSafely, CopyFileChecked, TFolderSync and RenameToFreeName against real files in a
 * sandbox. Each copy test runs twice, once with unnamed temporary files and once with named ones.
 * A finished copy must have the source's bytes, mode and modification time and leave no other name
 * behind. Refusals must give a specific errno and touch nothing, and a copy killed or disturbed
 * half-way must never publish a partial or changed file. Further tests cover a destination folder
 * vanishing mid-copy, renames that take only a free name, and copies across file systems.
 */
#include "platform/FileCopy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <utility>

#include "support/TestSupport.h"

namespace {

// Modification time with nanoseconds, so a copy must carry the sub-second part too.
struct timespec ModTime(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return st.st_mode & 07777;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the listing compares equal to a fixed vector whatever order the folder yields.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Every test runs with unnamed temporary files and with named ones.
class FileCopyTest : public TSandboxTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        // The test parameter picks unnamed (true) or named (false) temporary files for every copy
        // in the test.
        UseUnnamedTempFiles(GetParam());
        in_ = Root() / "in";
        out_ = Root() / "out";
        fs::create_directories(in_);
        fs::create_directories(out_);
    }
    void TearDown() override {
        // Set back to unnamed files so the switch does not carry over into tests that run later.
        UseUnnamedTempFiles(true);
        TSandboxTest::TearDown();
    }
    fs::path in_, out_;
};

INSTANTIATE_TEST_SUITE_P(TempKinds, FileCopyTest, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Unnamed" : "Named"; });

TEST_P(FileCopyTest, CopiesBytesModeAndTimesAndLeavesNothingElse) {
    // Empty, small, and more than one copy_file_range step.
    for (const std::uintmax_t size :
         {std::uintmax_t{0}, std::uintmax_t{4096}, std::uintmax_t{(8u << 20) + 12345}}) {
        SCOPED_TRACE(size);
        const auto source = MakeFile(in_ / "a.bin", size);
        // A mode and an age that a fresh file would not get, so the checks below show that both
        // were copied over.
        fs::permissions(source, fs::perms(0640));
        SetAge(source, std::chrono::hours(50));
        const auto target = out_ / "a.bin";
        std::int64_t lastProgress = -1;
        TCopyOptions options;
        options.Progress = [&](std::int64_t copied) { lastProgress = copied; };
        const TResult<> copied = CopyFileSafely(source.string(), target.string(), options);
        ASSERT_TRUE(copied) << copied.Error().Message;
        EXPECT_EQ(ReadFile(target), ReadFile(source));
        EXPECT_EQ(Mode(target), 0640u);
        EXPECT_EQ(ModTime(target).tv_sec, ModTime(source).tv_sec);
        EXPECT_EQ(ModTime(target).tv_nsec, ModTime(source).tv_nsec);
        // Only sizes above zero are checked for progress, which must end at the full byte count.
        if (size > 0) {
            EXPECT_EQ(lastProgress, static_cast<std::int64_t>(size));
        }
        // Only the target is left: no temporary file stays in the folder.
        EXPECT_EQ(Names(out_), std::vector<std::string>{"a.bin"});
        fs::remove(target);
    }
}

TEST_P(FileCopyTest, FailIfExistsKeepsTheExistingTarget) {
    const auto source = MakeFileWithText(in_ / "a.txt", "new");
    const auto target = MakeFileWithText(out_ / "a.txt", "old");
    TCopyOptions options;
    options.FailIfExists = true;
    const TResult<> refused = CopyFileSafely(source.string(), target.string(), options);
    EXPECT_FALSE(refused);
    // EEXIST is the refusal's errno, and its message names the target.
    EXPECT_EQ(refused.Error().Code, EEXIST);
    EXPECT_NE(refused.Error().Message.find(target.string()), std::string::npos)
        << refused.Error().Message;
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});

    options.FailIfExists = false;
    // With the flag off, the same call replaces the old content under the same single name.
    const TResult<> replaced = CopyFileSafely(source.string(), target.string(), options);
    EXPECT_TRUE(replaced) << replaced.Error().Message;
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});
}

TEST_P(FileCopyTest, RefusesWhatWouldLoseData) {
    const auto source = MakeFileWithText(in_ / "a.txt", "data");
    const auto readOnly = MakeFileWithText(out_ / "ro.txt", "keep");
    fs::permissions(readOnly, fs::perms(0444));
    fs::create_directories(out_ / "dir.txt");
    // A hard link gives the source a second name, used below as a target that is really the same
    // file.
    fs::create_hard_link(source, in_ / "link.txt");

    struct TCase {
        fs::path Target;
        int Errno;
    };
    const TCase cases[] = {
        {readOnly, EACCES},          // a read-only file is not replaced
        {out_ / "dir.txt", EISDIR},  // nor a folder
        {source, EINVAL},            // copying a file onto itself
        {in_ / "link.txt", EINVAL},  // or onto another name of itself
        {Root() / "missing" / "a.txt", ENOENT},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Target);
        const TResult<> copied = CopyFileSafely(source.string(), item.Target.string());
        EXPECT_FALSE(copied);
        EXPECT_EQ(copied.Error().Code, item.Errno) << copied.Error().Message;
        EXPECT_FALSE(copied.Error().Message.empty());
    }
    EXPECT_EQ(ReadFile(readOnly), "keep");
    EXPECT_EQ(ReadFile(source), "data");
    // None of the refused copies made anything in the out folder.
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"dir.txt", "ro.txt"}));
    EXPECT_FALSE(CopyFileSafely((in_ / "none").string(), (out_ / "none").string()));

    // A symbolic link as the source is never copied through (its target is not the input).
    fs::create_symlink(source, in_ / "sym.txt");
    const TResult<> throughLink =
        CopyFileSafely((in_ / "sym.txt").string(), (out_ / "sym.txt").string());
    EXPECT_FALSE(throughLink);
    // ELOOP marks the refusal of a link as source, and no target is made.
    EXPECT_EQ(throughLink.Error().Code, ELOOP) << throughLink.Error().Message;
    EXPECT_FALSE(fs::exists(out_ / "sym.txt"));
}

TEST_P(FileCopyTest, BatchedFolderFlush) {
    const auto source = MakeFileWithText(in_ / "a.txt", "x");
    TFolderSync folders;
    TCopyOptions options;
    // With a TFolderSync given, copies record their folder in it, so it stays non-empty until
    // Flush runs.
    options.Folders = &folders;
    ASSERT_TRUE(CopyFileSafely(source.string(), (out_ / "a.txt").string(), options));
    ASSERT_TRUE(CopyFileSafely(source.string(), (out_ / "b.txt").string(), options));
    EXPECT_FALSE(folders.Empty());
    EXPECT_TRUE(folders.Flush());
    EXPECT_TRUE(folders.Empty());

    // A folder that does not exist makes Flush fail, and the error names it.
    folders.Add((Root() / "gone/").string());
    std::string error;
    EXPECT_FALSE(folders.Flush(&error));
    EXPECT_NE(error.find("gone"), std::string::npos);
}

// A copy killed half-way leaves the source and an old target as they were, and nothing under
// the target's name when there was none.
TEST_P(FileCopyTest, KilledCopyLeavesNoPartialFile) {
    const std::uintmax_t size = 24u << 20;  // three copy steps
    const auto source = MakeFile(in_ / "big.bin", size);
    const std::string sourceBytes = ReadFile(source);
    for (const bool failIfExists : {true, false}) {
        SCOPED_TRACE(failIfExists);
        const auto target = out_ / "big.bin";
        if (!failIfExists)
            MakeFileWithText(target, "old");
        // The pipe lets the parent wait until the child is inside the copy before killing it.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            TCopyOptions options;
            options.FailIfExists = failIfExists;
            // The first progress call sends one byte and then pauses, so the child is stopped with
            // the copy half done.
            options.Progress = [&](std::int64_t) {
                const char byte = 1;
                (void)!::write(pipeFds[1], &byte, 1);
                ::pause();  // stays here, half-way, until killed
            };
            (void)!CopyFileSafely(source.string(), target.string(), options);
            ::_exit(3);
        }
        ::close(pipeFds[1]);
        char byte = 0;
        ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
        ::close(pipeFds[0]);
        // SIGKILL gives the child no chance to clean up, as a crash would.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(ReadFile(source), sourceBytes);
        // With FailIfExists there was no target and none appears; otherwise the old text is kept.
        if (failIfExists) {
            EXPECT_FALSE(fs::exists(target));
        } else {
            EXPECT_EQ(ReadFile(target), "old");
        }
        // What may stay behind is a hidden temporary file of the named kind, never more.
        for (const auto& name : Names(out_)) {
            if (name == "big.bin")
                continue;
            // An unnamed temporary file goes away with the process, so a leftover is allowed only
            // in the named mode, and only with the hidden .~big.bin. prefix.
            EXPECT_FALSE(GetParam()) << name;
            EXPECT_EQ(name.rfind(".~big.bin.", 0), 0u) << name;
            fs::remove(out_ / name);
        }
        // The copy goes through afterwards.
        TCopyOptions options;
        options.FailIfExists = failIfExists;
        // Once the leftover is removed, a full copy succeeds next time.
        ASSERT_TRUE(CopyFileSafely(source.string(), target.string(), options));
        EXPECT_EQ(fs::file_size(target), size);
        fs::remove(target);
    }
}

// A source that changes while it is copied is never published; the next copy goes through.
TEST_P(FileCopyTest, SourceChangedDuringCopyIsNotPublished) {
    struct TCase {
        const char* Name;
        std::function<void(const fs::path&)> Change;
    };
    // Three ways a source can change under the copy: it is appended to, it is replaced by another
    // file through rename, or it is overwritten in place without a size change.
    const TCase cases[] = {
        {"still written", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"saved over atomically",
         [](const fs::path& p) {
             const fs::path temp = p.parent_path() / "saving.tmp";
             { std::ofstream(temp) << "new version"; }
             fs::rename(temp, p);
         }},
        {"rewritten in place, same size",
         [](const fs::path& p) {
             { std::ofstream(p, std::ios::in | std::ios::out) << "X"; }
             // Only the modification time is moved 10 seconds on, since UTIME_OMIT leaves the
             // access time alone; size stays the same, so only the content and this time differ.
             const struct timespec later[2] = {{0, UTIME_OMIT}, {ModTime(p).tv_sec + 10, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), later, 0), 0);
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        const auto source = MakeFile(in_ / "a.bin", 3u << 20);
        SetAge(source, std::chrono::hours(1));
        const auto target = out_ / "a.bin";
        bool changed = false;
        TCopyOptions options;
        options.Progress = [&](std::int64_t) {
            // exchange makes the change happen on the first progress call only.
            if (!std::exchange(changed, true))
                item.Change(source);
        };
        std::string error;
        EXPECT_EQ(CopyFileChecked(source.string(), target.string(), options, &error),
                  TCopyResult::SourceChanged);
        EXPECT_NE(error.find("changed during copy"), std::string::npos) << error;
        // A refused copy leaves the out folder empty.
        EXPECT_TRUE(Names(out_).empty());

        const std::string now = ReadFile(source);
        // A second copy with default options finishes and holds what the source reads now.
        ASSERT_EQ(CopyFileChecked(source.string(), target.string(), {}, &error),
                  TCopyResult::Done)
            << error;
        EXPECT_EQ(ReadFile(target), now);
        fs::remove(target);
    }
}

// A destination folder that vanishes mid-copy fails that copy only: the file system keeps its
// unnamed temporary files for every later copy.
TEST(FileCopyCapabilityTest, VanishedFolderKeepsUnnamedFilesForTheFileSystem) {
    // Named by pid under the system temp folder; the test is skipped when O_TMPFILE files cannot
    // be made there.
    const fs::path root = fs::temp_directory_path() / ("copycap." + std::to_string(::getpid()));
    fs::create_directories(root / "gone");
    fs::create_directories(root / "out");
    const int probe = ::open(root.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) {
        fs::remove_all(root);
        GTEST_SKIP() << "no unnamed files here";
    }
    ::close(probe);
    std::ofstream(root / "a.txt") << "data";

    TCopyOptions vanish;
    // Removing the destination folder from the progress callback makes this copy fail mid-way.
    vanish.Progress = [&](std::int64_t) { fs::remove(root / "gone"); };
    EXPECT_FALSE(CopyFileSafely((root / "a.txt").string(), (root / "gone/a.txt").string(), vanish));

    std::vector<std::string> seenDuringCopy;
    TCopyOptions look;
    // A listing taken during the next copy into another folder must be empty, which shows that
    // copy still uses an unnamed file.
    look.Progress = [&](std::int64_t) { seenDuringCopy = Names(root / "out"); };
    EXPECT_TRUE(CopyFileSafely((root / "a.txt").string(), (root / "out/a.txt").string(), look));
    EXPECT_TRUE(seenDuringCopy.empty()) << seenDuringCopy.front();
    fs::remove_all(root);
}

// A rename onto a free name moves the file itself; anything else leaves both names as they
// were and says why, so the caller can take the full course.
class FileRenameTest : public TSandboxTest {};

TEST_F(FileRenameTest, RenameToFreeNameTakesOnlyAFreeName) {
    const fs::path root = Root();
    const auto source = root / "a.txt";
    struct TCase {
        const char* Name;
        std::function<void()> Prepare;
        bool Changed;  // the expected version is an older one
        int Errno;     // 0: renamed
    };
    const TCase cases[] = {
        {"free name", [] {}, false, 0},
        {"name taken", [&] { std::ofstream(root / "b.txt") << "old"; }, false, EEXIST},
        {"taken by a dangling link",
         [&] { fs::create_symlink(root / "nowhere", root / "b.txt"); }, false, EEXIST},
        {"input changed", [] {}, true, ESTALE},
        {"input is a link",
         [&] {
             fs::rename(source, root / "real.txt");
             fs::create_symlink(root / "real.txt", source);
         },
         false, EINVAL},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        { std::ofstream(source) << "new"; }
        TFileState expected;
        // The file's state as read before the rename. In Changed cases the size is bumped by one
        // so it no longer matches, and the rename must then give ESTALE with kind Changed.
        ASSERT_TRUE(ReadFileState(source.string(), expected));
        if (item.Changed)
            expected.Size += 1;
        item.Prepare();
        std::error_code ignored;
        // symlink_status counts a dangling link as present, so the check below sees that b.txt was
        // left exactly as found.
        const bool wasThere = fs::exists(fs::symlink_status(root / "b.txt", ignored));
        const TResult<> renamed =
            RenameToFreeName(source.string(), (root / "b.txt").string(), &expected);
        if (item.Errno == 0) {
            EXPECT_TRUE(renamed);
            EXPECT_FALSE(fs::exists(source));
            EXPECT_EQ(ReadFile(root / "b.txt"), "new");
        } else {
            ASSERT_FALSE(renamed);
            EXPECT_EQ(renamed.Error().Code, item.Errno) << renamed.Error().Message;
            EXPECT_EQ(renamed.Error().Kind == TErrorKind::Changed, item.Changed);
            EXPECT_TRUE(fs::exists(fs::symlink_status(source)));
            EXPECT_EQ(fs::exists(fs::symlink_status(root / "b.txt", ignored)), wasThere);
            // Only a real file is read back; a dangling link has nothing to read.
            if (wasThere && !fs::is_symlink(root / "b.txt")) {
                EXPECT_EQ(ReadFile(root / "b.txt"), "old");
            }
        }
        fs::remove(source, ignored);
        fs::remove(root / "b.txt", ignored);
        fs::remove(root / "real.txt", ignored);
    }
}

// Between file systems that copy neither by reflink nor in the kernel, later copies skip
// both tries: every copy still holds all the bytes.
TEST_F(FileRenameTest, CopiesBetweenFileSystemsStayComplete) {
    // /dev/shm serves as a second file system; the test is skipped if it is missing or shares the
    // sandbox's device.
    const fs::path other = "/dev/shm";
    struct stat here {};
    struct stat there {};
    if (::stat(Root().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at " << other;
    const fs::path source = other / ("copyfs." + std::to_string(::getpid()));
    // A linear congruential step with a fixed seed fills the files with repeatable, varied bytes,
    // taking the top byte of each step.
    std::uint32_t seed = 12345;
    for (const std::size_t size : {std::size_t{3} << 20, std::size_t{5000}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        { std::ofstream(source, std::ios::binary) << bytes; }
        // Two copies per size from the same source, so the second runs after the first has already
        // tried the faster ways.
        for (const char* name : {"a.bin", "b.bin"}) {
            const TResult<> copied = CopyFileSafely(source.string(), (Root() / name).string());
            EXPECT_TRUE(copied) << (copied ? "" : copied.Error().Message);
            EXPECT_EQ(ReadFile(Root() / name), bytes);
            fs::remove(Root() / name);
        }
    }
    fs::remove(source);
}
