#include "toolkit/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/DirStream.h"
#include "platform/FileDate.h"
#include "platform/TextCase.h"
#include "platform/UniqueFd.h"
#include "toolkit/Trace.h"

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string_view folder) {
    std::string text(folder);
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::int64_t SizeOrZero(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Whether /proc/<pid>/fdinfo/<fd> shows a descriptor open for writing.
bool OpenForWriting(const std::string& fdInfoPath) {
    std::string text;
    if (!ReadWholeFile(fdInfoPath, text))
        return false;
    const auto at = text.find("flags:");
    if (at == std::string::npos)
        return false;
    const unsigned long flags = std::strtoul(text.c_str() + at + 6, nullptr, 8);
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Whether some process has a descriptor open on the file (dev, ino), or with writersOnly one
// open for writing. Only processes whose /proc entries we may read are seen, which covers
// every process of the same user.
bool OpenInSomeProcess(dev_t device, ino_t inode, bool writersOnly = false) {
    TDirStream proc("/proc");
    bool found = false;
    while (!found) {
        const dirent* process = proc.Next();
        if (process == nullptr)
            break;
        if (process->d_name[0] < '0' || process->d_name[0] > '9')
            continue;
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        TDirStream fds(fdFolder.c_str());
        while (const dirent* entry = fds.Next()) {
            if (entry->d_name[0] == '.')
                continue;
            struct stat target {};
            if (::stat((fdFolder + "/" + entry->d_name).c_str(), &target) == 0 &&
                target.st_dev == device && target.st_ino == inode &&
                (!writersOnly || OpenForWriting(std::string("/proc/") + process->d_name +
                                                "/fdinfo/" + entry->d_name))) {
                found = true;
                break;
            }
        }
    }
    return found;
}

enum class TInUse { No, Yes, Unknown };

// Files whose writers cannot be seen: the service is not their owner (no lease without
// CAP_LEASE, and /proc hides other users' descriptors) or their file system has no leases. Such
// a file counts as still written until it is quiet: unchanged (size, last write) across two
// looks at least kQuietLook apart, or last written more than kQuietAge ago. Keyed by file
// (device, inode); each file is traced once.
constexpr std::time_t kQuietAge = 5;
constexpr std::int64_t kQuietLookNs = 1000000000;
constexpr std::size_t kQuietFilesMax = 20000;

struct TQuietLook {
    std::int64_t Size = 0;
    struct timespec Modified {};
    std::int64_t FirstSeenNs = 0;  // when these values were first seen (monotonic)
};
std::mutex quietMutex;
std::map<std::pair<dev_t, ino_t>, TQuietLook> quietLooks;

std::int64_t MonotonicNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether a file whose writers cannot be seen may still be written (see above).
bool StillChanging(const struct stat& info, std::string_view shown) {
    const std::time_t now = ::time(nullptr);
    if (now - info.st_mtime > kQuietAge || info.st_mtime - now > kQuietAge)
        return false;  // long quiet (or stamped by a clock far ahead)
    const std::int64_t nowNs = MonotonicNs();
    bool first = false;
    bool quiet = false;
    {
        std::lock_guard lock(quietMutex);
        if (quietLooks.size() >= kQuietFilesMax)
            quietLooks.clear();
        const auto [it, added] = quietLooks.try_emplace({info.st_dev, info.st_ino});
        TQuietLook& look = it->second;
        first = added;
        const bool same = !added && look.Size == info.st_size &&
                          look.Modified.tv_sec == info.st_mtim.tv_sec &&
                          look.Modified.tv_nsec == info.st_mtim.tv_nsec;
        if (same) {
            quiet = nowNs - look.FirstSeenNs >= kQuietLookNs;
        } else {
            look.Size = info.st_size;
            look.Modified = info.st_mtim;
            look.FirstSeenNs = nowNs;
        }
    }
    if (first)
        Trace(true, "IsFileInUse, " + std::string(shown.empty() ? "a file" : shown) +
                        " writers cannot be seen (not its owner, or no leases there): counted"
                        " as in use until unchanged for a second or last written " +
                        std::to_string(kQuietAge) + " s ago");
    return !quiet;
}

// A write lease is granted only while no other descriptor is open on the file. The lease is
// given back at once; a lease break in between would be signalled with SIGURG, which is
// ignored by default, so it can never end the process.
TInUse InUseByLease(int fd) {
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return TInUse::Unknown;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        return TInUse::No;
    }
    if (errno == EAGAIN || errno == EBUSY)
        return TInUse::Yes;
    return TInUse::Unknown;  // not our file, leases disabled, or a file system without them
}

std::string DesktopExecValue(std::string_view programPath) {
    // Exec argument quoting first, then the escapes of a desktop-entry string value.
    std::string quoted = "\"";
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '%')
            value += "%%";
        else if (c == '\\')
            value += "\\\\";
        else
            value += c;
    }
    return value;
}

fs::path AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return {};
    return fs::path(home) / ".config" / "autostart";
}

}  // namespace

bool CheckStabilized(std::string_view prefix, bool debug, bool enabled, std::string_view directory,
                     std::string_view fileName, std::int64_t size,
                     std::vector<std::string>& stabilizeList) {
    const std::string key = std::string(directory) + std::string(fileName);
    const std::string sizeText = std::to_string(size);
    Trace(debug, std::string(prefix) + "CheckStabilized " + key + ";" + sizeText);
    if (!enabled)
        return false;
    for (auto it = stabilizeList.begin(); it != stabilizeList.end(); ++it) {
        // The size follows the last ";": a name may hold ";" itself. Names compare exactly,
        // as 'a.txt' and 'A.txt' are two files.
        const auto separator = it->rfind(';');
        if (separator == std::string::npos)
            continue;
        if (std::string_view(*it).substr(0, separator) != key)
            continue;
        const std::string oldSize = it->substr(separator + 1);
        if (SizeOrZero(oldSize) == size) {
            stabilizeList.erase(it);
            Trace(debug,
                  std::string(prefix) + "CheckStabilized " + key + " Stabilized;" + sizeText);
            return true;
        }
        *it = key + ";" + sizeText;
        Trace(debug,
              std::string(prefix) + "CheckStabilized, " + key + " Not Stabilized;" + oldSize);
        return false;
    }
    stabilizeList.push_back(key + ";" + sizeText);
    Trace(debug, std::string(prefix) + "CheckStabilized, add " + key);
    return false;
}

namespace {

// IsFileInUse on the file name in the folder open in dirFd (AT_FDCWD: name is a path, links
// followed); shown names it in traces.
bool InUse(bool debug, int dirFd, const std::string& name, const std::string& shown,
           bool followLinks) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    Trace(debug, [&] { return "IsFileInUse " + shown; });
    TInUse verdict = TInUse::Yes;  // read-only files and non-files cannot be taken for writing
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) != 0) {
        const TUniqueFd fd(::openat(
            dirFd, name.c_str(),
            O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
        if (fd && ::fstat(fd.Get(), &info) != 0) {
            Trace(debug, "IsFileInUse " + shown + " , exception error: " + std::strerror(errno));
            verdict = TInUse::No;
        } else if (fd) {
            verdict = InUseByLease(fd.Get());
        }
    }
    // Without a lease (another owner, a file system without leases) look for descriptors,
    // and count the file in use until it is quiet where its writers may be hidden.
    if (verdict == TInUse::Unknown)
        verdict = OpenInSomeProcess(info.st_dev, info.st_ino) || StillChanging(info, shown)
                      ? TInUse::Yes
                      : TInUse::No;
    const bool inUse = verdict == TInUse::Yes;
    Trace(debug, [&] {
        return "IsFileInUse, " + shown +
               (inUse ? " File in use by another process" : " File not used by another process");
    });
    return inUse;
}

}  // namespace

bool IsFileInUse(std::string_view /*prefix*/, bool debug, std::string_view path) {
    const std::string file(path);
    return InUse(debug, AT_FDCWD, file, file, true);
}

bool IsFileInUseAt(std::string_view /*prefix*/, bool debug, int dirFd, std::string_view name,
                   std::string_view shown) {
    return InUse(debug, dirFd, std::string(name), std::string(shown), false);
}

namespace {
bool IsFileOpenForWritingAt(int dirFd, std::string_view name, struct stat* opened, int flags,
                            std::string_view shown);
}  // namespace

bool IsFileOpenByAnyProcess(std::string_view path) {
    struct stat info {};
    return ::stat(std::string(path).c_str(), &info) == 0 &&
           OpenInSomeProcess(info.st_dev, info.st_ino);
}

bool IsFileOpenForWriting(std::string_view path) {
    return IsFileOpenForWriting(path, nullptr);
}

bool IsFileOpenForWriting(std::string_view path, struct stat* opened) {
    return IsFileOpenForWritingAt(AT_FDCWD, path, opened, 0, path);
}

bool IsFileOpenForWritingAt(int dirFd, std::string_view name, struct stat* opened,
                            std::string_view shown) {
    return IsFileOpenForWritingAt(dirFd, name, opened, O_NOFOLLOW, shown);
}

namespace {
bool IsFileOpenForWritingAt(int dirFd, std::string_view name, struct stat* opened, int flags,
                            std::string_view shown) {
    const TUniqueFd fd(::openat(dirFd, std::string(name).c_str(),
                                O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags));
    struct stat own {};
    struct stat& info = opened != nullptr ? *opened : own;
    if (!fd || ::fstat(fd.Get(), &info) != 0) {
        if (opened != nullptr)
            *opened = {};  // st_mode 0: nothing was read
        return false;
    }
    return IsFileOpenForWriting(fd.Get(), info, shown);
}
}  // namespace

bool IsFileOpenForWriting(int fd, const struct stat& info, std::string_view shown) {
    // A read lease is granted only while nobody has the file open for writing.
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN || errno == EBUSY)
        return true;
    return OpenInSomeProcess(info.st_dev, info.st_ino, true) || StillChanging(info, shown);
}

int RemoveStaleTempFiles(std::string_view prefix, bool debug, std::string_view folderText,
                         std::string_view shownText) {
    // A live copy writes all the time; on a network share its writer may be another machine,
    // which no lease and no /proc entry shows.
    constexpr std::time_t kStaleAfterSeconds = 60;
    std::string folder(folderText);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::vector<std::string> candidates;
    {
        TDirStream dir(folder.empty() ? "." : folder.c_str());
        while (const dirent* entry = dir.Next())
            if (IsOwnTempName(entry->d_name))
                candidates.emplace_back(entry->d_name);
    }

    int removed = 0;
    const std::time_t now = ClockNow();
    for (const std::string& name : candidates) {
        const std::string path = folder + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || now - info.st_ctime < kStaleAfterSeconds)
            continue;
        bool gone = false;
        {
            const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW |
                                                  O_CLOEXEC));
            struct stat opened {};
            if (!fd || ::fstat(fd.Get(), &opened) != 0 || opened.st_dev != info.st_dev ||
                opened.st_ino != info.st_ino)
                continue;
            // Held while unlinking, the lease keeps anyone from opening the file meanwhile.
            if (::fcntl(fd.Get(), F_SETSIG, SIGURG) == 0 &&
                ::fcntl(fd.Get(), F_SETLEASE, F_WRLCK) == 0) {
                gone = ::unlink(path.c_str()) == 0;
                (void)::fcntl(fd.Get(), F_SETLEASE, F_UNLCK);
                if (!gone)
                    continue;
            } else if (errno == EAGAIN || errno == EBUSY) {
                continue;  // open somewhere
            }
        }
        if (!gone) {
            if (OpenInSomeProcess(info.st_dev, info.st_ino) || ::unlink(path.c_str()) != 0)
                continue;
        }
        ++removed;
        Trace(debug, std::string(prefix) + "Removed stale temporary file " +
                         (shownText.empty() ? path : WithSlash(shownText) + name));
    }
    return removed;
}

void DelFileExt(std::string_view prefix, bool debug, bool enabled, std::string& name) {
    Trace(debug, std::string(prefix) + "DelFileExt, Controle Delete Extention");
    if (!enabled)
        return;
    for (size_t i = name.size(); i > 1; --i) {
        if (name[i - 1] != '.')
            continue;
        Trace(debug, std::string(prefix) + "DelFileExt, Delete Extention");
        name.resize(i - 1);
        return;
    }
}

void DelFilePrefix(std::string_view prefix, bool debug, bool enabled, std::string& name,
                   std::string_view readPrefix) {
    Trace(debug, std::string(prefix) + "DelFilePrefix, Check Delete Prefix");
    if (!enabled || readPrefix.size() >= name.size())
        return;
    Trace(debug, std::string(prefix) + "DelFilePrefix, Delete Prefix");
    name.erase(0, readPrefix.size());
}

std::uint32_t SecurityCode(std::string_view trimmedName, int baseKey) {
    // FNV-1a over the bytes, each weighted by its 1-based position, seeded and finished with
    // the base key. Unsigned arithmetic wraps modulo 2^32 by definition.
    const auto key = static_cast<std::uint32_t>(baseKey);
    std::uint32_t code = 2166136261u ^ key;
    for (size_t i = 0; i < trimmedName.size(); ++i) {
        code ^= static_cast<std::uint32_t>(static_cast<unsigned char>(trimmedName[i])) *
                static_cast<std::uint32_t>(i + 1);
        code *= 16777619u;
    }
    return code * (2u * key + 1u) + key;
}

void AddSecCodePrefix(std::string_view prefix, bool debug, bool enabled, int baseKey,
                      std::string& name) {
    const std::string trimmed(TrimView(name));
    if (!enabled || trimmed.empty() || baseKey == 0)
        return;
    Trace(debug, std::string(prefix) + "AddSecCodePrefix, Add Security Code Prefix to: " + trimmed);
    name = std::to_string(SecurityCode(trimmed, baseKey)) + "." + trimmed;
    Trace(debug,
          std::string(prefix) + "AddSecCodePrefix, Add Security Code Prefix result: " + name);
}

bool DelFile(std::string_view prefix, bool debug, bool enabled, std::string_view path) {
    if (!enabled)
        return true;
    const std::string file(path);
    if (::unlink(file.c_str()) == 0) {
        Trace(debug, std::string(prefix) + "DelFile, Delete " + file + " Succeeded");
        return true;
    }
    Trace(debug, std::string(prefix) + "DelFile, Delete " + file + " Failed");
    return false;
}

bool DelFileAt(std::string_view prefix, bool debug, int dirFd, std::string_view name,
               std::string_view shown) {
    if (::unlinkat(dirFd, std::string(name).c_str(), 0) == 0) {
        Trace(debug, [&] {
            return std::string(prefix) + "DelFile, Delete " + std::string(shown) + " Succeeded";
        });
        return true;
    }
    Trace(debug, [&] {
        return std::string(prefix) + "DelFile, Delete " + std::string(shown) + " Failed";
    });
    return false;
}

bool SetRunAtStartup(std::string_view valueName, std::string_view programPath, bool on,
                     const std::vector<std::string>& arguments) {
    const fs::path folder = AutostartFolder();
    if (folder.empty() || valueName.empty() || valueName.find('/') != std::string_view::npos)
        return false;
    const fs::path entry = folder / (std::string(valueName) + ".desktop");
    std::error_code error;
    if (!on) {
        fs::remove(entry, error);
        return !fs::exists(entry, error) && !error;
    }
    if (programPath.empty() || programPath.find_first_of("\n\r") != std::string_view::npos)
        return false;
    std::string exec = DesktopExecValue(programPath);
    for (const std::string& argument : arguments) {
        if (argument.find_first_of("\n\r") != std::string::npos) return false;
        exec += ' ' + DesktopExecValue(argument);
    }
    fs::create_directories(folder, error);
    if (error)
        return false;
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + std::string(valueName) +
                             "\nExec=" + exec +
                             "\nX-GNOME-Autostart-enabled=true\n";
    if (!WriteWholeFile(entry.string(), text))
        return false;
    return fs::exists(entry, error);
}

bool IsInvalidIP(std::string_view text) {
    const std::string_view ip = TrimView(text);
    if (ip.empty() || ip.size() >= 16 || ip.front() == '.')
        return true;
    int groups = 0;
    size_t i = 0;
    while (i < ip.size()) {
        int digits = 0;
        int value = 0;
        while (i < ip.size() && ip[i] >= '0' && ip[i] <= '9') {
            value = value * 10 + (ip[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return true;
        ++groups;
        if (i == ip.size())
            break;
        if (ip[i] != '.' || i + 1 == ip.size())
            return true;  // a dot must be followed by a digit
        ++i;
    }
    return groups != 4;
}
