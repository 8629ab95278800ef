/*
 * Rewrites a file name through a list of pattern and replacement rows. TRegExEngine::Prepare
 * compiles each row's pattern with PCRE2 into a TCompiledRegEx, reuses compiled forms by pattern
 * text, redoes work only when the list object or its revision changes, and sizes one shared match
 * buffer for the row with the most groups. CheckRegEx then runs the rows in order, each on the
 * name the rows before produced. For each row it expands placeholders in the replacement text, and
 * ReplaceFirst matches once and splices in the text BuildReplacement assembles from group
 * references and case changes. RenameFile wraps CheckRegEx with traces.
 */
#include "toolkit/Rename.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <locale.h>
#include <wctype.h>

#include <unordered_map>

#include "platform/TextCase.h"
#include "toolkit/Templates.h"
#include "toolkit/Trace.h"

// On a failed compile, code stays null and error holds the message, so the failure is reported
// each time the row runs. groups is the capture count without group 0.
struct TCompiledRegEx {
    std::string pattern;
    pcre2_code* code = nullptr;
    std::string error;  // why it did not compile
    std::uint32_t groups = 0;

    ~TCompiledRegEx() {
        if (code) pcre2_code_free(code);
    }
};

// One match buffer reused by every row; pairs is how many ovector pairs it holds, and 0 while it
// is not allocated.
struct TRegExEngine::TMatchData {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~TMatchData() {
        if (data) pcre2_match_data_free(data);
    }
};

namespace {

// Returns an object also for a pattern that does not compile, so Prepare caches failures by text
// like successes and does not compile them again.
std::shared_ptr<TCompiledRegEx> Compile(const std::string& pattern) {
    auto compiled = std::make_shared<TCompiledRegEx>();
    compiled->pattern = pattern;
    int errorCode = 0;
    PCRE2_SIZE offset = 0;
    // UTF with invalid sequences allowed: names are UTF-8, but a name may hold bytes that are
    // not, and such a name must still be matched rather than fail the row.
    const std::uint32_t options = PCRE2_CASELESS | PCRE2_EXTENDED | PCRE2_UTF | PCRE2_UCP |
                                  PCRE2_MATCH_INVALID_UTF;
    // Caseless and extended: letter case is ignored, and unescaped whitespace and "#" comments in
    // the pattern are skipped, so a literal blank must be escaped.
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &errorCode, &offset, nullptr);
    if (!compiled->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        compiled->error = "TPerlRegEx.Compile() - Error in regex at offset " +
                          std::to_string(offset) + ": " +
                          reinterpret_cast<const char*>(message);
        return compiled;
    }
    (void)pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
    // groups sizes the match buffer in Prepare and bounds two-digit and numeric group references
    // in the replacement.
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &compiled->groups);
    return compiled;
}

// Letter case of UTF-8 text through the C.UTF-8 character tables; bytes that are not valid
// UTF-8 are copied unchanged.
locale_t Utf8Locale() {
    // Made once per process; a null locale sends ChangeCase down its ASCII path.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// Decodes one code point at text[i]; length 1 and -1 for an invalid byte.
char32_t Decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    length = 1;
    if (byte < 0x80) return byte;
    // Lead bytes 0xC2 to 0xDF start two bytes, 0xE0 to 0xEF three, and 0xF0 to 0xF4 four; 0x80 to
    // 0xC1 and 0xF5 up are invalid.
    std::size_t need = byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (byte >= 0xF5) need = 0;
    if (need == 0 || i + need > text.size()) return char32_t(-1);
    // 0x7F >> need keeps the lead byte's payload bits. Example: "é" is C3 A9, so need is 2, code
    // starts as 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
    char32_t code = byte & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return char32_t(-1);
        code = (code << 6) | (next & 0x3F);
    }
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past 0x10FFFF and surrogates are rejected, and length stays 1, so the
    // caller copies one byte and resynchronises on the next.
    if (code < minimum[need] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return char32_t(-1);
    length = need;
    return code;
}

// Writes one code point as UTF-8 in 1 to 4 bytes, the reverse of Decode; here it only gets
// case-mapped results of decoded code points.
void Encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

enum class TCaseMode { Upper, Lower, First, Words };

// \U upper, \L lower, \F lower with the first letter capital, \I lower with the first letter
// of each word capital (a word starts after any character that is not a letter or digit).
std::string ChangeCase(std::string_view text, TCaseMode mode) {
    const locale_t locale = Utf8Locale();
    if (!locale) {
        // Without the locale, First and Words lower the whole text and then raise ASCII letters at
        // word starts.
        std::string ascii = mode == TCaseMode::Upper ? UpperCase(text) : LowerCase(text);
        bool start = true;
        for (auto& c : ascii) {
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9');
            // For First only the very first byte qualifies, so a leading digit or blank leaves the
            // text all lower case.
            if (start && c >= 'a' && c <= 'z' &&
                (mode == TCaseMode::Words || (mode == TCaseMode::First && &c == &ascii[0])))
                c = static_cast<char>(c - 'a' + 'A');
            start = !alnum;
        }
        return ascii;
    }
    std::string out;
    out.reserve(text.size());
    bool wordStart = true;
    bool first = true;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t code = Decode(text, i, length);
        // An invalid byte is copied as it is and counts as a word boundary; it also ends First
        // mode's capital.
        if (code == char32_t(-1)) {
            out += text[i];
            i += 1;
            wordStart = true;
            first = false;
            continue;
        }
        const auto wide = static_cast<wint_t>(code);
        bool upper = mode == TCaseMode::Upper;
        if (mode == TCaseMode::First) upper = first;
        if (mode == TCaseMode::Words) upper = wordStart;
        const wint_t mapped = upper ? towupper_l(wide, locale) : towlower_l(wide, locale);
        Encode(static_cast<char32_t>(mapped), out);
        // Word starts are judged on the original character and digits count as word characters:
        // Words turns "hello-world 2x" into "Hello-World 2x".
        wordStart = !iswalnum_l(wide, locale);
        first = false;
        i += length;
    }
    return out;
}

// Reads a group number of one or two digits at text[i] (the second digit only when a group
// with that two-digit number exists); returns the number of characters read (0: no digit).
std::size_t ReadGroupNumber(std::string_view text, std::size_t i, std::uint32_t groups,
                            std::uint32_t& number) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return 0;
    number = static_cast<std::uint32_t>(text[i] - '0');
    // A second digit is taken only when it forms an existing group: with 12 groups "$12" is group
    // 12, but with 5 groups it is group 1 followed by a literal "2".
    if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        const std::uint32_t two = number * 10 + static_cast<std::uint32_t>(text[i + 1] - '0');
        if (two <= groups) {
            number = two;
            return 2;
        }
    }
    return 1;
}

// Resolves a group name or a decimal number; false when there is no such group.
bool GroupByName(const TCompiledRegEx& regex, std::string_view name, std::uint32_t& number) {
    if (name.empty()) return false;
    long long value = 0;
    if (TryParseInteger(name, value)) {
        // Decimal names are group numbers, 0 being the whole match; a number above the capture
        // count resolves to nothing.
        if (value < 0 || value > regex.groups) return false;
        number = static_cast<std::uint32_t>(value);
        return true;
    }
    const std::string key(name);
    const int found =
        pcre2_substring_number_from_name(regex.code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
    // An unknown name gives a negative code; the caller then inserts nothing but still consumes
    // the reference.
    if (found < 0) return false;
    number = static_cast<std::uint32_t>(found);
    return true;
}

// The replacement text with group references resolved, for one match.
std::string BuildReplacement(const TCompiledRegEx& regex, std::string_view replacement,
                             std::string_view subject, const PCRE2_SIZE* ovector,
                             std::uint32_t pairs) {
    auto group = [&](std::uint32_t number) -> std::string_view {
        // Groups past the buffer, or groups that took no part in the match, give empty text.
        if (number >= pairs || ovector[2 * number] == PCRE2_UNSET) return {};
        return subject.substr(ovector[2 * number], ovector[2 * number + 1] - ovector[2 * number]);
    };
    std::string out;
    const std::size_t size = replacement.size();
    for (std::size_t i = 0; i < size;) {
        const char c = replacement[i];
        // A lone "\" or "$" at the end is copied literally.
        if ((c != '\\' && c != '$') || i + 1 == size) {
            out += c;
            ++i;
            continue;
        }
        const char next = replacement[i + 1];
        std::uint32_t number = 0;
        // Digits are tested first, so "\1" and "$1" always mean groups. Example: with (a)(b)
        // matching "ab", "$2$1" gives "ba".
        if (const auto digits = ReadGroupNumber(replacement, i + 1, regex.groups, number)) {
            out += group(number);  // \n and $n
            i += 1 + digits;
            continue;
        }
        // "\\1" is an escaped backslash followed by a literal "1", because the digit test at the
        // second "\" fails.
        if (next == c || (c == '\\' && next == '$')) {  // \\ and $$ and \$
            out += next;
            i += 2;
            continue;
        }
        // "${name}" or "${2}"; an unknown group inserts nothing, and without a closing brace the
        // "$" falls through and is copied.
        if (c == '$' && next == '{') {
            const auto close = replacement.find('}', i + 2);
            if (close != std::string_view::npos) {
                if (GroupByName(regex, replacement.substr(i + 2, close - i - 2), number))
                    out += group(number);
                i = close + 1;
                continue;
            }
        }
        // "\g<name>" resolves like "${name}"; with no ">" the backslash is copied.
        if (c == '\\' && next == 'g' && i + 2 < size && replacement[i + 2] == '<') {
            const auto close = replacement.find('>', i + 3);
            if (close != std::string_view::npos) {
                if (GroupByName(regex, replacement.substr(i + 3, close - i - 3), number))
                    out += group(number);
                i = close + 1;
                continue;
            }
        }
        // Case changes take numbered groups only: "\U1" is group 1 in upper case, while "\Ux" is
        // copied as written.
        if (c == '\\' && (next == 'U' || next == 'L' || next == 'F' || next == 'I')) {
            if (const auto digits = ReadGroupNumber(replacement, i + 2, regex.groups, number)) {
                const TCaseMode mode = next == 'U'   ? TCaseMode::Upper
                                       : next == 'L' ? TCaseMode::Lower
                                       : next == 'F' ? TCaseMode::First
                                                     : TCaseMode::Words;
                out += ChangeCase(group(number), mode);
                i += 2 + digits;
                continue;
            }
        }
        // Only the "\" or "$" is consumed here; the character after it is handled as ordinary text
        // on the next turn.
        out += c;  // anything else is copied as it stands
        ++i;
    }
    return out;
}

// Placeholder expansion of a replacement text for the file at hand.
std::string ExpandReplacement(std::string_view prefix, bool debug, std::string_view text,
                              std::string_view inputDir, std::string_view fileDir,
                              std::string_view fileName, std::time_t fileDate) {
    // Without a "%" nothing can change; skip the work (and with Debug on keep its traces).
    if (!debug && text.find('%') == std::string_view::npos) return std::string(text);
    return GetRegExFromOption(debug, prefix, inputDir, fileDir, fileName, fileDate, text,
                              RenameParams());
}

} // namespace

// The column order must match kRename* constants; each entry gives name, type, maximum length and
// default.
std::vector<TFieldDef> RenameListFields() {
    return {{"RegularExpression", TFieldType::Text, 255, ""},
            {"Replacement", TFieldType::Text, 255, ""},
            {"Result", TFieldType::Text, 255, ""},
            {"Options", TFieldType::Text, 50, "CE"}};
}

// The buffer starts unallocated, so ReplaceFirst reports out of memory until Prepare has run.
TRegExEngine::TRegExEngine() : matchData_(std::make_unique<TMatchData>()) {}

// Defaulted here, where TMatchData is complete, because the unique_ptr needs the full type to
// destroy it.
TRegExEngine::~TRegExEngine() = default;

void TRegExEngine::Prepare(const TXmlDataset& list) {
    // The cache key is the list's identity plus its revision; any edit that changes the revision
    // rebuilds the rows, but unchanged patterns are found in known and not compiled again.
    if (list_ == &list && revision_ == list.Revision()) return;
    // Keys view the pattern strings inside the compiled objects, which stay alive through the
    // shared pointers in rows_ and rows for as long as the map lives.
    std::unordered_map<std::string_view, std::shared_ptr<TCompiledRegEx>> known;
    for (const auto& row : rows_)
        if (row) known.emplace(row->pattern, row);
    std::vector<std::shared_ptr<TCompiledRegEx>> rows;
    // A closed list gives no rows and empties the cache.
    const std::size_t count = list.Active() ? list.RowCount() : 0;
    rows.reserve(count);
    // Starts at 1 for group 0; each pattern needs its capture count plus one pairs.
    std::uint32_t pairs = 1;
    for (std::size_t r = 0; r < count; ++r) {
        const std::string& pattern = list.Text(r, kRenameRegularExpression);
        if (pattern.empty()) {
            // A null entry keeps row indexes aligned with the list rows.
            rows.emplace_back();
            continue;
        }
        auto found = known.find(pattern);
        if (found != known.end()) {
            rows.push_back(found->second);
        } else {
            rows.push_back(Compile(pattern));
            ++compilations_;
            // Registering new patterns lets duplicates in one list share a compiled object: two
            // rows with "\d+" compile once.
            known.emplace(rows.back()->pattern, rows.back());
        }
        pairs = std::max(pairs, rows.back()->groups + 1);
    }
    rows_ = std::move(rows);
    list_ = &list;
    revision_ = list.Revision();
    // The buffer only grows, so it fits every row of this list and of earlier ones; if creation
    // fails, pairs becomes 0 and the next rebuild tries again.
    if (pairs > matchData_->pairs) {
        if (matchData_->data) pcre2_match_data_free(matchData_->data);
        matchData_->data = pcre2_match_data_create(pairs, nullptr);
        matchData_->pairs = matchData_->data ? pairs : 0;
    }
}

const TCompiledRegEx* TRegExEngine::Row(std::size_t row) const {
    // A row past the compiled rows reads as an empty pattern.
    return row < rows_.size() ? rows_[row].get() : nullptr;
}

bool TRegExEngine::ReplaceFirst(const TCompiledRegEx& regex, std::string_view replacement,
                                std::string& subject, std::string& error) {
    if (!regex.code) {
        error = regex.error;
        return false;
    }
    if (!matchData_->data) {
        error = "out of memory for match data";
        return false;
    }
    // A single match from the start of the name with no extra options, so only the first
    // occurrence is replaced.
    const int rc = pcre2_match(regex.code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), 0, 0, matchData_->data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return true;
    if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        error = reinterpret_cast<const char*>(message);
        return false;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_->data);
    // Bounded by both the buffer and this pattern's groups, so references past either read as
    // empty.
    const std::uint32_t pairs = std::min(pcre2_get_ovector_count(matchData_->data),
                                         regex.groups + 1);
    const std::string text =
        BuildReplacement(regex, replacement, subject, ovector, pairs);
    // ovector[0] and ovector[1] frame the whole match. Example: "(\d+)" with "#$1" on "a12b" gives
    // "a#12b".
    subject.replace(ovector[0], ovector[1] - ovector[0], text);
    return true;
}

std::string CheckRegEx(std::string_view prefix, bool debug, TXmlDataset& list,
                       std::time_t fileDate, std::string_view fileName,
                       std::string_view fileDir, std::string_view inputDir, bool checkMode,
                       std::string_view subject, TRegExEngine& engine,
                       std::vector<std::string>* checkErrors) {
    std::string result(subject);
    if (!list.Active()) return result;
    engine.Prepare(list);
    const std::size_t rows = list.RowCount();
    for (std::size_t r = 0; r < rows; ++r) {
        // Cleared first, so a failed row is left with an empty Result in check mode.
        if (checkMode) list.SetText(r, kRenameResult, "");
        const TCompiledRegEx* regex = engine.Row(r);
        if (!regex) continue;
        const std::string replacement =
            ExpandReplacement(prefix, debug, list.Text(r, kRenameReplacement), inputDir,
                              fileDir, fileName, fileDate);
        std::string error;
        // Works on a copy: a failed row leaves result untouched and the next row sees the last
        // good name.
        std::string renamed = result;
        if (engine.ReplaceFirst(*regex, replacement, renamed, error)) {
            result = std::move(renamed);
            if (checkMode) list.SetText(r, kRenameResult, result);
        } else if (checkMode) {
            if (checkErrors) checkErrors->push_back(Trim(error));
        } else {
            Trace(debug, std::string(prefix) + "CheckRegEx, Exception Error " + error);
        }
    }
    return result;
}

void RenameFile(std::string_view prefix, bool debug, bool enabled, TXmlDataset& list,
                TRegExEngine& engine, std::string& outputName, std::string_view inputDir,
                std::string_view fileDir, std::string_view fileName, std::time_t fileDate) {
    // When disabled, outputName stays as given and no trace is written.
    if (!enabled) return;
    const std::string pre(prefix);
    Trace(debug, pre + "RenameFile, Check Rename using Regular Expressions");
    Trace(debug, pre + "RenameFile, RegExFile: " + list.FileName());
    Trace(debug, pre + "RenameFile, Input: " + outputName);
    outputName = CheckRegEx(prefix, debug, list, fileDate, fileName, fileDir, inputDir, false,
                            outputName, engine);
    Trace(debug, pre + "RenameFile, Output: " + outputName);
}
