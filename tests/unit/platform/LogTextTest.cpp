/*
 * EscapeControls turns C0 controls, DEL and UTF-8 encoded C1 controls into backslash escapes. It
 * keeps the other bytes of these cases, invalid UTF-8 included, and leaves backslashes alone, so
 * escaping twice changes nothing.
 */
#include "platform/LogText.h"

#include <gtest/gtest.h>

TEST(LogTextTest, ControlCharactersAreShownEscaped) {
    struct TCase {
        std::string text;
        std::string shown;
    };
    const TCase cases[] = {
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("n\0x", 3), "n\\x00x"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
        {"x\xC2\x85y", "x\\u0085y"},                  // NEL, a C1 line break
        {"\xC3\xA4 \xC2\xA0 \xff\xC2", "\xC3\xA4 \xC2\xA0 \xff\xC2"},  // kept byte for byte
        {"C:\\new\\x", "C:\\new\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown);
        EXPECT_EQ(EscapeControls(c.shown), c.shown) << "escaping twice changes nothing";
    }
}
