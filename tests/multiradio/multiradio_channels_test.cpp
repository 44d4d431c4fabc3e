// ZRX-MULTIRADIO's channels: what each panel's displays and channel indicators show for the
// channel it is on, the avionics and the panel light, and the channel kept in the settings.
#include <gtest/gtest.h>

#include <cctype>

#include "multiradio/multiradio_types.h"
#include "tests/multiradio/multiradio_rig.h"

namespace zrx {
namespace {

// Tests what multi radio panels show for their channel, using the helpers IndicatorLed and
// FrequencyText and a running module. The first test checks those two helpers against small
// tables. The parameterized test runs each ChannelCase in turn: it creates the panels, writes
// their stored channels into the settings and presses their selectors, then starts and flies. It
// then plays the case's Steps in order (data, switch taps and checks of every listed panel) and
// finally compares the ids of all transmitted events. The Int, Freq, Tap and Check helpers build
// the Steps, and a Check's i-th entry is compared with the i-th panel created.
TEST(MultiRadioTextsTest, IndicatorLedsAndFrequencyTexts) {
    // Channels 3, 4, 5 and 8 light LEDs 98, 99, 100 and 103, so each step of one channel moves one
    // LED; 9, 2, 0 and -1 all fall back to LED 98.
    const std::pair<int, int> leds[] = {{3, 98}, {4, 99}, {5, 100}, {8, 103},
                                        {9, 98}, {2, 98}, {0, 98},  {-1, 98}};
    for (const auto& [channel, led] : leds) {
        EXPECT_EQ(multiradio::IndicatorLed(channel), led) << channel;
    }
    // Each text is the kHz value over 1000 with three decimals, so 121525 gives "121.525"; a
    // frequency of 0 gives an empty text.
    const std::pair<float, const char*> texts[] = {
        {118000.0f, "118.000"},
        {121525.0f, "121.525"},
        {136975.0f, "136.975"},
        {118025.0f, "118.025"},
        {0.0f, ""},
    };
    for (const auto& [kHz, text] : texts) {
        EXPECT_EQ(multiradio::FrequencyText(kHz), text) << kHz;
    }
}

// Six spaces, a dark six-column display as Active and Standby read it.
constexpr const char* kBlank = "      ";

// What one panel shows, and its stored channel.
struct PanelState {
    // The six columns of the active display, or kBlank.
    const char* active;
    const char* standby;
    // The lit LEDs among 98 to 103, in ascending order; empty when the avionics are off.
    std::vector<int> indicators;
    // The value kept under the panel's serial in [Config], read back after the module has run.
    const char* setting;
};

// One step of a flight: a datum, a tap of a panel's switch, or a look at every panel.
struct Step {
    // kInt sends an Int32 datum, kFloat sends a frequency, kTap taps a switch, and kCheck compares
    // the panels in expect.
    enum Kind { kInt, kFloat, kTap, kCheck } kind;
    std::uint32_t target = 0;  // datum id or panel index
    // A float carries both the ints and the switch numbers; Int and Tap convert through it, which
    // is exact for the small values used here.
    float value = 0.0f;        // datum value or switch number
    std::vector<PanelState> expect;
};
Step Int(std::uint32_t datum, int value) {
    return {Step::kInt, datum, static_cast<float>(value), {}};
}
Step Freq(std::uint32_t datum, float kHz) {
    return {Step::kFloat, datum, kHz, {}};
}
Step Tap(std::uint32_t panel, int number) {
    return {Step::kTap, panel, static_cast<float>(number), {}};
}
Step Check(std::vector<PanelState> expect) {
    return {Step::kCheck, 0, 0.0f, std::move(expect)};
}

// A panel before the start: its stored channel ("" none) and the selector position it holds
// (0 none).
struct PanelSetUp {
    const char* stored;
    int selector;
};

// One parameterized case: its name becomes the test name, panels give the start, and transmitted
// lists the expected event ids in order, each sent with data 0.
struct ChannelCase {
    const char* name;
    std::vector<PanelSetUp> panels;
    std::vector<Step> steps;
    std::vector<std::uint32_t> transmitted;
};

// Datum ids.
constexpr std::uint32_t kAvionics = 0;
// These match MultiRadioRig's kCom1Active to kCom2Standby.
constexpr std::uint32_t kCom1A = 2;
constexpr std::uint32_t kCom1S = 3;
constexpr std::uint32_t kCom2A = 4;
constexpr std::uint32_t kCom2S = 5;

// In the last case, panel A on channel 4 sends COM2 events 12 to 16 for switches 13, 14, 15, 16
// and 1, and panel B on channel 3 sends 8 and 11 for switches 14 and 1; every other case expects
// no event at all.
const ChannelCase kChannelCases[] = {
    {"COM1 reaches the panels on channel 3 and not the one on 4",
     {{"3", 0}, {"3", 0}, {"4", 0}},
     {Freq(kCom2A, 124850.0f), Freq(kCom1A, 118000.0f),
      Check({{"118.000", kBlank, {98}, "3"},
             {"118.000", kBlank, {98}, "3"},
             {"124.850", kBlank, {99}, "4"}})},
     {}},
    {"a frequency of 0 is six blanks",
     {{"3", 0}},
     {Freq(kCom1A, 118000.0f), Freq(kCom1S, 118025.0f), Freq(kCom1A, 0.0f),
      Check({{kBlank, "118.025", {98}, "3"}})},
     {}},
    {"channel 5 from COM1 lights LED 100 and blanks both displays",
     {{"3", 0}},
     {Freq(kCom1A, 118000.0f), Freq(kCom1S, 121500.0f), Check({{"118.000", "121.500", {98}, "3"}}),
      Tap(0, 5), Check({{kBlank, kBlank, {100}, "5"}})},
     {}},
    {"a channel chosen with the avionics off shows once they come on",
     {{"3", 0}},
     {Freq(kCom2A, 124850.0f), Freq(kCom2S, 121900.0f), Int(kAvionics, 0),
      Check({{kBlank, kBlank, {}, "3"}}), Tap(0, 4), Check({{kBlank, kBlank, {}, "4"}}),
      Int(kAvionics, 1), Check({{"124.850", "121.900", {99}, "4"}})},
     {}},
    {"a stored 9 lights LED 98, stays blank and ignores every switch",
     {{"9", 0}},
     {Freq(kCom1A, 118000.0f), Tap(0, 4), Tap(0, 14), Tap(0, 1), Tap(0, 2),
      Check({{kBlank, kBlank, {98}, "9"}})},
     {}},
    {"a panel without a stored channel starts on COM1 and keeps it",
     {{"", 0}},
     {Freq(kCom1A, 118000.0f), Check({{"118.000", kBlank, {98}, "3"}})},
     {}},
    {"the selector's position wins over the stored channel",
     {{"3", 4}, {"4", 0}},
     {Freq(kCom1A, 118000.0f), Freq(kCom2A, 124850.0f),
      Check({{"124.850", kBlank, {99}, "4"}, {"124.850", kBlank, {99}, "4"}})},
     {}},
    {"the knobs and the swap key tune the panel's channel",
     {{"4", 0}, {"3", 0}},
     {Tap(0, 13), Tap(0, 14), Tap(0, 15), Tap(0, 16), Tap(0, 1), Tap(1, 14), Tap(1, 1)},
     {12, 13, 14, 15, 16, 8, 11}},
};

class MultiRadioChannelsTest : public MultiRadioRig,
                               public ::testing::WithParamInterface<ChannelCase> {};

// Panels get the serials 3318000A, 3318000B and so on, in the order of c.panels, so boards[i] is
// the i-th panel of the case.
TEST_P(MultiRadioChannelsTest, PanelsFollowTheirChannels) {
    const ChannelCase& c = GetParam();
    std::vector<std::shared_ptr<VirtualBoard>> boards;
    std::string config = "[Config]\r\n";
    for (std::size_t i = 0; i < c.panels.size(); ++i) {
        const std::string serial = "3318000" + std::string(1, static_cast<char>('A' + i));
        boards.push_back(AddPanel(serial));
        // An empty stored channel leaves the serial out of [Config], so the module has to choose
        // the channel itself.
        if (*c.panels[i].stored) {
            config += serial + "=" + c.panels[i].stored + "\r\n";
        }
        // The selector is pressed before Start and stays held, so the module finds it in that
        // position when it takes the panel.
        if (c.panels[i].selector) {
            boards.back()->Press(c.panels[i].selector);
        }
    }
    // The settings must be in place before Start so that the module reads them when it takes the
    // panels.
    Settings(config);
    Start();
    Fly();
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::kInt:
                // Sync waits until the module has handled the datum; SendFrequency syncs by
                // itself, and TapHandled waits for the logged release.
                SendData({simmsg::Datum::Int32(step.target, static_cast<int>(step.value))});
                Sync();
                break;
            case Step::kFloat:
                SendFrequency(step.target, step.value);
                break;
            case Step::kTap:
                TapHandled(*boards[step.target], static_cast<int>(step.value));
                break;
            case Step::kCheck:
                // A Check may list fewer panels than boards; the remaining panels go unchecked.
                for (std::size_t i = 0; i < step.expect.size(); ++i) {
                    const PanelState& want = step.expect[i];
                    const VirtualBoard& board = *boards[i];
                    SCOPED_TRACE(board.Serial());
                    EXPECT_EQ(Active(board), want.active);
                    EXPECT_EQ(Standby(board), want.standby);
                    EXPECT_EQ(Indicators(board), want.indicators);
                    EXPECT_EQ(Setting("Config", board.Serial()), want.setting);
                }
                break;
        }
    }
    std::vector<std::uint32_t> sent;
    // Only the ids are compared, in the order sent, and every event must carry data 0.
    for (const auto& [eventId, data] : Transmitted()) {
        EXPECT_EQ(data, 0u);
        sent.push_back(eventId);
    }
    EXPECT_EQ(sent, c.transmitted);
}

// The test names are built from the case names, with every character that is not a letter or digit
// turned into '_'.
INSTANTIATE_TEST_SUITE_P(Cases, MultiRadioChannelsTest, ::testing::ValuesIn(kChannelCases),
                         [](const ::testing::TestParamInfo<ChannelCase>& param) {
                             std::string name;
                             for (const char* at = param.param.name; *at; ++at) {
                                 // The unsigned char cast keeps std::isalnum away from negative
                                 // values, which it does not accept.
                                 name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace zrx
