// What the host needs of a rule worker to read it, run it on the cycle and stop it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TIniStore;
class TWorkerEvents;
class TThreadStringList;
class TDMDrovix;
struct THostContext;

// One rule's worker as the host drives it. All calls come from the host's main thread;
// none of them blocks on the worker's thread.
// The local folder a rule asks the host to watch.
struct TWatchTarget {
    std::string Folder;
    bool Recursive = false;  // its sub-folders too
};

class TCycleWorker {
public:
    virtual ~TCycleWorker() = default;

    // Reads the rule's sections (rule number = index + 1); hands out a file id from the
    // context's counter when the rule has none. Returns the rule's display entry.
    virtual std::string ReadSettings(TIniStore& ini, int ruleNumber, THostContext& host) = 0;

    virtual bool IsEnabled() const = 0;        // EnaDrovix
    // The desktop's enable switch; a running pass is not affected.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsInOwnSchedule() const = 0;  // the rule's TimeSchedule with its TSEnableDays
    // Starts one pass on the worker's own thread; does nothing while a pass runs.
    virtual void StartRuleThread() = 0;
    // The folder to watch when the rule asks for it and its input is local.
    virtual std::optional<TWatchTarget> WatchTarget() const { return std::nullopt; }
    // The watch saw path finished (closed after writing, or moved in).
    virtual void NoteArrival(const std::string& /*path*/) {}
    // True for a file the rule writes itself (its log, our temporary files): its arrival must
    // not start the rule again, or a rule logging into its own input would never rest.
    virtual bool WritesItself(const std::string& /*path*/) { return false; }

    virtual void RequestTerminate() = 0;
    // True when every thread of the worker is flagged terminated (also when it has none).
    virtual bool AllTerminated() const = 0;
    virtual bool IsRunning() const = 0;

    virtual std::string DisplayName() const = 0;
    virtual bool Debug() const = 0;
    virtual int FileId() const = 0;
    virtual bool SaveRTLog() const = 0;
    virtual TThreadStringList& RunTimeLog() = 0;
    // The engine's worker behind this one (for the desktop and the status page), if any.
    virtual TDMDrovix* DMDrovix() { return nullptr; }
    // Adds a listener to what the worker reports (WorkerEvents.h); called on the listener's
    // worker thread from then on. A worker that reports nothing ignores it.
    virtual void AddEventListener(std::shared_ptr<TWorkerEvents> /*listener*/) {}
};
