// Connection attempts to an FTP server that cannot be reached: one rule-log line when the
// outage starts and one when it ends, and attempts spaced out in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/FtpClient.h"

// The longest wait between two attempts while a server stays unreachable.
inline constexpr std::chrono::seconds kFtpBackOffLimit{300};

// Per rule (each worker has one) and per location. After the first failed attempt the next
// pass tries again; each further failure doubles the number of passes skipped before the
// next attempt (1, 2, 4, 8 ... passes between attempts) until kFtpBackOffLimit has gone by
// since the last attempt, which then always allows one. Within one pass a location that
// failed is not tried again. Used by the rule's own thread only.
class TFtpBackOff {
  public:
    using TClock = std::chrono::steady_clock;

    // The location's key: direction ("get", "put"), server, port, account and TLS.
    static std::string KeyOf(std::string_view direction, const TFtpSettings& settings);

    // Whether pass may try to connect to key now.
    [[nodiscard]] bool MayTry(const std::string& key, std::uint64_t pass,
                              TClock::time_point now) const;
    // A failed attempt; true for the first of an outage (the one to log).
    bool Failed(const std::string& key, std::uint64_t pass, TClock::time_point now);
    // A working connection. After an outage: the text for the log ("after 2 min 5 s (6 failed
    // attempts)"); else empty.
    std::string Succeeded(const std::string& key, TClock::time_point now);
    // Passes until the next attempt, for the trace (0 when one may be made now).
    [[nodiscard]] std::uint64_t PassesToWait(const std::string& key, std::uint64_t pass) const;

  private:
    struct TOutage {
        TClock::time_point First;
        TClock::time_point LastAttempt;
        std::uint64_t LastPass = 0;
        std::uint64_t Failures = 0;
    };
    static std::uint64_t Interval(const TOutage& outage);
    std::map<std::string, TOutage> outages_;
};

// A length of time as "12 s", "3 min 5 s" or "2 h 10 min".
std::string OutageText(std::chrono::seconds length);
