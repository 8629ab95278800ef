/*
 * Turns directory-watch events into per-rule marks and starts the marked rules. Sync keeps one
 * entry per worker index, adds missing watches and drops them all when a rule's folder changes.
 * ReadEvents marks the rules that events concern, StartMarked then starts or unmarks each marked
 * rule, and Waiting tells the owner whether to call it again. Folders that cannot be watched are
 * traced and left to the cycle.
 */
#include "host/RuleWatch.h"

#include "toolkit/Schedule.h"
#include "toolkit/Trace.h"

namespace {
// Failure texts traced once each; beyond this many, later ones are not traced at all.
constexpr std::size_t kMaxTracedFailures = 1000;
}  // namespace

void TRuleWatch::TraceOnce(const std::string& text) {
    // Skips texts seen before, and every new text once the set holds kMaxTracedFailures, so the
    // set stays bounded.
    if (traced_.size() >= kMaxTracedFailures || !traced_.insert(text).second)
        return;
    Trace(true, text);
}

void TRuleWatch::Sync(const TWorkerList& workers) {
    // When the worker count changes, the old entries cannot be trusted to line up with the
    // workers, so every watch and mark is dropped and the entries are made anew.
    if (rules_.size() != workers.size()) {
        Clear();
        rules_.resize(workers.size());
    }
    // A rule that changed its folder would keep the old one's watches: start over.
    for (std::size_t index = 0; index < workers.size(); ++index) {
        const auto target = workers[index]->WatchTarget();
        const TRuleEntry& rule = rules_[index];
        // One changed rule ends the watches of all rules, because watch_.Clear ends every watch;
        // clearing every Folder makes the next loop add each rule's watch again.
        if (!rule.Folder.empty() &&
            (!target || target->Folder != rule.Folder || target->Recursive != rule.Recursive)) {
            watch_.Clear();
            for (auto& entry : rules_)
                entry.Folder.clear();
            break;
        }
    }
    for (std::size_t index = 0; index < workers.size(); ++index) {
        const auto target = workers[index]->WatchTarget();
        TRuleEntry& rule = rules_[index];
        const int tag = static_cast<int>(index);
        // Skips rules that want no watch and rules whose watch still stands; an entry with an
        // empty Folder (new, cleared or failed) is always tried.
        if (!target || (!rule.Folder.empty() && watch_.Watching(tag)))
            continue;
        const std::string name = workers[index]->DisplayName();
        std::string error;
        std::vector<std::string> failures;
        if (!watch_.Add(tag, target->Folder, target->Recursive, error, failures)) {
            rule.Folder.clear();
            // Each failing folder is traced once: repeated Syncs on the same folder stay silent
            // until the target changes or a watch succeeds.
            if (rule.FailedFolder != target->Folder) {
                rule.FailedFolder = target->Folder;
                Trace(true, name + " Watch: cannot watch " + target->Folder + ", " + error +
                                "; the cycle scans it");
            }
            continue;
        }
        // A success after a traced failure is logged even without debug, so the log shows the
        // recovery.
        Trace(workers[index]->Debug() || !rule.FailedFolder.empty(),
              name + " Watch: watching " + target->Folder +
                  (target->Recursive ? " and its sub-folders" : ""));
        rule.FailedFolder.clear();
        rule.Folder = target->Folder;
        rule.Recursive = target->Recursive;
        for (const std::string& failure : failures)
            TraceOnce(name + " Watch: cannot watch " + failure + "; the cycle scans it");
        // Files may have arrived before the watch was there.
        Mark(index);
    }
}

void TRuleWatch::Clear() {
    watch_.Clear();
    rules_.clear();
}

void TRuleWatch::Mark(std::size_t index) {
    if (index < rules_.size())
        rules_[index].Marked = true;
}

void TRuleWatch::ReadEvents(const TWorkerList& workers) {
    TDirWatch::TEvents events = watch_.Read();
    for (const auto& file : events.Files) {
        const auto index = static_cast<std::size_t>(file.Tag);
        // Events for indexes past the worker list are ignored. Files the worker reports as its own
        // are ignored too, so a pass's own writes do not mark it again.
        if (index >= workers.size() || workers[index]->WritesItself(file.Path))
            continue;
        workers[index]->NoteArrival(file.Path);
        Mark(index);
    }
    for (int tag : events.NewFolders)
        Mark(static_cast<std::size_t>(tag));
    for (int tag : events.LostRoots) {
        const auto index = static_cast<std::size_t>(tag);
        // Setting FailedFolder to the lost folder makes the next Sync try again, without tracing a
        // second failure for the same folder.
        if (index >= rules_.size() || index >= workers.size())
            continue;
        Trace(true, workers[index]->DisplayName() + " Watch: the watch of " + rules_[index].Folder +
                        " ended (folder removed or moved); the cycle " + "scans it");
        rules_[index].FailedFolder = rules_[index].Folder;  // traced; Sync tries again
        rules_[index].Folder.clear();
        Mark(index);
    }
    for (const std::string& failure : events.Failures)
        TraceOnce("Watch: cannot watch " + failure + "; the cycle scans it");
    // Lost events could belong to any rule, so every rule with a watch is marked; the overflow
    // text is traced only the first time.
    if (events.Overflow) {
        if (!overflowTraced_)
            Trace(true, "Watch: the event queue overflowed; every watched rule scans now");
        overflowTraced_ = true;
        for (std::size_t index = 0; index < rules_.size(); ++index)
            if (!rules_[index].Folder.empty())
                Mark(index);
    }
}

int TRuleWatch::StartMarked(bool scanOn, std::string_view commonSchedule,
                            bool commonEnableOtherDays, const TWorkerList& workers) {
    // The common gate is tested lazily, at most once per call and only when some rule is marked.
    bool commonOpen = false;
    bool commonTested = false;
    int started = 0;
    for (std::size_t index = 0; index < rules_.size() && index < workers.size(); ++index) {
        TRuleEntry& rule = rules_[index];
        if (!rule.Marked)
            continue;
        if (!commonTested) {
            commonOpen = scanOn && IsInTimeSchedule(commonSchedule, commonEnableOtherDays);
            commonTested = true;
        }
        TCycleWorker& worker = *workers[index];
        // A closed gate drops the mark; the cycle scans the folder once the gate opens.
        if (!commonOpen || !worker.IsEnabled() || !worker.IsInOwnSchedule()) {
            rule.Marked = false;
            continue;
        }
        // Marked and still running: the mark stays, which gives exactly one more pass after this
        // one, and Waiting reports it so the owner retries.
        if (worker.IsRunning())
            continue;
        rule.Marked = false;
        worker.StartRuleThread();
        ++started;
    }
    return started;
}

bool TRuleWatch::Waiting() const {
    for (const auto& rule : rules_)
        if (rule.Marked)
            return true;
    return false;
}
