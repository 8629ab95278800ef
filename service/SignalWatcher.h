// Control requests by signal: SIGTERM, SIGINT and SIGHUP stop, SIGUSR1 pause, SIGUSR2 continue.
#pragma once

#include <chrono>
#include <csignal>

enum class TControlRequest { None, Stop, Pause, Continue };

// Blocks the five control signals in the calling thread (threads started later inherit the
// mask, so only this watcher sees them) and receives them through a signalfd. Restores the
// previous mask when destroyed. Use from one thread.
class TSignalWatcher {
public:
    TSignalWatcher();
    ~TSignalWatcher();
    TSignalWatcher(const TSignalWatcher&) = delete;
    TSignalWatcher& operator=(const TSignalWatcher&) = delete;

    bool Ok() const { return fd_ >= 0; }
    // Waits up to timeout (negative: without limit) for the next request; None on time-out.
    // With otherFd (>= 0) the wait also ends when that descriptor is readable, which sets
    // *otherReady (None is returned when no signal came).
    TControlRequest Wait(std::chrono::milliseconds timeout, int otherFd = -1,
                         bool* otherReady = nullptr);

private:
    int fd_ = -1;
    sigset_t previous_{};
};
