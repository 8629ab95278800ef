// TDMDrovix::ReadSettings: fills a worker from its rule's four configuration sections.
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "engine/UnitDMDrovix.h"
#include "platform/IniStore.h"
#include "platform/ProgramFolder.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/RunTimeLog.h"

std::string RealLogPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal().string() : real.string();
}

std::string TDMDrovix::ReadSettings(TIniStore& ini, int ruleNumber,
                                    std::vector<std::string>& logNameRegistry) {
    const std::string previousName = Settings()->DisplayName;
    auto s = std::make_shared<TRuleSettings>();
    THostContext& host = state_.Host;
    const std::string& folder = host.ProgramFolder;
    const std::string& base = host.BaseName;

    // 1. Default folder, in the program folder: a fixed folder in a shared temporary folder
    //    could be made first by another user. Encryption needs no folder of its own (its
    //    work files are unnamed, in the destination folder). Failures show where they matter.
    s->DefaultFolder = folder + "Temp";
    (void)::mkdir(s->DefaultFolder.c_str(), 0700);

    // 2., 3.
    s->RunOnce = host.RunOnce;
    s->RuleNumber = ruleNumber;
    s->SectionPrefix = "FrameDrovix" + std::to_string(ruleNumber);

    // 4. File id, handed out once and written back at once.
    s->FileId = ini.ReadInteger(s->CommonSection(), "RegExFileId", 0);
    if (s->FileId == 0) {
        s->FileId = ++host.FileIdCounter;
        (void)ini.WriteInteger(s->CommonSection(), "RegExFileId", s->FileId);
    }
    const std::string id = std::to_string(s->FileId);
    s->RenameListFile = folder + base + ".RegEx" + id + ".xml";
    s->FileMemFile = folder + base + ".Mem" + id + ".xml";
    s->TempExt = TempExtension(s->FileId);
    s->DefaultLogName = folder + base + ".Copy" + id + ".log";

    // 5., 6.
    ReadEventKeys(ini, *s);
    s->ThreadPriorty = ini.ReadInteger(s->CommonSection(), "ThreadPriorty", 3);

    // 7. Log settings; a log file claimed by another rule falls back to the default name.
    s->Logging = ini.ReadBool(s->CommonSection(), "Logging", false);
    s->LogSize = ini.ReadInteger(s->CommonSection(), "LogSize", 1);
    s->LogMaxCnt = ini.ReadInteger(s->CommonSection(), "LogMaxCnt", 100);
    s->LogName = ini.ReadString(s->CommonSection(), "LogName", s->DefaultLogName);
    if (LogNameExist(previousName + "ReadSettings: ", s->Debug, s->FileId, logNameRegistry,
                     RealLogPath(ResolveLocalPath(folder, s->LogName))))
        s->LogName = s->DefaultLogName;

    // 8., 9.
    SetUpRuleLog(*s);
    s->SaveRTLog = ini.ReadBool(s->CommonSection(), "SaveRTLog", false);
    if (s->SaveRTLog)
        (void)LoadRunTimeLog(s->Debug, s->FileId, state_.RunTimeLog, folder, base);

    // 10.
    s->EnaDrovix = ini.ReadBool(s->OutputSection(), "EnaDrovix", false);
    s->DisplayName =
        ini.ReadString(s->CommonSection(), "DisplayName", "Drovix " + std::to_string(ruleNumber));

    // 11.-17.
    ReadInputFilterKeys(ini, *s);
    ReadInputActionKeys(ini, *s);
    ReadOutputKeys(ini, *s);
    ReadFtpKeys(ini, *s);
    SetUpFtpClients(*s);
    ReadNoteLines(ini, *s);

    const std::string displayEntry = s->DisplayEntry();
    const std::shared_ptr<const TRuleSettings> published = s;
    state_.Snapshots.PublishSettings(std::move(s));
    // The datasets open once the settings are published, so that a report of a damaged file
    // reaches this rule's log.
    if (published->RenameFiles)
        OpenDataSet(*published, published->RenameListFile, state_.RenameList);
    if (published->FileMem)
        OpenDataSet(*published, published->FileMemFile, state_.FileMemory.DataSet());
    // 18., 19.
    UpdateFileMasks();
    UpdateDirMasks();
    settingsRead_ = true;
    return displayEntry;
}

void TDMDrovix::SetUpRuleLog(const TRuleSettings& s) {
    TRuleLog& ruleLog = state_.RuleLog;
    ruleLog.SetActive(false);
    ruleLog.SetSizeLimit(static_cast<std::int64_t>(s.LogSize) * 1048576);
    const std::string fileName = ResolveLocalPath(state_.Host.ProgramFolder, s.LogName);
    ruleLog.SetFileName(fileName);
    const auto logFolder = std::filesystem::path(fileName).parent_path();
    std::error_code error;
    std::filesystem::create_directories(logFolder, error);
    const bool ready = !fileName.empty() && std::filesystem::is_directory(logFolder, error);
    ruleLog.SetAutoSave(ready);
    ruleLog.SetActive(ready);
}
