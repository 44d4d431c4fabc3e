/*
 * Implements the Clock service with the C++ standard library and Linux calls: sleeping, local
 * calendar time, a millisecond counter and the kernel's id for the calling thread.
 */
#include "platform/posix/posix_clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zrx {

void PosixClock::SleepMs(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::tm PosixClock::LocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Counts from the steady clock's epoch, so values only compare with each other and do not jump
// when the wall clock is set.
std::uint64_t PosixClock::NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint32_t PosixClock::CurrentThreadId() {
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

}  // namespace zrx
