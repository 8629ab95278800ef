// Upload and download throughput of our FTP client against curl, same ProFTPD, interleaved runs,
// in plain FTP and in explicit TLS (curl --ssl-reqd).
//   bench_FtpThroughput [--size MiB] [--rounds N] [--dir FOLDER] [--block BYTES] [--only plain|tls]
// --block sets the client's read and write block (default: the rules' default buffer size).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FtpClient.h"
#include "BenchTools.h"
#include "support/FtpServers.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

using bench::Median;
using bench::Run;

// Wall seconds since start on the steady clock.
double Seconds(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}



void MakeSource(const fs::path& path, std::uint64_t size) { bench::WritePatternFile(path, size); }

// All four values are medians in MB/s.
struct TMedians {
    double OurUp = 0, CurlUp = 0, OurDown = 0, CurlDown = 0;
};

// One interleaved comparison against a fresh ProFTPD, plain or with TLS required.
bool Compare(bool tls, std::uint64_t sizeMiB, int rounds, int block, const fs::path& dir,
             TMedians& medians) {
    const std::uint64_t size = sizeMiB << 20;
    std::error_code ignored;
    // Removing the old server folder lets the TLS comparison start a server from scratch after the
    // plain one.
    fs::remove_all(dir / "server", ignored);
    std::string error;
    TFtpServerOptions options;
    options.Tls = tls;
    auto server = TFtpTestServer::Start(TFtpServerKind::ProFtpd, dir / "server", error, options);
    if (!server) {
        std::fprintf(stderr, "ProFTPD did not start: %s\n", error.c_str());
        return false;
    }
    const fs::path source = dir / "source.bin", target = dir / "target.bin";
    // The source is written only when missing or of another size, so the TLS comparison reuses the
    // file the plain one made.
    if (!fs::exists(source) || fs::file_size(source) != size) MakeSource(source, size);
    const std::string url = "ftp://" + server->User() + ":" + server->Password() +
                            "@127.0.0.1:" + std::to_string(server->Port()) + "/";
    std::vector<std::string> curlTls;
    // With TLS, curl must require encryption and trust the test server's certificate.
    if (tls) curlTls = {"--ssl-reqd", "--cacert", server->Certificate().string()};

    TFtpClient client;
    auto& settings = client.Settings();
    settings.Host = "127.0.0.1";
    settings.Port = server->Port();
    settings.User = server->User();
    settings.Password = server->Password();
    settings.SyncDownloads = false;  // curl does not sync either
    // One block size sets both directions, so --block changes upload and download together.
    settings.RecvBufferSize = block;
    settings.SendBufferSize = block;
    settings.Tls = tls;
    // Our client checks the server by its certificate fingerprint, as curl does with --cacert.
    settings.TlsFingerprint = server->CertificateFingerprint();

    // Each sample is a whole session (connect, login, transfer, quit), as for curl's process.
    auto ours = [&](bool upload) {
        auto start = TClock::now();
        // Each download reads the file the other tool uploaded: ours gets peer.bin and curl gets
        // ours.bin.
        bool ok = client.Connect() &&
                  (upload ? client.Put(source.string(), "ours.bin")
                          : client.Get("peer.bin", target.string()));
        ok = ok && client.Quit();
        return ok ? Seconds(start) : -1.0;
    };
    auto curl = [&](bool upload) {
        auto start = TClock::now();
        std::vector<std::string> command = {"curl", "-s", "-S"};
        command.insert(command.end(), curlTls.begin(), curlTls.end());
        if (upload) command.insert(command.end(), {"-T", source.string(), url + "peer.bin"});
        else command.insert(command.end(), {"-o", target.string(), url + "ours.bin"});
        return Run(command) ? Seconds(start) : -1.0;
    };

    std::vector<double> ourUp, curlUp, ourDown, curlDown;
    // Megabytes here are decimal: 512 MiB is 536.87 MB, so a 2 s transfer records about 268 MB/s.
    const double mb = static_cast<double>(size) / 1e6;
    for (int round = 0; round < rounds; ++round) {
        // Alternate who goes first; ProFTPD wants a pause between back-to-back sessions.
        std::vector<std::pair<std::vector<double>*, std::function<double()>>> steps = {
            {&ourUp, [&] { return ours(true); }}, {&curlUp, [&] { return curl(true); }},
            {&ourDown, [&] { return ours(false); }}, {&curlDown, [&] { return curl(false); }}};
        // Swaps happen only within the upload pair and the download pair, so both uploads finish
        // before either download reads the other's file.
        if (round % 2) {
            std::swap(steps[0], steps[1]);
            std::swap(steps[2], steps[3]);
        }
        for (auto& [samples, step] : steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            double seconds = step();
            if (seconds < 0) {
                std::fprintf(stderr, "%s transfer failed in round %d\n", tls ? "TLS" : "plain",
                             round);
                return false;
            }
            // Samples are rates, so the medians are medians of MB/s, not of seconds.
            samples->push_back(mb / seconds);
        }
        std::printf("%s round %d: upload ours %.0f curl %.0f MB/s, download ours %.0f curl %.0f "
                    "MB/s\n",
                    tls ? "TLS  " : "plain", round + 1, ourUp.back(), curlUp.back(),
                    ourDown.back(), curlDown.back());
    }
    // The order follows TMedians: ours up, curl up, ours down, curl down.
    medians = {Median(ourUp), Median(curlUp), Median(ourDown), Median(curlDown)};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = 512;
    int rounds = 5;
    // The default block is the client's default receive buffer size.
    int block = TFtpSettings().RecvBufferSize;
    std::string only;
    fs::path dir = fs::temp_directory_path() / ("drovix2-ftp-bench-" + std::to_string(getpid()));
    // Arguments are read in flag and value pairs; an unknown flag is skipped with its value, and a
    // last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size")) sizeMiB = std::stoull(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--block")) block = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    }
    fs::create_directories(dir);
    TMedians plain, tls;
    // "tls" skips plain and "plain" skips TLS; an empty or other value runs both.
    const bool runPlain = only != "tls", runTls = only != "plain";
    // If the plain comparison fails, the TLS one is not started.
    bool ok = (!runPlain || Compare(false, sizeMiB, rounds, block, dir, plain)) &&
              (!runTls || Compare(true, sizeMiB, rounds, block, dir, tls));
    if (ok) {
        std::printf("\n%llu MiB over loopback, ProFTPD, block %d, median of %d interleaved runs "
                    "(MB/s)\n",
                    static_cast<unsigned long long>(sizeMiB), block, rounds);
        // This ratio is of rates, so above 1 means ours moved more MB/s than curl.
        auto row = [](const char* name, double ours, double curl) {
            std::printf("%-13s ours %7.0f  curl %7.0f  ratio %.2f\n", name, ours, curl,
                        ours / curl);
        };
        if (runPlain) {
            row("upload", plain.OurUp, plain.CurlUp);
            row("download", plain.OurDown, plain.CurlDown);
        }
        if (runTls) {
            row("upload TLS", tls.OurUp, tls.CurlUp);
            row("download TLS", tls.OurDown, tls.CurlDown);
        }
    }
    std::error_code ignored;
    // Removing dir also deletes the source and target files kept between comparisons.
    fs::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
