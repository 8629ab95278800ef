// Small pieces the side-by-side benchmarks share: running a peer, medians, test data.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Runs a command without a shell; true when it exits with 0.
inline bool Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool OnPath(const std::string& program) {
    return Run({"sh", "-c", "command -v " + program + " >/dev/null"});
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A file of size bytes of a repeating pattern that does not compress to nothing.
inline void WritePatternFile(const std::filesystem::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (std::uint64_t done = 0; done < size; done += block.size())
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - done)));
}

// Makes folder exist and be empty.
inline void Clear(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
}

// The options of the FTP pass benchmarks:
//   [--rounds N] [--count N] [--small BYTES] [--large MiB] [--dir FOLDER]
struct TFtpBenchOptions {
    int Rounds = 5;
    int Count = 1000;
    std::uint64_t SmallSize = 4096;
    std::uint64_t LargeMiB = 512;
    std::filesystem::path Dir;  // default: a folder of this process under the temporary folder
};

inline TFtpBenchOptions ParseFtpBenchOptions(int argc, char** argv, const std::string& dirPrefix) {
    TFtpBenchOptions options;
    options.Dir = std::filesystem::temp_directory_path() / (dirPrefix + std::to_string(getpid()));
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) options.Rounds = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--count")) options.Count = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--small")) options.SmallSize = std::stoull(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--large")) options.LargeMiB = std::stoull(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir")) options.Dir = argv[i + 1];
    }
    return options;
}

}  // namespace bench
