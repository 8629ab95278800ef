/*
 * Reads a rule's settings from its configuration sections into a TRuleSettings, one reader per
 * group of keys; a missing key gets the default given in its read call. Folder keys default to
 * s.DefaultFolder, so that field must be filled before the readers run. SetUpFtpClients copies
 * fields that ReadFtpKeys fills, so it must run after it. Also holds path resolution, the thread
 * priority range, and the one-line stored form of mail bodies.
 */
#include "engine/RuleSettings.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/IniStore.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCase.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Masks.h"

// Keeps 0 through 6 and maps anything else to 3, the same default ReadSettings reads. For example,
// 7 gives 3 and -1 gives 3.
int EffectivePriority(int threadPriorty) {
    return threadPriorty >= 0 && threadPriorty <= 6 ? threadPriorty : 3;
}

namespace {

// Joins stem and suffix into one key name; for example, "InclDTFF" and "Older" give
// "InclDTFFOlder".
std::string Key(std::string_view stem, std::string_view suffix) {
    std::string key(stem);
    key += suffix;
    return key;
}

// Reads the eight keys under prefix. Missing keys leave both switches off and every amount at 0.
void ReadDateFilter(const TIniStore& ini, const std::string& section, std::string_view prefix,
                    TDateFilterSetup& filter) {
    filter.Older = ini.ReadBool(section, Key(prefix, "Older"), false);
    filter.Younger = ini.ReadBool(section, Key(prefix, "Younger"), false);
    filter.OlderMinutes = ini.ReadInteger(section, Key(prefix, "OlderMinutes"), 0);
    filter.OlderHours = ini.ReadInteger(section, Key(prefix, "OlderHours"), 0);
    filter.OlderDays = ini.ReadInteger(section, Key(prefix, "OlderDays"), 0);
    filter.YoungerMinutes = ini.ReadInteger(section, Key(prefix, "YoungerMinutes"), 0);
    filter.YoungerHours = ini.ReadInteger(section, Key(prefix, "YoungerHours"), 0);
    filter.YoungerDays = ini.ReadInteger(section, Key(prefix, "YoungerDays"), 0);
}

// smallerSwitchKey: the include filter stores its smaller-than switch as "InclFSFFYounger".
void ReadSizeFilter(const TIniStore& ini, const std::string& section, std::string_view prefix,
                    std::string_view smallerSwitchKey, TSizeFilterSetup& filter) {
    filter.Larger = ini.ReadBool(section, Key(prefix, "Larger"), false);
    filter.LargerMB = ini.ReadInteger(section, Key(prefix, "LargerMB"), 0);
    filter.LargerKB = ini.ReadInteger(section, Key(prefix, "LargerKB"), 0);
    filter.LargerB = ini.ReadInteger(section, Key(prefix, "LargerB"), 0);
    // Only the smaller-than switch uses the separate key; its amounts still come from prefix keys.
    // For the include filter the switch is "InclFSFFYounger", while the amounts are
    // "InclFSFFSmallerMB", "InclFSFFSmallerKB" and "InclFSFFSmallerB".
    filter.Smaller = ini.ReadBool(section, smallerSwitchKey, false);
    filter.SmallerMB = ini.ReadInteger(section, Key(prefix, "SmallerMB"), 0);
    filter.SmallerKB = ini.ReadInteger(section, Key(prefix, "SmallerKB"), 0);
    filter.SmallerB = ini.ReadInteger(section, Key(prefix, "SmallerB"), 0);
}

// The upper bound on the ThreadInfoCnt count that ReadNoteLines accepts.
constexpr int kMaxNoteLines = 10000;

std::string BoundAddress(std::string value) {
    return value == "0" ? "0.0.0.0" : value;
}

}  // namespace

// An FTP input is decided from ReadDir alone, through IsFtpLocation.
bool TRuleSettings::FtpInput() const { return IsFtpLocation(ReadDir); }

// Backslashes become forward slashes before the path goes to InProgramFolder with the program
// folder. For example, "Logs\\rule.log" is passed on as "Logs/rule.log".
std::string ResolveLocalPath(std::string_view programFolder, std::string_view path) {
    std::string local(path);
    for (char& c : local)
        if (c == '\\')
            c = '/';
    return InProgramFolder(programFolder, local);
}

// Reads every key from the common section. Each event index from 0 to kEventCount-1 gets its own
// keys, named stem plus kEventNames[e], such as "EMSoundOn" followed by the event's name.
void ReadEventKeys(const TIniStore& ini, TRuleSettings& s) {
    const std::string section = s.CommonSection();
    s.TimeSchedule = ini.ReadString(section, "TimeSchedule", "");
    s.TSEnableDays = ini.ReadBool(section, "TSEnableDays", false);
    s.EMErrorOnce = ini.ReadBool(section, "EMErrorOnce", false);
    s.EMEventAfterScan = ini.ReadBool(section, "EMEventAfterScan", false);
    for (int e = 0; e < kEventCount; ++e) {
        const std::string_view name = kEventNames[e];
        TEventSetup& event = s.Events[e];
        event.EMEnablePopupOn = ini.ReadBool(section, Key("EMEnablePopupOn", name), false);
        event.EMSoundOn = ini.ReadString(section, Key("EMSoundOn", name), "");
        event.EMEnableSoundOn = ini.ReadBool(section, Key("EMEnableSoundOn", name), false);
        event.EMMailAddressesOn = ini.ReadString(section, Key("EMMailAddressesOn", name), "");
        event.EMSubjectMailOn = ini.ReadString(section, Key("EMSubjectMailOn", name), "");
        // The body is stored as one line by EncodeMailBody; decoding here turns it back into CR LF
        // line breaks.
        event.EMBodyMailOn =
            DecodeMailBody(ini.ReadString(section, Key("EMBodyMailOn", name), ""));
        event.EMAttachmentMailOn = ini.ReadBool(section, Key("EMAttachmentMailOn", name), false);
        event.EMMaxAttachmentMailOn =
            ini.ReadInteger(section, Key("EMMaxAttachmentMailOn", name), 0);
        event.EMEnableMailOn = ini.ReadBool(section, Key("EMEnableMailOn", name), false);
    }
    s.EMSmtpHost = ini.ReadString(section, "EMSmtpHost", "");
    s.EMSmtpPort = ini.ReadInteger(section, "EMSmtpPort", 25);
    s.EMSmtpUsername = ini.ReadString(section, "EMSmtpUsername", "");
    s.EMSmtpPassword = ini.ReadString(section, "EMSmtpPassword", "");
    s.EMSmtpUseCommon = ini.ReadBool(section, "EMSmtpUseCommon", false);
    // Debug is read here, and ReadSettings passes s->Debug to LogNameExist afterwards. This reader
    // must therefore come before the log settings are checked.
    s.Debug = ini.ReadBool(section, "Debug", false);
}

void ReadInputFilterKeys(const TIniStore& ini, TRuleSettings& s) {
    const std::string section = s.InputSection();
    s.InputTabId = ini.ReadInteger(section, "TabId", 0);
    // Defaults to DefaultFolder, which ReadSettings creates before any reader runs.
    s.ReadDir = ini.ReadString(section, "ReadDir", s.DefaultFolder);
    s.ReadExt = ini.ReadString(section, "ReadExt", "");
    s.ReadInclDir = ini.ReadString(section, "ReadInclDir", "");
    s.InclCheckFile = ini.ReadString(section, "InclCheckFile", "");
    s.InclCheckDir = ini.ReadString(section, "InclCheckDir", "");
    s.ReadExcl = ini.ReadString(section, "ReadExcl", "");
    s.ReadExclDir = ini.ReadString(section, "ReadExclDir", "");
    s.ExclCheckFile = ini.ReadString(section, "ExclCheckFile", "");
    s.ExclCheckDir = ini.ReadString(section, "ExclCheckDir", "");
    s.ReadPreFix = ini.ReadString(section, "ReadPreFix", "");
    ReadDateFilter(ini, section, "InclDTFF", s.InclDTFF);
    ReadDateFilter(ini, section, "InclDTDF", s.InclDTDF);
    ReadSizeFilter(ini, section, "InclFSFF", "InclFSFFYounger", s.InclFSFF);
    ReadDateFilter(ini, section, "ExclDTFF", s.ExclDTFF);
    ReadDateFilter(ini, section, "ExclDTDF", s.ExclDTDF);
    ReadSizeFilter(ini, section, "ExclFSFF", "ExclFSFFSmaller", s.ExclFSFF);
    s.MaxFilesAtOnce = ini.ReadInteger(section, "MaxFilesAtOnce", 0);
    s.IncSubDir = ini.ReadBool(section, "IncSubDir", false);
    s.Stabilize = ini.ReadBool(section, "Stabilize", false);
    s.WatchInput = ini.ReadBool(section, "WatchInput", false);
    s.ExclFileInUse = ini.ReadBool(section, "ExclFileInUse", false);
    s.EmptyFiles = ini.ReadBool(section, "EmptyFiles", false);
    s.DelEmptyFolders = ini.ReadBool(section, "DelEmptyFolders", false);
    s.RenameFiles = ini.ReadBool(section, "RenameFiles", false);
    s.FileMem = ini.ReadBool(section, "FileMem", false);
    s.FMMaxRec = ini.ReadInteger(section, "FMMaxRec", 1000);
    s.FMConfig = ini.ReadInteger(section, "FMConfig", 0);
    s.RegExCheckSubject = ini.ReadString(section, "RegExCheckSubject", "");
}

void ReadInputActionKeys(const TIniStore& ini, TRuleSettings& s) {
    const std::string section = s.InputSection();
    // For an FTP input the pass moves regardless of this value (see TPass::Function).
    s.Drovix2Function = ini.ReadInteger(section, "Drovix2Function", kFunctionMove);
    s.CreateBackup = ini.ReadBool(section, "CreateBackup", false);
    s.BackupDir = ini.ReadString(section, "BackupDir", s.DefaultFolder);
    s.BackupInput = ini.ReadBool(section, "BackupInput", false);
    s.BackupSubDir = ini.ReadBool(section, "BackupSubDir", false);
    s.BackupSubDirSetup = ini.ReadString(section, "BackupSubDirSetup", "%IS");
    s.BackupOption = ini.ReadInteger(section, "BackupOption", 0);
    s.BackupFirstExt = ini.ReadInteger(section, "BackupFirstExt", 0);
    s.BackupOnlyNewFiles = ini.ReadBool(section, "BackupOnlyNewFiles", false);
    s.BackupNoOutputOnFailure = ini.ReadBool(section, "BackupNoOutputOnFailure", false);
    s.InputExecute = ini.ReadBool(section, "InputExecute", false);
    s.InputExecuteAfterSuccess = ini.ReadBool(section, "InputExecuteAfterSuccess", false);
    s.InputExecuteAfterError = ini.ReadBool(section, "InputExecuteAfterError", false);
    s.InputExecuteAfterBkpSuccess = ini.ReadBool(section, "InputExecuteAfterBkpSuccess", false);
    s.InputExecuteAfterBkpError = ini.ReadBool(section, "InputExecuteAfterBkpError", false);
    s.InputCommand = ini.ReadString(section, "InputCommand", "");
    s.InputParameters = ini.ReadString(section, "InputParameters", "");
    s.InputDefaultDir = ini.ReadString(section, "InputDefaultDir", "");
    s.InputWait = ini.ReadBool(section, "InputWait", false);
    s.InputShowWindow = ini.ReadInteger(section, "InputShowWindow", 0);
}

void ReadOutputKeys(const TIniStore& ini, TRuleSettings& s) {
    const std::string section = s.OutputSection();
    s.OutputTabId = ini.ReadInteger(section, "TabId", 0);
    s.WriteDirList = ini.ReadString(section, "WriteDirList", "");
    // Destinations is split from WriteDirList only here. An edit to the list reaches the rule on
    // its next settings read.
    s.Destinations = SplitMaskList(s.WriteDirList);
    s.WriteDir = ini.ReadString(section, "WriteDir", s.DefaultFolder);
    s.LoadBalancing = ini.ReadBool(section, "LoadBalancing", false);
    s.DelExtention = ini.ReadBool(section, "DelExtention", false);
    s.DelPrefix = ini.ReadBool(section, "DelPrefix", false);
    s.SecurityCode = ini.ReadBool(section, "SecurityCode", false);
    s.SecCodeBaseKey = ini.ReadInteger(section, "SecCodeBaseKey", 1);
    s.VerifyFile = ini.ReadBool(section, "VerifyFile", false);
    s.VerifyFileAlg = ini.ReadInteger(section, "VerifyFileAlg", 0);
    s.VerifyFileFtpAlg = ini.ReadInteger(section, "VerifyFileFtpAlg", 0);
    s.VerifyFileLogCrc = ini.ReadBool(section, "VerifyFileLogCrc", false);
    s.VerifyFileDOF = ini.ReadBool(section, "VerifyFileDOF", false);
    s.VerifyFileMTEF = ini.ReadBool(section, "VerifyFileMTEF", false);
    s.VerifyFileCreateErrorDir = ini.ReadBool(section, "VerifyFileCreateErrorDir", false);
    s.VerifyFileErrorDir = ini.ReadString(section, "VerifyFileErrorDir", s.DefaultFolder);
    s.VerifyBkpFile = ini.ReadBool(section, "VerifyBkpFile", false);
    s.VerifyBkpFileAlg = ini.ReadInteger(section, "VerifyBkpFileAlg", 0);
    s.VerifyBkpFileLogCrc = ini.ReadBool(section, "VerifyBkpFileLogCrc", false);
    s.VerifyBkpFileDOF = ini.ReadBool(section, "VerifyBkpFileDOF", false);
    s.Crypto = ini.ReadBool(section, "Crypto", false);
    s.CryptoEncDec = ini.ReadInteger(section, "CryptoEncDec", 0);
    s.CryptoPassphrase = ini.ReadString(section, "CryptoPassphrase", "");
    s.CryptoHashAlg = ini.ReadInteger(section, "CryptoHashAlg", 0);
    s.CryptoCipherAlg = ini.ReadInteger(section, "CryptoCipherAlg", 0);
    s.CryptoExtention = ini.ReadString(section, "CryptoExtention", "crypto");
    s.OnlyNewFiles = ini.ReadBool(section, "OnlyNewFiles", false);
    s.CreateDestination = ini.ReadBool(section, "CreateDestination", false);
    s.FailIfExist = ini.ReadBool(section, "FailIfExist", false);
    s.DelIfFail = ini.ReadBool(section, "DelIfFail", false);
    s.SubDir = ini.ReadBool(section, "SubDir", false);
    s.OutputDirSetup = ini.ReadString(section, "OutputDirSetup", "%IS");
    s.FtpCreateDestination = ini.ReadBool(section, "FtpCreateDestination", false);
    s.FtpFailIfExist = ini.ReadBool(section, "FtpFailIfExist", false);
    s.FtpDelIfFail = ini.ReadBool(section, "FtpDelIfFail", false);
    s.FtpSubDir = ini.ReadBool(section, "FtpSubDir", false);
    s.FtpOutputDirSetup = ini.ReadString(section, "FtpOutputDirSetup", "%IS");
}

void ReadFtpKeys(const TIniStore& ini, TRuleSettings& s) {
    const std::string section = s.FtpSection();
    s.CreateFtpTemp = ini.ReadBool(section, "CreateFtpTemp", false);
    s.RecvBuffer = ini.ReadInteger(section, "RecvBuffer", 32768);
    s.SendBuffer = ini.ReadInteger(section, "SendBuffer", 32768);
    s.PutRecvBuffer = ini.ReadInteger(section, "PutRecvBuffer", 32768);
    s.PutSendBuffer = ini.ReadInteger(section, "PutSendBuffer", 32768);
    s.FtpGetDir = ini.ReadString(section, "FtpGetDir", s.DefaultFolder);
    // Unlike the other folder keys, a value here that is empty or all blanks is replaced by
    // DefaultFolder.
    if (TrimView(s.FtpGetDir).empty())
        s.FtpGetDir = s.DefaultFolder;
    s.GetBoundIP = BoundAddress(ini.ReadString(section, "GetBoundIP", "0.0.0.0"));
    s.PutBoundIP = BoundAddress(ini.ReadString(section, "PutBoundIP", "0.0.0.0"));
    s.GetBoundPort = ini.ReadInteger(section, "GetBoundPort", 0);
    s.PutBoundPort = ini.ReadInteger(section, "PutBoundPort", 0);
    s.GetConnectTimeout = ini.ReadInteger(section, "GetConnectTimeout", 60000);
    s.GetReadTimeout = ini.ReadInteger(section, "GetReadTimeout", 60000);
    s.GetTransferTimeout = ini.ReadInteger(section, "GetTransferTimeout", 0);
    s.PutConnectTimeout = ini.ReadInteger(section, "PutConnectTimeout", 60000);
    s.PutReadTimeout = ini.ReadInteger(section, "PutReadTimeout", 60000);
    s.PutTransferTimeout = ini.ReadInteger(section, "PutTransferTimeout", 0);
    s.GetResume = ini.ReadBool(section, "GetResume", false);
    // Stays unset unless the stored text parses completely as a whole number of minutes within
    // range.
    s.GetListUtcOffset.reset();
    const std::string listOffset = Trim(ini.ReadString(section, "GetListUtcOffset", ""));
    int minutes = 0;
    const char* end = listOffset.data() + listOffset.size();
    // One leading '+' is skipped; a leading '-' is left for from_chars, which accepts it.
    const char* begin = listOffset.data() + (listOffset.starts_with('+') ? 1 : 0);
    // The whole trimmed text must be consumed, and the value must lie from -1440 to 1440. For
    // example, "+90" gives 90 and "-60" gives -60, while "1h" (stop before end), "2000" (out of
    // range), "+" and "" stay unset.
    if (auto [stop, error] = std::from_chars(begin, end, minutes);
        !listOffset.empty() && error == std::errc() && stop == end && minutes >= -24 * 60 &&
        minutes <= 24 * 60)
        s.GetListUtcOffset = minutes;
    s.PutAppend = ini.ReadBool(section, "PutAppend", false);
    s.GetPassive = ini.ReadBool(section, "GetPassive", false);
    s.GetFastPath = ini.ReadBool(section, "GetFastPath", false);
    s.PutPassive = ini.ReadBool(section, "PutPassive", false);
    s.PutFastPath = ini.ReadBool(section, "PutFastPath", false);
    s.TlsFingerprints = ini.ReadString(section, "TlsFingerprints", "");
}

// Reads "ThreadInfo0" up to "ThreadInfo" plus count-1, appending to s.ThreadInfo in order. A count
// of zero or less reads nothing.
void ReadNoteLines(const TIniStore& ini, TRuleSettings& s) {
    const std::string section = s.CommonSection();
    // A damaged count must not make the reader spin through billions of missing keys.
    const int count = std::min(ini.ReadInteger(section, "ThreadInfoCnt", 0), kMaxNoteLines);
    for (int i = 0; i < count; ++i)
        s.ThreadInfo.push_back(ini.ReadString(section, "ThreadInfo" + std::to_string(i), ""));
}

namespace {

void SetUpFtpClient(TFtpSettings& client, const std::string& boundIP, int boundPort,
                    int connectTimeout, int readTimeout, int transferTimeout, bool passive,
                    bool fastPath) {
    // Resets to TFtpSettings defaults first, so every field not assigned below takes its default
    // rather than an earlier value.
    client = TFtpSettings{};
    client.BoundIp = boundIP;
    // Keeps only the low 16 bits of the port. For example, 70000 becomes 4464 and -1 becomes
    // 65535.
    client.BoundPort = static_cast<std::uint16_t>(boundPort & 0xFFFF);
    client.ConnectTimeoutMs = connectTimeout;
    client.ReadTimeoutMs = readTimeout;
    client.TransferTimeoutMs = transferTimeout;
    client.Passive = passive;
    client.FastPath = fastPath;
}

}  // namespace

// Copies the Get and Put fields that ReadFtpKeys filled into the two client setups. Run earlier,
// it would copy defaults instead; ReadSettings calls it right after ReadFtpKeys.
void SetUpFtpClients(TRuleSettings& s) {
    SetUpFtpClient(s.FtpGetClient, s.GetBoundIP, s.GetBoundPort, s.GetConnectTimeout,
                   s.GetReadTimeout, s.GetTransferTimeout, s.GetPassive, s.GetFastPath);
    SetUpFtpClient(s.FtpPutClient, s.PutBoundIP, s.PutBoundPort, s.PutConnectTimeout,
                   s.PutReadTimeout, s.PutTransferTimeout, s.PutPassive, s.PutFastPath);
}

// Makes the body fit on one stored line. Each backslash is doubled, and each line break becomes a
// backslash followed by n, whether it is CR LF, a lone CR or a lone LF. For example, "a", CR LF,
// "b" is stored as a, backslash, n, b.
std::string EncodeMailBody(std::string_view body) {
    std::string stored;
    stored.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\\') {
            stored += "\\\\";
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
            stored += "\\n";
        } else {
            stored += c;
        }
    }
    return stored;
}

// Reverses EncodeMailBody: backslash-n becomes CR LF and a doubled backslash becomes one. Any
// other backslash is kept as it is, including one at the very end. A lone LF or CR in the original
// body therefore comes back as CR LF.
std::string DecodeMailBody(std::string_view stored) {
    std::string body;
    body.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        const char next = i + 1 < stored.size() ? stored[i + 1] : '\0';
        if (c == '\\' && next == 'n') {
            body += "\r\n";
            ++i;
        } else if (c == '\\' && next == '\\') {
            body += '\\';
            ++i;
        } else {
            body += c;
        }
    }
    return body;
}
