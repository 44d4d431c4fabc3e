/*
 * Wraps the Windows named kernel objects (mutexes, events and shared memory backed by the paging
 * file) behind the NamedObjects interfaces. Each factory method converts the UTF-8 name to UTF-16
 * through Wide, calls the matching Create function, and hands the handle to a small owner class
 * whose Handle member closes it when destroyed. The OpenOrCreate methods that take a CreateResult
 * set it to Failed first and then read GetLastError right after a successful create to tell a new
 * object from an existing one. WaitAny accepts only events made here, because it needs their raw
 * handles, and it shares its wait logic with the single-event Wait.
 */
#include "platform/win32/win32_named_objects.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace zrx {

namespace {

// UTF-8 to UTF-16; false for text that is not UTF-8 (or empty: an unnamed object is private).
bool Wide(const std::string& text, std::wstring* out) {
    // The upper bound keeps the length within int, which both conversion calls take, so the casts
    // below cannot wrap.
    if (text.empty() || text.size() > 0x7FFFFFFF) {
        return false;
    }
    // With a null output buffer the call only counts the UTF-16 units needed, and
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0 instead of substituting characters.
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return false;
    }
    // The explicit input length means the count includes no terminator, so the string holds
    // exactly the converted units and c_str supplies the NUL.
    out->assign(static_cast<std::size_t>(length), L'\0');
    // Succeeds only if the second pass writes the same number of units that the first pass
    // counted.
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                 static_cast<int>(text.size()), &(*out)[0], length) == length;
}

// Sole owner of one kernel handle, closed on destruction unless it is null. Every caller checks
// for null before wrapping, because these Create functions return null rather than
// INVALID_HANDLE_VALUE on failure. Copying is deleted so that the handle is closed only once.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Holds only the mutex handle, so the process keeps its reference to the named mutex for as long
// as this object lives.
class Win32Mutex : public NamedMutex {
  public:
    explicit Win32Mutex(HANDLE handle) : handle_(handle) {}

  private:
    Handle handle_;
};

class Win32Event : public NamedEvent {
  public:
    explicit Win32Event(HANDLE handle) : handle_(handle) {}
    bool Set() override { return ::SetEvent(handle_.get()) != FALSE; }
    bool Reset() override { return ::ResetEvent(handle_.get()) != FALSE; }
    // Reuses the multi-handle wait with a count of one and discards the index, which can only be
    // 0.
    WaitResult Wait(int timeoutMs) override {
        HANDLE handle = handle_.get();
        std::size_t which = 0;
        return WaitFor(&handle, 1, timeoutMs, &which);
    }
    // Exposes the raw handle so that WaitAny can gather several events into one system wait.
    HANDLE get() const { return handle_.get(); }

    // Waits until any one handle is signalled, not all of them. For example, with 3 handles a
    // return of WAIT_OBJECT_0 + 2 gives *which = 2 and Signalled, while abandoned waits and
    // WAIT_FAILED both become Failed.
    static WaitResult WaitFor(const HANDLE* handles, std::size_t count, int timeoutMs,
                              std::size_t* which) {
        // Any negative timeout waits forever, and 0 polls once.
        DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, limit);
        if (woken >= WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count) {
            *which = woken - WAIT_OBJECT_0;
            return WaitResult::Signalled;
        }
        return woken == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Failed;
    }

  private:
    Handle handle_;
};

// size_ is the size this handle requested, not necessarily the size of the mapping itself. Read
// and Write always copy from the first byte of the block.
class Win32Block : public SharedBlock {
  public:
    Win32Block(HANDLE handle, std::size_t size) : handle_(handle), size_(size) {}
    std::size_t Size() const override { return size_; }
    bool Read(void* out, std::size_t length) override {
        return Copy(length, [&](void* view) { std::memcpy(out, view, length); });
    }
    bool Write(const void* data, std::size_t length) override {
        return Copy(length, [&](void* view) { std::memcpy(view, data, length); });
    }

  private:
    // Maps the first `length` bytes for one copy. A block made earlier by another process may
    // be smaller than this handle asked for: mapping beyond it fails, and so does the copy.
    template <typename Body>
    bool Copy(std::size_t length, Body body) {
        // Requests beyond the recorded size fail before any mapping is made; for example, a block
        // of 256 bytes rejects a Read of 300.
        if (length > size_) {
            return false;
        }
        // There is nothing to copy, so no view is mapped.
        if (length == 0) {
            return true;
        }
        // Every copy maps a fresh view at offset 0 and unmaps it afterwards, so no view stays open
        // between calls.
        void* view = ::MapViewOfFile(handle_.get(), FILE_MAP_ALL_ACCESS, 0, 0, length);
        if (view == nullptr) {
            return false;
        }
        body(view);
        ::UnmapViewOfFile(view);
        return true;
    }

    Handle handle_;
    std::size_t size_;
};

// A null result pointer is allowed, and the callers then simply get no report.
void SetResult(CreateResult* result, CreateResult value) {
    if (result) {
        *result = value;
    }
}

}  // namespace

std::unique_ptr<NamedMutex> Win32NamedObjects::OpenOrCreateMutex(const std::string& name,
                                                                 bool initiallyOwned,
                                                                 CreateResult* result) {
    // Starts at Failed so that every early return reports a failure without setting the result
    // again.
    SetResult(result, CreateResult::Failed);
    std::wstring wide;
    if (!Wide(name, &wide)) {
        return nullptr;
    }
    HANDLE handle = ::CreateMutexW(nullptr, initiallyOwned ? TRUE : FALSE, wide.c_str());
    if (handle == nullptr) {
        // The name is taken: by a mutex this process may not open (an elevated first
        // instance) or by an object of another kind.
        DWORD error = ::GetLastError();
        // The caller then gets nullptr with AlreadyExisted, which tells "someone else holds this
        // name" apart from other failures, which keep Failed.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE) {
            SetResult(result, CreateResult::AlreadyExisted);
        }
        return nullptr;
    }
    // GetLastError has to be read straight after the create, before any other call can change it.
    SetResult(result, ::GetLastError() == ERROR_ALREADY_EXISTS ? CreateResult::AlreadyExisted
                                                               : CreateResult::Created);
    return std::make_unique<Win32Mutex>(handle);
}

// Opens with only SYNCHRONIZE access and closes at once. Any failure returns false, including an
// invalid name or a mutex this process may not open.
bool Win32NamedObjects::MutexExists(const std::string& name) {
    std::wstring wide;
    if (!Wide(name, &wide)) {
        return false;
    }
    HANDLE handle = ::OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (handle == nullptr) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

// Reports nothing about whether the event already existed. For an existing event the system keeps
// the reset mode and state chosen by its creator, so the two flags have no effect.
std::unique_ptr<NamedEvent> Win32NamedObjects::OpenOrCreateEvent(const std::string& name,
                                                                 bool manualReset,
                                                                 bool initialState) {
    std::wstring wide;
    if (!Wide(name, &wide)) {
        return nullptr;
    }
    HANDLE handle = ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE,
                                   wide.c_str());
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<Win32Event>(handle);
}

// The event has no name, so it is private to this process, yet it still works with WaitAny.
std::unique_ptr<NamedEvent> Win32NamedObjects::CreateLocalEvent(bool manualReset,
                                                                bool initialState) {
    HANDLE handle =
        ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<Win32Event>(handle);
}

// Fails without waiting on an empty list, on more than kMaxWaitEvents events, on a null index
// pointer, or on any event not made by this class.
WaitResult Win32NamedObjects::WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                                      std::size_t* which) {
    // One WaitForMultipleObjects call can take at most MAXIMUM_WAIT_OBJECTS handles, so the limit
    // is checked at compile time.
    static_assert(kMaxWaitEvents <= MAXIMUM_WAIT_OBJECTS, "one wait takes them all");
    HANDLE handles[kMaxWaitEvents];
    if (events.empty() || events.size() > kMaxWaitEvents || which == nullptr) {
        return WaitResult::Failed;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The dynamic_cast rejects events from any other NamedObjects implementation, whose
        // handles this wait could not use.
        auto* event = dynamic_cast<Win32Event*>(events[i]);
        if (event == nullptr) {
            return WaitResult::Failed;
        }
        handles[i] = event->get();
    }
    return Win32Event::WaitFor(handles, events.size(), timeoutMs, which);
}

// Size 0 is rejected up front, because a mapping backed by the paging file needs a nonzero size.
std::unique_ptr<SharedBlock> Win32NamedObjects::OpenOrCreateSharedBlock(const std::string& name,
                                                                        std::size_t size,
                                                                        CreateResult* result) {
    SetResult(result, CreateResult::Failed);
    std::wstring wide;
    if (size == 0 || !Wide(name, &wide)) {
        return nullptr;
    }
    // The size is split into the high and low DWORDs that the call takes; for example, 0x100000010
    // becomes high 1 and low 0x10.
    const std::uint64_t wanted = size;
    HANDLE handle = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                         static_cast<DWORD>(wanted >> 32),
                                         static_cast<DWORD>(wanted & 0xFFFFFFFFu), wide.c_str());
    if (handle == nullptr) {
        return nullptr;
    }
    SetResult(result, ::GetLastError() == ERROR_ALREADY_EXISTS ? CreateResult::AlreadyExisted
                                                               : CreateResult::Created);
    return std::make_unique<Win32Block>(handle, size);
}

}  // namespace zrx
