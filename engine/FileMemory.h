// The file memory of a rule: the files it delivered, by name, size and packed date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/XmlDataset.h"

// Fields of the file memory table, in file order: "Filename", "Filesize", "Filedate".
std::vector<TFieldDef> FileMemoryFields();
inline constexpr std::size_t kMemFilename = 0;
inline constexpr std::size_t kMemFilesize = 1;
inline constexpr std::size_t kMemFiledate = 2;

// The filter expression of a comparison mode (FMConfig) for one file, as users read it in the
// trace: "Filename = 'it''s.txt' AND Filesize = 12 AND Filedate = 1234". Values outside 0..4
// use mode 0.
[[nodiscard]] std::string FileMemoryFilter(int fmConfig, std::string_view name,
                                           std::int64_t size, std::int32_t packedDate);

// The table and an index by name over it, so that a check looks only at the records of one
// name (O(1) on average however many records are kept). Records stay in the order they were
// added; trimming drops the oldest. The index follows changes made through this class and is
// rebuilt when the table was changed directly (the content window, EmptyDataSet).
// Not locked, like the table.
class TFileMemory {
public:
    TFileMemory() = default;
    TFileMemory(const TFileMemory&) = delete;
    TFileMemory& operator=(const TFileMemory&) = delete;

    TXmlDataset& DataSet() { return dataset_; }
    const TXmlDataset& DataSet() const { return dataset_; }

    // Number of records the mode's expression selects for this file (see FileMemoryFilter).
    [[nodiscard]] std::size_t CountMatches(int fmConfig, std::string_view name,
                                           std::int64_t size, std::int32_t packedDate);
    void Add(std::string_view name, std::int32_t packedDate, std::int64_t size);
    // Drops the oldest records until at most maximum remain (all of them for 0 or less).
    void Trim(int maximum);

private:
    struct TValue {
        std::int64_t size;
        std::int32_t date;
    };
    // The records of one name, oldest first; values before head are gone.
    struct TNameRecords {
        std::vector<TValue> values;
        std::size_t head = 0;
    };
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using TIndex = std::unordered_map<std::string, TNameRecords, THash, std::equal_to<>>;

    void IndexAppend(std::string_view name, std::int64_t size, std::int32_t date);
    void EnsureIndex();

    TXmlDataset dataset_{FileMemoryFields()};
    TIndex index_;
    std::uint64_t indexedRevision_ = ~std::uint64_t{0};
};
