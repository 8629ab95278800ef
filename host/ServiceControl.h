// Querying, stopping and starting the installed service, for the desktop's export: through
// systemd when the service is a loaded unit there, otherwise through the pid and state file
// the service keeps in its program folder.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kServiceName = "Drovix2Service";  // the systemd unit's name

// The systemctl program: DROVIX2_SYSTEMCTL when set, else "systemctl"; false when the variable
// is set and empty (tests, containers: no systemctl is run).
bool SystemctlProgram(std::string& program);

// Service states as the export shows them.
enum : int {
    kServiceUnknown = 0,  // not installed, not reachable, or the query failed
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
    kServiceContinuePending = 5,
    kServicePausePending = 6,
    kServicePaused = 7,
};

struct TServiceTarget {
    std::string Name{kServiceName};  // the systemd unit, without ".service"
    std::string Folder;                   // the service's program folder, with or without "/"
    std::string BaseName = "Drovix2Srv";  // its executable and state file in Folder
    int WaitLimitMs = 60000;              // a stop or start wait never lasts longer
    int PollMs = 250;                     // and asks at most this often
};

// Whether the service is driven through systemd (a loaded unit of that name).
bool ServiceUnderSystemd(const TServiceTarget& target);

// The service's state; kServiceUnknown when it cannot be found or asked. Without systemd a
// folder holding the executable and no live state file means stopped.
int QueryServiceState(const TServiceTarget& target);

// Asks the service to stop and waits (bounded) until it has; true when it is stopped.
bool StopServiceAndWait(const TServiceTarget& target);

// Starts the service and waits (bounded) until it runs; false when the start was refused
// (for example because it already runs) or it did not come up in time.
bool StartServiceAndWait(const TServiceTarget& target);
