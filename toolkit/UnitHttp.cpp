/*
 * Builds what is served over HTTP: an HTML status page listing the rules with one rule's run-time
 * log, a metrics page in the Prometheus text format, a JSON health body, and a Basic credentials
 * check. Everything is read through THttpRuleList. Texts from rules or the request pass through
 * HtmlEscape, LabelValue or JsonString. ValidUtf8 replaces malformed bytes with U+FFFD, so each
 * output is well-formed UTF-8.
 */
#include "toolkit/UnitHttp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/DateFormat.h"
#include "platform/TextCase.h"
#include "toolkit/ThreadStringList.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

void AddLine(std::string& page, std::string_view line) {
    page += line;
    page += kCrLf;
}

// Cut at the first ";" and escaped: "Rule A;extra" shows as "Rule A".
std::string ShownName(const THttpRuleList& rules, int index) {
    std::string name = rules.DisplayName(index);
    if (const auto semicolon = name.find(';'); semicolon != std::string::npos)
        name.resize(semicolon);
    return HtmlEscape(name);
}

// The first "id" parameter (name in any letter case). Missing or not a number counts as rule 0;
// a number outside the rule indexes stays out of range (-1 for one beyond int).
int RequestedIndex(const THttpPageRequest& request) {
    for (const auto& [name, value] : request.paramList) {
        if (!SameText(name, "id"))
            continue;
        long long number = 0;
        if (!TryParseInteger(value, number))
            return 0;
        // "id=-3" and "id=5000000000" give -1, while "id=abc" gives 0, the first rule.
        if (number < 0 || number > std::numeric_limits<int>::max())
            return -1;
        return static_cast<int>(number);
    }
    return 0;
}

std::string TitleLine(const THttpRuleList& rules, int index, bool haveRule, std::time_t now) {
    std::string line =
        "<font size=\"5\"><font color=\"#FF8000\">Dro</font><font color=\"#dcdcdc\">vix</font>"
        "<font color=\"#FF8000\">2</font><font color=\"#dcdcdc\"> RunTime Log </font></font>"
        "<br />";
    // Three styles: plain when no thread runs, orange when running with a stop requested, green
    // when running. Without a rule only the time is shown.
    const bool running = haveRule && rules.ThreadRunning(index);
    if (!running)
        line += "<font size=\"3\">";
    else if (rules.StopRequested(index))
        line += "<font color=\"#FF8000\" size=\"3\">";
    else
        line += "<font color=\"#00ff00\" size=\"3\">";
    if (haveRule)
        line += ShownName(rules, index);
    line += " &nbsp|&nbsp ";
    line += HtmlEscape(DateTimeText(now));
    line += "</font>";
    return line;
}

std::string_view Marker(const THttpRuleList& rules, int index) {
    // Disabled wins over running: D, then R for a running thread, else E.
    if (!rules.RuleEnabled(index))
        return "|D|";
    return rules.ThreadRunning(index) ? "|R|" : "|E|";
}

// Decodes standard base64; false on any character outside the alphabet.
bool DecodeBase64(std::string_view text, std::string& out) {
    // Each character adds 6 bits, and a byte is emitted whenever 8 are pending. Four characters
    // give three bytes, and two give one byte with 4 bits dropped. The first "=" ends decoding,
    // and padding is not checked. Unsigned shifts wrap by definition, and only the lowest 14 bits
    // are ever read.
    out.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            return false;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return true;
}

// Compares digests so that neither the length nor the first differing byte shows in the timing.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digestA{};
    std::array<unsigned char, EVP_MAX_MD_SIZE> digestB{};
    unsigned lengthA = 0;
    unsigned lengthB = 0;
    // Hashing both sides gives equal-length inputs to CRYPTO_memcmp, so unequal lengths need no
    // early exit. A failed hash counts as unequal.
    const bool hashed =
        EVP_Digest(a.data(), a.size(), digestA.data(), &lengthA, EVP_sha256(), nullptr) == 1 &&
        EVP_Digest(b.data(), b.size(), digestB.data(), &lengthB, EVP_sha256(), nullptr) == 1;
    return hashed && lengthA == lengthB &&
           CRYPTO_memcmp(digestA.data(), digestB.data(), lengthA) == 0;
}

}  // namespace

// Quotes are escaped too, so the result also fits inside attribute values.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Needs a non-empty text.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates), F0 needs 90..BF, and
    // F4 stops at 8F (nothing above U+10FFFF). C0, C1, F5 and higher, and stray continuation bytes
    // give 0.
    unsigned char low = 0x80;  // the second byte's range excludes overlongs and surrogates
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

}  // namespace

// One bad byte becomes one U+FFFD and scanning resumes at the next byte. "A\xC3(" gives "A",
// U+FFFD, "(" because "(" cannot follow C3.
std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string BuildStatusPage(const THttpPageRequest& request, std::string_view caption,
                            int firstIndex, int lastIndex, const THttpRuleList& rules,
                            std::time_t now) {
    // With no rules, lastIndex becomes -1, so no rule is listed and haveRule is false.
    const int count = rules.RuleCount();
    firstIndex = std::max(firstIndex, 0);
    lastIndex = std::min(lastIndex, count - 1);
    const int requested = RequestedIndex(request);
    // An id outside the listed range shows the first listed rule in the title but no log. With 10
    // rules and a range of 0..99, lastIndex is 9, and id=12 shows rule 0 without log lines.
    const bool validIndex = requested >= firstIndex && requested <= lastIndex;
    const int selected = validIndex ? requested : firstIndex;
    const bool haveRule = selected <= lastIndex;

    std::string page;
    page.reserve(4096);
    AddLine(page, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");
    AddLine(page, "<html><head>");
    AddLine(page, "<title>Drovix2</title>");
    AddLine(page, "<style type=\"text/css\">");
    AddLine(page, "<!--");
    AddLine(page,
            "body,td\t\t{ font-family: tahoma, helvetica; font-size: 11px; color: #dcdcdc; }");
    AddLine(page, ".carea\t\t{ line-height: 20px; }");
    AddLine(page, "a\t\t{ color: #55AAFF; text-decoration: none; }");
    AddLine(page, "a:hover\t\t{ text-decoration: underline; }");
    AddLine(page, "a.llink\t\t{ color: #ffffff; font-size: 11px; }");
    AddLine(page, "-->");
    AddLine(page, "</style>");
    AddLine(page, "</head>");
    AddLine(page, "<body bgcolor=\"#404040\"><center>");
    AddLine(page, TitleLine(rules, selected, haveRule, now));
    AddLine(page, "<hr />");
    AddLine(page,
            "<table border=\"0\" cellpadding=\"5\" cellspacing=\"5\" summary=\"\" width=\"100%\">");
    AddLine(page, "<tr>");
    AddLine(page, "<td valign=\"top\" width=\"15%\">");
    AddLine(page,
            "<input type=\"button\" name=\"btn1\" onClick=\"document.location.reload(true)\" "
            "value=\"Refresh\"><br /><br />");
    for (int i = firstIndex; i <= lastIndex; ++i) {
        std::string line = "<a href=\"log?id=" + std::to_string(i) + "\" class=\"llink\">";
        line += Marker(rules, i);
        line += "&nbsp ";
        line += ShownName(rules, i);
        line += "</a><br />";
        AddLine(page, line);
    }
    AddLine(page, "</td>");
    AddLine(page, "<td valign=\"top\">");
    // Log lines appear only for the path "/log" (any case) with a valid id. Other paths show just
    // the list.
    if (validIndex && LowerCase(request.path) == "/log") {
        // One copy taken under the list's lock: the page never shows a line twice or misses one
        // while the worker adds lines.
        for (const std::string& logLine : rules.RunTimeLog(selected).Lines())
            AddLine(page, HtmlEscape(logLine) + "<br />");
    }
    AddLine(page, "</td>");
    AddLine(page, "</table>");
    AddLine(page, "</tr>");
    AddLine(page, "<hr />");
    AddLine(page, HtmlEscape(caption) + " -- Requested: " + HtmlEscape(request.path) +
                      " Params: " + HtmlEscape(request.params) + " -- ");
    AddLine(page, "</center></body>");
    AddLine(page, "</html>");
    // Names and log lines may hold malformed bytes, so the whole page is repaired once here.
    return ValidUtf8(page);
}

namespace {

// A label value as the text format wants it: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Malformed bytes are repaired before escaping, so no escape sequence is split.
    for (const char c : ValidUtf8(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Shortest text that reads back as the same value ("1", "0.1", "2.5e-05").
std::string NumberText(double value) {
    std::array<char, 32> buffer{};
    // to_chars without a precision gives the shortest text that round-trips, and any error gives
    // "0".
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string("0");
}

void AddFamily(std::string& page, std::string_view name, std::string_view type,
               std::string_view help) {
    page += "# HELP ";
    page += name;
    page += ' ';
    page += help;
    page += "\n# TYPE ";
    page += name;
    page += ' ';
    page += type;
    page += '\n';
}

void AddSample(std::string& page, std::string_view name, const std::string& labels,
               std::string_view value) {
    page += name;
    page += '{';
    page += labels;
    page += "} ";
    page += value;
    page += '\n';
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : ValidUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

// Each family writes its HELP and TYPE lines once, followed by one sample per rule. The rule label
// is 1-based, while the status page's ids are 0-based. Each rule's metrics are fetched once into
// metrics, so all of its families come from the same values.
std::string BuildMetricsPage(const THttpRuleList& rules) {
    const int count = rules.RuleCount();
    std::vector<std::string> ruleLabels;   // rule="N"
    std::vector<std::string> namedLabels;  // rule="N",name="..."
    std::vector<THttpRuleMetrics> metrics;
    for (int i = 0; i < count; ++i) {
        std::string name = rules.DisplayName(i);
        if (const auto semicolon = name.find(';'); semicolon != std::string::npos)
            name.resize(semicolon);
        ruleLabels.push_back("rule=\"" + std::to_string(i + 1) + "\"");
        namedLabels.push_back(ruleLabels.back() + ",name=\"" + LabelValue(name) + "\"");
        metrics.push_back(rules.Metrics(i));
    }
    const auto number = [](std::uint64_t value) { return std::to_string(value); };

    std::string page;
    AddFamily(page, "drovix2_files_total", "counter",
              "Files that passed the rule's filters, by what became of them.");
    for (int i = 0; i < count; ++i) {
        const auto& m = metrics[static_cast<std::size_t>(i)];
        const std::string& labels = namedLabels[static_cast<std::size_t>(i)];
        AddSample(page, "drovix2_files_total", labels + ",outcome=\"delivered\"",
                  number(m.Delivered));
        AddSample(page, "drovix2_files_total", labels + ",outcome=\"failed\"", number(m.Failed));
        AddSample(page, "drovix2_files_total", labels + ",outcome=\"skipped\"", number(m.Skipped));
    }
    AddFamily(page, "drovix2_bytes_total", "counter", "Bytes of the files the rule delivered.");
    for (int i = 0; i < count; ++i)
        AddSample(page, "drovix2_bytes_total", namedLabels[static_cast<std::size_t>(i)],
                  number(metrics[static_cast<std::size_t>(i)].BytesDelivered));
    AddFamily(page, "drovix2_pass_duration_seconds", "histogram", "Duration of the rule's passes.");
    for (int i = 0; i < count; ++i) {
        const auto& m = metrics[static_cast<std::size_t>(i)];
        const std::string& labels = ruleLabels[static_cast<std::size_t>(i)];
        // Buckets are made cumulative: PassesWithin {2, 3, 0} gives 2, 5, 5. +Inf reports Passes,
        // the total.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b < kPassDurationBuckets.size(); ++b) {
            cumulative += m.PassesWithin[b];
            AddSample(page, "drovix2_pass_duration_seconds_bucket",
                      labels + ",le=\"" + NumberText(kPassDurationBuckets[b]) + "\"",
                      number(cumulative));
        }
        AddSample(page, "drovix2_pass_duration_seconds_bucket", labels + ",le=\"+Inf\"",
                  number(m.Passes));
        AddSample(page, "drovix2_pass_duration_seconds_sum", labels, NumberText(m.PassSeconds));
        AddSample(page, "drovix2_pass_duration_seconds_count", labels, number(m.Passes));
    }
    AddFamily(page, "drovix2_last_pass_end_timestamp_seconds", "gauge",
              "Time the rule's last pass ended, in seconds since the epoch (0 before the first).");
    for (int i = 0; i < count; ++i)
        AddSample(page, "drovix2_last_pass_end_timestamp_seconds",
                  ruleLabels[static_cast<std::size_t>(i)],
                  std::to_string(
                      static_cast<long long>(metrics[static_cast<std::size_t>(i)].LastPassEnded)));
    AddFamily(page, "drovix2_rule_enabled", "gauge", "1 when the rule is enabled, else 0.");
    for (int i = 0; i < count; ++i)
        AddSample(page, "drovix2_rule_enabled", ruleLabels[static_cast<std::size_t>(i)],
                  rules.RuleEnabled(i) ? "1" : "0");
    AddFamily(page, "drovix2_ftp_connection_errors_total", "counter",
              "Failed attempts of the rule to connect to an FTP server.");
    for (int i = 0; i < count; ++i)
        AddSample(page, "drovix2_ftp_connection_errors_total",
                  ruleLabels[static_cast<std::size_t>(i)],
                  number(metrics[static_cast<std::size_t>(i)].FtpConnectionErrors));
    return page;
}

// Gives {"status":"ok","rules":3,"running":1}, or "error" with an escaped reason in place of "ok".
std::string BuildHealthBody(const THttpRuleList& rules, const THttpHealth& health) {
    const int count = rules.RuleCount();
    int running = 0;
    for (int i = 0; i < count; ++i)
        running += rules.ThreadRunning(i) ? 1 : 0;
    std::string body = health.Ok ? "{\"status\":\"ok\""
                                 : "{\"status\":\"error\",\"reason\":" + JsonString(health.Reason);
    return body + ",\"rules\":" + std::to_string(count) +
           ",\"running\":" + std::to_string(running) + "}";
}

bool HttpCredentialsAccepted(std::string_view authorizationHeader, std::string_view username,
                             std::string_view password) {
    // With both username and password empty, every request is accepted.
    if (username.empty() && password.empty())
        return true;
    const std::string_view header = TrimView(authorizationHeader);
    constexpr std::string_view kScheme = "basic ";
    // The scheme is matched in any letter case after trimming.
    if (header.size() < kScheme.size() || !SameText(header.substr(0, kScheme.size()), kScheme))
        return false;
    std::string decoded;
    if (!DecodeBase64(TrimView(header.substr(kScheme.size())), decoded))
        return false;
    const auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    // The user name is compared in any letter case and the password exactly. Both comparisons run
    // before the result is combined. A decoded text without ":" was already refused.
    const bool userMatches =
        ConstantTimeEquals(LowerCase(decoded.substr(0, colon)), LowerCase(username));
    const bool passwordMatches = ConstantTimeEquals(decoded.substr(colon + 1), password);
    return userMatches && passwordMatches;
}
