/*
 * Keeps a rule's file memory as a dataset table plus an index from each name to the size and date
 * of its rows, oldest first. Add writes both and records the dataset revision. EnsureIndex
 * rebuilds the index whenever the revision differs, as after a change made directly on the table.
 * CountMatches answers a mode from the index alone, and Trim drops the oldest rows while advancing
 * each name's head. FileMemoryFilter states the same test as text.
 */
#include "engine/FileMemory.h"

#include <algorithm>

std::vector<TFieldDef> FileMemoryFields() {
    return {{"Filename", TFieldType::Text, 255, ""},
            {"Filesize", TFieldType::Int64, 0, ""},
            {"Filedate", TFieldType::Int32, 0, ""}};
}

namespace {

// Doubles each single quote: it's.txt becomes 'it''s.txt'.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// Modes outside 0..4 become 0 both in the text and in CountMatches, so the two select the same
// records.
int Mode(int fmConfig) { return fmConfig >= 0 && fmConfig <= 4 ? fmConfig : 0; }

}  // namespace

std::string FileMemoryFilter(int fmConfig, std::string_view name, std::int64_t size,
                             std::int32_t packedDate) {
    std::string text = "Filename = " + Quoted(name) + " AND ";
    const std::string sizeText = std::to_string(size);
    const std::string dateText = std::to_string(packedDate);
    switch (Mode(fmConfig)) {
        case 1: return text + "Filesize = " + sizeText;
        case 2: return text + "Filedate = " + dateText;
        case 3: return text + "Filedate <= " + dateText;
        case 4: return text + "Filedate >= " + dateText;
        default: return text + "Filesize = " + sizeText + " AND " + "Filedate = " + dateText;
    }
}

void TFileMemory::EnsureIndex() {
    // An equal revision means every row is already in the index.
    if (indexedRevision_ == dataset_.Revision()) return;
    index_.clear();
    const std::size_t rows = dataset_.RowCount();
    for (std::size_t row = 0; row < rows; ++row)
        IndexAppend(dataset_.Text(row, kMemFilename), dataset_.Number(row, kMemFilesize),
                    static_cast<std::int32_t>(dataset_.Number(row, kMemFiledate)));
    indexedRevision_ = dataset_.Revision();
}

void TFileMemory::IndexAppend(std::string_view name, std::int64_t size, std::int32_t date) {
    auto found = index_.find(name);
    if (found == index_.end()) found = index_.emplace(std::string(name), TNameRecords{}).first;
    found->second.values.push_back({size, date});
}

std::size_t TFileMemory::CountMatches(int fmConfig, std::string_view name, std::int64_t size,
                                      std::int32_t packedDate) {
    EnsureIndex();
    const auto found = index_.find(name);
    if (found == index_.end()) return 0;
    const TNameRecords& records = found->second;
    // Values before head belong to rows already trimmed from the table, so counting starts at
    // head.
    const auto first = records.values.begin() + static_cast<std::ptrdiff_t>(records.head);
    const auto count = [&](auto matches) {
        return static_cast<std::size_t>(std::count_if(first, records.values.end(), matches));
    };
    switch (Mode(fmConfig)) {
        case 1: return count([&](const TValue& v) { return v.size == size; });
        case 2: return count([&](const TValue& v) { return v.date == packedDate; });
        case 3: return count([&](const TValue& v) { return v.date <= packedDate; });
        case 4: return count([&](const TValue& v) { return v.date >= packedDate; });
        default:
            return count([&](const TValue& v) { return v.size == size && v.date == packedDate; });
    }
}

void TFileMemory::Add(std::string_view name, std::int32_t packedDate, std::int64_t size) {
    // The index is brought up to date before the append. The new revision is then recorded, so
    // this change needs no rebuild.
    EnsureIndex();
    const std::size_t row = dataset_.Append();
    dataset_.SetText(row, kMemFilename, name);
    dataset_.SetNumber(row, kMemFilesize, size);
    dataset_.SetNumber(row, kMemFiledate, packedDate);
    IndexAppend(name, size, packedDate);
    indexedRevision_ = dataset_.Revision();
}

void TFileMemory::Trim(int maximum) {
    // A maximum of 0 or less keeps nothing; e.g. Trim(0) with 5 rows drops all 5 and just clears
    // the index.
    const std::size_t keep = maximum > 0 ? static_cast<std::size_t>(maximum) : 0;
    const std::size_t rows = dataset_.RowCount();
    if (rows <= keep) return;
    const std::size_t drop = rows - keep;
    EnsureIndex();
    if (keep == 0) {
        index_.clear();
    } else {
        // The oldest record of the table is also the oldest of its name.
        for (std::size_t row = 0; row < drop; ++row) {
            // The index is adjusted from the first drop rows while they can still be read, before
            // DeleteFirst removes them.
            const auto found = index_.find(std::string_view(dataset_.Text(row, kMemFilename)));
            if (found == index_.end()) continue;
            TNameRecords& records = found->second;
            // When head reaches the end the name has no rows left and is erased. Otherwise the
            // dead prefix is compacted only once it is over half the vector and over 16 values,
            // e.g. head 17 of 30 erases 17 and resets head to 0.
            if (++records.head == records.values.size()) {
                index_.erase(found);
            } else if (records.head * 2 > records.values.size() && records.head > 16) {
                records.values.erase(records.values.begin(),
                                     records.values.begin() +
                                         static_cast<std::ptrdiff_t>(records.head));
                records.head = 0;
            }
        }
    }
    dataset_.DeleteFirst(drop);
    // Recording the revision after DeleteFirst keeps the adjusted index from being rebuilt on the
    // next call.
    indexedRevision_ = dataset_.Revision();
}
