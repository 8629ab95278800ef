// The rule log file: lines "[" + date-time + "]" + title + ">" + text, oldest first, kept
// under a size limit. Saving appends the new lines, and rewrites the whole file only when it
// grew a quarter past its limit. While saves are deferred (a batch of moves), the lines are
// gathered and appended in one write when the batch ends.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct TRuleLogLine {
    std::string DateTime;
    std::string Title;  // as given; ">" is doubled only in the file form
    std::string Text;
};

// Thread-safe: the worker's thread adds lines while the desktop may read them.
class TRuleLog {
  public:
    // Size limit in bytes of the file form.
    void SetSizeLimit(std::int64_t bytes);
    std::int64_t SizeLimit() const;

    // Sets the file name and loads the file's lines when it exists (lines without "[" and
    // "]" are skipped). The earlier lines are dropped.
    void SetFileName(std::string_view fileName);
    std::string FileName() const;

    // An inactive log drops the lines given to Add. An active log with auto-save on writes
    // every line to its file at once.
    void SetActive(bool active);
    bool Active() const;
    void SetAutoSave(bool autoSave);
    bool AutoSave() const;

    // While deferred, auto-saved lines are gathered (up to kDeferredBytes) and written when
    // deferring ends or FlushDeferred is called. Ending it writes what was gathered.
    bool DeferSaves(bool defer);
    bool FlushDeferred();
    static constexpr std::size_t kDeferredBytes = 1 << 20;

    // Appends a line (control characters of title and text escaped, EscapeControls), then
    // drops the oldest lines beyond the size limit: counting back from
    // the newest line, the lines up to the one at which their total length reaches the limit
    // stay. False when the line was dropped or the file could not be saved.
    bool Add(std::string_view dateTime, std::string_view title, std::string_view text);
    // Rewrites the whole file (atomically). False when it could not be written. Any thread;
    // the file is written without holding up Add.
    bool Save();
    void Clear();

    std::vector<TRuleLogLine> Lines() const;
    std::size_t Count() const;

    // The file form of one line, CR LF included.
    static std::string FormatLine(const TRuleLogLine& line);
    // Parses one line of the file (without its line break); false when it has no "[" and "]".
    static bool ParseLine(std::string_view text, TRuleLogLine& line);

  private:
    void TrimToLimit();
    bool WritePending();
    std::string FileTextLocked() const;

    mutable std::mutex mutex_;
    std::mutex ioMutex_;  // taken before mutex_; one write of the file at a time
    std::string fileName_;
    std::int64_t sizeLimit_ = 1000000;
    bool active_ = false;
    bool autoSave_ = false;
    std::deque<TRuleLogLine> lines_;
    std::deque<std::int64_t> lengths_;  // file-form length of each line
    std::int64_t totalLength_ = 0;
    std::int64_t fileBytes_ = -1;  // the file's length as written by us; -1: rewrite it
    bool deferred_ = false;
    std::string pending_;  // file form of the lines not yet written
};
