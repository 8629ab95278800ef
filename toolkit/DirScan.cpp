#include "toolkit/DirScan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/DirStream.h"
#include "platform/FileDate.h"
#include "toolkit/Filters.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

// Lists folder; followLink: the folder may itself be a symbolic link (only the configured
// root may).
TDirStream OpenFolder(const std::string& folder, bool followLink) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();  // a trailing "/" would follow a link
    return TDirStream(TUniqueFd(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW))));
}

// Real sub-directories of folder (no symbolic links), names beginning with "." left out.
std::vector<std::string> SubDirNames(const std::string& folder, bool root) {
    std::vector<std::string> names;
    TDirStream dir = OpenFolder(folder, root);
    while (const dirent* entry = dir.Next()) {
        if (entry->d_name[0] == '.')
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isDir = ::lstat((folder + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isDir)
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool AnySwitch(const TScanDateFilter& filter) {
    return filter.Older || filter.Younger;
}

bool PassesDateFilter(const TScanDateFilter& f, std::int32_t date) {
    return CheckDateFilter(f.Older, f.OlderMinutes, f.OlderHours, f.OlderDays, f.Younger,
                           f.YoungerMinutes, f.YoungerHours, f.YoungerDays, date);
}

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

// One folder (ending in "/") and everything below it. Paths below the root are built from
// names read from disk and are never normalised again: a "\" in a name is part of it.
void ScanFolder(const TScan& scan, const std::string& folder, bool root) {
    const bool debug = scan.debug;
    const std::string head(scan.prefix);
    Trace(debug, head + "ScanDir, Searching for SubDirs in: " + folder);
    for (const std::string& name : SubDirNames(folder, root)) {
        const std::string path = folder + name;
        Trace(debug, head + "ScanDir, Found SubDir: " + path);
        if (!CheckDirMasks(head + "ScanDir ", debug, name, scan.excludeMasks, scan.includeMasks))
            continue;
        const std::int32_t date = FileAge(path);
        bool passed = true;
        if (AnySwitch(scan.includeDates)) {
            Trace(debug, head + "ScanDir, Check Directory Date Include Filter");
            passed = PassesDateFilter(scan.includeDates, date);
        }
        if (passed && AnySwitch(scan.excludeDates)) {
            Trace(debug, head + "ScanDir, Check Directory Date Exclude Filter");
            passed = !PassesDateFilter(scan.excludeDates, date);
        }
        if (!passed)
            continue;
        if (scan.delEmptyFolders) {
            if (DirSizeEmpty(scan.prefix, debug, path)) {
                Trace(debug, head + "ScanDir, RemoveDir: " + path);
                if (::rmdir(path.c_str()) == 0) {
                    Trace(debug, head + "ScanDir, RemoveDir : " + path + " successful");
                    continue;
                }
                Trace(debug, head + "ScanDir, RemoveDir: " + path + " error");
            } else {
                Trace(debug, head + "ScanDir, RemoveDir: " + path + " Not Empty");
            }
        }
        scan.dirList.push_back(path);
        ScanFolder(scan, path + "/", false);
    }
}

}  // namespace

void ScanDir(std::string_view prefix, bool debug, std::string_view directory,
             std::vector<std::string>& dirList, bool delEmptyFolders,
             const TFileMasksPtr& includeMasks, const TFileMasksPtr& excludeMasks,
             const TScanDateFilter& includeDates, const TScanDateFilter& excludeDates) {
    const TScan scan{prefix,       debug,        dirList,      delEmptyFolders,
                     includeMasks, excludeMasks, includeDates, excludeDates};
    ScanFolder(scan, LocalDir(directory), true);
}

bool DirSizeEmpty(std::string_view prefix, bool debug, std::string_view directory) {
    TDirStream dir = OpenFolder(std::string(directory), false);
    while (const dirent* entry = dir.Next()) {
        if (entry->d_name[0] == '.')
            continue;
        Trace(debug, std::string(prefix) + "DirSizeEmpty found: " + entry->d_name);
        return false;
    }
    return true;
}
