// The configuration file: a plain INI file read and written one value at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Why the file at path cannot serve as a configuration file, as words to follow its name
// ("is a folder", "is not a regular file", "cannot be read: <reason>", too large, not text);
// "" when it can or does not exist. Never waits on a FIFO or device. When it can, its bytes go
// to *bytes (when given).
std::string IniFileProblem(const std::string& path, std::string* bytes = nullptr);

// One INI file held parsed in memory. Reads come from memory; every write changes one value in
// memory, keeps every other line as it was (comments, unknown keys, order) and replaces the
// file atomically (mode 0600). Section and key names compare ignoring letter case; booleans are
// "1"/"0"; numbers are decimal; a missing section or key or a non-number reads as the default.
// A value with surrounding blanks or quotes is written in double quotes and reads back exactly.
// A UTF-8 byte-order mark at the start of the file is skipped and kept.
// Thread-safe: any thread may read and write.
class TIniStore {
  public:
    // Loads the file when it exists; a missing file is an empty store. A file that exists but
    // cannot serve (see IniFileProblem) gives an empty store that refuses writes.
    explicit TIniStore(std::string fileName);
    TIniStore(const TIniStore&) = delete;
    TIniStore& operator=(const TIniStore&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Re-reads the file from disk. False when it exists but cannot serve (content is kept).
    bool Reload();
    // Why the file could not be loaded by the last load, as IniFileProblem says; "" when it
    // was read or is missing.
    std::string LoadProblem() const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    std::int64_t ReadInt64(std::string_view section, std::string_view key,
                           std::int64_t defaultValue) const;
    // Reads the value as an integer: non-zero is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Each returns false when the file could not be written (memory then stays unchanged) or
    // the name or value cannot be stored in an INI line (line breaks, "=" in a key, "]" in a
    // section name).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    // Holds writes back: until the matching EndBatch they change memory only, and EndBatch
    // writes the file once (many new values in one atomic write instead of one each). Batches
    // nest; the outermost end writes. Reload during a batch drops the values held back.
    void BeginBatch();
    // False when the one write failed; the values then stay in memory, unwritten.
    bool EndBatch();

    // Called with the section and key of every value read (ReadString and the readers built
    // on it), under the store's lock: it must not call the store. For finding out which keys
    // a reader asks for; empty to stop.
    using TReadObserver = std::function<void(std::string_view section, std::string_view key)>;
    void SetReadObserver(TReadObserver observer);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Key names of a section in file order (as written in the file).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Section names in file order.
    std::vector<std::string> ReadSections() const;
    // Removes a whole section / one key; true when the file is as asked afterwards.
    bool EraseSection(std::string_view section);
    bool DeleteKey(std::string_view section, std::string_view key);

  private:
    struct TLine {
        std::string text;      // the line as in the file, without its line break
        std::string keyLower;  // lower-case key of a "key=value" line, else empty
        bool isKey = false;
    };
    struct TSection {
        std::string name;  // as written; empty for the lines before the first section
        std::string nameLower;
        bool hasHeader = false;
        std::vector<TLine> lines;  // lines after the header up to the next section
    };

    void Parse(std::string_view bytes);
    std::string Serialize() const;
    bool Save();
    const TSection* FindSection(std::string_view section) const;
    const TLine* FindKey(std::string_view section, std::string_view key) const;
    bool WriteRaw(std::string_view section, std::string_view key, std::string_view value);

    const std::string fileName_;
    mutable std::mutex mutex_;
    std::string loadProblem_;
    TReadObserver readObserver_;
    std::vector<TSection> sections_;
    // Lower-case section name -> its first section in sections_; rebuilt after a change of the
    // list other than an added section, so that a file of thousands of sections reads fast.
    mutable std::unordered_map<std::string, size_t> sectionIndex_;
    mutable bool sectionIndexValid_ = false;
    std::string lineBreak_ = "\n";
    bool byteOrderMark_ = false;  // the file began with a UTF-8 byte-order mark
    // False while the file exists but could not be read: writing would replace it by the few
    // values written since, so writes are refused until a Reload succeeds.
    bool readable_ = true;
    int batchDepth_ = 0;
    bool batchDirty_ = false;  // a write was held back by the batch
};

// One batch of writes for a scope: ends it (writing the file) at the latest when destroyed.
class TIniBatch {
  public:
    explicit TIniBatch(TIniStore& store) : store_(&store) { store.BeginBatch(); }
    TIniBatch(const TIniBatch&) = delete;
    TIniBatch& operator=(const TIniBatch&) = delete;
    ~TIniBatch() { (void)End(); }
    // Ends the batch now; false when writing the file failed. Later calls return true.
    bool End() {
        TIniStore* store = std::exchange(store_, nullptr);
        return store == nullptr || store->EndBatch();
    }

  private:
    TIniStore* store_;
};
