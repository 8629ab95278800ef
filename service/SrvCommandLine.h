// The command line of Drovix2Srv.
#pragma once

#include <string>
#include <vector>

enum class TSrvAction { Run, Once, Check, Install, Uninstall, Help, Version, Invalid };

struct TSrvCommandLine {
    TSrvAction Action = TSrvAction::Run;
    bool Silent = false;
    std::string Error;  // why the command line is unusable (Action Invalid)
};

// Reads the arguments after the program name:
//   [--home DIR | --home=DIR] [--once] [/RUNONCE] [/MEMLEAK]   run (once)
//   [--home DIR | --home=DIR] --check                          check the configuration
//   INSTALL | UNINSTALL [SILENT], each with "/" or "-" in any letter case
//   --help, --version
// "/RUNONCE" and "/MEMLEAK" are left to the service, which compares every argument itself.
TSrvCommandLine ParseSrvCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string SrvUsageText();
