// The real Drovix2Srv under load: 1000 rules, 200 of them enabled on a 1-second cycle over
// small folders with files arriving, and the status server answering a steady stream of
// requests. Checks correctness only: every file delivered exactly once and none left waiting
// for long, no error in any rule log, passes going on, every request answered, memory flat.
// DROVIX2_LOAD_SECONDS sets the length (default 25); DROVIX2_LOAD_WRK=1 adds wrk against the
// status server. docs/load.md has the long run and its figures.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/TraceSink.h"
#include "support/ChildProcess.h"
#include "support/HttpGet.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

const fs::path kBinary = fs::path(DROVIX2_BINARY_DIR) / "Drovix2Srv";
constexpr int kRules = 1000;
constexpr int kEnabledEvery = 5;  // rules 1, 6, 11 ... are enabled: 200 of them
constexpr int kDebugEvery = 20;   // of those, every 20th traces its passes

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Resident memory of a process in KiB (0 when it cannot be read).
long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// User + system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class SrvLoadTest : public TSandboxTest {
  protected:
    fs::path In(int rule) const { return Root() / "in" / std::to_string(rule); }
    fs::path Out(int rule) const { return Root() / "out" / std::to_string(rule); }
    static bool Enabled(int rule) { return (rule - 1) % kEnabledEvery == 0; }
    static bool Debug(int rule) { return (rule - 1) % (kEnabledEvery * kDebugEvery) == 0; }

    void WriteConfiguration(int port) {
        std::string ini =
            "[Options]\nQty=" + std::to_string(kRules) +
            "\nCyclusTime=1000\n[Http]\nEnable=1\nIP=127.0.0.1\nPort=" + std::to_string(port) +
            "\n";
        for (int rule = 1; rule <= kRules; ++rule) {
            if (!Enabled(rule))
                continue;
            fs::create_directories(In(rule));
            fs::create_directories(Out(rule));
            const std::string frame = "[FrameDrovix" + std::to_string(rule);
            ini += frame + "Common]\nLogging=1\nDebug=" + (Debug(rule) ? "1" : "0") + "\n";
            ini += frame + "Input]\nReadDir=" + In(rule).string() + "\n";
            ini += frame + "Output]\nEnaDrovix=1\nWriteDirList=" + Out(rule).string() + "\n";
        }
        MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", ini);
    }
};

TEST_F(SrvLoadTest, ThousandRulesStayCorrectUnderFilesAndStatusRequests) {
    const int seconds = std::max(10, EnvInt("DROVIX2_LOAD_SECONDS", 25));
    const bool withWrk = EnvInt("DROVIX2_LOAD_WRK", 0) != 0;
    const int port = FreeLocalPort();
    WriteConfiguration(port);
    const fs::path tracePath = Root() / "trace.txt";
    TChildProcess service(kBinary, {"--home", ProgramFolder().string()},
                          {"DROVIX2_TRACE=" + tracePath.string(), "NOTIFY_SOCKET", "DROVIX2_HOME",
                           "DROVIX2_SYSLOG_SOCKET=" + (Root() / "no-syslog").string(),
                           "DROVIX2_JOURNAL_SOCKET=" + (Root() / "no-journal").string()},
                          Root());
    ASSERT_TRUE(service.Started());
    ASSERT_TRUE(WaitUntil([&] { return HttpGet(port, "/").status == 200; }, 30s))
        << service.Stderr();

    // A steady stream of requests, one at a time, over the rule list and the rules' logs.
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0}, answered{0};
    std::string firstFailure;
    std::thread client([&] {
        for (int i = 0; !stop; ++i) {
            const std::string path =
                i % 2 == 0 ? "/" : "/log?id=" + std::to_string((i * 7) % kRules);
            const THttpReply reply = HttpGet(port, path);
            ++requests;
            if (reply.code == CURLE_OK && reply.status == 200)
                ++answered;
            else if (firstFailure.empty())
                firstFailure = path + ": curl " + std::to_string(reply.code) + ", status " +
                               std::to_string(reply.status);
            std::this_thread::sleep_for(20ms);
        }
    });
    std::unique_ptr<TChildProcess> wrk;
    fs::create_directories(Root() / "wrk");
    if (withWrk)
        wrk = std::make_unique<TChildProcess>(
            "/usr/bin/wrk",
            std::vector<std::string>{"-t1", "-c4", "-d" + std::to_string(seconds - 5) + "s",
                                     "http://127.0.0.1:" + std::to_string(port) + "/log?id=0"},
            std::vector<std::string>{}, Root() / "wrk");

    // Files arrive: every 500 ms a few enabled rules get one small file each (written under
    // a dot name and renamed, as a careful sender does).
    std::mt19937 random(12345);
    std::map<fs::path, TClock::time_point> waiting;  // destination path -> arrival
    std::map<fs::path, std::string> sent;
    int fileNumber = 0;
    auto longestWait = TClock::duration::zero();
    const auto collect = [&] {
        const auto now = TClock::now();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (fs::exists(it->first)) {
                longestWait = std::max(longestWait, now - it->second);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    };
    const auto start = TClock::now();
    const auto warmUp = start + std::chrono::seconds(seconds / 4);
    long rssWarm = 0;
    double cpuWarm = 0;
    TClock::time_point warmAt{};
    while (TClock::now() - start < std::chrono::seconds(seconds)) {
        for (int k = 0; k < 4; ++k) {
            const int rule =
                1 + kEnabledEvery * static_cast<int>(random() % (kRules / kEnabledEvery));
            const std::string name = "f" + std::to_string(++fileNumber) + ".txt";
            const std::string bytes = "file " + name + std::string(random() % 4000, 'x');
            MakeFileWithText(In(rule) / ("." + name), bytes);
            fs::rename(In(rule) / ("." + name), In(rule) / name);
            waiting[Out(rule) / name] = TClock::now();
            sent[Out(rule) / name] = bytes;
        }
        std::this_thread::sleep_for(500ms);
        collect();
        if (rssWarm == 0 && TClock::now() >= warmUp) {
            rssWarm = RssKiB(service.Pid());
            cpuWarm = CpuSeconds(service.Pid());
            warmAt = TClock::now();
        }
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            collect();
            return waiting.empty();
        },
        60s))
        << waiting.size() << " files never delivered, e.g. " << waiting.begin()->first;
    const long rssEnd = RssKiB(service.Pid());
    const double cpuEnd = CpuSeconds(service.Pid());
    const double runSeconds = std::chrono::duration<double>(TClock::now() - warmAt).count();
    stop = true;
    client.join();
    std::string wrkOutput;
    if (wrk) {
        EXPECT_EQ(wrk->Wait(60s), 0);
        wrkOutput = wrk->Stdout();
        // wrk names these only when some request failed or went unanswered.
        EXPECT_EQ(wrkOutput.find("Non-2xx"), std::string::npos) << wrkOutput;
        EXPECT_EQ(wrkOutput.find("Socket errors"), std::string::npos) << wrkOutput;
    }
    service.Signal(SIGTERM);
    ASSERT_EQ(service.Wait(60s), 0) << service.Stderr();

    // Every file delivered exactly once and whole; the input folders are empty.
    for (const auto& [path, bytes] : sent)
        EXPECT_EQ(ReadFile(path), bytes) << path;
    std::size_t delivered = 0, leftOver = 0;
    for (int rule = 1; rule <= kRules; rule += kEnabledEvery) {
        delivered += static_cast<std::size_t>(
            std::distance(fs::directory_iterator(Out(rule)), fs::directory_iterator()));
        leftOver += static_cast<std::size_t>(
            std::distance(fs::directory_iterator(In(rule)), fs::directory_iterator()));
    }
    EXPECT_EQ(delivered, sent.size());
    EXPECT_EQ(leftOver, 0u);
    // No file waited for long: no rule's passes were missed for long.
    EXPECT_LT(longestWait, 20s);

    // Rule logs: one "Moved" line per file and no error of any kind (two passes of one rule
    // at once would fight over the same files).
    std::size_t moved = 0;
    for (const auto& entry : fs::directory_iterator(ProgramFolder())) {
        if (entry.path().extension() != ".log" || entry.path().filename() == "Drovix2Srv.log")
            continue;
        std::istringstream lines(ReadFile(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("[Win32] Moved ") != std::string::npos)
                ++moved;
            EXPECT_EQ(line.find("Error"), std::string::npos) << entry.path() << ": " << line;
        }
    }
    EXPECT_EQ(moved, sent.size());

    // The rules that trace kept passing: every cycle or so, never fewer than one in three.
    const std::string trace = ReadFile(tracePath);
    for (int rule = 1; rule <= kRules; rule += kEnabledEvery * kDebugEvery) {
        const std::string marker = "Drovix " + std::to_string(rule) + " Step 2: Search in ";
        int passes = 0;
        for (auto at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at + 1))
            ++passes;
        EXPECT_GE(passes, seconds / 3) << "rule " << rule;
    }

    EXPECT_EQ(answered.load(), requests.load()) << firstFailure;
    EXPECT_GT(requests.load(), 0);
    // Memory after warm-up against the end, with room for allocator noise. AddressSanitizer
    // holds freed memory back on purpose, so its build cannot tell.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(rssEnd, rssWarm + rssWarm / 2 + 16 * 1024) << "warm " << rssWarm << " KiB";
#endif

    std::cout << "load: " << sent.size() << " files, " << requests.load()
              << " client requests, RSS " << rssWarm << " -> " << rssEnd << " KiB, CPU "
              << (cpuEnd - cpuWarm) / runSeconds * 100 << "% of one core after warm-up\n";
    if (!wrkOutput.empty())
        std::cout << "wrk:\n" << wrkOutput;
}

}  // namespace
