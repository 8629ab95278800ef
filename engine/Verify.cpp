#include "engine/Verify.h"

#include <cstdio>
#include <string>

#include "engine/Events.h"
#include "engine/UnitDMDrovix.h"
#include "toolkit/Checksum.h"
#include "toolkit/Trace.h"

namespace {

// The verification events (VFSuccess / VFError) of one checked copy: success or failure, the
// size, the target's checksum, the input's folder and name.
void RaiseVerifyEvent(TDMDrovix& worker, const TLocalVerify& verify, bool success,
                      std::string_view checksum) {
    const auto settings = worker.Settings();
    const TEventSetup& event = settings->Events[success ? evVFSuccess : evVFError];
    RaiseEvent(worker, success, event.EMMaxAttachmentMailOn, event.EMAttachmentMailOn,
               verify.Size, checksum, verify.Folder, verify.Name, ekVerify);
}

}  // namespace

bool VerifyLocalCopy(TDMDrovix& worker, const TLocalVerify& v) {
    if (!v.Enabled) return true;
    const auto log = [&](const std::string& text) {
        Trace(v.Debug, v.Prefix + text);
        worker.AddLogLine(text);
    };
    const std::string tag = v.BackupForm ? "[BackupVerify] " : "[Win32Verify] ";
    const std::string copyKind = v.BackupForm ? "Backup File " : "Output File ";
    const std::string& source = v.SourceText.empty() ? v.Source : v.SourceText;
    const std::string& target = v.Target;

    std::string sourceAlg, sourceSum, targetAlg, targetSum;
    bool sourceError = true, targetError = true;
    GetCrcFromFile(v.Debug, v.Source, v.Algorithm, sourceAlg, sourceError, sourceSum);
    GetCrcFromFile(v.Debug, target, v.Algorithm, targetAlg, targetError, targetSum);
    const std::string algorithm = ChecksumAlgorithmName(v.Algorithm);

    bool equal = false;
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
        RaiseVerifyEvent(worker, v, true, targetSum);
        return true;
    }
    log(tag + algorithm + " Checksum Error between " + source + " and " + target);
    if (v.LogChecksums) {
        log(tag + "Input File " + algorithm + " Checksum " + sourceSum);
        log(tag + copyKind + algorithm + " Checksum " + targetSum);
    }
    RaiseVerifyEvent(worker, v, false, targetSum);
    if (v.DeleteOnFailure) {
        const bool deleted = std::remove(target.c_str()) == 0;
        log(tag + (v.BackupForm ? "Delete Backup File" : "Delete Output File") + target +
            (deleted ? " Successful" : " Error"));
    }
    return false;
}
