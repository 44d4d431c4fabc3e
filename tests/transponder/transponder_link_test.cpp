// ZRX-XPNDR's side of the simulator link: set-up and tear-down, and the dispatch of events,
// states and data.
#include <gtest/gtest.h>

#include "tests/transponder/xpndr_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

// Uses the shared rig unchanged; sim records every call the module makes.
class TransponderLinkTest : public XpndrRig {};

// With no boards, only set-up and tear-down happen; CallDispatch calls are left out so the list
// holds just those steps, in order.
TEST_F(TransponderLinkTest, SetsUpMenuDataAndEventsAndRemovesThemAtTheEnd) {
    Start();
    Sync();
    EXPECT_EQ(Stop(), 0);
    Strings calls;
    for (const SimCall& call : sim.Calls()) {
        if (call.operation != "SimConnect_CallDispatch") {
            calls.push_back(call.ToString());
        }
    }
    // These ids are the ones the other tests send: menu item 0 and its About sub-item 1, SimStart
    // 3 and SimStop 4, the Sim state request 1, data request 2, and client events 6 to 10. The
    // fifth argument of each definition is its datum id: 1 light panel, 0 avionics, 3 transponder
    // available, 2 code. Tear-down reverses set-up: SimStop is unsubscribed before SimStart and
    // the sub-item is deleted before the item, then Close.
    EXPECT_EQ(
        calls,
        (Strings{
            "SimConnect_Open(\"ZRX-XPNDR\", 0, 0)",
            "SimConnect_MenuAddItem(\"ZRX-XPNDR\", 0, 0)",
            "SimConnect_MenuAddSubItem(\"About...\", 0, 1, 0)",
            "SimConnect_SubscribeToSystemEvent(\"SimStart\", 3)",
            "SimConnect_SubscribeToSystemEvent(\"SimStop\", 4)",
            "SimConnect_RequestSystemState(\"Sim\", 1)",
            "SimConnect_AddToDataDefinition(\"LIGHT PANEL\", \"BOOL\", 0, 1, 1, 0)",
            "SimConnect_AddToDataDefinition(\"AVIONICS MASTER SWITCH\", \"BOOL\", 0, 1, 0, 0)",
            "SimConnect_AddToDataDefinition(\"TRANSPONDER AVAILABLE\", \"BOOL\", 0, 1, 3, 0)",
            "SimConnect_AddToDataDefinition(\"TRANSPONDER CODE:1\", \"BCO16\", 0, 3, 2, 0)",
            "SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)",
            "SimConnect_MapClientEventToSimEvent(\"XPNDR_SET\", 6)",
            "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Mode\", 7)",
            "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Position\", 8)",
            "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Status\", 9)",
            "SimConnect_MapClientEventToSimEvent(\"ZRX-XPNDR.Ident\", 10)",
            "SimConnect_UnsubscribeFromSystemEvent(4)",
            "SimConnect_UnsubscribeFromSystemEvent(3)",
            "SimConnect_MenuDeleteSubItem(0, 1)",
            "SimConnect_MenuDeleteItem(0)",
            "SimConnect_Close()",
        }));
}

TEST_F(TransponderLinkTest, EventsStatesAndData) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    SendEvent(5);                                    // a text line was shown: nothing
    SendEvent(0);                                    // the top menu item itself
    SendEvent(1);                                    // About
    SendEvent(4);                                    // SimStop
    sim.Queue(simmsg::SystemState(3, 1, 0.0f, ""));  // another request: ignored
    sim.Queue(simmsg::ObjectData(3, {simmsg::Datum::Int32(0, 1)}));
    Sync();
    // Counts the module's messages before the answer to request 1 arrives, so the check near the
    // end can look at the earlier ones alone.
    const std::size_t lines = Messages(kModule).size();
    // The answer to request 1, the Sim state, with the value 1: the module logs the change and
    // goes on to open the boards.
    sim.Queue(simmsg::SystemState(1, 1, 0.0f, ""));
    SettleBoards();
    // Datum 3 sets transponder available, 9 is unknown and only logged, 0 sets the avionics switch
    // to 0x100, and 1 is the light panel.
    SendData({simmsg::Datum::Int32(3, 1), simmsg::Datum::Int32(9, 7),
              simmsg::Datum::Int32(0, 0x100), simmsg::Datum::Int32(1, 1)});
    Sync();
    EXPECT_EQ(Code(*board), "    ");  // the low byte of 0x100 is 0: the avionics stay off
    // Avionics set to 1 and a code of 0.0 make the board show 0000.
    SendData({simmsg::Datum::Int32(0, 1), simmsg::Datum::Float32(2, 0.0f)});
    EXPECT_TRUE(Shows(*board, "0000"));
    EXPECT_EQ(Lighting(*board), "8.8.");
    // A code reported by the simulator replaces the shown one and is logged as EnterData.
    ReportCode(0x7000);
    EXPECT_TRUE(Shows(*board, "7000"));
    EXPECT_EQ(Stop(), 0);

    const Strings messages = Messages(kModule);
    EXPECT_EQ(LogCount("Received unknown event: 0"), 1u);
    EXPECT_EQ(LogCount("Received unknown event: 5"), 0u);
    EXPECT_EQ(LogCount("Simulation stopped..."), 1u);
    EXPECT_EQ(LogCount("Simulation state changed: 1..."), 1u);
    EXPECT_EQ(LogCount("Need to open controllers..."), 1u);
    EXPECT_EQ(LogCount("Transponder available 1"), 1u);
    EXPECT_EQ(LogCount("Unknown datum ID: 9"), 1u);
    EXPECT_EQ(LogCount("Avionics master switch is set to 256"), 1u);
    EXPECT_EQ(LogCount("XPNDR is now: 0000"), 1u);
    EXPECT_EQ(LogCount("EnterData is 7000"), 1u);
    // The About text; the version resource is missing here.
    EXPECT_EQ(Lines(0x101), Strings{"ZRX-XPNDR vN/A"});
    EXPECT_EQ(LogCount("Sending simualtor message >ZRX-XPNDR vN/A<"), 1u);
    // The other request's answers left no trace.
    EXPECT_EQ(std::count(messages.begin(), messages.begin() + static_cast<long>(lines),
                         "Simulation state changed: 1..."),
              0);
    EXPECT_EQ(LogCount("Avionics master switch is set to 1"), 1u);
}

TEST_F(TransponderLinkTest, RefusedTransmissionsAreLoggedAndTheEntryGoesOn) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    // Every TransmitClientEvent call now fails.
    sim.SetResult("SimConnect_TransmitClientEvent", kSimFail);
    // The errors collected below show that this key sequence leads to one code set and five
    // user-object sends, all refused.
    for (int key : {11, 2, 3, 1, 1, 19, 9, 22}) {
        TapAndWait(*board, key);
    }
    board->Press(12);
    board->Release(12);
    // Waits until at least seven transmissions have been attempted before the log is read.
    ASSERT_TRUE(Eventually([&] { return Transmitted().size() >= 7; }));
    Sync();
    Strings errors;
    for (const LogLine& line : Log(kModule)) {
        // rfind at position 0 is a prefix test, picking level-1 lines that start with "Error
        // sending".
        if (line.level == 1 && line.message.rfind("Error sending", 0) == 0) {
            errors.push_back(line.message);
        }
    }
    EXPECT_EQ(errors, (Strings{"Error sending SimConnect XPNDR set command 1200",
                               "Error sending SimConnect user object ZRX-XPNDR.Mode",
                               "Error sending SimConnect user object ZRX-XPNDR.Position",
                               "Error sending SimConnect user object ZRX-XPNDR.Status",
                               "Error sending SimConnect user object ZRX-XPNDR.Ident",
                               "Error sending SimConnect user object ZRX-XPNDR.Ident"}));
    // The code counts as sent: keyed in again, the module shows it itself.
    for (int key : {11, 2, 3, 1, 1}) {
        TapAndWait(*board, key);
    }
    EXPECT_TRUE(Shows(*board, "1200"));
}

}  // namespace
}  // namespace zrx
