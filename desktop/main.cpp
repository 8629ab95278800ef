// Entry of the desktop program Drovix2.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/DesktopProgram.h"
#include "engine/SettingsCheck.h"
#include "platform/ProgramFolder.h"
#include "platform/TraceSink.h"

namespace {

// Printed unchanged to standard output for --help or -h.
constexpr const char* kUsage =
    "Usage: Drovix2 [--home DIR] [/RUNONCE] [/MEMLEAK]\n"
    "       Drovix2 [--home DIR] --check\n"
    "       Drovix2 --help | --version\n"
    "\n"
    "Opens the rule editor on Drovix2.ini in the program folder (default: --home, else\n"
    "DROVIX2_HOME, else the executable's folder; an installed copy uses\n"
    "~/.config/drovix2) and runs the enabled rules. A second start ends at once.\n"
    "  /RUNONCE     run every enabled rule once, then end\n"
    "  /MEMLEAK     add the heap still in use at the end to the application log\n"
    "  --check      read Drovix2.ini without changing it, print one line per problem;\n"
    "               exit status 0 when there is none, 1 otherwise\n";

}  // namespace

// Scans the arguments left to right and acts on the first informational one, so "--check --help"
// runs the check and never prints the usage.
int main(int argc, char** argv) {
    // Answered before any window or lock, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // When --home is the last argument, the increment ends the loop and the program starts
        // normally.
        if (argument == "--home") {
            ++i;  // a folder, whatever its name
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--check") {
            // ResolveProgramFolder gets every argument after the program path and picks the folder
            // from them.
            const std::vector<std::string> arguments(argv + 1, argv + argc);
            std::string folder = ResolveProgramFolder(arguments);
            // Adds a slash when one is missing; an empty folder becomes "/", so the check reads
            // /Drovix2.ini.
            if (folder.empty() || folder.back() != '/') folder += '/';
            const auto problems = CheckSettingsFile(folder + "Drovix2.ini");
            for (const auto& problem : problems) std::printf("%s\n", problem.c_str());
            return problems.empty() ? 0 : 1;
        }
        if (argument == "--version") {
            std::printf("Drovix2 %s\n", VersionText().c_str());
            return 0;
        }
    }
    // No informational argument was found: the full argv, with any --home pair, goes to the
    // windowed program.
    return Drovix2Main(argc, argv);
}
