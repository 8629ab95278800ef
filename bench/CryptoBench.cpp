// Throughput of file checksums and file encryption for every algorithm, over a page-cached
// temporary file. The side-by-side comparison with the system tools is compare-crypto.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "toolkit/Checksum.h"
#include "toolkit/CipherBlock.h"
#include "toolkit/CryptoFile.h"

namespace {

namespace fs = std::filesystem;

// A file of random bytes, made once per size and removed at exit.
const std::string& SampleFile(std::size_t size) {
    // Both statics hold one file at a time: asking for 256 MiB, then 32 MiB, then 256 MiB again
    // rewrites the 256 MiB file, and a reference returned earlier now names the newer path.
    static std::string path;
    static std::size_t madeSize = 0;
    if (madeSize != size) {
        path = (fs::temp_directory_path() / ("drovix2-bench-" + std::to_string(size))).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The fixed seed 1 makes every run write the same bytes for a given size.
        std::mt19937_64 random(1);
        std::string block(1 << 20, '\0');
        for (std::size_t done = 0; done < size; done += block.size()) {
            // The block holds 1 << 20 bytes, a multiple of 8, so eight-byte draws fill it with no
            // tail left over.
            for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
                const auto value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            // The last write is cut to size - done; a size of 1.5 MiB would write one full block,
            // then half a block.
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min(block.size(), size - done)));
        }
        madeSize = size;
        // This function-local static is built the first time a file is made; its destructor at
        // exit removes only the path current then.
        static const struct TRemove {
            ~TRemove() { std::remove(path.c_str()); }
        } remove;
    }
    return path;
}

// These are 268,435,456 bytes for checksums and 33,554,432 for encryption.
constexpr std::size_t kHashFileSize = 256u << 20;
constexpr std::size_t kCipherFileSize = 32u << 20;

void BM_GetCrcFromFile(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const std::string& path = SampleFile(kHashFileSize);
    std::string name;
    std::string digest;
    // Only the value left by the last timed call decides whether the benchmark is marked as
    // skipped.
    bool error = true;
    for (auto _ : state) {
        GetCrcFromFile(false, path, index, name, error, digest);
        benchmark::DoNotOptimize(digest);
    }
    if (error)
        state.SkipWithError("no checksum");
    state.SetLabel(name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashFileSize));
}
// DenseRange(0, 10) runs eleven indices, 0 through 10; real time is used because the work reads a
// file.
BENCHMARK(BM_GetCrcFromFile)->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptFile(benchmark::State& state) {
    const int cipher = static_cast<int>(state.range(0));
    const std::string& path = SampleFile(kCipherFileSize);
    for (auto _ : state) {
        // The output goes to /dev/null, so the timing covers reading, key setup and encryption but
        // no stored output.
        if (!EncryptFile(path, "/dev/null", 1, cipher, "bench pass phrase")) {
            state.SkipWithError("encryption failed");
            break;
        }
    }
    state.SetLabel(CipherAlgorithmName(cipher));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherFileSize));
}
BENCHMARK(BM_EncryptFile)
    ->DenseRange(0, kCipherCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
