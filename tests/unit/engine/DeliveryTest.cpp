#include "engine/Delivery.h"

#include <sys/stat.h>

#include <chrono>

#include "EngineTestSupport.h"
#include "platform/FileDate.h"

class TDeliveryTest : public TEngineTest {
  protected:
    void SetUp() override {
        TEngineTest::SetUp();
        in_ = Root() / "in";
        fs::create_directories(in_);
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", in_.string());
    }
    // Destination folders out1, out2 ... (created unless listed as missing).
    std::string Out(int n) const { return (Root() / ("out" + std::to_string(n))).string(); }
    void Destinations(const std::vector<std::string>& entries) {
        std::string list;
        for (const auto& entry : entries)
            list += (list.empty() ? "" : ";") + entry;
        Set("Output", "WriteDirList", list);
    }
    fs::path Input(const std::string& name, std::string_view text = "abc") {
        auto path = MakeFileWithText(in_ / name, text);
        SetAge(path, std::chrono::hours(2));
        return path;
    }
    std::unique_ptr<TDMDrovix> RunPass() {
        auto worker = ReadRule(1);
        EXPECT_TRUE(worker->RunPass());
        return worker;
    }
    // True when a run-time log line holds the text after its date-time.
    static bool Logged(TDMDrovix& worker, const std::string& text) {
        for (const auto& line : worker.RunTimeLog().Lines())
            if (line.find(", " + text) != std::string::npos)
                return true;
        return false;
    }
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
        EXPECT_TRUE(Logged(*worker, "[Win32] Copied " + input.string() + " to " + target + ";3"));
        EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 12: [Win32] Copied " + input.string()));
    }
    EXPECT_TRUE(fs::exists(input));
    EXPECT_TRUE(trace_->Contains(": Drovix 1 Step 12: Copy " + input.string()));
}

// Move to a failing and a working destination: the input goes only when every local
// destination has it, or when DelIfFail says failures do not count.
TEST_F(TDeliveryTest, MoveWithAFailingDestination) {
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
    // Destination is the input folder itself: copying onto itself fails, the input stays.
    Destinations({in_.string()});
    const auto input = Input("a.txt");
    auto worker = RunPass();
    EXPECT_EQ(ReadFile(input), "abc");
    EXPECT_TRUE(Logged(*worker, "[Win32] Move Error " + input.string()));

    // FTP and mail destinations that cannot be served keep the input too.
    fs::create_directories(Out(1));
    Destinations({Out(1), "[FTP]user:pw@127.0.0.1/in"});
    worker = RunPass();
    EXPECT_EQ(ReadFile(Out(1) + "/a.txt"), "abc");
    EXPECT_TRUE(fs::exists(input));
    Set("Output", "FtpDelIfFail", "1");
    worker = RunPass();
    EXPECT_FALSE(fs::exists(input));
}

TEST_F(TDeliveryTest, ReadOnlyInputIsMadeWritableBeforeMoving) {
    fs::create_directories(Out(1));
    Destinations({Out(1)});
    const auto input = Input("a.txt");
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
            fs::last_write_time(
                target, fs::last_write_time(input) - std::chrono::hours(item.TargetAgeHours - 2));
        }
    }
    auto worker = RunPass();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(fs::exists(in_ / item.Name), !item.Delivered);
        EXPECT_EQ(ReadFile(Out(1) + "/" + item.Name), item.Delivered ? "new" : "old");
    }
    EXPECT_TRUE(trace_->Contains("[Win32] " + Out(1) + "/same FileAge Output: " +
                                 std::to_string(FileAge(Out(1) + "/same"))));
    EXPECT_TRUE(trace_->Contains("[Win32] " + (in_ / "same").string() + " FileAge Input: "));
    EXPECT_FALSE(Logged(*worker, "/same;3"));  // a skip is no error
}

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

TEST_F(TDeliveryTest, CreateDestinationAndSubDirectory) {
    Set("Output", "CreateDestination", "1");
    Set("Output", "SubDir", "1");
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
    TLocalPass pass;
    pass.Root = in_.string() + "/";
    TLocalFile file;
    file.Settings = worker->Settings();
    file.CurrentFolder = in_.string() + "/";
    file.InputName = "a.txt";
    file.Size = 3;
    file.FinalName = "a.txt";
    // An empty output name is an error, logged with the prefix.
    EXPECT_FALSE(DeliverFile(*worker, pass, file));
    EXPECT_TRUE(Logged(*worker, "Drovix 1 Step 12: Empty Filename Error"));
    // No destinations: only a trace.
    file.OutputName = "a.txt";
    EXPECT_FALSE(DeliverFile(*worker, pass, file));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 12:  No Output found"));
    EXPECT_TRUE(fs::exists(input));
}

TEST_F(TDeliveryTest, MaxFilesAtOnceCountsDeliveredFiles) {
    Set("Input", "MaxFilesAtOnce", "2");
    fs::create_directories(Out(1));
    Destinations({Out(1)});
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
