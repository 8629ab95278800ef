#include "engine/RuleLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/LogText.h"

namespace {

// One write of a whole line at the end of the file: a kill leaves at worst a part of the last
// line, which the next load skips or shows cut.
bool AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace

void TRuleLog::SetSizeLimit(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    sizeLimit_ = bytes;
}

std::int64_t TRuleLog::SizeLimit() const {
    std::lock_guard lock(mutex_);
    return sizeLimit_;
}

void TRuleLog::SetFileName(std::string_view fileName) {
    std::lock_guard lock(mutex_);
    fileName_ = fileName;
    pending_.clear();
    lines_.clear();
    lengths_.clear();
    totalLength_ = 0;
    fileBytes_ = -1;  // the first line rewrites the file (a part line of a crash goes)
    std::string bytes;
    if (fileName_.empty() || !ReadWholeFile(fileName_, bytes))
        return;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string_view text(bytes.data() + start, end - start);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        TRuleLogLine line;
        if (ParseLine(text, line)) {
            const auto length = static_cast<std::int64_t>(FormatLine(line).size());
            lines_.push_back(std::move(line));
            lengths_.push_back(length);
            totalLength_ += length;
        }
        start = end + 1;
    }
    TrimToLimit();
}

std::string TRuleLog::FileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

void TRuleLog::SetActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
}

bool TRuleLog::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void TRuleLog::SetAutoSave(bool autoSave) {
    std::lock_guard lock(mutex_);
    autoSave_ = autoSave;
}

bool TRuleLog::AutoSave() const {
    std::lock_guard lock(mutex_);
    return autoSave_;
}

bool TRuleLog::Add(std::string_view dateTime, std::string_view title, std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        if (!active_)
            return false;
        // Outside text (names) must never break a line: a forged line would load as an entry.
        TRuleLogLine line{std::string(dateTime), EscapeControls(title), EscapeControls(text)};
        const auto length = static_cast<std::int64_t>(FormatLine(line).size());
        lines_.push_back(std::move(line));
        lengths_.push_back(length);
        totalLength_ += length;
        TrimToLimit();
        if (!autoSave_)
            return true;
        pending_ += FormatLine(lines_.back());
        if (deferred_ && pending_.size() < kDeferredBytes)
            return true;
    }
    return WritePending();
}

bool TRuleLog::DeferSaves(bool defer) {
    {
        std::lock_guard lock(mutex_);
        deferred_ = defer;
        if (defer)
            return true;
    }
    return WritePending();
}

bool TRuleLog::FlushDeferred() {
    return WritePending();
}

bool TRuleLog::WritePending() {
    // The file is written outside mutex_, so lines can be added meanwhile; ioMutex_ keeps the
    // writes in order.
    std::lock_guard io(ioMutex_);
    std::string path;
    std::string bytes;
    bool whole = false;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty())
            return true;
        // Appended while the file stays within a quarter over its limit, rewritten (with the
        // newest lines within the limit) when it would grow past that: a line costs O(1) on
        // the average whatever the limit.
        const auto length = static_cast<std::int64_t>(pending_.size());
        const std::int64_t slack = std::max<std::int64_t>(sizeLimit_ / 4, 4096);
        whole = fileBytes_ < 0 || fileBytes_ + length > sizeLimit_ + slack;
        if (whole) {
            bytes = FileTextLocked();
            pending_.clear();  // the whole file holds them
        } else {
            bytes.swap(pending_);
        }
        path = fileName_;
        fileBytes_ = whole ? static_cast<std::int64_t>(bytes.size()) : fileBytes_ + length;
    }
    const bool written = !path.empty() && (whole ? WriteFileAtomically(path, bytes)
                                                 : AppendToFile(path, bytes));
    if (!written) {
        std::lock_guard lock(mutex_);
        fileBytes_ = -1;  // the next write rewrites the file
    }
    return written;
}

bool TRuleLog::Save() {
    std::lock_guard io(ioMutex_);
    std::string path;
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        path = fileName_;
        bytes = FileTextLocked();
        pending_.clear();
        fileBytes_ = static_cast<std::int64_t>(bytes.size());
    }
    const bool written = !path.empty() && WriteFileAtomically(path, bytes);
    if (!written) {
        std::lock_guard lock(mutex_);
        fileBytes_ = -1;
    }
    return written;
}

void TRuleLog::Clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    lines_.clear();
    lengths_.clear();
    totalLength_ = 0;
    fileBytes_ = -1;
}

std::vector<TRuleLogLine> TRuleLog::Lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::size_t TRuleLog::Count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::string TRuleLog::FormatLine(const TRuleLogLine& line) {
    std::string out = "[" + line.DateTime + "]";
    for (char c : line.Title) {
        out += c;
        if (c == '>')
            out += '>';
    }
    out += '>';
    out += line.Text;
    out += "\r\n";
    return out;
}

bool TRuleLog::ParseLine(std::string_view text, TRuleLogLine& line) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos)
        return false;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos)
        return false;
    line.DateTime = std::string(text.substr(open + 1, close - open - 1));
    line.Title.clear();
    line.Text.clear();
    std::size_t i = close + 1;
    while (i < text.size()) {
        if (text[i] == '>') {
            if (i + 1 < text.size() && text[i + 1] == '>') {
                line.Title += '>';
                i += 2;
                continue;
            }
            line.Text = std::string(text.substr(i + 1));
            return true;
        }
        line.Title += text[i++];
    }
    return true;
}

void TRuleLog::TrimToLimit() {
    // Drop the oldest line while the newer lines alone already reach the limit.
    while (lines_.size() > 1 && totalLength_ - lengths_.front() >= sizeLimit_) {
        totalLength_ -= lengths_.front();
        lines_.pop_front();
        lengths_.pop_front();
    }
}

std::string TRuleLog::FileTextLocked() const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(totalLength_));
    for (const auto& line : lines_)
        bytes += FormatLine(line);
    return bytes;
}
