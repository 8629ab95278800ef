// What the desktop program derives from its executable and its command line at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names fixed at start-up from the running executable's file name.
struct TDesktopNames {
    std::string ProgramFileName;  // the executable's file name, without folder
    std::string BaseName;         // the file name with every ".exe" removed (case-sensitive)
};
TDesktopNames DeriveDesktopNames(std::string_view executablePath);

// " " + base name + " v" + version text.
std::string MainWindowTitle(std::string_view baseName, std::string_view versionText);
// base name + " v" + version text.
std::string TrayIconHint(std::string_view baseName, std::string_view versionText);

struct TDesktopSwitches {
    bool RunOnce = false;  // "/RUNONCE"
    bool MemLeak = false;  // "/MEMLEAK"
};
// Every argument (the program's own path included) in capitals, compared whole with each
// switch; anything else is ignored.
TDesktopSwitches ParseDesktopSwitches(const std::vector<std::string>& arguments);
