/*
 * Builds the names of the named kernel objects used for each board from its product ID and serial
 * number. Format gives the shared shape "<hex product ID>-<serial><suffix>"; the serial-only names
 * are joined directly.
 */
#include "boards/board_names.h"

#include <cstdio>

namespace zrx {

namespace {

// The product ID is printed in hex by the given format and then joined as "-" + serial + suffix.
// For example, 0x1A2B gives "1a2b-<serial>:Locked" with "%x" but "1A2B-<serial>:{...}" with "%X".
// The case must match for every process to reach the same object.
std::string Format(const char* format, unsigned value, const std::string& serial,
                   const char* suffix) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer) + "-" + serial + suffix;
}

}  // namespace

std::string ClaimName(std::uint16_t productId, const std::string& serial) {
    return Format("%x", productId, serial, ":Locked");
}

std::string I2cMarkerName(std::uint16_t productId, const std::string& serial) {
    return Format("%X", productId, serial, ":{42B78B09-C529-42c0-B5C5-8D9C65ADEE24}");
}

std::string IdentityBlockName(std::uint16_t productId, const std::string& serial) {
    return Format("%X", productId, serial, ":{B0BA7E7B-3E64-4bf7-ADB8-0B6C9D528DF6}");
}

std::string IdentificationLockName(const std::string& serial) {
    return "GlobalLock:" + serial;
}

std::string SwitchThreadEventName(const std::string& serial) {
    return serial + ":Vantrel Thread - {04B7BC2B-1CCA-406a-98C3-6971DB8EEDB8}";
}

std::string RefreshEventName(const std::string& serial) {
    return serial + ":Vantrel Event - {B2B7F5A1-234B-4cbd-930C-F0465879E0C6}";
}

std::string SwitchStartEventName(const std::string& serial) {
    return "KeyMatrixReadThreadStartEvent-" + serial;
}

}  // namespace zrx
