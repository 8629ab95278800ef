// Reading the tab-separated reference vectors of tests/data/crypto.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using TTsvRow = std::vector<std::string>;

// Data rows of a vector file: comment lines ("#") and the column header are skipped.
inline std::vector<TTsvRow> ReadVectorFile(const std::string& name) {
    // A file that cannot be opened gives no rows rather than an error.
    std::ifstream in(TestDataPath("crypto/" + name));
    std::vector<TTsvRow> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The first line that is neither empty nor a comment is the column header.
        if (header) {
            header = false;
            continue;
        }
        TTsvRow row;
        std::stringstream fields(line);
        std::string field;
        // Empty fields between tabs are kept, but getline returns no trailing empty field after a
        // final tab.
        while (std::getline(fields, field, '\t'))
            row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// Hex text to bytes; "-" is empty.
inline std::vector<std::uint8_t> HexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    if (hex == "-")
        return bytes;
    // Digits are read in pairs while two remain, so an odd last digit is ignored; "0aff" gives
    // 0x0A, 0xFF.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string LowerHex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const auto b : bytes) {
        // High nibble first: 0x3C gives "3c".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
