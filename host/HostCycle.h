// The host's cycle over its rule workers: the tick, the run-once start and the stop.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "host/CycleWorker.h"

using TWorkerList = std::vector<std::unique_ptr<TCycleWorker>>;

// One cycle tick: when the common schedule is open, starts every enabled rule whose own
// schedule is open, in rule order. Never waits for a worker.
void CycleTick(std::string_view commonSchedule, bool commonEnableOtherDays,
               const TWorkerList& workers);

// Starts every enabled rule once, without any schedule test (run-once and run-now).
// Returns how many rules were asked to start.
int StartEnabledRules(const TWorkerList& workers);

bool AnyRuleRunning(const TWorkerList& workers);

// Asks every worker to stop and waits until none runs: passes over the workers in rule order,
// each busy worker traced (display name + " Thread " + index + " is terminating..") and waited
// for 200 ms; the run-time log of every rule that keeps it is saved on each pass.
// betweenWorkers (may be empty) runs after each busy worker, e.g. to keep a window painting.
void TerminateDrovix2Threads(const TWorkerList& workers, std::string_view programFolder,
                             std::string_view baseName,
                             const std::function<void()>& betweenWorkers = {});
