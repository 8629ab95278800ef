/*
 * Builds a pre-order list of a rule's accepted sub-directories and can remove empty ones on the
 * way. ScanDir opens the root, packs its unchanged arguments into a TScan, and hands it to
 * ScanFolder, which recurses. For each level, ScanFolder sorts the real sub-folder names, checks
 * the masks, and opens the sub-folder from its parent's descriptor. It then checks the date
 * filters, may remove the folder, and otherwise lists it and descends. DirSizeEmpty shares the
 * same emptiness test through FolderEmpty.
 */
#include "toolkit/DirScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/DirStream.h"
#include "platform/FolderHandle.h"
#include "platform/FileDate.h"
#include "toolkit/Filters.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

// With O_DIRECTORY and O_NOFOLLOW, opening fails on a link or a non-folder, and ScanFolder then
// skips the name.
constexpr int kSubFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Real sub-directories of the folder open in fd (no symbolic links), names beginning with "."
// left out.
std::vector<std::string> SubDirNames(int fd) {
    std::vector<std::string> names;
    TDirStream dir = TDirStream::Of(fd);
    while (const dirent* entry = dir.Next()) {
        // This skips "." and "..", as well as every hidden name.
        if (entry->d_name[0] == '.')
            continue;
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems report DT_UNKNOWN, so the type is read without following a link; a
        // link to a folder therefore never counts as a folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isDir = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(info.st_mode);
        }
        if (isDir)
            names.emplace_back(entry->d_name);
    }
    // Siblings are ordered by byte value, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the folder open in fd holds no entry whose name does not begin with ".".
bool FolderEmpty(std::string_view prefix, bool debug, int fd) {
    TDirStream dir = TDirStream::Of(fd);
    while (const dirent* entry = dir.Next()) {
        if (entry->d_name[0] == '.')
            continue;
        // The first visible entry decides the answer, so reading stops there.
        Trace(debug, std::string(prefix) + "DirSizeEmpty found: " + entry->d_name);
        return false;
    }
    return true;
}

bool AnySwitch(const TScanDateFilter& filter) {
    return filter.Older || filter.Younger;
}

bool PassesDateFilter(const TScanDateFilter& f, std::int32_t date) {
    return CheckDateFilter(f.Older, f.OlderMinutes, f.OlderHours, f.OlderDays, f.Younger,
                           f.YoungerMinutes, f.YoungerHours, f.YoungerDays, date);
}

// Holds references to the caller's arguments; it lives only for the duration of one ScanDir call.
struct TScan {
    std::string_view prefix;
    bool debug;
    std::vector<std::string>& dirList;
    bool delEmptyFolders;
    const TFileMasksPtr& includeMasks;
    const TFileMasksPtr& excludeMasks;
    const TScanDateFilter& includeDates;
    const TScanDateFilter& excludeDates;
};

// One folder (open in fd; folder is its path ending in "/") and everything below it. Each
// sub-folder is opened from its parent's descriptor without following a link, so a folder
// swapped for a link meanwhile is never entered. Paths below the root are built from names
// read from disk and are never normalised again: a "\" in a name is part of it.
void ScanFolder(const TScan& scan, int fd, const std::string& folder) {
    const bool debug = scan.debug;
    const std::string head(scan.prefix);
    Trace(debug, head + "ScanDir, Searching for SubDirs in: " + folder);
    for (const std::string& name : SubDirNames(fd)) {
        const std::string path = folder + name;
        Trace(debug, head + "ScanDir, Found SubDir: " + path);
        if (!CheckDirMasks(head + "ScanDir ", debug, name, scan.excludeMasks, scan.includeMasks))
            continue;
        const TUniqueFd sub(::openat(fd, name.c_str(), kSubFolderFlags));
        if (!sub)
            continue;  // gone, or no longer a folder
        bool passed = true;
        // The folder is stat'ed only when at least one date filter is switched on.
        if (AnySwitch(scan.includeDates) || AnySwitch(scan.excludeDates)) {
            struct stat info {};
            const std::int32_t date =
                ::fstat(sub.Get(), &info) == 0 ? PackFileDate(info.st_mtime) : -1;
            if (AnySwitch(scan.includeDates)) {
                Trace(debug, head + "ScanDir, Check Directory Date Include Filter");
                passed = PassesDateFilter(scan.includeDates, date);
            }
            // The exclude filter runs only after the include filter has passed; a folder matching
            // both is rejected.
            if (passed && AnySwitch(scan.excludeDates)) {
                Trace(debug, head + "ScanDir, Check Directory Date Exclude Filter");
                passed = !PassesDateFilter(scan.excludeDates, date);
            }
        }
        if (!passed)
            continue;
        if (scan.delEmptyFolders) {
            // Hidden entries are ignored here, so a folder holding only ".keep" counts as empty,
            // but the removal then fails and the folder is listed and scanned as usual.
            if (FolderEmpty(scan.prefix, debug, sub.Get())) {
                Trace(debug, head + "ScanDir, RemoveDir: " + path);
                if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) {
                    Trace(debug, head + "ScanDir, RemoveDir : " + path + " successful");
                    // A removed folder is neither listed nor entered.
                    continue;
                }
                Trace(debug, head + "ScanDir, RemoveDir: " + path + " error");
            } else {
                Trace(debug, head + "ScanDir, RemoveDir: " + path + " Not Empty");
            }
        }
        // Listing before descending is what gives the pre-order.
        scan.dirList.push_back(path);
        // sub stays open through the whole recursion, so each level of depth holds one descriptor
        // until its loop iteration ends.
        ScanFolder(scan, sub.Get(), path + "/");
    }
}

}  // namespace

void ScanDir(std::string_view prefix, bool debug, std::string_view directory,
             std::vector<std::string>& dirList, bool delEmptyFolders,
             const TFileMasksPtr& includeMasks, const TFileMasksPtr& excludeMasks,
             const TScanDateFilter& includeDates, const TScanDateFilter& excludeDates) {
    // If the root cannot be opened, nothing is appended to dirList.
    const std::string folder = LocalDir(directory);
    const TResult<TFolderPtr> root = OpenFolder(folder);
    if (!root)
        return;
    ScanDir(prefix, debug, *root.Value(), dirList, delEmptyFolders, includeMasks, excludeMasks,
            includeDates, excludeDates);
}

void ScanDir(std::string_view prefix, bool debug, const TFolderHandle& root,
             std::vector<std::string>& dirList, bool delEmptyFolders,
             const TFileMasksPtr& includeMasks, const TFileMasksPtr& excludeMasks,
             const TScanDateFilter& includeDates, const TScanDateFilter& excludeDates) {
    const TScan scan{prefix,       debug,        dirList,      delEmptyFolders,
                     includeMasks, excludeMasks, includeDates, excludeDates};
    ScanFolder(scan, root.Fd(), root.Path());
}

bool DirSizeEmpty(std::string_view prefix, bool debug, std::string_view directory) {
    std::string path(directory);
    // For example, "/data/in/" becomes "/data/in", so O_NOFOLLOW applies to the last component; a
    // lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();  // a trailing "/" would follow a link
    const TUniqueFd fd(::open(path.c_str(), kSubFolderFlags));
    // A directory that cannot be opened counts as empty.
    return !fd || FolderEmpty(prefix, debug, fd.Get());
}
