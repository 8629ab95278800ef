// Progress reports of one long copy or transfer to a worker's event sink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/WorkerEvents.h"

// Copies shorter than this are not reported: they end before anyone could watch them.
inline constexpr std::int64_t kLongTransferBytes = 4 * 1024 * 1024;
// The shortest time between two running reports.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// Reports the start (Done 0) at construction, then at most one running report per interval,
// and the end at Finish (or destruction, as not complete). Silent for a known total below
// kLongTransferBytes. Worker thread.
class TTransferReporter {
public:
    TTransferReporter(TWorkerEvents& events, std::string source, std::string target,
                      std::int64_t total,
                      std::chrono::steady_clock::duration interval = kProgressInterval);
    ~TTransferReporter();
    TTransferReporter(const TTransferReporter&) = delete;
    TTransferReporter& operator=(const TTransferReporter&) = delete;

    // Bytes done so far.
    void Progress(std::int64_t done);
    // The end: Done is the total when complete, else the bytes reported last. Once only.
    void Finish(bool complete);
    // Progress as a copy's callback.
    std::function<void(std::int64_t)> Callback() {
        return [this](std::int64_t done) { Progress(done); };
    }

private:
    void Send(std::int64_t done, bool finished);

    TWorkerEvents& events_;
    TTransferProgress progress_;
    const std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_;
    bool active_ = false;
};
