#include "platform/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Result.h"
#include "platform/UniqueFd.h"

namespace {

constexpr std::size_t kChunk = 8u << 20;       // copy_file_range step (progress granularity)
// Read/write fallback buffer. As cp's: writes of 1 MiB into an ext4 file cost several times
// the system time of 128 KiB writes (measured with bench/run's copy case).
constexpr std::size_t kBufferSize = 128u << 10;

// Unnamed files are a property of each file system: a folder of one that cannot link them
// (NFS, CIFS, vfat ...) must not cost the others their crash safety.
std::atomic<bool> unnamedAllowed{true};
std::mutex noUnnamedMutex;
std::set<dev_t> noUnnamedDevices;

std::function<void(std::string_view, std::int64_t)> copyObserver;

bool UnnamedWorksOn(dev_t device) {
    if (!unnamedAllowed)
        return false;
    std::lock_guard lock(noUnnamedMutex);
    return noUnnamedDevices.count(device) == 0;
}

void NoUnnamedOn(dev_t device) {
    std::lock_guard lock(noUnnamedMutex);
    noUnnamedDevices.insert(device);
}

// Hands a failure to a caller that takes the reason as text and the code in errno.
bool Report(const TError& failure, std::string* error) {
    if (error != nullptr)
        *error = failure.Message;
    errno = failure.Code;
    return false;
}

TError SourceChanged(std::string_view shownSource) {
    TError error = SystemError("Source changed during copy:", shownSource, ESTALE);
    error.Kind = TErrorKind::Changed;
    return error;
}

// A free-looking temporary name in the target's folder (the caller creates it exclusively).
std::string TempNameFor(const std::string& folder, std::string_view leaf) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<unsigned> counter{0};
        const unsigned value = counter++ ^ static_cast<unsigned>(::getpid());
        std::memcpy(random, &value, sizeof value);
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (const unsigned char byte : random)
        suffix += kDigits[byte % 36];
    return OwnTempName(folder, leaf, suffix);
}

// A hidden temporary file created exclusively in folder; -1 with errno on failure.
int CreateNamedTemp(const std::string& folder, std::string_view leaf, std::string& name) {
    name = OwnTempName(folder, leaf, "XXXXXX");
    const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);  // ".part"; mode 0600
    if (fd < 0)
        name.clear();
    return fd;
}

void Report(const std::function<void(std::int64_t)>& progress, std::string_view source,
            std::int64_t copied) {
    if (progress)
        progress(copied);
    if (copyObserver)
        copyObserver(source, copied);
}

// Pairs of a source file system and a target folder between which neither a reflink nor an
// in-kernel copy works: their later copies go straight to the read/write loop instead of
// failing both once per file. Only ever a shortcut; forgotten when it grows large.
std::mutex plainCopyMutex;
std::set<std::pair<dev_t, std::string>> plainCopyPairs;
constexpr std::size_t kPlainCopyPairsMax = 4096;

bool PlainCopyKnown(dev_t sourceDevice, const std::string& targetFolder) {
    std::lock_guard lock(plainCopyMutex);
    return plainCopyPairs.count({sourceDevice, targetFolder}) != 0;
}

void NotePlainCopy(dev_t sourceDevice, const std::string& targetFolder) {
    std::lock_guard lock(plainCopyMutex);
    if (plainCopyPairs.size() >= kPlainCopyPairsMax)
        plainCopyPairs.clear();
    plainCopyPairs.emplace(sourceDevice, targetFolder);
}

// Copies every byte of in (from its start) to the empty out, a new file in targetFolder;
// false with errno on failure.
bool CopyBytes(int in, int out, std::int64_t size, dev_t sourceDevice,
               const std::string& targetFolder,
               const std::function<void(std::int64_t)>& progress, std::string_view source) {
    off_t inOffset = 0;
    off_t outOffset = 0;
    const bool plain = PlainCopyKnown(sourceDevice, targetFolder);
    if (!plain && size > 0 && ::ioctl(out, FICLONE, in) == 0) {
        Report(progress, source, size);
        return true;
    }
    while (!plain) {
        const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, kChunk, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                     errno == EOPNOTSUPP || errno == EBADF;
            if (inOffset == 0 && unsupported) {
                NotePlainCopy(sourceDevice, targetFolder);
                break;
            }
            return false;
        }
        if (n == 0)
            break;  // end of file, or a file system that copies nothing this way
        Report(progress, source, inOffset);
    }
    // Sized to the file (one read more sees its end): a small file costs no large buffer.
    const std::size_t bufferSize = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size - inOffset + 1, 64 << 10, std::int64_t{kBufferSize}));
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    for (;;) {
        const ssize_t n = ::pread(in, buffer.get(), bufferSize, inOffset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(out, buffer.get() + written,
                                       static_cast<size_t>(n - written), outOffset);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += w;
            outOffset += w;
        }
        inOffset += n;
        Report(progress, source, inOffset);
    }
}

bool FsyncFolder(const std::string& folder) {
    const TUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return false;
    return ::fsync(fd.Get()) == 0 || errno == EINVAL;  // some file systems cannot sync folders
}

// Gives an unnamed file a name; false with errno (EEXIST when the name is taken).
bool LinkUnnamed(int fd, const std::string& name) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // No /proc: AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH, which a service may have.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Publishes a named temporary file without replacing an existing target.
bool RenameNoReplace(const std::string& temp, const std::string& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link fails atomically when the name exists.
    if (::link(temp.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(temp.c_str());
    return true;
}

TFileState StateOf(const struct stat& info) {
    TFileState state;
    state.Device = info.st_dev;
    state.Inode = info.st_ino;
    state.Size = info.st_size;
    state.Modified = info.st_mtim;
    return state;
}

}  // namespace

bool TFileState::operator==(const TFileState& other) const {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec;
}

bool ReadFileState(std::string_view path, TFileState& state) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0)
        return false;
    state = StateOf(info);
    return true;
}

bool ReadFileStateAt(int dirFd, std::string_view name, TFileState& state) {
    struct stat info {};
    if (::fstatat(dirFd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    state = StateOf(info);
    return true;
}

TFileState FileStateOf(const struct stat& info) {
    return StateOf(info);
}

bool ReadFileState(int fd, TFileState& state) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    state = StateOf(info);
    return true;
}

std::string FolderOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return "./";
    return std::string(path.substr(0, slash + 1));
}

void UseUnnamedTempFiles(bool on) {
    unnamedAllowed = on;
    if (on) {
        std::lock_guard lock(noUnnamedMutex);
        noUnnamedDevices.clear();
    }
}

void SetCopyObserver(std::function<void(std::string_view, std::int64_t)> observer) {
    copyObserver = std::move(observer);
}

void TFolderSync::Add(std::string_view folder) {
    folders_.emplace(folder);
}

bool TFolderSync::Flush(std::string* error) {
    bool ok = true;
    for (const auto& folder : folders_) {
        if (!FsyncFolder(folder)) {
            ok = false;
            Report(SystemError("Cannot flush the folder", folder, errno), error);
        }
    }
    folders_.clear();
    return ok;
}

int CreateWorkFile(std::string_view folderText, std::string* error) {
    std::string folder(folderText);
    if (folder.empty())
        folder = "./";
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0) {
        Report(SystemError("Cannot create a file in", folder, errno), error);
        return -1;
    }
    if (UnnamedWorksOn(folderStat.st_dev)) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Report(SystemError("Cannot create a file in", folder, errno), error);
            return -1;
        }
        NoUnnamedOn(folderStat.st_dev);
    }
    if (folder.back() != '/')
        folder += '/';
    std::string name;
    const int fd = CreateNamedTemp(folder, "work", name);
    if (fd < 0) {
        Report(SystemError("Cannot create a file in", folder, errno), error);
        return -1;
    }
    ::unlink(name.c_str());
    return fd;
}

namespace {

// One attempt: its result, or nothing when unnamed files cannot be linked on this file
// system and a named temporary file has to be tried.
using TAttempt = std::optional<TResult<>>;

// One copy from the open source in (whose state at the open is opened); sourcePath, when not
// empty, must still name that same version before the copy is published.
TAttempt CopyOnce(int in, const TFileState& opened, mode_t sourceMode,
                  const struct timespec (&sourceTimes)[2], const std::string& sourcePath,
                  const std::string& shownSource, const std::string& targetPath,
                  const TCopyOptions& options, bool unnamed) {
    const auto failed = [](std::string_view what, std::string_view path, int code) {
        return TAttempt(SystemError(what, path, code));
    };
    const std::string folder = FolderOfPath(targetPath);
    const auto slash = targetPath.rfind('/');
    const std::string_view leaf = slash == std::string::npos
                                      ? std::string_view(targetPath)
                                      : std::string_view(targetPath).substr(slash + 1);

    struct stat targetStat {};
    const bool looked = !(options.Staged != nullptr && options.TargetAbsent);
    if (looked && ::lstat(targetPath.c_str(), &targetStat) == 0) {
        // Copying a file onto itself and then deleting the "input" would lose it.
        if (targetStat.st_dev == opened.Device && targetStat.st_ino == opened.Inode)
            return failed("Source and target are the same file:", targetPath, EINVAL);
        if (options.FailIfExists)
            return failed("Cannot copy to", targetPath, EEXIST);
        if (S_ISDIR(targetStat.st_mode))
            return failed("Cannot copy to", targetPath, EISDIR);
        if (S_ISREG(targetStat.st_mode) && (targetStat.st_mode & S_IWUSR) == 0)
            return failed("Cannot replace the read-only file", targetPath, EACCES);
    }

    // The folder's file system decides whether an unnamed file is tried; a named one is
    // created without this look.
    struct stat folderStat {};
    if (unnamed && ::stat(folder.c_str(), &folderStat) != 0)
        return failed("Cannot create a file in", folder, errno);
    unnamed = unnamed && UnnamedWorksOn(folderStat.st_dev);

    TUniqueFd out;
    std::string tempName;  // set while a named temporary file exists
    struct TRemoveTemp {
        std::string& name;
        ~TRemoveTemp() {
            if (!name.empty())
                ::unlink(name.c_str());
        }
    } removeTemp{tempName};
    if (unnamed) {
        out.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!out) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return failed("Cannot create a file in", folder, errno);
            NoUnnamedOn(folderStat.st_dev);
            unnamed = false;
        }
    }
    if (!unnamed) {
        out.Reset(CreateNamedTemp(folder, leaf, tempName));
        if (!out)
            return failed("Cannot create a file in", folder, errno);
    }

    if (options.Transform) {
        if (::lseek(in, 0, SEEK_SET) != 0 || !options.Transform(in, out.Get()))
            return failed("Cannot copy", shownSource, errno);
    } else if (!CopyBytes(in, out.Get(), opened.Size, opened.Device, folder, options.Progress,
                          sourcePath.empty() ? sourcePath : shownSource)) {
        return failed("Cannot copy", shownSource, errno);
    }

    // The copy counts only when the source is still the version it started from.
    TFileState now;
    if (!ReadFileState(in, now) || !(now == opened) ||
        (!sourcePath.empty() && (!ReadFileState(sourcePath, now) || !(now == opened)))) {
        return TAttempt(SourceChanged(shownSource));
    }

    if (!options.Transform && ::fchmod(out.Get(), sourceMode & 0777) != 0)
        return failed("Cannot set the mode of", targetPath, errno);
    if (!options.Transform && ::futimens(out.Get(), sourceTimes) != 0)
        return failed("Cannot set the time of", targetPath, errno);
    if (options.Staged != nullptr) {
        // Flushed and published later, with the rest of its batch.
        *options.Staged = std::exchange(tempName, std::string());
        return TAttempt(TResult<>());
    }
    if (::fsync(out.Get()) != 0)
        return failed("Cannot flush", targetPath, errno);

    if (unnamed) {
        // Fail-if-exists links straight onto the target (EEXIST is atomic); overwriting links
        // to a temporary name first and renames that over the target.
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            const std::string name = options.FailIfExists ? targetPath : TempNameFor(folder, leaf);
            linked = LinkUnnamed(out.Get(), name);
            if (linked) {
                if (!options.FailIfExists)
                    tempName = name;
                break;
            }
            const int code = errno;
            // ENOENT is also what linking without /proc and without the capability gives;
            // only a folder still in place tells that apart from one that vanished.
            struct stat nowFolder {};
            const bool folderThere = ::stat(folder.c_str(), &nowFolder) == 0 &&
                                     nowFolder.st_dev == folderStat.st_dev &&
                                     nowFolder.st_ino == folderStat.st_ino;
            if (code == EPERM || code == EOPNOTSUPP || (code == ENOENT && folderThere)) {
                NoUnnamedOn(folderStat.st_dev);
                return std::nullopt;
            }
            if (code != EEXIST || options.FailIfExists)
                return failed("Cannot create", targetPath, code);
        }
        if (!linked)
            return failed("Cannot create a file in", folder, EEXIST);
    }
    if (!tempName.empty()) {
        const bool published = options.FailIfExists
                                   ? RenameNoReplace(tempName, targetPath)
                                   : ::rename(tempName.c_str(), targetPath.c_str()) == 0;
        if (!published)
            return failed("Cannot create", targetPath, errno);
        tempName.clear();
    }
    (void)out.Close();  // flushed above; a late close error does not undo the copy

    if (options.Folders != nullptr) {
        options.Folders->Add(folder);
    } else if (!FsyncFolder(folder)) {
        return failed("Cannot flush the folder", folder, errno);
    }
    return TAttempt(TResult<>());
}

// Both attempts (unnamed, then named where unnamed files cannot be linked) from one source.
TResult<> CopyFrom(int in, const std::string& sourcePath, const std::string& shownSource,
                   std::string_view target, const TCopyOptions& options,
                   const struct stat* openedInfo = nullptr) {
    const std::string targetPath(target);
    if (targetPath.empty() || targetPath.back() == '/')
        return SystemError("Cannot copy to", target, EISDIR);
    struct stat sourceStat {};
    if (openedInfo != nullptr)
        sourceStat = *openedInfo;
    else if (::fstat(in, &sourceStat) != 0)
        return SystemError("Cannot read", shownSource, errno);
    if (!S_ISREG(sourceStat.st_mode))
        return SystemError("Not a regular file:", shownSource, EINVAL);
    const TFileState opened = StateOf(sourceStat);
    if (options.Expected != nullptr && !(opened == *options.Expected))
        return SourceChanged(shownSource);
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    for (const bool unnamed : {true, false}) {
        if (unnamed && options.Staged != nullptr)
            continue;  // a staged copy must have a name to be published by
        TAttempt attempt = CopyOnce(in, opened, sourceStat.st_mode, times, sourcePath, shownSource,
                                    targetPath, options, unnamed);
        if (attempt)
            return std::move(*attempt);
    }
    return SystemError("Cannot create a file in", FolderOfPath(targetPath), EOPNOTSUPP);
}

}  // namespace

TResult<> CopyFileSafely(std::string_view source, std::string_view target,
                         const TCopyOptions& options) {
    const std::string sourcePath(source);
    const std::string& shown = options.SourceText.empty() ? sourcePath : options.SourceText;
    // A symbolic link in the source's place is never copied through.
    const TUniqueFd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!in)
        return SystemError("Cannot open", shown, errno);
    return CopyFrom(in.Get(), sourcePath, shown, target, options);
}

namespace {

TCopyResult Checked(const TResult<>& copied, std::string* error) {
    if (copied)
        return TCopyResult::Done;
    Report(copied.Error(), error);
    return copied.Error().Kind == TErrorKind::Changed ? TCopyResult::SourceChanged
                                                      : TCopyResult::Failed;
}

}  // namespace

TCopyResult CopyFileChecked(std::string_view source, std::string_view target,
                            const TCopyOptions& options, std::string* error) {
    return Checked(CopyFileSafely(source, target, options), error);
}

TCopyResult CopyOpenFileChecked(int sourceFd, std::string_view source, std::string_view target,
                                const TCopyOptions& options, std::string* error,
                                const struct stat* opened) {
    const std::string sourcePath(source);
    const std::string& shown = options.SourceText.empty() ? sourcePath : options.SourceText;
    return Checked(CopyFrom(sourceFd, sourcePath, shown, target, options, opened), error);
}

bool CopyDescriptorSafely(int sourceFd, std::string_view target, const TCopyOptions& options,
                          std::string* error) {
    TCopyOptions own = options;
    own.Expected = nullptr;
    const TResult<> copied = CopyFrom(sourceFd, "", "the work file", target, own);
    return copied || Report(copied.Error(), error);
}

namespace {

// What an existing target allows: nothing when it is the source itself (device, inode of
// source), refused when failIfExists, never a folder or a read-only file.
TResult<> TargetAllows(const std::string& target, const struct stat& source, bool failIfExists) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0)
        return {};
    if (info.st_dev == source.st_dev && info.st_ino == source.st_ino)
        return SystemError("Source and target are the same file:", target, EINVAL);
    if (failIfExists)
        return SystemError("Cannot copy to", target, EEXIST);
    if (S_ISDIR(info.st_mode))
        return SystemError("Cannot copy to", target, EISDIR);
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
        return SystemError("Cannot replace the read-only file", target, EACCES);
    return {};
}

TResult<> RenameOnto(const std::string& from, const std::string& target, bool failIfExists) {
    const bool renamed = failIfExists ? RenameNoReplace(from, target)
                                      : ::rename(from.c_str(), target.c_str()) == 0;
    if (!renamed)
        return SystemError("Cannot create", target, errno);
    return {};
}

}  // namespace

TResult<> PublishStagedCopy(const std::string& staged, const std::string& target,
                            bool failIfExists) {
    // A free name is taken at once; the checks on an existing target follow only when the
    // name is taken (or the file system cannot refuse atomically).
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    struct stat info {};
    TResult<> result = ::lstat(staged.c_str(), &info) == 0
                           ? TargetAllows(target, info, failIfExists)
                           : TResult<>(SystemError("Cannot read", staged, errno));
    if (result)
        result = RenameOnto(staged, target, failIfExists);
    if (!result)
        ::unlink(staged.c_str());
    return result;
}

namespace {

// The file to rename: a regular file (not a link), still the version the caller found.
TResult<> CheckRenameSource(const std::string& source, const TFileState* expected,
                            struct stat& info) {
    if (::lstat(source.c_str(), &info) != 0)
        return SystemError("Cannot read", source, errno);
    if (!S_ISREG(info.st_mode))
        return SystemError("Not a regular file:", source, EINVAL);
    if (expected != nullptr && !(StateOf(info) == *expected))
        return SourceChanged(source);
    return {};
}

// After a rename: target must be the file checked before it (device, inode). Another file
// put in the source's place between the look and the rename (a link) went instead: it is
// put back and the move counts as a change.
TResult<> CheckRenamed(const std::string& source, const std::string& target,
                       const struct stat& checked) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && info.st_dev == checked.st_dev &&
        info.st_ino == checked.st_ino)
        return {};
    if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, source.c_str(), RENAME_NOREPLACE) != 0 &&
        S_ISLNK(info.st_mode))
        ::unlink(target.c_str());  // a link is never left in a destination by us
    return SourceChanged(source);
}

}  // namespace

TResult<> RenameFileChecked(const std::string& source, const std::string& target,
                            bool failIfExists, const TFileState* expected) {
    struct stat info {};
    if (TResult<> checked = CheckRenameSource(source, expected, info); !checked)
        return checked;
    struct stat folder {};
    const std::string targetFolder = FolderOfPath(target);
    if (::stat(targetFolder.c_str(), &folder) != 0)
        return SystemError("Cannot create a file in", targetFolder, errno);
    if (folder.st_dev != info.st_dev)
        return SystemError("Cannot rename to", target, EXDEV);
    if (TResult<> allowed = TargetAllows(target, info, failIfExists); !allowed)
        return allowed;
    if (TResult<> renamed = RenameOnto(source, target, failIfExists); !renamed)
        return renamed;
    return CheckRenamed(source, target, info);
}

TResult<> RenameToFreeName(const std::string& source, const std::string& target,
                           const TFileState* expected) {
    struct stat info {};
    if (TResult<> checked = CheckRenameSource(source, expected, info); !checked)
        return checked;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return SystemError("Cannot create", target, errno);
    return CheckRenamed(source, target, info);
}

TFileSystemSync::~TFileSystemSync() {
    Clear();
}

bool TFileSystemSync::Add(std::string_view folderText) {
    const std::string folder = folderText.empty() ? std::string("./") : std::string(folderText);
    if (known_.count(folder) != 0)
        return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return false;
    for (const auto& [device, fd] : devices_) {
        if (device == info.st_dev) {
            known_.insert(folder);
            return true;
        }
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    devices_.emplace_back(info.st_dev, fd);
    known_.insert(folder);
    return true;
}

bool TFileSystemSync::Add(std::string_view key, int folderFd) {
    if (known_.count(std::string(key)) != 0)
        return true;
    struct stat info {};
    if (::fstat(folderFd, &info) != 0)
        return false;
    for (const auto& [device, fd] : devices_) {
        if (device == info.st_dev) {
            known_.emplace(key);
            return true;
        }
    }
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    devices_.emplace_back(info.st_dev, fd);
    known_.emplace(key);
    return true;
}

bool TFileSystemSync::Flush(std::string* error) {
    bool ok = true;
    for (const auto& [device, fd] : devices_) {
        if (::syncfs(fd) != 0) {
            ok = false;
            Report(SystemError("Cannot flush the file system of",
                               "/proc/self/fd/" + std::to_string(fd), errno),
                   error);
        }
    }
    return ok;
}

void TFileSystemSync::Clear() {
    for (const auto& [device, fd] : devices_)
        ::close(fd);
    devices_.clear();
    known_.clear();
}
