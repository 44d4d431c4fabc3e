/*
 * Sorts the HID interfaces that the transport enumerates into boards. Interfaces sharing a parent
 * key are paired: the one with 5-byte input reports goes to slot 0 and any other to slot 1, and a
 * board without exactly two interfaces is dropped. A serial number is cut to nine UTF-16 units and
 * compared with string descriptor 0 to tell a device that has none. Device paths are checked
 * separately, by parsing their VID_, PID_ and MI_ fields as hexadecimal.
 */
#include "boards/enumeration.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zrx {

namespace {

constexpr std::size_t kSerialUnits = 9;  // the 18-byte serial buffer

// Copies at most nine units and zero-fills the rest, so two texts compare equal exactly when their
// first nine units match; a 12-unit text and a 9-unit text that agree in those nine give equal
// arrays.
std::array<char16_t, kSerialUnits> FirstUnits(const std::u16string& text) {
    std::array<char16_t, kSerialUnits> units{};
    for (std::size_t i = 0; i < text.size() && i < units.size(); ++i) {
        units[i] = text[i];
    }
    return units;
}

// Only the first nine units are compared, so a serial that matches descriptor 0 in those units
// counts as absent. The text returned stops at the first zero unit, so it holds at most nine units
// and drops anything after an embedded zero.
std::u16string SerialOf(const HidDeviceInfo& info) {
    std::array<char16_t, kSerialUnits> serial = FirstUnits(info.serialNumber);
    // Devices without a serial number answer the serial request with string descriptor 0.
    if (serial == FirstUnits(info.indexedString0)) {
        return std::u16string();
    }
    std::u16string text;
    for (char16_t unit : serial) {
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

// Expects text the caller has already upper-cased. Returns what follows the first occurrence of
// key, up to the next `end` or to the string's end when no `end` follows, and empty when key is
// absent; "VID_ABCD&PID_1234#" with "PID_" and '&' gives "1234#".
std::string FieldAfter(const std::string& upper, const std::string& key, char end) {
    std::size_t start = upper.find(key);
    if (start == std::string::npos) {
        return std::string();
    }
    start += key.size();
    std::size_t stop = upper.find(end, start);
    return upper.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

}  // namespace

// The vendor and the product must both be in their lists; any pairing of the two lists is
// accepted.
bool IsAcceptedBoard(std::uint16_t vendorId, std::uint16_t productId) {
    bool vendor = vendorId == 0x1FD1 || vendorId == 0x07C0;
    bool product = productId == 0x03E8 || productId == 0x03EA || productId == 0x1583;
    return vendor && product;
}

std::vector<EnumeratedBoard> EnumerateBoards(HidTransport& hid) {
    std::vector<EnumeratedBoard> boards;
    // The same test is applied again below, so interfaces of other devices that the transport
    // returns are still skipped.
    std::vector<HidDeviceInfo> interfaces = hid.Enumerate(IsAcceptedBoard);
    for (HidDeviceInfo& info : interfaces) {
        if (!IsAcceptedBoard(info.vendorId, info.productId)) {
            continue;
        }
        auto board = std::find_if(boards.begin(), boards.end(), [&](const EnumeratedBoard& b) {
            return b.parentKey == info.parentKey;
        });
        if (board == boards.end()) {
            // New boards go to the front: the system's order, reversed.
            board = boards.insert(boards.begin(), EnumeratedBoard());
            board->parentKey = info.parentKey;
        }
        // Every interface with this parent is counted, so a board with a third interface ends with
        // a count of 3 and is dropped below; a second interface of the same kind overwrites its
        // slot.
        ++board->interfaceCount;
        int slot = info.inputReportLength == 5 ? kIoPortInterface : kSpecialModeInterface;
        if (slot == kIoPortInterface) {
            // The product id comes from the I/O-port interface only; a board whose slot 0 is never
            // filled keeps 0.
            board->productId = info.productId;
        }
        // Taken from every interface, so the serial of the last one processed is kept.
        board->serial = SerialOf(info);
        board->slotFilled[slot] = true;
        // info is moved from only after all of its fields were read above.
        board->slots[slot] = std::move(info);
    }
    // Only boards with exactly two interfaces remain, in the front-inserted order.
    boards.erase(std::remove_if(boards.begin(), boards.end(),
                                [](const EnumeratedBoard& b) { return b.interfaceCount != 2; }),
                 boards.end());
    return boards;
}

std::uint32_t ParseLeadingHex(const std::string& text) {
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) {
        i = 2;
    }
    // Kept in 64 bits so that value*16+digit cannot overflow before the clamp: at most
    // 0xFFFFFFFF*16+15 fits.
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            // Stops at the first non-hex character; text with no leading digits gives 0.
            break;
        }
        // Saturate, so that a long run of digits never wraps round to an accepted id.
        value = std::min<std::uint64_t>(value * 16 + digit, 0xFFFFFFFFu);
    }
    return static_cast<std::uint32_t>(value);
}

bool DevicePathNamesBoardInterface(const std::string& path, int interfaceNumber) {
    // An upper-case copy, so keys and hex digits match whatever their case in the path.
    std::string upper(path);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::uint32_t vendor = ParseLeadingHex(FieldAfter(upper, "VID_", '&'));
    std::uint32_t product = ParseLeadingHex(FieldAfter(upper, "PID_", '&'));
    // The MI_ field ends at '#': "...&MI_01#..." gives 1.
    std::uint32_t number = ParseLeadingHex(FieldAfter(upper, "MI_", '#'));
    // Values above 16 bits are rejected rather than truncated, so a saturated 0xFFFFFFFF never
    // masks down to an accepted id; a negative interface number never matches.
    if (vendor > 0xFFFF || product > 0xFFFF || interfaceNumber < 0) {
        return false;
    }
    return IsAcceptedBoard(static_cast<std::uint16_t>(vendor),
                           static_cast<std::uint16_t>(product)) &&
           number == static_cast<std::uint32_t>(interfaceNumber);
}

}  // namespace zrx
