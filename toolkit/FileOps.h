// Small operations on one candidate file: stabilisation, in-use test, output-name edits, delete.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Entries are "full path;size" (the size after the last ";"). True once the file was seen at
// two calls in a row with the same size (the entry is then forgotten); false when disabled.
// Paths compare exactly.
[[nodiscard]] bool CheckStabilized(std::string_view prefix, bool debug, bool enabled,
                                   std::string_view directory, std::string_view fileName,
                                   std::int64_t size, std::vector<std::string>& stabilizeList);

// True when the file exists and another open handle on it exists (any process, this one
// included), or when it cannot be opened at all or is read-only. A missing file is not in use.
[[nodiscard]] bool IsFileInUse(std::string_view prefix, bool debug, std::string_view path);

// The same for the entry name of the folder open in dirFd, never through a link; shown names
// the file in traces.
[[nodiscard]] bool IsFileInUseAt(std::string_view prefix, bool debug, int dirFd,
                                 std::string_view name, std::string_view shown);

// Whether any process we may inspect (this one included) holds a descriptor on the file,
// found by a scan of /proc/*/fd; the fallback of IsFileInUse where leases are unavailable.
[[nodiscard]] bool IsFileOpenByAnyProcess(std::string_view path);

// Whether some process (this one included) holds the file open for writing: a producer that
// may still add to it. A read lease tells; without one (another owner, a file system without
// leases) the descriptors of the processes we may inspect are looked at, and as writers of
// other users stay hidden there, a file nobody is seen writing still counts as written until
// it is quiet: unchanged across two looks at least a second apart, or last written more than
// 5 s ago (traced once per file). IsFileInUse applies the same rule.
[[nodiscard]] bool IsFileOpenForWriting(std::string_view path);
// The same, also giving what the file opened for the test is (links followed) in opened,
// whose st_mode is 0 when the file could not be opened and read.
[[nodiscard]] bool IsFileOpenForWriting(std::string_view path, struct stat* opened);
// The same for a file the caller holds open read-only; info is what fstat gave for it.
// shown names the file in the trace.
[[nodiscard]] bool IsFileOpenForWriting(int fd, const struct stat& info,
                                        std::string_view shown = {});

// The same for the entry name of the folder open in dirFd, never through a link.
[[nodiscard]] bool IsFileOpenForWritingAt(int dirFd, std::string_view name, struct stat* opened,
                                          std::string_view shown = {});

// Removes our own stale temporary files from folder: names of our temporary pattern
// (IsOwnTempName) that are regular files of this user, unchanged for a minute and held open by
// no process. Each removal is traced. Returns how many went.
// shown, when given, names folder in the traces.
int RemoveStaleTempFiles(std::string_view prefix, bool debug, std::string_view folder,
                         std::string_view shown = {});

// Cuts the last extension ('a.b.c' -> 'a.b'); a dot in the first position is not one.
void DelFileExt(std::string_view prefix, bool debug, bool enabled, std::string& name);

// Removes as many leading characters as the read prefix has, when the name is longer.
void DelFilePrefix(std::string_view prefix, bool debug, bool enabled, std::string& name,
                   std::string_view readPrefix);

// The security code of a trimmed name: deterministic, the same in every program and run.
[[nodiscard]] std::uint32_t SecurityCode(std::string_view trimmedName, int baseKey);

// name := code + "." + trimmed name, when enabled, the trimmed name is not empty and the
// base key is not 0.
void AddSecCodePrefix(std::string_view prefix, bool debug, bool enabled, int baseKey,
                      std::string& name);

// Deletes an input file; true when deleted or when deleting is not enabled.
[[nodiscard]] bool DelFile(std::string_view prefix, bool debug, bool enabled,
                           std::string_view path);

// DelFile of the entry name of the folder open in dirFd; shown names it in traces.
[[nodiscard]] bool DelFileAt(std::string_view prefix, bool debug, int dirFd,
                             std::string_view name, std::string_view shown);

// Writes (on) or removes (off) the autostart entry <valueName>.desktop in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart); the entry starts programPath with
// the arguments, each quoted. True when the entry now exists (on) or no longer exists (off).
[[nodiscard]] bool SetRunAtStartup(std::string_view valueName, std::string_view programPath,
                                   bool on, const std::vector<std::string>& arguments = {});

// True when the text is not a dotted IPv4 address of four groups of 1 to 3 digits below 256.
[[nodiscard]] bool IsInvalidIP(std::string_view text);
