#include "platform/LogText.h"

#include <cstdio>

namespace {

// Bytes of the control character at text[i]: 1 for C0 and DEL, 2 for a C1 character in
// UTF-8 (0xC2 0x80..0x9F), 0 for anything else.
std::size_t ControlLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F)
        return 1;
    if (c == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next < 0xA0)
            return 2;
    }
    return 0;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && ControlLength(text, first) == 0)
        ++first;
    if (first == text.size())
        return std::string(text);  // the usual case: nothing to do
    std::string result(text.substr(0, first));
    char code[8];
    for (std::size_t i = first; i < text.size(); ++i) {
        const std::size_t length = ControlLength(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 0) {
            result += text[i];
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (length == 1) {
            std::snprintf(code, sizeof code, "\\x%02X", c);
            result += code;
        } else {
            std::snprintf(code, sizeof code, "\\u00%02X", static_cast<unsigned char>(text[i + 1]));
            result += code;
            ++i;
        }
    }
    return result;
}
