// Splitting a fuzzer's bytes into the texts a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The input cut at NUL bytes into exactly count texts (missing ones empty, the rest joined into
// the last), so one seed file can hold several fields.
inline std::vector<std::string_view> FuzzFields(const std::uint8_t* data, std::size_t size,
                                                std::size_t count) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const auto cut = all.find('\0');
        if (cut == std::string_view::npos) break;
        fields.push_back(all.substr(0, cut));
        all.remove_prefix(cut + 1);
    }
    fields.push_back(all);
    fields.resize(count);
    return fields;
}

// A moment between 1970 and 2100 taken from a text's bytes.
inline std::time_t FuzzMoment(std::string_view text) {
    std::uint64_t value = 1781337600;  // 2026-06-13
    for (unsigned char c : text) value = value * 131 + c;
    return static_cast<std::time_t>(value % 4102444800ULL);
}

// Stops the run with a message: a property the code promises does not hold.
[[noreturn]] inline void FuzzFail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}
