// Character encodings that the operating system converts: the ones a file may declare beyond
// those the project reads itself (UTF-8, UTF-16, Windows-1252, ISO-8859-1, US-ASCII).
// Windows converts its code pages, named as XML declarations name them ("windows-1251",
// "iso-8859-2", "koi8-r", ...); POSIX converts what iconv knows.
#pragma once

#include <cstddef>
#include <string>

namespace zrx {

enum class DecodeStatus { Ok, UnknownEncoding, InvalidBytes };

// Bytes in the named encoding as UTF-8; for invalid bytes, the offset of the first one (or the
// start of its line).
DecodeStatus DecodeNamedEncoding(const std::string& name, const std::string& bytes,
                                 std::string* utf8, std::size_t* badOffset);
// UTF-8 text in the named encoding; false when the encoding is unknown or cannot hold a
// character of the text.
bool EncodeNamedEncoding(const std::string& name, const std::string& utf8, std::string* bytes);

}  // namespace zrx
