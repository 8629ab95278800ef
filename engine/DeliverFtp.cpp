// Delivery to a folder on an FTP server: the pass's output session, sub-folders, an upload
// under a temporary name renamed when complete, verification.
#include <optional>
#include <string>

#include "engine/Delivery.h"
#include "engine/Events.h"
#include "engine/FtpBackOff.h"
#include "engine/TransferReporter.h"
#include "engine/Verify.h"
#include "platform/TextCase.h"
#include "toolkit/FtpSession.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Templates.h"
#include "toolkit/Trace.h"

namespace {

// Connects the pass's output session to the entry's server unless it is connected there.
void ConnectOutput(TDelivery& d, TFtpClient& client, const TFtpLocation& location) {
    const TRuleSettings& s = d.Settings;
    TFtpSettings& current = client.Settings();
    TFtpSettings wanted = s.FtpPutClient;
    ApplyFtpLocation(wanted, location, s.TlsFingerprints);
    const bool sameServer = current.Host == wanted.Host && current.Port == wanted.Port &&
                            current.User == wanted.User && current.Password == wanted.Password &&
                            current.Tls == wanted.Tls &&
                            current.TlsFingerprint == wanted.TlsFingerprint;
    if (client.Connected() && sameServer) return;
    if (client.Connected()) (void)client.Quit();
    current = wanted;
    // A server that cannot be reached is logged when the outage begins and ends, and tried
    // again after a growing number of passes in between (not once per file).
    TFtpBackOff& backOff = d.Pass.Lists().FtpBackOff;
    const std::string key = TFtpBackOff::KeyOf("put", current);
    const auto now = TFtpBackOff::TClock::now();
    if (!backOff.MayTry(key, d.Pass.Number(), now)) {
        Trace(d.Debug(), d.Prefix + "[FtpPut] Server not reached lately, next attempt in " +
                             std::to_string(backOff.PassesToWait(key, d.Pass.Number())) +
                             " passes");
        return;
    }
    Trace(d.Debug(), d.Prefix + "[FtpPut] Connecting Server");
    if (const TFtpResult result = client.Connect(); !result) {
        ++d.Pass.FtpConnectionErrors;
        const std::string text = "[FtpPut] Connect Exception Error " + Trim(result.Message);
        if (backOff.Failed(key, d.Pass.Number(), now))
            d.TraceAndLog(text);
        else
            Trace(d.Debug(), d.Prefix + text);
    } else if (const std::string outage = backOff.Succeeded(key, TFtpBackOff::TClock::now());
               !outage.empty()) {
        d.TraceAndLog("[FtpPut] Connected again to " + location.Host + ":" +
                      std::to_string(location.Port) + " " + outage);
    }
}

// A remote folder that cannot be entered: one line a pass, while the server answers.
void MissingFolder(TDelivery& d, TFtpClient& client, const std::string& shown,
                   std::string_view what) {
    if (client.Connected() && d.Pass.MissingFtpFolders.insert(shown).second)
        d.TraceAndLog("[FtpPut] Output Dir Error " + shown + std::string(what));
}

void ApplyBufferSizes(TDelivery& d, TFtpClient& client) {
    TFtpSettings& current = client.Settings();
    if (current.RecvBufferSize != d.Settings.PutRecvBuffer) {
        current.RecvBufferSize = d.Settings.PutRecvBuffer;
        Trace(d.Debug(),
              d.Prefix + "[FtpPut] RecvBufferSize " + std::to_string(current.RecvBufferSize));
    }
    if (current.SendBufferSize != d.Settings.PutSendBuffer) {
        current.SendBufferSize = d.Settings.PutSendBuffer;
        Trace(d.Debug(),
              d.Prefix + "[FtpPut] SendBufferSize " + std::to_string(current.SendBufferSize));
    }
}

// A rename that the server does not offer at all (the upload then goes to the final name).
bool RenameNotOffered(const TFtpResult& result) {
    return result.Error == TFtpError::Reply && (result.Code == 500 || result.Code == 502);
}

// Uploads localPath for remoteName. Without append the bytes go to a temporary name first
// (placed names it), so nobody on the server sees half a file; a failed upload removes it. An
// append never removes anything: the remote file held data before (appendedAt: its size then).
TFtpResult Upload(TDelivery& d, TFtpClient& client, const std::string& localPath,
                  const std::string& remoteName, std::string& placed, std::int64_t& appendedAt) {
    appendedAt = 0;
    if (d.Settings.PutAppend) {
        placed = remoteName;
        return client.Put(localPath, remoteName, true, &appendedAt);
    }
    placed = remoteName + d.Settings.TempExt;
    TFtpResult result = client.Put(localPath, placed);
    if (!result && client.Connected()) (void)client.Delete(placed);
    return result;
}

// Renames the complete (and verified) upload onto its final name. A server that offers no
// rename gets the file again under the final name (resent then says so).
TFtpResult Publish(TDelivery& d, TFtpClient& client, const std::string& localPath,
                   const std::string& remoteName, std::string& placed, bool& resent) {
    resent = false;
    if (placed == remoteName) return {};
    TFtpResult result = client.Rename(placed, remoteName);
    if (result) {
        placed = remoteName;
        return result;
    }
    (void)client.Delete(placed);
    if (!RenameNotOffered(result)) return result;
    Trace(d.Debug(), d.Prefix + "[FtpPut] Rename not offered, uploading to the final name");
    placed = remoteName;
    resent = true;
    return client.Put(localPath, remoteName);
}

}  // namespace

bool DeliverToFtp(TDelivery& d, std::string_view entry) {
    const TRuleSettings& s = d.Settings;
    const std::string size = ";" + std::to_string(d.File.Size);
    const std::string ftpPrefix = d.Prefix + "[FtpPut] ";
    const TFtpLocation location = ParseFtpLocation(entry);
    const std::string ftpRoot = FtpConfiguredDir(location.Directory);
    TFtpClient& client = d.Pass.OutputFtp();

    // Step a-c: the connection.
    ConnectOutput(d, client, location);
    if (!CheckFtpConnected(ftpPrefix, d.Debug(), client, false)) {
        d.File.Fail("FTP server not connected");
        return false;
    }
    ApplyBufferSizes(d, client);

    bool ok = false;
    const auto finish = [&] {
        // Step j-k: an unfinished transfer, and the session between destinations.
        if (d.Pass.OutputTransfer) {
            Trace(d.Debug(), ftpPrefix + "Abort Ftp Put");
            if (const TFtpResult aborted = client.Abort(); !aborted)
                d.TraceAndLog(ftpPrefix + "Abort Exception Error " + Trim(aborted.Message));
            d.Pass.OutputTransfer = false;
        }
        if (s.Destinations.size() > 1) {
            std::string error;
            FtpQuit(ftpPrefix, d.Debug(), client, error);
            if (!error.empty()) d.Pass.AddLogLine(error);
        }
        return ok;
    };

    // Step d-g: the remote folder, made when a sub-folder is wanted; the name free there.
    std::string shown = MaskFtpLocation(entry);
    if (!FtpChangeDir(ftpPrefix, d.Debug(), client, ftpRoot)) {
        MissingFolder(d, client, shown, " cannot be entered");
        d.File.Fail("FTP folder not reachable");
        return finish();
    }
    // The sub-folder's levels come from names (one level each, used exactly); none may lead
    // out of the folder, also for a server that reads "\" as "/".
    std::string subDir =
        GetSubDirFromOption(d.Debug(), d.Prefix, d.Pass.Root, d.File.CurrentFolder,
                            d.File.OutputName, d.File.DateTime, s.FtpSubDir, s.FtpOutputDirSetup,
                            DestinationSubDirParams());
    std::string remoteFolder = ftpRoot;
    if (!StaysInside(JoinRelative(subDir, d.File.FinalName)) || !FtpSubPathInside(subDir) ||
        !IsOneRemoteLevel(d.File.FinalName)) {
        d.TraceAndLog("[FtpPut] Output Dir Error " + FtpBare(shown) + "/" +
                      JoinRelative(subDir, d.File.FinalName) + " lies outside " + shown);
        d.KeepInput = true;
        d.File.Fail("Output Dir Error");
        return finish();
    }
    if (!subDir.empty()) {
        (void)FtpMakeDir(ftpPrefix, d.Debug(), client, ftpRoot, subDir);
        subDir = "/" + subDir;
        shown += subDir;
        remoteFolder = (ftpRoot == "/" ? "" : ftpRoot) + subDir;
    }
    if (!FtpChangeDir(ftpPrefix, d.Debug(), client, remoteFolder)) {
        MissingFolder(d, client, shown, " cannot be made or entered");
        d.File.Fail("FTP folder not reachable");
        return finish();
    }
    if (s.FtpFailIfExist &&
        FtpFileExist(ftpPrefix, d.Debug(), client, d.File.FinalName, remoteFolder)) {
        d.File.Skip("already on the FTP server");
        return finish();
    }

    // Step h: encryption on the way, through an unnamed work file.
    std::string remoteName = d.File.FinalName;
    // Read through the input folder's descriptor: a folder swapped for a link sends nothing.
    std::string copySource = d.SourceAt;
    const bool encrypt = s.Crypto && s.CryptoEncDec == 0;
    if (encrypt && !Trim(s.CryptoExtention).empty()) remoteName += "." + s.CryptoExtention;
    TUniqueFd work;
    bool ready = true;
    if (s.Crypto) {
        bool changed = false;
        std::string reason;
        ready = MakeCryptoWorkFile(d, TempDir(), encrypt, work, changed, reason);
        if (changed) {
            Trace(d.Debug(), ftpPrefix + d.Source + " changed during copy");
            d.KeepInput = true;
            d.File.Skip("changed during copy");
            return finish();
        }
        if (!ready && !reason.empty()) Trace(d.Debug(), ftpPrefix + reason);
        d.TraceAndLog(std::string("[FtpPut] ") + (encrypt ? "Encryption" : "Decryption") +
                      (ready ? " Successful on " : " Error on ") + d.Source);
        if (ready) copySource = "/proc/self/fd/" + std::to_string(work.Get());
    }

    // Step i: the upload, its verification, its texts, events and command. The copy is checked
    // under its temporary name and only then renamed, so a faulty copy never carries the final
    // name; it counts as delivered once it is in place and verified.
    const std::string target = FtpBare(shown) + "/" + remoteName;
    bool uploaded = false;
    bool verified = false;
    if (ready) {
        // Reports start once the size is known; short uploads stay silent.
        std::optional<TTransferReporter> progress;
        TFtpCallbacks callbacks;
        callbacks.WorkBegin = [&](TFtpWorkMode, std::int64_t expected) {
            d.Pass.OutputTransfer = true;
            progress.reset();
            progress.emplace(d.Pass.Events(), d.Source, target, expected);
        };
        callbacks.Work = [&](TFtpWorkMode, std::int64_t done) {
            if (progress) progress->Progress(done);
        };
        callbacks.WorkEnd = [&](TFtpWorkMode) { d.Pass.OutputTransfer = false; };
        client.SetCallbacks(callbacks);
        TFtpVerify verify;
        verify.Prefix = d.Prefix;
        verify.Enabled = s.VerifyFile;
        verify.DeleteOnFailure = s.VerifyFileDOF;
        verify.LogChecksums = s.VerifyFileLogCrc;
        verify.FtpAlgorithm = s.VerifyFileFtpAlg;
        verify.Direction = TFtpDirection::Put;
        verify.RemoteText = remoteName;
        verify.LocalPath = copySource;
        verify.LocalText = d.Source;
        std::string placed;
        std::int64_t appendedAt = 0;
        TFtpResult result = Upload(d, client, copySource, remoteName, placed, appendedAt);
        if (result) {
            verify.RemoteName = placed;
            verify.Append = s.PutAppend;
            verify.AppendedAt = appendedAt;
            verified = VerifyFtpCopy(d.Pass, d.File, verify, client);
        }
        if (result && verified) {
            bool resent = false;
            result = Publish(d, client, copySource, remoteName, placed, resent);
            if (result && resent) {
                // Sent again under the final name: that copy is checked once more.
                verify.RemoteName = placed;
                verified = VerifyFtpCopy(d.Pass, d.File, verify, client);
            }
        }
        client.SetCallbacks({});
        if (progress) progress->Finish(result.Ok());
        uploaded = result.Ok();
        if (!uploaded)
            d.TraceAndLog((d.Moving() ? "[FtpPut] Move Exception Error "
                                      : "[FtpPut] Copy Exception Error ") +
                          Trim(result.Message));
    }
    if (uploaded && verified) {
        d.Pass.AddLogLine((d.Moving() ? "[FtpPut] Moved " : "[FtpPut] Copied ") + d.Source +
                          " to " + target + size);
        d.File.NoteDestination(target);
        d.RaiseDeliveryEvent(true, ekFtpUpload);
        d.RunCommand(s.InputExecuteAfterSuccess);
        ok = true;
    } else if (uploaded) {
        d.File.Fail("verification failed");
    } else {
        d.Pass.AddLogLine((d.Moving() ? "[FtpPut] Move Error " : "[FtpPut] Copy Error ") +
                          d.Source + " to " + target + size);
        d.File.NoteDestination(target);
        d.File.Fail(d.Moving() ? "Move Error" : "Copy Error");
        d.RaiseDeliveryEvent(false, ekFtpUpload);
        d.RunCommand(s.InputExecuteAfterError);
    }
    return finish();
}
