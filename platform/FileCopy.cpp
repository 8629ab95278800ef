#include "platform/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kChunk = 8u << 20;       // copy_file_range step (progress granularity)
constexpr std::size_t kBufferSize = 1u << 20;  // read/write fallback buffer
constexpr std::size_t kMaxLeafInTempName = 200;

// Cleared once the kernel or file system showed that unnamed files cannot be linked.
std::atomic<bool> unnamedFilesWork{true};

bool Fail(std::string* error, std::string_view what, std::string_view path, int code) {
    if (error != nullptr)
        *error = std::string(what) + " " + std::string(path) + ": " + std::strerror(code);
    errno = code;
    return false;
}

class TFd {
  public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.Release();
        }
        return *this;
    }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// A temporary name in the target's folder: "." + "~" + leaf + "." + random + ".part".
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
    const std::string_view shortLeaf = leaf.substr(0, kMaxLeafInTempName);
    return folder + ".~" + std::string(shortLeaf) + "." + suffix + ".part";
}

// Copies every byte from in to out (both at offset 0); false with errno on failure.
bool CopyBytes(int in, int out, std::int64_t size,
               const std::function<void(std::int64_t)>& progress) {
    if (size > 0 && ::ioctl(out, FICLONE, in) == 0) {
        if (progress)
            progress(size);
        return true;
    }
    std::int64_t copied = 0;
    bool useRange = true;
    while (useRange) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                     errno == EOPNOTSUPP || errno == EBADF;
            if (copied == 0 && unsupported)
                break;
            return false;
        }
        if (n == 0)
            break;  // end of file, or a file system that copies nothing this way
        copied += n;
        if (progress)
            progress(copied);
    }
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += w;
        }
        copied += n;
        if (progress)
            progress(copied);
    }
}

bool FsyncFolder(const std::string& folder) {
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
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

}  // namespace

std::string FolderOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return "./";
    return std::string(path.substr(0, slash + 1));
}

void UseUnnamedTempFiles(bool on) {
    unnamedFilesWork = on;
}

void TFolderSync::Add(std::string_view folder) {
    folders_.emplace(folder);
}

bool TFolderSync::Flush(std::string* error) {
    bool ok = true;
    for (const auto& folder : folders_) {
        if (!FsyncFolder(folder)) {
            ok = false;
            Fail(error, "Cannot flush the folder", folder, errno);
        }
    }
    folders_.clear();
    return ok;
}

namespace {

// How one attempt ended: done, failed, or the unnamed file could not be linked here.
enum class TAttempt { Done, Failed, RetryNamed };

TAttempt CopyOnce(const std::string& sourcePath, const std::string& targetPath,
                  const TCopyOptions& options, bool unnamed, std::string* error) {
    const auto failed = [&](std::string_view what, std::string_view path, int code) {
        Fail(error, what, path, code);
        return TAttempt::Failed;
    };
    const std::string folder = FolderOfPath(targetPath);
    const auto slash = targetPath.rfind('/');
    const std::string_view leaf = slash == std::string::npos
                                      ? std::string_view(targetPath)
                                      : std::string_view(targetPath).substr(slash + 1);

    // A symbolic link in the source's place is never copied through.
    TFd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (in.Get() < 0)
        return failed("Cannot open", sourcePath, errno);
    struct stat sourceStat {};
    if (::fstat(in.Get(), &sourceStat) != 0)
        return failed("Cannot read", sourcePath, errno);
    if (!S_ISREG(sourceStat.st_mode))
        return failed("Not a regular file:", sourcePath, EINVAL);

    struct stat targetStat {};
    if (::lstat(targetPath.c_str(), &targetStat) == 0) {
        // Copying a file onto itself and then deleting the "input" would lose it.
        if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino)
            return failed("Source and target are the same file:", targetPath, EINVAL);
        if (options.FailIfExists)
            return failed("Cannot copy to", targetPath, EEXIST);
        if (S_ISDIR(targetStat.st_mode))
            return failed("Cannot copy to", targetPath, EISDIR);
        if (S_ISREG(targetStat.st_mode) && (targetStat.st_mode & S_IWUSR) == 0)
            return failed("Cannot replace the read-only file", targetPath, EACCES);
    }

    TFd out;
    std::string tempName;  // set while a named temporary file exists
    struct TRemoveTemp {
        std::string& name;
        ~TRemoveTemp() {
            if (!name.empty())
                ::unlink(name.c_str());
        }
    } removeTemp{tempName};
    if (unnamed) {
        out = TFd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (out.Get() < 0) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return failed("Cannot create a file in", folder, errno);
            unnamed = false;
        }
    }
    for (int attempt = 0; !unnamed && attempt < 100 && out.Get() < 0; ++attempt) {
        const std::string name = TempNameFor(folder, leaf);
        out = TFd(::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (out.Get() >= 0) {
            tempName = name;
        } else if (errno != EEXIST) {
            return failed("Cannot create a file in", folder, errno);
        }
    }
    if (out.Get() < 0)
        return failed("Cannot create a file in", folder, EEXIST);

    if (!CopyBytes(in.Get(), out.Get(), sourceStat.st_size, options.Progress))
        return failed("Cannot copy", sourcePath, errno);
    if (::fchmod(out.Get(), sourceStat.st_mode & 0777) != 0)
        return failed("Cannot set the mode of", targetPath, errno);
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(out.Get(), times) != 0)
        return failed("Cannot set the time of", targetPath, errno);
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
            } else if (errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP) {
                unnamedFilesWork = false;
                return TAttempt::RetryNamed;
            } else if (errno != EEXIST || options.FailIfExists) {
                return failed("Cannot create", targetPath, errno);
            }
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
    ::close(out.Release());  // flushed above; a late close error does not undo the copy

    if (options.Folders != nullptr) {
        options.Folders->Add(folder);
    } else if (!FsyncFolder(folder)) {
        return failed("Cannot flush the folder", folder, errno);
    }
    return TAttempt::Done;
}

}  // namespace

bool CopyFileSafely(std::string_view source, std::string_view target, const TCopyOptions& options,
                    std::string* error) {
    const std::string sourcePath(source);
    const std::string targetPath(target);
    if (targetPath.empty() || targetPath.back() == '/')
        return Fail(error, "Cannot copy to", target, EISDIR);
    TAttempt attempt = CopyOnce(sourcePath, targetPath, options, unnamedFilesWork.load(), error);
    if (attempt == TAttempt::RetryNamed)
        attempt = CopyOnce(sourcePath, targetPath, options, false, error);
    return attempt == TAttempt::Done;
}
