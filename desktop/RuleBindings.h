// Which editor control shows which rule setting: its worker field, section and key, and what a
// change does besides storing the value.
#pragma once

#include <string>
#include <vector>

#include "engine/RuleSettings.h"

// What a change does to the worker besides setting the field.
enum TBindingEffect : unsigned {
    beNone = 0,
    beFileMasks = 1u << 0,      // UpdateFileMasks
    beDirMasks = 1u << 1,       // UpdateDirMasks
    beFtpClients = 1u << 2,     // the FTP clients' set-up follows the Get/Put keys
    beHint = 1u << 3,           // the box's hint becomes its text
    beRenameList = 1u << 4,     // on: open the rename list dataset; off: close it
    beFileMemory = 1u << 5,     // the same for the file memory dataset
    beFunction = 1u << 6,       // "Delete Files" hides the output pages
    beCryptoMode = 1u << 7,     // the extension box shows only for "Encrypt Files"
    beBoundIp = 1u << 8,        // an invalid address is stored as "0.0.0.0", shown red
    beNoDots = 1u << 9,         // leading "." are removed from the box
    beBackupOption = 1u << 10,  // green/red by the backup sub-directory option check
    beOutputOption = 1u << 11,  // green/red by the destination sub-directory option check
    beMasked = 1u << 12,        // read-only box showing the value's password as "****"; the
                                // value itself is the box's "storedText" property
};

// The property of a beMasked box that holds the value the box stands for.
inline constexpr const char* kStoredTextProperty = "storedText";

struct TRuleBinding {
    const char* Control;  // the control's object name
    const char* Section;  // "Common", "Input", "Output" or "Ftp"
    const char* Key;
    // Exactly one of the three is set.
    bool TRuleSettings::*Bool = nullptr;
    int TRuleSettings::*Int = nullptr;  // a list index or a number, by the control
    std::string TRuleSettings::*Text = nullptr;
    bool Trim = false;  // texts: stored trimmed
    unsigned Effects = beNone;
};

// Every editing control of the rule editor that stores a key, in the order the editor loads
// them (the enable switch is not among them: it has its own handler).
const std::vector<TRuleBinding>& RuleBindings();
