/*
 * Binds the simulator client library's exported functions at run time and forwards each port call
 * to them. Load is called only from Open. It takes the mutex, loads the DLL, resolves all
 * seventeen entry points into a Library table and publishes that table through an atomic pointer.
 * Every later call except CreateWakeEvent reads the pointer through Loaded without the lock, and
 * answers kNotConnected while it is still null. Dispatch callbacks pass through Trampoline, which
 * carries the caller's routine and context across the library's C calling convention.
 */
#include "platform/win32/win32_simconnect.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace zrx {

namespace {

// The library's entry points, all __stdcall and answering an HRESULT.
using DispatchFn = void(__stdcall*)(const void* message, DWORD size, void* context);
using OpenFn = HRESULT(__stdcall*)(HANDLE*, LPCSTR, HWND, DWORD, HANDLE, DWORD);
using CloseFn = HRESULT(__stdcall*)(HANDLE);
using CallDispatchFn = HRESULT(__stdcall*)(HANDLE, DispatchFn, void*);
using MenuAddItemFn = HRESULT(__stdcall*)(HANDLE, LPCSTR, DWORD, DWORD);
using MenuAddSubItemFn = HRESULT(__stdcall*)(HANDLE, DWORD, LPCSTR, DWORD, DWORD);
using MenuDeleteItemFn = HRESULT(__stdcall*)(HANDLE, DWORD);
using MenuDeleteSubItemFn = HRESULT(__stdcall*)(HANDLE, DWORD, DWORD);
using SubscribeFn = HRESULT(__stdcall*)(HANDLE, DWORD, LPCSTR);
using UnsubscribeFn = HRESULT(__stdcall*)(HANDLE, DWORD);
using RequestSystemStateFn = HRESULT(__stdcall*)(HANDLE, DWORD, LPCSTR);
using AddToDataDefinitionFn = HRESULT(__stdcall*)(HANDLE, DWORD, LPCSTR, LPCSTR, DWORD, float,
                                                  DWORD);
using RequestDataFn = HRESULT(__stdcall*)(HANDLE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                          DWORD);
using MapEventFn = HRESULT(__stdcall*)(HANDLE, DWORD, LPCSTR);
using TransmitFn = HRESULT(__stdcall*)(HANDLE, DWORD, DWORD, DWORD, DWORD, DWORD);
using AddToGroupFn = HRESULT(__stdcall*)(HANDLE, DWORD, DWORD, BOOL);
using GroupPriorityFn = HRESULT(__stdcall*)(HANDLE, DWORD, DWORD);
using TextFn = HRESULT(__stdcall*)(HANDLE, DWORD, float, DWORD, DWORD, void*);

// Answered when the library is not loaded (no successful Open yet).
constexpr SimResult kNotConnected = static_cast<SimResult>(0x80070006u);  // E_HANDLE

// Turns the thread's last Win32 error into a SimResult. A zero error, where the failing call set
// none, falls back to kSimFail, because HRESULT_FROM_WIN32(0) is S_OK and would report the failure
// as success.
SimResult FromLastError() {
    DWORD error = ::GetLastError();
    return error == 0 ? kSimFail : static_cast<SimResult>(HRESULT_FROM_WIN32(error));
}

// Hands the library's message to the portable routine; nothing thrown gets past it into the
// library.
struct DispatchTarget {
    // The portable routine that Trampoline calls for each message.
    SimDispatchProc proc;
    // The caller's own pointer, handed back to proc unchanged.
    void* context;
};

// The library passes the address of a DispatchTarget as context, and that target lives in
// CallDispatch's frame. It is unwrapped here so the portable routine receives the caller's
// original context, not the wrapper.
void __stdcall Trampoline(const void* message, DWORD size, void* context) noexcept {
    const auto* target = static_cast<const DispatchTarget*>(context);
    try {
        target->proc(message, size, target->context);
    } catch (...) {
    }
}

// Owns the event handle from construction and closes it on destruction. Copying is deleted so that
// exactly one object ever closes a given handle.
class Win32WakeEvent : public WakeEvent {
  public:
    explicit Win32WakeEvent(HANDLE event) : event_(event) {}
    ~Win32WakeEvent() override { ::CloseHandle(event_); }
    Win32WakeEvent(const Win32WakeEvent&) = delete;
    Win32WakeEvent& operator=(const Win32WakeEvent&) = delete;

    void Signal() override { ::SetEvent(event_); }
    // Example of the clamp: a negative timeout becomes 0, which is a poll. Five billion
    // milliseconds becomes 0xFFFFFFFE, one below INFINITE. Being auto-reset, a successful wait
    // also clears the event.
    bool Wait(std::chrono::milliseconds timeout) override {
        // INFINITE itself is never asked for: every wait here has an end.
        const long long ms =
            std::max<long long>(0, std::min<long long>(timeout.count(), 0xFFFFFFFE));
        // Only WAIT_OBJECT_0 counts as signaled; a timeout and a failed wait both answer false.
        return ::WaitForSingleObject(event_, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
    }
    // The handle stays owned by this object, so whoever receives it must not close it.
    void* OpenHandle() override { return event_; }

  private:
    HANDLE event_;
};

// Resolves one export by name into a typed pointer. On failure *out is left untouched and
// GetLastError still holds the reason that Load reports through FromLastError.
template <typename Function>
bool Take(HMODULE module, const char* name, Function* out) {
    FARPROC proc = ::GetProcAddress(module, name);
    if (proc == nullptr) {
        return false;
    }
    // Through the generic function type, which every function pointer may be cast to and from.
    *out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
    return true;
}

}  // namespace

// Every field is filled before Load publishes the table, so a non-null library_ never points at a
// partial table.
struct Win32SimConnect::Library {
    OpenFn open;
    CloseFn close;
    CallDispatchFn callDispatch;
    MenuAddItemFn menuAddItem;
    MenuAddSubItemFn menuAddSubItem;
    MenuDeleteItemFn menuDeleteItem;
    MenuDeleteSubItemFn menuDeleteSubItem;
    SubscribeFn subscribe;
    UnsubscribeFn unsubscribe;
    RequestSystemStateFn requestSystemState;
    AddToDataDefinitionFn addToDataDefinition;
    RequestDataFn requestData;
    MapEventFn mapEvent;
    TransmitFn transmit;
    AddToGroupFn addToGroup;
    GroupPriorityFn groupPriority;
    TextFn text;
};

Win32SimConnect::Win32SimConnect() = default;

std::unique_ptr<WakeEvent> Win32SimConnect::CreateWakeEvent() {
    // Created unnamed, auto-reset and initially unsignaled. A failed creation gives a null pointer
    // instead of an object holding a null handle.
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
    return event ? std::make_unique<Win32WakeEvent>(event) : nullptr;
}

// The library itself stays loaded for the life of the process: it may run threads of its own.
Win32SimConnect::~Win32SimConnect() {
    // Deleting null, when no Open ever loaded the library, does nothing. FreeLibrary is not called
    // here.
    delete library_.load();
}

// The check under the lock keeps two racing first Opens from loading the library twice. A failed
// attempt leaves library_ null, so the next Open tries again from the start.
const Win32SimConnect::Library* Win32SimConnect::Load(SimResult* failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Library* loaded = library_.load()) {
        return loaded;
    }
    // Found beside the program or, for the 32-bit build, through the side-by-side assembly that
    // the program's manifest names.
    HMODULE module = ::LoadLibraryW(L"SimConnect.dll");
    if (module == nullptr) {
        *failure = FromLastError();
        return nullptr;
    }
    auto library = std::make_unique<Library>();
    Library& l = *library;
    // The chain of || stops at the first missing export, so the failure code reflects that one
    // lookup.
    if (!Take(module, "SimConnect_Open", &l.open) || !Take(module, "SimConnect_Close", &l.close) ||
        !Take(module, "SimConnect_CallDispatch", &l.callDispatch) ||
        !Take(module, "SimConnect_MenuAddItem", &l.menuAddItem) ||
        !Take(module, "SimConnect_MenuAddSubItem", &l.menuAddSubItem) ||
        !Take(module, "SimConnect_MenuDeleteItem", &l.menuDeleteItem) ||
        !Take(module, "SimConnect_MenuDeleteSubItem", &l.menuDeleteSubItem) ||
        !Take(module, "SimConnect_SubscribeToSystemEvent", &l.subscribe) ||
        !Take(module, "SimConnect_UnsubscribeFromSystemEvent", &l.unsubscribe) ||
        !Take(module, "SimConnect_RequestSystemState", &l.requestSystemState) ||
        !Take(module, "SimConnect_AddToDataDefinition", &l.addToDataDefinition) ||
        !Take(module, "SimConnect_RequestDataOnSimObject", &l.requestData) ||
        !Take(module, "SimConnect_MapClientEventToSimEvent", &l.mapEvent) ||
        !Take(module, "SimConnect_TransmitClientEvent", &l.transmit) ||
        !Take(module, "SimConnect_AddClientEventToNotificationGroup", &l.addToGroup) ||
        !Take(module, "SimConnect_SetNotificationGroupPriority", &l.groupPriority) ||
        !Take(module, "SimConnect_Text", &l.text)) {
        *failure = FromLastError();
        ::FreeLibrary(module);  // not the library we need; nothing of it is in use
        return nullptr;
    }
    // The atomic store comes after every field is set. A thread that then sees the pointer through
    // Loaded also sees the complete table.
    library_.store(library.release());
    return library_.load();
}

const Win32SimConnect::Library* Win32SimConnect::Loaded() const {
    return library_.load();  // set once, complete, and never changed again
}

// A null out-parameter is rejected before any loading. On a load failure the handle is set to null
// and the load error is returned; otherwise the library writes the handle and its HRESULT is
// returned unchanged.
SimResult Win32SimConnect::Open(SimHandle* handle, const char* name, void* window,
                                std::uint32_t userMessage, void* event, std::uint32_t configIndex) {
    if (handle == nullptr) {
        return static_cast<SimResult>(E_POINTER);
    }
    SimResult failure = kSimFail;
    const Library* library = Load(&failure);
    if (library == nullptr) {
        *handle = nullptr;
        return failure;
    }
    return library->open(reinterpret_cast<HANDLE*>(handle), name, static_cast<HWND>(window),
                         userMessage, static_cast<HANDLE>(event), configIndex);
}

// Loaded only means the library was loaded once, not that this handle is open. Before any
// successful load the handle is not touched.
SimResult Win32SimConnect::Close(SimHandle handle) {
    const Library* library = Loaded();
    return library ? library->close(handle) : kNotConnected;
}

// The loaded check comes first, so a null dispatch gets kNotConnected before the library is loaded
// and E_POINTER after.
SimResult Win32SimConnect::CallDispatch(SimHandle handle, SimDispatchProc dispatch, void* context) {
    const Library* library = Loaded();
    if (library == nullptr) {
        return kNotConnected;
    }
    if (dispatch == nullptr) {
        return static_cast<SimResult>(E_POINTER);
    }
    DispatchTarget target{dispatch, context};
    // target lives in this frame, so its address is good only until callDispatch returns.
    return library->callDispatch(handle, Trampoline, &target);
}

// This and the forwarders below share one shape: kNotConnected before any successful load,
// otherwise the library's HRESULT as it is. None of them checks its pointer arguments.
SimResult Win32SimConnect::MenuAddItem(SimHandle handle, const char* text,
                                       std::uint32_t menuEventId, std::uint32_t data) {
    const Library* library = Loaded();
    return library ? library->menuAddItem(handle, text, menuEventId, data) : kNotConnected;
}

SimResult Win32SimConnect::MenuAddSubItem(SimHandle handle, std::uint32_t menuEventId,
                                          const char* text, std::uint32_t subMenuEventId,
                                          std::uint32_t data) {
    const Library* library = Loaded();
    return library ? library->menuAddSubItem(handle, menuEventId, text, subMenuEventId, data)
                   : kNotConnected;
}

SimResult Win32SimConnect::MenuDeleteItem(SimHandle handle, std::uint32_t menuEventId) {
    const Library* library = Loaded();
    return library ? library->menuDeleteItem(handle, menuEventId) : kNotConnected;
}

SimResult Win32SimConnect::MenuDeleteSubItem(SimHandle handle, std::uint32_t menuEventId,
                                             std::uint32_t subMenuEventId) {
    const Library* library = Loaded();
    return library ? library->menuDeleteSubItem(handle, menuEventId, subMenuEventId)
                   : kNotConnected;
}

SimResult Win32SimConnect::SubscribeToSystemEvent(SimHandle handle, std::uint32_t eventId,
                                                  const char* systemEventName) {
    const Library* library = Loaded();
    return library ? library->subscribe(handle, eventId, systemEventName) : kNotConnected;
}

SimResult Win32SimConnect::UnsubscribeFromSystemEvent(SimHandle handle, std::uint32_t eventId) {
    const Library* library = Loaded();
    return library ? library->unsubscribe(handle, eventId) : kNotConnected;
}

SimResult Win32SimConnect::RequestSystemState(SimHandle handle, std::uint32_t requestId,
                                              const char* stateName) {
    const Library* library = Loaded();
    return library ? library->requestSystemState(handle, requestId, stateName) : kNotConnected;
}

SimResult Win32SimConnect::AddToDataDefinition(SimHandle handle, std::uint32_t defineId,
                                               const char* datumName, const char* unitsName,
                                               std::uint32_t datumType, float epsilon,
                                               std::uint32_t datumId) {
    const Library* library = Loaded();
    return library ? library->addToDataDefinition(handle, defineId, datumName, unitsName, datumType,
                                                  epsilon, datumId)
                   : kNotConnected;
}

// Each argument goes through in the library's own order, with no range checks here.
SimResult Win32SimConnect::RequestDataOnSimObject(SimHandle handle, std::uint32_t requestId,
                                                  std::uint32_t defineId, std::uint32_t objectId,
                                                  std::uint32_t period, std::uint32_t flags,
                                                  std::uint32_t origin, std::uint32_t interval,
                                                  std::uint32_t limit) {
    const Library* library = Loaded();
    return library ? library->requestData(handle, requestId, defineId, objectId, period, flags,
                                          origin, interval, limit)
                   : kNotConnected;
}

SimResult Win32SimConnect::MapClientEventToSimEvent(SimHandle handle, std::uint32_t eventId,
                                                    const char* eventName) {
    const Library* library = Loaded();
    return library ? library->mapEvent(handle, eventId, eventName) : kNotConnected;
}

SimResult Win32SimConnect::TransmitClientEvent(SimHandle handle, std::uint32_t objectId,
                                               std::uint32_t eventId, std::uint32_t data,
                                               std::uint32_t groupId, std::uint32_t flags) {
    const Library* library = Loaded();
    return library ? library->transmit(handle, objectId, eventId, data, groupId, flags)
                   : kNotConnected;
}

SimResult Win32SimConnect::AddClientEventToNotificationGroup(SimHandle handle,
                                                             std::uint32_t groupId,
                                                             std::uint32_t eventId, bool maskable) {
    const Library* library = Loaded();
    // The C++ bool is spelled out as the Win32 BOOL values TRUE or FALSE.
    return library ? library->addToGroup(handle, groupId, eventId, maskable ? TRUE : FALSE)
                   : kNotConnected;
}

SimResult Win32SimConnect::SetNotificationGroupPriority(SimHandle handle, std::uint32_t groupId,
                                                        std::uint32_t priority) {
    const Library* library = Loaded();
    return library ? library->groupPriority(handle, groupId, priority) : kNotConnected;
}

// byteCount is passed as given; the text is not measured or terminated here.
SimResult Win32SimConnect::Text(SimHandle handle, std::uint32_t textType, float seconds,
                                std::uint32_t eventId, std::uint32_t byteCount, const void* text) {
    const Library* library = Loaded();
    // The library takes the text as non-const but only reads it.
    return library ? library->text(handle, textType, seconds, eventId, byteCount,
                                   const_cast<void*>(text))
                   : kNotConnected;
}

}  // namespace zrx
