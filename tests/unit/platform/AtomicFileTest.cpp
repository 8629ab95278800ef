#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <string>

// Scans skip exactly our temporary names and a sweep removes only those, so lookalikes that a
// user may well have must not match.
TEST(AtomicFileTest, OwnTempNamesAreRecognisedExactly) {
    const std::string longLeaf(250, 'x');
    struct TCase {
        std::string Name;
        bool Ours;
    };
    const TCase cases[] = {
        {OwnTempName("", "a.txt", "k3Z9q0"), true},
        {OwnTempName("", "Drovix2.Copy1.log", "abcdef"), true},
        {OwnTempName("", longLeaf, "000000"), true},  // the leaf is cut to fit a name
        {".~a.txt.abcde.part", false},                // five random characters
        {".~a.txt.abc-ef.part", false},
        {".~a.txt.abcdef.parts", false},
        {"~a.txt.abcdef.part", false},
        {".a.txt.abcdef", false},
        {".~.abcdef.part", false},  // no name in it
        {"a.txt", false},
        {".~" + longLeaf + ".abcdef.part", false},  // longer than we ever make
    };
    for (const auto& item : cases)
        EXPECT_EQ(IsOwnTempName(item.Name), item.Ours) << item.Name;
}
