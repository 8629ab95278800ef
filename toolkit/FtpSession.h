// Small operations shared by the FTP input and output: connection check, folder change and
// creation, sub-folder walk, existence test, quit, the location text and checksum support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FtpClient.h"
#include "toolkit/Masks.h"

// Each routine traces its steps after prefix when debug is on; none fails loudly: a server
// error is traced and turns into false (or no items).

// Whether the session is connected, after a connect attempt when reconnect is true.
[[nodiscard]] bool CheckFtpConnected(std::string_view prefix, bool debug, TFtpClient& session,
                                     bool reconnect);
// True when the session's current folder is now directory (compared ignoring case). The
// directory is an absolute server path used as it is (a trailing "/" aside): it holds names from
// listings and from disk, so it is neither trimmed nor are "\" turned into "/". A folder the
// user typed is made a server path first (FtpConfiguredDir).
[[nodiscard]] bool FtpChangeDir(std::string_view prefix, bool debug, TFtpClient& session,
                                std::string_view directory);
// Makes the missing levels of root + "/" + subPath; true when the last level was entered.
// rootDir is the folder the user typed; subPath is "/"-separated levels made from names, each
// used exactly. Nothing is sent when a level could lead out of the root (FtpSubPathInside).
[[nodiscard]] bool FtpMakeDir(std::string_view prefix, bool debug, TFtpClient& session,
                              std::string_view rootDir, std::string_view subPath);

// A folder the user typed as a server path: trimmed, "\" turned into "/", rooted, without
// trailing "/" ("/" for the server's root).
std::string FtpConfiguredDir(std::string_view directory);
// True when name can be one level below a folder on any server: not empty, no "/", not "."
// or "..", and no ".." step for a server that also takes "\" as a separator.
[[nodiscard]] bool IsOneRemoteLevel(std::string_view name);
// True when every level of the "/"-separated subPath is one remote level (an empty subPath
// is the folder itself).
[[nodiscard]] bool FtpSubPathInside(std::string_view subPath);

// Bounds of a sub-folder walk: a server whose every folder lists a sub-folder (a link loop,
// or a hostile server) must not keep a pass busy for ever.
inline constexpr std::size_t kFtpWalkMaxDepth = 64;       // levels below the start folder
inline constexpr std::size_t kFtpWalkMaxFolders = 10000;  // sub-folders found in one walk
struct TFtpWalkLimits {
    std::function<bool()> Stop;  // asked before each folder; true ends the walk
    std::size_t MaxDepth = kFtpWalkMaxDepth;
    std::size_t MaxFolders = kFtpWalkMaxFolders;
};
enum class TFtpWalkEnd { Complete, Repeated, TooDeep, TooMany, Stopped };
// How a walk ended: the first cut and the folder where it happened.
struct TFtpWalkResult {
    TFtpWalkEnd End = TFtpWalkEnd::Complete;
    std::string Folder;
};
// Words for a cut ("more than 64 levels below the folder"); empty for Complete.
std::string FtpWalkEndText(TFtpWalkEnd end, const TFtpWalkLimits& limits = {});
// Appends the sub-folders of directory that the masks accept, recursively. A folder already in
// the list (by its server path) is not entered again; a folder deeper than MaxDepth is not
// entered; the walk ends after MaxFolders folders or when Stop says so.
TFtpWalkResult FtpScanDir(std::string_view prefix, bool debug, TFtpClient& session,
                          std::string_view directory, std::vector<std::string>& dirList,
                          const TFileMasksPtr& include, const TFileMasksPtr& exclude,
                          const TFtpWalkLimits& limits = {});
// True when SIZE of fileName (in the current folder) reports more than 0 bytes; directory is
// shown in the trace only.
[[nodiscard]] bool FtpFileExist(std::string_view prefix, bool debug, TFtpClient& session,
                                std::string_view fileName, std::string_view directory);
// Ends the session; error is empty on success, else prefix + "Quit Exception Error " + reason.
void FtpQuit(std::string_view prefix, bool debug, TFtpClient& session, std::string& error);

// The parts of a location "[FTP]user:password@host:port/directory", or of the same after
// "[FTPS]" (explicit TLS). Never fails.
struct TFtpLocation {
    std::string User;
    std::string Password;
    std::string Host;
    std::uint16_t Port = 21;
    std::string Directory;  // as stored, without the "/" that separates it from the server
    bool Tls = false;       // "[FTPS]"
};
// True for text that starts with "[FTP]" or "[FTPS]", in any letter case.
bool IsFtpLocation(std::string_view text);
TFtpLocation ParseFtpLocation(std::string_view location);
// The location as shown in logs and traces: the password replaced by "****". Text that is not
// an FTP location comes back unchanged.
std::string MaskFtpLocation(std::string_view location);
// The fingerprint stored for host:port in a list "host[:port]=fingerprint;..." (port 21 when
// absent, hosts compared ignoring case); empty when none is stored.
std::string FtpTlsFingerprintFor(std::string_view list, std::string_view host,
                                 std::uint16_t port);
// Points settings at the location: server, account, and for "[FTPS]" TLS with the fingerprint
// the list stores for that server (none for "[FTP]").
void ApplyFtpLocation(TFtpSettings& settings, const TFtpLocation& location,
                      std::string_view fingerprints);

// The session is connected and the server lists XSHA1, XMD5 or XCRC among its features.
[[nodiscard]] bool FtpSupportsVerification(TFtpClient& session);
// The server-side checksum of remoteName by an X* command (XSHA1, XMD5, XCRC), upper-case;
// empty when the server does not offer the command or does not answer 250.
std::string FtpChecksum(std::string_view command, std::string_view remoteName,
                        TFtpClient& session);
// The checksum in a 250 reply's last line: the text after its first blank, upper-cased.
std::string ChecksumFromReplyLine(std::string_view line);
