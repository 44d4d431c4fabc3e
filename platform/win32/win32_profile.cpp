/*
 * Forwards each ProfileFiles call to the matching wide-character private-profile function of
 * Windows. Every section, key, value and path is converted from UTF-8 on the way in, and strings
 * read back are converted to UTF-8.
 */
#include "platform/win32/win32_profile.h"

#include <windows.h>

#include <vector>

#include "platform/win32/win32_text.h"

namespace zrx {

// Returns defaultValue when the key is missing. The system returns an unsigned value, which is
// cast back to int.
int Win32Profile::GetInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    return static_cast<int>(::GetPrivateProfileIntW(WideFromUtf8(section).c_str(),
                                                    WideFromUtf8(key).c_str(), defaultValue,
                                                    WideFromUtf8(path).c_str()));
}

std::string Win32Profile::GetString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t maxChars,
                                    const std::string& path) {
    // One extra unit leaves room for the terminator, so up to maxChars characters fit.
    std::vector<wchar_t> buffer(maxChars + 1, L'\0');
    // The system truncates longer values to fit the buffer, and the count it returns excludes the
    // terminator. For example, with maxChars 8 the value "abcdefghij" comes back as "abcdefgh"
    // with copied 8.
    DWORD copied =
        ::GetPrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(),
                                   WideFromUtf8(defaultValue).c_str(), buffer.data(),
                                   static_cast<DWORD>(buffer.size()), WideFromUtf8(path).c_str());
    return Utf8FromWide(buffer.data(), copied);
}

// The system function creates the file, section or key when they are missing; false means the
// system call failed.
bool Win32Profile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
    return ::WritePrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(),
                                        WideFromUtf8(value).c_str(),
                                        WideFromUtf8(path).c_str()) != FALSE;
}

bool Win32Profile::DeleteSection(const std::string& section, const std::string& path) {
    // A null key removes the whole section.
    return ::WritePrivateProfileStringW(WideFromUtf8(section).c_str(), nullptr, nullptr,
                                        WideFromUtf8(path).c_str()) != FALSE;
}

}  // namespace zrx
