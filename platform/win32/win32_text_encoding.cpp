/*
 * Decodes bytes in a named text encoding to UTF-8 and encodes UTF-8 back into them, through
 * Windows code pages. CodePageOf lowercases the name and tries the table first, then ISO-8859
 * parts 1 to 9, then a number after a known prefix; it answers 0 for unknown. Decoding is strict
 * where the code page allows, and on failure DecodeNamedEncoding re-decodes line by line to find
 * where the bad bytes start. Encoding rejects any output where the encoder substituted a
 * character, and also checks by decoding back.
 */
#include <windows.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/text_encoding.h"
#include "platform/win32/win32_text.h"

namespace zrx {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        // Each byte goes through unsigned char, because tolower on a negative char value is
        // undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The number after `prefix`, or 0.
UINT NumberAfter(const std::string& name, const char* prefix) {
    std::string p(prefix);
    // Requires the prefix followed by one to five digits. For example "windows-1252" gives 1252,
    // "cp" alone gives 0, and a six-digit tail gives 0, which also keeps the value far below
    // UINT's limit.
    if (name.compare(0, p.size(), p) != 0 || name.size() == p.size() ||
        name.size() > p.size() + 5) {
        return 0;
    }
    UINT value = 0;
    for (std::size_t i = p.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return 0;
        }
        value = value * 10 + static_cast<UINT>(name[i] - '0');
    }
    return value;
}

// Windows has no lookup from an encoding's name to its code page: the names XML files use.
UINT CodePageOf(const std::string& encoding) {
    std::string name = Lower(encoding);
    static const struct {
        const char* name;
        UINT codePage;
    } kNamed[] = {
        {"koi8-r", 20866},    {"koi8-u", 21866},      {"shift_jis", 932},
        {"sjis", 932},        {"x-sjis", 932},        {"windows-31j", 932},
        {"gb2312", 936},      {"gbk", 936},           {"gb18030", 54936},
        {"big5", 950},        {"euc-kr", 51949},      {"ks_c_5601-1987", 949},
        {"euc-jp", 20932},    {"macintosh", 10000},   {"x-mac-roman", 10000},
        {"us-ascii", 20127},  {"utf-8", CP_UTF8},     {"tis-620", 874},
        {"iso-8859-11", 874}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
        {"latin9", 28605},    {"latin2", 28592},
    };
    for (const auto& entry : kNamed) {
        if (name == entry.name) {
            return entry.codePage;
        }
    }
    // For example "iso-8859-5" gives 28595. Parts 10 and up that are not in the table match no
    // prefix below, so they end as unknown.
    if (UINT n = NumberAfter(name, "iso-8859-"); n >= 1 && n <= 9) {
        return 28590 + n;
    }
    // For example "IBM850" is lowered to "ibm850" and gives 850. Whether the page exists is left
    // to the callers' IsValidCodePage check.
    for (const char* prefix : {"windows-", "x-cp", "cp", "ibm", "ms"}) {
        if (UINT n = NumberAfter(name, prefix)) {
            return n;
        }
    }
    return 0;
}

// Code pages that refuse the strict flags of the conversion functions.
bool TakesNoFlags(UINT codePage) {
    // EncodeNamedEncoding relies on this list to fall back to a round-trip check when it cannot
    // use the strict flags.
    return (codePage >= 50220 && codePage <= 50229) || codePage == 52936 || codePage == 54936 ||
           (codePage >= 57002 && codePage <= 57011) || codePage == 65000 || codePage == 42;
}

// Zero bytes succeed with an empty result. The second pass must fill exactly the measured count,
// or the decode counts as failed.
bool Decode(UINT codePage, const char* bytes, std::size_t size, std::wstring* wide) {
    wide->clear();
    if (size == 0) {
        return true;
    }
    if (size > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    DWORD flags = TakesNoFlags(codePage) ? 0 : MB_ERR_INVALID_CHARS;
    int length = static_cast<int>(size);
    int needed = ::MultiByteToWideChar(codePage, flags, bytes, length, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    wide->assign(static_cast<std::size_t>(needed), L'\0');
    return ::MultiByteToWideChar(codePage, flags, bytes, length, &(*wide)[0], needed) == needed;
}

}  // namespace

DecodeStatus DecodeNamedEncoding(const std::string& name, const std::string& bytes,
                                 std::string* utf8, std::size_t* badOffset) {
    UINT codePage = CodePageOf(name);
    // Also rejects a known name whose code page is not installed; *utf8 is left untouched on every
    // failure.
    if (codePage == 0 || !::IsValidCodePage(codePage)) {
        return DecodeStatus::UnknownEncoding;
    }
    std::wstring wide;
    if (!Decode(codePage, bytes.data(), bytes.size(), &wide)) {
        // The conversion tells no place: the first line that fails to convert.
        std::size_t start = 0;
        // With three lines where the second is bad, start stops at that line's first byte. If
        // every line decodes alone but the whole does not, start ends at bytes.size().
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            end = end == std::string::npos ? bytes.size() : end + 1;
            std::wstring line;
            if (!Decode(codePage, bytes.data() + start, end - start, &line)) {
                break;
            }
            start = end;
        }
        if (badOffset != nullptr) {
            *badOffset = start;
        }
        return DecodeStatus::InvalidBytes;
    }
    *utf8 = Utf8FromWide(wide);
    return DecodeStatus::Ok;
}

bool EncodeNamedEncoding(const std::string& name, const std::string& utf8, std::string* bytes) {
    UINT codePage = CodePageOf(name);
    if (codePage == 0 || !::IsValidCodePage(codePage)) {
        return false;
    }
    bytes->clear();
    std::wstring wide = WideFromUtf8(utf8);
    // WideFromUtf8 answers empty both for empty input and for failure. Empty input therefore
    // succeeds with no bytes, and any other input that converts to nothing fails.
    if (wide.empty()) {
        return utf8.empty();
    }
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    // UTF-8 gets no flags and no used-default pointer, since WideCharToMultiByte accepts neither
    // for CP_UTF8.
    bool strict = codePage != CP_UTF8 && !TakesNoFlags(codePage);
    DWORD flags = strict ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = strict ? &usedDefault : nullptr;
    int length = static_cast<int>(wide.size());
    int needed = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr,
                                       usedDefaultOut);
    // A set usedDefault means some character had no mapping and the default character was written
    // in its place.
    if (needed <= 0 || usedDefault) {
        return false;
    }
    bytes->assign(static_cast<std::size_t>(needed), '\0');
    if (::WideCharToMultiByte(codePage, flags, wide.data(), length, &(*bytes)[0], needed, nullptr,
                              usedDefaultOut) != needed ||
        usedDefault) {
        return false;
    }
    // A code page without strict flags may still have replaced a character: it must read back.
    std::wstring back;
    return Decode(codePage, bytes->data(), bytes->size(), &back) && back == wide;
}

}  // namespace zrx
