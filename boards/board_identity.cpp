/*
 * Converts an identity read from the EEPROM into the 27-word record, and turns the record into its
 * 108-byte form and back. BuildIdentity first corrects the bytes of known boards. It then writes
 * the four ranges as count, first, last triples and packs the model and date texts into words
 * 21-24 with PutText; TextAt reads them back. Words and bytes are little-endian, so ToBytes and
 * FromBytes undo each other exactly.
 */
#include "boards/board_identity.h"

#include <cstdio>

namespace zrx {

namespace {

constexpr std::size_t kTextWord = 21;  // words 21-24: 16 characters
constexpr std::size_t kTextLength = 16;
constexpr std::size_t kDateAt = 5;

// Character c lives in byte c % 4 of word 21 + c / 4, so character 5 is bits 8-15 of word 22. At
// most limit characters are copied; copying stops after a NUL is written, and anything past
// character 15 is dropped.
void PutText(std::array<std::uint32_t, BoardIdentity::kWords>& words, std::size_t at,
             const char* text, std::size_t limit) {
    for (std::size_t i = 0; i < limit && at + i < kTextLength; ++i) {
        const std::size_t character = at + i;
        std::uint32_t& word = words[kTextWord + character / 4];
        const unsigned shift = static_cast<unsigned>(character % 4) * 8;
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
        word = (word & ~(0xFFu << shift)) | (byte << shift);
        if (text[i] == '\0') {
            break;
        }
    }
}

}  // namespace

std::string BoardIdentity::TextAt(std::size_t first, std::size_t limit) const {
    std::string text;
    // Stops at the first NUL, after limit characters, or at character 16, whichever comes first.
    for (std::size_t character = first; character < first + limit && character < kTextLength;
         ++character) {
        const auto byte =
            static_cast<char>((words[kTextWord + character / 4] >> ((character % 4) * 8)) & 0xFFu);
        if (byte == '\0') {
            break;
        }
        text.push_back(byte);
    }
    return text;
}

std::string BoardIdentity::ModelText() const {
    // The model text is characters 0-3; character 4 holds the NUL that PutText copied.
    return TextAt(0, kDateAt - 1);
}

std::string BoardIdentity::DateText() const {
    return TextAt(kDateAt, kTextLength - kDateAt);
}

std::array<unsigned char, BoardIdentity::kBytes> BoardIdentity::ToBytes() const {
    std::array<unsigned char, kBytes> bytes{};
    for (std::size_t i = 0; i < kWords; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            bytes[i * 4 + b] = static_cast<unsigned char>(words[i] >> (8 * b));
        }
    }
    return bytes;
}

// Reads kBytes bytes from bytes, the least significant byte of each word first.
BoardIdentity BoardIdentity::FromBytes(const unsigned char* bytes) {
    BoardIdentity identity;
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            word |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
        }
        identity.words[i] = word;
    }
    return identity;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool IsMisprogrammedTransponder(const std::string& serial, std::uint8_t modelHigh,
                                std::uint8_t modelLow) {
    return (serial == "0000082E" || serial == "0000082F") && modelHigh == 0x4C && modelLow == 0x5A;
}

BoardIdentity BuildIdentity(EepromIdentityBytes b, const std::string& serial) {
    // Model 331A always gets flag bits 16 and 17 set; model 330A before revision 5 gets range D as
    // 15-16.
    if (b.modelHigh == 0x33 && b.modelLow == 0x1A) {
        b.flags |= (1u << 16) | (1u << 17);
    }
    if (b.modelHigh == 0x33 && b.modelLow == 0x0A && b.revision < 5) {
        b.rangeDFirst = 15;
        b.rangeDLast = 16;
    }
    // The two listed boards get a transponder's whole record, whatever the EEPROM held.
    if (IsMisprogrammedTransponder(serial, b.modelHigh, b.modelLow)) {
        b.modelHigh = 0x33;
        b.modelLow = 0x05;
        b.flags = 0x0501;
        b.rangeAFirst = 1;
        b.rangeALast = 24;
        b.rangeBFirst = 41;
        b.rangeBLast = 49;
        b.rangeCFirst = 2;
        b.rangeCLast = 5;
        b.rangeDFirst = 0;
        b.rangeDLast = 0;
        b.revision = 2;
    }

    BoardIdentity identity;
    auto put = [&identity](std::size_t word, std::uint32_t count, std::uint32_t first,
                           std::uint32_t last) {
        identity.words[word] = count;
        identity.words[word + 1] = first;
        identity.words[word + 2] = last;
    };
    // A range that ends at 0 is empty; range D is empty when it starts at 0.
    auto count = [](std::uint32_t first, std::uint32_t last) { return last - first + 1; };
    // The words hold the ranges in the order B, A, C, D. count is last - first + 1, so range A
    // 1-24 counts 24 and range B 41-49 counts 9.
    put(0, b.rangeBLast != 0 ? count(b.rangeBFirst, b.rangeBLast) : 0, b.rangeBFirst, b.rangeBLast);
    put(3, b.rangeALast != 0 ? count(b.rangeAFirst, b.rangeALast) : 0, b.rangeAFirst, b.rangeALast);
    put(6, b.rangeCLast != 0 ? count(b.rangeCFirst, b.rangeCLast) : 0, b.rangeCFirst, b.rangeCLast);
    put(9, b.rangeDFirst != 0 ? count(b.rangeDFirst, b.rangeDLast) : 0, b.rangeDFirst,
        b.rangeDLast);

    char model[8];
    // Two upper-case hex digits per byte, so model bytes 4C and 5A give "4C5A".
    std::snprintf(model, sizeof model, "%.02X%.02X", b.modelHigh, b.modelLow);
    PutText(identity.words, 0, model, kDateAt);
    // A date is written only when both model bytes are nonzero and at least one of the three date
    // bytes is below 100; otherwise characters 5-15 stay zero and DateText is empty.
    if (b.modelHigh != 0 && b.modelLow != 0 &&
        (b.date[0] < 100 || b.date[1] < 100 || b.date[2] < 100)) {
        char date[16];
        // Each field gets at least two digits, so three fields below 100 take eight characters
        // plus the NUL, within the 11 characters that start at character 5.
        std::snprintf(date, sizeof date, "%.02d/%.02d/%.02d", b.date[0], b.date[1], b.date[2]);
        PutText(identity.words, kDateAt, date, kTextLength - kDateAt);
    }
    identity.words[25] = b.flags;
    identity.words[26] = b.revision;
    return identity;
}

}  // namespace zrx
