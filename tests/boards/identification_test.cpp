// Board identification: the identity EEPROM and its fix-ups, the model of other EEPROMs, and
// the record shared with other programs.
#include <gtest/gtest.h>

#include "board_rig.h"
#include "boards/board_names.h"

namespace zrx {
namespace {

using testing_support::BoardRig;
using Range = BoardIdentity::Range;

// Sums the reports with ids 0x01, 0x02 and 0x03 that the board has received. The tests count these
// as EEPROM traffic, so a result of 0 shows that a model came from a cache or from the shared
// record and not from the board.
int EepromTraffic(VirtualBoard& board) {
    return board.ReceivedCount(0x01) + board.ReceivedCount(0x02) + board.ReceivedCount(0x03);
}

TEST(IdentificationTest, RecordsOfKnownAndOddBoards) {
    using namespace eeprom_presets;
    // Copies a preset identity, lets the lambda change that copy and returns it. A case can then
    // alter one field without building the whole identity again.
    auto with = [](EepromIdentity id, auto change) {
        change(id);
        return id;
    };
    struct Case {
        const char* name;
        std::string serial;
        EepromImage eeprom;
        std::string model;
        std::uint32_t flags;
        // Each range is {count, start, end}, as in {9, 41, 49}: 49 - 41 + 1 = 9. An empty {} means
        // the range was not filled in.
        Range a, b, c, d;
        std::uint32_t revision;
        std::string date;
    };
    const Case cases[] = {
        {"radio panel",
         "00001111",
         MakeEeprom(RadioPanel()),
         "4C5A",
         0,
         {},
         {},
         {},
         {},
         1,
         "12/16/26"},
        {"transponder",
         "00001111",
         MakeEeprom(TransponderPanel()),
         "3305",
         0x0501,
         {24, 1, 24},
         {9, 41, 49},
         {4, 2, 5},
         {},
         2,
         "12/16/26"},
        {"mis-programmed 082E",
         "0000082E",
         MakeEeprom(with(MisprogrammedTransponder(),
                         [](auto& id) {
                             // The MisprogrammedTransponder image reads as 4C5A with only range A
                             // on serial 0000082D. On 0000082E with this date, and on 0000082F
                             // with the preset date, it is reported as a 3305 transponder with its
                             // flags, ranges and revision 2.
                             id.date = {3, 4, 11};
                         })),
         "3305",
         0x0501,
         {24, 1, 24},
         {9, 41, 49},
         {4, 2, 5},
         {},
         2,
         "03/04/11"},
        {"mis-programmed 082F",
         "0000082F",
         MakeEeprom(MisprogrammedTransponder()),
         "3305",
         0x0501,
         {24, 1, 24},
         {9, 41, 49},
         {4, 2, 5},
         {},
         2,
         "12/16/26"},
        {"4C5A on another serial",
         "0000082D",
         MakeEeprom(MisprogrammedTransponder()),
         "4C5A",
         0x1,
         {24, 1, 24},
         {},
         {},
         {},
         1,
         "12/16/26"},
        {"331A gains flags",
         "00001111",
         MakeEeprom(Model331A()),
         "331A",
         0x30000,
         {},
         {},
         {},
         {},
         1,
         "12/16/26"},
        {"early 330A",
         "00001111",
         MakeEeprom(EarlyModel330A()),
         "330A",
         0x2000,
         {},
         {},
         {},
         {2, 15, 16},
         4,
         "12/16/26"},
        {"330A of revision 5",
         "00001111",
         MakeEeprom(with(EarlyModel330A(), [](auto& id) { id.revision = 5; })),
         "330A",
         0x2000,
         {},
         {},
         {},
         {8, 1, 8},
         5,
         "12/16/26"},
        {"blank", "00001111", BlankEeprom(), "FFFF", 0, {}, {}, {}, {}, 0xFF, ""},
        {"date bytes of 100",
         "00001111",
         MakeEeprom(with(RadioPanel(),
                         [](auto& id) {
                             // When all three date bytes are 100, the date text is empty. The next
                             // case shows that one byte below 100 is enough for a date text.
                             id.date = {100, 100, 100};
                         })),
         "4C5A",
         0,
         {},
         {},
         {},
         {},
         1,
         ""},
        {"one date byte below 100",
         "00001111",
         MakeEeprom(with(RadioPanel(),
                         [](auto& id) {
                             // Each byte is printed with at least two digits: 255, 7 and 255
                             // become "255/07/255".
                             id.date = {255, 7, 255};
                         })),
         "4C5A",
         0,
         {},
         {},
         {},
         {},
         1,
         "255/07/255"},
        {"a zero model byte has no date",
         "00001111",
         MakeEeprom(with(RadioPanel(), [](auto& id) { id.modelHigh = 0; })),
         "005A",
         0,
         {},
         {},
         {},
         {},
         1,
         ""},
        {"one model byte blank",
         "00001111",
         MakeEeprom(with(RadioPanel(), [](auto& id) { id.modelLow = 0xFF; })),
         "FFFF",
         0,
         {},
         {},
         {},
         {},
         1,
         "12/16/26"},
        {"range B 1..FF runs to 256",
         "00001111",
         MakeEeprom(with(RadioPanel(),
                         [](auto& id) {
                             // In the expected flags, bit 0x1 goes with range A, 0x0100 with B,
                             // 0x0400 with C and 0x2000 with D. The transponder's 0x0501 therefore
                             // fills A, B and C.
                             id.flags = 0x0100;
                             // An end of 0xFF is read as 256, so 1..0xFF gives a count of 256 - 1
                             // + 1 = 256.
                             id.rangeB = {1, 0xFF};
                         })),
         "4C5A",
         0x0100,
         {},
         {256, 1, 256},
         {},
         {},
         1,
         "12/16/26"},
        {"range B 5..0 runs to 256",
         "00001111",
         MakeEeprom(with(RadioPanel(),
                         [](auto& id) {
                             id.flags = 0x0100;
                             // An end of 0 is also read as 256 for range B: 5..0 gives 256 - 5 + 1
                             // = 252.
                             id.rangeB = {5, 0};
                         })),
         "4C5A",
         0x0100,
         {},
         {252, 5, 256},
         {},
         {},
         1,
         "12/16/26"},
        {"ranges ending or starting at 0 are empty",
         "00001111",
         MakeEeprom(with(RadioPanel(),
                         [](auto& id) {
                             id.flags = 0x2501;
                             // The expected results differ by range. A {3, 0} keeps its start and
                             // end but has count 0. B {0, 0} is all zero. C {0, 4} counts 0..4 as
                             // 5. D {0, 9} has count 0.
                             id.rangeA = {3, 0};
                             id.rangeB = {0, 0};
                             id.rangeC = {0, 4};
                             id.rangeD = {0, 9};
                         })),
         "4C5A",
         0x2501,
         {0, 3, 0},
         {0, 0, 0},
         {5, 0, 4},
         {0, 0, 9},
         1,
         "12/16/26"},
        {"ranges whose flag is clear are not read",
         "00001111",
         MakeEeprom(with(RadioPanel(),
                         [](auto& id) {
                             // None of the range bits 0x1, 0x0100, 0x0400 or 0x2000 is set, so the
                             // range bytes written below must not show up.
                             id.flags = 0x00FE0000;
                             id.rangeA = {1, 2};
                             id.rangeD = {3, 4};
                         })),
         "4C5A",
         0x00FE0000,
         {},
         {},
         {},
         {},
         1,
         "12/16/26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new rig, so no identity, lock or record is carried over from an earlier
        // case.
        BoardRig rig({0x1FD1, 0x03E8, c.serial, true});
        rig.board->SetEeprom(1, c.eeprom);
        std::string model;
        ASSERT_TRUE(rig.controller->GetModel(model));
        EXPECT_EQ(model, c.model);
        BoardIdentity identity = rig.controller->GetIdentity();
        EXPECT_EQ(identity.ModelText(), c.model);
        EXPECT_EQ(identity.Flags(), c.flags);
        EXPECT_EQ(identity.RangeA(), c.a);
        EXPECT_EQ(identity.RangeB(), c.b);
        EXPECT_EQ(identity.RangeC(), c.c);
        EXPECT_EQ(identity.RangeD(), c.d);
        EXPECT_EQ(identity.Revision(), c.revision);
        EXPECT_EQ(identity.DateText(), c.date);
        // Identification switched I2C mode on by itself, so it must switch it off again.
        EXPECT_FALSE(rig.board->I2cModeOn()) << "I2C mode goes back off";
        // The identification lock is named by serial and must be released after each
        // identification.
        EXPECT_FALSE(rig.kernel.Exists(IdentificationLockName(c.serial)));
    }
}

TEST(IdentificationTest, TheEepromIsReadOnceAndAgainOnRequest) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    std::string model;
    ASSERT_TRUE(rig.controller->GetModel(model));
    EXPECT_EQ(model, "3318");
    // A first identification from the EEPROM causes exactly one 5 ms sleep.
    EXPECT_EQ(rig.clock.Sleeps(), (std::vector<unsigned>{5}));
    rig.board->ClearReceived();
    ASSERT_TRUE(rig.controller->GetModel(model));
    // The second call is answered from the cached identity and sends nothing to the board.
    EXPECT_EQ(EepromTraffic(*rig.board), 0);

    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::TransponderPanel()));
    // The third argument forces a new EEPROM read, so the changed image is seen.
    ASSERT_TRUE(rig.controller->GetModel(model, 1, true));
    EXPECT_EQ(model, "3305");
    EXPECT_GT(EepromTraffic(*rig.board), 0);
}

TEST(IdentificationTest, IdentificationLeavesAnI2cModeOthersSwitchedOnAlone) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::RadioPanel()));
    ASSERT_TRUE(rig.controller->SetI2cMode(true));
    std::string model;
    ASSERT_TRUE(rig.controller->GetModel(model));
    EXPECT_TRUE(rig.board->I2cModeOn());
    // Only the single 0x01 report sent by SetI2cMode was received. Identification did not switch
    // the mode on or off, because it was already on.
    EXPECT_EQ(rig.board->ReceivedCount(0x01), 1);
}

TEST(IdentificationTest, AFailedReadLeavesNoModelAndCleansUp) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    rig.board->SetI2cErrors(false, true);
    std::string model = "old";
    // On failure, the output is cleared to "" and not left as "old".
    EXPECT_FALSE(rig.controller->GetModel(model));
    EXPECT_EQ(model, "");
    EXPECT_EQ(rig.controller->GetIdentity().ModelText(), "");
    EXPECT_FALSE(rig.board->I2cModeOn());
    // A failed read must release the lock and must not publish a half-filled shared record.
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u) << "no lock, marker or record left";

    // The board answers again: identified now.
    rig.board->SetI2cErrors(false, false);
    // The failure was not cached: the next call reads the EEPROM again and succeeds.
    ASSERT_TRUE(rig.controller->GetModel(model));
    EXPECT_EQ(model, "3318");
}

TEST(IdentificationTest, OtherEepromsGiveTheirModelBytesCached) {
    BoardRig rig({0x1FD1, 0x03E8, "0000082F", true});
    std::string model;
    // Index 0 and index 9 fail as well, while nothing is loaded there.
    EXPECT_FALSE(rig.controller->GetModel(model, 2));  // no EEPROM at index 2
    EXPECT_FALSE(rig.controller->GetModel(model, 0));
    EXPECT_FALSE(rig.controller->GetModel(model, 9));

    rig.board->SetEeprom(2, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    rig.board->ClearReceived();
    ASSERT_TRUE(rig.controller->GetModel(model, 2));
    EXPECT_EQ(model, "3318");
    EXPECT_FALSE(rig.board->I2cModeOn());
    // The second report received is the request for this EEPROM's model bytes.
    EXPECT_EQ(rig.board->ReceivedReports()[1],
              (std::vector<std::uint8_t>{0x02, 0x82, 0xA2, 0x80, 0, 0, 0, 0}));
    rig.board->SetEeprom(2, MakeEeprom(eeprom_presets::RadioPanel()));
    rig.board->ClearReceived();
    ASSERT_TRUE(rig.controller->GetModel(model, 2));
    // Models of other EEPROMs are cached per index, just like the identity EEPROM.
    EXPECT_EQ(model, "3318") << "cached";
    EXPECT_EQ(EepromTraffic(*rig.board), 0);
    ASSERT_TRUE(rig.controller->GetModel(model, 2, true));
    // The 0000082F fix-up of 4C5A to 3305 also applies to other EEPROMs on a forced reread.
    EXPECT_EQ(model, "3305") << "4C5A on serial 0000082F";

    rig.board->SetEeprom(3, BlankEeprom());
    // A blank EEPROM at another index gives no model at all. At index 1, a blank EEPROM yields
    // "FFFF".
    EXPECT_FALSE(rig.controller->GetModel(model, 3));

    // An identity EEPROM that does not answer: the direct read fails as well.
    rig.board->SetI2cErrors(true, false);
    // With the identity EEPROM not answering, the direct read at index 1 fails as well.
    EXPECT_FALSE(rig.controller->GetModel(model, 1));
}

TEST(IdentificationTest, WaitsWhileAnotherProgramIdentifiesTheBoard) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    MemoryNamedObjects other(rig.kernel);
    // Another program holds the identification lock for the rig's serial 0000082E.
    auto theirs = other.OpenOrCreateMutex(IdentificationLockName("0000082E"), false, nullptr);
    int polls = 0;
    rig.clock.OnSleep([&](unsigned ms) {
        // The other program releases the lock during the third 200 ms sleep.
        if (ms == 200 && ++polls == 3) {
            theirs.reset();
        }
    });
    std::string model;
    ASSERT_TRUE(rig.controller->GetModel(model));
    EXPECT_EQ(model, "3318");
    // The controller polls the lock every 200 ms and starts its own 5 ms identification step only
    // after the lock is free.
    EXPECT_EQ(rig.clock.Sleeps(), (std::vector<unsigned>{200, 200, 200, 5}));
}

// Named objects that miss another program's lock once, as when it takes the lock between
// our look and our take.
class LookMissesOnce : public NamedObjects {
  public:
    // Forwards every call to real_ except the first MutexExists lookup of a name with the
    // "GlobalLock:" prefix, which reports false once. This imitates a lock taken just after the
    // look.
    explicit LookMissesOnce(NamedObjects& real) : real_(real) {}
    std::unique_ptr<NamedMutex> OpenOrCreateMutex(const std::string& name, bool owned,
                                                  CreateResult* result) override {
        return real_.OpenOrCreateMutex(name, owned, result);
    }
    bool MutexExists(const std::string& name) override {
        // rfind with position 0 tests for the prefix only. missed_ makes the miss happen only once
        // per object.
        if (name.rfind("GlobalLock:", 0) == 0 && !missed_) {
            missed_ = true;
            return false;
        }
        return real_.MutexExists(name);
    }
    std::unique_ptr<NamedEvent> OpenOrCreateEvent(const std::string& name, bool manualReset,
                                                  bool initialState) override {
        return real_.OpenOrCreateEvent(name, manualReset, initialState);
    }
    std::unique_ptr<NamedEvent> CreateLocalEvent(bool manualReset, bool initialState) override {
        return real_.CreateLocalEvent(manualReset, initialState);
    }
    WaitResult WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                       std::size_t* which) override {
        return real_.WaitAny(events, timeoutMs, which);
    }
    std::unique_ptr<SharedBlock> OpenOrCreateSharedBlock(const std::string& name, std::size_t size,
                                                         CreateResult* result) override {
        return real_.OpenOrCreateSharedBlock(name, size, result);
    }

  private:
    NamedObjects& real_;
    bool missed_ = false;
};

TEST(IdentificationTest, ALockTakenBetweenLookingAndTakingIsWaitedFor) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    MemoryNamedObjects other(rig.kernel);
    auto theirs = other.OpenOrCreateMutex(IdentificationLockName("0000082E"), false, nullptr);
    LookMissesOnce named(rig.named);
    // This controller runs on LookMissesOnce, so its first look for the other program's lock
    // misses.
    CVantrelController controller(rig.layer, rig.handle, named, rig.clock, rig.shell);
    int trafficWhileWaiting = -1;
    rig.clock.OnSleep([&](unsigned ms) {
        if (ms == 200 && theirs) {
            // This records the EEPROM traffic at the moment the controller waits, before the lock
            // is released.
            trafficWhileWaiting = EepromTraffic(*rig.board);
            theirs.reset();
        }
    });
    std::string model;
    ASSERT_TRUE(controller.GetModel(model));
    EXPECT_EQ(model, "3318");
    // Even after the missed look, the controller read nothing until it had the lock.
    EXPECT_EQ(trafficWhileWaiting, 0);
    // Only one 200 ms wait occurs, because the lock is released during it.
    EXPECT_EQ(rig.clock.Sleeps(), (std::vector<unsigned>{200, 5}));
    // The local controller must be shut down before the rig it borrows from goes away.
    controller.Shutdown();
}

TEST(IdentificationTest, TheRecordIsSharedWithOtherPrograms) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::TransponderPanel()));
    std::string model;
    ASSERT_TRUE(rig.controller->GetModel(model));
    const BoardIdentity mine = rig.controller->GetIdentity();

    // The block's layout is what other programs on the machine read.
    MemoryNamedObjects otherNamed(rig.kernel);
    CreateResult result = CreateResult::Failed;
    auto block =
        otherNamed.OpenOrCreateSharedBlock(IdentityBlockName(0x03E8, "0000082E"), 108, &result);
    // The first program created the block, so opening it again must find it.
    ASSERT_EQ(result, CreateResult::AlreadyExisted);
    unsigned char bytes[108] = {};
    ASSERT_TRUE(block->Read(bytes, sizeof bytes));
    // The 108-byte record holds the model text with its NUL at offset 84, the date at 89, flags at
    // 100 in little-endian order, the revision at 104 and the range A count at 12.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 84), 5), std::string("3305\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 89), 9), std::string("12/16/26\0", 9));
    EXPECT_EQ(bytes[100], 0x01);  // flags 0x0501, little-endian
    EXPECT_EQ(bytes[101], 0x05);
    EXPECT_EQ(bytes[104], 2);  // revision
    EXPECT_EQ(bytes[12], 24);  // range A count
    block.reset();

    // Another program identifies the board from the record alone.
    rig.board->ClearReceived();
    DeviceLayer otherLayer(rig.hid);
    CVantrelController other(otherLayer, otherLayer.OpenAll(), otherNamed, rig.clock, rig.shell);
    ASSERT_TRUE(other.GetModel(model));
    EXPECT_EQ(model, "3305");
    // The second program takes the whole identity from the record without touching the EEPROM.
    EXPECT_EQ(other.GetIdentity(), mine);
    EXPECT_EQ(EepromTraffic(*rig.board), 0);

    // The record lives while any program holds it.
    rig.controller->Shutdown();
    // The record is still held by the second program, so it must not go away yet.
    EXPECT_TRUE(rig.kernel.Exists(IdentityBlockName(0x03E8, "0000082E")));
    other.Shutdown();
    // After the last holder shuts down, the record is removed.
    EXPECT_FALSE(rig.kernel.Exists(IdentityBlockName(0x03E8, "0000082E")));
    otherLayer.CloseAll();
}

TEST(IdentificationTest, ARecordNotYetFilledInIsNotTaken) {
    BoardRig rig;
    rig.board->SetEeprom(1, MakeEeprom(eeprom_presets::MultiRadioPanel()));
    // Another program has made the block and not yet written it.
    MemoryNamedObjects otherNamed(rig.kernel);
    // The block exists but its contents were never written.
    auto block =
        otherNamed.OpenOrCreateSharedBlock(IdentityBlockName(0x03E8, "0000082E"), 108, nullptr);
    std::string model;
    ASSERT_TRUE(rig.controller->GetModel(model));
    EXPECT_EQ(model, "3318");
    // An unwritten record is not taken as an identity, so the EEPROM is read.
    EXPECT_GT(EepromTraffic(*rig.board), 0);
    unsigned char bytes[108] = {};
    ASSERT_TRUE(block->Read(bytes, sizeof bytes));
    // The controller writes its identity into the block it found.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 84)), "3318");
}

}  // namespace
}  // namespace zrx
