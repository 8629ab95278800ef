// An owned folder listing (DIR*): closed exactly once, on every way out.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "platform/UniqueFd.h"

// Reads the entries of one folder. A stream that could not be opened lists nothing.
class TDirStream {
  public:
    TDirStream() = default;
    // Opens the folder at path; IsOpen() tells whether that worked (errno says why not).
    explicit TDirStream(const char* path) noexcept : dir_(::opendir(path)) {}
    // Lists the folder open in fd and takes the descriptor over (closed also when that fails).
    explicit TDirStream(TUniqueFd fd) noexcept {
        if (fd.IsOpen() && (dir_ = ::fdopendir(fd.Get())) != nullptr)
            (void)fd.Release();
    }
    // Lists the folder open in folderFd through an open of its own (a position of its own,
    // the folder reached through the descriptor, never through its path).
    static TDirStream Of(int folderFd) noexcept {
        return TDirStream(TUniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    }
    ~TDirStream() { Reset(); }
    TDirStream(const TDirStream&) = delete;
    TDirStream& operator=(const TDirStream&) = delete;
    TDirStream(TDirStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    TDirStream& operator=(TDirStream&& other) noexcept {
        if (this != &other) {
            Reset();
            dir_ = std::exchange(other.dir_, nullptr);
        }
        return *this;
    }

    [[nodiscard]] bool IsOpen() const noexcept { return dir_ != nullptr; }
    explicit operator bool() const noexcept { return IsOpen(); }
    // The folder's descriptor, for *at() calls on its entries (-1 when not open); owned by
    // the stream.
    [[nodiscard]] int Fd() const noexcept { return dir_ != nullptr ? ::dirfd(dir_) : -1; }
    // The next entry ("." and ".." included), or nullptr at the end. The entry stays valid
    // until the next call.
    [[nodiscard]] const dirent* Next() noexcept {
        return dir_ != nullptr ? ::readdir(dir_) : nullptr;
    }

  private:
    void Reset() noexcept {
        if (DIR* old = std::exchange(dir_, nullptr)) {
            const int saved = errno;
            ::closedir(old);
            errno = saved;
        }
    }

    DIR* dir_ = nullptr;
};
