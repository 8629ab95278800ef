// Matching a long rename list against many file names: our cached engine, the same list with
// patterns compiled per file (what the cache saves), and GNU sed running the same substitutions
// over the same names in one process.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/XmlDataset.h"
#include "toolkit/Rename.h"

namespace {

constexpr int kRows = 200;
constexpr int kNames = 10000;

std::vector<std::string> Names() {
    std::mt19937 random(42);
    const char* stems[] = {"inv", "rep", "Scan", "IMG"};
    const char* extensions[] = {"txt", "CSV", "pdf"};
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(std::string(stems[random() % 4]) + "_" + std::to_string(random() % 100000) +
                        "_k" + std::to_string(random() % (2 * kRows)) + "." +
                        extensions[random() % 3]);
    return names;
}

// Row i: ^(inv|rep)_([0-9]+)_ki\.(txt|csv)$ -> group 1-group 2-xi.group 3 (caseless).
std::string Pattern(int i) { return "^(inv|rep)_([0-9]+)_k" + std::to_string(i) + "\\.(txt|csv)$"; }

void FillList(TXmlDataset& list) {
    for (int i = 0; i < kRows; ++i) {
        const auto row = list.Append();
        list.SetText(row, kRenameRegularExpression, Pattern(i));
        list.SetText(row, kRenameReplacement, "$1-$2-x" + std::to_string(i) + ".$3");
    }
}

void BM_RenameListCached(benchmark::State& state) {
    const auto names = Names();
    TXmlDataset list(RenameListFields());
    (void)list.Open("/nonexistent-drovix2-bench/list.xml");
    FillList(list);
    TRegExEngine engine;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& name = names[i++ % names.size()];
        benchmark::DoNotOptimize(
            CheckRegEx("", false, list, 0, name, "/in/", "/in/", false, name, engine));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_RenameListCached)->UseRealTime();

void BM_RenameListCompiledPerFile(benchmark::State& state) {
    const auto names = Names();
    TXmlDataset list(RenameListFields());
    (void)list.Open("/nonexistent-drovix2-bench/list.xml");
    FillList(list);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& name = names[i++ % names.size()];
        TRegExEngine engine;  // a fresh engine per file compiles every pattern again
        benchmark::DoNotOptimize(
            CheckRegEx("", false, list, 0, name, "/in/", "/in/", false, name, engine));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenameListCompiledPerFile)->Iterations(200)->UseRealTime();

// GNU sed with the same substitutions (first match, caseless) over all names in one run.
void BM_SedSameList(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "drovix2-rename-bench";
    std::filesystem::create_directories(folder);
    {
        std::ofstream script(folder / "rows.sed");
        for (int i = 0; i < kRows; ++i)
            script << "s/" << Pattern(i) << "/\\1-\\2-x" << i << ".\\3/I\n";
        std::ofstream names(folder / "names.txt");
        for (const auto& name : Names()) names << name << '\n';
    }
    const std::string command = "sed -E -f '" + (folder / "rows.sed").string() + "' '" +
                                (folder / "names.txt").string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sed failed");
    state.SetItemsProcessed(state.iterations() * kNames);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SedSameList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
