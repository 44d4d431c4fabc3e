#include "platform/win32/win32_profile.h"

#include <windows.h>

#include <vector>

namespace zrx {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length);
    return out;
}

std::string Narrow(const wchar_t* text, int length) {
    if (length <= 0) {
        return std::string();
    }
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace

int Win32Profile::GetInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    return static_cast<int>(::GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(),
                                                    defaultValue, Wide(path).c_str()));
}

std::string Win32Profile::GetString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t maxChars,
                                    const std::string& path) {
    std::vector<wchar_t> buffer(maxChars + 1, L'\0');
    DWORD copied = ::GetPrivateProfileStringW(
        Wide(section).c_str(), Wide(key).c_str(), Wide(defaultValue).c_str(), buffer.data(),
        static_cast<DWORD>(buffer.size()), Wide(path).c_str());
    return Narrow(buffer.data(), static_cast<int>(copied));
}

bool Win32Profile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
    return ::WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                        Wide(value).c_str(), Wide(path).c_str()) != FALSE;
}

}  // namespace zrx
