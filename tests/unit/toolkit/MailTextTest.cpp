/*
 * Checks the mail text helpers: the semicolon-joined sender and recipient string and its readers,
 * the twelve-field SMTP entry built from and parsed back into a TSmtpEntry, placeholder expansion,
 * and header folding. The round-trip tests build text with one helper and read it back with its
 * partner, so a change to a separator or to the field order has to be made on both sides. Folded
 * headers are split into lines by the local splitter. Where encoded words are expected, the words
 * are decoded again by the local base64 reader and compared with the input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/Mail.h"

// The sender is trimmed and the four parts are joined by ';', so inside a part the ';' between
// addresses is stored as ','. Each reader swaps ',' back to ';'.
TEST(MailAddressText, BuildsAndReadsBackPartsWithSeparatorsSwapped) {
    const std::string text = BuildMailAddresses(" s@x.org ", "r1@x.org;r2@x.org", "", "");
    EXPECT_EQ(text, "s@x.org;r1@x.org,r2@x.org;;");
    EXPECT_EQ(MailAddressSender(text), "s@x.org");
    EXPECT_EQ(MailAddressTo(text), "r1@x.org;r2@x.org");
    EXPECT_EQ(MailAddressCc(text), "");
    EXPECT_EQ(MailAddressBcc(text), "");
}

// A part is read only when a ';' closes it, except Bcc, which takes everything after the third
// ';'. For example "s;t" gives no To because no second ';' follows "t", and "s;t;c;b;extra" keeps
// "b;extra" as Bcc.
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

// Fields go out as host, user, password, port, sender, To, Cc, Bcc, subject, body, attach flag and
// size limit, joined by '|'. A '|' inside any value becomes a blank and a ';' in the recipients
// becomes ',', so the twelve fields split back cleanly; attach false is written as "0".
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
    // Parsing expects the kSmtpEntryTag prefix in front of the fields, which BuildSmtpEntry leaves
    // off.
    ASSERT_TRUE(ParseSmtpEntry(std::string(kSmtpEntryTag) + fields, read));
    EXPECT_EQ(read.Host, "mail.x.org");
    EXPECT_EQ(read.Password, "p w");
    EXPECT_EQ(read.Port, 587);
    EXPECT_EQ(read.To, "a@x.org,b@x.org");
    EXPECT_EQ(read.Subject, "File %FN   arrived");
    EXPECT_FALSE(read.Attach);
    EXPECT_EQ(read.MaxAttachmentKB, 100);
}

// An entry needs a host that is not blank after trimming, a sender and at least one recipient; Bcc
// alone is enough.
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

// Unreadable numbers fall back: port "abc" reads as 25 and the size limit "lots" as 0. The attach
// field "maybe" reads as true, while only the written "0" is shown to mean false.
TEST(SmtpEntry, ReadingFallsBackToDefaultsAndLastField) {
    TSmtpEntry read;
    ASSERT_TRUE(ParseSmtpEntry("[SMTP]h|u|p|abc|s|t|||sub|body|maybe|lots", read));
    EXPECT_EQ(read.Port, 25);
    EXPECT_TRUE(read.Attach);
    EXPECT_EQ(read.MaxAttachmentKB, 0);

    std::string field = "kept";
    // A text without the SMTP tag yields false and leaves the output field as it was.
    EXPECT_FALSE(ReadSmtpEntryField("[FTP]u:p@h/", 1, field));
    EXPECT_EQ(field, "kept");
    // Blanks before the tag are skipped and field indexes start at 1. An index past the end
    // returns the last field, so 9 against three fields gives "p".
    ASSERT_TRUE(ReadSmtpEntryField("  [SMTP]h|u|p", 9, field));
    EXPECT_EQ(field, "p");  // fewer fields: the last one present
    ASSERT_TRUE(ReadSmtpEntryField("[SMTP]h|u|p|", 2, field));
    EXPECT_EQ(field, "u");
}

// %FN takes the second argument, %ID the third and %FC the fourth. Every occurrence is replaced,
// and the inserted values are not scanned again.
TEST(MailText, PlaceholdersExpandOnceInEveryPlace) {
    EXPECT_EQ(ExpandMailText("File %FN arrived", "a.txt", "/in/", ""), "File a.txt arrived");
    EXPECT_EQ(ExpandMailText("%FN in %ID: %FC, %FN", "a.txt", "/in/", "ABC"),
              "a.txt in /in/: ABC, a.txt");
    // A value holding a placeholder is not expanded again.
    EXPECT_EQ(ExpandMailText("%FN", "%ID.txt", "/in/", ""), "%ID.txt");
}

namespace {

// Splits at each CRLF and always keeps the final piece, so a header ending in CRLF gives a
// trailing empty line that the blank-line check then flags.
std::vector<std::string> HeaderLines(const std::string& header) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = header.find("\r\n", start);
        lines.push_back(header.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

// Reads standard base64: each digit adds 6 bits, and once 8 are held the top byte is emitted.
// After two digits 12 bits are held, so one byte comes out and 4 bits wait for the next digit.
// Higher bits are masked off, so the growing shift does no harm.
std::string FromBase64(std::string_view text) {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto digit = kDigits.find(c);
        if (digit == std::string::npos) break;  // "=" padding
        bits = (bits << 6) | static_cast<unsigned>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The value of a header made of encoded words, one per line; fails the test when a word
// starts inside a UTF-8 character.
std::string DecodeWords(const std::string& header, std::string_view name) {
    std::string value;
    for (std::string line : HeaderLines(header)) {
        // Keeps only what follows the last blank, which drops the "Name:" on the first line and
        // the folding blank on the others.
        line = line.substr(line.rfind(' ') + 1);
        EXPECT_TRUE(line.starts_with("=?UTF-8?B?") && line.ends_with("?=")) << line;
        // 10 is the length of the "=?UTF-8?B?" opening and 12 adds the closing "?=", leaving just
        // the base64 text.
        const std::string piece = FromBase64(line.substr(10, line.size() - 12));
        // A first byte of the form 10xxxxxx is a UTF-8 continuation byte, so a word starting with
        // one began in the middle of a character.
        EXPECT_FALSE(!piece.empty() && (static_cast<unsigned char>(piece[0]) & 0xC0) == 0x80)
            << "a character split between words";
        value += piece;
    }
    EXPECT_TRUE(header.starts_with(std::string(name) + ": =?UTF-8?B?"));
    return value;
}

}  // namespace

// Plain lines may be 78 bytes long and lines of encoded words 76. Every continuation line must
// start with a blank, no line may be blank, and no CR or LF may be left inside a line.
TEST(MailText, HeadersAreFoldedToLineLimitsAndUnfoldToTheValue) {
    std::string paths;  // an after-scan subject: 60 paths, as in "%FN" of a collected list
    for (int i = 0; i < 60; ++i)
        paths += "/srv/in/reports/2024/quarterly-report-" + std::to_string(i) + ".pdf  ";
    std::string umlauts;
    // Non-ASCII text with a blank only in every seventh piece, so it must go into encoded words
    // that split only between whole characters.
    for (int i = 0; i < 400; ++i) umlauts += i % 7 == 0 ? "\xe2\x82\xac " : "\xc3\xa4";
    // 1500 bytes with no blank leave no place to fold, so this value too must become encoded
    // words.
    const std::string longWord(1500, 'x');
    std::string addresses;
    // With encode false, forty addresses must fold at their blanks without any encoded word.
    for (int i = 0; i < 40; ++i)
        addresses += (i ? ", user" : "user") + std::to_string(i) + "@x.org";
    struct TCase {
        const char* name;
        std::string value;
        bool encode;
        bool expectWords;   // encoded words expected
        std::string plain;  // expected unfolded value when plain
    };
    const TCase cases[] = {
        {"Subject", "File a.txt arrived", true, false, "File a.txt arrived"},
        // Line breaks never start a header of their own.
        {"Subject", "a\r\nBcc: evil@x.org", true, false, "a  Bcc: evil@x.org"},
        {"Subject", paths, true, false, paths},
        {"To", addresses, false, false, addresses},
        {"Subject", umlauts, true, true, ""},
        // A word no line can hold.
        {"Subject", longWord, true, true, ""},
        // Text that would read as an encoded word is encoded itself.
        {"Subject", "=?UTF-8?B?QQ==?=", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.value.substr(0, 40));
        const std::string header = FoldMailHeader(c.name, c.value, c.encode);
        const auto lines = HeaderLines(header);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), c.expectWords ? 76u : 78u) << lines[i];
            EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
            if (i > 0) {
                EXPECT_TRUE(lines[i][0] == ' ' || lines[i][0] == '\t') << lines[i];
            }
            EXPECT_NE(lines[i].find_first_not_of(" \t"), std::string::npos) << "blank line";
        }
        if (c.expectWords) {
            EXPECT_EQ(DecodeWords(header, c.name), c.value);
        } else {
            std::string unfolded = header;
            // Removing only the CRLFs must give back "Name: value" exactly, with the value's own
            // CR and LF each turned into a blank. Folding may therefore only insert a CRLF in
            // front of a blank that is already there.
            for (auto at = unfolded.find("\r\n"); at != std::string::npos;
                 at = unfolded.find("\r\n"))
                unfolded.erase(at, 2);
            EXPECT_EQ(unfolded, std::string(c.name) + ": " + c.plain);
            EXPECT_EQ(header.find("=?"), std::string::npos);
        }
    }
    // Each path is about 45 bytes, so two never share a 78-byte line, and folding at the blanks
    // between them needs well over 40 lines.
    EXPECT_GT(HeaderLines(FoldMailHeader("Subject", paths, true)).size(), 40u);
}
