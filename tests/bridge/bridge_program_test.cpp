// SQUAWKRELAY's entry function against the simulator stand-in and the in-process FSUIPC
// peer: its command line, start and end, and the road from a transponder event to FSUIPC.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/bridge_program.h"
#include "tests/bridge/bridge_rig.h"

namespace zrx {
namespace {

// The configuration of the user's aircraft: the TARA mode sets two offsets half a second
// apart; IDENT presses and releases; Position and Status each set one offset.
constexpr const char* kModules = R"(
  <module name="Other"><function name="TARA"><fsuipc offset="0x1000" size="1" data="9"/></function></module>
  <module name="Baron">
    <function name="TARA">
      <fsuipc offset="0x0B46" size="1" data="1"/>
      <fsuipc offset="0x9999" size="99" data="500"/>
      <fsuipc offset="0354" size="2" data="4608"/>
    </function>
    <function name="RIGHT"><fsuipc offset="0x0B47" size="1" data="2"/></function>
    <function name="stby"><fsuipc offset="0x0B48" size="4" data="-2"/></function>
    <function name="IdentPressed"><fsuipc offset="0x7B93" size="1" data="1"/></function>
    <function name="IdentReleased"><fsuipc offset="0x7B93" size="1" data="0"/></function>
    <function><fsuipc offset="0x0B49" size="1" data="6"/></function>
    <function name="OFF"><fsuipc offset="0x0B4A" size="8" data="1"/>
                         <fsuipc offset="0x9999" size="99" data="-5"/></function>
  </module>)";

class BridgeProgramTest : public BridgeRig {
  protected:
    // Runs the program on messages that arrive right after it connects, then quit.
    int Run(std::vector<SimBytes> messages, const std::string& commandLine = "") {
        messages.push_back(simmsg::Quit());
        sim.SetCallHook([this, messages](const SimCall& call) {
            if (call.operation == "SimConnect_Open" && call.result >= 0) {
                for (const SimBytes& message : messages) {
                    sim.Queue(message);
                }
            }
        });
        return SquawkRelayMain(commandLine, platform);
    }
    static SimBytes Event(std::uint32_t id, std::uint32_t data) {
        return simmsg::Event(0, id, data);
    }
    static SimBytes Running() { return simmsg::SystemState(0, 1, 0.0f, ""); }
};

TEST_F(BridgeProgramTest, CommandLineDecidesBetweenRegistrationStartAndRefusal) {
    registry.PutString(RegistryRoot::CurrentUser,
                       "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", "AppPath",
                       "C:\\FSX\\");
    const std::string launchList = "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML";
    shell.SetEnv("APPDATA", std::string("C:\\Users\\pilot\\AppData\\Roaming"));

    EXPECT_EQ(Run({}, "/registerfsx"), 0);
    EXPECT_NE(shell.GetFile(launchList).value_or("").find("<Name>SQUAWKRELAY</Name>"),
              std::string::npos);
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 0u);

    EXPECT_EQ(Run({}, "/UNREGISTERFSX"), 0);
    EXPECT_EQ(shell.GetFile(launchList).value_or("").find("SQUAWKRELAY"), std::string::npos);

    EXPECT_EQ(Run({}, "/Debug"), 0);
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 1u);

    EXPECT_EQ(Run({}, "debug"), -1);
    ASSERT_EQ(shell.MessageBoxes().size(), 1u);
    EXPECT_EQ(shell.MessageBoxes()[0].text, "Invalid argument detected.");
    EXPECT_EQ(shell.MessageBoxes()[0].caption, "SQUAWKRELAY");
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 1u);
}

TEST_F(BridgeProgramTest, ASecondInstanceEndsAtOnce) {
    CreateResult created;
    auto held =
        namedObjects.OpenOrCreateMutex("{0215F0E5-17C3-45ec-9533-CC2A8635043C}", true, &created);
    ASSERT_EQ(created, CreateResult::Created);
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 0u);
}

TEST_F(BridgeProgramTest, RetriesTheConnectionThenSetsUpAndTearsDownInOrder) {
    sim.FailOpen(3);
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 4u);
    std::vector<unsigned> sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_EQ(std::vector<unsigned>(sleeps.begin(), sleeps.begin() + 3),
              (std::vector<unsigned>{2000, 2000, 2000}));
    std::vector<std::string> calls;
    for (const SimCall& call : sim.Calls()) {
        if (call.operation != "SimConnect_CallDispatch" && call.result >= 0) {
            calls.push_back(call.ToString());
        }
    }
    const std::vector<std::string> expected = {
        "SimConnect_Open(\"SQUAWKRELAY\", 0, 0)",
        "SimConnect_MenuAddItem(\"SQUAWKRELAY\", 0, 0)",
        "SimConnect_MenuAddSubItem(\"About...\", 0, 1, 0)",
        "SimConnect_MenuAddSubItem(\"Change configuraiton\", 0, 11, 0)",
        "SimConnect_SubscribeToSystemEvent(\"SimStart\", 3)",
        "SimConnect_SubscribeToSystemEvent(\"SimStop\", 4)",
        "SimConnect_RequestSystemState(\"Sim\", 0)",
        "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Mode\", 6)",
        "SimConnect_AddClientEventToNotificationGroup(0, 6, 0)",
        "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Position\", 7)",
        "SimConnect_AddClientEventToNotificationGroup(0, 7, 0)",
        "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Status\", 8)",
        "SimConnect_AddClientEventToNotificationGroup(0, 8, 0)",
        "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Ident\", 9)",
        "SimConnect_AddClientEventToNotificationGroup(0, 9, 0)",
        "SimConnect_SetNotificationGroupPriority(0, 1)",
        "SimConnect_UnsubscribeFromSystemEvent(4)",
        "SimConnect_UnsubscribeFromSystemEvent(3)",
        "SimConnect_MenuDeleteSubItem(0, 11)",
        "SimConnect_MenuDeleteSubItem(0, 1)",
        "SimConnect_MenuDeleteItem(0)",
        "SimConnect_Close()",
    };
    EXPECT_EQ(calls, expected);
}

// A simulator that dies without its quit message: the bridge ends as on quit (tear-down, the
// connection closed, the guard given back), so the simulator's next start of it is not
// refused. Each case: what the polls answer (the last for every poll after) and the time
// each takes; a run that would never end is ended by a quit after 1000 polls.
TEST_F(BridgeProgramTest, ALostConnectionEndsTheRunAsOnQuit) {
    struct Case {
        std::vector<SimResult> results;
        unsigned msPerPoll;
        std::size_t fewestPolls;
        std::size_t mostPolls;
    };
    const Case cases[] = {
        {{kSimOk, kSimOk, kSimConnectionLost}, 10, 3, 3},
        // Other failures end it 2 s after the first failure since the last successful poll.
        {{kSimOk, kSimFail, kSimFail, kSimFail, kSimOk, kSimFail}, 500, 10, 11},
    };
    for (const Case& c : cases) {
        SimStandIn fresh;
        std::size_t polls = 0;
        fresh.SetCallHook([&](const SimCall& call) {
            if (call.operation != "SimConnect_CallDispatch") {
                return;
            }
            clock.SleepMs(c.msPerPoll);
            ++polls;
            fresh.SetResult("SimConnect_CallDispatch",
                            c.results[std::min(polls, c.results.size() - 1)]);
            if (polls == 1000) {
                fresh.Queue(simmsg::Quit());
            }
        });
        fresh.SetResult("SimConnect_CallDispatch", c.results[0]);
        Platform own = platform;
        own.simConnect = &fresh;
        EXPECT_EQ(SquawkRelayMain("", own), 0);
        EXPECT_GE(polls, c.fewestPolls) << "polls " << polls;
        EXPECT_LE(polls, c.mostPolls);
        EXPECT_EQ(fresh.CountOf("SimConnect_Close"), 1u);
        EXPECT_FALSE(kernel.Exists("{0215F0E5-17C3-45ec-9533-CC2A8635043C}"));
    }
}

TEST_F(BridgeProgramTest, PanelEventsRunTheirFunctionsWritesInOrderWithThePause) {
    PutConfig(kModules);
    Remember("Baron");
    EXPECT_EQ(Run({Running(), Event(6, 3), Event(7, 2), Event(8, 1), Event(9, 1), Event(9, 0),
                   Event(6, 6), Event(6, 1)}),
              0);
    const std::vector<std::string> expected = {
        "FSUIPC 0x0B46 \xE2\x86\x90 01 (1 byte)",
        "FSUIPC 0x0354 \xE2\x86\x90 00 12 (2 bytes)",
        "FSUIPC 0x0B47 \xE2\x86\x90 02 (1 byte)",
        "FSUIPC 0x0B48 \xE2\x86\x90 FE FF FF FF (4 bytes)",
        "FSUIPC 0x7B93 \xE2\x86\x90 01 (1 byte)",
        "FSUIPC 0x7B93 \xE2\x86\x90 00 (1 byte)",
        "FSUIPC 0x0B49 \xE2\x86\x90 06 (1 byte)",  // Mode 6: the unnamed function
    };
    EXPECT_EQ(DescribedWrites(), expected);
    std::vector<FsuipcWrite> writes = UserWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_GE(writes[1].atMs - writes[0].atMs, 500u);
    // One exchange per write (and one for the handshake); the size-8 entry and the negative
    // pause of OFF send and wait for nothing.
    EXPECT_EQ(fsuipc.Exchanges(), 8);
    for (unsigned sleep : clock.Sleeps()) {
        EXPECT_TRUE(sleep == 10 || sleep == 500) << sleep;
    }
    EXPECT_TRUE(PrintedTexts().empty());
    EXPECT_TRUE(Menus().empty());
}

TEST_F(BridgeProgramTest, LoadsAtSimStartNotBeforeAndChoosesFromTheMenu) {
    PutConfig(kModules);
    EXPECT_EQ(Run({simmsg::SystemState(0, 0, 0.0f, ""), Event(6, 3), Event(3, 0), Event(6, 3),
                   Event(10, 1), Event(6, 3), Event(11, 0)}),
              0);
    // Before SimStart nothing is loaded; after it, no stored choice: the chooser, and until
    // a choice the events do nothing and FSUIPC is not touched.
    EXPECT_EQ(Remembered(), std::string("Baron\0", 6));
    EXPECT_EQ(DescribedWrites(),
              (std::vector<std::string>{"FSUIPC 0x0B46 \xE2\x86\x90 01 (1 byte)",
                                        "FSUIPC 0x0354 \xE2\x86\x90 00 12 (2 bytes)"}));
    // Shown at SimStart and again by "Change configuraiton".
    EXPECT_EQ(Menus().size(), 2u);
}

TEST_F(BridgeProgramTest, FsuipcFailuresAreShownAndTheNextEventTriesAgain) {
    PutConfig(kModules);
    Remember("Baron");
    fsuipc.SetPeer(FsuipcPeer::None);
    sim.SetCallHook(nullptr);
    int round = 0;
    sim.SetCallHook([this, &round](const SimCall& call) {
        if (call.operation == "SimConnect_Open" && call.result >= 0) {
            sim.Queue(Running());
            sim.Queue(Event(9, 1));
        }
        if (call.operation == "SimConnect_Text" && ++round == 1) {
            // FSUIPC comes up: the next event opens the link and writes.
            fsuipc.SetPeer(FsuipcPeer::Fsuipc);
            sim.Queue(Event(6, 3));
            sim.Queue(Event(1, 0));
        }
        if (call.operation == "SimConnect_Text" && round == 2) {
            // Then it answers with bad data: one text per failing entry, all entries tried.
            fsuipc.SetMode(MemoryFsuipc::Mode::BadAnswer);
            sim.Queue(Event(6, 3));
            sim.Queue(simmsg::Quit());
        }
    });
    shell.SetFileVersionResource(std::string("1, 9, 18, 0"));
    EXPECT_EQ(SquawkRelayMain("", platform), 0);
    const std::vector<std::string> expected = {
        "Cannot link to FSUIPC or WideClient",
        "SQUAWKRELAY v1.9.18.0",
        "Error communicating with FSUIPC: IPC request contains bad data",
        "Error communicating with FSUIPC: IPC request contains bad data",
    };
    EXPECT_EQ(PrintedTexts(), expected);
    EXPECT_EQ(DescribedWrites().size(), 2u);
    EXPECT_EQ(fsuipc.Exchanges(), 5);
    for (const SimCall& call : sim.CallsOf("SimConnect_Text")) {
        EXPECT_EQ(call.dwords[1], 5u);
        EXPECT_EQ(call.number, call.bytes.size() == 22 ? 8.0f : 5.0f);
    }
}

TEST_F(BridgeProgramTest, AMissingConfigurationEndsTheProgramNormally) {
    EXPECT_EQ(Run({Running(), Event(6, 3)}), 0);
    ASSERT_EQ(shell.MessageBoxes().size(), 1u);
    EXPECT_EQ(shell.MessageBoxes()[0].caption, "SQUAWK RELAY");
    EXPECT_EQ(sim.CountOf("SimConnect_MenuDeleteItem"), 1u);
    EXPECT_EQ(sim.CountOf("SimConnect_Close"), 1u);
    EXPECT_EQ(fsuipc.Exchanges(), 0);
}

}  // namespace
}  // namespace zrx
