// One desktop program per user and base name: an exclusive lock on a file held for life.
#pragma once

#include <string>
#include <string_view>

// The lock file: $XDG_RUNTIME_DIR/<base name>.lock, else /tmp/<base name>-<uid>.lock.
std::string SingleInstanceLockPath(std::string_view baseName);

// Tries the lock at construction and keeps it until destroyed. First() is false when another
// process holds it; a lock file that cannot be opened at all lets the program run.
class TSingleInstance {
public:
    explicit TSingleInstance(std::string_view baseName);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    bool First() const { return first_; }

private:
    int fd_ = -1;
    bool first_ = true;
};
