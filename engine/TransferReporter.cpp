/*
 * Reports the progress of one long transfer to the worker events: the constructor decides whether
 * to report and sends a start, Progress sends at most one report per interval, and Finish, also
 * run by the destructor, sends one last report marked finished.
 */
#include "engine/TransferReporter.h"

#include <utility>

TTransferReporter::TTransferReporter(TWorkerEvents& events, std::string source,
                                     std::string target, std::int64_t total,
                                     std::chrono::steady_clock::duration interval)
    : events_(events), interval_(interval) {
    // A negative total means the size is unknown, so it is reported too.
    active_ = total < 0 || total >= kLongTransferBytes;
    if (!active_) return;
    progress_.Source = std::move(source);
    progress_.Target = std::move(target);
    progress_.Total = total;
    Send(0, false);
}

TTransferReporter::~TTransferReporter() { Finish(false); }

void TTransferReporter::Progress(std::int64_t done) {
    if (!active_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_) {
        progress_.Done = done;  // the end reports it when the copy stops here
        return;
    }
    Send(done, false);
}

void TTransferReporter::Finish(bool complete) {
    if (!active_) return;
    // Cleared first so a later Finish or the destructor sends nothing more.
    active_ = false;
    // A complete copy with a known total reports the total: total 5000 with 4096 seen reports
    // 5000.
    Send(complete && progress_.Total >= 0 ? progress_.Total : progress_.Done, true);
}

void TTransferReporter::Send(std::int64_t done, bool finished) {
    progress_.Done = done;
    progress_.Finished = finished;
    last_ = std::chrono::steady_clock::now();
    events_.TransferProgress(progress_);
}
