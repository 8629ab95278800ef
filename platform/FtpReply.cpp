/*
 * Turns control-channel bytes into complete replies, and reads values out of single replies.
 * TFtpReplyParser buffers fed bytes and cuts them into lines at LF. A two-state machine (open_)
 * either returns a one-line reply at once or collects lines until the closing "ddd " line of the
 * same code, while openBytes_ counts the text held in the meantime for Pending(). The free
 * functions read PASV, EPSV, PWD, FEAT, time and digest replies, and build PORT, EPRT and digest
 * command texts. They share the anonymous helpers for digits, trimming and whole-string number
 * parsing.
 */
#include "platform/FtpReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "ddd" at the start of a line, followed by ' ', '-' or the line end.
int LineCode(std::string_view line, char* separator) {
    // Returns 0 (no code) for fewer than three characters, a non-digit among the first three, or a
    // fourth character other than ' ' or '-'.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
    // A bare "ddd" with nothing after it is read as if followed by ' ', so "220" alone is a
    // complete single-line reply with empty text.
    char next = line.size() > 3 ? line[3] : ' ';
    if (next != ' ' && next != '-') return 0;
    *separator = next;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string_view Trim(std::string_view text) {
    // Casting to unsigned char keeps std::isspace defined for bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    // Succeeds only when from_chars consumed the whole text; empty text, trailing characters or a
    // value outside T's range all fail.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string TFtpReply::Text() const {
    std::string text;
    // One line gives no newline at all; no lines give an empty string.
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i) text += '\n';
        text += Lines[i];
    }
    return text;
}

void TFtpReplyParser::Feed(std::string_view bytes) { buffer_.append(bytes); }

void TFtpReplyParser::Clear() {
    // Drops both unread bytes and any half-built multi-line reply, so the next Next() starts from
    // scratch.
    buffer_.clear();
    open_ = false;
    current_ = {};
    openBytes_ = 0;
}

std::optional<std::string> TFtpReplyParser::NextLine() {
    // Returns nullopt until an LF arrives, leaving the partial line buffered; only a CR directly
    // before the LF is removed.
    auto end = buffer_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// RFC 959 4.2: a multi-line reply starts "ddd-" and ends with a line "ddd " of the same code;
// lines in between are text, even when they begin with other digits.
std::optional<TFtpReply> TFtpReplyParser::Next() {
    while (auto line = NextLine()) {
        char separator = ' ';
        int code = LineCode(*line, &separator);
        // Outside a multi-line reply each line starts a new reply; a line without a code is
        // returned alone, with Code 0 and its full text.
        if (!open_) {
            current_ = {};
            openBytes_ = 0;
            if (code == 0) {
                current_.Code = 0;
                current_.Lines.push_back(*line);
                return std::exchange(current_, {});
            }
            current_.Code = code;
            // Keeps the text after the four-character prefix, so "220" and "220 " both give an
            // empty line.
            current_.Lines.push_back(line->size() > 4 ? line->substr(4) : std::string());
            if (separator == ' ') return std::exchange(current_, {});
            open_ = true;
            // The opening line and its LF count toward Pending() while the reply stays open.
            openBytes_ = line->size() + 1;
            continue;
        }
        // Only the same code followed by ' ' closes: inside an open "211-" reply, a line "230 ok"
        // is kept whole as text, and "211 End" ends the reply.
        if (code == current_.Code && separator == ' ') {
            current_.Lines.push_back(line->size() > 4 ? line->substr(4) : std::string());
            open_ = false;
            openBytes_ = 0;
            return std::exchange(current_, {});
        }
        // Inner lines leave buffer_, so they are counted here to keep Pending() growing for a
        // reply that never ends.
        openBytes_ += line->size() + 1;
        // Inner lines: drop a repeated "ddd-" prefix of the same code, keep anything else.
        if (code == current_.Code && separator == '-')
            current_.Lines.push_back(line->substr(4));
        else
            current_.Lines.push_back(*line);
    }
    return std::nullopt;
}

std::optional<TFtpPassiveAddress> ParsePasvReply(std::string_view text) {
    // The six numbers are the first run of "d,d,d,d,d,d" anywhere in the text.
    for (size_t start = 0; start < text.size(); ++start) {
        // A try starts only at the first digit of a run. The code "227" is tried and fails at the
        // blank after it, and no try begins in the middle of a number.
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1]))) continue;
        int numbers[6];
        size_t pos = start;
        int count = 0;
        for (; count < 6; ++count) {
            size_t end = pos;
            while (end < text.size() && IsDigit(text[end])) ++end;
            // An empty field, a value over 255 or a missing comma ends this try, and the scan
            // moves on to the next start.
            if (end == pos || !ParseNumber(text.substr(pos, end - pos), numbers[count]) ||
                numbers[count] > 255)
                break;
            pos = end;
            if (count < 5) {
                if (pos >= text.size() || text[pos] != ',') break;
                ++pos;
            }
        }
        if (count != 6) continue;
        TFtpPassiveAddress address;
        address.Host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                       std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
        // Example: p1 = 19 and p2 = 136 give 19 * 256 + 136 = 5000.
        address.Port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
        return address;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> ParseEpsvReply(std::string_view text) {
    auto open = text.find('(');
    auto close = text.find(')', open == std::string_view::npos ? 0 : open);
    // close - open of at least 6 means the inner text has five or more characters, so "(|||1|)" is
    // the shortest form accepted and inner[0] exists.
    if (open == std::string_view::npos || close == std::string_view::npos || close - open < 6)
        return std::nullopt;
    std::string_view inner = text.substr(open + 1, close - open - 1);
    // Whatever character follows '(' is the delimiter, and it must appear in all four positions.
    char delimiter = inner[0];
    // (<d><d><d>port<d>)
    if (inner.size() < 5 || inner[1] != delimiter || inner[2] != delimiter ||
        inner.back() != delimiter)
        return std::nullopt;
    unsigned port = 0;
    // The port lies between the third and the last delimiter: "(|||6446|)" gives 6446; 0 and
    // values over 65535 are refused.
    if (!ParseNumber(inner.substr(3, inner.size() - 4), port) || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string ParsePwdReply(std::string_view text) {
    auto open = text.find('"');
    if (open == std::string_view::npos) {
        // Without quotes the result is the first word of the trimmed text: "/home is cwd" gives
        // "/home".
        text = Trim(text);
        return std::string(text.substr(0, text.find(' ')));
    }
    std::string folder;
    // RFC 959 appendix II: a quote inside the name is doubled.
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                folder += '"';
                ++i;
                continue;
            }
            break;
        }
        folder += text[i];
    }
    return folder;
}

std::vector<std::string> ParseFeatReply(const TFtpReply& reply) {
    std::vector<std::string> features;
    if (reply.Code != 211) return features;
    // Only code 211 is read. The first and last lines are skipped, so a reply with fewer than
    // three lines yields no features.
    for (size_t i = 1; i + 1 < reply.Lines.size(); ++i) {
        auto feature = Trim(reply.Lines[i]);
        if (!feature.empty()) features.emplace_back(feature);
    }
    return features;
}

std::optional<std::time_t> ParseFtpTime(std::string_view text) {
    text = Trim(text);
    if (text.size() < 14) return std::nullopt;
    for (size_t i = 0; i < 14; ++i)
        if (!IsDigit(text[i])) return std::nullopt;
    // Anything after the 14 digits must start with '.'; the fraction digits are not read.
    if (text.size() > 14 && text[14] != '.') return std::nullopt;
    auto number = [&](size_t pos, size_t length) {
        int value = 0;
        for (size_t i = pos; i < pos + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(4, 2) - 1;
    parts.tm_mday = number(6, 2);
    parts.tm_hour = number(8, 2);
    parts.tm_min = number(10, 2);
    parts.tm_sec = number(12, 2);
    // The day is not checked against the month, and a seconds value of 60 is allowed; timegm
    // carries such overflow into the next field.
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
        parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60)
        return std::nullopt;
    // timegm reads the fields as UTC, where mktime would apply the local zone.
    return timegm(&parts);
}

std::string FormatPortArgument(std::string_view ipv4, std::uint16_t port) {
    std::string argument(ipv4);
    std::replace(argument.begin(), argument.end(), '.', ',');
    // Dots become commas, and port 5000 adds ",19,136" (5000 / 256 = 19, 5000 % 256 = 136).
    return argument + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::string FormatEprtArgument(std::string_view address, std::uint16_t port) {
    // A colon marks an IPv6 address, which is protocol 2 in the EPRT form; otherwise protocol 1 is
    // used.
    bool ipv6 = address.find(':') != std::string_view::npos;
    return std::string("|") + (ipv6 ? "2" : "1") + "|" + std::string(address) + "|" +
           std::to_string(port) + "|";
}

bool IsSafeCommandText(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the set, where a plain literal would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string DigestCommandText(std::string_view command, std::string_view name) {
    if (name.find('"') != std::string_view::npos)
        return std::string(command) + " " + std::string(name);
    return std::string(command) + " \"" + std::string(name) + "\"";
}

std::string ExtractDigest(const TFtpReply& reply) {
    // A reply outside 2xx, or one without lines, gives an empty digest.
    if (reply.Code < 200 || reply.Code > 299 || reply.Lines.empty()) return {};
    auto last = Trim(reply.Lines.back());
    auto blank = last.find_last_of(" \t");
    // Takes the word after the last space or tab, or the whole line when it has no blank.
    auto word = blank == std::string_view::npos ? last : last.substr(blank + 1);
    if (word.empty()) return {};
    std::string digest;
    for (char c : word) {
        // Any non-hex character voids the result: "... ab12" gives "AB12", while "done." gives
        // empty.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        digest += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digest;
}
