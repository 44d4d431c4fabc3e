// The switch thread against the virtual board: full reports, changes, the callback's say over
// the thread, boards pulled out, and full reports asked for by another program.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "board_rig.h"
#include "boards/board_names.h"
#include "boards/last_error.h"
#include "boards/vantrel_controllers.h"

namespace zrx {
namespace {

using testing_support::BoardRig;
using testing_support::Eventually;
using testing_support::ReturnsPromptly;
using testing_support::SwitchCall;
using testing_support::SwitchRecorder;

// The calls of a full report for the given pressed switches: every switch of the banks in
// order, then the end marker.
std::vector<SwitchCall> FullReport(int banks, const std::vector<int>& pressed) {
    std::vector<SwitchCall> calls;
    // Switches are numbered from 1, with 64 per bank, so one bank gives calls 1 to 64 and two
    // banks give 1 to 128. Every switch appears whether it is pressed or not, with state 1 only if
    // its number is in pressed.
    for (int number = 1; number <= 64 * banks; ++number) {
        bool on = std::find(pressed.begin(), pressed.end(), number) != pressed.end();
        calls.push_back({number, on ? 1 : 0});
    }
    // The end marker is switch 0 with state 0. FullReport(1, {3}) thus yields 65 calls: {1,0},
    // {2,0}, {3,1}, {4,0} ... {64,0}, {0,0}.
    calls.push_back({0, 0});
    return calls;
}

// Puts the start marker {0, 1} before a full report, as the first report after enabling carries
// it. A one-bank report grows from 65 to 66 calls, which is why the tests below wait for 66.
std::vector<SwitchCall> WithStart(std::vector<SwitchCall> calls) {
    calls.insert(calls.begin(), {0, 1});
    return calls;
}

// The chip sends every report of its mode on each change, in an order that is not documented:
// the tests of change reports run with 0x19 last and with 0x19 first.
class SwitchOrderTest : public ::testing::TestWithParam<VirtualBoard::KeyReportOrder> {};

// Runs every TEST_P of SwitchOrderTest once for each order. The lambda names each instance so that
// a failure shows which order it came from.
INSTANTIATE_TEST_SUITE_P(BothOrders, SwitchOrderTest,
                         ::testing::Values(VirtualBoard::KeyReportOrder::Report19Last,
                                           VirtualBoard::KeyReportOrder::Report19First),
                         [](const ::testing::TestParamInfo<VirtualBoard::KeyReportOrder>& order) {
                             return order.param == VirtualBoard::KeyReportOrder::Report19Last
                                        ? "Report19Last"
                                        : "Report19First";
                         });

TEST_P(SwitchOrderTest, SingleBankReportsEverySwitchThenEachChange) {
    BoardRig rig;
    // Set before enabling, so the order holds for the first full report as well as for the later
    // changes.
    rig.board->SetKeyReportOrder(GetParam());
    rig.board->Press(3);
    rig.board->Press(64);
    rig.board->Press(70);  // bank 2 is not scanned in single-bank mode
    SwitchRecorder recorder;
    // 42 is the user value that every callback call must hand back, as the loop further down
    // checks.
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 42, true));
    EXPECT_EQ(rig.controller->KeyMatrixMode(), 1);  // dual bank needs product 0x03EA
    EXPECT_EQ(rig.board->KeyMatrixMode(), 1);
    // Switch 70 is left out because only switches 1 to 64 are reported, so 66 calls are expected
    // in all.
    auto expected = WithStart(FullReport(1, {3, 64}));
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));

    rig.board->Press(30);  // rows 0-3
    rig.board->Press(40);  // rows 4-7
    rig.board->Release(3);
    rig.board->Press(100);  // bank 2: nothing
    // Only the three bank-1 changes are expected, in the order they were made, although the chip
    // sends every report of its mode on each change.
    expected.push_back({30, 1});
    expected.push_back({40, 1});
    expected.push_back({3, 0});
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
    // The serial is that of BoardRig's default board, and every call must carry it.
    for (const std::string& serial : recorder.Serials()) {
        EXPECT_EQ(serial, "0000082E");
    }
    for (int value : recorder.UserValues()) {
        EXPECT_EQ(value, 42);
    }
    // Disabling writes mode 0 back to the board and marks the switches off.
    EXPECT_EQ(rig.board->KeyMatrixMode(), 0);
    EXPECT_FALSE(rig.controller->SwitchesEnabled());
}

TEST_P(SwitchOrderTest, DualBankReportsBankOneThenBankTwo) {
    // This board's product 0x03EA lets the controller choose dual-bank mode 2.
    BoardRig rig({0x1FD1, 0x03EA, "00001234", true});
    rig.board->SetKeyReportOrder(GetParam());
    rig.board->Press(1);
    rig.board->Press(65);
    rig.board->Press(128);
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, true));
    EXPECT_EQ(rig.board->KeyMatrixMode(), 2);
    // 1 + 128 + 1 = 130 calls: the start marker, both banks in order, then the end marker.
    auto expected = WithStart(FullReport(2, {1, 65, 128}));
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));

    rig.board->Release(128);  // bank 2, rows 4-7
    rig.board->Press(66);     // bank 2, rows 0-3
    rig.board->Press(60);     // bank 1, rows 4-7
    // The changes are expected in the order they were made, across both banks, whichever order the
    // chip sends its reports in.
    expected.push_back({128, 0});
    expected.push_back({66, 1});
    expected.push_back({60, 1});
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
}

TEST(SwitchTest, ACallbackReturningZeroEndsTheThread) {
    BoardRig rig;
    SwitchRecorder recorder;
    // The callback returns 0 on switch 5, which ends the thread after that call.
    recorder.answer = [](int number, int) { return number == 5 ? 0 : 1; };
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(Eventually([&] { return !rig.controller->SwitchThreadRunning(); }));
    // The switch calls stop at switch 5, yet the end marker {0,0} still follows.
    std::vector<SwitchCall> expected = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 0}};
    EXPECT_EQ(recorder.Calls(), expected);
    // The switches stay on until disabled; enabling again starts a new full report.
    EXPECT_TRUE(rig.controller->SwitchesEnabled());
    // Enabling fails while the switches are still on, even though no thread is running.
    EXPECT_FALSE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    EXPECT_TRUE(rig.controller->DisableSwitches());
    rig.board->Press(9);
    recorder.answer = [](int, int) { return 1; };
    recorder.Clear();
    // The new full report begins with the start marker again and shows switch 9 as pressed.
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    auto full = WithStart(FullReport(1, {9}));
    ASSERT_TRUE(recorder.WaitForCalls(full.size()));
    EXPECT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), full);
}

TEST(SwitchTest, EnablingRulesAndACallbackThatTriesToDisable) {
    BoardRig rig;
    SwitchRecorder recorder;
    // Nothing is enabled yet, so disabling fails.
    EXPECT_FALSE(rig.controller->DisableSwitches());
    // A null callback is refused before any mode report reaches the board, as the zero count
    // shows.
    EXPECT_FALSE(rig.controller->EnableSwitches(true, nullptr, 0, false));
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kKeyModeReport), 0);

    // Starts true, so the check below shows that the call made from the callback really returned
    // false.
    bool disabledFromCallback = true;
    recorder.answer = [&](int number, int) {
        if (number == 1) {
            disabledFromCallback = rig.controller->DisableSwitches();
        }
        return 1;
    };
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    // A second enable while the first still holds fails and sends no further mode report.
    EXPECT_FALSE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    // All 66 calls of the first full report arrive, so the disable attempted in switch 1's
    // callback stopped neither the thread nor the report.
    ASSERT_TRUE(recorder.WaitForCalls(66));
    EXPECT_FALSE(disabledFromCallback);
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kKeyModeReport), 1);
    // Enabling with false and no callback turns the switches off. That is the second mode report
    // the board receives.
    EXPECT_TRUE(rig.controller->EnableSwitches(false, nullptr, 0, false));
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kKeyModeReport), 2);
}

TEST(SwitchTest, AFailedModeWriteFailsEnabling) {
    BoardRig rig;
    SwitchRecorder recorder;
    // Makes the next write to the board time out; here that write is the mode report sent by the
    // enable.
    rig.board->TimeOutWrites(1);
    EXPECT_FALSE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    // A failed enable makes no call and leaves no thread running.
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_FALSE(rig.controller->SwitchThreadRunning());
}

TEST(SwitchTest, ABoardPulledOutEndsItsSwitchThread) {
    BoardRig rig;
    SwitchRecorder recorder;
    // The LED matrix is turned on too, so the LED and display calls after the unplug can show
    // their own failures.
    ASSERT_TRUE(rig.controller->EnableLedMatrix(true));
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    rig.hid.Unplug(*rig.board);
    ASSERT_TRUE(Eventually([&] { return !rig.controller->SwitchThreadRunning(); }));
    // With the board gone, LED and display writes return -1, and the last device error names a
    // missing device.
    EXPECT_EQ(rig.controller->SetLed(1, true), -1);
    EXPECT_EQ(GetLastDeviceError(), kErrorDeviceNotExist);
    EXPECT_EQ(rig.controller->WriteDisplay(1, "1"), -1);
    EXPECT_FALSE(rig.controller->DisableSwitches());  // the mode report cannot be sent
    // The switches stay marked enabled because the failed disable could not change the mode.
    EXPECT_TRUE(rig.controller->SwitchesEnabled());
    // No calls follow the unplug; only the 66 of the first report are recorded.
    EXPECT_EQ(recorder.Calls().size(), 66u);
}

TEST(SwitchTest, AnotherProgramCanAskForAFullReport) {
    BoardRig rig;
    SwitchRecorder recorder;
    rig.board->Press(12);
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    recorder.Clear();

    // A second set of named objects on the same kernel stands for another program, which finds the
    // event through the board's serial.
    MemoryNamedObjects otherProgram(rig.kernel);
    auto refresh = otherProgram.OpenOrCreateEvent(RefreshEventName("0000082E"), false, false);
    ASSERT_TRUE(refresh);
    // Setting the event makes the switch thread send a full report of the current state.
    refresh->Set();
    auto expected = FullReport(1, {12});  // no start marker this time
    ASSERT_TRUE(recorder.WaitForCalls(expected.size()));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(recorder.Calls(), expected);
}

// True once the switch thread sleeps in its device read.
bool SwitchThreadWaitsInItsRead(BoardRig& rig) {
    // Channel 1's reader count reaching 1 shows that the switch thread is blocked in its read.
    return Eventually([&] { return rig.layer.ReadersWaiting(rig.handle, 1) == 1; });
}

TEST(SwitchTest, AnIdleBoardWakesNoThreadAndAKeyWakesTheSwitchThread) {
    BoardRig rig;
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    ASSERT_TRUE(SwitchThreadWaitsInItsRead(rig));
    ASSERT_TRUE(Eventually([&] { return rig.kernel.WaitingNow() == 1; }));  // the watcher
    ASSERT_TRUE(Eventually([&] {  // the input thread is in the read after the last report
        return static_cast<std::uint64_t>(rig.board->InputWaits(1)) ==
               rig.layer.ReportsReceived(rig.handle, 1) + 1;
    }));
    // These are the wait counts of the switch thread, the board's input thread and the refresh
    // watcher. None of them may grow while no switch changes.
    const std::uint64_t switchWaits = rig.layer.ReadWaits(rig.handle, 1);
    const int inputWaits = rig.board->InputWaits(1);
    const std::uint64_t watcherWaits = rig.kernel.WaitCount();
    // Long enough for any thread that waits in steps to look again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(rig.layer.ReadWaits(rig.handle, 1), switchWaits) << "switch thread";
    EXPECT_EQ(rig.board->InputWaits(1), inputWaits) << "input thread";
    EXPECT_EQ(rig.kernel.WaitCount(), watcherWaits) << "refresh watcher";

    // A press must then wake the switch thread and add exactly one call.
    rig.board->Press(7);
    ASSERT_TRUE(recorder.WaitForCalls(67));
    EXPECT_EQ(recorder.Calls().back(), (SwitchCall{7, 1}));
    ASSERT_TRUE(rig.controller->DisableSwitches());
}

TEST(SwitchTest, AThreadWaitingInItsReadEndsAtOnceHoweverItIsStopped) {
    // Each way of stopping gets a fresh rig, and SCOPED_TRACE names the way in any failure.
    const char* const ways[] = {"DisableSwitches", "Shutdown", "board pulled out", "layer closed"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        BoardRig rig;
        SwitchRecorder recorder;
        ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
        ASSERT_TRUE(recorder.WaitForCalls(66));
        ASSERT_TRUE(SwitchThreadWaitsInItsRead(rig));
        const std::string name = way;
        // ReturnsPromptly fails the test if stopping blocks. Afterwards the thread must be seen to
        // end.
        ReturnsPromptly(
            [&] {
                if (name == "DisableSwitches") {
                    rig.controller->DisableSwitches();
                } else if (name == "Shutdown") {
                    rig.controller->Shutdown();
                } else if (name == "board pulled out") {
                    rig.hid.Unplug(*rig.board);
                } else {
                    rig.layer.CloseAll();
                }
            },
            way);
        EXPECT_TRUE(Eventually([&] { return !rig.controller->SwitchThreadRunning(); }));
    }
}

TEST(SwitchTest, AReaderWaitingForAReportEndsAtShutdown) {
    BoardRig rig;
    // 99 only shows whether the reader's call has returned; after Shutdown the result must be 0.
    int result = 99;
    std::thread reader([&] {
        unsigned char report[8];
        // The read blocks because no report arrives. The check below waits until it is counted as
        // a waiting reader.
        result = rig.controller->ReadWithQueue(2, 1, report, sizeof report);
    });
    ASSERT_TRUE(Eventually([&] { return rig.layer.ReadersWaiting(rig.handle, 1) == 1; }));
    ReturnsPromptly([&] { rig.controller->Shutdown(); }, "Shutdown");
    // A prompt join shows that Shutdown woke this reader as well as any switch thread.
    ReturnsPromptly([&] { reader.join(); }, "The reader");
    EXPECT_EQ(result, 0);
}

TEST(SwitchTest, StoppingLeavesNoNamedObjectsBehind) {
    BoardRig rig;
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    // Disabling gives up the named objects used by the switch thread and the refresh watcher,
    // which leaves the kernel empty.
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u);
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    // The recorder was not cleared, so the second full report brings the total to 132.
    ASSERT_TRUE(recorder.WaitForCalls(2 * 66));
    rig.controller->Shutdown();
    // Shutdown turns the switches off and also gives up every named object.
    EXPECT_FALSE(rig.controller->SwitchesEnabled());
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u);
}

TEST(SwitchTest, BankTwoReportsOutOfSequenceAreIgnoredUntilTheNextBankOneReport) {
    BoardRig rig({0x1FD1, 0x03EA, "00001234", true});
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, true));
    // Start marker, 128 switches, end marker.
    ASSERT_TRUE(recorder.WaitForCalls(1 + 128 + 1));
    recorder.Clear();
    // After a 0x18 the bank-2 reports that follow before the next 0x19 belong to no report.
    rig.board->SendInput(1, {0x18, 2});
    rig.board->SendInput(1, {0x1A, 0, 0, 0, 0});
    rig.board->SendInput(1, {0x1B, 0xFF, 0, 0, 0});
    rig.board->SendInput(1, {0x1C, 0, 0, 0, 0x80});
    rig.board->SendInput(1, {0x19, 0, 0, 0, 0});
    rig.board->Press(2);  // a whole report of the board's real state
    ASSERT_TRUE(recorder.WaitForCalls(1));
    ASSERT_TRUE(rig.controller->DisableSwitches());
    // Only the press of switch 2 appears: the bits set in the reports sent after 0x18 produced no
    // calls.
    EXPECT_EQ(recorder.Calls(), (std::vector<SwitchCall>{{2, 1}}));
}

TEST(SwitchTest, AnotherProgramsSwitchThreadEndingLeavesTheRefreshWatcherRunning) {
    BoardRig rig;
    SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    recorder.Clear();
    MemoryNamedObjects otherProgram(rig.kernel);
    auto threadEvent =
        otherProgram.OpenOrCreateEvent(SwitchThreadEventName("0000082E"), false, false);
    auto refresh = otherProgram.OpenOrCreateEvent(RefreshEventName("0000082E"), false, false);
    ASSERT_TRUE(threadEvent && refresh);
    // Each round: the other program's switch thread ends (signalling the shared event), then
    // it asks for a full report.
    for (std::size_t round = 1; round <= 3; ++round) {
        threadEvent->Set();
        refresh->Set();
        // The recorder was cleared, and each refresh gives a 65-call full report with no start
        // marker, so after round n there are 65 * n calls. Setting the other program's thread
        // event does not stop the watcher.
        ASSERT_TRUE(recorder.WaitForCalls(65 * round)) << "round " << round;
    }
    ASSERT_TRUE(rig.controller->DisableSwitches());
}

// What a callback that ends its own controller shares with the test. The callback holds it, so
// the switch thread, which runs on briefly after the test has seen the end, touches nothing
// of the test's.
struct SelfEnding {
    // Counts callback calls, so the test can wait for the first full report.
    std::atomic<int> calls{0};
    // Set by the callback once it has ended its controller.
    std::atomic<bool> done{false};
};

TEST(SwitchTest, ACallbackMayShutDownOrDestroyItsOwnController) {
    {
        BoardRig rig;
        SwitchRecorder recorder;
        // Shuts the controller down from inside the callback, on the switch thread itself, when
        // switch 9 is pressed.
        recorder.answer = [&](int number, int state) {
            if (number == 9 && state == 1) {
                rig.controller->Shutdown();
            }
            return 1;
        };
        ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
        ASSERT_TRUE(recorder.WaitForCalls(66));
        rig.board->Press(9);
        ASSERT_TRUE(Eventually([&] { return !rig.controller->SwitchThreadRunning(); }));
        EXPECT_FALSE(rig.controller->SwitchesEnabled());
        // The thread it let end is taken back by the next start.
        recorder.answer = [](int, int) { return 1; };
        ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
        // 66 calls from the first report, 1 for switch 9 pressed, then 66 from the new full
        // report, since the recorder was not cleared.
        ASSERT_TRUE(recorder.WaitForCalls(66 + 1 + 66));
        EXPECT_TRUE(rig.controller->DisableSwitches());
    }
    {
        BoardRig rig;
        auto seen = std::make_shared<SelfEnding>();
        // The callback keeps its own shared_ptr to seen, so seen outlives the test's copy; rig is
        // captured by reference.
        SwitchCallback callback = [&rig, seen](const char*, int number, int state, int) {
            ++seen->calls;
            if (number == 9 && state == 1) {
                // Destroys the controller from its own switch thread.
                rig.controller.reset();
                seen->done = true;
            }
            return 1;
        };
        ASSERT_TRUE(rig.controller->EnableSwitches(true, callback, 0, false));
        // Waits for the first full report before pressing.
        ASSERT_TRUE(Eventually([&] { return seen->calls >= 66; }));
        rig.board->Press(9);
        ASSERT_TRUE(Eventually([&] { return seen->done.load(); }));
        // Its thread's events and the refresh watcher's are given up.
        EXPECT_EQ(rig.kernel.ObjectCount(), 0u);
    }
}

TEST(SwitchTest, ACallbackMayCloseAndReopenTheCollection) {
    VirtualHid hid;
    auto board = hid.AddBoard({});
    MemoryKernel kernel;
    MemoryNamedObjects named(kernel);
    ManualClock clock;
    MemoryShell shell;
    // The collection is built here rather than through BoardRig, so the callback can close and
    // reopen it.
    CVantrelControllers boards(hid, named, clock, shell);
    ASSERT_TRUE(boards.Open());
    auto seen = std::make_shared<SelfEnding>();
    SwitchCallback callback = [&boards, seen](const char*, int number, int state, int) {
        ++seen->calls;
        if (number == 9 && state == 1) {
            // Closing from the callback ends the controller whose switch thread is making this
            // very call. Reopening must still succeed.
            boards.Close();
            seen->done = boards.Open();
        }
        return 1;
    };
    ASSERT_TRUE(boards.GetController(0)->EnableSwitches(true, callback, 0, false));
    ASSERT_TRUE(Eventually([&] { return seen->calls >= 66; }));
    board->Press(9);
    ASSERT_TRUE(Eventually([&] { return seen->done.load(); }));
    // The reopened collection gives a controller at index 0 whose switches start afresh.
    CVantrelController* again = boards.GetController(0);
    ASSERT_NE(again, nullptr);
    SwitchRecorder next;
    ASSERT_TRUE(again->EnableSwitches(true, next.Callback(), 0, false));
    ASSERT_TRUE(next.WaitForCalls(66));
    board->Press(10);
    ASSERT_TRUE(next.WaitForCalls(67));
    EXPECT_EQ(next.Calls().back(), (SwitchCall{10, 1}));
    boards.Close();
}

TEST(SwitchTest, EnablingAndStoppingFromSeveralThreadsAtOnce) {
    BoardRig rig;
    SwitchRecorder recorder;
    std::atomic<bool> go{false};
    // Roles 0 and 1 enable; roles 2 and 3 alternate between disabling and shutting down, 100 times
    // each.
    auto churn = [&](int role) {
        // Spins until all four threads exist, so that their calls overlap.
        while (!go) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 100; ++i) {
            if (role < 2) {
                rig.controller->EnableSwitches(true, recorder.Callback(), 0, false);
            } else if (i % 2 == 0) {
                rig.controller->DisableSwitches();
            } else {
                rig.controller->Shutdown();
            }
        }
    };
    std::thread a(churn, 0);
    std::thread b(churn, 1);
    std::thread c(churn, 2);
    std::thread d(churn, 3);
    go = true;
    a.join();
    b.join();
    c.join();
    d.join();
    // Whatever the interleaving, the controller is in one piece and agrees with the board.
    if (rig.controller->SwitchesEnabled()) {
        EXPECT_TRUE(rig.controller->DisableSwitches());
    }
    EXPECT_FALSE(rig.controller->SwitchThreadRunning());
    // After the churn, enabling must still set mode 1 on the board, and disabling must set it back
    // to 0.
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    EXPECT_EQ(rig.board->KeyMatrixMode(), 1);
    EXPECT_TRUE(rig.controller->DisableSwitches());
    EXPECT_EQ(rig.board->KeyMatrixMode(), 0);
}

}  // namespace
}  // namespace zrx
