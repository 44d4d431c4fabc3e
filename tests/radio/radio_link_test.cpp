// ZRX-RADIO's side of the simulator connection: what it sets up and removes, and how it
// answers every kind of message, damaged ones included.
#include <gtest/gtest.h>

#include "tests/radio/radio_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

// Adds nothing to RadioRig; each test starts the module, feeds it simulator messages, stops it,
// and then checks the recorded simulator calls and log lines.
class RadioLinkTest : public RadioRig {};

TEST_F(RadioLinkTest, SetsUpMenuDataAndEventsAndRemovesThemAtTheEnd) {
    Start();
    Sync();
    EXPECT_EQ(Stop(), 0);

    // The whole call sequence is fixed: the sub-items are added as ids 3, 2, 1 and removed in that
    // same order, while the two system events are unsubscribed in reverse (6, then 5).
    Strings expected = {
        "SimConnect_Open(\"ZRX-RADIO\", 0, 0)",
        "SimConnect_MenuAddItem(\"ZRX-RADIO\", 0, 0)",
        "SimConnect_MenuAddSubItem(\"Reload Radios\", 0, 3, 0)",
        "SimConnect_MenuAddSubItem(\"Reset Radio Config\", 0, 2, 0)",
        "SimConnect_MenuAddSubItem(\"About...\", 0, 1, 0)",
        "SimConnect_SubscribeToSystemEvent(\"SimStart\", 5)",
        "SimConnect_SubscribeToSystemEvent(\"SimStop\", 6)",
        "SimConnect_RequestSystemState(\"Sim\", 1)",
        "SimConnect_AddToDataDefinition(\"LIGHT PANEL\", \"BOOL\", 0, 1, 1, 0)",
        "SimConnect_AddToDataDefinition(\"AVIONICS MASTER SWITCH\", \"BOOL\", 0, 1, 0, 0)",
    };
    // The datums count up from 2 in radio, number, active-then-standby order: COM1 gets 2 and 3,
    // COM2 4 and 5, NAV1 6 and 7, NAV2 8 and 9, ADF1 10 and 11, ADF2 12 and 13; these are the
    // datum ids the data messages in the tests use.
    const char* radios[] = {"COM", "NAV", "ADF"};
    std::uint32_t datum = 2;
    for (const char* radio : radios) {
        for (int number = 1; number <= 2; ++number) {
            for (const char* which : {"ACTIVE", "STANDBY"}) {
                expected.push_back("SimConnect_AddToDataDefinition(\"" + std::string(radio) + " " +
                                   which + " FREQUENCY:" + std::to_string(number) +
                                   "\", \"Khz\", 0, 3, " + std::to_string(datum++) + ", 0)");
            }
        }
    }
    // Request id 2 is the one data messages must carry; data tagged with another request id, such
    // as 3, is ignored.
    expected.push_back("SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)");
    const char* events[] = {
        "COM_RADIO_FRACT_DEC",      "COM_RADIO_FRACT_INC",     "COM_RADIO_WHOLE_DEC",
        "COM_RADIO_WHOLE_INC",      "COM_STBY_RADIO_SWAP",     "COM2_RADIO_FRACT_DEC",
        "COM2_RADIO_FRACT_INC",     "COM2_RADIO_WHOLE_DEC",    "COM2_RADIO_WHOLE_INC",
        "COM2_RADIO_SWAP",          "NAV1_RADIO_FRACT_DEC",    "NAV1_RADIO_FRACT_INC",
        "NAV1_RADIO_WHOLE_DEC",     "NAV1_RADIO_WHOLE_INC",    "NAV1_RADIO_SWAP",
        "NAV2_RADIO_FRACT_DEC",     "NAV2_RADIO_FRACT_INC",    "NAV2_RADIO_WHOLE_DEC",
        "NAV2_RADIO_WHOLE_INC",     "NAV2_RADIO_SWAP",         "ADF_COMPLETE_SET",
        "ADF2_COMPLETE_SET",        "RADIO_ADF_IDENT_DISABLE", "RADIO_ADF_IDENT_ENABLE",
        "RADIO_ADF2_IDENT_DISABLE", "RADIO_ADF2_IDENT_ENABLE",
    };
    // The client event ids run from 10 to 35 in list order, so ADF_COMPLETE_SET is 30 and
    // RADIO_ADF_IDENT_DISABLE is 32. These are the ids the panel tests expect in transmitted
    // events.
    std::uint32_t id = 10;
    for (const char* name : events) {
        expected.push_back("SimConnect_MapClientEventToSimEvent(\"" + std::string(name) + "\", " +
                           std::to_string(id++) + ")");
    }
    for (const char* line :
         {"SimConnect_UnsubscribeFromSystemEvent(6)", "SimConnect_UnsubscribeFromSystemEvent(5)",
          "SimConnect_MenuDeleteSubItem(0, 3)", "SimConnect_MenuDeleteSubItem(0, 2)",
          "SimConnect_MenuDeleteSubItem(0, 1)", "SimConnect_MenuDeleteItem(0)",
          "SimConnect_Close()"}) {
        expected.push_back(line);
    }
    // Comparing the full list means any extra, missing or reordered call fails the test.
    EXPECT_EQ(CallTexts(), expected);

    Strings messages = Messages(kModule);
    // Gives the index of the first log message equal to the text, or messages.size() when none is,
    // so a missing entry counts as coming after every logged one.
    auto at = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) - messages.begin();
    };
    Strings order = {"Adding menu items",
                     "Subscribing to system events and states",
                     "Adding misc data",
                     "Adding COM data",
                     "Adding NAV data",
                     "Adding ADF data",
                     "Requesting data on sim object",
                     "Returned: 00000000",
                     "Mapping client events",
                     "Starting processing dispatch messages",
                     "Done processing events (quit signaled)",
                     "Cleaning up the controllers (due to quit)",
                     "Cleaning up controller memory",
                     "Removing menu items",
                     "Cleaning up the controllers"};
    // Each adjacent pair is checked, so the listed messages must appear in exactly this relative
    // order.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(at(order[i]), at(order[i + 1])) << order[i] << " before " << order[i + 1];
    }
    // The panels are released twice: in the tear-down and when the boards are released.
    EXPECT_EQ(LogCount("Cleaning up controller memory"), 2u);
}

TEST_F(RadioLinkTest, EventsAndStatesWithoutPanels) {
    Start();
    SendEvent(7);                               // a text line was shown: nothing
    SendEvent(0);                               // the top menu item itself
    SendEvent(4);                               // no such id
    SendEvent(1);                               // About
    SendEvent(6);                               // SimStop
    SendEvent(5);                               // SimStart: no boards, red line
    Send(simmsg::SystemState(3, 1, 0.0f, ""));  // another request: ignored
    // Request id 1 matches the "Sim" state request and the value is 0, so this is the one state
    // change that gets logged.
    Send(simmsg::SystemState(1, 0, 0.0f, ""));
    Sync();
    EXPECT_EQ(Stop(), 0);

    EXPECT_EQ(LogCount("Received unknown event: 0"), 1u);
    EXPECT_EQ(LogCount("Received unknown event: 4"), 1u);
    // Event 7 is handled silently rather than reported as unknown, unlike ids 0 and 4.
    EXPECT_EQ(LogCount("Received unknown event: 7"), 0u);
    EXPECT_EQ(LogCount("About requested..."), 1u);
    EXPECT_EQ(LogCount("Simulation stopped..."), 1u);
    EXPECT_EQ(LogCount("Simulation started..."), 1u);
    // SimStart tries to open the panels even when no board exists, and reports the failure.
    EXPECT_EQ(LogCount("Error opening devices"), 1u);
    EXPECT_EQ(LogCount("Simulation state changed: 0"), 1u);
    EXPECT_EQ(LogCount("Simulation state changed: 1"), 0u);
    // The version resource is missing here, so the version reads N/A.
    EXPECT_EQ(Lines(0x101), Strings{"ZRX-RADIO vN/A - 0 connected radios, 0 configured"});
    EXPECT_EQ(Lines(0x102), Strings{"ZRX-RADIO - Unable to open the controller interface."});
    // Every text shown here is either the About line (type 0x101), kept for 8 seconds, or the red
    // line, kept for 5.
    for (const ShownText& text : Texts()) {
        if (text.type == 0x101) {
            EXPECT_EQ(text.seconds, 8.0f);
        } else {
            EXPECT_EQ(text.seconds, 5.0f);
        }
    }
}

TEST_F(RadioLinkTest, SimStateOpensTheControllersOnlyWhileTheyAreClosed) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("1000000A");
    // The value 0 is the first type of the configuration menu, COM1, so the panel is taken without
    // the menu being shown.
    Settings("[Config]\r\n1000000A=0\r\n");
    Start();
    // Request 1 with state 1 reports a running simulation, and because the controllers are closed,
    // they are opened.
    Send(simmsg::SystemState(1, 1, 0.0f, ""));
    Sync();
    EXPECT_EQ(LogCount("Need to open controllers..."), 1u);
    EXPECT_EQ(LogCount("Loading devices"), 1u);
    EXPECT_TRUE(panel->LedMatrixOn());

    // Open already: neither the state answer nor SimStart takes the panels again.
    Send(simmsg::SystemState(1, 1, 0.0f, ""));
    SendEvent(5);
    Sync();
    EXPECT_EQ(LogCount("Loading devices"), 1u);
    EXPECT_EQ(LogCount("Need to open controllers..."), 1u);

    // "Reload Radios" always does.
    SendEvent(3);
    Sync();
    EXPECT_EQ(LogCount("Manual refresh requested..."), 1u);
    EXPECT_EQ(LogCount("Loading devices"), 2u);
    EXPECT_EQ(LogCount("Already open, closing first..."), 1u);
    EXPECT_EQ(Stop(), 0);
    // Stopping releases the panel: its LED matrix is switched off and its key matrix mode goes
    // back to 0.
    EXPECT_FALSE(panel->LedMatrixOn());
    EXPECT_EQ(panel->KeyMatrixMode(), 0);
}

TEST_F(RadioLinkTest, SimStartTakesThePanelsWhenClosed) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("1000000A");
    Settings("[Config]\r\n1000000A=0\r\n");
    Start();
    // Event 5 is SimStart; with the controllers closed, it alone loads them.
    SendEvent(5);
    Sync();
    EXPECT_EQ(LogCount("Loading devices"), 1u);
    EXPECT_TRUE(panel->LedMatrixOn());
    EXPECT_NE(panel->KeyMatrixMode(), 0);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioLinkTest, EachDatumReachesItsRadioOnly) {
    std::shared_ptr<VirtualBoard> nav1 = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> nav2 = AddPanel("1000000B");
    // Types 2 and 3 make the panels NAV1 and NAV2, which read datums 6 and 7 and datums 8 and 9
    // respectively.
    Settings("[Config]\r\n1000000A=2\r\n1000000B=3\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(6, 110500.0f), simmsg::Datum::Float32(7, 113900.0f),
              simmsg::Datum::Float32(8, 108000.0f), simmsg::Datum::Float32(9, 109250.0f)});
    ASSERT_TRUE(Shows(*nav1, "110.50113.90"));
    ASSERT_TRUE(Shows(*nav2, "108.00109.25"));

    // Datum 7 alone: NAV1's standby digits, nothing else.
    SendData({simmsg::Datum::Float32(7, 111000.0f)});
    // Other requests, unknown datums and a frequency of 0 change nothing.
    Send(simmsg::ObjectData(3, {simmsg::Datum::Float32(8, 117000.0f)}));
    // A datum id of 0xFFFFFFFF is logged as -1, so the id is printed as a signed value.
    SendData({simmsg::Datum::Int32(14, 1), simmsg::Datum::Int32(0xFFFFFFFF, 1)});
    // A zero frequency leaves NAV2's active digits at 108.00 instead of blanking or changing them.
    SendData({simmsg::Datum::Float32(8, 0.0f)});
    Sync();
    EXPECT_EQ(nav1->DisplayText(0, 10), "110.50111.00");
    EXPECT_EQ(nav2->DisplayText(0, 10), "108.00109.25");
    EXPECT_EQ(LogCount("Unknown datum ID: 14"), 1u);
    EXPECT_EQ(LogCount("Unknown datum ID: -1"), 1u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioLinkTest, MalformedAndTruncatedMessagesAreLoggedAndIgnored) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("1000000A");
    Settings("[Config]\r\n1000000A=0\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 121500.0f)});
    ASSERT_TRUE(Shows(*panel, "118.00121.50"));

    // A well-formed data message for request 2; each damaged variant below is derived from it or
    // from the event and state messages.
    const SimBytes data = simmsg::ObjectData(
        2, {simmsg::Datum::Float32(2, 124000.0f), simmsg::Datum::Float32(3, 125000.0f)});
    const SimBytes event = simmsg::Event(0, 1, 0);               // About
    const SimBytes state = simmsg::SystemState(1, 0, 0.0f, "");  // would stop the simulation
    // Data sent with only the changed flag set is counted among the damaged messages, so these
    // flags alone are rejected.
    simmsg::ObjectDataFields untagged;
    untagged.requestId = 2;
    untagged.flags = sim::kDataRequestFlagChanged;
    // Cut short, with a header that says so.
    auto cut = [](const SimBytes& message, std::size_t length) {
        return simmsg::WithDword(simmsg::Truncated(message, length), 0,
                                 static_cast<std::uint32_t>(length));
    };
    // Dword 36 holds the datum count, and the datums start at byte 40 with 8 bytes each (an id and
    // a float). A header size of 48 therefore leaves the first datum whole and cuts off the
    // second.
    const std::vector<SimBytes> damaged = {
        cut(data, data.size() - 1),               // the last value cut short
        cut(data, data.size() - 5),               // a datum id without its value
        simmsg::WithDword(data, 36, 3),           // one datum more than sent
        simmsg::WithDword(data, 36, 0x40000000),  // a count no message could hold
        simmsg::WithDword(data, 0, 40 + 8),       // the header's size cuts the data short
        cut(data, 30),                            // the fixed fields cut short
        simmsg::Raw(8, {}),                       // nothing but the header
        cut(event, event.size() - 1),
        simmsg::Raw(4, {1, 0, 0, 0}),
        cut(state, 20),
        cut(state, state.size() - 1),
        simmsg::ObjectData(untagged, {simmsg::Datum::Float32(2, 124000.0f)}),
    };
    for (const SimBytes& message : damaged) {
        Send(message);
    }
    // Fewer bytes received than the header claims: not even the kind is trusted.
    const std::vector<SimBytes> broken = {
        simmsg::Truncated(data, data.size() - 1),
        simmsg::WithDword(data, 0, static_cast<std::uint32_t>(data.size() + 1)),
        simmsg::Truncated(event, event.size() - 4),
        simmsg::Truncated(state, 100),
        simmsg::Truncated(data, 8),
    };
    for (const SimBytes& message : broken) {
        Send(message);
    }
    Sync();

    // The digits are unchanged, so no damaged message applied even its complete leading datums.
    EXPECT_EQ(panel->DisplayText(0, 10), "118.00121.50");
    // The truncated About event showed nothing.
    EXPECT_TRUE(Lines(0x101).empty());
    std::size_t malformed = 0;
    for (const LogLine& line : Log(kModule)) {
        // An rfind at position 0 is a prefix test on the message.
        if (line.message.rfind("Malformed message ignored (kind ", 0) == 0) {
            EXPECT_EQ(line.level, 2);
            ++malformed;
        }
    }
    // Exactly one malformed line, at level 2, is expected per damaged message.
    EXPECT_EQ(malformed, damaged.size());
    std::size_t unknown = 0;
    for (const std::string& message : Messages(kModule)) {
        unknown += message.rfind("UNKNOWN DATA RECEIVED(-1)", 0) == 0 ? 1 : 0;
    }
    // Each broken message yields exactly one "UNKNOWN DATA RECEIVED(-1)" line.
    EXPECT_EQ(unknown, broken.size());

    // Whole messages still work, and the simulation still counts as running.
    Send(data);
    ASSERT_TRUE(Shows(*panel, "124.00125.00"));
    EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace zrx
