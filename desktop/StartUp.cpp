/*
 * Derives the program's file name and base name from its path, builds the window title and the
 * tray hint from the base name, and scans the command line for the two start-up switches.
 */
#include "desktop/StartUp.h"

#include "platform/TextCase.h"

TDesktopNames DeriveDesktopNames(std::string_view executablePath) {
    TDesktopNames names;
    const auto slash = executablePath.find_last_of('/');
    names.ProgramFileName =
        std::string(slash == std::string_view::npos ? executablePath
                                                    : executablePath.substr(slash + 1));
    names.BaseName = names.ProgramFileName;
    // Each search resumes where the last match was erased, so "tool.exe.exe" becomes "tool".
    for (auto at = names.BaseName.find(".exe"); at != std::string::npos;
         at = names.BaseName.find(".exe", at))
        names.BaseName.erase(at, 4);
    return names;
}

std::string MainWindowTitle(std::string_view baseName, std::string_view versionText) {
    return " " + TrayIconHint(baseName, versionText);
}

std::string TrayIconHint(std::string_view baseName, std::string_view versionText) {
    return std::string(baseName) + " v" + std::string(versionText);
}

TDesktopSwitches ParseDesktopSwitches(const std::vector<std::string>& arguments) {
    TDesktopSwitches switches;
    // Taken by value so it can be upper-cased in place; "/runonce" matches, while "/RUNONCE=1"
    // does not.
    for (std::string argument : arguments) {
        argument = UpperCase(argument);
        if (argument == "/RUNONCE") switches.RunOnce = true;
        if (argument == "/MEMLEAK") switches.MemLeak = true;
    }
    return switches;
}
