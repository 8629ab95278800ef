/*
 * Exercises rule 1's delivery step end to end. Each test writes settings into the rule's INI
 * sections through Set, creates inputs under the sandbox folder "in", reads the rule into a fresh
 * worker and runs one pass. Results are checked in three places: on disk (destination folders
 * out1, out2 and so on, the backup folder, and whether the input is still there), in the worker's
 * run-time log through Logged, and in the fixture's trace. Settings stay in the INI file between
 * passes, so the later steps of a test run with everything set before them.
 */
#include "engine/Delivery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <utility>

#include "EngineTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/FileCopy.h"
#include "platform/FileDate.h"

class TDeliveryTest : public TEngineTest {
  protected:
    // Same setup as TRuleInputTest, but the input folder is kept as a path in in_ so tests can
    // join file names onto it.
    void SetUp() override {
        TEngineTest::SetUp();
        in_ = Root() / "in";
        fs::create_directories(in_);
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", in_.string());
    }
    // Destination folders out1, out2 ... (created unless listed as missing).
    std::string Out(int n) const { return (Root() / ("out" + std::to_string(n))).string(); }
    // Joins the entries with ';' and writes them as one value, for example {"/r/out1", "/r/out2"}
    // gives "/r/out1;/r/out2". The separator goes only before the second and later entries, so an
    // empty vector writes an empty list.
    void Destinations(const std::vector<std::string>& entries) {
        std::string list;
        for (const auto& entry : entries)
            list += (list.empty() ? "" : ";") + entry;
        Set("Output", "WriteDirList", list);
    }
    // Backdates the new file by two hours. Tests that compare dates take the input's real
    // last-write time, so they do not depend on this exact value.
    fs::path Input(const std::string& name, std::string_view text = "abc") {
        auto path = MakeFileWithText(in_ / name, text);
        SetAge(path, std::chrono::hours(2));
        return path;
    }
    // Reads rule 1 again on each call, so settings written since the last pass take effect.
    // EXPECT_TRUE rather than ASSERT lets the test go on to its remaining checks. The worker is
    // returned so its run-time log can still be inspected.
    std::unique_ptr<TDMDrovix> RunPass() {
        auto worker = ReadRule(1);
        EXPECT_TRUE(worker->RunPass());
        return worker;
    }
    // True when a run-time log line holds the text after its date-time.
    static bool Logged(TDMDrovix& worker, const std::string& text) {
        // The text must follow ", ", as it does after the date-time prefix. A match later in the
        // line also counts if it follows a comma and a space.
        for (const auto& line : worker.RunTimeLog().Lines())
            if (line.find(", " + text) != std::string::npos)
                return true;
        return false;
    }
    // A missing folder gives an empty list instead of an exception from directory_iterator. The
    // names are sorted because directory order is unspecified.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        if (!fs::exists(folder))
            return names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path in_;
};

// Function 1 copies the file. Each destination gets the same bytes and last-write time, and the
// input stays in place.
TEST_F(TDeliveryTest, CopyToTwoDestinationsKeepsInputAndDate) {
    Set("Input", "Drovix2Function", "1");
    fs::create_directories(Out(1));
    fs::create_directories(Out(2));
    Destinations({Out(1), Out(2)});
    const auto input = Input("a.txt");
    auto worker = RunPass();
    for (const int n : {1, 2}) {
        const std::string target = Out(n) + "/a.txt";
        EXPECT_EQ(ReadFile(target), "abc");
        EXPECT_EQ(FileAge(target), FileAge(input.string()));
        // ";3" is the size of the delivered file: "abc" is three bytes long.
        EXPECT_TRUE(Logged(*worker, "[Win32] Copied " + input.string() + " to " + target + ";3"));
        EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 12: [Win32] Copied " + input.string()));
    }
    EXPECT_TRUE(fs::exists(input));
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 12: Copy " + input.string()));
}

// Move to a failing and a working destination: the input goes only when every local
// destination has it, or when DelIfFail says failures do not count.
TEST_F(TDeliveryTest, MoveWithAFailingDestination) {
    // FailingFirst puts the folder that does not exist before or after the working one. Order has
    // no effect: only DelIfFail decides whether the input is deleted.
    struct TCase {
        bool FailingFirst;
        bool DelIfFail;
        bool InputDeleted;
    };
    const TCase cases[] = {
        {true, false, false}, {false, false, false}, {true, true, true}, {false, true, true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "failing first " << item.FailingFirst << " DelIfFail " << item.DelIfFail);
        // out2 is emptied so that each case proves its own delivery. Input then writes a.txt
        // again, whether or not the last case moved it away.
        fs::remove_all(Out(2));
        fs::create_directories(Out(2));
        const std::string missing = (Root() / "missing").string();
        Destinations(item.FailingFirst ? std::vector<std::string>{missing, Out(2)}
                                       : std::vector<std::string>{Out(2), missing});
        Set("Output", "DelIfFail", item.DelIfFail ? "1" : "0");
        const auto input = Input("a.txt");
        auto worker = RunPass();
        EXPECT_EQ(ReadFile(Out(2) + "/a.txt"), "abc");
        EXPECT_TRUE(Logged(*worker,
                           "[Win32] Move Error " + input.string() + " to " + missing + "/a.txt;3"));
        EXPECT_TRUE(
            Logged(*worker, "[Win32] Moved " + input.string() + " to " + Out(2) + "/a.txt;3"));
        EXPECT_EQ(fs::exists(input), !item.InputDeleted);
        EXPECT_FALSE(fs::exists(missing));
    }
}

TEST_F(TDeliveryTest, MoveNeverLosesTheInput) {
    // A destination that is the input itself (by its path, through a link, or decrypted
    // onto it) is an error, and the input stays whatever DelIfFail says.
    fs::create_directory_symlink(in_, Root() / "link");
    struct TCase {
        std::string Destination;
        const char* DelIfFail;
        const char* Crypto;
    };
    // Cases: the input folder itself with DelIfFail off and on, a symlink to that folder, and the
    // input folder with decryption on. Each target file resolves to the input file itself.
    const TCase cases[] = {{in_.string(), "0", "0"},
                           {in_.string(), "1", "0"},
                           {(Root() / "link").string(), "1", "0"},
                           {in_.string(), "1", "1"}};
    // This text is 22 bytes long, so the expected log line ends in ";22".
    const std::string text = "salt, IV and some data";
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Destination + " DelIfFail " + item.DelIfFail + " decrypt " +
                     item.Crypto);
        Destinations({item.Destination});
        Set("Output", "DelIfFail", item.DelIfFail);
        Set("Output", "Crypto", item.Crypto);
        Set("Output", "CryptoEncDec", "1");
        const auto input = Input("a.txt", text);
        // Cleared so that the trace check matches only what this case's pass wrote.
        trace_->Clear();
        auto worker = RunPass();
        // The content is unchanged in every case, even with DelIfFail 1 or decryption writing onto
        // the same path.
        EXPECT_EQ(ReadFile(input), text);
        EXPECT_TRUE(Logged(*worker, "[Win32] Move Error " + input.string() + " to " +
                                        item.Destination + "/a.txt;" +
                                        std::to_string(text.size())));
        EXPECT_TRUE(trace_->Contains("[Win32] Source and target are the same file: " +
                                     item.Destination + "/a.txt"));
    }
    // Decryption and DelIfFail are reset so that only the FTP destination can fail in this part.
    Set("Output", "Crypto", "0");
    Set("Output", "DelIfFail", "0");
    const auto input = Input("a.txt");

    // FTP and mail destinations that cannot be served keep the input too.
    fs::create_directories(Out(1));
    // The local copy succeeds while the FTP entry fails. With FtpDelIfFail unset, that failure
    // keeps the input.
    Destinations({Out(1), "[FTP]user:pw@127.0.0.1/in"});
    auto worker = RunPass();
    EXPECT_EQ(ReadFile(Out(1) + "/a.txt"), "abc");
    EXPECT_TRUE(fs::exists(input));
    // The second pass finds the same input still present. With FtpDelIfFail 1 the FTP failure no
    // longer holds the input back, so the pass deletes it.
    Set("Output", "FtpDelIfFail", "1");
    worker = RunPass();
    EXPECT_FALSE(fs::exists(input));
}

TEST_F(TDeliveryTest, ReadOnlyInputIsMadeWritableBeforeMoving) {
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    const auto input = Input("a.txt");
    // 0444 removes every write bit. The move still succeeds, and the log records that the
    // read-only flag was removed.
    fs::permissions(input, fs::perms(0444));
    auto worker = RunPass();
    EXPECT_TRUE(Logged(*worker, "Input File " + input.string() + " removed ReadOnly flag"));
    EXPECT_FALSE(fs::exists(input));
    EXPECT_EQ(ReadFile(Out(1) + "/a.txt"), "abc");
}

TEST_F(TDeliveryTest, LoadBalancingTakesDestinationsInTurn) {
    Set("Input", "Drovix2Function", "1");
    Set("Output", "LoadBalancing", "1");
    for (int n = 1; n <= 3; ++n)
        fs::create_directories(Out(n));
    Destinations({Out(1), Out(2), Out(3)});
    // Four inputs go to three destinations in turn. With the files taken as a, b, c, d, the turn
    // wraps after out3, so d lands in out1 again.
    for (const char* name : {"a", "b", "c", "d"})
        Input(name);
    RunPass();
    EXPECT_EQ(Names(Out(1)), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(Names(Out(2)), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Names(Out(3)), (std::vector<std::string>{"c"}));
}

TEST_F(TDeliveryTest, OnlyNewFilesComparesDates) {
    Set("Output", "OnlyNewFiles", "1");
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    struct TCase {
        const char* Name;
        int TargetAgeHours;  // -1: no target
        bool Delivered;
    };
    const TCase cases[] = {
        {"missing", -1, true}, {"older", 5, true}, {"same", 2, false}, {"newer", 1, false}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        const auto input = Input(item.Name, "new");
        const std::string target = Out(1) + "/" + item.Name;
        if (item.TargetAgeHours >= 0) {
            MakeFileWithText(target, "old");
            // The target's time is the input's time minus (TargetAgeHours - 2) hours. The input is
            // itself two hours old, so each target ends up TargetAgeHours old: "older" (5) is 3
            // hours before the input, "same" (2) matches it, and "newer" (1) is one hour after it.
            fs::last_write_time(
                target, fs::last_write_time(input) - std::chrono::hours(item.TargetAgeHours - 2));
        }
    }
    auto worker = RunPass();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        // A delivered input is moved away, while a skipped one stays and its old target is left as
        // it was.
        EXPECT_EQ(fs::exists(in_ / item.Name), !item.Delivered);
        EXPECT_EQ(ReadFile(Out(1) + "/" + item.Name), item.Delivered ? "new" : "old");
    }
    // For a skip, the trace records both the output date and the input date it compared.
    EXPECT_TRUE(trace_->Contains("[Win32] " + Out(1) + "/same FileAge Output: " +
                                 std::to_string(FileAge(Out(1) + "/same"))));
    EXPECT_TRUE(trace_->Contains("[Win32] " + (in_ / "same").string() + " FileAge Input: "));
    EXPECT_FALSE(Logged(*worker, "/same;3"));  // a skip is no error
}

// With FailIfExist, an existing target whose bytes differ counts as a failed move: the target
// keeps "old" and the input stays.
TEST_F(TDeliveryTest, FailIfExistKeepsTheTarget) {
    Set("Output", "FailIfExist", "1");
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    MakeFileWithText(Out(1) + "/a.txt", "old");
    const auto input = Input("a.txt");
    auto worker = RunPass();
    EXPECT_EQ(ReadFile(Out(1) + "/a.txt"), "old");
    EXPECT_TRUE(fs::exists(input));
    EXPECT_TRUE(
        Logged(*worker, "[Win32] Move Error " + input.string() + " to " + Out(1) + "/a.txt;3"));
}

// After a stop between publishing a copy and deleting its input, FailIfExist finds the copy
// already there: only this very version (size, last-write time, bytes) counts as delivered.
TEST_F(TDeliveryTest, FailIfExistTakesAnEarlierCopyOfThisVersion) {
    Set("Output", "FailIfExist", "1");
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    struct TCase {
        const char* Name;
        const char* TargetText;
        int SecondsLater;
        bool Delivered;
    };
    // "same" matches in bytes and time. "other-bytes" differs in one byte, and "other-time" is one
    // second later, so both are rejected.
    const TCase cases[] = {{"same", "abc", 0, true},
                           {"other-bytes", "abd", 0, false},
                           {"other-time", "abc", 1, false}};
    for (const auto& item : cases) {
        const auto input = Input(item.Name);
        const auto target = MakeFileWithText(Out(1) + "/" + item.Name, item.TargetText);
        // The target's access and modification times are copied from the input through stat and
        // utimensat with nanoseconds. This keeps "same" exactly equal, which a coarser copy of the
        // time might not do.
        struct stat info {};
        ASSERT_EQ(::stat(input.c_str(), &info), 0);
        info.st_mtim.tv_sec += item.SecondsLater;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    }
    auto worker = RunPass();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string input = (in_ / item.Name).string();
        const std::string target = Out(1) + "/" + item.Name;
        EXPECT_EQ(fs::exists(input), !item.Delivered);
        // The target is never overwritten. Only its match with the input decides between "Already
        // Delivered" (input deleted) and "Move Error" (input kept).
        EXPECT_EQ(ReadFile(target), item.TargetText);
        EXPECT_EQ(Logged(*worker, "[Win32] Already Delivered " + input + " to " + target + ";3"),
                  item.Delivered);
        EXPECT_EQ(Logged(*worker, "[Win32] Move Error " + input + " to " + target + ";3"),
                  !item.Delivered);
    }
}

// A file that changes while it is backed up or delivered is not published and stays; the
// next pass takes the version it then finds.
TEST_F(TDeliveryTest, FileChangedDuringCopyWaitsForTheNextPass) {
    // Copies, as between two file systems (a rename has no copy to change under it).
    UseRenameForMoves(false);
    // The destructor switches rename back on however the test ends, including when an ASSERT
    // returns early.
    struct TRestore {
        ~TRestore() { UseRenameForMoves(true); }
    } restore;
    fs::create_directories(Out(1));
    fs::create_directories(Root() / "bak");
    Destinations({Out(1)});
    // Changes the file in place by appending "+more" to the same inode.
    const auto append = [](const fs::path& p) { std::ofstream(p, std::ios::app) << "+more"; };
    // Replaces the file: a sibling is written and then renamed over it, so the path points to a
    // new file.
    const auto saveOver = [](const fs::path& p) {
        std::ofstream(p.parent_path() / "saving.tmp") << "new version";
        fs::rename(p.parent_path() / "saving.tmp", p);
    };
    struct TCase {
        const char* Name;
        std::function<void(const fs::path&)> Change;  // while the first copy runs
        bool Backup;
        bool SaveOverAfterPublishing;  // by the command run after a successful copy
        bool HeldByWriter;             // a producer that pauses with the file open
        const char* Traced;
    };
    const TCase cases[] = {
        {"written while delivered", append, false, false, false, " changed during copy"},
        {"saved over while delivered", saveOver, false, false, false, " changed during copy"},
        {"written while backed up", append, true, false, false, " changed during copy"},
        {"saved over before the input is deleted", nullptr, false, true, false,
         " changed during copy"},
        {"open for writing", nullptr, false, false, true, " still being written"}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        fs::remove_all(Out(1));
        fs::create_directories(Out(1));
        const auto input = Input("a.txt");
        Set("Input", "BackupInput", item.Backup ? "1" : "0");
        Set("Input", "BackupDir", (Root() / "bak").string());
        Set("Input", "InputExecuteAfterSuccess", item.SaveOverAfterPublishing ? "1" : "0");
        Set("Input", "InputWait", "1");
        // The after-success command saves "new version" over the input in the same way as
        // saveOver. This happens after publishing but before the input is deleted.
        Set("Input", "InputParameters", "sh -c \"printf 'new version' > '" + in_.string() +
                                            "/saving.tmp' && mv '" + in_.string() +
                                            "/saving.tmp' '" + in_.string() + "/%FN'\"");
        bool changed = false;
        // The observer receives the source path of each copy. std::exchange makes the change
        // happen only once, at the first copy of this input.
        SetCopyObserver([&](std::string_view source, std::int64_t) {
            if (item.Change && source == input.string() && !std::exchange(changed, true))
                item.Change(input);
        });
        // The file is opened for appending before the pass and written only after it, so the
        // producer is still holding it open while the pass runs.
        const int writer = item.HeldByWriter ? ::open(input.c_str(), O_WRONLY | O_APPEND) : -1;
        trace_->Clear();
        RunPass();
        SetCopyObserver({});
        if (writer >= 0) {
            EXPECT_EQ(::write(writer, "+more", 5), 5);
            ::close(writer);
        }
        const std::string now = ReadFile(input);
        EXPECT_NE(now, "abc");
        EXPECT_TRUE(trace_->Contains(input.string() + item.Traced));
        EXPECT_EQ(fs::exists(Out(1) + "/a.txt"), item.SaveOverAfterPublishing);
        EXPECT_FALSE(fs::exists(Root() / "bak/a.txt"));

        // The second pass runs without the after-success command. It must deliver, and back up if
        // that is on, exactly the content found after the change, and delete the input.
        Set("Input", "InputExecuteAfterSuccess", "0");
        RunPass();
        EXPECT_FALSE(fs::exists(input));
        EXPECT_EQ(ReadFile(Out(1) + "/a.txt"), now);
        if (item.Backup) {
            EXPECT_EQ(ReadFile(Root() / "bak/a.txt"), now);
            // The backup file is removed so the next case starts with no backup.
            fs::remove(Root() / "bak/a.txt");
        }
    }
}

// Temporary files of ours (of this rule or another writing into our input) are never input.
TEST_F(TDeliveryTest, OwnTempFilesAreNeverInput) {
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    // A name in the engine's own temporary pattern: the pass must neither deliver nor delete it,
    // so its content "half" is still there after the pass.
    const std::string partial = OwnTempName("", "a.txt", "k3z9q0");
    Input(partial, "half");
    Input(".profile");  // hidden files of users are input like any other
    RunPass();
    EXPECT_EQ(Names(Out(1)), std::vector<std::string>{".profile"});
    EXPECT_EQ(ReadFile(in_ / partial), "half");
}

// Stale temporary files of ours go when a pass next writes into their folder: destination,
// backup and rule log folder. Files in use, recently changed or not of our pattern stay.
TEST_F(TDeliveryTest, StaleTempFilesAreSweptFromFoldersWeWrite) {
    fs::create_directories(Out(1));
    fs::create_directories(Root() / "bak");
    Destinations({Out(1)});
    Set("Common", "Logging", "1");
    Set("Input", "BackupInput", "1");
    Set("Input", "BackupDir", (Root() / "bak").string());
    // One stale temporary file each in the destination, the backup folder and the program folder
    // where the rule log is written.
    const std::vector<fs::path> stale = {Out(1) + "/" + OwnTempName("", "x.bin", "aaaaaa"),
                                         Root() / "bak" / OwnTempName("", "x.bin", "bbbbbb"),
                                         ProgramFolder() / OwnTempName("", "Drovix2.Copy1.log",
                                                                       "cccccc")};
    const fs::path inUse = Out(1) + "/" + OwnTempName("", "y.bin", "dddddd");
    const fs::path notOurs = Out(1) + "/.~notes.part";
    for (const auto& path : stale)
        MakeFileWithText(path, "left by a killed pass");
    MakeFileWithText(inUse, "being written");
    MakeFileWithText(notOurs, "a user's");
    // Held open across both passes, so this file is in use even when it counts as old.
    const int holder = ::open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);

    // Just changed: a writer may be alive on another machine.
    Input("a.txt");
    // The first pass runs while every temporary file is only moments old, so none is removed.
    RunPass();
    for (const auto& path : stale)
        EXPECT_TRUE(fs::exists(path)) << path;

    // The engine clock is set one hour ahead, so the same files now look an hour old. The clock
    // source is reset right after the pass.
    const std::time_t later = std::time(nullptr) + 3600;
    SetClockSource([later] { return later; });
    Input("b.txt");
    RunPass();
    SetClockSource(nullptr);
    ::close(holder);
    for (const auto& path : stale) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_TRUE(trace_->Contains("Removed stale temporary file " + path.string())) << path;
    }
    EXPECT_TRUE(fs::exists(inUse));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_EQ(ReadFile(Out(1) + "/b.txt"), "abc");
}

TEST_F(TDeliveryTest, CreateDestinationAndSubDirectory) {
    Set("Output", "CreateDestination", "1");
    Set("Output", "SubDir", "1");
    // "%FN:1-1" takes the first character of the file name: "report.txt" goes into the subfolder
    // "r" under the created "deep" folder.
    Set("Output", "OutputDirSetup", "%FN:1-1");
    Destinations({Out(1) + "/deep"});
    const auto input = Input("report.txt");
    RunPass();
    EXPECT_EQ(ReadFile(Out(1) + "/deep/r/report.txt"), "abc");
    EXPECT_TRUE(trace_->Contains("[Win32] Adjusting Output Dir to: " + Out(1) + "/deep/r/"));
    EXPECT_FALSE(fs::exists(input));

    // Without CreateDestination a missing folder fails the copy.
    Set("Output", "CreateDestination", "0");
    Set("Output", "SubDir", "0");
    Destinations({Out(2)});
    Input("b.txt");
    auto worker = RunPass();
    EXPECT_TRUE(fs::exists(in_ / "b.txt"));
    EXPECT_TRUE(Logged(*worker, "[Win32] Move Error "));
}

// Function 2 only deletes. The destination folder is never created, and the log ends with ";5",
// the size of "12345".
TEST_F(TDeliveryTest, DeleteFunction) {
    Set("Input", "Drovix2Function", "2");
    Destinations({Out(1)});
    const auto input = Input("a.txt", "12345");
    auto worker = RunPass();
    EXPECT_FALSE(fs::exists(input));
    EXPECT_FALSE(fs::exists(Out(1)));
    EXPECT_TRUE(Logged(*worker, "Deleted " + input.string() + ";5"));
}

TEST_F(TDeliveryTest, NothingToDeliverTo) {
    auto worker = ReadRule(1);
    const auto input = Input("a.txt");
    // The pass and file are built by hand so DeliverFile can be called with no destination list
    // set.
    TPass pass = worker->MakePass();
    pass.Root = in_.string() + "/";
    TLocalFile file;
    file.Settings = worker->Settings();
    file.CurrentFolder = in_.string() + "/";
    file.InputName = "a.txt";
    file.Size = 3;
    file.FinalName = "a.txt";
    // An empty output name is an error, logged with the prefix.
    EXPECT_FALSE(DeliverFile(pass, file));
    EXPECT_TRUE(Logged(*worker, "Drovix 1 Step 12: Empty Filename Error"));
    // No destinations: only a trace.
    file.OutputName = "a.txt";
    EXPECT_FALSE(DeliverFile(pass, file));
    // The double space is part of the traced text.
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 12:  No Output found"));
    EXPECT_TRUE(fs::exists(input));
}

TEST_F(TDeliveryTest, MaxFilesAtOnceCountsDeliveredFiles) {
    Set("Input", "MaxFilesAtOnce", "2");
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    // Two files per pass: five inputs are delivered as 2, then 4, then 5. The limit trace appears
    // on the first pass, where files were left waiting.
    for (const char* name : {"a", "b", "c", "d", "e"})
        Input(name);
    RunPass();
    EXPECT_EQ(Names(Out(1)).size(), 2u);
    EXPECT_EQ(trace_->Count(" Maximum Files at Once Reached"), 1);
    RunPass();
    EXPECT_EQ(Names(Out(1)).size(), 4u);
    RunPass();
    EXPECT_EQ(Names(Out(1)).size(), 5u);
}

// The count runs across the folders of a pass: once reached, each further folder ends its
// search after its first delivered file.
TEST_F(TDeliveryTest, MaxFilesAtOnceCountsAcrossSubFolders) {
    Set("Input", "MaxFilesAtOnce", "2");
    Set("Input", "IncSubDir", "1");
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    // The root folder reaches the limit with a and b. After that, sub1 and sub2 each deliver only
    // their first file, d and f, and each of the three folders traces the limit once.
    for (const char* name : {"a", "b", "c", "sub1/d", "sub1/e", "sub2/f", "sub2/g"})
        Input(name);
    RunPass();
    EXPECT_EQ(Names(Out(1)), (std::vector<std::string>{"a", "b", "d", "f"}));
    EXPECT_EQ(trace_->Count(" Maximum Files at Once Reached"), 3);
}

TEST_F(TDeliveryTest, BackupBeforeDelivery) {
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    Set("Input", "BackupInput", "1");
    Set("Input", "BackupDir", (Root() / "bak").string());
    Set("Input", "BackupOption", "2");

    // The backup folder is missing: without BackupNoOutputOnFailure the file still moves.
    Input("a.txt");
    RunPass();
    EXPECT_TRUE(trace_->Contains(" Step 6: BackupFile, Backup Error "));
    EXPECT_FALSE(fs::exists(in_ / "a.txt"));

    // With it, the file stays and is not delivered.
    Set("Input", "BackupNoOutputOnFailure", "1");
    Input("b.txt");
    RunPass();
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 12: No Output On Failure"));
    EXPECT_TRUE(fs::exists(in_ / "b.txt"));
    EXPECT_FALSE(fs::exists(Out(1) + "/b.txt"));

    // A created folder with a sub-folder per first letter; versions on the second backup.
    Set("Input", "CreateBackup", "1");
    Set("Input", "BackupSubDir", "1");
    Set("Input", "BackupSubDirSetup", "%FN:1-1");
    RunPass();
    Input("b.txt", "second");
    RunPass();
    const std::string bak = (Root() / "bak/b/").string();
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 6: Adjusting Backup Dir to: " + bak));
    EXPECT_EQ(ReadFile(bak + "b.txt"), "abc");
    EXPECT_EQ(ReadFile(bak + "b.txt.1"), "second");
    EXPECT_EQ(ReadFile(Out(1) + "/b.txt"), "second");
    EXPECT_FALSE(fs::exists(in_ / "b.txt"));
}

TEST_F(TDeliveryTest, AutoCreateMakesTheBackupFolderAlsoWithBackupsOff) {
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    Set("Input", "BackupInput", "0");
    Set("Input", "BackupDir", (Root() / "bak").string());
    Set("Input", "BackupSubDir", "1");
    Set("Input", "BackupSubDirSetup", "%FN:1-1");

    // CreateBackup is unset, so nothing makes the backup folder.
    Input("a.txt");
    RunPass();
    EXPECT_FALSE(fs::exists(Root() / "bak"));

    // With CreateBackup 1 the base folder is made even though BackupInput is 0, but no subfolder
    // is created for "b".
    Set("Input", "CreateBackup", "1");
    Input("b.txt");
    RunPass();
    EXPECT_TRUE(fs::is_directory(Root() / "bak"));
    EXPECT_EQ(Names((Root() / "bak").string()), std::vector<std::string>{});  // no sub-folder
    EXPECT_EQ(ReadFile(Out(1) + "/b.txt"), "abc");
}
