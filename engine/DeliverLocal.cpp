// Delivery to a local folder: sub-folder, only-newer test and the crash-safe copy.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/Delivery.h"
#include "engine/Verify.h"
#include "toolkit/CryptoFile.h"
#include "engine/Events.h"
#include "platform/FileDate.h"
#include "platform/TextCase.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Templates.h"
#include "toolkit/Trace.h"

namespace {

// Packed dates order as unsigned numbers; a missing file (-1) is older than everything.
bool OlderThan(std::int32_t age, std::int32_t other) {
    if (age == -1)
        return other != -1;
    if (other == -1)
        return false;
    return static_cast<std::uint32_t>(age) < static_cast<std::uint32_t>(other);
}

}  // namespace

bool DeliverToLocal(TDelivery& d, std::string_view entry) {
    const TRuleSettings& s = d.Settings;
    const std::string size = ";" + std::to_string(d.Size);
    std::string folder = LocalDir(ResolveLocalPath(d.Worker.Host().ProgramFolder, entry));
    if (s.CreateDestination)
        (void)EnsureDir(folder);

    const std::string subDir =
        GetSubDirFromOption(d.Debug, d.Prefix, d.Root, d.CurrentFolder, d.OutputName, d.FileDate,
                            s.SubDir, s.OutputDirSetup, DestinationSubDirParams());
    // Pieces of names ("%IS:2-4" of "x../y" is "../") and renamed names must not lead out of
    // the destination: the whole path is checked, before any folder is made.
    const std::string relative = JoinRelative(subDir, d.FinalName);
    if (!StaysInside(relative)) {
        d.TraceAndLog("[Win32] Output Dir Error " + folder + relative + " lies outside " + folder);
        d.TraceAndLog((d.Moving() ? "[Win32] Move Error " : "[Win32] Copy Error ") + d.Source +
                      " to " + folder + relative + size);
        d.KeepInput = true;
        const TEventSetup& event = s.Events[evError];
        RaiseEvent(d.Worker, false, event.EMMaxAttachmentMailOn, event.EMAttachmentMailOn, d.Size,
                   "", d.CurrentFolder, d.InputName, ekLocal);
        d.RunCommand(s.InputExecuteAfterError);
        return false;
    }
    if (!subDir.empty()) {
        folder += subDir + "/";
        Trace(d.Debug, d.Prefix + "[Win32] Adjusting Output Dir to: " + folder);
        (void)EnsureDir(folder);
    }
    std::string target = folder + d.FinalName;

    if (s.OnlyNewFiles) {
        const std::int32_t outputAge = FileAge(target);
        const std::int32_t inputAge = FileAge(d.Source);
        if (!OlderThan(outputAge, inputAge)) {
            Trace(d.Debug,
                  d.Prefix + "[Win32] " + target + " FileAge Output: " + std::to_string(outputAge));
            Trace(d.Debug,
                  d.Prefix + "[Win32] " + d.Source + " FileAge Input: " + std::to_string(inputAge));
            return false;
        }
    }

    // Encryption or decryption goes through a work file; the target only ever receives a
    // complete result (the copy below publishes it atomically).
    std::string copySource = d.Source;
    std::string cryptoFile;
    bool cryptoFailed = false;
    if (s.Crypto) {
        const bool encrypt = s.CryptoEncDec == 0;
        if (encrypt && !Trim(s.CryptoExtention).empty()) target += "." + s.CryptoExtention;
        cryptoFile = LocalDir(s.CryptoFolder) + d.InputName + s.TempExt;
        (void)EnsureDir(LocalDir(s.CryptoFolder));
        ::unlink(cryptoFile.c_str());  // never write through what another left there
        std::string reason;
        const bool made =
            encrypt ? EncryptFile(d.Source, cryptoFile, s.CryptoHashAlg, s.CryptoCipherAlg,
                                  s.CryptoPassphrase, &reason)
                    : DecryptFile(d.Source, cryptoFile, s.CryptoHashAlg, s.CryptoCipherAlg,
                                  s.CryptoPassphrase, &reason);
        if (!made && !reason.empty()) Trace(d.Debug, d.Prefix + "[Win32] " + reason);
        d.TraceAndLog(std::string("[Win32] ") + (encrypt ? "Encryption" : "Decryption") +
                      (made ? " Successful on " : " Error on ") + copySource);
        if (made)
            copySource = cryptoFile;
        else
            cryptoFailed = true;
    }

    TCopyOptions options;
    options.FailIfExists = s.FailIfExist;
    options.Folders = &d.Folders;
    std::string error;
    const bool copied = !cryptoFailed && CopyFileSafely(copySource, target, options, &error);

    bool ok = false;
    if (copied) {
        d.TraceAndLog((d.Moving() ? "[Win32] Moved " : "[Win32] Copied ") + d.Source + " to " +
                      target + size);
        const TEventSetup& event = s.Events[evSuccess];
        RaiseEvent(d.Worker, true, event.EMMaxAttachmentMailOn, event.EMAttachmentMailOn, d.Size,
                   "", d.CurrentFolder, d.InputName, ekLocal);
        d.RunCommand(s.InputExecuteAfterSuccess);
        ok = true;
        TLocalVerify verify;
        verify.Prefix = d.Prefix;
        verify.Debug = d.Debug;
        verify.Enabled = s.VerifyFile;
        verify.DeleteOnFailure = s.VerifyFileDOF;
        verify.LogChecksums = s.VerifyFileLogCrc;
        verify.Algorithm = s.VerifyFileAlg;
        verify.Target = target;
        verify.Source = copySource;
        verify.Size = d.Size;
        verify.Folder = d.CurrentFolder;
        verify.Name = d.InputName;
        ok = VerifyLocalCopy(d.Worker, verify);
    } else {
        Trace(d.Debug, d.Prefix + "[Win32] " + error);
        d.TraceAndLog((d.Moving() ? "[Win32] Move Error " : "[Win32] Copy Error ") + d.Source +
                      " to " + target + size);
        const TEventSetup& event = s.Events[evError];
        RaiseEvent(d.Worker, false, event.EMMaxAttachmentMailOn, event.EMAttachmentMailOn, d.Size,
                   "", d.CurrentFolder, d.InputName, ekLocal);
        d.RunCommand(s.InputExecuteAfterError);
    }
    if (!cryptoFile.empty()) ::unlink(cryptoFile.c_str());
    return ok;
}
