// Writes the manual page of the configuration file from the programs' table of keys:
//   Drovix2IniManPage OUTPUT VERSION
#include <cstdio>
#include <string>

#include "engine/SettingsKeys.h"
#include "platform/AtomicFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: Drovix2IniManPage OUTPUT VERSION\n", stderr);
        return 2;
    }
    std::string error;
    if (!WriteFileAtomically(argv[1], SettingsManPage(argv[2]), 0644, &error)) {
        std::fprintf(stderr, "Drovix2IniManPage: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
