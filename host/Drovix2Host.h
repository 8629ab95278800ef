// The host both programs share: global settings, one worker per rule, the cycle and the stop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HostContext.h"
#include "host/HostCycle.h"
#include "host/RuleWatch.h"
#include "platform/IniStore.h"

// Section "Http": the status server's settings.
struct THttpSettings {
    bool Enable = false;
    int Port = 8080;
    std::string IP = "0.0.0.0";
    std::string Username;
    std::string Password;
};

// One per process. Built on the host's main thread: SetUp, LoadGlobalSettings, BuildRuleWorkers;
// then the owner's cycle timer calls CycleTick; at shutdown TerminateDrovix2Threads and
// FreeWorkers. The workers read Context without locking, so Context changes only before the
// first worker runs.
class TDrovix2Host {
public:
    // Makes one worker; called once per rule by BuildRuleWorkers.
    using TWorkerFactory = std::function<std::unique_ptr<TCycleWorker>(TDrovix2Host&)>;

    // Without a factory the host builds the engine's rule workers.
    explicit TDrovix2Host(TWorkerFactory factory = {});
    ~TDrovix2Host();
    TDrovix2Host(const TDrovix2Host&) = delete;
    TDrovix2Host& operator=(const TDrovix2Host&) = delete;

    // Host start: names, files and flags. programFolder is absolute; "\" becomes "/" and a
    // trailing "/" is added.
    void SetUp(std::string_view programFolder, std::string_view baseName, bool serviceMode,
               bool runOnce, bool leakReport);
    // Reads "Options" and "Http" into the state; missing or unreadable values give defaults.
    // False when the configuration file is there but is a folder or cannot be read, which
    // would leave every rule at its defaults: the reason is traced and kept in ConfigFileProblem.
    // The file id counter starts at RegExLastId or at the largest RegExFileId of any rule
    // section, whichever is larger.
    bool LoadGlobalSettings();
    // One worker per rule index, each reading its rule; then writes RegExLastId.
    void BuildRuleWorkers();

    // The cycle timer's body; also tries again the folder watches that failed or ended.
    void CycleTick();

    // Watch mode (rules with WatchInput): watches their folders from now on. The owner polls
    // WatchFd (the same descriptor until FreeWorkers; -1 before) and calls WatchTick when it
    // is readable, and also soon after while WatchWaiting.
    void StartWatching();
    int WatchFd() const { return watching_ ? watch_.Fd() : -1; }
    // Reads the folder events and starts the rules they concern that may start now; scanOn
    // is the owner's scan switch (false while paused). Returns how many passes started.
    int WatchTick(bool scanOn);
    bool WatchWaiting() const { return watching_ && watch_.Waiting(); }
    const TRuleWatch& Watch() const { return watch_; }
    // Starts every enabled rule once without schedule tests; returns how many.
    int StartEnabledRules() const;
    bool AnyRuleRunning() const;
    void TerminateDrovix2Threads(const std::function<void()>& betweenWorkers = {}) const;
    // Frees the rule list, the workers (closing their datasets) and the log-name registry.
    void FreeWorkers();

    // Values the workers read (program folder, base name, flags, file ids, mail server).
    THostContext Context;

    std::string VersionText;
    std::string ConfigFileName;  // base name + ".ini", without folder
    std::string RegExFileStem;   // base name + ".RegEx"
    std::string MemFileStem;     // base name + ".Mem"
    std::string AppLogName;      // base name + ".log", without folder
    std::string ConfigFileProblem;  // set by LoadGlobalSettings, empty when the file is usable
    bool ServiceMode = false;    // the service: no pop-ups, no desktop-only options
    bool LeakReport = false;

    // Section "Options".
    int Language = 1;  // desktop only
    int CyclusTime = 5000;
    bool RunAtStartup = false;
    bool MinTray = false;
    int Qty = 20;
    std::string TimeSchedule;
    bool TSEnableDays = false;
    std::string SrvExportPath;
    int ThreadTabIndex = 0;  // desktop only
    // Every delivered file goes to the system journal, not only failures (rules with Debug
    // send theirs anyway).
    bool JournalDeliveries = false;
    THttpSettings Http;

    int FirstIndex = 0;
    int LastIndex = -1;

    // The configuration file; open from SetUp on.
    TIniStore& AppIniCtrl() { return *ini_; }
    const TWorkerList& Workers() const { return workers_; }
    const std::vector<std::string>& RuleList() const { return ruleList_; }

private:
    TWorkerFactory factory_;
    std::unique_ptr<TIniStore> ini_;
    TWorkerList workers_;
    std::vector<std::string> ruleList_;
    TRuleWatch watch_;
    bool watching_ = false;
};

// True when a tracer (debugger) is attached to this process: both hosts then report leaks.
bool DebuggerAttached();
