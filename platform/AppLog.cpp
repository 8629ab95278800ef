/*
 * Appends numbered, time-stamped lines to one program log under a mutex. Open only sets the file
 * name and title. Each Add opens the file in append mode, rotates it to ".bak" once it passes
 * kAppLogMaxBytes, and writes a header first whenever the file is new, rotated or reopened. Close
 * stops further writes and leaves the file in place.
 */
#include "platform/AppLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/DateFormat.h"
#include "platform/FileDate.h"
#include "platform/LogText.h"
#include "platform/UniqueFd.h"

void TAppLog::Open(std::string_view programFolder, std::string_view baseName,
                   std::string_view versionText) {
    std::lock_guard lock(mutex_);
    std::string folder(programFolder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    fileName_ = folder + std::string(baseName) + ".log";
    title_ = std::string(baseName) + " " + std::string(versionText);
    // Reopening makes the next Add write a new header.
    headerWritten_ = false;
}

void TAppLog::Close() {
    std::lock_guard lock(mutex_);
    fileName_.clear();
}

bool TAppLog::IsOpen() const {
    std::lock_guard lock(mutex_);
    return !fileName_.empty();
}

std::string TAppLog::FileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

void TAppLog::AppendLocked(std::string_view bytes) {
    // The file is opened for each write, so one removed or renamed meanwhile is recreated; an open
    // failure drops the text.
    const TUniqueFd fd(::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd)
        return;
    size_t written = 0;
    // Partial writes continue from where they stopped; a write error ends the loop silently.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
}

void TAppLog::WriteHeaderLocked() {
    AppendLocked("=== " + title_ + " log, started " + DateTimeText(ClockNow()) + " ===\n");
    headerWritten_ = true;
}

void TAppLog::Add(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (fileName_.empty())
        return;
    struct stat info {};
    // Rotation replaces any earlier .bak; if the rename fails, the header flag is left alone and
    // the oversized file keeps growing.
    if (::stat(fileName_.c_str(), &info) == 0 &&
        static_cast<std::uintmax_t>(info.st_size) > kAppLogMaxBytes) {
        const std::string backup = fileName_ + ".bak";
        if (std::rename(fileName_.c_str(), backup.c_str()) == 0)
            headerWritten_ = false;
    } else if (::stat(fileName_.c_str(), &info) != 0) {
        headerWritten_ = false;
    }
    if (!headerWritten_)
        WriteHeaderLocked();
    char number[32];
    // Numbers are zero-padded to six digits (42 gives "000042") and keep counting across rotations
    // and reopenings.
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(++number_));
    std::string line = number;
    line += ' ';
    line += DateTimeText(ClockNow());
    line += ' ';
    line += EscapeControls(text);  // a name with a line break cannot add a line
    line += '\n';
    AppendLocked(line);
}

TAppLog& AppLog() {
    // One process-wide log, made on first use.
    static TAppLog log;
    return log;
}
