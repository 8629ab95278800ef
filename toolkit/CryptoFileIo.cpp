#include "toolkit/CryptoFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string ErrorText(int code) {
    return std::strerror(code);
}

}  // namespace

bool TInputFile::Attach(int fd, std::string& error) {
    owned_.Reset();
    fd_ = fd;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = ErrorText(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = ErrorText(EISDIR);
        return false;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool TInputFile::Open(std::string_view path, std::string& error) {
    const std::string name(path);
    // Inputs are never read through a link. "/proc/self/fd/N" names one of our own descriptors
    // (an unnamed work file); it is a link by nature and opens a fresh description of that file.
    const bool ownDescriptor = std::string_view(name).substr(0, 14) == "/proc/self/fd/";
    owned_.Reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC | (ownDescriptor ? 0 : O_NOFOLLOW)));
    fd_ = owned_.Get();
    if (fd_ < 0) {
        error = ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = ErrorText(EISDIR);
            return false;
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

std::ptrdiff_t TInputFile::Read(std::uint8_t* buffer, std::size_t size, std::string& error) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        error = ErrorText(errno);
        return -1;
    }
}

std::ptrdiff_t TInputFile::ReadFull(std::uint8_t* buffer, std::size_t size, std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        const std::ptrdiff_t got = Read(buffer + done, size - done, error);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

void TOutputFile::Attach(int fd) {
    owned_.Reset();
    fd_ = fd;
}

bool TOutputFile::Create(std::string_view path, std::string& error) {
    const std::string name(path);
    // Never write through a link planted at the work file's name in a shared folder.
    owned_.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    fd_ = owned_.Get();
    if (fd_ < 0) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

bool TOutputFile::Write(const std::uint8_t* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t put = ::write(fd_, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            error = ErrorText(errno);
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool TOutputFile::Close(std::string& error) {
    fd_ = -1;
    if (owned_.Close() != 0) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

std::size_t StreamBufferSize(std::uint64_t fileSize) {
    // Not larger: writes of 1 MiB into an ext4 file cost several times the system time of
    // 128 KiB writes, and reads gain nothing from more.
    constexpr std::size_t kLargest = std::size_t{128} << 10;
    constexpr std::size_t kSmallest = 64 * 1024;
    if (fileSize >= kLargest)
        return kLargest;
    return fileSize < kSmallest ? kSmallest : static_cast<std::size_t>(fileSize) + 1;
}
