// Drop-to-delivery latency and idle cost of the service with and without watch mode, and of an
// inotifywait loop moving the same files. bench/compare-watch.sh runs the whole matrix.
//
//   bench_WatchBench latency-service SRV WATCH(0|1) CYCLE_MS FILES SPACING_MS
//   bench_WatchBench latency-inotifywait FILES SPACING_MS
//   bench_WatchBench idle SRV RULES WATCH(0|1) CYCLE_MS SECONDS
//
// Latency: FILES files of 1 KiB are written one by one into the input folder; each file's
// latency runs from its close to the moment its copy appears complete in the output folder
// (IN_CLOSE_WRITE or IN_MOVED_TO there). SPACING_MS 0 drops the next file only after the last
// one is delivered and gone from the input (single files); a positive spacing drops a file
// every SPACING_MS plus a random part of it without waiting, for movers whose latency is a
// cycle's phase (the run would otherwise take FILES * cycle / 2).
// Idle: RULES enabled rules on empty folders; CPU time (utime + stime) and context switches
// (voluntary + involuntary, all threads: each is a wake-up) over SECONDS after a warm-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

class TScratch {
  public:
    TScratch() {
        std::string pattern = (fs::temp_directory_path() / "drovix2-watch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TScratch() {
        std::error_code error;
        if (!path_.empty())
            fs::remove_all(path_, error);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// A child in its own process group, ended (group-wide: the loop's shell and its pipeline)
// when the object goes.
class TChild {
  public:
    TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
           const fs::path& output) {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        ::setpgid(0, 0);
        const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        for (const auto& entry : environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ~TChild() { Stop(); }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    pid_t Pid() const { return pid_; }
    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                break;
            if (i == 499) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

std::string RuleIni(int rules, const fs::path& root, bool watch, int cycle) {
    std::string text =
        "[Options]\nQty=" + std::to_string(rules) + "\nCyclusTime=" + std::to_string(cycle) + "\n";
    for (int rule = 1; rule <= rules; ++rule) {
        const std::string section = "[FrameDrovix" + std::to_string(rule);
        const std::string suffix = rules == 1 ? "" : std::to_string(rule);
        text += section + "Input]\nReadDir=" + (root / ("in" + suffix)).string() +
                "\nWatchInput=" + (watch ? "1" : "0") + "\n";
        text += section +
                "Output]\nEnaDrovix=1\nWriteDirList=" + (root / ("out" + suffix)).string() + "\n";
        fs::create_directories(root / ("in" + suffix));
        fs::create_directories(root / ("out" + suffix));
    }
    return text;
}

void WriteFile(const fs::path& path) {
    static const std::string kData(1024, 'x');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, kData.data(), kData.size());
    ::close(fd);
}

// Names that appeared complete in the output folder, as they come.
class TOutputWatch {
  public:
    explicit TOutputWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_.Get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    // Waits up to timeout for events; returns the names seen.
    std::vector<std::string> Wait(std::chrono::milliseconds timeout) {
        std::vector<std::string> names;
        pollfd entry{fd_.Get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
            return names;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t got; (got = ::read(fd_.Get(), buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len > 0)
                    names.emplace_back(event->name);
            }
        return names;
    }

  private:
    TUniqueFd fd_;
};

bool WaitGone(const fs::path& path) {
    for (int i = 0; i < 20000 && fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return !fs::exists(path);
}

// The mover is ready when a probe file gets through; the probe is written again every few
// seconds, since a loop that starts watching after the first write never sees it.
bool Ready(const fs::path& in, TOutputWatch& watch) {
    const auto end = TClock::now() + std::chrono::seconds(120);
    auto rewrite = TClock::now();
    while (TClock::now() < end) {
        if (TClock::now() >= rewrite) {
            WriteFile(in / "probe");
            rewrite = TClock::now() + std::chrono::seconds(7);
        }
        for (const auto& name : watch.Wait(std::chrono::milliseconds(100)))
            if (name == "probe")
                return WaitGone(in / "probe");
    }
    return false;
}

int Latency(const fs::path& in, const fs::path& out, int files, int spacingMs,
            const std::string& label) {
    TOutputWatch watch(out);
    if (!Ready(in, watch)) {
        std::fprintf(stderr, "%s: the mover did not deliver the probe file\n", label.c_str());
        return 1;
    }
    std::vector<double> latencies;
    std::map<std::string, TClock::time_point> dropped;
    std::mt19937 random(42);
    const auto deadline =
        TClock::now() + std::chrono::seconds(60) +
        std::chrono::milliseconds(static_cast<long>(files) * (2 * spacingMs + 50));
    auto nextDrop = TClock::now();
    int next = 0;
    while (static_cast<int>(latencies.size()) < files && TClock::now() < deadline) {
        const bool canDrop =
            next < files && (spacingMs > 0 ? TClock::now() >= nextDrop : dropped.empty());
        if (canDrop) {
            const std::string name = "f" + std::to_string(next++);
            WriteFile(in / name);
            dropped[name] = TClock::now();
            if (spacingMs > 0)
                nextDrop += std::chrono::milliseconds(spacingMs) +
                            std::chrono::milliseconds(random() % static_cast<unsigned>(spacingMs));
        }
        const auto wait =
            spacingMs > 0 ? std::chrono::milliseconds(1) : std::chrono::milliseconds(50);
        for (const auto& name : watch.Wait(wait)) {
            const auto found = dropped.find(name);
            if (found == dropped.end())
                continue;
            latencies.push_back(
                std::chrono::duration<double, std::milli>(TClock::now() - found->second).count());
            dropped.erase(found);
            if (spacingMs == 0)
                WaitGone(in / name);  // a single file: the move is complete
        }
    }
    if (latencies.empty())
        return 1;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        const auto index =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(latencies.size()))) - 1;
        return latencies[std::min(index, latencies.size() - 1)];
    };
    std::printf("%-38s files %5zu/%d  median %9.2f ms  p99 %9.2f ms  max %9.2f ms\n", label.c_str(),
                latencies.size(), files, at(0.5), at(0.99), latencies.back());
    std::fflush(stdout);
    return static_cast<int>(latencies.size()) == files ? 0 : 1;
}

std::vector<std::string> ServiceArgv(const std::string& srv, const fs::path& prog) {
    return {srv, "--home", prog.string()};
}

std::vector<std::string> ServiceEnvironment(const fs::path& root) {
    return {"DROVIX2_TRACE=" + (root / "trace.txt").string(),
            "DROVIX2_SYSLOG_SOCKET=" + (root / "no-syslog").string()};
}

int LatencyService(const std::string& srv, bool watch, int cycle, int files, int spacingMs) {
    TScratch scratch;
    const fs::path root = scratch.Path();
    const fs::path prog = root / "prog";
    fs::create_directories(prog);
    std::ofstream(prog / "Drovix2Srv.ini") << RuleIni(1, root, watch, cycle);
    TChild child(ServiceArgv(srv, prog), ServiceEnvironment(root), root / "service.out");
    return Latency(root / "in", root / "out", files, spacingMs,
                   std::string("Drovix2Srv watch ") + (watch ? "on " : "off") + " cycle " +
                       std::to_string(cycle) + " ms");
}

int LatencyInotifywait(int files, int spacingMs) {
    TScratch scratch;
    const fs::path root = scratch.Path();
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    const std::string loop =
        "inotifywait -m -q -e close_write -e moved_to --format '%f' \"$0\" | "
        "while IFS= read -r f; do mv -- \"$0/$f\" \"$1/$f\"; done";
    TChild child({"sh", "-c", loop, (root / "in").string(), (root / "out").string()}, {},
                 root / "loop.out");
    return Latency(root / "in", root / "out", files, spacingMs, "inotifywait + mv loop");
}

struct TUsage {
    double cpuSeconds = 0;
    long switches = 0;
};

// utime + stime of the process; context switches summed over its threads.
TUsage Usage(pid_t pid) {
    TUsage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        std::vector<std::string> values;
        while (fields >> field)
            values.push_back(field);
        // After the name: state is field 3, utime 14, stime 15 (1-based over the whole line).
        if (values.size() > 13)
            usage.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) /
                               static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:"))
                usage.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    return usage;
}

int Idle(const std::string& srv, int rules, bool watch, int cycle, int seconds) {
    TScratch scratch;
    const fs::path root = scratch.Path();
    const fs::path prog = root / "prog";
    fs::create_directories(prog);
    std::ofstream(prog / "Drovix2Srv.ini") << RuleIni(rules, root, watch, cycle);
    TChild child(ServiceArgv(srv, prog), ServiceEnvironment(root), root / "service.out");
    // Warm-up: every rule has run a pass (and made its thread) before the window opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(cycle + 2000));
    const TUsage before = Usage(child.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const TUsage after = Usage(child.Pid());
    const double cpuMs = (after.cpuSeconds - before.cpuSeconds) * 1000.0;
    const long wakeUps = after.switches - before.switches;
    std::printf("%3d rules, watch %s, cycle %6d ms: CPU %8.1f ms/min  wake-ups %8.1f /min\n", rules,
                watch ? "on " : "off", cycle, cpuMs * 60.0 / seconds,
                static_cast<double>(wakeUps) * 60.0 / seconds);
    std::fflush(stdout);
    return 0;
}

int PrintUsage() {
    std::fputs(
        "usage: bench_WatchBench latency-service SRV WATCH CYCLE_MS FILES SPACING_MS\n"
        "       bench_WatchBench latency-inotifywait FILES SPACING_MS\n"
        "       bench_WatchBench idle SRV RULES WATCH CYCLE_MS SECONDS\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto number = [&](std::size_t i) { return std::atoi(args[i].c_str()); };
    if (args.size() == 6 && args[0] == "latency-service")
        return LatencyService(args[1], number(2) != 0, number(3), number(4), number(5));
    if (args.size() == 3 && args[0] == "latency-inotifywait")
        return LatencyInotifywait(number(1), number(2));
    if (args.size() == 6 && args[0] == "idle")
        return Idle(args[1], number(2), number(3) != 0, number(4), number(5));
    return PrintUsage();
}
