// SendSMTPMsg over libcurl's SMTP client and MIME builder, and the mail text forms.
#include "toolkit/Mail.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "platform/TextCase.h"
#include "platform/UniqueFd.h"
#include "toolkit/Trace.h"

namespace {

// Guards options: SetMailOptions and MailOptions copy the whole struct under this lock, and
// SendSMTPMsg takes one copy per send, so a change made during a send only affects later sends.
std::mutex optionsMutex;
TMailOptions options;

// curl_global_init must run before any curl_easy_init; call_once makes sure it runs once per
// process even when several threads send mail at the same time.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Works on a copy and replaces every occurrence of one character. The address and entry texts use
// it to swap their separators.
std::string ReplaceAll(std::string_view text, char from, char to) {
    std::string result(text);
    for (char& c : result)
        if (c == from) c = to;
    return result;
}

// CR and LF never reach a header: each becomes a blank.
std::string NoLineBreaks(std::string_view text) {
    // Two passes, so "a\r\nb" becomes "a  b" with two blanks, and header text can never start a
    // new header line.
    return ReplaceAll(ReplaceAll(text, '\r', ' '), '\n', ' ');
}

// Part index (0 sender ... 3 Bcc) of an address text; "" when too few ";" are present.
std::string AddressPart(std::string_view addresses, int index) {
    // Skips index separators, then cuts at the next ";" for parts 0 to 2, while part 3 (Bcc) takes
    // the rest. For "a;b,c;;d" and index 1 the part is "b,c", returned as "b;c" because
    // BuildMailAddresses stored ";" inside a part as ",". A text with fewer separators gives "".
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const auto semicolon = addresses.find(';', start);
        if (semicolon == std::string_view::npos) return {};
        start = semicolon + 1;
    }
    std::string_view part = addresses.substr(start);
    if (index < 3) {
        const auto semicolon = part.find(';');
        if (semicolon == std::string_view::npos) return {};
        part = part.substr(0, semicolon);
    }
    return ReplaceAll(part, ',', ';');
}

// The single addresses of a part as read back (";" between them), trimmed, blanks dropped.
std::vector<std::string> SplitAddresses(std::string_view part) {
    // Splits at both ";" and ",". The "<=" bound also visits the piece after a trailing separator,
    // and empty pieces are dropped there. So "a; ;b," gives "a" and "b", and "" gives no
    // addresses.
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= part.size()) {
        auto end = part.find_first_of(";,", start);
        if (end == std::string_view::npos) end = part.size();
        std::string address = Trim(NoLineBreaks(part.substr(start, end - start)));
        if (!address.empty()) result.push_back(std::move(address));
        start = end + 1;
    }
    return result;
}

// The bare address of "Name <user@host>" for the envelope.
std::string EnvelopeAddress(std::string_view address) {
    // Takes the last "<" and the last ">", so "Ann <a@x>" gives "a@x". Text without brackets, or
    // with ">" before "<", is only trimmed.
    const auto open = address.rfind('<');
    const auto close = address.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        return Trim(address.substr(open + 1, close - open - 1));
    return Trim(address);
}

// Joins addresses with ", " for the From, To and Cc headers. No address gives "".
std::string JoinHeader(const std::vector<std::string>& addresses) {
    std::string result;
    for (const auto& address : addresses) {
        if (!result.empty()) result += ", ";
        result += address;
    }
    return result;
}

// Standard base64 with "=" padding. Each three bytes become four 6-bit digits. A tail of one byte
// gives two digits and "==", and a tail of two bytes gives three digits and "=".
std::string Base64(std::string_view data) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// "Sun, 13 Dec 2026 10:05:00 +0100": English names whatever the locale.
std::string MailDate() {
    // tm_gmtoff holds seconds east of UTC. It is turned into minutes, and the sign is written
    // apart from the absolute hours and minutes. For example, 3600 s gives 60 and "+0100", and
    // -16200 s gives -270 and "-0430".
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::string MessageId(std::string_view sender) {
    // Seeded once per thread from random_device mixed with the steady clock, so threads do not
    // share a generator or need a lock.
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        static_cast<std::uint64_t>(
                                            std::chrono::steady_clock::now()
                                                .time_since_epoch()
                                                .count())};
    // 16 hex digits, a dot and at most 20 digits of seconds fit in 64 bytes.
    char id[64];
    std::snprintf(id, sizeof id, "%016llx.%lld",
                  static_cast<unsigned long long>(random()),
                  static_cast<long long>(std::time(nullptr)));
    // The domain of the sender keeps the id unique across machines; a bare name falls back.
    std::string domain = "drovix2.localdomain";
    const std::string address = EnvelopeAddress(sender);
    const auto at = address.rfind('@');
    if (at != std::string::npos && at + 1 < address.size()) {
        std::string candidate = address.substr(at + 1);
        bool plain = true;
        for (const char c : candidate)
            plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
        if (plain) domain = std::move(candidate);
    }
    return "<" + std::string(id) + "@" + domain + ">";
}

// A file name for the attachment's MIME header: no line breaks, no quotes, no path.
std::string AttachmentName(std::string_view name) {
    // Each CR, LF, quote, backslash and slash becomes "_", so "in/a\"b.txt" is sent as
    // "in_a_b.txt" and cannot break out of the quoted filename parameter.
    std::string result;
    for (const char c : name)
        result += (c == '\r' || c == '\n' || c == '"' || c == '\\' || c == '/') ? '_' : c;
    return result;
}

// Body lines end in CR LF as SMTP wants; lone CR or LF become CR LF.
std::string CrLfLines(std::string_view text) {
    // A CR LF pair is copied once, not doubled, because the LF after a CR is skipped. "a\rb\nc"
    // becomes "a\r\nb\r\nc".
    std::string result;
    result.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            result += "\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

// One deleter with three overloads lets each unique_ptr below free its own libcurl object type.
struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_slist_append returns null when it cannot grow the list. The old pointer is then kept, so
// the entries gathered so far stay owned and are freed with the list.
bool AppendList(curl_slist*& list, const std::string& text) {
    curl_slist* grown = curl_slist_append(list, text.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
}

// Why the attachment cannot be read (empty when it can): libcurl would only fail the whole
// mail later, and the message should go out without the file instead.
std::string ReadableFileError(const std::string& path) {
    // Opening the file read-only shows whether it can be read now. Failure gives the errno text.
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::strerror(errno);
    return {};
}

}  // namespace

// The whole struct is replaced at once under the lock, so a reader never sees half old and half
// new options.
void SetMailOptions(const TMailOptions& newOptions) {
    std::lock_guard lock(optionsMutex);
    options = newOptions;
}

TMailOptions MailOptions() {
    std::lock_guard lock(optionsMutex);
    return options;
}

// Replaces "%FN" with fileName, "%ID" with fileDir and "%FC" with checksum, matching case exactly.
// The i += 2 plus the loop's ++i step past all three characters. Inserted text is not scanned
// again. "File %FN in %ID" with "a.txt" and "/in/" gives "File a.txt in /in/".
std::string ExpandMailText(std::string_view text, std::string_view fileName,
                           std::string_view fileDir, std::string_view checksum) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("%FN")) {
            result += fileName;
            i += 2;
        } else if (rest.starts_with("%ID")) {
            result += fileDir;
            i += 2;
        } else if (rest.starts_with("%FC")) {
            result += checksum;
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

namespace {

constexpr std::size_t kFoldAim = 78;     // preferred length of a header line
constexpr std::size_t kLineLimit = 998;  // no header line may be longer
constexpr std::size_t kEncodedAim = 76;  // lines holding encoded words
// Ten characters of "=?UTF-8?B?" plus two of "?=".
constexpr std::size_t kEncodedFrame = 12;  // "=?UTF-8?B?" and "?="

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text a reader would take as it is: printable ASCII and tabs, and nothing that looks like the
// start of an encoded word.
bool PlainHeaderText(std::string_view text) {
    // Any byte of 0x7F or above, so any UTF-8 text, or any control character other than tab, makes
    // the text need encoding. So does "=?", which a reader would try to decode.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x7F || (byte < 0x20 && c != '\t')) return false;
    }
    return text.find("=?") == std::string_view::npos;
}

// head + text with a line break before a run of blanks wherever the line would grow past
// kFoldAim; nullopt when a word does not fit in kLineLimit.
std::optional<std::string> FoldAtBlanks(std::string_view head, std::string_view text) {
    // Each piece is a run of blanks plus the word after it. A break goes before a piece only when
    // the line already holds a word, the piece starts with blanks and holds a word, and the line
    // would pass kFoldAim. The blanks then open the continuation line, as folding needs. At 75
    // characters, the piece " word" (5) makes 80, so it starts a new line of length 5. A line over
    // kLineLimit gives nullopt.
    std::string result(head);
    std::size_t lineLength = head.size();
    bool lineHasText = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // One piece: a run of blanks and the word after it.
        std::size_t end = at;
        while (end < text.size() && IsBlank(text[end])) ++end;
        const bool startsWithBlank = end > at;
        const bool hasWord = end < text.size();
        while (end < text.size() && !IsBlank(text[end])) ++end;
        const std::string_view piece = text.substr(at, end - at);
        if (lineHasText && startsWithBlank && hasWord && lineLength + piece.size() > kFoldAim) {
            result += "\r\n";
            lineLength = 0;
        }
        result += piece;
        lineLength += piece.size();
        lineHasText = lineHasText || hasWord;
        if (lineLength > kLineLimit) return std::nullopt;
        at = end;
    }
    return result;
}

// head + text as UTF-8 encoded words, one per line, each line within kEncodedAim; a character
// is never split between two words.
std::string EncodedWords(std::string_view head, std::string_view text) {
    // Each later word opens a continuation line "\r\n ", counted as length 1. For head "Subject: "
    // (9), room is 76-21 = 55, so 13 groups give 39 bytes, 52 base64 digits, a 64-character word
    // and a 73-character line. Continuation lines take 15 groups, or 45 bytes.
    std::string result(head);
    std::size_t lineLength = head.size();
    std::size_t start = 0;
    while (start < text.size()) {
        if (start > 0) {
            result += "\r\n ";
            lineLength = 1;
        }
        const std::size_t used = lineLength + kEncodedFrame;
        const std::size_t room = kEncodedAim > used ? kEncodedAim - used : 0;
        // Whole base64 groups of three bytes; at least two, so any character fits.
        const std::size_t bytes = std::max<std::size_t>(room / 4, 2) * 3;
        std::size_t end = std::min(text.size(), start + bytes);
        // Steps back while the cut falls on a UTF-8 continuation byte (10xxxxxx). The end > start
        // + 1 bound keeps at least one byte, so the loop always advances. After stepping back the
        // byte count may not be a multiple of three, and Base64 then pads the word.
        while (end < text.size() && end > start + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        const std::string word = "=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=";
        result += word;
        lineLength += word.size();
        start = end;
    }
    return result;
}

}  // namespace

std::string FoldMailHeader(std::string_view name, std::string_view value,
                           bool encodeWhenNeeded) {
    // Line breaks in the value become blanks first. Plain text, or any text when encoding is off,
    // is folded at blanks. A word longer than kLineLimit falls through to encoded words only when
    // encoding is allowed; otherwise head and text are returned unfolded. SendSMTPMsg allows
    // encoding for Subject only.
    const std::string head = std::string(name) + ": ";
    const std::string text = NoLineBreaks(value);
    if (!encodeWhenNeeded || PlainHeaderText(text)) {
        if (auto folded = FoldAtBlanks(head, text)) return *folded;
        if (!encodeWhenNeeded) return head + text;
    }
    return EncodedWords(head, text);
}

std::string BuildMailAddresses(std::string_view sender, std::string_view to,
                               std::string_view cc, std::string_view bcc) {
    // Each part is trimmed and its ";" turned into ",", so the four parts stay separated by
    // exactly three ";". Sender "a@x", To "b@y;c@z" and empty Cc and Bcc give "a@x;b@y,c@z;;", and
    // MailAddressTo reads back "b@y;c@z".
    const auto part = [](std::string_view value) { return ReplaceAll(Trim(value), ';', ','); };
    return part(sender) + ";" + part(to) + ";" + part(cc) + ";" + part(bcc);
}

std::string MailAddressSender(std::string_view addresses) { return AddressPart(addresses, 0); }
std::string MailAddressTo(std::string_view addresses) { return AddressPart(addresses, 1); }
std::string MailAddressCc(std::string_view addresses) { return AddressPart(addresses, 2); }
std::string MailAddressBcc(std::string_view addresses) { return AddressPart(addresses, 3); }

// Twelve fields: host, user, password, port, sender, To, Cc, Bcc, subject, body, attach ("-1" or
// "0") and the size limit. In each, "|" becomes a blank and ";" becomes ",", so neither can split
// fields. An empty host or sender, or no recipient at all, gives "".
std::string BuildSmtpEntry(const TSmtpEntry& entry) {
    const auto field = [](std::string_view value) {
        return ReplaceAll(ReplaceAll(Trim(value), '|', ' '), ';', ',');
    };
    const std::string host = field(entry.Host);
    const std::string sender = field(entry.Sender);
    const std::string to = field(entry.To);
    const std::string cc = field(entry.Cc);
    const std::string bcc = field(entry.Bcc);
    if (host.empty() || sender.empty() || (to.empty() && cc.empty() && bcc.empty())) return {};
    return host + "|" + field(entry.Username) + "|" + field(entry.Password) + "|" +
           std::to_string(entry.Port) + "|" + sender + "|" + to + "|" + cc + "|" + bcc + "|" +
           field(entry.Subject) + "|" + field(entry.Body) + "|" + (entry.Attach ? "-1" : "0") +
           "|" + std::to_string(entry.MaxAttachmentKB);
}

// n counts from 1. The result is false only when the trimmed entry does not start with
// kSmtpEntryTag. A missing final "|" is added, so the last field ends like the others, and an
// entry with nothing after the tag gives "" for field 1.
bool ReadSmtpEntryField(std::string_view entry, int n, std::string& field) {
    const std::string_view trimmed = TrimView(entry);
    if (!trimmed.starts_with(kSmtpEntryTag)) return false;
    std::string rest(trimmed.substr(kSmtpEntryTag.size()));
    if (rest.empty() || rest.back() != '|') rest += '|';
    std::string_view view = rest;
    std::string_view piece;
    for (int i = 0; i < n && !view.empty(); ++i) {
        const auto bar = view.find('|');
        piece = view.substr(0, bar);
        view.remove_prefix(bar + 1);
    }
    field = std::string(piece);
    return true;
}

bool ParseSmtpEntry(std::string_view entry, TSmtpEntry& result) {
    // Each of the 12 reads scans the entry again. result is assigned only at the end, so on false
    // it is left as it was.
    std::string fields[12];
    for (int n = 1; n <= 12; ++n)
        if (!ReadSmtpEntryField(entry, n, fields[n - 1])) return false;
    // Text that is not an integer, or lies outside the 32-bit range, gives the fallback: port 25
    // and size limit 0.
    const auto integer = [](std::string_view text, int fallback) {
        long long value = 0;
        if (!TryParseInteger(Trim(text), value) || value < INT32_MIN || value > INT32_MAX)
            return fallback;
        return static_cast<int>(value);
    };
    TSmtpEntry parsed;
    parsed.Host = fields[0];
    parsed.Username = fields[1];
    parsed.Password = fields[2];
    parsed.Port = integer(fields[3], 25);
    parsed.Sender = fields[4];
    parsed.To = fields[5];
    parsed.Cc = fields[6];
    parsed.Bcc = fields[7];
    parsed.Subject = fields[8];
    parsed.Body = fields[9];
    // A boolean is a number (0 false, any other true) or "true"/"false"; else true.
    const std::string attach = Trim(fields[10]);
    long long number = 0;
    if (TryParseInteger(attach, number))
        parsed.Attach = number != 0;
    else
        parsed.Attach = !SameText(attach, "false");
    parsed.MaxAttachmentKB = integer(fields[11], 0);
    result = std::move(parsed);
    return true;
}

bool SendSMTPMsg(std::string_view prefix, bool debug, bool enabled, const TSmtpServer& common,
                 const TSmtpServer& own, bool useCommon, std::string_view addresses,
                 std::string_view subject, std::string_view body, std::string_view fileDir,
                 std::string_view fileName, std::string_view checksum, std::int64_t fileSize,
                 bool attach, int maxAttachmentKB, std::string_view attachmentPath) {
    // Disabled mail returns false before any trace or network work.
    if (!enabled) return false;
    const std::string p(prefix);

    // The KB limit is widened to 64 bits before multiplying. 0 means no limit. With 100, the limit
    // is 102400 bytes, and a 150000-byte file sends the mail without the attachment.
    if (attach && maxAttachmentKB != 0) {
        const std::int64_t limit = static_cast<std::int64_t>(maxAttachmentKB) * 1024;
        if (fileSize > limit) {
            Trace(debug, p + "SendSMTPMsg, FileSize " + std::to_string(fileSize));
            Trace(debug, p + "SendSMTPMsg, Max. FileSize " + std::to_string(limit));
            Trace(debug, p + "SendSMTPMsg, Attachment too large");
            attach = false;
        }
    }

    // Server and options are fixed once here for the whole send.
    const TSmtpServer& server = useCommon ? common : own;
    const TMailOptions mailOptions = MailOptions();
    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) {
        Trace(debug, p + "SendSMTPMsg Exception: cannot create the mail client");
        Trace(debug, p + "SendSMTPMsg Send Message Done");
        return false;
    }
    CURL* c = curl.get();

    // The first From address is the envelope sender and seeds the Message-ID domain. No sender
    // gives an empty string, and the envelope becomes "<>".
    const std::vector<std::string> from = SplitAddresses(MailAddressSender(addresses));
    const std::vector<std::string> to = SplitAddresses(MailAddressTo(addresses));
    const std::vector<std::string> cc = SplitAddresses(MailAddressCc(addresses));
    const std::vector<std::string> bcc = SplitAddresses(MailAddressBcc(addresses));
    const std::string sender = from.empty() ? std::string() : from.front();

    curl_slist* rawRecipients = nullptr;
    curl_slist* rawHeaders = nullptr;
    bool listsOk = true;
    // To, Cc and Bcc all become envelope recipients as "<bare address>". Bcc appears only here,
    // never in a header. Once an append fails, the && stops further appends.
    for (const auto* list : {&to, &cc, &bcc})
        for (const auto& address : *list)
            listsOk = listsOk && AppendList(rawRecipients, "<" + EnvelopeAddress(address) + ">");
    // Ownership is taken at once, so the list is freed on every return path.
    std::unique_ptr<curl_slist, TCurlDeleter> recipients(rawRecipients);

    // Every header is folded: servers refuse lines over 998 bytes.
    listsOk = listsOk && AppendList(rawHeaders, "Date: " + MailDate());
    listsOk = listsOk && AppendList(rawHeaders, FoldMailHeader("From", JoinHeader(from), false));
    if (!to.empty())
        listsOk = listsOk && AppendList(rawHeaders, FoldMailHeader("To", JoinHeader(to), false));
    if (!cc.empty())
        listsOk = listsOk && AppendList(rawHeaders, FoldMailHeader("Cc", JoinHeader(cc), false));
    // The Message-ID and Date lines are short enough that they are not folded.
    listsOk = listsOk && AppendList(rawHeaders, "Message-ID: " + MessageId(sender));
    // Placeholders are expanded before folding, so a long file name can force a fold or encoded
    // words.
    listsOk = listsOk &&
              AppendList(rawHeaders,
                         FoldMailHeader("Subject",
                                        ExpandMailText(subject, fileName, fileDir, checksum),
                                        true));
    std::unique_ptr<curl_slist, TCurlDeleter> headers(rawHeaders);

    const std::string text = CrLfLines(ExpandMailText(body, fileName, fileDir, checksum));
    // The MIME tree is tied to the handle. If it or the text part cannot be made, textPart stays
    // null and the send reports out of memory below.
    std::unique_ptr<curl_mime, TCurlDeleter> mime(curl_mime_init(c));
    curl_mimepart* textPart = mime ? curl_mime_addpart(mime.get()) : nullptr;
    if (textPart != nullptr) {
        curl_mime_data(textPart, text.data(), text.size());
        curl_mime_type(textPart, "text/plain; charset=UTF-8");
        curl_mime_encoder(textPart, "quoted-printable");
    }

    if (attach) {
        Trace(debug, p + "SendSMTPMsg Add Attachment");
        // The caller may name the file through its folder's descriptor; the texts keep fileDir.
        const std::string path = attachmentPath.empty()
                                     ? std::string(fileDir) + std::string(fileName)
                                     : std::string(attachmentPath);
        std::string error = ReadableFileError(path);
        curl_mimepart* filePart = nullptr;
        if (error.empty() && mime) {
            filePart = curl_mime_addpart(mime.get());
            // A non-null filePart means a part was already added to this MIME tree. A read failure
            // adds none, and the text-only tree stays as built.
            if (filePart == nullptr ||
                curl_mime_filedata(filePart, path.c_str()) != CURLE_OK ||
                curl_mime_filename(filePart, AttachmentName(fileName).c_str()) != CURLE_OK ||
                curl_mime_type(filePart, "application/octet-stream") != CURLE_OK ||
                curl_mime_encoder(filePart, "base64") != CURLE_OK)
                error = "cannot attach the file";
        }
        if (!error.empty()) {
            Trace(debug, p + "SendSMTPMsg Attachment Exception: " + Trim(error));
            // Go on without it: a fresh message holds only the text.
            if (filePart != nullptr) {
                // Resetting frees the old tree with its broken part, so textPart must be rebuilt
                // from the same text. The old pointer went away with that tree.
                mime.reset(curl_mime_init(c));
                textPart = mime ? curl_mime_addpart(mime.get()) : nullptr;
                if (textPart != nullptr) {
                    curl_mime_data(textPart, text.data(), text.size());
                    curl_mime_type(textPart, "text/plain; charset=UTF-8");
                    curl_mime_encoder(textPart, "quoted-printable");
                }
            }
        }
    }

    Trace(debug, p + "SendSMTPMsg Send Message..");
    bool sent = false;
    // Allocation failures are checked first. The recipient list is null when To, Cc and Bcc held
    // no address.
    if (!listsOk || !mime || textPart == nullptr) {
        Trace(debug, p + "SendSMTPMsg Exception: out of memory");
    } else if (recipients == nullptr) {
        Trace(debug, p + "SendSMTPMsg Exception: no recipients");
    } else {
        char errorText[CURL_ERROR_SIZE] = {};
        const std::string url = "smtp://" + Trim(server.Host) + ":" +
                                std::to_string(server.Port > 0 && server.Port < 65536
                                                   ? server.Port
                                                   : 25);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        // Stops libcurl from using signals for its timeouts, which matters when mail is sent from
        // several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Uses STARTTLS when the server offers it, and otherwise sends in plain text.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        if (!mailOptions.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, mailOptions.CaFile.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, mailOptions.ConnectTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, mailOptions.ResponseTimeoutSeconds);
        // Aborts the transfer when it moves less than 1 byte per second for
        // ResponseTimeoutSeconds.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, mailOptions.ResponseTimeoutSeconds);
        const std::string user = Trim(server.Username);
        // Logs in only when the trimmed user name is not empty. The password is passed as stored.
        if (!user.empty()) {
            curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, server.Password.c_str());
        }
        const std::string envelopeFrom = "<" + EnvelopeAddress(sender) + ">";
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
        // For SMTP with a MIME post, libcurl writes this list as the message headers.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
        const CURLcode result = curl_easy_perform(c);
        if (result == CURLE_OK) {
            sent = true;
            Trace(debug, p + "SendSMTPMsg Send Message OK");
        } else {
            // libcurl fills errorText on failure. When it stays empty, the generic text for the
            // result code is used.
            const std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
            Trace(debug, p + "SendSMTPMsg Exception: " + Trim(message));
        }
    }
    // Every path after the handle is created ends with this trace. The result is true only when
    // libcurl reported success.
    Trace(debug, p + "SendSMTPMsg Send Message Done");
    return sent;
}
