/*
 * Does ASCII-only case folding, trimming and strict integer parsing. Bytes from 0x80 up are never
 * altered, so UTF-8 text passes through.
 */
#include "platform/TextCase.h"

#include <charconv>
#include <limits>

namespace {

char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        c = LowerChar(c);
    return result;
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

std::string_view TrimView(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    // The unsigned cast keeps UTF-8 bytes, which are negative as char, from counting as blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

bool TryParseInteger(std::string_view text, long long& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    // Checking the digits first leaves from_chars only plain digits, so it cannot accept a prefix
    // such as "12" out of "12x".
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // More digits than fit in unsigned long long fail here.
    if (ec != std::errc())
        return false;
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // A negative value may reach one past the maximum: "-9223372036854775808" is accepted, while
    // "9223372036854775808" is not.
    if (magnitude > kMax + (negative ? 1 : 0))
        return false;
    // 0 - magnitude wraps in unsigned arithmetic, so 2^63 converts to the lowest long long without
    // signed overflow.
    value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
}
