/*
 * Finds the folder the program keeps its files in. A --home option wins, then DROVIX2_HOME, then
 * the executable's own folder, read through /proc/self/exe. An executable in one of
 * kInstalledProgramFolders gets the service home or a per-user configuration folder instead, and
 * that per-user folder is made on demand. Results pass through Absolute and WithTrailingSlash, so
 * callers can append file names directly.
 */
#include "platform/ProgramFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "InstallDirs.h"

namespace {

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string Absolute(std::string_view folder) {
    std::error_code ignored;
    auto path = std::filesystem::absolute(std::filesystem::path(folder), ignored);
    // absolute reports failure through ignored and an empty path, and the text is then kept as
    // given. lexically_normal only rewrites the text without looking at links: "a/../b" under
    // /home/u gives "/home/u/b".
    if (path.empty())
        return std::string(folder);
    return path.lexically_normal().string();
}

std::string ExecutablePath() {
    std::error_code ignored;
    // An unreadable link gives an empty text, which ExecutableFolder turns into the current
    // folder.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return path.string();
}

// The value of a "--home" option, or nothing when absent.
bool FindHome(const std::vector<std::string>& args, std::string& home) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A "--home" at the very end has no value and is passed over. "--home=" gives an empty
        // value, which ResolveProgramFolder treats as no option.
        if (arg == "--home" && i + 1 < args.size()) {
            home = args[i + 1];
            return true;
        }
        if (arg.starts_with("--home=")) {
            home = arg.substr(7);
            return true;
        }
    }
    return false;
}

// $XDG_CONFIG_HOME/drovix2/, else ~/.config/drovix2/; missing folders are made private to the
// user.
std::string PerUserFolder() {
    std::string base;
    // A relative or unset XDG_CONFIG_HOME or HOME is ignored. The account's password entry is used
    // for the home folder instead, then "/".
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home != '/') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : "/";
        }
        base = WithTrailingSlash(home) + ".config";
    }
    base = Absolute(base);
    // Only the last two levels are made, so a base whose parent is missing stays missing.
    const std::string folder = WithTrailingSlash(base) + "drovix2/";
    // An existing folder keeps its mode; a failure shows when the program uses the folder.
    (void)mkdir(base.c_str(), 0700);
    (void)mkdir(folder.c_str(), 0700);
    return folder;
}

}  // namespace

std::string DefaultProgramFolder(std::string_view executableFolder, TInstalledHome installed) {
    const std::string folder = WithTrailingSlash(std::string(executableFolder));
    // The folder, now ending in "/", must equal an entry byte for byte. Any other folder is its
    // own program folder.
    for (const std::string_view programs : kInstalledProgramFolders) {
        if (folder != programs) continue;
        return installed == TInstalledHome::Service ? std::string(kInstalledServiceHome)
                                                    : PerUserFolder();
    }
    return folder;
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return WithTrailingSlash(Absolute("."));
    return path.substr(0, slash + 1);
}

std::string ExecutableBaseName() {
    std::string name = ExecutablePath();
    const auto slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Only a name longer than ".exe" loses it, so a file named just ".exe" keeps its name.
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return name;
}

std::string ResolveProgramFolder(const std::vector<std::string>& args,
                                 TInstalledHome installed) {
    std::string home;
    if (FindHome(args, home) && !home.empty())
        return WithTrailingSlash(Absolute(home));
    const char* env = std::getenv("DROVIX2_HOME");
    if (env != nullptr && *env != '\0')
        return WithTrailingSlash(Absolute(env));
    return DefaultProgramFolder(ExecutableFolder(), installed);
}

std::string ResolveProgramFolder(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return ResolveProgramFolder(args);
}

std::vector<std::string> WithoutHomeOption(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // A bare "--home" drops the next argument too, since FindHome takes that argument as the
        // value.
        if (args[i] == "--home") {
            ++i;
            continue;
        }
        if (args[i].starts_with("--home="))
            continue;
        rest.push_back(args[i]);
    }
    return rest;
}

std::string InProgramFolder(std::string_view programFolder, std::string_view path) {
    // InProgramFolder("/opt/x", "logs/a.log") gives "/opt/x/logs/a.log", and "/var/log/a.log"
    // comes back as it is.
    if (path.empty() || path.front() == '/')
        return std::string(path);
    return WithTrailingSlash(std::string(programFolder)) + std::string(path);
}
