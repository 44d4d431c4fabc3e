// ZRX-RADIO while boards are plugged in and pulled out, with switch reports and simulator
// data arriving at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/radio/radio_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

class RadioChangesTest : public RadioRig {
  protected:
    // A radio panel that is not plugged in yet.
    std::shared_ptr<VirtualBoard> UnpluggedPanel(const std::string& serial) {
        std::shared_ptr<VirtualBoard> board = AddPanel(serial);
        hid.Unplug(*board);
        return board;
    }
};

TEST_F(RadioChangesTest, PlugAndUnplugReloadEveryPanelWithItsType) {
    std::shared_ptr<VirtualBoard> com = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> adf1 = AddPanel("1000000C");
    std::shared_ptr<VirtualBoard> adf2 = AddPanel("1000000E");
    std::shared_ptr<VirtualBoard> added = UnpluggedPanel("1000000D");
    Settings("[Config]\r\n1000000A=0\r\n1000000C=4\r\n1000000E=5\r\n");
    Start();
    Fly();
    // ADF1's standby starts from its active frequency; ADF2's simulator never reports one.
    SendData({simmsg::Datum::Float32(2, 118000.0f), simmsg::Datum::Float32(3, 121500.0f),
              simmsg::Datum::Float32(10, 350.0f), simmsg::Datum::Float32(11, 1.0f),
              simmsg::Datum::Float32(12, 360.0f)});
    ASSERT_TRUE(Shows(*com, "118.00121.50"));
    Tap(*adf1, 30);
    ASSERT_TRUE(Shows(*adf1, "0350.00350.1"));

    // Knob turns keep coming while the board arrives.
    std::atomic<bool> turning{true};
    std::thread knob([&] {
        while (turning) {
            Tap(*com, 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    hid.Plug(*added);
    ASSERT_TRUE(Eventually([&] { return MenusShown(8) == 1; }));
    ASSERT_TRUE(Eventually([&] { return added->LedMatrixOn(); }));
    hid.Unplug(*added);
    ASSERT_TRUE(Eventually([&] { return Lines(0x101).size() == 2; }));
    Sync();
    turning = false;
    knob.join();
    Sync();

    EXPECT_EQ(Lines(0x101), (Strings{"ZRX-RADIO detected a new Vantrel controller...",
                                     "ZRX-RADIO detected a removal of an Vantrel controller..."}));
    for (const ShownText& text : Texts()) {
        if (text.type == 0x101) {
            EXPECT_EQ(text.seconds, 5.0f);
        }
    }
    // The notices are shown, not logged.
    EXPECT_EQ(LogCount("ZRX-RADIO detected a new Vantrel controller..."), 0u);
    EXPECT_EQ(LogCount("Loading devices"), 3u);
    EXPECT_EQ(LogCount("Radio configured as type: 0"), 3u);
    EXPECT_EQ(LogCount("Radio not configured."), 1u);
    // The panel that left is no longer asked about.
    EXPECT_EQ(MenusShown(8), 1u);
    ASSERT_TRUE(Shows(*com, "118.00121.50"));
    ASSERT_TRUE(Shows(*adf1, "0350.00350.1"));
    ASSERT_TRUE(Shows(*adf2, "0360.0     "));
    EXPECT_TRUE(com->Led(kPanelLightLed));
    // The knob works once the panels are back, whatever the turns during the reloads did.
    Tap(*com, 30);
    ASSERT_TRUE(Eventually([&] { return !Transmitted().empty(); }));
    for (const auto& sent : Transmitted()) {
        EXPECT_EQ(sent, (std::pair<std::uint32_t, std::uint32_t>{11, 0}));
    }

    // Each release of the panels writes every ADF panel's standby once, when there is one.
    EXPECT_EQ(counting.Writes("LastStandby", "4"), 2);
    EXPECT_EQ(counting.Writes("LastStandby", "5"), 0);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(counting.Writes("LastStandby", "4"), 3);
    EXPECT_EQ(counting.Writes("LastStandby", "5"), 0);
    EXPECT_EQ(Setting("LastStandby", "4"), "350.1");
    EXPECT_EQ(Setting("LastStandby", "5"), "<missing>");
    for (const auto& board : {com, adf1, adf2}) {
        EXPECT_FALSE(board->LedMatrixOn());
        EXPECT_EQ(board->KeyMatrixMode(), 0);
    }
    EXPECT_EQ(deviceChanges.RunningWatches(), 0);
}

TEST_F(RadioChangesTest, AReloadWhileThePatternRunsStopsItFirst) {
    std::shared_ptr<VirtualBoard> waiting = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> added = UnpluggedPanel("1000000B");
    Start();
    Fly();
    SendEvent(8, 0x10000);
    ASSERT_TRUE(Eventually([&] { return waiting->DisplayText(0, 10) == "!!!!!!!!!!"; }));
    hid.Plug(*added);
    // Both wait now; the menu comes again, once, and asks about the first panel again.
    ASSERT_TRUE(Eventually([&] { return MenusShown(8) == 2; }));
    Sync();
    EXPECT_EQ(LogCount("Identify thread completed"), 1u);
    EXPECT_EQ(waiting->DisplayText(0, 10), kTenBlanks);
    SendEvent(8, 0x10000);
    SendEvent(8, 5);  // ADF2
    Sync();
    EXPECT_EQ(Setting("Config", "1000000A"), "5");
    EXPECT_EQ(MenusShown(8), 3u);
    EXPECT_EQ(LogCount("Devices still to configure (1), displaying menu"), 1u);
    // Pulled out while the pattern runs on it.
    SendEvent(8, 0x10000);
    ASSERT_TRUE(Eventually([&] { return added->DisplayText(0, 10) == "!!!!!!!!!!"; }));
    hid.Unplug(*added);
    ASSERT_TRUE(Eventually([&] { return LogCount("Identify thread completed") == 3u; }));
    Sync();
    SendEvent(8, 0x10004);
    Sync();
    EXPECT_EQ(MenusShown(8), 3u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RadioChangesTest, ChangesQueuedBehindAReloadAreReloadedOnceAfterTheLast) {
    AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> added = UnpluggedPanel("1000000B");
    Settings("[Config]\r\n1000000A=0\r\n1000000B=2\r\n");
    Start();
    Fly();
    Sync();
    // The main thread stops in the first change's notice while four more changes come.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    OnEveryCall([&](const SimCall& call) {
        std::unique_lock<std::mutex> lock(mutex);
        if (call.operation != "SimConnect_Text" || held) {
            return;
        }
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    hid.Plug(*added);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
    }
    hid.Unplug(*added);
    hid.Plug(*added);
    hid.Unplug(*added);
    hid.Plug(*added);
    const bool handedOver = Eventually([&] { return deviceChanges.Idle(); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(handedOver);
    ASSERT_TRUE(Eventually([&] { return Lines(0x101).size() == 5; }));
    Sync();
    // Every change is shown; the boards are loaded at the start, for the first change (its
    // reload had begun) and once after the last.
    EXPECT_EQ(LogCount("Loading devices"), 3u);
    EXPECT_TRUE(added->LedMatrixOn());
    EXPECT_EQ(Stop(), 0);
}

// Switch reports, simulator data and board changes all at once: run under ThreadSanitizer.
TEST_F(RadioChangesTest, SwitchesDataAndBoardChangesTogether) {
    std::shared_ptr<VirtualBoard> com = AddPanel("1000000A");
    std::shared_ptr<VirtualBoard> adf = AddPanel("1000000C");
    std::shared_ptr<VirtualBoard> added = UnpluggedPanel("1000000D");
    Settings("[Config]\r\n1000000A=0\r\n1000000C=4\r\n1000000D=2\r\n");
    Start();
    Fly();

    std::thread knobs([&] {
        for (int i = 0; i < 40; ++i) {
            Tap(*com, 30);
            Tap(*adf, i % 2 == 0 ? 30 : 32);
            com->SetSwitch(2, i % 5 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        com->Release(2);
    });
    std::thread data([&] {
        for (int i = 0; i < 40; ++i) {
            SendData({simmsg::Datum::Float32(2, 118000.0f + 25.0f * static_cast<float>(i)),
                      simmsg::Datum::Int32(0, i % 7 == 6 ? 0 : 1),
                      simmsg::Datum::Float32(10, 200.0f + static_cast<float>(i))});
            if (i % 10 == 0) {
                SendEvent(1);
                SendEvent(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        SendData({simmsg::Datum::Int32(0, 1), simmsg::Datum::Float32(3, 121500.0f)});
    });
    std::thread plugging([&] {
        for (int i = 0; i < 3; ++i) {
            hid.Plug(*added);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            hid.Unplug(*added);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        hid.Plug(*added);
    });
    knobs.join();
    data.join();
    plugging.join();
    ASSERT_TRUE(Eventually([&] { return Lines(0x101).size() >= 4 + 7; }));
    Sync();

    // Whatever the interleaving, the panels end up showing the last values.
    ASSERT_TRUE(Shows(*com, "118.97121.50"));
    ASSERT_TRUE(Eventually([&] { return added->LedMatrixOn(); }));
    // Knob turns made while a reload had the panel closed may be lost, never doubled; once
    // the reloads are over the knob works.
    Tap(*com, 30);
    ASSERT_TRUE(Eventually([&] { return !Transmitted().empty(); }));
    EXPECT_LE(Transmitted().size(), 41u);
    for (const auto& sent : Transmitted()) {
        EXPECT_EQ(sent.first, 11u);
    }
    EXPECT_EQ(Stop(), 0);
    for (const auto& board : {com, adf, added}) {
        EXPECT_FALSE(board->LedMatrixOn());
    }
}

}  // namespace
}  // namespace zrx
