// The multi radio panel in zrx-sim's interactive mode: its two displays, lighting digits and
// channel indicators drawn as a person reads them, and its row of keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cockpit/commands.h"
#include "cockpit/keypad.h"
#include "cockpit/panel_view.h"
#include "cockpit/sim_world.h"
#include "tests/cockpit/native/face_writer.h"

namespace zrx {
namespace cockpit {
namespace {

TEST(MultiRadioViewTest, DisplaysLightingDigitsAndChannelIndicators) {
    // Groups of other sizes than the radio panel's fives.
    EXPECT_EQ(DrawSegments(Codes("1111"), std::vector<int>{1, 2, 1}),
              (std::vector<std::string>{"", "  |       |   |       |", "  |       |   |       |"}));

    VirtualHid hid;
    VirtualBoardConfig config;
    config.serial = "3318000A";
    std::vector<Cockpit::HostedBoard> boards = {{"3318000A", "multiradio", hid.AddBoard(config)}};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        PanelView view(out, false);
        FaceWriter writer(*boards[0].board);
        view.Poll(boards, 0);
        // 118.000 and 121.500, column 12 with LED 99 (row 2), the lighting digits "8.8.".
        std::vector<std::uint8_t> columns = Codes("118.000121.500");
        columns.push_back(0x04);
        for (std::uint8_t code : Codes("8.8.")) {
            columns.push_back(code);
        }
        writer.Write(columns);
        view.Poll(boards, 10);
        view.Poll(boards, 10 + PanelView::kSettleMs);
        writer.Write(std::vector<std::uint8_t>(15, 0));
        view.Flush(boards);
    }
    std::fclose(out);
    const std::string drawn(buffer, size);
    std::free(buffer);

    // The indicators' column 12 is no digit: fourteen digits in three groups.
    std::vector<std::string> expected = {"panel 3318000A (multiradio):   lit: COM2"};
    for (const std::string& line : DrawSegments(Codes("118.000121.5008.8."), {6, 6, 2})) {
        expected.push_back("    " + line);
    }
    expected.push_back("panel 3318000A (multiradio): dark");
    std::string text;
    for (const std::string& line : expected) {
        text += line + "\n";
    }
    EXPECT_EQ(drawn, text);
}

TEST(MultiRadioViewTest, KeysTurnTheKnobsAndHoldTheSelector) {
    SimWorld world({nullptr, nullptr, nullptr});
    VirtualHid hid;
    Cockpit cockpit(world, &hid, [](const std::string&) {});
    std::string error;
    ASSERT_TRUE(cockpit.AddBoard("radio", "00000A10", &error)) << error;
    ASSERT_TRUE(cockpit.AddBoard("multiradio", "3318000A", &error)) << error;
    CommandRunner console("console", cockpit, false);
    KeyPad keys(console, {"00000A10"});
    keys.SetMultiRadio("3318000A");
    const std::shared_ptr<VirtualBoard> panel = cockpit.Board("3318000A");
    std::uint64_t now = 0;
    auto settle = [&] {
        for (int i = 0; i < 4 && !console.Idle(); ++i) {
            now += 100;
            console.Step(now);
        }
        ASSERT_TRUE(console.Idle());
    };

    // A knob key presses its switch for a moment.
    struct Knob {
        char key;
        int number;
    };
    for (const Knob& knob :
         {Knob{'u', 15}, Knob{'i', 16}, Knob{'j', 13}, Knob{'k', 14}, Knob{'p', 1}}) {
        EXPECT_FALSE(keys.Feed(std::string(1, knob.key)));
        now += 10;
        console.Step(now);
        EXPECT_TRUE(panel->SwitchPressed(knob.number)) << knob.key;
        settle();
        EXPECT_FALSE(panel->SwitchPressed(knob.number)) << knob.key;
    }
    // The radio panel's row still works its own panel.
    EXPECT_FALSE(keys.Feed("r"));
    now += 10;
    console.Step(now);
    EXPECT_TRUE(cockpit.Board("00000A10")->SwitchPressed(30));
    settle();

    // The selector stays where it is put.
    EXPECT_FALSE(keys.Feed("%"));
    settle();
    EXPECT_TRUE(panel->SwitchPressed(5));
    EXPECT_FALSE(keys.Feed("$"));
    settle();
    EXPECT_TRUE(panel->SwitchPressed(4));
    for (int position : {3, 5, 6, 7, 8}) {
        EXPECT_FALSE(panel->SwitchPressed(position)) << position;
    }
    bool listed = false;
    for (const std::string& line : keys.Help()) {
        listed = listed || line == MultiRadioHelp("3318000A");
    }
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace cockpit
}  // namespace zrx
