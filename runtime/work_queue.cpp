/*
 * Posted work goes into a deque guarded by a mutex, and each post signals a wake event, either the
 * one passed in or one the queue owns. The main thread waits on that event only when nothing is
 * pending. It then swaps the whole deque out under the lock and runs the items with the lock
 * released, so work posted meanwhile waits for the next call.
 */
#include "runtime/work_queue.h"

#include <exception>
#include <utility>

#include "platform/common/condition_wake_event.h"

namespace zrx {

// ownWake_ is declared before wake_, so it is built first and wake_ can point at it when no event
// was passed in.
WorkQueue::WorkQueue(WakeEvent* wake)
    : ownWake_(wake ? nullptr : std::make_unique<ConditionWakeEvent>()),
      wake_(wake ? wake : ownWake_.get()) {}

WorkQueue::~WorkQueue() = default;

bool WorkQueue::Post(Work work) noexcept {
    if (!work) {
        return false;
    }
    try {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_->Signal();
        return true;
    } catch (...) {
        return false;
    }
}

std::size_t WorkQueue::WaitAndRun(std::chrono::milliseconds timeout,
                                  const FailureHandler& onFailure) {
    if (Pending() == 0) {
        wake_->Wait(timeout);
    }
    return RunPending(onFailure);
}

std::size_t WorkQueue::RunPending(const FailureHandler& onFailure) {
    std::deque<Work> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(queue_);
    }
    for (Work& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            if (onFailure) {
                onFailure(e.what());
            }
        } catch (...) {
            if (onFailure) {
                onFailure("unknown exception");
            }
        }
    }
    return batch.size();
}

std::size_t WorkQueue::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

}  // namespace zrx
