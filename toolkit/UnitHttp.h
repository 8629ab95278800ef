// The HTTP status server: a read-only page with the rule menu and one rule's run-time log.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TThreadStringList;

// What the page shows of the rules; the host fills it from its workers. Called on the server's
// connection threads, in parallel with the workers: every method must be thread-safe and must
// not block. Indexes passed in are always below RuleCount(). The rules must outlive the server.
class THttpRuleList {
  public:
    virtual ~THttpRuleList() = default;
    virtual int RuleCount() const = 0;
    // The rule's display name as configured (the page shows the part before the first ";").
    virtual std::string DisplayName(int index) const = 0;
    virtual bool RuleEnabled(int index) const = 0;
    // Whether the rule's worker thread runs, and whether it has been told to stop.
    virtual bool ThreadRunning(int index) const = 0;
    virtual bool StopRequested(int index) const = 0;
    // The rule's run-time log, newest line first.
    virtual const TThreadStringList& RunTimeLog(int index) const = 0;
};

// The parts of a request the page uses.
struct THttpPageRequest {
    std::string path;    // decoded path, "/log" for a log page
    std::string params;  // the query text as sent, "id=2"
    std::vector<std::pair<std::string, std::string>> paramList;  // decoded name-value pairs
};

inline constexpr std::string_view kHttpPageContentType = "text/html; charset=utf-8";

// The page for rules firstIndex..lastIndex (both clipped to the list), lines joined with CR LF.
// Every inserted text (names, log lines, path, parameters, caption) is HTML-escaped.
std::string BuildStatusPage(const THttpPageRequest& request, std::string_view caption,
                            int firstIndex, int lastIndex, const THttpRuleList& rules,
                            std::time_t now);

// Escapes & < > " ' for use in HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

// The basic-authentication test: true when no user name and no password are configured, or when
// the "Authorization" header carries the configured user name (ignoring letter case) and the
// password (exactly). The comparison takes the same time wherever the texts differ.
[[nodiscard]] bool HttpCredentialsAccepted(std::string_view authorizationHeader,
                                           std::string_view username, std::string_view password);

struct THttpServerOptions {
    std::string realm;    // the program base name, shown by browsers when asking for credentials
    std::string caption;  // the footer's program caption
    std::string username;
    std::string password;
    // Bounds that keep slow, idle or greedy clients from holding the page. A request line and
    // its headers must arrive within requestDeadline of the connect or of the previous answer;
    // a connection that neither sends nor receives for idleTimeout is closed; further
    // connections from an address that already holds connectionsPerClient are closed at once.
    std::chrono::milliseconds requestDeadline{10'000};
    std::chrono::seconds idleTimeout{5};
    int connectionsPerClient = 16;
};

// The server: one binding on the given IP and port, each connection served on its own thread,
// at most 99 connections (further ones wait in the listen queue). A connection's request line
// and headers must fit in kHttpConnectionMemory, or it gets an error answer and is closed.
// Start and Stop may be called from any thread; the destructor stops.
class THttpStatusServer {
  public:
    THttpStatusServer(const THttpRuleList& rules, THttpServerOptions options);
    ~THttpStatusServer();
    THttpStatusServer(const THttpStatusServer&) = delete;
    THttpStatusServer& operator=(const THttpStatusServer&) = delete;

    // " Http Server started using IP ..." / " Couldn't start Http Server using IP ..." /
    // " Http Server Start Exception: ..."; empty when already listening (nothing changes).
    [[nodiscard]] std::string Start(std::string_view ip, int port);
    // " Http Server stopped" / " Couldn't stop Http Server" / " Http Server Stop Exception: ...".
    // Waits for requests in progress.
    [[nodiscard]] std::string Stop();
    bool Active() const;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

inline constexpr int kHttpMaxConnections = 99;
inline constexpr std::size_t kHttpConnectionMemory = 32 * 1024;
