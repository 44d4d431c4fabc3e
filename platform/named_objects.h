// Named kernel objects shared between processes: mutexes and events by name.
// Windows: real kernel objects. POSIX: objects that live while any process holds them and
// vanish when the last holder ends, however it ends (also when killed).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zrx {

// A held mutex; destroying it closes the handle (and gives up ownership).
class NamedMutex {
  public:
    virtual ~NamedMutex() = default;
};

enum class WaitResult { Signalled, TimedOut, Failed };

class NamedEvent {
  public:
    virtual ~NamedEvent() = default;
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    // timeoutMs < 0 waits without limit.
    virtual WaitResult Wait(int timeoutMs) = 0;
};

// A block of memory shared by name between processes; destroying it closes the handle.
class SharedBlock {
  public:
    virtual ~SharedBlock() = default;
    virtual std::size_t Size() const = 0;
    // Copies between the block and local memory (each maps the block for the copy).
    virtual bool Read(void* out, std::size_t length) = 0;
    virtual bool Write(const void* data, std::size_t length) = 0;
};

enum class CreateResult { Created, AlreadyExisted, Failed };

class NamedObjects {
  public:
    virtual ~NamedObjects() = default;

    // Creates (or opens) the named mutex; when `initiallyOwned` and it is new, this process
    // owns it. `result` tells whether it existed before. Null on failure; a name that is
    // taken by an object this process cannot open as a mutex answers AlreadyExisted.
    virtual std::unique_ptr<NamedMutex> OpenOrCreateMutex(const std::string& name,
                                                          bool initiallyOwned,
                                                          CreateResult* result) = 0;
    // True when a mutex of that name exists (held by any process).
    virtual bool MutexExists(const std::string& name) = 0;

    // Creates or opens the named event. Null on failure.
    virtual std::unique_ptr<NamedEvent> OpenOrCreateEvent(const std::string& name, bool manualReset,
                                                          bool initialState) = 0;
    // An event without a name, for the threads of this process only (a thread's stop signal).
    // Null on failure.
    virtual std::unique_ptr<NamedEvent> CreateLocalEvent(bool manualReset, bool initialState) = 0;
    // Waits until one of `events` (at most 64, all made by this service) is signalled, and
    // takes that signal as NamedEvent::Wait does; `which` receives its index (the first one in
    // the list when several are signalled). timeoutMs < 0 waits without limit.
    virtual WaitResult WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                               std::size_t* which) = 0;
    static constexpr std::size_t kMaxWaitEvents = 64;

    // Creates or opens the named block of `size` bytes (read/write). Null on failure.
    virtual std::unique_ptr<SharedBlock> OpenOrCreateSharedBlock(const std::string& name,
                                                                 std::size_t size,
                                                                 CreateResult* result) = 0;
};

}  // namespace zrx
