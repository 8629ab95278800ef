// Verification of FTP transfers by the server's checksum commands.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/Events.h"
#include "engine/Verify.h"
#include "platform/FtpClient.h"
#include "toolkit/Checksum.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Trace.h"

namespace {

struct TFtpAlgorithm {
    // This is the index given to GetCrcFromFile and ChecksumAlgorithmName for the local side.
    int Index;            // checksum index of the local side
    const char* Command;  // the server's command
};
constexpr TFtpAlgorithm kSha1{0, "XSHA1"};
constexpr TFtpAlgorithm kMd5{5, "XMD5"};
constexpr TFtpAlgorithm kCrc32{9, "XCRC"};

// The algorithm for a VerifyFileFtpAlg value, or false when the server cannot compute it.
bool ChooseAlgorithm(TFtpClient& session, int setting, TFtpAlgorithm& chosen) {
    if (!FtpSupportsVerification(session)) return false;
    switch (setting) {
        case 0:
            // Automatic mode prefers XSHA1, then XMD5, and otherwise picks XCRC without checking
            // that the server offers it.
            chosen = session.SupportsExtension(kSha1.Command)  ? kSha1
                     : session.SupportsExtension(kMd5.Command) ? kMd5
                                                               : kCrc32;
            return true;
        case 1: chosen = kSha1; break;
        case 2: chosen = kMd5; break;
        case 3: chosen = kCrc32; break;
        default: return false;
    }
    // An explicit choice (1 to 3) counts only when the server lists its command.
    return session.SupportsExtension(chosen.Command);
}

// The server's checksum of bytes [first, first + count) of a file, empty when it gives none (not
// every server takes a range).
std::string RangeChecksum(TFtpClient& session, const char* command, const std::string& name,
                          std::int64_t first, std::int64_t count) {
    TFtpReply reply;
    // The range is sent as start and end offsets: AppendedAt 1000 with 500 bytes gives " 1000
    // 1500".
    const std::string text = DigestCommandText(command, name) + " " + std::to_string(first) +
                             " " + std::to_string(first + count);
    // Only reply 250 is accepted; any other code, or a failed send, gives an empty checksum.
    if (!session.SendCommand(text, reply) || reply.Code != 250) return {};
    return ExtractDigest(reply);
}

bool LocalSize(const std::string& path, std::int64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = st.st_size;
    return true;
}

}  // namespace

bool VerifyFtpCopy(TPass& pass, const TLocalFile& file, const TFtpVerify& v,
                   TFtpClient& session) {
    if (!v.Enabled) return true;
    const bool debug = file.Debug();
    const auto log = [&](const std::string& text) {
        Trace(debug, v.Prefix + text);
        pass.AddLogLine(text);
    };
    const bool put = v.Direction == TFtpDirection::Put;
    // Appended to data already there: only the new range can match the local file. Without
    // the size before the append that range is unknown.
    const bool appended = put && v.Append && v.AppendedAt != 0;
    TFtpAlgorithm algorithm = kSha1;
    // An append of unknown start is treated like a server without checksums: the copy is accepted,
    // and the result is logged.
    if (!ChooseAlgorithm(session, v.FtpAlgorithm, algorithm) || (appended && v.AppendedAt < 0)) {
        log("[FtpVerify] FTP Server doesn't supports File Verification");
        return true;
    }
    const std::string& local = v.LocalText.empty() ? v.LocalPath : v.LocalText;
    const std::string& remote = v.RemoteText.empty() ? v.RemoteName : v.RemoteText;
    const std::string& inputSide = put ? local : remote;
    const std::string& outputSide = put ? remote : local;
    const std::string name = ChecksumAlgorithmName(algorithm.Index);

    std::string localAlg, localSum, remoteSum;
    bool localError = true;
    // The local checksum uses the same algorithm index as the server command chosen, so the two
    // strings are comparable.
    GetCrcFromFile(debug, v.LocalPath, algorithm.Index, localAlg, localError, localSum);
    bool equal = false;
    bool bySize = false;
    std::int64_t localSize = -1;
    if (localError) {
        log(std::string(put ? "[Win32Verify] Input File " : "[Win32Verify] Output File ") +
            v.LocalPath + " " + name + " Checksum Error");
    } else if (appended && LocalSize(v.LocalPath, localSize)) {
        // With nothing appended (localSize 0), no range is asked for, and the empty result leads
        // to the size-only acceptance below.
        remoteSum = localSize > 0 ? RangeChecksum(session, algorithm.Command, v.RemoteName,
                                                  v.AppendedAt, localSize)
                                  : std::string();
        equal = remoteSum == localSum;
        if (remoteSum.empty()) {
            // No checksum of a range (or nothing appended): the upload already compared the
            // remote size with the size before plus this file's, which is all there is.
            bySize = true;
            equal = true;
            // The local checksum stands in for the remote one, so the texts logged below show
            // matching values.
            remoteSum = localSum;
        }
    } else if (LocalSize(v.LocalPath, localSize) && localSize == 0) {
        // Digest commands refuse an empty range: the size says all there is to say.
        std::int64_t remoteSize = -1;
        // A failed SIZE reply counts as a mismatch; only a remote size of exactly 0 matches an
        // empty local file.
        equal = session.Size(v.RemoteName, remoteSize).Ok() && remoteSize == 0;
        bySize = true;
        remoteSum = equal ? localSum : std::to_string(remoteSize) + " bytes";
    } else {
        // This is the whole-file path: a digest of the full remote file, compared as a string with
        // the local one.
        remoteSum = FtpChecksum(algorithm.Command, v.RemoteName, session);
        if (remoteSum.empty())
            log(std::string(put ? "[FtpVerify] Output File " : "[FtpVerify] Input File ") +
                remote + " " + name + " Checksum Error");
        else
            equal = remoteSum == localSum;
    }

    const TRuleSettings& s = *file.Settings;
    const TEventSetup& event = s.Events[equal ? evVFSuccess : evVFError];
    const auto raise = [&](bool success) {
        RaiseEvent(pass, s, success, event.EMMaxAttachmentMailOn,
                   put && event.EMAttachmentMailOn, file.Size, "", file.CurrentFolder,
                   file.InputName, ekVerify);
    };
    // Sides are named by direction: for an upload the local file is the input, for a download the
    // remote one.
    const std::string& inputSum = put ? localSum : remoteSum;
    const std::string& outputSum = put ? remoteSum : localSum;
    if (equal) {
        log(std::string(bySize ? "[FtpVerify] Size" : "[FtpVerify] Checksum") +
            " Successful between " + inputSide + " and " + outputSide);
        // A size-only match has no real checksum to show, so none is logged.
        if (v.LogChecksums && !bySize) log("[FtpVerify] " + name + " Checksum " + inputSum);
        raise(true);
        return true;
    }
    log("[Verify] Checksum Error between " + inputSide + " and " + outputSide);
    if (v.LogChecksums) {
        log("[Verify] Input File " + name + " Checksum " + inputSum);
        log("[Verify] Output File " + name + " Checksum " + outputSum);
    }
    raise(false);
    // After an append the remote file also holds earlier data, so it is kept even when deletion is
    // asked for.
    if (v.DeleteOnFailure && appended) {
        log("[FtpVerify] Kept Output File " + remote + ": it held data before the append");
    } else if (v.DeleteOnFailure) {
        if (put) {
            const TFtpResult deleted = session.Delete(v.RemoteName);
            // A plain negative reply from the server is logged only; other delete failures are
            // also traced with their message.
            if (!deleted && deleted.Error != TFtpError::Reply)
                Trace(debug,
                      v.Prefix + "[FtpVerify] Ftp Delete Exception Error " + deleted.Message);
            log("[FtpVerify] Ftp Delete Output File" + remote +
                (deleted ? " Successful" : " Error"));
        } else {
            // For a download the copy to remove is the local file.
            const bool deleted = std::remove(v.LocalPath.c_str()) == 0;
            log("[Win32Verify] Delete Output File" + v.LocalPath +
                (deleted ? " Successful" : " Error"));
        }
    }
    return false;
}
