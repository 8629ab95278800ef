// Pieces of bench/run that the shell cannot do on its own:
//   bench_SuiteTool ftp-server FOLDER [tls]
//       starts ProFTPD on 127.0.0.1 serving FOLDER/server/root, prints one line
//       "PORT USER PASSWORD ROOT CERTIFICATE FINGERPRINT" ("-" for the last two without TLS)
//       and keeps it running until SIGTERM or SIGINT, or until its parent is gone.
//   bench_SuiteTool file-memory FILE RECORDS
//       pads the file memory FILE (made by a pass of the rule, so that its records are the
//       rule's own) with records of other names up to RECORDS records.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/FileMemory.h"
#include "support/FtpServers.h"

namespace fs = std::filesystem;

namespace {

int FtpServer(const fs::path& folder, bool tls) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // Blocked before the server starts, so that its child inherits nothing odd and a signal
    // arriving early is not lost.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const pid_t parent = ::getppid();
    std::string error;
    TFtpServerOptions options;
    options.Tls = tls;
    auto server = TFtpTestServer::Start(TFtpServerKind::ProFtpd, folder / "server", error, options);
    if (!server) {
        std::fprintf(stderr, "ProFTPD did not start: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u %s %s %s %s %s\n", static_cast<unsigned>(server->Port()),
                server->User().c_str(), server->Password().c_str(), server->Root().c_str(),
                tls ? server->Certificate().c_str() : "-",
                tls ? server->CertificateFingerprint().c_str() : "-");
    std::fflush(stdout);
    const timespec second{1, 0};
    while (sigtimedwait(&stopSignals, nullptr, &second) < 0)
        if (::getppid() != parent)
            break;
    server->Stop();
    return 0;
}

int FileMemory(const std::string& file, long records) {
    TFileMemory memory;
    if (!memory.DataSet().Open(file).Usable()) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    for (long i = 0; static_cast<long>(memory.DataSet().RowCount()) < records; ++i)
        memory.Add("delivered-" + std::to_string(i) + ".dat", 0, 4096);
    if (!memory.DataSet().Close()) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "ftp-server") == 0)
        return FtpServer(argv[2], argc == 4 && std::strcmp(argv[3], "tls") == 0);
    if (argc == 4 && std::strcmp(argv[1], "file-memory") == 0)
        return FileMemory(argv[2], std::atol(argv[3]));
    std::fprintf(stderr,
                 "usage: %s ftp-server FOLDER [tls] | file-memory FILE RECORDS\n",
                 argv[0]);
    return 2;
}
