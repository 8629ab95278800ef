/*
 * Keys every noted file by its lexically normalised path under one mutex, so notes from the watch
 * and takes from a pass agree however either spells the folder.
 */
#include "engine/ClosedFiles.h"

#include <filesystem>

namespace {
// The watch and the scan spell folders their own way ("a//b/", "a/b").
std::string Key(std::string_view path) {
    return std::filesystem::path(path).lexically_normal().string();
}
}  // namespace

void TClosedFiles::Note(std::string_view path, std::int64_t size) {
    const std::string key = Key(path);
    std::lock_guard lock(mutex_);
    // Forgetting is always safe: the file then stabilises over two passes.
    if (entries_.size() >= kMaxEntries && !entries_.contains(key))
        entries_.clear();
    entries_[key] = {size, ++stamp_};
}

bool TClosedFiles::Take(std::string_view folder, std::string_view name, std::int64_t size) {
    // For example, folder "a//b/" and name "c" give "a//b//c", which normalises to "a/b/c".
    const std::string key = Key(std::string(folder) + "/" + std::string(name));
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return false;
    // The entry goes even when the size differs, so a file still growing falls back to stabilising
    // over passes.
    const bool same = found->second.Size == size;
    entries_.erase(found);
    return same;
}

std::uint64_t TClosedFiles::Mark() const {
    std::lock_guard lock(mutex_);
    return stamp_;
}

void TClosedFiles::ForgetUpTo(std::uint64_t mark) {
    std::lock_guard lock(mutex_);
    // Entries noted after Mark have higher stamps and stay.
    std::erase_if(entries_, [mark](const auto& entry) { return entry.second.Stamp <= mark; });
}

std::size_t TClosedFiles::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
