// Checksum verification of local copies: a backup against its input, a destination file
// against the file it was copied from.
#pragma once

#include <cstdint>
#include <string>

class TDMDrovix;

// One local verification and where its results go.
struct TLocalVerify {
    std::string Prefix;       // display name + step label, in front of every trace
    bool Debug = false;
    bool BackupForm = false;   // "[BackupVerify] " and "Backup File" texts, else the output ones
    bool Enabled = false;      // VerifyFile / VerifyBkpFile
    bool DeleteOnFailure = false;
    bool LogChecksums = false;
    int Algorithm = 0;         // checksum index (0 SHA-1 ... 9 CRC-32, 10 HAVAL)
    std::string Target;        // the copy
    std::string Source;        // what was copied
    std::string SourceText;    // shown for Source when not empty
    std::int64_t Size = 0;     // for the verification events
    std::string Folder;        // folder and name of the input, for the events
    std::string Name;
};

// Compares the checksums of source and target; true when they are equal or verification is
// off. Every text goes to the worker's logs and, with the prefix, to the trace. On a mismatch
// or a checksum that cannot be computed the target is deleted when DeleteOnFailure is on.
// Worker thread.
[[nodiscard]] bool VerifyLocalCopy(TDMDrovix& worker, const TLocalVerify& verify);
