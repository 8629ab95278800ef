/*
 * Sets up and drives the host. SetUp fixes the folder and file names and opens the configuration
 * store. LoadGlobalSettings reads "Options" and "Http" and seeds the file id counter.
 * BuildRuleWorkers makes one worker per rule index through the factory, lets each read its rule,
 * and writes the counter back in one batch. The remaining methods forward to the cycle functions
 * and the folder watch, and FreeWorkers drops watch, workers and log-name registry. Each step
 * relies on ini_ and Context set by the earlier ones.
 */
#include "host/Drovix2Host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/TextCase.h"
#include "platform/TraceSink.h"
#include "toolkit/Trace.h"

namespace {
constexpr std::string_view kOptions = "Options";
constexpr std::string_view kHttp = "Http";

// The largest RegExFileId of any rule section in the file, also of rules beyond Qty (their
// files keep their names), so that a new id never names another rule's log or datasets.
int HighestRuleFileId(const TIniStore& ini) {
    // Accepted sections are "framedrovix" + digits + "common", compared in lower case. For
    // example, "FrameDrovix12Common" yields number "12".
    constexpr std::string_view kHead = "framedrovix";
    constexpr std::string_view kTail = "common";
    int highest = 0;
    for (const std::string& section : ini.ReadSections()) {
        const std::string lower = LowerCase(section);
        // The size test needs at least one character between head and tail, so "framedrovixcommon"
        // is skipped.
        if (lower.size() <= kHead.size() + kTail.size() || !lower.starts_with(kHead) ||
            !lower.ends_with(kTail))
            continue;
        const std::string_view number = std::string_view(lower).substr(
            kHead.size(), lower.size() - kHead.size() - kTail.size());
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        // A middle with any non-digit, such as "framedrovixa1common", is skipped.
        if (!std::all_of(number.begin(), number.end(), digit)) continue;
        // A section without RegExFileId reads as 0 and cannot raise highest.
        highest = std::max(highest, ini.ReadInteger(section, "RegExFileId", 0));
    }
    return highest;
}
}  // namespace

std::unique_ptr<TCycleWorker> MakeRuleWorker(TDrovix2Host& host);

TDrovix2Host::TDrovix2Host(TWorkerFactory factory) : factory_(std::move(factory)) {
    // An empty factory falls back to the engine's rule workers.
    if (!factory_) factory_ = MakeRuleWorker;
}

TDrovix2Host::~TDrovix2Host() = default;

void TDrovix2Host::SetUp(std::string_view programFolder, std::string_view baseName,
                         bool serviceMode, bool runOnce, bool leakReport) {
    ServiceMode = serviceMode;
    Context.RunOnce = runOnce;
    LeakReport = leakReport;
    // Earlier workers, rule list and log names are dropped, so a second SetUp starts from none.
    Context.LogNameRegistry.clear();
    workers_.clear();
    ruleList_.clear();

    std::string folder(programFolder);
    // For example, "C:\Prog" becomes "C:/Prog/".
    for (auto& c : folder)
        if (c == '\\') c = '/';
    if (folder.empty() || folder.back() != '/') folder += '/';
    Context.ProgramFolder = folder;
    Context.BaseName = baseName;
    AppLogName = Context.BaseName + ".log";
    VersionText = ::VersionText();
    ConfigFileName = Context.BaseName + ".ini";
    RegExFileStem = Context.BaseName + ".RegEx";
    MemFileStem = Context.BaseName + ".Mem";
    // All later reads and writes of the configuration go through this store.
    ini_ = std::make_unique<TIniStore>(Context.ProgramFolder + ConfigFileName);
}

bool TDrovix2Host::LoadGlobalSettings() {
    Trace(true, Context.BaseName + ", Load Global Settings from " + ConfigFileName);
    // An empty LoadProblem means the file is usable. Reading goes on either way, so a problem
    // leaves the defaults in place.
    if (const std::string problem = ini_->LoadProblem(); !problem.empty())
        ConfigFileProblem = "configuration file " + ini_->FileName() + " " + problem;
    else
        ConfigFileProblem.clear();
    if (!ConfigFileProblem.empty()) Trace(true, Context.BaseName + ", " + ConfigFileProblem);
    const TIniStore& ini = *ini_;
    // In service mode Language and ThreadTabIndex are not read and keep their current values.
    if (!ServiceMode) Language = ini.ReadInteger(kOptions, "Language", 1);
    CyclusTime = ini.ReadInteger(kOptions, "CyclusTime", 5000);
    RunAtStartup = ini.ReadBool(kOptions, "RunAtStartup", false);
    MinTray = ini.ReadBool(kOptions, "MinTray", false);
    Qty = ini.ReadInteger(kOptions, "Qty", 20);
    // For example, RegExLastId 7 with a rule section holding RegExFileId 9 starts the counter at
    // 9.
    Context.FileIdCounter =
        std::max(ini.ReadInteger(kOptions, "RegExLastId", 0), HighestRuleFileId(ini));
    TimeSchedule = ini.ReadString(kOptions, "TimeSchedule", "");
    TSEnableDays = ini.ReadBool(kOptions, "TSEnableDays", false);
    Context.SmtpHost = ini.ReadString(kOptions, "SmtpHost", "");
    Context.SmtpPort = ini.ReadInteger(kOptions, "SmtpPort", 25);
    Context.SmtpUsername = ini.ReadString(kOptions, "SmtpUsername", "");
    Context.SmtpPassword = ini.ReadString(kOptions, "SmtpPassword", "");
    SrvExportPath = ini.ReadString(kOptions, "SrvExportPath", Context.ProgramFolder);
    if (!ServiceMode) ThreadTabIndex = ini.ReadInteger(kOptions, "ThreadTabIndex", 0);
    JournalDeliveries = ini.ReadBool(kOptions, "JournalDeliveries", false);
    Http.Port = ini.ReadInteger(kHttp, "Port", 8080);
    Http.IP = ini.ReadString(kHttp, "IP", "0.0.0.0");
    Http.Username = ini.ReadString(kHttp, "Username", "");
    Http.Password = ini.ReadString(kHttp, "Password", "");
    Http.Enable = ini.ReadBool(kHttp, "Enable", false);
    // Rule indexes run 0..Qty-1: Qty 20 gives LastIndex 19, and Qty 0 gives -1 and no workers.
    LastIndex = Qty - 1;
    FirstIndex = 0;
    return ConfigFileProblem.empty();
}

void TDrovix2Host::BuildRuleWorkers() {
    // All workers exist before any of them reads its settings.
    for (int index = FirstIndex; index <= LastIndex; ++index) workers_.push_back(factory_(*this));
    // The file ids handed out now reach the file in one write, before any rule runs: a start
    // that dies before it hands the same ids out again, and no file bears them yet.
    TIniBatch batch(*ini_);
    // workers_ is indexed from FirstIndex, and the rule number passed is index + 1.
    for (int index = FirstIndex; index <= LastIndex; ++index)
        ruleList_.push_back(workers_[static_cast<size_t>(index - FirstIndex)]->ReadSettings(
            *ini_, index + 1, Context));
    (void)ini_->WriteInteger(kOptions, "RegExLastId", Context.FileIdCounter);
    // A failed batch write is only traced, and startup continues.
    if (!batch.End())
        Trace(true, Context.BaseName + ", cannot write the rules' file ids to " +
                        ini_->FileName());
}

void TDrovix2Host::CycleTick() {
    // The watches are synced before the schedule test starts rules.
    if (watching_) watch_.Sync(workers_);
    ::CycleTick(TimeSchedule, TSEnableDays, workers_);
}

void TDrovix2Host::StartWatching() {
    watching_ = true;
    watch_.Sync(workers_);
}

int TDrovix2Host::WatchTick(bool scanOn) {
    // Before StartWatching or after FreeWorkers nothing is read and 0 is returned.
    if (!watching_) return 0;
    watch_.ReadEvents(workers_);
    return watch_.StartMarked(scanOn, TimeSchedule, TSEnableDays, workers_);
}

int TDrovix2Host::StartEnabledRules() const { return ::StartEnabledRules(workers_); }

bool TDrovix2Host::AnyRuleRunning() const { return ::AnyRuleRunning(workers_); }

void TDrovix2Host::TerminateDrovix2Threads(const std::function<void()>& betweenWorkers) const {
    ::TerminateDrovix2Threads(workers_, Context.ProgramFolder, Context.BaseName, betweenWorkers);
}

void TDrovix2Host::FreeWorkers() {
    // Clearing the flag first makes WatchFd return -1 and WatchTick return 0 from here on.
    watching_ = false;
    watch_.Clear();
    ruleList_.clear();
    workers_.clear();
    Context.LogNameRegistry.clear();
}

bool DebuggerAttached() {
    // Reads the Linux process status; a missing file or missing TracerPid line gives false.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
}
