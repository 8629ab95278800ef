/*
 * Checks the embedded HTTP server's output against a fake rule list: the HTML status page with its
 * rule menu, title and log, the metrics text, the health JSON, UTF-8 repair, the per-client key
 * and the Basic credentials check. Request builds query pairs as the server hands them over,
 * undecoded, and Page and LineWith build a page and pick lines out of it. Inserted texts are
 * expected escaped and valid UTF-8. Several tests pin exact markup, so layout changes surface
 * here.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/FakeHttpRules.h"
#include "toolkit/UnitHttp.h"

namespace {

// A request as the server hands it over: path plus the query, split without decoding.
THttpPageRequest Request(std::string path, std::string params = "") {
    THttpPageRequest request{std::move(path), params, {}};
    std::size_t start = 0;
    // Splits on "&" and then at the first "=": "x=1&iD=4" gives ("x","1") and ("iD","4"). A pair
    // without "=" gets an empty value, an empty query gives no pairs, and nothing is
    // percent-decoded.
    while (start < params.size()) {
        std::size_t end = params.find('&', start);
        if (end == std::string::npos)
            end = params.size();
        const std::string pair = params.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        request.paramList.emplace_back(pair.substr(0, equals),
                                       equals == std::string::npos ? "" : pair.substr(equals + 1));
        start = end + 1;
    }
    return request;
}

std::string Page(const THttpRuleList& rules, const THttpPageRequest& request) {
    // The caption is fixed because the footer test expects it verbatim.
    return BuildStatusPage(request, "Drovix2Srv v2.0.0.0", 0, rules.RuleCount() - 1, rules, 0);
}

// The line of the page that contains the text, without its CR LF; empty when none does.
std::string LineWith(const std::string& page, std::string_view text) {
    const std::size_t at = page.find(text);
    if (at == std::string::npos)
        return "";
    // The CR LF before the match sets the start, or the page start when there is none. If no CR LF
    // follows, npos minus from makes substr take the rest of the page.
    const std::size_t begin = page.rfind("\r\n", at);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 2;
    return page.substr(from, page.find("\r\n", at) - from);
}

class THttpPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // UTC makes the time shown in the title the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// The id name and the path match in any letter case, and the title follows id even away from /log.
// An id out of range, negative or too large for int gives title 0 and no log. A missing or
// non-numeric id counts as rule 0 with its log, and only the first id pair is read.
TEST_F(THttpPageTest, IdParameterSelectsTitleAndLog) {
    TFakeHttpRules rules(5);
    struct TCase {
        std::string path, params;
        int title;    // rule whose name the title line shows
        int logRule;  // rule whose log lines are shown, -1 for none
    };
    const std::vector<TCase> cases = {
        {"/log", "id=2", 2, 2},  {"/LOG", "Id=3", 3, 3},   {"/log", "x=1&iD=4", 4, 4},
        {"/log", "id=9", 0, -1}, {"/log", "id=-1", 0, -1}, {"/other", "id=2", 2, -1},
        {"/", "", 0, -1},        {"/log", "id=2147483648", 0, -1},
        // Missing or not a number counts as rule 0, whose log is then shown.
        {"/log", "", 0, 0},      {"/log", "x=3", 0, 0},    {"/log", "id=2x", 0, 0},
        {"/log", "id=", 0, 0},   {"/log", "id=x&id=3", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path + "?" + c.params);
        const std::string page = Page(rules, Request(c.path, c.params));
        EXPECT_NE(LineWith(page, "RunTime Log")
                      .find("<font size=\"3\">Rule " + std::to_string(c.title) + " &nbsp|&nbsp "),
                  std::string::npos);
        // The selected rule's block of log lines must appear in exactly this form, and no other
        // rule's block may appear.
        for (int rule = 0; rule < 5; ++rule) {
            const std::string lines = "\r\nrule " + std::to_string(rule) +
                                      " line 2<br />\r\nrule " + std::to_string(rule) +
                                      " line 1<br />\r\n";
            EXPECT_EQ(page.find(lines) != std::string::npos, rule == c.logRule) << rule;
        }
    }
}

// The menu shows |D| for a disabled rule even while it runs, |R| for a running rule, stopping
// included, and |E| otherwise. Text from ";" on is left out of names. The title is green when
// running, orange when stopping and uncoloured when idle.
TEST_F(THttpPageTest, MenuMarkersNamesAndStateColours) {
    TFakeHttpRules rules;
    auto& disabledButRunning = rules.Add("Old pass");
    disabledButRunning.enabled = false;
    disabledButRunning.running = true;
    rules.Add("Busy").running = true;
    rules.Add("Copy;3");
    auto& stopping = rules.Add("Stopping");
    stopping.running = true;
    stopping.stopping = true;

    const std::string page = Page(rules, Request("/"));
    EXPECT_NE(page.find("\r\n<a href=\"log?id=0\" class=\"llink\">|D|&nbsp Old pass</a><br />\r\n"
                        "<a href=\"log?id=1\" class=\"llink\">|R|&nbsp Busy</a><br />\r\n"
                        "<a href=\"log?id=2\" class=\"llink\">|E|&nbsp Copy</a><br />\r\n"
                        "<a href=\"log?id=3\" class=\"llink\">|R|&nbsp Stopping</a><br />\r\n"
                        "</td>\r\n"),
              std::string::npos);
    EXPECT_EQ(page.find("Copy;3"), std::string::npos);

    const std::vector<std::pair<std::string, std::string>> titles = {
        {"id=1", "<font color=\"#00ff00\" size=\"3\">Busy &nbsp|&nbsp "},
        {"id=2", "<font size=\"3\">Copy &nbsp|&nbsp "},
        {"id=3", "<font color=\"#FF8000\" size=\"3\">Stopping &nbsp|&nbsp "},
    };
    for (const auto& [params, title] : titles)
        EXPECT_NE(Page(rules, Request("/log", params)).find(title), std::string::npos) << params;
}

TEST_F(THttpPageTest, FixedMarkupAndFooter) {
    TFakeHttpRules rules(1);
    const std::string page = Page(rules, Request("/log", "id=0"));
    EXPECT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n"
                         "<html><head>\r\n<title>Drovix2</title>\r\n",
                         0),
              0u);
    EXPECT_NE(page.find("\r\na.llink\t\t{ color: #ffffff; font-size: 11px; }\r\n-->\r\n"),
              std::string::npos);
    EXPECT_EQ(LineWith(page, "RunTime Log"),
              "<font size=\"5\"><font color=\"#FF8000\">Dro</font><font color=\"#dcdcdc\">vix"
              "</font><font color=\"#FF8000\">2</font><font color=\"#dcdcdc\"> RunTime Log "
              "</font></font><br /><font size=\"3\">Rule 0 &nbsp|&nbsp 1970-01-01 00:00:00</font>");
    const std::string tail =
        "</td>\r\n</table>\r\n</tr>\r\n<hr />\r\n"
        "Drovix2Srv v2.0.0.0 -- Requested: /log Params: id=0 -- "
        "\r\n</center></body>\r\n</html>\r\n";
    // Checked first so substr cannot throw when the page is shorter than the tail.
    ASSERT_GE(page.size(), tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
}

// Rule name, log line, caption, path and params are all HTML-escaped, with ' as &#39; and " as
// &quot;. The name loses its ";" part, but the log line keeps its ";".
TEST_F(THttpPageTest, EveryInsertedTextIsEscaped) {
    TFakeHttpRules rules;
    auto& rule = rules.Add("<script>alert('x')</script>;second");
    rule.log.Insert(0, "Moved /in/<img src=x onerror=\"y\">&.txt to /out;12");
    const std::string page = BuildStatusPage(Request("/log<script>", "id=0&q=<script>"),
                                             "<b>Caption</b>", 0, 0, rules, 0);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("|E|&nbsp &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</a>"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;Caption&lt;/b&gt; -- Requested: /log&lt;script&gt; Params: "
                        "id=0&amp;q=&lt;script&gt; -- "),
              std::string::npos);

    // The escaped path is not "/log", so the log needs a clean request to show.
    const std::string logPage = Page(rules, Request("/log", "id=0"));
    EXPECT_NE(logPage.find("Moved /in/&lt;img src=x onerror=&quot;y&quot;&gt;&amp;.txt to /out;12"
                           "<br />"),
              std::string::npos);
}

// r is the UTF-8 form of U+FFFD. Each byte outside a well-formed sequence is replaced on its own,
// so a cut, overlong, surrogate or out-of-range sequence gives one replacement per byte. Valid
// multi-byte sequences pass through unchanged.
TEST(TValidUtf8Test, EveryByteOutsideAWellFormedSequenceBecomesTheReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
         "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"latin1 \xFC.txt", "latin1 " + r + ".txt"},
        {"cut \xE2\x82", "cut " + r + r},            // sequence ends early
        {"\xC0\xAF overlong", r + r + " overlong"},  // "/" in two bytes
        {"\xE0\x80\xAF", r + r + r},                 // overlong in three
        {"\xED\xA0\x80 surrogate", r + r + r + " surrogate"},
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\x80\xBF lone continuations", r + r + " lone continuations"},
        {"\xFF\xFE", r + r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST_F(THttpPageTest, NamesAndLogLinesInOtherEncodingsGiveValidUtf8) {
    TFakeHttpRules rules;
    auto& rule = rules.Add("Regel \xFC<1>");
    rule.log.Insert(0, "Moved /in/\xE9t\xE9.txt");
    // "%FF" stays plain text because the query is never decoded; only the raw 0xFF byte is
    // replaced. The whole page must come back unchanged from ValidUtf8.
    const std::string page = Page(rules, Request("/log", "id=0&q=%FF\xFF"));
    EXPECT_NE(page.find("Regel \xEF\xBF\xBD&lt;1&gt;"), std::string::npos);
    EXPECT_NE(page.find("Moved /in/\xEF\xBF\xBDt\xEF\xBF\xBD.txt<br />"), std::string::npos);
    EXPECT_NE(page.find("id=0&amp;q=%FF\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(ValidUtf8(page), page);
}

// Clients are capped per key: one IPv6 machine must not pass as 2^64 clients.
TEST(THttpClientKeyTest, IPv6CountsPerSlash64AndMappedIPv4AsIPv4) {
    // Builds a zeroed sockaddr_storage of the matching family; text without ":" is read as IPv4.
    const auto key = [](const char* text) {
        sockaddr_storage storage{};
        if (std::string_view(text).find(':') == std::string_view::npos) {
            auto& in = reinterpret_cast<sockaddr_in&>(storage);
            in.sin_family = AF_INET;
            inet_pton(AF_INET, text, &in.sin_addr);
        } else {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
            in6.sin6_family = AF_INET6;
            inet_pton(AF_INET6, text, &in6.sin6_addr);
        }
        return HttpClientKey(reinterpret_cast<const sockaddr*>(&storage));
    };
    // Addresses in one /64 share a key and a different /64 gets another. An IPv4-mapped address
    // matches its plain IPv4 form, and a null address gives an empty key.
    EXPECT_EQ(key("2001:db8:1:2::1"), key("2001:db8:1:2:ffff:1:2:3"));
    EXPECT_NE(key("2001:db8:1:2::1"), key("2001:db8:1:3::1"));
    EXPECT_EQ(key("::ffff:10.1.2.3"), key("10.1.2.3"));
    EXPECT_NE(key("10.1.2.3"), key("10.1.2.4"));
    EXPECT_NE(key("::1"), key("0.0.0.0"));
    EXPECT_EQ(HttpClientKey(nullptr), "");
}

// The pass histogram is cumulative: le="5" holds the two fast passes plus one, and +Inf and _count
// both equal Passes, 4, which includes the pass longer than an hour.
TEST(THttpMetricsTest, FamiliesSamplesAndEscapedLabels) {
    TFakeHttpRules rules;
    auto& first = rules.Add("In \"A\" \\share\nx;second part");
    first.metrics.Delivered = 3;
    first.metrics.Failed = 1;
    first.metrics.BytesDelivered = 15;
    first.metrics.FtpConnectionErrors = 2;
    first.metrics.PassesWithin[0] = 2;  // <= 0.1 s
    first.metrics.PassesWithin[3] = 1;  // <= 5 s
    first.metrics.Passes = 4;           // one longer than an hour
    first.metrics.PassSeconds = 4000.25;
    first.metrics.LastPassEnded = 1700000000;
    auto& second = rules.Add("B\xFF");
    second.enabled = false;
    const std::string page = BuildMetricsPage(rules);
    // A newline is required on both sides, so each sample must be a whole line; ends_with below
    // covers the last one.
    const auto has = [&](const std::string& line) {
        return page.find("\n" + line + "\n") != std::string::npos;
    };
    const std::string name1 = "rule=\"1\",name=\"In \\\"A\\\" \\\\share\\nx\"";
    const std::vector<std::string> lines = {
        "# TYPE drovix2_files_total counter",
        "drovix2_files_total{" + name1 + ",outcome=\"delivered\"} 3",
        "drovix2_files_total{" + name1 + ",outcome=\"failed\"} 1",
        "drovix2_files_total{" + name1 + ",outcome=\"skipped\"} 0",
        "drovix2_files_total{rule=\"2\",name=\"B\xEF\xBF\xBD\",outcome=\"delivered\"} 0",
        "# TYPE drovix2_bytes_total counter",
        "drovix2_bytes_total{" + name1 + "} 15",
        "# TYPE drovix2_pass_duration_seconds histogram",
        "drovix2_pass_duration_seconds_bucket{rule=\"1\",le=\"0.1\"} 2",
        "drovix2_pass_duration_seconds_bucket{rule=\"1\",le=\"1\"} 2",
        "drovix2_pass_duration_seconds_bucket{rule=\"1\",le=\"5\"} 3",
        "drovix2_pass_duration_seconds_bucket{rule=\"1\",le=\"3600\"} 3",
        "drovix2_pass_duration_seconds_bucket{rule=\"1\",le=\"+Inf\"} 4",
        "drovix2_pass_duration_seconds_sum{rule=\"1\"} 4000.25",
        "drovix2_pass_duration_seconds_count{rule=\"1\"} 4",
        "drovix2_last_pass_end_timestamp_seconds{rule=\"1\"} 1700000000",
        "drovix2_last_pass_end_timestamp_seconds{rule=\"2\"} 0",
        "drovix2_rule_enabled{rule=\"1\"} 1",
        "drovix2_rule_enabled{rule=\"2\"} 0",
        "drovix2_ftp_connection_errors_total{rule=\"1\"} 2",
    };
    for (const std::string& line : lines)
        EXPECT_TRUE(has(line)) << line << "\n" << page;
    EXPECT_TRUE(page.starts_with("# HELP drovix2_files_total "));
    EXPECT_TRUE(page.ends_with("\n"));
    // Each family's HELP and TYPE come once, before its samples.
    EXPECT_EQ(page.find("# TYPE drovix2_rule_enabled"), page.rfind("# TYPE drovix2_rule_enabled"));
    EXPECT_LT(page.find("# TYPE drovix2_rule_enabled"), page.find("drovix2_rule_enabled{"));
}

TEST(THttpHealthTest, BodyCountsRulesAndRunningPasses) {
    TFakeHttpRules rules(3);
    rules[1].running = true;
    EXPECT_EQ(BuildHealthBody(rules, {}), "{\"status\":\"ok\",\"rules\":3,\"running\":1}");
    EXPECT_EQ(BuildHealthBody(rules, {false, "no tick for 20 s \"x\"\n"}),
              "{\"status\":\"error\",\"reason\":\"no tick for 20 s \\\"x\\\"\\u000a\","
              "\"rules\":3,\"running\":1}");
}

TEST_F(THttpPageTest, EmptyRuleListGivesPageWithoutRules) {
    TFakeHttpRules rules;
    // With no rules the title shows an empty name and the menu has no links, yet the page still
    // ends with its closing tags.
    const std::string page = Page(rules, Request("/log", "id=0"));
    EXPECT_NE(page.find("<font size=\"3\"> &nbsp|&nbsp "), std::string::npos);
    EXPECT_EQ(page.find("llink\">"), std::string::npos);
    EXPECT_NE(page.find("</html>\r\n"), std::string::npos);
}

std::string BasicHeader(std::string_view userAndPassword) {
    // Base64 turns each started group of three bytes into four characters. The extra byte holds
    // the NUL that EVP_EncodeBlock writes, which resize drops using the returned length.
    // "Admin:Secret", 12 bytes, gives 16 characters.
    std::string encoded(4 * ((userAndPassword.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(userAndPassword.data()),
                        static_cast<int>(userAndPassword.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return "Basic " + encoded;
}

// Empty configured user and password accept the request with or without a header. Otherwise the
// scheme word and the user ignore letter case and the password must match exactly. The decoded
// text splits at its first ":", so the password may hold ":". Other schemes, bad Base64 and text
// without ":" are refused.
TEST(THttpCredentialsTest, UserIgnoresCasePasswordIsExact) {
    struct TCase {
        std::string header, user, password;
        bool accepted;
    };
    const std::vector<TCase> cases = {
        {"", "", "", true},
        {BasicHeader("anyone:anything"), "", "", true},
        {"", "Admin", "Secret", false},
        {BasicHeader("admin:Secret"), "Admin", "Secret", true},
        {"basic " + BasicHeader("ADMIN:Secret").substr(6), "Admin", "Secret", true},
        {BasicHeader("Admin:secret"), "Admin", "Secret", false},
        {BasicHeader("Admin:Secret2"), "Admin", "Secret", false},
        {BasicHeader("Admin:Secre"), "Admin", "Secret", false},
        {BasicHeader("Admi:Secret"), "Admin", "Secret", false},
        {BasicHeader("AdminSecret"), "Admin", "Secret", false},
        {BasicHeader("Admin:Se:cret"), "Admin", "Se:cret", true},
        {"Bearer " + BasicHeader("Admin:Secret").substr(6), "Admin", "Secret", false},
        {"Basic !!not base64!!", "Admin", "Secret", false},
        {BasicHeader(":pw"), "", "pw", true},
        {BasicHeader("x:pw"), "", "pw", false},
        {BasicHeader("Admin:"), "Admin", "", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HttpCredentialsAccepted(c.header, c.user, c.password), c.accepted)
            << "header '" << c.header << "' user '" << c.user << "' password '" << c.password
            << "'";
}

}  // namespace
