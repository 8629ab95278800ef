// Entry of the desktop program Drovix2.
#include <cstdio>
#include <string_view>

#include "desktop/DesktopProgram.h"
#include "platform/TraceSink.h"

namespace {

constexpr const char* kUsage =
    "Usage: Drovix2 [--home DIR] [/RUNONCE] [/MEMLEAK]\n"
    "       Drovix2 --help | --version\n"
    "\n"
    "Opens the rule editor on Drovix2.ini in the program folder (default: --home, else\n"
    "DROVIX2_HOME, else the executable's folder; an installed copy uses\n"
    "~/.config/drovix2) and runs the enabled rules. A second start ends at once.\n"
    "  /RUNONCE     run every enabled rule once, then end\n"
    "  /MEMLEAK     add the heap still in use at the end to the application log\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window or lock, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--home") {
            ++i;  // a folder, whatever its name
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("Drovix2 %s\n", VersionText().c_str());
            return 0;
        }
    }
    return Drovix2Main(argc, argv);
}
