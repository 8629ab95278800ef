// Crash-safe file copies: a copy appears under its final name only when it is complete.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Result.h"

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

// What tells one version of a file from another: the file itself (device, inode), its size
// and its last-write time to the nanosecond.
struct TFileState {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::int64_t Size = 0;
    struct timespec Modified {};

    bool operator==(const TFileState& other) const;
};

// The state of what path names (symbolic links followed); false when it cannot be read.
[[nodiscard]] bool ReadFileState(std::string_view path, TFileState& state);
[[nodiscard]] bool ReadFileState(int fd, TFileState& state);
// The state of the entry name in the folder open in dirFd, a link not followed (a link's
// state never equals a file's).
[[nodiscard]] bool ReadFileStateAt(int dirFd, std::string_view name, TFileState& state);
// The state a stat call found.
[[nodiscard]] TFileState FileStateOf(const struct stat& info);

struct TCopyOptions {
    // Fail when the target exists, decided atomically at the moment the copy is published.
    bool FailIfExists = false;
    // When set, the target's folder is added here instead of being flushed at once.
    TFolderSync* Folders = nullptr;
    // Called after each chunk with the bytes copied so far (for stop checks and tests).
    std::function<void(std::int64_t copied)> Progress;
    // The version of the source the caller means; another one found at the open counts as a
    // change. Unset: the version found at the open.
    const TFileState* Expected = nullptr;
    // When set, the copy is left unflushed under a hidden temporary name in the target's
    // folder and that name is stored here instead of publishing it: PublishStagedCopy gives it
    // the target's name once the caller has made a whole batch durable.
    std::string* Staged = nullptr;
    // When set, writes the target's content from the source (read from its start) in place of
    // a plain copy, e.g. encrypting it; false with errno. The target is then a new file of the
    // owner's (mode 0600, times of its writing), not a copy of the source's mode and times.
    std::function<bool(int in, int out)> Transform;
    // The caller found no file under the target's name: a staged copy then skips its own look
    // (its publishing refuses a name taken meanwhile).
    bool TargetAbsent = false;
    // Names the source in errors and to the copy observer when not empty (the source path is
    // then one reached through a folder's descriptor).
    std::string SourceText;
};

enum class TCopyResult {
    Done,
    Failed,
    // The source was replaced, grew, shrank or was written while it was copied.
    SourceChanged,
};

// Copies a regular file. The source is opened once and read only through that descriptor.
// The bytes go to an unnamed (or, where the file system cannot make unnamed files, a hidden
// temporary) file in the target's folder, by reflink, copy_file_range or a read/write loop;
// the copy gets the source's permission bits and times and is flushed to disk. Before it is
// linked or renamed onto the target, the source (the open file and what the path names now)
// must still be the version the copy started from, else an error of kind Changed (code ESTALE):
// nothing was published, and the copy may be tried again later. A kill at any moment leaves
// the source and any old target untouched and never a partial file under the target's name.
// Overwriting refuses a read-only (no owner write bit) or non-regular existing target. Any
// thread.
[[nodiscard]] TResult<> CopyFileSafely(std::string_view source, std::string_view target,
                                       const TCopyOptions& options = {});
// The same as a three-way outcome, with the reason in error when given and its code in errno.
[[nodiscard]] TCopyResult CopyFileChecked(std::string_view source, std::string_view target,
                                          const TCopyOptions& options = {},
                                          std::string* error = nullptr);
// CopyFileChecked from a source the caller opened read-only without following a link in its
// place: source is its path, which must still name that file when the copy is published.
// opened, when given, is the caller's fstat of sourceFd since it was opened (spares a second).
[[nodiscard]] TCopyResult CopyOpenFileChecked(int sourceFd, std::string_view source,
                                              std::string_view target,
                                              const TCopyOptions& options = {},
                                              std::string* error = nullptr,
                                              const struct stat* opened = nullptr);
// Copies the whole content of a file the caller holds open (a private work file), from its
// start whatever the descriptor's offset, in the same crash-safe way. options.Expected is not
// used: the caller owns the file.
[[nodiscard]] bool CopyDescriptorSafely(int sourceFd, std::string_view target,
                                        const TCopyOptions& options = {},
                                        std::string* error = nullptr);

// Renames a staged copy onto target (refusing an existing target atomically when
// failIfExists; never replacing a read-only or non-regular one). The staged file is removed
// when it cannot be published. The caller flushes the folder.
[[nodiscard]] TResult<> PublishStagedCopy(const std::string& staged, const std::string& target,
                                          bool failIfExists);

// Moves source onto target by a rename within one file system, with the checks a copy makes
// on an existing target. Fails with EXDEV when the two lie on different file systems, and with
// kind Changed when source no longer names the version expected (when given) or another file
// was put in its place before the rename (put back). The caller flushes both folders.
[[nodiscard]] TResult<> RenameFileChecked(const std::string& source, const std::string& target,
                                          bool failIfExists, const TFileState* expected);

// Moves source onto target by a rename within one file system when no file of that name
// exists. Fails with kind Changed when source no longer names the version expected (when
// given), else with the rename's code (EEXIST: the name is taken; EXDEV: another file system;
// EINVAL: the file system cannot refuse atomically) and nothing done. The name is looked at
// before the rename and the target after it: what was renamed must be the file looked at (a
// link put in its place meanwhile is put back, kind Changed). The caller flushes both folders.
[[nodiscard]] TResult<> RenameToFreeName(const std::string& source, const std::string& target,
                                         const TFileState* expected);

// Makes what was written into some folders durable at once: one syncfs per file system they
// lie on. A file system is noted before the writes it must cover, so that a write-back error
// of those writes is reported. Not thread-safe.
class TFileSystemSync {
  public:
    TFileSystemSync() = default;
    TFileSystemSync(const TFileSystemSync&) = delete;
    TFileSystemSync& operator=(const TFileSystemSync&) = delete;
    ~TFileSystemSync();
    // False (with errno) when folder cannot be opened.
    bool Add(std::string_view folder);
    // The same for a folder the caller holds open in folderFd; key names it (folders noted
    // under a key are not looked at again).
    bool Add(std::string_view key, int folderFd);
    // Flushes every noted file system; false (reason in error) when one fails. The noted file
    // systems stay noted for a later flush.
    [[nodiscard]] bool Flush(std::string* error = nullptr);
    // Forgets every noted file system.
    void Clear();
    bool Empty() const { return devices_.empty(); }
    void Swap(TFileSystemSync& other) noexcept {
        devices_.swap(other.devices_);
        known_.swap(other.known_);
    }

  private:
    std::vector<std::pair<dev_t, int>> devices_;
    std::set<std::string> known_;  // folders noted already (no second look at them)
};

// A private work file in folder: unnamed where the file system allows it, otherwise made
// under a hidden temporary name and unlinked at once; readable and writable by the owner
// only. Never reachable by a name once this returns. -1 with errno (and a reason in error) on
// failure. The caller closes the descriptor, which removes the file.
[[nodiscard]] int CreateWorkFile(std::string_view folder, std::string* error = nullptr);

// Off makes copies use named hidden temporary files even where unnamed ones work (tests of
// that path). Not for use while copies run.
void UseUnnamedTempFiles(bool on);

// Called by every copy after each chunk with the source path ("" for a descriptor copy) and
// the bytes copied so far; tests use it to change a file while it is copied. Empty removes
// it. Not for use while copies run.
void SetCopyObserver(std::function<void(std::string_view source, std::int64_t copied)> observer);

// The folder part of a path, with trailing "/" ("./" for a bare name).
std::string FolderOfPath(std::string_view path);
