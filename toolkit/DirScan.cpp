#include "toolkit/DirScan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FileDate.h"
#include "toolkit/Filters.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

class TDirHandle {
  public:
    explicit TDirHandle(const std::string& folder) : dir_(::opendir(folder.c_str())) {}
    ~TDirHandle() {
        if (dir_ != nullptr)
            ::closedir(dir_);
    }
    TDirHandle(const TDirHandle&) = delete;
    TDirHandle& operator=(const TDirHandle&) = delete;
    const dirent* Next() { return dir_ != nullptr ? ::readdir(dir_) : nullptr; }

  private:
    DIR* dir_;
};

// Real sub-directories of folder (no symbolic links), names beginning with "." left out.
std::vector<std::string> SubDirNames(const std::string& folder) {
    std::vector<std::string> names;
    TDirHandle dir(folder);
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

}  // namespace

void ScanDir(std::string_view prefix, bool debug, std::string_view directory,
             std::vector<std::string>& dirList, bool delEmptyFolders,
             const TFileMasksPtr& includeMasks, const TFileMasksPtr& excludeMasks,
             const TScanDateFilter& includeDates, const TScanDateFilter& excludeDates) {
    const std::string head(prefix);
    const std::string folder = LocalDir(directory);
    Trace(debug, head + "ScanDir, Searching for SubDirs in: " + folder);
    for (const std::string& name : SubDirNames(folder)) {
        const std::string path = folder + name;
        Trace(debug, head + "ScanDir, Found SubDir: " + path);
        if (!CheckDirMasks(head + "ScanDir ", debug, name, excludeMasks, includeMasks))
            continue;
        const std::int32_t date = FileAge(path);
        bool passed = true;
        if (AnySwitch(includeDates)) {
            Trace(debug, head + "ScanDir, Check Directory Date Include Filter");
            passed = PassesDateFilter(includeDates, date);
        }
        if (passed && AnySwitch(excludeDates)) {
            Trace(debug, head + "ScanDir, Check Directory Date Exclude Filter");
            passed = !PassesDateFilter(excludeDates, date);
        }
        if (!passed)
            continue;
        if (delEmptyFolders) {
            if (DirSizeEmpty(prefix, debug, path)) {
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
        dirList.push_back(path);
        ScanDir(prefix, debug, path, dirList, delEmptyFolders, includeMasks, excludeMasks,
                includeDates, excludeDates);
    }
}

bool DirSizeEmpty(std::string_view prefix, bool debug, std::string_view directory) {
    TDirHandle dir(LocalDir(directory));
    while (const dirent* entry = dir.Next()) {
        if (entry->d_name[0] == '.')
            continue;
        Trace(debug, std::string(prefix) + "DirSizeEmpty found: " + entry->d_name);
        return false;
    }
    return true;
}
