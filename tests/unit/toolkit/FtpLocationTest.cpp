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
    }
    EXPECT_EQ(MaskFtpLocation("/local/out"), "/local/out");
    EXPECT_EQ(ParseFtpLocation("").Port, 21);
}

TEST(FtpLocationTest, ChecksumIsTheTextAfterTheFirstBlankUpperCased) {
    EXPECT_EQ(ChecksumFromReplyLine("3A5F0C"), "3A5F0C");  // "250 3A5F0C" without its code
    EXPECT_EQ(ChecksumFromReplyLine("md5 3a5f0c"), "3A5F0C");
    EXPECT_EQ(ChecksumFromReplyLine("  3a5f0c  "), "3A5F0C");
    EXPECT_EQ(ChecksumFromReplyLine(""), "");
}

}  // namespace
