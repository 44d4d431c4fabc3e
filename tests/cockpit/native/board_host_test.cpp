// The POSIX HID adapter against the board host: the boards' interfaces as enumeration sees
// them, reports both ways, shared boards, removal and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cockpit/board_host.h"
#include "platform/posix/posix_device_change.h"
#include "platform/posix/posix_hid.h"
#include "tests/cockpit/native/cockpit_rig.h"

namespace zrx {
namespace {

using Report = std::vector<std::uint8_t>;

// A filter for Enumerate that passes every vendor and product pair.
auto AcceptAll = [](std::uint16_t, std::uint16_t) { return true; };

// Every write waits at most 1000 ms.
HidIoResult Write(HidConnection& connection, Report report) {
    return connection.WriteReport(report.data(), report.size(), 1000);
}

// Reads until a report with `id` comes (others are skipped); empty after 5 s.
Report ReadUntil(HidConnection& connection, std::uint8_t id) {
    // Each read waits at most 100 ms, so the 5 s deadline is rechecked often.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        unsigned char buffer[8] = {};
        HidIoResult result = connection.ReadReport(buffer, sizeof buffer, 100);
        if (result.status == HidIoStatus::Ok && buffer[0] == id) {
            return Report(buffer, buffer + result.bytes);
        }
        // Any status other than Ok or TimedOut (failed, gone, cancelled) ends the wait at once
        // with an empty report.
        if (result.status != HidIoStatus::Ok && result.status != HidIoStatus::TimedOut) {
            return {};
        }
    }
    return {};
}

class BoardHostTest : public ::testing::Test {
  protected:
    // Two boards: the radio with a radio-panel EEPROM and the transponder with product 0x03E9; the
    // adapter is made only after Start, since it needs the address the host listens on.
    void SetUp() override {
        VirtualBoardConfig radio;
        radio.serial = "0000082E";
        radioBoard = hid.AddBoard(radio, MakeEeprom(eeprom_presets::RadioPanel()));
        VirtualBoardConfig transponder;
        transponder.serial = "00000831";
        transponder.productId = 0x03E9;
        transponderBoard = hid.AddBoard(transponder);
        std::string error;
        ASSERT_TRUE(host.Start(0, &error)) << error;
        // The host's address is known once it listens.
        adapter = std::make_unique<PosixHid>(host.Address());
        adapter->Load();
    }

    // Interface `number` of the radio board, opened through `through`.
    std::unique_ptr<HidConnection> OpenRadio(PosixHid& through, int number) {
        // The path comes straight from the board, so opening does not depend on Enumerate.
        return through.Open(radioBoard->InterfacePath(number));
    }

    VirtualHid hid;
    std::shared_ptr<VirtualBoard> radioBoard;
    std::shared_ptr<VirtualBoard> transponderBoard;
    // Declared after hid, so the board collection exists when the host is built from it.
    cockpit::BoardHost host{hid};
    std::unique_ptr<PosixHid> adapter;
};

TEST_F(BoardHostTest, EnumerationShowsBothInterfacesOfEveryBoard) {
    std::vector<HidDeviceInfo> found = adapter->Enumerate(AcceptAll);
    // Two interfaces per board, the radio's first, in the order the boards were added.
    ASSERT_EQ(found.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const HidDeviceInfo& info = found[static_cast<std::size_t>(i)];
        HidDeviceInfo expected = radioBoard->Info(i);
        EXPECT_EQ(info.path, expected.path);
        EXPECT_EQ(info.vendorId, 0x1FD1);
        EXPECT_EQ(info.productId, 0x03E8);
        // Interface 0 uses 5-byte reports, interface 1 uses 8-byte reports.
        EXPECT_EQ(info.inputReportLength, i == 0 ? 5 : 8);
        EXPECT_EQ(info.outputReportLength, i == 0 ? 5 : 8);
        // Both interfaces of a board share its parent key, while different boards get different
        // keys.
        EXPECT_EQ(info.parentKey, radioBoard->ParentKey());
        EXPECT_EQ(info.serialNumber, u"0000082E");
        EXPECT_EQ(info.indexedString0, u"\u0409");
    }
    EXPECT_EQ(found[2].serialNumber, u"00000831");
    EXPECT_NE(found[2].parentKey, found[0].parentKey);

    auto onlyTransponders = [](std::uint16_t vendor, std::uint16_t product) {
        return vendor == 0x1FD1 && product == 0x03E9;
    };
    EXPECT_EQ(adapter->Enumerate(onlyTransponders).size(), 2u);
    adapter->Unload();
    // After Unload nothing is found, though the host still runs.
    EXPECT_TRUE(adapter->Enumerate(AcceptAll).empty());  // not loaded
}

TEST_F(BoardHostTest, LedRowsWrittenShowAsDigitsOnTheBoard) {
    auto connection = OpenRadio(*adapter, 1);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(Write(*connection, {0x14, 0x01, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    // "1" in column 0 is segments b and c: rows 1 and 2, bit 0 of their first byte.
    // "7" in column 9 is segments a, b, c: rows 0, 1, 2, bit 1 of their second byte.
    EXPECT_EQ(Write(*connection, {0x15, 0, 0x00, 0x02, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    // Each 0x15 report holds a row number in byte 1 and that row's column bits from byte 2; row 0
    // has only the "7", so its first column byte is 0x00.
    EXPECT_EQ(Write(*connection, {0x15, 1, 0x01, 0x02, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    HidIoResult last = Write(*connection, {0x15, 2, 0x01, 0x02, 0, 0, 0, 0});
    EXPECT_EQ(last.status, HidIoStatus::Ok);
    // A successful write reports the whole 8-byte report as written.
    EXPECT_EQ(last.bytes, 8u);
    EXPECT_EQ(radioBoard->DisplayText(0, 10), "1        7");

    // A report of the wrong length fails at the board, as at the HID driver.
    EXPECT_EQ(Write(*connection, {0x15, 0, 0}).status, HidIoStatus::Failed);
    // Only the next write times out; later writes go through again.
    radioBoard->TimeOutWrites(1);
    EXPECT_EQ(Write(*connection, {0x15, 0, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::TimedOut);

    // Pulled out, the board loses its power: plugged in again, it is dark until written;
    // a switch held down stays down.
    radioBoard->Press(5);
    hid.Unplug(*radioBoard);
    hid.Plug(*radioBoard);
    EXPECT_EQ(radioBoard->DisplayText(0, 10), std::string(10, ' '));
    EXPECT_FALSE(radioBoard->LedMatrixOn());
    EXPECT_TRUE(radioBoard->SwitchPressed(5));
}

TEST_F(BoardHostTest, PressedSwitchesArriveAsKeyMatrixReports) {
    auto connection = OpenRadio(*adapter, 1);
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(Write(*connection, {0x18, 0x01, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    // A read that times out stays pending: the report that comes later is not lost.
    unsigned char buffer[8];
    EXPECT_EQ(connection->ReadReport(buffer, sizeof buffer, 20).status, HidIoStatus::TimedOut);
    // Switches count from 1: switch n is row (n-1)/8, bit (n-1)%8, so 30 gives row 3 bit 5, which
    // is byte 4 = 0x20 of the report.
    radioBoard->Press(30);  // row 3, bit 5
    Report report = ReadUntil(*connection, 0x19);
    EXPECT_EQ(report, (Report{0x19, 0, 0, 0, 0x20, 0, 0, 0}));
    radioBoard->Release(30);
    // A release sends all rows again, now zero, so each report carries the whole matrix and not
    // just the change.
    EXPECT_EQ(ReadUntil(*connection, 0x19), (Report{0x19, 0, 0, 0, 0, 0, 0, 0}));

    radioBoard->FailReads(1, 1);
    // The failure set up by FailReads comes back as Failed rather than TimedOut.
    EXPECT_EQ(connection->ReadReport(buffer, sizeof buffer, 5000).status, HidIoStatus::Failed);
}

TEST_F(BoardHostTest, TwoProgramsShareOneBoard) {
    // A second adapter on the same host address acts as a second program.
    PosixHid other(host.Address());
    other.Load();
    auto first = OpenRadio(*adapter, 1);
    auto second = OpenRadio(other, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(radioBoard->OpenConnections(), 2);

    ASSERT_EQ(Write(*first, {0x18, 0x01, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    ASSERT_EQ(Write(*second, {0x19, 0, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    // Each board saw one report of each kind, so writes from both handles reach the same board.
    EXPECT_EQ(radioBoard->ReceivedCount(0x18), 1);
    EXPECT_EQ(radioBoard->ReceivedCount(0x19), 1);
    // The full state report that the second asked for reaches both handles.
    EXPECT_EQ(ReadUntil(*first, 0x19).size(), 8u);
    EXPECT_EQ(ReadUntil(*second, 0x19).size(), 8u);

    radioBoard->Press(1);
    EXPECT_EQ(ReadUntil(*first, 0x19), (Report{0x19, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadUntil(*second, 0x19), (Report{0x19, 0x01, 0, 0, 0, 0, 0, 0}));

    first.reset();
    // The host lets go of a handle once its program closes it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polled, because the host releases the handle after the close and not during reset; it waits
    // 5 s at most.
    while (radioBoard->OpenConnections() != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(radioBoard->OpenConnections(), 1);
    radioBoard->Press(2);
    // 0x03 is switch 1, still held, plus switch 2 (bits 0 and 1).
    EXPECT_EQ(ReadUntil(*second, 0x19), (Report{0x19, 0x03, 0, 0, 0, 0, 0, 0}));
}

TEST_F(BoardHostTest, UnpluggedBoardsAreGoneAndWatchersHearOfIt) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<bool, std::string>> changes;
    // The callback runs on another thread, so it appends under the mutex and wakes the waiting
    // test.
    auto watch = adapter->WatchChanges([&](bool arrived, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        changes.emplace_back(arrived, path);
        changed.notify_all();
    });
    ASSERT_NE(watch, nullptr);
    auto connection = OpenRadio(*adapter, 1);
    ASSERT_NE(connection, nullptr);

    hid.Unplug(*radioBoard);
    unsigned char buffer[8];
    // After the unplug, the waiting read and the next write both return Gone, and the path can no
    // longer be opened.
    EXPECT_EQ(connection->ReadReport(buffer, sizeof buffer, 5000).status, HidIoStatus::Gone);
    EXPECT_EQ(Write(*connection, {0x14, 0, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Gone);
    EXPECT_EQ(OpenRadio(*adapter, 1), nullptr);
    // Only the transponder's two interfaces are left.
    EXPECT_EQ(adapter->Enumerate(AcceptAll).size(), 2u);

    hid.Plug(*radioBoard);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return changes.size() == 4; }));
        EXPECT_EQ(changes[0], std::make_pair(false, radioBoard->InterfacePath(0)));
        EXPECT_EQ(changes[1], std::make_pair(false, radioBoard->InterfacePath(1)));
        EXPECT_EQ(changes[2], std::make_pair(true, radioBoard->InterfacePath(0)));
        EXPECT_EQ(changes[3], std::make_pair(true, radioBoard->InterfacePath(1)));
    }
    watch.reset();
    hid.Unplug(*radioBoard);  // nothing reaches a watch that has ended
    EXPECT_EQ(changes.size(), 4u);
}

// The programs' device-change source hears the host's boards come and go as the system's
// interface arrivals and removals.
TEST_F(BoardHostTest, DeviceChangeSourceReportsTheHostsBoards) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<DeviceChange, std::string>> changes;
    // A separate source connects to the host address by itself and does not go through the
    // adapter.
    PosixDeviceChanges source(host.Address());
    auto watch = source.Watch([&](DeviceChange change, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        changes.emplace_back(change, path);
        changed.notify_all();
    });
    ASSERT_NE(watch, nullptr);
    hid.Unplug(*transponderBoard);
    hid.Plug(*transponderBoard);
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return changes.size() == 4; }));
    // Removals arrive as RemoveComplete and arrivals as Arrival, interface 0 first; the last
    // change is interface 1 arriving.
    EXPECT_EQ(changes[0],
              std::make_pair(DeviceChange::RemoveComplete, transponderBoard->InterfacePath(0)));
    EXPECT_EQ(changes[3],
              std::make_pair(DeviceChange::Arrival, transponderBoard->InterfacePath(1)));
}

TEST(PosixDeviceChangesTest, WithoutAHostAWatchStartsAndEndsQuietly) {
    PosixDeviceChanges source("127.0.0.1:" + std::to_string(testing_support::UnusedPort()));
    // Nothing listens at that port, yet Watch still returns a watch, and its callback must never
    // run before the watch ends at scope exit.
    auto watch = source.Watch([](DeviceChange, const std::string&) { ADD_FAILURE(); });
    EXPECT_NE(watch, nullptr);
}

TEST_F(BoardHostTest, CancelEndsAWaitingReadAndEveryLaterCall) {
    auto connection = OpenRadio(*adapter, 1);
    ASSERT_NE(connection, nullptr);
    // Stays -1 until the reader thread stores its status.
    std::atomic<int> status{-1};
    std::thread reader([&] {
        unsigned char buffer[8];
        // A timeout of -1 means the read waits with no limit until something ends it.
        status = static_cast<int>(connection->ReadReport(buffer, sizeof buffer, -1).status);
    });
    // Gives the read time to start waiting; if Cancel came first, the read must still return
    // Cancelled, because cancellation also ends later calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connection->Cancel();
    reader.join();
    EXPECT_EQ(status, static_cast<int>(HidIoStatus::Cancelled));
    // Cancel is permanent: a write after it is refused with Cancelled as well.
    EXPECT_EQ(Write(*connection, {0x14, 0, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Cancelled);
}

TEST(PosixHidTest, NothingIsFoundWithoutAHost) {
    // An empty address, one that cannot be parsed, and a port where nothing listens all behave
    // like a missing host.
    for (const std::string& address :
         {std::string(), std::string("nonsense"),
          "127.0.0.1:" + std::to_string(testing_support::UnusedPort())}) {
        SCOPED_TRACE(address);
        PosixHid adapter(address);
        // Load succeeds with no host; the absence shows only as empty results and null handles.
        EXPECT_TRUE(adapter.Load());
        EXPECT_TRUE(adapter.Enumerate(AcceptAll).empty());
        EXPECT_EQ(adapter.Open("\\\\?\\hid#vid_1fd1&pid_03e8&mi_01#x"), nullptr);
        EXPECT_EQ(adapter.WatchChanges([](bool, const std::string&) {}), nullptr);
        adapter.Unload();
    }
}

// The board host of the real simulator process: a switch pressed at its console reaches
// the program.
TEST(BoardHostProcessTest, ASwitchPressedAtTheConsoleReachesTheProgram) {
    testing_support::CockpitProcess cockpit({"--board", "radio:0000082E"});
    ASSERT_TRUE(cockpit.Started());
    ASSERT_FALSE(cockpit.HidAddress().empty());
    PosixHid adapter(cockpit.HidAddress());
    adapter.Load();
    std::vector<HidDeviceInfo> found = adapter.Enumerate(AcceptAll);
    // One board gives two interfaces; found[1] is interface 1, the one the other tests open with
    // OpenRadio.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].serialNumber, u"0000082E");
    auto connection = adapter.Open(found[1].path);
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(Write(*connection, {0x18, 0x01, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    ASSERT_EQ(Write(*connection, {0x14, 0x01, 0, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    ASSERT_EQ(Write(*connection, {0x15, 6, 0x01, 0, 0, 0, 0, 0}).status, HidIoStatus::Ok);
    cockpit.Command("press 0000082E 30");
    EXPECT_EQ(ReadUntil(*connection, 0x19), (Report{0x19, 0, 0, 0, 0x20, 0, 0, 0}));
    cockpit.Command("show 0000082E");
    // WaitForLine gives "" on time-out, so a non-empty line means the console showed the state
    // produced by the writes above.
    EXPECT_NE(cockpit.WaitForLine("board 0000082E display \"-\" matrix on"), "");
    // The handle is closed before the simulator is told to quit.
    connection.reset();
    EXPECT_EQ(cockpit.Quit(), 0);
}

}  // namespace
}  // namespace zrx
