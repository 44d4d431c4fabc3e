// The device layer over virtual boards: the open table, the input ring, reads and writes with
// their time-outs and errors, and boards that go away.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "board_rig.h"
#include "boards/device_layer.h"
#include "boards/last_error.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace {

using testing_support::Eventually;

// Builds an 8-byte interface-1 report whose bytes 1 and 2 carry n, low byte first, so a read can
// tell which report it got; for example, n = 129 gives 0x81, 0x00.
std::vector<std::uint8_t> Numbered(int n) {
    return {
        0x0C, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8), 0, 0, 0, 0,
        0};
}

TEST(DeviceLayerTest, OpensNothingWithoutBoardsAndStaysClosedWithoutServices) {
    VirtualHid hid;
    DeviceLayer layer(hid);
    // With no boards, OpenAll returns no handle, yet the layer counts as open with zero devices.
    EXPECT_EQ(layer.OpenAll(), DeviceHandle::None);
    EXPECT_TRUE(layer.IsOpen());
    EXPECT_EQ(layer.DeviceCount(), 0u);

    // With the HID services missing, the layer stays closed even though a board is present, and
    // nothing gets loaded.
    hid.SetServicesMissing(true);
    hid.AddBoard();
    EXPECT_EQ(layer.OpenAll(), DeviceHandle::None);
    EXPECT_FALSE(layer.IsOpen());
    EXPECT_EQ(hid.LoadedCount(), 0);
}

TEST(DeviceLayerTest, DeviceNumbersRunFromOneToTheCount) {
    VirtualHid hid;
    hid.AddBoard({0x1FD1, 0x03E8, "00000001", true});
    hid.AddBoard({0x1FD1, 0x03EA, "00000002", true});
    DeviceLayer layer(hid);
    DeviceHandle first = layer.OpenAll();
    ASSERT_NE(first, DeviceHandle::None);
    ASSERT_EQ(layer.DeviceCount(), 2u);
    // The handle OpenAll returns is that of device 1.
    EXPECT_EQ(layer.GetDevice(1), first);
    EXPECT_NE(layer.GetDevice(2), DeviceHandle::None);

    // Numbers are 1-based: 0 and one past the count both give None and set kErrorInvalidParameter.
    for (unsigned number : {0u, 3u}) {
        SetLastDeviceError(0);
        EXPECT_EQ(layer.GetDevice(number), DeviceHandle::None);
        EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);
    }
    std::u16string serial;
    EXPECT_TRUE(layer.GetSerialNumber(layer.GetDevice(1), &serial));
    EXPECT_EQ(serial, u"00000002");  // the board found last is device 1
    EXPECT_EQ(layer.GetProductId(layer.GetDevice(1)), 0x03EA);

    layer.CloseAll();
    EXPECT_EQ(layer.GetDevice(1), DeviceHandle::None);
    // After CloseAll an old handle answers product 0, with the invalid-parameter error.
    EXPECT_EQ(layer.GetProductId(first), 0);
    EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);
    // A handle from before a re-open names no board of the new opening.
    layer.OpenAll();
    EXPECT_FALSE(layer.IsValid(first));
}

TEST(DeviceLayerTest, OffersAtMostThirtyTwoBoards) {
    VirtualHid hid;
    // 33 boards with distinct serials are offered; the table stops at 32, so number 33 has no
    // device.
    for (int i = 0; i < 33; ++i) {
        char serial[9];
        std::snprintf(serial, sizeof serial, "%08X", i);
        hid.AddBoard({0x1FD1, 0x03E8, serial, true});
    }
    DeviceLayer layer(hid);
    ASSERT_NE(layer.OpenAll(), DeviceHandle::None);
    EXPECT_EQ(layer.DeviceCount(), 32u);
    EXPECT_EQ(layer.GetDevice(33), DeviceHandle::None);
}

TEST(DeviceLayerTest, ABoardThatCannotBeOpenedIsLeftOut) {
    VirtualHid hid;
    hid.AddBoard({0x1FD1, 0x03E8, "00000001", true});
    auto broken = hid.AddBoard({0x1FD1, 0x03E8, "00000002", true});
    // This board refuses to open. OpenAll still succeeds with the other one alone and keeps no
    // connection to the refused board.
    broken->SetOpenFails(true);
    DeviceLayer layer(hid);
    ASSERT_NE(layer.OpenAll(), DeviceHandle::None);
    ASSERT_EQ(layer.DeviceCount(), 1u);
    std::u16string serial;
    layer.GetSerialNumber(layer.GetDevice(1), &serial);
    EXPECT_EQ(serial, u"00000001");
    EXPECT_EQ(broken->OpenConnections(), 0);
}

class DeviceLayerIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board = hid.AddBoard();
        handle = layer.OpenAll();
        ASSERT_NE(handle, DeviceHandle::None);
    }
    bool WaitReceived(std::uint64_t count) {
        // Waits until the input thread has taken count reports from interface 1. The count
        // includes reports later pushed out of a full ring, as the 129 awaited below show.
        return Eventually([&] { return layer.ReportsReceived(handle, 1) >= count; });
    }
    // Starts a read without limit on a thread of its own and runs `end` once it waits; gives
    // what the read returned and its last error.
    std::pair<std::size_t, std::uint32_t> ReadEndedBy(const std::function<void()>& end) {
        std::size_t result = 99;
        std::uint32_t error = 0;
        std::thread reader([&] {
            unsigned char report[8];
            result = layer.Read(handle, 1, report, sizeof report);
            error = GetLastDeviceError();
        });
        // The end step runs only once the read is blocked, so the test covers releasing a waiting
        // reader, not a read that has not yet begun.
        EXPECT_TRUE(Eventually([&] { return layer.ReadersWaiting(handle, 1) == 1; }));
        end();
        reader.join();
        return {result, error};
    }

    VirtualHid hid;
    DeviceLayer layer{hid};
    std::shared_ptr<VirtualBoard> board;
    DeviceHandle handle = DeviceHandle::None;
};

TEST_F(DeviceLayerIoTest, TheRingKeepsTheNewest128Reports) {
    for (int n = 1; n <= 129; ++n) {
        board->SendInput(1, Numbered(n));
    }
    ASSERT_TRUE(WaitReceived(129));
    layer.SetReadTimeout(handle, 0);
    unsigned char report[8];
    // Report 1 was pushed out when the 129th arrived. With time-out 0, each read returns the
    // oldest kept report, 2 through 129 in order.
    for (int n = 2; n <= 129; ++n) {
        ASSERT_EQ(layer.Read(handle, 1, report, sizeof report), 8u) << n;
        ASSERT_EQ(report[1] | report[2] << 8, n);
    }
    SetLastDeviceError(0);
    // An empty ring with time-out 0 returns 0 and sets kErrorTimeout.
    EXPECT_EQ(layer.Read(handle, 1, report, sizeof report), 0u);
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
}

TEST_F(DeviceLayerIoTest, ReadsWholeReportsOnly) {
    board->SendInput(1, Numbered(1));
    board->SendInput(1, Numbered(2));
    board->SendInput(1, Numbered(3));
    ASSERT_TRUE(WaitReceived(3));
    layer.SetReadTimeout(handle, 0);
    unsigned char buffer[20] = {};
    // Seven bytes cannot hold an 8-byte report, so nothing is taken.
    EXPECT_EQ(layer.Read(handle, 1, buffer, 7), 0u);  // shorter than one report
    // A 20-byte buffer takes 20 / 8 = 2 whole reports, 16 bytes; the last 4 bytes stay unused.
    EXPECT_EQ(layer.Read(handle, 1, buffer, 20), 16u);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[9], 2);
    EXPECT_EQ(layer.Read(handle, 1, buffer, 20), 8u);  // the rest, then a time-out ends it
    EXPECT_EQ(buffer[1], 3);
    // There is no interface 2, so the read returns 0 with kErrorInvalidParameter.
    EXPECT_EQ(layer.Read(handle, 2, buffer, 8), 0u);
    EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);
    // Interface 0 has 5-byte reports of its own.
    board->SendInput(0, {0x00, 0xFF, 0xFE, 0xFD, 0xFC});
    layer.SetReadTimeout(handle, -1);
    // Interface 0 reads return that interface's own 5-byte report length.
    EXPECT_EQ(layer.Read(handle, 0, buffer, 8), 5u);
    EXPECT_EQ(buffer[4], 0xFC);
}

TEST_F(DeviceLayerIoTest, AWaitingReadSeesReportsAsTheyArrive) {
    std::thread sender([&] {
        // The sender waits for the read to block, so the report arrives during the wait rather
        // than before it.
        Eventually([&] { return layer.ReadersWaiting(handle, 1) == 1; });
        board->SendInput(1, Numbered(7));
    });
    unsigned char report[8];
    EXPECT_EQ(layer.Read(handle, 1, report, sizeof report), 8u);  // no time-out set
    EXPECT_EQ(report[1], 7);
    sender.join();
}

TEST_F(DeviceLayerIoTest, CloseAllReleasesAReaderWaitingWithoutLimit) {
    auto ended = ReadEndedBy([&] { layer.CloseAll(); });
    // A reader released by CloseAll returns 0 with kErrorTimeout, not an abort code.
    EXPECT_EQ(ended.first, 0u);
    EXPECT_EQ(ended.second, kErrorTimeout);
}

TEST_F(DeviceLayerIoTest, InputThreadsWaitInTheirReadUntilAReportComesOrTheLayerCloses) {
    // Each interface's input thread has exactly one read outstanding on the board.
    ASSERT_TRUE(Eventually([&] { return board->InputWaits(0) == 1 && board->InputWaits(1) == 1; }));
    // Long enough for a thread that reads in steps to look again: these do not.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(board->InputWaits(0), 1);
    EXPECT_EQ(board->InputWaits(1), 1);
    board->SendInput(1, Numbered(3));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_TRUE(Eventually([&] { return board->InputWaits(1) == 2; }));  // the next read
    layer.CloseAll();                                                    // cancels both reads
    EXPECT_EQ(board->OpenConnections(), 0);
}

TEST_F(DeviceLayerIoTest, CancelReadEndsTheWaitingReadOrElseTheNextOneOnce) {
    auto ended = ReadEndedBy([&] { layer.CancelRead(handle, 1); });
    EXPECT_EQ(ended.first, 0u);
    EXPECT_EQ(ended.second, kErrorOperationAborted);

    // A cancel with no reader waiting is kept and ends the next read, even one given a 10000
    // time-out. That read uses it up, so the read after it returns the new report.
    layer.CancelRead(handle, 1);
    unsigned char report[8];
    EXPECT_EQ(layer.Read(handle, 1, report, sizeof report, 10000), 0u);
    EXPECT_EQ(GetLastDeviceError(), kErrorOperationAborted);
    board->SendInput(1, Numbered(4));
    EXPECT_EQ(layer.Read(handle, 1, report, sizeof report), 8u);
    EXPECT_EQ(report[1], 4);
}

TEST_F(DeviceLayerIoTest, WritesWholeReportsAndFailsWithTheRightCodes) {
    // The 16 bytes are two 8-byte reports, each starting 0x14.
    const unsigned char two[16] = {0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0};
    EXPECT_EQ(layer.Write(handle, 1, two, sizeof two), 16u);
    EXPECT_EQ(board->ReceivedCount(0x14), 2);
    // Seven bytes is no whole report, so nothing is sent.
    EXPECT_EQ(layer.Write(handle, 1, two, 7), 0u);
    EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);
    // An unknown handle fails with the same invalid-parameter error.
    EXPECT_EQ(layer.Write(DeviceHandle{12345}, 1, two, 8), 0u);
    EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);

    board->TimeOutWrites(1);
    // The first report times out and the second is never sent, so the count stays 2 and the result
    // is 0, not a partial length.
    EXPECT_EQ(layer.Write(handle, 1, two, sizeof two), 0u);  // stops at the first failure
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
    EXPECT_EQ(board->ReceivedCount(0x14), 2);
    // The time-out applied to one write only; the next write goes through whole.
    EXPECT_EQ(layer.Write(handle, 1, two, 8), 8u);
}

TEST_F(DeviceLayerIoTest, AReadErrorWakesTheReaderAndTheLayerReadsOn) {
    // The next board read on interface 1 fails once. The reader waiting without a time-out is
    // woken with kErrorTimeout, and the input thread goes on reading.
    board->FailReads(1, 1);
    unsigned char report[8];
    EXPECT_EQ(layer.Read(handle, 1, report, sizeof report), 0u);  // no time-out set
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
    board->SendInput(1, Numbered(5));
    EXPECT_EQ(layer.Read(handle, 1, report, sizeof report), 8u);
    EXPECT_EQ(report[1], 5);
}

TEST_F(DeviceLayerIoTest, ABoardPulledOutIsNoLongerValid) {
    // The waiting read ends: no time-out was set.
    auto ended = ReadEndedBy([&] { hid.Unplug(*board); });
    EXPECT_EQ(ended.first, 0u);
    // Unplugging ends the wait with kErrorInvalidParameter, unlike the time-out code CloseAll
    // gives.
    EXPECT_EQ(ended.second, kErrorInvalidParameter);
    EXPECT_FALSE(layer.IsValid(handle));
    const unsigned char report[8] = {0x14, 1};
    EXPECT_EQ(layer.Write(handle, 1, report, 8), 0u);
    EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);
    EXPECT_EQ(layer.DeviceCount(), 1u);  // the table keeps it until the layer closes
}

}  // namespace
}  // namespace zrx
