// ZRX-MULTIRADIO's side of the simulator connection and its panels: what it sets up and
// removes, its menu, the simulation's start and state, taking the panels again, and boards
// that come and go.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/multiradio/multiradio_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

class MultiRadioLinkTest : public MultiRadioRig {
  protected:
    // The messages that start with `prefix`, in order.
    Strings LogStartingWith(const std::string& prefix) const {
        Strings out;
        for (const std::string& message : Messages(kModule)) {
            // rfind with position 0 matches only at the start of the message, so this tests for a
            // prefix and does not search on.
            if (message.rfind(prefix, 0) == 0) {
                out.push_back(message);
            }
        }
        return out;
    }
};

// Without panels or Fly, the call list holds only the set-up and the end.
TEST_F(MultiRadioLinkTest, SetsUpMenuDataAndEventsAndRemovesTheMenuAtTheEnd) {
    Start();
    Sync();
    EXPECT_EQ(Stop(), 0);

    // The ids line up with the rest of the tests: menu item 0, About 1, Reload 2, SimStart 4 and
    // SimStop 5; state request 1; datums 0 to 5 as in MultiRadioRig; data request 2; and client
    // events 7 to 16. At the end, the sub items are removed in the reverse of the order they were
    // added, then the item, and then the connection is closed.
    const Strings expected = {
        "SimConnect_Open(\"ZRX-MULTIRADIO\", 0, 0)",
        "SimConnect_MenuAddItem(\"ZRX-MULTIRADIO\", 0, 0)",
        "SimConnect_MenuAddSubItem(\"Reload Radios\", 0, 2, 0)",
        "SimConnect_MenuAddSubItem(\"About...\", 0, 1, 0)",
        "SimConnect_SubscribeToSystemEvent(\"SimStart\", 4)",
        "SimConnect_SubscribeToSystemEvent(\"SimStop\", 5)",
        "SimConnect_RequestSystemState(\"Sim\", 1)",
        "SimConnect_AddToDataDefinition(\"LIGHT PANEL\", \"BOOL\", 0, 1, 1, 0)",
        "SimConnect_AddToDataDefinition(\"AVIONICS MASTER SWITCH\", \"BOOL\", 0, 1, 0, 0)",
        "SimConnect_AddToDataDefinition(\"COM ACTIVE FREQUENCY:1\", \"Khz\", 0, 3, 2, 0)",
        "SimConnect_AddToDataDefinition(\"COM STANDBY FREQUENCY:1\", \"Khz\", 0, 3, 3, 0)",
        "SimConnect_AddToDataDefinition(\"COM ACTIVE FREQUENCY:2\", \"Khz\", 0, 3, 4, 0)",
        "SimConnect_AddToDataDefinition(\"COM STANDBY FREQUENCY:2\", \"Khz\", 0, 3, 5, 0)",
        "SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)",
        "SimConnect_MapClientEventToSimEvent(\"COM_RADIO_FRACT_DEC\", 7)",
        "SimConnect_MapClientEventToSimEvent(\"COM_RADIO_FRACT_INC\", 8)",
        "SimConnect_MapClientEventToSimEvent(\"COM_RADIO_WHOLE_DEC\", 9)",
        "SimConnect_MapClientEventToSimEvent(\"COM_RADIO_WHOLE_INC\", 10)",
        "SimConnect_MapClientEventToSimEvent(\"COM_STBY_RADIO_SWAP\", 11)",
        "SimConnect_MapClientEventToSimEvent(\"COM2_RADIO_FRACT_DEC\", 12)",
        "SimConnect_MapClientEventToSimEvent(\"COM2_RADIO_FRACT_INC\", 13)",
        "SimConnect_MapClientEventToSimEvent(\"COM2_RADIO_WHOLE_DEC\", 14)",
        "SimConnect_MapClientEventToSimEvent(\"COM2_RADIO_WHOLE_INC\", 15)",
        "SimConnect_MapClientEventToSimEvent(\"COM2_RADIO_SWAP\", 16)",
        // The subscriptions stay until the connection closes.
        "SimConnect_MenuDeleteSubItem(0, 2)",
        "SimConnect_MenuDeleteSubItem(0, 1)",
        "SimConnect_MenuDeleteItem(0)",
        "SimConnect_Close()",
    };
    // The whole list is compared, so an extra, missing or reordered call fails.
    EXPECT_EQ(CallTexts(), expected);

    // Only the relative order is checked, and other messages may come in between; each text must
    // match the module's message letter for letter.
    const Strings order = {"Creating key maps",
                           "Setting up change monitor",
                           "Starting to process simulator data",
                           "Adding menu items",
                           "Subscribing to system events and states",
                           "Adding misc data",
                           "Adding COM data",
                           "Requesting data on sim object",
                           "Returned: 00000000",
                           "Mapping client events",
                           "Processing events...",
                           "Done processing events (quit signaled)",
                           "Removing menu items",
                           "Cleaning up the controllers",
                           "Closign change monitor",
                           "Disconnecting from SimConnect",
                           "Exiting process"};
    const Strings messages = Messages(kModule);
    // A text that is missing gets messages.size(), which fails the check whenever it is the
    // earlier text of a pair.
    auto at = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) - messages.begin();
    };
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(at(order[i]), at(order[i + 1])) << order[i] << " before " << order[i + 1];
    }
}

// Only state request 1 and data request 2 are answered; the ObjectData of request 7 carries
// avionics on, and it must not log a change.
TEST_F(MultiRadioLinkTest, EventsStatesAndData) {
    AddPanel("3318000A");
    AddPanel("3318000B");
    Start();
    SendEvent(6);                               // a text line was shown: nothing
    SendEvent(0);                               // the top menu item itself
    SendEvent(3);                               // no such id
    Send(simmsg::SystemState(3, 1, 0.0f, ""));  // another request: ignored
    Send(simmsg::SystemState(1, 1, 0.0f, ""));  // the simulation runs: the panels are taken
    // Because the boards are already open, SimStart takes no panel again, so "Processing radio"
    // stays at one line for each panel.
    SendEvent(4);                               // SimStart with the boards open: no reload
    SendEvent(1);                               // About
    SendEvent(5);                               // SimStop
    SendData({simmsg::Datum::Int32(9, 1)});
    Send(simmsg::ObjectData(7, {simmsg::Datum::Int32(0, 1)}));  // another request: ignored
    Settle();
    EXPECT_EQ(Stop(), 0);

    EXPECT_EQ(LogCount("Received unknown event: 0"), 1u);
    EXPECT_EQ(LogCount("Received unknown event: 3"), 1u);
    EXPECT_EQ(LogCount("Received unknown event: 6"), 0u);
    EXPECT_EQ(LogCount("Sim state: 1"), 1u);
    EXPECT_EQ(LogCount("Sim Start"), 1u);
    EXPECT_EQ(LogCount("Sim Stop"), 1u);
    EXPECT_EQ(LogCount("Unknown datum ID: 9"), 1u);
    EXPECT_EQ(LogCount("Avionics switch changed: 1"), 0u);
    EXPECT_EQ(LogStartingWith("Processing radio: "),
              (Strings{"Processing radio: 3318000A", "Processing radio: 3318000B"}));
    // The version resource is missing here, so the version reads N/A.
    EXPECT_EQ(Lines(0x101), Strings{"ZRX-MULTIRADIO vN/A - 2 connected radios."});
    // The About text is shown for 8 seconds and counts both panels.
    EXPECT_EQ(Texts().back().seconds, 8.0f);
    EXPECT_EQ(LogCount("About: ZRX-MULTIRADIO vN/A - 2 connected radios."), 1u);
}

// A reload takes every panel again in the same order and applies its stored channel again; the
// indicators, 99 for channel 4 and 98 for channel 3, show the channels survived.
TEST_F(MultiRadioLinkTest, ReloadTakesEveryPanelAgainWithItsChannel) {
    std::shared_ptr<VirtualBoard> first = AddPanel("3318000A");
    std::shared_ptr<VirtualBoard> second = AddPanel("3318000B");
    Settings("[Config]\r\n3318000A=4\r\n3318000B=3\r\n");
    Start();
    Fly();
    SendEvent(kReload);
    Settle();
    EXPECT_EQ(LogStartingWith("Processing radio: "),
              (Strings{"Processing radio: 3318000A", "Processing radio: 3318000B",
                       "Processing radio: 3318000A", "Processing radio: 3318000B"}));
    EXPECT_EQ(LogStartingWith("Switching radio channels to "),
              (Strings{"Switching radio channels to 4", "Switching radio channels to 3",
                       "Switching radio channels to 4", "Switching radio channels to 3"}));
    EXPECT_EQ(Indicators(*first), std::vector<int>{99});
    EXPECT_EQ(Indicators(*second), std::vector<int>{98});
    EXPECT_EQ(Setting("Config", "3318000A"), "4");
    EXPECT_EQ(Setting("Config", "3318000B"), "3");
    // "Refersh" and "choosen" are the module's own words.
    EXPECT_EQ(LogCount("Refersh radios choosen"), 1u);
    EXPECT_EQ(Stop(), 0);
    // Released at the end: switches, LED matrix and claim.
    EXPECT_FALSE(first->LedMatrixOn());
    EXPECT_FALSE(second->LedMatrixOn());
    EXPECT_EQ(first->KeyMatrixMode(), 0);
}

// The data arrives before SimStart, so the panel is taken with the avionics and the light already
// on.
TEST_F(MultiRadioLinkTest, PanelLightAndAvionics) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("3318000A");
    Start();
    SendData({simmsg::Datum::Int32(kAvionics, 1), simmsg::Datum::Int32(kPanelLight, 1),
              simmsg::Datum::Float32(kCom1Active, 118000.0f),
              simmsg::Datum::Float32(kCom1Standby, 121500.0f)});
    // Taken while the avionics and the light are on: lit at once, lighting digits included.
    SendEvent(kSimStart);
    Settle();
    EXPECT_EQ(Active(*panel), "118.000");
    EXPECT_EQ(Standby(*panel), "121.500");
    EXPECT_EQ(Lighting(*panel), "8.8.");
    EXPECT_EQ(Indicators(*panel), std::vector<int>{98});

    SendData({simmsg::Datum::Int32(kPanelLight, 0)});
    Sync();
    // With the light off and the avionics still on, only columns 14 and 15 go blank.
    EXPECT_EQ(Lighting(*panel), "  ");

    // Avionics off: every digit and the indicator dark; what comes meanwhile is kept.
    SendData({simmsg::Datum::Int32(kAvionics, 0)});
    Sync();
    // All 16 columns are blank, the active, standby and lighting displays alike.
    EXPECT_EQ(panel->DisplayText(0, 16), std::string(16, ' '));
    EXPECT_EQ(Indicators(*panel), std::vector<int>{});
    EXPECT_EQ(LogCount("Clearing displays"), 1u);
    SendData(
        {simmsg::Datum::Int32(kPanelLight, 1), simmsg::Datum::Float32(kCom1Active, 124000.0f)});
    Sync();
    // The new active frequency and the light are kept while the avionics are off, and they are
    // shown only once the avionics come back.
    EXPECT_EQ(panel->DisplayText(0, 16), std::string(16, ' '));

    SendData({simmsg::Datum::Int32(kAvionics, 1)});
    Sync();
    EXPECT_EQ(Active(*panel), "124.000");
    EXPECT_EQ(Standby(*panel), "121.500");
    EXPECT_EQ(Lighting(*panel), "8.8.");
    EXPECT_EQ(Indicators(*panel), std::vector<int>{98});
    EXPECT_EQ(LogCount("Enabling displays"), 1u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MultiRadioLinkTest, NoPanelsAmongTheBoards) {
    // Only a radio panel: the collection opens, nothing is taken.
    VirtualBoardConfig config;
    config.serial = "1000000A";
    // The board reports itself as a radio panel, so the board collection opens but no multi radio
    // panel is taken.
    hid.AddBoard(config)->SetEeprom(1, MakeEeprom(eeprom_presets::RadioPanel()));
    Start();
    SendEvent(kReload);  // the simulation is not running: no text
    Sync();
    EXPECT_EQ(Lines(0x101), Strings{});
    SendEvent(kSimStart);  // open already: no new try
    Sync();
    EXPECT_EQ(Lines(0x101), Strings{});
    SendEvent(kReload);
    Sync();
    // Once SimStart has marked the simulation as running, a reload reports that no panel was
    // found.
    EXPECT_EQ(Lines(0x101), Strings{"No Multi Radio modules are connected."});
    EXPECT_EQ(Texts().back().seconds, 5.0f);
    EXPECT_EQ(Stop(), 0);
}

// With no boards the interface fails to open; it stays closed, so each SimStart tries again and
// shows the text once more.
TEST_F(MultiRadioLinkTest, NoBoardsAtAll) {
    Start();
    SendEvent(kSimStart);
    Sync();
    EXPECT_EQ(Lines(0x101), Strings{"Multi Radio - Unable to open the controller interface."});
    // Still closed: the next SimStart tries again.
    SendEvent(kSimStart);
    Sync();
    EXPECT_EQ(Lines(0x101).size(), 2u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MultiRadioLinkTest, BoardsComingAndGoingReloadThePanels) {
    std::shared_ptr<VirtualBoard> first = AddPanel("3318000A");
    std::shared_ptr<VirtualBoard> second = AddPanel("3318000B");
    // The second panel is unplugged before Start, so only the first one is taken at first, on
    // channel 4, which is COM2.
    hid.Unplug(*second);
    Settings("[Config]\r\n3318000A=4\r\n3318000B=3\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(kCom1Active, 118000.0f),
              simmsg::Datum::Float32(kCom2Active, 124850.0f)});
    Sync();

    hid.Plug(*second);
    // The plug notice arrives from the board watcher without any message from this side, so the
    // test polls for it.
    ASSERT_TRUE(Eventually([&] { return Lines(0x101).size() == 1; }));
    Settle();
    EXPECT_EQ(Active(*first), "124.850");
    // After the reload that the plug triggers, the second panel shows COM1 for its stored channel
    // 3.
    EXPECT_EQ(Active(*second), "118.000");

    hid.Unplug(*first);
    ASSERT_TRUE(Eventually([&] { return Lines(0x101).size() == 2; }));
    Settle();
    EXPECT_EQ(Lines(0x101),
              (Strings{"Multi Radio detected a new Vantrel controller...",
                       "Multi Radio detected a removal of an Vantrel controller..."}));
    // The detection notice is shown on screen but not written to the log.
    EXPECT_EQ(LogCount("Multi Radio detected a new Vantrel controller..."), 0u);
    EXPECT_EQ(Active(*second), "118.000");
    // The panel left: turning its knobs reaches nobody, the other panel still tunes.
    TapHandled(*second, 1);
    // Switch 1 on the remaining channel 3 panel sends only COM_STBY_RADIO_SWAP (11).
    EXPECT_EQ(Transmitted(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{11, 0}}));
    EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace zrx
