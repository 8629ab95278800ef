// The status server on GNU libmicrohttpd: it bounds every connection's memory and idle time.
// Our own gate thread accepts the connections and keeps the counts: beyond 99 a new one
// replaces the connection idle longest (idle ones would otherwise keep real requests out),
// or waits in the listen queue while all are busy (the library's poll mode would accept and
// close them); beyond the cap of one client they are closed at once. The library counts a closed
// connection until it has cleaned it up, a little later; its own limits would refuse connections in
// that gap, so the gate alone decides. The gate also adds the deadline for a whole request, which
// the library lacks: its time-out restarts with every byte, so a client sending a header line every
// few seconds would hold its connection for ever.
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolkit/UnitHttp.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::string_view kUnauthorizedBody = "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>";
constexpr auto kGateInterval = std::chrono::milliseconds(100);
// A connection handed to the library that has not shown up as started within this time is
// taken as lost (it failed inside the library) and no longer counted.
constexpr auto kPendingLimit = std::chrono::seconds(2);
// When all places are taken, a connection waiting this long for a request may be closed to
// admit a new one; a real client sends its request long before.
constexpr auto kIdleBeforeReplaced = std::chrono::seconds(1);
// Only a backstop: the gate keeps the 99; the margin covers connections the library still
// counts after they closed.
constexpr unsigned kLibraryConnectionLimit = 2 * kHttpMaxConnections;

// One TCP connection. fd is our own duplicate of its socket: a shutdown through it can never
// reach a later connection that got the same descriptor number.
struct TConnection {
    int fd = -1;
    std::string client;  // HttpClientKey of the peer
    TClock::time_point readSince;
    bool reading = true;  // waiting for a request line and its headers
    bool cut = false;
    std::string target;  // the current request's target as sent, path and query
};

// A connection accepted by the gate and handed to the library, not yet started there.
struct TPending {
    std::string client;
    TClock::time_point since;
};

TConnection* StateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<TConnection*>(info->socket_context) : nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes (others stay as sent), and "+" as a space in query parts.
std::string DecodeUrl(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plusIsSpace && c == '+' ? ' ' : c;
    }
    return out;
}

// The page request from the target as sent: decoded path, query text as sent, and the decoded
// pairs in their order (the first "id" counts).
THttpPageRequest PageRequest(std::string_view target) {
    THttpPageRequest page;
    const auto question = target.find('?');
    page.path = DecodeUrl(target.substr(0, question), false);
    if (question == std::string_view::npos)
        return page;
    page.params = std::string(target.substr(question + 1));
    std::string_view rest = page.params;
    while (!rest.empty()) {
        const auto ampersand = rest.find('&');
        const std::string_view pair = rest.substr(0, ampersand);
        rest = ampersand == std::string_view::npos ? "" : rest.substr(ampersand + 1);
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        page.paramList.emplace_back(DecodeUrl(pair.substr(0, equals), true),
                                    DecodeUrl(value, true));
    }
    return page;
}

MHD_Result Queue(MHD_Connection* connection, unsigned status, std::string_view body,
                 const std::string& contentType, const char* header = nullptr,
                 const std::string& headerValue = {}) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
    if (header)
        MHD_add_response_header(response, header, headerValue.c_str());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

// A non-blocking socket listening on IP and port; -1 when the IP names no local address or the
// port is taken. Only SO_REUSEADDR: with SO_REUSEPORT a second program could share the port.
int OpenListener(const std::string& ip, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (ip.empty() || getaddrinfo(ip.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    if (fd >= 0 &&
        (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
         bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0)) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

std::string HttpClientKey(const sockaddr* address) {
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        const auto& in = *reinterpret_cast<const sockaddr_in*>(address);
        return std::string(reinterpret_cast<const char*>(&in.sin_addr), sizeof in.sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto& in6 = *reinterpret_cast<const sockaddr_in6*>(address);
        const char* bytes = reinterpret_cast<const char*>(&in6.sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
            return std::string(bytes + 12, 4);
        // The network part only: one machine may use any address of its /64. Eight bytes
        // never equal a four-byte IPv4 key.
        return std::string(bytes, 8);
    }
    return {};
}

struct THttpStatusServer::TImpl {
    const THttpRuleList& rules;
    THttpServerOptions options;
    mutable std::mutex mutex;  // guards daemon, listener and gate (Start and Stop)
    MHD_Daemon* daemon = nullptr;
    int listener = -1;
    int wake = -1;  // an eventfd that ends the gate's wait for connections
    std::thread gate;

    std::mutex connectionsMutex;  // guards the fields below and every TConnection's timing
    std::unordered_set<TConnection*> connections;
    std::vector<TPending> pending;
    std::condition_variable gateWake;
    bool gateStop = false;

    TImpl(const THttpRuleList& ruleList, THttpServerOptions serverOptions)
        : rules(ruleList), options(std::move(serverOptions)) {}

    // The library's callbacks run on its threads and must not throw into it.

    static void Notify(void* cls, MHD_Connection* connection, void** socketContext,
                       MHD_ConnectionNotificationCode code) {
        auto* impl = static_cast<TImpl*>(cls);
        std::lock_guard lock(impl->connectionsMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            try {
                auto state = std::make_unique<TConnection>();
                state->readSince = TClock::now();
                if (const MHD_ConnectionInfo* info =
                        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                    state->fd = fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0);
                if (const MHD_ConnectionInfo* info =
                        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                    state->client = HttpClientKey(info->client_addr);
                impl->connections.insert(state.get());
                impl->DropPendingLocked(state->client);
                *socketContext = state.release();
            } catch (const std::exception&) {
                *socketContext = nullptr;  // no deadline for it; the idle time-out still holds
            }
            return;
        }
        auto* state = static_cast<TConnection*>(*socketContext);
        if (!state)
            return;
        impl->connections.erase(state);
        if (state->fd >= 0)
            close(state->fd);
        delete state;
        *socketContext = nullptr;
        impl->gateWake.notify_all();
    }

    // Called with the request line, before the headers: the target as sent.
    static void* TargetSeen(void*, const char* uri, MHD_Connection* connection) {
        if (TConnection* state = StateOf(connection)) {
            try {
                state->target = uri;
            } catch (const std::exception&) {
                state->target.clear();
            }
        }
        return nullptr;
    }

    // The request is answered; the next one on the connection has its own deadline.
    static void Completed(void* cls, MHD_Connection* connection, void**,
                          MHD_RequestTerminationCode) {
        auto* impl = static_cast<TImpl*>(cls);
        if (TConnection* state = StateOf(connection)) {
            std::lock_guard lock(impl->connectionsMutex);
            state->reading = true;
            state->readSince = TClock::now();
        }
    }

    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, size_t*, void**) {
        auto* impl = static_cast<TImpl*>(cls);
        TConnection* state = StateOf(connection);
        if (state) {
            std::lock_guard lock(impl->connectionsMutex);
            state->reading = false;
        }
        try {
            return impl->Serve(connection,
                               state && !state->target.empty() ? state->target : std::string(url),
                               method);
        } catch (const std::exception&) {
            return MHD_NO;  // closes the connection
        }
    }

    MHD_Result Serve(MHD_Connection* connection, const std::string& target,
                     std::string_view method) const {
        if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
            return Queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "", "text/html",
                         MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        const char* authorization =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        if (!HttpCredentialsAccepted(authorization ? authorization : "", options.username,
                                     options.password))
            return Queue(connection, MHD_HTTP_UNAUTHORIZED, kUnauthorizedBody, "text/html",
                         MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Basic realm=\"" + options.realm + "\"");
        const THttpPageRequest request = PageRequest(target);
        if (request.path == "/metrics")
            return Queue(connection, MHD_HTTP_OK, BuildMetricsPage(rules),
                         std::string(kHttpMetricsContentType));
        if (request.path == "/health") {
            const THttpHealth health = rules.Health();
            return Queue(connection, health.Ok ? MHD_HTTP_OK : MHD_HTTP_SERVICE_UNAVAILABLE,
                         BuildHealthBody(rules, health), std::string(kHttpHealthContentType));
        }
        const std::string page = BuildStatusPage(request, options.caption, 0, rules.RuleCount() - 1,
                                                 rules, std::time(nullptr));
        return Queue(connection, MHD_HTTP_OK, page, std::string(kHttpPageContentType));
    }

    void DropPendingLocked(const std::string& client) {
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [&](const TPending& p) { return p.client == client; });
        if (found != pending.end())
            pending.erase(found);
    }

    // Connections open or on their way into the library, of all clients and of this one;
    // forgets pending ones that got lost. Cut connections are on their way out: not counted.
    std::pair<int, int> OpenConnectionsLocked(const std::string& client) {
        const auto lost = TClock::now() - kPendingLimit;
        std::erase_if(pending, [&](const TPending& p) { return p.since < lost; });
        int open = 0;
        int ofClient = 0;
        for (const TConnection* state : connections) {
            if (state->cut)
                continue;
            ++open;
            ofClient += state->client == client;
        }
        for (const TPending& p : pending)
            ofClient += p.client == client;
        return {open + static_cast<int>(pending.size()), ofClient};
    }

    // The connection that has waited longest for a request, at least kIdleBeforeReplaced;
    // null when there is none (a client that has just connected is still sending).
    TConnection* IdlestLocked() const {
        const auto idleSince = TClock::now() - kIdleBeforeReplaced;
        TConnection* idlest = nullptr;
        for (TConnection* state : connections)
            if (state->reading && !state->cut && state->fd >= 0 && state->readSince <= idleSince &&
                (!idlest || state->readSince < idlest->readSince))
                idlest = state;
        return idlest;
    }

    // Ends a connection: the library then sees the socket closed and ends it itself.
    static void CutLocked(TConnection& state) {
        shutdown(state.fd, SHUT_RDWR);
        state.cut = true;
    }

    // Cuts every connection whose request has not fully arrived within the deadline.
    void CutLateRequestsLocked() {
        const auto now = TClock::now();
        for (TConnection* state : connections)
            if (state->reading && !state->cut && state->fd >= 0 &&
                now - state->readSince > options.requestDeadline)
                CutLocked(*state);
    }

    // Accepts while fewer than 99 connections are open; when all are taken, a new connection
    // replaces the one that has waited longest for a request, and while every one is busy
    // they wait in the listen queue. Cuts late requests on the way.
    void Gate() {
        auto lastCut = TClock::now();
        for (;;) {
            {
                std::unique_lock lock(connectionsMutex);
                if (gateStop)
                    return;
                if (TClock::now() - lastCut >= kGateInterval) {
                    CutLateRequestsLocked();
                    lastCut = TClock::now();
                }
                // Cut connections still hold a place in the library until it ends them.
                const bool libraryFull =
                    connections.size() + pending.size() + 1 >= kLibraryConnectionLimit;
                if (libraryFull ||
                    (OpenConnectionsLocked({}).first >= kHttpMaxConnections && !IdlestLocked())) {
                    gateWake.wait_for(lock, kGateInterval);
                    continue;
                }
            }
            pollfd entries[] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(entries, 2, static_cast<int>(kGateInterval.count())) <= 0 ||
                !(entries[0].revents & POLLIN))
                continue;
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd =
                accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors: give the open connections time to end.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(kGateInterval);
                continue;
            }
            const std::string client = HttpClientKey(reinterpret_cast<sockaddr*>(&address));
            {
                std::lock_guard lock(connectionsMutex);
                const int cap = options.connectionsPerClient;
                const auto [open, ofClient] = OpenConnectionsLocked(client);
                if (cap > 0 && ofClient >= cap) {
                    close(fd);
                    continue;
                }
                if (open >= kHttpMaxConnections) {
                    TConnection* idlest = IdlestLocked();
                    if (!idlest) {  // all became busy since the look above
                        close(fd);
                        continue;
                    }
                    CutLocked(*idlest);
                }
                pending.push_back({client, TClock::now()});
            }
            // Closes the socket itself when it refuses it (out of memory).
            if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&address), length) !=
                MHD_YES) {
                std::lock_guard lock(connectionsMutex);
                DropPendingLocked(client);
            }
        }
    }

    void StopLocked() {
        if (gate.joinable()) {
            {
                std::lock_guard lock(connectionsMutex);
                gateStop = true;
            }
            gateWake.notify_all();
            (void)eventfd_write(wake, 1);
            gate.join();
        }
        if (wake >= 0) {
            close(wake);
            wake = -1;
        }
        if (daemon) {
            MHD_stop_daemon(daemon);  // waits for the connection threads
            daemon = nullptr;
        }
        if (listener >= 0) {
            close(listener);
            listener = -1;
        }
        std::lock_guard lock(connectionsMutex);
        pending.clear();
    }
};

THttpStatusServer::THttpStatusServer(const THttpRuleList& rules, THttpServerOptions options)
    : impl_(std::make_unique<TImpl>(rules, std::move(options))) {}

THttpStatusServer::~THttpStatusServer() {
    std::lock_guard lock(impl_->mutex);
    impl_->StopLocked();
}

bool THttpStatusServer::Active() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->daemon != nullptr;
}

std::string THttpStatusServer::Start(std::string_view ip, int port) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->daemon)
        return "";
    const std::string ipText(ip);
    const std::string failed =
        " Couldn't start Http Server using IP " + ipText + " port " + std::to_string(port);
    try {
        if (port < 1 || port > 65535)
            return failed;
        TImpl* impl = impl_.get();
        impl->listener = OpenListener(ipText, port);
        if (impl->listener < 0)
            return failed;
        const THttpServerOptions& options = impl->options;
        // Thread per connection: a page being built never holds up another connection.
        impl->daemon = MHD_start_daemon(
            MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                MHD_USE_ITC | MHD_USE_NO_LISTEN_SOCKET,
            0, nullptr, nullptr, &TImpl::Answer, impl, MHD_OPTION_CONNECTION_LIMIT,
            kLibraryConnectionLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kHttpConnectionMemory,
            MHD_OPTION_CONNECTION_TIMEOUT,
            static_cast<unsigned>(std::max<long long>(options.idleTimeout.count(), 0)),
            MHD_OPTION_NOTIFY_CONNECTION, &TImpl::Notify, impl, MHD_OPTION_URI_LOG_CALLBACK,
            &TImpl::TargetSeen, impl, MHD_OPTION_NOTIFY_COMPLETED, &TImpl::Completed, impl,
            MHD_OPTION_END);
        if (!impl->daemon) {
            impl->StopLocked();
            return failed;
        }
        impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (impl->wake < 0) {
            impl->StopLocked();
            return failed;
        }
        {
            std::lock_guard connectionsLock(impl->connectionsMutex);
            impl->gateStop = false;
        }
        impl->gate = std::thread([impl] { impl->Gate(); });
        return " Http Server started using IP " + ipText + " and port " + std::to_string(port);
    } catch (const std::exception& error) {
        impl_->StopLocked();
        return std::string(" Http Server Start Exception: ") + error.what();
    }
}

std::string THttpStatusServer::Stop() {
    std::lock_guard lock(impl_->mutex);
    try {
        impl_->StopLocked();
        return " Http Server stopped";
    } catch (const std::exception& error) {
        return std::string(" Http Server Stop Exception: ") + error.what();
    }
}
