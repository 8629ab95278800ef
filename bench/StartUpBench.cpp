// Start-up and a quiet pass with Debug off: reading 2,000 rules that get their file ids now
// (ordinary names, and huge display names with long mask lists), and one pass over 10,000
// files of which none matches the rule's masks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/HostContext.h"
#include "engine/UnitDMDrovix.h"
#include "host/Drovix2Host.h"
#include "platform/IniStore.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder removed at the end of the benchmark.
class TScratch {
  public:
    TScratch() {
        std::string pattern = (fs::temp_directory_path() / "drovix2-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TScratch() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Rules 1..rules, disabled, without file ids; each with nameLength characters of display name
// and masks file masks.
std::string RulesIni(int rules, std::size_t nameLength, int masks) {
    std::string maskList;
    for (int i = 0; i < masks; ++i) maskList += "*.e" + std::to_string(i) + ";";
    std::string text = "[Options]\nQty=" + std::to_string(rules) + "\n";
    for (int rule = 1; rule <= rules; ++rule) {
        const std::string section = "FrameDrovix" + std::to_string(rule);
        std::string name = "Rule " + std::to_string(rule) + " ";
        name.resize(std::max(name.size(), nameLength), 'n');
        text += "[" + section + "Common]\nDisplayName=" + name + "\nDebug=0\n";
        text += "[" + section + "Input]\nReadExt=" + maskList + "\nReadExcl=" + maskList + "\n";
        text += "[" + section + "Output]\nEnaDrovix=0\n";
    }
    return text;
}

void StartUp(benchmark::State& state, std::size_t nameLength, int masks) {
    const int rules = static_cast<int>(state.range(0));
    const TScratch scratch;
    const std::string ini = RulesIni(rules, nameLength, masks);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(scratch.Path() / "Drovix2Srv.ini", std::ios::trunc) << ini;
        TDrovix2Host host;
        state.ResumeTiming();
        host.SetUp(scratch.Path().string(), "Drovix2Srv", true, false, false);
        (void)host.LoadGlobalSettings();
        host.BuildRuleWorkers();
        state.PauseTiming();
        host.FreeWorkers();
        state.ResumeTiming();
    }
    state.counters["rules"] = rules;
}

void BM_StartUpNewIds(benchmark::State& state) { StartUp(state, 0, 4); }
BENCHMARK(BM_StartUpNewIds)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100 KB display name and 300 masks in both lists.
void BM_StartUpHugeNamesManyMasks(benchmark::State& state) { StartUp(state, 100000, 300); }
BENCHMARK(BM_StartUpHugeNamesManyMasks)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassOverNonMatchingFiles(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const TScratch scratch;
    const fs::path input = scratch.Path() / "in";
    fs::create_directories(input);
    for (int i = 0; i < files; ++i)
        std::ofstream(input / ("file" + std::to_string(i) + ".txt")) << "x";
    TIniStore ini((scratch.Path() / "Drovix2.ini").string());
    (void)ini.WriteString("FrameDrovix1Common", "DisplayName", std::string(1000, 'n'));
    (void)ini.WriteString("FrameDrovix1Input", "ReadDir", input.string());
    (void)ini.WriteString("FrameDrovix1Input", "ReadExt", "*.csv;*.xml;*.pdf");
    THostContext host;
    host.ProgramFolder = scratch.Path().string() + "/";
    host.BaseName = "Drovix2";
    TDMDrovix worker(host);
    (void)worker.ReadSettings(ini, 1, host.LogNameRegistry);
    for (auto _ : state) benchmark::DoNotOptimize(worker.RunPass());
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["files"] = files;
}
BENCHMARK(BM_PassOverNonMatchingFiles)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
