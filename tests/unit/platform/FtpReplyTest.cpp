// Control-channel replies and the texts around them, without a network.
#include "platform/FtpReply.h"

#include <gtest/gtest.h>

namespace {

// Each expected reply holds its code and its lines with the code and separator stripped.
struct TReplyCase {
    const char* Name;
    const char* Bytes;
    std::vector<TFtpReply> Replies;
};

TEST(FtpReply, ParsesSingleAndMultiLineReplies) {
    // A reply ends only at a line that starts with its own code and a blank, so other codes, digit
    // lines and "-" lines inside it stay text. A bare code gives one empty line, a line without a
    // code gives code 0, and an unfinished last line yields nothing yet.
    const TReplyCase cases[] = {
        {"single", "220 Ready\r\n", {{220, {"Ready"}}}},
        {"bare LF and two replies", "331 Password\n230 OK\n", {{331, {"Password"}}, {230, {"OK"}}}},
        {"code alone", "200\r\n", {{200, {""}}}},
        // RFC 959 4.2: inner lines may begin with digits or repeat the code with "-".
        {"multi-line",
         "211-Features:\r\n MDTM\r\n 123 not an end\r\n211-REST STREAM\r\n211 End\r\n",
         {{211, {"Features:", " MDTM", " 123 not an end", "REST STREAM", "End"}}}},
        {"digest with progress lines", "250-Computing SHA1 digest\r\n250-...\r\n250 ABCDEF\r\n",
         {{250, {"Computing SHA1 digest", "...", "ABCDEF"}}}},
        {"other code inside", "226-Transfer ok\r\n150 leftover\r\n226 Done\r\n",
         {{226, {"Transfer ok", "150 leftover", "Done"}}}},
        {"no code", "Hello there\r\n", {{0, {"Hello there"}}}},
        {"incomplete", "220-Welcome\r\n220 Rea", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        // Byte by byte: replies must not depend on how the network splits them.
        TFtpReplyParser parser;
        std::vector<TFtpReply> replies;
        for (const char* c = test.Bytes; *c; ++c) {
            // Draining Next after every byte shows that a reply is complete as soon as the line
            // end of its last line arrives.
            parser.Feed(std::string_view(c, 1));
            while (auto reply = parser.Next()) replies.push_back(*reply);
        }
        // The sizes are asserted first so the indexed loop below stays in range.
        ASSERT_EQ(replies.size(), test.Replies.size());
        for (size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].Code, test.Replies[i].Code);
            EXPECT_EQ(replies[i].Lines, test.Replies[i].Lines);
        }
    }
}

TEST(FtpReply, PassiveAndExtendedPassiveAddresses) {
    auto pasv = ParsePasvReply("Entering Passive Mode (127,0,0,1,195,80).");
    ASSERT_TRUE(pasv);
    EXPECT_EQ(pasv->Host, "127.0.0.1");
    // The port is the fifth number times 256 plus the sixth: 195 * 256 + 80 = 50000.
    EXPECT_EQ(pasv->Port, 195 * 256 + 80);
    auto bare = ParsePasvReply("=10,1,2,3,4,5");
    ASSERT_TRUE(bare) << "some servers leave out the parentheses";
    EXPECT_EQ(bare->Host, "10.1.2.3");
    // A number above 255 and a list of only five numbers are both refused.
    EXPECT_FALSE(ParsePasvReply("Entering Passive Mode (127,0,0,1,300,80)"));
    EXPECT_FALSE(ParsePasvReply("Entering Passive Mode (127,0,0,1,80)"));

    EXPECT_EQ(ParseEpsvReply("Entering Extended Passive Mode (|||6446|)"), 6446);
    // Any repeated delimiter character is accepted, but a port over 65535 or a filled field before
    // the port is refused.
    EXPECT_EQ(ParseEpsvReply("ok (!!!21!)"), 21);
    EXPECT_FALSE(ParseEpsvReply("Entering Extended Passive Mode (|||70000|)"));
    EXPECT_FALSE(ParseEpsvReply("Entering Extended Passive Mode (||1|6446|)"));
    EXPECT_FALSE(ParseEpsvReply("no port"));
}

TEST(FtpReply, WorkingDirFeaturesAndTimes) {
    // Doubled quotes inside a quoted path become one quote; an unquoted reply gives its first
    // word.
    EXPECT_EQ(ParsePwdReply("\"/a \"\"quoted\"\" b\" is the current directory"), "/a \"quoted\" b");
    EXPECT_EQ(ParsePwdReply("\"/\""), "/");
    EXPECT_EQ(ParsePwdReply("/plain is current"), "/plain");

    TFtpReply feat{211, {"Features:", " MLST type*;size*;", " UTF8", "", " XSHA1", "End"}};
    // The first and last lines, blank lines and the leading blank of each feature are dropped, and
    // the 500 reply yields no features.
    EXPECT_EQ(ParseFeatReply(feat), (std::vector<std::string>{"MLST type*;size*;", "UTF8", "XSHA1"}));
    EXPECT_TRUE(ParseFeatReply({500, {"FEAT not understood"}}).empty());

    // Fourteen digits are required. A fraction is dropped, but a trailing letter, thirteen digits
    // or month 13 is refused.
    EXPECT_EQ(ParseFtpTime("20240229235959"), 1709251199);
    EXPECT_EQ(ParseFtpTime("20240229235959.5"), 1709251199);
    EXPECT_FALSE(ParseFtpTime("2024022923595"));
    EXPECT_FALSE(ParseFtpTime("20241329235959"));
    EXPECT_FALSE(ParseFtpTime("20240229235959Z"));

    EXPECT_EQ(FormatPortArgument("127.0.0.1", 50000), "127,0,0,1,195,80");
    EXPECT_EQ(FormatEprtArgument("::1", 50000), "|2|::1|50000|");
}

TEST(FtpReply, DigestCommandsAndReplies) {
    // A name with a blank is quoted unless it holds a quote itself, in which case it is sent as it
    // is.
    EXPECT_EQ(DigestCommandText("XSHA1", "a b.txt"), "XSHA1 \"a b.txt\"");
    EXPECT_EQ(DigestCommandText("XCRC", "say \"hi\".txt"), "XCRC say \"hi\".txt");

    // These cases fit taking the last word of the last line when it is all hex digits, in upper
    // case. A progress line alone or an error reply gives an empty digest.
    EXPECT_EQ(ExtractDigest({250, {"Computing SHA1 digest", "ABCDEF0123"}}), "ABCDEF0123");
    EXPECT_EQ(ExtractDigest({213, {"abcdef"}}), "ABCDEF");
    EXPECT_EQ(ExtractDigest({251, {"name with blanks.txt 0A1B"}}), "0A1B");
    EXPECT_EQ(ExtractDigest({250, {"Computing SHA1 digest"}}), "");
    EXPECT_EQ(ExtractDigest({501, {"XSHA1 requires end (0) greater than start (0)"}}), "");

    EXPECT_TRUE(IsSafeCommandText("RETR a b.txt"));
    // CR LF or NUL inside the text would end or cut the command line, so such texts are refused.
    EXPECT_FALSE(IsSafeCommandText("RETR a\r\nDELE b"));
    EXPECT_FALSE(IsSafeCommandText(std::string_view("RETR a\0b", 8)));
}

}  // namespace
