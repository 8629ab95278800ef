// The configuration check: what in a configuration file the programs would ignore or fail on.
#pragma once

#include <string>
#include <vector>

// Reads the configuration file at path (never writes it, hands out no file id) and returns one
// line per problem: a file that cannot serve, an unknown section or key (with the nearest
// known key), a number that is no number or out of range, a folder of an enabled rule that does
// not exist, an FTP location or a time schedule that cannot be read. Passwords never appear.
// A missing file or a missing key is no problem (defaults). Relative folders are taken from
// the file's own folder, as the programs do.
std::vector<std::string> CheckSettingsFile(const std::string& path);
