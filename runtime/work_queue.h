// Work handed from library threads (board changes, switch reports) to the main thread, which
// alone touches the module state and the simulator connection. Posting never blocks on
// the main thread, so a library thread cannot deadlock with it; the main thread's wait ends
// as soon as work arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zrx {

class WorkQueue {
  public:
    using Work = std::function<void()>;
    // Told about work that failed with an exception; the rest of the queue still runs.
    using FailureHandler = std::function<void(const char* what)>;

    // Any thread. False when the work is empty or could not be stored (no memory).
    bool Post(Work work) noexcept;

    // Main thread: waits until work is queued or `timeout` has passed, then runs every item
    // queued by then, in the order posted. Returns the number of items run.
    std::size_t WaitAndRun(std::chrono::milliseconds timeout,
                           const FailureHandler& onFailure = nullptr);
    // Main thread: runs what is queued now without waiting.
    std::size_t RunPending(const FailureHandler& onFailure = nullptr);

    std::size_t Pending() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Work> queue_;
};

}  // namespace zrx
