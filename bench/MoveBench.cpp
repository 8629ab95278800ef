// Moves every file of one folder into another with one pass of a real rule worker (function
// move, one local destination): the Drovix2 side of bench/compare-move.sh. Options: "log"
// writes the rule log, "tree" takes the sub-folders too and keeps them, "encrypt" encrypts
// (AES-256, SHA-256 key) on the way.
// Usage: bench_MoveBench <input folder> <output folder> [log] [tree] [encrypt]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/HostContext.h"
#include "engine/UnitDMDrovix.h"
#include "platform/IniStore.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <input folder> <output folder> [log] [tree] [encrypt]\n",
                     argv[0]);
        return 2;
    }
    bool log = false;
    bool tree = false;
    bool encrypt = false;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        log = log || option == "log";
        tree = tree || option == "tree";
        encrypt = encrypt || option == "encrypt";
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
        const bool written =
            ini.WriteString("FrameDrovix1Input", "ReadDir", argv[1]) &&
            ini.WriteString("FrameDrovix1Output", "WriteDirList", argv[2]) &&
            ini.WriteBool("FrameDrovix1Output", "EnaDrovix", true) &&
            ini.WriteBool("FrameDrovix1Common", "Logging", log) &&
            ini.WriteString("FrameDrovix1Common", "LogName", host.ProgramFolder + "rule.log") &&
            ini.WriteBool("FrameDrovix1Input", "IncSubDir", tree) &&
            ini.WriteBool("FrameDrovix1Output", "SubDir", tree) &&
            ini.WriteBool("FrameDrovix1Output", "CreateDestination", tree) &&
            ini.WriteBool("FrameDrovix1Output", "Crypto", encrypt) &&
            ini.WriteInteger("FrameDrovix1Output", "CryptoEncDec", 0) &&
            ini.WriteInteger("FrameDrovix1Output", "CryptoHashAlg", 1) &&
            ini.WriteInteger("FrameDrovix1Output", "CryptoCipherAlg", 15) &&
            ini.WriteString("FrameDrovix1Output", "CryptoPassphrase", "bench pass phrase");
        if (!written) {
            std::fprintf(stderr, "cannot write the configuration in %s\n", program.c_str());
            return 1;
        }
        // Timed: the worker as a host makes it, and its pass (the configuration written above
        // stands for the one a host finds).
        const auto start = std::chrono::steady_clock::now();
        TDMDrovix worker(host);
        (void)worker.ReadSettings(ini, 1, host.LogNameRegistry);
        (void)worker.RunPass();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    std::error_code ignored;
    fs::remove_all(program, ignored);
    return 0;
}
