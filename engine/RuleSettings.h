// The settings of one moving rule: every key of its four configuration sections and the
// values derived from them when the rule is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FtpClient.h"

class TIniStore;

// Indexes of the six events; their key suffixes are kEventNames.
enum TRuleEvent : int {
    evSuccess = 0,
    evError,
    evBkpSuccess,
    evBkpError,
    evVFSuccess,
    evVFError,
};
inline constexpr int kEventCount = 6;
inline constexpr std::array<std::string_view, kEventCount> kEventNames{
    "Success", "Error", "BkpSuccess", "BkpError", "VFSuccess", "VFError"};

// ThreadPriorty index names, 0 "tpIdle" to 6 "tpTimeCritical".
inline constexpr std::array<std::string_view, 7> kThreadPriorityNames{
    "tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"};
// The priority a stored index runs at: 0..6 as stored, anything else 3 (normal).
int EffectivePriority(int threadPriorty);

// Drovix2Function values.
inline constexpr int kFunctionMove = 0;
inline constexpr int kFunctionCopy = 1;
inline constexpr int kFunctionDelete = 2;

// Keys "EM...On" + event name.
struct TEventSetup {
    bool EMEnablePopupOn = false;
    bool EMEnableSoundOn = false;
    std::string EMSoundOn;
    bool EMEnableMailOn = false;
    std::string EMMailAddressesOn;  // sender;To;Cc;Bcc
    std::string EMSubjectMailOn;
    std::string EMBodyMailOn;
    bool EMAttachmentMailOn = false;
    int EMMaxAttachmentMailOn = 0;  // KB, 0 = no limit
};

// A date filter: key prefix (e.g. "InclDTFF") + these names.
struct TDateFilterSetup {
    bool Older = false;
    int OlderMinutes = 0;
    int OlderHours = 0;
    int OlderDays = 0;
    bool Younger = false;
    int YoungerMinutes = 0;
    int YoungerHours = 0;
    int YoungerDays = 0;

    bool AnySwitch() const { return Older || Younger; }
};

// A size filter: key prefix (e.g. "InclFSFF") + these names. The include filter's smaller
// switch is stored under "InclFSFFYounger".
struct TSizeFilterSetup {
    bool Larger = false;
    int LargerMB = 0;
    int LargerKB = 0;
    int LargerB = 0;
    bool Smaller = false;
    int SmallerMB = 0;
    int SmallerKB = 0;
    int SmallerB = 0;

    bool AnySwitch() const { return Larger || Smaller; }
};

// One consistent set of a rule's settings. A worker publishes it as an immutable snapshot;
// changing a value means copying, changing and publishing the copy.
struct TRuleSettings {
    // Derived when read, never stored.
    int RuleNumber = 0;
    std::string SectionPrefix;   // "FrameDrovix" + N
    int FileId = 0;              // RegExFileId
    std::string TempExt;         // "." + "$" + file id + "$"
    std::string RenameListFile;  // program folder + base name + ".RegEx" + id + ".xml"
    std::string FileMemFile;     // program folder + base name + ".Mem" + id + ".xml"
    std::string DefaultFolder;   // program folder + "Temp"
    std::string DefaultLogName;  // program folder + base name + ".Copy" + id + ".log"
    bool RunOnce = false;        // the host's flag, copied at reading

    // Common.
    std::string DisplayName;
    bool Debug = false;
    int ThreadPriorty = 3;
    std::string TimeSchedule;
    bool TSEnableDays = false;
    bool Logging = false;
    int LogSize = 1;  // MB
    int LogMaxCnt = 100;
    std::string LogName;
    bool SaveRTLog = false;
    std::vector<std::string> ThreadInfo;  // note lines
    bool EMErrorOnce = false;
    bool EMEventAfterScan = false;
    std::array<TEventSetup, kEventCount> Events;
    std::string EMSmtpHost;
    int EMSmtpPort = 25;
    std::string EMSmtpUsername;
    std::string EMSmtpPassword;
    bool EMSmtpUseCommon = false;

    // Input.
    int InputTabId = 0;
    std::string ReadDir;
    std::string ReadExt;
    std::string ReadExcl;
    std::string ReadInclDir;
    std::string ReadExclDir;
    std::string ReadPreFix;
    std::string InclCheckFile;
    std::string ExclCheckFile;
    std::string InclCheckDir;
    std::string ExclCheckDir;
    TDateFilterSetup InclDTFF;
    TDateFilterSetup ExclDTFF;
    TDateFilterSetup InclDTDF;
    TDateFilterSetup ExclDTDF;
    TSizeFilterSetup InclFSFF;
    TSizeFilterSetup ExclFSFF;
    int MaxFilesAtOnce = 0;
    bool IncSubDir = false;
    bool Stabilize = false;
    // The host watches the local input folder and starts a pass when a file arrives.
    bool WatchInput = false;
    bool ExclFileInUse = false;
    bool EmptyFiles = false;
    bool DelEmptyFolders = false;
    bool RenameFiles = false;
    std::string RegExCheckSubject;
    bool FileMem = false;
    int FMMaxRec = 1000;
    int FMConfig = 0;
    int Drovix2Function = kFunctionMove;
    bool BackupInput = false;
    bool CreateBackup = false;
    std::string BackupDir;
    bool BackupSubDir = false;
    std::string BackupSubDirSetup = "%IS";
    int BackupOption = 0;
    int BackupFirstExt = 0;
    bool BackupOnlyNewFiles = false;
    bool BackupNoOutputOnFailure = false;
    bool InputExecute = false;
    bool InputExecuteAfterSuccess = false;
    bool InputExecuteAfterError = false;
    bool InputExecuteAfterBkpSuccess = false;
    bool InputExecuteAfterBkpError = false;
    std::string InputCommand;
    std::string InputParameters;
    std::string InputDefaultDir;
    bool InputWait = false;
    int InputShowWindow = 0;

    // Output.
    bool EnaDrovix = false;
    int OutputTabId = 0;
    std::string WriteDirList;
    std::vector<std::string> Destinations;  // WriteDirList split, in delivery order
    std::string WriteDir;
    bool LoadBalancing = false;
    bool DelExtention = false;
    bool DelPrefix = false;
    bool SecurityCode = false;
    int SecCodeBaseKey = 1;
    bool VerifyFile = false;
    int VerifyFileAlg = 0;
    int VerifyFileFtpAlg = 0;
    bool VerifyFileLogCrc = false;
    bool VerifyFileDOF = false;
    bool VerifyFileMTEF = false;
    bool VerifyFileCreateErrorDir = false;
    std::string VerifyFileErrorDir;
    bool VerifyBkpFile = false;
    int VerifyBkpFileAlg = 0;
    bool VerifyBkpFileLogCrc = false;
    bool VerifyBkpFileDOF = false;
    bool Crypto = false;
    int CryptoEncDec = 0;
    std::string CryptoPassphrase;
    int CryptoHashAlg = 0;
    int CryptoCipherAlg = 0;
    std::string CryptoExtention = "crypto";
    bool OnlyNewFiles = false;
    bool CreateDestination = false;
    bool FailIfExist = false;
    bool DelIfFail = false;
    bool SubDir = false;
    std::string OutputDirSetup = "%IS";
    bool FtpCreateDestination = false;
    bool FtpFailIfExist = false;
    bool FtpDelIfFail = false;
    bool FtpSubDir = false;
    std::string FtpOutputDirSetup = "%IS";

    // Ftp.
    std::string FtpGetDir;
    bool CreateFtpTemp = false;
    bool GetResume = false;
    bool GetPassive = false;
    bool GetFastPath = false;
    int RecvBuffer = 32768;
    int SendBuffer = 32768;
    std::string GetBoundIP = "0.0.0.0";
    int GetBoundPort = 0;
    int GetConnectTimeout = 60000;
    int GetReadTimeout = 60000;
    int GetTransferTimeout = 0;
    // The clock of the input server's LIST times, in minutes east of UTC ("GetListUtcOffset";
    // no value: the same zone as this machine). MLSD times are UTC and need none.
    std::optional<int> GetListUtcOffset;
    bool PutAppend = false;
    bool PutPassive = false;
    bool PutFastPath = false;
    int PutRecvBuffer = 32768;
    int PutSendBuffer = 32768;
    std::string PutBoundIP = "0.0.0.0";
    int PutBoundPort = 0;
    int PutConnectTimeout = 60000;
    int PutReadTimeout = 60000;
    int PutTransferTimeout = 0;
    // Certificates trusted by fingerprint for "[FTPS]" servers: "host[:port]=SHA-256;...".
    std::string TlsFingerprints;
    // The two clients' set-ups from the keys above (no host or login: that comes from the
    // FTP location; buffer sizes are set per connection).
    TFtpSettings FtpGetClient;
    TFtpSettings FtpPutClient;

    std::string CommonSection() const { return SectionPrefix + "Common"; }
    std::string InputSection() const { return SectionPrefix + "Input"; }
    std::string OutputSection() const { return SectionPrefix + "Output"; }
    std::string FtpSection() const { return SectionPrefix + "Ftp"; }
    // True when the input location is on an FTP server ("[FTP]" or "[FTPS]" at the first
    // character, in any letter case).
    bool FtpInput() const;
    // Display name + ";" + "3" (enabled) or "4" (disabled).
    std::string DisplayEntry() const { return DisplayName + (EnaDrovix ? ";3" : ";4"); }
};

// Group readers of the configuration file (section names from settings.SectionPrefix). Each
// reads its keys with the defaults of the settings record; nothing here writes the file.
void ReadEventKeys(const TIniStore& ini, TRuleSettings& settings);
void ReadInputFilterKeys(const TIniStore& ini, TRuleSettings& settings);
void ReadInputActionKeys(const TIniStore& ini, TRuleSettings& settings);
void ReadOutputKeys(const TIniStore& ini, TRuleSettings& settings);
void ReadFtpKeys(const TIniStore& ini, TRuleSettings& settings);
// Note lines ThreadInfo0 .. ThreadInfo(ThreadInfoCnt - 1), appended to settings.ThreadInfo.
void ReadNoteLines(const TIniStore& ini, TRuleSettings& settings);

// A mail body (EMBodyMailOn + E) in the one-line form the configuration file can hold: each
// line break (CR LF, LF or CR) becomes "\n" and each "\" becomes "\\". The reader turns
// "\n" back into CR LF and "\\" into "\"; any other "\" is kept as it stands.
std::string EncodeMailBody(std::string_view body);
std::string DecodeMailBody(std::string_view stored);

// A configured local path as used: "\" turned into "/", relative paths taken in the program
// folder.
std::string ResolveLocalPath(std::string_view programFolder, std::string_view path);
// The file a resolved log name stands for, as the log-name registry holds it: two spellings of
// one file ("logs/a.log", its absolute form, a linked folder) give the same text, two files never.
std::string RealLogPath(const std::string& path);

// Sets up FtpGetClient and FtpPutClient from the Get/Put keys (ports keep their low 16 bits).
void SetUpFtpClients(TRuleSettings& settings);
