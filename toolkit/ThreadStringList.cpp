/*
 * Implements the locked line list. Each member holds the recursive mutex for its own duration,
 * while LockList and UnlockList hold it across several steps. LoadFromFile reads and splits the
 * file outside the lock and swaps the lines in only on success. SaveToFile writes the text built
 * by Text().
 */
#include "toolkit/ThreadStringList.h"

#include "platform/AtomicFile.h"

// Returns with the mutex still held. Each call must be matched by UnlockList on the same thread,
// or every other operation blocks, and the reference is only meant for use in between.
std::vector<std::string>& TThreadStringList::LockList() {
    mutex_.lock();
    return lines_;
}

void TThreadStringList::UnlockList() {
    mutex_.unlock();
}

void TThreadStringList::Insert(int index, std::string_view text) {
    std::lock_guard lock(mutex_);
    // A negative index inserts at the front, and one beyond the end appends: 99 on three lines
    // appends.
    const auto at =
        index < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(index), lines_.size());
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(text));
}

void TThreadStringList::Delete(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        return;
    lines_.erase(lines_.begin() + index);
}

void TThreadStringList::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

int TThreadStringList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lines_.size());
}

std::string TThreadStringList::Get(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        return {};
    return lines_[static_cast<std::size_t>(index)];
}

std::string TThreadStringList::Text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> TThreadStringList::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

TResult<> TThreadStringList::LoadFromFile(std::string_view path) {
    std::string bytes;
    if (TResult<> read = ReadWholeFile(path, bytes); !read)
        return read;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\r\nb\rc\n" gives "a", "b", "c". A final break adds no empty line, and "\n\n" gives two
    // empty lines.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.emplace_back(bytes, start, i - start);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.emplace_back(bytes, start);
    std::lock_guard lock(mutex_);
    lines_ = std::move(lines);
    return {};
}

TResult<> TThreadStringList::SaveToFile(std::string_view path) const {
    // Text() releases the lock before the write begins.
    return WriteWholeFile(path, Text(), 0600);
}
