/*
 * Checks the path text helpers through a table of inputs and expected outputs. It then covers the
 * helpers that touch the environment or disk: whether a relative path stays inside its base,
 * removal of a root prefix, temporary-extension names, the temporary folder from TMPDIR, and
 * folder creation in a sandbox. The table shows which helpers turn backslashes into '/' and which
 * keep them as name bytes.
 */
#include "toolkit/PathFunctions.h"

#include <array>
#include <cstdlib>

#include "support/TestSupport.h"

TEST(PathFunctionsTest, TextFunctionTable) {
    using TFunction = std::string (*)(std::string_view);
    struct TCase {
        const char* name;
        TFunction function;
        const char* input;
        const char* expected;
    };
    // LocalDir trims blanks and control characters at both ends and turns backslashes into '/',
    // while WithTrailingSlash keeps backslashes as name bytes. NoTrailingSlash strips trailing '/'
    // and '\' but leaves a lone "/".
    const std::array<TCase, 29> cases{{
        {"LocalDir", LocalDir, "  /data/in \t", "/data/in/"},
        {"LocalDir", LocalDir, "/data/in/", "/data/in/"},
        {"LocalDir", LocalDir, "D:\\out\\sub", "D:/out/sub/"},
        {"LocalDir", LocalDir, " ", ""},
        {"WithTrailingSlash", WithTrailingSlash, "/in/x\\ ", "/in/x\\ /"},  // names kept
        {"WithTrailingSlash", WithTrailingSlash, "", ""},
        {"LocalRooted", LocalRooted, "2024\\sub", "/2024/sub"},
        {"LocalRooted", LocalRooted, "/abs", "/abs"},
        {"LocalRooted", LocalRooted, "", ""},
        {"FtpDir", FtpDir, "in\\sub", "in/sub/"},
        {"FtpDir", FtpDir, "/in/", "/in/"},
        {"FtpDir", FtpDir, "", ""},
        {"FtpRelative", FtpRelative, " / /a\\b/", "a/b/"},
        {"FtpRelative", FtpRelative, "a", "a"},
        {"FtpRooted", FtpRooted, " in\\2024 ", "/in/2024"},
        {"FtpRooted", FtpRooted, "/in", "/in"},
        {"FtpRooted", FtpRooted, "", ""},
        {"FtpBare", FtpBare, "/in\\a//", "/in/a"},
        {"FtpBare", FtpBare, "/", ""},
        {"NoTrailingSlash", NoTrailingSlash, "/a/b//", "/a/b"},
        {"NoTrailingSlash", NoTrailingSlash, "C:\\in\\", "C:\\in"},
        {"NoTrailingSlash", NoTrailingSlash, "/", "/"},
        {"NoTrailingSlash", NoTrailingSlash, "", ""},
        {"NoTrailingColons", NoTrailingColons, " %SD:yyyy:: ", "%SD:yyyy"},
        {"NoTrailingColons", NoTrailingColons, ":::", ""},
        {"NoLeadingColons", NoLeadingColons, "::x:", "x:"},
        {"NoLeadingColons", NoLeadingColons, "x", "x"},
        {"LocalDir", LocalDir, "\x01/ctl\x1f", "/ctl/"},
        {"FtpBare", FtpBare, "dir", "dir"},
    }};
    for (const auto& c : cases)
        EXPECT_EQ(c.function(c.input), c.expected) << c.name << "(\"" << c.input << "\")";
}

TEST(PathFunctionsTest, StaysInsideNormalisesTheWholePath) {
    // ".." counts only as a whole segment, so "..x" is a name. "a\..\.." stays inside, so
    // backslashes do not separate here. Empty and "." segments count for nothing, so "a//../../b"
    // climbs above the base.
    for (const char* inside : {"", "a", "a/b/", "/a", "a/../b", "./a/./..", "..x/y", "a\\..\\.."})
        EXPECT_TRUE(StaysInside(inside)) << inside;
    for (const char* outside : {"..", "../", "../a", "a/../..", "x/../../y", "./..", "a//../../b"})
        EXPECT_FALSE(StaysInside(outside)) << outside;
}

TEST(PathFunctionsTest, StripRootAndTemporaryExtension) {
    // The root is trimmed and removed only when the path starts with it, and the trimmed rest
    // keeps its leading '/'.
    EXPECT_EQ(StripRoot(" /in ", "/in/a/b "), "/a/b");
    EXPECT_EQ(StripRoot("/in", "/other/a"), "/other/a");
    EXPECT_EQ(StripRoot("", "/x"), "/x");
    EXPECT_EQ(TempExtension(2), ".$2$");
    EXPECT_EQ(TempExtension(117), ".$117$");
}

TEST(PathFunctionsTest, TempDirFollowsTmpdirWithoutTrailingSlash) {
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv may replace the string that getenv pointed to.
    const std::string restore = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(TempDir(), "/var/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempDir(), "/tmp");
    // TMPDIR is restored only if it was set before; otherwise it is left unset.
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
}

class EnsureDirTest : public TSandboxTest {};

TEST_F(EnsureDirTest, CreatesMissingParentsAndReportsFailure) {
    const auto nested = Root() / "a" / "b" / "c";
    // Blanks and the trailing '/' are trimmed, and all missing parents are made; a folder that
    // already exists also counts as success.
    EXPECT_TRUE(EnsureDir(" " + nested.string() + "/ "));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(EnsureDir(nested.string()));  // already there

    MakeFile(Root() / "file");
    // A regular file blocks the path, whether in the middle or as the target itself, and a blank
    // path fails.
    EXPECT_FALSE(EnsureDir((Root() / "file" / "sub").string()));
    EXPECT_FALSE(EnsureDir((Root() / "file").string()));
    EXPECT_FALSE(EnsureDir("  "));

    // A folder built from names read from disk: "\\" is part of a name, never a separator.
    EXPECT_TRUE(EnsureDir((nested / "..\\..\\evil").string() + "/"));
    EXPECT_TRUE(fs::is_directory(nested / "..\\..\\evil"));
    // Nothing was made two levels up, so the backslashed name did not climb out of nested.
    EXPECT_FALSE(fs::exists(Root() / "a" / "evil"));
}
