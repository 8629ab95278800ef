/*
 * BackupFile copies an input file into a backup folder under one of several naming schemes,
 * optionally only when the input is newer than the backup already there. An option number outside
 * the known range is treated as Fail. Names built under backupDir are the ones traced and
 * returned, while file checks and the copy go through inputAt/backupAt when those are given.
 * Numbered schemes probe names until one is free. Timestamp schemes retry a few times, waiting for
 * the next second. The copy refuses to overwrite except under Overwrite, and the result code tells
 * nothing to do, made, changed during copy or failed.
 */
#include "toolkit/Backup.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

#include "platform/FileCopy.h"
#include "platform/FileDate.h"
#include "toolkit/Trace.h"

namespace {

// A free date-time name normally needs one wait for the next second; a clock that does not
// move (or a folder full of names) must not hold the worker for long.
constexpr int kMaxDateTimeAttempts = 4;

// lstat does not follow links, so a dangling link still counts as an existing name.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Packed dates order as unsigned numbers; a missing file (-1) is older than everything.
bool NotOlder(std::int32_t outputAge, std::int32_t inputAge) {
    // A missing backup (-1) is never "not older", so the copy goes ahead. A missing input with a
    // backup present means there is nothing to do.
    if (outputAge == -1)
        return false;
    if (inputAge == -1)
        return true;
    // The unsigned cast keeps packed dates whose top bit is set in order.
    return static_cast<std::uint32_t>(outputAge) >= static_cast<std::uint32_t>(inputAge);
}

std::string TimeStamp() {
    // ClockNow rather than the system clock, so a fixed test clock also fixes the stamp. The
    // result has 14 digits: year, month, day, hour, minute and second.
    const std::time_t now = ClockNow();
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

void SleepUntilNextSecond() {
    // Uses the real clock, even when ClockNow is fixed. Example: 300 ms into a second it sleeps
    // 700 + 5 ms, just past the boundary.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto intoSecond = now - std::chrono::duration_cast<std::chrono::seconds>(now);
    std::this_thread::sleep_for(std::chrono::seconds(1) - intoSecond +
                                std::chrono::milliseconds(5));
}

}  // namespace

int BackupFile(std::string_view prefix, bool debug, bool enabled, int option,
               std::string_view inputName, std::string_view inputDir, std::string_view backupName,
               std::string_view backupDir, bool onlyNewer, int firstExt, std::string* madePath,
               std::string_view inputAt, std::string_view backupAt) {
    const std::string pre(prefix);
    // This is traced even when the backup is disabled.
    Trace(debug, pre + "BackupFile, Check Backup Input");
    if (!enabled)
        return brNothingToDo;
    // Only option numbers from Overwrite to DateTimePrefix map to a scheme, and anything else
    // behaves as Fail.
    const bool known = option >= static_cast<int>(TBackupOption::Overwrite) &&
                       option <= static_cast<int>(TBackupOption::DateTimePrefix);
    const TBackupOption kind = known ? static_cast<TBackupOption>(option) : TBackupOption::Fail;

    const std::string source = std::string(inputDir) + std::string(inputName);
    const std::string sourceAt =
        inputAt.empty() ? source : std::string(inputAt) + std::string(inputName);
    const std::string dir(backupDir);
    // Where the backup folder is really reached; names are shown under dir.
    const std::string atDir = backupAt.empty() ? dir : std::string(backupAt);
    // Swaps the dir prefix for the real location, which works because every target built here
    // starts with dir. Example: dir "/b/", backupAt "/mnt/b/", "/b/x.1" becomes "/mnt/b/x.1".
    const auto at = [&](const std::string& path) { return atDir + path.substr(dir.size()); };
    const std::string name(backupName);
    // The suffix scheme gives "name.3", and the prefix scheme gives "3.name".
    const auto versionName = [&](int n) {
        return kind == TBackupOption::VersionSuffix ? dir + name + "." + std::to_string(n)
                                                    : dir + std::to_string(n) + "." + name;
    };
    const auto dateTimeName = [&] {
        return kind == TBackupOption::DateTimeSuffix ? dir + name + "." + TimeStamp()
                                                     : dir + TimeStamp() + "." + name;
    };

    std::string target = dir + name;
    int n = 0;
    const bool versions =
        kind == TBackupOption::VersionSuffix || kind == TBackupOption::VersionPrefix;
    const bool dateTimes =
        kind == TBackupOption::DateTimeSuffix || kind == TBackupOption::DateTimePrefix;
    // With firstExt 1 the numbering starts at 1. Otherwise the plain name is tried first, then 1,
    // 2 and so on.
    if (firstExt == 1 && versions) {
        n = 1;
        target = versionName(n);
    }

    // Stays -1 when onlyNewer is off, and is then never read.
    std::int32_t inputAge = -1;
    // Compares the input with the first candidate only. An input that is not newer ends the call
    // before any copy.
    if (onlyNewer) {
        inputAge = FileAge(sourceAt);
        const std::int32_t outputAge = FileAge(at(target));
        Trace(debug, pre + "BackupFile, Input File Age " + std::to_string(inputAge));
        Trace(debug, pre + "BackupFile, Output File Age " + std::to_string(outputAge));
        if (NotOlder(outputAge, inputAge)) {
            Trace(debug, pre + "BackupFile, Input File not newer");
            return brNothingToDo;
        }
    }

    // Each taken name moves on to the next number. With onlyNewer, each next candidate is compared
    // too. A missing one gives age -1, so the loop simply stops on the free name.
    if (versions) {
        while (Exists(at(target))) {
            target = versionName(++n);
            if (!onlyNewer)
                continue;
            const std::int32_t outputAge = FileAge(at(target));
            Trace(debug, pre + "BackupFile, Output File Age " + std::to_string(outputAge));
            if (NotOlder(outputAge, inputAge)) {
                Trace(debug, pre + "BackupFile, Input File not newer");
                return brNothingToDo;
            }
        }
    } else if (dateTimes) {
        // Without firstExt 1 the plain name is kept unless it is taken.
        if (firstExt == 1)
            target = dateTimeName();
        // A stamp from the same second, or one already taken, forces a wait for the next second.
        // After four attempts the target may still exist, and then the copy fails because
        // FailIfExists is set.
        for (int attempt = 0; Exists(at(target)) && attempt < kMaxDateTimeAttempts; ++attempt) {
            const std::string next = dateTimeName();
            if (next == target || Exists(at(next))) {
                SleepUntilNextSecond();
                target = dateTimeName();
            } else {
                target = next;
            }
        }
    }

    TCopyOptions copyOptions;
    // Every scheme but Overwrite refuses an existing target, including Fail, which copies to the
    // plain name only if it is free.
    copyOptions.FailIfExists = kind != TBackupOption::Overwrite;
    copyOptions.SourceText = source;
    const TResult<> copied = CopyFileSafely(sourceAt, at(target), copyOptions);
    if (copied) {
        Trace(debug, pre + "BackupFile, Backup " + source + " to " + target);
        // The caller gets the shown path under backupDir, not the path the copy really used.
        if (madePath != nullptr) *madePath = target;
        return brMade;
    }
    // An input that changed while it was copied is reported apart from other failures.
    if (copied.Error().Kind == TErrorKind::Changed) {
        Trace(debug, pre + "BackupFile, " + source + " changed during copy");
        return brChanged;
    }
    Trace(debug, pre + "BackupFile, Backup Error " + source + " to " + target);
    Trace(debug, pre + "BackupFile, " + copied.Error().Message);
    return brFailed;
}
