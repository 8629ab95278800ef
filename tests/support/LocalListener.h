// Local TCP ports for tests: one held by a listener that never answers, or one left free.
#pragma once

#include <cstdint>

#include "platform/UniqueFd.h"

// A socket listening on 127.0.0.1 that never accepts: its port is taken, and a client that
// connects waits for a word that never comes. Closed when destroyed.
class TLocalListener {
  public:
    TLocalListener();
    std::uint16_t Port() const { return port_; }

  private:
    TUniqueFd fd_;
    std::uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 where nothing listens (bound, then released; free when asked).
std::uint16_t FreeLocalPort();
