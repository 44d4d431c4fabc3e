// ZRX-XPNDR with a virtual transponder board: keying in codes, the selectors and IDENT with
// their receiver texts and custom events, and the avionics gate.
#include <gtest/gtest.h>

#include "tests/transponder/xpndr_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

// The fixture comes with the recording desktop, whose receiver window is registered as
// "TCP_CLIENT" with an empty title. Every send to it is filed with the number of transmissions
// made before it, which lets Journal interleave texts and events.
class TransponderPanelTest : public XpndrRig {};

TEST_F(TransponderPanelTest, ACodeKeyedInGoesOutAndTheSimulatorsReportShowsIt) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    // ReportCode takes the code with one digit per hex nibble, so 0x1200 is shown as "1200".
    ReportCode(0x1200);
    ASSERT_TRUE(Shows(*board, "1200"));

    // Before the first clear key the digits only log.
    TapAndWait(*board, 8);
    Sync();
    // The entry position is still -1 because no clear key has started an entry, so the digit is
    // logged and the display keeps the reported code.
    EXPECT_EQ(LogCount("Enter position: -1\tChar: 7"), 1u);
    EXPECT_EQ(Code(*board), "1200");

    TapAndWait(*board, 11);
    EXPECT_TRUE(Shows(*board, "----"));
    TapAndWait(*board, 8);
    EXPECT_TRUE(Shows(*board, "7---"));
    TapAndWait(*board, 8);
    EXPECT_TRUE(Shows(*board, "77--"));
    TapAndWait(*board, 1);
    EXPECT_TRUE(Shows(*board, "770-"));
    TapAndWait(*board, 1);
    Sync();
    // 30464 is 0x7700: the four keyed digits go out as one nibble each.
    EXPECT_EQ(CodesSent(), std::vector<std::uint32_t>{30464});
    EXPECT_EQ(LogCount("Sending 7700 to FS as 30464"), 1u);
    // The fourth digit leaves the display to the simulator's report.
    EXPECT_EQ(Code(*board), "770-");
    // Only this report completes the display to "7700".
    ReportCode(0x7700);
    EXPECT_TRUE(Shows(*board, "7700"));

    // A code keyed in twice: the second time no report comes, so the module shows it.
    for (int round = 0; round < 2; ++round) {
        for (int key : {11, 2, 3, 1, 1}) {
            TapAndWait(*board, key);
        }
        Sync();
        if (round == 0) {
            EXPECT_EQ(Code(*board), "120-");
            ReportCode(0x1200);
            EXPECT_TRUE(Shows(*board, "1200"));
        }
    }
    EXPECT_TRUE(Shows(*board, "1200"));
    // Every completed entry is sent, including the repeat of a code already held.
    EXPECT_EQ(CodesSent(), (std::vector<std::uint32_t>{30464, 0x1200, 0x1200}));
    EXPECT_EQ(
        LogCount("SimConnect is instructed to only send changes, so lets update the display."), 1u);
    EXPECT_EQ(Stop(), 0);
}

// The simulator already holds 1200, so no report will follow this entry. The fourth digit
// completes the display from the module's own side, and the code goes out once.
TEST_F(TransponderPanelTest, TheCodeTheSimulatorAlreadyHoldsIsShownWithoutAReport) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    ReportCode(0x1200);
    ASSERT_TRUE(Shows(*board, "1200"));
    for (int key : {11, 2, 3, 1, 1}) {
        TapAndWait(*board, key);
    }
    EXPECT_TRUE(Shows(*board, "1200"));
    EXPECT_EQ(CodesSent(), std::vector<std::uint32_t>{0x1200});
}

// Keys 11, 2 and 3 leave "12--" with the next digit at position 3. The report 0x4321 overwrites
// the digits already keyed, and entry continues at position 3. Key 6 then gives "4351", and key 7
// makes the sent code 0x4356.
TEST_F(TransponderPanelTest, AReportMidEntryTakesTheLaterDigits) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    for (int key : {11, 2, 3}) {
        TapAndWait(*board, key);
    }
    ReportCode(0x4321);
    EXPECT_TRUE(Shows(*board, "4321"));
    TapAndWait(*board, 6);
    EXPECT_TRUE(Shows(*board, "4351"));
    TapAndWait(*board, 7);
    Sync();
    EXPECT_EQ(CodesSent(), std::vector<std::uint32_t>{0x4356});
}

TEST_F(TransponderPanelTest, EveryPressOfASelectorGoesOutWithItsTextFirst) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    // Journal(mark) skips everything transmitted while flying in, including the switch report that
    // settled the board.
    const std::size_t mark = Transmitted().size();
    // Mode OFF, TA, TARA, ABV, BLW, and TARA again: the repeat goes out too.
    for (int key : {17, 18, 19, 20, 21, 19}) {
        TapAndWait(*board, key);
    }
    // Keys 9 and 10 give event 8 with data 1 and 2, and keys 22 to 24 give event 9 with data 1 to
    // 3. Their journal entries carry no texts.
    for (int key : {9, 10, 10, 22, 23, 24}) {
        TapAndWait(*board, key);
    }
    // IDENT is pressed and released in two separate steps so that each edge is seen.
    board->Press(12);
    // 12 mode entries plus 6 selector events make 18, and the press adds a text and an event for
    // 20. Waiting for 20 before the release keeps the two edges from merging into one report.
    ASSERT_TRUE(Eventually([&] { return Journal(mark).size() >= 20; }));
    board->Release(12);
    ASSERT_TRUE(Eventually([&] { return Journal(mark).size() >= 22; }));
    Sync();
    EXPECT_EQ(Journal(mark), (Strings{"text TCAS_MODE_SWITCH=0",
                                      "event 7 1",
                                      "text TCAS_MODE_SWITCH=3",
                                      "event 7 2",
                                      "text TCAS_MODE_SWITCH=4",
                                      "event 7 3",
                                      "text TCAS_MODE_SWITCH=2",
                                      "event 7 4",
                                      "text TCAS_MODE_SWITCH=1",
                                      "event 7 5",
                                      "text TCAS_MODE_SWITCH=4",
                                      "event 7 3",
                                      "event 8 1",
                                      "event 8 2",
                                      "event 8 2",
                                      "event 9 1",
                                      "event 9 2",
                                      "event 9 3",
                                      "text XPNDR_IDENT=1",
                                      "event 10 1",
                                      "text XPNDR_IDENT=0",
                                      "event 10 0"}));
    // The texts went as the receiver expects them: the SWITCH message, the atom, then 0.
    for (const RecordingWindows::Received& received : windows.Sends()) {
        // Each text went as a send to the one receiver window, with the registered SWITCH message,
        // 0 in lParam and a 3000 ms bound.
        EXPECT_EQ(received.window, receiver);
        EXPECT_EQ(received.message, "SWITCH");
        EXPECT_EQ(received.lParam, 0);
        EXPECT_EQ(received.timeoutMs, 3000u);
    }
    // Every atom made for a text was deleted again after its send.
    EXPECT_EQ(windows.LiveAtoms(), 0u);
    for (const SimCall& call : sim.CallsOf("SimConnect_TransmitClientEvent")) {
        EXPECT_EQ(call.dwords[0], 0u);     // the user aircraft
        EXPECT_EQ(call.dwords[3], 1u);     // highest priority
        EXPECT_EQ(call.dwords[4], 0x10u);  // the group is a priority
    }
}

TEST_F(TransponderPanelTest, WithoutAReceiverOrWithAHungOneTheEventsStillGoOut) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    // Counting what the receiver handled before it hangs shows later that the hung window took
    // nothing more.
    const std::size_t handled = windows.Texts(receiver).size();
    windows.SetHung(receiver, true);
    const std::size_t mark = Transmitted().size();
    // The hung receiver's text is still journaled, because the send hook fires on every attempt.
    // The event follows once the 3000 ms bound expires.
    TapAndWait(*board, 19);
    ASSERT_TRUE(Eventually([&] { return Journal(mark).size() >= 2; }));
    // With the window gone, key 18 produces only "event 7 2" and no text.
    windows.RemoveWindow(receiver);
    TapAndWait(*board, 18);
    ASSERT_TRUE(Eventually([&] { return Journal(mark).size() >= 3; }));
    Sync();
    EXPECT_EQ(Journal(mark), (Strings{"text TCAS_MODE_SWITCH=4", "event 7 3", "event 7 2"}));
    // The hung receiver handled no text, yet its atom was still deleted.
    EXPECT_EQ(windows.Texts(receiver).size(), handled);
    EXPECT_EQ(LogCount("The TCP_CLIENT window did not take TCAS_MODE_SWITCH=4 within 3000 ms"), 1u);
    EXPECT_EQ(windows.LiveAtoms(), 0u);
}

// Keys 10, 19 and 23 are held before the module starts, and IDENT (key 12) is up. The first full
// report sends each selector's current position, including IDENT=0, and the texts still go ahead
// of their events.
TEST_F(TransponderPanelTest, TheFirstFullSwitchReportBringsTheReceiversInLine) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    for (int held : {10, 19, 23}) {
        board->Press(held);
    }
    Start();
    Fly();
    const Strings journal = Journal();
    EXPECT_EQ(journal, (Strings{"event 8 2", "text XPNDR_IDENT=0", "event 10 0",
                                "text TCAS_MODE_SWITCH=4", "event 7 3", "event 9 2"}));
    // The whole first report is logged as button 00, and this happens once per board.
    EXPECT_EQ(LogCount("ProcessInput - Processing Button 00 (Down)"), 1u);
}

TEST_F(TransponderPanelTest, TheAvionicsGateDarkensThePanelAndLightsItAgain) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    ReportCode(0x2345);
    ASSERT_TRUE(Shows(*board, "2345"));
    // The lighting digits are "8.8." while the panel light and avionics are both on, and all four
    // legend LEDs are lit.
    EXPECT_EQ(Lighting(*board), "8.8.");
    EXPECT_EQ(Legend(*board), (std::vector<bool>{true, true, true, true}));

    // Avionics off blanks the code, the lighting digits and the legend.
    Avionics(0);
    ASSERT_TRUE(Shows(*board, "    "));
    EXPECT_EQ(Lighting(*board), "  ");
    EXPECT_EQ(Legend(*board), (std::vector<bool>{false, false, false, false}));

    // While the avionics are off nothing reaches the board.
    Sync();
    // What arrived before the avionics went off is cleared, so that any new report to the board
    // would count.
    board->ClearReceived();
    PanelLight(0);
    PanelLight(1);
    // Panel light changes, a code report and a key press all leave the board and the simulator
    // untouched while the avionics are off.
    ReportCode(0x7000);
    Sync();
    TapAndWait(*board, 11);
    Sync();
    EXPECT_EQ(board->ReceivedReports().size(), 0u);
    EXPECT_EQ(CodesSent().size(), 0u);

    Avionics(1);
    // The display returns as "----", not as 2345 or 7000.
    ASSERT_TRUE(Shows(*board, "----"));
    EXPECT_EQ(Lighting(*board), "8.8.");
    EXPECT_EQ(Legend(*board), (std::vector<bool>{true, true, true, true}));

    // Once the avionics are back on, the panel light again drives the lighting digits.
    PanelLight(0);
    Sync();
    EXPECT_TRUE(Eventually([&] { return Lighting(*board) == "  "; }));
}

}  // namespace
}  // namespace zrx
