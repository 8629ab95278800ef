/*
 * Checks a configuration file and returns readable problem lines, each starting with the file
 * path, section and key. CheckSettingsFile first asks IniFileProblem whether the file can be read
 * at all, then passes every section to a TChecker. The checker flags unknown sections and keys,
 * suggesting a near known name, and numbers that do not parse or fall outside their range. It also
 * flags bad time schedules, malformed FTP locations and unusable local folders. Local folders are
 * tested only for rules that run: rule number 0, or a rule numbered up to Options/Qty whose Output
 * section has EnaDrovix set.
 */
#include "engine/SettingsCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "engine/RuleSettings.h"
#include "engine/SettingsKeys.h"
#include "platform/IniStore.h"
#include "platform/TextCase.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Masks.h"
#include "toolkit/Schedule.h"

namespace {

// Levenshtein distance kept in one row: row[j] holds the previous row's value until overwritten,
// and diagonal carries the previous row's row[j-1]; for example "abc" and "abd" give 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = a[i - 1] == b[j - 1];
            // The three candidates are deletion, insertion and substitution (free when the
            // characters match).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known name nearest to name, when near enough to be a slip of the keyboard; else "".
std::string Nearest(std::string_view name, const std::vector<std::string>& candidates) {
    // Both sides are compared in lower case. The distance must be at most max(2, length/3): a
    // 9-letter name accepts up to 3 edits, a 4-letter name up to 2. The strict comparison keeps
    // the first candidate on ties.
    const std::string lower = LowerCase(name);
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, lower.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(lower, LowerCase(candidate));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// Numbered keys are offered in their first numbered form, the name followed by "0".
std::vector<std::string> KeyNames(TKeySection section) {
    std::vector<std::string> names;
    for (const TSettingsKey& key : SettingsKeys())
        if (key.Section == section)
            names.push_back(key.Numbered ? key.Name + "0" : key.Name);
    return names;
}

// The length of an "[FTP]" or "[FTPS]" tag in any letter case; 0 for other text.
std::size_t FtpTag(std::string_view text) {
    // Only the first six characters are upper-cased, which is enough for either tag.
    const std::string head = UpperCase(text.substr(0, 6));
    if (head.starts_with("[FTPS]"))
        return 6;
    if (head.starts_with("[FTP]"))
        return 5;
    return 0;
}

std::string FtpLocationProblem(std::string_view entry) {
    const std::size_t tag = FtpTag(entry);
    // The tag is rewritten in upper case so parsing and masking see one spelling. Problem lines
    // show the masked form rather than the raw entry.
    const std::string normal = (tag == 6 ? "[FTPS]" : "[FTP]") + std::string(entry.substr(tag));
    const TFtpLocation location = ParseFtpLocation(normal);
    const std::string shown = MaskFtpLocation(normal);
    const std::string_view rest = entry.substr(tag);
    // The last "@" splits login from server, so a password may itself contain "@".
    if (rest.rfind('@') == std::string_view::npos)
        return "FTP location " + shown +
               " has no user (form [FTP]user:password@host[:port]/folder)";
    if (Trim(location.Host).empty())
        return "FTP location " + shown +
               " names no server (form [FTP]user:password@host[:port]/folder)";
    const std::string_view server = rest.substr(rest.rfind('@') + 1);
    // The host part ends at the first "/" after the "@". Example: "user:pw@host:2121/in" gives
    // "host:2121" and port 2121, which passes; a port of 0 or 70000 is reported.
    const std::string_view hostPort = server.substr(0, server.find('/'));
    if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        long long port = 0;
        if (!TryParseInteger(hostPort.substr(colon + 1), port) || port < 1 || port > 65535)
            return "FTP location " + shown + " has a port that is not a number from 1 to 65535";
    }
    return {};
}

// Relative folders are taken in the program folder. A failed stat reports the system error text,
// and an existing file that is not a directory is reported as well.
std::string FolderProblem(const std::string& programFolder, const std::string& folder) {
    const std::string path = ResolveLocalPath(programFolder, folder);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "folder " + path + " cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    return {};
}

class TChecker {
  public:
    // The program folder is the configuration file's directory with its trailing "/", or "./" when
    // the path has no "/". Qty falls back to 20 when it is missing or not an integer.
    TChecker(const std::string& path, const TIniStore& ini) : path_(path), ini_(ini) {
        const std::size_t slash = path.rfind('/');
        programFolder_ = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
        long long qty = 20;
        if (!TryParseInteger(Trim(ini.ReadString("Options", "Qty", "20")), qty))
            qty = 20;
        qty_ = qty;
    }

    void Section(const std::string& name) {
        TKeySection kind{};
        int rule = 0;
        if (!SettingsSectionOf(name, kind, &rule)) {
            std::string line = "unknown section";
            if (const std::string near = Nearest(name, SectionNames()); !near.empty())
                line += " (did you mean [" + near + "]?)";
            Add(name, "", line);
            return;
        }
        // Folders matter only for rules that run.
        const bool runs = rule == 0 || (rule <= qty_ && ini_.ReadBool(RuleSection(rule, "Output"),
                                                                      "EnaDrovix", false));
        for (const std::string& keyName : ini_.ReadSection(name)) {
            const TSettingsKey* key = FindSettingsKey(kind, keyName);
            if (key == nullptr) {
                std::string line = "unknown key";
                if (const std::string near = Nearest(keyName, KeyNames(kind)); !near.empty())
                    line += " (did you mean " + near + "?)";
                Add(name, keyName, line);
                continue;
            }
            Value(name, keyName, *key, rule, runs);
        }
    }

    // Moves the list out, so call it once, after every section has been checked.
    std::vector<std::string> Problems() { return std::move(problems_); }

  private:
    std::string RuleSection(int rule, std::string_view suffix) const {
        return "FrameDrovix" + std::to_string(rule) + std::string(suffix);
    }

    std::vector<std::string> SectionNames() const {
        std::vector<std::string> names{"Options", "Http"};
        for (const char* suffix : {"Common", "Input", "Output", "Ftp"})
            names.push_back(RuleSection(1, suffix));
        return names;
    }

    // Lines take the form "path: [section] key: problem"; the key part is left out when key is
    // empty.
    void Add(const std::string& section, const std::string& key, const std::string& problem) {
        std::string line = path_ + ": [" + section + "]";
        if (!key.empty())
            line += " " + key;
        problems_.push_back(line + ": " + problem);
    }

    void Value(const std::string& section, const std::string& keyName, const TSettingsKey& key,
               int rule, bool runs) {
        const std::string value = ini_.ReadString(section, keyName, "");
        // For non-text keys an empty value is not reported, because it reads as the default.
        // Values that are not integers or do not fit an int are reported with the default that
        // replaces them. Only Integer keys are also checked against Minimum and Maximum: with 1 to
        // 10, "0" gives "out of range (1 to 10)".
        if (key.Type != TKeyType::Text) {
            const std::string number = Trim(value);
            long long parsed = 0;
            if (number.empty())
                return;  // reads as the default
            if (!TryParseInteger(number, parsed) || parsed < std::numeric_limits<int>::min() ||
                parsed > std::numeric_limits<int>::max()) {
                Add(section, keyName + "=" + number, "not a number (" + key.Default + " is used)");
                return;
            }
            if (key.Type == TKeyType::Integer && (parsed < key.Minimum || parsed > key.Maximum))
                Add(section, keyName + "=" + number,
                    "out of range (" + std::to_string(key.Minimum) + " to " +
                        std::to_string(key.Maximum) + ")");
            return;
        }
        switch (key.Value) {
            case TKeyValue::Plain:
                return;
            case TKeyValue::Schedule:
                if (const std::string problem = TimeScheduleProblem(value); !problem.empty())
                    Add(section, keyName, "time schedule " + problem);
                return;
            case TKeyValue::InputLocation:
                if (Trim(value).empty())
                    return;
                // FTP syntax is checked whether or not the rule runs; a local folder is tested
                // only when it does.
                if (FtpTag(value) != 0) {
                    if (const std::string problem = FtpLocationProblem(value); !problem.empty())
                        Add(section, keyName, problem);
                } else if (runs) {
                    if (const std::string problem = FolderProblem(programFolder_, value);
                        !problem.empty())
                        Add(section, keyName, problem);
                }
                return;
            case TKeyValue::DestinationList: {
                // CreateDestination is read from the same section as the list. Local entries are
                // tested only if the rule runs and does not create them itself, and "[SMTP]"
                // entries are skipped.
                const bool creates = ini_.ReadBool(section, "CreateDestination", false);
                for (const std::string& entry : SplitMaskList(value)) {
                    std::string problem;
                    if (FtpTag(entry) != 0)
                        problem = FtpLocationProblem(entry);
                    else if (UpperCase(std::string_view(entry).substr(0, 6)) == "[SMTP]")
                        continue;
                    else if (runs && !creates)
                        problem = FolderProblem(programFolder_, entry);
                    if (!problem.empty())
                        Add(section, keyName, problem);
                }
                return;
            }
            case TKeyValue::Folder: {
                if (!runs || Trim(value).empty())
                    return;
                const std::string common = RuleSection(rule, "Input");
                const std::string ftp = RuleSection(rule, "Ftp");
                // A folder the rule makes itself, or one it does not use, is no problem.
                if (SameText(keyName, "BackupDir") &&
                    (!ini_.ReadBool(common, "BackupInput", false) ||
                     ini_.ReadBool(common, "CreateBackup", false)))
                    return;
                // FtpGetDir is skipped when the input location is not FTP or the rule creates the
                // temporary folder.
                if (SameText(keyName, "FtpGetDir") &&
                    (FtpTag(ini_.ReadString(common, "ReadDir", "")) == 0 ||
                     ini_.ReadBool(ftp, "CreateFtpTemp", false)))
                    return;
                if (const std::string problem = FolderProblem(programFolder_, value);
                    !problem.empty())
                    Add(section, keyName, problem);
                return;
            }
        }
    }

    // Both are references, so the checker must not outlive the path and store it was built from.
    const std::string& path_;
    const TIniStore& ini_;
    std::string programFolder_;
    long long qty_ = 20;
    std::vector<std::string> problems_;
};

}  // namespace

// An unreadable file yields just one line. Otherwise sections are checked in the order the store
// lists them, and an empty result means no problem was found.
std::vector<std::string> CheckSettingsFile(const std::string& path) {
    if (const std::string problem = IniFileProblem(path); !problem.empty())
        return {"configuration file " + path + " " + problem};
    const TIniStore ini(path);
    TChecker checker(path, ini);
    for (const std::string& section : ini.ReadSections())
        checker.Section(section);
    return checker.Problems();
}
