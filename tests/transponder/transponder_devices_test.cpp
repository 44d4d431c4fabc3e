// ZRX-XPNDR finding and taking its boards: models and serials, several boards, boards that
// come and go, and no boards at all.
#include <gtest/gtest.h>

#include "tests/transponder/xpndr_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;
using Leds = std::vector<bool>;

// Uses the shared rig unchanged; each test adds virtual boards, by serial and EEPROM preset,
// before Start.
class TransponderDevicesTest : public XpndrRig {};

TEST_F(TransponderDevicesTest, TakesTransponderBoardsAndMakesTheLastOneActive) {
    // The radio panel preset must keep that board out, while the misprogrammed transponder preset
    // is still taken, and the software type-switch line is not logged.
    std::shared_ptr<VirtualBoard> radio = AddBoard("00000830", eeprom_presets::RadioPanel());
    std::shared_ptr<VirtualBoard> carried =
        AddBoard("0000082E", eeprom_presets::MisprogrammedTransponder());
    std::shared_ptr<VirtualBoard> first = AddBoard("00001000");
    std::shared_ptr<VirtualBoard> last = AddBoard("00002000");
    // Start, then Fly and the code report, bring the active board up to show 0x2000 as "2000".
    Start();
    Fly();
    ReportCode(0x2000);
    ASSERT_TRUE(Shows(*last, "2000"));

    EXPECT_EQ(LogStartingWith("Processing controller "), 3u);
    EXPECT_EQ(LogCount("Processing controller 0000082E"), 1u);
    EXPECT_EQ(LogCount("Processing controller 00001000"), 1u);
    EXPECT_EQ(LogCount("Processing controller 00002000"), 1u);
    // A radio panel is left alone, without a word.
    EXPECT_FALSE(radio->LedMatrixOn());
    EXPECT_EQ(LogStartingWith("Processing controller 00000830"), 0u);
    EXPECT_EQ(LogCount("Detected a device that is really a XPNDR, switching type in software"), 0u);
    // Every transponder is claimed; only the last in serial order shows anything.
    for (const auto& board : {carried, first, last}) {
        EXPECT_TRUE(board->LedMatrixOn()) << board->Serial();
    }
    // 00002000 is last in serial order and so is active: its legend lights, while 00001000 stays
    // blank.
    EXPECT_EQ(Legend(*last), (Leds{true, true, true, true}));
    EXPECT_EQ(Legend(*first), (Leds{false, false, false, false}));
    EXPECT_EQ(Code(*first), "    ");

    // Every taken board feeds the one code entry.
    const std::size_t mark = Transmitted().size();
    // The taps are spread over three boards yet form one code entry: the code goes out once, as
    // event 6 (mapped to XPNDR_SET in the link test) with 30464, which is 0x7700, followed by the
    // mode text and event 7.
    TapAndWait(*first, 11);
    TapAndWait(*carried, 8);
    TapAndWait(*first, 8);
    TapAndWait(*last, 1);
    TapAndWait(*carried, 1);
    TapAndWait(*carried, 19);
    Sync();
    EXPECT_EQ(CodesSent(), std::vector<std::uint32_t>{0x7700});
    EXPECT_EQ(Journal(mark), (Strings{"event 6 30464", "text TCAS_MODE_SWITCH=4", "event 7 3"}));
}

TEST_F(TransponderDevicesTest, ABoardTakenBeforeAnyCodeShowsNothingUntilTheAvionicsComeOn) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    // Event 3 is SimStart, so the boards are opened while no code has been reported yet.
    SendEvent(3);
    SettleBoards();
    EXPECT_TRUE(board->LedMatrixOn());
    EXPECT_EQ(Code(*board), "    ");
    EXPECT_EQ(Legend(*board), (Leds{false, false, false, false}));
    EXPECT_EQ(LogStartingWith("New controller activated."), 0u);

    // A second SimStart finds the collection open and takes nothing again.
    SendEvent(3);
    Sync();
    EXPECT_EQ(LogCount("Opening Vantrel devices"), 1u);

    // With the avionics on and still no code, the board shows dashes and lights its legend.
    Avionics(1);
    EXPECT_TRUE(Shows(*board, "----"));
    EXPECT_EQ(Legend(*board), (Leds{true, true, true, true}));
}

TEST_F(TransponderDevicesTest, BoardChangesRetakeTheBoardsAndEndAnEntry) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    std::shared_ptr<VirtualBoard> other = AddBoard("00003306");
    // The second board is unplugged before Start, so plugging it in later is a change the module
    // must notice.
    hid.Unplug(*other);
    Start();
    Fly();
    ReportCode(0x4567);
    ASSERT_TRUE(Shows(*board, "4567"));
    // These two taps start an entry and key in its first digit, giving "1---".
    TapAndWait(*board, 11);
    TapAndWait(*board, 2);
    ASSERT_TRUE(Shows(*board, "1---"));

    hid.Plug(*other);
    ASSERT_TRUE(Eventually([&] { return LogCount("Processing controller 00003306") == 1; }));
    SettleBoards();
    // The board that became active shows the code text as it stood.
    EXPECT_TRUE(Shows(*other, "1---"));
    EXPECT_EQ(LogCount("New controller activated.  setting the display data (1---) and lights"),
              2u);
    // The entry under way was dropped with the re-take.
    TapAndWait(*board, 3);
    Sync();
    // The next key arrives with the entry position at -1, so the active board's text stays as it
    // was.
    EXPECT_EQ(LogCount("Enter position: -1\tChar: 2"), 1u);
    EXPECT_EQ(Code(*other), "1---");

    hid.Unplug(*other);
    hid.Unplug(*board);
    ASSERT_TRUE(Eventually([&] { return Lines(0x102).size() >= 1; }));
    Sync();
    EXPECT_EQ(Lines(0x101), (Strings{"ZRX-XPNDR detected a new Vantrel controller...",
                                     "ZRX-XPNDR detected a removal of an Vantrel controller...",
                                     "ZRX-XPNDR detected a removal of an Vantrel controller..."}));
    EXPECT_EQ(Lines(0x102).back(), "ZRX-XPNDR - Unable to open the controller interface.");
    EXPECT_EQ(
        LogCount("Sending simualtor message >ZRX-XPNDR detected a new Vantrel controller...<"), 1u);
    // Stop must still end with status 0 after all boards are gone.
    EXPECT_EQ(Stop(), 0);
}

TEST_F(TransponderDevicesTest, BoardsButNoTransponderAndNoBoardsAtAll) {
    Start();
    SendEvent(3);
    Sync();
    // With no boards at all, SimStart leaves a single line here and a level-1 log entry.
    EXPECT_EQ(Lines(0x102), Strings{"ZRX-XPNDR - Unable to open the controller interface."});
    bool levelOne = false;
    for (const LogLine& line : Log(kModule)) {
        levelOne = levelOne || (line.message == "Unable to open controllers" && line.level == 1);
    }
    EXPECT_TRUE(levelOne);

    // A board that is present but is no transponder brings a second, different line, without
    // another SimStart.
    AddBoard("00000830", eeprom_presets::RadioPanel());
    ASSERT_TRUE(Eventually([&] { return Lines(0x102).size() == 2; }));
    EXPECT_EQ(Lines(0x102).back(), "No ZRX-XPNDR modules are connected.");
}

}  // namespace
}  // namespace zrx
