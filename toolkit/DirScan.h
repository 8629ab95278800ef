// Collecting a rule's input sub-directories, and removing empty ones on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Masks.h"

class TFolderHandle;

// The eight values of a directory date filter, as CheckDateFilter takes them.
struct TScanDateFilter {
    bool Older = false;
    std::int32_t OlderMinutes = 0;
    std::int32_t OlderHours = 0;
    std::int32_t OlderDays = 0;
    bool Younger = false;
    std::int32_t YoungerMinutes = 0;
    std::int32_t YoungerHours = 0;
    std::int32_t YoungerDays = 0;
};

// Appends the accepted sub-directories of directory to dirList, recursively and in pre-order
// (full paths without a trailing "/"; siblings by name). A sub-directory is accepted when its
// bare name passes the masks and its own last-write date passes the date filters; a rejected
// one hides its whole sub-tree. Names beginning with "." and symbolic links are never entered.
// With delEmptyFolders an accepted empty sub-directory is removed instead of listed.
// directory is the configured root ("\" read as "/"); every name found below it is one path
// component, whatever it holds.
void ScanDir(std::string_view prefix, bool debug, std::string_view directory,
             std::vector<std::string>& dirList, bool delEmptyFolders,
             const TFileMasksPtr& includeMasks, const TFileMasksPtr& excludeMasks,
             const TScanDateFilter& includeDates, const TScanDateFilter& excludeDates);

// The same below a folder the caller opened: each level is opened from its parent's
// descriptor without following a link, so a sub-folder swapped for a link is never entered;
// paths in dirList begin with root.Path().
void ScanDir(std::string_view prefix, bool debug, const TFolderHandle& root,
             std::vector<std::string>& dirList, bool delEmptyFolders,
             const TFileMasksPtr& includeMasks, const TFileMasksPtr& excludeMasks,
             const TScanDateFilter& includeDates, const TScanDateFilter& excludeDates);

// True when the directory holds no entry whose name does not begin with "." (a directory
// that cannot be read counts as empty). The path is taken as it is.
[[nodiscard]] bool DirSizeEmpty(std::string_view prefix, bool debug, std::string_view directory);
