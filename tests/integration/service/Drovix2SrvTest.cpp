// Runs the real Drovix2Srv program: signals, --once, a renamed executable, install, bad input.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/IniStore.h"
#include "platform/TraceSink.h"
#include "platform/UniqueFd.h"
#include "support/ChildProcess.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace {

// Every test starts this program from the build folder that DROVIX2_BINARY_DIR names, except the
// renamed-executable test, which copies it into the program folder first.
const fs::path kBinary = fs::path(DROVIX2_BINARY_DIR) / "Drovix2Srv";

// Each test gets a fresh sandbox Root(). The trace file, syslog, journal, unit folder and
// systemctl are all pointed into it through environment_, so everything the service reports can be
// read back here and nothing reaches the machine.
class Drovix2SrvTest : public TSandboxTest {
protected:
    // The base SetUp runs first, and the sockets are then bound under Root(). Both must be bound
    // before any Start, or the service's first datagrams would find no socket.
    void SetUp() override {
        TSandboxTest::SetUp();
        syslogPath_ = Root() / "syslog.sock";
        syslog_ = BindDatagramSocket(syslogPath_);
        // Never the machine's journal: the tests read what reaches this socket.
        journal_ = BindDatagramSocket(Root() / "journal.sock");
        // The trace entry must stay first: the closed-pipe test replaces environment_[0] by index.
        // Entries appended later, such as NOTIFY_SOCKET=path, only affect children started after
        // they are added.
        environment_ = {"DROVIX2_TRACE=" + (Root() / "trace.txt").string(),
                        "DROVIX2_SYSLOG_SOCKET=" + syslogPath_.string(),
                        "DROVIX2_JOURNAL_SOCKET=" + (Root() / "journal.sock").string(),
                        "NOTIFY_SOCKET",
                        "DROVIX2_HOME",
                        // never the real /etc or systemd
                        "DROVIX2_UNIT_DIR=" + (Root() / "units").string(), "DROVIX2_SYSTEMCTL="};
    }
    // The bound datagram sockets are closed before the base TearDown runs.
    void TearDown() override {
        sockets_.clear();
        TSandboxTest::TearDown();
    }
    // The environment is taken as it stands at the call. EXPECT rather than ASSERT keeps the child
    // object returned even when the start failed, so callers can still read its Stderr().
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& arguments,
                                         const fs::path& program = kBinary) {
        auto child = std::make_unique<TChildProcess>(program, arguments, environment_, Root());
        EXPECT_TRUE(child->Started()) << program;
        return child;
    }
    // These arguments point the service at the sandbox program folder rather than at the folder of
    // the executable.
    std::vector<std::string> Home() const { return {"--home", ProgramFolder().string()}; }
    // An absent state file reads as "". That text never equals "pid=N\nstate=...", so a wait for a
    // given state keeps polling until the file appears.
    std::string StateFile() const {
        const fs::path path = ProgramFolder() / "Drovix2Srv.state";
        return fs::exists(path) ? ReadFile(path) : "";
    }
    // Status words (" Started" ...) of the lines that contain the status prefix, in order.
    static std::vector<std::string> StatusWords(const std::vector<std::string>& lines) {
        // The version is part of the prefix, so a line from a build with another version yields no
        // word. Each word keeps its leading space: "... Service Drovix2Srv v<version> Paused"
        // gives " Paused".
        const std::string prefix = "Service Drovix2Srv v" + VersionText();
        std::vector<std::string> words;
        for (const auto& line : lines)
            if (const auto at = line.find(prefix); at != std::string::npos)
                words.push_back(line.substr(at + prefix.size()));
        return words;
    }
    // This reads the file that the DROVIX2_TRACE entry points at. A test that deletes trace.txt
    // before a run sees only that run's lines.
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        std::istringstream text(ReadFile(Root() / "trace.txt"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // The loop drains a non-blocking socket. recv returns -1 once nothing is queued, which ends
    // it. Each datagram becomes one element, and a datagram longer than the 64 KiB buffer is cut
    // to the buffer's size.
    static std::vector<std::string> Messages(int socket) {
        std::vector<std::string> messages;
        char buffer[65536];
        for (ssize_t got; (got = recv(socket, buffer, sizeof buffer, 0)) > 0;)
            messages.emplace_back(buffer, static_cast<size_t>(got));
        return messages;
    }
    // Each call consumes what it returns. A second call sees only datagrams that arrived after the
    // first.
    std::vector<std::string> SyslogMessages() const { return Messages(syslog_); }
    // A bound, non-blocking datagram socket at path; closed by the fixture.
    int BindDatagramSocket(const fs::path& path) {
        // sockets_ owns the descriptor. The raw fd handed back stays valid until TearDown clears
        // the vector.
        sockets_.emplace_back(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int fd = sockets_.back().Get();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zero-filled, and strncpy copies at most one byte less than sun_path, so
        // the name always ends in a zero byte.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // The journal entries received, each as its fields (native protocol, both value forms).
    std::vector<std::map<std::string, std::string>> JournalEntries() const {
        std::vector<std::map<std::string, std::string>> entries;
        for (const std::string& datagram : Messages(journal_)) {
            std::map<std::string, std::string> fields;
            std::size_t at = 0;
            while (at < datagram.size()) {
                // Whichever separator comes first decides the form. A name followed directly by a
                // newline means a length-prefixed value follows.
                const std::size_t end = datagram.find_first_of("=\n", at);
                // The parse stops when neither separator remains.
                if (end == std::string::npos) break;
                const std::string name = datagram.substr(at, end - at);
                if (datagram[end] == '=') {
                    const std::size_t lineEnd = datagram.find('\n', end);
                    fields[name] = datagram.substr(end + 1, lineEnd - end - 1);
                    at = lineEnd + 1;
                } else {
                    // The bytes are folded from the last (most significant) down to the first. The
                    // bytes 04 00 00 00 00 00 00 00 give 4.
                    std::uint64_t length = 0;
                    for (int i = 7; i >= 0; --i)
                        length = length << 8 | static_cast<unsigned char>(datagram[end + 1 + i]);
                    // The value starts after the newline (1 byte) and the 8 length bytes, hence
                    // end + 9. The extra + 1 on the next line skips the value's closing newline.
                    fields[name] = datagram.substr(end + 9, length);
                    at = end + 9 + length + 1;
                }
            }
            entries.push_back(std::move(fields));
        }
        return entries;
    }

    fs::path syslogPath_;
    // Stays -1 until SetUp binds the socket.
    int syslog_ = -1;
    int journal_ = -1;
    // The fixture's descriptors, closed all together in TearDown.
    std::vector<TUniqueFd> sockets_;
    std::vector<std::string> environment_;
};

// SIGUSR1 pauses, SIGUSR2 continues and SIGTERM stops the service. Each signal is sent only after
// the state file shows the previous state, so no signal races the one before it. All three outputs
// (trace, syslog and the log file) must carry the same four words in the same order.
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
    // A clean stop removes the state file.
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));

    const std::vector<std::string> expected{" Started", " Paused", " Continued", " Stopped"};
    EXPECT_EQ(StatusWords(TraceLines()), expected);
    const auto messages = SyslogMessages();
    EXPECT_EQ(StatusWords(messages), expected);
    ASSERT_FALSE(messages.empty());
    // 30 is the syslog priority 3 * 8 + 6, that is facility daemon and severity info.
    EXPECT_TRUE(messages[0].starts_with("<30>")) << messages[0];
    // The syslog tag is Drovix2Service, with the process id in brackets, not the executable's
    // name.
    EXPECT_NE(messages[0].find(" Drovix2Service[" + std::to_string(service->Pid()) + "]: "),
              std::string::npos)
        << messages[0];
    std::vector<std::string> logLines;
    std::istringstream log(ReadFile(ProgramFolder() / "Drovix2Srv.log"));
    for (std::string line; std::getline(log, line);) logLines.push_back(line);
    EXPECT_EQ(StatusWords(logLines), expected);
}

// The test plays the part of systemd's notify socket. With NOTIFY_SOCKET set, the expected
// messages are datagrams of KEY=value lines and no state file is ever written.
TEST_F(Drovix2SrvTest, UnderSystemdReportsThroughTheNotifySocketInsteadOfAStateFile) {
    const fs::path notifyPath = Root() / "notify.sock";
    const int notify = BindDatagramSocket(notifyPath);
    environment_.push_back("NOTIFY_SOCKET=" + notifyPath.string());
    std::vector<std::string> received;
    // received lives outside the lambda, so the count grows across calls. Each poll drains
    // everything queued and waits until at least count messages have arrived in total.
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
    // The last message is still queued on the bound socket after the process has exited, so it can
    // be read after Wait.
    ASSERT_TRUE(receivedCount(4));
    // The first message pairs READY=1 with the status and the last pairs STOPPING=1 with it. Pause
    // and continue only change STATUS.
    EXPECT_EQ(received, (std::vector<std::string>{"READY=1\nSTATUS=Running", "STATUS=Paused",
                                                   "STATUS=Running",
                                                   "STOPPING=1\nSTATUS=Stopping"}));
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
}

TEST_F(Drovix2SrvTest, InterruptAndHangUpStopCleanly) {
    // Each signal gets a fresh service and a deleted trace, so the expected two words come from
    // that run alone.
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(Root() / "trace.txt");
        auto service = Start(Home());
        // The test waits for Running before signalling, so the signal reaches a service that has
        // finished starting.
        ASSERT_TRUE(WaitUntil([&] { return StateFile().find("Running") != std::string::npos; }));
        service->Signal(signal);
        ASSERT_EQ(service->Wait(), 0);
        EXPECT_EQ(StatusWords(TraceLines()), (std::vector<std::string>{" Started", " Stopped"}));
    }
}

// The trace goes to a pipe whose reader goes away: writing to it must not kill the service.
TEST_F(Drovix2SrvTest, ClosedTracePipeDoesNotKillTheService) {
    const fs::path pipe = Root() / "trace.pipe";
    // A writer's open of a FIFO blocks until a reader exists. The test holds a reader while the
    // service starts so that its open of the trace succeeds.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets this read-side open return at once instead of waiting for a writer.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // environment_[0] is the trace entry that SetUp placed first.
    environment_[0] = "DROVIX2_TRACE=" + pipe.string();
    auto service = Start(Home());
    ASSERT_TRUE(WaitUntil([&] { return StateFile().find("Running") != std::string::npos; }));
    // With no reader left, a write to the pipe fails with EPIPE or raises SIGPIPE. The service
    // must live through that and keep logging.
    close(reader);
    service->Signal(SIGUSR1);  // the " Paused" line goes to the trace
    EXPECT_TRUE(WaitUntil([&] { return StateFile().find("Paused") != std::string::npos; }));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(), 0);
    // The log file must still receive the lines that came after the pipe lost its reader.
    const std::string log = ReadFile(ProgramFolder() / "Drovix2Srv.log");
    EXPECT_NE(log.find(" Paused"), std::string::npos) << log;
    EXPECT_NE(log.find(" Stopped"), std::string::npos) << log;
}

TEST_F(Drovix2SrvTest, OnceWithoutEnabledRuleEndsAtOnceAndHandsOutFileIds) {
    // There is no configuration file. The run must end by itself within ten seconds and leave a
    // file that stores RegExLastId as 20.
    auto service = Start({"--home", ProgramFolder().string(), "--once"});
    ASSERT_EQ(service->Wait(std::chrono::seconds(10)), 0) << service->Stderr();
    TIniStore ini(ProgramFolderText() + "Drovix2Srv.ini");
    EXPECT_EQ(ini.ReadInteger("Options", "RegExLastId", 0), 20);
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
}

TEST_F(Drovix2SrvTest, OnceRunsTheEnabledRulesOfTheExample) {
    // The example shipped in the source tree is used as it is, except for Debug being switched on.
    // The step line searched for below only reaches the trace with Debug on.
    fs::copy_file(fs::path(DROVIX2_SOURCE_DIR) / "examples/service/Drovix2Srv.ini",
                  ProgramFolder() / "Drovix2Srv.ini");
    TIniStore ini(ProgramFolderText() + "Drovix2Srv.ini");
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Common", "Debug", true));
    // All four folders are created so that every rule in the example finds its input and output
    // folders.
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
    // r.pdf moves to the archive while keep.doc stays put, so the archiving rule must select by
    // name and leave the other file alone.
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
    // The explicit length keeps the embedded zero byte, which a plain literal would end at. The
    // rest adds a duplicate Qty with a non-number first, a negative cycle time, a 100000-bracket
    // line, invalid bytes in MaxFilesAtOnce and empty list entries after the one good folder.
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
    // The dataset names carry the 7 set by RegExFileId=7. One file holds truncated XML with a
    // control byte, and the other holds zero bytes then text.
    MakeFileWithText(memory, "<DATAPACKET Version=\"2.0\"><ROWDATA><ROW Name=\"\x01");
    // The length 10 covers the three zero bytes plus the 7 letters of "garbage".
    MakeFileWithText(renames, std::string("\0\0\0garbage", 10));
    MakeFileWithText(in / "a.txt", "alpha");

    auto service = Start({"--once", "--home", ProgramFolder().string()});
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_EQ(ReadFile(out / "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(in / "a.txt"));
    EXPECT_TRUE(fs::exists(fs::path(memory.string() + ".bad")));
    EXPECT_TRUE(fs::exists(fs::path(renames.string() + ".bad")));
    std::string ruleLog;
    // Every .log file in the program folder except the main log counts as a rule log, and their
    // texts are joined before searching.
    for (const auto& entry : fs::directory_iterator(ProgramFolder()))
        if (entry.path().extension() == ".log" && entry.path().filename() != "Drovix2Srv.log")
            ruleLog += ReadFile(entry.path());
    EXPECT_NE(ruleLog.find("set aside as " + memory.string() + ".bad"), std::string::npos)
        << ruleLog;
    EXPECT_NE(ruleLog.find("set aside as " + renames.string() + ".bad"), std::string::npos);
    EXPECT_NE(ruleLog.find("[Win32] Moved " + (in / "a.txt").string()), std::string::npos);

    // The next run reads the datasets written afresh and finds nothing damaged.
    MakeFileWithText(in / "b.txt", "beta");
    // The .bad files from the first run are still present. If no .bad2 appears beside them, the
    // second run set nothing aside, so the rewritten datasets were read back cleanly.
    service = Start({"--once", "--home", ProgramFolder().string()});
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_EQ(ReadFile(out / "b.txt"), "beta");
    EXPECT_FALSE(fs::exists(fs::path(memory.string() + ".bad2")));
    EXPECT_FALSE(fs::exists(fs::path(renames.string() + ".bad2")));
}

// A file that arrives while the service runs moves within the wait, although the cycle is 60000. A
// file that arrives while it is paused stays until the next arrival after continuing.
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
    // Both levels of this folder appear only after the start. b.txt is picked up only if new
    // subfolders are watched as they are created, which IncSubDir=1 asks for.
    fs::create_directories(in / "made" / "later");  // after the start: watched as it appears
    MakeFileWithText(in / "made" / "later" / "b.txt", "beta");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(out / "b.txt"); }));

    service->Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Paused\n"; })) << StateFile();
    MakeFileWithText(in / "c.txt", "gamma");
    // WaitUntil is given one second here and must fail, so c.txt stays in place while the service
    // is paused.
    EXPECT_FALSE(WaitUntil([&] { return fs::exists(out / "c.txt"); }, std::chrono::seconds(1)));
    service->Signal(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Running\n"; })) << StateFile();
    // c.txt arrived during the pause. It is expected to move with d.txt, on the pass that d.txt's
    // arrival triggers.
    MakeFileWithText(in / "d.txt", "delta");  // the next arrival's pass takes both
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(out / "c.txt") && fs::exists(out / "d.txt"); }));

    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_EQ(ReadFile(out / "a.txt"), "alpha");
}

TEST_F(Drovix2SrvTest, RenamedExecutableStillUsesTheServiceBaseName) {
    const fs::path renamed = ProgramFolder() / "mover";
    fs::copy_file(kBinary, renamed);
    // owner_all makes the copy executable, whatever permissions it was given by the copy.
    fs::permissions(renamed, fs::perms::owner_all);
    // Without --home the files are expected in ProgramFolder(), where the copy lives. They carry
    // the name Drovix2Srv, not the name of the renamed copy.
    auto service = Start({"--once"}, renamed);
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    EXPECT_TRUE(fs::exists(ProgramFolder() / "Drovix2Srv.ini"));
    EXPECT_TRUE(fs::exists(ProgramFolder() / "Drovix2Srv.log"));
    EXPECT_FALSE(fs::exists(ProgramFolder() / "mover.ini"));
}

// A configuration file that cannot serve would otherwise run no rule without a word, hang the
// start (a FIFO), fill memory (/dev/zero) or be extended with rule sections (random bytes).
TEST_F(Drovix2SrvTest, UnusableConfigurationFileEndsTheStartWithItsReasonOnStderr) {
    const fs::path ini = ProgramFolder() / "Drovix2Srv.ini";
    std::string garbage;
    // The generator is a fixed linear congruential one with a fixed seed. The unsigned arithmetic
    // wraps modulo 2^32, and each step keeps the top byte, so every run writes the same 3000
    // bytes.
    std::uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 24);
    }
    struct TCase {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const TCase cases[] = {
        {"folder", [&] { fs::create_directories(ini); }, "is a folder"},
        {"fifo", [&] { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); }, "is not a regular file"},
        {"zero", [&] { fs::create_symlink("/dev/zero", ini); }, "is not a regular file"},
        {"random", [&] { MakeFileWithText(ini, garbage); },
         "is not a text file (control bytes or invalid UTF-8 in most lines)"},
    };
    // Each unusable file is tried both as a service and with --once. Both modes must refuse it the
    // same way.
    for (const auto& c : cases)
        for (const char* mode : {"", "--once"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            // remove_all also clears the folder left by the "folder" case, so each case starts
            // from nothing at that path.
            fs::remove_all(ini);
            c.make();
            // The trace and the log are deleted so that the finds below match only this run.
            fs::remove(Root() / "trace.txt");
            fs::remove(ProgramFolder() / "Drovix2Srv.log");
            std::vector<std::string> arguments = Home();
            // The empty mode adds no argument and starts the service normally.
            if (*mode != '\0')
                arguments.emplace_back(mode);
            auto service = Start(arguments);
            EXPECT_EQ(service->Wait(), 1) << service->Stderr();
            const std::string problem =
                "configuration file " + ProgramFolderText() + "Drovix2Srv.ini " + c.reason;
            // Standard error holds exactly one line: the program name, then the same problem text
            // that goes to the trace and the log.
            EXPECT_EQ(service->Stderr(), "Drovix2Srv: " + problem + "\n");
            EXPECT_NE(ReadFile(Root() / "trace.txt").find(problem), std::string::npos);
            EXPECT_NE(ReadFile(ProgramFolder() / "Drovix2Srv.log").find(problem),
                      std::string::npos);
            // Even a refused start writes a Started and a Stopped status line, and it leaves no
            // state file.
            EXPECT_EQ(StatusWords(TraceLines()),
                      (std::vector<std::string>{" Started", " Stopped"}));
            EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
            // Only the random case leaves a regular file. It must stay byte for byte as written,
            // not extended with rule sections.
            if (std::string_view(c.name) == "random") {
                EXPECT_EQ(ReadFile(ini), garbage);
            }
        }
}

// Cron and systemd timers see a failed file only through the exit status.
TEST_F(Drovix2SrvTest, OnceExitStatusSaysWhetherEveryFileWasDelivered) {
    const fs::path in = Root() / "in";
    fs::create_directories(in);
    fs::create_directories(Root() / "out");
    struct TCase {
        const char* input;
        const char* destination;
        int status;
        std::string stderrText;
    };
    // A missing destination fails with the file left in place and nothing on stderr. A missing
    // input folder fails with one stderr line naming the rule.
    const TCase cases[] = {
        {"in", "out", 0, ""},
        {"in", "missing", 1, ""},  // "Move Error" in the rule log
        {"gone", "out", 1,
         "Drovix2Srv: rule 1 (Drovix 1): input folder " + (Root() / "gone").string() +
             " cannot be used: No such file or directory\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.destination);
        MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                         "[Options]\nQty=1\n[FrameDrovix1Input]\nReadDir=" +
                             (Root() / c.input).string() +
                             "\n[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" +
                             (Root() / c.destination).string() + "\n");
        MakeFileWithText(in / "a.txt", "alpha");
        auto service = Start({"--home", ProgramFolder().string(), "--once"});
        EXPECT_EQ(service->Wait(), c.status) << service->Stderr();
        EXPECT_EQ(service->Stderr(), c.stderrText);
        // The source file stays exactly when the run failed.
        EXPECT_EQ(fs::exists(in / "a.txt"), c.status != 0);
    }
    // An FTP input whose server cannot be reached selects no file, yet the rule did not run.
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=1\n[FrameDrovix1Input]\nReadDir=[FTP]u:p@127.0.0.1:" +
                         std::to_string(FreeLocalPort()) +
                         "/in\n[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" +
                         (Root() / "out").string() + "\n");
    auto service = Start({"--home", ProgramFolder().string(), "--once"});
    EXPECT_EQ(service->Wait(), 1) << service->Stderr();
}

// Two services on one program folder would overwrite each other's state and log numbers.
TEST_F(Drovix2SrvTest, SecondServiceOnTheSameProgramFolderEndsAtOnce) {
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", "[Options]\nQty=1\n");
    auto first = Start(Home());
    // The first service has to be running, and so holding its lock, before the second one starts.
    ASSERT_TRUE(WaitUntil([&] { return StateFile().find("Running") != std::string::npos; }));
    for (const char* mode : {"", "--once"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments = Home();
        if (*mode != '\0')
            arguments.emplace_back(mode);
        auto second = Start(arguments);
        // The second instance must give up within five seconds in both modes, and its message must
        // name the lock file it found held.
        EXPECT_EQ(second->Wait(std::chrono::seconds(5)), 1);
        EXPECT_EQ(second->Stderr(), "Drovix2Srv: another Drovix2Srv runs on " +
                                        ProgramFolderText() + " (it holds " +
                                        ProgramFolderText() + "Drovix2Srv.lock)\n");
    }
    // The refused instances leave the first service's state file as it was.
    EXPECT_NE(StateFile().find("pid=" + std::to_string(first->Pid())), std::string::npos);
    first->Signal(SIGTERM);
    ASSERT_EQ(first->Wait(), 0) << first->Stderr();
    // After the first service stops, a --once run succeeds, so the lock is released on a clean
    // stop.
    auto later = Start({"--home", ProgramFolder().string(), "--once"});
    EXPECT_EQ(later->Wait(), 0) << later->Stderr();
}

// --check names each mistake once and leaves the program folder exactly as it was.
TEST_F(Drovix2SrvTest, CheckReportsEachProblemAndNeverWrites) {
    fs::create_directories(ProgramFolder() / "in");
    fs::create_directories(ProgramFolder() / "out");
    const std::string ini = ProgramFolderText() + "Drovix2Srv.ini";
    // The good text uses a schedule and an FTP destination with password "secret". The check below
    // requires that this password never reaches stdout.
    const std::string good = "[Options]\nQty=1\nCyclusTime=1000\nTimeSchedule=|Monday 08:00:00 "
                             "17:00:00|\n[FrameDrovix1Input]\nReadDir=in\n"
                             "[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=out;"
                             "[FTP]user:secret@127.0.0.1:2121/drop\n";
    struct TCase {
        std::string text;
        std::string line;  // the one line expected, after the file name; empty: no problem
    };
    // Each case expects one line. The cases cover misspelled keys with a suggestion, a wrong
    // section name, a non-number with the default used (5000), out-of-range values, missing
    // folders, malformed FTP locations with the password masked as ****, a bad weekday and a
    // binary file.
    const TCase cases[] = {
        {good, ""},
        {"[FrameDrovix1Input]\nReadDri=inbox\n",
         "[FrameDrovix1Input] ReadDri: unknown key (did you mean ReadDir?)"},
        {"[options]\ncyclustim=100\n",
         "[options] cyclustim: unknown key (did you mean CyclusTime?)"},
        {"[Option]\nQty=1\n", "[Option]: unknown section (did you mean [Options]?)"},
        {"[Options]\nCyclusTime=5s\n", "[Options] CyclusTime=5s: not a number (5000 is used)"},
        {"[FrameDrovix1Common]\nThreadPriorty=9\n",
         "[FrameDrovix1Common] ThreadPriorty=9: out of range (0 to 6)"},
        {"[Http]\nPort=70000\n", "[Http] Port=70000: out of range (0 to 65535)"},
        {"[FrameDrovix1Input]\nReadDir=inbox\n[FrameDrovix1Output]\nEnaDrovix=1\n",
         "[FrameDrovix1Input] ReadDir: folder " + ProgramFolderText() +
             "inbox cannot be used: No such file or directory"},
        {"[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=out;gone\n",
         "[FrameDrovix1Output] WriteDirList: folder " + ProgramFolderText() +
             "gone cannot be used: No such file or directory"},
        {"[FrameDrovix1Output]\nWriteDirList=[FTP]user:secret@/drop\n",
         "[FrameDrovix1Output] WriteDirList: FTP location [FTP]user:****@/drop names no server "
         "(form [FTP]user:password@host[:port]/folder)"},
        {"[FrameDrovix1Input]\nReadDir=[ftps]user:secret@host:21x/drop\n",
         "[FrameDrovix1Input] ReadDir: FTP location [FTPS]user:****@host:21x/drop has a port "
         "that is not a number from 1 to 65535"},
        {"[FrameDrovix2Common]\nTimeSchedule=Mondy 08:00:00 17:00:00\n",
         "[FrameDrovix2Common] TimeSchedule: time schedule entry \"Mondy 08:00:00 17:00:00\" "
         "does not start with a weekday name"},
        {std::string("\x01\x02\0\xff\n\x80\x81\x01\n", 9),
         "configuration file " + ini + " is not a text file (control bytes or invalid UTF-8 in "
                                       "most lines)"},
    };
    // This lists every path under the program folder, sorted, so any file or folder created by
    // --check shows up as a difference.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(ProgramFolder()))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MakeFileWithText(ini, c.text);
        const auto before = listing();
        // The write time is taken after the case text is written, so any later write by --check
        // would change it.
        const auto time = fs::last_write_time(ini);
        auto check = Start({"--home", ProgramFolder().string(), "--check"});
        EXPECT_EQ(check->Wait(), c.line.empty() ? 0 : 1) << check->Stderr();
        // rfind with position 0 is a prefix test. File-level problems stand alone, and every other
        // problem is printed after the file name and ": ".
        const std::string line = c.line.rfind("configuration file", 0) == 0 ? c.line
                                                                            : ini + ": " + c.line;
        EXPECT_EQ(check->Stdout(), c.line.empty() ? "" : line + "\n");
        EXPECT_EQ(check->Stdout().find("secret"), std::string::npos);
        EXPECT_EQ(ReadFile(ini), c.text);
        EXPECT_EQ(fs::last_write_time(ini), time);
        EXPECT_EQ(listing(), before) << "nothing may be made: no Temp folder, log or lock";
    }
}

// Every outcome that matters reaches the journal with fields a query can select on; a
// delivery only when asked for, so that a busy rule does not flood it.
TEST_F(Drovix2SrvTest, FileOutcomesReachTheJournalWithTheirFields) {
    const fs::path in = Root() / "in";
    for (const char* folder : {"in/1", "in/2", "in/3", "out"})
        fs::create_directories(Root() / folder);
    // Qty=3 enables three rules, and the lambda appends sections for each one. Each input file is
    // named after its rule and contains that name, so Loud.txt is 4 bytes long.
    std::string ini = "[Options]\nQty=3\n";
    const auto rule = [&](int number, const std::string& name, bool debug,
                          const std::string& destination) {
        const std::string prefix = "[FrameDrovix" + std::to_string(number);
        ini += prefix + "Common]\nDisplayName=" + name + "\nDebug=" + (debug ? "1" : "0") + "\n" +
               prefix + "Input]\nReadDir=" + (in / std::to_string(number)).string() + "\n" +
               prefix + "Output]\nEnaDrovix=1\nWriteDirList=" + (Root() / destination).string() +
               "\n";
        MakeFileWithText(in / std::to_string(number) / (name + ".txt"), name);
    };
    // Only Loud has Debug=1. Quiet's successful delivery is expected to stay out of the journal,
    // while Broken's failure reaches it anyway.
    rule(1, "Loud", true, "out");
    rule(2, "Broken", false, "missing");
    rule(3, "Quiet", false, "out");
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", ini);
    auto service = Start({"--home", ProgramFolder().string(), "--once"});
    // One undelivered file is enough to make the whole --once run exit with 1.
    EXPECT_EQ(service->Wait(), 1) << service->Stderr();

    std::map<std::string, std::map<std::string, std::string>> byRule;
    // Entries are keyed by rule name. A later entry from the same rule replaces an earlier one.
    for (auto& entry : JournalEntries()) byRule[entry["DROVIX2_RULE_NAME"]] = entry;
    ASSERT_EQ(byRule.size(), 2u) << "the quiet rule's delivery stays out of the journal";
    auto& loud = byRule["Loud"];
    // PRIORITY uses syslog severities: 6 (info) for a delivery, 4 (warning) for a failure.
    EXPECT_EQ(loud["PRIORITY"], "6");
    EXPECT_EQ(loud["SYSLOG_IDENTIFIER"], "Drovix2Service");
    EXPECT_EQ(loud["DROVIX2_RULE"], "1");
    EXPECT_EQ(loud["DROVIX2_OUTCOME"], "delivered");
    EXPECT_EQ(loud["DROVIX2_FILE"], (in / "1" / "Loud.txt").string());
    EXPECT_EQ(loud["DROVIX2_DESTINATION"], (Root() / "out" / "Loud.txt").string());
    EXPECT_EQ(loud["DROVIX2_SIZE"], "4");
    auto& broken = byRule["Broken"];
    EXPECT_EQ(broken["PRIORITY"], "4");
    EXPECT_EQ(broken["DROVIX2_RULE"], "2");
    EXPECT_EQ(broken["DROVIX2_OUTCOME"], "failed");
    EXPECT_EQ(broken["DROVIX2_REASON"], "Move Error");
    EXPECT_EQ(broken["DROVIX2_FILE"], (in / "2" / "Broken.txt").string());
    EXPECT_EQ(broken["DROVIX2_DESTINATION"], (Root() / "missing" / "Broken.txt").string());
    // The system's reason for the failure comes in its own field, next to the rule's own reason
    // "Move Error".
    EXPECT_NE(broken["DROVIX2_SYSTEM_REASON"].find("No such file or directory"),
              std::string::npos)
        << broken["DROVIX2_SYSTEM_REASON"];
    EXPECT_NE(broken["MESSAGE"].find("Rule 2 (Broken): "), std::string::npos) << broken["MESSAGE"];
    EXPECT_TRUE(fs::exists(in / "2" / "Broken.txt"));
}

TEST_F(Drovix2SrvTest, CommandLineAnswers) {
    struct TCase {
        std::vector<std::string> arguments;
        int status;
        const char* stdoutText;
        const char* stderrText;
    };
    const std::string missing = (Root() / "missing").string();
    // The unit folder that DROVIX2_UNIT_DIR names must exist before the install case runs.
    fs::create_directories(Root() / "units");
    // The order matters: the install succeeds, the first uninstall removes it silently, and the
    // last one fails with "not installed". Options are accepted with --, - and / and in either
    // case. Usage errors exit with 2, while a missing home folder exits with 1.
    const TCase cases[] = {
        {{"--version"}, 0, "Drovix2Srv ", ""},
        {{"--help"}, 0, "Usage: Drovix2Srv", ""},
        {{"bogus"}, 2, "", "unknown argument 'bogus'"},
        {{"--check", "--once"}, 2, "", "--check cannot be combined"},
        {{"--home", missing, "--once"}, 1, "", "does not exist"},
        {{"--home", missing, "/INSTALL"}, 0, "installed successfully", ""},
        {{"-uninstall", "-SILENT"}, 0, "", ""},
        {{"/uninstall"}, 1, "", "not installed"},
    };
    for (const auto& c : cases) {
        auto child = Start(c.arguments);
        // The first argument is printed so that a failure shows which case it came from.
        EXPECT_EQ(child->Wait(), c.status) << c.arguments[0] << child->Stderr();
        // find("") matches at position 0, so an empty expected text always passes here. The exact
        // emptiness is checked separately below.
        EXPECT_NE(child->Stdout().find(c.stdoutText), std::string::npos) << child->Stdout();
        EXPECT_NE(child->Stderr().find(c.stderrText), std::string::npos) << child->Stderr();
        if (std::string_view(c.stdoutText).empty()) {
            EXPECT_EQ(child->Stdout(), "");
        }
    }
}

}  // namespace
