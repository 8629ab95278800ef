// Small text functions that normalise local and FTP paths, and the rule's temporary extension.
#pragma once

#include <string>
#include <string_view>

// Every function but WithTrailingSlash trims first: surrounding blanks and control characters
// are removed. Local paths use "/"; a "\" in a stored local path (written on Windows) is turned
// into "/". These functions are for paths a user configured: a path that holds names read from
// a file system or a server goes through WithTrailingSlash only, so such a name stays one
// path component whatever it holds ("\", blanks, control characters).

// Local folder with one trailing "/" ("" stays "").
std::string LocalDir(std::string_view path);
// The path unchanged with one "/" appended unless it ends with one ("" stays "").
std::string WithTrailingSlash(std::string_view path);
// Local path with a leading "/" ("" stays "").
std::string LocalRooted(std::string_view path);
// FTP folder: "\" becomes "/", a trailing "/" is added ("" stays "").
std::string FtpDir(std::string_view path);
// FTP path without leading "/" (and blanks between them).
std::string FtpRelative(std::string_view path);
// FTP path with a leading "/" ("" stays "").
std::string FtpRooted(std::string_view path);
// FTP path without trailing "/".
std::string FtpBare(std::string_view path);
// True when a folder + "/" + relative stays inside that folder. The relative path is
// normalised as text ("" and "." dropped, ".." climbs one level), so "a/../b" stays and
// "../" or "x/../../y" leave; the disk is not looked at.
[[nodiscard]] bool StaysInside(std::string_view relative);
// folder + "/" + name without doubled "/" (just name when folder is empty).
std::string JoinRelative(std::string_view folder, std::string_view name);
// Path with root cut off the front when it begins with root (both trimmed).
std::string StripRoot(std::string_view root, std::string_view path);
// Local path without trailing separators ("/" and "\"); the root "/" itself is kept.
std::string NoTrailingSlash(std::string_view path);
// Without trailing / leading ":" characters.
std::string NoTrailingColons(std::string_view path);
std::string NoLeadingColons(std::string_view path);
// True when the folder exists or could be made with all missing parents. The path is taken
// as it is ("\" is part of a name here): callers convert configured parts first.
[[nodiscard]] bool EnsureDir(std::string_view path);
// The system's temporary folder ($TMPDIR, else /tmp) without trailing "/".
std::string TempDir();
// The temporary transfer extension of a rule: "." + "$" + file id + "$" (".$2$").
std::string TempExtension(int fileId);
