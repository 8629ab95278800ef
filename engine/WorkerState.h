// What a rule worker owns besides its thread: snapshots, logs, lists, datasets and the sink
// of its events. A pass works on it through TPass.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ClosedFiles.h"
#include "engine/FileMemory.h"
#include "engine/FtpBackOff.h"
#include "engine/HostContext.h"
#include "engine/RuleLog.h"
#include "engine/RuleSnapshots.h"
#include "engine/WorkerEvents.h"
#include "platform/DateFormat.h"
#include "platform/WavePlayer.h"
#include "platform/XmlDataset.h"
#include "toolkit/Rename.h"
#include "toolkit/ThreadStringList.h"

// Error-once lists of the event notifications: delivery, backup and verification errors.
enum class TErrorOnceList { Delivery, Backup, Verify };
inline constexpr std::size_t kErrorOnceListCount = 3;

// State kept between passes and touched only by the pass thread, unless a member says so.
struct TWorkerLists {
    std::vector<std::string> DirList;  // this pass's folders, rebuilt at each pass
    // Entries path + ";" + size: files seen once, waiting to be stable.
    std::vector<std::string> LocalStabilize;
    // The same for the files of an FTP input: remote folder with "/" + name + ";" + size.
    std::vector<std::string> FtpStabilize;
    std::array<std::vector<std::string>, kErrorOnceListCount> ErrorOnce;  // by TErrorOnceList
    std::array<std::vector<std::string>, kEventCount> AfterScan;          // by TRuleEvent
    // Next destination when load balancing; the editor sets 0 when destinations change.
    std::atomic<int> LoadBalancingIndex{0};
    // Pop-up flags: one is showing, and it reports an error. The pop-up's click clears both.
    std::atomic<bool> PopupShowing{false};
    std::atomic<bool> PopupError{false};
    // FTP servers this rule could not reach lately, input and output.
    TFtpBackOff FtpBackOff;

    std::vector<std::string>& ErrorOnceList(TErrorOnceList list) {
        return ErrorOnce[static_cast<std::size_t>(list)];
    }
};

// One per worker; lives as long as the worker.
class TWorkerState {
public:
    explicit TWorkerState(THostContext& host);
    TWorkerState(const TWorkerState&) = delete;
    TWorkerState& operator=(const TWorkerState&) = delete;

    // A user-readable line: to the rule log file when Logging is on, always to the run-time
    // log (newest first, at most LogMaxCnt lines), then to the event sink. Any thread.
    void AddLogLine(std::string_view text);

    THostContext& Host;
    const TFormatSettings FormatSettings;
    TRuleSnapshots Snapshots;
    // The host's sink; never null. Replaced only while no pass runs.
    std::shared_ptr<TWorkerEvents> Events;
    TRuleLog RuleLog;
    TThreadStringList RunTimeLog;
    TWorkerLists Lists;
    TWavePlayer WavePlayer;
    // The rename list and its compiled patterns; the file memory.
    TXmlDataset RenameList{RenameListFields()};
    TRegExEngine RegEx;
    TFileMemory FileMemory;
    // Files the host's folder watch saw finished; any thread.
    TClosedFiles ClosedFiles;
    // Set to ask the running pass to end after its current file. Any thread.
    std::atomic<bool> Terminate{false};

private:
    std::mutex logMutex_;            // orders log lines and their sequence numbers
    std::uint64_t logSequence_ = 0;  // guarded by logMutex_
};
