#include "service/SrvProgram.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/SettingsCheck.h"
#include "platform/AppLog.h"
#include "platform/ProgramFolder.h"
#include "platform/TraceSink.h"
#include "platform/UniqueFd.h"
#include "service/MainUnitSrv.h"
#include "service/SrvCommandLine.h"
#include "service/SystemdUnit.h"

namespace {

// A clear reason when the program folder cannot hold the service's files, else "".
std::string ProgramFolderProblem(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return "program folder " + folder + " does not exist or is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "program folder " + folder + " is not writable: " + std::strerror(errno);
    return {};
}

std::string ExecutablePath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(kServiceBaseName) : path.string();
}

// Takes the program folder's lock file for the life of the process: two services on one folder
// would overwrite each other's state file and hand out the same log numbers. An invalid
// descriptor with the reason in error when the lock cannot be had.
TUniqueFd LockProgramFolder(const std::string& programFolder, std::string& error) {
    std::string folder = programFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    const std::string path = folder + std::string(kServiceBaseName) + ".lock";
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return {};
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
                    ? "another " + std::string(kServiceBaseName) + " runs on " + folder +
                          " (it holds " + path + ")"
                    : "cannot lock " + path + ": " + std::strerror(errno);
        return {};
    }
    return fd;
}

int Install(const std::string& programFolder, bool silent) {
    std::string error;
    if (!InstallSystemdUnit(ExecutablePath(), programFolder, error)) {
        std::fprintf(stderr, "Drovix2Srv: install failed: %s\n", error.c_str());
        return 1;
    }
    if (!silent)
        std::printf("Service %s installed successfully (%s)\n", std::string(kServiceName).c_str(),
                    SystemdUnitFileName().c_str());
    return 0;
}

int Uninstall(bool silent) {
    std::string error;
    if (!UninstallSystemdUnit(error)) {
        std::fprintf(stderr, "Drovix2Srv: uninstall failed: %s\n", error.c_str());
        return 1;
    }
    if (!silent)
        std::printf("Service %s uninstalled successfully\n", std::string(kServiceName).c_str());
    return 0;
}

// Reads the configuration only: no lock, no log, no file id handed out.
int Check(const std::string& programFolder) {
    std::string path = programFolder;
    if (path.empty() || path.back() != '/') path += '/';
    path += std::string(kServiceBaseName) + ".ini";
    const std::vector<std::string> problems = CheckSettingsFile(path);
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace

int Drovix2SrvMain(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const TSrvCommandLine commandLine = ParseSrvCommandLine(arguments);
    switch (commandLine.Action) {
        case TSrvAction::Invalid:
            std::fprintf(stderr, "Drovix2Srv: %s\n%s", commandLine.Error.c_str(),
                         SrvUsageText().c_str());
            return 2;
        case TSrvAction::Help: std::fputs(SrvUsageText().c_str(), stdout); return 0;
        case TSrvAction::Version: std::printf("Drovix2Srv %s\n", VersionText().c_str()); return 0;
        default: break;
    }

    const std::string programFolder = ResolveProgramFolder(arguments, TInstalledHome::Service);
    if (commandLine.Action == TSrvAction::Install) return Install(programFolder, commandLine.Silent);
    if (commandLine.Action == TSrvAction::Uninstall) return Uninstall(commandLine.Silent);

    if (commandLine.Action == TSrvAction::Check) return Check(programFolder);

    if (const std::string problem = ProgramFolderProblem(programFolder); !problem.empty()) {
        std::fprintf(stderr, "Drovix2Srv: %s\n", problem.c_str());
        return 1;
    }
    std::string lockError;
    const TUniqueFd lock = LockProgramFolder(programFolder, lockError);
    if (!lock) {
        std::fprintf(stderr, "Drovix2Srv: %s\n", lockError.c_str());
        return 1;
    }
    // A closed trace pipe, status connection or mail socket must give a write error, not end
    // the process without a clean stop.
    std::signal(SIGPIPE, SIG_IGN);
    // The service outlives the handler below, so the exception reaches the application log
    // before the service stops.
    TDrovix2Service service(programFolder, WithoutHomeOption(arguments));
    try {
        return commandLine.Action == TSrvAction::Once ? service.RunOnce() : service.Run();
    } catch (const std::exception& error) {
        AppLog().Add(std::string("Exception: ") + error.what());
        std::fprintf(stderr, "Drovix2Srv: %s\n", error.what());
        return 1;
    }
}
