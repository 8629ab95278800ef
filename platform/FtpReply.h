// FTP control-channel protocol without a network: replies, their parsing and command texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One complete server reply (RFC 959 4.2): the code and every line with its code prefix removed.
struct TFtpReply {
    int Code = 0;
    std::vector<std::string> Lines;

    // All lines joined by "\n" (the reply text without codes).
    std::string Text() const;
    // The last line's text (where servers put results such as digests).
    std::string LastLine() const { return Lines.empty() ? std::string() : Lines.back(); }
};

// Assembles replies from control-channel bytes; handles "ddd-" multi-line replies whose inner
// lines may or may not carry the code, and CRLF or bare LF line ends.
class TFtpReplyParser {
public:
    // Appends received bytes.
    void Feed(std::string_view bytes);
    // Takes the next complete reply, if one is there. A line that is not a reply (no code)
    // outside a multi-line reply makes the reply code 0 so the caller can fail cleanly.
    std::optional<TFtpReply> Next();
    void Clear();
    // Bytes held for replies not yet complete (lines of an open multi-line reply included),
    // so that a reader can refuse a reply without end.
    std::size_t Pending() const { return buffer_.size() + openBytes_; }

private:
    std::optional<std::string> NextLine();

    std::string buffer_;
    bool open_ = false;  // inside a multi-line reply
    TFtpReply current_;
    std::size_t openBytes_ = 0;  // text in current_ while open
};

// A host and port from a PASV reply ("227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)").
struct TFtpPassiveAddress {
    std::string Host;
    std::uint16_t Port = 0;
};
std::optional<TFtpPassiveAddress> ParsePasvReply(std::string_view text);
// The port of an EPSV reply ("229 ... (|||port|)", RFC 2428 3).
std::optional<std::uint16_t> ParseEpsvReply(std::string_view text);
// The folder of a PWD reply ("257 "/a ""b"" c" is current"): quotes undoubled; when the text has
// no quotes, the first word.
std::string ParsePwdReply(std::string_view text);
// Feature lines of a FEAT reply (RFC 2389), trimmed, without the first and last line.
std::vector<std::string> ParseFeatReply(const TFtpReply& reply);
// A time "YYYYMMDDhhmmss[.sss]" (MDTM, MLSD "modify"), read as UTC; nullopt when malformed.
std::optional<std::time_t> ParseFtpTime(std::string_view text);
// "PORT h1,h2,h3,h4,p1,p2" / "EPRT |proto|addr|port|" arguments for an IPv4 or IPv6 address.
std::string FormatPortArgument(std::string_view ipv4, std::uint16_t port);
std::string FormatEprtArgument(std::string_view address, std::uint16_t port);

// False when text cannot safely be put on the control channel (CR, LF or NUL would end the
// command early and let a file name inject a second command).
bool IsSafeCommandText(std::string_view text);
// A digest command ("XSHA1", "XMD5", "XCRC") with the name in double quotes, which those
// commands need for names with blanks; a name that itself contains a quote is sent bare,
// the only form servers accept for it.
std::string DigestCommandText(std::string_view command, std::string_view name);
// The upper-case hex digest of a digest reply: the last blank-separated word of the last line,
// when it is hex; empty otherwise (servers put progress lines before the result).
std::string ExtractDigest(const TFtpReply& reply);
