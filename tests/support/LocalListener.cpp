#include "support/LocalListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Binds fd to 127.0.0.1 and a port the system picks; that port, or 0.
std::uint16_t BindAnyLocalPort(int fd) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

}  // namespace

TLocalListener::TLocalListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    port_ = BindAnyLocalPort(fd_.Get());
    // A backlog of 4 lets a few clients finish their connect although nothing ever accepts.
    if (port_ == 0 || ::listen(fd_.Get(), 4) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
}

std::uint16_t FreeLocalPort() {
    const TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return BindAnyLocalPort(fd.Get());
}
