// The local input pipeline's per-pass and per-file values, shared by the step routines.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/UnitDMDrovix.h"

// Values of one pass of the local pipeline, fixed when the pass starts.
struct TLocalPass {
    std::string Root;  // input folder, or FtpGetDir for an FTP input (as configured)
    bool FtpInput = false;
    int Function = kFunctionMove;  // move for an FTP input, else Drovix2Function
    int DeliveredCount = 0;        // delivered files of this pass (MaxFilesAtOnce)
    bool ReachedDelivery = false;  // some file passed the filters and the empty-file test
    // Folders written in this pass whose stale temporary files were already looked for.
    std::set<std::string> SweptFolders;
};

// One found file on its way through the steps. Settings and Masks are the snapshots taken
// for this file: a step reads its options there, never from the worker.
struct TLocalFile {
    std::shared_ptr<const TRuleSettings> Settings;
    std::shared_ptr<const TRuleMasks> Masks;
    std::string CurrentFolder;  // with trailing "/"
    std::string InputName;      // as found
    std::int64_t Size = 0;
    std::int32_t PackedDate = 0;
    std::time_t DateTime = 0;  // the packed date as a moment
    bool Pass = false;
    std::string OutputName;
    std::string FinalName;
    bool NoOutput = false;
    // A command before delivery was still running when the rule was asked to stop.
    bool CommandStopped = false;
    bool SourceChanged = false;  // changed while it was backed up: waits for the next pass
    bool Delivered = false;

    bool Debug() const { return Settings->Debug; }
    // Trace prefix of a step: display name + label (" Step 6: ").
    std::string Prefix(std::string_view label) const {
        return Settings->DisplayName + std::string(label);
    }
    std::string InputPath() const { return CurrentFolder + InputName; }
};
