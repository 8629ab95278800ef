// Parses FTP directory listings: MLSD facts (RFC 3659 7) and LIST in Unix and DOS/IIS forms.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TFtpItemType { Directory, File, SymbolicLink, Other };

struct TFtpListItem {
    TFtpItemType Type = TFtpItemType::File;
    std::string Name;
    std::int64_t Size = 0;       // bytes; 0 when the listing gives none
    std::time_t ModTime = 0;     // seconds since the epoch, UTC; 0 when unknown
    // LIST shows the server's clock without a zone: ModTime then holds the date and time as
    // shown, read as if they were UTC. MLSD times are UTC (false).
    bool ServerLocalTime = false;
    std::string LinkTarget;      // symbolic links, when the listing shows the target
};

// One MLSD line; nullopt for "." / ".." (cdir, pdir) and lines without a name.
std::optional<TFtpListItem> ParseMlsdLine(std::string_view line);
// One LIST line in Unix ("drwxr-xr-x 2 u g 4096 Jan  1 12:00 name") or DOS/IIS form
// ("01-15-24  03:04PM  <DIR>  name"). The shown time is kept as if it were UTC and marked
// ServerLocalTime; a Unix date without a year is placed in the twelve months up to a day after now.
// nullopt for "total N" lines, "." / ".." and lines in no known form.
std::optional<TFtpListItem> ParseListLine(std::string_view line, std::time_t now);
// Every item of a listing's text (lines split at LF, CR dropped).
std::vector<TFtpListItem> ParseFtpListing(std::string_view text, bool mlsd, std::time_t now);
