// Input backup: one copy of an input file into the backup folder, named by a collision option.
#pragma once

#include <string>
#include <string_view>

// Collision options of the backup ("BackupOption"); any other value behaves as Fail.
enum class TBackupOption : int {
    Overwrite = 0,
    Fail = 1,
    VersionSuffix = 2,
    DateTimeSuffix = 3,
    VersionPrefix = 4,
    DateTimePrefix = 5,
};

// Outcomes of BackupFile. brChanged: the input changed while it was copied; nothing was
// made and the input should wait for a later pass.
enum TBackupResult : int { brFailed = 0, brMade = 1, brNothingToDo = 2, brChanged = 3 };

// Copies inputDir + inputName into backupDir (ending with "/") under backupName, or a name with
// a version number or date-time ("yyyymmddhhnnss", local time of ClockNow) suffix or prefix when
// that is taken. firstExt 1 gives the first backup the suffix or prefix already. With onlyNewer
// nothing is done when the existing backup is not older than the input. Only option 0
// overwrites. madePath receives the path of a backup made (what verification must check).
// The copy is flushed to disk before the routine returns. Worker thread; may sleep
// up to a few seconds while it waits for a free date-time name. inputAt and backupAt, when
// given, are the folders as they are really reached (paths through held descriptors, ending
// with "/"); inputDir and backupDir are then for texts only.
[[nodiscard]] int BackupFile(std::string_view prefix, bool debug, bool enabled, int option,
                             std::string_view inputName, std::string_view inputDir,
                             std::string_view backupName, std::string_view backupDir,
                             bool onlyNewer, int firstExt, std::string* madePath = nullptr,
                             std::string_view inputAt = {}, std::string_view backupAt = {});
