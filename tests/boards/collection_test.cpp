// The collection of a program's boards: opening and closing, board indexes and keys, finding
// boards by model, and what closing leaves behind.
#include <gtest/gtest.h>

#include <set>

#include "board_rig.h"
#include "boards/board_names.h"
#include "boards/last_error.h"
#include "boards/vantrel_controllers.h"

namespace zrx {
namespace {

using testing_support::Eventually;
using testing_support::SwitchRecorder;

// Each board added here has vendor id 0x07C0, the given product id and serial, and its EEPROM set
// from an identity preset, so the controllers later read a model from it.
struct CollectionRig {
    std::shared_ptr<VirtualBoard> Add(std::uint16_t productId, const std::string& serial,
                                      const EepromIdentity& identity) {
        auto board = hid.AddBoard({0x07C0, productId, serial, true});
        board->SetEeprom(1, MakeEeprom(identity));
        return board;
    }

    // boards is built from the fakes above it and is declared last, so they exist before it is
    // built and are still there when it is destroyed.
    VirtualHid hid;
    MemoryKernel kernel;
    MemoryNamedObjects named{kernel};
    ManualClock clock;
    MemoryShell shell;
    CVantrelControllers boards{hid, named, clock, shell};
};

TEST(CollectionTest, OpensEveryBoardUnderItsKey) {
    CollectionRig rig;
    EXPECT_FALSE(rig.boards.IsOpen());
    EXPECT_EQ(rig.boards.GetCount(), 0u);
    // A failed Open must give back the HID services it loaded, which LoadedCount checks.
    EXPECT_FALSE(rig.boards.Open()) << "no board";
    EXPECT_FALSE(rig.boards.IsOpen());
    EXPECT_EQ(rig.hid.LoadedCount(), 0) << "the services are given back";

    rig.Add(0x03E8, "0000082E", eeprom_presets::RadioPanel());
    rig.Add(0x03EA, "00000100", eeprom_presets::MultiRadioPanel());
    rig.hid.AddBoard({0x046D, 0x03E8, "00000200", true});  // another vendor
    ASSERT_TRUE(rig.boards.Open());
    EXPECT_TRUE(rig.boards.IsOpen());
    // A second Open while already open still reports true, and the count below is still 2.
    EXPECT_TRUE(rig.boards.Open()) << "already open";
    ASSERT_EQ(rig.boards.GetCount(), 2u);

    // A key is the product id as four upper-case hex digits, a hyphen and the serial, so 0x03E8
    // with 0000082E gives 03E8-0000082E. The set keeps the check independent of which index holds
    // which board.
    std::set<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        CVantrelController* controller = rig.boards.GetController(i);
        ASSERT_NE(controller, nullptr);
        keys.insert(CVantrelControllers::BoardKey(controller->GetProductId(),
                                                  controller->GetSerialNumber()));
    }
    EXPECT_EQ(keys, (std::set<std::string>{"03E8-0000082E", "03EA-00000100"}));
    EXPECT_EQ(rig.boards.GetController(2), nullptr) << "the count as index";
    // Negative indexes, whether near or far, give null as well.
    EXPECT_EQ(rig.boards.GetController(-1), nullptr);
    EXPECT_EQ(rig.boards.GetController(-7), nullptr);

    // Close empties the collection: the count is back to zero, indexes give null, and the HID
    // services are released again.
    rig.boards.Close();
    EXPECT_FALSE(rig.boards.IsOpen());
    EXPECT_EQ(rig.boards.GetCount(), 0u);
    EXPECT_EQ(rig.boards.GetController(0), nullptr);
    EXPECT_EQ(rig.hid.LoadedCount(), 0);
}

TEST(CollectionTest, FindsBoardsByModel) {
    CollectionRig rig;
    rig.Add(0x03E8, "00000003", eeprom_presets::RadioPanel());
    rig.Add(0x03E8, "00000001", eeprom_presets::RadioPanel());
    rig.Add(0x1583, "0000082E", eeprom_presets::MisprogrammedTransponder());
    rig.Add(0x03EA, "00000002", eeprom_presets::MultiRadioPanel());
    // This board has no EEPROM identity set, and it is the one FindByModel(0xFF, 0xFF) finds
    // below, so an unset identity reads as model FFFF.
    auto blank = rig.hid.AddBoard({0x1FD1, 0x03E8, "00000009", true});
    ASSERT_TRUE(rig.boards.Open());

    // Results come as a map keyed by serial, so they are listed in serial order, and each entry's
    // controller must carry the serial it is filed under.
    auto serials = [](const std::map<std::string, CVantrelController*>& found) {
        std::vector<std::string> out;
        for (const auto& entry : found) {
            EXPECT_EQ(entry.second->GetSerialNumber(), entry.first);
            out.push_back(entry.first);
        }
        return out;
    };
    EXPECT_EQ(serials(rig.boards.FindByModel(0x4C, 0x5A)),
              (std::vector<std::string>{"00000001", "00000003"}));
    EXPECT_EQ(serials(rig.boards.FindByModel(0x33, 0x05)), (std::vector<std::string>{"0000082E"}));
    EXPECT_TRUE(rig.boards.FindByModel(0x12, 0x34).empty());
    EXPECT_EQ(serials(rig.boards.FindByModel(0xFF, 0xFF)), (std::vector<std::string>{"00000009"}));
    // Model texts are four hex digits matched regardless of case, so 4c5a finds both 4C5A boards.
    // The boards of all the listed models are merged into one map.
    EXPECT_EQ(serials(rig.boards.FindByModels({"4C55", "3318", "4c5a"})),
              (std::vector<std::string>{"00000001", "00000002", "00000003"}));
    // Each of these finds nothing: one names no board's model, two are too short or too long, one
    // is not hex, and one is empty.
    EXPECT_TRUE(rig.boards.FindByModels({"4C56", "4C5", "4C5AB", "ZZ5A", ""}).empty());
    EXPECT_TRUE(rig.boards.FindByModels({}).empty());
}

TEST(CollectionTest, BoardsOfOneKeyAreAllKeptAndFreed) {
    CollectionRig rig;
    rig.Add(0x03E8, "", eeprom_presets::RadioPanel());
    rig.Add(0x03E8, "", eeprom_presets::MultiRadioPanel());  // no serial numbers: one key
    ASSERT_TRUE(rig.boards.Open());
    ASSERT_EQ(rig.boards.GetCount(), 2u);
    // A shared key must not collapse two boards into one entry: both controllers exist and are
    // distinct.
    ASSERT_NE(rig.boards.GetController(0), rig.boards.GetController(1));
    ASSERT_NE(rig.boards.GetController(1), nullptr);
    // Nor do they share an identity record: each is what its own EEPROM says.
    std::set<std::string> models;
    for (int i = 0; i < 2; ++i) {
        std::string model;
        ASSERT_TRUE(rig.boards.GetController(i)->GetModel(model));
        models.insert(model);
    }
    EXPECT_EQ(models, (std::set<std::string>{"4C5A", "3318"}));
    rig.boards.Close();
}

TEST(CollectionTest, ClosingShutsEveryBoardDownAndLeavesNothingBehind) {
    CollectionRig rig;
    auto radio = rig.Add(0x03E8, "0000082E", eeprom_presets::RadioPanel());
    auto multi = rig.Add(0x03EA, "00000100", eeprom_presets::MultiRadioPanel());
    ASSERT_TRUE(rig.boards.Open());
    SwitchRecorder recorder;
    for (int i = 0; i < 2; ++i) {
        CVantrelController* controller = rig.boards.GetController(i);
        std::string model;
        ASSERT_TRUE(controller->GetModel(model));
        // Lock reports success as 0, while most of the calls around it return bool.
        EXPECT_EQ(controller->Lock(), 0);
        ASSERT_TRUE(controller->EnableLedMatrix(true));
        ASSERT_EQ(controller->WriteDisplay(1, "8.8.8."), 0);
        ASSERT_TRUE(controller->EnableSwitches(true, recorder.Callback(), i, false));
        ASSERT_TRUE(controller->SetI2cMode(true));
    }
    // Each board reports 66 switch states as soon as switches are enabled, so two boards give 132
    // calls before any press.
    ASSERT_TRUE(recorder.WaitForCalls(2 * 66));
    // These kernel objects are what Close must release; the count is checked again after it.
    EXPECT_GT(rig.kernel.ObjectCount(), 0u);

    // A module that closes without releasing its boards first: the boards are closed before
    // the controllers shut down, so nothing more is sent to them.
    radio->ClearReceived();
    rig.boards.Close();
    EXPECT_TRUE(radio->ReceivedReports().empty());
    EXPECT_TRUE(radio->LedMatrixOn());
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u) << "claims, markers, records and events released";
    EXPECT_EQ(radio->OpenConnections(), 0);
    EXPECT_EQ(multi->OpenConnections(), 0);

    // Opened again, the boards are there as before; the record is read again.
    ASSERT_TRUE(rig.boards.Open());
    // Lock succeeding again after reopening shows the first session's claim was released by Close.
    EXPECT_EQ(rig.boards.GetController(0)->Lock(), 0);
}

TEST(CollectionTest, ATypicalModuleSessionLeavesThePanelDarkAndUnclaimed) {
    CollectionRig rig;
    auto board = rig.Add(0x03E8, "0000082E", eeprom_presets::RadioPanel());
    ASSERT_TRUE(rig.boards.Open());
    CVantrelController* controller = rig.boards.GetController(0);
    std::string model;
    EXPECT_EQ(controller->GetSerialNumber(), "0000082E");
    ASSERT_TRUE(controller->GetModel(model));
    EXPECT_EQ(model, "3305");
    EXPECT_EQ(controller->Lock(), 0);
    ASSERT_TRUE(controller->EnableLedMatrix(true));
    SwitchRecorder recorder;
    ASSERT_TRUE(controller->EnableSwitches(true, recorder.Callback(), 0, false));
    ASSERT_EQ(controller->WriteDisplay(6, "118.25"), 0);
    EXPECT_EQ(board->DisplayText(5, 5), "118.25");
    // These are the 66 initial switch reports; the press below must add exactly one more.
    ASSERT_TRUE(recorder.WaitForCalls(66));
    board->Press(30);
    ASSERT_TRUE(recorder.WaitForCalls(67));

    // This is the teardown a well-behaved module does, in the reverse order of its setup.
    // Afterwards the matrix is dark, the key matrix mode is back to 0, and no kernel object
    // remains.
    ASSERT_TRUE(controller->DisableSwitches());
    ASSERT_TRUE(controller->EnableLedMatrix(false));
    controller->Unlock();
    rig.boards.Close();
    EXPECT_FALSE(board->LedMatrixOn());
    EXPECT_EQ(board->KeyMatrixMode(), 0);
    EXPECT_EQ(rig.kernel.ObjectCount(), 0u);
}

TEST(CollectionTest, ShutdownSwitchesTheMatrixOffOnlyOnABoardStillThere) {
    testing_support::BoardRig rig;
    ASSERT_TRUE(rig.controller->EnableLedMatrix(true));
    rig.controller->Shutdown();
    EXPECT_FALSE(rig.board->LedMatrixOn());
    EXPECT_FALSE(rig.controller->IsLedMatrixEnabled());

    testing_support::BoardRig pulled;
    ASSERT_TRUE(pulled.controller->EnableLedMatrix(true));
    pulled.hid.Unplug(*pulled.board);
    // The unplug is noticed on another thread, so the test waits until the layer marks the handle
    // invalid before calling Shutdown.
    ASSERT_TRUE(Eventually([&] { return !pulled.layer.IsValid(pulled.handle); }));
    // Nothing is sent to a board that is gone: no device error comes of it.
    SetLastDeviceError(kErrorSuccess);
    pulled.controller->Shutdown();
    EXPECT_EQ(GetLastDeviceError(), kErrorSuccess);
    EXPECT_FALSE(pulled.controller->IsLedMatrixEnabled());
}

}  // namespace
}  // namespace zrx
