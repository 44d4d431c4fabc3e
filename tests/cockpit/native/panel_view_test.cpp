// The panel view and the keyboard of zrx-sim's interactive mode: digits drawn as a person
// reads them, only once a face has settled, the identify pattern told once, and keys that
// act as the commands they stand for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/segment_font.h"
#include "cockpit/commands.h"
#include "cockpit/keypad.h"
#include "cockpit/panel_view.h"
#include "cockpit/sim_world.h"
#include "tests/cockpit/native/face_writer.h"

namespace zrx {
namespace cockpit {
namespace {

TEST(DrawSegmentsTest, DigitsAsSevenSegmentDrawings) {
    struct Case {
        std::vector<std::uint8_t> digits;
        int groups;
        std::vector<std::string> lines;
    };
    for (const Case& c : {
             Case{Codes("8."), 0, {" _", "|_|", "|_|."}}, Case{Codes("1"), 0, {"", "  |", "  |"}},
             Case{Codes("47"), 0, {"     _", "|_|   |", "  |   |"}},
             Case{Codes("12"), 1, {"         _", "  |      _|", "  |     |_"}},
             Case{{0x40}, 0, {"", " _", ""}},  // segment g alone
         }) {
        EXPECT_EQ(DrawSegments(c.digits, c.groups), c.lines);
    }
}

class PanelViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = open_memstream(&buffer_, &size_);
        ASSERT_NE(out_, nullptr);
        VirtualBoardConfig config;
        config.serial = "00000A10";
        board_ = hid_.AddBoard(config);
        boards_.push_back({"00000A10", "radio", board_});
        view_ = std::make_unique<PanelView>(out_, false);
    }
    void TearDown() override {
        view_.reset();
        std::fclose(out_);
        std::free(buffer_);
    }
    // What the view wrote since the last call.
    std::string Taken() {
        std::fflush(out_);
        std::string all(buffer_, size_);
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

    VirtualHid hid_;
    std::shared_ptr<VirtualBoard> board_;
    std::vector<Cockpit::HostedBoard> boards_;
    std::unique_ptr<PanelView> view_;

  private:
    std::FILE* out_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t seen_ = 0;
};

TEST_F(PanelViewTest, AFaceIsDrawnOnceItHasSettled) {
    FaceWriter writer(*board_);
    view_->Poll(boards_, 0);  // first seen: known, not drawn
    EXPECT_EQ(Taken(), "");

    writer.Write(Codes("121.50118.00"));
    view_->Poll(boards_, 10);
    view_->Poll(boards_, 10 + PanelView::kSettleMs - 1);
    EXPECT_EQ(Taken(), "") << "drawn before it settled";
    view_->Poll(boards_, 10 + PanelView::kSettleMs);
    std::string drawn = Taken();
    EXPECT_EQ(drawn.substr(0, drawn.find('\n')), "panel 00000A10 (radio):");
    EXPECT_NE(drawn.find("|_  | |       |   | |_| | | | |\n"), std::string::npos) << drawn;
    view_->Poll(boards_, 500);
    EXPECT_EQ(Taken(), "") << "an unchanged face is not drawn again";

    // A face that keeps changing is drawn once it holds still, no sooner than the redraw
    // interval after the last drawing.
    writer.Write(Codes("121.50118.02"));
    view_->Poll(boards_, 510);
    writer.Write(Codes("121.50118.05"));
    view_->Poll(boards_, 530);
    view_->Poll(boards_, 575);
    std::string latest = Taken();
    EXPECT_EQ(std::count(latest.begin(), latest.end(), '\n'), 4) << latest;
    EXPECT_NE(latest.find("|_  | |       |   | |_| | | |_\n"), std::string::npos) << latest;

    writer.Write(std::vector<std::uint8_t>(10, 0));
    view_->Flush(boards_);
    EXPECT_EQ(Taken(), "panel 00000A10 (radio): dark\n");
    hid_.Unplug(*board_);
    view_->Flush(boards_);
    EXPECT_EQ(Taken(), "panel 00000A10 (radio): pulled out\n");
}

TEST_F(PanelViewTest, TheIdentifyPatternIsToldOnceAndLightsAreNamed) {
    FaceWriter writer(*board_);
    view_->Poll(boards_, 0);
    std::uint64_t now = 0;
    for (std::uint8_t segment : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x01}) {
        writer.Write(std::vector<std::uint8_t>(10, segment));
        now += 300;
        view_->Poll(boards_, now);
        view_->Poll(boards_, now + PanelView::kSettleMs);
    }
    EXPECT_EQ(Taken(), "panel 00000A10 (radio): flashes its identify pattern\n");

    std::vector<std::uint8_t> face = Codes("110.50113.90");
    face.push_back(0x01);  // LED 81, the panel light
    writer.Write(face);
    now += 300;
    view_->Poll(boards_, now);
    view_->Poll(boards_, now + PanelView::kSettleMs);
    std::string drawn = Taken();
    EXPECT_EQ(drawn.substr(0, drawn.find('\n')), "panel 00000A10 (radio):   lit: panel light");
}

TEST(KeyPadTest, KeysWorkThePanelsAndTheSimulator) {
    std::vector<std::string> said;
    SimWorld world({nullptr, nullptr, nullptr});
    VirtualHid hid;
    Cockpit cockpit(world, &hid, [&](const std::string& line) { said.push_back(line); });
    std::string error;
    ASSERT_TRUE(cockpit.AddBoard("radio", "00000A10", &error)) << error;
    ASSERT_TRUE(cockpit.AddBoard("radio", "00000A11", &error)) << error;
    CommandRunner console("console", cockpit, false);
    KeyPad keys(console, {"00000A10", "00000A11"});

    // Each row works its own panel: 'r' is the first panel's fraction up (switch 30), 'g'
    // the second panel's transfer (switch 1). A key presses and, a moment later, releases.
    std::uint64_t now = 0;
    auto step = [&] {
        now += 100;
        console.Step(now);
    };
    EXPECT_FALSE(keys.Feed("r"));
    step();
    EXPECT_TRUE(cockpit.Board("00000A10")->SwitchPressed(30));
    step();
    EXPECT_FALSE(cockpit.Board("00000A10")->SwitchPressed(30));
    EXPECT_FALSE(keys.Feed("g"));
    step();
    EXPECT_TRUE(cockpit.Board("00000A11")->SwitchPressed(1));
    EXPECT_FALSE(cockpit.Board("00000A10")->SwitchPressed(1));
    step();
    step();
    EXPECT_TRUE(console.Idle());

    double avionics = 0;
    ASSERT_TRUE(world.GetVariable("AVIONICS MASTER SWITCH", &avionics));
    EXPECT_EQ(avionics, 1);
    EXPECT_FALSE(keys.Feed("o"));
    step();
    ASSERT_TRUE(world.GetVariable("AVIONICS MASTER SWITCH", &avionics));
    EXPECT_EQ(avionics, 0);

    EXPECT_FALSE(keys.Feed("3"));   // no menu on screen: the next one shown gets it
    EXPECT_FALSE(keys.Feed("Z!"));  // keys with no meaning do nothing
    step();
    EXPECT_TRUE(console.Idle());
    EXPECT_FALSE(cockpit.Board("00000A10")->SwitchPressed(30));
    EXPECT_TRUE(keys.Feed("x"));
}

}  // namespace
}  // namespace cockpit
}  // namespace zrx
