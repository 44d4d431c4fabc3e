// Which devices are boards, how their interfaces pair up, and the device-path test.
#include <gtest/gtest.h>

#include "boards/enumeration.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace {

TEST(DevicePathTest, NamesBoardInterfaces) {
    struct Case {
        const char* path;
        int interfaceNumber;
        bool expected;
    };
    // Matching ignores case and skips 0x or 0X prefixes. Hex parsing stops at the first non-hex
    // character, and the mi_ number must equal the interface number asked about, so the same path
    // is true for 1 and false for 0.
    const Case cases[] = {
        {"\\\\?\\hid#vid_07c0&pid_1583&mi_01#7&1a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", 1,
         true},
        {"\\\\?\\hid#vid_07c0&pid_1583&mi_01#7&1a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0,
         false},
        {"\\\\?\\HID#VID_1FD1&PID_03EA&MI_00#7&1a&0&0000#{guid}", 0, true},
        {"\\\\?\\hid#Vid_1fD1&pId_03e8&Mi_01#x", 1, true},
        {"\\\\?\\hid#vid_0x1fd1&pid_0X03e8&mi_01#x", 1, true},          // 0X prefixes are skipped
        {"\\\\?\\hid#vid_1fd1&pid_03EAZ&mi_01#x", 1, true},             // parsing stops at Z
        {"\\\\?\\hid#vid_1fd1&pid_03E9&mi_01#x", 1, false},             // not a board product
        {"\\\\?\\hid#vid_046d&pid_03e8&mi_01#x", 1, false},             // another vendor
        {"\\\\?\\hid#pid_03e8&mi_01#x", 1, false},                      // no vendor at all
        {"\\\\?\\hid#vid_100000000001fd1&pid_03e8&mi_01#x", 1, false},  // no wrap-around
        {"", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DevicePathNamesBoardInterface(c.path, c.interfaceNumber), c.expected)
            << c.path << " interface " << c.interfaceNumber;
    }
}

TEST(DevicePathTest, ParsesLeadingHexDigits) {
    EXPECT_EQ(ParseLeadingHex("03EA"), 0x03EAu);
    EXPECT_EQ(ParseLeadingHex("03EAZ"), 0x03EAu);
    EXPECT_EQ(ParseLeadingHex("0x1fd1"), 0x1FD1u);
    // A string with no leading hex digit gives 0, as does an empty one.
    EXPECT_EQ(ParseLeadingHex("G1"), 0u);
    EXPECT_EQ(ParseLeadingHex(""), 0u);
}

TEST(EnumerationTest, AcceptsEveryVendorWithEveryProduct) {
    for (std::uint16_t vendor : {0x1FD1, 0x07C0}) {
        for (std::uint16_t product : {0x03E8, 0x03EA, 0x1583}) {
            EXPECT_TRUE(IsAcceptedBoard(vendor, product));
        }
        // 0x1500 is outside the accepted products for both vendors.
        EXPECT_FALSE(IsAcceptedBoard(vendor, 0x1500));
    }
    // A vendor one off an accepted one is refused.
    EXPECT_FALSE(IsAcceptedBoard(0x07C1, 0x03E8));
}

TEST(EnumerationTest, PairsInterfacesByParentAndOffersOnlyCompleteBoards) {
    VirtualHid hid;
    auto first = hid.AddBoard({0x1FD1, 0x03E8, "0000082E", true});
    hid.AddBoard({0x046D, 0xC52B, "", true});  // another vendor's device
    auto second = hid.AddBoard({0x07C0, 0x03EA, "00001234", true});
    auto half = hid.AddBoard({0x07C0, 0x1583, "00005678", true});
    hid.SetInterfacePresent(*half, 0, false);  // being plugged in
    ASSERT_TRUE(hid.Load());

    std::vector<EnumeratedBoard> boards = EnumerateBoards(hid);
    // Of the four devices, the other vendor's device and the board missing interface 0 are left
    // out.
    ASSERT_EQ(boards.size(), 2u);
    // The last board found comes first.
    EXPECT_EQ(boards[0].serial, u"00001234");
    EXPECT_EQ(boards[0].productId, 0x03EA);
    EXPECT_EQ(boards[1].serial, u"0000082E");
    for (const EnumeratedBoard& board : boards) {
        // Each board pairs its two interfaces under one parent key: slot 0 has 5-byte input
        // reports and slot 1 has 8-byte ones.
        EXPECT_EQ(board.interfaceCount, 2);
        EXPECT_EQ(board.slots[0].inputReportLength, 5);
        EXPECT_EQ(board.slots[1].inputReportLength, 8);
        EXPECT_EQ(board.slots[0].parentKey, board.slots[1].parentKey);
    }
    EXPECT_EQ(boards[0].slots[1].path, second->InterfacePath(1));
    EXPECT_EQ(boards[1].slots[0].path, first->InterfacePath(0));

    hid.SetInterfacePresent(*half, 0, true);
    // Once its interface 0 appears, the third board is complete and is offered.
    EXPECT_EQ(EnumerateBoards(hid).size(), 3u);
    hid.Unplug(*first);
    EXPECT_EQ(EnumerateBoards(hid).size(), 2u);
    hid.Unload();
}

TEST(EnumerationTest, ADeviceThatAnswersWithStringZeroHasNoSerial) {
    VirtualHid hid;
    hid.AddBoard({0x1FD1, 0x03E8, "", true});
    ASSERT_TRUE(hid.Load());
    std::vector<EnumeratedBoard> boards = EnumerateBoards(hid);
    ASSERT_EQ(boards.size(), 1u);
    // A serial given as empty reads back as an empty string.
    EXPECT_TRUE(boards[0].serial.empty());
    hid.Unload();
}

}  // namespace
}  // namespace zrx
