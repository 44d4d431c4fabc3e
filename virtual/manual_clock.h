// A clock for tests: a fixed local time, sleeps that are counted (and only yield), and
// small thread ids.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace zrx {

class ManualClock : public Clock {
  public:
    ManualClock();

    void SleepMs(unsigned milliseconds) override;
    std::tm LocalTime() override;
    std::uint64_t NowMs() override;
    std::uint32_t CurrentThreadId() override;

    void SetLocalTime(const std::tm& time);
    // Every sleep asked for, in order.
    std::vector<unsigned> Sleeps() const;
    // Total milliseconds slept; NowMs() advances by each sleep.
    std::uint64_t SleptMs() const;
    // Called on every sleep (on the sleeping thread), for tests that act between polls.
    void OnSleep(std::function<void(unsigned)> hook);

  private:
    mutable std::mutex mutex_;
    std::tm local_{};
    std::vector<unsigned> sleeps_;
    std::uint64_t now_ = 0;
    std::map<std::thread::id, std::uint32_t> threadIds_;
    std::function<void(unsigned)> hook_;
};

}  // namespace zrx
