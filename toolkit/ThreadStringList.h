// A string list guarded by its own lock: a rule's run-time log, newest line first.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// Every operation takes the lock for itself. Out-of-range indexes are harmless (readers that
// call Count and then Get may race a trimming writer): Get gives "", Delete does nothing,
// Insert clamps to the ends. The lock is recursive, so a holder of LockList may call the
// other operations.
class TThreadStringList {
  public:
    TThreadStringList() = default;
    TThreadStringList(const TThreadStringList&) = delete;
    TThreadStringList& operator=(const TThreadStringList&) = delete;

    // Takes the lock and returns the guarded list; the caller must call UnlockList.
    // TListLock (platform/ListLock.h) pairs the two for a scope.
    std::vector<std::string>& LockList();
    void UnlockList();

    void Insert(int index, std::string_view text);
    void Delete(int index);
    void Clear();
    int Count() const;
    std::string Get(int index) const;
    // All lines, each followed by CR LF.
    std::string Text() const;
    // A copy of all lines.
    std::vector<std::string> Lines() const;
    // Replaces the lines by those of a text file (CR LF, LF or CR breaks). On failure the
    // lines stay as they were.
    [[nodiscard]] TResult<> LoadFromFile(std::string_view path);
    // Writes Text() to the file, replacing it atomically (mode 0600).
    [[nodiscard]] TResult<> SaveToFile(std::string_view path) const;

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<std::string> lines_;
};
