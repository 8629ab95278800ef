#include "desktop/RuleIcons.h"

#include <charconv>

int RuleStateIcon(bool enabled, bool running, bool scanning, bool ownOpen, bool commonOpen,
                  bool failed) {
    if (!enabled) return kIconDisabled;
    // A failing rule shows it also while it runs: its passes are short and frequent.
    if (failed) return kIconFailed;
    if (running) return kIconRunning;
    if (!scanning) return kIconNotScanning;
    // A closed common schedule holds back every rule; an empty one is always open.
    return commonOpen && ownOpen ? kIconScanning : kIconSchedule;
}

std::string RuleEntryPrefix(std::string_view entry) {
    const auto at = entry.find(';');
    if (at == std::string_view::npos) return std::string(entry) + ";";
    return std::string(entry.substr(0, at + 1));
}

std::string RuleEntryName(std::string_view entry) {
    const auto at = entry.rfind(';');
    return std::string(at == std::string_view::npos ? entry : entry.substr(0, at));
}

int RuleEntryIcon(std::string_view entry) {
    const auto at = entry.rfind(';');
    if (at == std::string_view::npos) return -1;
    const std::string_view digits = entry.substr(at + 1);
    int icon = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), icon);
    return error == std::errc() && end == digits.data() + digits.size() ? icon : -1;
}
