// Whole-pass FTP delivery against curl on the same ProFTPD over loopback, interleaved rounds:
// 1,000 small files, then one large file. Prints medians and ratios (ours / peer time).
//   bench_FtpDeliveryBench [--rounds N] [--count N] [--small BYTES] [--large MiB] [--dir FOLDER]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/UnitDMDrovix.h"
#include "platform/IniStore.h"
#include "BenchTools.h"
#include "support/FtpServers.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

using bench::Clear;
using bench::Median;
using bench::OnPath;
using bench::Run;

// Moves the modification time one hour back after writing.
void MakeFile(const fs::path& path, std::uint64_t size) {
    bench::WritePatternFile(path, size);
    // Old enough for any age filter.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
    const bench::TFtpBenchOptions options =
        bench::ParseFtpBenchOptions(argc, argv, "drovix2-ftpdeliver-");
    const int rounds = options.Rounds;
    const int count = options.Count;
    const std::uint64_t smallSize = options.SmallSize;
    const std::uint64_t largeMiB = options.LargeMiB;
    const fs::path dir = options.Dir;
    // The four-digit f%04d names and the curl range below allow at most 10000 files.
    if (count < 1 || count > 10000) {
        std::fprintf(stderr, "--count must be 1..10000\n");
        return 2;
    }
    fs::create_directories(dir);
    std::string error;
    auto server = TFtpTestServer::Start(TFtpServerKind::ProFtpd, dir / "server", error);
    if (!server) {
        std::fprintf(stderr, "ProFTPD did not start: %s\n", error.c_str());
        return 1;
    }
    const fs::path small = dir / "small", large = dir / "large";
    fs::create_directories(small);
    fs::create_directories(large);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%04d.bin", i);
        MakeFile(small / name, smallSize);
    }
    // MiB become bytes: the default 512 gives 536,870,912.
    MakeFile(large / "big.bin", largeMiB << 20);
    const std::string account = server->User() + ":" + server->Password();
    const std::string base = "127.0.0.1:" + std::to_string(server->Port());
    const fs::path remote = server->Root();
    const bool haveLftp = OnPath("lftp");

    // One rule pass copying every file of input to the server folder "ours".
    auto ours = [&](const fs::path& input) {
        // Emptying the target first means the count after the pass sees only this pass's uploads.
        Clear(remote / "ours");
        const fs::path program = dir / "program";
        // A fresh program folder per pass keeps settings written by earlier passes out.
        Clear(program);
        THostContext host;
        host.ProgramFolder = program.string() + "/";
        host.RunOnce = true;
        TIniStore ini(host.ProgramFolder + "Drovix2.ini");
        // The && chain stops at the first failed write and the pass reports -1, which main treats
        // as a failed run.
        const bool written =
            ini.WriteString("FrameDrovix1Input", "ReadDir", input.string()) &&
            ini.WriteString("FrameDrovix1Input", "Drovix2Function", "1") &&
            ini.WriteString("FrameDrovix1Output", "WriteDirList",
                            "[FTP]" + account + "@" + base + "/ours") &&
            ini.WriteString("FrameDrovix1Ftp", "PutPassive", "1");
        if (!written) return -1.0;
        TDMDrovix worker(host);
        (void)worker.ReadSettings(ini, 1, host.LogNameRegistry);
        // Only RunPass is timed; writing settings and building the worker are not.
        const auto start = TClock::now();
        const bool ran = worker.RunPass();
        const double took = std::chrono::duration<double>(TClock::now() - start).count();
        const auto arrived = std::distance(fs::directory_iterator(remote / "ours"),
                                           fs::directory_iterator());
        const auto wanted = std::distance(fs::directory_iterator(input), fs::directory_iterator());
        // A pass counts only when every input file arrived: 1000 small inputs need 1000 entries in
        // remote "ours".
        return ran && arrived == wanted ? took : -1.0;
    };
    auto curl = [&](const fs::path& input, bool many) {
        Clear(remote / "curl");
        const std::string source =
            many ? (input / ("f[0000-" + std::to_string(10000 + count - 1).substr(1) + "].bin"))
                       .string()
                 : (input / "big.bin").string();
        const auto start = TClock::now();
        const bool ok = Run({"curl", "-s", "-S", "-u", account, "-T", source,
                             "ftp://" + base + "/curl/"});
        // The time includes starting the curl process, and success rests on its exit code alone.
        return ok ? std::chrono::duration<double>(TClock::now() - start).count() : -1.0;
    };
    auto lftp = [&](const fs::path& input, bool many) {
        Clear(remote / "lftp");
        const std::string command =
            "set ftp:ssl-allow no; open -u " + account + " " + base + "; " +
            (many ? "mirror -R --no-perms " + input.string() + " /lftp"
                  : "put -O /lftp " + (input / "big.bin").string());
        const auto start = TClock::now();
        const bool ok = Run({"lftp", "-c", command});
        return ok ? std::chrono::duration<double>(TClock::now() - start).count() : -1.0;
    };

    struct TCase {
        const char* Name;
        fs::path Input;
        bool Many;
        std::vector<double> Ours, Curl, Lftp;
    };
    std::vector<TCase> cases = {{"small files", small, true, {}, {}, {}},
                                {"large file", large, false, {}, {}, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (TCase& c : cases) {
            // Each step pairs a sample list with the run that fills it, so reordering the steps
            // keeps samples with their tool.
            std::vector<std::pair<std::vector<double>*, std::function<double()>>> steps = {
                {&c.Ours, [&] { return ours(c.Input); }},
                {&c.Curl, [&] { return curl(c.Input, c.Many); }}};
            if (haveLftp) steps.push_back({&c.Lftp, [&] { return lftp(c.Input, c.Many); }});
            // Odd rounds run in reverse, so ours, curl, lftp becomes lftp, curl, ours and no tool
            // always goes first.
            if (round % 2) std::reverse(steps.begin(), steps.end());
            for (auto& [samples, step] : steps) {
                // ProFTPD slows down on back-to-back sessions without a pause.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const double seconds = step();
                // A failed run ends the program with 1 before the work folder is removed.
                if (seconds < 0) {
                    std::fprintf(stderr, "%s: a run failed in round %d\n", c.Name, round + 1);
                    return 1;
                }
                samples->push_back(seconds);
            }
            std::printf("round %d %s: ours %.3f s, curl %.3f s", round + 1, c.Name,
                        c.Ours.back(), c.Curl.back());
            if (haveLftp) std::printf(", lftp %.3f s", c.Lftp.back());
            std::printf("\n");
        }
    }
    std::printf("\nProFTPD over loopback, median of %d interleaved rounds (time ratio: ours / peer,"
                " below 1 is faster)\n", rounds);
    for (const TCase& c : cases) {
        // The ratio is of medians, not a median of ratios: ours 2.0 s against curl 2.5 s prints
        // 0.80.
        std::printf("%-12s ours %8.3f s  curl %8.3f s  ratio %.2f", c.Name, Median(c.Ours),
                    Median(c.Curl), Median(c.Ours) / Median(c.Curl));
        if (haveLftp)
            std::printf("  lftp %8.3f s  ratio %.2f", Median(c.Lftp),
                        Median(c.Ours) / Median(c.Lftp));
        std::printf("\n");
    }
    if (!haveLftp) std::printf("lftp: not installed, not compared\n");
    std::printf("(%d files of %llu bytes; one file of %llu MiB; ours renames each upload from its"
                " temporary name)\n", count, static_cast<unsigned long long>(smallSize),
                static_cast<unsigned long long>(largeMiB));
    // The server is released before its folder, which lies inside dir, is removed.
    server.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
