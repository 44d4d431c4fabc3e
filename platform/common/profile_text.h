// How the system's profile functions turn a stored value into what a caller reads. Shared by
// the POSIX adapter and the in-memory stand-in so that both read values as Windows does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrx {
namespace profile_text {

// A value enclosed in a matching pair of quotes (" or ') is read without them.
inline std::string StripQuotes(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The integer a stored value reads as: optional sign, then decimal digits up to the first
// other character (none gives 0); the value wraps at 32 bits as the system's does. An empty
// value reads as `defaultValue`.
inline int ParseInt(const std::string& value, int defaultValue) {
    if (value.empty()) {
        return defaultValue;
    }
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    std::uint32_t result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        result = result * 10u + static_cast<std::uint32_t>(value[i] - '0');
    }
    if (negative) {
        result = 0u - result;
    }
    return static_cast<int>(static_cast<std::int32_t>(result));
}

// The longest leading part of a UTF-8 text that fits `maxChars` UTF-16 units without
// splitting a character.
inline std::string Truncate(const std::string& text, std::size_t maxChars) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
        std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > maxChars || i + length > text.size()) {
            break;
        }
        units += needed;
        i += length;
    }
    return text.substr(0, i);
}

}  // namespace profile_text
}  // namespace zrx
