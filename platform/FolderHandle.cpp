/*
 * Opens folders as descriptors and walks below them without following links. OpenFolderBeneath
 * tries openat2 with beneath-only, link-free resolution and falls back to a level-by-level
 * O_NOFOLLOW walk. Two process-wide flags choose the route, and one of them is cleared for good
 * once the kernel refuses openat2. Each handle keeps a path prefix through /proc/self/fd, so
 * routines that take paths resolve through its descriptor.
 */
#include "platform/FolderHandle.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

namespace {

std::atomic<bool> openat2Wanted{true};
// Cleared after ENOSYS or EPERM and never set back, so every later call goes straight to the level
// walk.
std::atomic<bool> openat2Works{true};

bool ProcFdWorks() {
    static const bool works = ::access("/proc/self/fd", X_OK) == 0;
    return works;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Bounded: openat2 asks for a retry when a rename elsewhere raced its walk below parent.
int Openat2Beneath(int parent, const std::string& relative) {
    struct open_how how {};
    how.flags = kFolderFlags;
    // A link at any level fails with ELOOP, and a path that would leave parent fails with EXDEV:
    // both are codes that IsLinkRefusal recognises.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const long fd = ::syscall(SYS_openat2, parent, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno != EINTR && errno != EAGAIN)
            return -1;
    }
    // Reached only after 100 attempts that all asked for a retry; errno is then still EINTR or
    // EAGAIN.
    return -1;
}

// One level, never through a link (O_NOFOLLOW on a link to a folder gives ENOTDIR or ELOOP).
int OpenLevel(int parent, const std::string& name, bool create) {
    int fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT || !create)
        return fd;
    // EEXIST is accepted because another process may make the folder between the two calls; the
    // O_NOFOLLOW reopen still refuses a link put there.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    return ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
}

// Level by level from parent; ".." is refused (it could climb out), "" and "." are skipped.
int OpenByLevels(int parent, std::string_view relative, bool create) {
    // The walk works on a duplicate, so replacing current never closes the caller's descriptor. An
    // empty or all-"." path returns this duplicate of parent.
    TUniqueFd current(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
    if (!current)
        return -1;
    std::size_t at = 0;
    // Example: "a//b/" yields "a", "", "b" and "", and the empty names are skipped. After the last
    // name, at passes the size and the loop ends.
    while (at <= relative.size()) {
        const std::size_t slash = relative.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        const std::string name(relative.substr(at, end - at));
        at = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // EXDEV is the code openat2 reports for a path that leaves parent, so both routes fail
            // alike.
            errno = EXDEV;
            return -1;
        }
        TUniqueFd next(OpenLevel(current.Get(), name, create));
        if (!next)
            return -1;
        current = std::move(next);
    }
    return current.Release();
}

}  // namespace

TFolderHandle::TFolderHandle(TUniqueFd fd, std::string path)
    : fd_(std::move(fd)), path_(std::move(path)) {
    if (!path_.empty() && path_.back() != '/')
        path_ += '/';
    at_ = ProcFdWorks() && fd_ ? "/proc/self/fd/" + std::to_string(fd_.Get()) + "/" : path_;
}

TResult<TFolderPtr> OpenFolder(std::string_view pathText) {
    std::string path(pathText.empty() ? std::string_view("./") : pathText);
    TUniqueFd fd(::open(path.c_str(), kFolderFlags));
    if (!fd)
        return SystemError("Cannot open the folder", path, errno);
    return TFolderPtr(std::make_shared<TFolderHandle>(std::move(fd), std::move(path)));
}

TResult<TFolderPtr> OpenFolderBeneath(const TFolderHandle& parent, std::string_view relative,
                                      bool create) {
    std::string rel(relative);
    while (!rel.empty() && rel.back() == '/')
        rel.pop_back();
    std::string shown = parent.Path() + rel;
    // "." makes either route open parent itself and hand back a new descriptor for it.
    if (rel.empty())
        rel = ".";
    int fd = -1;
    if (openat2Wanted && openat2Works) {
        fd = Openat2Beneath(parent.Fd(), rel);
        // The same call then goes on with the level walk below.
        if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
            openat2Works = false;  // an old kernel, or a filter that forbids it
        } else if (fd < 0 && !(create && errno == ENOENT)) {
            return SystemError("Cannot open the folder", shown, errno);
        }
    }
    if (fd < 0)
        fd = OpenByLevels(parent.Fd(), rel, create);
    if (fd < 0)
        return SystemError("Cannot open the folder", shown, errno);
    return TFolderPtr(std::make_shared<TFolderHandle>(TUniqueFd(fd), std::move(shown)));
}

bool IsLinkRefusal(const TError& error) {
    return error.Code == ELOOP || error.Code == ENOTDIR || error.Code == EXDEV;
}

void UseOpenat2(bool on) {
    openat2Wanted = on;
}
