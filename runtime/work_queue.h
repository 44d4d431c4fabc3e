// Work handed from library threads (board changes, switch reports) to the main thread, which
// alone touches the module state and the simulator connection. Posting never blocks on
// the main thread, so a library thread cannot deadlock with it; posting signals the main
// thread's wake event, so its wait ends as soon as work arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/wake_event.h"

namespace zrx {

class WorkQueue {
  public:
    using Work = std::function<void()>;
    // Told about work that failed with an exception; the rest of the queue still runs.
    using FailureHandler = std::function<void(const char* what)>;

    // Posting signals `wake`, which may also be signalled by others (the simulator
    // connection); it must outlive the queue. Without one the queue has an event of its own.
    explicit WorkQueue(WakeEvent* wake = nullptr);
    ~WorkQueue();

    // Any thread. False when the work is empty or could not be stored (no memory).
    bool Post(Work work) noexcept;

    // Main thread: unless work is already queued, waits until the wake event is signalled or
    // `timeout` has passed; then runs every item queued by then, in the order posted.
    // Returns the number of items run.
    std::size_t WaitAndRun(std::chrono::milliseconds timeout,
                           const FailureHandler& onFailure = nullptr);
    // Main thread: runs what is queued now without waiting.
    std::size_t RunPending(const FailureHandler& onFailure = nullptr);

    std::size_t Pending() const;

  private:
    std::unique_ptr<WakeEvent> ownWake_;
    WakeEvent* wake_;
    mutable std::mutex mutex_;
    std::deque<Work> queue_;
};

}  // namespace zrx
