// State icons of the rule list and the text form of its entries (display name + ";" + icon).
#pragma once

#include <string>
#include <string_view>

// Picture numbers of the window's image list.
inline constexpr int kIconScanning = 3;      // enabled, scanning, schedules allow a start
inline constexpr int kIconDisabled = 4;      // rule disabled; also the tray while not scanning
inline constexpr int kIconRunning = 5;       // the rule's thread runs
inline constexpr int kIconTrayScanning = 6;  // the tray while scanning
inline constexpr int kIconNotScanning = 21;  // enabled, scanning is off
inline constexpr int kIconSchedule = 22;     // enabled, scanning, a schedule holds it back
inline constexpr int kIconFailed = 23;       // enabled, its last files failed (until a good pass)
inline constexpr int kIconTrayFailed = 24;   // the tray while scanning and a rule has failed
inline constexpr int kIconFlagDeutsch = 30;
inline constexpr int kIconFlagEnglish = 31;

// ownOpen: the rule's own schedule test (an empty schedule passes); commonOpen: the common
// schedule's test of the latest refresh; failed: a file failed since the rule's last good pass.
int RuleStateIcon(bool enabled, bool running, bool scanning, bool ownOpen, bool commonOpen,
                  bool failed = false);

// The entry up to and including its first ";" (the whole entry + ";" when it has none).
std::string RuleEntryPrefix(std::string_view entry);
// What the list shows: the text before the last ";" and the number after it (-1 if none).
std::string RuleEntryName(std::string_view entry);
int RuleEntryIcon(std::string_view entry);
