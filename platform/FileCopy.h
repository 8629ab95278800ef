// Crash-safe file copies: a copy appears under its final name only when it is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

// A set of folders whose entries (renames, new names) still have to reach the disk. A mover
// collects the folders of its copies and flushes them once before it deletes the inputs.
class TFolderSync {
  public:
    void Add(std::string_view folder);
    // fsyncs every collected folder once and forgets them; false (reason in error) when one
    // could not be flushed. All folders are tried either way.
    [[nodiscard]] bool Flush(std::string* error = nullptr);
    bool Empty() const { return folders_.empty(); }

  private:
    std::set<std::string> folders_;
};

struct TCopyOptions {
    // Fail when the target exists, decided atomically at the moment the copy is published.
    bool FailIfExists = false;
    // When set, the target's folder is added here instead of being flushed at once.
    TFolderSync* Folders = nullptr;
    // Called after each chunk with the bytes copied so far (for stop checks and tests).
    std::function<void(std::int64_t copied)> Progress;
};

// Copies a regular file. The bytes go to an unnamed (or, where the file system cannot make
// unnamed files, a hidden temporary) file in the target's folder, by reflink, copy_file_range
// or a read/write loop; the copy gets the source's permission bits and times, is flushed to
// disk and then linked or renamed onto the target. A kill at any moment leaves the source and
// any old target untouched and never a partial file under the target's name.
// Overwriting refuses a read-only (no owner write bit) or non-regular existing target.
// On failure returns false and, when error is given, a readable reason. Any thread.
[[nodiscard]] bool CopyFileSafely(std::string_view source, std::string_view target,
                                  const TCopyOptions& options = {}, std::string* error = nullptr);

// Off makes copies use named hidden temporary files even where unnamed ones work (tests of
// that path). Not for use while copies run.
void UseUnnamedTempFiles(bool on);

// The folder part of a path, with trailing "/" ("./" for a bare name).
std::string FolderOfPath(std::string_view path);
