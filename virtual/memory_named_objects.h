// Named objects in memory, for tests. Several MemoryNamedObjects on one MemoryKernel act as
// several processes on one machine: an object lives while any of them holds a handle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/named_objects.h"

namespace zrx {

class MemoryKernel {
  public:
    struct Event {
        bool manualReset = false;
        bool signalled = false;
    };
    struct Object {
        enum class Kind { Mutex, Event, Block } kind;
        int handles = 0;
        Event event;
        std::vector<unsigned char> block;
    };

    // Counts of what exists now, for tests.
    bool Exists(const std::string& name) const;
    std::size_t ObjectCount() const;
    // Event waits begun so far (a thread that waits on events in steps shows here), and the
    // threads waiting on events now.
    std::uint64_t WaitCount() const;
    int WaitingNow() const;

    // The handles of this file reach these directly.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Object>> objects_;
    std::uint64_t waits_ = 0;
    int waiting_ = 0;
};

class MemoryNamedObjects : public NamedObjects {
  public:
    explicit MemoryNamedObjects(MemoryKernel& kernel) : kernel_(kernel) {}

    std::unique_ptr<NamedMutex> OpenOrCreateMutex(const std::string& name, bool initiallyOwned,
                                                  CreateResult* result) override;
    bool MutexExists(const std::string& name) override;
    std::unique_ptr<NamedEvent> OpenOrCreateEvent(const std::string& name, bool manualReset,
                                                  bool initialState) override;
    std::unique_ptr<NamedEvent> CreateLocalEvent(bool manualReset, bool initialState) override;
    WaitResult WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                       std::size_t* which) override;
    std::unique_ptr<SharedBlock> OpenOrCreateSharedBlock(const std::string& name, std::size_t size,
                                                         CreateResult* result) override;

  private:
    std::shared_ptr<MemoryKernel::Object> Acquire(const std::string& name,
                                                  MemoryKernel::Object::Kind kind,
                                                  CreateResult* result);
    MemoryKernel& kernel_;
};

}  // namespace zrx
