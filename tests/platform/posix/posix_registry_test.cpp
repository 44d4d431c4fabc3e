/*
 * Tests the registry store that reads and edits a text file in the registry export format.
 * Parameterised queries over one shared store check how each value form decodes, that names
 * compare without case, how the two machine views differ and which malformed lines are skipped.
 * Further tests cover buffer size, a missing or unreadable store, the location taken from
 * ZRX_REGISTRY_FILE, and how SetStringValue edits the file. Each test writes its store into a
 * fresh TempFolder and builds a PosixRegistry on that path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/posix_registry.h"
#include "tests/platform/temp_folder.h"

namespace zrx {
namespace {

using testing_support::TempFolder;

// Each line tests one parsing rule: escaped quotes and backslashes, dword and hex forms, a hex
// list continued by a trailing backslash, str(n) forms, and the "@" default value. Other lines
// must be skipped: an unclosed quote, a bad dword, a "-" deletion and free text. The later
// sections cover the plain and 64-bit machine views, one key repeated with other case and a
// trailing backslash, a "[-" deletion section, and a header without its closing bracket.
const char kStore[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; FSX\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0]\n"
    "\"AppPath\"=\"C:\\\\FSX\\\\ \\\"quoted\\\"\"\n"
    "\"Empty\"=\"\"\n"
    "\"Number\"=dword:0000002a\n"
    "\"Expand\"=hex(2):43,00,3a,00,5c,00,00,00\n"
    "\"Raw\"=hex:01,02,\\\n"
    "  03\n"
    "\"WineExpand\"=str(2):\"%ProgramFiles%\\\\FSX\"\n"
    "\"Multi\"=str(7):\"a\\0b\\0\"\n"
    "@=\"default\"\n"
    "\"Broken\"=\"no end quote\n"
    "\"BadNumber\"=dword:xyz\n"
    "\"Deleted\"=-\n"
    "this line is no registry line\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v4]\n"
    "\"SetupPath\"=\"C:\\\\P3D32\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE64\\SOFTWARE\\Lockheed Martin\\Prepar3D v4]\n"
    "\"SetupPath\"=\"C:\\\\P3D\"\n"
    "[HKCU\\Software\\Twice]\n"
    "\"V\"=\"first\"\n"
    "[hkcu\\software\\twice\\]\n"
    "\"v\"=\"second\"\n"
    "[-HKEY_CURRENT_USER\\SOFTWARE\\Gone]\n"
    "\"X\"=\"y\"\n"
    "[HKEY_USERS\\Other]\n"
    "\"Y\"=\"z\"\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Unclosed\n"
    "\"Z\"=\"z\"\n";

// Copies each char as one byte, so NULs embedded in a string built with an explicit length are
// kept.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// type and data are checked only when status is Ok. data holds the expected bytes, including any
// terminating NUL.
struct QueryCase {
    const char* name;
    RegistryRoot root;
    const char* key;
    const char* value;
    bool view64;
    RegistryStatus status;
    std::uint32_t type;
    std::string data;
};

class PosixRegistryQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(PosixRegistryQueryTest, ReadsTheExportForm) {
    const QueryCase& c = GetParam();
    TempFolder temp;
    temp.Write("registry.reg", kStore);
    PosixRegistry registry(temp.Path("registry.reg"));
    RegistryValue value;
    // 32767 is the size limit passed to QueryValue, ample for every value in the store.
    ASSERT_EQ(registry.QueryValue(c.root, c.key, c.value, c.view64, 32767, &value), c.status);
    if (c.status == RegistryStatus::Ok) {
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.data, Bytes(c.data));
    }
}

constexpr RegistryRoot kCu = RegistryRoot::CurrentUser;
constexpr RegistryRoot kLm = RegistryRoot::LocalMachine;
const char kFsx[] = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";
const char kP3d[] = "SOFTWARE\\Lockheed Martin\\Prepar3D v4";
using S = RegistryStatus;

// String data comes back with one terminating NUL: AppPath decodes to 16 characters, so 17 bytes.
// The dword 0x2a comes back as four little-endian bytes. str(7) turns its escaped "\0" into real
// NULs and adds a final one, 5 bytes in all. The current user has one view, so view64 true still
// finds its value; for the local machine, false reads the plain section and true reads the one
// named HKEY_LOCAL_MACHINE64.
INSTANTIATE_TEST_SUITE_P(
    Store, PosixRegistryQueryTest,
    ::testing::Values(
        QueryCase{"String", kCu, kFsx, "AppPath", false, S::Ok, reg::kString,
                  std::string("C:\\FSX\\ \"quoted\"\0", 17)},
        QueryCase{"NamesIgnoreCase", kCu,
                  "software\\MICROSOFT\\Microsoft Games\\Flight Simulator\\10.0", "apppath", false,
                  S::Ok, reg::kString, std::string("C:\\FSX\\ \"quoted\"\0", 17)},
        QueryCase{"EmptyString", kCu, kFsx, "Empty", false, S::Ok, reg::kString,
                  std::string("\0", 1)},
        QueryCase{"Dword", kCu, kFsx, "Number", false, S::Ok, reg::kDword,
                  std::string("\x2a\0\0\0", 4)},
        QueryCase{"HexExpandString", kCu, kFsx, "Expand", false, S::Ok, reg::kExpandString,
                  std::string("C:\\\0", 4)},
        QueryCase{"HexOverTwoLines", kCu, kFsx, "Raw", false, S::Ok, reg::kBinary, "\x01\x02\x03"},
        QueryCase{"WineString", kCu, kFsx, "WineExpand", false, S::Ok, reg::kExpandString,
                  std::string("%ProgramFiles%\\FSX\0", 19)},
        QueryCase{"WineMultiString", kCu, kFsx, "Multi", false, S::Ok, reg::kMultiString,
                  std::string("a\0b\0\0", 5)},
        QueryCase{"DefaultValue", kCu, kFsx, "", false, S::Ok, reg::kString,
                  std::string("default\0", 8)},
        QueryCase{"CurrentUserHasOneView", kCu, kFsx, "Empty", true, S::Ok, reg::kString,
                  std::string("\0", 1)},
        QueryCase{"UnclosedQuoteSkipped", kCu, kFsx, "Broken", false, S::ValueNotFound, 0, ""},
        QueryCase{"BadNumberSkipped", kCu, kFsx, "BadNumber", false, S::ValueNotFound, 0, ""},
        QueryCase{"DeletionSkipped", kCu, kFsx, "Deleted", false, S::ValueNotFound, 0, ""},
        QueryCase{"MachineDefaultView", kLm, kP3d, "SetupPath", false, S::Ok, reg::kString,
                  std::string("C:\\P3D32\0", 9)},
        QueryCase{"Machine64BitView", kLm, kP3d, "SetupPath", true, S::Ok, reg::kString,
                  std::string("C:\\P3D\0", 7)},
        QueryCase{"LaterSectionWins", kCu, "Software\\Twice", "V", false, S::Ok, reg::kString,
                  std::string("second\0", 7)},
        QueryCase{"DeletionSectionSkipped", kCu, "SOFTWARE\\Gone", "X", false, S::KeyNotFound, 0,
                  ""},
        QueryCase{"UnclosedSectionSkipped", kCu, "SOFTWARE\\Unclosed", "Z", false, S::KeyNotFound,
                  0, ""},
        QueryCase{"MissingKey", kLm, kFsx, "SetupPath", false, S::KeyNotFound, 0, ""}),
    [](const ::testing::TestParamInfo<QueryCase>& param) { return param.param.name; });

// AppPath needs 17 bytes with its NUL: a limit of 16 gives MoreData and 17 gives Ok. A missing
// store reads as a missing key, while a store path that is a folder gives Error.
TEST(PosixRegistryTest, SmallBufferMissingFileAndUnreadableStore) {
    TempFolder temp;
    temp.Write("registry.reg", kStore);
    PosixRegistry registry(temp.Path("registry.reg"));
    RegistryValue value;
    EXPECT_EQ(registry.QueryValue(kCu, kFsx, "AppPath", false, 16, &value), S::MoreData);
    EXPECT_EQ(registry.QueryValue(kCu, kFsx, "AppPath", false, 17, &value), S::Ok);

    PosixRegistry missing(temp.Path("none.reg"));
    EXPECT_EQ(missing.QueryValue(kCu, kFsx, "AppPath", false, 32767, &value), S::KeyNotFound);

    PosixRegistry folder(temp.Path());
    EXPECT_EQ(folder.QueryValue(kCu, kFsx, "AppPath", false, 32767, &value), S::Error);
}

// Saves ZRX_REGISTRY_FILE and restores it afterwards so later tests see the environment they
// started with. When the variable is unset, the default path, ending in "/zrx/registry.reg", is
// used.
TEST(PosixRegistryTest, LocationComesFromTheEnvironment) {
    const char* old = std::getenv("ZRX_REGISTRY_FILE");
    std::string saved = old ? old : "";
    ::setenv("ZRX_REGISTRY_FILE", "/somewhere/store.reg", 1);
    EXPECT_EQ(PosixRegistry().FilePath(), "/somewhere/store.reg");
    ::unsetenv("ZRX_REGISTRY_FILE");
    EXPECT_EQ(PosixRegistry().FilePath(), PosixRegistry::DefaultFilePath());
    EXPECT_NE(PosixRegistry::DefaultFilePath().find("/zrx/registry.reg"), std::string::npos);
    if (old) {
        ::setenv("ZRX_REGISTRY_FILE", saved.c_str(), 1);
    }
}

// Only the changed line is rewritten; the CRLF endings, the comment and the other lines stay. The
// name takes the caller's case, so "config" replaces "Config". A value with a newline is written
// as str(1) with an escaped "\n", after the key's last value and before its blank line. A key with
// no section gets a new one at the end of the file, after a blank line.
TEST(PosixRegistryTest, SettingAValueEditsOnlyItsLine) {
    TempFolder temp;
    temp.Write("registry.reg",
               "Windows Registry Editor Version 5.00\r\n"
               "\r\n"
               "; chosen by hand\r\n"
               "[HKEY_CURRENT_USER\\Software\\Korbane\\SquawkRelay]\r\n"
               "\"Config\"=\"old\"\r\n"
               "\"Other\"=dword:00000001\r\n"
               "\r\n"
               "[HKEY_CURRENT_USER\\Software\\Else]\r\n"
               "\"A\"=\"b\"\r\n");
    PosixRegistry registry(temp.Path("registry.reg"));
    const char kKey[] = "Software\\Korbane\\SquawkRelay";
    ASSERT_TRUE(registry.SetStringValue(kCu, kKey, "config", "Path \"C:\\x\""));
    ASSERT_TRUE(registry.SetStringValue(kCu, kKey, "Added", "two\nlines"));
    ASSERT_TRUE(registry.SetStringValue(kCu, "Software\\New", "N", "v"));
    EXPECT_EQ(temp.Read("registry.reg"),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "; chosen by hand\r\n"
              "[HKEY_CURRENT_USER\\Software\\Korbane\\SquawkRelay]\r\n"
              "\"config\"=\"Path \\\"C:\\\\x\\\"\"\r\n"
              "\"Other\"=dword:00000001\r\n"
              "\"Added\"=str(1):\"two\\nlines\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Else]\r\n"
              "\"A\"=\"b\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\New]\r\n"
              "\"N\"=\"v\"\r\n");
    RegistryValue value;
    // Reading back decodes both written forms to the original text plus a NUL.
    ASSERT_EQ(registry.QueryValue(kCu, kKey, "Config", false, 100, &value), S::Ok);
    EXPECT_EQ(value.data, Bytes(std::string("Path \"C:\\x\"\0", 12)));
    ASSERT_EQ(registry.QueryValue(kCu, kKey, "Added", false, 100, &value), S::Ok);
    EXPECT_EQ(value.data, Bytes(std::string("two\nlines\0", 10)));
}

// A hand-edited file whose last line ends in a backslash after a line that looks like a hex
// value: the section a write appends must not become part of that value.
TEST(PosixRegistryTest, AppendedSectionAfterAnOpenHexContinuation) {
    TempFolder temp;
    temp.Write("registry.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n"
               "x\"=hex;0_USER\\\nSoftware\\Software\\\\");
    PosixRegistry registry(temp.Path("registry.reg"));
    // The file ends in a trailing backslash with no newline after it. The section this write
    // appends must still read as its own section, with value "w".
    ASSERT_TRUE(registry.SetStringValue(kCu, "Software\\B", "V", "w"));
    RegistryValue value;
    ASSERT_EQ(registry.QueryValue(kCu, "Software\\B", "V", false, 100, &value), S::Ok);
    EXPECT_EQ(value.data, Bytes(std::string("w\0", 2)));
    // The same inside the key's own section: the value added after the open line.
    ASSERT_TRUE(registry.SetStringValue(kCu, "Software\\A", "V", "a"));
    ASSERT_EQ(registry.QueryValue(kCu, "Software\\A", "V", false, 100, &value), S::Ok);
    EXPECT_EQ(value.data, Bytes(std::string("a\0", 2)));
}

// The store file and the zrx folder it sits in are created, and a new file uses bare "\n" endings.
// A value with an embedded NUL is refused.
TEST(PosixRegistryTest, FirstValueCreatesTheStore) {
    TempFolder temp;
    PosixRegistry registry(temp.Path("zrx\\registry.reg"));
    ASSERT_TRUE(registry.SetStringValue(kLm, "SOFTWARE\\X", "V", "w"));
    EXPECT_EQ(temp.Read("zrx/registry.reg"),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n"
              "\"V\"=\"w\"\n");
    EXPECT_FALSE(registry.SetStringValue(kLm, "SOFTWARE\\X", "V", std::string("a\0b", 3)));
}

}  // namespace
}  // namespace zrx
