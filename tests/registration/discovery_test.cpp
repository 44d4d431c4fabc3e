/*
 * Checks how installed simulators are found from registry values and how launch-list records are
 * built from them, using an in-memory registry and shell. ProbeTest pins down which stored value
 * types and lengths count as an existing string value. DiscoveryTest writes a set of values and
 * compares the kinds of the records that CSimulatorLaunchLists yields, which come out in ascending
 * kind order whatever order the values were written in. LaunchListRecordTest checks each record's
 * file path and caption, and checks that a record's folder is created as soon as the collection is
 * built. It also checks that an unset, empty or overlong base variable gives an empty path and
 * creates no folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registration/launch_list.h"
#include "registration/simulator_discovery.h"
#include "virtual/memory_registry.h"
#include "virtual/memory_shell.h"

namespace zrx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Short names for the two registry roots, so the case tables below stay on one line each.
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
// The base folders go into the shell's APPDATA and PROGRAMDATA variables; the expected paths show
// the earlier kinds under the first and kinds 5 and 6 under the second.
const char kAppData[] = "C:\\Users\\pilot\\AppData\\Roaming";
const char kProgramData[] = "C:\\ProgramData";

// Stores the bytes exactly as given and adds no terminator, so each probe case decides for itself
// whether a trailing NUL is present.
RegistryValue Raw(std::uint32_t type, const std::string& data) {
    RegistryValue value;
    value.type = type;
    value.data.assign(data.begin(), data.end());
    return value;
}

// One probe case: the raw value stored under "Value" and whether the probe should report a string
// there.
struct ProbeCase {
    const char* name;
    RegistryValue stored;
    bool exists;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// Besides the case's own answer, a missing value name and a missing key must both report false
// whatever the case stored.
TEST_P(ProbeTest, OnlyTerminatedStringsThatFitCount) {
    MemoryRegistry registry;
    registry.PutRaw(kUser, "SOFTWARE\\Probe", "Value", GetParam().stored);
    EXPECT_EQ(RegistryStringValueExists(registry, kUser, "SOFTWARE\\Probe", "Value", false),
              GetParam().exists);
    EXPECT_FALSE(RegistryStringValueExists(registry, kUser, "SOFTWARE\\Probe", "Other", false));
    EXPECT_FALSE(RegistryStringValueExists(registry, kUser, "SOFTWARE\\None", "Value", false));
}

// Only string and expand-string types with a trailing NUL count, and zero bytes also count. Length
// is bounded: 32766 characters plus the NUL (32767 bytes) pass, while one character more (32768
// bytes) is rejected even though it is terminated.
INSTANTIATE_TEST_SUITE_P(
    Values, ProbeTest,
    ::testing::Values(
        ProbeCase{"String", Raw(reg::kString, std::string("C:\\FSX\0", 7)), true},
        ProbeCase{"ExpandString", Raw(reg::kExpandString, std::string("%P%\0", 4)), true},
        ProbeCase{"EmptyData", Raw(reg::kString, ""), true},
        ProbeCase{"Unterminated", Raw(reg::kString, "C:\\FSX"), false},
        ProbeCase{"Number", Raw(reg::kDword, std::string("\1\0\0\0", 4)), false},
        ProbeCase{"MultiString", Raw(reg::kMultiString, std::string("a\0\0", 3)), false},
        ProbeCase{"FillsTheBuffer", Raw(reg::kString, std::string(32766, 'x') + '\0'), true},
        ProbeCase{"LongerThanTheBuffer", Raw(reg::kString, std::string(32767, 'x') + '\0'), false}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) { return param.param.name; });

// One value to install: asNumber writes the number 1 instead of the string "C:\\Sim\\", and view64
// selects the registry view it is written to.
struct Installed {
    RegistryRoot root;
    const char* key;
    const char* value;
    bool view64;
    bool asNumber;
};

// The kinds are the expected Kind() values of the yielded records, in iteration order.
struct DiscoveryCase {
    const char* name;
    std::vector<Installed> installed;
    std::vector<int> kinds;
};

class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

const char kFsxKey[] = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";
const char kP3dV4Key[] = "SOFTWARE\\Lockheed Martin\\Prepar3D v4";

TEST_P(DiscoveryTest, FindsTheInstalledSimulatorsInKindOrder) {
    MemoryRegistry registry;
    MemoryShell shell;
    shell.SetEnv("APPDATA", std::string(kAppData));
    shell.SetEnv("PROGRAMDATA", std::string(kProgramData));
    // Values go in the order the case lists them, so FsxAndFsxSteam also checks that the output
    // order is not the insertion order.
    for (const Installed& i : GetParam().installed) {
        if (i.asNumber) {
            registry.PutDword(i.root, i.key, i.value, 1, i.view64);
        } else {
            registry.PutString(i.root, i.key, i.value, "C:\\Sim\\", i.view64);
        }
    }
    CSimulatorLaunchLists lists(shell, registry);
    std::vector<int> kinds;
    for (const auto& record : lists) {
        kinds.push_back(record->Kind());
    }
    EXPECT_THAT(kinds, ElementsAreArray(GetParam().kinds));
    // When nothing is found, building the collection must not create any folder.
    if (kinds.empty()) {
        EXPECT_THAT(shell.Folders(), IsEmpty());
    }
}

// Key spelling matters: the key without a blank between the company words gives kinds 3 to 6,
// while the spelling with a blank gives nothing. A key of a later version gives its own kind and
// every later one, e.g. v2 gives 4, 5, 6. Kind 6 needs both the user's number and a machine
// SetupPath in the 64-bit view. Kind 7 has three separate keys that each suffice.
INSTANTIATE_TEST_SUITE_P(
    Registry, DiscoveryTest,
    ::testing::Values(
        DiscoveryCase{"Nothing", {}, {}},
        DiscoveryCase{"FsxByUserAppPath", {{kUser, kFsxKey, "AppPath", false, false}}, {1}},
        DiscoveryCase{
            "FsxByMachineSetupPath", {{kMachine, kFsxKey, "SetupPath", false, false}}, {1}},
        DiscoveryCase{
            "FsxMachineValueInTheWrongView", {{kMachine, kFsxKey, "SetupPath", true, false}}, {}},
        DiscoveryCase{
            "Esp",
            {{kMachine, "SOFTWARE\\Microsoft\\Microsoft ESP\\1.0", "SetupPath", false, false}},
            {2}},
        DiscoveryCase{"FirstPrepar3dCountsForEveryLaterOne",
                      {{kMachine, "SOFTWARE\\LockheedMartin\\Prepar3D", "SetupPath", false, false}},
                      {3, 4, 5, 6}},
        DiscoveryCase{"Prepar3dCompanyWordWithBlankIsNotTheFirstVersion",
                      {{kUser, "SOFTWARE\\Lockheed Martin\\Prepar3D", "AppPath", false, false}},
                      {}},
        DiscoveryCase{"Prepar3dV2",
                      {{kUser, "SOFTWARE\\Lockheed Martin\\Prepar3D v2", "AppPath", false, false}},
                      {4, 5, 6}},
        DiscoveryCase{
            "Prepar3dV3",
            {{kMachine, "SOFTWARE\\Lockheed Martin\\Prepar3D v3", "SetupPath", false, false}},
            {5, 6}},
        DiscoveryCase{"Prepar3dV4NumberThenMachine64",
                      {{kUser, kP3dV4Key, "Installed", false, true},
                       {kMachine, kP3dV4Key, "SetupPath", true, false}},
                      {6}},
        DiscoveryCase{"Prepar3dV4NumberOnly", {{kUser, kP3dV4Key, "Installed", false, true}}, {}},
        DiscoveryCase{"Prepar3dV4MachineDefaultViewIsNotAsked",
                      {{kMachine, kP3dV4Key, "SetupPath", false, false}},
                      {}},
        DiscoveryCase{
            "FsxSteamByUninstallKey",
            {{kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 314160",
              "InstallLocation", false, false}},
            {7}},
        DiscoveryCase{"FsxSteamByDovetailKey",
                      {{kMachine, "SOFTWARE\\DovetailGames\\FSX", "install_path", false, false}},
                      {7}},
        DiscoveryCase{
            "FsxSteamByLanguage",
            {{kUser, "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator - Steam Edition",
              "Language", false, false}},
            {7}},
        DiscoveryCase{"FsxAndFsxSteam",
                      {{kMachine,
                        "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator - Steam "
                        "Edition\\10.0",
                        "AppPath", false, false},
                       {kUser, kFsxKey, "AppPath", false, false}},
                      {1, 7}}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& param) { return param.param.name; });

// Three installed entries give five records: the v2 key also brings kinds 5 and 6. Each record
// points at EXE.XML, owns a document from the start, and has no root element until something is
// loaded.
TEST(LaunchListRecordTest, PathsCaptionsAndFolders) {
    MemoryRegistry registry;
    MemoryShell shell;
    shell.SetEnv("APPDATA", std::string(kAppData));
    shell.SetEnv("PROGRAMDATA", std::string(kProgramData));
    registry.PutString(kUser, "SOFTWARE\\Lockheed Martin\\Prepar3D v2", "AppPath", "C:\\P3D\\");
    registry.PutString(kUser, kFsxKey, "AppPath", "C:\\FSX\\");
    registry.PutString(kUser,
                       "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator - Steam Edition",
                       "Language", "1033");
    CSimulatorLaunchLists lists(shell, registry);
    std::vector<std::string> paths;
    std::vector<std::string> captions;
    for (const auto& record : lists) {
        paths.push_back(record->FilePath());
        captions.push_back(record->Caption());
        EXPECT_EQ(record->FileName(), "EXE.XML");
        EXPECT_NE(record->Document(), nullptr);
        EXPECT_FALSE(record->RootElement());
    }
    EXPECT_THAT(paths,
                ElementsAre("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML",
                            "C:\\Users\\pilot\\AppData\\Roaming\\Lockheed Martin\\Prepar3D "
                            "v2\\EXE.XML",
                            "C:\\ProgramData\\Lockheed Martin\\Prepar3D v3\\EXE.XML",
                            "C:\\ProgramData\\Lockheed Martin\\Prepar3D v4\\EXE.XML",
                            "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX-SE\\EXE.XML"));
    EXPECT_THAT(
        captions,
        ElementsAre("SimConnect Module Update - FSX", "SimConnect Module Update - Prepar3D v2",
                    "SimConnect Module Update - Prepar3D v3",
                    "SimConnect Module Update - Prepar3D v4", "SimConnect Module Update - FSX-SE"));
    // Folders exist before anything is read or written.
    EXPECT_TRUE(shell.FolderExists("C:\\ProgramData\\Lockheed Martin\\Prepar3D v3"));
    EXPECT_TRUE(shell.FolderExists("C:\\ProgramData\\Lockheed Martin\\Prepar3D v4"));
    EXPECT_TRUE(shell.FolderExists("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX-SE"));
    EXPECT_FALSE(shell.FolderExists("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\ESP"));
}

TEST(LaunchListRecordTest, UnreadableBaseFolderGivesNoPathAndNoFolder) {
    MemoryRegistry registry;
    registry.PutString(kUser, kFsxKey, "AppPath", "C:\\FSX\\");
    // Installed is a string here, and that alone is enough for kind 6, unlike the number-only
    // discovery case.
    registry.PutString(kUser, kP3dV4Key, "Installed", "1");
    // Three unusable APPDATA values: unset, empty, and "C:\\" plus 257 letters, which is 260
    // characters.
    for (std::optional<std::string> appData :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("C:\\" + std::string(257, 'a'))}) {
        MemoryShell shell;
        shell.SetEnv("APPDATA", appData);
        shell.SetEnv("PROGRAMDATA",
                     "C:\\" + std::string(256, 'p'));  // 259 characters fit; 260 do not
        CSimulatorLaunchLists lists(shell, registry);
        // Two records, for kinds 1 and 6.
        ASSERT_EQ(lists.Count(), 2u);
        auto it = lists.begin();
        // The kind 1 record depends on APPDATA, so its path stays empty instead of being built
        // from a missing base.
        EXPECT_EQ((*it)->FilePath(), "");
        EXPECT_EQ((*++it)->FilePath(),
                  "C:\\" + std::string(256, 'p') + "\\Lockheed Martin\\Prepar3D v4\\EXE.XML");
        // Folder names are recorded in lower case. Every ancestor is created from the drive down,
        // and nothing is created for the unusable APPDATA.
        EXPECT_THAT(shell.Folders(),
                    ElementsAre("c:", "c:\\" + std::string(256, 'p'),
                                "c:\\" + std::string(256, 'p') + "\\lockheed martin",
                                "c:\\" + std::string(256, 'p') + "\\lockheed martin\\prepar3d v4"));
    }
}

}  // namespace
}  // namespace zrx
