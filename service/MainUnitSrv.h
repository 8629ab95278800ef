// The service host TDrovix2Service: start, stop, pause and continue around the shared host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/CycleTimer.h"
#include "host/Drovix2Host.h"
#include "host/HostHttpRules.h"
#include "host/RuleStatus.h"
#include "toolkit/UnitHttp.h"

// The service's fixed base name, whatever the executable is called.
inline constexpr std::string_view kServiceBaseName = "Drovix2Srv";

// The four control handlers run one at a time on the thread that calls Run or RunOnce, which
// also runs the cycle ticks, so a tick never overlaps a handler.
class TDrovix2Service {
public:
    // programFolder: absolute; arguments: the process's command line without the program name
    // (scanned for "/RUNONCE" and "/MEMLEAK").
    TDrovix2Service(std::string programFolder, std::vector<std::string> arguments,
                    TDrovix2Host::TWorkerFactory factory = {});
    ~TDrovix2Service();
    TDrovix2Service(const TDrovix2Service&) = delete;
    TDrovix2Service& operator=(const TDrovix2Service&) = delete;

    // False when the configuration file is unusable (a folder, unreadable): that is written
    // to the application log and the trace, no rule is built and the caller should stop.
    bool ServiceStart();
    void ServiceStop();
    void ServicePause();
    void ServiceContinue();

    // Runs as the service until SIGTERM, SIGINT or SIGHUP; SIGUSR1 pauses, SIGUSR2 continues.
    // Returns the process exit status.
    int Run();
    // Starts every enabled rule once (run-once flag set, no schedules, no cycle), waits until
    // all have ended (or a stop signal), then stops as the service does. Returns the exit status:
    // 0 when no file failed, 1 when one did or the configuration file is unusable.
    int RunOnce();

    TDrovix2Host& Host() { return *host_; }
    // The state of rule index (0-based) as its worker last reported it; empty for an index
    // out of range. Any thread, while the service runs.
    TRuleStatusSnapshot RuleStatus(std::size_t index) const;
    TCycleTimer TimerCyclus;

private:
    // Host start without the cycle: flags, names, status line, settings and workers; false
    // (no workers) when the configuration file is unusable.
    bool StartHost(bool runOnceMode);
    void TimerCyclusTimer();
    void WriteStatus(std::string_view state);
    // Tells systemd (sd_notify) or, without systemd, the state file.
    void ReportState(std::string_view state);
    // The HTTP status server, started when "Http" / Enable is set; returns its report text.
    std::string StartHttpServer();
    void StopHttpServer();

    std::string programFolder_;
    std::vector<std::string> arguments_;
    TDrovix2Host::TWorkerFactory factory_;
    std::unique_ptr<TDrovix2Host> host_;
    std::vector<std::shared_ptr<TRuleStatus>> ruleStatus_;  // one per worker
    TCycleHeartbeat heartbeat_;                             // for /health
    std::unique_ptr<THostHttpRules> httpRules_;
    std::unique_ptr<THttpStatusServer> httpServer_;
    bool started_ = false;
    bool paused_ = false;
    bool reportState_ = false;
    bool underSystemd_ = false;
    bool readySent_ = false;
};
