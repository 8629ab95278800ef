#include <gtest/gtest.h>
#include <openssl/evp.h>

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
    return BuildStatusPage(request, "Drovix2Srv v2.0.0.0", 0, rules.RuleCount() - 1, rules, 0);
}

// The line of the page that contains the text, without its CR LF; empty when none does.
std::string LineWith(const std::string& page, std::string_view text) {
    const std::size_t at = page.find(text);
    if (at == std::string::npos)
        return "";
    const std::size_t begin = page.rfind("\r\n", at);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 2;
    return page.substr(from, page.find("\r\n", at) - from);
}

class THttpPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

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
        for (int rule = 0; rule < 5; ++rule) {
            const std::string lines = "\r\nrule " + std::to_string(rule) +
                                      " line 2<br />\r\nrule " + std::to_string(rule) +
                                      " line 1<br />\r\n";
            EXPECT_EQ(page.find(lines) != std::string::npos, rule == c.logRule) << rule;
        }
    }
}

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
    ASSERT_GE(page.size(), tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
}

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

TEST_F(THttpPageTest, EmptyRuleListGivesPageWithoutRules) {
    TFakeHttpRules rules;
    const std::string page = Page(rules, Request("/log", "id=0"));
    EXPECT_NE(page.find("<font size=\"3\"> &nbsp|&nbsp "), std::string::npos);
    EXPECT_EQ(page.find("llink\">"), std::string::npos);
    EXPECT_NE(page.find("</html>\r\n"), std::string::npos);
}

std::string BasicHeader(std::string_view userAndPassword) {
    std::string encoded(4 * ((userAndPassword.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(userAndPassword.data()),
                        static_cast<int>(userAndPassword.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return "Basic " + encoded;
}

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
