/*
 * Compiles mask texts into token lists and matches names against them, both sides reduced to one
 * form by decoding UTF-8 and upper-casing each character. CreateFileMasks splits a list with
 * SplitMaskList, compiles each piece with TFileMask::Compile and collects the pieces that compile
 * in a new shared array. CheckFileMasks and CheckDirMasks then fold the name once and try every
 * exclude mask before any include mask. Compile and Wildcard fold literal and set characters with
 * UpperChar when the mask is built, so MatchesFolded compares characters with no further case
 * work. The only shared state is the C.UTF-8 locale, created once on first use.
 */
#include "toolkit/Masks.h"

#include <locale.h>
#include <wctype.h>

#include "platform/TextCase.h"
#include "toolkit/Trace.h"

namespace {

// A mask with more stars than this fails at the position of the first star too many, e.g. the
// 31st.
constexpr int kMaxStarsPerMask = 30;
// Bytes that are no valid UTF-8 stand for themselves as U+DC80..U+DCFF, which valid UTF-8
// never decodes to, so they match only the same byte.
constexpr char32_t kRawByteBase = 0xDC00;

// Decodes UTF-8; every byte of an invalid sequence becomes one raw-byte character.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        // The lead byte picks the sequence length and the smallest value that length may encode. A
        // continuation byte (0x80..0xBF) or a byte from 0xF8 up leaves length 0, so it falls to
        // the raw-byte branch.
        if (lead < 0x80) {
            result.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07, minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, values past U+10FFFF and surrogates are rejected too. For example, C3 A9
        // gives (0x03 << 6) | 0x29 = U+00E9, while C0 80 decodes to 0, which is below its minimum
        // of 0x80.
        valid =
            valid && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        if (valid) {
            result.push_back(value);
            i += length;
        } else {
            // Only the lead byte is consumed, so the bytes after it are decoded afresh: in C0 80
            // both bytes become raw-byte characters.
            result.push_back(kRawByteBase + lead);
            ++i;
        }
    }
    return result;
}

locale_t CaseLocale() {
    // Built once on the first call. When newlocale fails this stays null, and UpperChar then
    // leaves every non-ASCII character as it is.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t UpperChar(char32_t c) {
    // ASCII is upper-cased directly, without the locale.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    // The surrogate range holds the raw-byte characters U+DC80..U+DCFF; leaving them untouched
    // keeps an invalid byte from being mapped onto another character.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const locale_t locale = CaseLocale();
    if (locale == static_cast<locale_t>(0))
        return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

std::string InvalidMaskMessage(std::string_view mask, size_t position) {
    return "'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(position) + ")";
}

bool CheckMasks(std::string_view prefix, bool debug, std::string_view name,
                const TFileMasksPtr& exclude, const TFileMasksPtr& include,
                std::string_view checkText) {
    // Only a traced check needs its line.
    std::string line;
    if (debug) {
        line = prefix;
        line += checkText;
        line += name;
        Trace(true, line);
    }
    // Folded once here and reused by every mask of both arrays.
    const std::u32string folded = FoldMaskName(name);
    // Exclusion wins: one matching exclude mask rejects the name before any include mask is tried.
    if (exclude) {
        for (const auto& mask : *exclude)
            if (mask.MatchesFolded(folded))
                return false;
    }
    if (!include)
        return false;
    for (size_t i = 0; i < include->size(); ++i) {
        if ((*include)[i].MatchesFolded(folded)) {
            // The trace gives the 0-based index of the first include mask that matched.
            Trace(debug, [&] { return line + " OK for " + std::to_string(i); });
            return true;
        }
    }
    return false;
}

}  // namespace

std::u32string FoldMaskName(std::string_view name) {
    std::u32string folded = DecodeUtf8(name);
    // Each character goes through UpperChar, the same function that folds mask characters in
    // Compile and Wildcard, so both sides compare in one form.
    for (auto& c : folded)
        c = UpperChar(c);
    return folded;
}

// Scans the decoded characters once, turning each into a token; sets become ranges of upper-cased
// characters. compiled is written only after the whole mask has passed, so on failure it keeps its
// previous content.
bool TFileMask::Compile(std::string_view mask, TFileMask& compiled, std::string& error) {
    using TKind = TToken::TKind;
    const std::u32string chars = DecodeUtf8(mask);
    const size_t end = chars.size();
    std::vector<TToken> tokens;
    int stars = 0;
    // Positions in messages are 1-based characters; one past the end means "missing".
    auto fail = [&](size_t index) {
        error = InvalidMaskMessage(mask, index + 1);
        return false;
    };
    for (size_t i = 0; i < end; ++i) {
        const char32_t c = chars[i];
        if (c == U'*') {
            if (++stars > kMaxStarsPerMask)
                return fail(i);
            // Consecutive stars give one AnyText token, since "**" matches what "*" does; each
            // star still counts toward the limit.
            if (tokens.empty() || tokens.back().kind != TKind::AnyText)
                tokens.push_back({TKind::AnyText});
        } else if (c == U'?') {
            if (i > 0 && chars[i - 1] == U'*')
                continue;
            tokens.push_back({TKind::AnyChar});
        } else if (c == U'[') {
            TToken set{TKind::Set};
            ++i;
            // "!" negates only as the first character after "["; elsewhere it is an ordinary
            // element.
            if (i < end && chars[i] == U'!') {
                set.negated = true;
                ++i;
            }
            bool hasElement = false;
            for (;; ++i) {
                if (i >= end)
                    return fail(end);
                // A "]" right after "[" or "[!" closes an empty set and fails, e.g. "[]" fails at
                // position 2.
                if (chars[i] == U']') {
                    if (!hasElement)
                        return fail(i);
                    break;
                }
                // A "-" that does not follow an element fails, e.g. "[-a]" fails at position 2.
                if (chars[i] == U'-')
                    return fail(i);
                char32_t low = UpperChar(chars[i]);
                char32_t high = low;
                // "a-z" becomes one range; "a-" before "]" or at the end fails, so "-" can never
                // stand for the closing bracket.
                if (i + 1 < end && chars[i + 1] == U'-') {
                    i += 2;
                    if (i >= end)
                        return fail(end);
                    if (chars[i] == U']')
                        return fail(i);
                    high = UpperChar(chars[i]);
                }
                hasElement = true;
                // A reversed range such as "Z-A" still counts as an element but adds no range, so
                // it matches no character, or every character when the set is negated.
                if (high >= low)
                    set.ranges.emplace_back(low, high);
            }
            tokens.push_back(std::move(set));
        } else {
            tokens.push_back({TKind::Literal, UpperChar(c)});
        }
    }
    compiled.text_ = std::string(mask);
    tokens.shrink_to_fit();  // a long mask would keep up to half its tokens' cost unused
    compiled.tokens_ = std::move(tokens);
    return true;
}

TFileMask TFileMask::Wildcard(std::string_view pattern) {
    using TKind = TToken::TKind;
    TFileMask compiled;
    compiled.text_ = std::string(pattern);
    // Unlike Compile there is no failure and no star limit; every character except "*" and "?"
    // becomes an upper-cased literal.
    for (const char32_t c : DecodeUtf8(pattern)) {
        if (c == U'*') {
            if (compiled.tokens_.empty() || compiled.tokens_.back().kind != TKind::AnyText)
                compiled.tokens_.push_back({TKind::AnyText});
        } else if (c == U'?') {
            compiled.tokens_.push_back({TKind::AnyChar});
        } else {
            compiled.tokens_.push_back({TKind::Literal, UpperChar(c)});
        }
    }
    return compiled;
}

// Matches nothing: the set token accepts no character, and an empty name leaves that token
// unconsumed, so t never reaches the end.
TFileMask TFileMask::Nothing() {
    TFileMask compiled;
    compiled.tokens_.push_back({TToken::TKind::Set});  // an empty set holds no character
    return compiled;
}

bool TFileMask::Matches(std::string_view name) const {
    return MatchesFolded(FoldMaskName(name));
}

bool TFileMask::MatchesFolded(std::u32string_view name) const {
    using TKind = TToken::TKind;
    auto matchesOne = [](const TToken& token, char32_t c) {
        switch (token.kind) {
            case TKind::Literal:
                return token.character == c;
            case TKind::AnyChar:
                return true;
            case TKind::Set: {
                bool inSet = false;
                // A character inside any range is in the set; negation flips the result, so "[!A]"
                // matches every character but A, raw bytes included.
                for (const auto& [low, high] : token.ranges)
                    if (c >= low && c <= high)
                        inSet = true;
                return inSet != token.negated;
            }
            // The loop handles AnyText before calling matchesOne, so this case only completes the
            // switch.
            case TKind::AnyText:
                break;
        }
        return false;
    };
    // Single-character tokens: backtracking to the last "*" is enough, O(tokens * name).
    constexpr size_t kNone = static_cast<size_t>(-1);
    // t walks the tokens and n the name; starToken and starName remember the last "*" and where
    // its match began. For "A*B" on "AXB": A matches; * records starName 1; B fails on X; the star
    // then takes X (starName 2); B matches, ending with t = 3, the token count.
    size_t t = 0, n = 0;
    size_t starToken = kNone, starName = 0;
    while (n < name.size()) {
        if (t < tokens_.size() && tokens_[t].kind == TKind::AnyText) {
            starToken = t++;
            starName = n;
        } else if (t < tokens_.size() && matchesOne(tokens_[t], name[n])) {
            ++t;
            ++n;
        } else if (starToken != kNone) {
            t = starToken + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "A*" matches "A".
    while (t < tokens_.size() && tokens_[t].kind == TKind::AnyText)
        ++t;
    return t == tokens_.size();
}

void SplitMaskList(std::string_view text, std::vector<std::string>& list) {
    list.clear();
    // For example, "; a;;b ;" gives " a" and "b ": the pieces stay untrimmed, and CreateFileMasks
    // trims each one before compiling.
    text = TrimView(text);
    while (!text.empty() && text.front() == ';')
        text.remove_prefix(1);
    while (!text.empty()) {
        const size_t cut = text.find(';');
        const std::string_view piece = text.substr(0, cut);
        if (!TrimView(piece).empty())
            list.emplace_back(piece);
        if (cut == std::string_view::npos)
            break;
        text.remove_prefix(cut + 1);
    }
}

std::vector<std::string> SplitMaskList(std::string_view text) {
    std::vector<std::string> list;
    SplitMaskList(text, list);
    return list;
}

void JoinMaskList(const std::vector<std::string>& list, std::string& text) {
    // A non-empty list leaves text ending in ";"; an empty list leaves text unchanged.
    for (const auto& item : list) {
        text += item;
        text += ';';
    }
}

TFileMasksPtr CreateFileMasks(std::string_view prefix, bool debug, std::string_view listText,
                              std::string_view defaultMask, const TFileMasksPtr& previous) {
    // Destroying a local copy traces the old array but leaves the caller's pointer, so a pass that
    // still holds it keeps matching with it.
    TFileMasksPtr old = previous;
    DestroyFileMasks(prefix, debug, old);
    const std::string head = debug ? std::string(prefix) + "CreateFileMasks, " : std::string();
    Trace(debug, [&] {
        return head + "Create Masks for " + std::string(listText) + " , default " +
               std::string(defaultMask);
    });
    auto masks = std::make_shared<TFileMasks>();
    // The length is measured on the trimmed list, so surrounding blanks do not count toward the
    // limit.
    if (const std::size_t length = TrimView(listText).size(); length > kMaxMaskListBytes) {
        // A non-empty default marks an include list, which gets the Nothing mask; an exclude list
        // gets "*", so every name is excluded.
        const bool include = !defaultMask.empty();
        Trace(true, std::string(prefix) +
                        "CreateFileMasks, Mask list refused: " + std::to_string(length) +
                        " bytes, more than " + std::to_string(kMaxMaskListBytes) +
                        (include ? "; no file is included" : "; every file is excluded") +
                        " until the list is shortened");
        masks->push_back(include ? TFileMask::Nothing() : TFileMask::Wildcard("*"));
        return masks;
    }
    // Each piece is compiled as trimmed text; a piece that fails is traced only with debug and is
    // left out.
    const auto add = [&](std::string_view text) {
        Trace(debug, [&] { return head + "Create Mask: " + std::string(text); });
        TFileMask mask;
        std::string error;
        if (TFileMask::Compile(text, mask, error))
            masks->push_back(std::move(mask));
        else
            Trace(debug, [&] { return head + "Exception Error " + std::string(TrimView(error)); });
    };
    for (const auto& piece : SplitMaskList(listText))
        add(TrimView(piece));
    // The default is compiled the same way and may fail too, leaving the array empty, in which
    // case the include check passes nothing.
    if (masks->empty() && !defaultMask.empty())
        add(defaultMask);
    return masks;
}

void CreateFileMasks(std::string_view prefix, bool debug, std::string_view listText,
                     TFileMasksPtr& masks, std::string_view defaultMask) {
    masks = CreateFileMasks(prefix, debug, listText, defaultMask, masks);
}

void DestroyFileMasks(std::string_view prefix, bool debug, TFileMasksPtr& masks) {
    if (debug) {
        const std::string head = std::string(prefix) + "DestroyFileMasks, ";
        const size_t count = masks ? masks->size() : 0;
        Trace(true,
              head + "Destroy Masks, L:0 H:" + std::to_string(static_cast<long long>(count) - 1));
        for (size_t i = 0; i < count; ++i)
            Trace(true, head + "Destroy Mask No: " + std::to_string(i));
    }
    masks.reset();
}

bool CheckFileMasks(std::string_view prefix, bool debug, std::string_view fileName,
                    const TFileMasksPtr& exclude, const TFileMasksPtr& include) {
    // Files and directories share CheckMasks; only the trace text differs.
    return CheckMasks(prefix, debug, fileName, exclude, include, "CheckFileMasks, Check File: ");
}

bool CheckDirMasks(std::string_view prefix, bool debug, std::string_view dirName,
                   const TFileMasksPtr& exclude, const TFileMasksPtr& include) {
    return CheckMasks(prefix, debug, dirName, exclude, include, "CheckDirMasks, Check Dir: ");
}

std::string AdjustFileMask(std::string_view prefix, bool debug, std::string_view listText,
                           std::string_view replacement, std::string_view separator) {
    const std::string head = debug ? std::string(prefix) + "AdjustFileMask, " : std::string();
    Trace(debug, [&] { return head + "Adjust File Mask " + std::string(listText); });
    // Every entry is trimmed and blank entries dropped, so a padded entry (" *.txt ") still
    // gets the replacement directly behind its last character.
    std::string result;
    std::string_view rest = TrimView(listText);
    while (!rest.empty()) {
        // An empty separator makes the whole list one entry: find("") would return 0 every time,
        // and rest would never shrink.
        const size_t cut = separator.empty() ? std::string_view::npos : rest.find(separator);
        // For example, " *.a ; ;*.b" with "x" and ";" gives "*.ax*.bx": the blank middle entry is
        // dropped, and no separator is added unless the replacement carries one.
        const std::string_view entry = TrimView(rest.substr(0, cut));
        if (!entry.empty()) {
            result += entry;
            result += replacement;
        }
        if (cut == std::string_view::npos)
            break;
        // Skips the whole separator, so separators of several characters work as well.
        rest.remove_prefix(cut + separator.size());
    }
    Trace(debug, [&] { return head + "Adjusted File Mask to: " + result; });
    return result;
}
