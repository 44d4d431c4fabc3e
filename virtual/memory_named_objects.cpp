/*
 * Keeps mutexes, events and shared blocks in one MemoryKernel map keyed by name, so several
 * MemoryNamedObjects sharing a kernel see the same objects. Every open goes through Acquire, which
 * either adds a handle to an existing object of the same kind or creates a new one. Each returned
 * handle object gives its count back on destruction, and the named entry is erased when the count
 * reaches zero. Every state change and wait runs under the kernel mutex. Set wakes all waiters
 * through the kernel's one condition variable, and each waiter rechecks its own events.
 */
#include "virtual/memory_named_objects.h"

#include <chrono>
#include <cstring>

namespace zrx {

bool MemoryKernel::Exists(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.count(name) != 0;
}

std::size_t MemoryKernel::ObjectCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.size();
}

std::uint64_t MemoryKernel::WaitCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
}

int MemoryKernel::WaitingNow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

// One open handle; the last one closed removes the object from the kernel.
class MemoryHandle {
  public:
    // A handle of an object without a name (`named` false) is the object's only one.
    MemoryHandle(MemoryKernel& kernel, std::string name,
                 std::shared_ptr<MemoryKernel::Object> object, bool named = true)
        : kernel_(kernel), name_(std::move(name)), object_(std::move(object)), named_(named) {}
    ~MemoryHandle() {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        // Erasing the entry frees the name, so a later open creates a new object with new
        // settings. Unnamed events were never added to the map, so they skip the erase.
        if (--object_->handles == 0 && named_) {
            kernel_.objects_.erase(name_);
        }
    }
    MemoryHandle(const MemoryHandle&) = delete;
    MemoryHandle& operator=(const MemoryHandle&) = delete;

  protected:
    MemoryKernel& kernel_;
    std::string name_;
    std::shared_ptr<MemoryKernel::Object> object_;
    const bool named_;
};

namespace {

// Adds nothing to the handle: the name stays taken, as a mutex, for as long as this object lives.
class MemoryMutex : public NamedMutex, private MemoryHandle {
  public:
    using MemoryHandle::MemoryHandle;
};

class MemoryEvent : public NamedEvent, private MemoryHandle {
  public:
    using MemoryHandle::MemoryHandle;

    bool Set() override {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        object_->event.signalled = true;
        // notify_all wakes every waiter on the kernel, including those waiting on other events.
        // Each one rechecks its own list through the predicate and goes back to waiting if none of
        // its events is signalled.
        kernel_.changed_.notify_all();
        return true;
    }
    bool Reset() override {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        // No notify here, because no waiter can become ready when an event turns unsignalled.
        object_->event.signalled = false;
        return true;
    }
    WaitResult Wait(int timeoutMs) override {
        // The index is discarded; a single-event wait only needs the result.
        std::size_t which = 0;
        return WaitFor({this}, timeoutMs, &which);
    }

    // Caller checked that every event is a MemoryEvent of `kernel`.
    static WaitResult WaitFor(const std::vector<MemoryEvent*>& events, int timeoutMs,
                              std::size_t* which) {
        MemoryKernel& kernel = events.front()->kernel_;
        std::unique_lock<std::mutex> lock(kernel.mutex_);
        // waits_ grows once per call, so a thread polling with short timeouts adds one per poll.
        // waiting_ counts only the threads blocked right now.
        ++kernel.waits_;
        // Checks events in list order, so when several are signalled the lowest index wins and
        // only that one is consumed.
        auto ready = [&] {
            for (std::size_t i = 0; i < events.size(); ++i) {
                if (events[i]->object_->event.signalled) {
                    *which = i;
                    return true;
                }
            }
            return false;
        };
        ++kernel.waiting_;
        bool signalled = true;
        // A negative timeout waits without limit. A zero timeout checks the predicate once and
        // returns at once.
        if (timeoutMs < 0) {
            kernel.changed_.wait(lock, ready);
        } else {
            signalled = kernel.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        --kernel.waiting_;
        // wait_for returns the predicate's final value, so an event signalled right at the
        // deadline still counts as signalled.
        if (!signalled) {
            return WaitResult::TimedOut;
        }
        MemoryKernel::Event& event = events[*which]->object_->event;
        // An auto-reset event is cleared by the waiter that saw it, still under the lock. Of
        // several waiters woken by one Set, only the first to recheck gets Signalled. Manual-reset
        // events stay set for everyone.
        if (!event.manualReset) {
            event.signalled = false;
        }
        return WaitResult::Signalled;
    }

    // Events of another kernel use another mutex and condition variable, so they cannot be waited
    // on together with these.
    bool Of(const MemoryKernel& kernel) const { return &kernel_ == &kernel; }
};

class MemoryBlock : public SharedBlock, private MemoryHandle {
  public:
    using MemoryHandle::MemoryHandle;

    std::size_t Size() const override {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        return object_->block.size();
    }
    bool Read(void* out, std::size_t length) override {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        // Reads and writes always start at offset zero. A length over the block size is refused
        // whole rather than clipped, and a shorter length leaves the rest of the block untouched.
        if (length > object_->block.size()) {
            return false;
        }
        std::memcpy(out, object_->block.data(), length);
        return true;
    }
    bool Write(const void* data, std::size_t length) override {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        if (length > object_->block.size()) {
            return false;
        }
        std::memcpy(object_->block.data(), data, length);
        return true;
    }
};

}  // namespace

std::shared_ptr<MemoryKernel::Object> MemoryNamedObjects::Acquire(const std::string& name,
                                                                  MemoryKernel::Object::Kind kind,
                                                                  CreateResult* result) {
    // Caller holds the kernel lock.
    auto it = kernel_.objects_.find(name);
    if (it != kernel_.objects_.end()) {
        // The handle count of the existing object is not touched on this failure.
        if (it->second->kind != kind) {
            if (result) {
                *result = CreateResult::Failed;
            }
            return nullptr;  // a name holds one kind of object only
        }
        ++it->second->handles;
        if (result) {
            *result = CreateResult::AlreadyExisted;
        }
        return it->second;
    }
    auto object = std::make_shared<MemoryKernel::Object>();
    object->kind = kind;
    object->handles = 1;
    kernel_.objects_.emplace(name, object);
    if (result) {
        *result = CreateResult::Created;
    }
    return object;
}

std::unique_ptr<NamedMutex> MemoryNamedObjects::OpenOrCreateMutex(const std::string& name,
                                                                  bool /*initiallyOwned*/,
                                                                  CreateResult* result) {
    std::lock_guard<std::mutex> lock(kernel_.mutex_);
    auto object = Acquire(name, MemoryKernel::Object::Kind::Mutex, result);
    if (!object) {
        // The name is held by another kind of object: taken, as Windows reports it.
        if (result && kernel_.objects_.count(name) != 0) {
            *result = CreateResult::AlreadyExisted;
        }
        return nullptr;
    }
    // The handle takes over the count that Acquire added, and gives it back when destroyed.
    return std::make_unique<MemoryMutex>(kernel_, name, object);
}

bool MemoryNamedObjects::MutexExists(const std::string& name) {
    std::lock_guard<std::mutex> lock(kernel_.mutex_);
    auto it = kernel_.objects_.find(name);
    return it != kernel_.objects_.end() && it->second->kind == MemoryKernel::Object::Kind::Mutex;
}

std::unique_ptr<NamedEvent> MemoryNamedObjects::OpenOrCreateEvent(const std::string& name,
                                                                  bool manualReset,
                                                                  bool initialState) {
    std::lock_guard<std::mutex> lock(kernel_.mutex_);
    CreateResult result = CreateResult::Failed;
    auto object = Acquire(name, MemoryKernel::Object::Kind::Event, &result);
    if (!object) {
        return nullptr;
    }
    // Reset mode and initial state apply only to the creator. A later opener gets the existing
    // event's mode and current state, whatever it passes.
    if (result == CreateResult::Created) {
        object->event.manualReset = manualReset;
        object->event.signalled = initialState;
    }
    return std::make_unique<MemoryEvent>(kernel_, name, object);
}

std::unique_ptr<NamedEvent> MemoryNamedObjects::CreateLocalEvent(bool manualReset,
                                                                 bool initialState) {
    // Never entered in the map, so no other MemoryNamedObjects can open it. Passing named as false
    // keeps its destructor away from the map.
    auto object = std::make_shared<MemoryKernel::Object>();
    object->kind = MemoryKernel::Object::Kind::Event;
    object->handles = 1;
    object->event.manualReset = manualReset;
    object->event.signalled = initialState;
    return std::make_unique<MemoryEvent>(kernel_, std::string(), object, false);
}

WaitResult MemoryNamedObjects::WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                                       std::size_t* which) {
    std::vector<MemoryEvent*> own;
    for (NamedEvent* event : events) {
        // Any event from another implementation or another kernel fails the whole wait before any
        // event is checked.
        auto* memory = dynamic_cast<MemoryEvent*>(event);
        if (memory == nullptr || !memory->Of(kernel_)) {
            return WaitResult::Failed;
        }
        own.push_back(memory);
    }
    // The empty check must come before WaitFor, which reads events.front().
    if (own.empty() || own.size() > kMaxWaitEvents || which == nullptr) {
        return WaitResult::Failed;
    }
    return MemoryEvent::WaitFor(own, timeoutMs, which);
}

std::unique_ptr<SharedBlock> MemoryNamedObjects::OpenOrCreateSharedBlock(const std::string& name,
                                                                         std::size_t size,
                                                                         CreateResult* result) {
    std::lock_guard<std::mutex> lock(kernel_.mutex_);
    CreateResult created = CreateResult::Failed;
    auto object = Acquire(name, MemoryKernel::Object::Kind::Block, &created);
    if (result) {
        *result = created;
    }
    if (!object) {
        return nullptr;
    }
    if (created == CreateResult::Created) {
        // A new block starts zero-filled at the requested size. An existing block keeps its own
        // size, so a later Read or Write longer than that size fails.
        object->block.assign(size, 0);
    }
    return std::make_unique<MemoryBlock>(kernel_, name, object);
}

}  // namespace zrx
