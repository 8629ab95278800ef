// An owned file descriptor (file, folder, socket): closed exactly once, on every way out.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

// Holds one descriptor or none (-1). Closing on the way out keeps errno, so a failure path
// reports the error that made it fail, not one from the clean-up.
class TUniqueFd {
  public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) noexcept : fd_(fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;
    TUniqueFd(TUniqueFd&& other) noexcept : fd_(other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return IsOpen(); }

    // Gives the descriptor up to the caller, who closes it.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor (errno kept) and holds fd instead.
    void Reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) {
            const int saved = errno;
            ::close(old);
            errno = saved;
        }
    }
    // Closes now, for callers that must see a late write error: 0, or -1 with errno set.
    // Nothing held counts as closed.
    [[nodiscard]] int Close() noexcept {
        const int old = Release();
        return old >= 0 ? ::close(old) : 0;
    }

  private:
    int fd_ = -1;
};
