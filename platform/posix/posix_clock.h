/*
 * The Clock service for POSIX systems, backed by the standard library and Linux thread ids.
 */
#pragma once

#include "platform/clock.h"

namespace zrx {

class PosixClock : public Clock {
  public:
    void SleepMs(unsigned milliseconds) override;
    std::tm LocalTime() override;
    std::uint64_t NowMs() override;
    std::uint32_t CurrentThreadId() override;
};

}  // namespace zrx
