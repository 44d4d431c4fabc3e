// The three panel programs' entry functions against stand-ins: the command line of each.
#include <gtest/gtest.h>

#include "multiradio/multiradio_program.h"
#include "radio/radio_program.h"
#include "runtime/module_identity.h"
#include "tests/runtime/frame_fixture.h"
#include "transponder/transponder_program.h"

namespace zrx {
namespace {

// What one run of an entry function must do: start the module, add or remove its launch list
// entry, or refuse the command line.
enum class Outcome { Starts, Registers, Unregisters, Refused };

struct Case {
    // The program's entry function, called with the raw command line and the fixture's platform
    // services.
    int (*entry)(const std::string&, const Platform&);
    // Expected as the SimConnect_Open argument, in the launch list entry's Name element, and as
    // the caption of a refusal box.
    const char* module;
    const char* commandLine;
    Outcome outcome;
};

// Lets gtest print a failing row as module and command line.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.module << " \"" << c.commandLine << "\"";
}

// A line starting with '/' is accepted: a switch that is not recognised, or has extra text after
// it, just starts the module. Anything else, even a leading blank before the switch, is refused.
const Case kCases[] = {
    // The radio module compares the switches with exact case.
    {RadioMain, "ZRX-RADIO", "", Outcome::Starts},
    {RadioMain, "ZRX-RADIO", "/RegisterFSx", Outcome::Registers},
    {RadioMain, "ZRX-RADIO", "/UnregisterFSx", Outcome::Unregisters},
    {RadioMain, "ZRX-RADIO", "/registerfsx", Outcome::Starts},
    {RadioMain, "ZRX-RADIO", "/UNREGISTERFSX", Outcome::Starts},
    {RadioMain, "ZRX-RADIO", "/RegisterFSx now", Outcome::Starts},
    {RadioMain, "ZRX-RADIO", "/", Outcome::Starts},
    {RadioMain, "ZRX-RADIO", "RegisterFSx", Outcome::Refused},
    {RadioMain, "ZRX-RADIO", " /RegisterFSx", Outcome::Refused},
    // The other two ignore case.
    {MultiRadioMain, "ZRX-MULTIRADIO", "", Outcome::Starts},
    {MultiRadioMain, "ZRX-MULTIRADIO", "/RegisterFSx", Outcome::Registers},
    {MultiRadioMain, "ZRX-MULTIRADIO", "/registerfsx", Outcome::Registers},
    {MultiRadioMain, "ZRX-MULTIRADIO", "/UnRegisterFsX", Outcome::Unregisters},
    {MultiRadioMain, "ZRX-MULTIRADIO", "/Debug", Outcome::Starts},
    {MultiRadioMain, "ZRX-MULTIRADIO", "debug", Outcome::Refused},
    {TransponderMain, "ZRX-XPNDR", "", Outcome::Starts},
    {TransponderMain, "ZRX-XPNDR", "/REGISTERFSX", Outcome::Registers},
    {TransponderMain, "ZRX-XPNDR", "/unregisterfsx", Outcome::Unregisters},
    {TransponderMain, "ZRX-XPNDR", "/x", Outcome::Starts},
    {TransponderMain, "ZRX-XPNDR", "x", Outcome::Refused},
};

class ProgramCommandLineTest : public FrameFixture, public ::testing::WithParamInterface<Case> {
  protected:
    // The file that registration writes and unregistration edits, read after every run.
    static constexpr const char* kLaunchList =
        "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML";

    // Every row gets the same application path in the registry before the entry function runs.
    ProgramCommandLineTest() {
        registry.PutString(RegistryRoot::CurrentUser,
                           "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0",
                           "AppPath", "C:\\FSX\\");
    }
};

TEST_P(ProgramCommandLineTest, DecidesBetweenRegistrationStartAndRefusal) {
    const Case& c = GetParam();
    const std::string entry = std::string("<Name>") + c.module + "</Name>";
    // Only unregistration rows start with a launch list that already holds this module's entry, so
    // its removal can be seen; other rows start without the file.
    if (c.outcome == Outcome::Unregisters) {
        shell.CreateFolders("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX");
        shell.PutFile(kLaunchList,
                      std::string("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>"
                                  "<SimBase.Document Type=\"Launch\" version=\"1,0\">"
                                  "<Launch.Addon>") +
                          entry + "<Path>C:\\old.exe</Path></Launch.Addon></SimBase.Document>");
    }

    int result = c.entry(c.commandLine, platform);

    // A missing file reads as empty, which the Starts and Refused branches require.
    std::string launchList = shell.GetFile(kLaunchList).value_or("");
    switch (c.outcome) {
        case Outcome::Starts:
            EXPECT_EQ(result, 0);
            // A normal start opens the simulator connection exactly once, under the module name.
            ASSERT_EQ(sim.CountOf("SimConnect_Open"), 1u);
            EXPECT_EQ(sim.CallsOf("SimConnect_Open")[0].strings,
                      std::vector<std::string>{c.module});
            EXPECT_EQ(launchList, "");
            EXPECT_TRUE(shell.MessageBoxes().empty());
            break;
        case Outcome::Registers:
        case Outcome::Unregisters:
            EXPECT_EQ(result, 0);
            // After registering the entry must be present, and after unregistering absent; one
            // comparison covers both.
            EXPECT_EQ(launchList.find(entry) != std::string::npos, c.outcome == Outcome::Registers)
                << launchList;
            // A registration run neither guards, nor prepares files, nor connects.
            EXPECT_TRUE(sim.Calls().empty());
            EXPECT_FALSE(shell.FolderExists(kModuleFolder));
            EXPECT_EQ(kernel.ObjectCount(), 0u);
            break;
        case Outcome::Refused:
            // A refusal returns -1 and shows exactly one error box with a fixed text and the
            // module name as caption.
            EXPECT_EQ(result, -1);
            ASSERT_EQ(shell.MessageBoxes().size(), 1u);
            EXPECT_EQ(shell.MessageBoxes()[0].text, "Invalid argument detected.");
            EXPECT_EQ(shell.MessageBoxes()[0].caption, c.module);
            EXPECT_EQ(shell.MessageBoxes()[0].icon, MessageBoxIcon::Error);
            EXPECT_TRUE(sim.Calls().empty());
            EXPECT_FALSE(shell.FolderExists(kModuleFolder));
            EXPECT_EQ(launchList, "");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EachProgram, ProgramCommandLineTest, ::testing::ValuesIn(kCases));

// Registration must succeed while the module's mutex is held, yet a plain start under the same
// held mutex returns 1.
TEST_F(FrameFixture, RegistrationWorksWhileTheModuleRuns) {
    MemoryNamedObjects running(kernel);
    CreateResult created;
    // guard keeps the named mutex alive for the whole test.
    auto guard = running.OpenOrCreateMutex(kRadioModule.mutexName, true, &created);
    registry.PutString(RegistryRoot::CurrentUser,
                       "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", "AppPath",
                       "C:\\FSX\\");
    EXPECT_EQ(RadioMain("/RegisterFSx", platform), 0);
    EXPECT_NE(shell.GetFile("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML")
                  .value_or("")
                  .find("<Name>ZRX-RADIO</Name>"),
              std::string::npos);
    // With the mutex held, a normal start returns 1 rather than the 0 of an ordinary start.
    EXPECT_EQ(RadioMain("", platform), 1);
}

}  // namespace
}  // namespace zrx
