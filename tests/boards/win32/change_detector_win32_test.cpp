// The change detector on Windows' own device-change notifications: its hidden window, and the
// notifications as the system delivers them to it (sent here by hand: there are no boards).
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first
#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "boards/change_detector.h"
#include "platform/win32/win32_device_change.h"

namespace zrx {
namespace {

// Records each callback's event, user value and calling thread under a lock, because the detector
// calls it from its own window thread.
struct Recorder {
    ChangeCallback Callback() {
        return [this](int event, int userValue) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
            userValues.push_back(userValue);
            threads.push_back(::GetCurrentThreadId());
            return 0;
        };
    }
    std::mutex mutex;
    std::vector<int> events;
    std::vector<int> userValues;
    std::vector<DWORD> threads;
};

// A device-interface notification record as the system builds it, with its path.
std::vector<unsigned char> InterfaceRecord(const std::wstring& path, DWORD deviceType) {
    // The record's size runs to the end of the name and its terminator. For a 3-character path
    // that is the name's offset plus 8 bytes.
    const std::size_t size =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t);
    // The buffer is never smaller than the structure, so a short path still leaves room for the
    // fixed fields. dbcc_size keeps the exact size.
    std::vector<unsigned char> bytes(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)));
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = deviceType;
    std::memcpy(record->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return bytes;
}

// The detector's window: a top-level one, or message-only where there is no desktop (wine
// without a display).
HWND DetectorWindow() {
    // Looks among top-level windows first, then among message-only windows.
    HWND window = ::FindWindowW(Win32DeviceChanges::kWindowClass, nullptr);
    return window != nullptr
               ? window
               : ::FindWindowExW(HWND_MESSAGE, nullptr, Win32DeviceChanges::kWindowClass, nullptr);
}

const wchar_t kSpecialMode[] =
    L"\\\\?\\HID#VID_07C0&PID_1583&MI_01#7&2b1c0001&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const wchar_t kIoPort[] =
    L"\\\\?\\HID#VID_07C0&PID_1583&MI_00#7&2b1c0001&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const wchar_t kOtherVendor[] =
    L"\\\\?\\HID#VID_046D&PID_1583&MI_01#7&2b1c0002&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(Win32ChangeDetectorTest, AHiddenWindowOnItsOwnThreadReportsTheBoardsNotifications) {
    Win32DeviceChanges changes;
    CVantrelControllerChangeDetector detector(changes);
    Recorder recorder;
    ASSERT_EQ(detector.Start(recorder.Callback(), 9), 0);
    HWND window = DetectorWindow();
    ASSERT_NE(window, nullptr);
    // The window must belong to the detector's own thread, not to the test thread.
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    EXPECT_NE(thread, ::GetCurrentThreadId());
    wchar_t title[128] = {};
    ::GetWindowTextW(window, title, 128);
    // The title ends in the thread id as eight upper-case hex digits, so thread 0x1A4 gives
    // "(000001A4)". Widening byte by byte is enough because the title is ASCII.
    char expected[64];
    std::snprintf(expected, sizeof expected, "Vantrel Controller Change Detector (%.08X)",
                  static_cast<unsigned>(thread));
    EXPECT_EQ(std::wstring(title), std::wstring(expected, expected + std::strlen(expected)));
    // The detector's window is a popup tool window that is never shown.
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP);
    EXPECT_FALSE(::IsWindowVisible(window));

    struct Case {
        WPARAM event;
        const wchar_t* path;
        DWORD deviceType;
        int reported;  // 0 = nothing
    };
    // Only arrivals of kSpecialMode's interface and removals of kIoPort's interface are reported.
    // The other interface for each event, another vendor id, a query-remove and a handle-type
    // record give nothing.
    const Case cases[] = {
        {DBT_DEVICEARRIVAL, kIoPort, DBT_DEVTYP_DEVICEINTERFACE, 0},
        {DBT_DEVICEARRIVAL, kSpecialMode, DBT_DEVTYP_DEVICEINTERFACE, kBoardArrived},
        {DBT_DEVICEREMOVECOMPLETE, kIoPort, DBT_DEVTYP_DEVICEINTERFACE, kBoardRemoved},
        {DBT_DEVICEREMOVECOMPLETE, kSpecialMode, DBT_DEVTYP_DEVICEINTERFACE, 0},
        {DBT_DEVICEARRIVAL, kOtherVendor, DBT_DEVTYP_DEVICEINTERFACE, 0},
        {DBT_DEVICEQUERYREMOVE, kIoPort, DBT_DEVTYP_DEVICEINTERFACE, 0},
        {DBT_DEVICEARRIVAL, kSpecialMode, DBT_DEVTYP_HANDLE, 0},
    };
    std::vector<int> expectedEvents;
    for (const Case& c : cases) {
        std::vector<unsigned char> record = InterfaceRecord(c.path, c.deviceType);
        // SendMessageW waits until the window thread has handled the message, so the recorder
        // already holds any event when it returns. TRUE is expected in every case.
        EXPECT_EQ(::SendMessageW(window, WM_DEVICECHANGE, c.event,
                                 reinterpret_cast<LPARAM>(record.data())),
                  TRUE);
        if (c.reported != 0) {
            expectedEvents.push_back(c.reported);
        }
    }
    // A record too short to hold its name, and none at all.
    std::vector<unsigned char> cut = InterfaceRecord(kSpecialMode, DBT_DEVTYP_DEVICEINTERFACE);
    // A size of 8 cannot reach the name, and a null record is sent next. Neither may report
    // anything.
    reinterpret_cast<DEV_BROADCAST_HDR*>(cut.data())->dbch_size = 8;
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                   reinterpret_cast<LPARAM>(cut.data()));
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);

    EXPECT_EQ(recorder.events, expectedEvents);
    for (int value : recorder.userValues) {
        EXPECT_EQ(value, 9);
    }
    // Every callback ran on the window's thread, because messages sent to another thread's window
    // are handled on that thread.
    for (DWORD id : recorder.threads) {
        EXPECT_EQ(id, thread);
    }

    // Stopping destroys the window, so no window of the class remains.
    EXPECT_EQ(detector.Stop(), 0);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(DetectorWindow(), nullptr);
}

TEST(Win32ChangeDetectorTest, StartsAndStopsAgainAndAgain) {
    Win32DeviceChanges changes;
    CVantrelControllerChangeDetector never(changes);
    // Stopping a detector that was never started still succeeds.
    EXPECT_EQ(never.Stop(), 0);
    for (int round = 0; round < 3; ++round) {
        CVantrelControllerChangeDetector detector(changes);
        Recorder recorder;
        // Each round's user value is its round number.
        ASSERT_EQ(detector.Start(recorder.Callback(), round), 0);
        HWND window = DetectorWindow();
        ASSERT_NE(window, nullptr) << round;
        std::vector<unsigned char> record =
            InterfaceRecord(kSpecialMode, DBT_DEVTYP_DEVICEINTERFACE);
        ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                       reinterpret_cast<LPARAM>(record.data()));
        // Exactly one call, carrying this round's value, so no window from an earlier round
        // answered.
        EXPECT_EQ(recorder.userValues, std::vector<int>{round});
    }  // the destructor stops it
    EXPECT_EQ(DetectorWindow(), nullptr);
}

}  // namespace
}  // namespace zrx
