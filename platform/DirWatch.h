// Folder trees watched through one inotify instance: which tree saw a file arrive.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/UniqueFd.h"

// Each tree is added under a tag chosen by the caller (several trees may share a folder).
// A file counts as arrived when its writer closed it after writing, or when it was moved or
// renamed into a watched folder. Recursive trees get every sub-folder watched, also those
// made or moved in later. Not thread-safe: one owner thread reads and adds.
class TDirWatch {
  public:
    struct TArrival {
        int Tag = 0;
        std::string Path;  // folder + "/" + name
    };
    struct TEvents {
        std::vector<TArrival> Files;
        // Tags that got a new sub-folder: files written there before its watch are unseen.
        std::vector<int> NewFolders;
        // Tags whose root folder went away (deleted or moved): their watch has ended.
        std::vector<int> LostRoots;
        // The kernel's queue overflowed: events were lost for every tree.
        bool Overflow = false;
        // "folder: reason" for each sub-folder that could not be watched.
        std::vector<std::string> Failures;
    };

    TDirWatch();
    bool Ok() const { return fd_.IsOpen(); }
    // Why the instance could not be made (empty when Ok).
    const std::string& InitError() const { return initError_; }
    // For poll(); readable when events wait.
    int Fd() const { return fd_.Get(); }

    // Watches folder for tag; with recursive, its sub-folders too (symbolic links are not
    // followed). False with error when the folder's own watch cannot be added; sub-folders
    // that fail are added to failures and the rest are watched.
    bool Add(int tag, const std::string& folder, bool recursive, std::string& error,
             std::vector<std::string>& failures);
    // True while the root folder added for tag keeps its watch.
    bool Watching(int tag) const;
    // Ends every watch; Fd stays the same.
    void Clear();

    // Everything queued, without waiting.
    TEvents Read();

    std::size_t WatchCount() const { return byWd_.size(); }

  private:
    struct TUser {
        int Tag = 0;
        bool Recursive = false;
        bool Root = false;
    };
    struct TWatched {
        std::string Path;
        std::vector<TUser> Users;
    };
    // Adds one folder's watch for user; -1 with error on failure.
    int AddOne(const std::string& folder, const TUser& user, std::string& error);
    // Adds folder's sub-folders for a recursive user.
    void AddSubFolders(const std::string& folder, int tag, std::vector<std::string>& failures);
    void OnEvent(int wd, unsigned mask, const std::string& name, TEvents& events);

    TUniqueFd fd_;
    std::string initError_;
    std::unordered_map<int, TWatched> byWd_;
    std::unordered_map<int, int> rootOf_;  // tag -> wd of its root
};
