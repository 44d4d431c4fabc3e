// The identity record of a board, as read from its identity EEPROM: model bytes, build date,
// flags, revision and four numbered ranges. Programs share it through a named block of 108
// bytes, so its layout is fixed: 27 little-endian 32-bit words.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zrx {

struct BoardIdentity {
    static constexpr std::size_t kWords = 27;
    static constexpr std::size_t kBytes = kWords * 4;

    struct Range {
        std::uint32_t count = 0;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        bool operator==(const Range& other) const {
            return count == other.count && first == other.first && last == other.last;
        }
    };

    std::array<std::uint32_t, kWords> words{};

    // Ranges: B words 0-2, A 3-5, C 6-8, D 9-11 (count, first, last).
    Range RangeA() const { return RangeAt(3); }
    Range RangeB() const { return RangeAt(0); }
    Range RangeC() const { return RangeAt(6); }
    Range RangeD() const { return RangeAt(9); }
    // "%.02X%.02X" of the model bytes (characters 0-4 of words 21-24); empty before
    // identification.
    std::string ModelText() const;
    // "%.02d/%.02d/%.02d" of the build date (from character 5); empty without one.
    std::string DateText() const;
    std::uint32_t Flags() const { return words[25]; }
    std::uint32_t Revision() const { return words[26]; }

    std::array<unsigned char, kBytes> ToBytes() const;
    static BoardIdentity FromBytes(const unsigned char* bytes);

    bool operator==(const BoardIdentity& other) const { return words == other.words; }

  private:
    Range RangeAt(std::size_t word) const {
        return {words[word], words[word + 1], words[word + 2]};
    }
    std::string TextAt(std::size_t first, std::size_t limit) const;
};

// What identification reads from the EEPROM at index 1.
struct EepromIdentityBytes {
    std::uint8_t modelHigh = 0xFF;
    std::uint8_t modelLow = 0xFF;
    std::uint32_t flags = 0;
    std::uint32_t rangeAFirst = 0, rangeALast = 0;
    std::uint32_t rangeBFirst = 0, rangeBLast = 0;
    std::uint32_t rangeCFirst = 0, rangeCLast = 0;
    std::uint32_t rangeDFirst = 0, rangeDLast = 0;
    std::uint8_t revision = 0;
    std::uint8_t date[3] = {0, 0, 0};
};

// The value of a hexadecimal digit (either case), or -1.
int HexDigit(char c);

// Boards of these serial numbers left the factory with a radio panel's model bytes (4C5A)
// although they are transponders (3305).
bool IsMisprogrammedTransponder(const std::string& serial, std::uint8_t modelHigh,
                                std::uint8_t modelLow);

// The record of a board: the known mis-programmed boards corrected, counts, model and date
// texts filled in.
BoardIdentity BuildIdentity(EepromIdentityBytes bytes, const std::string& serial);

}  // namespace zrx
