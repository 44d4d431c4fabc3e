// I2C mode, EEPROM reads and the sorting of replies into queues; the board claim.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "board_rig.h"
#include "boards/board_names.h"
#include "boards/last_error.h"

namespace zrx {
namespace {

using testing_support::BoardRig;

class I2cTest : public ::testing::Test {
  protected:
    // Every test starts with model bytes 0x33, 0x18 and revision 7 in EEPROM 1; the reads below
    // find them at 0x80, 0x81 and 0x7F.
    void SetUp() override {
        EepromIdentity identity;
        identity.modelHigh = 0x33;
        identity.modelLow = 0x18;
        identity.revision = 7;
        rig.board->SetEeprom(1, MakeEeprom(identity));
    }
    // Name of the shared I2C mode marker for the rig's board, product 0x03E8 with serial 0000082E.
    std::string Marker() { return I2cMarkerName(0x03E8, "0000082E"); }

    BoardRig rig;
};

TEST_F(I2cTest, ReadsEepromBytesInI2cMode) {
    unsigned char high = 0, low = 0, revision = 0;
    // With I2C mode off, ReadEeprom fails before sending anything.
    EXPECT_FALSE(rig.controller->ReadEeprom(1, 0x80, &high, &low));  // I2C mode off
    EXPECT_TRUE(rig.board->ReceivedReports().empty());

    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    EXPECT_TRUE(rig.board->I2cModeOn());
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x80, &high, &low));
    EXPECT_EQ(high, 0x33);
    EXPECT_EQ(low, 0x18);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x7F, &revision));
    EXPECT_EQ(revision, 7);

    auto reports = rig.board->ReceivedReports();
    // Five reports in all: the mode switch, then an address write and a read request for each of
    // the two reads.
    ASSERT_EQ(reports.size(), 5u);
    // The address write carries flags 0x82, device 0xA0 and memory address 0x80. Each read request
    // carries its byte count, 2 and then 1, with device 0xA1.
    EXPECT_EQ(reports[1], (std::vector<std::uint8_t>{0x02, 0x82, 0xA0, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(reports[2], (std::vector<std::uint8_t>{0x03, 2, 0xA1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reports[4], (std::vector<std::uint8_t>{0x03, 1, 0xA1, 0, 0, 0, 0, 0}));
}

TEST_F(I2cTest, TheIdentityLiesAtItsEepromAddresses) {
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::TransponderPanel()));
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    unsigned char a = 0, b = 0, c = 0;
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x80, &a, &b));
    EXPECT_EQ(a << 8 | b, 0x3305);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x65, &a, &b));
    EXPECT_EQ(a | b << 8, 0x0501);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x90, &a, &b));
    EXPECT_EQ(a | b << 8, 0);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x69, &a, &b));
    EXPECT_EQ(a << 8 | b, 1 << 8 | 24);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x7B, &a, &b));
    EXPECT_EQ(a << 8 | b, 41 << 8 | 49);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x67, &a, &b));
    EXPECT_EQ(a << 8 | b, 2 << 8 | 5);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x7F, &a));
    EXPECT_EQ(a, 2);
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x83, &a, &b, &c));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{12, 16, 26}));

    // A blank EEPROM reads as all ones, so the model comes out as 0xFFFF.
    rig.board->SetEeprom(1, BlankEeprom());
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x80, &a, &b));
    EXPECT_EQ(a << 8 | b, 0xFFFF);
}

TEST_F(I2cTest, AnErrorInTheAddressReplySendsNoReadRequest) {
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    rig.board->ClearReceived();
    // An error in the address reply ends the read after one address write, with no read request.
    rig.board->SetI2cErrors(true, false);
    unsigned char value = 0;
    EXPECT_FALSE(rig.controller->ReadEeprom(1, 0x80, &value));
    EXPECT_EQ(rig.board->ReceivedCount(0x02), 1);
    EXPECT_EQ(rig.board->ReceivedCount(0x03), 0);

    // An error in the read reply fails the read after its request was sent.
    rig.board->SetI2cErrors(false, true);
    EXPECT_FALSE(rig.controller->ReadEeprom(1, 0x80, &value));
    EXPECT_EQ(rig.board->ReceivedCount(0x03), 1);

    rig.board->SetI2cErrors(false, false);
    // A missing EEPROM index, an index out of range, address 0x100 and a null output each fail. A
    // plain read then succeeds again.
    EXPECT_FALSE(rig.controller->ReadEeprom(2, 0x80, &value));  // no EEPROM at index 2
    EXPECT_FALSE(rig.controller->ReadEeprom(9, 0x80, &value));
    EXPECT_FALSE(rig.controller->ReadEeprom(1, 0x100, &value));
    EXPECT_FALSE(rig.controller->ReadEeprom(1, 0x80, nullptr));
    EXPECT_TRUE(rig.controller->ReadEeprom(1, 0x80, &value));
    EXPECT_EQ(value, 0x33);
}

TEST_F(I2cTest, AFailedAddressWriteSendsNothingMore) {
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    rig.board->ClearReceived();
    // The address write itself times out, so the board receives nothing and the error is
    // kErrorTimeout.
    rig.board->TimeOutWrites(1);
    unsigned char value = 0;
    EXPECT_FALSE(rig.controller->ReadEeprom(1, 0x80, &value));
    EXPECT_TRUE(rig.board->ReceivedReports().empty());
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
}

TEST_F(I2cTest, RepliesThatCameWithoutOurRequestAreNotTakenForOurs) {
    // Another program's replies reach this one too; these came before any request of ours.
    const std::vector<std::vector<std::uint8_t>> stale[] = {
        {{0x03, 0x01, 0x99}},
        {{0x02, 0x02}},
        {{0x02, 0x02}, {0x03, 0x01, 0x99}},
    };
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    for (const auto& replies : stale) {
        for (const auto& reply : replies) {
            rig.board->SendInput(1, reply);
        }
        unsigned char value = 0;
        // Each stale set is queued before the read; ReadEeprom must skip it and return the real
        // byte 0x18, not 0x99.
        ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x81, &value)) << replies.size();
        EXPECT_EQ(value, 0x18);
    }
    // Nor one that comes after the reply it duplicates.
    unsigned char reply[8] = {};
    rig.board->SendInput(1, {0x03, 0x01, 0x99});
    // A duplicate read reply with no request outstanding is not handed to I2cRead, which times out
    // and returns -1.
    EXPECT_EQ(rig.controller->I2cRead(reply), -1);
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
}

TEST_F(I2cTest, AWriteReplyCountsTheBytesAcknowledged) {
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    struct Case {
        unsigned char device;
        unsigned char flags;
        std::uint8_t acknowledged;
    };
    const Case cases[] = {
        {0xA0, 0x82, 0x02},  // device and memory address
        {0xA0, 0x81, 0x01},  // device address only
        {0xA2, 0x82, 0x80},  // no EEPROM at index 2: nothing acknowledged
    };
    for (const Case& c : cases) {
        const unsigned char request[8] = {0x02, c.flags, c.device, 0x80};
        unsigned char reply[8] = {};
        // I2cWrite sends the raw request and I2cRead takes its reply; reply byte 1 must equal the
        // acknowledged count of the case.
        ASSERT_EQ(rig.controller->I2cWrite(request), 0);
        rig.controller->I2cRead(reply);
        EXPECT_EQ(reply[0], 0x02);
        EXPECT_EQ(reply[1], c.acknowledged) << int(c.device) << " " << int(c.flags);
    }
}

TEST_F(I2cTest, TheModeMarkerIsSharedByAllPrograms) {
    // A second set of named objects over the same kernel stands in as another program.
    MemoryNamedObjects otherProgram(rig.kernel);
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    EXPECT_TRUE(otherProgram.MutexExists(Marker()));
    // Enabling again finds the mode on and sends no mode report, so the count stays 1.
    EXPECT_TRUE(rig.controller->SetI2cMode(true));  // already on: nothing sent
    EXPECT_EQ(rig.board->ReceivedCount(0x01), 1);
    ASSERT_TRUE(rig.controller->SetI2cMode(false));
    EXPECT_FALSE(otherProgram.MutexExists(Marker()));
    EXPECT_FALSE(rig.board->I2cModeOn());

    // A marker made by another program counts as on.
    CreateResult result;
    auto theirs = otherProgram.OpenOrCreateMutex(Marker(), true, &result);
    EXPECT_TRUE(rig.controller->IsI2cModeOn());
    EXPECT_TRUE(rig.controller->SetI2cMode(true));
    // The other program's marker makes IsI2cModeOn true, yet enabling here still sends a mode
    // report, raising the count to 2.
    EXPECT_EQ(rig.board->ReceivedCount(0x01), 2);
}

TEST_F(I2cTest, ShutdownGivesUpTheMarker) {
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    rig.controller->Shutdown();
    // After Shutdown the marker no longer exists anywhere in the kernel.
    EXPECT_FALSE(rig.kernel.Exists(Marker()));
}

TEST_F(I2cTest, RepliesOfOtherKindsWaitInTheirQueues) {
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    rig.board->SendInput(1, {0x19, 1, 2, 3, 4});  // key matrix, kind 4
    rig.board->SendInput(1, {0xFF, 9});           // kind 5
    rig.board->SendInput(1, {0x42, 9});           // unknown: dropped
    unsigned char value = 0;
    // ReadEeprom takes only its own reply and leaves the other kinds queued for their readers.
    ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x81, &value));
    EXPECT_EQ(value, 0x18);

    unsigned char report[8] = {};
    // Queue 4 gives back the key-matrix report whole, 8 bytes, with its payload bytes in place.
    EXPECT_EQ(rig.controller->ReadWithQueue(4, 1, report, 8), 8);
    EXPECT_EQ(report[0], 0x19);
    EXPECT_EQ(report[4], 4);
    EXPECT_EQ(rig.controller->ReadWithQueue(5, 1, report, 2), 8);
    EXPECT_EQ(report[0], 0xFF);
    // Kinds 0 and 9 are rejected with -1.
    EXPECT_EQ(rig.controller->ReadWithQueue(0, 1, report, 8), -1);
    EXPECT_EQ(rig.controller->ReadWithQueue(9, 1, report, 8), -1);
    // Nothing more of kind 4: the key-matrix reader returns on the time-out.
    rig.layer.SetReadTimeout(rig.handle, 10);
    // With a read time-out set, an empty queue returns 0 and sets kErrorTimeout.
    EXPECT_EQ(rig.controller->ReadWithQueue(4, 1, report, 8), 0);
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
}

TEST_F(I2cTest, EepromReadsAndTheSwitchThreadShareTheBoard) {
    testing_support::SwitchRecorder recorder;
    ASSERT_TRUE(rig.controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_TRUE(recorder.WaitForCalls(66));
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    for (int i = 0; i < 20; ++i) {
        if (i == 5) {
            rig.board->Press(33);  // a key change arrives between EEPROM replies
        }
        unsigned char high = 0, low = 0;
        // Every one of the twenty reads still gets its own EEPROM reply, even with the key report
        // arriving among them.
        ASSERT_TRUE(rig.controller->ReadEeprom(1, 0x80, &high, &low)) << i;
        EXPECT_EQ(high << 8 | low, 0x3318);
    }
    ASSERT_TRUE(recorder.WaitForCalls(67));
    // The press reaches the callback as call 67, key 33 with value 1, despite the EEPROM traffic.
    EXPECT_EQ(recorder.Calls().back(), (testing_support::SwitchCall{33, 1}));
    ASSERT_TRUE(rig.controller->DisableSwitches());
}

TEST(ReaderTest, ShutdownEndsAReadThatWaitsForItsKind) {
    BoardRig rig;
    rig.layer.SetReadTimeout(rig.handle, 10);
    std::atomic<bool> done{false};
    int result = 99;
    std::thread reader([&] {
        unsigned char report[8];
        result = rig.controller->ReadWithQueue(2, 1, report, sizeof report);
        done = true;
    });
    // The reader goes on through its time-outs until Shutdown stops it.
    const bool ended = testing_support::Eventually([&] {
        rig.controller->Shutdown();
        return done.load();
    });
    if (!ended) {
        rig.layer.CloseAll();  // lets the reader go so the test can end
    }
    reader.join();
    EXPECT_TRUE(ended);
    // A read ended by Shutdown returns 0.
    EXPECT_EQ(result, 0);
}

TEST(ClaimTest, OneClaimPerBoardAcrossPrograms) {
    BoardRig rig;
    EXPECT_EQ(rig.controller->Lock(), 0);
    // The same controller claiming again gets 212, which differs from the 183 another program
    // gets.
    EXPECT_EQ(rig.controller->Lock(), 212);
    // The claim is a named object built from the product in lower-case hex, the serial and
    // ":Locked".
    EXPECT_TRUE(rig.kernel.Exists("3e8-0000082E:Locked"));

    // Another program's controller of the same board.
    MemoryNamedObjects otherNamed(rig.kernel);
    DeviceLayer otherLayer(rig.hid);
    // This controller has its own layer and named objects and shares the kernel, HID, clock and
    // shell with the rig.
    CVantrelController other(otherLayer, otherLayer.OpenAll(), otherNamed, rig.clock, rig.shell);
    EXPECT_EQ(other.Lock(), 183);
    EXPECT_EQ(other.Lock(), 183);  // it kept no handle
    rig.controller->Unlock();
    // Once the rig unlocks, the other controller claims with 0, and the rig in turn gets 183.
    EXPECT_EQ(other.Lock(), 0);
    EXPECT_EQ(rig.controller->Lock(), 183);
}

}  // namespace
}  // namespace zrx
