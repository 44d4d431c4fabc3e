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

// One open handle; the last one closed removes the object from the kernel.
class MemoryHandle {
  public:
    MemoryHandle(MemoryKernel& kernel, std::string name,
                 std::shared_ptr<MemoryKernel::Object> object)
        : kernel_(kernel), name_(std::move(name)), object_(std::move(object)) {}
    ~MemoryHandle() {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        if (--object_->handles == 0) {
            kernel_.objects_.erase(name_);
        }
    }
    MemoryHandle(const MemoryHandle&) = delete;
    MemoryHandle& operator=(const MemoryHandle&) = delete;

  protected:
    MemoryKernel& kernel_;
    std::string name_;
    std::shared_ptr<MemoryKernel::Object> object_;
};

namespace {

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
        kernel_.changed_.notify_all();
        return true;
    }
    bool Reset() override {
        std::lock_guard<std::mutex> lock(kernel_.mutex_);
        object_->event.signalled = false;
        return true;
    }
    WaitResult Wait(int timeoutMs) override {
        std::unique_lock<std::mutex> lock(kernel_.mutex_);
        auto ready = [this] { return object_->event.signalled; };
        if (timeoutMs < 0) {
            kernel_.changed_.wait(lock, ready);
        } else if (!kernel_.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return WaitResult::TimedOut;
        }
        if (!object_->event.manualReset) {
            object_->event.signalled = false;
        }
        return WaitResult::Signalled;
    }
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
    if (result == CreateResult::Created) {
        object->event.manualReset = manualReset;
        object->event.signalled = initialState;
    }
    return std::make_unique<MemoryEvent>(kernel_, name, object);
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
        object->block.assign(size, 0);
    }
    return std::make_unique<MemoryBlock>(kernel_, name, object);
}

}  // namespace zrx
