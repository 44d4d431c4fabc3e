/*
 * Auto-reset wake event. A Signal before Wait is not lost, because the flag stays set until Wait
 * reads and clears it.
 */
#include "platform/common/condition_wake_event.h"

namespace zrx {

void ConditionWakeEvent::Signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    signalled_.notify_one();
}

bool ConditionWakeEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool set = signalled_.wait_for(lock, timeout, [this] { return set_; });
    set_ = false;
    return set;
}

}  // namespace zrx
