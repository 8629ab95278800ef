/*
 * An in-process FTP server for tests. A background thread accepts control connections one at a
 * time on a loopback port and serves each until QUIT, disconnect or stop. Files live in a
 * name-keyed map guarded by mutex_ and shared with the test thread, which seeds and inspects it
 * through PutFile, File, Commands and Received. Each command line is recorded and then dispatched
 * by Handle to an inline reply, Retrieve or Store, and those get their data socket from OpenData
 * after PASV/EPSV or PORT/EPRT. Scenario switches bend the replies. Every wait polls in short
 * slices, so setting stop_ ends the thread soon.
 */
#include "support/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Poll slice: each loop rechecks stop_ at least this often, so the destructor's join does not hang
// on a silent peer.
constexpr int kSliceMs = 100;
constexpr auto kPeerWait = std::chrono::seconds(10);  // bound of every wait on the client

// Thrown by TSession::Reply when a reply cannot be sent; RunSession catches it and drops the
// session from any depth.
struct TSessionEnd {};

std::string Upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// UTC as YYYYMMDDHHMMSS, the form used by MDTM and MLSD's modify fact; for example, time 0 gives
// "19700101000000".
std::string FtpTime(std::time_t moment) {
    std::tm parts{};
    gmtime_r(&moment, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

// Uppercase hex of the SHA-1 digest, two characters per byte, so 40 characters in all.
std::string Sha1Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    static const char* kHex = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

sockaddr_in LoopbackAddress(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Waits for events on fd in short slices; false on stop or when the bound passed.
bool WaitFor(int fd, short events, const std::atomic<bool>& stop) {
    // The 10 s bound covers the whole wait, not each slice.
    const auto end = std::chrono::steady_clock::now() + kPeerWait;
    while (!stop && std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, events, 0};
        if (::poll(&entry, 1, kSliceMs) > 0)
            return true;
    }
    return false;
}

// Each send is non-blocking after a POLLOUT wait, and a partial send just trims the view.
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool SendAll(int fd, std::string_view bytes, const std::atomic<bool>& stop) {
    while (!bytes.empty()) {
        if (!WaitFor(fd, POLLOUT, stop))
            return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

// Per-connection state. PassiveListener comes from PASV/EPSV and is cleared by PORT/EPRT or after
// one accept. Restart is consumed by the next RETR, RenameFrom waits for RNTO, and Folder is only
// echoed by PWD.
struct TScriptedFtpServer::TSession {
    int Control = -1;
    std::string Input;
    TUniqueFd PassiveListener;
    std::string ActiveHost;
    std::uint16_t ActivePort = 0;
    std::int64_t Restart = 0;
    std::string RenameFrom;
    std::string Folder = "/";

    void Reply(const std::string& text, const std::atomic<bool>& stop) {
        if (!SendAll(Control, text + "\r\n", stop))
            throw TSessionEnd{};
    }
};

// If bind or listen fails, port_ stays 0. The thread starts last, once the listener and port_ are
// ready.
TScriptedFtpServer::TScriptedFtpServer(TScriptedFtpScenario scenario)
    : scenario_(std::move(scenario)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = LoopbackAddress("127.0.0.1", 0);
    if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_.Get(), 4) == 0)
        port_ = LocalPort(listener_.Get());
    thread_ = std::thread([this] { Serve(); });
}

// Serve notices stop_ within a poll slice, and so do the session waits.
TScriptedFtpServer::~TScriptedFtpServer() {
    stop_ = true;
    thread_.join();
}

TFtpSettings TScriptedFtpServer::ClientSettings() const {
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port_;
    settings.User = "test";
    settings.Password = "secret";
    settings.ConnectTimeoutMs = 3000;
    settings.ReadTimeoutMs = 3000;
    settings.TransferTimeoutMs = 0;
    settings.Passive = true;
    settings.SyncDownloads = false;
    return settings;
}

// A modTime of 0 stamps the file one hour before now.
void TScriptedFtpServer::PutFile(const std::string& name, std::string content,
                                 std::time_t modTime) {
    std::lock_guard lock(mutex_);
    files_[name] = {std::move(content), modTime ? modTime : std::time(nullptr) - 3600};
}

std::optional<std::string> TScriptedFtpServer::File(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(name);
    if (found == files_.end())
        return std::nullopt;
    return found->second.Content;
}

std::vector<std::string> TScriptedFtpServer::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

// Prefix match on each line as received, CR removed and case kept; for example, "REST" matches
// "REST 100".
bool TScriptedFtpServer::Received(const std::string& commandStart) const {
    std::lock_guard lock(mutex_);
    return std::any_of(commands_.begin(), commands_.end(), [&](const std::string& command) {
        return command.starts_with(commandStart);
    });
}

// Sessions run one after another on this thread, so a second client waits in the backlog until the
// first session ends.
void TScriptedFtpServer::Serve() {
    while (!stop_) {
        pollfd entry{listener_.Get(), POLLIN, 0};
        if (::poll(&entry, 1, kSliceMs) <= 0)
            continue;
        TUniqueFd control(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!control)
            continue;
        ++sessions_;
        RunSession(control.Get());
    }
}

// Waits without the 10 s bound until the client sends something, and reads nothing, so the pending
// command (such as ABOR) is handled next by the session loop.
void TScriptedFtpServer::WaitForClient(int control) const {
    while (!stop_) {
        pollfd entry{control, POLLIN, 0};
        if (::poll(&entry, 1, kSliceMs) > 0)
            return;
    }
}

void TScriptedFtpServer::RunSession(int control) {
    TSession session;
    session.Control = control;
    try {
        // Each line is 82 bytes ("220-", 76 x, CRLF), and the block grows to 800 lines (65600
        // bytes). Whole blocks are sent until GreetingBytes is reached, so 100000 gives 131200
        // bytes before the final "220 " line ends the multi-line reply.
        if (scenario_.GreetingBytes > 0) {
            const std::string line = "220-" + std::string(76, 'x') + "\r\n";
            std::string block;
            while (block.size() < 65536)
                block += line;
            for (std::size_t sent = 0; sent < scenario_.GreetingBytes; sent += block.size())
                if (!SendAll(control, block, stop_))
                    return;
        }
        session.Reply("220 Scripted server ready", stop_);
        char buffer[4096];
        while (!stop_) {
            // Complete lines already buffered are handled before reading again, because one recv
            // can carry several commands.
            auto end = session.Input.find('\n');
            if (end != std::string::npos) {
                std::string line = session.Input.substr(0, end);
                session.Input.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(line);
                }
                // Runs on the server thread after the line is recorded and before any reply.
                if (scenario_.BeforeReply)
                    scenario_.BeforeReply(line);
                // Handle returns false only for QUIT.
                if (!Handle(session, line))
                    return;
                continue;
            }
            if (!WaitFor(control, POLLIN, stop_))
                return;
            const ssize_t count = ::recv(control, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            session.Input.append(buffer, static_cast<std::size_t>(count));
        }
    } catch (const TSessionEnd&) {
    }
}

// Passive mode wins if a listener exists. It is single-use: it is reset after one accept, so each
// transfer needs a new PASV/EPSV. The active target stays set, and each transfer connects afresh.
bool TScriptedFtpServer::OpenData(TSession& session, TUniqueFd& data) {
    if (session.PassiveListener) {
        if (!WaitFor(session.PassiveListener.Get(), POLLIN, stop_))
            return false;
        data.Reset(::accept4(session.PassiveListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        session.PassiveListener.Reset();
        return static_cast<bool>(data);
    }
    if (session.ActivePort == 0)
        return false;
    data.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The receive buffer is shrunk before connect, so the client's upload fills it quickly.
    if (scenario_.StallStore) {
        const int small = 4096;
        setsockopt(data.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // Binds the source address, so the client sees the data connection come from another loopback
    // address.
    if (!scenario_.ActiveFrom.empty()) {
        const sockaddr_in local = LoopbackAddress(scenario_.ActiveFrom, 0);
        if (::bind(data.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return false;
    }
    const sockaddr_in peer = LoopbackAddress(session.ActiveHost, session.ActivePort);
    return ::connect(data.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

void TScriptedFtpServer::Retrieve(TSession& session, const std::string& name) {
    // The content is copied under the lock, so the send below runs without holding mutex_.
    std::string content;
    {
        std::lock_guard lock(mutex_);
        auto found = files_.find(name);
        if (found == files_.end()) {
            session.Reply("550 " + name + ": No such file", stop_);
            return;
        }
        content = found->second.Content;
    }
    const auto size = static_cast<std::int64_t>(content.size());
    // The restart offset is consumed and clamped to the size: REST 500 on a 300-byte file sends
    // nothing and still reports 226.
    const std::int64_t restart = std::min(std::exchange(session.Restart, 0), size);
    std::string start = "150 Opening BINARY mode data connection for " + name;
    // AnnouncedSize lets the "(N bytes)" note differ from the real size.
    if (scenario_.AnnounceSize)
        start += " (" +
                 std::to_string(scenario_.AnnouncedSize >= 0 ? scenario_.AnnouncedSize : size) +
                 " bytes)";
    session.Reply(start, stop_);
    TUniqueFd data;
    if (!OpenData(session, data)) {
        session.Reply("425 Cannot open data connection", stop_);
        return;
    }
    // The data connection is opened but nothing is sent and no final reply is given; the data
    // socket closes on return.
    if (scenario_.StallRetr) {
        WaitForClient(session.Control);
        return;  // the client's ABOR gets its answer as the next command
    }
    std::string_view bytes(content);
    bytes.remove_prefix(static_cast<std::size_t>(restart));
    // Caps what is sent after the restart offset: a 1000-byte file with REST 200 and RetrSendBytes
    // 100 sends bytes 200 to 299.
    if (scenario_.RetrSendBytes >= 0)
        bytes = bytes.substr(0, static_cast<std::size_t>(scenario_.RetrSendBytes));
    const bool sent = SendAll(data.Get(), bytes, stop_);
    // The data socket is closed before AfterRetr and the final reply, so the client sees end of
    // data first.
    data.Reset();
    if (scenario_.AfterRetr)
        scenario_.AfterRetr(name);
    session.Reply(sent ? "226 Transfer complete" : "426 Transfer aborted", stop_);
}

// Reads until the client closes the data connection. Ten seconds without data gives 426 and
// nothing is stored. APPE on an unknown name creates the file, and the session folder is ignored.
void TScriptedFtpServer::Store(TSession& session, const std::string& name, bool append) {
    session.Reply("150 Ok to send data", stop_);
    TUniqueFd data;
    if (!OpenData(session, data)) {
        session.Reply("425 Cannot open data connection", stop_);
        return;
    }
    if (scenario_.StallStore) {
        WaitForClient(session.Control);
        return;
    }
    std::string received;
    char buffer[65536];
    for (;;) {
        if (!WaitFor(data.Get(), POLLIN, stop_)) {
            session.Reply("426 Transfer aborted", stop_);
            return;
        }
        const ssize_t count = ::recv(data.Get(), buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    if (scenario_.CorruptStore && !received.empty())
        received.back() ^= 0x55;
    {
        std::lock_guard lock(mutex_);
        TFile& file = files_[name];
        if (append)
            file.Content += received;
        else
            file.Content = received;
        file.ModTime = std::time(nullptr);
    }
    session.Reply("226 Transfer complete", stop_);
}

bool TScriptedFtpServer::Handle(TSession& session, const std::string& line) {
    // The verb is uppercased and the argument is everything after the first space: "retr a b.txt"
    // gives RETR and "a b.txt".
    const auto blank = line.find(' ');
    const std::string verb = Upper(line.substr(0, blank));
    const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
    const auto reply = [&](const std::string& text) { session.Reply(text, stop_); };
    // Returns a copy taken under the lock, so later use needs no locking.
    const auto find = [&](const std::string& name) -> std::optional<TFile> {
        std::lock_guard lock(mutex_);
        auto found = files_.find(name);
        if (found == files_.end())
            return std::nullopt;
        return found->second;
    };

    if (verb == "USER")
        reply("331 Password required");
    else if (verb == "PASS")
        reply("230 Logged in");
    else if (verb == "FEAT") {
        // MLST and REST STREAM are always offered; SIZE, MDTM and XSHA1 only when the scenario
        // asks.
        std::string features = "211-Features:\r\n MLST type*;size*;modify*;\r\n REST STREAM\r\n";
        if (scenario_.OfferSize)
            features += " SIZE\r\n";
        if (scenario_.OfferMdtm)
            features += " MDTM\r\n";
        if (scenario_.OfferXsha1)
            features += " XSHA1\r\n";
        reply(features + "211 End");
    } else if (verb == "TYPE" || verb == "OPTS" || verb == "NOOP" || verb == "MODE" ||
               verb == "STRU")
        reply("200 Ok");
    else if (verb == "SYST")
        reply("215 UNIX Type: L8");
    else if (verb == "PWD")
        reply("257 \"" + session.Folder + "\" is the current directory");
    else if (verb == "CWD") {
        // The path is normalised as text only: "a/b/" becomes "/a/b" and "/" stays "/". Existence
        // and ".." are not checked.
        session.Folder = argument.starts_with("/") ? argument : "/" + argument;
        while (session.Folder.size() > 1 && session.Folder.back() == '/')
            session.Folder.pop_back();
        reply("250 Directory changed");
    } else if (verb == "MKD")
        reply("257 \"" + argument + "\" created");
    else if (verb == "PASV" || verb == "EPSV") {
        // A new listener replaces any earlier one, and PASV always advertises 127.0.0.1.
        session.PassiveListener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (scenario_.StallStore) {
            const int small = 4096;
            setsockopt(session.PassiveListener.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        const sockaddr_in address = LoopbackAddress("127.0.0.1", 0);
        ::bind(session.PassiveListener.Get(), reinterpret_cast<const sockaddr*>(&address),
               sizeof address);
        ::listen(session.PassiveListener.Get(), 1);
        // PASV splits the port into two bytes: 50000 gives 195,80 (195*256 + 80).
        const std::uint16_t port = LocalPort(session.PassiveListener.Get());
        if (verb == "EPSV")
            reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        else
            reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ")");
    } else if (verb == "PORT") {
        int n[6] = {};
        if (std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                        &n[5]) != 6) {
            reply("501 Bad PORT");
        } else {
            session.PassiveListener.Reset();
            session.ActiveHost = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                                 std::to_string(n[2]) + "." + std::to_string(n[3]);
            session.ActivePort = static_cast<std::uint16_t>(n[4] * 256 + n[5]);
            reply("200 PORT command successful");
        }
    } else if (verb == "EPRT") {
        // |1|127.0.0.1|port|
        const char delimiter = argument.empty() ? '|' : argument[0];
        std::vector<std::string> parts;
        std::size_t start = 1;
        for (auto end = argument.find(delimiter, start); end != std::string::npos;
             start = end + 1, end = argument.find(delimiter, start))
            parts.push_back(argument.substr(start, end - start));
        if (parts.size() != 3 || parts[0] != "1") {
            reply("522 Use (1)");
        } else {
            session.PassiveListener.Reset();
            session.ActiveHost = parts[1];
            session.ActivePort = static_cast<std::uint16_t>(std::atoi(parts[2].c_str()));
            reply("200 EPRT command successful");
        }
    } else if (verb == "REST") {
        // A non-numeric argument gives 0, which restarts from the beginning.
        session.Restart = std::atoll(argument.c_str());
        reply("350 Restarting at " + std::to_string(session.Restart));
    } else if (verb == "SIZE") {
        auto file = find(argument);
        if (!file)
            reply("550 " + argument + ": No such file");
        else
            reply("213 " + std::to_string(scenario_.SizeReply >= 0
                                              ? scenario_.SizeReply
                                              : static_cast<std::int64_t>(file->Content.size())));
    } else if (verb == "MDTM") {
        auto file = find(argument);
        reply(file ? "213 " + FtpTime(file->ModTime) : "550 " + argument + ": No such file");
    } else if (verb == "XSHA1" && scenario_.OfferXsha1) {
        // "name" [start end]
        std::string name = argument, range;
        // A quoted name may be followed by "start end", with end exclusive. An unquoted argument
        // is all name and means the whole file.
        if (argument.starts_with("\"")) {
            const auto close = argument.find('"', 1);
            name = argument.substr(1, close - 1);
            range = close + 1 < argument.size() ? argument.substr(close + 1) : "";
        }
        auto file = find(name);
        long long first = 0, last = -1;
        if (!file) {
            reply("550 " + name + ": No such file");
        } else {
            const auto size = static_cast<long long>(file->Content.size());
            // With no range, the whole file is hashed. For an empty file this gives 0 and 0, which
            // the check below answers with 501.
            if (std::sscanf(range.c_str(), "%lld %lld", &first, &last) != 2) {
                first = 0;
                last = size;
            }
            // "10 20" hashes bytes 10 to 19; an end past the size or not above the start is
            // refused.
            if (first < 0 || last > size || last <= first)
                reply("501 Bad range");
            else
                reply("250 " + Sha1Hex(std::string_view(file->Content)
                                           .substr(static_cast<std::size_t>(first),
                                                   static_cast<std::size_t>(last - first))));
        }
    } else if (verb == "RETR")
        Retrieve(session, argument);
    else if (verb == "STOR" || verb == "APPE")
        Store(session, argument, verb == "APPE");
    else if (verb == "MLSD") {
        reply("150 Here comes the listing");
        TUniqueFd data;
        if (!OpenData(session, data)) {
            reply("425 Cannot open data connection");
            // A failed data connection still keeps the session open.
            return true;
        }
        std::string listing;
        {
            std::lock_guard lock(mutex_);
            // Every stored file is listed, whatever the argument or current folder.
            for (const auto& [name, file] : files_)
                listing += "type=file;size=" + std::to_string(file.Content.size()) +
                           ";modify=" + FtpTime(file.ModTime) + "; " + name + "\r\n";
        }
        const bool sent = SendAll(data.Get(), listing, stop_);
        data.Reset();
        reply(sent ? "226 Listing sent" : "426 Listing aborted");
    } else if (verb == "DELE") {
        bool erased = false;
        {
            std::lock_guard lock(mutex_);
            erased = files_.erase(argument) > 0;
        }
        reply(erased ? "250 Deleted" : "550 " + argument + ": No such file");
    } else if (verb == "RNFR") {
        // The source is remembered even when missing, so a following RNTO answers 550.
        session.RenameFrom = argument;
        reply(find(argument) ? "350 Ready for RNTO" : "550 No such file");
    } else if (verb == "RNTO") {
        bool renamed = false;
        {
            std::lock_guard lock(mutex_);
            // An existing target is overwritten. RenameFrom is kept, so a repeated RNTO fails
            // because the source is gone.
            auto found = files_.find(session.RenameFrom);
            if (found != files_.end()) {
                TFile file = std::move(found->second);
                files_.erase(found);
                files_[argument] = std::move(file);
                renamed = true;
            }
        }
        reply(renamed ? "250 Renamed" : "550 Rename failed");
    } else if (verb == "ABOR")
        reply("226 Abort successful");
    else if (verb == "QUIT") {
        reply("221 Goodbye");
        // Ending the loop makes Serve close the control connection and wait for the next client.
        return false;
    } else
        reply("502 Command not implemented");
    return true;
}
