// Every key of the configuration file: its section, type, default, range and meaning. The one
// list that the configuration check and the configuration file's manual page are made from.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Where a key lives: the two global sections, or one of a rule's four ("FrameDrovix" + N +
// "Common" and so on).
enum class TKeySection { Options, Http, RuleCommon, RuleInput, RuleOutput, RuleFtp };

enum class TKeyType { Boolean, Integer, Text };

// What a value must be beyond its type, for the configuration check.
enum class TKeyValue {
    Plain,
    Folder,           // a local folder that should exist
    InputLocation,    // a local folder or an FTP location
    DestinationList,  // destinations joined by ";": folders, FTP locations, mail entries
    Schedule,         // a time schedule
};

struct TSettingsKey {
    TKeySection Section = TKeySection::Options;
    std::string Name;  // for a numbered key the stem: "ThreadInfo" stands for ThreadInfo0, ...
    TKeyType Type = TKeyType::Text;
    std::string Default;  // as a reader is told it ("empty", "program folder", "5000")
    long long Minimum = std::numeric_limits<int>::min();  // integers only
    long long Maximum = std::numeric_limits<int>::max();
    TKeyValue Value = TKeyValue::Plain;
    bool Numbered = false;
    bool DesktopOnly = false;  // read by the desktop program only
    std::string Meaning;
};

// Every key, section by section in the order the manual page lists them.
const std::vector<TSettingsKey>& SettingsKeys();

// The key of the section with that name (letter case ignored; a numbered key matches its stem
// followed by decimal digits); nullptr when there is none.
const TSettingsKey* FindSettingsKey(TKeySection section, std::string_view name);

// The section kind of a section name: "Options", "Http" or a rule section "FrameDrovix" + N +
// one of the four suffixes (letter case ignored). False for any other name. ruleNumber gets N
// (0 for the global sections) when given.
bool SettingsSectionOf(std::string_view sectionName, TKeySection& section,
                       int* ruleNumber = nullptr);

// A section kind as the manual page names it: "Options", "Http", "FrameDrovixNCommon", ...
std::string SettingsSectionTitle(TKeySection section);

// The manual page Drovix2Srv.ini(5) in roff: one entry per key of SettingsKeys with its
// section, type, default and meaning. version goes into the page's header.
std::string SettingsManPage(std::string_view version);
