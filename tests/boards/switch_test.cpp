// The switch thread against the virtual board: full reports, changes, the callback's say over
// the thread, boards pulled out, and full reports asked for by another program.
#include <gtest/gtest.h>

#include "board_rig.h"
#include "boards/board_names.h"
#include "boards/last_error.h"

namespace zrx {
namespace {

using testing_support::BoardRig;
using testing_support::Eventually;
using testing_support::SwitchCall;
using testing_support::SwitchRecorder;

// The calls of a full report for the given pressed switches: every switch of the banks in
// order, then the end marker.
std::vector<SwitchCall> FullReport(int banks, const std::vector<int>& pressed) {
    std::vector<SwitchCall> calls;
    for (int number = 1; number <= 64 * banks; ++number) {
        bool on = std::find(pressed.begin(), pressed.end(), number) != pressed.end();
        calls.push_back({number, on ? 1 : 0});
    }
    calls.push_back({0, 0});
    return calls;
}

std::vector<SwitchCall> WithStart(std::vector<SwitchCall> calls) {
    calls.insert(calls.begin(), {0, 1});
    return calls;
}

TEST(SwitchTest, SingleBankReportsEverySwitchThenEachChange) {
    BoardRig rig;
    rig.board->Press(3);
    rig.board->Press(64);
    rig.board->Press(70);  // bank 2 is not scanned in single-bank mode
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 42, true));
    EXPECT_EQ(rig.controller->KeyMatrixMode(), 1);  // dual bank needs product 0x03EA
    EXPECT_EQ(rig.board->KeyMatrixMode(), 1);
    auto expected = WithStart(FullReport(1, {3, 64}));
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));

    rig.board->Press(30);  // rows 0-3: one 0x19 report
    rig.board->Press(40);  // rows 4-7: 0x1A then 0x19
    rig.board->Release(3);
    rig.board->Press(100);  // bank 2: nothing
    expected.push_back({30, 1});
    expected.push_back({40, 1});
    expected.push_back({3, 0});
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
    for (const std::string& serial : recorder.Serials()) {
        EXPECT_EQ(serial, "0000082E");
    }
    for (int value : recorder.UserValues()) {
        EXPECT_EQ(value, 42);
    }
    EXPECT_EQ(rig.board->KeyMatrixMode(), 0);
    EXPECT_FALSE(rig.controller->SwitchesEnabled());
}

TEST(SwitchTest, DualBankReportsBankOneThenBankTwo) {
    BoardRig rig({0x1FD1, 0x03EA, "00001234", true});
    rig.board->Press(1);
    rig.board->Press(65);
    rig.board->Press(128);
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, true));
    EXPECT_EQ(rig.board->KeyMatrixMode(), 2);
    auto expected = WithStart(FullReport(2, {1, 65, 128}));
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));

    rig.board->Release(128);  // bank 2, rows 4-7
    rig.board->Press(66);     // bank 2, rows 0-3
    expected.push_back({128, 0});
    expected.push_back({66, 1});
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
}

TEST(SwitchTest, ACallbackReturningZeroEndsTheThread) {
    BoardRig rig;
    SwitchRecorder recorder;
    recorder.answer = [](int number, int) { return number == 5 ? 0 : 1; };
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(Eventually([&] { return !rig.controller->SwitchThreadRunning(); }));
    std::vector<SwitchCall> expected = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 0}};
    EXPECT_EQ(recorder.Calls(), expected);
    rig.board->Press(9);
    EXPECT_TRUE(rig.controller->SwitchesEnabled());
    EXPECT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
}

TEST(SwitchTest, EnablingRulesAndACallbackThatTriesToDisable) {
    BoardRig rig;
    SwitchRecorder recorder;
    EXPECT_FALSE(rig.controller->DisableSwitches());
    EXPECT_FALSE(rig.controller->EnableSwitches(true, nullptr, 0, false));
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kKeyModeReport), 0);

    bool disabledFromCallback = true;
    recorder.answer = [&](int number, int) {
        if (number == 1) {
            disabledFromCallback = rig.controller->DisableSwitches();
        }
        return 1;
    };
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    EXPECT_FALSE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    EXPECT_FALSE(disabledFromCallback);
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kKeyModeReport), 1);
    EXPECT_TRUE(rig.controller->EnableSwitches(false, nullptr, 0, false));
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kKeyModeReport), 2);
}

TEST(SwitchTest, AFailedModeWriteFailsEnabling) {
    BoardRig rig;
    SwitchRecorder recorder;
    rig.board->TimeOutWrites(1);
    EXPECT_FALSE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_FALSE(rig.controller->SwitchThreadRunning());
}

TEST(SwitchTest, ABoardPulledOutEndsItsSwitchThread) {
    BoardRig rig;
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableLedMatrix(true));
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    rig.hid.Unplug(*rig.board);
    ASSERT_TRUE(Eventually([&] { return !rig.controller->SwitchThreadRunning(); }));
    EXPECT_EQ(rig.controller->SetLed(1, true), -1);
    EXPECT_EQ(GetLastDeviceError(), kErrorDeviceNotExist);
    EXPECT_EQ(rig.controller->WriteDisplay(1, "1"), -1);
    EXPECT_FALSE(rig.controller->DisableSwitches());  // the mode report cannot be sent
    EXPECT_TRUE(rig.controller->SwitchesEnabled());
    EXPECT_EQ(recorder.Calls().size(), 66u);
}

TEST(SwitchTest, AnotherProgramCanAskForAFullReport) {
    BoardRig rig;
    SwitchRecorder recorder;
    rig.board->Press(12);
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    recorder.Clear();

    MemoryNamedObjects otherProgram(rig.kernel);
    auto refresh = otherProgram.OpenOrCreateEvent(RefreshEventName("0000082E"), false, false);
    ASSERT_TRUE(refresh);
    refresh->Set();
    auto expected = FullReport(1, {12});  // no start marker this time
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
}

TEST(SwitchTest, StoppingLeavesNoNamedObjectsBehind) {
    BoardRig rig;
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u);
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(2 * 66));
    rig.controller->Shutdown();
    EXPECT_FALSE(rig.controller->SwitchesEnabled());
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u);
}

}  // namespace
}  // namespace zrx
