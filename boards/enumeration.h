// Which HID devices are the maker's boards, and how the two interfaces of one board are found
// and paired.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace zrx {

// Slot 0 is the chip's I/O-port interface (5-byte input reports), slot 1 its special-mode
// interface, which carries all the board traffic.
constexpr int kIoPortInterface = 0;
constexpr int kSpecialModeInterface = 1;

struct EnumeratedBoard {
    std::string parentKey;
    int interfaceCount = 0;
    bool slotFilled[2] = {false, false};
    HidDeviceInfo slots[2];
    std::u16string serial;  // at most 9 units; empty when the device has none
    std::uint16_t productId = 0;
};

bool IsAcceptedBoard(std::uint16_t vendorId, std::uint16_t productId);

// Every complete board present now (both interfaces found), the last one found first.
std::vector<EnumeratedBoard> EnumerateBoards(HidTransport& hid);

// Hexadecimal digits at the start of `text` (an optional 0X skipped); stops at the first
// other character.
std::uint32_t ParseLeadingHex(const std::string& text);

// True when a device interface path names an accepted board's interface `interfaceNumber`.
bool DevicePathNamesBoardInterface(const std::string& path, int interfaceNumber);

}  // namespace zrx
