/*
 * Encodes a list of name/value fields in the journal's native datagram form and sends it to a Unix
 * socket. The socket path comes from an environment variable or journald's default.
 * TJournalOutcomes turns each file outcome of a rule into such an entry, with a readable MESSAGE
 * and separate fields for queries. Every failure is swallowed, because the rule log keeps the same
 * result.
 */
#include "service/Journal.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/UniqueFd.h"
#include "service/SystemdUnit.h"

namespace {

// Syslog severities, which the journal uses for PRIORITY.
constexpr int kPriorityWarning = 4;
constexpr int kPriorityInfo = 6;

// A field in the native form: "NAME=value\n", or for a value with a line break
// "NAME\n" + its length as 64-bit little endian + value + "\n".
void AppendField(std::string& datagram, std::string_view name, std::string_view value) {
    datagram += name;
    // Example: "MESSAGE=a\nb" cannot be sent in the text form, so a value of size 3 becomes
    // "MESSAGE\n", then bytes 03 00 00 00 00 00 00 00, then "a\nb", then "\n".
    if (value.find('\n') == std::string_view::npos) {
        datagram += '=';
        datagram += value;
    } else {
        datagram += '\n';
        std::uint64_t length = value.size();
        // Low byte first: eight bytes, each taking the next 8 bits of the size.
        for (int i = 0; i < 8; ++i, length >>= 8)
            datagram += static_cast<char>(length & 0xFF);
        datagram += value;
    }
    datagram += '\n';
}

}  // namespace

std::string JournalSocketPath() {
    const char* configured = std::getenv("DROVIX2_JOURNAL_SOCKET");
    return configured != nullptr && *configured != '\0' ? configured
                                                        : "/run/systemd/journal/socket";
}

void SendJournalEntry(const std::vector<std::pair<std::string, std::string>>& fields) noexcept {
    try {
        const std::string path = JournalSocketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path that does not fit with its terminating zero loses the entry.
        if (path.size() >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        std::string datagram;
        for (const auto& [name, value] : fields)
            AppendField(datagram, name, value);
        const TUniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return;
        (void)sendto(fd.Get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } catch (...) {
        // The rule log holds the same outcome.
    }
}

void TJournalOutcomes::FileOutcome(const TFileOutcome& outcome) {
    const bool failed = outcome.Kind == TFileOutcomeKind::Failed;
    // Skipped files are never sent. Delivered files are sent only when deliveries_ is set. Failed
    // files are always sent.
    if (outcome.Kind == TFileOutcomeKind::Skipped || (!failed && !deliveries_))
        return;
    try {
        // Folder and Name are joined as they are, with no separator added.
        const std::string file = outcome.Folder + outcome.Name;
        const std::string word = failed ? "failed" : "delivered";
        std::string message =
            "Rule " + std::to_string(ruleNumber_) + " (" + ruleName_ + "): " + file + " " + word;
        // Examples: "Rule 2 (Scans): /in/a.pdf delivered to /out" and "Rule 2 (Scans): /in/a.pdf
        // failed, to /out: <Reason> (<SystemReason>)".
        if (!outcome.Destination.empty())
            message += (failed ? ", to " : " to ") + outcome.Destination;
        if (failed)
            message += ": " + outcome.Reason;
        if (failed && !outcome.SystemReason.empty())
            message += " (" + outcome.SystemReason + ")";
        std::vector<std::pair<std::string, std::string>> fields{
            {"MESSAGE", message},
            {"PRIORITY", std::to_string(failed ? kPriorityWarning : kPriorityInfo)},
            {"SYSLOG_IDENTIFIER", std::string(kServiceName)},
            {"DROVIX2_RULE", std::to_string(ruleNumber_)},
            {"DROVIX2_RULE_NAME", ruleName_},
            {"DROVIX2_FILE", file},
            {"DROVIX2_DESTINATION", outcome.Destination},
            {"DROVIX2_OUTCOME", word},
            {"DROVIX2_SIZE", std::to_string(outcome.Size)},
        };
        // REASON goes only with a failure, while SYSTEM_REASON goes with any outcome that has one.
        if (failed)
            fields.emplace_back("DROVIX2_REASON", outcome.Reason);
        if (!outcome.SystemReason.empty())
            fields.emplace_back("DROVIX2_SYSTEM_REASON", outcome.SystemReason);
        SendJournalEntry(fields);
    } catch (...) {
        // A listener never throws; the rule log holds the same outcome.
    }
}
