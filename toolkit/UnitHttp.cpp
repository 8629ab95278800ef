#include "toolkit/UnitHttp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <limits>

#include "platform/DateFormat.h"
#include "platform/TextCase.h"
#include "toolkit/ThreadStringList.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

void AddLine(std::string& page, std::string_view line) {
    page += line;
    page += kCrLf;
}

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
    if (!rules.RuleEnabled(index))
        return "|D|";
    return rules.ThreadRunning(index) ? "|R|" : "|E|";
}

// Decodes standard base64; false on any character outside the alphabet.
bool DecodeBase64(std::string_view text, std::string& out) {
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
    const bool hashed =
        EVP_Digest(a.data(), a.size(), digestA.data(), &lengthA, EVP_sha256(), nullptr) == 1 &&
        EVP_Digest(b.data(), b.size(), digestB.data(), &lengthB, EVP_sha256(), nullptr) == 1;
    return hashed && lengthA == lengthB &&
           CRYPTO_memcmp(digestA.data(), digestB.data(), lengthA) == 0;
}

}  // namespace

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

std::string BuildStatusPage(const THttpPageRequest& request, std::string_view caption,
                            int firstIndex, int lastIndex, const THttpRuleList& rules,
                            std::time_t now) {
    const int count = rules.RuleCount();
    firstIndex = std::max(firstIndex, 0);
    lastIndex = std::min(lastIndex, count - 1);
    const int requested = RequestedIndex(request);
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
    return page;
}

bool HttpCredentialsAccepted(std::string_view authorizationHeader, std::string_view username,
                             std::string_view password) {
    if (username.empty() && password.empty())
        return true;
    const std::string_view header = TrimView(authorizationHeader);
    constexpr std::string_view kScheme = "basic ";
    if (header.size() < kScheme.size() || !SameText(header.substr(0, kScheme.size()), kScheme))
        return false;
    std::string decoded;
    if (!DecodeBase64(TrimView(header.substr(kScheme.size())), decoded))
        return false;
    const auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    const bool userMatches =
        ConstantTimeEquals(LowerCase(decoded.substr(0, colon)), LowerCase(username));
    const bool passwordMatches = ConstantTimeEquals(decoded.substr(colon + 1), password);
    return userMatches && passwordMatches;
}
