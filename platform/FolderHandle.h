// Folders held open by descriptor: a configured folder, and folders below it reached without
// following a symbolic link at any level. A local user who can write to a folder may swap a
// sub-folder for a link at any moment; what is reached through a held descriptor stays where
// it was opened.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/UniqueFd.h"

class TFolderHandle {
  public:
    // path: the folder as texts show it, with a trailing "/".
    TFolderHandle(TUniqueFd fd, std::string path);
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    [[nodiscard]] int Fd() const noexcept { return fd_.Get(); }
    // The folder for texts (trailing "/").
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    // A path of the entry name that is resolved through this descriptor, never through the
    // folder's path ("/proc/self/fd/N/name"), for routines that take paths. Where /proc is
    // missing it is the plain path. Valid while the handle lives.
    [[nodiscard]] std::string At(std::string_view name) const { return at_ + std::string(name); }
    // The same for the folder itself, with a trailing "/".
    [[nodiscard]] const std::string& AtFolder() const noexcept { return at_; }

  private:
    TUniqueFd fd_;
    std::string path_;
    std::string at_;
};

using TFolderPtr = std::shared_ptr<const TFolderHandle>;

// Opens a configured folder; links in its own path are the user's choice and are followed.
[[nodiscard]] TResult<TFolderPtr> OpenFolder(std::string_view path);

// Opens relative ("a/b") below parent without following a link at any level and without
// leaving parent. With create, missing levels are made (mode 0777 less the umask). A link or a
// file in the way fails with code ELOOP, ENOTDIR or EXDEV (IsLinkRefusal).
[[nodiscard]] TResult<TFolderPtr> OpenFolderBeneath(const TFolderHandle& parent,
                                                    std::string_view relative, bool create);

// Whether a failure of OpenFolderBeneath means something other than a folder (a link) lies on
// the way.
[[nodiscard]] bool IsLinkRefusal(const TError& error);

// Off makes OpenFolderBeneath open level by level with O_NOFOLLOW as on kernels without
// openat2 (tests of that path). Not for use while folders are opened.
void UseOpenat2(bool on);
