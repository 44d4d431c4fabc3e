/*
 * Maps characters to seven-segment codes through a 256-entry table that is built once from a glyph
 * list; each glyph names the characters that share one code.
 */
#include "boards/segment_font.h"

#include <array>

namespace zrx {

namespace {

struct Glyph {
    const char* characters;
    std::uint8_t code;
};

// Each string lists the characters drawn with that code; a character listed twice would take the
// later entry's code.
constexpr Glyph kGlyphs[] = {
    {"!", 0x01}, {"\"", 0x02}, {"#i", 0x04}, {"$_", 0x08},  {"%", 0x10}, {"&", 0x20}, {"'-", 0x40},
    {".", 0x80}, {"0O", 0x3F}, {"1I", 0x06}, {"2Zz", 0x5B}, {"3", 0x4F}, {"4", 0x66}, {"5Ss", 0x6D},
    {"6", 0x7D}, {"7T", 0x07}, {"8B", 0x7F}, {"9q", 0x67},  {"A", 0x77}, {"C", 0x39}, {"D", 0x1F},
    {"E", 0x79}, {"Ff", 0x71}, {"G", 0x3D},  {"H", 0x76},   {"J", 0x1E}, {"K", 0x7A}, {"L", 0x38},
    {"M", 0x15}, {"N", 0x37},  {"Pp", 0x73}, {"Q", 0x6B},   {"R", 0x33}, {"U", 0x3E}, {"V", 0x72},
    {"W", 0x7E}, {"Xx", 0x64}, {"Yy", 0x6E}, {"a", 0x5F},   {"b", 0x7C}, {"c", 0x58}, {"d", 0x5E},
    {"e", 0x7B}, {"g", 0x6F},  {"h", 0x74},  {"j", 0x0E},   {"k", 0x75}, {"l", 0x30}, {"m", 0x14},
    {"n", 0x54}, {"o", 0x5C},  {"r", 0x50},  {"t", 0x78},   {"u", 0x1C}, {"v", 0x62}, {"w", 0x2A},
};

std::array<std::uint8_t, 256> BuildFont() {
    // Starts at zero, so every byte not listed, space among them, maps to 0.
    std::array<std::uint8_t, 256> font{};
    for (const Glyph& glyph : kGlyphs) {
        for (const char* c = glyph.characters; *c; ++c) {
            font[static_cast<unsigned char>(*c)] = glyph.code;
        }
    }
    return font;
}

}  // namespace

std::uint8_t SegmentCode(char c) {
    // Function-local static, so the table is built on the first call, with the thread-safe
    // initialisation the language gives such statics.
    static const std::array<std::uint8_t, 256> font = BuildFont();
    // The cast to unsigned char makes negative chars index 128-255 instead of going out of bounds.
    return font[static_cast<unsigned char>(c)];
}

}  // namespace zrx
