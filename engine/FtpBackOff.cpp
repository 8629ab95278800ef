/*
 * Tracks unreachable FTP locations by key. Failed starts or extends an outage, MayTry and
 * PassesToWait space attempts by pass number from it, and Succeeded ends it and returns the log
 * text. The number of passes between attempts doubles with each failure, and kFtpBackOffLimit
 * since the last attempt allows one anyway.
 */
#include "engine/FtpBackOff.h"

#include <algorithm>

namespace {

// Doubling stops here; the time limit takes over long before with any cycle.
constexpr std::uint64_t kMaxDoublings = 20;

}  // namespace

std::string TFtpBackOff::KeyOf(std::string_view direction, const TFtpSettings& settings) {
    // Locations differing only in account or TLS get separate outages.
    return std::string(direction) + "|" + settings.Host + "|" + std::to_string(settings.Port) +
           "|" + settings.User + "|" + (settings.Tls ? "tls" : "plain");
}

std::uint64_t TFtpBackOff::Interval(const TOutage& outage) {
    // A stored outage has at least one failure, so the interval is 1, 2, 4 ... passes, capped at
    // 2^20.
    return std::uint64_t{1} << std::min(outage.Failures - 1, kMaxDoublings);
}

bool TFtpBackOff::MayTry(const std::string& key, std::uint64_t pass, TClock::time_point now) const {
    const auto found = outages_.find(key);
    if (found == outages_.end())
        return true;
    const TOutage& outage = found->second;
    // A location that failed is never tried again in the same pass, nor in an earlier one.
    if (pass <= outage.LastPass)
        return false;
    // E.g. 3 failures, the last at pass 10, interval 4: pass 14 may try. Pass 12 may try only once
    // 300 s have passed since that attempt.
    return pass - outage.LastPass >= Interval(outage) ||
           now - outage.LastAttempt >= kFtpBackOffLimit;
}

std::uint64_t TFtpBackOff::PassesToWait(const std::string& key, std::uint64_t pass) const {
    const auto found = outages_.find(key);
    if (found == outages_.end())
        return 0;
    const std::uint64_t next = found->second.LastPass + Interval(found->second);
    return next > pass ? next - pass : 0;
}

bool TFtpBackOff::Failed(const std::string& key, std::uint64_t pass, TClock::time_point now) {
    auto [found, first] = outages_.try_emplace(key);
    TOutage& outage = found->second;
    if (first)
        outage.First = now;
    outage.LastAttempt = now;
    outage.LastPass = pass;
    ++outage.Failures;
    return first;
}

std::string TFtpBackOff::Succeeded(const std::string& key, TClock::time_point now) {
    const auto found = outages_.find(key);
    if (found == outages_.end())
        return {};
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(now - found->second.First);
    const std::uint64_t failures = found->second.Failures;
    outages_.erase(found);
    return "after " + OutageText(length) + " (" + std::to_string(failures) +
           (failures == 1 ? " failed attempt)" : " failed attempts)");
}

std::string OutageText(std::chrono::seconds length) {
    // Negative lengths count as 0; 3725 s gives "1 h 2 min" and 125 s gives "2 min 5 s".
    const long long total = std::max<long long>(length.count(), 0);
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    if (minutes > 0)
        return std::to_string(minutes) + " min " + std::to_string(seconds) + " s";
    return std::to_string(seconds) + " s";
}
