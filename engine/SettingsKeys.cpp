#include "engine/SettingsKeys.h"

#include <algorithm>

#include "engine/RuleSettings.h"
#include "platform/TextCase.h"

namespace {

constexpr long long kNoLimit = std::numeric_limits<int>::max();

struct TAdder {
    std::vector<TSettingsKey>& keys;
    TKeySection section;

    TSettingsKey& Add(std::string name, TKeyType type, std::string defaultValue,
                      std::string meaning) {
        TSettingsKey key;
        key.Section = section;
        key.Name = std::move(name);
        key.Type = type;
        key.Default = std::move(defaultValue);
        key.Meaning = std::move(meaning);
        if (type == TKeyType::Boolean) {
            key.Minimum = 0;
            key.Maximum = 1;
        }
        keys.push_back(std::move(key));
        return keys.back();
    }
    void Bool(std::string name, std::string meaning, bool defaultValue = false) {
        Add(std::move(name), TKeyType::Boolean, defaultValue ? "1" : "0", std::move(meaning));
    }
    TSettingsKey& Int(std::string name, long long defaultValue, long long minimum,
                      long long maximum, std::string meaning) {
        TSettingsKey& key = Add(std::move(name), TKeyType::Integer, std::to_string(defaultValue),
                                std::move(meaning));
        key.Minimum = minimum;
        key.Maximum = maximum;
        return key;
    }
    TSettingsKey& Text(std::string name, std::string defaultValue, std::string meaning,
                       TKeyValue value = TKeyValue::Plain) {
        TSettingsKey& key =
            Add(std::move(name), TKeyType::Text, std::move(defaultValue), std::move(meaning));
        key.Value = value;
        return key;
    }
};

constexpr std::string_view kDigestList =
    "0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 MD4, 5 MD5, 6 Tiger, 7 RIPEMD-128, "
    "8 RIPEMD-160, 9 CRC-32, 10 HAVAL";

void AddDateFilter(TAdder& add, const std::string& prefix, const std::string& what) {
    add.Bool(prefix + "Older", what + ": take only what is older than the amounts below");
    add.Bool(prefix + "Younger", what + ": take only what is younger than the amounts below");
    for (const char* half : {"Older", "Younger"})
        for (const char* unit : {"Minutes", "Hours", "Days"})
            add.Int(prefix + half + unit, 0, 0, kNoLimit,
                    what + ": " + LowerCase(half) + "-than amount in " + LowerCase(unit));
}

void AddSizeFilter(TAdder& add, const std::string& prefix, const std::string& smallerSwitch,
                   const std::string& what) {
    add.Bool(prefix + "Larger", what + ": take only files larger than the amounts below");
    add.Bool(smallerSwitch, what + ": take only files smaller than the amounts below");
    for (const char* half : {"Larger", "Smaller"})
        for (const char* unit : {"MB", "KB", "B"})
            add.Int(prefix + half + unit, 0, 0, kNoLimit,
                    what + ": " + LowerCase(half) + "-than amount in " + unit);
}

std::vector<TSettingsKey> MakeKeys() {
    std::vector<TSettingsKey> keys;

    TAdder options{keys, TKeySection::Options};
    options.Int("Language", 1, 0, 1, "language of the desktop program: 0 German, 1 English")
        .DesktopOnly = true;
    options.Int("CyclusTime", 5000, 1, kNoLimit, "cycle period in milliseconds");
    options.Bool("RunAtStartup", "the desktop program starts at logon (the service ignores it)");
    options.Bool("MinTray",
                 "the desktop program lives in the system tray (the service ignores it)");
    options.Int("Qty", 20, 0, 1000, "number of rules; rules are numbered 1 to Qty");
    options.Int("RegExLastId", 0, 0, kNoLimit,
                "last file id handed to a rule (written by the programs)");
    options.Text("TimeSchedule", "empty",
                 "common time schedule: \";\"-separated entries \"[!]Weekday HH:mm:ss HH:mm:ss\"",
                 TKeyValue::Schedule);
    options.Bool("TSEnableDays", "days the common time schedule does not name are allowed");
    options.Text("SmtpHost", "empty", "common mail server host");
    options.Int("SmtpPort", 25, 1, 65535, "common mail server port");
    options.Text("SmtpUsername", "empty", "common mail server user (empty: no authentication)");
    options.Text("SmtpPassword", "empty", "common mail server password");
    options.Text("SrvExportPath", "program folder",
                 "folder of the service program for the desktop's export (the service ignores it)");
    options.Int("ThreadTabIndex", 0, 0, kNoLimit, "selected tab of the desktop's rule panel")
        .DesktopOnly = true;
    options.Bool("JournalDeliveries",
                 "send every delivered file to the system journal, not only failures");

    TAdder http{keys, TKeySection::Http};
    http.Bool("Enable", "start the HTTP status server");
    http.Int("Port", 8080, 0, 65535, "port of the status server");
    http.Text("IP", "0.0.0.0", "local address the status server binds to");
    http.Text("Username", "empty", "user the status server asks for (empty: none)");
    http.Text("Password", "empty", "password the status server asks for");

    TAdder common{keys, TKeySection::RuleCommon};
    common.Int("RegExFileId", 0, 0, kNoLimit,
               "file id of the rule; names its log and dataset files (0: one is handed out)");
    common.Text("DisplayName", "Drovix N", "short name of the rule in traces, logs and pop-ups");
    common.Bool("Debug", "trace every step of the rule; also sends deliveries to the journal");
    common.Int("ThreadPriorty", 3, 0, 6,
               "worker thread priority: 0 idle, 1 lowest, 2 lower, 3 normal, 4 higher, "
               "5 highest, 6 time critical");
    common.Text("TimeSchedule", "empty", "the rule's time schedule (as Options TimeSchedule)",
                TKeyValue::Schedule);
    common.Bool("TSEnableDays", "days the rule's schedule does not name are allowed");
    common.Bool("Logging", "write the rule log file");
    common.Int("LogSize", 1, 0, 2047, "size limit of the rule log file in MiB");
    common.Int("LogMaxCnt", 100, 0, kNoLimit, "most lines of the rule's run-time log list");
    common.Text("LogName", "program folder/Drovix2Srv.CopyID.log", "path of the rule log file");
    common.Bool("SaveRTLog", "keep the run-time log list across restarts");
    common.Int("ThreadInfoCnt", 0, 0, 10000, "number of note lines");
    TSettingsKey& note = common.Text("ThreadInfo", "empty",
                                     "note line i (i from 0 to ThreadInfoCnt - 1), free text");
    note.Numbered = true;
    common.Bool("EMErrorOnce", "report an error for the same file only once until it succeeds");
    common.Bool("EMEventAfterScan",
                "collect mail notifications and send one mail per event "
                "kind after the pass");
    for (const std::string_view eventName : kEventNames) {
        const std::string e(eventName);
        const std::string on = "on event " + e;
        common.Bool("EMEnablePopupOn" + e, "pop-up " + on + " (desktop)");
        common.Text("EMSoundOn" + e, "empty", "wave file to play " + on);
        common.Bool("EMEnableSoundOn" + e, "play the sound " + on);
        common.Text("EMMailAddressesOn" + e, "empty", "sender;To;Cc;Bcc of the mail " + on);
        common.Text("EMSubjectMailOn" + e, "empty", "subject template of the mail " + on);
        common.Text("EMBodyMailOn" + e, "empty",
                    "body template of the mail " + on + " (\"\\n\" for a line break)");
        common.Bool("EMAttachmentMailOn" + e, "attach the input file to the mail " + on);
        common.Int("EMMaxAttachmentMailOn" + e, 0, 0, kNoLimit,
                   "largest attachment in KB of the mail " + on + ", 0 no limit");
        common.Bool("EMEnableMailOn" + e, "send a mail " + on);
    }
    common.Text("EMSmtpHost", "empty", "mail server of the rule's notifications");
    common.Int("EMSmtpPort", 25, 1, 65535, "its port");
    common.Text("EMSmtpUsername", "empty", "its user (empty: no authentication)");
    common.Text("EMSmtpPassword", "empty", "its password");
    common.Bool("EMSmtpUseCommon", "use the common mail server of Options instead");

    TAdder input{keys, TKeySection::RuleInput};
    input.Int("TabId", 0, kNoLimit * -1 - 1, kNoLimit, "selected page of the editor's input pages");
    input.Text("ReadDir", "default folder",
               "input location: a local folder or \"[FTP]user:password@host[:port]/folder\" "
               "(\"[FTPS]\" for TLS)",
               TKeyValue::InputLocation);
    input.Text("ReadExt", "empty", "file include mask list (\";\"-separated); empty: every name");
    input.Text("ReadExcl", "empty", "file exclude mask list");
    input.Text("ReadInclDir", "empty", "folder include mask list; empty: every name");
    input.Text("ReadExclDir", "empty", "folder exclude mask list");
    input.Text("ReadPreFix", "empty", "only names starting with this are taken");
    input.Text("InclCheckFile", "empty", "sample name last tried in the include file dialog");
    input.Text("ExclCheckFile", "empty", "sample name last tried in the exclude file dialog");
    input.Text("InclCheckDir", "empty", "sample name last tried in the include folder dialog");
    input.Text("ExclCheckDir", "empty", "sample name last tried in the exclude folder dialog");
    AddDateFilter(input, "InclDTFF", "file include date filter");
    AddDateFilter(input, "InclDTDF", "folder include date filter");
    AddSizeFilter(input, "InclFSFF", "InclFSFFYounger", "file include size filter");
    AddDateFilter(input, "ExclDTFF", "file exclude date filter");
    AddDateFilter(input, "ExclDTDF", "folder exclude date filter");
    AddSizeFilter(input, "ExclFSFF", "ExclFSFFSmaller", "file exclude size filter");
    input.Int("MaxFilesAtOnce", 0, 0, kNoLimit, "most files delivered per pass, 0 no limit");
    input.Bool("IncSubDir", "include sub-folders of the input");
    input.Bool("Stabilize", "take a file only when its size was the same at the previous pass");
    input.Bool("WatchInput", "start a pass when files arrive, not only on the cycle");
    input.Bool("ExclFileInUse", "skip files another process holds open");
    input.Bool("EmptyFiles", "include files of 0 bytes");
    input.Bool("DelEmptyFolders", "remove empty sub-folders of a local input");
    input.Bool("RenameFiles", "rename output files by the rule's rename list");
    input.Bool("FileMem", "use the file memory: a file is handled once");
    input.Int("FMMaxRec", 1000, 0, kNoLimit, "most records the file memory keeps");
    input.Int("FMConfig", 0, 0, 4,
              "what makes a remembered file the same: 0 name, size and date; 1 name and size; "
              "2 name and date; 3 name and a date the same or older; 4 name and a date the "
              "same or newer");
    input.Text("RegExCheckSubject", "empty", "sample name last tried in the rename dialog");
    input.Int("Drovix2Function", kFunctionMove, 0, 2, "0 move, 1 copy, 2 delete");
    input.Bool("CreateBackup", "create the backup folder when missing");
    input.Text("BackupDir", "default folder", "backup folder", TKeyValue::Folder);
    input.Bool("BackupInput", "back up each input file before delivery");
    input.Bool("BackupSubDir", "put backups in a sub-folder built from BackupSubDirSetup");
    input.Text("BackupSubDirSetup", "%IS", "template of that sub-folder");
    input.Int("BackupOption", 0, 0, 5,
              "when the backup file exists: 0 overwrite, 1 fail, 2 version suffix, "
              "3 date-time suffix, 4 version prefix, 5 date-time prefix");
    input.Int("BackupFirstExt", 0, 0, 1,
              "0 the first backup keeps the plain name, 1 it already gets a suffix");
    input.Bool("BackupOnlyNewFiles", "back up only when the input is newer than the backup");
    input.Bool("BackupNoOutputOnFailure", "do not deliver a file whose backup failed");
    input.Bool("InputExecute", "run the command before delivery");
    input.Bool("InputExecuteAfterSuccess", "run the command after a delivery");
    input.Bool("InputExecuteAfterError", "run the command after a failed delivery");
    input.Bool("InputExecuteAfterBkpSuccess", "run the command after a backup");
    input.Bool("InputExecuteAfterBkpError", "run the command after a failed backup");
    input.Text("InputCommand", "empty", "program to run (placeholders allowed)");
    input.Text("InputParameters", "empty", "its arguments");
    input.Text("InputDefaultDir", "empty", "its working folder");
    input.Bool("InputWait", "wait until the command ends");
    input.Int("InputShowWindow", 0, 0, 3,
              "window of the command: 0 hide, 1 minimise, 2 maximise, 3 normal");

    TAdder output{keys, TKeySection::RuleOutput};
    output.Bool("EnaDrovix", "the rule takes part in the cycle");
    output.Int("TabId", 0, kNoLimit * -1 - 1, kNoLimit,
               "selected page of the editor's output pages");
    output.Text("WriteDirList", "empty",
                "destinations joined by \";\": local folders, FTP locations, \"[SMTP]\" mail "
                "entries",
                TKeyValue::DestinationList);
    output.Text("WriteDir", "default folder", "folder last chosen for a local destination");
    output.Bool("LoadBalancing", "deliver each file to one destination in turn");
    output.Bool("DelExtention", "cut the last extension off the output name");
    output.Bool("DelPrefix", "cut ReadPreFix off the front of the output name");
    output.Bool("SecurityCode", "put a security number in front of the output name");
    output.Int("SecCodeBaseKey", 1, 1, 32768, "base number of that prefix");
    output.Bool("VerifyFile", "verify each delivered file by checksum");
    output.Int("VerifyFileAlg", 0, 0, 10,
               "digest of local verification: " + std::string(kDigestList));
    output.Int("VerifyFileFtpAlg", 0, 0, 3,
               "FTP verification: 0 automatic, 1 SHA-1, 2 MD5, 3 CRC-32");
    output.Bool("VerifyFileLogCrc", "write the checksums to the rule log");
    output.Bool("VerifyFileDOF", "delete the delivered file when verification fails");
    output.Bool("VerifyFileMTEF", "move to an error folder when verification fails (stored only)");
    output.Bool("VerifyFileCreateErrorDir", "create that error folder (stored only)");
    output.Text("VerifyFileErrorDir", "default folder", "that error folder (stored only)");
    output.Bool("VerifyBkpFile", "verify each backup by checksum");
    output.Int("VerifyBkpFileAlg", 0, 0, 10, "digest of backup verification (as VerifyFileAlg)");
    output.Bool("VerifyBkpFileLogCrc", "write backup checksums to the rule log");
    output.Bool("VerifyBkpFileDOF", "delete the backup when its verification fails");
    output.Bool("Crypto", "encrypt or decrypt files on delivery");
    output.Int("CryptoEncDec", 0, 0, 1, "0 encrypt, 1 decrypt");
    output.Text("CryptoPassphrase", "empty", "pass phrase");
    output.Int("CryptoHashAlg", 0, 0, 10, "digest that makes the key (as VerifyFileAlg)");
    output.Int("CryptoCipherAlg", 0, 0, 18,
               "cipher: 0 Blowfish, 1 CAST-128, 2 CAST-256, 3 DES, 4 3DES, 5 ICE, 6 Thin ICE, "
               "7 ICE2, 8 IDEA, 9 MARS, 10 MISTY1, 11 RC2, 12 RC4, 13 RC5, 14 RC6, 15 AES, "
               "16 Serpent, 17 TEA, 18 Twofish");
    output.Text("CryptoExtention", "crypto", "extension of encrypted names, without the dot");
    output.Bool("OnlyNewFiles", "local destinations: deliver only over an older file");
    output.Bool("CreateDestination", "local destinations: create a missing folder");
    output.Bool("FailIfExist", "local destinations: fail instead of overwriting");
    output.Bool("DelIfFail", "remove the input even when a local destination failed");
    output.Bool("SubDir", "local destinations: deliver into a sub-folder from OutputDirSetup");
    output.Text("OutputDirSetup", "%IS", "template of that sub-folder");
    output.Bool("FtpCreateDestination", "FTP destinations: create the folder (stored only)");
    output.Bool("FtpFailIfExist", "FTP destinations: skip a file that exists there");
    output.Bool("FtpDelIfFail", "remove the input even when an FTP destination failed");
    output.Bool("FtpSubDir", "FTP destinations: deliver into a sub-folder from FtpOutputDirSetup");
    output.Text("FtpOutputDirSetup", "%IS", "template of that sub-folder, parts joined by \"/\"");

    TAdder ftp{keys, TKeySection::RuleFtp};
    ftp.Text("FtpGetDir", "default folder", "local folder FTP input is downloaded into",
             TKeyValue::Folder);
    ftp.Bool("CreateFtpTemp", "create that folder when missing");
    ftp.Bool("GetResume", "resume partial downloads");
    ftp.Text("GetListUtcOffset", "empty",
             "minutes to add to the times of the server's listing (-1440 to 1440)");
    for (const char* side : {"Get", "Put"}) {
        const std::string s(side);
        const std::string who = s == "Get" ? "input client" : "output client";
        ftp.Bool(s + "Passive", who + ": passive data connections");
        ftp.Bool(s + "FastPath", who + ": extended passive");
        const std::string prefix = s == "Get" ? "" : "Put";
        ftp.Int(prefix + "RecvBuffer", 32768, 1, kNoLimit, who + ": receive buffer in bytes");
        ftp.Int(prefix + "SendBuffer", 32768, 1, kNoLimit, who + ": send buffer in bytes");
        ftp.Text(s + "BoundIP", "0.0.0.0", who + ": local address to bind");
        ftp.Int(s + "BoundPort", 0, 0, 65535, who + ": local port to bind, 0 any");
        ftp.Int(s + "ConnectTimeout", 60000, 0, kNoLimit, who + ": connect time-out in ms");
        ftp.Int(s + "ReadTimeout", 60000, 0, kNoLimit, who + ": reply time-out in ms");
        ftp.Int(s + "TransferTimeout", 0, 0, kNoLimit,
                who + ": whole-transfer time-out in ms, 0 none");
    }
    ftp.Bool("PutAppend", "output client: append to an existing remote file");
    ftp.Text("TlsFingerprints", "empty",
             "trusted server certificates: \"host[:port]=SHA-256 fingerprint\" joined by \";\"");
    return keys;
}

}  // namespace

const std::vector<TSettingsKey>& SettingsKeys() {
    static const std::vector<TSettingsKey> keys = MakeKeys();
    return keys;
}

const TSettingsKey* FindSettingsKey(TKeySection section, std::string_view name) {
    for (const TSettingsKey& key : SettingsKeys()) {
        if (key.Section != section)
            continue;
        if (!key.Numbered) {
            if (SameText(key.Name, name))
                return &key;
            continue;
        }
        if (name.size() <= key.Name.size() || !SameText(name.substr(0, key.Name.size()), key.Name))
            continue;
        const std::string_view digits = name.substr(key.Name.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return &key;
    }
    return nullptr;
}

bool SettingsSectionOf(std::string_view sectionName, TKeySection& section, int* ruleNumber) {
    if (ruleNumber != nullptr)
        *ruleNumber = 0;
    const std::string lower = LowerCase(TrimView(sectionName));
    if (lower == "options")
        return section = TKeySection::Options, true;
    if (lower == "http")
        return section = TKeySection::Http, true;
    constexpr std::string_view kHead = "framedrovix";
    if (!lower.starts_with(kHead))
        return false;
    std::size_t end = kHead.size();
    while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9')
        ++end;
    if (end == kHead.size() || end - kHead.size() > 6 || lower[kHead.size()] == '0')
        return false;
    const std::string_view suffix = std::string_view(lower).substr(end);
    if (suffix == "common")
        section = TKeySection::RuleCommon;
    else if (suffix == "input")
        section = TKeySection::RuleInput;
    else if (suffix == "output")
        section = TKeySection::RuleOutput;
    else if (suffix == "ftp")
        section = TKeySection::RuleFtp;
    else
        return false;
    if (ruleNumber != nullptr)
        *ruleNumber = std::stoi(lower.substr(kHead.size(), end - kHead.size()));
    return true;
}

std::string SettingsSectionTitle(TKeySection section) {
    switch (section) {
        case TKeySection::Options:
            return "Options";
        case TKeySection::Http:
            return "Http";
        case TKeySection::RuleCommon:
            return "FrameDrovixNCommon";
        case TKeySection::RuleInput:
            return "FrameDrovixNInput";
        case TKeySection::RuleOutput:
            return "FrameDrovixNOutput";
        case TKeySection::RuleFtp:
            return "FrameDrovixNFtp";
    }
    return {};
}

namespace {

// Text safe in a roff line: backslashes doubled, "-" escaped, no control word at the start.
std::string Roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

const char* TypeName(const TSettingsKey& key) {
    switch (key.Type) {
        case TKeyType::Boolean:
            return "boolean";
        case TKeyType::Integer:
            return "integer";
        case TKeyType::Text:
            return "text";
    }
    return "";
}

}  // namespace

std::string SettingsManPage(std::string_view version) {
    std::string page =
        ".\\\" Made from the programs' own table of keys; do not edit.\n"
        ".TH DROVIX2SRV.INI 5 \"\" \"Drovix2 " +
        Roff(version) +
        "\" \"File Formats\"\n"
        ".SH NAME\n"
        "Drovix2Srv.ini \\- configuration file of Drovix2Srv and Drovix2\n"
        ".SH DESCRIPTION\n"
        "The service\n.BR Drovix2Srv (8)\nreads\n.I Drovix2Srv.ini\n"
        "and the desktop program\n.BR Drovix2 (1)\nreads and writes\n.I Drovix2.ini\n"
        "in its program folder; both have the same form.\n"
        "A line\n.BI [ section ]\nstarts a section, a line\n.IB key = value\n"
        "sets a key, and a line starting with \";\" is a comment.\n"
        "Section and key names are compared ignoring letter case.\n"
        "Booleans are 1 and 0 (any number but 0 is true); numbers are decimal;\n"
        "a missing key, or a number that cannot be read, takes the default.\n"
        "A value may be enclosed in double quotes to keep blanks around it.\n"
        ".PP\n"
        "The file must be a regular text file in UTF\\-8 of at most 16 MiB;\n"
        "the programs refuse anything else at start and leave it as it is.\n"
        ".B Drovix2Srv \\-\\-check\nlists every unknown key, bad number, missing folder and\n"
        "unreadable FTP location or schedule without changing the file.\n"
        ".PP\n"
        "Options and Http are the global sections.\n"
        "Rule\n.I N\n(1 to Qty) has four sections:\n"
        ".BI FrameDrovix N Common\\fR,\n.BI FrameDrovix N Input\\fR,\n"
        ".BI FrameDrovix N Output\n"
        "and\n.BI FrameDrovix N Ftp\\fR.\n"
        "A default folder is the folder\n.I Temp\nin the program folder.\n"
        "Relative folders are taken in the program folder.\n"
        "Event names\n.I E\nin the notification keys are Success, Error, BkpSuccess, "
        "BkpError, VFSuccess and VFError.\n";
    bool first = true;
    TKeySection current{};
    for (const TSettingsKey& key : SettingsKeys()) {
        if (first || key.Section != current) {
            page += ".SH \"SECTION " + SettingsSectionTitle(key.Section) + "\"\n";
            current = key.Section;
            first = false;
        }
        page += ".TP\n.BR " + Roff(key.Name) + (key.Numbered ? " \\fIi\\fR" : "") + "\n";
        page += "(" + std::string(TypeName(key)) + ", default " + Roff(key.Default);
        if (key.Type == TKeyType::Integer && (key.Minimum != std::numeric_limits<int>::min() ||
                                              key.Maximum != std::numeric_limits<int>::max()))
            page += ", " + std::to_string(key.Minimum) +
                    (key.Maximum == std::numeric_limits<int>::max()
                         ? " or more"
                         : " to " + std::to_string(key.Maximum));
        if (key.DesktopOnly)
            page += ", desktop only";
        page += ")\n" + Roff(key.Meaning) + ".\n";
    }
    page +=
        ".SH EXAMPLE\n"
        ".nf\n"
        "[Options]\nQty=1\nCyclusTime=5000\n\n"
        "[FrameDrovix1Input]\nReadDir=/srv/incoming\nReadExt=*.pdf\n\n"
        "[FrameDrovix1Output]\nEnaDrovix=1\nWriteDirList=/srv/archive\n"
        ".fi\n"
        ".SH SEE ALSO\n"
        ".BR Drovix2Srv (8),\n"
        ".BR Drovix2 (1)\n";
    return page;
}
