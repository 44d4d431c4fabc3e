// The calling thread's last error of the controller library, with the system's codes, so
// callers see the same numbers on every platform.
#pragma once

#include <cstdint>

namespace zrx {

constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorDeviceNotExist = 55;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorOperationAborted = 995;
constexpr std::uint32_t kErrorTimeout = 1460;

std::uint32_t GetLastDeviceError();
void SetLastDeviceError(std::uint32_t code);

}  // namespace zrx
