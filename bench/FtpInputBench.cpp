// Whole passes of an FTP input rule against curl and lftp downloading the same files from the
// same ProFTPD over loopback, interleaved rounds: 1,000 small files, then one large file.
// Ours is timed twice: the download stage (until the last "[FtpGet] Copied" line) and the whole
// pass (downloads handed to the local pipeline and moved into a local folder).
// Prints medians and ratios (ours / peer time; below 1 is faster).
//   bench_FtpInputBench [--rounds N] [--count N] [--small BYTES] [--large MiB] [--dir FOLDER]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

void MakeFile(const fs::path& path, std::uint64_t size) { bench::WritePatternFile(path, size); }

// Counts only the entries directly in the folder, without descending.
long Count(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// Notes when the download stage logged its last line.
struct TStageClock : TWorkerEvents {
    // Each matching line overwrites the time, so after the pass it holds the moment of the last
    // copied download.
    void LogLine(const TWorkerLogLine& line) override {
        if (line.Text.starts_with("[FtpGet] Copied ")) lastDownload = TClock::now();
    }
    // Stays at the clock's epoch if no copy line is logged.
    TClock::time_point lastDownload{};
};

}  // namespace

int main(int argc, char** argv) {
    const bench::TFtpBenchOptions options =
        bench::ParseFtpBenchOptions(argc, argv, "drovix2-ftpinput-");
    const int rounds = options.Rounds;
    const int count = options.Count;
    const std::uint64_t smallSize = options.SmallSize;
    const std::uint64_t largeMiB = options.LargeMiB;
    const fs::path dir = options.Dir;
    // Rounds below 1 are refused because a median is taken of every sample list.
    if (count < 1 || count > 10000 || rounds < 1) {
        std::fprintf(stderr, "--count must be 1..10000, --rounds at least 1\n");
        return 2;
    }
    fs::create_directories(dir);
    std::string error;
    auto server = TFtpTestServer::Start(TFtpServerKind::ProFtpd, dir / "server", error);
    if (!server) {
        std::fprintf(stderr, "ProFTPD did not start: %s\n", error.c_str());
        return 1;
    }
    // The files go under the server root, so the FTP paths /small and /large reach them.
    const fs::path remote = server->Root();
    fs::create_directories(remote / "small");
    fs::create_directories(remote / "large");
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%04d.bin", i);
        MakeFile(remote / "small" / name, smallSize);
    }
    MakeFile(remote / "large" / "big.bin", largeMiB << 20);
    const std::string account = server->User() + ":" + server->Password();
    const std::string base = "127.0.0.1:" + std::to_string(server->Port());
    const bool haveLftp = OnPath("lftp");

    // One pass of a copy rule: every remote file of the folder into "ours"; seconds of the
    // download stage and of the whole pass.
    auto ours = [&](const std::string& folder, double& stage) {
        // program holds the settings file, download is where FTP files land first, and target is
        // where the pass finally moves them.
        const fs::path program = dir / "program", download = dir / "download",
                       target = dir / "ours";
        Clear(program);
        Clear(download);
        Clear(target);
        THostContext host;
        host.ProgramFolder = program.string() + "/";
        host.RunOnce = true;
        TIniStore ini(host.ProgramFolder + "Drovix2.ini");
        // The FTP account and folder form the input, while the output is a local folder.
        const bool written =
            ini.WriteString("FrameDrovix1Input", "ReadDir",
                            "[FTP]" + account + "@" + base + "/" + folder) &&
            ini.WriteString("FrameDrovix1Input", "Drovix2Function", "1") &&
            ini.WriteString("FrameDrovix1Output", "WriteDirList", target.string()) &&
            ini.WriteString("FrameDrovix1Ftp", "FtpGetDir", download.string()) &&
            ini.WriteString("FrameDrovix1Ftp", "GetPassive", "1");
        if (!written) return -1.0;
        TDMDrovix worker(host);
        (void)worker.ReadSettings(ini, 1, host.LogNameRegistry);
        // The clock is read after RunPass returns, once every log line has gone through it.
        auto clock = std::make_shared<TStageClock>();
        worker.SetEvents(clock);
        const auto start = TClock::now();
        const bool ran = worker.RunPass();
        const auto end = TClock::now();
        // The stage runs from the pass start to the last copy line, so the local move that follows
        // is left out.
        stage = std::chrono::duration<double>(clock->lastDownload - start).count();
        // A complete pass has as many local files as the remote folder; otherwise -1 ends main's
        // loop.
        const bool complete = Count(target) == Count(remote / folder);
        return ran && complete ? std::chrono::duration<double>(end - start).count() : -1.0;
    };
    auto curl = [&](const std::string& folder, bool many) {
        const fs::path target = dir / "curl";
        Clear(target);
        std::vector<std::string> command = {"curl", "-s", "-S", "-u", account};
        if (many) {
            // The glob fetches f0000.bin to f0999.bin for 1000 files, and "#1" in the output name
            // takes each matched number, so names are kept.
            command.push_back("ftp://" + base + "/" + folder + "/f[0000-" +
                              std::to_string(10000 + count - 1).substr(1) + "].bin");
            command.push_back("-o");
            command.push_back((target / "f#1.bin").string());
        } else {
            command.push_back("ftp://" + base + "/" + folder + "/big.bin");
            command.push_back("-o");
            command.push_back((target / "big.bin").string());
        }
        const auto start = TClock::now();
        // Counting happens before the stop time is read, so it falls inside curl's time, as it
        // does for lftp.
        const bool ok = Run(command) && Count(target) == Count(remote / folder);
        return ok ? std::chrono::duration<double>(TClock::now() - start).count() : -1.0;
    };
    auto lftp = [&](const std::string& folder, bool many) {
        const fs::path target = dir / "lftp";
        Clear(target);
        const std::string command =
            "set ftp:ssl-allow no; open -u " + account + " " + base + "; " +
            (many ? "mirror --no-perms /" + folder + " " + target.string()
                  : "get /" + folder + "/big.bin -o " + (target / "big.bin").string());
        const auto start = TClock::now();
        const bool ok = Run({"lftp", "-c", command}) && Count(target) == Count(remote / folder);
        return ok ? std::chrono::duration<double>(TClock::now() - start).count() : -1.0;
    };

    struct TCase {
        const char* Name;
        std::string Folder;
        bool Many;
        std::vector<double> Ours, Stage, Curl, Lftp;
    };
    std::vector<TCase> cases = {{"small files", "small", true, {}, {}, {}, {}},
                                {"large file", "large", false, {}, {}, {}, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (TCase& c : cases) {
            // Reset for each case and filled by the ours run through its reference, whatever order
            // the steps take.
            double stage = 0;
            std::vector<std::pair<std::vector<double>*, std::function<double()>>> steps = {
                {&c.Ours, [&] { return ours(c.Folder, stage); }},
                {&c.Curl, [&] { return curl(c.Folder, c.Many); }}};
            if (haveLftp) steps.push_back({&c.Lftp, [&] { return lftp(c.Folder, c.Many); }});
            // Odd rounds reverse the order so no tool always starts right after the pause.
            if (round % 2) std::reverse(steps.begin(), steps.end());
            for (auto& [samples, step] : steps) {
                // ProFTPD slows down on back-to-back sessions without a pause.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const double seconds = step();
                if (seconds < 0) {
                    std::fprintf(stderr, "%s: a run failed in round %d\n", c.Name, round + 1);
                    return 1;
                }
                samples->push_back(seconds);
            }
            // Stored after all steps, since the ours step may come first or last.
            c.Stage.push_back(stage);
            std::printf("round %d %s: ours %.3f s (download stage %.3f s), curl %.3f s",
                        round + 1, c.Name, c.Ours.back(), stage, c.Curl.back());
            if (haveLftp) std::printf(", lftp %.3f s", c.Lftp.back());
            std::printf("\n");
        }
    }
    std::printf("\nProFTPD over loopback, median of %d interleaved rounds (time ratio: ours / peer,"
                " below 1 is faster)\n", rounds);
    for (const TCase& c : cases) {
        const double curlTime = Median(c.Curl);
        std::printf("%-12s download stage %8.3f s  whole pass %8.3f s  curl %8.3f s  ratios %.2f"
                    " / %.2f", c.Name, Median(c.Stage), Median(c.Ours), curlTime,
                    Median(c.Stage) / curlTime, Median(c.Ours) / curlTime);
        if (haveLftp)
            std::printf("  lftp %8.3f s  ratios %.2f / %.2f", Median(c.Lftp),
                        Median(c.Stage) / Median(c.Lftp), Median(c.Ours) / Median(c.Lftp));
        std::printf("\n");
    }
    if (!haveLftp) std::printf("lftp: not installed, not compared\n");
    std::printf("(%d files of %llu bytes; one file of %llu MiB; ours downloads each file under a"
                " partial name, flushes and renames it, then the local pipeline moves it)\n",
                count, static_cast<unsigned long long>(smallSize),
                static_cast<unsigned long long>(largeMiB));
    // Released before its folder inside dir is removed.
    server.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
