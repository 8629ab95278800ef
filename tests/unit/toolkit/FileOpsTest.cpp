/*
 * Exercises the toolkit's file helpers in a sandbox folder and checks the trace lines they write.
 * The areas covered are the size-based stabilisation list, detection of files held open by another
 * process, output name edits, the security code prefix, input deletion, IPv4 text checks and the
 * autostart entry. Many helpers take a trace prefix and on/off switches before their data. The
 * in-use tests rely on a spawned child that keeps the file open. The autostart tests point
 * XDG_CONFIG_HOME into the sandbox and restore it afterwards.
 */
#include "toolkit/FileOps.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "support/TestSupport.h"

// posix_spawnp needs an environment array for the child, and POSIX declares environ in no header,
// so the child inherits this process's environment, PATH included.
extern char** environ;

namespace {

// A child process that holds the file open (as its standard input) until destroyed.
class THoldingChild {
  public:
    // Descriptor 0 of the child is opened read-write on the file before "sleep 60" runs, so the
    // file stays open in another process for up to a minute. On any spawn failure pid_ is reset to
    // -1, so Running() reports false rather than an undefined id.
    explicit THoldingChild(const fs::path& file) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDWR, 0);
        char sleepProgram[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleepProgram, seconds, nullptr};
        if (posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~THoldingChild() { Stop(); }
    THoldingChild(const THoldingChild&) = delete;
    THoldingChild& operator=(const THoldingChild&) = delete;

    bool Running() const { return pid_ > 0; }
    // waitpid after SIGKILL makes sure the child has exited and its descriptor is closed before
    // the caller checks again, and reaps it. Resetting pid_ makes the destructor's second call do
    // nothing.
    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace

class FileOpsTest : public TSandboxTest {};

// The list holds one "folder+name;size" entry per file seen but not yet stable. The first sighting
// adds it and returns false; a second sighting at the same size returns true and removes it. The
// leading text prefixes each trace line.
TEST_F(FileOpsTest, StabilizedOnlyAfterTwoScansWithTheSameSize) {
    std::vector<std::string> list;
    const std::string folder = "/in/";
    EXPECT_FALSE(CheckStabilized("R1 Step 5a: ", true, true, folder, "a.txt", 100, list));
    EXPECT_EQ(list, std::vector<std::string>{"/in/a.txt;100"});
    EXPECT_TRUE(trace_->Contains("R1 Step 5a: CheckStabilized, add /in/a.txt"));
    EXPECT_TRUE(CheckStabilized("R1 Step 5a: ", true, true, folder, "a.txt", 100, list));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(trace_->Contains("R1 Step 5a: CheckStabilized /in/a.txt Stabilized;100"));
    // Released files are forgotten: a third sighting starts over.
    EXPECT_FALSE(CheckStabilized("", false, true, folder, "a.txt", 100, list));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(FileOpsTest, GrowingFileIsHeldUntilItsSizeStops) {
    std::vector<std::string> list{"/other;5", "no separator"};
    EXPECT_FALSE(CheckStabilized("", true, true, "/in/", "a.txt", 100, list));
    // A changed size, 100 then 150, is not stabilised: the entry is replaced by one with the new
    // size at the end, and the trace names the old size 100.
    EXPECT_FALSE(CheckStabilized("", true, true, "/in/", "a.txt", 150, list));
    EXPECT_EQ(list.back(), "/in/a.txt;150");
    EXPECT_TRUE(trace_->Contains("CheckStabilized, /in/a.txt Not Stabilized;100"));
    EXPECT_TRUE(CheckStabilized("", true, true, "/in/", "a.txt", 150, list));
    EXPECT_EQ(list, (std::vector<std::string>{"/other;5", "no separator"}));
}

TEST_F(FileOpsTest, StabilisationKeysAreExactNamesAndDisabledCheckKeepsNothing) {
    // Names differing only in letter case are two files; a ";" in a name or folder is part
    // of it, the size follows the last one.
    struct TCase {
        const char* folder;
        const char* first;
        std::int64_t firstSize;
        const char* second;
        std::int64_t secondSize;
    };
    constexpr std::array cases{
        TCase{"/in/", "B.txt", 10, "b.txt", 10},
        TCase{"/in/", "A.txt", 10, "a.txt", 20},
        TCase{"/in/", "a;b.txt", 10, "a;c.txt", 10},
        TCase{"/in;x/", "a.txt", 10, "A.txt", 10},
    };
    // Both files are added by their first sightings, then each second sighting must release only
    // its own entry. A key that ignored case or split at the first ";" would leave a wrong count.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + c.first + " / " + c.second);
        std::vector<std::string> list;
        EXPECT_FALSE(CheckStabilized("", false, true, c.folder, c.first, c.firstSize, list));
        EXPECT_FALSE(CheckStabilized("", false, true, c.folder, c.second, c.secondSize, list));
        EXPECT_EQ(list.size(), 2u);
        EXPECT_TRUE(CheckStabilized("", false, true, c.folder, c.first, c.firstSize, list));
        EXPECT_TRUE(CheckStabilized("", false, true, c.folder, c.second, c.secondSize, list));
        EXPECT_TRUE(list.empty());
    }
    std::vector<std::string> list;
    // With the check switched off the call returns false and stores nothing.
    EXPECT_FALSE(CheckStabilized("", false, false, "/in/", "b.txt", 7, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(FileOpsTest, FileHeldOpenByAnotherProcessIsInUse) {
    const auto file = MakeFile(Root() / "held.dat", 10);
    EXPECT_FALSE(IsFileInUse("", true, file.string()));
    EXPECT_TRUE(
        trace_->Contains("IsFileInUse, " + file.string() + " File not used by another process"));
    {
        THoldingChild child(file);
        ASSERT_TRUE(child.Running());
        EXPECT_TRUE(IsFileInUse("", true, file.string()));
        EXPECT_TRUE(
            trace_->Contains("IsFileInUse, " + file.string() + " File in use by another process"));
        EXPECT_TRUE(IsFileOpenByAnyProcess(file.string()));
        child.Stop();
        EXPECT_FALSE(IsFileInUse("", false, file.string()));
        EXPECT_FALSE(IsFileOpenByAnyProcess(file.string()));
    }
}

TEST_F(FileOpsTest, MissingFileIsNotInUseAndReadOnlyFileIs) {
    // Cleared first so that only lines from the missing-file call count; that call must write none
    // even with tracing on.
    trace_->Clear();
    EXPECT_FALSE(IsFileInUse("", true, (Root() / "missing").string()));
    EXPECT_TRUE(trace_->Lines().empty());
    const auto file = MakeFile(Root() / "ro.dat", 1);
    // Without owner write permission the file counts as in use, with no other process holding it.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(IsFileInUse("", false, file.string()));
}

// DelFileExt drops the text from the last "." on, but a leading dot as in ".profile" stays. Per
// these cases, DelFilePrefix drops as many leading characters as the prefix has (three for "IN_")
// when the name is longer than the prefix: "noext" becomes "xt", while "IN_" and "IN" stay.
TEST_F(FileOpsTest, OutputNameEdits) {
    struct TCase {
        const char* name;
        const char* withoutExt;
        const char* withoutPrefix;  // read prefix "IN_"
    };
    constexpr std::array cases{
        TCase{"a.b.c", "a.b", ".c"},
        TCase{"file.", "file", "e."},
        TCase{".profile", ".profile", "ofile"},
        TCase{"noext", "noext", "xt"},
        TCase{"IN_data.csv", "IN_data", "data.csv"},
        TCase{"IN_", "IN_", "IN_"},
        TCase{"IN", "IN", "IN"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        DelFileExt("", false, true, name);
        EXPECT_EQ(name, c.withoutExt) << c.name;
        name = c.name;
        DelFilePrefix("", false, true, name, "IN_");
        EXPECT_EQ(name, c.withoutPrefix) << c.name;
        name = c.name;
        DelFileExt("", false, false, name);
        DelFilePrefix("", false, false, name, "IN_");
        EXPECT_EQ(name, c.name);
    }
}

// A number of 0 or the switch off leaves the name as it is, blanks included. Otherwise the blanks
// are trimmed and a decimal code plus "." goes in front. The code has one to ten digits and no
// leading zero, as an unsigned 32-bit value prints.
TEST_F(FileOpsTest, SecurityCodePrefix) {
    std::string name = " report.pdf ";
    AddSecCodePrefix("", false, true, 0, name);
    EXPECT_EQ(name, " report.pdf ");
    AddSecCodePrefix("", false, false, 12, name);
    EXPECT_EQ(name, " report.pdf ");

    AddSecCodePrefix("S11: ", true, true, 12, name);
    const std::string code = name.substr(0, name.find('.'));
    EXPECT_EQ(name, code + ".report.pdf");
    EXPECT_FALSE(code.empty());
    EXPECT_LE(code.size(), 10u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(code[0], '0');
    EXPECT_TRUE(trace_->Contains("S11: AddSecCodePrefix, Add Security Code Prefix to: report.pdf"));
    EXPECT_TRUE(
        trace_->Contains("S11: AddSecCodePrefix, Add Security Code Prefix result: " + name));

    // The code is part of the file format other programs check: pinned values.
    EXPECT_EQ(SecurityCode("report.pdf", 12), std::stoul(code));
    EXPECT_EQ(SecurityCode("report.pdf", 12), 1280143449u);
    EXPECT_EQ(SecurityCode("a", 32768), 2356095276u);
    EXPECT_NE(SecurityCode("report.pdf", 13), SecurityCode("report.pdf", 12));
    EXPECT_NE(SecurityCode("ab", 1), SecurityCode("ba", 1));
}

// With deletion switched off DelFile reports success and keeps the file. Deleting a file that is
// already gone returns false and traces "Failed".
TEST_F(FileOpsTest, DeleteInputFile) {
    const auto file = MakeFile(Root() / "in.txt", 3);
    EXPECT_TRUE(DelFile("S12: ", true, false, file.string()));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(DelFile("S12: ", true, true, file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(trace_->Contains("S12: DelFile, Delete " + file.string() + " Succeeded"));
    EXPECT_FALSE(DelFile("S12: ", true, true, file.string()));
    EXPECT_TRUE(trace_->Contains("S12: DelFile, Delete " + file.string() + " Failed"));
}

// Valid text is four dot-separated parts of at most three digits, each 0 to 255, with blanks
// around the text and leading zeros allowed. Empty parts, a trailing dot, a fifth part, signs and
// letters are invalid.
TEST_F(FileOpsTest, InvalidIPTable) {
    struct TCase {
        const char* text;
        bool invalid;
    };
    constexpr std::array cases{
        TCase{"192.168.1.10", false}, TCase{"0.0.0.0", false},
        TCase{" 10.0.0.1 ", false},   TCase{"010.001.0.255", false},
        TCase{"256.1.1.1", true},     TCase{"1.2.3", true},
        TCase{"1..2.3", true},        TCase{"1.2.3.4.", true},
        TCase{"a.b.c.d", true},       TCase{"", true},
        TCase{".1.2.3", true},        TCase{"1.2.3.4.5", true},
        TCase{"1111.2.3.4", true},    TCase{"100.100.100.1000", true},
        TCase{"1.2.3.-4", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInvalidIP(c.text), c.invalid) << c.text;
}

// saved_ keeps the old value, or its absence, so TearDown restores the environment that later
// tests see.
class RunAtStartupTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        ::setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        TSandboxTest::TearDown();
    }
    fs::path Entry() const { return Root() / "config" / "autostart" / "Drovix2.desktop"; }

  private:
    std::optional<std::string> saved_;
};

// Exec quotes the path and doubles "%", which desktop entries reserve for field codes. A second
// enable overwrites the entry.
TEST_F(RunAtStartupTest, WritesAndRemovesTheAutostartEntry) {
    EXPECT_TRUE(SetRunAtStartup("Drovix2", "/opt/my apps/100%/Drovix2", true));
    const std::string text = ReadFile(Entry());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/my apps/100%%/Drovix2\"\n"), std::string::npos) << text;
    EXPECT_TRUE(SetRunAtStartup("Drovix2", "/usr/bin/Drovix2", true));  // replaces
    EXPECT_NE(ReadFile(Entry()).find("Exec=\"/usr/bin/Drovix2\""), std::string::npos);

    // Arguments follow, each quoted like the path.
    EXPECT_TRUE(SetRunAtStartup("Drovix2", "/usr/bin/Drovix2", true, {"--home", "/srv/d 2/$x"}));
    // Each argument is quoted and "$" gets two backslashes: one for Exec quoting and one because a
    // backslash is itself escaped in desktop entry values. A newline in an argument makes the call
    // return false.
    EXPECT_NE(ReadFile(Entry()).find("Exec=\"/usr/bin/Drovix2\" \"--home\" \"/srv/d 2/\\\\$x\"\n"),
              std::string::npos)
        << ReadFile(Entry());
    EXPECT_FALSE(SetRunAtStartup("Drovix2", "/usr/bin/Drovix2", true, {"bad\nargument"}));

    // Disabling deletes the entry; disabling again when it is gone still returns true.
    EXPECT_TRUE(SetRunAtStartup("Drovix2", "/usr/bin/Drovix2", false));
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_TRUE(SetRunAtStartup("Drovix2", "/usr/bin/Drovix2", false));
}

TEST_F(RunAtStartupTest, FailsWhenTheEntryCannotBeWritten) {
    // A plain file named config blocks creation of the autostart folder, so enabling fails. A path
    // holding a newline is refused too.
    MakeFile(Root() / "config", 1);  // a file where the configuration folder should be
    EXPECT_FALSE(SetRunAtStartup("Drovix2", "/usr/bin/Drovix2", true));
    EXPECT_FALSE(SetRunAtStartup("Drovix2", "/usr/bin/bad\npath", true));
}
