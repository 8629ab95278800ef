/*
 * Verifies a local copy by computing checksums of source and target with the same algorithm. It
 * writes each verdict to the trace and the worker's logs, raises the success or error verification
 * event, and deletes the target on failure when asked.
 */
#include "engine/Verify.h"

#include <cstdio>
#include <string>

#include "engine/Events.h"
#include "toolkit/Checksum.h"
#include "toolkit/Trace.h"

namespace {

// The verification events (VFSuccess / VFError) of one checked copy: success or failure, the
// size, the target's checksum, the input's folder and name.
void RaiseVerifyEvent(TPass& pass, const TLocalFile& file, bool success,
                      std::string_view checksum) {
    const TRuleSettings& s = *file.Settings;
    // The event setup is chosen by the outcome; attachment flags come from that setup.
    const TEventSetup& event = s.Events[success ? evVFSuccess : evVFError];
    RaiseEvent(pass, s, success, event.EMMaxAttachmentMailOn, event.EMAttachmentMailOn, file.Size,
               checksum, file.CurrentFolder, file.InputName, ekVerify);
}

}  // namespace

bool VerifyLocalCopy(TPass& pass, const TLocalFile& file, const TLocalVerify& v) {
    if (!v.Enabled) return true;
    const bool debug = file.Debug();
    const auto log = [&](const std::string& text) {
        Trace(debug, v.Prefix + text);
        pass.AddLogLine(text);
    };
    const std::string tag = v.BackupForm ? "[BackupVerify] " : "[Win32Verify] ";
    const std::string copyKind = v.BackupForm ? "Backup File " : "Output File ";
    // The texts fall back to the real paths when no display text is given.
    const std::string& source = v.SourceText.empty() ? v.Source : v.SourceText;
    const std::string& target = v.TargetText.empty() ? v.Target : v.TargetText;

    std::string sourceAlg, sourceSum, targetAlg, targetSum;
    // Both flags start true, so a side whose checksum is never produced counts as an error.
    bool sourceError = true, targetError = true;
    GetCrcFromFile(debug, v.Source, v.Algorithm, sourceAlg, sourceError, sourceSum);
    GetCrcFromFile(debug, v.Target, v.Algorithm, targetAlg, targetError, targetSum);
    const std::string algorithm = ChecksumAlgorithmName(v.Algorithm);

    bool equal = false;
    // An error on either side leaves equal false, so the failure path, including deletion, runs
    // for it as well.
    if (sourceError || targetError) {
        if (sourceError)
            log(tag + "Input File " + source + " " + algorithm + " Checksum Error");
        if (targetError)
            log(tag + copyKind + target + " " + algorithm + " Checksum Error");
    } else {
        equal = sourceSum == targetSum;
    }

    if (equal) {
        log(tag + algorithm + " Checksum Successful between " + source + " and " + target);
        if (v.LogChecksums) log(tag + algorithm + " Checksum " + sourceSum);
        // The event carries the target's checksum, which equals the source's here.
        RaiseVerifyEvent(pass, file, true, targetSum);
        return true;
    }
    log(tag + algorithm + " Checksum Error between " + source + " and " + target);
    if (v.LogChecksums) {
        log(tag + "Input File " + algorithm + " Checksum " + sourceSum);
        log(tag + copyKind + algorithm + " Checksum " + targetSum);
    }
    RaiseVerifyEvent(pass, file, false, targetSum);
    if (v.DeleteOnFailure) {
        // std::remove returns 0 only when the file was removed.
        const bool deleted = std::remove(v.Target.c_str()) == 0;
        log(tag + (v.BackupForm ? "Delete Backup File" : "Delete Output File") + target +
            (deleted ? " Successful" : " Error"));
    }
    return false;
}
