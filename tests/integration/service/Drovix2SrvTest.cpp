// Runs the real Drovix2Srv program: signals, --once, a renamed executable, install, bad input.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include "platform/IniStore.h"
#include "platform/TraceSink.h"
#include "platform/UniqueFd.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

const fs::path kBinary = fs::path(DROVIX2_BINARY_DIR) / "Drovix2Srv";

class Drovix2SrvTest : public TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        syslogPath_ = Root() / "syslog.sock";
        syslog_ = BindDatagramSocket(syslogPath_);
        environment_ = {"DROVIX2_TRACE=" + (Root() / "trace.txt").string(),
                        "DROVIX2_SYSLOG_SOCKET=" + syslogPath_.string(), "NOTIFY_SOCKET",
                        "DROVIX2_HOME",
                        // never the real /etc or systemd
                        "DROVIX2_UNIT_DIR=" + (Root() / "units").string(), "DROVIX2_SYSTEMCTL="};
    }
    void TearDown() override {
        sockets_.clear();
        TSandboxTest::TearDown();
    }
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& arguments,
                                         const fs::path& program = kBinary) {
        auto child = std::make_unique<TChildProcess>(program, arguments, environment_, Root());
        EXPECT_TRUE(child->Started()) << program;
        return child;
    }
    std::vector<std::string> Home() const { return {"--home", ProgramFolder().string()}; }
    std::string StateFile() const {
        const fs::path path = ProgramFolder() / "Drovix2Srv.state";
        return fs::exists(path) ? ReadFile(path) : "";
    }
    // Status words (" Started" ...) of the lines that contain the status prefix, in order.
    static std::vector<std::string> StatusWords(const std::vector<std::string>& lines) {
        const std::string prefix = "Service Drovix2Srv v" + VersionText();
        std::vector<std::string> words;
        for (const auto& line : lines)
            if (const auto at = line.find(prefix); at != std::string::npos)
                words.push_back(line.substr(at + prefix.size()));
        return words;
    }
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        std::istringstream text(ReadFile(Root() / "trace.txt"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> Messages(int socket) {
        std::vector<std::string> messages;
        char buffer[2048];
        for (ssize_t got; (got = recv(socket, buffer, sizeof buffer, 0)) > 0;)
            messages.emplace_back(buffer, static_cast<size_t>(got));
        return messages;
    }
    std::vector<std::string> SyslogMessages() const { return Messages(syslog_); }
    // A bound, non-blocking datagram socket at path; closed by the fixture.
    int BindDatagramSocket(const fs::path& path) {
        sockets_.emplace_back(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int fd = sockets_.back().Get();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    fs::path syslogPath_;
    int syslog_ = -1;
    std::vector<TUniqueFd> sockets_;
    std::vector<std::string> environment_;
};

TEST_F(Drovix2SrvTest, SignalsStartPauseContinueAndStopWithStatusLinesInOrder) {
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", "[Options]\nQty=1\nCyclusTime=200\n");
    auto service = Start(Home());
    const std::string pid = "pid=" + std::to_string(service->Pid()) + "\n";
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Running\n"; })) << StateFile();
    service->Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Paused\n"; })) << StateFile();
    service->Signal(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Running\n"; })) << StateFile();
    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));

    const std::vector<std::string> expected{" Started", " Paused", " Continued", " Stopped"};
    EXPECT_EQ(StatusWords(TraceLines()), expected);
    const auto messages = SyslogMessages();
    EXPECT_EQ(StatusWords(messages), expected);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].starts_with("<30>")) << messages[0];
    EXPECT_NE(messages[0].find(" Drovix2Service[" + std::to_string(service->Pid()) + "]: "),
              std::string::npos)
        << messages[0];
    std::vector<std::string> logLines;
    std::istringstream log(ReadFile(ProgramFolder() / "Drovix2Srv.log"));
    for (std::string line; std::getline(log, line);) logLines.push_back(line);
    EXPECT_EQ(StatusWords(logLines), expected);
}

TEST_F(Drovix2SrvTest, UnderSystemdReportsThroughTheNotifySocketInsteadOfAStateFile) {
    const fs::path notifyPath = Root() / "notify.sock";
    const int notify = BindDatagramSocket(notifyPath);
    environment_.push_back("NOTIFY_SOCKET=" + notifyPath.string());
    std::vector<std::string> received;
    auto receivedCount = [&](size_t count) {
        return WaitUntil([&] {
            for (auto& message : Messages(notify)) received.push_back(message);
            return received.size() >= count;
        });
    };
    auto service = Start(Home());
    ASSERT_TRUE(receivedCount(1));
    service->Signal(SIGUSR1);
    ASSERT_TRUE(receivedCount(2));
    service->Signal(SIGUSR2);
    ASSERT_TRUE(receivedCount(3));
    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(), 0);
    ASSERT_TRUE(receivedCount(4));
    EXPECT_EQ(received, (std::vector<std::string>{"READY=1\nSTATUS=Running", "STATUS=Paused",
                                                   "STATUS=Running",
                                                   "STOPPING=1\nSTATUS=Stopping"}));
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
}

TEST_F(Drovix2SrvTest, InterruptAndHangUpStopCleanly) {
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(Root() / "trace.txt");
        auto service = Start(Home());
        ASSERT_TRUE(WaitUntil([&] { return StateFile().find("Running") != std::string::npos; }));
        service->Signal(signal);
        ASSERT_EQ(service->Wait(), 0);
        EXPECT_EQ(StatusWords(TraceLines()), (std::vector<std::string>{" Started", " Stopped"}));
    }
}

// The trace goes to a pipe whose reader goes away: writing to it must not kill the service.
TEST_F(Drovix2SrvTest, ClosedTracePipeDoesNotKillTheService) {
    const fs::path pipe = Root() / "trace.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    environment_[0] = "DROVIX2_TRACE=" + pipe.string();
    auto service = Start(Home());
    ASSERT_TRUE(WaitUntil([&] { return StateFile().find("Running") != std::string::npos; }));
    close(reader);
    service->Signal(SIGUSR1);  // the " Paused" line goes to the trace
    EXPECT_TRUE(WaitUntil([&] { return StateFile().find("Paused") != std::string::npos; }));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(), 0);
    const std::string log = ReadFile(ProgramFolder() / "Drovix2Srv.log");
    EXPECT_NE(log.find(" Paused"), std::string::npos) << log;
    EXPECT_NE(log.find(" Stopped"), std::string::npos) << log;
}

TEST_F(Drovix2SrvTest, OnceWithoutEnabledRuleEndsAtOnceAndHandsOutFileIds) {
    auto service = Start({"--home", ProgramFolder().string(), "--once"});
    ASSERT_EQ(service->Wait(std::chrono::seconds(10)), 0) << service->Stderr();
    TIniStore ini(ProgramFolderText() + "Drovix2Srv.ini");
    EXPECT_EQ(ini.ReadInteger("Options", "RegExLastId", 0), 20);
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
}

TEST_F(Drovix2SrvTest, OnceRunsTheEnabledRulesOfTheExample) {
    fs::copy_file(fs::path(DROVIX2_SOURCE_DIR) / "examples/service/Drovix2Srv.ini",
                  ProgramFolder() / "Drovix2Srv.ini");
    TIniStore ini(ProgramFolderText() + "Drovix2Srv.ini");
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Common", "Debug", true));
    for (const char* folder : {"inbox", "outbox", "reports", "archive"})
        fs::create_directories(ProgramFolder() / folder);
    MakeFileWithText(ProgramFolder() / "inbox/a.txt", "alpha");
    MakeFileWithText(ProgramFolder() / "reports/r.pdf", "report");
    MakeFileWithText(ProgramFolder() / "reports/keep.doc", "other");
    auto service = Start({"--once", "--home", ProgramFolder().string()});
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();

    bool found = false;
    for (const auto& line : TraceLines())
        if (line.find("Inbox to outbox Step 2: File found ") != std::string::npos &&
            line.find("a.txt") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
    EXPECT_FALSE(fs::exists(ProgramFolder() / "inbox/a.txt"));
    EXPECT_EQ(ReadFile(ProgramFolder() / "outbox/a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(ProgramFolder() / "reports/r.pdf"));
    EXPECT_EQ(ReadFile(ProgramFolder() / "archive/r.pdf"), "report");
    EXPECT_TRUE(fs::exists(ProgramFolder() / "reports/keep.doc"));
    EXPECT_FALSE(fs::exists(ProgramFolder() / "archive/keep.doc"));
}

// Garbage around a good rule in the configuration file, and damaged dataset files: the rule
// still runs, the damaged files are set aside and the rule log says so.
TEST_F(Drovix2SrvTest, GarbageInTheConfigurationAndDatasetsStillRunsTheRule) {
    const fs::path in = Root() / "in";
    const fs::path out = Root() / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    std::string ini = std::string("\xff\xfe[Options\0]\x01\n=\n", 14) +
                      "[Options]\nQty=abc\nQty=2\nCyclusTime=-5\n" +
                      std::string(100000, '[') + "\n[FrameDrovix1Common]\nRegExFileId=7\n" +
                      "Logging=1\nDebug=yes\n[FrameDrovix1Input]\nReadDir=" + in.string() +
                      "\nFileMem=1\nRenameFiles=1\nMaxFilesAtOnce=\x80\x81\n" +
                      "[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" + out.string() +
                      ";;\n";
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", ini);
    const fs::path memory = ProgramFolder() / "Drovix2Srv.Mem7.xml";
    const fs::path renames = ProgramFolder() / "Drovix2Srv.RegEx7.xml";
    MakeFileWithText(memory, "<DATAPACKET Version=\"2.0\"><ROWDATA><ROW Name=\"\x01");
    MakeFileWithText(renames, std::string("\0\0\0garbage", 10));
    MakeFileWithText(in / "a.txt", "alpha");

    auto service = Start({"--once", "--home", ProgramFolder().string()});
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_EQ(ReadFile(out / "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(in / "a.txt"));
    EXPECT_TRUE(fs::exists(fs::path(memory.string() + ".bad")));
    EXPECT_TRUE(fs::exists(fs::path(renames.string() + ".bad")));
    std::string ruleLog;
    for (const auto& entry : fs::directory_iterator(ProgramFolder()))
        if (entry.path().extension() == ".log" && entry.path().filename() != "Drovix2Srv.log")
            ruleLog += ReadFile(entry.path());
    EXPECT_NE(ruleLog.find("set aside as " + memory.string() + ".bad"), std::string::npos)
        << ruleLog;
    EXPECT_NE(ruleLog.find("set aside as " + renames.string() + ".bad"), std::string::npos);
    EXPECT_NE(ruleLog.find("[Win32] Moved " + (in / "a.txt").string()), std::string::npos);

    // The next run reads the datasets written afresh and finds nothing damaged.
    MakeFileWithText(in / "b.txt", "beta");
    service = Start({"--once", "--home", ProgramFolder().string()});
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_EQ(ReadFile(out / "b.txt"), "beta");
    EXPECT_FALSE(fs::exists(fs::path(memory.string() + ".bad2")));
    EXPECT_FALSE(fs::exists(fs::path(renames.string() + ".bad2")));
}

TEST_F(Drovix2SrvTest, WatchedRuleMovesArrivalsWithoutWaitingForTheCycleUnlessPaused) {
    const fs::path in = Root() / "in";
    const fs::path out = Root() / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    // A cycle far longer than the waits below: only the watch can move these files.
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=1\nCyclusTime=60000\n"
                     "[FrameDrovix1Input]\nReadDir=" + in.string() +
                         "\nIncSubDir=1\nWatchInput=1\n"
                         "[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" + out.string() +
                         "\n");
    auto service = Start(Home());
    const std::string pid = "pid=" + std::to_string(service->Pid()) + "\n";
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Running\n"; })) << StateFile();

    MakeFileWithText(in / "a.txt", "alpha");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(out / "a.txt") && !fs::exists(in / "a.txt"); }));
    fs::create_directories(in / "made" / "later");  // after the start: watched as it appears
    MakeFileWithText(in / "made" / "later" / "b.txt", "beta");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(out / "b.txt"); }));

    service->Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Paused\n"; })) << StateFile();
    MakeFileWithText(in / "c.txt", "gamma");
    EXPECT_FALSE(WaitUntil([&] { return fs::exists(out / "c.txt"); }, std::chrono::seconds(1)));
    service->Signal(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Running\n"; })) << StateFile();
    MakeFileWithText(in / "d.txt", "delta");  // the next arrival's pass takes both
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(out / "c.txt") && fs::exists(out / "d.txt"); }));

    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_EQ(ReadFile(out / "a.txt"), "alpha");
}

TEST_F(Drovix2SrvTest, RenamedExecutableStillUsesTheServiceBaseName) {
    const fs::path renamed = ProgramFolder() / "mover";
    fs::copy_file(kBinary, renamed);
    fs::permissions(renamed, fs::perms::owner_all);
    auto service = Start({"--once"}, renamed);
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_TRUE(fs::exists(ProgramFolder() / "Drovix2Srv.ini"));
    EXPECT_TRUE(fs::exists(ProgramFolder() / "Drovix2Srv.log"));
    EXPECT_FALSE(fs::exists(ProgramFolder() / "mover.ini"));
}

// A folder where the configuration file belongs would otherwise run no rule without a word.
TEST_F(Drovix2SrvTest, FolderInPlaceOfTheIniFileIsReportedAndEndsTheService) {
    fs::create_directories(ProgramFolder() / "Drovix2Srv.ini");
    for (const char* mode : {"", "--once"}) {
        SCOPED_TRACE(mode);
        fs::remove(Root() / "trace.txt");
        fs::remove(ProgramFolder() / "Drovix2Srv.log");
        std::vector<std::string> arguments = Home();
        if (*mode != '\0')
            arguments.emplace_back(mode);
        auto service = Start(arguments);
        EXPECT_EQ(service->Wait(), 1) << service->Stderr();
        const std::string problem =
            "configuration file " + ProgramFolderText() + "Drovix2Srv.ini is a folder";
        EXPECT_NE(ReadFile(Root() / "trace.txt").find(problem), std::string::npos);
        EXPECT_NE(ReadFile(ProgramFolder() / "Drovix2Srv.log").find(problem), std::string::npos);
        EXPECT_EQ(StatusWords(TraceLines()), (std::vector<std::string>{" Started", " Stopped"}));
        EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
    }
}

TEST_F(Drovix2SrvTest, CommandLineAnswers) {
    struct TCase {
        std::vector<std::string> arguments;
        int status;
        const char* stdoutText;
        const char* stderrText;
    };
    const std::string missing = (Root() / "missing").string();
    fs::create_directories(Root() / "units");
    const TCase cases[] = {
        {{"--version"}, 0, "Drovix2Srv ", ""},
        {{"--help"}, 0, "Usage: Drovix2Srv", ""},
        {{"bogus"}, 2, "", "unknown argument 'bogus'"},
        {{"--home", missing, "--once"}, 1, "", "does not exist"},
        {{"--home", missing, "/INSTALL"}, 0, "installed successfully", ""},
        {{"-uninstall", "-SILENT"}, 0, "", ""},
        {{"/uninstall"}, 1, "", "not installed"},
    };
    for (const auto& c : cases) {
        auto child = Start(c.arguments);
        EXPECT_EQ(child->Wait(), c.status) << c.arguments[0] << child->Stderr();
        EXPECT_NE(child->Stdout().find(c.stdoutText), std::string::npos) << child->Stdout();
        EXPECT_NE(child->Stderr().find(c.stderrText), std::string::npos) << child->Stderr();
        if (std::string_view(c.stdoutText).empty()) {
            EXPECT_EQ(child->Stdout(), "");
        }
    }
}

}  // namespace
