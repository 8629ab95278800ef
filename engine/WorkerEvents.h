// What a rule worker reports to its host while it runs: plain values through one narrow sink.
//
// Contract for every implementation of TWorkerEvents:
// - Called on the worker's pass thread (or the thread that runs RunPass), one call at a time
//   per worker; different workers call their sinks in parallel. LogLine also comes from the
//   host thread while no pass runs (reading settings, closing the datasets).
// - Must return quickly and never block: copy the value and hand it on (a queue, a queued
//   signal to a GUI thread). The one exception is ShowPopup, where the worker waits until the
//   pop-up is on screen.
// - Must never call back into the worker (no settings, no start or stop, no lists): the worker
//   may hold its own state while it reports.
// - Must not throw.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// A user-readable line as it entered the run-time log ("date-time, text"). Sequence numbers
// grow by one per line of the worker, so a listener can tell whether it missed lines.
struct TWorkerLogLine {
    std::uint64_t Sequence = 0;
    std::time_t Time = 0;
    std::string Text;  // without the date-time
    std::string Line;  // as in the run-time log: date-time + ", " + Text
};

// A pass began (the thread body started) or ended.
struct TPassStarted {
    std::uint64_t PassNumber = 0;  // 1 for the first pass of the worker
    std::time_t Time = 0;
};

struct TPassEnded {
    std::uint64_t PassNumber = 0;
    std::time_t Time = 0;
    int Delivered = 0;  // files counted as delivered (moved, copied or deleted)
    int Failed = 0;     // files that reached delivery and failed
    int Skipped = 0;    // files held back after the filters (stability, in use, stop, ...)
    bool Stopped = false;  // the pass ended early on a stop request
};

enum class TFileOutcomeKind { Delivered, Failed, Skipped };

// What became of one file that passed the rule's filters.
struct TFileOutcome {
    TFileOutcomeKind Kind = TFileOutcomeKind::Skipped;
    std::string Folder;  // input folder, with trailing "/"
    std::string Name;    // input name
    std::int64_t Size = 0;
    std::string Reason;  // short text for Failed and Skipped ("not stable yet", "Move Error", ...)
    std::string Detail;  // Failed: the system's message behind it, when one is known
};

// Progress of one long copy or transfer. Reported at its start (Done 0), at most a few times
// a second while it runs, and at its end (Done == Total, or Finished with less on a failure).
struct TTransferProgress {
    std::string Source;  // input path or remote name
    std::string Target;  // destination path or location text without the password
    std::int64_t Done = 0;
    std::int64_t Total = 0;  // -1 when unknown
    bool Finished = false;
};

// One pop-up as a host with a screen shows it: title (display name, CR LF, event title), a
// four-line body and a gradient from the first colour to white.
struct TPopup {
    std::string Title;
    std::string Body;
    bool Error = false;
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
};

// One sink per worker; the host gives it to the worker before the first pass and keeps it
// alive until the worker is freed (usually a TWorkerEventFanOut with the host's listeners).
// Every method has a do-nothing default.
class TWorkerEvents {
public:
    virtual ~TWorkerEvents() = default;

    virtual void LogLine(const TWorkerLogLine& /*line*/) {}
    virtual void PassStarted(const TPassStarted& /*pass*/) {}
    virtual void PassEnded(const TPassEnded& /*pass*/) {}
    virtual void FileOutcome(const TFileOutcome& /*outcome*/) {}
    virtual void TransferProgress(const TTransferProgress& /*progress*/) {}

    // True when the sink can show pop-ups at all (a host with a screen). Without one, the
    // worker shows nothing and a pop-up counts as shown.
    virtual bool CanShowPopups() const { return false; }
    // Shows a pop-up and returns once it is on screen (true) or refused (false). The worker
    // waits for it. A click on it must reach the worker through its PopupClicked routine,
    // called by the host on its own thread.
    virtual bool ShowPopup(const TPopup& /*popup*/) { return true; }
    // Closes the worker's open pop-ups (a success pop-up is replaced by the next one).
    virtual void CloseAllPopups() {}
};
