// The main loop's wake-up: an auto-reset event that the simulator connection signals when
// messages are ready (the event handle SimConnect_Open takes) and that the work queue signals
// when a library thread hands work over, so the loop sleeps until either has something.
#pragma once

#include <chrono>

namespace zrx {

class WakeEvent {
  public:
    virtual ~WakeEvent() = default;

    // Any thread. A signal with nobody waiting is kept for the next wait; several signals
    // before a wait count as one.
    virtual void Signal() = 0;
    // Waits until signalled or until `timeout` has passed, and resets the event. True when
    // signalled.
    virtual bool Wait(std::chrono::milliseconds timeout) = 0;
    // The value to pass as SimConnect_Open's event handle.
    virtual void* OpenHandle() = 0;
};

}  // namespace zrx
