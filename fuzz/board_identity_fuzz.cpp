// The identity block as read from a board's EEPROM and from the shared identity record: any
// bytes must give a record whose texts and ranges can be read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "boards/board_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs long enough for a stored block must read back unchanged after a write and reread;
    // shorter ones skip this and go straight to the EEPROM path.
    if (size >= zrx::BoardIdentity::kBytes) {
        const zrx::BoardIdentity stored = zrx::BoardIdentity::FromBytes(data);
        stored.ModelText();
        stored.DateText();
        stored.RangeA();
        if (!(zrx::BoardIdentity::FromBytes(stored.ToBytes().data()) == stored)) {
            __builtin_trap();
        }
    }
    zrx::EepromIdentityBytes eeprom;
    // Two model bytes, the flags word, eight 4-byte range bounds, the revision and three date
    // bytes: 42 bytes.
    constexpr std::size_t kFixed = 2 + 4 + 8 * 4 + 1 + 3;
    if (size < kFixed) {
        return 0;
    }
    std::size_t at = 0;
    auto take32 = [&](std::uint32_t* value) {
        // Copied in host byte order, with no alignment needed.
        std::memcpy(value, data + at, 4);
        at += 4;
    };
    eeprom.modelHigh = data[at++];
    eeprom.modelLow = data[at++];
    take32(&eeprom.flags);
    take32(&eeprom.rangeAFirst);
    take32(&eeprom.rangeALast);
    take32(&eeprom.rangeBFirst);
    take32(&eeprom.rangeBLast);
    take32(&eeprom.rangeCFirst);
    take32(&eeprom.rangeCLast);
    take32(&eeprom.rangeDFirst);
    take32(&eeprom.rangeDLast);
    eeprom.revision = data[at++];
    for (auto& part : eeprom.date) {
        part = data[at++];
    }
    // Whatever follows the fixed part, possibly empty, becomes the serial text.
    const std::string serial(reinterpret_cast<const char*>(data + at), size - at);
    const zrx::BoardIdentity identity = zrx::BuildIdentity(eeprom, serial);
    identity.ModelText();
    identity.DateText();
    return 0;
}
