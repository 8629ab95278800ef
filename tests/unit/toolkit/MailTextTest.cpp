#include <gtest/gtest.h>

#include "toolkit/Mail.h"

TEST(MailAddressText, BuildsAndReadsBackPartsWithSeparatorsSwapped) {
    const std::string text = BuildMailAddresses(" s@x.org ", "r1@x.org;r2@x.org", "", "");
    EXPECT_EQ(text, "s@x.org;r1@x.org,r2@x.org;;");
    EXPECT_EQ(MailAddressSender(text), "s@x.org");
    EXPECT_EQ(MailAddressTo(text), "r1@x.org;r2@x.org");
    EXPECT_EQ(MailAddressCc(text), "");
    EXPECT_EQ(MailAddressBcc(text), "");
}

TEST(MailAddressText, PartsNeedEnoughSemicolons) {
    struct Case {
        const char* text;
        const char* sender;
        const char* to;
        const char* cc;
        const char* bcc;
    };
    const Case cases[] = {
        {"nobody", "", "", "", ""},
        {"s;t", "s", "", "", ""},
        {"s;t;c", "s", "t", "", ""},
        {"s;t;c;b1,b2", "s", "t", "c", "b1;b2"},
        {"s;t;c;b;extra", "s", "t", "c", "b;extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MailAddressSender(c.text), c.sender);
        EXPECT_EQ(MailAddressTo(c.text), c.to);
        EXPECT_EQ(MailAddressCc(c.text), c.cc);
        EXPECT_EQ(MailAddressBcc(c.text), c.bcc);
    }
}

TEST(SmtpEntry, BuildsTwelveCleanFieldsAndReadsThemBack) {
    TSmtpEntry entry;
    entry.Host = " mail.x.org ";
    entry.Username = "u";
    entry.Password = "p|w";
    entry.Port = 587;
    entry.Sender = "s@x.org";
    entry.To = "a@x.org;b@x.org";  // would split the destination list
    entry.Subject = "File %FN | arrived";
    entry.Body = "Body";
    entry.Attach = false;
    entry.MaxAttachmentKB = 100;
    const std::string fields = BuildSmtpEntry(entry);
    EXPECT_EQ(fields, "mail.x.org|u|p w|587|s@x.org|a@x.org,b@x.org|||File %FN   arrived|Body|0|100");

    TSmtpEntry read;
    ASSERT_TRUE(ParseSmtpEntry(std::string(kSmtpEntryTag) + fields, read));
    EXPECT_EQ(read.Host, "mail.x.org");
    EXPECT_EQ(read.Password, "p w");
    EXPECT_EQ(read.Port, 587);
    EXPECT_EQ(read.To, "a@x.org,b@x.org");
    EXPECT_EQ(read.Subject, "File %FN   arrived");
    EXPECT_FALSE(read.Attach);
    EXPECT_EQ(read.MaxAttachmentKB, 100);
}

TEST(SmtpEntry, IncompleteEntriesAreNotBuilt) {
    TSmtpEntry entry;
    entry.Host = "h";
    entry.Sender = "s";
    EXPECT_EQ(BuildSmtpEntry(entry), "");  // no recipient at all
    entry.Bcc = "b";
    EXPECT_NE(BuildSmtpEntry(entry), "");
    entry.Host = "  ";
    EXPECT_EQ(BuildSmtpEntry(entry), "");
}

TEST(SmtpEntry, ReadingFallsBackToDefaultsAndLastField) {
    TSmtpEntry read;
    ASSERT_TRUE(ParseSmtpEntry("[SMTP]h|u|p|abc|s|t|||sub|body|maybe|lots", read));
    EXPECT_EQ(read.Port, 25);
    EXPECT_TRUE(read.Attach);
    EXPECT_EQ(read.MaxAttachmentKB, 0);

    std::string field = "kept";
    EXPECT_FALSE(ReadSmtpEntryField("[FTP]u:p@h/", 1, field));
    EXPECT_EQ(field, "kept");
    ASSERT_TRUE(ReadSmtpEntryField("  [SMTP]h|u|p", 9, field));
    EXPECT_EQ(field, "p");  // fewer fields: the last one present
    ASSERT_TRUE(ReadSmtpEntryField("[SMTP]h|u|p|", 2, field));
    EXPECT_EQ(field, "u");
}

TEST(MailText, PlaceholdersExpandOnceInEveryPlace) {
    EXPECT_EQ(ExpandMailText("File %FN arrived", "a.txt", "/in/", ""), "File a.txt arrived");
    EXPECT_EQ(ExpandMailText("%FN in %ID: %FC, %FN", "a.txt", "/in/", "ABC"),
              "a.txt in /in/: ABC, a.txt");
    // A value holding a placeholder is not expanded again.
    EXPECT_EQ(ExpandMailText("%FN", "%ID.txt", "/in/", ""), "%ID.txt");
}

TEST(MailText, HeadersNeverCarryLineBreaksAndEncodeUtf8) {
    EXPECT_EQ(EncodeMailHeader("a\r\nBcc: evil@x.org"), "a  Bcc: evil@x.org");
    const std::string encoded = EncodeMailHeader("Bericht \xc3\xbc" "ber \xe2\x82\xac\nX");
    EXPECT_EQ(encoded.rfind("=?UTF-8?B?", 0), 0u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    // A long subject is cut into words of at most 75 characters without splitting a letter.
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "\xc3\xa4";
    const std::string folded = EncodeMailHeader(longText);
    std::size_t start = 0;
    while (start < folded.size()) {
        auto end = folded.find("\r\n ", start);
        if (end == std::string::npos) end = folded.size();
        EXPECT_LE(end - start, 75u);
        start = end + 3;
    }
}
