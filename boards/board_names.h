// Names of the kernel objects through which programs share boards. Other programs built on
// the same library use the same names, so they are fixed to the character.
#pragma once

#include <cstdint>
#include <string>

namespace zrx {

// Held by the process that drives the board.
std::string ClaimName(std::uint16_t productId, const std::string& serial);
// Exists while the board's I2C mode is on.
std::string I2cMarkerName(std::uint16_t productId, const std::string& serial);
// The shared copy of the board's identity record.
std::string IdentityBlockName(std::uint16_t productId, const std::string& serial);
// Held while a process reads the board's EEPROM for its identity.
std::string IdentificationLockName(const std::string& serial);
// Signalled when the board's switch thread ends.
std::string SwitchThreadEventName(const std::string& serial);
// Signalling it asks the board's switch thread for a full report.
std::string RefreshEventName(const std::string& serial);
// Signalled once the switch thread has started.
std::string SwitchStartEventName(const std::string& serial);

}  // namespace zrx
