// Conversions between UTF-8 and the other encodings that files on a user's machine come in:
// UTF-16, Windows-1252 (the ANSI code page of Western Windows), ISO-8859-1 and ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrx {
namespace codec {

// Reads one code point at `*pos` and moves `*pos` past it. Answers false on a byte sequence
// that is not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
bool NextUtf8(const std::string& text, std::size_t* pos, std::uint32_t* codePoint);
void AppendUtf8(std::uint32_t codePoint, std::string* out);

// Answers false and the offset of the first bad byte when the text is not UTF-8.
bool IsValidUtf8(const std::string& text, std::size_t* badOffset = nullptr);

// UTF-16 bytes in the given byte order; false with the byte offset of an unpaired surrogate or
// an odd final byte.
bool Utf16ToUtf8(const std::string& bytes, bool bigEndian, std::string* out,
                 std::size_t* badOffset = nullptr);
// The text must be UTF-8 (invalid bytes become U+FFFD).
std::string Utf8ToUtf16(const std::string& text, bool bigEndian);
// Number of UTF-16 units the text takes: the length Windows measures.
std::size_t Utf16Length(const std::string& text);

enum class SingleByte { Windows1252, Latin1, Ascii };

// Every byte of Windows-1252 and ISO-8859-1 has a character (the five bytes that Windows-1252
// leaves unassigned map to U+0081, U+008D, U+008F, U+0090 and U+009D, as Windows maps them);
// ASCII fails on a byte above 0x7F, giving its offset.
bool SingleByteToUtf8(const std::string& bytes, SingleByte encoding, std::string* out,
                      std::size_t* badOffset = nullptr);
// The byte that holds the code point in the encoding, or -1 when it has none.
int SingleByteFor(std::uint32_t codePoint, SingleByte encoding);

}  // namespace codec
}  // namespace zrx
