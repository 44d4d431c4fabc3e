/*
 * Reads and writes registry values through the wide-character registry functions, with access
 * always pinned to a WOW64 view. QueryValue opens the key, asks for the value's size, fetches the
 * value into a buffer of that size, and asks again if the value grew in between. String types are
 * converted from UTF-16 to UTF-8, and other types are copied byte for byte. KeyCloser closes the
 * opened key on every return path.
 */
#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/win32_text.h"

namespace zrx {
namespace {

// Every root other than CurrentUser maps to the local machine hive.
HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Built only after an open succeeded, so the key it closes is always valid.
class KeyCloser {
  public:
    explicit KeyCloser(HKEY key) : key_(key) {}
    ~KeyCloser() { ::RegCloseKey(key_); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

  private:
    HKEY key_;
};

}  // namespace

RegistryStatus Win32Registry::QueryValue(RegistryRoot root, const std::string& keyPath,
                                         const std::string& valueName, bool use64BitView,
                                         std::size_t maxBytes, RegistryValue* out) {
    HKEY key = nullptr;
    // The shipped program is 32-bit: its default view is the 32-bit one, and the 64-bit build
    // must look in the same place.
    REGSAM access = KEY_READ | (use64BitView ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    // Any open failure, including denied access, is reported as KeyNotFound.
    if (::RegOpenKeyExW(RootKey(root), WideFromUtf8(keyPath).c_str(), 0, access, &key) !=
        ERROR_SUCCESS) {
        return RegistryStatus::KeyNotFound;
    }
    KeyCloser closer(key);

    // Ask for the size first, so that a large limit costs no large buffer.
    std::wstring name = WideFromUtf8(valueName);
    std::vector<BYTE> buffer;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With a null data pointer the call only reports the type and the size in bytes.
    LONG result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    // There are at most four fetches; if the value keeps growing, the last ERROR_MORE_DATA falls
    // through to Error below.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (result == ERROR_FILE_NOT_FOUND) {
            return RegistryStatus::ValueNotFound;
        }
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
            return RegistryStatus::Error;
        }
        // The limit is checked against the reported size before allocating; for example, maxBytes
        // 100 and a value of 120 bytes give MoreData without any fetch.
        if (size > maxBytes) {
            return RegistryStatus::MoreData;
        }
        // At least one byte keeps data() non-null, because a null pointer would turn the fetch
        // back into a size query.
        buffer.resize(size > 0 ? size : 1);
        result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, buffer.data(), &size);
        if (result != ERROR_MORE_DATA) {
            break;  // otherwise the value grew in between: ask again
        }
    }
    if (result == ERROR_FILE_NOT_FOUND) {
        return RegistryStatus::ValueNotFound;
    }
    if (result != ERROR_SUCCESS) {
        return RegistryStatus::Error;
    }

    RegistryValue value;
    value.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        // Every UTF-16 unit converts, the NULs included, so terminated data stays terminated.
        std::wstring wide(size / sizeof(wchar_t), L'\0');
        if (!wide.empty()) {
            std::memcpy(&wide[0], buffer.data(), wide.size() * sizeof(wchar_t));
        }
        std::string text = Utf8FromWide(wide);
        value.data.assign(text.begin(), text.end());
    } else {
        // Other types keep their exact bytes, using the size that the last fetch reported.
        value.data.assign(buffer.begin(), buffer.begin() + size);
    }
    *out = std::move(value);
    return RegistryStatus::Ok;
}

// Always writes to the 32-bit view, which is the place QueryValue reads when use64BitView is
// false, and creates the key if it is missing.
bool Win32Registry::SetStringValue(RegistryRoot root, const std::string& keyPath,
                                   const std::string& valueName, const std::string& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(RootKey(root), WideFromUtf8(keyPath).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    KeyCloser closer(key);
    std::wstring wide = WideFromUtf8(value);
    // The length includes the terminating NUL that REG_SZ data carries; for example, "abc" takes 4
    // units, which is 8 bytes.
    DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key, WideFromUtf8(valueName).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wide.c_str()), bytes) == ERROR_SUCCESS;
}

}  // namespace zrx
