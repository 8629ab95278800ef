/*
 * Blocks the control signals for this thread, reads them from a signalfd and polls that descriptor
 * together with an optional second one. Wait maps each signal to a request and reports the other
 * descriptor through a flag. The destructor closes the descriptor and puts back the signal mask
 * that was in place before.
 */
#include "service/SignalWatcher.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

TSignalWatcher::TSignalWatcher() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, signal);
    // If blocking fails, fd_ stays -1, so Ok() is false and Wait always returns None.
    if (pthread_sigmask(SIG_BLOCK, &set, &previous_) != 0) return;
    // If signalfd fails, the signals stay blocked until the destructor restores the mask.
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

TSignalWatcher::~TSignalWatcher() {
    if (fd_ >= 0) close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TControlRequest TSignalWatcher::Wait(std::chrono::milliseconds timeout, int otherFd,
                                     bool* otherReady) {
    if (otherReady != nullptr) *otherReady = false;
    if (fd_ < 0) return TControlRequest::None;
    pollfd entries[2] = {{fd_, POLLIN, 0}, {otherFd, POLLIN, 0}};
    // Without a second descriptor only the signal descriptor is polled, and entries[1] is never
    // looked at.
    const nfds_t count = otherFd >= 0 ? 2 : 1;
    const int ready =
        poll(entries, count, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    // A timeout or a failed poll, EINTR included, gives None.
    if (ready <= 0) return TControlRequest::None;
    if (count == 2 && otherReady != nullptr && (entries[1].revents & POLLIN) != 0)
        *otherReady = true;
    if ((entries[0].revents & POLLIN) == 0) return TControlRequest::None;
    signalfd_siginfo info{};
    // One read takes one signal, so several pending signals come back one per Wait call.
    if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return TControlRequest::None;
    switch (static_cast<int>(info.ssi_signo)) {
        case SIGTERM:
        case SIGINT:
        case SIGHUP: return TControlRequest::Stop;  // the terminal or session went away
        case SIGUSR1: return TControlRequest::Pause;
        case SIGUSR2: return TControlRequest::Continue;
        default: return TControlRequest::None;
    }
}
