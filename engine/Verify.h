// Checksum verification of local copies: a backup against its input, a destination file
// against the file it was copied from.
#pragma once

#include <string>

#include "engine/LocalPipeline.h"

// One local verification of a copy of the file.
struct TLocalVerify {
    std::string Prefix;       // display name + step label, in front of every trace
    bool BackupForm = false;  // "[BackupVerify] " and "Backup File" texts, else the output ones
    bool Enabled = false;     // VerifyFile / VerifyBkpFile
    bool DeleteOnFailure = false;
    bool LogChecksums = false;
    int Algorithm = 0;       // checksum index (0 SHA-1 ... 9 CRC-32, 10 HAVAL)
    std::string Target;      // the copy
    std::string TargetText;  // shown for Target when not empty
    std::string Source;      // what was copied
    std::string SourceText;  // shown for Source when not empty
};

// Compares the checksums of source and target; true when they are equal or verification is
// off. Every text goes to the worker's logs and, with the prefix, to the trace. On a mismatch
// or a checksum that cannot be computed the target is deleted when DeleteOnFailure is on. The
// verification events carry the file's folder, name and size and follow its settings.
// Worker thread.
[[nodiscard]] bool VerifyLocalCopy(TPass& pass, const TLocalFile& file,
                                   const TLocalVerify& verify);

class TFtpClient;

enum class TFtpDirection { Put, Get };

// One check of an FTP transfer against the server's own checksum (XSHA1, XMD5, XCRC).
struct TFtpVerify {
    std::string Prefix;
    bool Enabled = false;        // VerifyFile
    bool DeleteOnFailure = false;
    bool LogChecksums = false;
    int FtpAlgorithm = 0;        // VerifyFileFtpAlg: 0 automatic, 1 SHA-1, 2 MD5, 3 CRC-32
    TFtpDirection Direction = TFtpDirection::Put;
    std::string RemoteName;      // in the session's current folder
    std::string RemoteText;      // shown for RemoteName when not empty
    std::string LocalPath;       // the uploaded or downloaded file
    std::string LocalText;       // shown for LocalPath when not empty
    // An upload appended to the remote file (PutAppend): only the appended range is checked,
    // and what was there before is never deleted. AppendedAt is the remote size before the
    // append (-1 unknown).
    bool Append = false;
    std::int64_t AppendedAt = -1;
};

// True when the checksums agree, verification is off, or the server cannot compute them (the
// copy is accepted and that is logged). An empty file is compared by its size, which servers
// answer where they refuse to digest nothing. On a mismatch the copy is deleted when
// DeleteOnFailure is on (the remote file for an upload, the local one for a download).
// Worker thread.
[[nodiscard]] bool VerifyFtpCopy(TPass& pass, const TLocalFile& file, const TFtpVerify& verify,
                                 TFtpClient& session);
