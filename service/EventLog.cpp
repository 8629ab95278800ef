/*
 * Builds one syslog line with a priority, a local timestamp, the service name and the process id,
 * and sends it as a single datagram to a Unix socket. The send never waits, and every exception is
 * caught, so the noexcept function cannot end the process.
 */
#include "service/EventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/UniqueFd.h"
#include "service/SystemdUnit.h"

namespace {
// Syslog priority is facility times eight plus severity: 3 * 8 + 6 = 30, written as "<30>".
constexpr int kDaemonInfo = (3 << 3) | 6;  // LOG_DAEMON | LOG_INFO
}

void WriteEventLog(std::string_view text) noexcept {
    try {
        const char* configured = std::getenv("DROVIX2_SYSLOG_SOCKET");
        const std::string socketPath =
            configured != nullptr && *configured != '\0' ? configured : "/dev/log";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path and its terminating zero must fit in sun_path; a longer path drops the line.
        if (socketPath.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

        // RFC 3164 form, as syslog(3) writes it: "<pri>Mmm dd hh:mm:ss tag[pid]: text".
        char stamp[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // %e pads a one-digit day with a space, as in "Mar  5 09:04:01".
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        const std::string message = "<" + std::to_string(kDaemonInfo) + ">" + stamp + " " +
                                    std::string(kServiceName) + "[" +
                                    std::to_string(getpid()) + "]: " + std::string(text);

        // A new socket per line; MSG_DONTWAIT drops the line rather than block when the receiver's
        // buffer is full.
        const TUniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!fd) return;
        (void)sendto(fd.Get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } catch (...) {
        // The event log is best effort; the trace and the application log hold the same line.
    }
}
