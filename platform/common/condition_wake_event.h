// A wake event on a condition variable, for connections that signal it from a thread of this
// process (the POSIX adapter, the stand-ins) and for the work queue that has no other event.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/wake_event.h"

namespace zrx {

class ConditionWakeEvent : public WakeEvent {
  public:
    void Signal() override;
    bool Wait(std::chrono::milliseconds timeout) override;
    // The event itself: the adapters of this process signal it through this pointer.
    void* OpenHandle() override { return static_cast<WakeEvent*>(this); }

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

}  // namespace zrx
