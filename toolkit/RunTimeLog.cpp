/*
 * Stores per-rule run-time log lists in files under the "RTLog/" folder of the program folder, and
 * records which log names the rules use. Paths come from RunTimeLogFolder and RunTimeLogLeaf, so
 * saving, loading and deleting address the same file for one file id and base name. LogNameExist
 * scans the registry that the rules share and appends the caller's name when no other file id
 * holds it.
 */
#include "toolkit/RunTimeLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TextCase.h"  // TryParseInteger
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

std::string RunTimeLogFolder(std::string_view programFolder) {
    return LocalDir(programFolder) + "RTLog/";
}

// Example: base name "Rules" with file id 3 gives "Rules.RT3.log".
std::string RunTimeLogLeaf(int fileId, std::string_view baseName) {
    return std::string(baseName) + ".RT" + std::to_string(fileId) + ".log";
}

bool FileExists(const std::string& path) {
    struct stat info {};
    // Only a regular file counts, so a folder with the log's name makes Load and Del return false.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool LogNameExist(std::string_view prefix, bool enabled, int fileId, TLogNameRegistry& registry,
                  std::string_view logName) {
    // Every rule checks every earlier one: only a traced check builds its lines.
    const std::string head = enabled ? std::string(prefix) : std::string();
    Trace(enabled, [&] { return head + "LogNameExist, LogName to check " + std::string(logName); });
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const std::string& entry = registry[i];
        Trace(enabled, [&] {
            return head + "LogNameExist, check entry " + std::to_string(i) + " " + entry;
        });
        long long number = 0;
        std::string_view name = entry;
        // An entry without ";" is all name with number 0, and an unreadable id also becomes 0, so
        // such an entry blocks every file id except 0.
        const auto semicolon = entry.find(';');
        if (semicolon != std::string::npos) {
            if (!TryParseInteger(std::string_view(entry).substr(0, semicolon), number))
                number = 0;
            name = std::string_view(entry).substr(semicolon + 1);
        }
        Trace(enabled,
              [&] { return head + "LogNameExist, check LogName with " + std::string(name); });
        // The same id with the same name is no conflict: the scan goes on, and the name is
        // appended once more.
        if (name == logName && number != fileId) {
            Trace(enabled, [&] { return head + "LogNameExist, LogName already exists"; });
            return true;
        }
    }
    Trace(enabled, [&] { return head + "LogNameExist, append " + std::string(logName); });
    registry.push_back(std::to_string(fileId) + ";" + std::string(logName));
    return false;
}

std::string RunTimeLogFileName(int fileId, std::string_view programFolder,
                               std::string_view baseName) {
    return RunTimeLogFolder(programFolder) + RunTimeLogLeaf(fileId, baseName);
}

bool SaveRunTimeLog(bool enabled, int fileId, const TThreadStringList& list,
                    std::string_view programFolder, std::string_view baseName) {
    // Returns before EnsureDir, so an empty list neither creates "RTLog/" nor changes an existing
    // file.
    if (list.Count() == 0)
        return true;
    const std::string folder = RunTimeLogFolder(programFolder);
    // A folder that cannot be made returns false without a trace.
    if (!EnsureDir(folder))
        return false;
    const std::string path = folder + RunTimeLogLeaf(fileId, baseName);
    Trace(enabled, "SaveRunTimeLog " + path);
    const TResult<> saved = list.SaveToFile(path);
    if (saved)
        return true;
    Trace(enabled, "SaveRunTimeLog " + path + " , exception error: " + saved.Error().Message);
    return false;
}

bool LoadRunTimeLog(bool enabled, int fileId, TThreadStringList& list,
                    std::string_view programFolder, std::string_view baseName) {
    const std::string path = RunTimeLogFileName(fileId, programFolder, baseName);
    if (!FileExists(path))
        return false;
    Trace(enabled, "LoadRunTimeLog " + path);
    const TResult<> loaded = list.LoadFromFile(path);
    if (loaded)
        return true;
    Trace(enabled, "LoadRunTimeLog " + path + " , exception error: " + loaded.Error().Message);
    return false;
}

bool DelRunTimeLog(bool enabled, int fileId, std::string_view programFolder,
                   std::string_view baseName) {
    const std::string path = RunTimeLogFileName(fileId, programFolder, baseName);
    if (!FileExists(path))
        return false;
    Trace(enabled, "DelRunTimeLog " + path);
    // On failure the errno text is traced and false returned.
    if (::unlink(path.c_str()) == 0)
        return true;
    Trace(enabled, "DelRunTimeLog " + path + " , exception error: " + std::strerror(errno));
    return false;
}
