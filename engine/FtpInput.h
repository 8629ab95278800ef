// The FTP input pipeline: selected remote files are downloaded into the rule's download folder
// under the rule's temporary extension, where the local pipeline of the same pass takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Pass.h"
#include "platform/FtpListParser.h"

// One pass over the remote folder (and its sub-folders with IncSubDir): list, filter,
// download, verify, delete on the server for move and delete. Does nothing for a local input.
void ScanFtpInput(TPass& pass);

// False for a listed name that must never become a local file name: empty, "." or "..", or
// holding "/", "\" or a control character.
[[nodiscard]] bool IsSafeListedName(std::string_view name);

// The name a download is written under until it is complete and verified: our own temporary
// form, which no scan ever picks up, made from the final local name so that the next pass
// finds it again to resume.
std::string PartialDownloadName(std::string_view localName);

// The packed local date of a listed item. MLSD times are UTC. LIST times are the server's clock:
// listUtcOffset minutes east of UTC when given, else taken as this machine's local time.
std::int32_t ListingPackedDate(const TFtpListItem& item,
                               std::optional<int> listUtcOffset = std::nullopt);
