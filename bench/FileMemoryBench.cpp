// Checking a file against a memory of 1,000,000 records: the indexed check next to a filter
// over the whole table (what a check costs without the index), plus adding with trimming at
// the maximum, and writing and reading the memory file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/FileMemory.h"

namespace {

constexpr int kRecords = 1000000;

// The multiply-and-modulo spreads names away from their index: i = 1 gives scan_7919.pdf and i =
// 200 gives 1,583,800 % 1,000,000, so scan_583800.pdf.
std::string Name(int i) { return "scan_" + std::to_string(i * 7919 % kRecords) + ".pdf"; }

TFileMemory& Memory() {
    // The lambda runs once and the memory is never deleted, so every benchmark here shares the
    // same million-row store, including the rows BM_AddAndTrimAtMaximum adds and trims.
    static TFileMemory* memory = [] {
        auto* m = new TFileMemory;
        (void)m->DataSet().Open((std::filesystem::temp_directory_path() / "fm-bench.xml").string());
        // The checks below pass the same i and 1000 + i, so each lookup aims at a row added here.
        for (int i = 0; i < kRecords; ++i) m->Add(Name(i), 1000 + i, i);
        return m;
    }();
    return *memory;
}

void BM_IndexedCheck(benchmark::State& state) {
    TFileMemory& memory = Memory();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(memory.CountMatches(0, Name(i), i, 1000 + i));
        // Stepping by 104729 and wrapping at kRecords makes consecutive iterations ask for rows
        // far apart instead of neighbours.
        i = (i + 104729) % kRecords;
    }
}
BENCHMARK(BM_IndexedCheck);

void BM_WholeTableFilter(benchmark::State& state) {
    const TXmlDataset& table = Memory().DataSet();
    int i = 0;
    for (auto _ : state) {
        const std::string name = Name(i);
        std::size_t matches = 0;
        // Each iteration reads every row, which is why this benchmark reports milliseconds.
        for (std::size_t row = 0; row < table.RowCount(); ++row)
            if (table.Text(row, kMemFilename) == name && table.Number(row, kMemFilesize) == i &&
                table.Number(row, kMemFiledate) == 1000 + i)
                ++matches;
        benchmark::DoNotOptimize(matches);
        i = (i + 104729) % kRecords;
    }
}
BENCHMARK(BM_WholeTableFilter)->Unit(benchmark::kMillisecond);

void BM_AddAndTrimAtMaximum(benchmark::State& state) {
    TFileMemory& memory = Memory();
    // Starting at kRecords gives values past those of the first million rows; Trim(kRecords)
    // brings the count back to the maximum after each add.
    int i = kRecords;
    for (auto _ : state) {
        memory.Add(Name(i), 1000 + i, i);
        memory.Trim(kRecords);
        ++i;
    }
}
BENCHMARK(BM_AddAndTrimAtMaximum);

void BM_SaveAndLoadFile(benchmark::State& state) {
    const std::string file = (std::filesystem::temp_directory_path() / "fm-bench2.xml").string();
    for (auto _ : state) {
        TFileMemory memory;
        (void)memory.DataSet().Open(file);
        // On the first iteration the file does not exist yet, so the rows are built; later
        // iterations load what the previous Save wrote.
        if (memory.DataSet().RowCount() == 0)
            for (int i = 0; i < kRecords; ++i) memory.Add(Name(i), 1000 + i, i);
        benchmark::DoNotOptimize(memory.CountMatches(0, Name(5), 5, 1005));
        (void)memory.DataSet().Save();
        (void)memory.DataSet().Close();
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_SaveAndLoadFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
