/*
 * Test clock whose time moves only when code sleeps. Each SleepMs records the request, advances
 * the millisecond counter and then runs the optional hook. Local time stays fixed until a test
 * sets it, and threads get small ids in the order they first ask.
 */
#include "virtual/manual_clock.h"

namespace zrx {

ManualClock::ManualClock() {
    // 16 December 2026, 14:05:09
    local_.tm_year = 126;
    local_.tm_mon = 11;
    local_.tm_mday = 16;
    local_.tm_hour = 14;
    local_.tm_min = 5;
    local_.tm_sec = 9;
}

void ManualClock::SleepMs(unsigned milliseconds) {
    std::function<void(unsigned)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.push_back(milliseconds);
        now_ += milliseconds;
        // The hook is copied under the lock and called after the lock is released, so a hook may
        // call back into this clock (NowMs, OnSleep) without deadlocking.
        hook = hook_;
    }
    if (hook) {
        hook(milliseconds);
    }
    std::this_thread::yield();
}

std::tm ManualClock::LocalTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return local_;
}

std::uint64_t ManualClock::NowMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

std::uint32_t ManualClock::CurrentThreadId() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto id = std::this_thread::get_id();
    auto it = threadIds_.find(id);
    if (it != threadIds_.end()) {
        return it->second;
    }
    // Ids start at 0x1000 and step by 4 in first-call order: the first thread to ask gets 0x1000,
    // the third gets 0x1008.
    std::uint32_t next = 0x1000u + static_cast<std::uint32_t>(threadIds_.size()) * 4u;
    threadIds_.emplace(id, next);
    return next;
}

void ManualClock::SetLocalTime(const std::tm& time) {
    std::lock_guard<std::mutex> lock(mutex_);
    local_ = time;
}

std::vector<unsigned> ManualClock::Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

std::uint64_t ManualClock::SleptMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void ManualClock::OnSleep(std::function<void(unsigned)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

}  // namespace zrx
