// The change detector over the virtual boards' plug and unplug: one call per board, on the
// detector's own thread, for the maker's boards only.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "board_rig.h"
#include "boards/change_detector.h"
#include "virtual/virtual_device_changes.h"

namespace zrx {
namespace {

using testing_support::Eventually;

struct ChangeRecorder {
    ChangeCallback Callback() {
        return [this](int event, int userValue) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
            userValues.push_back(userValue);
            threads.push_back(std::this_thread::get_id());
            return 0;
        };
    }
    std::vector<int> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<int> events;
    std::vector<int> userValues;
    std::vector<std::thread::id> threads;
};

TEST(ChangeDetectorTest, OneCallPerBoardPluggedOrPulled) {
    VirtualHid hid;
    VirtualDeviceChanges changes(hid);
    CVantrelControllerChangeDetector detector(changes);
    ChangeRecorder recorder;
    ASSERT_EQ(detector.Start(recorder.Callback(), 7), 0);
    EXPECT_TRUE(detector.IsRunning());

    auto first = hid.AddBoard({0x07C0, 0x1583, "00000001", true});
    auto second = hid.AddBoard({0x1FD1, 0x03EA, "00000002", true});
    ASSERT_TRUE(Eventually([&] { return recorder.Events().size() == 2; }));
    hid.Unplug(*first);
    ASSERT_TRUE(Eventually([&] { return recorder.Events().size() == 3; }));
    hid.Plug(*first);
    hid.Unplug(*second);
    ASSERT_TRUE(Eventually([&] { return recorder.Events().size() == 5; }));

    // Nothing for other vendors, other products or one interface coming and going alone.
    auto other = hid.AddBoard({0x046D, 0x03E8, "00000003", true});
    hid.Unplug(*other);
    hid.AddBoard({0x1FD1, 0x03E9, "00000004", true});
    hid.SetInterfacePresent(*second, 0, true);  // a board's I/O-port interface arriving
    hid.SetInterfacePresent(*first, 1, false);  // a board's special-mode interface going
    auto marker = hid.AddBoard({0x1FD1, 0x03E8, "00000005", true});  // ends the sequence
    ASSERT_TRUE(Eventually([&] { return recorder.Events().size() >= 6; }));
    detector.Stop();
    EXPECT_FALSE(detector.IsRunning());

    EXPECT_EQ(recorder.Events(), (std::vector<int>{kBoardArrived, kBoardArrived, kBoardRemoved,
                                                   kBoardArrived, kBoardRemoved, kBoardArrived}));
    for (int value : recorder.userValues) {
        EXPECT_EQ(value, 7);
    }
    for (std::thread::id id : recorder.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, recorder.threads.front());
    }

    // Stopped: no watch is left that could hear the next change, so no call can come late.
    EXPECT_EQ(changes.RunningWatches(), 0);
    hid.Unplug(*marker);
    EXPECT_EQ(recorder.Events().size(), 6u);
}

TEST(ChangeDetectorTest, StopWithoutStartAndRestarting) {
    VirtualHid hid;
    VirtualDeviceChanges changes(hid);
    CVantrelControllerChangeDetector never(changes);
    EXPECT_FALSE(never.IsRunning());
    EXPECT_EQ(never.Stop(), 0);  // at once: nothing to wait for
    EXPECT_EQ(never.Stop(), 0);

    CVantrelControllerChangeDetector detector(changes);
    ChangeRecorder first, second;
    detector.Start(first.Callback(), 1);
    detector.Start(second.Callback(), 2);  // the first thread is stopped, not left running
    EXPECT_EQ(changes.RunningWatches(), 1);
    hid.AddBoard();
    ASSERT_TRUE(Eventually([&] { return second.Events().size() == 1; }));
    EXPECT_TRUE(first.Events().empty());
}

TEST(ChangeDetectorTest, ACallbackMayStopItsDetectorOrThrow) {
    VirtualHid hid;
    VirtualDeviceChanges changes(hid);
    auto detector = std::make_unique<CVantrelControllerChangeDetector>(changes);
    std::atomic<int> calls{0};
    detector->Start(
        [&](int, int) -> int {
            if (++calls == 1) {
                throw std::runtime_error("module fault");
            }
            detector->Stop();  // returns without waiting for itself
            return 0;
        },
        0);
    hid.AddBoard();
    hid.AddBoard();
    hid.AddBoard();
    ASSERT_TRUE(Eventually([&] { return changes.RunningWatches() == 0; }));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(detector->IsRunning());
    detector.reset();
}

TEST(ChangeDetectorTest, ASourceThatCannotStartLeavesTheDetectorStopped) {
    class Silent : public DeviceChangeSource {
      public:
        std::unique_ptr<DeviceChangeWatch> Watch(Handler) override { return nullptr; }
    } silent;
    CVantrelControllerChangeDetector detector(silent);
    EXPECT_EQ(detector.Start([](int, int) { return 0; }, 0), 0);
    EXPECT_FALSE(detector.IsRunning());
    EXPECT_EQ(detector.Stop(), 0);
}

}  // namespace
}  // namespace zrx
