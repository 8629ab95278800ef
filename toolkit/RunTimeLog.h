// Run-time log files in "RTLog/" and the registry that keeps rules from sharing a log file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/ThreadStringList.h"

// Entries are file id + ";" + log name; only appended, used from the host's main thread.
using TLogNameRegistry = std::vector<std::string>;

// True when another rule (a different file id) already registered logName. Names compare
// exactly (callers pass the log file's real path: 'a.log' and 'A.log' are two files).
// Otherwise registers fileId + ";" + logName and returns false.
bool LogNameExist(std::string_view prefix, bool enabled, int fileId, TLogNameRegistry& registry,
                  std::string_view logName);

// programFolder + "RTLog/" + baseName + ".RT" + fileId + ".log" (folder normalised).
std::string RunTimeLogFileName(int fileId, std::string_view programFolder,
                               std::string_view baseName);

// Writes the list to the rule's run-time log file; an empty list writes nothing (true).
bool SaveRunTimeLog(bool enabled, int fileId, const TThreadStringList& list,
                    std::string_view programFolder, std::string_view baseName);
// Replaces the list by the file's lines; false when there is no file or it cannot be read.
bool LoadRunTimeLog(bool enabled, int fileId, TThreadStringList& list,
                    std::string_view programFolder, std::string_view baseName);
// Deletes the file; false when there is none or it cannot be deleted.
bool DelRunTimeLog(bool enabled, int fileId, std::string_view programFolder,
                   std::string_view baseName);
