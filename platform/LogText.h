// Text for log and trace lines: outside text (file names, server replies) may hold control
// characters that would break a line in two or forge another one.
#pragma once

#include <string>
#include <string_view>

// The text with every control character shown escaped: "\n", "\r" and "\t" as those two
// characters, other C0 characters and DEL as "\xHH", C1 characters (U+0080..U+009F) as
// "\u00HH". Everything else, invalid UTF-8 included, is kept byte for byte. Escaping an
// escaped text changes nothing.
std::string EscapeControls(std::string_view text);
