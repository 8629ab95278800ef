// Registering the service with systemd: the unit file and the systemctl calls around it.
#pragma once

#include <string>
#include <string_view>

#include "host/ServiceControl.h"  // kServiceName, SystemctlProgram

inline constexpr std::string_view kServiceDescription = "Automate the Moving of Files";

// Where unit files go: DROVIX2_UNIT_DIR when set (tests, packaging), else
// /etc/systemd/system. Ends without "/".
std::string SystemdUnitFolder();
// kServiceName + ".service" in SystemdUnitFolder().
std::string SystemdUnitFileName();

// The unit text from packaging/Drovix2Service.service.in without the packaged service's own
// lines and with those of an installed copy: Type=notify, ExecStart the executable with
// --home programFolder, run as root with the hardening that leaves its files reachable.
std::string SystemdUnitText(std::string_view executable, std::string_view programFolder);

// Writes the unit file (mode 0644) and runs "systemctl daemon-reload" and "systemctl enable"
// (the program SystemctlProgram names; none when it says so). False with a readable reason in error when any step fails.
[[nodiscard]] bool InstallSystemdUnit(std::string_view executable, std::string_view programFolder,
                                      std::string& error);
// Runs "systemctl disable", removes the unit file and reloads systemd. A unit that is not
// installed is an error.
[[nodiscard]] bool UninstallSystemdUnit(std::string& error);
