// Renaming output names by a rule's list of regular expressions and replacement texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/XmlDataset.h"

// The four fields of a rename list, in this order.
std::vector<TFieldDef> RenameListFields();
// Their column numbers.
inline constexpr std::size_t kRenameRegularExpression = 0;
inline constexpr std::size_t kRenameReplacement = 1;
inline constexpr std::size_t kRenameResult = 2;
inline constexpr std::size_t kRenameOptions = 3;

struct TCompiledRegEx;

// The regular-expression engine of one rule (or of the rename dialog): patterns are compiled
// caseless and extended (PCRE2, UTF-8, Unicode properties, JIT where available) once per
// change of the list, not once per file. Not thread-safe; one per worker.
class TRegExEngine {
public:
    TRegExEngine();
    ~TRegExEngine();
    TRegExEngine(const TRegExEngine&) = delete;
    TRegExEngine& operator=(const TRegExEngine&) = delete;

    // Brings the compiled patterns up to date with the list; patterns whose text did not change
    // keep their compiled form.
    void Prepare(const TXmlDataset& list);
    // The compiled pattern of a row after Prepare (nullptr for an empty pattern).
    const TCompiledRegEx* Row(std::size_t row) const;
    // Number of compilations done so far (lets tests and benchmarks see the cache work).
    std::uint64_t Compilations() const { return compilations_; }

    // Searches subject for the first match of the row's pattern and replaces it by the
    // replacement text (group references resolved). False with a message in error when the
    // pattern did not compile or matching failed; true otherwise, also without a match.
    [[nodiscard]] bool ReplaceFirst(const TCompiledRegEx& regex, std::string_view replacement,
                                    std::string& subject, std::string& error);

private:
    const TXmlDataset* list_ = nullptr;
    std::uint64_t revision_ = 0;
    std::vector<std::shared_ptr<TCompiledRegEx>> rows_;
    std::uint64_t compilations_ = 0;
    struct TMatchData;
    std::unique_ptr<TMatchData> matchData_;
};

// Walks the rename list over subject: for each row with a pattern, expands the placeholders of
// its replacement text for this file, then replaces the first match in the name as the rows
// before left it. A row that fails is traced (prefix + "CheckRegEx, Exception Error " +
// message) and skipped. In check mode each row's "Result" receives the name after that row
// (empty for a failed row) and the failures go to checkErrors instead of the trace.
// A list that is not open gives the subject unchanged.
std::string CheckRegEx(std::string_view prefix, bool debug, TXmlDataset& list,
                       std::time_t fileDate, std::string_view fileName,
                       std::string_view fileDir, std::string_view inputDir, bool checkMode,
                       std::string_view subject, TRegExEngine& engine,
                       std::vector<std::string>* checkErrors = nullptr);

// Applies the rename list to outputName when enabled (pipeline step 10), with its traces.
void RenameFile(std::string_view prefix, bool debug, bool enabled, TXmlDataset& list,
                TRegExEngine& engine, std::string& outputName, std::string_view inputDir,
                std::string_view fileDir, std::string_view fileName, std::time_t fileDate);
