/*
 * Tests registering and unregistering a module name in every discovered launch list, through a
 * Platform whose shell and registry live in memory. Each test fakes installed simulators in the
 * registry, seeds list files, calls RegisterModule or UnregisterModule, and compares file bytes,
 * message boxes and write counts. Expected texts are built from fixed lists with Entry and
 * WithEntry. This checks byte for byte that encodings, line endings, comments and processing
 * instructions outside the module's entry survive. The last tests drive CSimulatorLaunchLists
 * directly to check what LoadAll, AddModuleToAll and SaveAll report and write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "registration/registration.h"
#include "virtual/memory_registry.h"
#include "virtual/memory_shell.h"

namespace zrx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Kinds 1 and 7 keep their lists under APPDATA and kind 6 under PROGRAMDATA, matching the
// variables set in SetUp.
const char kFsxPath[] = "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML";
const char kP3dPath[] = "C:\\ProgramData\\Lockheed Martin\\Prepar3D v4\\EXE.XML";
const char kSteamPath[] = "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX-SE\\EXE.XML";
// The module path holds a two-byte UTF-8 sequence, so its written bytes differ between single-byte
// and UTF-8 lists.
const char kModulePath[] = "C:\\Users\\Zo\xC3\xAB\\Flight\\ZRX-RADIO.exe";

// Windows-1252 with CR LF, a comment, accented letters and two entries that only look like
// the module's (letter case, blanks).
const std::string kFsxList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Filename>EXE.XML</Filename>\r\n"
    "  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n"
    "  <!-- Caf\xE9 traffic: keep -->\r\n"
    "  <Launch.Addon>\r\n"
    "    <Name>Caf\xE9 Traffic</Name>\r\n"
    "    <Disabled>False</Disabled>\r\n"
    "    <ManualLoad>False</ManualLoad>\r\n"
    "    <CommandLine>-quiet</CommandLine>\r\n"
    "    <Path>C:\\Program Files (x86)\\\xC9"
    "diteur\\traffic.exe</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "  <Launch.Addon>\r\n"
    "    <Name>zrx-radio</Name>\r\n"
    "    <Path>C:\\old\\zrx.exe</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "  <Launch.Addon>\r\n"
    "    <Name> ZRX-RADIO </Name>\r\n"
    "    <Path>C:\\old\\zrx.exe</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "</SimBase.Document>\r\n";

// UTF-8 with a byte order mark, the module's entry in the middle and a copy added by hand.
const std::string kP3dList =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
    "\t<Descr>Launch</Descr>\n"
    "\t<Filename>EXE.XML</Filename>\n"
    "\t<Launch.Addon>\n"
    "\t\t<Name>ZRX-RADIO</Name>\n"
    "\t\t<Disabled>False</Disabled>\n"
    "\t\t<ManualLoad>False</ManualLoad>\n"
    "\t\t<CommandLine></CommandLine>\n"
    "\t\t<Path>D:\\Old Place\\ZRX-RADIO.exe</Path>\n"
    "\t</Launch.Addon>\n"
    "\t<Launch.Addon>\n"
    "\t\t<Name>Weather \xE2\x80\x93 Pro</Name>\n"
    "\t\t<Path>C:\\Wx\\wx.exe</Path>\n"
    "\t</Launch.Addon>\n"
    "\t<?added by hand?>\n"
    "\t<Launch.Addon>\n"
    "\t\t<Name>ZRX-RADIO</Name>\n"
    "\t\t<Path>E:\\Copy\\ZRX-RADIO.exe</Path>\n"
    "\t</Launch.Addon>\n"
    "</SimBase.Document>\n";

// kP3dList without its first entry.
const std::string kP3dListWithoutFirstEntry =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
    "\t<Descr>Launch</Descr>\n"
    "\t<Filename>EXE.XML</Filename>\n"
    "\t\n"
    "\t<Launch.Addon>\n"
    "\t\t<Name>Weather \xE2\x80\x93 Pro</Name>\n"
    "\t\t<Path>C:\\Wx\\wx.exe</Path>\n"
    "\t</Launch.Addon>\n"
    "\t<?added by hand?>\n"
    "\t<Launch.Addon>\n"
    "\t\t<Name>ZRX-RADIO</Name>\n"
    "\t\t<Path>E:\\Copy\\ZRX-RADIO.exe</Path>\n"
    "\t</Launch.Addon>\n"
    "</SimBase.Document>\n";

// The text a missing list is created from. The declaration has no line break after it, and the
// other lines end in a bare LF.
const std::string kTemplate =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
    "\t<Descr>Launch</Descr>\n"
    "\t<Filename>EXE.XML</Filename>\n"
    "\t<Disabled>False</Disabled>\n"
    "\t<Launch.ManualLoad>False</Launch.ManualLoad>\n"
    "</SimBase.Document>\n";

// The entry as registration writes it, in the file's own encoding.
std::string Entry(const std::string& name, const std::string& path) {
    // Children are written with no whitespace between them, and name and path are inserted as
    // given. Callers must pass them already in the target file's encoding and escaping.
    return "<Launch.Addon><Name>" + name +
           "</Name><Disabled>False</Disabled><ManualLoad>False</ManualLoad>"
           "<CommandLine></CommandLine><Path>" +
           path + "</Path></Launch.Addon>";
}

// The list with an entry appended as the root's last child.
std::string WithEntry(const std::string& list, const std::string& entry) {
    // Inserts right before the last closing root tag, after the preceding line break, so the entry
    // starts the last line. For example "...</Launch.Addon>\r\n</SimBase.Document>\r\n" becomes
    // "...</Launch.Addon>\r\n<Launch.Addon>...</Launch.Addon></SimBase.Document>\r\n". A list
    // without that tag makes std::string::insert throw std::out_of_range.
    std::string out = list;
    out.insert(out.rfind("</SimBase.Document>"), entry);
    return out;
}

// kModulePath with its two-byte sequence replaced by the matching single byte, as written into
// Windows-1252 lists.
const std::string kEntryIn1252 = Entry("ZRX-RADIO", "C:\\Users\\Zo\xEB\\Flight\\ZRX-RADIO.exe");
const std::string kEntryInUtf8 = Entry("ZRX-RADIO", kModulePath);

class RegistrationTest : public ::testing::Test {
  protected:
    // The platform only points at the fixture's members, which live as long as each test.
    void SetUp() override {
        shell_.SetEnv("APPDATA", std::string("C:\\Users\\pilot\\AppData\\Roaming"));
        shell_.SetEnv("PROGRAMDATA", std::string("C:\\ProgramData"));
        shell_.SetModulePath(kModulePath);
        platform_.shell = &shell_;
        platform_.registry = &registry_;
    }
    void InstallFsx() {
        registry_.PutString(RegistryRoot::CurrentUser,
                            "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0",
                            "AppPath", "C:\\FSX\\");
    }
    // Kind 6 needs both values: the number under the user root and SetupPath in the machine's
    // 64-bit view.
    void InstallPrepar3dV4() {
        registry_.PutDword(RegistryRoot::CurrentUser, "SOFTWARE\\Lockheed Martin\\Prepar3D v4",
                           "Installed", 1);
        registry_.PutString(RegistryRoot::LocalMachine, "SOFTWARE\\Lockheed Martin\\Prepar3D v4",
                            "SetupPath", "C:\\P3D\\", true);
    }
    // No list file is seeded for kind 7, so registering creates it from kTemplate.
    void InstallFsxSteam() {
        registry_.PutString(
            RegistryRoot::LocalMachine,
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 314160",
            "InstallLocation", "D:\\Steam\\FSX\\");
    }
    // Gives three records in kind order 1, 6, 7; the first two have seeded lists and the last has
    // none.
    void InstallThree() {
        InstallFsx();
        InstallPrepar3dV4();
        InstallFsxSteam();
        shell_.PutFile(kFsxPath, kFsxList);
        shell_.PutFile(kP3dPath, kP3dList);
    }
    std::string File(const char* path) const { return shell_.GetFile(path).value_or("<none>"); }

    MemoryShell shell_;
    MemoryRegistry registry_;
    Platform platform_;
};

TEST_F(RegistrationTest, TemplateText) {
    EXPECT_EQ(LaunchListTemplate("EXE.XML"), kTemplate);
}

// In the UTF-8 list, the first exact-name entry goes and the new one is appended, while the
// hand-added copy after it stays.
TEST_F(RegistrationTest, RegistersInEveryListAndKeepsEverythingElse) {
    InstallThree();
    EXPECT_EQ(RegisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_THAT(shell_.MessageBoxes(), IsEmpty());
    // The look-alike entries stay; the letters are written in each file's encoding.
    EXPECT_EQ(File(kFsxPath), WithEntry(kFsxList, kEntryIn1252));
    EXPECT_EQ(File(kP3dPath), WithEntry(kP3dListWithoutFirstEntry, kEntryInUtf8));
    EXPECT_EQ(File(kSteamPath), WithEntry(kTemplate, kEntryIn1252));
}

// The second run replaces the entry the first one appended instead of adding another.
TEST_F(RegistrationTest, RegisteringAgainLeavesOneEntryAtTheEnd) {
    InstallFsx();
    shell_.PutFile(kFsxPath, kFsxList);
    RegisterModule("ZRX-RADIO", platform_);
    RegisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(File(kFsxPath), WithEntry(kFsxList, kEntryIn1252));
}

// Removing an entry keeps the tab before it and the line break after it, so each removal leaves a
// "\t\n" line. The second call removes the hand-added copy.
TEST_F(RegistrationTest, UnregisteringRemovesOnlyTheFirstEntry) {
    InstallPrepar3dV4();
    shell_.PutFile(kP3dPath, kP3dList);
    EXPECT_EQ(UnregisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_EQ(File(kP3dPath), kP3dListWithoutFirstEntry);
    UnregisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(File(kP3dPath),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
              "\t<Descr>Launch</Descr>\n"
              "\t<Filename>EXE.XML</Filename>\n"
              "\t\n"
              "\t<Launch.Addon>\n"
              "\t\t<Name>Weather \xE2\x80\x93 Pro</Name>\n"
              "\t\t<Path>C:\\Wx\\wx.exe</Path>\n"
              "\t</Launch.Addon>\n"
              "\t<?added by hand?>\n"
              "\t\n"
              "</SimBase.Document>\n");
    EXPECT_THAT(shell_.MessageBoxes(), IsEmpty());
}

TEST_F(RegistrationTest, UnregisteringWithoutAnEntryRewritesAndCreatesMissingLists) {
    InstallFsx();
    InstallFsxSteam();
    shell_.PutFile(kFsxPath, kFsxList);
    // With no exact-name entry to remove, the existing list is still written once, byte for byte,
    // and the missing kind 7 list is created from the template.
    EXPECT_EQ(UnregisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_EQ(File(kFsxPath), kFsxList) << "look-alike entries are not the module's";
    EXPECT_EQ(shell_.WholeWritesOf(kFsxPath), 1) << "every list is written back";
    EXPECT_EQ(File(kSteamPath), kTemplate);
    EXPECT_THAT(shell_.MessageBoxes(), IsEmpty());
}

// A reference that only the document type defines would come back escaped ("&amp;p;"), so
// another add-on's path would break: such a list is refused and stays as it is.
TEST_F(RegistrationTest, ListUsingItsOwnEntitiesIsRefusedUntouched) {
    InstallFsx();
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
        "<!DOCTYPE SimBase.Document [\r\n  <!ENTITY p \"C:\\Traffic\">\r\n]>\r\n"
        "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
        "  <Launch.Addon>\r\n    <Name>Traffic</Name>\r\n"
        "    <Path>&p;\\traffic.exe</Path>\r\n  </Launch.Addon>\r\n"
        "</SimBase.Document>\r\n";
    shell_.PutFile(kFsxPath, list);
    // Both calls refuse the list, each showing a box. The reference &p; sits on the list's eighth
    // line, which the message reports.
    EXPECT_EQ(UnregisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_EQ(RegisterModule("ZRX-RADIO", platform_), 0);
    auto boxes = shell_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text,
              "Error loading EXE.XML at line 8\nThe entity \"p\" is declared in the document "
              "type; such references cannot be kept and are not supported.");
    EXPECT_EQ(File(kFsxPath), list);
    EXPECT_EQ(shell_.WholeWritesOf(kFsxPath), 0);
}

TEST_F(RegistrationTest, ModuleNameIsDataNotPartOfTheExpression) {
    InstallPrepar3dV4();
    shell_.PutFile(kP3dPath, kP3dList);
    // Spliced into the expression, this name would select every entry.
    const std::string name = "x\"] | ../Launch.Addon[\"\"=\"";
    // Treated as a literal name, it matches nothing, so the list keeps its bytes.
    UnregisterModule(name, platform_);
    EXPECT_EQ(File(kP3dPath), kP3dList);
    RegisterModule(name, platform_);
    RegisterModule(name, platform_);
    // After two registrations, exactly one entry carries the name, and its quotes appear unescaped
    // in element text.
    EXPECT_EQ(File(kP3dPath),
              WithEntry(kP3dList, Entry("x\"] | ../Launch.Addon[\"\"=\"", kModulePath)));
}

TEST_F(RegistrationTest, CharacterOutsideTheFileEncodingBecomesAReference) {
    InstallFsxSteam();
    // The UTF-8 character cannot be held by the Windows-1252 template list, so it is written as
    // the numeric reference &#937;.
    shell_.SetModulePath("C:\\Users\\\xCE\xA9mega\\ZRX-RADIO.exe");
    RegisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(File(kSteamPath),
              WithEntry(kTemplate, Entry("ZRX-RADIO", "C:\\Users\\&#937;mega\\ZRX-RADIO.exe")));
}

TEST_F(RegistrationTest, MalformedListStopsTheRunWithItsLineAndReason) {
    InstallThree();
    std::string malformed = kP3dList;
    // Replaces the 16 characters of the tab and the first closing tag with a misspelled tag plus
    // an extra line break, which puts the mismatch on the list's eleventh line.
    malformed.replace(malformed.find("\t</Launch.Addon>\n\t<Launch.Addon>\n\t\t<Name>Weather"), 16,
                      "\t</Launch.Adon>\n");
    shell_.PutFile(kP3dPath, malformed);
    EXPECT_EQ(RegisterModule("ZRX-RADIO", platform_), 0);
    auto boxes = shell_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Error loading EXE.XML at line 11\n"
              "The end tag </Launch.Adon> does not match the element that is open.");
    EXPECT_EQ(boxes[0].caption, "SimConnect Module Update - Prepar3D v4");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
    // One bad list stops every save: the kind 1 list loaded fine yet is untouched, and the kind 7
    // list is not created. Its folder still exists because folders are made when the collection is
    // built.
    EXPECT_EQ(File(kFsxPath), kFsxList);
    EXPECT_EQ(File(kP3dPath), malformed);
    EXPECT_EQ(File(kSteamPath), "<none>");
    EXPECT_TRUE(shell_.FolderExists("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX-SE"));

    // Every bad list shows its own box.
    shell_.PutFile(kFsxPath, "");
    UnregisterModule("ZRX-RADIO", platform_);
    boxes = shell_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, "Error loading EXE.XML at line 1\nThe document has no root element.");
    EXPECT_EQ(boxes[1].caption, "SimConnect Module Update - FSX");
    EXPECT_EQ(boxes[2].caption, "SimConnect Module Update - Prepar3D v4");
    EXPECT_EQ(File(kP3dPath), malformed);
}

TEST_F(RegistrationTest, ListThatCannotBeReadIsAnErrorNotATemplate) {
    InstallThree();
    // A read failure on an existing file must not be taken as a missing list that could be
    // replaced by the template.
    shell_.FailReadsOf(kFsxPath);
    RegisterModule("ZRX-RADIO", platform_);
    auto boxes = shell_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Error loading EXE.XML at line 0\nThe file exists but cannot be read.");
    EXPECT_EQ(boxes[0].caption, "SimConnect Module Update - FSX");
    EXPECT_EQ(File(kFsxPath), kFsxList);
    EXPECT_EQ(File(kP3dPath), kP3dList);
    EXPECT_EQ(File(kSteamPath), "<none>");
}

TEST_F(RegistrationTest, UnknownBaseFolderIsAnErrorNotADriveRootPath) {
    InstallFsx();
    InstallPrepar3dV4();
    // With APPDATA unset, kind 1 reports an error instead of writing under a path that starts at
    // the drive root. The run stops before kind 6 gets its list.
    shell_.SetEnv("APPDATA", std::nullopt);
    UnregisterModule("ZRX-RADIO", platform_);
    auto boxes = shell_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Error loading EXE.XML at line 0\nThe launch list's folder is unknown: the "
              "environment variable APPDATA is not set or is too long.");
    EXPECT_EQ(boxes[0].caption, "SimConnect Module Update - FSX");
    EXPECT_EQ(File("\\Microsoft\\FSX\\EXE.XML"), "<none>");
    EXPECT_EQ(File(kP3dPath), "<none>");
    EXPECT_FALSE(shell_.FolderExists("\\Microsoft"));
}

// With nothing installed, both calls return 0, show nothing and create no folder.
TEST_F(RegistrationTest, NoSimulatorDoesNothing) {
    EXPECT_EQ(RegisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_EQ(UnregisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_THAT(shell_.MessageBoxes(), IsEmpty());
    EXPECT_THAT(shell_.Folders(), IsEmpty());
}

TEST_F(RegistrationTest, ModuleThatCannotBeAddedWritesNothing) {
    const std::string tooLong = "C:\\" + std::string(252, 'x') + "\\a.exe";  // 260 characters
    // An overlong path, an empty path and a path with a byte that is not valid UTF-8 each give one
    // box captioned with the module name. No list is written or created.
    for (const std::string& path : {tooLong, std::string(), std::string("C:\\bad\xFF.exe")}) {
        MemoryShell shell;
        shell.SetEnv("APPDATA", std::string("C:\\Users\\pilot\\AppData\\Roaming"));
        shell.SetEnv("PROGRAMDATA", std::string("C:\\ProgramData"));
        shell.SetModulePath(path);
        shell.PutFile(kFsxPath, kFsxList);
        InstallFsx();
        InstallFsxSteam();
        Platform platform;
        platform.shell = &shell;
        platform.registry = &registry_;
        EXPECT_EQ(RegisterModule("ZRX-RADIO", platform), 0);
        auto boxes = shell.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << path;
        EXPECT_EQ(boxes[0].text,
                  "Unable to add this module to the SimConnect file.  You will need to start "
                  "the module manually.");
        EXPECT_EQ(boxes[0].caption, "ZRX-RADIO");
        EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
        EXPECT_EQ(shell.GetFile(kFsxPath), kFsxList);
        EXPECT_FALSE(shell.GetFile(kSteamPath).has_value());
    }
    // 3 + 250 + 6 = 259 characters is accepted.
    shell_.SetModulePath("C:\\" + std::string(250, 'x') + "\\a.exe");  // 259 characters fit
    InstallFsxSteam();
    RegisterModule("ZRX-RADIO", platform_);
    EXPECT_THAT(shell_.MessageBoxes(), IsEmpty());
}

TEST_F(RegistrationTest, WriteFailureLeavesThatListAndStillWritesTheOthers) {
    InstallThree();
    // Only the failing list keeps its old bytes; the other two lists are still written.
    shell_.FailWritesTo(kFsxPath);
    RegisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(File(kFsxPath), kFsxList);
    EXPECT_EQ(File(kP3dPath), WithEntry(kP3dListWithoutFirstEntry, kEntryInUtf8));
    EXPECT_EQ(File(kSteamPath), WithEntry(kTemplate, kEntryIn1252));
}

TEST_F(RegistrationTest, DocumentThatCannotBeWrittenOutStopsEverySave) {
    InstallThree();
    // Drives the collection directly, so the document can be changed between adding and saving.
    CSimulatorLaunchLists lists(shell_, registry_);
    ASSERT_TRUE(lists.LoadAll());
    ASSERT_TRUE(lists.AddModuleToAll("ZRX-RADIO", kModulePath, 0, 0));
    // The last list (Windows-1252) gets an element name it cannot hold.
    const auto& last = *(lists.end() - 1);
    XmlDocument* document = last->Document();
    ASSERT_TRUE(document->AppendChild(last->RootElement(), document->CreateElement("\xCE\xA9")));
    // The bad name in the last list stops every write, including the two earlier lists, so all
    // documents are turned into text before any file is written.
    EXPECT_FALSE(lists.SaveAll());
    EXPECT_EQ(File(kFsxPath), kFsxList);
    EXPECT_EQ(File(kP3dPath), kP3dList);
    EXPECT_EQ(File(kSteamPath), "<none>");
}

TEST_F(RegistrationTest, CollectionAnswersFalseWhenEmptyAndVisitsEveryRecord) {
    CSimulatorLaunchLists none(shell_, registry_);
    // An empty collection answers false to loading, removing and saving.
    EXPECT_FALSE(none.LoadAll());
    EXPECT_FALSE(none.RemoveModuleFromAll("ZRX-RADIO"));
    EXPECT_FALSE(none.SaveAll());

    InstallThree();
    shell_.PutFile(kFsxPath, "<broken");
    CSimulatorLaunchLists lists(shell_, registry_);
    // A broken first list makes LoadAll false, but the later records still load.
    EXPECT_FALSE(lists.LoadAll());
    std::vector<bool> loaded;
    for (const auto& record : lists) {
        loaded.push_back(static_cast<bool>(record->RootElement()));
    }
    EXPECT_THAT(loaded, ElementsAre(false, true, true));
    // AddModuleToAll reports false because one list is not loaded, yet it still adds the entry to
    // the loaded ones. With 1 as its first number, the entry's Disabled text reads "True".
    EXPECT_FALSE(lists.AddModuleToAll("ZRX-RADIO", kModulePath, 1, 1));
    XmlNode entry;
    ASSERT_TRUE((*(lists.begin() + 2))->FindModule("ZRX-RADIO", &entry));
    XmlNode flag;
    ASSERT_TRUE((*(lists.begin() + 2))->Document()->SelectSingleNode("Disabled", entry, &flag));
    EXPECT_EQ(flag.Text(), "True");
}

}  // namespace
}  // namespace zrx
