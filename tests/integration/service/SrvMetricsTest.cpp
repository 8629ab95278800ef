// /metrics and /health of the real Drovix2Srv, the metrics read by the reference parser of the
// text format (Debian's python3-prometheus-client).
#include <csignal>
#include <set>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/HttpGet.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace {

const fs::path kBinary = fs::path(DROVIX2_BINARY_DIR) / "Drovix2Srv";
// The parser script is run with /usr/bin/python3 through Run, the same helper that starts the
// service.
const fs::path kParser = fs::path(DROVIX2_SOURCE_DIR) / "tests/support/parse_metrics.py";

class SrvMetricsTest : public TSandboxTest {
  protected:
    // Starts a program with the given arguments in the sandbox root and with the sandbox
    // environment. It is used for both the service and the parser.
    std::unique_ptr<TChildProcess> Run(const std::vector<std::string>& arguments,
                                       const fs::path& program) {
        const std::vector<std::string> environment = {
            "DROVIX2_TRACE=" + (Root() / "trace.txt").string(),
            "DROVIX2_SYSLOG_SOCKET=" + (Root() / "no-syslog.sock").string(),
            "NOTIFY_SOCKET",
            "DROVIX2_HOME",
            "DROVIX2_UNIT_DIR=" + (Root() / "units").string(),
            "DROVIX2_SYSTEMCTL="};
        auto child = std::make_unique<TChildProcess>(program, arguments, environment, Root());
        EXPECT_TRUE(child->Started()) << program;
        return child;
    }
    std::string StateFile() const {
        const fs::path path = ProgramFolder() / "Drovix2Srv.state";
        // Returns an empty string while the state file does not exist yet, so WaitUntil can poll
        // before the service has written it.
        return fs::exists(path) ? ReadFile(path) : "";
    }
    // The samples of a metrics page as the parser read them ("name|label=value|... number"),
    // and the families' types ("TYPE name type"); nullopt when the parser is not installed.
    std::optional<std::set<std::string>> Parse(const std::string& page) {
        const fs::path file = Root() / "metrics.txt";
        MakeFileWithText(file, page);
        // The page goes through a file because the parser reads its input from a path given as an
        // argument.
        auto parser = Run({kParser.string(), file.string()}, "/usr/bin/python3");
        const auto status = parser->Wait();
        // Exit status 3 is read as "parser not installed". Any other non-zero status fails the
        // test.
        if (status == 3)
            return std::nullopt;
        EXPECT_EQ(status, 0) << parser->Stderr();
        std::set<std::string> lines;
        std::istringstream text(parser->Stdout());
        // Each output line becomes one set entry, so identical lines collapse into one.
        for (std::string line; std::getline(text, line);)
            lines.insert(line);
        return lines;
    }
};

// The number of the parsed sample that starts with head ("-1" when there is none).
double Value(const std::set<std::string>& samples, const std::string& head) {
    // A line matches only when it starts with head followed by a space, so the label order must be
    // exactly as the parser prints it. For example, a line "drovix2_bytes_total|name=…|rule=1 15"
    // with head "drovix2_bytes_total|name=…|rule=1" gives 15. The -1 result lets a check for 0
    // tell a sample of zero apart from a missing one.
    for (const std::string& line : samples)
        if (line.rfind(head + " ", 0) == 0)
            return std::stod(line.substr(head.size() + 1));
    return -1;
}

TEST_F(SrvMetricsTest, MetricsOfARealServiceParseAndCountItsFiles) {
    const fs::path in = Root() / "in";
    const fs::path out = Root() / "out";
    const fs::path in2 = Root() / "in2";
    fs::create_directories(out);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        MakeFileWithText(in / name, "12345");
    MakeFileWithText(in2 / "stays.txt", "x");
    const int port = FreeLocalPort();
    const int deadPort = FreeLocalPort();  // nothing listens: every connect is refused
    // Rule 1 copies `in` to `out` under a display name holding a quote and a backslash. Rule 2
    // sends in2 to an FTP port where every connect is refused. Rule 3 is disabled.
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=3\nCyclusTime=300\n"
                     "[Http]\nEnable=1\nIP=127.0.0.1\nPort=" +
                         std::to_string(port) +
                         "\nUsername=mon\nPassword=pw\n"
                         "[FrameDrovix1Common]\nDisplayName=Drop \"A\" \\B\n"
                         "[FrameDrovix1Input]\nReadDir=" +
                         in.string() + "\n[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=" +
                         out.string() + "\n[FrameDrovix2Input]\nReadDir=" + in2.string() +
                         "\n[FrameDrovix2Output]\nEnaDrovix=1\nWriteDirList=[FTP]u:p@127.0.0.1:" +
                         std::to_string(deadPort) +
                         "/x\n"
                         "[FrameDrovix3Output]\nEnaDrovix=0\n");
    auto service = Run({"--home", ProgramFolder().string()}, kBinary);
    const std::string pid = "pid=" + std::to_string(service->Pid()) + "\n";
    // The state file holds the child's pid and then its state.
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Running\n"; })) << StateFile();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(out / "c.txt") && !fs::exists(in / "c.txt"); }));

    EXPECT_EQ(HttpGet(port, "/metrics").status, 401);  // the page's credentials hold here too
    THttpReply reply;
    // Rule 2 fails at every cycle: wait until its second pass has ended.
    ASSERT_TRUE(WaitUntil([&] {
        reply = HttpGet(port, "/metrics", "mon:pw");
        return reply.body.find("drovix2_pass_duration_seconds_count{rule=\"2\"} 0\n") ==
                   std::string::npos &&
               reply.body.find("drovix2_pass_duration_seconds_count{rule=\"2\"} 1\n") ==
                   std::string::npos;
    })) << reply.body;
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"),
              std::string::npos)
        << reply.headers;
    const auto samples = Parse(reply.body);
    if (!samples)
        GTEST_SKIP() << "python3-prometheus-client is not installed (scripts/setup.sh installs "
                        "it): the metrics page was not parsed";

    // The name label arrives with its quote and backslash restored. This shows that the page
    // escaped them and the parser undid the escaping.
    const std::string one = "|name=Drop \"A\" \\B|rule=1";
    EXPECT_EQ(Value(*samples, "drovix2_files_total|name=Drop \"A\" \\B|outcome=delivered|rule=1"),
              3)
        << reply.body;
    EXPECT_EQ(Value(*samples, "drovix2_files_total|name=Drop \"A\" \\B|outcome=failed|rule=1"), 0);
    // Fifteen bytes is three files of five bytes ("12345") each.
    EXPECT_EQ(Value(*samples, "drovix2_bytes_total" + one), 15);
    // Rule 2 has no DisplayName, so its name label reads "Drovix 2". At least two passes mean at
    // least two failures.
    EXPECT_GE(Value(*samples, "drovix2_files_total|name=Drovix 2|outcome=failed|rule=2"), 2);
    EXPECT_GE(Value(*samples, "drovix2_ftp_connection_errors_total|rule=2"), 2);
    EXPECT_EQ(Value(*samples, "drovix2_ftp_connection_errors_total|rule=1"), 0);
    EXPECT_EQ(Value(*samples, "drovix2_rule_enabled|rule=1"), 1);
    EXPECT_EQ(Value(*samples, "drovix2_rule_enabled|rule=3"), 0);
    EXPECT_GT(Value(*samples, "drovix2_last_pass_end_timestamp_seconds|rule=1"), 1.7e9);
    const double passes = Value(*samples, "drovix2_pass_duration_seconds_count|rule=2");
    EXPECT_GE(passes, 2);
    // The +Inf bucket must equal the histogram's count.
    EXPECT_EQ(Value(*samples, "drovix2_pass_duration_seconds_bucket|le=+Inf|rule=2"), passes);
    // Each family's TYPE line must appear exactly once. Counter families are named without the
    // _total suffix.
    for (const char* family :
         {"TYPE drovix2_files counter", "TYPE drovix2_bytes counter",
          "TYPE drovix2_pass_duration_seconds histogram",
          "TYPE drovix2_last_pass_end_timestamp_seconds gauge", "TYPE drovix2_rule_enabled gauge",
          "TYPE drovix2_ftp_connection_errors counter"})
        EXPECT_EQ(samples->count(family), 1u) << family;

    const THttpReply health = HttpGet(port, "/health", "mon:pw");
    EXPECT_EQ(health.status, 200);
    EXPECT_TRUE(health.body.starts_with("{\"status\":\"ok\",\"rules\":3,\"running\":"))
        << health.body;
    // The index page HTML-escapes the quotes in the name but leaves the backslash as it is.
    EXPECT_NE(HttpGet(port, "/", "mon:pw").body.find("Drop &quot;A&quot; \\B</a>"),
              std::string::npos);

    service->Signal(SIGUSR1);  // paused: the cycle no longer ticks
    ASSERT_TRUE(WaitUntil([&] { return StateFile() == pid + "state=Paused\n"; })) << StateFile();
    const THttpReply paused = HttpGet(port, "/health", "mon:pw");
    // While the service is paused, /health answers 503 with the reason "paused".
    EXPECT_EQ(paused.status, 503);
    EXPECT_TRUE(paused.body.starts_with("{\"status\":\"error\",\"reason\":\"paused\",\"rules\":3"))
        << paused.body;
    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(), 0) << service->Stderr();
    // Rule 2 never delivered, so its input is still in place after the clean exit.
    EXPECT_TRUE(fs::exists(in2 / "stays.txt"));
}

}  // namespace
