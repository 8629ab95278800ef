// Mail sending for mail destinations and event notifications, and the text forms that carry a
// mail destination ("[SMTP]" output entries and four-part address texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One SMTP server: an empty (trimmed) user name means no authentication.
struct TSmtpServer {
    std::string Host;
    int Port = 25;
    std::string Username;
    std::string Password;
};

// Process-wide mail options; set once at start (tests set a CA file for their own server).
struct TMailOptions {
    // Certificates are checked as libcurl does by default (system CA store, host name). A CA
    // file, when set, replaces the system store.
    std::string CaFile;
    long ConnectTimeoutSeconds = 30;
    // A server that stays silent this long after a command (or a transfer that stalls this
    // long) ends the mail with an error, so a dead server cannot hang a rule.
    long ResponseTimeoutSeconds = 60;
};
void SetMailOptions(const TMailOptions& options);
TMailOptions MailOptions();

// Sends one message and returns true only when the server accepted it. Not enabled: false at
// once. The server is common when useCommon is set, else own; it authenticates when the
// chosen user name is not blank and switches to TLS whenever the server offers STARTTLS.
// addresses is an address text (sender;To;Cc;Bcc, "," between addresses of a part); Bcc
// recipients get the message but appear in no header. "%FN", "%ID" and "%FC" in subject and
// body stand for fileName, fileDir and checksum. With attach set, fileDir + fileName is
// attached unless maxAttachmentKB is not 0 and fileSize exceeds it. Every failure is traced
// with prefix and gives false; passwords are never traced. Any thread.
[[nodiscard]] bool SendSMTPMsg(std::string_view prefix, bool debug, bool enabled,
                               const TSmtpServer& common, const TSmtpServer& own, bool useCommon,
                               std::string_view addresses, std::string_view subject,
                               std::string_view body, std::string_view fileDir,
                               std::string_view fileName, std::string_view checksum,
                               std::int64_t fileSize, bool attach, int maxAttachmentKB,
                               std::string_view attachmentPath = {});

// --- Address text: sender + ";" + To + ";" + Cc + ";" + Bcc ---

// Each part trimmed, every ";" inside it turned into ",".
std::string BuildMailAddresses(std::string_view sender, std::string_view to,
                               std::string_view cc, std::string_view bcc);
// The parts read back with "," turned into ";" (several addresses of a part). A part is
// empty when the text has too few ";" for it; Bcc is everything after the third ";".
std::string MailAddressSender(std::string_view addresses);
std::string MailAddressTo(std::string_view addresses);
std::string MailAddressCc(std::string_view addresses);
std::string MailAddressBcc(std::string_view addresses);

// --- "[SMTP]" output entries: "[SMTP]" + twelve "|"-separated fields ---

inline constexpr std::string_view kSmtpEntryTag = "[SMTP]";

// The twelve fields of a mail destination, typed.
struct TSmtpEntry {
    std::string Host;      // 1
    std::string Username;  // 2 (empty: no authentication)
    std::string Password;  // 3
    int Port = 25;         // 4, 25 when not a number
    std::string Sender;    // 5
    std::string To;        // 6 ("," between addresses)
    std::string Cc;        // 7
    std::string Bcc;       // 8
    std::string Subject;   // 9, with placeholders
    std::string Body;      // 10, with placeholders
    bool Attach = true;    // 11, "-1"/"0"; true when not readable as a boolean
    int MaxAttachmentKB = 0;  // 12, 0 = no limit; 0 when not a number
};

// The fields after "[SMTP]" (the caller puts the tag in front): each field trimmed, "|" and
// ";" inside it turned into a blank and "," (";" separates the entries of a destination list).
// Empty when host or sender is blank or all three recipient fields are blank.
std::string BuildSmtpEntry(const TSmtpEntry& entry);
// Field n (1-based) of an entry beginning with "[SMTP]"; an entry with fewer fields gives its
// last field. False (field left as it was) when the trimmed entry does not begin with "[SMTP]".
[[nodiscard]] bool ReadSmtpEntryField(std::string_view entry, int n, std::string& field);
// All fields with their defaults; false when the entry is no mail entry.
[[nodiscard]] bool ParseSmtpEntry(std::string_view entry, TSmtpEntry& result);

// --- Pieces of the message, open for tests ---

// Subject and body with "%FN", "%ID" and "%FC" replaced in one pass.
std::string ExpandMailText(std::string_view text, std::string_view fileName,
                           std::string_view fileDir, std::string_view checksum);
// The header line name + ": " + value, folded (CR LF + blank) so that lines stay near 78
// characters and never exceed 998. CR and LF in value become blanks. Plain ASCII is folded
// before blanks; with encodeWhenNeeded (unstructured headers such as Subject) text that is not
// plain ASCII, or holds a word too long for one line, becomes UTF-8 encoded words (RFC 2047),
// one per line of at most 76 characters, never splitting a character.
std::string FoldMailHeader(std::string_view name, std::string_view value, bool encodeWhenNeeded);
