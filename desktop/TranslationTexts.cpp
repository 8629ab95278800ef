/*
 * Holds the built-in English text of every translatable key in a constant table and registers each
 * row with a TTranslationTexts store. Register overwrites an existing key, so a key listed twice
 * would keep its later text. A language file's Replace calls must come after registration, or
 * registration would put the English text back.
 */
#include "desktop/TranslationTexts.h"

namespace {

// One table row: the lookup key and its English text, both narrow literals converted with
// QString::fromLatin1.
struct TBuiltInText {
    // Looked up in a QHash of QStrings, so callers must spell it exactly, case included.
    const char* Key;
    // Shown until a language file replaces it; leading spaces and trailing dots are part of the
    // text.
    const char* Text;
};

// The keys are what other code passes to Text(); texts with %1 to %3 markers are stored with the
// markers unchanged.
constexpr TBuiltInText kBuiltInTexts[] = {
    {"StopScanTxt", "Stop Scanning"},
    {"StartScanTxt", "Start Scanning"},
    {"ExitScanTxt", "Exit Scanning"},
    {"TermThreadTxt", "Terminating Threads.."},
    {"RestartNeeded", "Requires restart after change (due to threading)"},
    {"ThreadNotTerminated", "Thread did not terminate !"},
    {"AreYouSure", "Are you sure ?"},
    {"LogNameAlreadyExists", "LogName already exists, changing to "},
    {"EnableRename", "Enable Rename Files First.."},
    {"FtpInListBox", "Output Ftp Directory already in Listbox.."},
    {"Win32InListBox", "Output Directory already in Listbox.."},
    {"MailInListBox", "Mail Output already in Listbox.."},
    {"MailPasswordChars", "A mail output password cannot contain \"|\" or \";\""},
    {"IncludeDirNameFilter", " Include Directory Name Filter"},
    {"ExcludeDirNameFilter", " Exclude Directory Name Filter"},
    {"IncludeFilenameFilter", " Include Filename Filter."},
    {"ExcludeFilenameFilter", " Exclude Filename Filter."},
    {"IncludeFilesizeFilter", " Include Filesize Filter"},
    {"ExcludeFilesizeFilter", " Exclude Filesize Filter"},
    {"IncludeFiledateFilter", " Include Filedate Filter"},
    {"ExcludeFiledateFilter", " Exclude Filedate Filter"},
    {"IncludeDirdateFilter", " Include Directory date Filter"},
    {"ExcludeDirdateFilter", " Exclude Directory Filter"},
    {"PopupEvent", "Drovix2 Popup Event"},
    {"PopupOnSuccess", "Popup On Success"},
    {"PopupOnError", "Popup On Error"},
    {"PopupOnBkpSuccess", "Popup On Backup Success"},
    {"PopupOnBkpError", "Popup On Backup Error"},
    {"PopupOnVFSuccess", "Popup On Verify Success"},
    {"PopupOnVFError", "Popup On Verify Error"},
    {"SrvStarted", "Service Started"},
    {"SrvStopped", "Service Stopped"},
    {"SrvStartPending", "Service Start Pending"},
    {"SrvStopPending", "Service Stop Pending"},
    {"SrvRunning", "Service Running"},
    {"SrvContinuePending", "Service Continue Pending"},
    {"SrvPausePending", "Service Pause Pending"},
    {"SrvPaused", "Service Paused"},
    {"SrvUnknown", "Service Unknown"},
    {"SrvStatusUnknown", "Service status unknown, install first.."},
    {"SrvStopService", "Service is running, stop service?"},
    {"SrvStoppingService", "Service is running, Stopping Service.."},
    {"SrvStopError", "Service Stop Error"},
    {"SrvStartError", "Service Start Error"},
    {"ExitExportToSrv", "Exit Export to Service"},
    {"Export", "Export"},
    {"ExportError", "Export Error"},
    {"To", "To"},
    {"Successful", "Successful"},
    {"StartSrvAfterExport", "Export Finished. Drovix2 Service is stopped, start Service?"},
    {"StartingSrvAfterExport", "Export Finished. Starting Service.."},
    {"SrvStoppedAfterExport", "Export Finished. Service stopped."},
    {"SrvNone", "Service Drovix2Srv does not exist"},
    {"SrvDirNone", "Export to Drovix2 Service Directory does not exist"},
    {"InputDir", "Input Directory"},
    {"InputSubDir", "Input SubDirectory"},
    {"FileName", "File Name"},
    {"SystemDate", "System Date"},
    {"FileDate", "File Date"},
    {"FileExt", "File Extension"},
    {"Adjustible", "Adjustible"},
    {"FileCrc", "File Checksum"},
    {"BeginEndPos", "Begin pos. - End pos."},
    {"RenameReadOnly", "The rule is running: the list can be tried, not changed."},
    {"FileMemLastPass", "The rule is running: the records as written after its last pass."},
    {"CannotSave", "Cannot save "},
    // The thread view of the selected rule.
    {"ThreadIdle", "Idle"},
    {"ThreadDisabled", "Disabled"},
    {"ThreadStopping", "Stopping.."},
    {"ThreadRunning", "Running"},
    {"PassSince", ", pass %1 since %2"},
    {"NoneYet", "none yet"},
    {"PassEnded", "pass %1 ended %2"},
    {"PassCounts", ": %1 delivered, %2 failed, %3 skipped"},
    {"PassStopped", " (stopped)"},
    {"UniqueFtpExtention", "Unique FTP Extention "},
};

}  // namespace

// Registers every row in table order; calling it again resets each listed key to its English text,
// undoing any replacement, while keys added elsewhere stay.
void RegisterBuiltInTexts(TTranslationTexts& texts) {
    // fromLatin1 maps each byte to one character; every literal in the table is plain ASCII.
    for (const auto& text : kBuiltInTexts)
        texts.Register(QString::fromLatin1(text.Key), QString::fromLatin1(text.Text));
}
