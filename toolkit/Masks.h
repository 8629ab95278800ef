// Name masks of the rules: mask list texts, compiled mask arrays and their matching.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One compiled mask. Matching is case-insensitive on UTF-8 names (bytes that are no valid
// UTF-8 match only themselves); "*" any run, "?" one character, "[..]" / "[!..]" sets.
class TFileMask {
  public:
    // Compiles one mask text (used as given, not trimmed). On failure returns false and sets
    // error to "'" + mask + "' is an invalid mask at (" + 1-based position + ")".
    [[nodiscard]] static bool Compile(std::string_view mask, TFileMask& compiled,
                                      std::string& error);

    // A search pattern in which only "*" (any run) and "?" (one character) are special; every
    // other character, "[" included, stands for itself. Matches as a compiled mask does.
    [[nodiscard]] static TFileMask Wildcard(std::string_view pattern);
    // A mask that matches no name at all (its text is empty).
    [[nodiscard]] static TFileMask Nothing();

    // True when the mask matches the whole name.
    [[nodiscard]] bool Matches(std::string_view name) const;
    // Matches a name already folded with FoldMaskName (to fold a name once for many masks).
    [[nodiscard]] bool MatchesFolded(std::u32string_view foldedName) const;

    const std::string& Text() const { return text_; }

  private:
    struct TToken {
        enum class TKind { Literal, AnyChar, AnyText, Set };
        TKind kind = TKind::Literal;
        char32_t character = 0;                             // Literal, upper-cased
        bool negated = false;                               // Set
        std::vector<std::pair<char32_t, char32_t>> ranges;  // Set, upper-cased, first <= second
    };

    std::string text_;
    std::vector<TToken> tokens_;
};

// Decodes a UTF-8 name into upper-cased characters as the matcher compares them.
[[nodiscard]] std::u32string FoldMaskName(std::string_view name);

// A compiled mask array, in list order. Immutable once built: rebuilding makes a new array and
// swaps the pointer, so a pass that holds a copy of the pointer keeps matching with its own.
using TFileMasks = std::vector<TFileMask>;
using TFileMasksPtr = std::shared_ptr<const TFileMasks>;

// Splits a mask list (or a destination list) into its pieces: the text is trimmed, leading
// ";" removed, cut at every ";", pieces blank after trimming dropped, the others kept untrimmed.
// Clears list first.
void SplitMaskList(std::string_view text, std::vector<std::string>& list);
[[nodiscard]] std::vector<std::string> SplitMaskList(std::string_view text);
// Appends every item followed by ";" to text (which is not cleared first).
void JoinMaskList(const std::vector<std::string>& list, std::string& text);

// A compiled mask costs some 40 bytes per character: longer lists are refused whole, which
// bounds a list to about 10 MiB.
inline constexpr std::size_t kMaxMaskListBytes = 256 * 1024;

// Compiles the list into a new array; entries that do not compile are traced and skipped.
// When none compiles and defaultMask is not empty, the array holds the default alone.
// A list longer than kMaxMaskListBytes (trimmed) is refused, traced whatever debug says, and
// the array then takes no file: for a list with a default (an include list) it holds a mask
// matching nothing, for one without (an exclude list) "*". Dropping part of an exclude list, or
// falling back to the default of an include list, could move files the list was meant to keep.
// previous is the array being replaced: its destruction is traced first (it is freed when its
// last holder lets go of it).
[[nodiscard]] TFileMasksPtr CreateFileMasks(std::string_view prefix, bool debug,
                                            std::string_view listText, std::string_view defaultMask,
                                            const TFileMasksPtr& previous = nullptr);
// In/out form: replaces masks by the array built from listText.
void CreateFileMasks(std::string_view prefix, bool debug, std::string_view listText,
                     TFileMasksPtr& masks, std::string_view defaultMask);
// Traces the array's destruction and empties the pointer.
void DestroyFileMasks(std::string_view prefix, bool debug, TFileMasksPtr& masks);

// True when no exclude mask matches the name and some include mask does. A null array is an
// empty one (an empty include array passes nothing). The name is matched exactly as passed.
[[nodiscard]] bool CheckFileMasks(std::string_view prefix, bool debug, std::string_view fileName,
                                  const TFileMasksPtr& exclude, const TFileMasksPtr& include);
// The same test for directory names, with its own trace texts.
[[nodiscard]] bool CheckDirMasks(std::string_view prefix, bool debug, std::string_view dirName,
                                 const TFileMasksPtr& exclude, const TFileMasksPtr& include);

// Appends replacement behind every entry of a mask list that is cut at separator, e.g. the
// temporary extension: ';*.txt;*.doc' with '.$2$;' and ";" gives '*.txt.$2$;*.doc.$2$;'.
// A blank list gives an empty text.
[[nodiscard]] std::string AdjustFileMask(std::string_view prefix, bool debug,
                                         std::string_view listText, std::string_view replacement,
                                         std::string_view separator);
