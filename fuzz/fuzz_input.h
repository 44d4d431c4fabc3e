// How a fuzz input carries several messages or reports: a first byte that chooses the set-up,
// then records of a 2-byte little-endian length and that many bytes. A length that runs past
// the input takes what is left, so every input splits into something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrx::fuzz {

using Record = std::vector<std::uint8_t>;

struct SplitInput {
    std::uint8_t selector = 0;
    std::vector<Record> records;
};

inline SplitInput Split(const std::uint8_t* data, std::size_t size, std::size_t maxRecords) {
    SplitInput input;
    if (size == 0) {
        return input;
    }
    input.selector = data[0];
    std::size_t at = 1;
    while (at + 2 <= size && input.records.size() < maxRecords) {
        const std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        input.records.emplace_back(data + at, data + at + taken);
        at += taken;
    }
    return input;
}

// The inverse, for the seed corpora.
inline std::vector<std::uint8_t> Join(std::uint8_t selector, const std::vector<Record>& records) {
    std::vector<std::uint8_t> out{selector};
    for (const Record& record : records) {
        out.push_back(static_cast<std::uint8_t>(record.size() & 0xFF));
        out.push_back(static_cast<std::uint8_t>(record.size() >> 8));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

}  // namespace zrx::fuzz
