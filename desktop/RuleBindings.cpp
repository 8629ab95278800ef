#include "desktop/RuleBindings.h"

namespace {

using S = TRuleSettings;

// Accepts only a bool member of TRuleSettings, so passing a field of another type fails to compile
// instead of binding wrongly. Effects defaults to beNone when a row gives none.
TRuleBinding B(const char* control, const char* section, const char* key, bool S::*field,
               unsigned effects = beNone) {
    TRuleBinding binding{control, section, key};
    binding.Bool = field;
    binding.Effects = effects;
    return binding;
}

// For int fields. In the table this covers number edits and also controls whose names begin with
// cmbx, rgp or cbxInputCmdShowWindow, so those are stored as ints.
TRuleBinding I(const char* control, const char* section, const char* key, int S::*field,
               unsigned effects = beNone) {
    TRuleBinding binding{control, section, key};
    binding.Int = field;
    binding.Effects = effects;
    return binding;
}

// Effects comes before trim, so a row that trims must spell out its effects. The filter rows pass
// beFileMasks or beDirMasks and then kTrim.
TRuleBinding T(const char* control, const char* section, const char* key, std::string S::*field,
               unsigned effects = beNone, bool trim = false) {
    TRuleBinding binding{control, section, key};
    binding.Text = field;
    binding.Trim = trim;
    binding.Effects = effects;
    return binding;
}

// Names the trim argument at the call sites instead of leaving a bare true.
constexpr bool kTrim = true;

}  // namespace

// The function-local static is initialised once, even under concurrent first calls (C++11), and
// lives until the program ends. The returned reference therefore stays valid, and the table is
// never rebuilt.
const std::vector<TRuleBinding>& RuleBindings() {
    // Rows run in page order, but a row's INI section need not match its page. For example,
    // cbxEnableLog writes to Common, the backup verify rows write to Output, and the FTP output
    // rows write to Ftp. Effects are unsigned flags combined with |, as in beHint | beFileMasks |
    // beMasked on edtInput. Control names, sections and keys are kept exactly as written,
    // including their case.
    static const std::vector<TRuleBinding> bindings{
        // Input page "Input".
        T("edtInput", "Input", "ReadDir", &S::ReadDir, beHint | beFileMasks | beMasked),
        B("cbxIncludeSubDirectories", "Input", "IncSubDir", &S::IncSubDir),
        B("cbxDeleteEmptyFolders", "Input", "DelEmptyFolders", &S::DelEmptyFolders),
        B("cbxStabilizeFile", "Input", "Stabilize", &S::Stabilize),
        B("cbxExcludeFileInUse", "Input", "ExclFileInUse", &S::ExclFileInUse),
        B("cbxIncludeEmptyFiles", "Input", "EmptyFiles", &S::EmptyFiles),
        T("edtInputPreFixFilter", "Input", "ReadPreFix", &S::ReadPreFix),
        T("edtInputInclFileFilter", "Input", "ReadExt", &S::ReadExt, beFileMasks, kTrim),
        T("edtInputExclFileFilter", "Input", "ReadExcl", &S::ReadExcl, beFileMasks, kTrim),
        T("edtInputInclDirFilter", "Input", "ReadInclDir", &S::ReadInclDir, beDirMasks, kTrim),
        T("edtInputExclDirFilter", "Input", "ReadExclDir", &S::ReadExclDir, beDirMasks, kTrim),
        // Input page "Options".
        B("cbxRenameFiles", "Input", "RenameFiles", &S::RenameFiles, beRenameList),
        I("edtMaxFilesAtOnce", "Input", "MaxFilesAtOnce", &S::MaxFilesAtOnce),
        B("cbxFileMemory", "Input", "FileMem", &S::FileMem, beFileMemory),
        I("edtFileMemoryMaxRecords", "Input", "FMMaxRec", &S::FMMaxRec),
        B("cbxEnableLog", "Common", "Logging", &S::Logging),
        B("cbxWatchInput", "Input", "WatchInput", &S::WatchInput),
        // Input page "Ftp".
        B("cbxInputFtpResumeData", "Ftp", "GetResume", &S::GetResume),
        B("cbxInputFtpPassive", "Ftp", "GetPassive", &S::GetPassive, beFtpClients),
        B("cbxInputFtpFastPath", "Ftp", "GetFastPath", &S::GetFastPath, beFtpClients),
        I("edtInputFtpReceiveBuffer", "Ftp", "RecvBuffer", &S::RecvBuffer),
        I("edtInputFtpSendBuffer", "Ftp", "SendBuffer", &S::SendBuffer),
        T("edtInputFtpBoundIP", "Ftp", "GetBoundIP", &S::GetBoundIP, beBoundIp | beFtpClients),
        I("edtInputFtpBoundPort", "Ftp", "GetBoundPort", &S::GetBoundPort, beFtpClients),
        I("edtInputFtpConnectTimeOut", "Ftp", "GetConnectTimeout", &S::GetConnectTimeout,
          beFtpClients),
        I("edtInputFtpReadTimeOut", "Ftp", "GetReadTimeout", &S::GetReadTimeout, beFtpClients),
        I("edtInputFtpTransferTimeOut", "Ftp", "GetTransferTimeout", &S::GetTransferTimeout,
          beFtpClients),
        T("edtInputFtpTempDir", "Ftp", "FtpGetDir", &S::FtpGetDir, beHint),
        B("cbxInputFtpAutoCreate", "Ftp", "CreateFtpTemp", &S::CreateFtpTemp),
        // Input page "Backup".
        B("cbxInputBkpFiles", "Input", "BackupInput", &S::BackupInput),
        B("cbxInputBkpAutoCreate", "Input", "CreateBackup", &S::CreateBackup),
        T("EdtInputBkp", "Input", "BackupDir", &S::BackupDir, beHint),
        B("cbxInputBkpCreateSubDir", "Input", "BackupSubDir", &S::BackupSubDir),
        T("edtInputBkpSubDirSetup", "Input", "BackupSubDirSetup", &S::BackupSubDirSetup,
          beBackupOption),
        B("cbxInputBkpOnlyNewFiles", "Input", "BackupOnlyNewFiles", &S::BackupOnlyNewFiles),
        B("cbxInputBkpNoOutputOnError", "Input", "BackupNoOutputOnFailure",
          &S::BackupNoOutputOnFailure),
        I("cmbxInputBkpOption", "Input", "BackupOption", &S::BackupOption),
        I("rgpInputBkpFixOption", "Input", "BackupFirstExt", &S::BackupFirstExt),
        B("cbxInputBkpVerifyFile", "Output", "VerifyBkpFile", &S::VerifyBkpFile),
        I("cmbxInputBkpVerifyFileAlg", "Output", "VerifyBkpFileAlg", &S::VerifyBkpFileAlg),
        B("cbxInputBkpVerifyFileLogCrc", "Output", "VerifyBkpFileLogCrc", &S::VerifyBkpFileLogCrc),
        B("cbxInputBkpVerifyFileDelOutput", "Output", "VerifyBkpFileDOF", &S::VerifyBkpFileDOF),
        // Input page "Command".
        B("cbxInputCmdExecuteBefore", "Input", "InputExecute", &S::InputExecute),
        B("cbxInputCmdExecuteAfterSuccess", "Input", "InputExecuteAfterSuccess",
          &S::InputExecuteAfterSuccess),
        B("cbxInputCmdExecuteAfterError", "Input", "InputExecuteAfterError",
          &S::InputExecuteAfterError),
        B("cbxInputCmdExecuteAfterBkpSuccess", "Input", "InputExecuteAfterBkpSuccess",
          &S::InputExecuteAfterBkpSuccess),
        B("cbxInputCmdExecuteAfterBkpError", "Input", "InputExecuteAfterBkpError",
          &S::InputExecuteAfterBkpError),
        T("edtInputCmd", "Input", "InputCommand", &S::InputCommand),
        T("edtInputCmdParam", "Input", "InputParameters", &S::InputParameters),
        T("edtInputCmdDefaultDir", "Input", "InputDefaultDir", &S::InputDefaultDir),
        B("cbxInputCmdWait", "Input", "InputWait", &S::InputWait),
        I("cbxInputCmdShowWindow", "Input", "InputShowWindow", &S::InputShowWindow),
        // Function.
        I("rgpDrovix2Function", "Input", "Drovix2Function", &S::Drovix2Function, beFunction),
        // Output page "Common".
        B("cbxOutputDelExtention", "Output", "DelExtention", &S::DelExtention),
        B("cbxOutputDelPrefix", "Output", "DelPrefix", &S::DelPrefix),
        B("cbxOutputAddSecurityPrefix", "Output", "SecurityCode", &S::SecurityCode),
        I("edtOutputSecurityBaseKey", "Output", "SecCodeBaseKey", &S::SecCodeBaseKey),
        B("cbxOutputVerifyFile", "Output", "VerifyFile", &S::VerifyFile),
        I("cmbxOutputWin32VerifyFileAlg", "Output", "VerifyFileAlg", &S::VerifyFileAlg),
        I("cmbxOutputFtpVerifyFileAlg", "Output", "VerifyFileFtpAlg", &S::VerifyFileFtpAlg),
        B("cbxOutputVerifyFileLogCrc", "Output", "VerifyFileLogCrc", &S::VerifyFileLogCrc),
        B("cbxOutputVerifyFileDelOutput", "Output", "VerifyFileDOF", &S::VerifyFileDOF),
        // Output page "Crypto".
        B("cbxCrypto", "Output", "Crypto", &S::Crypto),
        I("rgpCryptoEncDec", "Output", "CryptoEncDec", &S::CryptoEncDec, beCryptoMode),
        T("edtCryptoPassphrase", "Output", "CryptoPassphrase", &S::CryptoPassphrase),
        I("CmbxCryptoHashAlg", "Output", "CryptoHashAlg", &S::CryptoHashAlg),
        I("CmbxCryptoCipherAlg", "Output", "CryptoCipherAlg", &S::CryptoCipherAlg),
        T("edtCryptoEncExt", "Output", "CryptoExtention", &S::CryptoExtention, beNoDots),
        // Output page "Win32".
        B("cbxOutputWin32FailIfExist", "Output", "FailIfExist", &S::FailIfExist),
        B("cbxOutputWin32OnlyNewFiles", "Output", "OnlyNewFiles", &S::OnlyNewFiles),
        B("cbxOutputWin32DelIfFail", "Output", "DelIfFail", &S::DelIfFail),
        B("cbxOutputWin32SubDir", "Output", "SubDir", &S::SubDir),
        T("edtOutputWin32SubdirSetup", "Output", "OutputDirSetup", &S::OutputDirSetup,
          beOutputOption),
        B("cbxOutputWin32AutoCreate", "Output", "CreateDestination", &S::CreateDestination),
        // Output page "Ftp".
        B("cbxOutputFtpFailIfExist", "Output", "FtpFailIfExist", &S::FtpFailIfExist),
        B("cbxOutputFtpDelIfFail", "Output", "FtpDelIfFail", &S::FtpDelIfFail),
        B("cbxOutputFtpSubDir", "Output", "FtpSubDir", &S::FtpSubDir),
        T("edtOutputFtpSubdirSetup", "Output", "FtpOutputDirSetup", &S::FtpOutputDirSetup,
          beOutputOption),
        B("cbxOutputFtpAppendData", "Ftp", "PutAppend", &S::PutAppend),
        B("cbxOutputFtpPassive", "Ftp", "PutPassive", &S::PutPassive, beFtpClients),
        B("cbxOutputFtpFastPath", "Ftp", "PutFastPath", &S::PutFastPath, beFtpClients),
        I("edtOutputFtpReceiveBuffer", "Ftp", "PutRecvBuffer", &S::PutRecvBuffer),
        I("edtOutputFtpSendBuffer", "Ftp", "PutSendBuffer", &S::PutSendBuffer),
        T("edtOutputFtpBoundIP", "Ftp", "PutBoundIP", &S::PutBoundIP, beBoundIp | beFtpClients),
        I("edtOutputFtpBoundPort", "Ftp", "PutBoundPort", &S::PutBoundPort, beFtpClients),
        I("edtOutputFtpConnectTimeOut", "Ftp", "PutConnectTimeout", &S::PutConnectTimeout,
          beFtpClients),
        I("edtOutputFtpReadTimeOut", "Ftp", "PutReadTimeout", &S::PutReadTimeout, beFtpClients),
        I("edtOutputFtpTransferTimeOut", "Ftp", "PutTransferTimeout", &S::PutTransferTimeout,
          beFtpClients),
        // Info panel.
        B("cbxLoadBalanced", "Output", "LoadBalancing", &S::LoadBalancing),
        B("cbxOutputDebug", "Common", "Debug", &S::Debug),
        I("cmbxThreadPriority", "Common", "ThreadPriorty", &S::ThreadPriorty),
    };
    // Callers receive a const reference, so the table cannot be changed at run time and is not
    // copied per call.
    return bindings;
}
