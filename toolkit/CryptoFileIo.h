// Plain POSIX file handles for streaming checksums and file encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

// A file opened for sequential reading; closed when destroyed.
class TInputFile {
  public:
    TInputFile() = default;
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Opens the file and tells the kernel it will be read once from start to end.
    // On failure returns false with the reason in error.
    [[nodiscard]] bool Open(std::string_view path, std::string& error);
    // Reads a descriptor the caller keeps open (and closes), from its current offset.
    [[nodiscard]] bool Attach(int fd, std::string& error);
    // Reads up to size bytes; 0 at the end, -1 on error (reason in error).
    [[nodiscard]] std::ptrdiff_t Read(std::uint8_t* buffer, std::size_t size, std::string& error);
    // Fills the buffer unless the file ends first; returns the count or -1 on error.
    [[nodiscard]] std::ptrdiff_t ReadFull(std::uint8_t* buffer, std::size_t size,
                                          std::string& error);
    // Size at open time, or 0 when unknown.
    [[nodiscard]] std::uint64_t Size() const { return size_; }

  private:
    TUniqueFd owned_;  // empty for an attached descriptor
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A file created (or emptied) for writing with owner-only access; closed when destroyed.
class TOutputFile {
  public:
    TOutputFile() = default;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    [[nodiscard]] bool Create(std::string_view path, std::string& error);
    // Writes to a descriptor the caller keeps open (and closes).
    void Attach(int fd);
    [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size, std::string& error);
    // Closes the file and reports a failed close (a late write error).
    [[nodiscard]] bool Close(std::string& error);

  private:
    TUniqueFd owned_;  // empty for an attached descriptor
    int fd_ = -1;
};

// Read size for streaming a file of the given size: large pieces, but not more than needed.
[[nodiscard]] std::size_t StreamBufferSize(std::uint64_t fileSize);
