// A rule's settings and compiled masks, published as immutable snapshots that a pass and the
// editor can use from different threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "engine/RuleSettings.h"
#include "toolkit/Masks.h"

// The six compiled mask arrays of a rule, published together as one immutable snapshot.
struct TRuleMasks {
    TFileMasksPtr FileInclude;
    TFileMasksPtr FileExclude;
    TFileMasksPtr FtpInclude;
    TFileMasksPtr FtpExclude;
    TFileMasksPtr DirInclude;
    TFileMasksPtr DirExclude;
};

// Readers get the current snapshot and keep it as long as they like; writers replace it whole.
// Any thread.
class TRuleSnapshots {
public:
    TRuleSnapshots();

    std::shared_ptr<const TRuleSettings> Settings() const;
    std::shared_ptr<const TRuleMasks> Masks() const;

    void PublishSettings(std::shared_ptr<const TRuleSettings> settings);
    void PublishMasks(std::shared_ptr<const TRuleMasks> masks);
    // Copies the current settings, lets change edit the copy and publishes it.
    void ChangeSettings(const std::function<void(TRuleSettings&)>& change);
    // Lets change build new masks from the current settings and masks, and publishes them.
    void ChangeMasks(const std::function<void(const TRuleSettings&, TRuleMasks&)>& change);

private:
    mutable std::mutex snapshotMutex_;  // guards the two pointers
    std::mutex writerMutex_;            // one writer at a time, so no change is lost
    std::shared_ptr<const TRuleSettings> settings_;
    std::shared_ptr<const TRuleMasks> masks_;
};
