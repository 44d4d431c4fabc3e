// Boards shared between two real programs on this platform's named objects: the claim, the
// identity record that spares the second program the EEPROM, and the I2C mode marker. Each
// program has virtual boards of its own with the same serial number and product (or the same
// place on the bus), as two programs see one board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "board_rig.h"
#include "boards/last_error.h"
#include "boards/vantrel_controllers.h"
#include "platform/native.h"
#include "tests/platform/peer_process.h"
#include "virtual/memory_shell.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace {

// A serial number of this run only, so that runs in parallel do not meet.
std::string UniqueSerial() {
    static std::mt19937 random(static_cast<unsigned>(
        std::random_device{}() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(random()));
    return serial;
}

int EepromTraffic(const VirtualBoard& board) {
    return board.ReceivedCount(0x01) + board.ReceivedCount(0x02) + board.ReceivedCount(0x03);
}

class CrossProcessTest : public ::testing::Test {
  protected:
    // This program's board, and the same board in the peer (which opens it).
    void AddBoard(PeerProcess& peer, const std::string& preset) {
        ASSERT_TRUE(peer.Started());
        ASSERT_EQ(peer.Ask("board|" + serial + "|3EA|" + preset), "ok");
        ASSERT_EQ(peer.Ask("open"), "count 1");
    }
    CVantrelController& Mine() {
        if (!boards.IsOpen()) {
            EXPECT_TRUE(boards.Open());
        }
        return *boards.GetController(0);
    }

    const std::string serial = UniqueSerial();
    VirtualHid hid;
    std::shared_ptr<VirtualBoard> board = hid.AddBoard({0x1FD1, 0x03EA, serial, true});
    NativeNamedObjects named;
    NativeClock clock;
    MemoryShell shell;
    CVantrelControllers boards{hid, named, clock, shell};
};

TEST_F(CrossProcessTest, AClaimHeldByOneProgramIsRefusedToTheOther) {
    PeerProcess peer("boards_peer");
    AddBoard(peer, "radio");
    EXPECT_EQ(peer.Ask("lock"), "0");
    EXPECT_EQ(Mine().Lock(), 183);
    EXPECT_EQ(Mine().Lock(), 183) << "no handle kept";
    EXPECT_EQ(peer.Ask("lock"), "212");

    EXPECT_EQ(peer.Ask("unlock"), "ok");
    EXPECT_EQ(Mine().Lock(), 0);
    EXPECT_EQ(peer.Ask("lock"), "183");
    Mine().Unlock();
    EXPECT_EQ(peer.Ask("lock"), "0");

    // The claim ends with the program that held it.
    EXPECT_EQ(peer.Ask("exit"), "bye");
    EXPECT_EQ(peer.WaitForExit(), 0);
    EXPECT_EQ(Mine().Lock(), 0);
}

TEST_F(CrossProcessTest, AClaimEndsWithAKilledProgram) {
    PeerProcess peer("boards_peer");
    AddBoard(peer, "radio");
    EXPECT_EQ(peer.Ask("lock"), "0");
    EXPECT_EQ(Mine().Lock(), 183);
    peer.Kill();
    EXPECT_EQ(Mine().Lock(), 0);
    boards.Close();  // the claim goes with the controller
    PeerProcess next("boards_peer");
    AddBoard(next, "radio");
    EXPECT_EQ(next.Ask("lock"), "0");
}

TEST_F(CrossProcessTest, ABoardIdentifiedByOneProgramIsKnownToTheOtherWithoutItsEeprom) {
    // Only the peer's board has its identity EEPROM programmed: whatever this program reports
    // can only have come from the shared record.
    board->SetEeprom(1, BlankEeprom());
    PeerProcess peer("boards_peer");
    AddBoard(peer, "multi");
    EXPECT_EQ(peer.Ask("model"), "3318");
    EXPECT_NE(peer.Ask("eeprom"), "0");

    std::string model;
    ASSERT_TRUE(Mine().GetModel(model));
    EXPECT_EQ(model, "3318");
    EXPECT_EQ(Mine().GetIdentity().DateText(), "12/16/26");
    EXPECT_EQ(EepromTraffic(*board), 0);

    // The record outlives the program that made it while this one holds it, and is gone
    // once neither does: then the board's own EEPROM is read.
    EXPECT_EQ(peer.Ask("exit"), "bye");
    peer.WaitForExit();
    boards.Close();
    ASSERT_TRUE(Mine().GetModel(model));
    EXPECT_EQ(model, "FFFF");
    EXPECT_GT(EepromTraffic(*board), 0);
}

TEST_F(CrossProcessTest, TheOtherWayRound) {
    board->SetEeprom(1, MakeEeprom(eeprom_presets::TransponderPanel()));
    std::string model;
    ASSERT_TRUE(Mine().GetModel(model));
    EXPECT_EQ(model, "3305");
    PeerProcess peer("boards_peer");
    AddBoard(peer, "blank");
    EXPECT_EQ(peer.Ask("model"), "3305");
    EXPECT_EQ(peer.Ask("eeprom"), "0");
}

TEST_F(CrossProcessTest, AnI2cReplyThatNeverComesFailsTheReadAndSwitchesReportMeanwhile) {
    // The peer switches I2C mode on at its board: its marker says "on" for this board too,
    // whose own I2C mode is off, so it never answers an I2C request.
    board->SetEeprom(1, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    PeerProcess peer("boards_peer");
    AddBoard(peer, "multi");
    ASSERT_EQ(peer.Ask("i2c|1"), "ok");
    testing_support::SwitchRecorder recorder;
    ASSERT_TRUE(Mine().EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));

    std::atomic<bool> done{false};
    bool identified = true;
    std::uint32_t error = 0;
    std::thread identify([&] {
        std::string model;
        identified = Mine().GetModel(model);
        error = GetLastDeviceError();
        done = true;
    });
    board->Press(7);
    EXPECT_TRUE(recorder.WaitForCalls(67));
    EXPECT_TRUE(testing_support::Eventually([&] { return done.load(); }));
    identify.join();
    EXPECT_FALSE(identified);
    EXPECT_EQ(error, kErrorTimeout);
    EXPECT_TRUE(Mine().DisableSwitches());
    EXPECT_EQ(recorder.Calls().back(), (testing_support::SwitchCall{7, 1}));

    // Once the peer gives the mode up, this program switches it on itself and reads.
    ASSERT_EQ(peer.Ask("i2c|0"), "ok");
    std::string model;
    ASSERT_TRUE(Mine().GetModel(model));
    EXPECT_EQ(model, "3318");
}

TEST(CrossProcessNoSerialTest, BoardsWithoutASerialNumberAreToldApartByTheirPlace) {
    // Two boards without a serial number: each program sees them at the same places.
    VirtualHid hid;
    hid.AddBoard({0x1FD1, 0x1583, "", true});
    hid.AddBoard({0x1FD1, 0x1583, "", true});
    NativeNamedObjects named;
    NativeClock clock;
    MemoryShell shell;
    CVantrelControllers boards{hid, named, clock, shell};
    PeerProcess peer("boards_peer");
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.Ask("board||1583|radio"), "ok");
    ASSERT_EQ(peer.Ask("board||1583|radio"), "ok");
    ASSERT_EQ(peer.Ask("open"), "count 2");
    ASSERT_TRUE(boards.Open());
    ASSERT_EQ(boards.GetCount(), 2u);

    EXPECT_EQ(peer.Ask("lock|0"), "0");
    EXPECT_EQ(boards.GetController(0)->Lock(), 183);
    EXPECT_EQ(boards.GetController(1)->Lock(), 0) << "nobody holds the other board";
    EXPECT_EQ(peer.Ask("lock|1"), "183");
    EXPECT_NE(boards.GetController(0)->GetBoardName(), boards.GetController(1)->GetBoardName());
}

}  // namespace
}  // namespace zrx
