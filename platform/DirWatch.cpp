/*
 * Watches folder trees with inotify and turns the kernel's events into per-tag results. Each watch
 * descriptor maps in byWd_ to its path and the users (tags) that asked for it, and rootOf_ maps
 * each tag to its root's descriptor. Add registers a root and, when recursive, every subfolder.
 * Read drains the non-blocking descriptor and passes each event to OnEvent. OnEvent watches new
 * folders, reports files written or moved in, and reports roots whose watch ended. Clear drops
 * every watch but keeps the descriptor.
 */
#include "platform/DirWatch.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// IN_ONLYDIR refuses watches on anything but folders. IN_EXCL_UNLINK suppresses events for entries
// already unlinked.
constexpr std::uint32_t kMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// A lone "/" is kept so the root folder stays valid, while "/data//" becomes "/data".
std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a double slash below the root folder: "/" and "x" give "/x".
    return folder == "/" ? folder + name : folder + "/" + name;
}

}  // namespace

// A failed inotify_init1 is kept as text in initError_, which Add returns as its error.
TDirWatch::TDirWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_)
        initError_ = std::strerror(errno);
}

int TDirWatch::AddOne(const std::string& folder, const TUser& user, std::string& error) {
    // Only a configured root may be a symbolic link to its folder.
    const std::uint32_t mask =
        kMask | (user.Root ? 0u : static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    // A folder already watched gets its existing descriptor back, so entries merge by descriptor
    // below.
    const int wd = inotify_add_watch(fd_.Get(), folder.c_str(), mask);
    if (wd < 0) {
        error = errno == ENOSPC ? "too many watches (fs.inotify.max_user_watches)"
                                : std::strerror(errno);
        return -1;
    }
    TWatched& watched = byWd_[wd];
    watched.Path = folder;
    // The same tag reaching one folder twice is kept once, with its Recursive and Root flags ORed
    // together. Different tags share the entry.
    const auto same = std::find_if(watched.Users.begin(), watched.Users.end(),
                                   [&](const TUser& u) { return u.Tag == user.Tag; });
    if (same == watched.Users.end()) {
        watched.Users.push_back(user);
    } else {
        same->Recursive = same->Recursive || user.Recursive;
        same->Root = same->Root || user.Root;
    }
    return wd;
}

void TDirWatch::AddSubFolders(const std::string& folder, int tag,
                              std::vector<std::string>& failures) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Folders denied by permission are skipped. Any other error stops the walk of this tree and is
    // recorded in failures.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        failures.push_back(folder + ": " + ec.message());
        return;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            failures.push_back(folder + ": " + ec.message());
            return;
        }
        std::error_code typeError;
        // Symbolic links to folders are neither watched nor walked.
        if (!it->is_directory(typeError) || it->is_symlink(typeError))
            continue;
        std::string error;
        const std::string path = it->path().string();
        if (AddOne(path, {tag, true, false}, error) < 0) {
            failures.push_back(path + ": " + error);
            // A folder that cannot be watched is not descended into.
            it.disable_recursion_pending();
        }
    }
}

bool TDirWatch::Add(int tag, const std::string& folder, bool recursive, std::string& error,
                    std::vector<std::string>& failures) {
    if (!Ok()) {
        error = initError_;
        return false;
    }
    const std::string root = WithoutTrailingSlash(folder);
    const int wd = AddOne(root, {tag, recursive, true}, error);
    if (wd < 0)
        return false;
    // A later Add with the same tag replaces the recorded root descriptor.
    rootOf_[tag] = wd;
    if (recursive)
        AddSubFolders(root, tag, failures);
    return true;
}

bool TDirWatch::Watching(int tag) const {
    const auto root = rootOf_.find(tag);
    // True only while the root's entry exists. An IN_IGNORED for that watch erases it.
    return root != rootOf_.end() && byWd_.contains(root->second);
}

void TDirWatch::Clear() {
    // The descriptor stays: owners keep it in their poll sets. Events still queued for the
    // removed watches find no entry and are dropped.
    for (const auto& [wd, watched] : byWd_)
        inotify_rm_watch(fd_.Get(), wd);
    byWd_.clear();
    rootOf_.clear();
}

void TDirWatch::OnEvent(int wd, unsigned mask, const std::string& name, TEvents& events) {
    const auto found = byWd_.find(wd);
    if (found == byWd_.end())
        return;
    // Copied: adding sub-folders below may rehash the map.
    const TWatched watched = found->second;
    // IN_IGNORED ends a watch. Every tag whose recorded root was this descriptor is reported lost.
    if (mask & IN_IGNORED) {
        byWd_.erase(found);
        for (const TUser& user : watched.Users)
            if (user.Root && rootOf_.contains(user.Tag) && rootOf_[user.Tag] == wd)
                events.LostRoots.push_back(user.Tag);
        return;
    }
    if (mask & IN_MOVE_SELF) {
        // A moved root no longer is the configured folder; a moved sub-folder is found again
        // under its new name when it stays in the tree.
        bool root = false;
        // If any user has this folder as its root, the whole watch goes, including for tags that
        // watch it only as a subfolder.
        for (const TUser& user : watched.Users)
            root = root || user.Root;
        if (root)
            inotify_rm_watch(fd_.Get(), wd);  // IN_IGNORED follows
        return;
    }
    // Events about the watched folder itself carry no name and go no further.
    if (name.empty())
        return;
    const std::string path = Join(watched.Path, name);
    if (mask & IN_ISDIR) {
        // New folders, created or moved in, are watched for each recursive user along with the
        // subfolders they already hold, then reported in NewFolders.
        if (!(mask & (IN_CREATE | IN_MOVED_TO)))
            return;
        for (const TUser& user : watched.Users) {
            if (!user.Recursive)
                continue;
            std::string error;
            if (AddOne(path, {user.Tag, true, false}, error) < 0) {
                events.Failures.push_back(path + ": " + error);
                continue;
            }
            AddSubFolders(path, user.Tag, events.Failures);
            events.NewFolders.push_back(user.Tag);
        }
        return;
    }
    // Only completed writes and moves-in count as file events. A bare create of a file is ignored.
    if (!(mask & (IN_CLOSE_WRITE | IN_MOVED_TO)))
        return;
    // One entry per tag, so a file under two watched trees is reported twice.
    for (const TUser& user : watched.Users)
        events.Files.push_back({user.Tag, path});
}

TDirWatch::TEvents TDirWatch::Read() {
    TEvents events;
    if (!Ok())
        return events;
    // Aligned so events can be read in place. One read can return many events.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_.Get(), buffer, sizeof buffer);
        if (got <= 0)
            break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is a header plus len name bytes, and at steps over both.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow means events were lost. It is flagged for the owner and not passed to
            // OnEvent.
            if (event->mask & IN_Q_OVERFLOW) {
                events.Overflow = true;
                continue;
            }
            // The name is padded with NULs up to len.
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            OnEvent(event->wd, event->mask, name, events);
        }
    }
    return events;
}
