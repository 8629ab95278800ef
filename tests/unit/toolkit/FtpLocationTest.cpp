// FTP location texts, their masked form, and checksum reply lines.
#include <gtest/gtest.h>

#include "toolkit/FtpSession.h"

namespace {

struct TLocationCase {
    const char* Text;
    const char* User;
    const char* Password;
    const char* Host;
    int Port;
    const char* Directory;
    const char* Masked;
    bool Tls = false;
};

TEST(FtpLocationTest, SplitsAndMasksLocations) {
    const TLocationCase cases[] = {
        {"[FTP]bob:secret@ftp.x.org:2121/out/a", "bob", "secret", "ftp.x.org", 2121, "out/a",
         "[FTP]bob:****@ftp.x.org:2121/out/a"},
        // "@" in the user and ":" and "@" in the password: the last "@" ends the account.
        {"[FTP]a@b:p:w@d@h:21/in", "a@b", "p:w@d", "h", 21, "in", "[FTP]a@b:****@h:21/in"},
        {"[FTP]u:p@host/x", "u", "p", "host", 21, "x", "[FTP]u:****@host/x"},
        {"[FTP]u:p@host:abc/x", "u", "p", "host", 21, "x", "[FTP]u:****@host:abc/x"},
        // Without a "/" after the server the host is empty and the folder holds its text.
        {"[FTP]u:p@host:21", "u", "p", "", 21, "host:21", "[FTP]u:****@host:21"},
        {"[FTP]u:@h:21/", "u", "", "h", 21, "", "[FTP]u:****@h:21/"},
        // "[FTPS]": the same fields, TLS on.
        {"[FTPS]a@b:p:w@d@h:990/in", "a@b", "p:w@d", "h", 990, "in", "[FTPS]a@b:****@h:990/in",
         true},
        {"[FTPS]u:p@host:21", "u", "p", "", 21, "host:21", "[FTPS]u:****@host:21", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TFtpLocation location = ParseFtpLocation(c.Text);
        EXPECT_EQ(location.User, c.User);
        EXPECT_EQ(location.Password, c.Password);
        EXPECT_EQ(location.Host, c.Host);
        EXPECT_EQ(location.Port, c.Port);
        EXPECT_EQ(location.Directory, c.Directory);
        EXPECT_EQ(MaskFtpLocation(c.Text), c.Masked);
        EXPECT_EQ(location.Tls, c.Tls);
    }
    EXPECT_EQ(MaskFtpLocation("/local/out"), "/local/out");
    EXPECT_TRUE(IsFtpLocation("[FTPS]u:p@h/x"));
    EXPECT_TRUE(IsFtpLocation("[FTP]u:p@h/x"));
    EXPECT_EQ(ParseFtpLocation("").Port, 21);
}

// A tag typed in another letter case is still the FTP location: taken as a local folder, the
// entry would put its password into folder names and logs.
TEST(FtpLocationTest, TagsInAnyLetterCase) {
    const struct {
        const char* Text;
        bool Ftp;
        bool Tls;
        const char* Masked;
    } cases[] = {
        {"[ftp]u:p@h:21/x", true, false, "[ftp]u:****@h:21/x"},
        {"[Ftp]u:p@h:21/x", true, false, "[Ftp]u:****@h:21/x"},
        {"[ftps]u:p@h:21/x", true, true, "[ftps]u:****@h:21/x"},
        {"[fTpS]u:p@h:21/x", true, true, "[fTpS]u:****@h:21/x"},
        {"[FTPX]u:p@h:21/x", false, false, "[FTPX]u:p@h:21/x"},
        {"[FTP", false, false, "[FTP"},
        {" [FTP]u:p@h/x", false, false, " [FTP]u:p@h/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsFtpLocation(c.Text), c.Ftp);
        EXPECT_EQ(MaskFtpLocation(c.Text), c.Masked);
        if (!c.Ftp) continue;
        const TFtpLocation location = ParseFtpLocation(c.Text);
        EXPECT_EQ(location.Tls, c.Tls);
        EXPECT_EQ(location.User, "u");
        EXPECT_EQ(location.Password, "p");
        EXPECT_EQ(location.Host, "h");
        EXPECT_EQ(location.Directory, "x");
    }
}

// Names from listings and from disk are one level each, used exactly; none may climb out of
// the folder, also on a server that takes "\" for "/".
TEST(FtpLocationTest, RemoteLevelsStayInsideTheirFolder) {
    const struct {
        const char* Name;
        bool Level;
    } levels[] = {
        {"x ", true},        {" x", true},          {"a\\b", true},         {"...", true},
        {"..x", true},       {"", false},           {".", false},           {"..", false},
        {"a/b", false},      {"..\\..\\evil1", false}, {"a\\..\\..\\b", false}, {"x\\..", false},
    };
    for (const auto& c : levels) EXPECT_EQ(IsOneRemoteLevel(c.Name), c.Level) << c.Name;

    EXPECT_TRUE(FtpSubPathInside(""));
    EXPECT_TRUE(FtpSubPathInside("2024/01"));
    EXPECT_TRUE(FtpSubPathInside("x /a\\b/"));
    EXPECT_FALSE(FtpSubPathInside("2024/../.."));
    EXPECT_FALSE(FtpSubPathInside("a/..\\..\\evil1"));

    // Only a folder the user typed is made a server path.
    EXPECT_EQ(FtpConfiguredDir(" out\\in\\ "), "/out/in");
    EXPECT_EQ(FtpConfiguredDir(""), "/");
    EXPECT_EQ(FtpConfiguredDir("/"), "/");
}

TEST(FtpLocationTest, TlsSettingsFollowTheLocation) {
    const std::string list = " other:21=AA ; Ftp.X.org:2121 = 11:22 ;plain=BB;bad:port=CC";
    EXPECT_EQ(FtpTlsFingerprintFor(list, "ftp.x.org", 2121), "11:22");
    EXPECT_EQ(FtpTlsFingerprintFor(list, "ftp.x.org", 21), "");
    EXPECT_EQ(FtpTlsFingerprintFor(list, "plain", 21), "BB");
    EXPECT_EQ(FtpTlsFingerprintFor(list, "bad", 21), "");
    EXPECT_EQ(FtpTlsFingerprintFor("", "other", 21), "");

    TFtpSettings settings;
    ApplyFtpLocation(settings, ParseFtpLocation("[FTPS]u:p@ftp.x.org:2121/d"), list);
    EXPECT_TRUE(settings.Tls);
    EXPECT_EQ(settings.TlsFingerprint, "11:22");
    EXPECT_EQ(settings.Host, "ftp.x.org");
    EXPECT_EQ(settings.Password, "p");
    // A plain location never takes a fingerprint or TLS from an earlier one.
    ApplyFtpLocation(settings, ParseFtpLocation("[FTP]u:p@ftp.x.org:2121/d"), list);
    EXPECT_FALSE(settings.Tls);
    EXPECT_EQ(settings.TlsFingerprint, "");
}

TEST(FtpLocationTest, ChecksumIsTheTextAfterTheFirstBlankUpperCased) {
    EXPECT_EQ(ChecksumFromReplyLine("3A5F0C"), "3A5F0C");  // "250 3A5F0C" without its code
    EXPECT_EQ(ChecksumFromReplyLine("md5 3a5f0c"), "3A5F0C");
    EXPECT_EQ(ChecksumFromReplyLine("  3a5f0c  "), "3A5F0C");
    EXPECT_EQ(ChecksumFromReplyLine(""), "");
}

}  // namespace
