// Delivery to a local folder: sub-folder, only-newer test and the crash-safe copy.
#include <cstdint>
#include <string>

#include "engine/Delivery.h"
#include "platform/FileDate.h"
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
    if (!subDir.empty()) {
        folder += subDir + "/";
        Trace(d.Debug, d.Prefix + "[Win32] Adjusting Output Dir to: " + folder);
        (void)EnsureDir(folder);
    }
    const std::string target = folder + d.FinalName;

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

    const std::string copySource = d.Source;
    // [Encryption or decryption into the temporary crypto file (Crypto, CryptoEncDec): the
    //  target gets "." + CryptoExtention when encrypting; a failure counts as a failed copy.]

    TCopyOptions options;
    options.FailIfExists = s.FailIfExist;
    options.Folders = &d.Folders;
    std::string error;
    const bool copied = CopyFileSafely(copySource, target, options, &error);

    bool ok = false;
    if (copied) {
        d.TraceAndLog((d.Moving() ? "[Win32] Moved " : "[Win32] Copied ") + d.Source + " to " +
                      target + size);
        // [Success event, kind local.]
        d.RunCommand(s.InputExecuteAfterSuccess);
        ok = true;
        // [Verification of target against copySource (VerifyFile ...); ok := its result.]
    } else {
        Trace(d.Debug, d.Prefix + "[Win32] " + error);
        d.TraceAndLog((d.Moving() ? "[Win32] Move Error " : "[Win32] Copy Error ") + d.Source +
                      " to " + target + size);
        // [Error event, kind local.]
        d.RunCommand(s.InputExecuteAfterError);
    }
    // [Delete the temporary crypto file when one was made.]
    return ok;
}
