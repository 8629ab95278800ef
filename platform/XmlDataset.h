// An in-memory table with typed fields, kept in an XML data-packet file (file memory, rename list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

enum class TFieldType { Text, Int32, Int64 };

struct TFieldDef {
    std::string name;
    TFieldType type = TFieldType::Text;
    int width = 255;               // text fields: the width recorded in the file
    std::string defaultText;       // text fields: value of a new row
};

// How opening went. Loaded and Missing are normal; SetAside and Unreadable leave an empty table
// and carry a message for the rule log.
enum class TDatasetOpen { AlreadyOpen, Loaded, Missing, SetAside, Unreadable };

struct TDatasetOpenResult {
    TDatasetOpen state = TDatasetOpen::Missing;
    std::string message;    // why the file could not be used (SetAside, Unreadable)
    std::string setAsideAs; // where a damaged file now lies (SetAside)
    [[nodiscard]] bool Usable() const {
        return state == TDatasetOpen::AlreadyOpen || state == TDatasetOpen::Loaded ||
               state == TDatasetOpen::Missing;
    }
};

// One table: field definitions fixed at construction, rows in insertion order. Storage is per
// column in deques, so appending and dropping the oldest rows are O(1).
// Not locked: the owner (one rule worker, or the desktop's main thread while the rule is idle)
// serialises access.
class TXmlDataset {
public:
    explicit TXmlDataset(std::vector<TFieldDef> fields);
    // Closes the table, which writes the file when needed; errors are lost here, so owners
    // should call Close themselves.
    ~TXmlDataset();
    TXmlDataset(const TXmlDataset&) = delete;
    TXmlDataset& operator=(const TXmlDataset&) = delete;

    // Opens the table on a file. A missing file gives an empty table. A file that is not a
    // readable data packet of these fields is renamed to file + ".bad" (".bad2", ... when taken)
    // and the table starts empty. A file that cannot be read or set aside is never written by
    // this table. Does nothing (AlreadyOpen) when the table is open.
    TDatasetOpenResult Open(std::string_view file);
    // Opens the table empty and without a file: a working copy that is never written.
    void OpenInMemory();
    // Writes the file (atomically, mode 0600) when rows changed since opening or the file does
    // not exist yet, then empties and deactivates the table. False when changes could not be
    // written (error receives the reason); the table is closed either way.
    bool Close(std::string* error = nullptr);
    // Writes the file now (atomically) and marks the table unchanged.
    [[nodiscard]] bool Save(std::string* error = nullptr);

    bool Active() const { return active_; }
    const std::string& FileName() const { return fileName_; }
    bool Modified() const { return modified_; }
    // Raised by every change of rows or values; lets callers cache what they derive from rows.
    std::uint64_t Revision() const { return revision_; }

    const std::vector<TFieldDef>& Fields() const { return fields_; }
    // Index of a field by exact name, or -1.
    int FieldIndex(std::string_view name) const;

    std::size_t RowCount() const;
    // Values. Text of a number field is empty, Number of a text field is 0. Row and field
    // must be in range.
    const std::string& Text(std::size_t row, std::size_t field) const;
    std::int64_t Number(std::size_t row, std::size_t field) const;
    void SetText(std::size_t row, std::size_t field, std::string_view value);
    void SetNumber(std::size_t row, std::size_t field, std::int64_t value);

    // Appends a row of default values and returns its index.
    std::size_t Append();
    // Inserts a row of default values before position row (RowCount() appends).
    void Insert(std::size_t row);
    void Delete(std::size_t row);
    // Drops the first count rows (the oldest).
    void DeleteFirst(std::size_t count);
    void Clear();

    // The XML text of the current rows (what Save writes).
    std::string ToXml() const;
    // Replaces the rows by those of an XML text; an Invalid error (rows untouched) when it is
    // not a data packet of these fields.
    [[nodiscard]] TResult<> FromXml(std::string_view xml);

private:
    struct TColumn {
        std::deque<std::string> texts;
        std::deque<std::int64_t> numbers;
    };
    void Changed();
    // Opens the table empty on file (none: "").
    void StartEmpty(std::string_view file, bool mayWrite);
    TResult<> ParseInPlace(std::string& xml);
    bool IsText(std::size_t field) const { return fields_[field].type == TFieldType::Text; }

    std::vector<TFieldDef> fields_;
    std::vector<TColumn> columns_;
    std::string fileName_;
    bool active_ = false;
    bool modified_ = false;
    bool mayWrite_ = true;
    std::uint64_t revision_ = 0;
};
