// The application log: start/stop lines and unexpected errors of the whole program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// Appends numbered, dated lines to base name + ".log" in the program folder. The file starts
// with a header line; a file grown over kAppLogMaxBytes is set aside as ".log.bak" (replacing an
// older one) before the next line is written. Thread-safe; writing errors are swallowed.
inline constexpr std::uintmax_t kAppLogMaxBytes = 100000;

class TAppLog {
  public:
    TAppLog() = default;
    TAppLog(const TAppLog&) = delete;
    TAppLog& operator=(const TAppLog&) = delete;

    // Sets the file (program folder ending in "/") and the header's program name and version.
    // Until opened, Add does nothing.
    void Open(std::string_view programFolder, std::string_view baseName,
              std::string_view versionText);
    void Close();
    bool IsOpen() const;
    std::string FileName() const;
    // Writes "<number> <date-time> <text>"; numbers run from 1 per process.
    void Add(std::string_view text);

  private:
    void WriteHeaderLocked();
    void AppendLocked(std::string_view bytes);

    mutable std::mutex mutex_;
    std::string fileName_;
    std::string title_;
    std::uint64_t number_ = 0;
    bool headerWritten_ = false;
};

// The process-wide application log the hosts open at start-up.
TAppLog& AppLog();
