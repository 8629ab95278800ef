// Files the host saw closed after writing (or moved in) in a watched input folder.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// Lets a stabilising rule take such a file at once instead of at its second pass. The host
// notes a file with its size then; the pass takes it only while the size is unchanged.
// Entries a pass had the chance to see are dropped at its end, so names never delivered
// (filtered out, deleted) do not pile up. Any thread.
class TClosedFiles {
  public:
    static constexpr std::size_t kMaxEntries = 100000;

    void Note(std::string_view path, std::int64_t size);
    // True, and forgotten, when path was noted with this size.
    bool Take(std::string_view folder, std::string_view name, std::int64_t size);
    // The mark of the newest entry; ForgetUpTo(mark) drops it and every older one.
    std::uint64_t Mark() const;
    void ForgetUpTo(std::uint64_t mark);
    std::size_t Size() const;

  private:
    struct TEntry {
        std::int64_t Size = 0;
        std::uint64_t Stamp = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, TEntry, std::less<>> entries_;
    std::uint64_t stamp_ = 0;
};
