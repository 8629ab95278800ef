/*
 * Builds the per-user lock file path and holds an exclusive, non-blocking flock on it for the
 * object's lifetime; closing the descriptor in the destructor gives the lock up.
 */
#include "desktop/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string SingleInstanceLockPath(std::string_view baseName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/" + std::string(baseName) + ".lock";
    return "/tmp/" + std::string(baseName) + "-" + std::to_string(getuid()) + ".lock";
}

TSingleInstance::TSingleInstance(std::string_view baseName) {
    // O_NOFOLLOW: in a shared /tmp another user's link must not redirect the open.
    fd_ = open(SingleInstanceLockPath(baseName).c_str(),
               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Only a lock held by another process marks this one as not first; any other flock failure
        // lets the program run.
        first_ = errno != EWOULDBLOCK;
        break;
    }
}

TSingleInstance::~TSingleInstance() {
    if (fd_ >= 0) close(fd_);
}
