/*
 * Wraps an FTP client session for a file mover: checking and restoring the connection, changing to
 * a folder and confirming it by a second working-folder query, creating nested folders level by
 * level under a configured root, and walking a remote tree depth first within depth, count and
 * stop limits. Client failures come back as TFtpResult values; each routine traces the reason and
 * answers false or empty rather than passing the failure on. Location texts tagged "[FTP]" or
 * "[FTPS]" are parsed into host, port, account and folder, masked for display, and turned into
 * session settings with a TLS fingerprint looked up by host and port. Remote checksums are read
 * through the XSHA1, XMD5 or XCRC extensions.
 */
#include "toolkit/FtpSession.h"

#include <algorithm>
#include <set>

#include "platform/TextCase.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

// The line is built only when debug is on, and Trace is then told true because the check was
// already made here.
void TraceLine(bool debug, std::string_view prefix, std::string_view text) {
    if (!debug) return;
    std::string line(prefix);
    line += text;
    Trace(true, line);
}

// Our client reports errors as results; a failed result is what the routines treat as raised.
std::string Reason(const TFtpResult& result) {
    // A failed result without a message falls back to its code, so a code of 550 with an empty
    // message gives "error 550".
    return Trim(result.Message.empty() ? "error " + std::to_string(result.Code) : result.Message);
}

// The path without trailing "/", and "/" for nothing. Nothing else changes: a trailing blank or
// a "\" belongs to a listed name.
std::string BareTarget(std::string_view directory) {
    while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
    // For example "/a/b//" gives "/a/b", while "///" and "" both give "/".
    return directory.empty() ? "/" : std::string(directory);
}

}  // namespace

// Connect is tried only when reconnect is set, and the answer is the state read again after the
// attempt, so a failed Connect is traced but does not decide the result by itself.
bool CheckFtpConnected(std::string_view prefix, bool debug, TFtpClient& session, bool reconnect) {
    TraceLine(debug, prefix, "CheckFtpConnected, Check Ftp Server Connected");
    bool connected = session.Connected();
    if (!connected && reconnect) {
        TraceLine(debug, prefix, "(CheckFtpConnected, Connecting Ftp Server..");
        if (const TFtpResult result = session.Connect(); !result)
            TraceLine(debug, prefix,
                      "CheckFtpConnected, Connect Exception Error " + Reason(result));
        connected = session.Connected();
    }
    TraceLine(debug, prefix, connected ? "CheckFtpConnected, Ftp Server Connected"
                                       : "CheckFtpConnected, Ftp Server Not Connected");
    return connected;
}

// The current folder is asked first so that no change command is sent when it already matches the
// target under SameText; after a change it is asked again, so a server that accepts the change but
// lands elsewhere yields false.
bool FtpChangeDir(std::string_view prefix, bool debug, TFtpClient& session,
                  std::string_view directory) {
    if (!CheckFtpConnected(prefix, debug, session, false)) return false;
    const auto failed = [&](const TFtpResult& result) {
        TraceLine(debug, prefix, "FtpChangeDir, ChangeDir exception: " + Reason(result));
        return false;
    };
    // The reply's quotes keep the folder exact: a blank at its end is part of a name.
    std::string current;
    if (TFtpResult result = session.PrintWorkingDir(current); !result) return failed(result);
    TraceLine(debug, prefix, "FtpChangeDir, Ftp Current Dir: " + current);
    const std::string target = BareTarget(directory);
    TraceLine(debug, prefix, "FtpChangeDir, Ftp Change Dir: " + target);
    if (SameText(current, target)) {
        TraceLine(debug, prefix, "FtpChangeDir, Changed Dir to: " + target);
        return true;
    }
    TraceLine(debug, prefix, "FtpChangeDir, Change Dir to: " + target);
    if (TFtpResult result = session.ChangeDir(target); !result) return failed(result);
    if (TFtpResult result = session.PrintWorkingDir(current); !result) return failed(result);
    if (!SameText(current, target)) return false;
    TraceLine(debug, prefix, "FtpChangeDir, Changed Dir to: " + current);
    return true;
}

bool FtpMakeDir(std::string_view prefix, bool debug, TFtpClient& session,
                std::string_view rootDir, std::string_view subPath) {
    // A root of "/" is emptied so that appending "/level" gives "/x" rather than "//x".
    std::string root = FtpConfiguredDir(rootDir);
    if (root == "/") root.clear();
    // Levels come from names: only the separators around them go.
    std::string_view restView = subPath;
    while (!restView.empty() && restView.front() == '/') restView.remove_prefix(1);
    while (!restView.empty() && restView.back() == '/') restView.remove_suffix(1);
    std::string rest(restView);
    TraceLine(debug, prefix, "FtpMakeDir, RootDir: " + root);
    TraceLine(debug, prefix, "FtpMakeDir, MakeDir: " + rest);
    // FtpSubPathInside refuses any level such as ".." or "a\..", so the folders made can never
    // climb above the root.
    if (!FtpSubPathInside(rest)) {
        TraceLine(debug, prefix, "FtpMakeDir, " + rest + " lies outside " + root);
        return false;
    }
    if (!FtpChangeDir(prefix, debug, session, root)) return false;
    bool result = false;
    bool first = true;
    // Levels are taken from the front of rest while the previous one succeeded; first lets the
    // opening level run while result is still false. For root "/up" and subPath "/x/y/", rest is
    // "x/y", the first pass tries "/up/x" and the second "/up/x/y".
    while (!rest.empty() && (first || result)) {
        const std::size_t slash = rest.find('/');
        const std::string level = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        root += "/" + level;
        // An empty level comes from a doubled slash such as "a//b" and is skipped; before any
        // level has been tried, an empty level or a lost connection ends the loop with false.
        if (!CheckFtpConnected(prefix, debug, session, false) || level.empty()) {
            if (first) break;  // nothing before the first level succeeded
            continue;
        }
        first = false;
        if (FtpChangeDir(prefix, debug, session, root)) {
            result = true;
            continue;
        }
        TraceLine(debug, prefix, "FtpMakeDir, MakeDir: " + root);
        // The new folder is named relative to the current one, which is the parent reached by the
        // previous change; a failed make is only traced, since the change that follows decides, so
        // a folder made meanwhile by someone else still counts.
        if (TFtpResult made = session.MakeDir(level); !made)
            TraceLine(debug, prefix, "FtpMakeDir, ChangeDir exception: " + Reason(made));
        result = FtpChangeDir(prefix, debug, session, root);
    }
    return result;
}

namespace {

// One walk: the folders already walked, the limits and the first cut.
struct TFtpWalk {
    std::string_view prefix;
    bool debug;
    TFtpClient& session;
    std::vector<std::string>& dirList;
    const TFileMasksPtr& include;
    const TFileMasksPtr& exclude;
    const TFtpWalkLimits& limits;
    std::set<std::string> walked;
    std::size_t found = 0;  // sub-folders put in the list
    TFtpWalkResult result;

    // False when the whole walk ends (stop, too many folders).
    bool Cut(TFtpWalkEnd end, const std::string& folder) {
        TraceLine(debug, prefix, "FtpScanDir, Walk cut short at " + folder + ": " +
                                     FtpWalkEndText(end, limits));
        if (result.End == TFtpWalkEnd::Complete) result = {end, folder};
        return end != TFtpWalkEnd::Stopped && end != TFtpWalkEnd::TooMany;
    }

    // Each sub-folder is appended to dirList before its own children are scanned, so the list
    // comes out in pre-order; a folder that cannot be entered or listed is skipped unless a stop
    // was requested.
    bool Scan(const std::string& directory, std::size_t depth) {
        if (limits.Stop && limits.Stop()) return Cut(TFtpWalkEnd::Stopped, directory);
        TraceLine(debug, prefix, "FtpScanDir, Search for SubDirs in: " + directory);
        // A stop request also cancels the command under way: that failure is the stop.
        const auto stopped = [&] { return limits.Stop && limits.Stop(); };
        if (!FtpChangeDir(prefix, debug, session, directory))
            return stopped() ? Cut(TFtpWalkEnd::Stopped, directory) : true;
        TraceLine(debug, prefix, "FtpScanDir, List..");
        std::vector<TFtpListItem> items;
        if (TFtpResult listed = session.List(items); !listed) {
            TraceLine(debug, prefix, "FtpScanDir List exception: " + Reason(listed));
            if (stopped()) return Cut(TFtpWalkEnd::Stopped, directory);
            items.clear();
        }
        TraceLine(debug, prefix, "FtpScanDir, List Count: " + std::to_string(items.size()));
        // Only the folders are kept: a listing of many files costs no memory while the walk
        // goes deeper.
        std::vector<std::string> names;
        for (TFtpListItem& item : items)
            if (item.Type == TFtpItemType::Directory) names.push_back(std::move(item.Name));
        // The listing is freed before the recursion so each level only holds its folder names.
        items = {};
        for (const std::string& name : names) {
            // The client drops "." and ".."; a name that is not one level could lead out.
            if (!IsOneRemoteLevel(name)) continue;
            TraceLine(debug, prefix, "FtpScanDir, Found SubDir: " + name);
            if (!CheckDirMasks(std::string(prefix) + "ScanDir ", debug, name, exclude, include))
                continue;
            // Under "/" the child becomes "/name" rather than "//name".
            std::string path = directory == "/" ? std::string() : directory;
            path += "/" + name;
            if (!walked.insert(path).second) {
                if (!Cut(TFtpWalkEnd::Repeated, path)) return false;
                continue;
            }
            // The start folder is depth 0, so with MaxDepth 2 a folder three levels below it is
            // cut and not listed.
            if (depth + 1 > limits.MaxDepth) {
                if (!Cut(TFtpWalkEnd::TooDeep, path)) return false;
                continue;
            }
            // found is counted before the push, so with MaxFolders 100 the 101st folder ends the
            // walk without being added.
            if (++found > limits.MaxFolders) return Cut(TFtpWalkEnd::TooMany, path);
            dirList.push_back(path);
            if (!Scan(path, depth + 1)) return false;
        }
        return true;
    }
};

}  // namespace

// Complete gives an empty text; the trailing return covers values outside the listed enumerators.
std::string FtpWalkEndText(TFtpWalkEnd end, const TFtpWalkLimits& limits) {
    switch (end) {
        case TFtpWalkEnd::Complete: return {};
        case TFtpWalkEnd::Repeated: return "folder listed again";
        case TFtpWalkEnd::TooDeep:
            return "more than " + std::to_string(limits.MaxDepth) + " levels deep";
        case TFtpWalkEnd::TooMany:
            return "more than " + std::to_string(limits.MaxFolders) + " folders";
        case TFtpWalkEnd::Stopped: return "stop requested";
    }
    return {};
}

TFtpWalkResult FtpScanDir(std::string_view prefix, bool debug, TFtpClient& session,
                          std::string_view directory, std::vector<std::string>& dirList,
                          const TFileMasksPtr& include, const TFileMasksPtr& exclude,
                          const TFtpWalkLimits& limits) {
    // walked starts empty; the start folder and every folder already in dirList are put into it,
    // so meeting them again is a repeat rather than a second entry in the list.
    TFtpWalk walk{prefix, debug, session, dirList, include, exclude, limits, {}, 0, {}};
    const std::string start = BareTarget(directory);
    walk.walked.insert(start);
    for (const std::string& known : dirList) walk.walked.insert(BareTarget(known));
    (void)walk.Scan(start, 0);
    return walk.result;
}

std::string FtpConfiguredDir(std::string_view directory) {
    std::string path = FtpBare(FtpRooted(FtpDir(directory)));
    // An empty composed path becomes "/", so callers always receive a usable folder.
    return path.empty() ? "/" : path;
}

bool IsOneRemoteLevel(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return false;
    // Some servers read "\" as "/": "..\x" or "a\..\.." would climb there.
    std::size_t start = 0;
    // The pieces between backslashes are checked, and the loop runs up to size so the last piece
    // is examined too: "a\.." fails on its second piece, while "..x" passes.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('\\', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool FtpSubPathInside(std::string_view subPath) {
    std::size_t start = 0;
    // Empty pieces from leading, trailing or doubled slashes are skipped; "a/../b" fails on its
    // middle piece.
    while (start < subPath.size()) {
        const std::size_t end = std::min(subPath.find('/', start), subPath.size());
        if (end > start && !IsOneRemoteLevel(subPath.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool FtpFileExist(std::string_view prefix, bool debug, TFtpClient& session,
                  std::string_view fileName, std::string_view directory) {
    const std::string name(fileName);
    const std::string folder(directory);
    TraceLine(debug, prefix, "FtpFileExist, Search for " + name + " in " + folder);
    std::int64_t size = -1;
    // The size is asked for the name relative to the current folder; directory only appears in the
    // traces. A Reply error means the server answered with a refusal, traced as -1 bytes rather
    // than as an exception.
    if (TFtpResult result = session.Size(name, size); !result) {
        size = -1;
        if (result.Error == TFtpError::Reply)
            TraceLine(debug, prefix, "FtpFileExist, FileSize " + name + " -1 bytes");
        else
            TraceLine(debug, prefix, "FtpFileExist, Size Exception: " + Reason(result));
    } else {
        TraceLine(debug, prefix,
                  "FtpFileExist, FileSize " + name + " " + std::to_string(size) + " bytes");
    }
    // Only a size above zero counts as existing, so an empty remote file is reported as absent.
    if (size > 0) {
        TraceLine(debug, prefix, "FtpFileExist, " + name + " already exists in " + folder);
        return true;
    }
    TraceLine(debug, prefix, "FtpFileExist, " + name + " doesn't exists in " + folder);
    return false;
}

void FtpQuit(std::string_view prefix, bool debug, TFtpClient& session, std::string& error) {
    // error is cleared first so an empty error after the call means the quit succeeded.
    error.clear();
    TraceLine(debug, prefix, "Quit Ftp Connection");
    if (TFtpResult result = session.Quit(); !result) {
        error = std::string(prefix) + "Quit Exception Error " + Reason(result);
        Trace(debug, error);
    }
}

namespace {

// Length of the location's "[FTP]" or "[FTPS]" tag, in any letter case; 0 when there is none.
// A tag typed as "[ftp]" must never make the entry a local folder named after the server.
std::size_t FtpTagLength(std::string_view text) {
    // The order does not matter: "[FTPS]" never matches the five-character "[FTP]" test, since its
    // fifth character is "S", not "]".
    if (text.size() >= 5 && SameText(text.substr(0, 5), "[FTP]")) return 5;
    if (text.size() >= 6 && SameText(text.substr(0, 6), "[FTPS]")) return 6;
    return 0;
}

}  // namespace

bool IsFtpLocation(std::string_view text) { return FtpTagLength(text) > 0; }

TFtpLocation ParseFtpLocation(std::string_view location) {
    TFtpLocation parts;
    // Without a tag the first five characters are still dropped. For "[FTPS]bob:pw@host:990/in/x"
    // the parts are Tls, user "bob", password "pw", host "host", port 990 and folder "in/x".
    const std::size_t tag = FtpTagLength(location) == 6 ? 6 : 5;
    parts.Tls = tag == 6;
    const std::string_view rest =
        location.size() > tag ? location.substr(tag) : std::string_view();
    // The last "@" divides account from server, so a password may itself hold "@"; the first ":"
    // divides user from password, so a password may hold ":".
    const std::size_t at = rest.rfind('@');
    std::string_view server = rest;
    if (at != std::string_view::npos) {
        const std::string_view account = rest.substr(0, at);
        server = rest.substr(at + 1);
        const std::size_t colon = account.find(':');
        parts.User = std::string(account.substr(0, colon));
        if (colon != std::string_view::npos)
            parts.Password = std::string(account.substr(colon + 1));
    }
    const std::size_t slash = server.find('/');
    // Without a "/" the host is empty and the whole text is the folder.
    const std::string_view hostPort = slash == std::string_view::npos ? std::string_view()
                                                                      : server.substr(0, slash);
    parts.Directory = std::string(slash == std::string_view::npos ? server
                                                                  : server.substr(slash + 1));
    const std::size_t colon = hostPort.find(':');
    parts.Host = std::string(hostPort.substr(0, colon));
    if (colon != std::string_view::npos) {
        long long port = 0;
        // A port that is not a number or lies outside 1 to 65535 leaves Port as the default of
        // TFtpLocation.
        if (TryParseInteger(hostPort.substr(colon + 1), port) && port > 0 && port <= 65535)
            parts.Port = static_cast<std::uint16_t>(port);
    }
    return parts;
}

// The account between the tag and the last "@" keeps its user and gets ":****" in place of any
// password: "[FTP]bob:pw@h/d" becomes "[FTP]bob:****@h/d", and "[FTP]bob@h" becomes
// "[FTP]bob:****@h". A ":" found only after the "@", as before a port, is not taken as the
// password's start.
std::string MaskFtpLocation(std::string_view location) {
    const std::size_t tag = FtpTagLength(location);
    if (tag == 0) return std::string(location);
    const std::size_t at = location.rfind('@');
    if (at == std::string_view::npos) return std::string(location);
    const std::size_t colon = location.find(':', tag);
    const std::size_t userEnd = colon < at ? colon : at;
    return std::string(location.substr(0, userEnd)) + ":****" + std::string(location.substr(at));
}

// The list holds entries "host[:port]=fingerprint" separated by ";", with blanks trimmed; a
// missing port means 21, an entry with an unreadable port or no "=" is skipped, and the first
// match wins. For "ftp.x:990=AB:CD", host "ftp.x" with port 990 gives "AB:CD".
std::string FtpTlsFingerprintFor(std::string_view list, std::string_view host,
                                 std::uint16_t port) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string item = Trim(list.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string server = Trim(std::string_view(item).substr(0, equals));
        const std::size_t colon = server.rfind(':');
        std::string name = server;
        long long itemPort = 21;
        if (colon != std::string::npos) {
            name = server.substr(0, colon);
            if (!TryParseInteger(std::string_view(server).substr(colon + 1), itemPort)) continue;
        }
        if (itemPort == port && SameText(name, host)) return Trim(item.substr(equals + 1));
    }
    return {};
}

// The fingerprint is looked up only for TLS sessions and is emptied otherwise, so no value from a
// previous location carries over.
void ApplyFtpLocation(TFtpSettings& settings, const TFtpLocation& location,
                      std::string_view fingerprints) {
    settings.Host = location.Host;
    settings.Port = location.Port;
    settings.User = location.User;
    settings.Password = location.Password;
    settings.Tls = location.Tls;
    settings.TlsFingerprint =
        location.Tls ? FtpTlsFingerprintFor(fingerprints, location.Host, location.Port) : "";
}

// One advertised checksum extension is enough; a session that is not connected gives false.
bool FtpSupportsVerification(TFtpClient& session) {
    if (!session.Connected()) return false;
    for (const char* command : {"XSHA1", "XMD5", "XCRC"})
        if (session.SupportsExtension(command)) return true;
    return false;
}

// The text after the first blank is the value, upper-cased: "250 1a2b" gives "1A2B", and a line
// without a blank is taken whole.
std::string ChecksumFromReplyLine(std::string_view line) {
    const std::string text = Trim(line);
    const std::size_t blank = text.find(' ');
    return UpperCase(blank == std::string::npos ? text : Trim(text.substr(blank + 1)));
}

// The answer is empty when the command is not advertised, the name holds a line break, sending
// fails or the reply code is not 250.
std::string FtpChecksum(std::string_view command, std::string_view remoteName,
                        TFtpClient& session) {
    if (!session.SupportsExtension(command)) return {};
    // A name holding a double quote works only unquoted; a line break is never sent.
    const bool quote = remoteName.find('"') == std::string_view::npos;
    if (remoteName.find_first_of("\r\n") != std::string_view::npos) return {};
    std::string text(command);
    text += quote ? " \"" + std::string(remoteName) + "\"" : " " + std::string(remoteName);
    TFtpReply reply;
    if (TFtpResult sent = session.SendCommand(text, reply); !sent || reply.Code != 250) return {};
    // Servers put a progress line first ("250-Computing SHA1 digest"); the value is last.
    return ChecksumFromReplyLine(reply.LastLine());
}
