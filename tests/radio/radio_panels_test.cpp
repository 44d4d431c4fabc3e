// ZRX-RADIO with virtual radio panels: configuring new panels, knobs and buttons, what the
// digits and LEDs show, and the menus.
#include <gtest/gtest.h>

#include "tests/radio/radio_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;
using Sent = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class RadioPanelsTest : public RadioRig {};

std::string MenuBytes(const Strings& strings) {
    std::string block;
    for (const std::string& text : strings) {
        block += text;
        block += '\0';
    }
    return block + '\0';
}

bool IsPattern(const std::string& text) {
    for (const char* step : {"!!!!!!!!!!", "\"\"\"\"\"\"\"\"\"\"", "iiiiiiiiii", "__________",
                             "%%%%%%%%%%", "&&&&&&&&&&"}) {
        if (text == step) {
            return true;
        }
    }
    return false;
}

TEST_F(RadioPanelsTest, TwoNewPanelsAreConfiguredOneAfterTheOther) {
    std::shared_ptr<VirtualBoard> first = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> second = AddPanel("1000000B");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(6, 110500.0f), simmsg::Datum::Float32(7, 113900.0f)});
    Sync();
    ASSERT_EQ(MenusShown(8), 1u);
    const std::string menu = MenuBytes({"ZRX-RADIO Configuration Menu",
                                        "Please choose a type and location for this radio:", "COM1",
                                        "COM2", "NAV1", "NAV2", "ADF1", "ADF2"});
    ASSERT_EQ(menu.size(), 110u);
    EXPECT_EQ(Texts().back().text, menu);
    EXPECT_EQ(Texts().back().seconds, 0.0f);

    // The menu is up: the first panel runs the pattern, one segment circling on every digit.
    SendEvent(8, 0x10000);
    ASSERT_TRUE(Eventually([&] { return first->DisplayText(0, 10) == "!!!!!!!!!!"; }));
    ASSERT_TRUE(Eventually([&] { return first->DisplayText(0, 10) == "\"\"\"\"\"\"\"\"\"\""; }));
    EXPECT_EQ(second->DisplayText(0, 10), kTenBlanks);

    SendEvent(8, 2);  // NAV1
    ASSERT_TRUE(Shows(*first, "110.50113.90"));
    Sync();
    EXPECT_TRUE(first->Led(kPanelLightLed));
    EXPECT_FALSE(second->Led(kPanelLightLed));
    EXPECT_EQ(Setting("Config", "1000000A"), "2");
    EXPECT_EQ(Setting("Config", "1000000B"), "<missing>");
    EXPECT_EQ(LogCount("Config finished for this radio: 1000000A, 2"), 1u);
    EXPECT_EQ(LogCount("Identify thread completed"), 1u);
    EXPECT_EQ(LogCount("Devices still to configure (1), displaying menu"), 1u);
    EXPECT_EQ(MenusShown(8), 2u);

    // The second panel's turn; the menu times out and the pattern stops.
    SendEvent(8, 0x10000);
    ASSERT_TRUE(Eventually([&] { return IsPattern(second->DisplayText(0, 10)); }));
    SendEvent(8, 0x10004);
    ASSERT_TRUE(Shows(*second, kTenBlanks));
    Sync();
    EXPECT_EQ(LogCount("Menu timed out."), 1u);
    EXPECT_EQ(LogCount("Identify thread completed"), 2u);
    EXPECT_EQ(first->DisplayText(0, 10), "110.50113.90");
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, MenuAnswersThatConcernNoWaitingPanelDoNothing) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("1000000A");
    Settings("[Config]\r\n1000000A=1\r\n");
    Start();
    Fly();
    SendEvent(8, 0x10000);  // nobody waits
    SendEvent(8, 3);        // an answer with no panel asked about
    SendEvent(8, 0x10002);
    SendEvent(8, 6);
    Sync();
    EXPECT_EQ(LogCount("Starting identify"), 0u);
    EXPECT_EQ(Setting("Config", "1000000A"), "1");
    EXPECT_EQ(MenusShown(8), 0u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, ComKnobsAndTransferSendTheirEventsOncePerPress) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("1000000A");
    Settings("[Config]\r\n1000000A=0\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 118000.0f)});
    ASSERT_TRUE(Shows(*panel, "118.00118.00"));
    EXPECT_TRUE(panel->Led(kPanelLightLed));

    Tap(*panel, 30);
    ASSERT_TRUE(WaitForTransmitted(1));
    Tap(*panel, 30);
    ASSERT_TRUE(WaitForTransmitted(2));
    Tap(*panel, 3);   // no action
    Tap(*panel, 11);  // no event on a COM panel
    Tap(*panel, 1);   // transfer
    ASSERT_TRUE(WaitForTransmitted(3));
    panel->Press(32);
    ASSERT_TRUE(WaitForTransmitted(4));
    Sync();
    EXPECT_EQ(Transmitted(), (Sent{{11, 0}, {11, 0}, {14, 0}, {13, 0}}));
    for (const SimCall& call : sim.CallsOf("SimConnect_TransmitClientEvent")) {
        EXPECT_EQ(call.dwords[0], 0u);
        EXPECT_EQ(call.dwords[3], 1u);
        EXPECT_EQ(call.dwords[4], 0x10u);
    }
    EXPECT_EQ(LogCount("No event to send for switch 11"), 1u);
    // The start of the first full switch report.
    EXPECT_EQ(LogCount("No event to send for switch 0"), 1u);
    EXPECT_EQ(LogCount("ProcessInput (1000000A) - Processing Button 30 (Down)"), 2u);

    // The simulator's new standby comes back as data.
    SendData({simmsg::Datum::Float32(3, 118025.0f)});
    ASSERT_TRUE(Shows(*panel, "118.00118.02"));

    // A transmission the simulator refuses is logged and not retried.
    sim.SetResult("SimConnect_TransmitClientEvent", kSimFail);
    panel->Release(32);
    Tap(*panel, 29);
    ASSERT_TRUE(WaitForTransmitted(5));
    Sync();
    EXPECT_EQ(Transmitted().size(), 5u);
    bool logged = false;
    for (const LogLine& line : Log(kModule)) {
        if (line.message == "Error 80004005 sending event 10 to SimConnect.") {
            logged = line.level == 2;
        }
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, AdfPanelTunesItsOwnStandbyAndSendsItAsBcd) {
    std::shared_ptr<VirtualBoard> adf = AddPanel("1000000C");
    Settings("[Config]\r\n1000000C=4\r\n[LastStandby]\r\n4=345\r\n");
    Start();
    Fly();
    // The simulator's standby is not shown: the module keeps its own, shown at once.
    SendData({simmsg::Datum::Float32(10, 350.0f), simmsg::Datum::Float32(11, 999.0f)});
    ASSERT_TRUE(Shows(*adf, "0350.00345.0"));

    for (int i = 0; i < 10; ++i) {
        Tap(*adf, 30);
    }
    ASSERT_TRUE(Shows(*adf, "0350.00346.0"));
    Tap(*adf, 11);
    ASSERT_TRUE(WaitForTransmitted(1));
    Tap(*adf, 12);
    ASSERT_TRUE(WaitForTransmitted(2));
    Tap(*adf, 1);
    ASSERT_TRUE(WaitForTransmitted(3));
    // The standby takes the old active frequency and is remembered.
    ASSERT_TRUE(Shows(*adf, "0350.00350.0"));
    Sync();
    EXPECT_EQ(Transmitted(), (Sent{{32, 0}, {33, 0}, {30, 0x03460000u}}));
    EXPECT_EQ(Setting("LastStandby", "4"), "350");

    // Whole steps, and the wrap at the top of the range.
    Tap(*adf, 32);
    ASSERT_TRUE(Shows(*adf, "0350.00360.0"));
    Tap(*adf, 31);
    Tap(*adf, 31);
    ASSERT_TRUE(Shows(*adf, "0350.00340.0"));
    for (int i = 0; i < 3; ++i) {
        Tap(*adf, 29);
    }
    ASSERT_TRUE(Shows(*adf, "0350.00339.7"));
    Sync();
    EXPECT_EQ(Transmitted().size(), 3u);
    EXPECT_EQ(Stop(), 0);
    // Released panels remember their standby.
    EXPECT_EQ(Setting("LastStandby", "4"), "339.7");
}

TEST_F(RadioPanelsTest, AdfStandbyStartsFromTheStoredValueOrTheActiveFrequency) {
    std::shared_ptr<VirtualBoard> adf1 = AddPanel("1000000C");
    std::shared_ptr<VirtualBoard> adf2 = AddPanel("1000000D");
    // ADF1's stored value is out of range (edited by hand): unreadable, like ADF2's empty one.
    Settings("[Config]\r\n1000000C=4\r\n1000000D=5\r\n[LastStandby]\r\n4=5000\r\n5=\r\n");
    Start();
    Fly();
    // ADF1 before any active frequency: no standby yet, so knobs and transfer do nothing.
    SendData({simmsg::Datum::Float32(11, 1.0f)});
    // ADF2 with an empty stored value: the active frequency.
    SendData({simmsg::Datum::Float32(12, 400.0f), simmsg::Datum::Float32(13, 1.0f)});
    Sync();
    const std::string adf1TransferReleased = "ProcessInput (1000000C) - Processing Button 01 (Up)";
    const std::size_t released = LogCount(adf1TransferReleased);
    Tap(*adf1, 30);
    Tap(*adf1, 1);
    Tap(*adf2, 30);
    ASSERT_TRUE(Shows(*adf2, "0400.00400.1"));
    // ADF1's switch thread reads on its own: its taps are handled before the data arrives.
    ASSERT_TRUE(Eventually([&] { return LogCount(adf1TransferReleased) > released; }));
    Sync();
    EXPECT_EQ(adf1->DisplayText(0, 10), kTenBlanks);
    EXPECT_TRUE(Transmitted().empty());
    // The active frequency arrives: the standby starts from it.
    SendData({simmsg::Datum::Float32(10, 350.0f)});
    ASSERT_TRUE(Shows(*adf1, "0350.00350.0"));
    Tap(*adf1, 30);
    ASSERT_TRUE(Shows(*adf1, "0350.00350.1"));
    Tap(*adf1, 1);
    ASSERT_TRUE(WaitForTransmitted(1));
    EXPECT_EQ(Transmitted(), (Sent{{30, 0x03501000u}}));
    EXPECT_EQ(Stop(), 0);
}

// Steps from the values next to the ends of the range stay inside it.
TEST_F(RadioPanelsTest, AdfStepsNextToTheEndsOfTheRange) {
    std::shared_ptr<VirtualBoard> adf = AddPanel("1000000C");
    Settings("[Config]\r\n1000000C=4\r\n[LastStandby]\r\n4=1799.8\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(10, 350.0f), simmsg::Datum::Float32(11, 1.0f)});
    ASSERT_TRUE(Shows(*adf, "0350.01799.8"));
    Tap(*adf, 30);
    ASSERT_TRUE(Shows(*adf, "0350.01799.9"));
    Tap(*adf, 30);
    ASSERT_TRUE(Shows(*adf, "0350.00100.0"));
    Tap(*adf, 30);
    ASSERT_TRUE(Shows(*adf, "0350.00100.1"));
    Tap(*adf, 29);
    ASSERT_TRUE(Shows(*adf, "0350.00100.0"));
    Tap(*adf, 29);
    ASSERT_TRUE(Shows(*adf, "0350.01799.9"));
    EXPECT_EQ(Stop(), 0);
}

// A panel plugged in at the start screen, or a quit before the first data: the stored standby
// is the user's and stays.
TEST_F(RadioPanelsTest, StoredAdfStandbyStaysUntilTheModuleHasOne) {
    AddPanel("1000000C");
    Settings("[Config]\r\n1000000C=4\r\n[LastStandby]\r\n4=345\r\n");
    Start();
    SendEvent(5);  // SimStart
    SendEvent(3);  // "Reload Radios"
    Sync();
    EXPECT_EQ(LogCount("Loading devices"), 2u);
    EXPECT_EQ(Setting("LastStandby", "4"), "345");
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Setting("LastStandby", "4"), "345");
}

// Every type's switches send the events of its row, so a swapped row shows.
TEST_F(RadioPanelsTest, KeyMapsOfEveryRadioType) {
    const char* serials[] = {"1000000A", "1000000B", "1000000C",
                             "1000000D", "1000000E", "1000000F"};
    std::vector<std::shared_ptr<VirtualBoard>> panels;
    for (const char* serial : serials) {
        panels.push_back(AddPanel(serial));
    }
    Settings(
        "[Config]\r\n1000000A=0\r\n1000000B=1\r\n1000000C=2\r\n1000000D=3\r\n"
        "1000000E=4\r\n1000000F=5\r\n[LastStandby]\r\n4=345\r\n5=1000\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(11, 1.0f), simmsg::Datum::Float32(13, 1.0f)});
    Sync();
    struct Row {
        int panel;
        std::vector<int> switches;
        Sent events;
    };
    const Row rows[] = {
        {0, {29, 30, 31, 32, 1}, {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}}},
        {1, {29, 30, 31, 32, 1}, {{15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}}},
        {2, {29, 30, 31, 32, 1}, {{20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}}},
        {3, {29, 30, 31, 32, 1}, {{25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}}},
        {4, {11, 12, 1}, {{32, 0}, {33, 0}, {30, 0x03450000u}}},
        {5, {11, 12, 1}, {{34, 0}, {35, 0}, {31, 0x10000000u}}},
    };
    for (const Row& row : rows) {
        sim.ClearCalls();
        for (int number : row.switches) {
            std::size_t before = Transmitted().size();
            Tap(*panels[static_cast<std::size_t>(row.panel)], number);
            ASSERT_TRUE(WaitForTransmitted(before + 1)) << serials[row.panel] << " " << number;
        }
        Sync();
        EXPECT_EQ(Transmitted(), row.events) << serials[row.panel];
    }
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, LampTestLightsEverythingAndKeepsFrequenciesOffWhileHeld) {
    std::shared_ptr<VirtualBoard> com = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> nav = AddPanel("1000000B");
    Settings("[Config]\r\n1000000A=0\r\n1000000B=3\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 121500.0f)});
    ASSERT_TRUE(Shows(*com, "118.00121.50"));

    com->Press(2);
    ASSERT_TRUE(Shows(*com, kAllLit));
    SendData({simmsg::Datum::Float32(3, 122000.0f)});
    Sync();
    EXPECT_EQ(com->DisplayText(0, 10), kAllLit);
    com->Release(2);
    ASSERT_TRUE(Shows(*com, "118.00122.00"));

    // No active frequency yet: the release leaves the digits blank.
    nav->Press(2);
    ASSERT_TRUE(Shows(*nav, kAllLit));
    nav->Release(2);
    ASSERT_TRUE(Shows(*nav, kTenBlanks));
    Sync();
    EXPECT_TRUE(Transmitted().empty());
    EXPECT_EQ(Stop(), 0);
}

// The LEDs lit on every panel the module has taken.
constexpr int kTakenLeds[] = {83, 88};

// Every LED of the panel off.
bool Dark(const VirtualBoard& board) {
    for (int led = 1; led <= 256; ++led) {
        if (board.Led(led)) {
            return false;
        }
    }
    return true;
}

// Switches already held when the module takes the panels: the first full report tells them as
// pressed, and their release acts as usual. Three COM1 panels, each holding one switch.
TEST_F(RadioPanelsTest, SwitchesHeldWhileThePanelIsTaken) {
    struct Case {
        const char* serial;
        int number;
        const char* whileHeld;  // the digits once the panel is taken
    };
    const Case cases[] = {
        {"1000000A", 2, kAllLit},          // lamp test
        {"1000000B", 3, "118.00121.50"},   // no action
        {"1000000C", 30, "118.00121.50"},  // fractional knob up: sent once
    };
    std::vector<std::shared_ptr<VirtualBoard>> panels;
    for (const Case& c : cases) {
        panels.push_back(AddPanel(c.serial));
        panels.back()->Press(c.number);
    }
    Settings("[Config]\r\n1000000A=0\r\n1000000B=0\r\n1000000C=0\r\n");
    Start();
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 121500.0f)});
    Fly();
    for (std::size_t i = 0; i < panels.size(); ++i) {
        EXPECT_TRUE(Shows(*panels[i], cases[i].whileHeld)) << cases[i].serial;
    }
    for (std::size_t i = 0; i < panels.size(); ++i) {
        panels[i]->Release(cases[i].number);
        EXPECT_TRUE(Shows(*panels[i], "118.00121.50")) << cases[i].serial;
    }
    Sync();
    EXPECT_EQ(Transmitted(), (Sent{{11, 0}}));
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, AvionicsGateBlanksThePanelsAndKeepsTheValues) {
    std::shared_ptr<VirtualBoard> left = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> right = AddPanel("1000000B");
    std::shared_ptr<VirtualBoard> waiting = AddPanel("1000000C");  // no type yet
    Settings("[Config]\r\n1000000A=0\r\n1000000B=0\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 121500.0f)});
    ASSERT_TRUE(Shows(*left, "118.00121.50"));
    ASSERT_TRUE(Shows(*right, "118.00121.50"));
    EXPECT_TRUE(left->Led(kPanelLightLed));
    for (int led : kTakenLeds) {
        EXPECT_TRUE(left->Led(led)) << led;
        EXPECT_TRUE(waiting->Led(led)) << led;
    }

    // Avionics off: every panel dark, configured or not.
    SendData({simmsg::Datum::Int32(0, 0)});
    ASSERT_TRUE(Shows(*left, kTenBlanks));
    ASSERT_TRUE(Shows(*right, kTenBlanks));
    Sync();
    for (const auto& board : {left, right, waiting}) {
        EXPECT_TRUE(Dark(*board)) << board->Serial();
    }
    // While the avionics are off, neither the panel lighting nor a frequency shows.
    SendData({simmsg::Datum::Int32(1, 0)});
    SendData({simmsg::Datum::Int32(1, 1)});
    SendData({simmsg::Datum::Float32(2, 119000.0f)});
    left->Press(2);  // nor the lamp test
    Sync();
    EXPECT_FALSE(left->Led(kPanelLightLed));
    EXPECT_FALSE(right->Led(kPanelLightLed));
    EXPECT_EQ(right->DisplayText(0, 10), kTenBlanks);

    left->Release(2);
    SendData({simmsg::Datum::Int32(0, 1)});
    ASSERT_TRUE(Shows(*left, "119.00121.50"));
    ASSERT_TRUE(Shows(*right, "119.00121.50"));
    EXPECT_TRUE(left->Led(kPanelLightLed));
    for (int led : kTakenLeds) {
        EXPECT_TRUE(right->Led(led)) << led;
        EXPECT_TRUE(waiting->Led(led)) << led;
    }

    SendData({simmsg::Datum::Int32(1, 0)});
    Sync();
    EXPECT_FALSE(left->Led(kPanelLightLed));

    // Only 1 counts as on.
    SendData({simmsg::Datum::Int32(0, 2)});
    ASSERT_TRUE(Shows(*left, kTenBlanks));
    EXPECT_EQ(LogCount("Avionics switch changed: 2"), 1u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, PanelsThatAreNoRadiosOrHaveNoKnownType) {
    std::shared_ptr<VirtualBoard> unknown = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> reserved = AddPanel("0000082E");
    std::shared_ptr<VirtualBoard> transponder =
        AddPanel("10000003", eeprom_presets::TransponderPanel());
    std::shared_ptr<VirtualBoard> model4c55 = AddPanel("1000000B", [] {
        EepromIdentity id = eeprom_presets::RadioPanel();
        id.modelLow = 0x55;
        return id;
    }());
    Settings("[Config]\r\n1000000A=7\r\n1000000B=1\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(4, 124000.0f), simmsg::Datum::Float32(5, 125000.0f)});
    ASSERT_TRUE(Shows(*model4c55, "124.00125.00"));

    Sync();
    const std::size_t before = LogCount("No events for this device.");
    Tap(*unknown, 2);
    Tap(*unknown, 30);
    Tap(*model4c55, 30);
    ASSERT_TRUE(WaitForTransmitted(1));
    // The unknown panel's switch thread reads on its own.
    ASSERT_TRUE(Eventually([&] { return LogCount("No events for this device.") - before >= 4; }));
    Sync();
    EXPECT_EQ(Transmitted(), (Sent{{16, 0}}));
    EXPECT_EQ(unknown->DisplayText(0, 10), kTenBlanks);
    EXPECT_TRUE(unknown->LedMatrixOn());
    // Press and release of each switch of the panel without a known type, and nothing else.
    EXPECT_EQ(LogCount("No events for this device.") - before, 4u);
    EXPECT_FALSE(reserved->LedMatrixOn());
    EXPECT_FALSE(transponder->LedMatrixOn());
    EXPECT_EQ(LogCount("Processing radio: 0000082E"), 0u);
    Strings messages = Messages(kModule);
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.rfind("0000082E is ", 0) == 0; }),
              messages.end());
    EXPECT_EQ(LogCount("10000003 is 3305"), 1u);
    EXPECT_EQ(LogCount("1000000B is 4C55"), 1u);
    bool counted = false;
    for (const LogLine& line : Log(kModule)) {
        counted = counted || (line.source == "LoadDevices" &&
                              line.message == "Total controllers in the system: 4");
    }
    EXPECT_TRUE(counted);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, AboutCountsTakenAndConfiguredPanels) {
    shell.SetFileVersionResource(std::string("1, 9, 18, 0"));
    std::shared_ptr<VirtualBoard> configured = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> waiting = AddPanel("1000000B");
    Settings("[Config]\r\n1000000A=0\r\n");
    Start();
    Fly();
    SendEvent(1);
    Sync();
    EXPECT_EQ(Lines(0x101), Strings{"ZRX-RADIO v1.9.18.0 - 2 connected radios, 1 configured"});
    EXPECT_EQ(Texts().back().seconds, 8.0f);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, ResetRadioConfigAnsweredNoThenYes) {
    std::shared_ptr<VirtualBoard> first = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> second = AddPanel("1000000B");
    Settings("[Config]\r\n1000000A=0\r\n1000000B=2\r\n");
    Start();
    Fly();
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 121500.0f),
              simmsg::Datum::Float32(6, 110500.0f), simmsg::Datum::Float32(7, 113900.0f)});
    ASSERT_TRUE(Shows(*first, "118.00121.50"));
    ASSERT_TRUE(Shows(*second, "110.50113.90"));

    SendEvent(2);
    Sync();
    ASSERT_EQ(MenusShown(9), 1u);
    const std::string menu =
        MenuBytes({"ZRX-RADIO Device Reset Menu", "Are you sure you want to reset all the radio's?",
                   "Yes - Reset all radios", "No - Leave it"});
    ASSERT_EQ(menu.size(), 114u);
    EXPECT_EQ(Texts().back().text, menu);
    EXPECT_EQ(LogCount("Manual reset requested..."), 1u);

    SendEvent(9, 1);  // "No - Leave it"
    Sync();
    EXPECT_EQ(LogCount("Resetting..."), 1u);
    EXPECT_EQ(Setting("Config", "1000000A"), "0");
    EXPECT_EQ(first->DisplayText(0, 10), "118.00121.50");
    EXPECT_EQ(MenusShown(8), 0u);

    // The lamp test is held while the panels are reset; its release reaches a panel without
    // a type.
    first->Press(2);
    ASSERT_TRUE(Shows(*first, kAllLit));
    SendEvent(2);
    SendEvent(9, 0);  // "Yes - Reset all radios"
    ASSERT_TRUE(Shows(*first, kTenBlanks));
    ASSERT_TRUE(Shows(*second, kTenBlanks));
    first->Release(2);
    Sync();
    // A panel without a type has no panel lighting.
    EXPECT_FALSE(first->Led(kPanelLightLed));
    EXPECT_FALSE(second->Led(kPanelLightLed));
    for (const char* key : {"1000000A", "1000000B", "Version", "ExitOnConnectError"}) {
        EXPECT_EQ(Setting("Config", key), "<missing>") << key;
    }
    EXPECT_EQ(Setting("Misc", "Debug"), "1");
    EXPECT_EQ(MenusShown(8), 1u);
    Strings messages = Messages(kModule);
    auto at = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) - messages.begin();
    };
    EXPECT_LT(at("Resetting radio: 1000000A"), at("Resetting radio: 1000000B"));
    EXPECT_LT(at("Resetting radio: 1000000B"), at("Setting the config menu"));

    // The panels are asked about in serial order.
    SendEvent(8, 0x10000);
    ASSERT_TRUE(Eventually([&] { return IsPattern(first->DisplayText(0, 10)); }));
    SendEvent(8, 1);  // COM2
    SendData({simmsg::Datum::Float32(4, 124000.0f), simmsg::Datum::Float32(5, 125000.0f)});
    ASSERT_TRUE(Shows(*first, "124.00125.00"));
    Sync();
    EXPECT_EQ(MenusShown(8), 2u);
    EXPECT_EQ(Setting("Config", "1000000A"), "1");
    EXPECT_EQ(Stop(), 0);
}

// A configuration menu that another add-on replaced, or the simulator removed, was answered
// by nobody: the pattern stops and the panel is asked again.
TEST_F(RadioPanelsTest, ConfigMenuTakenAwayIsShownAgain) {
    std::shared_ptr<VirtualBoard> waiting = AddPanel("1000000A");
    Start();
    Fly();
    ASSERT_TRUE(Eventually([&] { return MenusShown(8) == 1; }));
    std::size_t shown = 1;
    for (std::uint32_t closed : {0x10003u, 0x10002u}) {
        SendEvent(8, 0x10000);
        ASSERT_TRUE(Eventually([&] { return IsPattern(waiting->DisplayText(0, 10)); }));
        SendEvent(8, closed);
        ASSERT_TRUE(Eventually([&] { return MenusShown(8) == shown + 1; })) << closed;
        ++shown;
        Sync();
        EXPECT_EQ(LogCount("Identify thread completed"), shown - 1) << closed;
        EXPECT_EQ(waiting->DisplayText(0, 10), kTenBlanks);
    }
    SendEvent(8, 0x10000);
    SendEvent(8, 2);  // NAV1
    Sync();
    EXPECT_EQ(Setting("Config", "1000000A"), "2");
    EXPECT_EQ(MenusShown(8), shown);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioPanelsTest, NoPanelsWhileFlyingIsShownInRed) {
    AddPanel("10000003", eeprom_presets::TransponderPanel());
    Start();
    SendEvent(5);
    Sync();
    EXPECT_EQ(Lines(0x102), Strings{"No ZRX-RADIO modules are connected."});
    EXPECT_EQ(LogCount("No controllers found in the system."), 1u);
    // Before the simulation runs, a reload says nothing to the user.
    SendEvent(6);
    SendEvent(3);
    Sync();
    EXPECT_EQ(Lines(0x102).size(), 1u);
    EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace zrx
