/*
 * Keeps one error code per thread, starting at success; setting it on one thread never changes
 * another thread's.
 */
#include "boards/last_error.h"

namespace zrx {

namespace {
thread_local std::uint32_t lastError = kErrorSuccess;
}  // namespace

std::uint32_t GetLastDeviceError() {
    return lastError;
}

void SetLastDeviceError(std::uint32_t code) {
    lastError = code;
}

}  // namespace zrx
