// Letter-case helpers for names compared "ignoring letter case" (ASCII letters fold).
#pragma once

#include <string>
#include <string_view>

// Lower-case copy; only A-Z change, other bytes (UTF-8 included) are kept.
std::string LowerCase(std::string_view text);
// Upper-case copy; only a-z change.
std::string UpperCase(std::string_view text);
// True when both texts are equal ignoring the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// Removes surrounding blanks and control characters (every byte <= ' ').
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);
// Strict decimal integer with optional sign and no other characters; false on anything else
// (empty text, blanks, overflow).
[[nodiscard]] bool TryParseInteger(std::string_view text, long long& value);
