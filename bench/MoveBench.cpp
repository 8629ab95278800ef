// Moves every file of one folder into another with one pass of a real rule worker (function
// move, one local destination): the Drovix2 side of bench/compare-move.sh.
// Usage: bench_MoveBench <input folder> <output folder>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/HostContext.h"
#include "engine/UnitDMDrovix.h"
#include "platform/IniStore.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input folder> <output folder>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path program =
        fs::temp_directory_path() / ("drovix2-movebench-" + std::to_string(::getpid()));
    fs::create_directories(program);
    THostContext host;
    host.ProgramFolder = program.string() + "/";
    host.RunOnce = true;
    {
        TIniStore ini(host.ProgramFolder + "Drovix2.ini");
        const bool written = ini.WriteString("FrameDrovix1Input", "ReadDir", argv[1]) &&
                             ini.WriteString("FrameDrovix1Output", "WriteDirList", argv[2]) &&
                             ini.WriteBool("FrameDrovix1Output", "EnaDrovix", true);
        if (!written) {
            std::fprintf(stderr, "cannot write the configuration in %s\n", program.c_str());
            return 1;
        }
        TDMDrovix worker(host);
        (void)worker.ReadSettings(ini, 1, host.LogNameRegistry);
        const auto start = std::chrono::steady_clock::now();
        (void)worker.RunPass();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    std::error_code ignored;
    fs::remove_all(program, ignored);
    return 0;
}
