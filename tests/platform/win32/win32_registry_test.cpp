/*
 * Checks Win32Registry against real values under one test key. Values written directly with the
 * Win32 API come back with their type and their bytes exactly as stored. A missing key, a missing
 * value and a value over the size limit each get their own status. The bool argument picks the
 * 64-bit registry view over the 32-bit one.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_registry.h"

namespace zrx {
namespace {

const wchar_t kKeyW[] = L"Software\\ZRX Test\\Registry";
const char kKey[] = "Software\\ZRX Test\\Registry";

// Writes with the raw Win32 calls so the test controls type, byte count and termination; view adds
// a WOW64 flag to the access rights. An ASSERT failing here ends only this helper, not the calling
// test.
void PutRaw(HKEY root, REGSAM view, const wchar_t* name, DWORD type, const void* data,
            DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(root, kKeyW, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(Win32RegistryTest, ReadsTypesAndTerminationAsStored) {
    Win32Registry registry;
    // The value goes in as UTF-8, and the query returns it as UTF-8 bytes with one NUL: 12 text
    // bytes plus 1 gives 13.
    ASSERT_TRUE(
        registry.SetStringValue(RegistryRoot::CurrentUser, kKey, "Config", "Zo\xC3\xAB's panel"));
    DWORD number = 42;
    PutRaw(HKEY_CURRENT_USER, 0, L"Installed", REG_DWORD, &number, sizeof number);
    // Windows counts a NUL that follows the data in, so the next character is none.
    PutRaw(HKEY_CURRENT_USER, 0, L"Unterminated", REG_SZ, L"abcd", 3 * sizeof(wchar_t));
    PutRaw(HKEY_CURRENT_USER, 0, L"Empty", REG_SZ, L"", 0);
    PutRaw(HKEY_CURRENT_USER, 0, L"Expand", REG_EXPAND_SZ, L"%TEMP%", 7 * sizeof(wchar_t));

    RegistryValue value;
    // The name is asked for in lower case, since registry value names match regardless of case.
    ASSERT_EQ(registry.QueryValue(RegistryRoot::CurrentUser, kKey, "config", false, 32767, &value),
              RegistryStatus::Ok);
    EXPECT_EQ(value.type, reg::kString);
    EXPECT_EQ(value.data, Bytes(std::string("Zo\xC3\xAB's panel\0", 13)));

    ASSERT_EQ(
        registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Installed", false, 32767, &value),
        RegistryStatus::Ok);
    EXPECT_EQ(value.type, reg::kDword);
    // The DWORD 42 comes back as its four little-endian bytes, 0x2a first.
    EXPECT_EQ(value.data, Bytes(std::string("\x2a\0\0\0", 4)));

    ASSERT_EQ(
        registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Unterminated", false, 32767, &value),
        RegistryStatus::Ok);
    EXPECT_EQ(value.data, Bytes("abc")) << "no NUL was stored, none is added";

    ASSERT_EQ(registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Empty", false, 32767, &value),
              RegistryStatus::Ok);
    // A REG_SZ stored with zero bytes reads as empty data, with no NUL added.
    EXPECT_TRUE(value.data.empty());

    ASSERT_EQ(registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Expand", false, 32767, &value),
              RegistryStatus::Ok);
    EXPECT_EQ(value.type, reg::kExpandString);
    // The seven stored wide characters, NUL included, become seven bytes, and %TEMP% is left
    // unexpanded.
    EXPECT_EQ(value.data, Bytes(std::string("%TEMP%\0", 7)));
}

TEST(Win32RegistryTest, ReportsWhatIsMissingOrTooLarge) {
    Win32Registry registry;
    ASSERT_TRUE(
        registry.SetStringValue(RegistryRoot::CurrentUser, kKey, "Long", std::string(100, 'x')));
    RegistryValue value;
    // 100 stored characters against a limit of 50 give MoreData instead of cut-off data.
    EXPECT_EQ(registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Long", false, 50, &value),
              RegistryStatus::MoreData);
    EXPECT_EQ(registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Missing", false, 32767, &value),
              RegistryStatus::ValueNotFound);
    // A missing key is told apart from a missing value in an existing key.
    EXPECT_EQ(registry.QueryValue(RegistryRoot::CurrentUser, "Software\\ZRX Test\\None", "x", false,
                                  32767, &value),
              RegistryStatus::KeyNotFound);
}

// Both builds look where the shipped 32-bit program looks, unless told to use the 64-bit view.
TEST(Win32RegistryTest, ReadsThe32BitViewUnlessAskedForThe64BitOne) {
    Win32Registry registry;
    // Each value exists in only one view, so reading it through the other view must not find it.
    PutRaw(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"Only32", REG_SZ, L"a", 2 * sizeof(wchar_t));
    PutRaw(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"Only64", REG_SZ, L"b", 2 * sizeof(wchar_t));
    RegistryValue value;
    EXPECT_EQ(registry.QueryValue(RegistryRoot::LocalMachine, kKey, "Only64", true, 32767, &value),
              RegistryStatus::Ok);
    EXPECT_NE(registry.QueryValue(RegistryRoot::LocalMachine, kKey, "Only32", true, 32767, &value),
              RegistryStatus::Ok);
    EXPECT_EQ(registry.QueryValue(RegistryRoot::LocalMachine, kKey, "Only32", false, 32767, &value),
              RegistryStatus::Ok);
    EXPECT_NE(registry.QueryValue(RegistryRoot::LocalMachine, kKey, "Only64", false, 32767, &value),
              RegistryStatus::Ok);
}

}  // namespace
}  // namespace zrx
