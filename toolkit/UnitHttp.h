// The HTTP status server: a read-only page with the rule menu and one rule's run-time log.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TThreadStringList;

// Upper bounds in seconds of the pass duration histogram's buckets ("+Inf" follows).
inline constexpr std::array<double, 10> kPassDurationBuckets = {0.1, 0.5, 1,   5,   10,
                                                                30,  60,  300, 900, 3600};

// What a rule has done since the process started, for /metrics.
struct THttpRuleMetrics {
    std::uint64_t Delivered = 0;
    std::uint64_t Failed = 0;
    std::uint64_t Skipped = 0;
    std::uint64_t BytesDelivered = 0;
    std::uint64_t FtpConnectionErrors = 0;
    // Passes per bucket of kPassDurationBuckets, each counted once in the first bucket it fits
    // (not cumulative); Passes counts those longer than the last bound too.
    std::array<std::uint64_t, kPassDurationBuckets.size()> PassesWithin{};
    std::uint64_t Passes = 0;
    double PassSeconds = 0;
    std::time_t LastPassEnded = 0;  // 0 before the first pass
};

// The answer of /health: healthy, or the reason why not.
struct THttpHealth {
    bool Ok = true;
    std::string Reason;
};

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
    // The rule's counts; zeros where the host keeps none.
    virtual THttpRuleMetrics Metrics(int /*index*/) const { return {}; }
    // Whether the host's cycle still ticks.
    virtual THttpHealth Health() const { return {}; }
};

// The parts of a request the page uses.
struct THttpPageRequest {
    std::string path;    // decoded path, "/log" for a log page
    std::string params;  // the query text as sent, "id=2"
    std::vector<std::pair<std::string, std::string>> paramList;  // decoded name-value pairs
};

inline constexpr std::string_view kHttpPageContentType = "text/html; charset=utf-8";
inline constexpr std::string_view kHttpMetricsContentType =
    "text/plain; version=0.0.4; charset=utf-8";
inline constexpr std::string_view kHttpHealthContentType = "application/json";

// The page for rules firstIndex..lastIndex (both clipped to the list), lines joined with CR LF.
// Every inserted text (names, log lines, path, parameters, caption) is HTML-escaped, and the
// page is valid UTF-8 (ValidUtf8).
std::string BuildStatusPage(const THttpPageRequest& request, std::string_view caption,
                            int firstIndex, int lastIndex, const THttpRuleList& rules,
                            std::time_t now);

// Every rule's counters in the Prometheus text format 0.0.4 (for GET /metrics), one family
// after the other, each with its "# HELP" and "# TYPE" lines. Rules are labelled by number
// (index + 1) and display name (the part before the first ";").
std::string BuildMetricsPage(const THttpRuleList& rules);

// The body of GET /health: {"status":"ok","rules":N,"running":M}, or with "status":"error" and
// the "reason" when the health is not Ok (answered with 503).
std::string BuildHealthBody(const THttpRuleList& rules, const THttpHealth& health);

// Escapes & < > " ' for use in HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8 sequence (overlong forms,
// surrogates and values beyond U+10FFFF included) replaced by U+FFFD: names on disk may be any
// bytes, the answers promise UTF-8.
std::string ValidUtf8(std::string_view text);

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

// The server: one binding on the given IP and port, each connection served on its own thread.
// "/metrics" answers BuildMetricsPage, "/health" BuildHealthBody, every other path the status
// page; all of them ask for the same credentials. At most 99 connections: when all are taken
// and another one waits, the connection that has waited longest for a request (since its
// connect or its last answer, a second at least) is closed to admit it; one being answered
// is never closed, and while none qualifies new connections wait in the listen queue.
// A connection's request line and headers must fit in kHttpConnectionMemory, or it gets an
// error answer and is closed. Clients count per address, IPv6 ones per /64 network (one
// machine commonly holds a whole /64). Start and Stop may be called from any thread; the
// destructor stops.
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

// The key clients are counted by: the IPv4 address (also when mapped into IPv6), or the /64
// network of an IPv6 address; empty for other families.
struct sockaddr;
std::string HttpClientKey(const sockaddr* address);

inline constexpr int kHttpMaxConnections = 99;
inline constexpr std::size_t kHttpConnectionMemory = 32 * 1024;
