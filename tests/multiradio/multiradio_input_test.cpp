// ZRX-MULTIRADIO's switch input: what each switch of a panel sends or does on each channel,
// and what it leaves alone.
#include <gtest/gtest.h>

#include "multiradio/multiradio_module.h"
#include "runtime/module_frame.h"
#include "tests/multiradio/multiradio_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;
using Sent = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The module with one event of its own: event 99 hands it a switch report of a board that is
// not taken, on the main thread, as a report queued before its board was released would come.
class StrayReportModule : public MultiRadioModule {
  public:
    using MultiRadioModule::MultiRadioModule;

  protected:
    void OnEvent(std::uint32_t eventId, std::uint32_t data) override {
        if (eventId == kStrayReportEvent) {
            HandleSwitch("3318FFFF", 14, 1);
        } else {
            MultiRadioModule::OnEvent(eventId, data);
        }
    }

  public:
    static constexpr std::uint32_t kStrayReportEvent = 99;
};

int RunStrayReportModule(const std::string& commandLine, const Platform& platform) {
    StrayReportModule module(platform);
    return RunModule(kMultiRadioModule, module.Steps(), commandLine, platform);
}

class MultiRadioInputTest : public MultiRadioRig {
  protected:
    MultiRadioInputTest() { SetEntry(RunStrayReportModule); }
};

TEST_F(MultiRadioInputTest, SwitchesOnEachChannel) {
    std::shared_ptr<VirtualBoard> com1 = AddPanel("3318000A");
    std::shared_ptr<VirtualBoard> spare = AddPanel("3318000B");
    Settings("[Config]\r\n3318000A=3\r\n3318000B=5\r\n");
    Start();
    Fly();

    // COM1: the fraction knob up sends COM_RADIO_FRACT_INC on its press; the release is only
    // logged.
    com1->Press(14);
    ASSERT_TRUE(WaitForTransmitted(1));
    com1->Release(14);
    ASSERT_TRUE(Eventually(
        [&] { return LogCount("ProcessInput (3318000A) - Processing Button 14 (Up)"); }));
    EXPECT_EQ(Transmitted(), (Sent{{8, 0}}));

    // Channel 5 has no radio: the swap key and switch 2 send nothing, and say so.
    TapHandled(*spare, 1);
    TapHandled(*spare, 2);
    TapHandled(*com1, 2);
    EXPECT_EQ(LogCount("eventID is none, not sending event"), 3u);

    // 9 to 12 and above 16 are only logged.
    for (int number : {9, 10, 11, 12, 17}) {
        TapHandled(*com1, number);
    }
    EXPECT_EQ(LogCount("ProcessInput (3318000A) - Processing Button 12 (Down)"), 1u);
    EXPECT_EQ(LogCount("eventID is none, not sending event"), 3u);
    EXPECT_EQ(LogCount("Switching radio channels to 9"), 0u);

    // A report of a board that is not taken does nothing and logs nothing.
    const std::size_t lines = Messages(kModule).size();
    SendEvent(StrayReportModule::kStrayReportEvent);
    Sync();
    EXPECT_EQ(Messages(kModule).size(), lines);
    EXPECT_EQ(Transmitted(), (Sent{{8, 0}}));

    // The spare panel's selector on 4: from now on it tunes COM2.
    TapHandled(*spare, 4);
    TapHandled(*spare, 16);
    EXPECT_EQ(Transmitted(), (Sent{{8, 0}, {15, 0}}));
    EXPECT_EQ(Setting("Config", "3318000B"), "4");
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MultiRadioInputTest, FailedTransmissionIsLoggedAsAnError) {
    std::shared_ptr<VirtualBoard> panel = AddPanel("3318000A");
    sim.SetResult("SimConnect_TransmitClientEvent", static_cast<SimResult>(0x80004005));
    Start();
    Fly();
    TapHandled(*panel, 13);
    EXPECT_EQ(Stop(), 0);
    bool logged = false;
    for (const LogLine& line : Log(kModule)) {
        if (line.message == "Error (0x80004005) transmitting client event 7") {
            EXPECT_EQ(line.level, 2);
            logged = true;
        }
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zrx
