// The FTP entry text of an input or destination: "[FTP]user:password@host:port/directory".
#pragma once

#include <string>
#include <string_view>

// The dialog's boxes, as typed.
struct TFtpEntryFields {
    std::string Host;
    std::string Port = "21";
    std::string Directory;
    std::string User;
    std::string Password;
};

// Host as saved: trimmed, "\" turned into "/", trailing "/" removed (trimming again each time).
std::string NormalizeFtpHost(std::string_view host);
// Directory as saved: trimmed, "\" turned into "/", trailing "/" removed, leading "/" added;
// empty gives "/".
std::string NormalizeFtpDirectory(std::string_view directory);
// The entry text from normalised fields (no check is made here).
std::string BuildFtpEntry(const TFtpEntryFields& fields);
// The boxes filled from an entry (the directory without its separating "/").
TFtpEntryFields ReadFtpEntry(std::string_view entry);
// Blanks and control characters cut from both ends.
std::string TrimText(std::string_view text);
