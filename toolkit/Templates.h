// Placeholder templates: sub-directory options, placeholders in replacement texts, and the
// parameter lists the editor offers for them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// A parameter list: lines of token + ";" + description ("%FN;File Name"). A placeholder is
// known to a use when its first three characters equal those of an entry of the use's list.
using TParamList = std::vector<std::string>;

// The four process-wide lists, built once (on first use, before any language is applied) and
// read-only afterwards; safe to read from any thread.
const TParamList& DestinationSubDirParams();  // destination sub-directory options
const TParamList& BackupSubDirParams();       // backup sub-directory options
const TParamList& RenameParams();             // replacement texts of the rename list
const TParamList& CommandParams();            // command parameters and mail texts

// Whether every known placeholder with options in a replacement text is well formed: closed
// by ":" ('%FN:1-3:', '%SD:yyyymmdd:', '%SD::'), with a valid range or date pattern.
[[nodiscard]] bool ValRegExSetup(bool debug, std::string_view prefix, std::string_view text,
                                 const TParamList& params);

// The replacement text with every known placeholder replaced by its value; a placeholder whose
// value is blank stays as written, and an invalid text is returned unchanged.
// inputDir is the rule's input folder, fileDir the folder the file was found in.
[[nodiscard]] std::string GetRegExFromOption(bool debug, std::string_view prefix,
                                             std::string_view inputDir, std::string_view fileDir,
                                             std::string_view fileName, std::time_t fileDate,
                                             std::string_view text, const TParamList& params);

// Whether a sub-directory option ("%SD:yyyy/%SD:mm/%IS") is valid: every "/"- or
// "\"-separated segment is exactly one known placeholder with valid options.
[[nodiscard]] bool CheckSubDirOption(std::string_view option, const TParamList& params);

// The relative sub-directory ("2026/12/a/b", no leading or trailing "/") for one file, or ""
// when not enabled or the option is invalid. Segments with a blank value are left out, and so
// are values "." and "..", which would lead out of the destination folder.
[[nodiscard]] std::string GetSubDirFromOption(bool debug, std::string_view prefix,
                                              std::string_view inputDir, std::string_view fileDir,
                                              std::string_view fileName, std::time_t fileDate,
                                              bool enabled, std::string_view option,
                                              const TParamList& params);
