/*
 * Turns placeholder tokens such as %FN, %IS:1-3: or %SD:yyyy: into per-file values, both in
 * replacement texts and in sub-directory options. IsKnown matches a part by its first three
 * characters. OptionText takes the options after the fourth, and CharacterRange or DateValue reads
 * them. ValRegExSetup checks a whole text before GetRegExFromOption replaces each placeholder in
 * place through PartValue. CheckSubDirOption checks each "/"-separated segment before
 * GetSubDirFromOption joins the segment values into a relative path.
 */
#include "toolkit/Templates.h"

#include <optional>

#include "platform/DateFormat.h"
#include "platform/FileDate.h"
#include "platform/TextCase.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

struct TParamLists {
    TParamList destination;
    TParamList backup;
    TParamList rename;
    TParamList command;
};

// Built from the program's default user-interface texts, never from a language file.
const TParamLists& Lists() {
    // A function-local static, so the lambda runs once, on the first call, and concurrent first
    // callers wait for it. Rename entries close their options with ":" and destination entries do
    // not. PartValue has no branch for the command list's %ID and %FC, so those are left as
    // written.
    static const TParamLists lists = [] {
        const std::string subDir = "Input SubDirectory";
        const std::string fileName = "File Name";
        const std::string range = ": Begin pos. - End pos.";
        const std::string systemDate = "System Date";
        const std::string fileDate = "File Date";
        const std::string adjustable = " mmddyyyy (Adjustible)";
        TParamLists built;
        built.destination = {"%IS;" + subDir,     "%IS:1-1;" + subDir + range,
                             "%FN;" + fileName,   "%FN:1-1;" + fileName + range,
                             "%SD;" + systemDate, "%SD:mmddyyyy;" + systemDate + adjustable,
                             "%FD;" + fileDate,   "%FD:mmddyyyy;" + fileDate + adjustable,
                             "%FE;File Extension"};
        built.backup = built.destination;
        built.rename = {"%IS;" + subDir,     "%IS:1-1:;" + subDir + range,
                        "%FN;" + fileName,   "%FN:1-1:;" + fileName + range,
                        "%SD;" + systemDate, "%SD:mmddyyyy:;" + systemDate + adjustable,
                        "%FD;" + fileDate,   "%FD:mmddyyyy:;" + fileDate + adjustable};
        built.command = {"%FN;" + fileName, "%ID;Input Directory", "%FC;File Checksum"};
        return built;
    }();
    return lists;
}

// Only the first three characters count, and letter case matters. "%SD:yyyy:rest" matches
// "%SD;System Date", "%FNx" matches too, and a part shorter than three characters is never known.
bool IsKnown(std::string_view part, const TParamList& params) {
    if (part.size() < 3)
        return false;
    for (const auto& entry : params)
        if (entry.size() >= 3 && entry.compare(0, 3, part.substr(0, 3)) == 0)
            return true;
    return false;
}

bool HasOptions(std::string_view part) {
    return part.size() >= 4 && part[3] == ':';
}

// Removes every trailing ":", so "%SD::" becomes "%SD".
std::string_view DropTrailingColons(std::string_view text) {
    while (!text.empty() && text.back() == ':')
        text.remove_suffix(1);
    return text;
}

// The options of a placeholder part: after the token and its ":", without surrounding ":".
std::string_view OptionText(std::string_view part) {
    // Trailing colons go first, then the token and its ":", then leading colons. "%SD:yyyymmdd:"
    // gives "yyyymmdd", "%FN::1-3:" gives "1-3", and "%SD::" gives "", which means the default
    // date.
    part = DropTrailingColons(part);
    if (part.size() <= 4)
        return {};
    std::string_view options = part.substr(4);
    while (!options.empty() && options.front() == ':')
        options.remove_prefix(1);
    return options;
}

struct TRange {
    long long begin = 0;
    long long end = 0;
};

// 'b-e': two decimal integers split at the first "-", both non-zero and e >= b.
std::optional<TRange> CharacterRange(std::string_view options) {
    // "2-5" gives {2, 5}. "5-2", "0-3" and "3" (no dash) give nothing, and spaces around either
    // number are trimmed before parsing.
    const auto dash = options.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    TRange range;
    if (!TryParseInteger(TrimView(options.substr(0, dash)), range.begin) ||
        !TryParseInteger(TrimView(options.substr(dash + 1)), range.end))
        return std::nullopt;
    if (range.begin == 0 || range.end == 0 || range.end < range.begin)
        return std::nullopt;
    return range;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters begin to end (1-based, inclusive) of a UTF-8 text; a range past the end stops there.
std::string ApplyRange(std::string_view value, const TRange& range) {
    // Only lead bytes advance position, so a multi-byte character is copied whole or not at all.
    // "héllo" with 2-3 copies both bytes of é and then "l", and stops at position 4, giving "él".
    // A begin past the last character gives "".
    std::string result;
    long long position = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if (!IsContinuationByte(value[i]))
            ++position;
        if (position > range.end)
            break;
        if (position >= range.begin)
            result += value[i];
    }
    return result;
}

std::string ApplyRangeOf(std::string_view part, std::string value) {
    if (const auto range = CharacterRange(OptionText(part)))
        return ApplyRange(value, *range);
    return value;
}

// The date value of a part; nothing when its pattern is forbidden or malformed.
std::optional<std::string> DateValue(std::string_view part, std::time_t moment) {
    // An empty pattern ("%SD", "%SD::") uses the fixed default. A pattern holding any listed
    // character gives nothing: PartValue turns that into "" and OptionsValid into invalid.
    const std::string_view pattern = OptionText(part);
    if (pattern.empty())
        return TryFormatDateTime("ddddd", moment);
    if (pattern.find_first_of("\"*:<>?|") != std::string_view::npos)
        return std::nullopt;
    return TryFormatDateTime(pattern, moment);
}

// Only %IS and %FN (a range) and %SD and %FD (a date pattern) may carry options. The date check
// formats the current moment only to learn whether the pattern is accepted. "%FN:" alone fails
// because an empty range is not a range, while "%SD:" passes.
bool OptionsValid(std::string_view part) {
    const std::string_view token = part.substr(0, 3);
    if (token == "%IS" || token == "%FN")
        return CharacterRange(OptionText(part)).has_value();
    if (token == "%SD" || token == "%FD")
        return DateValue(part, ClockNow()).has_value();
    return false;
}

bool IsBlank(std::string_view text) {
    return TrimView(text).empty();
}

// The value of one placeholder part for a file; "" when it cannot be filled.
std::string PartValue(bool debug, std::string_view prefix, std::string_view part,
                      std::string_view inputDir, std::string_view fileDir,
                      std::string_view fileName, std::time_t fileDate) {
    const std::string_view token = part.substr(0, 3);
    const std::string head(prefix);
    if (token == "%IS") {
        Trace(debug, head + " Input Subdir option");
        // The folder holds names read from disk: "\" and blanks in them are kept.
        std::string value(fileDir);
        // Trailing slashes are removed down to one character, so "/" stays "/".
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        Trace(debug, head + " Input Subdir option, ReadDir: " + std::string(inputDir));
        Trace(debug, head + " Input Subdir option, ReadSubDir: " + value);
        // Cuts by length, not by comparison. If LocalDir(inputDir) is "/data/in/" (9 characters)
        // and fileDir is "/data/in/a/b/", then "/data/in/a/b" loses 9 characters and gives "a/b".
        value.erase(0, std::min(value.size(), LocalDir(inputDir).size()));
        value = ApplyRangeOf(part, std::move(value));
        Trace(debug, head + " Input Subdir option, Result: " + value);
        return value;
    }
    if (token == "%FN")
        return ApplyRangeOf(part, std::string(fileName));
    if (token == "%SD")
        return DateValue(part, ClockNow()).value_or("");
    if (token == "%FD")
        return DateValue(part, fileDate).value_or("");
    return {};
}

// Splits at every "/" and strips trailing colons from each piece: "%SD:yyyy:/%IS" gives "%SD:yyyy"
// and "%IS". Empty pieces are kept, and the views point into option, which must outlive the
// result.
std::vector<std::string_view> SubDirSegments(const std::string& option) {
    std::vector<std::string_view> segments;
    std::string_view rest(option);
    while (true) {
        const auto slash = rest.find('/');
        segments.push_back(DropTrailingColons(rest.substr(0, slash)));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return segments;
}

std::string WithSlashes(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

}  // namespace

const TParamList& DestinationSubDirParams() {
    return Lists().destination;
}
const TParamList& BackupSubDirParams() {
    return Lists().backup;
}
const TParamList& RenameParams() {
    return Lists().rename;
}
const TParamList& CommandParams() {
    return Lists().command;
}

// Unknown tokens and tokens without options are skipped. A part with options must be closed by ":"
// with no "%" before it, so "%FN:1-3 %SD" and "%FN:1-3%SD:" both fail. The checked part ends
// before the closing ":".
bool ValRegExSetup(bool debug, std::string_view prefix, std::string_view text,
                   const TParamList& params) {
    for (auto percent = text.find('%'); percent != std::string_view::npos;
         percent = text.find('%', percent + 1)) {
        std::string_view part = text.substr(percent);
        if (!IsKnown(part, params) || !HasOptions(part))
            continue;
        const std::string_view options = part.substr(4);
        const auto colon = options.find(':');
        if (colon == std::string_view::npos)
            return false;
        const auto inner = options.find('%');
        if (inner != std::string_view::npos && inner < colon)
            return false;
        part = part.substr(0, 4 + colon);
        Trace(debug, std::string(prefix) + " ValRegExSetup, SetupPart: " + std::string(part));
        const std::string_view token = part.substr(0, 3);
        // Other known tokens with options, such as %FE:x:, pass unchecked.
        if (token == "%IS" || token == "%FN" || token == "%SD" || token == "%FD")
            if (!OptionsValid(part))
                return false;
    }
    return true;
}

std::string GetRegExFromOption(bool debug, std::string_view prefix, std::string_view inputDir,
                               std::string_view fileDir, std::string_view fileName,
                               std::time_t fileDate, std::string_view text,
                               const TParamList& params) {
    const std::string head(prefix);
    if (!ValRegExSetup(debug, prefix, text, params)) {
        Trace(debug, head + " GetRegExFromOption, Setup Not Valid");
        return std::string(text);
    }
    Trace(debug, head + " GetRegExFromOption, Setup Valid");
    // Each placeholder is replaced where it stands, so a value that happens to contain a
    // placeholder, or a plain token that begins a longer one ("%FN" in "%FN:1-3:"), is never
    // substituted a second time.
    std::string result;
    // copied is the first position of text not yet written to result. A "%" inside an already
    // replaced part lies before it and is skipped.
    size_t copied = 0;
    for (auto percent = text.find('%'); percent != std::string_view::npos;
         percent = text.find('%', percent + 1)) {
        if (percent < copied)
            continue;
        std::string_view part = text.substr(percent);
        Trace(debug, head + " GetRegExFromOption, SetupPart: " + std::string(part));
        if (!IsKnown(part, params))
            continue;
        // A part with options runs through its closing ":" (or to the end of the text). A plain
        // part is only the token, so "%FNx" replaces "%FN" and keeps "x". "img_%FN:1-3:.bak" for
        // file "report" gives "img_rep.bak".
        if (HasOptions(part)) {
            const auto colon = part.find(':', 4);
            part = part.substr(0, colon == std::string_view::npos ? part.size() : colon + 1);
        } else {
            part = part.substr(0, 3);
        }
        Trace(debug, head + " GetRegExFromOption, SetupPart: " + std::string(part));
        const std::string value =
            PartValue(debug, prefix, part, inputDir, fileDir, fileName, fileDate);
        // copied stays put, so the placeholder is later copied as written.
        if (IsBlank(value))
            continue;
        Trace(debug, head + " GetRegExFromOption, Result: " + value);
        result.append(text.substr(copied, percent - copied));
        result += value;
        copied = percent + part.size();
    }
    result.append(text.substr(copied));
    return result;
}

// Each segment, empty ones included, must start with "%", be known, and either be the bare token
// or have valid options. Because trailing colons are stripped, "%IS:" passes as a plain "%IS".
bool CheckSubDirOption(std::string_view option, const TParamList& params) {
    if (option.empty())
        return false;
    const std::string slashed = WithSlashes(option);
    for (const std::string_view segment : SubDirSegments(slashed)) {
        if (segment.size() < 3 || segment.front() != '%')
            return false;
        if (!IsKnown(segment, params))
            return false;
        if (segment.size() > 3 && (!HasOptions(segment) || !OptionsValid(segment)))
            return false;
    }
    return true;
}

std::string GetSubDirFromOption(bool debug, std::string_view prefix, std::string_view inputDir,
                                std::string_view fileDir, std::string_view fileName,
                                std::time_t fileDate, bool enabled, std::string_view option,
                                const TParamList& params) {
    if (!enabled || !CheckSubDirOption(option, params))
        return {};
    const std::string slashed = WithSlashes(option);
    std::string result;
    for (const std::string_view segment : SubDirSegments(slashed)) {
        std::string value;
        // %FE is filled here, not in PartValue: it takes the text after the last "." ("a.tar.gz"
        // gives "gz"), and is blank when the name has no dot.
        if (segment.substr(0, 3) == "%FE") {
            const auto dot = fileName.rfind('.');
            if (dot != std::string_view::npos)
                value = fileName.substr(dot + 1);
        } else {
            value = PartValue(debug, prefix, segment, inputDir, fileDir, fileName, fileDate);
        }
        if (IsBlank(value))
            continue;
        if (value == "." || value == "..") {
            Trace(debug, std::string(prefix) + " Sub directory part left out: " + value);
            continue;
        }
        // A value may span folders (the input sub-folder or a cut of it): no empty part, so
        // the result never starts or ends with "/". Parts that lead out of the destination
        // are left for the delivery to refuse, which fails the file and keeps its input.
        std::size_t start = 0;
        // Each non-empty piece between slashes is appended, with one "/" before it once result has
        // text. Result "2026" plus value "a//b/" gives "2026/a/b".
        while (start <= value.size()) {
            std::size_t end = value.find('/', start);
            if (end == std::string::npos)
                end = value.size();
            if (end > start) {
                if (!result.empty())
                    result += '/';
                result.append(value, start, end - start);
            }
            start = end + 1;
        }
    }
    return result;
}
