/*
 * Drives the worker list from the host's main thread. The tick starts scheduled rules, the
 * run-once start ignores schedules, and the stop loop repeats until no worker runs, saving
 * run-time logs on each pass.
 */
#include "host/HostCycle.h"

#include <chrono>
#include <string>
#include <thread>

#include "toolkit/RunTimeLog.h"
#include "toolkit/Schedule.h"
#include "toolkit/Trace.h"

namespace {
constexpr auto kTerminatePoll = std::chrono::milliseconds(200);
}

void CycleTick(std::string_view commonSchedule, bool commonEnableOtherDays,
               const TWorkerList& workers) {
    // A closed common schedule skips every rule, whatever its own schedule says.
    if (!IsInTimeSchedule(commonSchedule, commonEnableOtherDays)) return;
    for (const auto& worker : workers)
        if (worker->IsEnabled() && worker->IsInOwnSchedule()) worker->StartRuleThread();
}

int StartEnabledRules(const TWorkerList& workers) {
    int started = 0;
    for (const auto& worker : workers) {
        if (!worker->IsEnabled()) continue;
        worker->StartRuleThread();
        // Counted even when StartRuleThread did nothing because a pass was already running.
        ++started;
    }
    return started;
}

bool AnyRuleRunning(const TWorkerList& workers) {
    for (const auto& worker : workers)
        if (worker->IsRunning()) return true;
    return false;
}

void TerminateDrovix2Threads(const TWorkerList& workers, std::string_view programFolder,
                             std::string_view baseName,
                             const std::function<void()>& betweenWorkers) {
    bool finished = false;
    while (!finished) {
        finished = true;
        for (size_t index = 0; index < workers.size(); ++index) {
            auto& worker = *workers[index];
            // Termination is requested only while some thread is not yet flagged.
            if (!worker.AllTerminated()) worker.RequestTerminate();
            if (worker.IsRunning()) {
                Trace(worker.Debug(), worker.DisplayName() + " Thread " + std::to_string(index) +
                                          " is terminating..");
                // The wait is per busy worker: three busy workers make one pass take at least 600
                // ms.
                std::this_thread::sleep_for(kTerminatePoll);
                finished = false;
                if (betweenWorkers) betweenWorkers();
            }
            // Logs are saved on every pass, the last one included, so the final save follows all
            // workers stopping.
            if (worker.SaveRTLog())
                (void)SaveRunTimeLog(worker.Debug(), worker.FileId(), worker.RunTimeLog(),
                                     programFolder, baseName);
        }
    }
}
