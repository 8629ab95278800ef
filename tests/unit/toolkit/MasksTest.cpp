/*
 * Exercises the mask toolkit: compiling and matching single masks, splitting and joining ';'
 * lists, and building shared arrays of compiled masks with CreateFileMasks. It also covers
 * filtering names with include and exclude arrays, releasing arrays, and adding the temporary FTP
 * extension to a list. The fixture tests run in a sandbox whose trace_ records the lines these
 * functions write, and TraceTexts strips the shared head so whole trace sequences can be compared.
 * Arrays are shared pointers, so the tests check that a holder keeps its array when the live
 * pointer is destroyed or rebuilt. The last test feeds malformed, huge and random texts and
 * expects building and checking to finish.
 */
#include "toolkit/Masks.h"

#include <random>

#include "support/TestSupport.h"

namespace {

// Every trace line starts with this head, the program name and version text followed by ": ".
const std::string kTraceHead = "Drovix2 " + VersionText() + ": ";

// Builds with no trace prefix and the trace flag off, for tests that only need the array.
TFileMasksPtr Build(std::string_view list, std::string_view defaultMask = "") {
    return CreateFileMasks("", false, list, defaultMask);
}

// A null array gives an empty list, the same as an empty array.
std::vector<std::string> Texts(const TFileMasksPtr& masks) {
    std::vector<std::string> texts;
    if (masks)
        for (const auto& mask : *masks)
            texts.push_back(mask.Text());
    return texts;
}

}  // namespace

class MasksTest : public TSandboxTest {
  protected:
    // Trace lines without the common "Drovix2 <version>: " head.
    std::vector<std::string> TraceTexts() const {
        std::vector<std::string> texts;
        for (const auto& line : trace_->Lines())
            texts.push_back(line.rfind(kTraceHead, 0) == 0 ? line.substr(kTraceHead.size()) : line);
        return texts;
    }
};

// A mask must match the whole name, case-insensitively and character by character rather than byte
// by byte. '*' takes any run, '?' takes one character, and [...] is a set with ranges and '!'
// negation. A backslash is an ordinary character, and a byte that is not valid UTF-8 counts as one
// character equal only to itself.
TEST(FileMaskTest, MatchesWholeNameIgnoringCase) {
    struct TCase {
        const char* mask;
        const char* name;
        bool matches;
    };
    const TCase cases[] = {
        {"*", "README", true},
        {"*.*", "README", false},
        {"*.*", "a.b", true},
        {"A?C.TXT", "abc.txt", true},
        {"a?", "a", false},
        {"a*?", "a", true},  // a "?" right behind "*" adds nothing
        {"*?", "x", true},
        {"??", "ab", true},
        {"??", "abc", false},
        {"*ab", "aab", true},  // needs backtracking into the "*"
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyycd", false},
        {"*.txt", "a.txt ", false},  // names are not trimmed
        {"[abc]x", "Bx", true},
        {"[!abc]x", "bx", false},
        {"[!abc]x", "dx", true},
        {"[a-c]1", "B1", true},
        {"[c-a]1", "b1", false},  // a range ending below its start adds nothing
        {"[!c-a]1", "b1", true},
        {"[a-cx]", "x", true},
        {"report[0-9][0-9].pdf", "REPORT42.PDF", true},
        {"\\", "\\", true},  // no escape character
        {"a\\*", "a\\bc", true},
        {"\xC3\xA4*", "\xC3\x84rger", true},  // "ä*" matches "Ärger"
        {"?", "\xC3\xA4", true},              // one character, two bytes
        {"??", "\xC3\xA4", false},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\x9C", true},  // range of accented letters, any case
        {"?", "\xFF", true},                        // a byte that is no UTF-8 is one character
        {"\xFF", "\xFF", true},
        {"\xFF", "\xFE", false},
        {"\xFF", "\xC3\xBF", false},  // the raw byte is not "ÿ"
    };
    for (const auto& c : cases) {
        TFileMask mask;
        std::string error;
        ASSERT_TRUE(TFileMask::Compile(c.mask, mask, error)) << c.mask << ": " << error;
        EXPECT_EQ(mask.Matches(c.name), c.matches)
            << "mask '" << c.mask << "' name '" << c.name << "'";
    }
}

TEST(FileMaskTest, InvalidMaskGivesMessageWithPosition) {
    struct TCase {
        std::string mask;
        int position;
    };
    const TCase cases[] = {
        {"[abc", 5},        // set not closed
        {"a[", 3},          //
        {"[]", 2},          // empty set
        {"[!]", 3},         // empty negated set
        {"[-a]", 2},        // "-" with nothing before it
        {"[a-c-e]", 5},     //
        {"[a-]", 4},        // range without its end
        {"[a-", 4},         //
        {"\xC3\xA4[x", 4},  // positions count characters, not bytes
        {std::string(31, '*'), 31},
    };
    for (const auto& c : cases) {
        TFileMask mask;
        std::string error;
        EXPECT_FALSE(TFileMask::Compile(c.mask, mask, error)) << c.mask;
        EXPECT_EQ(error,
                  "'" + c.mask + "' is an invalid mask at (" + std::to_string(c.position) + ")");
    }
    TFileMask mask;
    std::string error;
    EXPECT_TRUE(TFileMask::Compile(std::string(30, '*') + "x", mask, error));
    EXPECT_TRUE(mask.Matches("abcx"));
}

// Pieces are cut at each ';'. Pieces that are empty or all blanks are dropped, and the rest keep
// their blanks.
TEST(MaskListTest, SplitDropsBlankPiecesAndKeepsOthersUntrimmed) {
    struct TCase {
        const char* text;
        std::vector<std::string> pieces;
    };
    const TCase cases[] = {
        {";;D:\\out;  ;E:\\copy", {"D:\\out", "E:\\copy"}},
        {";; *.txt ; ;*.doc", {" *.txt ", "*.doc"}},
        {"  ;a;", {"a"}},
        {"a", {"a"}},
        {"", {}},
        {" ; ;; ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitMaskList(c.text), c.pieces) << c.text;

    // The output overload replaces whatever the vector held before.
    std::vector<std::string> list{"stale"};
    SplitMaskList("x;y", list);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
}

// Each item is appended to the existing text followed by ';', and the text is not cleared first.
// An empty list leaves the text unchanged.
TEST(MaskListTest, JoinAppendsEveryItemWithSeparator) {
    std::string text;
    JoinMaskList({"*.pdf", "*.eps"}, text);
    EXPECT_EQ(text, "*.pdf;*.eps;");
    JoinMaskList({"a"}, text);
    EXPECT_EQ(text, "*.pdf;*.eps;a;");
    std::string empty;
    JoinMaskList({}, empty);
    EXPECT_EQ(empty, "");
}

// Each build first traces the release of the previous array; with none, the bounds read L:0 H:-1.
// Entries are trimmed before compiling and kept in list order.
TEST_F(MasksTest, CreateCompilesTrimmedEntriesInOrderWithTraces) {
    auto masks = CreateFileMasks("R1 Inc, ", true, ";; *.txt ; ;*.doc", "*");
    EXPECT_EQ(Texts(masks), (std::vector<std::string>{"*.txt", "*.doc"}));
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                                "R1 Inc, DestroyFileMasks, Destroy Masks, L:0 H:-1",
                                "R1 Inc, CreateFileMasks, Create Masks for ;; *.txt ; ;*.doc , "
                                "default *",
                                "R1 Inc, CreateFileMasks, Create Mask: *.txt",
                                "R1 Inc, CreateFileMasks, Create Mask: *.doc",
                            }));

    trace_->Clear();
    // Rebuilding into an existing pointer releases its two masks (H:1). The bad "[abc" is traced
    // with its error and skipped, so "*.pdf" is the only mask left.
    CreateFileMasks("R1 Inc, ", true, "[abc;*.pdf", masks, "*");
    EXPECT_EQ(Texts(masks), (std::vector<std::string>{"*.pdf"}));
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                                "R1 Inc, DestroyFileMasks, Destroy Masks, L:0 H:1",
                                "R1 Inc, DestroyFileMasks, Destroy Mask No: 0",
                                "R1 Inc, DestroyFileMasks, Destroy Mask No: 1",
                                "R1 Inc, CreateFileMasks, Create Masks for [abc;*.pdf , default *",
                                "R1 Inc, CreateFileMasks, Create Mask: [abc",
                                "R1 Inc, CreateFileMasks, Exception Error '[abc' is an invalid "
                                "mask at (5)",
                                "R1 Inc, CreateFileMasks, Create Mask: *.pdf",
                            }));
    // Positions count compiled masks only.
    trace_->Clear();
    EXPECT_TRUE(CheckFileMasks("R1 S3a ", true, "a.PDF", nullptr, masks));
    EXPECT_TRUE(trace_->Contains("R1 S3a CheckFileMasks, Check File: a.PDF OK for 0"));
}

// The default mask is used only when the list yields no compiled mask, whether the list is empty,
// blank or all invalid. An empty default then leaves an empty array, not a null pointer.
TEST_F(MasksTest, DefaultAppliesOnlyWhenNoEntryCompiles) {
    EXPECT_EQ(Texts(Build("", "*")), (std::vector<std::string>{"*"}));
    EXPECT_EQ(Texts(Build(" ; ;", "*")), (std::vector<std::string>{"*"}));
    EXPECT_EQ(Texts(Build("[abc", "*")), (std::vector<std::string>{"*"}));
    EXPECT_EQ(Texts(Build("*.txt", "*")), (std::vector<std::string>{"*.txt"}));
    EXPECT_TRUE(Build("", "")->empty());
    EXPECT_TRUE(Build("[abc;[]", "")->empty());

    (void)CreateFileMasks("", true, "[abc", "*");
    EXPECT_TRUE(
        trace_->Contains("CreateFileMasks, Exception Error '[abc' is an invalid mask at (5)"));
    EXPECT_TRUE(trace_->Contains("CreateFileMasks, Create Mask: *"));
}

// A 10 MB list once took more than a gigabyte. Refused, it must neither fall back to the
// include default nor let through what an exclude list was meant to keep.
TEST_F(MasksTest, OverlongListIsRefusedAndTakesNoFile) {
    std::string atLimit;
    while (atLimit.size() + 6 <= kMaxMaskListBytes)
        atLimit += "*.a12;";
    atLimit.append(kMaxMaskListBytes - atLimit.size(), 'x');
    // 10 << 20 is 10485760 bytes; adding the 6 of ";*.txt" gives the 10485766 reported in the
    // traces.
    const std::string tooLong = std::string(10 << 20, 'a') + ";*.txt";

    // A list of exactly the limit is accepted: each six-byte entry becomes a mask and the 'x'
    // padding one more, 43691 in all.
    EXPECT_EQ(Build(atLimit, "*")->size(), atLimit.size() / 6 + 1);
    const TFileMasksPtr include = CreateFileMasks("R1 ", false, tooLong, "*");
    // The blanks around the list do not count towards its size, since both refusal traces report
    // 10485766.
    const TFileMasksPtr exclude = CreateFileMasks("R1 ", false, "  " + tooLong + "  ", "");
    // A refused list becomes a single entry. As an include list it lets no name through, not even
    // an empty one. As an exclude list it keeps out a.txt, although the "*" include would pass it.
    ASSERT_EQ(include->size(), 1u);
    ASSERT_EQ(exclude->size(), 1u);
    for (const char* name : {"a.txt", "", "aaaa"})
        EXPECT_FALSE(CheckFileMasks("", false, name, nullptr, include)) << name;
    EXPECT_FALSE(CheckFileMasks("", false, "a.txt", exclude, Build("*")));
    EXPECT_TRUE(
        trace_->Contains("R1 CreateFileMasks, Mask list refused: 10485766 bytes, more "
                         "than 262144; no file is included until the list is shortened"));
    EXPECT_TRUE(
        trace_->Contains("R1 CreateFileMasks, Mask list refused: 10485766 bytes, more "
                         "than 262144; every file is excluded until the list is shortened"));
}

// A name passes when some include mask matches it and no exclude mask does. A null exclude
// excludes nothing, while a null or empty include passes nothing. The directory check gives the
// same answers for these names.
TEST_F(MasksTest, CheckPassesIncludedNamesThatNoExcludeMatches) {
    const auto include = Build("*.txt;*.doc", "*");
    const auto exclude = Build("~*;*.tmp.txt");
    struct TCase {
        const char* name;
        bool passes;
    };
    const TCase cases[] = {
        {"notes.TXT", true}, {"~notes.txt", false}, {"a.tmp.txt", false},
        {"a.pdf", false},    {"b.doc", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckFileMasks("", false, c.name, exclude, include), c.passes) << c.name;
        EXPECT_EQ(CheckDirMasks("", false, c.name, exclude, include), c.passes) << c.name;
    }
    EXPECT_TRUE(CheckFileMasks("", false, "README", nullptr, Build("", "*")));
    EXPECT_FALSE(CheckFileMasks("", false, "README", nullptr, Build("", "")));
    EXPECT_FALSE(CheckFileMasks("", false, "README", nullptr, nullptr));
    EXPECT_FALSE(CheckFileMasks("", false, "README", Build("*"), Build("*")));
}

// Each check traces the name first. Only a pass adds "OK for i", with i the index of the matching
// include mask, here 1 for "*.doc".
TEST_F(MasksTest, CheckTracesNameAndMatchingIncludeIndex) {
    const auto include = Build("*.txt;*.doc");
    const auto exclude = Build("x*");
    EXPECT_TRUE(CheckDirMasks("R2 ScanDir ", true, "b.doc", exclude, include));
    EXPECT_FALSE(CheckFileMasks("R2 S3a ", true, "x.doc", exclude, include));
    EXPECT_FALSE(CheckFileMasks("R2 S3a ", true, "c.pdf", exclude, include));
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                                "R2 ScanDir CheckDirMasks, Check Dir: b.doc",
                                "R2 ScanDir CheckDirMasks, Check Dir: b.doc OK for 1",
                                "R2 S3a CheckFileMasks, Check File: x.doc",
                                "R2 S3a CheckFileMasks, Check File: c.pdf",
                            }));
}

// Destroying traces each mask and sets the caller's pointer to null, while other shared owners of
// the array keep a working copy.
TEST_F(MasksTest, DestroyEmptiesArrayButHoldersKeepTheirCopy) {
    TFileMasksPtr masks = Build("*.txt;*.doc");
    const TFileMasksPtr heldByPass = masks;
    DestroyFileMasks("R3 ", true, masks);
    EXPECT_EQ(masks, nullptr);
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                                "R3 DestroyFileMasks, Destroy Masks, L:0 H:1",
                                "R3 DestroyFileMasks, Destroy Mask No: 0",
                                "R3 DestroyFileMasks, Destroy Mask No: 1",
                            }));
    EXPECT_TRUE(CheckFileMasks("", false, "a.doc", nullptr, heldByPass));

    // A rebuild while a pass holds the old array leaves the pass's array untouched.
    TFileMasksPtr live = Build("*.pdf");
    const TFileMasksPtr passCopy = live;
    // The rebuild points live at a new array instead of changing the shared one.
    CreateFileMasks("", false, "*.eps", live, "*");
    EXPECT_EQ(Texts(passCopy), (std::vector<std::string>{"*.pdf"}));
    EXPECT_EQ(Texts(live), (std::vector<std::string>{"*.eps"}));
}

// AdjustFileMask trims each entry of the ';' list, drops blank ones, and appends the replacement
// text (extension plus separator) to each. A list with no entries gives "", so only the default
// given to Build, "*.$5$", remains.
TEST_F(MasksTest, FtpMasksGetTheTemporaryExtension) {
    struct TCase {
        const char* list;
        const char* replacement;
        const char* adjusted;
        std::vector<std::string> masks;  // with default "*" + temporary extension
    };
    const TCase cases[] = {
        {";*.txt;*.doc", ".$2$;", "*.txt.$2$;*.doc.$2$;", {"*.txt.$2$", "*.doc.$2$"}},
        {"*.txt;*.pdf", ".$5$;", "*.txt.$5$;*.pdf.$5$;", {"*.txt.$5$", "*.pdf.$5$"}},
        {"", ".$5$;", "", {"*.$5$"}},
        {"  ;; ", ".$5$;", "", {"*.$5$"}},
        // Blanks around entries must not end up between a mask and the extension.
        {" *.txt ; ;*.pdf ", ".$5$;", "*.txt.$5$;*.pdf.$5$;", {"*.txt.$5$", "*.pdf.$5$"}},
    };
    for (const auto& c : cases) {
        const std::string adjusted = AdjustFileMask("", false, c.list, c.replacement, ";");
        EXPECT_EQ(adjusted, c.adjusted) << c.list;
        EXPECT_EQ(Texts(Build(adjusted, "*.$5$")), c.masks) << c.list;
    }
    const auto ftpInclude = Build(AdjustFileMask("", false, "*.pdf", ".$5$;", ";"), "*.$5$");
    // The adjusted mask still matches case-insensitively but requires the temporary extension, so
    // the bare name does not pass.
    EXPECT_TRUE(CheckFileMasks("", false, "Report.PDF.$5$", nullptr, ftpInclude));
    EXPECT_FALSE(CheckFileMasks("", false, "Report.pdf", nullptr, ftpInclude));

    trace_->Clear();
    (void)AdjustFileMask("R4 Ftp, ", true, ";*.txt", ".$2$;", ";");
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                                "R4 Ftp, AdjustFileMask, Adjust File Mask ;*.txt",
                                "R4 Ftp, AdjustFileMask, Adjusted File Mask to: *.txt.$2$;",
                            }));
}

// Odd and hostile mask texts: nothing may crash, hang or read out of bounds.
TEST_F(MasksTest, SurvivesOddMaskTexts) {
    const std::string odd[] = {
        "[",
        "[[",
        "]",
        "[!",
        "[a-",
        "\\",
        "\\[",
        "*[",
        "[*]",
        "[]]",
        "[!]]",
        "-",
        "[\\]",
        "?*?*",
        "\xC3",
        "[\xC3]",
        "\xF0\x9F\x98",
        ";",
        "\x01*",
        "[\x7F-\x01]",
        std::string(1, '\0'),
        std::string(2000, '['),
        std::string(5000, '?'),
        std::string(30, '*') + std::string(3000, 'a'),
    };
    // Every odd text falls back to the "*" default when nothing in it compiles, so the array is
    // never empty. The two checks only need to return.
    for (const auto& text : odd) {
        const auto masks = Build(text, "*");
        ASSERT_FALSE(masks->empty()) << text;
        (void)CheckFileMasks("", false, "a[b]c\\d", nullptr, masks);
        (void)CheckFileMasks("", false, std::string(300, 'a'), masks, masks);
    }

    // Whenever i is a multiple of 7, a blank entry and an invalid "[" follow, and both are
    // skipped. This leaves exactly 20000 masks, the last being "*.19999".
    std::string longList;
    for (int i = 0; i < 20000; ++i)
        longList += "*." + std::to_string(i) + (i % 7 ? ";" : "; ;[;");
    const auto many = Build(longList, "*");
    EXPECT_EQ(many->size(), 20000u);
    EXPECT_TRUE(CheckFileMasks("", false, "x.19999", nullptr, many));
    EXPECT_FALSE(CheckFileMasks("", false, "x.20000", nullptr, many));

    // Many stars against a long name that almost matches stays quick (no exponential search).
    TFileMask worst;
    std::string error;
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    ASSERT_TRUE(TFileMask::Compile(pattern + "b", worst, error));
    EXPECT_FALSE(worst.Matches(std::string(4000, 'a')));

    // A fixed seed makes the random texts the same on every run, so a failure can be repeated.
    std::mt19937 random(20261213);
    for (int round = 0; round < 2000; ++round) {
        // Texts of 0 to 23 bytes and names of 0 to 11 bytes, picked byte by byte from small
        // alphabets, so multi-byte sequences are often cut apart.
        std::string text(random() % 24, ' ');
        static constexpr std::string_view kMaskChars = "[]!-*?;\\a\xC3\xA4 ";
        for (auto& c : text)
            c = kMaskChars[random() % kMaskChars.size()];
        const auto masks = Build(text, "");
        std::string name(random() % 12, ' ');
        static constexpr std::string_view kNameChars = "a]-[!\xC3\xA4.x";
        for (auto& c : name)
            c = kNameChars[random() % kNameChars.size()];
        (void)CheckFileMasks("", false, name, masks, masks);
    }
}
