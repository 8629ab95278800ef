// Replacing a file atomically: every file the program keeps for itself is written this way.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Result.h"

// Writes bytes to a temporary file in the target's folder, flushes it to disk and renames it
// over path, so readers see either the old or the new file, never a part. The file gets mode
// (default 0600). On failure the old file is left untouched. Any thread.
[[nodiscard]] TResult<> WriteWholeFile(std::string_view path, std::string_view bytes,
                                       mode_t mode = 0600);
// The same as yes/no, with the reason in error when given.
[[nodiscard]] bool WriteFileAtomically(std::string_view path, std::string_view bytes,
                                       mode_t mode = 0600, std::string* error = nullptr);

// Temporary files the program makes next to a file it writes are named ".~" + the file's name
// (cut to kOwnTempLeafMax bytes) + "." + six letters or digits + ".part". Nothing else the
// program makes is named so: scans never pick such names, and stale ones may be removed.
inline constexpr std::size_t kOwnTempLeafMax = 200;
// folder (with trailing "/", or "") + the temporary name for leaf with the six given characters.
[[nodiscard]] std::string OwnTempName(std::string_view folder, std::string_view leaf,
                                      std::string_view sixChars);
// True when a bare file name has the form of our own temporary files.
[[nodiscard]] bool IsOwnTempName(std::string_view name);

// Appends what an open file holds from its position to its end to bytes. More than maxBytes
// in all (0: no limit) fails with errno EFBIG; a failure leaves errno set.
[[nodiscard]] bool ReadToEnd(int fd, std::string& bytes, std::size_t maxBytes = 0);
// Reads a whole file into bytes, which are left as they were when it cannot be read.
[[nodiscard]] TResult<> ReadWholeFile(std::string_view path, std::string& bytes);
