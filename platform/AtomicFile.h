// Replacing a file atomically: every file the program keeps for itself is written this way.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

// Writes bytes to a temporary file in the target's folder, flushes it to disk and renames it
// over path, so readers see either the old or the new file, never a part. The file gets mode
// (default 0600). On failure returns false, leaves the old file untouched and, when error is
// given, stores a readable reason there. Any thread.
[[nodiscard]] bool WriteFileAtomically(std::string_view path, std::string_view bytes,
                                       mode_t mode = 0600, std::string* error = nullptr);

// Reads a whole file; false (and a reason in error) when it cannot be read.
[[nodiscard]] bool ReadWholeFile(std::string_view path, std::string& bytes,
                                 std::string* error = nullptr);
