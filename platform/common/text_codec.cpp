/*
 * Converts text between UTF-8 and UTF-16 in either byte order, and between UTF-8 and Windows-1252,
 * ISO-8859-1 and ASCII. NextUtf8 and AppendUtf8 are the one decoder and encoder that the rest
 * build on. The conversions into UTF-8 stop at the first invalid input and report its byte offset,
 * possibly leaving partial output. Utf8ToUtf16 and Utf16Length instead replace each bad byte with
 * U+FFFD and go on, so they never fail. Windows-1252's bytes 0x80..0x9F go through one 32-entry
 * table, read in both directions.
 */
#include "platform/common/text_codec.h"

namespace zrx {
namespace codec {
namespace {

// Windows-1252 bytes 0x80..0x9F; the unassigned ones keep their C1 code point.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The caller guarantees bytes at `at` and `at + 1`; little-endian bytes 0x41 0x00 give 0x0041.
std::uint16_t Unit(const std::string& bytes, std::size_t at, bool bigEndian) {
    auto b0 = static_cast<unsigned char>(bytes[at]);
    auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<std::uint16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
}

// Only the low 16 bits are written, high or low byte first as asked.
void AppendUnit(std::uint32_t unit, bool bigEndian, std::string* out) {
    char hi = static_cast<char>((unit >> 8) & 0xFF);
    char lo = static_cast<char>(unit & 0xFF);
    if (bigEndian) {
        out->push_back(hi);
        out->push_back(lo);
    } else {
        out->push_back(lo);
        out->push_back(hi);
    }
}

}  // namespace

// The caller must pass `*pos` below text.size(); on failure `*pos` and `*codePoint` stay
// untouched. For example, E2 82 AC has lead 0xE2, so two extra bytes and value 0x2. Then (0x2 <<
// 6) | 0x02 = 0x82, and (0x82 << 6) | 0x2C = 0x20AC, which is not below 0x800 and so is accepted.
bool NextUtf8(const std::string& text, std::size_t* pos, std::uint32_t* codePoint) {
    std::size_t i = *pos;
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        *codePoint = lead;
        *pos = i + 1;
        return true;
    }
    int extra;
    std::uint32_t value;
    std::uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    // The lead must be followed by `extra` bytes: a three-byte lead with only two bytes left has
    // size - i = 2 <= 2, so it fails.
    if (text.size() - i <= static_cast<std::size_t>(extra)) {
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    *codePoint = value;
    *pos = i + 1 + static_cast<std::size_t>(extra);
    return true;
}

// No range check: the caller passes a valid code point. For example, 0xE9 becomes 0xC0 | 3 = C3
// and 0x80 | 0x29 = A9.
void AppendUtf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsValidUtf8(const std::string& text, std::size_t* badOffset) {
    std::size_t pos = 0;
    std::uint32_t cp;
    while (pos < text.size()) {
        // NextUtf8 leaves pos on the failing sequence's first byte, so that is the offset
        // reported.
        if (!NextUtf8(text, &pos, &cp)) {
            if (badOffset != nullptr) {
                *badOffset = pos;
            }
            return false;
        }
    }
    return true;
}

// `out` is cleared first, and on failure it keeps the text converted so far.
bool Utf16ToUtf8(const std::string& bytes, bool bigEndian, std::string* out,
                 std::size_t* badOffset) {
    out->clear();
    out->reserve(bytes.size());
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        std::uint32_t unit = Unit(bytes, i, bigEndian);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs a low one in the next two bytes. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            if (i + 3 < bytes.size()) {
                std::uint32_t low = Unit(bytes, i + 2, bigEndian);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
                    i += 4;
                    continue;
                }
            }
            if (badOffset != nullptr) {
                *badOffset = i;
            }
            return false;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (badOffset != nullptr) {
                *badOffset = i;
            }
            return false;
        }
        AppendUtf8(unit, out);
        i += 2;
    }
    // An odd byte count leaves one byte; its offset is reported.
    if (i != bytes.size()) {
        if (badOffset != nullptr) {
            *badOffset = i;
        }
        return false;
    }
    return true;
}

std::string Utf8ToUtf16(const std::string& text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t cp;
        if (!NextUtf8(text, &pos, &cp)) {
            cp = 0xFFFD;
            // Skipping one byte makes each bad byte its own U+FFFD.
            ++pos;
        }
        if (cp >= 0x10000) {
            // Example: 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 &
            // 0x3FF = 0x200 gives DE00.
            cp -= 0x10000;
            AppendUnit(0xD800 + (cp >> 10), bigEndian, &out);
            AppendUnit(0xDC00 + (cp & 0x3FF), bigEndian, &out);
        } else {
            AppendUnit(cp, bigEndian, &out);
        }
    }
    return out;
}

// Counts exactly the units Utf8ToUtf16 writes, with the same U+FFFD rule, so an invalid byte
// counts as one.
std::size_t Utf16Length(const std::string& text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t cp;
        if (!NextUtf8(text, &pos, &cp)) {
            cp = 0xFFFD;
            ++pos;
        }
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool SingleByteToUtf8(const std::string& bytes, SingleByte encoding, std::string* out,
                      std::size_t* badOffset) {
    out->clear();
    // The extra eighth is room for bytes that grow into two-byte UTF-8.
    out->reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out->push_back(static_cast<char>(b));
            continue;
        }
        if (encoding == SingleByte::Ascii) {
            if (badOffset != nullptr) {
                *badOffset = i;
            }
            return false;
        }
        if (encoding == SingleByte::Windows1252 && b < 0xA0) {
            // For a byte b in 0x80..0x9F, the table index is b - 0x80, from 0 to 31.
            AppendUtf8(kWindows1252High[b - 0x80], out);
        } else {
            // Latin-1, and Windows-1252 from 0xA0, map each byte to the code point of the same
            // value.
            AppendUtf8(b, out);
        }
    }
    return true;
}

// Inverse of SingleByteToUtf8, so a round trip returns the same byte. Under Windows-1252, a code
// point in 0x80..0x9F answers only if the table holds it, and a code point found at entry k gives
// byte 0x80 + k.
int SingleByteFor(std::uint32_t cp, SingleByte encoding) {
    if (cp < 0x80) {
        return static_cast<int>(cp);
    }
    switch (encoding) {
        case SingleByte::Ascii:
            return -1;
        case SingleByte::Latin1:
            return cp <= 0xFF ? static_cast<int>(cp) : -1;
        case SingleByte::Windows1252:
            if (cp >= 0xA0 && cp <= 0xFF) {
                return static_cast<int>(cp);
            }
            for (int k = 0; k < 32; ++k) {
                if (kWindows1252High[k] == cp) {
                    return 0x80 + k;
                }
            }
            return -1;
    }
    // Reached only for an encoding value outside the enum.
    return -1;
}

}  // namespace codec
}  // namespace zrx
