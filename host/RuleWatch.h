// Watch mode: a watched rule's pass starts as soon as a file arrives in its input folder.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostCycle.h"
#include "platform/DirWatch.h"

// One inotify instance for every rule that asks for it (TCycleWorker::WatchTarget); tags are
// worker indexes. Events only mark rules; StartMarked starts them through the same gates as a
// cycle tick. Marks coalesce: any number of arrivals before a pass starts make one pass, and
// arrivals while it runs make exactly one more after it. What inotify cannot see (a folder
// that cannot be watched, a lost event queue) is left to the cycle, traced once.
// Host main thread only.
class TRuleWatch {
  public:
    // Adds the watch of every rule that asks for one and has none yet (a folder that failed
    // before is tried again). A rule whose folder changed gets a fresh set of watches.
    void Sync(const TWorkerList& workers);
    // Ends every watch and forgets every mark.
    void Clear();

    // For poll(): readable when events wait. -1 when inotify is not available.
    int Fd() const { return watch_.Fd(); }
    // Reads the queued events without waiting and marks the rules they concern.
    void ReadEvents(const TWorkerList& workers);
    // Starts every marked rule that scanOn, the common schedule, its enable switch and its
    // own schedule let start, and unmarks it; a closed gate unmarks too (the cycle takes the
    // files once it opens). A marked rule whose pass runs stays marked until it ends.
    // Returns how many passes were started.
    int StartMarked(bool scanOn, std::string_view commonSchedule, bool commonEnableOtherDays,
                    const TWorkerList& workers);
    // True while a marked rule waits for its running pass: the owner calls StartMarked again
    // soon, without waiting for an event.
    bool Waiting() const;

    std::size_t WatchCount() const { return watch_.WatchCount(); }

  private:
    struct TRuleEntry {
        std::string Folder;  // watched root, empty when none
        bool Recursive = false;
        bool Marked = false;
        std::string FailedFolder;  // whose failure was traced
    };
    void Mark(std::size_t index);
    void TraceOnce(const std::string& text);

    TDirWatch watch_;
    std::vector<TRuleEntry> rules_;
    std::set<std::string> traced_;
    bool overflowTraced_ = false;
};
