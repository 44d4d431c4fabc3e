// Sleep and time, replaceable so tests do not wait out real delays.
#pragma once

#include <cstdint>
#include <ctime>

namespace zrx {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void SleepMs(unsigned milliseconds) = 0;
    // Local calendar time for log lines.
    virtual std::tm LocalTime() = 0;
    // Monotonic milliseconds.
    virtual std::uint64_t NowMs() = 0;
    // The calling thread's id as the system numbers it.
    virtual std::uint32_t CurrentThreadId() = 0;
};

}  // namespace zrx
