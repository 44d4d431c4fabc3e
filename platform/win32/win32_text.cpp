/*
 * Converts between UTF-8 and UTF-16 with a two-pass pattern: a first call with no buffer measures,
 * and a second fills a string of exactly that size. Empty input, input over INT_MAX units and a
 * failed measurement all give an empty result, so an empty answer does not tell failure from empty
 * input.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <climits>

namespace zrx {

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::wstring();
    }
    int length = static_cast<int>(text.size());
    // With flags 0, invalid UTF-8 is replaced by U+FFFD rather than failing the call.
    int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return std::wstring();
    }
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &out[0], needed);
    return out;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
        return std::string();
    }
    int count = static_cast<int>(length);
    int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return std::string();
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, count, &out[0], needed, nullptr, nullptr);
    return out;
}

std::string Utf8FromWide(const std::wstring& text) {
    // size() excludes the terminator, so none is converted.
    return Utf8FromWide(text.data(), text.size());
}

}  // namespace zrx
