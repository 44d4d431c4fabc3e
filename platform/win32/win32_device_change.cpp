/*
 * Watches for HID device interfaces arriving and being removed, and reports each one to a caller's
 * handler. Watch starts a thread that runs RunDetector: it creates a hidden window whose create
 * parameter is the shared WatchState, registers that window for the HID interface class, marks
 * itself ready under the state's mutex, and then pumps messages. WM_DEVICECHANGE reaches
 * DeviceChanged through the window's user data, which keeps only arrivals and removals of
 * interface records and passes the bounded name, as UTF-8, to the handler. Win32Watch ends the
 * thread by setting stopping and closing the window, whose destruction posts the quit that ends
 * the pump.
 */
#include "platform/win32/win32_device_change.h"

#include <windows.h>
// windows.h first
#include <dbt.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zrx {

namespace {

// The record's fixed size is checked when compiling; RegisterForHidInterfaces puts this size in
// dbcc_size.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "the filter record is 32 bytes");

using GetHidGuidFn = void(WINAPI*)(GUID*);

// What the detector thread shares with its watch object; the thread holds it too.
struct WatchState {
    // Called on the detector thread from inside the window procedure; any exception it throws is
    // swallowed there.
    DeviceChangeSource::Handler handler;
    // The watch's destructor sets this before it closes the window; once it is true, DeviceChanged
    // drops any notification still being delivered.
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable readied;
    // ready and window are written once by the detector thread under mutex, and Watch waits on
    // readied until ready is true, so window is final before any watch exists.
    bool ready = false;
    HWND window = nullptr;
};

// Converts a counted wide string to UTF-8; an empty input or a failed size query gives an empty
// string.
std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return std::string();
    }
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                     nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], size, nullptr,
                              nullptr);
    }
    return out;
}

void DeviceChanged(WatchState* state, WPARAM event, LPARAM data) {
    // data points to a broadcast header; zero means the message carries no record.
    if (state == nullptr || data == 0 || state->stopping) {
        return;
    }
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    // The name runs to its terminator, and never past the size the record gives.
    constexpr std::size_t nameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // A record shorter than the fixed part that comes before the name has no name to read.
    if (header->dbch_size < nameAt) {
        return;
    }
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    // Example: a record of nameAt + 20 bytes holds 10 wide units, so a name with no terminator in
    // them is cut at 10.
    const std::size_t capacity = (header->dbch_size - nameAt) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < capacity && record->dbcc_name[length] != L'\0') {
        ++length;
    }
    try {
        state->handler(
            event == DBT_DEVICEARRIVAL ? DeviceChange::Arrival : DeviceChange::RemoveComplete,
            Utf8(record->dbcc_name, length));
    } catch (...) {
        // Nothing may unwind through the system's window code.
    }
}

LRESULT CALLBACK DetectorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The create parameter is the WatchState given to CreateWindowExW; storing it in
            // GWLP_USERDATA lets later WM_DEVICECHANGE messages find it.
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_DEVICECHANGE:
            DeviceChanged(reinterpret_cast<WatchState*>(::GetWindowLongPtrW(window, GWLP_USERDATA)),
                          wParam, lParam);
            return TRUE;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

HDEVNOTIFY RegisterForHidInterfaces(HWND window) {
    // hid.dll is loaded only to read the HID class GUID and is freed again before this returns.
    HMODULE hid = ::LoadLibraryW(L"hid.dll");
    if (hid == nullptr) {
        return nullptr;
    }
    GetHidGuidFn getHidGuid = nullptr;
    FARPROC proc = ::GetProcAddress(hid, "HidD_GetHidGuid");
    static_assert(sizeof(proc) == sizeof(getHidGuid), "function pointers of one size");
    // memcpy moves the FARPROC into the typed pointer without a cast between unrelated function
    // pointer types.
    std::memcpy(&getHidGuid, &proc, sizeof proc);
    HDEVNOTIFY notify = nullptr;
    if (getHidGuid != nullptr) {
        GUID hidClass{};
        getHidGuid(&hidClass);
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = hidClass;
        notify = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    ::FreeLibrary(hid);
    // Null when hid.dll, its export or the registration is missing; the window then runs but
    // reports nothing.
    return notify;
}

void RunDetector(std::shared_ptr<WatchState> state) {
    char title[64];
    // The thread id as eight hex digits gives each watch's window its own title.
    std::snprintf(title, sizeof title, "Vantrel Controller Change Detector (%.08X)",
                  static_cast<unsigned>(::GetCurrentThreadId()));
    // The formatted title is plain ASCII, so widening it byte by byte is enough.
    const std::wstring wideTitle(title, title + std::strlen(title));
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DetectorWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = Win32DeviceChanges::kWindowClass;
    ::RegisterClassW(&windowClass);  // an earlier watch of this process may have done it
    HWND window = nullptr;
    // Without a desktop (a service, a display-less session) no top-level window can be made;
    // a message-only window receives the registered notifications all the same.
    for (HWND parent : {static_cast<HWND>(nullptr), HWND_MESSAGE}) {
        window =
            ::CreateWindowExW(WS_EX_TOOLWINDOW, Win32DeviceChanges::kWindowClass, wideTitle.c_str(),
                              WS_POPUP, 0, 0, 0, 0, parent, nullptr, instance, state.get());
        if (window != nullptr) {
            break;
        }
    }
    HDEVNOTIFY notify = window != nullptr ? RegisterForHidInterfaces(window) : nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->window = window;
        // ready is set even when no window could be made, so Watch never waits forever; the thread
        // then skips the pump and ends.
        state->ready = true;
        state->readied.notify_all();
    }
    if (window != nullptr) {
        MSG message;
        // GetMessageW returns zero after the quit and -1 on error; either one ends the loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (notify != nullptr) {
        ::UnregisterDeviceNotification(notify);
    }
}

class Win32Watch : public DeviceChangeWatch {
  public:
    Win32Watch(std::shared_ptr<WatchState> state, std::thread thread)
        : state_(std::move(state)), thread_(std::move(thread)) {}
    ~Win32Watch() override {
        // Set first, so that notifications dispatched while the window closes are dropped.
        state_->stopping = true;
        HWND window = state_->window;  // set before the watch was handed out
        // When the watch is destroyed from inside the handler, this runs on the detector thread,
        // where joining would deadlock; the posted WM_CLOSE is handled once the handler returns,
        // and the detached thread keeps the WatchState alive through its own shared_ptr.
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Ended from the handler: the loop ends once the handler has returned.
            if (window != nullptr) {
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            }
            thread_.detach();
            return;
        }
        // SendMessageW handles WM_CLOSE on the detector thread before it returns; the quit that
        // follows ends the pump, so join returns.
        if (window != nullptr) {
            ::SendMessageW(window, WM_CLOSE, 0, 0);
        }
        thread_.join();
    }

  private:
    std::shared_ptr<WatchState> state_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<DeviceChangeWatch> Win32DeviceChanges::Watch(Handler handler) {
    auto state = std::make_shared<WatchState>();
    state->handler = std::move(handler);
    std::thread thread;
    try {
        // The thread holds its own copy of the shared_ptr, so the state lives until both the
        // thread and the watch are gone.
        thread = std::thread(RunDetector, state);
    } catch (const std::system_error&) {
        // If the thread cannot start, there is no watch, and null is returned.
        return nullptr;
    }
    // Listening before the watch is handed out: nothing plugged in after this is missed.
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->readied.wait(lock, [&] { return state->ready; });
    }
    return std::make_unique<Win32Watch>(std::move(state), std::move(thread));
}

}  // namespace zrx
